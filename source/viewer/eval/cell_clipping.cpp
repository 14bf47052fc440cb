// The geometry kernel of the plot builders (see cell_clipping.h).
#include "viewer/eval/cell_clipping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/geometry/geom_kernels.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/b_ray_parcon.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/load/wall_interpolate.h"

namespace {

// The plain mean of the points, not the centre of area, so bunched points pull it towards them. n
// must be above 0. Only the first n points are read, so c may be the slot right behind them, as
// clip_section_by_cv_walls uses it.
void centroid(const double* points, int n, double c[3]) {
  c[0] = c[1] = c[2] = 0.0;
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) c[a] += points[3 * i + a] / n;
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The angle of a point about c in the plane of the given type.
double plane_angle(const double* p, const double c[3], int plane) {
  // Each case takes the two remaining axes in cyclic order, so ascending angles run
  // counter-clockwise seen from the positive end of the dropped axis, whichever plane is used.
  if (plane == 0) return std::atan2(p[2] - c[2], p[1] - c[1]);
  if (plane == 1) return std::atan2(p[0] - c[0], p[2] - c[2]);
  return std::atan2(p[1] - c[1], p[0] - c[0]);
}

bool inside_box(const double* p, const double box[6]) {
  for (int a = 0; a < 3; ++a)
    if (p[a] < box[2 * a] || p[a] > box[2 * a + 1]) return false;
  return true;
}

void box_corner(const double box[6], int c, double p[3]) {
  // Bit a of the corner number picks the upper bound on axis a: corner 5 (binary 101) is x max, y
  // min, z max.
  for (int a = 0; a < 3; ++a) p[a] = box[2 * a + ((c >> a) & 1)];
}

// The two brick sides of each edge, the four edges and the reference
// corner of each side.
constexpr int kEdgeSides[12][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 4}, {2, 5},
                                   {3, 4}, {3, 5}, {0, 4}, {1, 4}, {0, 5}, {1, 5}};
// The inverse of kEdgeSides; the two tables must change together. Side s lies on axis s / 2, at
// the lower bound when s is even and the upper when odd, which is also its index in a box array.
constexpr int kSideEdges[6][4] = {{0, 1, 8, 10}, {2, 3, 9, 11}, {0, 2, 4, 5}, {1, 3, 6, 7}, {8, 9, 4, 6}, {10, 11, 5, 7}};
// Each reference corner must lie on its own side, because classify compares points of that side
// with it.
constexpr int kSideReferenceCorner[6] = {0, 1, 0, 2, 0, 4};

// Candidate points with their values. The arrays have one slot beyond kClipMaxPoints because the
// sort puts the centroid at [n] and emit_fan reads it there.
struct SClipPoints {
  double p[3 * (kClipMaxPoints + 1)] = {};
  double v[kClipMaxPoints + 1] = {};
  int n = 0;
  void add(const double q[3]) {
    if (n < kClipMaxPoints) std::memcpy(p + 3 * n++, q, 3 * sizeof(double));
  }
};

void box_edge_crossings(const double* tri, const double n[3], const double* rows, int plane, const double box[6],
                        SClipPoints* out) {
  for (int e = 0; e < 12; ++e) {
    double a[3], b[3];
    box_corner(box, kEdgeCorners[e][0], a);
    box_corner(box, kEdgeCorners[e][1], b);
    const int k = kEdgeAxis[e];
    // The edge runs along axis k only, so putting a + t(b - a) into the plane equation leaves a
    // single component. With n = (0, 0, 1), an edge from z = 0 to z = 2 and the triangle at z =
    // 0.5, den is 2 and t is 0.25. A zero den means the edge is parallel to the plane.
    const double den = n[k] * (b[k] - a[k]);
    if (den == 0.0) continue;
    const double d[3] = {tri[0] - a[0], tri[1] - a[1], tri[2] - a[2]};
    const double t = dot(n, d) / den;
    // The range is closed, so a plane through a box corner yields that corner once for each edge
    // meeting there. The dedupe of the later sort removes the repeats.
    if (t < 0.0 || t > 1.0) continue;
    double q[3] = {a[0], a[1], a[2]};
    q[k] += t * (b[k] - a[k]);
    if (is_point_in_triangle(q, rows, plane)) out->add(q);
  }
}

void triangle_side_crossings(const double* tri, const double box[6], SClipPoints* out) {
  for (int i = 0; i < 3; ++i) {
    const double* p = tri + 3 * i;
    const double* q = tri + 3 * ((i + 1) % 3);
    for (int s = 0; s < 6; ++s) {
      const int k = s / 2;
      const double diff = q[k] - p[k];
      if (diff == 0.0) continue;
      const double t = (box[s] - p[k]) / diff;
      if (t < 0.0 || t > 1.0) continue;
      double x[3];
      for (int a = 0; a < 3; ++a) x[a] = p[a] + t * (q[a] - p[a]);
      // Puts the point exactly on the side, free of the rounding of the interpolation. Only the
      // other two axes then need the bounds check.
      x[k] = box[s];
      const int u = (k + 1) % 3, w = (k + 2) % 3;
      if (x[u] >= box[2 * u] && x[u] <= box[2 * u + 1] && x[w] >= box[2 * w] && x[w] <= box[2 * w + 1]) out->add(x);
    }
  }
}

void emit_fan(clip_triangle_fn callback, const SClipPoints& c, bool withValues, void* context) {
  if (c.n < 3) return;
  if (c.n == 3) {
    callback(c.p, withValues ? c.v : nullptr, context);
    return;
  }
  // Needs the centroid point and its value at [c.n], so the sort must have run first. For exactly
  // three points the sort writes no centroid, which is why that case is handed over directly
  // above.
  for (int i = 0; i < c.n; ++i) {
    const int j = (i + 1) % c.n;
    double tri[9], v[3] = {c.v[c.n], c.v[i], c.v[j]};
    std::memcpy(tri, c.p + 3 * c.n, 3 * sizeof(double));
    std::memcpy(tri + 3, c.p + 3 * i, 3 * sizeof(double));
    std::memcpy(tri + 6, c.p + 3 * j, 3 * sizeof(double));
    callback(tri, withValues ? v : nullptr, context);
  }
}

}  // namespace

void polygon_unit_normal(const double* points, int n, double normal[3]) {
  normal[0] = normal[1] = normal[2] = 0.0;
  if (n <= 0) return;
  double c[3];
  centroid(points, n, c);
  // Sums the cross products of the fan about the centroid. The sum is twice the area vector, so
  // slightly non-planar points give an averaged normal, and its direction follows the order in
  // which the points run.
  for (int i = 0; i < n; ++i) {
    const double* p = points + 3 * i;
    const double* q = points + 3 * ((i + 1) % n);
    const double a[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    const double b[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
    double x[3];
    cross(a, b, x);
    for (int k = 0; k < 3; ++k) normal[k] += x[k];
  }
  const double length = std::sqrt(dot(normal, normal));
  if (length != 0.0)
    for (int k = 0; k < 3; ++k) normal[k] /= length;
}

int triangle_unit_normal(const double* points, double normal[3]) {
  const double a[3] = {points[3] - points[0], points[4] - points[1], points[5] - points[2]};
  const double b[3] = {points[6] - points[3], points[7] - points[4], points[8] - points[5]};
  double n[3];
  cross(a, b, n);
  const double length = std::sqrt(dot(n, n));
  normal[0] = normal[1] = normal[2] = 0.0;
  if (!(length != 0.0)) return 0;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / length;
  return 1;
}

void sort_polygon_points_by_angle(double* points, int* count, int* indices, int plane, bool dedupe) {
  const int n = *count;
  // Outside this range nothing is written, neither the points nor `indices`. A caller that reads
  // `indices` afterwards must have filled it or know that the count is in range.
  if (n < 3 || n > kClipMaxPoints) return;
  double c[3], angle[kClipMaxPoints];
  centroid(points, n, c);
  for (int i = 0; i < n; ++i) angle[i] = plane_angle(points + 3 * i, c, plane);
  if (indices != nullptr)
    for (int i = 0; i < n; ++i) indices[i] = i;
  // A selection sort, so that angle, index and point move together in one swap. Afterwards
  // indices[i] is the place the i-th point had before, which lets callers reorder their own values
  // or codes to match.
  for (int i = 0; i < n; ++i) {
    int smallest = i;
    for (int j = i + 1; j < n; ++j)
      if (angle[j] < angle[smallest]) smallest = j;
    if (smallest == i) continue;
    std::swap(angle[i], angle[smallest]);
    if (indices != nullptr) std::swap(indices[i], indices[smallest]);
    for (int a = 0; a < 3; ++a) std::swap(points[3 * i + a], points[3 * smallest + a]);
  }
  int kept = n;
  if (dedupe) {
    kept = 1;
    for (int i = 1; i < n; ++i) {
      // Compares with the last kept point, not the last seen one. With angles 0, 0.0008 and 0.0016
      // the second goes, but the third stays, because it is 0.0016 away from the first.
      if (!(angle[i] - angle[kept - 1] > kAngleTolerance)) continue;
      angle[kept] = angle[i];
      if (indices != nullptr) indices[kept] = indices[i];
      std::memmove(points + 3 * kept, points + 3 * i, 3 * sizeof(double));
      ++kept;
    }
    *count = kept;
  }
  if (kept <= 3) return;
  // Dropped duplicates had weighed on the first mean, so the centroid is taken again from the
  // points that remain.
  if (kept != n) centroid(points, kept, c);
  std::memcpy(points + 3 * kept, c, sizeof c);
}

double interpolate_on_triangle(const double* points, const double values[3], const double x[3]) {
  double e1[3], e2[3], d[3];
  for (int a = 0; a < 3; ++a) {
    e1[a] = points[3 + a] - points[a];
    e2[a] = points[6 + a] - points[a];
    d[a] = x[a] - points[a];
  }
  const double l1 = std::sqrt(dot(e1, e1)), l2 = std::sqrt(dot(e2, e2));
  const double mean = (values[0] + values[1] + values[2]) / 3.0;
  if (!(l1 > 0.0) || !(l2 > 0.0)) return mean;
  for (int a = 0; a < 3; ++a) {
    e1[a] /= l1;
    e2[a] /= l2;
  }
  const double c = dot(e1, e2);
  const double den = 1.0 - c * c;
  // Collinear edges (c = 1 or c = -1) leave no plane to interpolate in.
  if (!(den > 0.0)) return mean;
  // Solves d = s * e1 + t * e2 for unit edges that need not be at right angles; c corrects for
  // their overlap. For (0,0,0), (2,0,0), (0,4,0) with values 10, 20, 30 and x = (1,1,0), a = b = 1
  // and c = 0, giving 10 + 20/4 + 10/2 = 20. Any offset of x along the normal drops out.
  const double a = dot(d, e1), b = dot(d, e2);
  return values[0] + ((b - a * c) * (values[2] - values[0]) / l2 + (a - b * c) * (values[1] - values[0]) / l1) / den;
}

// A solid cv with a negative id matches no mode, and neither does a null cv or a mode outside 0 to
// 2.
int cv_matches_medium(const CV* cv, const void*, int mode) {
  if (cv == nullptr) return 0;
  if (mode == 0 || mode == 2) return cv->is_solid() ? 0 : 1;
  if (mode == 1) return cv->is_solid() && cv->id >= 0 ? 1 : 0;
  return 0;
}

void clip_triangle_by_box(clip_triangle_fn callback, const double* points, const double* normal, const double box[6],
                          const double* values, void* context) {
  SClipPoints c;
  for (int i = 0; i < 3; ++i)
    if (inside_box(points + 3 * i, box)) {
      // The value has to be stored before add, which advances c.n.
      if (values != nullptr) c.v[c.n] = values[i];
      c.add(points + 3 * i);
    }
  // A triangle wholly inside goes through with the caller's own arrays, point order and values,
  // with no sorting or interpolation.
  if (c.n == 3) {
    callback(points, values, context);
    return;
  }
  double n[3];
  if (normal != nullptr) std::memcpy(n, normal, sizeof n);
  else if (!triangle_unit_normal(points, n)) return;
  // Dropping the axis with the largest normal component gives the projection with the largest
  // area, which keeps the barycentric test and the angles well conditioned.
  const int plane = get_max_abs_index(n, 3);
  double rows[9];
  if (!calc_triangle_bary_coefs(points, plane, rows)) return;
  // The points up to here are original vertices with exact values. Only the crossings added after
  // them need interpolating.
  const int vertices = c.n;
  box_edge_crossings(points, n, rows, plane, box, &c);
  triangle_side_crossings(points, box, &c);
  if (values != nullptr)
    for (int i = vertices; i < c.n; ++i) c.v[i] = interpolate_on_triangle(points, values, c.p + 3 * i);
  int order[kClipMaxPoints] = {};
  double v[kClipMaxPoints + 1];
  // The sort moves the points but not their values, so the values are copied first and then
  // fetched back through `order`. Reordering c.v in place would overwrite entries still to be
  // read.
  std::memcpy(v, c.v, sizeof v);
  sort_polygon_points_by_angle(c.p, &c.n, order, plane, true);
  for (int i = 0; i < c.n; ++i) c.v[i] = v[order[i]];
  if (c.n > 3 && values != nullptr) c.v[c.n] = interpolate_on_triangle(points, values, c.p + 3 * c.n);
  emit_fan(callback, c, values != nullptr, context);
}

/* ============================ w-faces ============================ */

namespace {

// The side both edges lie on (the first side of edge a is tried first), or -1.
int common_side(int a, int b) {
  // Edges 0 and 4 lie on sides {0, 2} and {2, 4}, so the answer is 2. The same edge given twice
  // yields its first side.
  for (int s : kEdgeSides[a])
    if (s == kEdgeSides[b][0] || s == kEdgeSides[b][1]) return s;
  return -1;
}

void side_axes(int side, int* u, int* v) {
  const int k = side / 2;
  *u = (k + 1) % 3;
  *v = (k + 2) % 3;
}

// Parameters along p -> q where it crosses the two mid-lines of the side,
// ascending; the count.
int midline_crossings(const double* p, const double* q, int side, const double box[6], double t[2]) {
  int u, v;
  side_axes(side, &u, &v);
  const double mid[2] = {0.5 * (box[2 * v] + box[2 * v + 1]), 0.5 * (box[2 * u] + box[2 * u + 1])};
  const int across[2] = {v, u};  // the line v = mid runs along u, the line u = mid along v
  int n = 0;
  for (int i = 0; i < 2; ++i) {
    const int a = across[i];
    const double d = q[a] - p[a];
    if (d == 0.0) continue;
    const double s = (mid[i] - p[a]) / d;
    // Crossings at the ends are left out, since the polygon already has its own points there.
    if (s >= kClipEps && s <= 1.0 - kClipEps) t[n++] = s;
  }
  if (n == 2 && t[1] < t[0]) std::swap(t[0], t[1]);
  return n;
}

bool refined_across(const FACE_W* face, int side) {
  const BRICK* brick = face->get_brick();
  const BRICK* other = brick != nullptr ? brick->get_neighbour_periodic(side) : nullptr;
  // A missing neighbour counts as not refined, so no mid-line points are added on that side.
  return other != nullptr && !other->is_leaf();
}

// The cut polygon of a w-face with the edge of each point and the corner
// flags; the count (0 when there is none).
struct SCutPolygon {
  double p[3 * 7] = {};
  int edges[6] = {};
  int flags[8] = {};
  int n = 0;
  bool Take(const FACE_W* face, const double box[6]) {
    n = face != nullptr ? fw_polygon_from_edges(face, box, p, edges, flags) : 0;
    return n >= 3;
  }
  // The cut points on the four edges of a side: true for exactly two.
  bool OnSide(int side, const double** q1, const double** q2) const {
    int found = 0;
    for (int i = 0; i < n; ++i)
      for (int e : kSideEdges[side])
        if (edges[i] == e) {
          // More than two cut points do not define a single trace line. On false, q1 and q2 may
          // already have been set and must not be used.
          if (++found > 2) return false;
          (found == 1 ? *q1 : *q2) = p + 3 * i;
        }
    return found == 2;
  }
};

// The sign tells on which side of the line q1 -> q2 the point lies; the size is the length of q1q2
// times the distance from the line.
double cross_uv(const double* q1, const double* q2, const double* p, int u, int v) {
  const double du = q2[u] - q1[u], dv = q2[v] - q1[v];
  return du * (p[v] - q1[v]) - dv * (p[u] - q1[u]);
}

// Returns 1 when the point is on the side of the face's second cv, else 0. A code of 0 or more
// means a brick edge, where the cut position on the edge decides; a negative code means a brick
// side, where the wall's trace decides.
int classify(const SCutPolygon& cut, const double box[6], const double* p, int code, int flip) {
  if (code >= 0) {
    const int a = kEdgeCorners[code][0], b = kEdgeCorners[code][1], axis = kEdgeAxis[code];
    // Along an edge cut at 0.4, a point at 0.3 takes the flag of corner a and one at 0.5 that of
    // corner b. This relies on corner a being the lower end. An edge without a cut lies wholly on
    // one side, so either corner would do.
    for (int i = 0; i < cut.n; ++i)
      if (cut.edges[i] == code) return p[axis] <= cut.p[3 * i + axis] ? cut.flags[a] : cut.flags[b];
    return cut.flags[a];
  }
  const int side = -1 - code, reference = kSideReferenceCorner[side];
  const double *q1 = nullptr, *q2 = nullptr;
  if (!cut.OnSide(side, &q1, &q2)) return cut.flags[reference];
  int u, v;
  side_axes(side, &u, &v);
  const double du = q2[u] - q1[u], dv = q2[v] - q1[v];
  const double c = cross_uv(q1, q2, p, u, v);
  // c grows with the trace length, so the bound uses the squared length: the point counts as on
  // the trace when its distance is below kClipEps times that length. The caller applies ^ flip,
  // and (1 - flip) ^ flip is 1 for both values, so such a point is kept either way.
  if (std::fabs(c) < kClipEps * (du * du + dv * dv)) return 1 - flip;  // on the trace
  double corner[3];
  box_corner(box, reference, corner);
  const double r = cross_uv(q1, q2, corner, u, v);
  return (c > 0.0) == (r > 0.0) ? cut.flags[reference] : 1 - cut.flags[reference];
}

// The crossing of p -> q with the wall's trace on the side both lie on.
bool crossing(const SCutPolygon& cut, const double* p, int pc, const double* q, int qc, double* x, int* code) {
  // A point with a side code fixes the side by itself. Two edge points need a side that both edges
  // share.
  const int side = pc < 0 ? -1 - pc : (qc < 0 ? -1 - qc : common_side(pc, qc));
  const double *q1 = nullptr, *q2 = nullptr;
  if (side < 0 || !cut.OnSide(side, &q1, &q2)) return false;
  int u, v;
  side_axes(side, &u, &v);
  const double du = q[u] - p[u], dv = q[v] - p[v], eu = q2[u] - q1[u], ev = q2[v] - q1[v];
  const double den = eu * dv - ev * du;
  if (den == 0.0) return false;
  // Intersects p -> q with the infinite line through q1 and q2 in the side's plane. With the trace
  // at u = 0.5 from v = 0 to 1, and p -> q from (0, 0.2) to (1, 0.2), den is -1 and t is 0.5.
  // Crossings at the ends are refused, so no near-copy of p or q is added.
  const double t = (ev * (p[u] - q1[u]) - eu * (p[v] - q1[v])) / den;
  if (t < kClipEps || t > 1.0 - kClipEps) return false;
  std::memcpy(x, p, 3 * sizeof(double));
  x[u] += t * du;
  x[v] += t * dv;
  *code = -1 - side;
  return true;
}

}  // namespace

int build_wall_face_polygon(const FACE_W* face, double* out, const double box[6], bool refine) {
  SCutPolygon cut;
  if (!cut.Take(face, box)) return 0;
  if (!refine) {
    std::memcpy(out, cut.p, 3 * sizeof(double) * size_t(cut.n));
    return cut.n;
  }
  int n = 0;
  for (int i = 0; i < cut.n; ++i) {
    const double* p = cut.p + 3 * i;
    const int j = (i + 1) % cut.n;
    const double* q = cut.p + 3 * j;
    // Every cut point is followed by at most two mid-line points in walking order, which bounds
    // the result at 6 * 3 = 18 points.
    std::memcpy(out + 3 * n++, p, 3 * sizeof(double));
    const int side = common_side(cut.edges[i], cut.edges[j]);
    if (side < 0 || !refined_across(face, side)) continue;
    double t[2];
    const int k = midline_crossings(p, q, side, box, t);
    for (int m = 0; m < k; ++m) {
      double* x = out + 3 * n++;
      for (int a = 0; a < 3; ++a) x[a] = p[a] + t[m] * (q[a] - p[a]);
      // Both ends lie on this side, so its fixed coordinate is copied to keep the new point
      // exactly in the side's plane.
      x[side / 2] = p[side / 2];
    }
  }
  return n;
}

int32_t wall_face_outline(const FACE_W* face, double (*points)[3], int32_t max) {
  const BRICK* brick = face != nullptr ? face->get_brick() : nullptr;
  if (brick == nullptr) return 0;
  double box[6], out[3 * (kWallPolygonMax + 1)];
  brick->get_bounds(box);
  const int n = build_wall_face_polygon(face, out, box, false);
  // An outline too long for the caller is refused as a whole, not cut short.
  if (n < 3 || n > max) return 0;
  for (int i = 0; i < n; ++i) std::memcpy(points[i], out + 3 * i, 3 * sizeof(double));
  return n;
}

double polygon_point_distance(const double* points, int n, const double p[3]) {
  double normal[3];
  if (n < 3) return -1.0;
  polygon_unit_normal(points, n, normal);
  if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) return -1.0;
  double height = 0.0;
  for (int a = 0; a < 3; ++a) height += (p[a] - points[a]) * normal[a];
  // Inside when the foot lies on the same side of every edge, whichever
  // way the points run about the normal.
  bool left = true, right = true;
  double nearest = -1.0;
  for (int i = 0; i < n; ++i) {
    const double* a = points + 3 * i;
    const double* b = points + 3 * ((i + 1) % n);
    const double edge[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double to[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    // The edge crossed with the vector to the point, taken along the normal: its sign says on
    // which side of the edge the foot lies. Zero fits both directions, so a foot on an edge counts
    // as inside.
    const double turn = (edge[1] * to[2] - edge[2] * to[1]) * normal[0] +
                        (edge[2] * to[0] - edge[0] * to[2]) * normal[1] + (edge[0] * to[1] - edge[1] * to[0]) * normal[2];
    left = left && turn >= 0.0;
    right = right && turn <= 0.0;
    const double d = point_segment_distance(a, b, p);
    if (nearest < 0.0 || d < nearest) nearest = d;
  }
  // For a unit square at z = 0, the point (0.5, 0.5, 2) gives its height 2, while (2, 0.5, 0) has
  // its foot outside and gives the edge distance 1.
  return left || right ? std::fabs(height) : nearest;
}

void triangulate_wall_face(wall_triangle_fn callback, const FACE_W* face, const double box[6], void* context) {
  double p[3 * (kWallPolygonMax + 1)];
  const int n = face != nullptr ? build_wall_face_polygon(face, p, box, false) : 0;
  if (n == 3) callback(p, context);
  if (n <= 3) return;
  double c[3];
  centroid(p, n, c);
  for (int i = 0; i < n; ++i) {
    double tri[9];
    std::memcpy(tri, c, sizeof c);
    std::memcpy(tri + 3, p + 3 * i, 3 * sizeof(double));
    std::memcpy(tri + 6, p + 3 * ((i + 1) % n), 3 * sizeof(double));
    callback(tri, context);
  }
}

void clip_section_by_wall_face(const FACE_W* face, const double box[6], double* points, int count, int* codes,
                               int plane, int flip, double* out, int* outCount, int* outCodes) {
  *outCount = 0;
  if (face == nullptr || count < 3 || count > kClipMaxPoints) return;
  int order[kClipMaxPoints];
  int n = count;
  // Dedupe stays off so that the count does not change and each point keeps its code. The sort
  // also writes the centroid behind the points, so `points` needs room for count + 1.
  sort_polygon_points_by_angle(points, &n, order, plane, false);
  int sorted[kClipMaxPoints];
  for (int i = 0; i < n; ++i) sorted[i] = codes[order[i]];
  std::memcpy(codes, sorted, sizeof(int) * size_t(n));
  SCutPolygon cut;
  if (!cut.Take(face, box)) return;
  bool kept[kClipMaxPoints];
  for (int i = 0; i < n; ++i) kept[i] = (classify(cut, box, points + 3 * i, codes[i], flip) ^ flip) != 0;
  int m = 0;
  // Walks the ring, writing each kept point and then the crossing wherever kept changes. A quad
  // with kept 1, 1, 0, 0 gives two points and two crossings. Crossings carry a side code, so a
  // further wall can classify them in turn.
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double *p = points + 3 * i, *q = points + 3 * j;
    if (kept[i]) {
      std::memcpy(out + 3 * m, p, 3 * sizeof(double));
      outCodes[m++] = codes[i];
    }
    if (kept[i] != kept[j] && crossing(cut, p, codes[i], q, codes[j], out + 3 * m, &outCodes[m])) ++m;
  }
  *outCount = m;
}

int32_t wall_face_across_key(const FACE_W* face, const CV* cv) {
  const CV* other = face->l_cv == cv ? face->r_cv : face->l_cv;
  // The + 1 keeps cv number 0 apart from the 0 that means no cv.
  return other != nullptr ? other->number + 1 : 0;
}

int clip_section_by_cv_walls(const SBrickSection& section, double* out, int* outCount, const CV* cv) {
  *outCount = 0;
  if (cv == nullptr || cv->partial == -1) return 0;
  int n = std::min(section.count, kClipMaxPoints);
  double points[3 * (kClipMaxPoints + 1)];
  int codes[kClipMaxPoints];
  std::memcpy(points, section.points, 3 * sizeof(double) * size_t(n));
  for (int i = 0; i < n; ++i) {
    // Turns the edge-to-point table round into one code per point. A point listed on several edges
    // gets the last of them; one on no edge keeps -1, the code of side 0.
    codes[i] = -1;
    for (int e = 0; e < 12; ++e)
      if (section.edgePoint[e] == i) codes[i] = e;
  }
  bool applied = false;
  int32_t lastAcross = 0;
  for (int f = 0; f < cv->n_fw && cv->fw != nullptr && n >= 3; ++f) {
    const FACE_W* face = cv->fw[f];
    if (face == nullptr) continue;
    const int t = face->type;
    if (face->is_type_d()) {
      const int32_t across = wall_face_across_key(face, cv);
      // With keys 5, 5, 7 the second face is skipped. Since lastAcross starts at 0, leading type-d
      // faces without a cv beyond them are skipped too.
      if (across == lastAcross) continue;
      lastAcross = across;
    } else if (t >= FW_U_FS && t <= FW_U_FF) {
      if (!check_wall_face_side_areas(cv)) return 1;  // the section vanishes
      continue;
    } else if (t > FW_FF) {
      continue;
    }
    double clipped[3 * (kClipMaxPoints + 1)];
    int m = 0, clippedCodes[kClipMaxPoints];
    // The clip keeps the second cv's side by default, so flip is set when this cv is not the
    // face's second one.
    clip_section_by_wall_face(face, section.box, points, n, codes, section.plane, face->r_cv != cv ? 1 : 0, clipped,
                              &m, clippedCodes);
    applied = true;
    n = std::min(m, kClipMaxPoints);
    std::memcpy(points, clipped, 3 * sizeof(double) * size_t(n));
    std::memcpy(codes, clippedCodes, sizeof(int) * size_t(n));
  }
  if (!applied) return 0;
  std::memcpy(out, points, 3 * sizeof(double) * size_t(n));
  if (n > 2) centroid(out, n, out + 3 * n);
  *outCount = n;
  return 1;
}

int clip_polygon_by_cv_faces(const CV* c, double* poly, int n, int max) {
  if (c == nullptr || max < 1) return n;
  constexpr int kRoom = 128;
  // Keeps the writes within the local buffer, even when the caller has more room.
  max = std::min(max, kRoom);
  double out[3 * kRoom];
  for (int k = 0; c->fw != nullptr && k < c->n_fw && n >= 3; ++k) {
    const FACE_W* f = c->fw[k];
    if (f == nullptr || f->type < FW_FS || f->type > FW_D) continue;
    // The normal points into the second cv.
    const double sign = f->r_cv == c ? 1.0 : (f->l_cv == c ? -1.0 : 0.0);
    if (sign == 0) continue;
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const double* a = poly + 3 * i;
      const double* b = poly + 3 * ((i + 1) % n);
      const double da = sign * ((a[0] - f->crd[0]) * f->normal[0] + (a[1] - f->crd[1]) * f->normal[1] +
                                (a[2] - f->crd[2]) * f->normal[2]);
      const double db = sign * ((b[0] - f->crd[0]) * f->normal[0] + (b[1] - f->crd[1]) * f->normal[1] +
                                (b[2] - f->crd[2]) * f->normal[2]);
      // A point exactly on the plane counts as inside. If the next point is outside, t is 0 and
      // the same point is written again as the crossing.
      if (da >= 0 && m < max) std::memcpy(out + 3 * m++, a, 3 * sizeof(double));
      if ((da >= 0) != (db >= 0) && m < max) {
        // One distance is negative and the other is not, so the divisor cannot be 0. For da = 3
        // and db = -1, t is 0.75.
        const double t = da / (da - db);
        for (int q = 0; q < 3; ++q) out[3 * m + q] = a[q] + t * (b[q] - a[q]);
        ++m;
      }
    }
    n = m;
    std::memcpy(poly, out, sizeof(double) * 3 * size_t(n));
  }
  return n;
}

namespace {

// A wall plane n . x = d, its normal turned to the fluid.
struct SWallPlane {
  double n[3];
  double d;
};

// Model walls of one brick that are told apart: beyond this the cell keeps
// its mesh cut.
constexpr int kModelPlanesMax = 32;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The direction the cv's wall faces turn to the cv (their normals summed);
// false when the cv has no wall face or they cancel.
bool cv_wall_direction(const CV* c, double dir[3]) {
  dir[0] = dir[1] = dir[2] = 0.0;
  for (int k = 0; c->fw != nullptr && k < c->n_fw; ++k) {
    const FACE_W* f = c->fw[k];
    if (f == nullptr || f->type < FW_FS || f->type > FW_D) continue;
    const double sign = f->r_cv == c ? 1.0 : (f->l_cv == c ? -1.0 : 0.0);
    // Each face counts equally whatever its area, and a face that does not border the cv adds
    // nothing. Two opposite parallel walls cancel, and the function then returns false.
    for (int a = 0; a < 3; ++a) dir[a] += sign * f->normal[a];
  }
  const double len = std::sqrt(dot3(dir, dir));
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  for (int a = 0; a < 3; ++a) dir[a] /= len;
  return true;
}

// The distinct planes of the brick's model triangles, turned to the fluid
// side `dir`; the count, or -1 when a plane is near edge-on to `dir`, there
// are too many or a triangle lies on the solid side of another's plane.
int model_wall_planes(const int32_t* list, const double dir[3], double tol, SWallPlane* planes) {
  const int32_t count = CGeometryCache::TriangleCount();
  int m = 0;
  for (const int32_t* t = list; *t >= 0; ++t) {
    // The list ends at the first negative entry. Numbers beyond the cache's triangle count are
    // passed over.
    if (*t >= count) continue;
    const float* fr = CGeometryCache::Frame(*t) + 6;
    const float* c = CGeometryCache::Corners(*t);
    SWallPlane p{{fr[0], fr[1], fr[2]}, 0.0};
    const double len = std::sqrt(dot3(p.n, p.n));
    if (!(len > 0.5)) continue;  // a degenerate triangle has no frame
    const double x0[3] = {c[0], c[1], c[2]};
    p.d = dot3(p.n, x0);
    const double facing = dot3(p.n, dir);
    // A plane within about 3 degrees of edge-on to `dir` gives no reliable fluid side, so the
    // whole brick is given up.
    if (std::fabs(facing) < 0.05) return -1;
    if (facing < 0) {
      for (double& v : p.n) v = -v;
      p.d = -p.d;
    }
    // Triangles of one flat wall share a plane, so only the first is stored. Normals may differ by
    // about 0.08 degrees and offsets by less than tol; this comparison works only after the
    // normals have been turned to the fluid.
    bool known = false;
    for (int i = 0; i < m && !known; ++i)
      known = dot3(planes[i].n, p.n) > 1.0 - 1e-6 && std::fabs(planes[i].d - p.d) < tol;
    if (known) continue;
    if (m == kModelPlanesMax) return -1;
    planes[m++] = p;
  }
  // Runs after all planes are known, since every corner is tested against every plane. Walls x = 0
  // and y = 0 around fluid in x, y > 0 pass. Around a protruding solid edge, a corner at y = -1
  // lies behind the plane y = 0, and the result is -1.
  for (const int32_t* t = list; *t >= 0; ++t) {
    if (*t >= count) continue;
    const float* c = CGeometryCache::Corners(*t);
    for (int k = 0; k < 3; ++k) {
      const double x[3] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
      for (int i = 0; i < m; ++i)
        if (dot3(planes[i].n, x) - planes[i].d < -tol) return -1;
    }
  }
  return m;
}

// Keeps the part of the convex polygon on the positive side of the plane.
int clip_polygon_by_plane(const SWallPlane& p, double* poly, int n, int max, double* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const double* a = poly + 3 * i;
    const double* b = poly + 3 * ((i + 1) % n);
    const double da = dot3(p.n, a) - p.d, db = dot3(p.n, b) - p.d;
    // Cutting one corner off a square keeps three points and adds two crossings, so a polygon can
    // grow by a point with each plane; max limits what is stored.
    if (da >= 0 && m < max) std::memcpy(out + 3 * m++, a, 3 * sizeof(double));
    if ((da >= 0) != (db >= 0) && m < max) {
      const double t = da / (da - db);
      for (int q = 0; q < 3; ++q) out[3 * m + q] = a[q] + t * (b[q] - a[q]);
      ++m;
    }
  }
  std::memcpy(poly, out, sizeof(double) * 3 * size_t(m));
  return m;
}

}  // namespace

int clip_polygon_by_model_walls(const CV* c, double* poly, int n, int max) {
  constexpr int kRoom = 128;
  if (c == nullptr || c->brick == nullptr || c->is_solid() || c->brick->n_fluid != 1 || max < 1) return -1;
  if (c->brick->cv != c || CGeometryCache::IsEmpty()) return -1;
  const int32_t* list = CGeometryCache::BrickTriangles(c->brick->cell);
  double dir[3];
  if (list == nullptr || !cv_wall_direction(c, dir)) return -1;
  double size[3];
  c->brick->get_sizes(size);
  // The tolerance scales with the brick: sizes 3, 4 and 12 have a diagonal of 13, giving 0.0013.
  const double tol = 1e-4 * std::sqrt(dot3(size, size));
  SWallPlane planes[kModelPlanesMax];
  const int m = model_wall_planes(list, dir, tol, planes);
  // Covers the -1 of a failed collection as well as zero or one plane. The polygon has not been
  // touched up to here, so the caller can still use it after a -1.
  if (m < 2) return -1;
  max = std::min(max, kRoom);
  double out[3 * kRoom];
  // The planes bound a convex region, so cutting by one after the other gives their common part in
  // any order. The count may fall below 3, which means nothing is left to draw, unlike -1.
  for (int i = 0; i < m && n >= 3; ++i) n = clip_polygon_by_plane(planes[i], poly, n, max, out);
  return n;
}

