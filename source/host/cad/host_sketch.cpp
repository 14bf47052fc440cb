/*
 * Presents one declared sketch as a COM object that is both a model feature and the sketch itself,
 * so asking the feature for its definition or its specific object leads back to the same instance.
 * Callers read the count of a curve kind, then pass that same count with a buffer for fixed-size
 * records; splines vary in length and are fetched one by one, size first. SketchRecord lays out
 * the numbers on both paths. Lookup by name makes a new object on each hit.
 */
#include "host/cad/host_sketch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "host/cad/com_object.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"

namespace qv::host {

namespace {

using EKind = qvhost::SSketchSegment::EKind;
using Point = std::array<double, 3>;

Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A zero vector comes back unchanged, which avoids a division by zero.
Point Unit(const Point& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return length > 0.0 ? Point{v[0] / length, v[1] / length, v[2] / length} : v;
}

void Put(std::vector<double>* record, const Point& p) { record->insert(record->end(), p.begin(), p.end()); }

// A feature of the model whose own object is a sketch.
class CSketchFeature final : public qvhost::ComObject<IHostFeature, IHostSketch> {
 public:
  explicit CSketchFeature(qvhost::SSketch sketch) : m_sketch(std::move(sketch)) {}

  // --- IHostFeature ---
  HRESULT GetTypeName(BSTR* type) override { return Text(qv::from_utf8(kSketchTypeName), type); }
  HRESULT GetName(BSTR* name) override { return Text(qv::from_utf8(m_sketch.name), name); }
  HRESULT GetDefinition(IUnknown** definition) override { return Self(definition); }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override {
    if (suppressed == nullptr) return E_POINTER;
    *suppressed = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetSpecificFeature(IUnknown** object) override { return Self(object); }

  // --- IHostSketch ---
  HRESULT GetFirstSegment(IHostCurveSegment** segment) override {
    if (segment == nullptr) return E_POINTER;
    *segment = nullptr;  // the segments are given as records
    return S_FALSE;
  }
  HRESULT GetSketchPointCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  // Agrees with the zero count above: the buffer is not touched and another count is refused.
  HRESULT GetSketchPoints(LONG count, double*) override { return count == 0 ? S_OK : E_INVALIDARG; }
  // The plane's frame: model = sketch point x rows (x, y, z) + origin;
  // the transform given is the one back, from model to sketch coordinates.
  HRESULT GetTransform(double transform[13]) override {
    if (transform == nullptr) return E_POINTER;
    const Point x = Unit(m_sketch.xAxis);
    const Point z = Unit(Cross(x, m_sketch.yAxis));
    // Built from z and x, so a y axis not square to x is corrected: x (1,0,0) with y (1,1,0) gives
    // z (0,0,1) and y (0,1,0).
    const Point y = Cross(z, x);
    const Point rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) transform[3 * r + c] = rows[c][r];  // the transpose
    // The shift is the origin in sketch axes, negated. With rows x (0,1,0), y (0,0,1), z (1,0,0)
    // and origin (5,2,0) it is (-2,0,-5), so model point (5,3,4) becomes (3,4,5) plus the shift,
    // (1,4,0).
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += m_sketch.origin[k] * rows[c][k];
      transform[9 + c] = -sum;
    }
    transform[12] = 1.0;
    return S_OK;
  }
  HRESULT GetIs3D(VARIANT_BOOL* is3d) override {
    if (is3d == nullptr) return E_POINTER;
    *is3d = m_sketch.in3d ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetLineCount(LONG* count) override { return Count(EKind::kLine, count); }
  HRESULT GetLines(LONG count, double* records) override { return Records(EKind::kLine, count, 7, records); }
  HRESULT GetArcCount(LONG* count) override { return Count(EKind::kArc, count); }
  HRESULT GetArcs(LONG count, double* records) override { return Records(EKind::kArc, count, 11, records); }
  HRESULT GetEllipseCount(LONG* count) override { return Count(EKind::kEllipse, count); }
  HRESULT GetEllipses(LONG count, double* records) override { return Records(EKind::kEllipse, count, 20, records); }
  HRESULT GetParabolaCount(LONG* count) override { return Count(EKind::kParabola, count); }
  HRESULT GetParabolas(LONG count, double* records) override {
    return Records(EKind::kParabola, count, 16, records);
  }
  HRESULT GetSplineCount(LONG* count) override { return Count(EKind::kSpline, count); }
  // A null `values` asks for the size alone; a buffer too small gets S_FALSE, the size needed and
  // no data. Degree 3 with 4 points and 8 knots needs 3 + 8 + 12 = 23 doubles.
  HRESULT GetSplineParameters(LONG index, LONG capacity, double* values, LONG* size) override {
    if (size == nullptr) return E_POINTER;
    const qvhost::SSketchSegment* spline = Nth(EKind::kSpline, index);
    if (spline == nullptr) return E_INVALIDARG;
    const std::vector<double> record = SketchRecord(*spline, static_cast<int32_t>(index) + 1);
    *size = static_cast<LONG>(record.size());
    if (values == nullptr || capacity < *size) return values == nullptr ? S_OK : S_FALSE;
    std::copy(record.begin(), record.end(), values);
    return S_OK;
  }

 private:
  static HRESULT Text(const std::wstring& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = qv::bstr_from_wstring(text);
    return S_OK;
  }
  // The added reference belongs to the caller, who must release it.
  HRESULT Self(IUnknown** out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IHostFeature*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Count(EKind kind, LONG* count) const {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(std::count_if(m_sketch.segments.begin(), m_sketch.segments.end(),
                                             [kind](const auto& s) { return s.kind == kind; }));
    return S_OK;
  }
  // `seen` moves only on a segment of `kind`: in line, arc, line, index 1 of the lines is the
  // third segment. A negative or too large index gives null.
  const qvhost::SSketchSegment* Nth(EKind kind, LONG index) const {
    LONG seen = 0;
    for (const auto& s : m_sketch.segments)
      if (s.kind == kind && seen++ == index) return &s;
    return nullptr;
  }
  // `size` is both copy length and stride, so it must match what SketchRecord gives for the kind.
  // Ids start at 1 within each kind, so a line and an arc can both have id 1.
  HRESULT Records(EKind kind, LONG count, size_t size, double* records) const {
    LONG have = 0;
    Count(kind, &have);
    if (count != have) return E_INVALIDARG;
    if (count > 0 && records == nullptr) return E_POINTER;
    int32_t id = 0;
    for (const auto& s : m_sketch.segments) {
      if (s.kind != kind) continue;
      const std::vector<double> record = SketchRecord(s, ++id);
      std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size), records);
      records += size;
    }
    return S_OK;
  }

  qvhost::SSketch m_sketch;
};

}  // namespace

// The length of each case is tied to the size passed to Records, so both must change together. An
// ellipse takes 1 + 6 x 3 + 1 = 20.
std::vector<double> SketchRecord(const qvhost::SSketchSegment& s, int32_t id) {
  std::vector<double> r;
  const Point unused{};
  switch (s.kind) {
    case EKind::kLine:
      r.push_back(id);
      Put(&r, s.start);
      Put(&r, s.end);
      break;
    case EKind::kArc:
      r.push_back(id);
      Put(&r, s.start);
      Put(&r, s.end);
      Put(&r, s.centre);
      r.push_back(s.direction);
      break;
    case EKind::kEllipse:
      r.push_back(id);
      Put(&r, unused);
      Put(&r, s.start);
      Put(&r, s.end);
      Put(&r, s.centre);
      Put(&r, s.major);
      Put(&r, s.minor);
      r.push_back(s.direction);
      break;
    case EKind::kParabola:
      r.push_back(id);
      Put(&r, unused);
      Put(&r, s.start);
      Put(&r, s.end);
      Put(&r, s.focus);
      Put(&r, s.apex);
      break;
    case EKind::kSpline:
      // A spline's record carries no id; after three leading numbers come the knots, then the
      // points.
      r = {3.0, static_cast<double>(s.degree + 1), static_cast<double>(s.points.size())};
      r.insert(r.end(), s.knots.begin(), s.knots.end());
      for (const Point& p : s.points) Put(&r, p);
      break;
  }
  return r;
}

// The feature works on its own copy of the sketch.
IUnknown* CreateSketchFeature(const qvhost::SSketch& sketch) {
  return static_cast<IHostFeature*>(new CSketchFeature(sketch));
}

// When names repeat, the first match wins.
IUnknown* SketchFeatureByName(const std::vector<qvhost::SSketch>& sketches, const std::string& name) {
  for (const qvhost::SSketch& s : sketches)
    if (s.name == name) return CreateSketchFeature(s);
  return nullptr;
}

}  // namespace qv::host
