// IQVPostPlanePlot: the plane interface of the plane plots (cut plots and
// 3D profiles): their reference list, the working plane drawn on the
// screen and the rebuild switch of their display data. Methods are
// commented with their slot numbers, which are their DISPIDs. Every
// method with a result pointer answers E_POINTER when it is null.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IQVPostPlanePlot : IDispatch {
  // 7: removes the first reference of that name (ignoring case); the flag
  // says whether one was removed; S_OK either way.
  virtual HRESULT RemoveReferenceByName(BSTR name, VARIANT_BOOL* removed) = 0;
  // 8: a new variant array (IQVVariantArray) of the references' names.
  virtual HRESULT GetReferenceNames(IDispatch** names) = 0;
  // 9: S_FALSE, result untouched, for an empty list.
  virtual HRESULT GetFirstReferenceType(LONG* type) = 0;
  // 10: S_FALSE with a null result for an empty list.
  virtual HRESULT GetFirstReference(IUnknown** reference) = 0;
  virtual HRESULT GetReferenceCount(LONG* count) = 0;  // 11
  virtual HRESULT ClearReferences() = 0;               // 12
  virtual HRESULT GetLineMode(LONG* mode) = 0;         // 13
  virtual HRESULT PutLineMode(LONG mode) = 0;          // 14
  virtual HRESULT GetSpacing(double* spacing) = 0;     // 15
  virtual HRESULT PutSpacing(double spacing) = 0;      // 16
  // 17: replaces the references by the plane through the drawn line and
  // the viewing direction; *created says whether the plane meets the
  // computational domain. S_FALSE (created 0, nothing changed) without a
  // model view or for a line that defines no plane.
  virtual HRESULT CreatePlaneFromScreen(VARIANT_BOOL* created) = 0;
  // 18: any null pointer gives E_POINTER and nothing is written.
  virtual HRESULT GetScreenLine(LONG* x1, LONG* y1, LONG* x2, LONG* y2) = 0;
  virtual HRESULT PutScreenLine(LONG x1, LONG y1, LONG x2, LONG y2) = 0;  // 19
  // 20: region 0, 1 or 2, or 3 for all three; S_FALSE for any other.
  virtual HRESULT SetNeedRebuild(LONG region, VARIANT_BOOL rebuild) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostPlanePlot> = IID_IQVPostPlanePlot;
