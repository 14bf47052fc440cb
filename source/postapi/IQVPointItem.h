// IQVPointItem: a named point of a point-based feature (a trajectory start
// point, a probe point) with the region it lies in. Dual interface of the
// post type library; methods are commented with their slot numbers, which
// are their DISPIDs. Slots 13 (the deleting destructor) and 14 (the
// stream) are the object's own: see CPointItem.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IQVPointItem : IDispatch {
  // 7: the point's identifying text, a new BSTR; E_POINTER for null.
  virtual HRESULT GetDisplayName(BSTR* name) = 0;
  // 8: always false; E_POINTER for null.
  virtual HRESULT GetSelected(VARIANT_BOOL* selected) = 0;
  // 9, 10: x, y, z in metres.
  virtual HRESULT GetPosition(double position[3]) = 0;
  virtual HRESULT PutPosition(const double position[3]) = 0;
  // 11: the region code (1 fluid, 2 solid, 17 porous); E_POINTER for null.
  virtual HRESULT GetRegion(LONG* code) = 0;
  // 12: stores the code; `changed` says whether it differs from the old
  // one. E_POINTER for a null `changed` (nothing stored).
  virtual HRESULT PutRegion(LONG code, VARIANT_BOOL* changed) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPointItem> = IID_IQVPointItem;
