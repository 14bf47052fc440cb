// A face of the host model, as the faces database and the openings hand it
// out. IID {EF9A7243-A2E2-43EF-AF0F-40F27BD25D80}. Methods carry the number
// of their slot in the host's method table; nothing depends on the position.
// Every method returns S_OK on success; any other value is a failure.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {EF9A7243-A2E2-43EF-AF0F-40F27BD25D80}
inline constexpr IID IID_IModelFace = {0xEF9A7243, 0xA2E2, 0x43EF,
                                       {0xAF, 0x0F, 0x40, 0xF2, 0x7B, 0xD2, 0x5D, 0x80}};

struct IQVSurface;

// The point of a face nearest to a given point (slot 8). The five doubles of
// the host's answer are x, y, z, u, v; `status` is 0 when the nearest point
// lies inside the face, 1 when it lies on the face's boundary.
struct SFaceClosestPoint {
  double point[3];
  double u;
  double v;
  int32_t status;
};

// An axis-aligned box: minimum x, y, z, then maximum x, y, z (slot 11).
struct SFaceBox {
  double min[3];
  double max[3];
};

// The parameter range of a face (slot 13): u min, u max, v min, v max.
struct SFaceUVRange {
  double uMin;
  double uMax;
  double vMin;
  double vMax;
};

struct IModelFace : IUnknown {
  // slot 8: the point of the face nearest to `point`, with its (u, v).
  virtual HRESULT GetClosestPoint(const double point[3], SFaceClosestPoint* result) = 0;
  // slot 9: face flag: nonzero when the face's outward normal is opposite to
  // its surface's normal.
  virtual HRESULT GetReversed(int16_t* flag) = 0;
  // slot 11: the face's bounding box.
  virtual HRESULT GetBox(SFaceBox* box) = 0;
  // slot 12: the face's surface; one reference for the caller.
  virtual HRESULT GetSurface(IQVSurface** surface) = 0;
  // slot 13: the face's parameter range.
  virtual HRESULT GetUVRange(SFaceUVRange* range) = 0;
  // slot 17: the face's identifier, unique within its model and stable
  // while the model is open.
  virtual HRESULT GetId(int32_t* id) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IModelFace> = IID_IModelFace;
