// The geometric side of a surface feature (a condition, source or goal
// given on model faces), handed out as the sub-interface of its project
// item. Methods carry their slot number in the host's method table. S_OK
// on success; any other value is a failure.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {3B0F8E21-6A4C-4D57-9E13-2C7A5B8D1F64}
inline constexpr IID IID_IQVFeatureObject = {0x3B0F8E21, 0x6A4C, 0x4D57,
                                             {0x9E, 0x13, 0x2C, 0x7A, 0x5B, 0x8D, 0x1F, 0x64}};
// {7C2D4A95-0E3B-4F81-A6D2-98B1C4E3F705}
inline constexpr IID IID_IQVFeatureSurface = {0x7C2D4A95, 0x0E3B, 0x4F81,
                                              {0xA6, 0xD2, 0x98, 0xB1, 0xC4, 0xE3, 0xF7, 0x05}};

// The feature's surface as points are matched to it (slot 12's object).
struct IQVFeatureSurface : IUnknown {
  // slot 18: for each point (three doubles each, VT_ARRAY | VT_R8) the
  // nearest point of the surface and its unit normal: six doubles a point.
  virtual HRESULT GetPointNormals(const VARIANT* points, VARIANT* records) = 0;
};

struct IQVFeatureObject : IUnknown {
  // slot 9: `value` nonzero when the mesh faces' own normals stand for the
  // feature's (the feature has no orientation of its own); `reversed`
  // nonzero when the feature's normals point the other way.
  virtual HRESULT GetNormalMode(double* value, int16_t* reversed) = 0;
  // slot 12: the surface object, one reference for the caller; null when
  // the feature has none.
  virtual HRESULT GetSurface(IQVFeatureSurface** surface) = 0;
  // slot 17: the feature's id in the faces database.
  virtual HRESULT GetFeatureId(int32_t* id) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVFeatureObject> = IID_IQVFeatureObject;
template <>
inline constexpr const IID& qv::InterfaceId<IQVFeatureSurface> = IID_IQVFeatureSurface;
