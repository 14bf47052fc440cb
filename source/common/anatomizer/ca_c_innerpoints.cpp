// Inner-point polylines (see the header).
#include "common/anatomizer/ca_c_innerpoints.h"

#include <cmath>

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/b_ray_parcon.h"

namespace {
// Gathers the ordered points of one traced curve and reduces them to a middle point, a signed area
// and a mean curvature. fill_from_segments turns the trace's pieces into items, each with the
// normal and face of its triangle; the calculate methods then read those items. The area and
// curvature also need side, which reset does not set. Two items form a plain chord, which has
// neither area nor curvature.
const char kSource[] = "source/common.src/ca_c_innerpoints";
}

void CInnerPoints::add_item(const double X[3], const double N[3], int32_t face) {
  SPolylineItem item{{X[0], X[1], X[2]}, {N[0], N[1], N[2]}, face, 0};
  items.push_back(item);
}

void CInnerPoints::fill_from_segments(const CFaceSegments& list) {
  const CGeometryTriangles* tri = g_pAnatomizer->triangles;
  no_triangle = 0;
  if (tri == nullptr) return;
  auto add_end = [&](const double* x, int32_t triangle) {
    double n[3];
    if (!report_assertion(calc_triangle_normal(&tri->m_Triangles[9 * triangle], n) != nullptr, kSource, __LINE__,
                          nullptr)) {
      return;
    }
    add_item(x, n, tri->m_FaceIndex[triangle]);
  };
  for (int32_t i = 0; i < list.segments.count; ++i) {
    const CFaceSegment& seg = list.segments[i];
    if (seg.pieces.empty()) continue;
    const bool planar = seg.face >= 0 && seg.face < tri->m_FaceInfo.count && tri->m_FaceInfo[seg.face].surfaceType == 4001;
    if (planar) {
      add_end(seg.pieces.front().start, seg.pieces.front().triangle);
      add_end(seg.pieces.back().end, seg.pieces.back().triangle);
      continue;
    }
    for (const STracePiece& piece : seg.pieces) {
      // Where pieces adjoin, their common end is stored twice. calculate_curvature skips the
      // repeat, and a step of zero length adds no area.
      add_end(piece.start, piece.triangle);
      add_end(piece.end, piece.triangle);
    }
  }
}

void CInnerPoints::calculate_middle() {
  middle[0] = middle[1] = middle[2] = 0;
  if (!report_assertion(items.size() >= 2, kSource, __LINE__, nullptr)) return;
  for (const SPolylineItem& it : items)
    for (int k = 0; k < 3; ++k) middle[k] += it.X[k];
  for (double& m : middle) m /= static_cast<double>(items.size());
}

void CInnerPoints::calculate_area_term() {
  area_term = 0;
  const size_t n = items.size();
  if (!report_assertion(n > 1, kSource, __LINE__, nullptr) || n == 2) return;
  const int a = side / 2, a1 = (a + 1) % 3, a2 = (a + 2) % 3;
  for (size_t i = 0; i < n; ++i) {
    const double* p = items[i].X;
    const double* q = items[(i + 1) % n].X;
    // Each step adds a signed trapezoid, and the step from the last item to the first closes the
    // loop along the chord. In the plane, (0, 0), (1, 1), (2, 0) give 0.5 + 0.5 + 0 = 1, and -1
    // walked the other way.
    area_term += (q[a1] - p[a1]) * (p[a2] + q[a2]) * 0.5;
  }
}

namespace {

// 0 for an item on a planar face or without face data, 1 otherwise.
bool curved_face(const CGeometryTriangles* tri, int32_t face) {
  return tri != nullptr && face >= 0 && face < tri->m_FaceInfo.count && tri->m_FaceInfo[face].surfaceType != 4001;
}

// The curvature of one run of items on a curved face (parabola through the
// chord's ends and the item projecting nearest to the chord's middle);
// false when the run does not count.
bool run_curvature(const ca_vec<SPolylineItem>& run, int a1, int a2, double min_chord, double* contribution) {
  *contribution = 0;
  // True with a contribution of 0 still counts the run in the mean; only false leaves it out.
  if (run.size() < 3) return true;
  const double* m = run.front().X;
  const double* q = run.back().X;
  const double L = std::hypot(q[a1] - m[a1], q[a2] - m[a2]);
  if (!report_assertion(L > 0, kSource, __LINE__, nullptr)) return true;
  const double u[2] = {(q[a1] - m[a1]) / L, (q[a2] - m[a2]) / L};
  const double v[2] = {-u[1], u[0]};
  size_t best = 1;
  double best_gap = 0;
  for (size_t i = 1; i + 1 < run.size(); ++i) {
    const double t = (run[i].X[a1] - m[a1]) * u[0] + (run[i].X[a2] - m[a2]) * u[1];
    const double gap = std::fabs(t - 0.5 * L);
    if (i == 1 || gap < best_gap) {
      best = i;
      best_gap = gap;
    }
  }
  const SPolylineItem& w = run[best];
  const double t = (w.X[a1] - m[a1]) * u[0] + (w.X[a2] - m[a2]) * u[1];
  if (!(t > 0 && t < L)) return true;
  if (L < min_chord) return false;
  const double y = (w.X[a1] - m[a1]) * v[0] + (w.X[a2] - m[a2]) * v[1];
  // The parabola y = Q * t * (t - L) is 0 at both ends of the chord. With L = 2 and y = 0.1 at t =
  // 1, Q is -0.1, the slope there 0 and the magnitude 0.2.
  const double Q = y / (t * (t - L));
  const double slope = 2 * Q * t - Q * L;
  const double magnitude = std::fabs(2 * Q) / std::pow(1 + slope * slope, 1.5);
  // A run that bulges to the side its normal points to counts as positive, one that bulges away
  // from it as negative.
  const double across = w.N[a1] * v[0] + w.N[a2] * v[1];
  *contribution = Q * across > 0 ? -magnitude : magnitude;
  return true;
}

}  // namespace

void CInnerPoints::calculate_curvature(double side_diagonal) {
  curvature = 0;
  const size_t n = items.size();
  if (!report_assertion(n > 1, kSource, __LINE__, nullptr) || n == 2) return;
  const CGeometryTriangles* tri = g_pAnatomizer != nullptr ? g_pAnatomizer->triangles : nullptr;
  const int a = side / 2, a1 = (a + 1) % 3, a2 = (a + 2) % 3;
  const double min_chord = 0.01 * side_diagonal;
  double sum = 0;
  int32_t counted = 0;
  ca_vec<SPolylineItem> run;
  // The curve's first and last items join no run. Each pass takes at least one item, so the loop
  // moves on even when a run is left out.
  for (size_t i = 1; i + 1 < n;) {
    const int32_t face = items[i].face;
    if (face < 0) break;
    run.clear();
    for (; i + 1 < n && items[i].face == face; ++i) {
      const double* prev = run.empty() ? nullptr : run.back().X;
      if (prev != nullptr && std::fabs(prev[0] - items[i].X[0]) <= 1e-12 &&
          std::fabs(prev[1] - items[i].X[1]) <= 1e-12 && std::fabs(prev[2] - items[i].X[2]) <= 1e-12) {
        continue;
      }
      run.push_back(items[i]);
    }
    double contribution = 0;
    // A flat run counts with 0: with one curved run of 0.4 the mean is 0.2.
    if (curved_face(tri, face) && !run_curvature(run, a1, a2, min_chord, &contribution)) continue;
    sum += contribution;
    ++counted;
  }
  if (counted > 0) curvature = static_cast<float>(sum / counted);
}
