// The appearance of a host entity (face, body, component or model
// document), asked through QueryInterface: nine values in the order red,
// green, blue, ambient factor, diffuse factor, specular, shininess,
// transparency, emission factor. S_OK when the entity has values of its own.
// {5B0E7C21-3D84-4F6A-9E12-6C4A8B1D7F03}
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

inline constexpr IID IID_IHostAppearance = {0x5B0E7C21, 0x3D84, 0x4F6A,
                                            {0x9E, 0x12, 0x6C, 0x4A, 0x8B, 0x1D, 0x7F, 0x03}};

struct IHostAppearance : IUnknown {
  virtual HRESULT GetAppearance(double values[9]) = 0;
  // The face's owning object (a feature), whose appearance counts before the
  // body's; E_NOINTERFACE or a null object when there is none.
  virtual HRESULT GetOwner(IUnknown** owner) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostAppearance> = IID_IHostAppearance;
