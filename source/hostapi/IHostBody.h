// A solid body of the host model. IID {7CD1821B-6344-4261-BDB9-809B4F2529E2}.
// The capture and the geometry readers pass bodies on to the geometry
// service and the ray service; the methods below serve the host's own
// listing (`tevlor info`) and the body checks. S_OK on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {7CD1821B-6344-4261-BDB9-809B4F2529E2}
inline constexpr IID IID_IHostBody = {0x7CD1821B, 0x6344, 0x4261,
                                      {0xBD, 0xB9, 0x80, 0x9B, 0x4F, 0x25, 0x29, 0xE2}};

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
