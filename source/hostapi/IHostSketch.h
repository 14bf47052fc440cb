// The host's reference geometry that point plots take their points from:
// the specific objects of features (IHostFeature::GetSpecificFeature,
// hostapi/IHostModelTree.h) that are sketches or reference curves, and the
// segments both are made of. The stand-in host serves the sketches a
// project declares; a host that has them answers these interfaces. Every
// method returns S_OK on success.
#pragma once

#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelTree.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

struct IHostCurve;
struct IHostCurveSegment;

// {83A33D51-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostSketch = {0x83A33D51, 0x27C5, 0x11CE, {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {83A33DA3-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostReferenceCurve = {0x83A33DA3, 0x27C5, 0x11CE,
                                                {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {8914B6DB-E6A5-4340-93AD-7625363B6DF9}
inline constexpr IID IID_IHostCurveSegment = {0x8914B6DB, 0xE6A5, 0x4340,
                                              {0x93, 0xAD, 0x76, 0x25, 0x36, 0x3B, 0x6D, 0xF9}};

// One segment of a sketch or a reference curve.
struct IHostCurveSegment : IUnknown {
  // The segment's underlying curve and its parameter range.
  virtual HRESULT GetCurve(IHostCurve** curve) = 0;
  virtual HRESULT GetParameterRange(double* start, double* end) = 0;
  // The point at parameter t.
  virtual HRESULT Evaluate(double t, double point[3]) = 0;
  // The next segment of the same owner (null after the last: S_FALSE).
  virtual HRESULT GetNext(IHostCurveSegment** next) = 0;
};

// A reference curve (a composite of segments).
struct IHostReferenceCurve : IUnknown {
  // The first segment (null without segments: S_FALSE).
  virtual HRESULT GetFirstSegment(IHostCurveSegment** segment) = 0;
};

// A sketch: its segments, its sketch points and its placement.
struct IHostSketch : IUnknown {
  virtual HRESULT GetFirstSegment(IHostCurveSegment** segment) = 0;
  virtual HRESULT GetSketchPointCount(LONG* count) = 0;
  // `count` points, three doubles each, in the sketch's own coordinates.
  virtual HRESULT GetSketchPoints(LONG count, double* points) = 0;
  // The transform of the sketch's coordinates, 13 doubles (rotation by
  // rows, translation, scale).
  virtual HRESULT GetTransform(double transform[13]) = 0;

  // ---- the sketch's segments kind by kind, as records of doubles in the
  // sketch's coordinates (hosts without them answer E_NOTIMPL) ----
  // Nonzero for a sketch in space (its arcs carry their own plane).
  virtual HRESULT GetIs3D(VARIANT_BOOL* is3d) { return NotServed(is3d); }
  // Lines, 7 doubles each: 0 the segment's id, 1-3 start, 4-6 end.
  virtual HRESULT GetLineCount(LONG* count) { return NotServed(count); }
  virtual HRESULT GetLines(LONG count, double* records) { return NotServed(count, records); }
  // Arcs and full circles, 11 doubles each: 0 id, 1-3 start, 4-6 end,
  // 7-9 centre, 10 the direction (its sign orients the arc's normal
  // along the sketch's z: positive counter-clockwise).
  virtual HRESULT GetArcCount(LONG* count) { return NotServed(count); }
  virtual HRESULT GetArcs(LONG count, double* records) { return NotServed(count, records); }
  // Ellipses, 20 doubles each: 0 id, 1-3 not used, 4-6 start, 7-9 end,
  // 10-12 centre, 13-15 the end of the first semi-axis, 16-18 the end of
  // the second, 19 the direction.
  virtual HRESULT GetEllipseCount(LONG* count) { return NotServed(count); }
  virtual HRESULT GetEllipses(LONG count, double* records) { return NotServed(count, records); }
  // Parabolas, 16 doubles each: 0 id, 1-3 not used, 4-6 start, 7-9 end,
  // 10-12 focus, 13-15 apex.
  virtual HRESULT GetParabolaCount(LONG* count) { return NotServed(count); }
  virtual HRESULT GetParabolas(LONG count, double* records) { return NotServed(count, records); }
  // Splines as B-spline curves: spline `index` (from 0) as dimension,
  // order (degree + 1), control-point count, then the knots (control
  // points + order of them) and the control points (dimension doubles
  // each). `*size` is the number of doubles; with `values` null (or too
  // small a `capacity`) only the size is given (S_FALSE when too small).
  virtual HRESULT GetSplineCount(LONG* count) { return NotServed(count); }
  virtual HRESULT GetSplineParameters(LONG index, LONG capacity, double* values, LONG* size) {
    (void)index, (void)capacity, (void)values;
    return NotServed(size);
  }

 protected:
  template <class T>
  static HRESULT NotServed(T* out) {
    if (out != nullptr) *out = 0;
    return E_NOTIMPL;
  }
  static HRESULT NotServed(LONG, double*) { return E_NOTIMPL; }
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostSketch> = IID_IHostSketch;
template <>
inline constexpr const IID& qv::InterfaceId<IHostReferenceCurve> = IID_IHostReferenceCurve;
template <>
inline constexpr const IID& qv::InterfaceId<IHostCurveSegment> = IID_IHostCurveSegment;
