// A host face as the system's automation clients see it. Dual interface of
// the post type library; slot numbers are the DISPIDs. Arrays travel as
// VT_ARRAY | VT_R8 VARIANTs.
#pragma once

#include "platform/com/variant.h"
#include "postapi/IPostEntity.h"

// {7DA65416-28E3-4923-8B89-5678204FA7F1}
inline constexpr IID IID_IPostFace = {0x7DA65416, 0x28E3, 0x4923,
                                      {0x8B, 0x89, 0x56, 0x78, 0x20, 0x4F, 0xA7, 0xF1}};

struct IPostBody;
struct IPostSurface;

struct IPostFace : IPostEntity {
  // The face's point nearest (x, y, z): x, y, z, u, v and a 0 (6 values).
  virtual HRESULT GetPointData(double x, double y, double z, VARIANT* values) = 0;  // slot 8
  virtual HRESULT GetFaceLong29(LONG* value) = 0;                                    // slot 9
  // A new body wrapper around the face's body.
  virtual HRESULT GetBody(IPostBody** body) = 0;  // slot 10
  // The face's box (6 values).
  virtual HRESULT GetFaceArray6(VARIANT* values) = 0;  // slot 11
  // A wrapper around the face's surface.
  virtual HRESULT GetSurface(IPostSurface** surface) = 0;  // slot 12
  // The face's parameter range (4 values).
  virtual HRESULT GetFaceArray4(VARIANT* values) = 0;  // slot 13
  virtual HRESULT GetFaceLong65(LONG* value) = 0;      // slot 14
  // The centre of mass of the face's body.
  virtual HRESULT GetBodyCentroid(double* x, double* y, double* z) = 0;  // slot 15
  // GetPointData's first five values for each point (x, y, z each).
  virtual HRESULT GetPointDataMany(VARIANT points, VARIANT* values) = 0;  // slot 16
  // The index set from the main add-in; S_FALSE while there is none.
  virtual HRESULT GetIndex(LONG* index) = 0;  // slot 17
  // Whether the face is a plane rectangle: its sides, the long side's
  // direction and the face's frame (16 values).
  virtual HRESULT IsRectangle(double* width, double* height, double* dx, double* dy, double* dz, VARIANT* matrix,
                              VARIANT_BOOL* rectangle) = 0;  // slot 18
  // The face's frame (16 values) and whether it could be made.
  virtual HRESULT GetCoordinateSystem(VARIANT_BOOL option, VARIANT* matrix, VARIANT_BOOL* ok) = 0;  // slot 19
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostFace> = IID_IPostFace;
