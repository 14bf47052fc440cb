// Linear solve and triangle primitives; see v_triang_func.h.
#include "common/geometry/v_triang_func.h"

#include <cmath>
#include <utility>

#include "common/geometry/geom_mesh_link.h"

namespace {

// Tolerance of the point-in-triangle test: one unit of single precision, so
// that a point on an edge is inside.
constexpr double kBaryTolerance = 1.1920929e-7;

inline double& at(double* a, int n, int i, int j) { return a[(j - 1) * n + (i - 1)]; }

// The coordinates (u, v) of a point projected on `plane`.
inline void project(const double* p, int plane, double& u, double& v) {
  u = p[(plane + 1) % 3];
  v = p[(plane + 2) % 3];
}

// Angle of a point around the centroid in the plane, as the ordering needs it.
double polygon_angle(const double* p, const double* c, int plane) {
  switch (plane) {
    case 0: return std::atan2(p[2] - c[2], p[1] - c[1]);
    case 1: return std::atan2(p[0] - c[0], p[2] - c[2]);
    default: return std::atan2(p[1] - c[1], p[0] - c[0]);
  }
}

void centroid(const double* points, int count, double* c) {
  c[0] = c[1] = c[2] = 0.0;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) c[k] += points[3 * i + k];
  if (count > 0)
    for (int k = 0; k < 3; ++k) c[k] /= count;
}

double point_distance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Shared body of the two orderings; `same` decides whether a point repeats
// the previous kept one.
template <class Same>
void sort_polygon(double* points, int* count, int plane, Same same) {
  const int n = *count;
  if (n <= 0) return;
  double c[3];
  centroid(points, n, c);
  double angles[64];
  double* angle = n <= 64 ? angles : new double[n];
  for (int i = 0; i < n; ++i) angle[i] = polygon_angle(points + 3 * i, c, plane);
  for (int i = 0; i < n - 1; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (angle[j] < angle[best]) best = j;
    if (best != i) {
      std::swap(angle[i], angle[best]);
      for (int k = 0; k < 3; ++k) std::swap(points[3 * i + k], points[3 * best + k]);
    }
  }
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    if (same(angle[i], angle[kept - 1], points + 3 * i, points + 3 * (kept - 1))) continue;
    angle[kept] = angle[i];
    for (int k = 0; k < 3; ++k) points[3 * kept + k] = points[3 * i + k];
    ++kept;
  }
  if (angle != angles) delete[] angle;
  if (kept > 3) {
    if (kept != n) centroid(points, kept, c);
    for (int k = 0; k < 3; ++k) points[3 * kept + k] = c[k];
  }
  *count = kept;
}

}  // namespace

int gauss_solve(double* a, int n, int m) {
  const int columns = n + m;
  for (int k = 1; k <= n; ++k) {
    int pivot = k;
    double largest = std::fabs(at(a, n, k, k));
    for (int r = k + 1; r <= n; ++r) {
      const double value = std::fabs(at(a, n, r, k));
      if (value > largest) {
        largest = value;
        pivot = r;
      }
    }
    if (largest == 0.0) return 0;
    if (pivot != k)
      for (int j = k; j <= columns; ++j) std::swap(at(a, n, pivot, j), at(a, n, k, j));
    const double diagonal = at(a, n, k, k);
    for (int j = k + 1; j <= columns; ++j) at(a, n, k, j) /= diagonal;
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const double factor = at(a, n, i, k);
      for (int j = k + 1; j <= columns; ++j) at(a, n, i, j) -= factor * at(a, n, k, j);
    }
  }
  return 1;
}

int calc_triangle_bary_coefs(const double* triangle, int plane, double* rows) {
  if (plane < 0 || plane > 2) return 0;
  // M (3 x 3, row k = (u_k, v_k, 1)) followed by the identity.
  double a[18] = {};
  for (int k = 0; k < 3; ++k) {
    double u, v;
    project(triangle + 3 * k, plane, u, v);
    a[0 * 3 + k] = u;
    a[1 * 3 + k] = v;
    a[2 * 3 + k] = 1.0;
    a[(3 + k) * 3 + k] = 1.0;
  }
  const int solved = gauss_solve(a, 3, 3);
  if (solved) {
    // Column k of X is the row (A, B, C) of vertex k.
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 3; ++r) rows[3 * k + r] = a[(3 + k) * 3 + r];
  }
  return solved;
}

bool is_point_in_triangle(const double* point, const double* rows, int plane) {
  double u, v;
  project(point, plane, u, v);
  for (int k = 0; k < 3; ++k) {
    const double w = rows[3 * k] * u + rows[3 * k + 1] * v + rows[3 * k + 2];
    if (!(w > -kBaryTolerance && w < 1.0 + kBaryTolerance)) return false;
  }
  return true;
}

double* calc_triangle_normal(const double* t, double* normal) {
  const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length == 0.0) return nullptr;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / length;
  return normal;
}

bool segment_box_side_crossing(const double* box, int axis, int side, const double* p0,
                               const double* p1, double* point) {
  const double c = box[2 * axis + side];
  const double extent = p1[axis] - p0[axis];
  if (extent == 0.0) return false;
  const double t = (c - p0[axis]) / extent;
  if (t < 0.0 || t > 1.0) return false;
  point[axis] = c;
  bool inside = true;
  for (int step = 1; step <= 2; ++step) {
    const int k = (axis + step) % 3;
    point[k] = p0[k] + t * (p1[k] - p0[k]);
    if (!(point[k] > box[2 * k] && point[k] < box[2 * k + 1])) inside = false;
  }
  return inside;
}

bool axis_segment_plane_crossing(const double* planePoint, const double* normal,
                                 const double* p0, const double* p1, int axis, double* point) {
  const double d = (p1[axis] - p0[axis]) * normal[axis];
  if (d == 0.0) return false;
  const double t = ((planePoint[0] - p0[0]) * normal[0] + (planePoint[1] - p0[1]) * normal[1] +
                    (planePoint[2] - p0[2]) * normal[2]) /
                   d;
  if (t < 0.0 || t > 1.0) return false;
  for (int k = 0; k < 3; ++k) point[k] = p0[k];
  point[axis] = p0[axis] + t * (p1[axis] - p0[axis]);
  return true;
}

void locate_box_in_grid(const double* box, int32_t* indices) {
  for (int i = 0; i < 6; ++i) {
    const int axis = i / 2;
    int32_t n = 0;
    const double* x = geom_grid_lines(axis, &n);
    int32_t lo = 0;
    if (x != nullptr && n >= 2) {
      int32_t hi = n;
      while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (box[i] < x[mid]) hi = mid;
        else lo = mid;
      }
    }
    indices[i] = lo;
  }
}

void sort_polygon_by_angle(double* points, int* count, int plane) {
  sort_polygon(points, count, plane,
               [](double a, double previous, const double*, const double*) { return a == previous; });
}

void sort_polygon_by_angle_tol(double* points, int* count, int plane, double tolerance) {
  sort_polygon(points, count, plane,
               [tolerance](double, double, const double* p, const double* previous) {
                 return !(point_distance(p, previous) > tolerance);
               });
}
