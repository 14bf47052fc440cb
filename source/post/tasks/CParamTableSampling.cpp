// The sampling of sketch segments into curves (CParamTableThread): the
// point and curve records, the step that follows the mesh, the curve
// names, the chords clipped against the domain's box, one sampler per
// segment kind and the joining of curves whose ends meet.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/render/BSplineCurve.h"
#include "post/tasks/CParamTableThread.h"
#include "post/tasks/TaskVectors.h"
#include "platform/win/wtext.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kAxisEpsilon = 2.220446049250313e-15;
constexpr double kParameterEpsilon = 2.220446049250313e-16;

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const double v[3]) { return std::sqrt(Dot(v, v)); }

// A vector perpendicular to d: 1 in the zero components of a d with one
// or two of them, else (1, -dx, (dy - 1) dx / dz).
void MakePerpendicular(const double d[3], double out[3]) {
  // The general formula divides by d[2]; a d of three zeros would reach it too, so the caller must
  // rule that out. For d = (1, 2, 2) the result (1, -1, 0.5) gives 1 - 2 + 1 = 0.
  const int zeros = (d[0] == 0.0) + (d[1] == 0.0) + (d[2] == 0.0);
  if (zeros == 1 || zeros == 2) {
    for (int i = 0; i < 3; ++i) out[i] = d[i] == 0.0 ? 1.0 : 0.0;
    return;
  }
  SetVector3d(out, 1.0, -d[0], (d[1] - 1.0) * d[0] / d[2]);
}

// Local coordinates of p in the frame (origin, x, y, z).
void IntoFrame(const double p[3], const double origin[3], const double x[3], const double y[3], const double z[3],
               double out[3]) {
  double d[3];
  SubVectors(d, p, origin);
  SetVector3d(out, Dot(d, x), Dot(d, y), Dot(d, z));
}


// Adds the boundary points where the chord from `previous` to `current`
// (segment frame) crosses the domain's box: `at(t, point, &length)` puts
// the curve's point and arc length for the chord's parameter t.
template <class At>
void AddChordCrossings(CParamTableThread* task, const double previous[3], const double current[3], double* arcLength,
                       At at) {
  double c[2][3], t[2];
  const int n = task->ClipByDomain(previous, current, c, t);
  for (int i = 0; i < n; ++i) {
    double point[3];
    at(t[i], point, arcLength);
    task->AddPoint(point, false, 1);
  }
}

}  // namespace

// The polar (or parameter) angle of a local point of an ellipse of
// semi-axis a along x.
double PolarAngle(double x, double y, double a) {
  // Rounding can leave x / a just outside [-1, 1], where acos gives NaN. acos covers the upper
  // half only, so x = 0, y = -1 is mirrored to 2 pi - pi / 2 = 3 pi / 2.
  const double c = std::clamp(x / a, -1.0, 1.0);
  const double angle = std::acos(c);
  return y < 0.0 ? kTwoPi - angle : angle;
}

// The angle step of a step c along the tangent at the local point: c is
// the current step times |direction|, capped at a/2 where |y a| >= |x b|
// and at b/2 elsewhere. The ratio to the point's radius is kept at most 1
// so that a flat ellipse still advances.
double EllipseStep(const double p[3], double a, double b, double step, double direction) {
  // For a = 4, b = 2 and p = (4, 0), 0 >= 8 fails, so the limit is b / 2 = 1; step 3 with
  // direction 1 then gives asin(1 / 4), about 0.253.
  const double limit = std::fabs(p[1] * a) >= std::fabs(p[0] * b) ? a / 2.0 : b / 2.0;
  const double c = std::fabs(direction) * std::min(step, limit);
  const double r = Length(p);
  return std::asin(std::min(c / r, 1.0));
}

// Simpson's rule over the ellipse's speed between two parameter angles.
double EllipseArcLength(double a, double b, double from, double to) {
  // The length of the derivative of (a cos phi, b sin phi), written with one sine. The single
  // Simpson interval is exact for a = b and otherwise better the shorter the span.
  auto g = [a, b](double phi) {
    const double s = std::sin(phi);
    return std::sqrt(b * b + (a * a - b * b) * s * s);
  };
  return (to - from) / 6.0 * (g(from) + 4.0 * g((from + to) / 2.0) + g(to));
}

// One step of length s along u = v^2 / (2p), towards smaller v.
void ParabolaStep(double p, double s, double* u, double* v) {
  // Near the apex the step is taken in v, further out in u, and the other coordinate is recomputed
  // to stay on the curve. With p = 1, u = v = 2 and s = 0.5, u becomes 2 - 0.5 / sqrt(1.25) =
  // 1.553 and v becomes 1.762.
  if (std::fabs(*v) < p) {
    *v -= s / std::sqrt(1.0 + *v * *v / (p * p));
    *u = *v * *v / (2.0 * p);
    return;
  }
  // Towards smaller v, u falls while v is positive and grows once it is negative. The max stops a
  // step past the apex at u = 0, where the root is still defined.
  const double sigma = *v >= 0.0 ? 1.0 : -1.0;
  *u = std::max(0.0, *u - sigma * s / std::sqrt(1.0 + p * p / (*v * *v)));
  *v = sigma * std::sqrt(2.0 * p * *u);
}

// The exact arc length of u = v^2 / (2p) between v0 and v1.
double ParabolaArcLength(double p, double v0, double v1) {
  // l is odd in v, so a span across the apex adds both sides. For p = 1 from 0 to 1 it gives 0.5 *
  // (1.4142 + 0.8814) = 1.148.
  auto l = [p](double v) {
    const double w = v / p;
    const double root = std::sqrt(1.0 + w * w);
    return p / 2.0 * (w * root + std::log(w + root));
  };
  return std::fabs(l(v1) - l(v0));
}

// ---- points, curves and names ----

void CParamTableThread::BeginSegment(const double x[3], const double y[3], const double z[3],
                                     const double origin[3], double scale) {
  // Drops any unfinished curve but leaves m_openList, so finished curves gather over the segments.
  // m_step restarts from m_baseStep, which the sampler's first StepUsable then tests.
  m_arcLength = 0.0;
  m_openCurve.reset();
  m_continuation = 0;
  m_segmentPoints = 0;
  m_step = m_baseStep;
  TTransformRec local;
  std::copy(x, x + 3, local.rotation);
  std::copy(y, y + 3, local.rotation + 3);
  std::copy(z, z + 3, local.rotation + 6);
  std::copy(origin, origin + 3, local.translation);
  local.scale = scale;
  m_localToSketch = local;
  // Despite its name, m_sketchToModel takes segment-local points to the model, so it must be
  // rebuilt here before AddPoint or ClipByDomain is used.
  ComposeTransforms(&m_sketchToModel, local, m_sketchFrame);
}

void CParamTableThread::ToModel(const double local[3], double out[3]) const {
  TransformPoint(out, local, m_sketchToModel);
}

int CParamTableThread::AddPoint(const double local[3], bool end, uint8_t boundary) {
  SChainPoint point;
  double model[3], sketch[3];
  ToModel(local, model);
  TransformPoint(sketch, local, m_localToSketch);
  if (!m_openList) m_openList = std::make_unique<CPointChainList>();
  // The first point opens the curve and forces its distance to 0; for later points the caller sets
  // m_arcLength beforehand.
  if (!m_openCurve) {
    m_openCurve = std::make_unique<CPointChain>();
    m_arcLength = 0.0;
  }
  point.x = model[0], point.y = model[1], point.z = model[2];
  point.u = sketch[0], point.v = sketch[1], point.w = sketch[2];
  point.distance = m_arcLength;
  point.flag = boundary;
  m_openCurve->points.push_back(point);
  ++m_segmentPoints;
  // With a plot the step follows the cells around this point, so it can become unusable along the
  // way; the curved samplers therefore call StepUsable again after adding a point of the walk.
  m_step = m_plot != nullptr ? m_mesh->SmallestCellEdge(model) * m_factor : m_baseStep;
  if (end) {
    NameCurve();
    m_openList->Append(std::move(m_openCurve));
  }
  return 1;
}

std::wstring CParamTableThread::KindName(int32_t kind) const {
  CPostResScope scope;
  return LoadPostString(static_cast<unsigned>(111 + kind));
}

void CParamTableThread::NameCurve() {
  m_openCurve->kind = m_kind;
  CPointChain* last = m_openList->empty() ? nullptr : m_openList->chains.back().get();
  // m_continuation counts the curves already ended in this segment. The first is named A@K1; a
  // second renames it A@K1_1 and becomes A@K1_2; a third replaces the number after the last
  // underscore and becomes A@K1_3.
  if (m_continuation == 0 || last == nullptr) {
    m_openCurve->name = m_sketchName + L"@" + KindName(m_kind) + std::to_wstring(m_index);
  } else if (m_continuation == 1) {
    m_openCurve->name = last->name + L"_2";
    last->name += L"_1";
  } else {
    const size_t at = last->name.rfind(L'_');
    m_openCurve->name = last->name.substr(0, at + 1) + std::to_wstring(m_continuation + 1);
  }
  ++m_continuation;
}

int CParamTableThread::ClipByDomain(const double a[3], const double b[3], double points[2][3], double t[2]) {
  double box[6];
  m_mesh->DomainBox(box);
  // The box is in model space, so the chord is tested there. Transforming a straight chord keeps
  // the ratios along it, so t holds for the local ends too. m_mesh must be set, with or without a
  // plot.
  double pa[3], pb[3];
  ToModel(a, pa);
  ToModel(b, pb);
  const int found = ChordBoxCrossings(box, pa, pb, kAxisEpsilon, points, t);
  // The crossings go back in the segment frame, at the same parameters.
  for (int i = 0; i < found; ++i)
    for (int k = 0; k < 3; ++k) points[i][k] = a[k] + t[i] * (b[k] - a[k]);
  return found;
}

// ---- the refusals ----

void CParamTableThread::SkipSegment(const char* why) const {
  // Drops this segment only: the samplers return true after it, and m_refused is untouched.
  char line[512];
  std::snprintf(line, sizeof line, "CParamTableThread: sketch \"%s\", %s %d: %s; the segment is skipped\n",
                qv::to_utf8(m_sketchName).c_str(), qv::to_utf8(KindName(m_kind)).c_str(), m_index, why);
  PostJournal("%s", line);
}

bool CParamTableThread::StepUsable(const char* what) {
  // A zero step would keep a walk on the spot until the point cap, and NaN would spread into later
  // positions.
  if (std::isfinite(m_step) && m_step > 0.0) return true;
  m_refused = true;
  char line[512];
  std::snprintf(line, sizeof line,
                "CParamTableThread: sketch \"%s\", %s %d: the sampling step %g is not a positive length; the "
                "sketch is refused\n",
                qv::to_utf8(m_sketchName).c_str(), what, m_index, m_step);
  PostJournal("%s", line);
  return false;
}

// ---- lines ----

bool CParamTableThread::SampleLine(const double start[3], const double end[3]) {
  double d[3];
  SubVectors(d, end, start);
  const double length = Length(d);
  // Negated so that a NaN length is caught as well.
  if (!(length > 0.0) || !std::isfinite(length)) {
    SkipSegment("a line of zero length gives no frame");
    return true;
  }
  double x[3], y[3], z[3];
  UnitVector(x, d);
  MakePerpendicular(d, z);
  UnitVector(z, z);
  CrossProduct3(y, z, x);
  UnitVector(y, y);
  BeginSegment(x, y, z, start, 1.0);
  if (!StepUsable("a line")) return false;
  const double origin[3] = {0.0, 0.0, 0.0};
  const double finish[3] = {length, 0.0, 0.0};
  if (m_plot == nullptr) {
    // Multiplying by i avoids the drift of repeated addition. Length 10 and step 4 give points at
    // 0, 4, 8 and the end 10, for which the cap keeps one place.
    for (int64_t i = 0;; ++i) {
      const double at = static_cast<double>(i) * m_baseStep;
      if (at >= length || i + 1 >= kMaxSegmentPoints) break;
      m_arcLength = at;
      const double p[3] = {at, 0.0, 0.0};
      AddPoint(p, false, 0);
    }
    m_arcLength = length;
    AddPoint(finish, true, 0);
    return true;
  }
  const double middle[3] = {length / 2.0, 0.0, 0.0};
  m_arcLength = 0.0;
  AddPoint(origin, false, 0);
  // With a plot the line gets its ends, its middle and the box crossings. t runs along one half: t
  // = 0.5 in the second half of length 10 lies at (1 + 0.5) * 10 / 2 = 7.5.
  const double* halves[2][2] = {{origin, middle}, {middle, finish}};
  for (int half = 0; half < 2; ++half) {
    double c[2][3], t[2];
    const int n = ClipByDomain(halves[half][0], halves[half][1], c, t);
    for (int i = 0; i < n; ++i) {
      m_arcLength = (half + t[i]) * length / 2.0;
      AddPoint(c[i], false, 1);
    }
    m_arcLength = (half + 1) * length / 2.0;
    AddPoint(half == 0 ? middle : finish, half == 1, 0);
  }
  return true;
}

// ---- arcs, circles and ellipses ----

bool CParamTableThread::SampleArc(const double axisA[3], const double axisB[3], const double start[3],
                                  const double end[3], const double centre[3], double direction) {
  const bool ellipse = m_kind == kEllipse;
  double normal[3] = {0.0, 0.0, direction < 0.0 ? -1.0 : 1.0};
  double toStart[3], toEnd[3], cross[3];
  SubVectors(toStart, start, centre);
  SubVectors(toEnd, end, centre);
  CrossProduct3(cross, toStart, toEnd);
  // In 3D the normal comes from the two radii, turned from start to end, so the sweep is the
  // shorter way round and direction's sign has no effect. Parallel radii, as in a half circle,
  // keep the default normal.
  if (m_is3d != 0 && Length(cross) > 0.0) UnitVector(normal, cross);
  double towards[3];
  SubVectors(towards, ellipse ? axisA : start, centre);
  const double a = Length(towards);
  double b = a;
  if (ellipse) {
    double second[3];
    b = Length(SubVectors(second, axisB, centre));
  }
  double x[3], y[3];
  UnitVector(x, towards);
  CrossProduct3(y, normal, x);
  if (!(a > 0.0 && b > 0.0) || !std::isfinite(a) || !std::isfinite(b) || !(Length(y) > 0.0)) {
    SkipSegment(ellipse ? "an ellipse of zero radius gives no frame" : "an arc of zero radius gives no frame");
    return true;
  }
  UnitVector(y, y);
  BeginSegment(x, y, normal, centre, 1.0);
  if (!StepUsable(ellipse ? "an ellipse" : "an arc")) return false;
  double s0[3], s1[3];
  IntoFrame(start, centre, x, y, normal, s0);
  IntoFrame(end, centre, x, y, normal, s1);
  const double theta0 = PolarAngle(s0[0], s0[1], a);
  double sweep = kTwoPi;
  // A circle, or equal ends, means a full turn. Otherwise a negative difference gets one turn
  // added: from 300 to 30 degrees is -270, so 90.
  if (m_kind != kCircle && !(s0[0] == s1[0] && s0[1] == s1[1] && s0[2] == s1[2])) {
    sweep = PolarAngle(s1[0], s1[1], a) - theta0;
    if (sweep < 0.0) sweep += kTwoPi;
  }
  const bool round = a == b;
  auto position = [&](double theta, double out[3]) {
    SetVector3d(out, a * std::cos(theta), b * std::sin(theta), s0[2] + (s1[2] - s0[2]) * (theta - theta0) / sweep);
  };
  auto lengthBetween = [&](double from, double to) { return round ? a * (to - from) : EllipseArcLength(a, b, from, to); };
  double theta = theta0, thetaPrevious = theta0, sPrevious = 0.0;
  double current[3], previous[3];
  std::copy(s0, s0 + 3, current);
  m_arcLength = 0.0;
  for (bool first = true;; first = false) {
    bool last = false;
    // The + 1 keeps a place for the end point. s1 itself is stored rather than a computed
    // position, so that JoinCurves can find curves meeting there.
    if (theta - theta0 >= sweep || m_segmentPoints + 1 >= kMaxSegmentPoints) {
      // The end point, with the arc length of the sweep that remains.
      std::copy(s1, s1 + 3, current);
      m_arcLength = sPrevious + (first ? 0.0 : lengthBetween(thetaPrevious, theta0 + sweep));
      theta = theta0 + sweep;
      last = true;
    }
    // Crossings go in before the current point to keep the order along the curve. The lambda
    // overwrites m_arcLength, so s restores it; with sPrevious = 3, s = 5 and t = 0.25 a crossing
    // lies at 3.5.
    if (!first) {
      const double s = m_arcLength;
      AddChordCrossings(this, previous, current, &m_arcLength, [&](double t, double point[3], double* length) {
        position(thetaPrevious + t * (theta - thetaPrevious), point);
        *length = sPrevious + t * (s - sPrevious);
      });
      m_arcLength = s;
    }
    AddPoint(current, last, 0);
    if (last) return true;
    if (!StepUsable(ellipse ? "an ellipse" : "an arc")) {
      m_openCurve.reset();
      return false;
    }
    std::copy(current, current + 3, previous);
    thetaPrevious = theta;
    sPrevious = m_arcLength;
    if (round) {
      theta += m_step / a;
      m_arcLength += m_step;
    } else {
      theta += EllipseStep(current, a, b, m_step, direction);
      m_arcLength += EllipseArcLength(a, b, thetaPrevious, theta);
    }
    if (!std::isfinite(theta)) {
      AddPoint(current, true, 0);
      return true;
    }
    position(theta, current);
  }
}

// ---- parabolas ----

bool CParamTableThread::SampleParabola(const double start[3], const double end[3], const double focus[3],
                                       const double apex[3]) {
  double axis[3], chord[3], third[3], v[3];
  SubVectors(axis, focus, apex);
  const double f = Length(axis);
  SubVectors(chord, end, start);
  CrossProduct3(third, chord, axis);
  if (!(f > 0.0) || !std::isfinite(f) || !(Length(third) > 0.0)) {
    SkipSegment("a parabola whose focus is its apex, or whose ends lie on its axis, gives no frame");
    return true;
  }
  const double p = 2.0 * f;
  double u[3];
  UnitVector(u, axis);
  UnitVector(third, third);
  // third is chord x axis, so third x u points against the chord and v falls from start to end.
  // ParabolaStep and the end test on s1[1] rely on this.
  CrossProduct3(v, third, u);
  UnitVector(v, v);
  BeginSegment(u, v, third, apex, 1.0);
  if (!StepUsable("a parabola")) return false;
  double s0[3], s1[3];
  IntoFrame(start, apex, u, v, third, s0);
  IntoFrame(end, apex, u, v, third, s1);
  auto onCurve = [p](double at, double out[3]) { SetVector3d(out, at * at / (2.0 * p), at, 0.0); };
  double current[3], previous[3];
  std::copy(s0, s0 + 3, current);
  double sPrevious = 0.0;
  m_arcLength = 0.0;
  for (bool first = true;; first = false) {
    bool last = false;
    if (current[1] <= s1[1] || m_segmentPoints + 1 >= kMaxSegmentPoints) {
      std::copy(s1, s1 + 3, current);
      m_arcLength = first ? 0.0 : sPrevious + ParabolaArcLength(p, previous[1], s1[1]);
      last = true;
    }
    if (!first) {
      const double s = m_arcLength;
      const double vFrom = previous[1], vTo = current[1];
      AddChordCrossings(this, previous, current, &m_arcLength, [&](double t, double point[3], double* length) {
        onCurve(vFrom + t * (vTo - vFrom), point);
        *length = sPrevious + ParabolaArcLength(p, vFrom, point[1]);
      });
      m_arcLength = s;
    }
    AddPoint(current, last, 0);
    if (last) return true;
    if (!StepUsable("a parabola")) {
      m_openCurve.reset();
      return false;
    }
    std::copy(current, current + 3, previous);
    sPrevious = m_arcLength;
    double pu = current[0], pv = current[1];
    ParabolaStep(p, m_step, &pu, &pv);
    // Negated so that NaN also lands here; an overshoot below s1[1] is replaced by the end point
    // on the next pass.
    if (!(pv < previous[1])) pv = s1[1];  // no progress: end the walk
    onCurve(pv, current);
    m_arcLength = sPrevious + ParabolaArcLength(p, previous[1], pv);
  }
}

// ---- splines ----

bool CParamTableThread::SampleSpline(CBSplineCurve& curve) {
  const double x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0}, z[3] = {0.0, 0.0, 1.0}, o[3] = {0.0, 0.0, 0.0};
  BeginSegment(x, y, z, o, 1.0);
  const CKnotVector& knots = curve.Knots();
  if (!curve.IsUsable() || knots.Count() < 2) {
    SkipSegment("a spline without a usable knot vector");
    return true;
  }
  if (!StepUsable("a spline")) return false;
  const double tFirst = knots.Knot(0), tLast = knots.Knot(knots.Count() - 1);
  auto at = [&curve](double t, double out[3]) {
    double p[3] = {0.0, 0.0, 0.0};
    curve.Evaluate(t, p);
    std::copy(p, p + 3, out);
    if (curve.Dimension() < 3) out[2] = 0.0;
  };
  double t = tFirst, tPrevious = tFirst, sPrevious = 0.0;
  double current[3], previous[3];
  m_arcLength = 0.0;
  for (bool first = true;; first = false) {
    bool last = false;
    // A remainder within kParameterEpsilon counts as the end, so no extra point falls beside it;
    // the length is then recomputed up to tLast.
    if (t >= tLast || tLast - t <= kParameterEpsilon || m_segmentPoints + 1 >= kMaxSegmentPoints) {
      if (!first && t != tLast) m_arcLength = sPrevious + curve.ArcLength(tPrevious, tLast);
      t = tLast;
      last = true;
    }
    at(t, current);
    if (!first) {
      const double s = m_arcLength;
      AddChordCrossings(this, previous, current, &m_arcLength, [&](double c, double point[3], double* length) {
        const double tc = tPrevious + c * (t - tPrevious);
        at(tc, point);
        *length = sPrevious + curve.ArcLength(tPrevious, tc);
      });
      m_arcLength = s;
    }
    AddPoint(current, last, 0);
    if (last) return true;
    if (!StepUsable("a spline")) {
      m_openCurve.reset();
      return false;
    }
    std::copy(current, current + 3, previous);
    tPrevious = t;
    sPrevious = m_arcLength;
    // A step that is zero, negative or NaN sends t to the end, so the walk finishes on the next
    // pass.
    const double step = curve.ChordStep(t, m_step);
    t = step > 0.0 ? t + step : tLast;
    m_arcLength = sPrevious + curve.ArcLength(tPrevious, std::min(t, tLast));
  }
}

// ---- joining ----

bool CParamTableThread::IsJoinable(const CPointChain& curve) const {
  SChainPoint first, last;
  // Closed curves have no free end: a circle is ruled out by its kind, others by equal ends.
  return curve.kind != kCircle && curve.GetEnds(&first, &last) && !first.IsSame(last);
}

void CParamTableThread::JoinCurves() {
  if (!m_openList) return;
  // A join gives a curve with new ends that may meet another or close, so the search is repeated
  // until it finds no pair.
  while (m_openList->JoinFirstMeeting([this](const CPointChain& c) { return IsJoinable(c); })) {
  }
}
