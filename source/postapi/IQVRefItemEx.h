// IQVRefItemEx: the plane of a reference that also carries a working plane
// (origin, normal, in-plane axis, offset along the normal and its scale),
// for the features that cut or sample the model along a plane. Dual
// interface of the post type library; slot numbers are the DISPIDs.
#pragma once

#include <cstdint>

#include "postapi/IQVRefItem.h"

struct IQVRefItemEx : IQVRefItem {
  // Slots 7 and 8 (GetDisplayName, GetRefType) answer as the reference does.

  // The offset of the working plane from the origin along the unit
  // normal, in units of the scale.
  virtual HRESULT GetOffset(double* offset) = 0;  // slot 9
  virtual HRESULT PutOffset(double offset) = 0;   // slot 10
  // The admissible offsets; E_POINTER when either pointer is null.
  virtual HRESULT GetOffsetRange(double* minimum, double* maximum) = 0;  // slot 11
  // Intersects the line through a and b (3 doubles each) with the working
  // plane: *hit 1 and `point` (3 doubles) receives the crossing, not
  // clipped to the segment; *hit 0 and `point` untouched when the segment
  // is parallel to the plane. Always S_OK.
  virtual HRESULT IntersectSegment(const double* a, const double* b, double* point, int16_t* hit) = 0;  // slot 12
  virtual HRESULT GetScale(double* scale) = 0;  // slot 13
  virtual HRESULT PutScale(double scale) = 0;   // slot 14
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVRefItemEx> = IID_IQVRefItemEx;
