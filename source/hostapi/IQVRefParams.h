// The project's reference-parameter object: the reference values that the
// wall coefficients divide by. It evaluates a per-face value from a face's
// box and centroid and gives the constant parameters by id (1098 reference
// pressure, 1099 wall reference value, 1102 reference density).
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {29E4CEFB-74D5-4D84-A146-B25323384B86}
inline constexpr IID IID_IQVRefParams = {0x29E4CEFB, 0x74D5, 0x4D84,
                                         {0xA1, 0x46, 0xB2, 0x53, 0x23, 0x38, 0x4B, 0x86}};

// Ids of the constant parameters.
inline constexpr int32_t QV_REF_PRESSURE = 1098;
inline constexpr int32_t QV_REF_WALL_VALUE = 1099;
inline constexpr int32_t QV_REF_DENSITY = 1102;

struct IQVRefParams : IUnknown {
  // The value of a face from its box {xmin, xmax, ymin, ymax, zmin, zmax}
  // and centroid; a failure code when the project has none there.
  virtual HRESULT EvaluateFace(const double box[6], const double centroid[3], double* value) = 0;
  // The constant parameter `id`: defined = 0 when the project does not set
  // it (value then 0).
  virtual HRESULT GetParameter(int32_t id, int16_t* defined, double* value) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVRefParams> = IID_IQVRefParams;
