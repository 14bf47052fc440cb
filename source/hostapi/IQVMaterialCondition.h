// The material condition of one geometry (project slot 402): the principal
// directions of a solid's anisotropic heat conductivity, constant or varying
// with position. The numbers are the methods' slots.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

struct IQVProject;

// {9C41E2B7-6D05-4A3F-B812-5E7F0C9D3A64}
inline constexpr IID IID_IQVMaterialCondition = {0x9C41E2B7, 0x6D05, 0x4A3F,
                                                 {0xB8, 0x12, 0x5E, 0x7F, 0x0C, 0x9D, 0x3A, 0x64}};

struct IQVMaterialCondition : IUnknown {
  // slot 29: non-zero when the directions depend on the position.
  virtual HRESULT GetVarying(int16_t* varying) = 0;
  // slot 30: the number of principal directions (1 to 4), their three
  // weights and a success flag.
  virtual HRESULT InitDirectionData(IQVProject* project, int32_t* count, double* weight1, double* weight2,
                                    double* weight3, int16_t* success) = 0;
  // slot 31: called before the condition is released.
  virtual HRESULT EndDirectionData() = 0;
  // slot 32: the directions (an array of doubles, three per direction) at a
  // point (VT_ARRAY | VT_R8 of 3, with atPoint 1) or the constant ones (an
  // empty point, atPoint 0), a status byte array and the number of values.
  virtual HRESULT EvaluateDirections(const VARIANT& point, int32_t atPoint, VARIANT* directions, VARIANT* status,
                                     int32_t* count) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVMaterialCondition> = IID_IQVMaterialCondition;
