// IQVPostPlot: the first level of every feature's main interface, the 22
// accessors of the plot base.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IPostDoc;

struct IQVPostPlot : IDispatch {
  virtual HRESULT GetDocument(IPostDoc** doc) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT PutName(BSTR name) = 0;
  virtual HRESULT GetIdentifier(BSTR* identifier) = 0;
  virtual HRESULT PutIdentifier(BSTR identifier) = 0;
  virtual HRESULT GetKind(LONG* kind) = 0;
  virtual HRESULT GetUserFlag(VARIANT_BOOL* flag) = 0;
  virtual HRESULT PutUserFlag(VARIANT_BOOL flag) = 0;
  virtual HRESULT GetTitle(BSTR* title) = 0;
  virtual HRESULT PutTitle(BSTR title) = 0;
  virtual HRESULT GetCoordSysName(BSTR* name) = 0;
  virtual HRESULT PutCoordSysName(BSTR name) = 0;
  virtual HRESULT GetCoordSysId(BSTR* id) = 0;
  virtual HRESULT PutCoordSysId(BSTR id) = 0;
  virtual HRESULT GetUseSWGeometry(VARIANT_BOOL* flag) = 0;
  virtual HRESULT PutUseSWGeometry(VARIANT_BOOL flag) = 0;
  virtual HRESULT GetShowBoundaryLayer(VARIANT_BOOL* flag) = 0;
  virtual HRESULT PutShowBoundaryLayer(VARIANT_BOOL flag) = 0;
  virtual HRESULT GetInterpolateResults(VARIANT_BOOL* flag) = 0;
  virtual HRESULT PutInterpolateResults(VARIANT_BOOL flag) = 0;
  virtual HRESULT GetHidden(VARIANT_BOOL* flag) = 0;
  virtual HRESULT PutHidden(VARIANT_BOOL flag) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostPlot> = IID_IQVPostPlot;
