// The surface that carries a model face. Methods carry their slot number in
// the host's method table. S_OK on success; any other value is a failure.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {A829FFEB-02D4-4C2C-ACF2-DAABA3260D6E}
inline constexpr IID IID_IQVSurface = {0xA829FFEB, 0x02D4, 0x4C2C,
                                       {0xAC, 0xF2, 0xDA, 0xAB, 0xA3, 0x26, 0x0D, 0x6E}};

// Surface type codes (slot 11). Codes of 4005 and above are general surfaces.
inline constexpr int32_t QV_SURFACE_PLANE = 4001;
inline constexpr int32_t QV_SURFACE_CYLINDER = 4002;
inline constexpr int32_t QV_SURFACE_CONE = 4003;
inline constexpr int32_t QV_SURFACE_SPHERE = 4004;
inline constexpr int32_t QV_SURFACE_GENERAL = 4005;  // B-spline, Bezier, torus, revolution ...

// Marker codes of the surface description (slot 12).
inline constexpr int32_t QV_SIDE_DEGENERATE = 13741;      // a pole: the whole side maps to one point
inline constexpr int32_t QV_DIRECTION_PERIODIC = 13746;   // the parameter is periodic

// Evaluation at (u, v) (slot 8). Without derivatives the host fills
// `values[0..5]`: point, unit normal. With first derivatives it fills
// `values[0..14]`: point, dP/du, dP/dv, three second-order values
// (d2P/du2 . normal, d2P/dudv . normal, d2P/dv2 . normal), unit normal.
struct SSurfaceEvaluation {
  int32_t count;  // 6 or 15
  double values[15];
};

// The surface description (slot 12): eleven doubles. 0, 1: start and end of
// the u period (or of the u domain when u is not periodic); 2, 3: the same
// for v; 4, 5: four 32-bit side codes (u start, u end, v start, v end),
// 13741 for a degenerate side; 6, 7: four 32-bit u direction codes; 8, 9:
// four v direction codes, 13746 for periodic; 10: two 32-bit counts, the u
// and v direction codes in use. `SetSurfaceCodes` and `SurfaceCode` read and
// write the packed codes.
struct SSurfaceData {
  double values[11];
};

// Curvature at a point (slot 14; its callers do not fix the number). The host answers eleven doubles, laid out
// so that both of its readers find what they take: values 0 to 2 and 6 to 8
// hold the first principal direction, values 3, 4 and 9, 10 the principal
// curvatures k1 and k2 (signed, positive where the surface bends away from
// its normal), value 5 the mean curvature.
struct SSurfaceCurvature {
  double values[11];
};

// The closed-form definition of an analytic surface (slot 15; its callers
// do not fix the number), `count`
// doubles: plane (6): normal, point; cylinder (7): point on the axis, axis
// direction, radius; cone (8): origin on the axis, axis direction, radius at
// the origin, half-angle in radians; sphere (4): centre, radius.
struct SAnalyticSurface {
  int32_t count;
  double values[8];
};

struct IQVSurface : IUnknown {
  // slot 8: the surface at (u, v); `derivatives` 0 for point and normal,
  // 1 for point, first and second derivatives and normal.
  virtual HRESULT Evaluate(double u, double v, int32_t derivatives, SSurfaceEvaluation* result) = 0;
  // slot 9: the (u, v) of a point lying on the surface (direct evaluation).
  virtual HRESULT GetUV(const double point[3], double* u, double* v) = 0;
  // slot 10: the surface point nearest to `point`: x, y, z, u, v, and a
  // status of 0.
  virtual HRESULT GetClosestPointOn(const double point[3], double result[5]) = 0;
  // slot 11: the type code.
  virtual HRESULT GetType(int32_t* type) = 0;
  // slot 12: the description with periods and side codes.
  virtual HRESULT GetSurfaceData(SSurfaceData* data) = 0;
  // slot 14: principal curvatures and direction at the surface point
  // nearest to `point`.
  virtual HRESULT GetCurvature(const double point[3], SSurfaceCurvature* result) = 0;
  // slot 15: the closed-form definition; fails for a general surface.
  virtual HRESULT GetAnalyticDefinition(SAnalyticSurface* definition) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVSurface> = IID_IQVSurface;

// The 32-bit codes packed into the doubles of SSurfaceData: code k of the
// group that starts at value `first` (k = 0..3, two codes per double).
inline int32_t SurfaceCode(const SSurfaceData& data, int first, int k) {
  int32_t codes[2];
  static_assert(sizeof codes == sizeof(double));
  __builtin_memcpy(codes, &data.values[first + k / 2], sizeof codes);
  return codes[k % 2];
}

inline void SetSurfaceCode(SSurfaceData& data, int first, int k, int32_t code) {
  int32_t codes[2];
  __builtin_memcpy(codes, &data.values[first + k / 2], sizeof codes);
  codes[k % 2] = code;
  __builtin_memcpy(&data.values[first + k / 2], codes, sizeof codes);
}
