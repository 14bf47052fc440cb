// IQVPostPlot: level A of every feature's main interface, the 22 accessors
// of the plot base's fields. Every main interface begins with these
// methods, in this order. Methods are commented with their slot numbers
// (0 to 2 IUnknown, 3 to 6 IDispatch); the slot number is the method's
// DISPID in the post type library.
//
// Getters answer E_POINTER for a null out pointer; a BSTR handed out is
// new and the caller frees it. Setters store the value and answer S_OK;
// booleans are 16-bit (VARIANT_TRUE is -1).
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

// The post document's interface (post/document/IPostDoc.h).
struct IPostDoc;

struct IQVPostPlot : IDispatch {
  // 7: the owning document's IPostDoc with a reference for the caller;
  // null and S_OK when the feature has no document.
  virtual HRESULT GetDocument(IPostDoc** out) = 0;
  virtual HRESULT GetName(BSTR* out) = 0;                         // 8
  virtual HRESULT PutName(BSTR name) = 0;                         // 9
  virtual HRESULT GetIdentifier(BSTR* out) = 0;                   // 10
  virtual HRESULT PutIdentifier(BSTR identifier) = 0;             // 11
  virtual HRESULT GetKind(LONG* out) = 0;                         // 12
  virtual HRESULT GetUserFlag(VARIANT_BOOL* out) = 0;             // 13
  virtual HRESULT PutUserFlag(VARIANT_BOOL flag) = 0;             // 14
  virtual HRESULT GetTitle(BSTR* out) = 0;                        // 15
  virtual HRESULT PutTitle(BSTR title) = 0;                       // 16
  virtual HRESULT GetCoordSysName(BSTR* out) = 0;                 // 17
  virtual HRESULT PutCoordSysName(BSTR name) = 0;                 // 18
  virtual HRESULT GetCoordSysId(BSTR* out) = 0;                   // 19
  virtual HRESULT PutCoordSysId(BSTR id) = 0;                     // 20
  virtual HRESULT GetUseSWGeometry(VARIANT_BOOL* out) = 0;        // 21
  virtual HRESULT PutUseSWGeometry(VARIANT_BOOL flag) = 0;        // 22
  virtual HRESULT GetShowBoundaryLayer(VARIANT_BOOL* out) = 0;    // 23
  virtual HRESULT PutShowBoundaryLayer(VARIANT_BOOL flag) = 0;    // 24
  virtual HRESULT GetInterpolateResults(VARIANT_BOOL* out) = 0;   // 25
  virtual HRESULT PutInterpolateResults(VARIANT_BOOL flag) = 0;   // 26
  virtual HRESULT GetHidden(VARIANT_BOOL* out) = 0;               // 27
  virtual HRESULT PutHidden(VARIANT_BOOL flag) = 0;               // 28
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostPlot> = IID_IQVPostPlot;
