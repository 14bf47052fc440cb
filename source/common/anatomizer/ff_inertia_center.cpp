// Inertia centres of cut cells (see the header).
//
// The plane placement mirrors the box so that every normal component is at
// most 0: the measured part then lies at the low corner and is the set
// a.x <= D with a = -m >= 0, D the plane's offset in [0, R]. The measured
// side area is a quadratic in D between the corners' offsets, so three
// samples of it per interval give its coefficients exactly.
#include "common/anatomizer/ff_inertia_center.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_mesh.h"

namespace {

// A quadratic or linear coefficient below this counts as 0.
constexpr double kTinyCoefficient = 1e-9;
// Relative size of a normal component that counts as 0, and of the offset
// margin kept inside the box.
constexpr double kTinyShare = 1e-8;

// Area of {a u + b v <= c, u >= 0, v >= 0}: the corner triangle, without
// the rectangle's bounds.
double corner_triangle(double a, double b, double c) { return c <= 0 ? 0 : c * c / (2 * a * b); }

// Area of {a u + b v <= c} inside [0, su] x [0, sv], a, b >= 0.
double rect_halfplane_area(double a, double b, double su, double sv, double c) {
  if (a == 0 && b == 0) return c >= 0 ? su * sv : 0;
  if (a == 0) return su * std::clamp(c / b, 0.0, sv);
  if (b == 0) return sv * std::clamp(c / a, 0.0, su);
  return corner_triangle(a, b, c) - corner_triangle(a, b, c - a * su) -
         corner_triangle(a, b, c - b * sv) + corner_triangle(a, b, c - a * su - b * sv);
}

// Side area of the box [0, s] on the side a.x <= d.
double measured_side_area(const double a[3], const double s[3], double d) {
  double area = 0;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    area += rect_halfplane_area(a[i], a[j], s[i], s[j], d);
    area += rect_halfplane_area(a[i], a[j], s[i], s[j], d - a[k] * s[k]);
  }
  return area;
}

// The offset in [d0, d1] where the quadratic side area reaches the target.
// The samples lie inside the interval: at a breakpoint a side parallel to
// the plane may jump from none to all of its area.
double solve_in_interval(const double a[3], const double s[3], double d0, double d1, double target) {
  const double h = d1 - d0;
  if (h <= 0) return d0;
  const double q = 0.25 * h, mid = d0 + 0.5 * h;
  const double y1 = measured_side_area(a, s, mid - q);
  const double y2 = measured_side_area(a, s, mid);
  const double y3 = measured_side_area(a, s, mid + q);
  // f(mid + u) = y2 + beta u + alpha u^2 for u in [-h/2, h/2].
  const double alpha = (y1 - 2 * y2 + y3) / (2 * q * q);
  const double beta = (y3 - y1) / (2 * q);
  const double rhs = target - y2;
  double u;
  if (std::fabs(alpha) < kTinyCoefficient) {
    if (std::fabs(beta) < kTinyCoefficient) return d0;
    u = rhs / beta;
  } else {
    const double sq = std::sqrt(std::max(0.0, beta * beta + 4 * alpha * rhs));
    const double r1 = (-beta + sq) / (2 * alpha);
    const double r2 = (-beta - sq) / (2 * alpha);
    u = std::fabs(r1) <= 0.5 * h ? r1 : r2;
  }
  return std::clamp(mid + u, d0, d1);
}

// Components negligible against the box's proportions become 0.
void drop_tiny_components(const double s[3], double a[3]) {
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    if (std::fabs(a[i]) < s[i] / s[j] * kTinyShare && std::fabs(a[i]) < s[i] / s[k] * kTinyShare) a[i] = 0;
  }
}

}  // namespace

void place_plane_in_box(const double box[6], double target, const double m[3], double point[3]) {
  const double s[3] = {box[1] - box[0], box[3] - box[2], box[5] - box[4]};
  double a[3] = {m[0], m[1], m[2]};
  drop_tiny_components(s, a);
  bool mirrored[3];
  for (int i = 0; i < 3; ++i) {
    mirrored[i] = a[i] > 0;
    a[i] = std::fabs(a[i]);
  }
  double breaks[8];
  for (int c = 0; c < 8; ++c) breaks[c] = a[0] * s[0] * (c & 1) + a[1] * s[1] * ((c >> 1) & 1) + a[2] * s[2] * (c >> 2);
  std::sort(breaks, breaks + 8);
  int k = 0;
  while (k < 6 && measured_side_area(a, s, breaks[k + 1]) < target) ++k;
  if (k == 6 && measured_side_area(a, s, breaks[7]) < target) {
    mesh_printf("Failed to solve for d_ast, sum_S_faces<S0 \n");
  }
  double d = solve_in_interval(a, s, breaks[k], breaks[k + 1], target);
  const double range = a[0] * s[0] + a[1] * s[1] + a[2] * s[2];
  const double margin = kTinyShare * (s[1] * a[1] + s[2] * a[2]);
  const double inset = std::min({margin, s[0], s[1], s[2]}) / 2;
  if (d >= range - margin) d = range - inset;
  else if (d <= margin) d = inset;
  for (int i = 0; i < 3; ++i) {
    point[i] = d * a[i];
    if (mirrored[i]) point[i] = s[i] - point[i];
  }
}
