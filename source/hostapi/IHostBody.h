// A solid body of the host model. IID {94DE3101-FEE6-44F5-8D23-E4213FAC8542}.
// The capture and the geometry readers pass bodies on to the geometry
// service and the ray service; the methods below serve the host's own
// listing (`tevlor info`) and the body checks. S_OK on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {94DE3101-FEE6-44F5-8D23-E4213FAC8542}
inline constexpr IID IID_IHostBody = {0x94DE3101, 0xFEE6, 0x44F5,
                                      {0x8D, 0x23, 0xE4, 0x21, 0x3F, 0xAC, 0x85, 0x42}};

struct IModelFace;

struct IHostBody : IUnknown {
  // The body's name in the model.
  virtual HRESULT GetName(std::wstring* name) = 0;
  // The body's faces; one reference per face for the caller.
  virtual HRESULT GetFaces(std::vector<IModelFace*>* faces) = 0;
  // Bounding box: minimum x, y, z, maximum x, y, z.
  virtual HRESULT GetBox(double box[6]) = 0;
  // Volume of the body in cubic metres (model units).
  virtual HRESULT GetVolume(double* volume) = 0;
  // Nonzero when every shell of the body is closed.
  virtual HRESULT IsClosed(int16_t* closed) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostBody> = IID_IHostBody;
