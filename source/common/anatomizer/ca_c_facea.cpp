// A-face area and centre (see the header).
#include "common/anatomizer/ca_c_facea.h"

#include <cmath>

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/geometry/geom_polygon.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/b_ray_parcon.h"

namespace {

const char kSource[] = "source/common.src/ca_c_facea";
// Centre coordinates this close to a brick bound are put on it.
constexpr double kSnap = 2.220446049250313e-16;

// The connection on `side` from point a to point b, or -1.
int32_t connection_between(const CBrickAnatomizer& an, int32_t a, int32_t b, int32_t side) {
  for (int32_t c : an.Points[a].connections) {
    const CConnect& k = an.connects[c];
    if (k.side == side && k.other_end(a) == b && (k.p0 == a || k.p1 == a)) return c;
  }
  return -1;
}

bool is_one_edge_face(const CBrickAnatomizer& an, const ca_vec<int32_t>& points) {
  for (int32_t p : points)
    if (an.Points[p].edge != an.Points[points[0]].edge) return false;
  return true;
}

}  // namespace

void CFaceA::calculate_area() {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const size_t n = points.size();
  area = 0;
  if (!report_assertion(n > 2, kSource, __LINE__, nullptr)) return;
  const int a = side / 2, i1 = (a + 1) % 3, i2 = (a + 2) % 3;
  const bool one_edge = is_one_edge_face(an, points);
  double sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double* p = an.Points[points[i]].X;
    const double* q = an.Points[points[i + 1]].X;
    sum += (q[i1] - p[i1]) * (q[i2] + p[i2]) * 0.5;
    // a trace between two points bends off its chord: its area term
    // corrects every face it bounds (two points on one edge of a wider
    // face are joined along the edge instead)
    const bool along_edge = an.Points[points[i]].edge == an.Points[points[i + 1]].edge;
    if (!one_edge && along_edge) continue;
    const int32_t c = connection_between(an, points[i], points[i + 1], side);
    if (!one_edge && c < 0) continue;
    if (!report_assertion(c >= 0, kSource, __LINE__, nullptr)) continue;
    sum += an.connects[c].p0 == points[i] ? an.connects[c].area_term : -an.connects[c].area_term;
  }
  const double side_area = an.facets[side].side_area;
  area = std::fabs(sum) / side_area;
  if (area > 0) return;
  // A sliver whose trace follows its chord: a small fraction of the side,
  // measured like the other fractions (over the side's area).
  if (one_edge) {
    const double d = an.Points[points[0]].distance(an.Points[points[1]]);
    area = d * d / side_area;
    return;
  }
  report_assertion(0, kSource, __LINE__, nullptr);
}

void CFaceA::calculate_crd() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  const size_t n = points.size();
  if (!report_assertion(n >= 3, kSource, __LINE__, nullptr)) return;
  const bool one_edge = is_one_edge_face(an, points);
  ca_vec<double>& polygon = an.scratch_polygon;
  polygon.clear();
  for (size_t i = 0; i + 1 < n; ++i) {
    const double* x = an.Points[points[i]].X;
    polygon.insert(polygon.end(), x, x + 3);
    if (!one_edge) continue;
    const int32_t c = connection_between(an, points[i], points[i + 1], side);
    if (c >= 0) polygon.insert(polygon.end(), an.connects[c].middle, an.connects[c].middle + 3);
  }
  calc_polygon_center(polygon.data(), static_cast<int>(polygon.size() / 3), crd);
  crd[side / 2] = an.bounds[side];
  for (int k = 0; k < 3; ++k) {
    const double lo = an.bounds[2 * k], hi = an.bounds[2 * k + 1];
    if (std::fabs(crd[k] - lo) < kSnap) crd[k] = lo;
    if (std::fabs(crd[k] - hi) < kSnap) crd[k] = hi;
    report_assertion(crd[k] >= lo && crd[k] <= hi, kSource, __LINE__,
                     "CFaceA::CalculateCrd(). Detects wrong values for a-faces crd.");
  }
}
