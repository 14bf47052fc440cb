// A host surface as the system's automation clients see it. Dual interface
// of the post type library; slot numbers are the DISPIDs. Arrays travel as
// VT_ARRAY | VT_R8 VARIANTs.
#pragma once

#include "platform/com/variant.h"
#include "postapi/IPostEntity.h"

// {A468C1E1-0B05-4198-B6C7-258DAA85ED13}
inline constexpr IID IID_IPostSurface = {0xA468C1E1, 0x0B05, 0x4198,
                                         {0xB6, 0xC7, 0x25, 0x8D, 0xAA, 0x85, 0xED, 0x13}};

struct IPostSurface : IPostEntity {
  // The point at (u, v) with its derivatives up to nu, nv and the normal:
  // ((nu + 1)(nv + 1) + 1) x 3 values.
  virtual HRESULT Evaluate(double u, double v, LONG nu, LONG nv, VARIANT* values) = 0;  // slot 8
  // The parameters of the surface point nearest (x, y, z).
  virtual HRESULT GetParameters(double x, double y, double z, double* a, double* b) = 0;  // slot 9
  virtual HRESULT GetSurfaceArray5(double x, double y, double z, VARIANT* values) = 0;  // slot 10
  // The surface kind (4001 for a plane).
  virtual HRESULT GetSurfaceLong15(LONG* kind) = 0;           // slot 11
  virtual HRESULT GetSurfaceArray11(VARIANT* values) = 0;     // slot 12
  virtual HRESULT GetSurfaceArray6(VARIANT* values) = 0;      // slot 13
  virtual HRESULT GetSurfaceArray7(VARIANT* values) = 0;      // slot 14
  virtual HRESULT GetSurfaceArray8(VARIANT* values) = 0;      // slot 15
  virtual HRESULT GetSurfaceArray4(VARIANT* values) = 0;      // slot 16
  virtual HRESULT GetPointArray11(double x, double y, double z, VARIANT* values) = 0;  // slot 17
  // Evaluate for each (u, v) pair: the points one after the other and the
  // result of every evaluation (VT_ARRAY | VT_I4).
  virtual HRESULT EvaluateMany(VARIANT uv, LONG nu, LONG nv, VARIANT* points, VARIANT* codes) = 0;  // slot 18
  // Does nothing.
  virtual HRESULT Reserved19(VARIANT first, VARIANT second) = 0;  // slot 19
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostSurface> = IID_IPostSurface;
