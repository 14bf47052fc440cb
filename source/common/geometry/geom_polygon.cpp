// Plane and polygon helpers (see the header).
#include "common/geometry/geom_polygon.h"

#include <cmath>

#include "common/mesh/3d_fw_crd.h"

namespace geom {
namespace {

// Centres the cut of a plane through a box and clips polygons against planes. The cut's points are
// put in order in the projection along the normal's largest component before their centre is
// taken. Clipping a triangle to a box runs the half-space clip for one box face after another,
// each result being the input of the next, until nothing is left or the six faces are done.
int largest_abs_axis(const double v[3]) {
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(v[k]) > std::fabs(v[best])) best = k;
  return best;
}

}  // namespace

void correct_fw_center(const double box[6], const double normal[3], double centre[3]) {
  const double plane[4] = {normal[0], normal[1], normal[2],
                           -(normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2])};
  double points[3 * FW_POLYGON_ROOM];
  int count = 0;
  plane_box_edge_points(box, plane, points, &count);
  if (count == 0) return;
  sort_polygon_points(points, &count, largest_abs_axis(normal), std::ldexp(1.0, -52));
  calc_polygon_center(points, count, centre);
}

// Sutherland-Hodgman against one plane.
std::vector<double> clip_polygon_halfspace(const std::vector<double>& polygon, const double m[3],
                                           const double p[3]) {
  std::vector<double> out;
  const size_t n = polygon.size() / 3;
  auto side = [&](const double* x) { return m[0] * (x[0] - p[0]) + m[1] * (x[1] - p[1]) + m[2] * (x[2] - p[2]); };
  for (size_t i = 0; i < n; ++i) {
    const double* a = &polygon[3 * i];
    const double* b = &polygon[3 * ((i + 1) % n)];
    const double fa = side(a), fb = side(b);
    if (fa >= 0) out.insert(out.end(), a, a + 3);
    if ((fa >= 0) != (fb >= 0)) {
      // The ends lie on different sides, so fa - fb is not zero; fa = 2 and fb = -1 give t = 2/3.
      const double t = fa / (fa - fb);
      for (int k = 0; k < 3; ++k) out.push_back(a[k] + t * (b[k] - a[k]));
    }
  }
  return out;
}

std::vector<double> clip_triangle_to_box(const double box[6], const double* triangle) {
  std::vector<double> polygon(triangle, triangle + 9);
  for (int k = 0; k < 3 && !polygon.empty(); ++k) {
    for (int hi = 0; hi < 2 && !polygon.empty(); ++hi) {
      double m[3] = {0, 0, 0}, p[3] = {0, 0, 0};
      // The normal points into the box: +1 at the lower bound, -1 at the upper.
      m[k] = hi ? -1 : 1;
      p[k] = box[2 * k + hi];
      polygon = clip_polygon_halfspace(polygon, m, p);
    }
  }
  return polygon;
}

}  // namespace geom
