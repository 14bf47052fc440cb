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
#include <string>
#include <vector>

#include "common/geometry/geom_polygon.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/properties/v_codes.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

double* fw_side_area = nullptr;
double* cv_precomputed_volume = nullptr;
int32_t n_cv_precomputed_volume = 0;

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

// ---- the cut part of a box ----
namespace {

const char kSource[] = "source/common.src/ff_inertia_center";
// A side of an extruded cv may differ from its rectangle by this share of
// it: the rectangle's sides come from the rays, the side's area from the
// traces, which may follow the triangles. A wedge has half the rectangle.
constexpr double kExtrusionShare = 0.1;
// A cv below this share of its brick's volume is not trusted.
constexpr double kVolumeShare = 1e-8;

double plane_value(const double m[3], const double p[3], const double x[3]) {
  return m[0] * (x[0] - p[0]) + m[1] * (x[1] - p[1]) + m[2] * (x[2] - p[2]);
}

// The box's sides as polygons, and the plane's cap, clipped to the part.
std::vector<std::vector<double>> part_faces(const double s[3], const double p[3], const double m[3]) {
  std::vector<std::vector<double>> faces;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (int hi = 0; hi < 2; ++hi) {
      std::vector<double> side;
      const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& o : order) {
        double x[3];
        x[k] = hi * s[k];
        x[i] = o[0] * s[i];
        x[j] = o[1] * s[j];
        side.insert(side.end(), x, x + 3);
      }
      std::vector<double> clipped = geom::clip_polygon_halfspace(side, m, p);
      if (clipped.size() >= 9) faces.push_back(std::move(clipped));
    }
  }
  const double box[6] = {0, s[0], 0, s[1], 0, s[2]};
  const double plane[4] = {m[0], m[1], m[2], -(m[0] * p[0] + m[1] * p[1] + m[2] * p[2])};
  std::vector<double> cap(3 * FW_POLYGON_ROOM);
  int count = 0;
  plane_box_edge_points(box, plane, cap.data(), &count);
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(m[k]) > std::fabs(m[axis])) axis = k;
  sort_polygon_points(cap.data(), &count, axis, std::ldexp(1.0, -52));
  if (count >= 3) faces.emplace_back(cap.begin(), cap.begin() + 3 * count);
  return faces;
}

// Distance from q to the plane of a planar polygon (its first three
// points that span it).
double distance_to_face(const std::vector<double>& f, const double q[3]) {
  const size_t n = f.size() / 3;
  for (size_t b = 1; b + 1 < n; ++b) {
    const double u[3] = {f[3 * b] - f[0], f[3 * b + 1] - f[1], f[3 * b + 2] - f[2]};
    const double v[3] = {f[3 * b + 3] - f[0], f[3 * b + 4] - f[1], f[3 * b + 5] - f[2]};
    const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (len > 0) return std::fabs(c[0] * (q[0] - f[0]) + c[1] * (q[1] - f[1]) + c[2] * (q[2] - f[2])) / len;
  }
  return 0;
}

void convex_polygon_stats(const double s[3], const double p[3], const double m[3], SCutPart* out) {
  uint8_t counted[8] = {};
  for (int e = 0; e < 12; ++e) {
    double x[2][3];
    for (int end = 0; end < 2; ++end)
      for (int k = 0; k < 3; ++k) x[end][k] = ((kEdgeCorners[e][end] >> k) & 1) * s[k];
    const double f0 = plane_value(m, p, x[0]), f1 = plane_value(m, p, x[1]);
    for (int end = 0; end < 2; ++end) {
      const int c = kEdgeCorners[e][end];
      if ((end == 0 ? f0 : f1) < 0 || counted[c]) continue;
      counted[c] = 1;
      ++out->corner_count;
      for (int k = 0; k < 3; ++k) out->corner_sums[k] += x[end][k];
    }
    if ((f0 >= 0) == (f1 >= 0)) continue;
    const double t = f0 / (f0 - f1);
    ++out->vertex_count;
    for (int k = 0; k < 3; ++k) out->vertex_sums[k] += x[0][k] + t * (x[1][k] - x[0][k]);
  }
}

}  // namespace

// Pyramids from a point of the convex part over each of its faces.
int cut_volume(const double s[3], const double p[3], const double m[3], SCutPart* out) {
  *out = SCutPart{};
  convex_polygon_stats(s, p, m, out);
  if (out->corner_count == 0 && out->vertex_count == 0) {
    mesh_printf("convex_polygon returning 0 \n");
    mesh_printf("n_vert %d n_vert_3 %d \n", out->vertex_count, out->corner_count);
    return 0;
  }
  const std::vector<std::vector<double>> faces = part_faces(s, p, m);
  double q[3] = {0, 0, 0};
  size_t n = 0;
  for (const auto& f : faces) {
    for (size_t i = 0; i < f.size(); ++i) q[i % 3] += f[i];
    n += f.size() / 3;
  }
  if (n == 0) return 1;
  for (double& c : q) c /= static_cast<double>(n);
  for (const auto& f : faces) {
    double g[3];
    const double area = calc_polygon_center(f.data(), static_cast<int>(f.size() / 3), g);
    const double v = area * distance_to_face(f, q) / 3;
    out->volume += v;
    for (int k = 0; k < 3; ++k) out->moments[k] += v * (q[k] + 0.75 * (g[k] - q[k]));
  }
  return 1;
}

// ---- the computation over the mesh ----
namespace {

struct SInertiaInfo {
  int32_t fid;
  SCutPart part;
  const CV* cv;  // the cv for which the cut part lies on the far side
};

// The brick's frame: sizes, low corner and the whole-brick sums.
struct SBrickFrame {
  double low[3];
  double s[3];
  double E;
  double S0;
  double moments[3];
  double corner_sums[3];
};

constexpr char kConvexPolygonNote[] = "Calling convex_polygon \n";
bool convex_polygon_noted = false;
// Set on the threads that compute bricks ahead: each brick logs the note,
// and the replay in brick order keeps only the first.
thread_local bool noting_every_brick = false;
int32_t next_precomputed = 0;

bool is_thin(const FACE_W* w) { return w->type >= 4 && w->type <= 7; }

double* edge_data_of(const FACE_W* w) {
  return Sedg_fw != nullptr ? Sedg_fw + 12 * static_cast<int64_t>(w->fid) : nullptr;
}

double side_area_of(const FACE_W* w) { return fw_side_area != nullptr ? fw_side_area[w->fid] : 0; }

double next_precomputed_volume(double fallback) {
  if (cv_precomputed_volume == nullptr || next_precomputed >= n_cv_precomputed_volume) return fallback;
  return cv_precomputed_volume[next_precomputed++];
}

void store(const CV* cv, const SBrickFrame& f, const double* centre, const double* volume) {
  if (cv->partial < 0) return;
  double* part = nullptr;
  if (cv->is_solid()) {
    if (PartCvSolid != nullptr && cv->partial < NS_pid) part = PartCvSolid + 4 * static_cast<int64_t>(cv->partial);
  } else if (no_flow_flag == 0 && PartCvFluid != nullptr && cv->partial < NF_pid) {
    part = PartCvFluid + 4 * static_cast<int64_t>(cv->partial);
  }
  if (part == nullptr) return;
  if (volume != nullptr) part[0] = *volume;
  if (centre == nullptr) return;
  for (int k = 0; k < 3; ++k) part[1 + k] = centre[k] + f.low[k];
}

SBrickFrame frame_of(const BRICK* b) {
  SBrickFrame f{};
  double box[6];
  b->get_bounds(box);
  for (int k = 0; k < 3; ++k) {
    f.low[k] = box[2 * k];
    f.s[k] = box[2 * k + 1] - box[2 * k];
  }
  f.E = f.s[0] * f.s[1] * f.s[2];
  f.S0 = 2 * (f.s[0] * f.s[1] + f.s[0] * f.s[2] + f.s[1] * f.s[2]);
  for (int k = 0; k < 3; ++k) {
    f.moments[k] = f.E * f.s[k] / 2;
    f.corner_sums[k] = 4 * f.s[k];
  }
  return f;
}

bool fill_record(FACE_W* w, const SBrickFrame& f, SInertiaInfo* r) {
  const double A = side_area_of(w);
  double m[3] = {-w->normal[0], -w->normal[1], -w->normal[2]};
  double target = f.S0 - A;
  r->fid = w->fid;
  r->cv = w->r_cv;
  if (is_thin(w) && A < f.S0 - A) {
    r->cv = w->l_cv;
    for (int k = 0; k < 3; ++k) m[k] = w->normal[k];
    target = A;
  }
  const double box[6] = {0, f.s[0], 0, f.s[1], 0, f.s[2]};
  double p[3];
  place_plane_in_box(box, target, m, p);
  double* edge = edge_data_of(w);
  double* centre = (is_thin(w) && edge != nullptr) ? edge + 3 : w->crd;
  for (int k = 0; k < 3; ++k) centre[k] = p[k];
  if (!cut_volume(f.s, p, m, &r->part)) {
    mesh_printf("fw->fid=%d", w->fid);
    report_assertion(0, kSource, __LINE__, "Inertia centers calculation failed.");
    return false;
  }
  if (is_thin(w) && edge != nullptr) {
    r->part.volume = std::max(r->part.volume, edge[6]);
    for (int k = 0; k < 3; ++k) r->part.moments[k] = r->part.volume * (edge[k] - f.low[k]);
  }
  return true;
}

// Sums of one cv over its records: its own parts as they are, the others'
// as their complements in the brick.
struct SCvSums {
  double volume = 0, moments[3] = {0, 0, 0}, corner_sums[3] = {0, 0, 0}, vertex_sums[3] = {0, 0, 0};
  int32_t corner_count = 0, vertex_count = 0;
};

SCvSums sum_records(const CV* cv, const std::vector<SInertiaInfo>& records, const std::vector<int32_t>& mine,
                    const SBrickFrame& f) {
  SCvSums t;
  for (int32_t i : mine) {
    const SCutPart& p = records[static_cast<size_t>(i)].part;
    const bool own = records[static_cast<size_t>(i)].cv == cv;
    t.volume += own ? p.volume : f.E - p.volume;
    t.corner_count += own ? p.corner_count : 8 - p.corner_count;
    t.vertex_count += p.vertex_count;
    for (int k = 0; k < 3; ++k) {
      t.moments[k] += own ? p.moments[k] : f.moments[k] - p.moments[k];
      t.corner_sums[k] += own ? p.corner_sums[k] : f.corner_sums[k] - p.corner_sums[k];
      t.vertex_sums[k] += p.vertex_sums[k];
    }
  }
  return t;
}

// The distance from c to a w-face, for the face-formula volume.
double face_distance(const CV* cv, const FACE_W* w, const double c[3], const SBrickFrame& f) {
  if (side_area_of(w) != 0) {
    const double* edge = edge_data_of(w);
    const double* centre = (is_thin(w) && edge != nullptr) ? edge + 3 : w->crd;
    return std::fabs(w->normal[0] * (c[0] - centre[0]) + w->normal[1] * (c[1] - centre[1]) +
                     w->normal[2] * (c[2] - centre[2]));
  }
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(w->normal[i]) > std::fabs(w->normal[k])) k = i;
  const double n = std::fabs(w->normal[k]);
  if (n < 0.9999999 || n > 1.0000001) {
    mesh_printf("WARNING: norm to a face_w is colinear with no axis!(%14.8e)\n", 1 - n);
  }
  const bool outward = w->l_cv == cv;
  const bool high = outward == (w->normal[k] > 0);
  return std::fabs((high ? f.s[k] : 0.0) - c[k]);
}

bool inside_open_box(const double c[3], const double s[3]) {
  for (int k = 0; k < 3; ++k)
    if (!(c[k] > 0 && c[k] < s[k])) return false;
  return true;
}

// The centroid and volume of one cv from its sums; falls back to the
// corner-and-vertex estimate and the face formula when they are not
// plausible.
void cv_centre_and_volume(const BRICK* b, const CV* cv, const SCvSums& t, const SBrickFrame& f, double c[3],
                          double* V) {
  *V = std::min(f.E, f.E - t.volume);
  const int32_t divisor = t.vertex_count + 8 - t.corner_count;
  double estimate[3];
  for (int k = 0; k < 3; ++k) {
    estimate[k] = divisor > 0 ? (f.corner_sums[k] - t.corner_sums[k] + t.vertex_sums[k]) / divisor : f.s[k] / 2;
    c[k] = *V > 0 ? (f.moments[k] - t.moments[k]) / *V : estimate[k];
  }
  const bool regular = *V > kVolumeShare * f.E && inside_open_box(c, f.s);
  if (!regular) {
    if (noting_every_brick || !convex_polygon_noted) mesh_printf("%s", kConvexPolygonNote);
    if (!noting_every_brick) convex_polygon_noted = true;
    for (int k = 0; k < 3; ++k) {
      c[k] = estimate[k];
      if (!(c[k] > 0 && c[k] < f.s[k])) mesh_printf("crd_shifted out of range! \n");
    }
    double sum = 0;
    for (int i = 0; i < cv->n_fw; ++i) sum += face_distance(cv, cv->fw[i], c, f) * cv->fw[i]->area;
    *V = cv->n_fw > 0 ? 2 * sum / cv->n_fw : 0;
  }
  for (int k = 0; k < 3; ++k) {
    if (c[k] > 0 && c[k] < f.s[k]) continue;
    mesh_printf("crd_shifted out of range! \n");
    mesh_printf("k %d regular %d cid %d crd %12.6e dd  %12.6e vol_cv %12.6e \n", k, regular ? 1 : 0, b->cell, c[k],
                f.s[k], *V);
  }
}

int32_t cv_position(const BRICK* b, const CV* cv) {
  for (int i = 0; i < b->n_cv; ++i)
    if (&b->cv[i] == cv) return i;
  return -1;
}

bool simple_brick(const BRICK* b, const SBrickFrame& f) {
  double centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = f.s[k] / 2;
  for (int i = 0; i < b->n_cv; ++i) {
    const CV* cv = &b->cv[i];
    if (!cv->is_solid() && no_flow_flag != 0) continue;
    const double v = next_precomputed_volume(f.E / b->n_cv);
    store(cv, f, centre, &v);
  }
  return true;
}

// Area of a cv on brick side s: its a-faces there and its faces that lie
// on the side (boundary, bb and side-plane cut faces).
double cv_side_area(const CV* cv, int s) {
  double area = 0;
  for (int i = cv->side_start[s]; i < cv->side_start[s + 1]; ++i) area += cv->fa[i]->get_area();
  const int k = s / 2;
  for (int i = 0; i < cv->n_fw; ++i) {
    const FACE_W* w = cv->fw[i];
    if (side_area_of(w) != 0 || std::fabs(w->normal[k]) < 0.9999999) continue;
    const bool outward = w->l_cv == cv;
    if ((outward == (w->normal[k] > 0)) == (s % 2 == 1)) area += w->area;
  }
  return area;
}

// One cut face parallel to an axis makes the brick a prism along it: each
// cv's volume is its mean cross-section times the length. This holds for
// any trace of the cut across the two end sides (a box edge, a curved
// wall), where the placed plane only holds for a straight one.
bool prism_volumes(const BRICK* b, const SBrickFrame& f, const FACE_W* w, std::vector<double>* volumes) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(w->normal[k]) > kTinyShare) continue;
    const double side = f.E / f.s[k];
    double a[2][2], total[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      for (int h = 0; h < 2; ++h) {
        a[i][h] = cv_side_area(&b->cv[i], 2 * k + h);
        total[h] += a[i][h];
      }
    const double tol = kTinyShare * side;
    if (std::fabs(total[0] - side) > tol || std::fabs(total[1] - side) > tol) continue;
    if (std::fabs(a[0][0] - a[0][1]) > tol) continue;
    for (int i = 0; i < 2; ++i) (*volumes)[static_cast<size_t>(i)] = f.s[k] * (a[i][0] + a[i][1]) / 2;
    return true;
  }
  return false;
}

// Length of edge e inside the cv, from the edge's fluid fraction.
double cv_edge_length(const CV* cv, const double* fluid_fraction, int e, const SBrickFrame& f) {
  const double fluid = fluid_fraction[e];
  return (cv->is_solid() ? 1.0 - fluid : fluid) * f.s[kEdgeAxis[e]];
}

// The edge along axis j on the brick side `side` and on the side `cap`.
int edge_between(int side, int cap) {
  for (int e = 0; e < 12; ++e) {
    const int axis = kEdgeAxis[e];
    if (axis == side / 2 || axis == cap / 2) continue;
    const int c = kEdgeCorners[e][0];
    if (((c >> (side / 2)) & 1) == side % 2 && ((c >> (cap / 2)) & 1) == cap % 2) return e;
  }
  return -1;
}

// A cv that is a cross-section on one side of the brick extruded a length
// l along that side's axis (a box corner, a wall's end cut off by a plane
// across its axis): the other end side is empty, every side along the axis
// holds a rectangle of l times the cv's part of its edge on the cross-section
// side. Its volume is the cross-section times l, where the placed plane
// would cut a wedge.
bool extruded_volume(const CV* cv, const double* fluid_fraction, const SBrickFrame& f, int k, double* volume) {
  const double lo = cv_side_area(cv, 2 * k), hi = cv_side_area(cv, 2 * k + 1);
  if ((lo > 0) == (hi > 0)) return false;
  const int cap = 2 * k + (hi > 0 ? 1 : 0);
  double l = 0;
  for (int e = 0; e < 12; ++e)
    if (kEdgeAxis[e] == k) l = std::max(l, cv_edge_length(cv, fluid_fraction, e, f));
  for (int side = 0; side < 6; ++side) {
    if (side / 2 == k) continue;
    const double rectangle = l * cv_edge_length(cv, fluid_fraction, edge_between(side, cap), f);
    if (std::fabs(cv_side_area(cv, side) - rectangle) > kExtrusionShare * rectangle) return false;
  }
  *volume = (lo + hi) * l;
  return true;
}

bool extruded_volumes(const BRICK* b, const SBrickFrame& f, const FACE_W* w, std::vector<double>* volumes) {
  if (Sedg_fw == nullptr) return false;
  const double* fluid_fraction = Sedg_fw + 12 * static_cast<int64_t>(w->fid);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) {
      double v = 0;
      if (!extruded_volume(&b->cv[i], fluid_fraction, f, k, &v)) continue;
      (*volumes)[static_cast<size_t>(i)] = v;
      (*volumes)[static_cast<size_t>(1 - i)] = f.E - v;
      return true;
    }
  return false;
}

// A cv that is a box in a corner, along an edge or against a side of its
// brick (walls along grid lines or brick mid-planes meeting at an edge of
// the model) is bounded by several planes, which the one placed plane
// holds only as a wedge: its volume comes out right, its centroid and the
// centre of its wall do not. Its side areas give the box's extents, and
// the box stands when its volume and the wall face's area vector (the
// box's inner sides) agree with them.
struct SBoxCv {
  double lo[3], hi[3];
  bool spans[3];
  bool at_high[3];  // against the high side only: the inner side is at lo
};

constexpr double kBoxTolerance = 1e-6;

bool box_cv(const CV* cv, const FACE_W* w, const SBrickFrame& f, double volume, SBoxCv* box) {
  double A[6], largest[3], e[3];
  for (int s = 0; s < 6; ++s) A[s] = cv_side_area(cv, s);
  for (int k = 0; k < 3; ++k) {
    largest[k] = std::max(A[2 * k], A[2 * k + 1]);
    if (!(largest[k] > 0)) return false;
  }
  for (int k = 0; k < 3; ++k) {
    e[k] = std::sqrt(largest[(k + 1) % 3] * largest[(k + 2) % 3] / largest[k]);
    if (e[k] > f.s[k] * (1 + kBoxTolerance)) return false;
  }
  if (std::fabs(e[0] * e[1] * e[2] - volume) > kBoxTolerance * f.E) return false;
  const double outward = w->l_cv == cv ? 1.0 : -1.0;
  for (int k = 0; k < 3; ++k) {
    const bool low = A[2 * k] > 0, high = A[2 * k + 1] > 0;
    box->spans[k] = low && high;
    box->at_high[k] = high && !low;
    if (box->spans[k] && std::fabs(e[k] - f.s[k]) > kBoxTolerance * f.s[k]) return false;
    box->lo[k] = high && !low ? f.s[k] - e[k] : 0;
    box->hi[k] = low && !high ? e[k] : f.s[k];
    const double inner = box->spans[k] ? 0 : (high ? -1 : 1) * e[(k + 1) % 3] * e[(k + 2) % 3];
    if (std::fabs(outward * w->area * w->normal[k] - inner) > kBoxTolerance * f.S0) return false;
  }
  return true;
}

// The centre of the box's wall: the area centroid of its inner sides.
void box_wall_centre(const SBoxCv& box, double out[3]) {
  double area = 0, sum[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (box.spans[k]) continue;
    const int j = (k + 1) % 3, l = (k + 2) % 3;
    const double a = (box.hi[j] - box.lo[j]) * (box.hi[l] - box.lo[l]);
    const double at = box.at_high[k] ? box.lo[k] : box.hi[k];
    sum[k] += a * at;
    sum[j] += a * 0.5 * (box.lo[j] + box.hi[j]);
    sum[l] += a * 0.5 * (box.lo[l] + box.hi[l]);
    area += a;
  }
  for (int k = 0; k < 3; ++k) out[k] = area > 0 ? sum[k] / area : 0.5 * (box.lo[k] + box.hi[k]);
}

// The centres of a two-cv brick whose cv `i` is a box: its own, the other
// cv's as the brick's rest, and the wall's.
void place_box_cv(const BRICK* b, const SBrickFrame& f, FACE_W* w, const std::vector<double>& volumes) {
  for (int i = 0; i < 2; ++i) {
    SBoxCv box{};
    const double V = volumes[static_cast<size_t>(i)];
    if (!box_cv(&b->cv[i], w, f, V, &box)) continue;
    double c[3], rest[3];
    const double other = f.E - V;
    for (int k = 0; k < 3; ++k) {
      c[k] = 0.5 * (box.lo[k] + box.hi[k]);
      rest[k] = (f.moments[k] - V * c[k]) / other;
    }
    store(&b->cv[i], f, c, nullptr);
    if (other > kVolumeShare * f.E && inside_open_box(rest, f.s)) store(&b->cv[1 - i], f, rest, nullptr);
    box_wall_centre(box, w->crd);
    return;
  }
}

bool inertia_of_brick(const BRICK* b) {
  if (b->n_cv < 2) return true;
  const SBrickFrame f = frame_of(b);
  // A brick whose w-faces pass through crossings that the corner rays made
  // takes the brick centre and its cvs' precomputed volumes. Without them
  // its cvs are placed as any cut brick's: half a brick each at the brick
  // centre put a sliver of fluid beside a wall inside the wall.
  if (b->state >= 2 && brick_struct_store_flag == 0 && cv_precomputed_volume != nullptr) return simple_brick(b, f);
  std::vector<SInertiaInfo> records;
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(b->n_cv));
  for (int i = 0; i < b->n_cv; ++i) {
    const CV* cv = &b->cv[i];
    for (int k = 0; k < cv->n_fw; ++k) {
      FACE_W* w = cv->fw[k];
      if (side_area_of(w) == 0) continue;
      bool seen = false;
      for (const SInertiaInfo& r : records) seen = seen || r.fid == w->fid;
      if (seen) continue;
      SInertiaInfo r{};
      if (!fill_record(w, f, &r)) return false;
      records.push_back(r);
      for (const CV* side : {w->l_cv, w->r_cv}) {
        const int32_t at = side != nullptr ? cv_position(b, side) : -1;
        if (at >= 0) lists[static_cast<size_t>(at)].push_back(static_cast<int32_t>(records.size() - 1));
      }
    }
  }
  std::vector<double> volumes(static_cast<size_t>(b->n_cv));
  double total = 0;
  for (int i = 0; i < b->n_cv; ++i) {
    double c[3];
    const SCvSums t = sum_records(&b->cv[i], records, lists[static_cast<size_t>(i)], f);
    cv_centre_and_volume(b, &b->cv[i], t, f, c, &volumes[static_cast<size_t>(i)]);
    store(&b->cv[i], f, c, nullptr);
    total += volumes[static_cast<size_t>(i)];
  }
  bool whole = false;
  if (b->n_cv == 2 && records.size() == 1) {
    const FACE_W* w = &Fw_total[records[0].fid];
    whole = prism_volumes(b, f, w, &volumes) || extruded_volumes(b, f, w, &volumes);
    if (whole) total = f.E;
  }
  for (int i = 0; i < b->n_cv; ++i) {
    const double v = total > 0 ? f.E * volumes[static_cast<size_t>(i)] / total : f.E / b->n_cv;
    volumes[static_cast<size_t>(i)] = v;
    store(&b->cv[i], f, nullptr, &v);
  }
  FACE_W* w = whole ? &Fw_total[records[0].fid] : nullptr;
  if (w != nullptr && !is_thin(w)) place_box_cv(b, f, w, volumes);
  return true;
}

// The number of leaves, -1 when a brick failed or is out of numbering order.
int32_t inertia_in_order() {
  int32_t leaves = 0;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    if (b->cell != leaves || !inertia_of_brick(b)) return -1;
    ++leaves;
  }
  return leaves;
}

// Logs a brick's messages as the computation in order would: the note of
// the fallback only the first time.
void replay_brick_log(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    const std::string message = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const bool note = message == kConvexPolygonNote;
    if (!note || !convex_polygon_noted) mesh_printf("%s", message.c_str());
    convex_polygon_noted = convex_polygon_noted || note;
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// As inertia_in_order, the bricks in blocks, each block on the pool's
// threads: a brick writes only its own cvs' records and its own cut faces'
// centres, and keeps its messages, which are logged in brick order after
// the block. The messages stop at the first brick that fails, as in order.
int32_t inertia_in_blocks() {
  constexpr size_t kBlock = 16384;
  std::vector<BRICK*> block;
  std::vector<std::string> logs;
  std::vector<uint8_t> placed;
  int32_t leaves = 0;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr;) {
    block.clear();
    for (; b != nullptr && block.size() < kBlock; b = it.NextLeaf()) block.push_back(b);
    const int32_t first = leaves;
    size_t numbered = 0;
    while (numbered < block.size() && block[numbered]->cell == first + static_cast<int32_t>(numbered)) ++numbered;
    logs.assign(numbered, std::string());
    placed.assign(numbered, 0);
    parallel_items(static_cast<int64_t>(numbered), [&](int64_t i) {
      std::string* outer = mesh_capture_log(&logs[static_cast<size_t>(i)]);
      noting_every_brick = true;
      placed[static_cast<size_t>(i)] = inertia_of_brick(block[static_cast<size_t>(i)]) ? 1 : 0;
      noting_every_brick = false;
      mesh_capture_log(outer);
    });
    for (size_t i = 0; i < numbered; ++i) {
      replay_brick_log(logs[i]);
      if (placed[i] == 0) return -1;
      ++leaves;
    }
    if (numbered < block.size()) return -1;  // a brick out of numbering order
  }
  return leaves;
}

}  // namespace

void free_partial_cv_data() {
  m_free(&PartCvFluid);
  m_free(&PartCvSolid);
}

int32_t compute_inertia_centres() {
  free_partial_cv_data();
  if (no_flow_flag == 0 && NF_pid > 0) {
    PartCvFluid = static_cast<double*>(m_calloc(static_cast<uint32_t>(4 * NF_pid), 8, mem__ff_inertia_center__cFPC));
    if (PartCvFluid == nullptr) return 0;
  }
  if (NS_pid > 0) {
    PartCvSolid = static_cast<double*>(m_calloc(static_cast<uint32_t>(4 * NS_pid), 8, mem__ff_inertia_center__cSPC));
    if (PartCvSolid == nullptr) return 0;
  }
  convex_polygon_noted = false;
  next_precomputed = 0;
  // Precomputed volumes are taken in brick order: those go one by one.
  const int32_t leaves = cv_precomputed_volume == nullptr && solver_threads() > 1 ? inertia_in_blocks()
                                                                                   : inertia_in_order();
  if (leaves < 0) return 0;
  m_free(&fw_side_area);
  m_free(&cv_precomputed_volume);
  n_cv_precomputed_volume = 0;
  return leaves;
}
