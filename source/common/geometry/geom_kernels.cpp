// The geometric kernels of the mesh core; see geom_kernels.h.
#include "common/geometry/geom_kernels.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "hostapi/IQVSurface.h"

#include "common/geometry/v_triang_func.h"

namespace {

// These thresholds are absolute and do not scale with the model. kZero is the broadest: it bounds
// direction components and coordinates, but also twice a projected triangle area and the quadratic
// coefficients below, so changing it shifts several unrelated decisions at once.
constexpr double kHuge = 1e150;        // larger parameters are unusable
constexpr double kTiny = 1e-150;       // smaller radii and angles are unusable
constexpr double kZero = 1e-12;        // components below this are exactly 0
constexpr double kDiscriminant = 1e-28;  // smaller discriminants touch

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool any_huge(const double* values, int n) {
  // An infinity is caught here, but a NaN is not, because its comparison is false.
  for (int i = 0; i < n; ++i)
    if (std::fabs(values[i]) > kHuge) return true;
  return false;
}

// Unit direction with tiny components set to exactly 0; false for a zero vector.
bool unit_direction(const double* in, double* out) {
  const double length = std::sqrt(dot(in, in));
  if (length == 0.0) return false;
  for (int i = 0; i < 3; ++i) {
    out[i] = in[i] / length;
    // The vector is not rescaled afterwards. A dropped component has a square below 1e-24, which
    // is lost in rounding next to 1, so a nearly axis-parallel direction ends up as exactly 1 or
    // -1 on its axis. The cylinder kernel's comparison with 1.0 depends on that.
    if (std::fabs(out[i]) < kZero) out[i] = 0.0;
  }
  return true;
}

// Coordinate on axis k of the line point p + t e_k, with a tiny value set to 0.
inline double axis_value(const double* p, int k, double t) {
  const double value = p[k] + t;
  return std::fabs(value) < kZero ? 0.0 : value;
}

}  // namespace

int solve_lin_2x2(double a, double b, double c, double d, double e, double f, double* out) {
  // The determinant carries the opposite sign of the usual a*e - b*d, and both numerators are
  // arranged to match. For x + y - 3 = 0 and x - y - 1 = 0 it is 2, giving x = (3 + 1) / 2 = 2 and
  // y = (-1 + 3) / 2 = 1. On a 0 return out is left untouched.
  const double det = b * d - a * e;
  if (det == 0.0) return 0;
  out[0] = (e * c - b * f) / det;
  out[1] = (a * f - d * c) / det;
  return 1;
}

// Writes the squared distance from p to a + t(b - a) as c + f t + e t^2 and takes its minimum at t
// = -f / 2e. For a = (0,0,0), b = (2,0,0), p = (1,1,0): e = 4, f = -4, c = 2, so t = 0.5 and the
// distance is 1.
double point_segment_distance(const double* a, const double* b, const double* p) {
  const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double pa[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
  const double e = dot(ab, ab);
  // A segment of zero length would divide by 0 below; the distance to its single point is the
  // answer.
  if (e == 0.0) return std::sqrt(dot(pa, pa));
  const double f = 2.0 * dot(pa, ab);
  const double c = dot(pa, pa);
  const double t = -f / (2.0 * e);
  if (t >= 0.0 && t <= 1.0) return std::sqrt(std::fmax(0.0, c + t * (f + e * t)));  // rounding can dip below 0
  // The minimum lies beyond an end, so the nearer end point decides: c is the squared distance at
  // t = 0 and c + f + e the one at t = 1.
  return std::fmin(std::sqrt(c), std::sqrt(std::fmax(0.0, c + f + e)));
}

// Works in the projection along k: the line becomes the point (p_j, p_l), which is located by
// barycentric weights. p[k] is never read, so the line is unbounded and callers that need a range
// must check point[k] themselves. Points on the triangle's border count as hits, and point is
// written only on a hit.
int axis_line_hits_triangle(const double* p, int k, const double* t, double* point) {
  const int j = (k + 1) % 3, l = (k + 2) % 3;
  const double* v0 = t;
  const double* v1 = t + 3;
  const double* v2 = t + 6;
  // Cheap rejection when the three vertices lie strictly on one side of the line; equality goes on
  // to the exact test, so border contact is kept.
  if (p[j] < v0[j] && p[j] < v1[j] && p[j] < v2[j]) return 0;
  if (p[j] > v0[j] && p[j] > v1[j] && p[j] > v2[j]) return 0;
  if (p[l] < v0[l] && p[l] < v1[l] && p[l] < v2[l]) return 0;
  if (p[l] > v0[l] && p[l] > v1[l] && p[l] > v2[l]) return 0;
  const double u[2] = {v1[j] - v0[j], v1[l] - v0[l]};
  const double w[2] = {v2[j] - v0[j], v2[l] - v0[l]};
  // det is minus twice the signed projected area, while s and r are the weights of v1 and v2
  // multiplied by det. For vertices (0,0,0), (1,0,0), (0,1,0), k = 2 and p = (0.25, 0.25, 5): det
  // = -1 and s = r = -0.25, so the weights are 0.5, 0.25, 0.25 and the hit is (0.25, 0.25, 0).
  const double det = w[0] * u[1] - w[1] * u[0];
  const double s = (v0[j] - p[j]) * w[1] - (v0[l] - p[l]) * w[0];
  const double r = (v0[l] - p[l]) * u[0] - (v0[j] - p[j]) * u[1];
  // The sign of det follows the winding, so the inside test is mirrored for negative values.
  // Comparing before dividing keeps a near-zero det, a triangle seen edge-on, out of the division.
  if (det > kZero) {
    if (!(s >= 0.0 && s <= det && r >= 0.0 && s + r <= det)) return 0;
  } else if (det < -kZero) {
    if (!(s <= 0.0 && s >= det && r <= 0.0 && s + r >= det)) return 0;
  } else {
    return 0;
  }
  const double b1 = s / det, b2 = r / det, b0 = 1.0 - b1 - b2;
  for (int i = 0; i < 3; ++i) point[i] = b0 * v0[i] + b1 * v1[i] + b2 * v2[i];
  return 1;
}

// Drops p onto the triangle's plane and uses the plane distance when the foot lies in the
// triangle; otherwise the closest point is on the border and the smallest of the three edge
// distances is returned.
double get_point_triangle_distance(const double* t, const double* p) {
  const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(dot(n, n));
  // Without area there is no normal to project along, so the distance is measured to the centre of
  // the triangle's bounding box.
  if (length == 0.0) {
    double c[3];
    for (int i = 0; i < 3; ++i) {
      const double lo = std::fmin(t[i], std::fmin(t[3 + i], t[6 + i]));
      const double hi = std::fmax(t[i], std::fmax(t[3 + i], t[6 + i]));
      c[i] = 0.5 * (lo + hi) - p[i];
    }
    return std::sqrt(dot(c, c));
  }
  const double unit[3] = {n[0] / length, n[1] / length, n[2] / length};
  const double delta = dot(unit, p) - dot(unit, t);
  const double foot[3] = {p[0] - delta * unit[0], p[1] - delta * unit[1], p[2] - delta * unit[2]};
  // The foot is tested along the axis of the largest normal component, where the projected
  // triangle keeps the most area; along another axis it could appear edge-on and be missed.
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) > std::fabs(n[axis])) axis = i;
  double hit[3];
  if (axis_line_hits_triangle(foot, axis, t, hit)) return std::fabs(delta);
  const double d0 = point_segment_distance(t, t + 3, p);
  const double d1 = point_segment_distance(t + 3, t + 6, p);
  const double d2 = point_segment_distance(t + 6, t, p);
  return std::fmin(d0, std::fmin(d1, d2));
}

// Runs from cheap to costly: a vertex in the box accepts, three vertices beyond one side reject,
// then box edges are tested against the triangle and triangle edges against the box sides. Both
// edge tests are needed, since a large triangle can cut the box with its own edges entirely
// outside, and a narrow one can pass through without meeting a box edge.
int triangle_overlaps_box(const double* box, const double* t) {
  for (int v = 0; v < 3; ++v) {
    const double* q = t + 3 * v;
    if (q[0] >= box[0] && q[0] <= box[1] && q[1] >= box[2] && q[1] <= box[3] && q[2] >= box[4] &&
        q[2] <= box[5])
      return 1;
  }
  for (int k = 0; k < 3; ++k) {
    if (t[k] < box[2 * k] && t[3 + k] < box[2 * k] && t[6 + k] < box[2 * k]) return 0;
    if (t[k] > box[2 * k + 1] && t[3 + k] > box[2 * k + 1] && t[6 + k] > box[2 * k + 1]) return 0;
  }
  // The twelve box edges: lines along each axis through the corners of the
  // other two axes.
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3, l = (k + 2) % 3;
    for (int cj = 0; cj < 2; ++cj)
      for (int cl = 0; cl < 2; ++cl) {
        double corner[3];
        corner[k] = box[2 * k];
        corner[j] = box[2 * j + cj];
        corner[l] = box[2 * l + cl];
        double hit[3];
        // The kernel treats the box edge as an endless line, so the hit must also lie between the
        // edge's two ends.
        if (axis_line_hits_triangle(corner, k, t, hit) && hit[k] >= box[2 * k] &&
            hit[k] <= box[2 * k + 1])
          return 1;
      }
  }
  for (int e = 0; e < 3; ++e) {
    const double* a = t + 3 * e;
    const double* b = t + 3 * ((e + 1) % 3);
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        double point[3];
        if (segment_box_side_crossing(box, axis, side, a, b, point)) return 1;
      }
  }
  return 0;
}

double triangle_normals_dot(const double* a, const double* b) {
  double na[3], nb[3];
  // The 0 for a missing normal is the same value perpendicular triangles give, so a caller cannot
  // tell the two apart.
  if (calc_triangle_normal(a, na) == nullptr || calc_triangle_normal(b, nb) == nullptr) return 0.0;
  return dot(na, nb);
}

// Positive when the normal points towards +axis: (0,0,0), (1,0,0), (0,1,0) gives 0.5 along axis 2,
// and swapping two vertices gives -0.5.
double triangle_projected_area(const double* t, int axis) {
  const int j = (axis + 1) % 3, l = (axis + 2) % 3;
  const double uj = t[3 + j] - t[j], ul = t[3 + l] - t[l];
  const double wj = t[6 + j] - t[j], wl = t[6 + l] - t[l];
  return 0.5 * (uj * wl - ul * wj);
}

int intersect_axis_line_plane(const double* p, int k, const double* s, double* out) {
  if (any_huge(s, 6)) return -1;
  double n[3];
  if (!unit_direction(s, n)) return -1;
  // A line parallel to the plane has no single crossing and yields 0, even when it lies in the
  // plane.
  if (std::fabs(n[k]) <= kZero) return 0;
  const int j = (k + 1) % 3, l = (k + 2) % 3;
  const double* q = s + 3;
  // Solves n.x = n.q for x_k with the other two coordinates fixed at p's. The result is the
  // coordinate itself, not an offset from p[k].
  out[0] = (dot(n, q) - n[j] * p[j] - n[l] * p[l]) / n[k];
  return 1;
}

int intersect_axis_line_sphere(const double* p, int k, const double* s, double* out) {
  if (any_huge(s, 4) || s[3] < kTiny) return -1;
  const int j = (k + 1) % 3, l = (k + 2) % 3;
  const double dj = p[j] - s[j], dl = p[l] - s[l];
  const double d = s[3] * s[3] - dj * dj - dl * dl;
  if (std::fabs(d) < kDiscriminant || d <= 0.0) return 0;
  const double root = std::sqrt(d);
  out[0] = s[k] - root;
  out[1] = s[k] + root;
  return 2;
}

// The cylinder is unbounded along its axis. An axis parallel to a coordinate axis takes a direct
// path; other directions solve a quadratic. The direct path writes the smaller coordinate first
// and the quadratic the larger, so callers must not rely on the order.
int intersect_axis_line_cylinder(const double* p, int k, const double* s, double* out) {
  if (any_huge(s, 7) || s[6] < kTiny) return -1;
  double a[3];
  if (!unit_direction(s + 3, a)) return -1;
  const double* o = s;
  const double r = s[6];
  for (int axis = 0; axis < 3; ++axis) {
    if (std::fabs(a[axis]) != 1.0) continue;
    if (axis == k) return 0;
    // The axis numbers sum to 3, so m is the one that is neither the line's nor the cylinder's: k
    // = 0 with a cylinder along 2 gives m = 1. The offset along m alone determines the half chord.
    const int m = 3 - axis - k;
    const double d = r * r - (p[m] - o[m]) * (p[m] - o[m]);
    if (std::fabs(d) < kDiscriminant || d <= 0.0) return 0;
    const double root = std::sqrt(d);
    out[0] = o[k] - root;
    out[1] = o[k] + root;
    return 2;
  }
  // The line p + t e_k in the frame of the axis: only the parts normal to
  // the axis count.
  const double w[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  const double wa = dot(w, a);
  const double wn[3] = {w[0] - wa * a[0], w[1] - wa * a[1], w[2] - wa * a[2]};
  // dn is e_k without its part along the axis, so alpha = |dn|^2 = 1 - a[k]^2. It vanishes for a
  // line parallel to the cylinder, and the check on alpha then prevents a division by 0.
  double dn[3] = {-a[k] * a[0], -a[k] * a[1], -a[k] * a[2]};
  dn[k] += 1.0;
  const double alpha = dot(dn, dn);
  const double beta = 2.0 * dot(wn, dn);
  const double gamma = dot(wn, wn) - r * r;
  if (alpha < kZero) return 0;
  const double disc = beta * beta - 4.0 * alpha * gamma;
  if (disc < kDiscriminant) return 0;
  const double root = std::sqrt(disc);
  out[0] = axis_value(p, k, (root - beta) / (2.0 * alpha));
  out[1] = axis_value(p, k, (-beta - root) / (2.0 * alpha));
  return 2;
}

// Solves radial^2 = tan^2 * (axial - h)^2 along the line, with both offsets measured from the
// origin point s. Squaring brings in both halves of the double cone, so hits beyond the apex are
// returned as well.
int intersect_axis_line_cone(const double* p, int k, const double* s, double* out) {
  if (any_huge(s, 8) || std::fabs(s[7]) < kTiny) return -1;
  double a[3];
  if (!unit_direction(s + 3, a)) return -1;
  const double* o = s;
  const double tan_theta = std::tan(s[7]);
  const double t2 = tan_theta * tan_theta;
  // The radius shrinks along the axis direction for a positive half-angle and reaches 0 at axial
  // offset h: radius 2 with tan = 0.5 puts the apex at 4.
  const double h = s[6] / tan_theta;  // apex on the axis
  const double w[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  const double wa = dot(w, a);
  const double wn[3] = {w[0] - wa * a[0], w[1] - wa * a[1], w[2] - wa * a[2]};
  const double da = a[k];
  double dn[3] = {-da * a[0], -da * a[1], -da * a[2]};
  dn[k] += 1.0;
  const double radial = dot(dn, dn);
  // alpha is positive for a line that leans away from the axis by more than the half-angle and
  // negative for one that leans less, which also reverses which root is larger. It vanishes for a
  // line parallel to the cone's side, and the return below keeps it out of the divisions.
  const double alpha = radial - t2 * da * da;
  const double beta = 2.0 * dot(wn, dn) - 2.0 * t2 * (wa - h) * da;
  const double gamma = dot(wn, wn) - t2 * (wa - h) * (wa - h);
  if (std::fabs(alpha) < kZero) return 0;
  double disc = beta * beta - 4.0 * alpha * gamma;
  if (disc < 0.0 && std::fabs(disc) >= kDiscriminant) return 0;
  // Rounding can push a double root slightly to either side of 0; snapping it sends these cases
  // through the touching tests below.
  if (std::fabs(disc) < kDiscriminant) disc = 0.0;
  const double root = std::sqrt(disc);
  const double t1 = (root - beta) / (2.0 * alpha);
  const double t_2 = (-beta - root) / (2.0 * alpha);
  if (disc == 0.0) {
    const double axial = wa + t1 * da;
    const double q[3] = {wn[0] + t1 * dn[0], wn[1] + t1 * dn[1], wn[2] + t1 * dn[2]};
    const bool at_apex = std::fabs(axial - h) <= kZero && dot(q, q) <= kZero * kZero;
    if (at_apex) {
      // radial is the squared sine of the angle between line and axis. Through the apex, the hit
      // is kept only when that angle is below the half-angle, so the line passes from one half of
      // the cone into the other; the apex is then reported twice. Otherwise the line merely grazes
      // the tip.
      if (da == 0.0 || std::sin(std::fabs(s[7])) <= std::sqrt(radial)) return 0;
    } else {
      // Surface normal at the touching point: radial part minus tan^2 times
      // the axial offset along the axis.
      const double normal[3] = {q[0] - t2 * (axial - h) * a[0], q[1] - t2 * (axial - h) * a[1],
                                q[2] - t2 * (axial - h) * a[2]};
      const double length = std::sqrt(dot(normal, normal));
      // A normal perpendicular to the line means that it touches the surface without crossing it,
      // which counts as a miss.
      if (length == 0.0 || std::fabs(normal[k] / length) < kZero) return 0;
    }
  }
  out[0] = axis_value(p, k, t1);
  out[1] = axis_value(p, k, t_2);
  return 2;
}


// ---- small helpers ----
void get_triangle_bounds(const double* t, double* box) {
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = std::fmin(t[a], std::fmin(t[3 + a], t[6 + a]));
    box[2 * a + 1] = std::fmax(t[a], std::fmax(t[3 + a], t[6 + a]));
  }
}

double triangle_axis_cosine(const double* t, int axis) {
  const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(dot(n, n));
  return length == 0.0 ? 0.0 : n[axis] / length;
}

void normalize_in_plane(double* v, int axis) {
  v[axis] = 0.0;
  const double length = std::sqrt(dot(v, v));
  if (length == 0.0) return;
  for (int a = 0; a < 3; ++a) v[a] /= length;
}

bool points_equal_tol(const double* a, const double* b, double tolerance) {
  // The tolerance applies per coordinate and includes equality, so two equal points may be up to
  // sqrt(3) times the tolerance apart.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  return true;
}

bool points_equal(const double* a, const double* b) { return points_equal_tol(a, b, kZero); }

double triangle_centroid_distance(const double* a, const double* b) {
  constexpr double kThird = 0.3333333333333333;
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = (a[i] + a[3 + i] + a[6 + i]) * kThird - (b[i] + b[3 + i] + b[6 + i]) * kThird;
  return std::sqrt(dot(d, d));
}

void get_box_corners(const double* box, double corners[8][3]) {
  // Bit a of the corner number picks the minimum or maximum on axis a: corner 5 = 1 + 4 is (xmax,
  // ymin, zmax).
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) corners[c][a] = box[2 * a + ((c >> a) & 1)];
}

// ---- axis planes and rectangles ----
int segment_cross_axis_plane(const double* rect, int k, double c, const double* a, const double* b, double* point) {
  const double span = b[k] - a[k];
  // A segment parallel to the plane is a miss even when it lies in the plane.
  if (span == 0.0) return 0;
  const double t = (c - a[k]) / span;
  if (t < 0.0 || t > 1.0) return 0;
  const int j = (k + 1) % 3, l = (k + 2) % 3;
  // Stored as c itself rather than interpolated, so the point lies on the plane without rounding
  // error.
  point[k] = c;
  point[j] = a[j] + t * (b[j] - a[j]);
  if (point[j] < rect[0] || point[j] > rect[1]) return 0;
  point[l] = a[l] + t * (b[l] - a[l]);
  return point[l] >= rect[2] && point[l] <= rect[3] ? 1 : 0;
}

namespace {

// The rectangle's edge e (along j at min_l, along j at max_l, along l at
// min_j, along l at max_j) against the triangle: 1 with the hit inside the
// edge's range.
int rectangle_edge_hit(const double* rect, const double* t, int k, double c, int e, double* hit) {
  const int j = (k + 1) % 3, l = (k + 2) % 3;
  const int along = e < 2 ? j : l;
  double p[3];
  p[k] = c;
  // The coordinate along the edge is a placeholder, since axis_line_hits_triangle does not read
  // it. Edges 0 and 1 take min_l and max_l from rect[2 + e], edges 2 and 3 take min_j and max_j
  // from rect[e - 2].
  p[j] = e < 2 ? rect[0] : rect[e - 2];
  p[l] = e < 2 ? rect[2 + e] : rect[2];
  if (!axis_line_hits_triangle(p, along, t, hit)) return 0;
  const double lo = along == j ? rect[0] : rect[2], hi = along == j ? rect[1] : rect[3];
  return hit[along] >= lo && hit[along] <= hi ? 1 : 0;
}

// Triangle edges i = 0, 1, 2 in the two numberings of the section kernels.
const double* edge_start(const double* t, int i, bool by_opposite) { return t + 3 * (by_opposite ? (i + 1) % 3 : i); }
// With by_opposite set, edge i is the one facing vertex i, so edge 0 runs from vertex 1 to vertex
// 2; otherwise edge 0 runs from vertex 0 to vertex 1.
const double* edge_end(const double* t, int i, bool by_opposite) {
  return t + 3 * (by_opposite ? (i + 2) % 3 : (i + 1) % 3);
}

// The section walk shared by the two section kernels.
int plane_section(const double* rect, const double* t, int k, double c, double points[6], int* edges, int* edge_count) {
  // Collects crossings of the triangle's edges first and fills up with rectangle edges piercing
  // the triangle where the section runs out of the rectangle. Passing an edges array selects both
  // the opposite-vertex numbering and the dropping of repeated points.
  const bool numbered = edges != nullptr;
  double found[3][3];
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    double p[3];
    if (!segment_cross_axis_plane(rect, k, c, edge_start(t, i, numbered), edge_end(t, i, numbered), p)) continue;
    // A vertex on the plane is found by both edges that share it; the repeat and its edge number
    // are dropped. Only the preceding point is compared, so a repeat between the first and last
    // edge still reaches the three-point case below.
    if (numbered && n > 0 && points_equal(p, found[n - 1])) continue;
    std::copy(p, p + 3, found[n]);
    if (numbered) edges[(*edge_count)++] = i;
    ++n;
  }
  if (n == 3) {  // a vertex on the plane
    std::copy(found[0], found[0] + 3, points);
    // Two of the three points are the shared vertex. If the second repeats the first, the third is
    // the other end of the section; otherwise the second already is.
    const double* second = (found[1][0] == found[0][0] && found[1][1] == found[0][1] && found[1][2] == found[0][2])
                               ? found[2]
                               : found[1];
    std::copy(second, second + 3, points + 3);
    return 1;
  }
  for (int i = 0; i < n; ++i) std::copy(found[i], found[i] + 3, points + 3 * i);
  // Stops at two points, which is all that points can hold. On a 0 return one point may already
  // have been written.
  for (int e = 0; e < 4 && n < 2; ++e) {
    double hit[3];
    if (rectangle_edge_hit(rect, t, k, c, e, hit)) std::copy(hit, hit + 3, points + 3 * n++);
  }
  return n >= 2 ? 1 : 0;
}

}  // namespace

int triangle_plane_section(const double* rect, const double* t, int k, double c, double points[6]) {
  return plane_section(rect, t, k, c, points, nullptr, nullptr);
}

int triangle_plane_section_edges(const double* rect, const double* t, int k, double c, double points[6], int edges[3],
                                 int* edge_count) {
  *edge_count = 0;
  // plane_section only increments the count, so it has to start from 0 here.
  return plane_section(rect, t, k, c, points, edges, edge_count);
}

int triangle_touches_rectangle(const double* rect, const double* t, int k, double c) {
  double p[3];
  // A triangle lying in the plane itself gives 0: its edges are parallel to the plane, and the
  // rectangle's edges see it edge-on.
  for (int i = 0; i < 3; ++i)
    if (segment_cross_axis_plane(rect, k, c, t + 3 * i, t + 3 * ((i + 1) % 3), p)) return 1;
  for (int e = 0; e < 4; ++e)
    if (rectangle_edge_hit(rect, t, k, c, e, p)) return 1;
  return 0;
}

int triangle_box_points(const double corners[8][3], const double* box, const double* t, double* points, int* count) {
  // Box edges as (corner, axis): the corners with a 0 bit on the axis.
  *count = 0;
  // The capacity of 33 is the sum of the three stages: 3 vertices, 12 box edges and 3 triangle
  // edges times 6 box sides. Points found by more than one stage are not merged, and their order
  // does not follow the outline.
  for (int v = 0; v < 3; ++v) {
    const double* q = t + 3 * v;
    if (q[0] >= box[0] && q[0] <= box[1] && q[1] >= box[2] && q[1] <= box[3] && q[2] >= box[4] && q[2] <= box[5])
      std::copy(q, q + 3, points + 3 * (*count)++);
  }
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 8; ++c) {
      // Starting only from corners on the low side of axis k visits each box edge once: 4 corners
      // for each of 3 axes.
      if ((c >> k) & 1) continue;
      double hit[3];
      if (axis_line_hits_triangle(corners[c], k, t, hit) && hit[k] >= box[2 * k] && hit[k] <= box[2 * k + 1])
        std::copy(hit, hit + 3, points + 3 * (*count)++);
    }
  for (int e = 0; e < 3; ++e)
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        double p[3];
        if (segment_box_side_crossing(box, axis, side, t + 3 * e, t + 3 * ((e + 1) % 3), p))
          std::copy(p, p + 3, points + 3 * (*count)++);
      }
  return 1;
}

int find_surface_axis_point(IQVSurface* surface, const double* p, int k, const double* uv, double* record) {
  constexpr int kMaxSteps = 30;
  const int j = (k + 1) % 3, l = (k + 2) % 3;
  double u = uv[0], v = uv[1];
  SSurfaceEvaluation e{};
  auto evaluate = [&] {
    // Cleared before each call so that no value from the previous step remains in the evaluation.
    e = SSurfaceEvaluation{};
    surface->Evaluate(u, v, 1, &e);
    for (int i = 0; i < 3; ++i) {
      record[i] = e.values[i];
      record[3 + i] = e.values[12 + i];
    }
    record[6] = u;
    record[7] = v;
  };
  evaluate();
  for (int step = 0;; ++step) {
    // The residual is measured in the j-l plane alone; p[k] plays no part, and the surface point's
    // k coordinate is the result sought.
    const double rj = p[j] - e.values[j], rl = p[l] - e.values[l];
    if (std::sqrt(rj * rj + rl * rl) <= kZero) return 1;
    // Tested after the convergence check, so the point reached by the 30th update still gets its
    // chance to converge.
    if (step == kMaxSteps) return 2;
    const double* su = e.values + 3;
    const double* sv = e.values + 6;
    // Solves su * du + sv * dv = residual for the j and l components by Cramer's rule. det is 0
    // where the surface, projected along k, collapses to a line or a point, and no step can be
    // computed there. u and v are not clamped to a parameter range.
    const double det = su[j] * sv[l] - su[l] * sv[j];
    if (det == 0.0) return 3;
    u += (rj * sv[l] - rl * sv[j]) / det;
    // Evaluating straight after the update keeps record in step with u and v, so it describes the
    // last point tried on all three return codes.
    v += (su[j] * rl - su[l] * rj) / det;
    evaluate();
  }
}

// ---- face records of a brick ----
void get_brick_triangles(const BRICK* brick, int32_t* faces, int32_t* count) {
  constexpr int kMaxIndices = 500;
  constexpr int kMaxFaces = 200;
  *count = 0;
  const CGeometryTriangles* item = GeometrySet.CurrentItem();
  if (item == nullptr || !item->m_bReady) return;
  const int32_t triangles = item->TriangleCount();
  const int32_t size = brick->extent();
  double bounds[6];
  brick->get_bounds(bounds);
  int32_t indices[kMaxIndices];
  int n = 0;
  for (int e = 0; e < 12 && n < kMaxIndices; ++e) {
    const int a = kEdgeAxis[e], c0 = kEdgeCorners[e][0];
    int32_t idx[3];
    // Builds the grid index of the edge's line: on the two other axes the corner's bit selects the
    // brick's low or high side, and along the edge's own axis the offset stays 0.
    for (int b = 0; b < 3; ++b) idx[b] = brick->position(b) + (b == a ? 0 : ((c0 >> b) & 1) * size);
    const xs* line = xsl_find_line(idx, a);
    // A line that is not stored, or has no triangle indices, contributes nothing to the list.
    if (line == nullptr || line->tind == nullptr) continue;
    for (int32_t i = 0; i < line->n && n < kMaxIndices; ++i)
      if (line->x[i] >= bounds[2 * a] && line->x[i] <= bounds[2 * a + 1]) indices[n++] = line->tind[i];
  }
  for (int i = 0; i < n && *count < kMaxFaces; ++i) {
    const int32_t t = indices[i];
    if (t < 0 || t >= triangles) continue;
    const int32_t face = item->m_FaceIndex.data[t];
    if (face < 0 || face >= item->m_FaceInfo.count) continue;
    // Many triangles can share a face, so a linear search keeps the list distinct; it never
    // exceeds 200 entries, which is also the room the caller's faces array needs.
    if (std::find(faces, faces + *count, face) == faces + *count) faces[(*count)++] = face;
  }
}
