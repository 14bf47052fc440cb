// W-face outlines and centres, the class-d partner and the polygon kernels.
#include "common/mesh/3d_fw_crd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"

// Turns the geometry of w-faces into outlines and centres, and pairs class-d faces with their
// partners. calc_fw_crd_all passes every face to calc_fw_crd, which takes an interior cut through
// calc_cut_polygon (face plane against brick box) and a side or bb-face through fw_intersection
// (edge crossings of the cv's cut faces plus the inside corners). Both paths order their points
// with sort_polygon_points before calc_polygon_center weighs them. The side path reads Sedg_fw and
// Ntyp_fw, so these must be filled before partial cvs are handled. Centres are written back to
// crd, which the plane path also reads as its point on the plane.
int32_t fw_processing_mode = 0;
// Read through a cast to integer, so a fraction such as 0.5 counts as zero.
double fw_shift_setting = 0.0;

namespace {

const char kModule[] = "3d_fw_crd";
constexpr double kPlaneZero = 1e-40;             // smaller normal components do not count
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
// A hundred times kEpsilon, and absolute: it does not scale with the size of the brick.
constexpr double kSnap = 2.220446049250313e-14;     // centres this close to a bound are put on it

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double length3(const double* a) { return std::sqrt(dot3(a, a)); }

// Divides by count without a test, so callers must rule out zero first.
void vertex_mean(const double* points, int count, double c[3]) {
  c[0] = c[1] = c[2] = 0.0;
  for (int i = 0; i < count; ++i)
    for (int a = 0; a < 3; ++a) c[a] += points[3 * i + a];
  for (int a = 0; a < 3; ++a) c[a] /= count;
}

// Class-d faces are not excluded here; a caller that must treat them apart has to ask is_type_d
// itself.
bool is_interior_cut(const FACE_W* fw) {
  return !fw->is_fluid_boundary_side() && !fw->is_solid_boundary_side() && !fw->is_bb() && !fw->is_u_shaped();
}

// The box holds the low and high bound of axis a at 2a and 2a + 1, the same numbering as the brick
// sides. On false it is left unset.
bool face_box(const FACE_W* fw, double box[6]) {
  const BRICK* brick = fw->get_brick();
  if (brick == nullptr) return false;
  get_brick_box(brick, box);
  return true;
}

// The crossing point of edge e at fraction t for a crossing of `type`.
void edge_point(const double box[6], int e, int type, double t, double* p) {
  // Bit b of a corner number selects the low or high bound on axis b. The coordinate along the
  // edge's own axis is set here too, then overwritten below.
  const int c0 = kEdgeCorners[e][0], a = kEdgeAxis[e];
  for (int b = 0; b < 3; ++b) p[b] = box[2 * b + ((c0 >> b) & 1)];
  // Type 2 measures its fraction from the high end. On an edge from 0 to 8, t = 0.25 gives 6 for
  // type 2 and 2 for the other types.
  const double s = type == 2 ? 1.0 - t : t;
  p[a] = box[2 * a] + s * (box[2 * a + 1] - box[2 * a]);
}

// Widened to 64 bits before use so that 12 * fid cannot overflow. There is no null test and no
// range test: the fid must belong to a cut face and the array must exist.
const double* face_fractions(const FACE_W* fw) { return Sedg_fw + 12 * static_cast<int64_t>(fw->fid); }
const int8_t* face_types(const FACE_W* fw) { return Ntyp_fw + 12 * static_cast<int64_t>(fw->fid); }

// The cv whose part of a brick side a side or bb-face covers, and the side.
const CV* outline_cv(const FACE_W* fw, int* side) {
  if (!fw->is_bb()) {
    *side = fw->get_brick_side();
    return fw->l_cv != nullptr ? fw->l_cv : fw->r_cv;
  }
  const CV* cv = nullptr;
  // An interior cut next to the bb-face that shares a cv with it, on the same left or right side,
  // tells which cv the outline belongs to. The first match ends the search.
  for (int i = 0; i < fw->n_nb && cv == nullptr; ++i) {
    const FACE_W* nb = fw->nb_fw[i];
    if (nb == nullptr || nb->is_bb() || nb->is_u_shaped()) continue;
    report_assertion(is_interior_cut(nb), kModule, __LINE__, "side face among the neighbours of a bb-face");
    if (nb->r_cv == fw->r_cv) cv = fw->r_cv;
    else if (nb->l_cv == fw->l_cv) cv = fw->l_cv;
  }
  // Without a matching neighbour the cv in the finer brick wins: levels 3 and 4 give the one at
  // level 4. At equal levels it is the left cv, unless that one is whole and the right one
  // partial.
  if (cv == nullptr && fw->l_cv != nullptr && fw->r_cv != nullptr) {
    const int8_t ll = fw->l_cv->brick->level, rl = fw->r_cv->brick->level;
    if (ll == rl) cv = (fw->l_cv->partial == -1 && fw->r_cv->partial != -1) ? fw->r_cv : fw->l_cv;
    else cv = ll > rl ? fw->l_cv : fw->r_cv;
  }
  *side = fw->get_side_of_cv(cv);
  return cv;
}

// Whether a corner of the side lies on the cv's side of every cut face of
// the cv that crosses the side twice; false in `valid` for a face whose
// trace on the side has no direction.
bool corner_inside(const CV* cv, const double box[6], int side, const double* corner, bool* valid) {
  const int a = side / 2;
  for (int i = 0; i < cv->n_fw; ++i) {
    const FACE_W* f = cv->fw[i];
    if (f == nullptr || !is_interior_cut(f)) continue;
    int types[2], count = 0;
    double fractions[2], pts[3 * 4];
    // A face that does not cross this side exactly twice leaves no trace line here and so puts no
    // limit on the corner.
    if (!fw_side_edge_points(f, box, side, types, fractions, pts, &count) || count != 2) continue;
    double m[3] = {f->normal[0], f->normal[1], f->normal[2]};
    // Dropping the component along the side axis leaves the in-plane normal of the trace, so the
    // test below becomes two-dimensional.
    m[a] = 0.0;
    const double length = length3(m);
    if (length == 0.0) {
      *valid = false;
      return false;
    }
    // The normal points from l_cv to r_cv. With normal +x and a trace at x = 0.5, the corner at x
    // = 0 gives -0.5, which the sign turns positive for l_cv: inside.
    const double sign = f->l_cv == cv ? -1.0 : 1.0;
    const double mid[3] = {(pts[0] + pts[3]) / 2, (pts[1] + pts[4]) / 2, (pts[2] + pts[5]) / 2};
    const double to_corner[3] = {corner[0] - mid[0], corner[1] - mid[1], corner[2] - mid[2]};
    // A corner exactly on the trace gives 0 and counts as inside; sort_polygon_points later merges
    // it with a crossing at the same place.
    if (sign * dot3(m, to_corner) / length < 0.0) return false;
  }
  return true;
}

}  // namespace

// ---- polygon kernels ----
double calc_polygon_center(const double* points, int count, double c[3]) {
  if (count <= 0) {
    c[0] = c[1] = c[2] = 0.0;
    return 0.0;
  }
  if (count <= 2) {
    vertex_mean(points, count, c);
    return 0.0;
  }
  double m[3];
  vertex_mean(points, count, m);
  // The centroid of a triangle is its vertex mean, so no split is needed.
  if (count == 3) {
    const double u[3] = {points[3] - points[0], points[4] - points[1], points[5] - points[2]};
    const double v[3] = {points[6] - points[0], points[7] - points[1], points[8] - points[2]};
    double w[3];
    cross3(u, v, w);
    std::memcpy(c, m, sizeof m);
    return length3(w) / 2;
  }
  double area = 0.0, sum[3] = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    const double* p = points + 3 * i;
    const double* q = points + 3 * ((i + 1) % count);
    const double u[3] = {p[0] - m[0], p[1] - m[1], p[2] - m[2]};
    const double v[3] = {q[0] - m[0], q[1] - m[1], q[2] - m[2]};
    double w[3];
    cross3(u, v, w);
    const double part = length3(w) / 2;
    area += part;
    for (int a = 0; a < 3; ++a) sum[a] += part * (m[a] + p[a] + q[a]) / 3;
  }
  if (area == 0.0) {  // a polygon without area has its vertex mean as centre
    std::memcpy(c, m, sizeof m);
    return 0.0;
  }
  for (int a = 0; a < 3; ++a) c[a] = sum[a] / area;
  return area;
}

// Differs from calc_polygon_center for two points: the centre is the first point, not the
// midpoint.
double calc_polygon_area_center(const double* points, int count, double c[3]) {
  if (count == 1 || count == 2) {
    std::memcpy(c, points, 3 * sizeof(double));
    return 0.0;
  }
  return calc_polygon_center(points, count, c);
}

// Orders the points by angle around their mean, counterclockwise seen from the positive end of
// `axis`, and merges close ones. The coordinate along `axis` is ignored, so the polygon must not
// be edge-on to it; callers pass the side axis or the largest normal component.
void sort_polygon_points(double* points, int* count, int axis, double tol) {
  const int n = *count;
  // A count outside this range leaves points and count as they were, unsorted.
  if (n <= 0 || n > 2 * FW_POLYGON_ROOM) return;
  double c[3];
  vertex_mean(points, n, c);
  const int u = axis == 0 ? 2 : (axis == 1 ? 0 : 1);  // atan2(u, v) per axis
  const int v = axis == 0 ? 1 : (axis == 1 ? 2 : 0);
  double angle[FW_POLYGON_ROOM * 2];
  for (int i = 0; i < n; ++i) angle[i] = std::atan2(points[3 * i + u] - c[u], points[3 * i + v] - c[v]);
  for (int i = 0; i < n; ++i) {
    int smallest = i;
    for (int j = i + 1; j < n; ++j)
      if (angle[j] < angle[smallest]) smallest = j;
    if (smallest == i) continue;
    std::swap(angle[i], angle[smallest]);
    for (int a = 0; a < 3; ++a) std::swap(points[3 * i + a], points[3 * smallest + a]);
  }
  // Sorting has brought coincident points next to each other, so each point is compared with the
  // last one kept, and the kept ones slide down over the gaps.
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    const double* last = points + 3 * (kept - 1);
    const double d[3] = {points[3 * i] - last[0], points[3 * i + 1] - last[1], points[3 * i + 2] - last[2]};
    if (length3(d) <= tol) continue;
    std::memmove(points + 3 * kept, points + 3 * i, 3 * sizeof(double));
    ++kept;
  }
  *count = kept;
  if (kept <= 3) return;
  // Removed duplicates had pulled the mean towards themselves, so it is taken again from the kept
  // points.
  if (kept != n) vertex_mean(points, kept, c);
  // With more than three points the mean is stored behind the last one but not counted, so the
  // buffer needs room for one extra point.
  std::memcpy(points + 3 * kept, c, sizeof c);
}

// Solves the plane equation on the four box edges parallel to each axis. A plane through a corner
// or along an edge yields the same point several times: in the unit cube, x + y = 1 gives eight
// points, four of them distinct. Callers need room for 12 points and must merge and sort them.
void plane_box_edge_points(const double box[6], const double plane[4], double* points, int* count) {
  *count = 0;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(plane[a]) <= kPlaneZero) continue;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int k = 0; k < 4; ++k) {
      const double xb = box[2 * b + (k & 1)], xc = box[2 * c + (k >> 1)];
      const double xa = -(plane[b] * xb + plane[c] * xc + plane[3]) / plane[a];
      if (xa < box[2 * a] || xa > box[2 * a + 1]) continue;
      double* p = points + 3 * (*count)++;
      p[a] = xa;
      p[b] = xb;
      p[c] = xc;
    }
  }
}

bool line_plane_point(const double plane[4], const double point[3], const double direction[3], double p[3]) {
  const double nd = dot3(plane, direction);
  // A line parallel to the plane gives false and leaves p untouched.
  if (std::fabs(nd) <= kPlaneZero) return false;
  const double t = -(dot3(plane, point) + plane[3]) / nd;
  for (int a = 0; a < 3; ++a) p[a] = point[a] + t * direction[a];
  return true;
}

// Sets the largest component's axis to zero and solves v[b] * u[b] + v[c] * u[c] = 0 in the other
// two. For v = (3, 1, 2) that gives (0, -2, 1) before scaling.
void orthogonal_unit_vector(const double v[3], double u[3]) {
  const double magnitude[3] = {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])};
  const int a = get_max_index(magnitude, 3), b = (a + 1) % 3, c = (a + 2) % 3;
  u[a] = 0.0;
  if (v[b] != 0.0 || v[c] != 0.0) {
    if (v[b] != 0.0) {
      u[c] = 1.0;
      u[b] = -v[c] / v[b];
    } else {
      u[b] = 1.0;
      u[c] = -v[b] / v[c];
    }
    const double length = std::hypot(u[b], u[c]);
    u[b] /= length;
    u[c] /= length;
  } else {
    // Both other components are zero, so every direction in this plane is orthogonal; a fixed one
    // at 60 degrees is taken. A zero vector ends here as well and still gets a unit result.
    u[b] = std::cos(M_PI / 3);
    u[c] = std::sin(M_PI / 3);
  }
}

// Ties go to the lowest index, here and in the two functions below, and n = 0 returns 0.
int get_max_abs_index(const double* a, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (std::fabs(a[i]) > std::fabs(a[best])) best = i;
  return best;
}

int get_max_index(const double* a, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (a[i] > a[best]) best = i;
  return best;
}

int get_min_index(const double* a, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (a[i] < a[best]) best = i;
  return best;
}

void shift_point_into_box(const double p[3], double dist, const double n[3], const double xpair[2],
                          const double ypair[2], const double zpair[2], double q[3]) {
  // The plain shift against n is the fallback result: it stays in q whenever one of the early
  // returns below is taken.
  q[0] = p[0] - dist * n[0];
  q[1] = p[1] - dist * n[1];
  if (static_cast<int64_t>(fw_shift_setting) != 0 && p[1] != 0.0) dist /= p[1];
  q[2] = p[2] - dist * n[2];
  const double s = dist < 0.0 ? -1.0 : 1.0;
  const double* pairs[3] = {xpair, ypair, zpair};
  double g[3] = {0, 0, 0};
  int taken = 0;
  for (int c = 0; c < 8; ++c) {
    double corner[3];
    for (int a = 0; a < 3; ++a) corner[a] = pairs[a][(c >> a) & 1];
    const double to_corner[3] = {corner[0] - q[0], corner[1] - q[1], corner[2] - q[2]};
    const double side = dot3(to_corner, n);
    // Keeps the corners at or beyond q in the direction of the shift; their mean gives a direction
    // that leads into the box.
    if ((s > 0 && side > 0.0) || (s < 0 && side < 0.0)) continue;
    for (int a = 0; a < 3; ++a) g[a] += corner[a];
    ++taken;
  }
  if (taken == 0) return;
  double w[3];
  for (int a = 0; a < 3; ++a) w[a] = g[a] / taken - p[a];
  const double length = length3(w);
  if (length == 0.0) return;
  for (double& x : w) x /= length;
  const double wn = dot3(w, n);
  if (wn == 0.0) return;  // a direction along the plane reaches no distance
  // Lengthens the step so that its part along n is still |dist|, which needs n to be a unit
  // vector. With dist = 0.1 and wn = 0.5 the point moves 0.2 along w.
  const double reach = std::fabs(std::fabs(dist) / wn);
  for (int a = 0; a < 3; ++a) q[a] = p[a] + reach * w[a];
}

// ---- outlines ----
void whole_side_polygon(const double box[6], int side, double* points) {
  const int a = side / 2, b = (a + 1) % 3, c = (a + 2) % 3;
  // Goes round the side rather than in corner-number order, so consecutive points share an edge.
  // Side 5 of the unit box gives (0,0,1), (1,0,1), (1,1,1), (0,1,1).
  const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    double* p = points + 3 * i;
    p[a] = box[side];
    p[b] = box[2 * b + order[i][0]];
    p[c] = box[2 * c + order[i][1]];
  }
}

int count_side_cut_edges(const FACE_W* fw, int side) {
  if (Sedg_fw == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    const double t = face_fractions(fw)[kSideEdges[side][i]];
    // Fractions of exactly 0 or 1 are not counted as crossings.
    if (t > 0.0 && t < 1.0) ++n;
  }
  return n;
}

bool fw_side_edge_points(const FACE_W* fw, const double box[6], int side, int types[2], double fractions[2],
                         double* points, int* count) {
  *count = 0;
  if (Sedg_fw == nullptr || Ntyp_fw == nullptr) {
    report_assertion(0, kModule, __LINE__, "Sedg_fw and Ntyp_fw are not allocated.");
    return false;
  }
  if (fw->is_u_shaped()) {
    report_assertion(0, kModule, __LINE__, "U-shaped face in fw-intersection procedure.");
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    const int e = kSideEdges[side][i];
    const double t = face_fractions(fw)[e];
    if (!(t > 0.0 && t < 1.0)) continue;
    // A third crossing fails while count stays 2 and the first two points are already written, so
    // callers must check the return value and not just the count.
    if (*count == 2) return false;
    const int k = (*count)++;
    types[k] = face_types(fw)[e];
    fractions[k] = t;
    edge_point(box, e, types[k], t, points + 3 * k);
  }
  return *count == 2;
}

// Returns 1 for a usable outline. A return of 0 with count 4 means the whole side was put in place
// of an outline that could not be built; with count 0 there are no points.
int fw_intersection(const FACE_W* fw, double* points, int* count) {
  *count = 0;
  double box[6];
  if (fw->is_u_shaped() || !face_box(fw, box)) return 0;
  int side = -1;
  const CV* cv = outline_cv(fw, &side);
  if (cv == nullptr || side < 0) return 0;
  // The cv chosen for a bb-face may lie in another brick than get_brick gives, and the side number
  // refers to the cv's brick.
  get_brick_box(cv->brick, box);
  *count = 4;
  whole_side_polygon(box, side, points);
  if (cv->partial == -1) return 1;
  int n = 0;
  for (int i = 0; i < cv->n_fw; ++i) {
    const FACE_W* f = cv->fw[i];
    if (f == nullptr || !is_interior_cut(f)) continue;
    int types[2], found = 0;
    double fractions[2];
    if (fw_side_edge_points(f, box, side, types, fractions, points + 3 * n, &found)) n += 2;
    // At most FW_POLYGON_ROOM - 4 points exist after this loop, which leaves room for the four
    // corners; the mean added by the sort then takes one slot beyond FW_POLYGON_ROOM.
    if (n > FW_POLYGON_ROOM - 6) break;
  }
  if (n == 0) {
    // Written again because failed crossing searches may have overwritten the first points of the
    // side.
    whole_side_polygon(box, side, points);
    return 1;
  }
  double corners[4 * 3];
  whole_side_polygon(box, side, corners);
  for (int k = 0; k < 4; ++k) {
    bool valid = true;
    const bool inside = corner_inside(cv, box, side, corners + 3 * k, &valid);
    if (!valid) {
      whole_side_polygon(box, side, points);
      return 0;
    }
    if (inside) std::memcpy(points + 3 * n++, corners + 3 * k, 3 * sizeof(double));
  }
  // Two points or fewer enclose no area, so the whole side stands in and the result is marked as
  // failed.
  if (n <= 2) {
    whole_side_polygon(box, side, points);
    return 0;
  }
  sort_polygon_points(points, &n, side / 2, kEpsilon);
  *count = n;
  return 1;
}

// Works relative to the low corner of the brick, where coordinates are small and rounding disturbs
// the merge tolerance less, then moves the points back. The face's crd must already lie on its
// plane.
bool calc_cut_polygon(const FACE_W* fw, double* points, int* count) {
  *count = 0;
  double box[6];
  if (!face_box(fw, box)) return false;
  const double low[3] = {box[0], box[2], box[4]};
  const double local[6] = {0, box[1] - box[0], 0, box[3] - box[2], 0, box[5] - box[4]};
  const double rel[3] = {fw->crd[0] - low[0], fw->crd[1] - low[1], fw->crd[2] - low[2]};
  const double plane[4] = {fw->normal[0], fw->normal[1], fw->normal[2], -dot3(fw->normal, rel)};
  plane_box_edge_points(local, plane, points, count);
  sort_polygon_points(points, count, get_max_abs_index(fw->normal, 3), kEpsilon);
  // Runs one slot past count because the sort may have stored the vertex mean there, which must
  // move with the points.
  for (int i = 0; i <= *count && i < FW_POLYGON_ROOM; ++i)
    for (int a = 0; a < 3; ++a) points[3 * i + a] += low[a];
  return *count >= 3;
}

// A whole-side substitute from fw_intersection counts as failure here, although points and count
// are filled.
bool calc_fw_polygon(const FACE_W* fw, double* points, int* count) {
  if (is_interior_cut(fw)) return calc_cut_polygon(fw, points, count);
  return fw_intersection(fw, points, count) == 1;
}

// 1 means the side the normal points to, that of r_cv; -1 that of l_cv; 0 within tol of the plane.
int get_point_side_of_fw(const FACE_W* fw, const double p[3], double tol) {
  const double d[3] = {p[0] - fw->crd[0], p[1] - fw->crd[1], p[2] - fw->crd[2]};
  const double s = dot3(fw->normal, d);
  return s > tol ? 1 : (s < -tol ? -1 : 0);
}

bool intersect_line_fw(const FACE_W* fw, const double point[3], const double direction[3], double p[3]) {
  double box[6];
  if (!face_box(fw, box)) return false;
  const double plane[4] = {fw->normal[0], fw->normal[1], fw->normal[2], -dot3(fw->normal, fw->crd)};
  if (!line_plane_point(plane, point, direction, p)) return false;
  // The test is against the brick box, not the outline. For an interior cut the two agree, since
  // its polygon is the plane clipped by that box. On a miss p still holds the point on the plane.
  for (int a = 0; a < 3; ++a)
    if (p[a] < box[2 * a] - kEpsilon || p[a] > box[2 * a + 1] + kEpsilon) return false;
  return true;
}

// Follows the cut from edge to edge, so the points come out in outline order without sorting.
// Returns their number, or 0 when the walk fails, in which case points and edges may be partly
// written.
int fw_polygon_from_edges(const FACE_W* fw, const double box[6], double* points, int* edges, int* corner_flags) {
  if (!is_interior_cut(fw) || Sedg_fw == nullptr || Ntyp_fw == nullptr) return 0;
  const int8_t* types = face_types(fw);
  const double* t = face_fractions(fw);
  auto cut = [&](int e) { return types[e] == 2 || types[e] == 3; };
  int start = -1;
  for (int e = 0; e < 12 && start < 0; ++e)
    if (cut(e)) start = e;
  if (start < 0) return 0;
  int n = 0, e = start;
  do {
    edge_point(box, e, types[e], t[e], points + 3 * n);
    if (edges != nullptr) edges[n] = e;
    ++n;
    // The edge and its crossing type select three edges where the cut can continue. Exactly one
    // must be cut; none or several make the outline ambiguous and end the walk.
    const int* candidates = kCutWalk[e][types[e] == 2 ? 0 : 1];
    int next = -1;
    for (int i = 0; i < 3; ++i) {
      if (!cut(candidates[i])) continue;
      if (next >= 0) return 0;
      next = candidates[i];
    }
    if (next < 0) return 0;
    e = next;
  } while (e != start && n < 6);
  if (n < 3) return 0;
  if (corner_flags != nullptr) {
    const bool r_lower = get_fw_lower_geom_cv(fw) == fw->r_cv || fw->is_type_d();
    const int A = r_lower ? 1 : 0, B = r_lower ? 0 : 1;
    // Type 1 gives both ends of an edge A, type 3 gives A then B, type 2 gives B then A, and the
    // rest give both B. Each corner is written by three edges, and the last one stands.
    for (int k = 0; k < 12; ++k) {
      const int c0 = kEdgeCorners[k][0], c1 = kEdgeCorners[k][1];
      corner_flags[c0] = (types[k] == 1 || types[k] == 3) ? A : B;
      corner_flags[c1] = (types[k] == 1 || types[k] == 2) ? A : B;
    }
  }
  return n;
}

// ---- centres ----
void calc_fw_crd(FACE_W* fw) {
  double box[6];
  if (fw->is_u_shaped() || !face_box(fw, box)) return;
  double points[3 * (FW_POLYGON_ROOM + 1)];
  int count = 0;
  if (is_interior_cut(fw)) {
    const BRICK* brick = fw->get_brick();
    // In mode 0 an interior cut in a brick of state 2 or above keeps its centre and skips the
    // snapping too.
    if (fw_processing_mode == 0 && brick->state >= 2) return;
    calc_cut_polygon(fw, points, &count);
    calc_polygon_center(points, count, fw->crd);
  } else if (fw_processing_mode == 0) {
    if (fw_intersection(fw, points, &count) != 1)
      mesh_printf("WARNING! Detects wrong values for external or bb w-faces crd.\n");
    calc_polygon_center(points, count, fw->crd);
  }
  for (int a = 0; a < 3; ++a) {
    double& x = fw->crd[a];
    // Rounding can leave a centre slightly outside its brick. Snapping comes before the range
    // check so that larger errors alone are reported.
    if (std::fabs(x - box[2 * a]) <= kSnap) x = box[2 * a];
    if (std::fabs(x - box[2 * a + 1]) <= kSnap) x = box[2 * a + 1];
    report_assertion(x >= box[2 * a] && x <= box[2 * a + 1], kModule, __LINE__,
                     "Detected wrong values for w-faces crd.");
  }
}

void calc_fw_crd_all() {
  for (int32_t f = 0; f < nFw_total && Fw_total != nullptr; ++f) calc_fw_crd(&Fw_total[f]);
}

// ---- the class-d partner ----
namespace {

// Matches area, centre and reversed normal by exact comparison, so both faces of a pair must carry
// bit-equal values; changing one of them alone breaks the match. Just the fluid cvs of the brick
// are searched.
FACE_W* twin_in_brick(const FACE_W* fw, const BRICK* brick, const CV* skip) {
  if (brick == nullptr || brick->cv == nullptr) return nullptr;
  for (int i = 0; i < brick->n_fluid; ++i) {
    const CV& cv = brick->cv[i];
    if (&cv == skip) continue;
    for (int k = 0; k < cv.n_fw; ++k) {
      FACE_W* f = cv.fw[k];
      if (f == nullptr || f == fw || !f->is_type_d() || f->area != fw->area) continue;
      bool same = true;
      for (int a = 0; a < 3 && same; ++a) same = f->crd[a] == fw->crd[a] && f->normal[a] == -fw->normal[a];
      if (same) return f;
    }
  }
  return nullptr;
}

// Children of a refined neighbour that face side s.
const int kFacingChildren[6][4] = {{1, 3, 5, 7}, {0, 2, 4, 6}, {2, 3, 6, 7},
                                   {0, 1, 4, 5}, {4, 5, 6, 7}, {0, 1, 2, 3}};

}  // namespace

// Looks among the other cvs of the face's own brick first, then across the brick side the face
// lies on. Returns null for faces of another class or without r_cv, and when no partner turns up.
FACE_W* find_fw_twin(const FACE_W* fw) {
  if (!fw->is_type_d() || fw->r_cv == nullptr) return nullptr;
  const BRICK* brick = fw->r_cv->brick;
  if (FACE_W* twin = twin_in_brick(fw, brick, fw->r_cv)) return twin;
  int k = -1;
  for (int a = 0; a < 3 && k < 0; ++a)
    if (std::fabs(fw->normal[a]) == 1.0) k = a;
  if (k < 0) {
    report_assertion(0, "3d_bcf_utl", __LINE__, "class-d face without a side axis");
    return nullptr;
  }
  double box[6];
  get_brick_box(brick, box);
  // Takes the nearer bound: for a box from 0 to 8 and a centre at 8, the distances 8 and 0 select
  // the high side.
  const int side = std::fabs(fw->crd[k] - box[2 * k]) <= std::fabs(box[2 * k + 1] - fw->crd[k]) ? 2 * k : 2 * k + 1;
  const BRICK* nb = brick->get_neighbour_periodic(side);
  if (nb == nullptr) {
    report_assertion(0, "3d_bcf_utl", __LINE__, "no brick across the side of a class-d face");
    return nullptr;
  }
  FACE_W* twin = nullptr;
  if (!nb->is_leaf()) {
    // A refined neighbour is searched through the four children that touch this side, one level
    // down.
    for (int i = 0; i < 4 && twin == nullptr; ++i) twin = twin_in_brick(fw, &nb->next[kFacingChildren[side][i]], nullptr);
  } else {
    twin = twin_in_brick(fw, nb, nullptr);
  }
  if (twin == nullptr) report_assertion(0, "3d_bcf_utl", __LINE__, "class-d face without a partner");
  return twin;
}

CV* get_twin_cv(const FACE_W* fw) {
  const FACE_W* twin = find_fw_twin(fw);
  return twin != nullptr ? twin->r_cv : nullptr;
}

// A class-d face takes its left cv from its partner. Geometry indices 2 on the left and 5 on the
// right return the left cv; equal indices, a missing cv or a missing CV_geom return the right one,
// which may be null.
CV* get_fw_lower_geom_cv(const FACE_W* fw) {
  CV* left = fw->is_type_d() ? get_twin_cv(fw) : fw->l_cv;
  CV* right = fw->r_cv;
  if (left == nullptr || right == nullptr || CV_geom == nullptr) return right;
  return CV_geom[left->number] < CV_geom[right->number] ? left : right;
}
