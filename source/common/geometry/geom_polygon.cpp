// Polygon and plane kernels (see the header).
#include "common/geometry/geom_polygon.h"

#include <cmath>

namespace geom {
namespace {

// Normals components at or below this do not define an edge crossing.
constexpr double kTinyNormal = 1e-40;

void cross_diff(const double* m, const double* a, const double* b, double out[3]) {
  const double u[3] = {a[0] - m[0], a[1] - m[1], a[2] - m[2]};
  const double v[3] = {b[0] - m[0], b[1] - m[1], b[2] - m[2]};
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

double triangle_area(const double* m, const double* a, const double* b) {
  double c[3];
  cross_diff(m, a, b, c);
  return 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

void vertex_mean(const double* points, int count, double mean[3]) {
  mean[0] = mean[1] = mean[2] = 0;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) mean[k] += points[3 * i + k];
  for (int k = 0; k < 3; ++k) mean[k] /= count;
}

double point_angle(const double* p, const double mean[3], int axis) {
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  return std::atan2(p[b] - mean[b], p[a] - mean[a]);
}

double distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

void swap_points(double* points, int i, int j) {
  for (int k = 0; k < 3; ++k) {
    const double t = points[3 * i + k];
    points[3 * i + k] = points[3 * j + k];
    points[3 * j + k] = t;
  }
}

int largest_abs_axis(const double v[3]) {
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(v[k]) > std::fabs(v[best])) best = k;
  return best;
}

}  // namespace

double calc_polygon_center(const double* points, int count, double centre[3]) {
  centre[0] = centre[1] = centre[2] = 0;
  if (count <= 0) return 0;
  if (count <= 3) {
    vertex_mean(points, count, centre);
    return count == 3 ? triangle_area(points, points + 3, points + 6) : 0;
  }
  double mean[3];
  vertex_mean(points, count, mean);
  double area = 0;
  for (int i = 0; i < count; ++i) {
    const double* a = points + 3 * i;
    const double* b = points + 3 * ((i + 1) % count);
    const double ai = triangle_area(mean, a, b);
    area += ai;
    for (int k = 0; k < 3; ++k) centre[k] += ai * (mean[k] + a[k] + b[k]) / 3.0;
  }
  if (area > 0) {
    for (int k = 0; k < 3; ++k) centre[k] /= area;
  } else {
    for (int k = 0; k < 3; ++k) centre[k] = mean[k];
  }
  return area;
}

// (The original's order: the axis of the crossing coordinate outermost, then
// the four edges along it.)
int plane_box_edge_points(const double box[6], const double plane[4], double* points) {
  int count = 0;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(plane[a]) <= kTinyNormal) continue;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int j = 0; j < 4; ++j) {
      double p[3];
      p[b] = box[2 * b + (j & 1)];
      p[c] = box[2 * c + (j >> 1)];
      p[a] = -(plane[b] * p[b] + plane[c] * p[c] + plane[3]) / plane[a];
      if (p[a] < box[2 * a] || p[a] > box[2 * a + 1]) continue;
      for (int k = 0; k < 3; ++k) points[3 * count + k] = p[k];
      ++count;
    }
  }
  return count;
}

int sort_polygon_points(double* points, int count, int axis, double tol) {
  if (count <= 0) return 0;
  double mean[3];
  vertex_mean(points, count, mean);
  for (int i = 0; i < count; ++i) {
    int best = i;
    for (int j = i + 1; j < count; ++j) {
      if (point_angle(points + 3 * j, mean, axis) < point_angle(points + 3 * best, mean, axis)) best = j;
    }
    if (best != i) swap_points(points, i, best);
  }
  int kept = 1;
  for (int i = 1; i < count; ++i) {
    if (distance(points + 3 * i, points + 3 * (kept - 1)) <= tol) continue;
    for (int k = 0; k < 3; ++k) points[3 * kept + k] = points[3 * i + k];
    ++kept;
  }
  return kept;
}

void correct_fw_center(const double box[6], const double normal[3], double centre[3]) {
  const double plane[4] = {normal[0], normal[1], normal[2],
                           -(normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2])};
  double points[12 * 3];
  int count = plane_box_edge_points(box, plane, points);
  if (count == 0) return;
  count = sort_polygon_points(points, count, largest_abs_axis(normal), std::ldexp(1.0, -52));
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
      m[k] = hi ? -1 : 1;
      p[k] = box[2 * k + hi];
      polygon = clip_polygon_halfspace(polygon, m, p);
    }
  }
  return polygon;
}

}  // namespace geom
