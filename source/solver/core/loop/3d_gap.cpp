#include "solver/core/loop/3d_gap.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_support_blocks.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "platform/win/clock.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/s_global.h"

double* gap_size = nullptr;
double* gap_size_n = nullptr;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/3d_gap";
constexpr int32_t kMsgGapSize = 65;
constexpr int32_t kMsgWallDistance = 64;
constexpr int32_t kMsgWallDistanceDone = 68;

// Weight of a cell of each brick level in the cells-per-gap measure.
constexpr double kLevelWeight[9] = {1.0,         0.25,          0.125,
                                    0.0625,      0.015625,      0.00390625,
                                    0.0009765625, 0.000244140625, 6.103515625e-05};
// Direction components below this count as parallel to the axis.
constexpr double kParallel = 1.1920928955078125e-9;
// A point on a brick plane is moved this fraction of the brick inside.
constexpr double kInside = 1.1920928955078126e-8;
constexpr double kSideTolerance = 1e-16;
constexpr int kSmoothingPasses = 4;

double seconds_since(int64_t start_ms) { return static_cast<double>(qv::clock_ms() - start_ms) * 0.001; }

void gap_test_warning(const char* message, int line) {
  slv_printf("\nTest_Name: WARNING: gap_size_test. %s, %s(%d)\n", message, kModule, line);
}

int8_t wall_type(const FACE_W* u) { return fw_WType != nullptr ? fw_WType[u->fid] : 0; }
bool on_brick_side(const FACE_W* u) { return u->get_brick_side() >= 0; }
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double distance(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(dot(d, d));
}

CV* across(const FACE_A* fa, const CV* c) { return fa->cv0 == c ? fa->cv1 : fa->cv0; }

/* ============================== gap rays ============================== */

// The march of one ray from a wall face.
struct GapRay {
  double P[3];       // current point
  double d[3];       // direction: the face normal, into the fluid
  double L = 0.0;    // length marched
  double n = 0.0;    // level-weighted cells crossed
  int32_t segments = 0;
  double weights = 0.0;
  bool mirror = false;  // ended at a face of wall type 0
};

void accumulate(GapRay& ray, const BRICK* B, const double start[3], const double end[3]) {
  double s[3];
  B->get_sizes(s);
  const double w = kLevelWeight[std::clamp<int>(B->level, 0, 8)];
  const double m = distance(start, end);
  ray.n += m * w / (std::fabs(s[0] * ray.d[0]) + std::fabs(s[1] * ray.d[1]) + std::fabs(s[2] * ray.d[2]));
  ray.L += m;
  ray.segments += 1;
  ray.weights += w;
  std::copy(end, end + 3, ray.P);
}

// A cut wall of c facing against the ray with the ray's start behind it.
bool behind_cut_wall(const CV* c, const GapRay& ray) {
  for (int k = 0; k < c->n_fw; ++k) {
    const FACE_W* u = c->fw[k];
    if (!on_brick_side(u) && get_point_side_of_fw(u, ray.P, kSideTolerance) == -1 && dot(u->normal, ray.d) < 0.0)
      return true;
  }
  return false;
}

// Moves a point off a brick plane that the ray runs along.
void nudge_parallel_axes(GapRay& ray, const double box[6], const double s[3]) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(ray.d[k]) >= kParallel) continue;
    if (ray.P[k] <= box[2 * k]) ray.P[k] = box[2 * k] + s[k] * kInside;
    if (ray.P[k] >= box[2 * k + 1]) ray.P[k] = box[2 * k + 1] - s[k] * kInside;
  }
}

// The side through which the ray leaves the box and the exit point; -1
// when no side qualifies.
int find_exit(const GapRay& ray, const double box[6], double E[3]) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(ray.d[k]) < kParallel) continue;
    const int side = 2 * k + (ray.d[k] > 0.0 ? 1 : 0);
    const double t = (box[side] - ray.P[k]) / ray.d[k];
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      E[a] = a == k ? box[side] : ray.P[a] + t * ray.d[a];
      if (a != k && (E[a] < box[2 * a] || E[a] > box[2 * a + 1])) inside = false;
    }
    if (inside) return side;
  }
  return -1;
}

// A wall inside c (not on its brick's sides) that the segment reaches:
// the segment ends on it (or at E when the ray misses its extent).
bool ends_at_inner_wall(const CV* c, GapRay& ray, const double start[3], const double E[3]) {
  for (int k = 0; k < c->n_fw; ++k) {
    const FACE_W* u = c->fw[k];
    if (on_brick_side(u) || (u->l_cv != c && u->r_cv != c)) continue;
    const int side = get_point_side_of_fw(u, E, 0.0);
    if (u->l_cv == c ? side == -1 : side == 1) continue;
    double end[3];
    if (!intersect_line_fw(u, start, ray.d, end)) std::copy(E, E + 3, end);
    if (wall_type(u) == 0) ray.mirror = true;
    accumulate(ray, c->brick, start, end);
    return true;
  }
  return false;
}

// The leaf of N next to side `side` of B that holds the point E.
BRICK* entered_leaf(BRICK* N, const BRICK* B, int side, const double E[3]) {
  if (N->is_leaf()) return N;
  const int k = side / 2;
  double centre[3];
  B->get_center(centre);
  int child = 0;
  for (int a = 0; a < 3; ++a) {
    const int upper = a == k ? (side % 2 == 0 ? 1 : 0) : (E[a] > centre[a] ? 1 : 0);
    child |= upper << a;
  }
  return &N->next[child];
}

// The fluid cell of N that shares an a-face of the exit side with c.
CV* cell_across(const CV* c, const BRICK* N, int side) {
  for (int k = c->side_start[side]; k < c->side_start[side + 1]; ++k) {
    CV* t = across(c->fa[k], c);
    if (t != nullptr && t->brick == N && !t->is_solid()) return t;
  }
  return nullptr;
}

bool mirror_on_side(const CV* c, int side) {
  for (int k = 0; k < c->n_fw; ++k)
    if (c->fw[k]->get_brick_side() == side && wall_type(c->fw[k]) == 0) return true;
  return false;
}

// One step of a gap ray through cell c (step number a); the next cell, or
// null when the ray ends here.
CV* gap_ray_step(CV* c, GapRay& ray, int32_t a) {
  BRICK* B = c->brick;
  double box[6], s[3], start[3];
  B->get_bounds(box);
  B->get_sizes(s);
  std::copy(ray.P, ray.P + 3, start);
  if (B->state == BRICK_IRREGULAR || B->n_fluid == 0) {
    if (a == 0) return nullptr;
    double centre[3];
    B->get_center(centre);
    accumulate(ray, B, start, centre);
    return nullptr;
  }
  if (a == 1 && behind_cut_wall(c, ray)) {
    ray.L = 0.0;
    return nullptr;
  }
  nudge_parallel_axes(ray, box, s);
  double E[3];
  const int side = find_exit(ray, box, E);
  if (side < 0) {
    accumulate(ray, B, start, start);
    return nullptr;
  }
  if (ends_at_inner_wall(c, ray, start, E)) return nullptr;

  BRICK* N = B->get_neighbour_periodic(side);
  if (N == nullptr) {
    if (a == 1) {
      ray.L = 0.0;
      return nullptr;
    }
    if (mirror_on_side(c, side)) ray.mirror = true;
    accumulate(ray, B, start, E);
    return nullptr;
  }
  N = entered_leaf(N, B, side, E);
  accumulate(ray, B, start, E);
  const int k = side / 2;
  const double b_mid = 0.5 * (box[2 * k] + box[2 * k + 1]);
  double n_box[6];
  N->get_bounds(n_box);
  const double n_mid = 0.5 * (n_box[2 * k] + n_box[2 * k + 1]);
  // Across a periodic boundary the ray goes on from the opposite one.
  if (side % 2 == 0 && n_mid > b_mid) ray.P[k] = n_box[2 * k + 1];
  if (side % 2 == 1 && n_mid < b_mid) ray.P[k] = n_box[2 * k];
  if (N->state >= BRICK_IRREGULAR) return nullptr;
  return cell_across(c, N, side);
}

// A ray that runs along a periodic axis never meets a wall: it is stopped
// after crossing the domain twice along every axis.
int32_t max_ray_steps() {
  int64_t cells = 0;
  for (int a = 0; a < 3; ++a) cells += static_cast<int64_t>(nBase[a]) << std::max(MaxLevel, 0);
  return static_cast<int32_t>(std::min<int64_t>(2 * cells + 8, INT32_MAX));
}

void march_gap_ray(int32_t g, int32_t max_steps) {
  const FACE_W* f = Face_frw.faces[g];
  gap_size[g] = gap_size_n[g] = 0.0;
  if (f->r_cv == nullptr) {
    gap_test_warning("/*Wrong FACE_W::r_cv is detected*/", __LINE__);
    return;
  }
  GapRay ray;
  std::copy(f->crd, f->crd + 3, ray.P);
  std::copy(f->normal, f->normal + 3, ray.d);
  CV* c = f->r_cv;
  for (int32_t a = 0; c != nullptr && a < max_steps; ++a) c = gap_ray_step(c, ray, a);
  gap_size_n[g] = ray.L != 0.0 ? ray.segments / ray.weights * ray.n : 0.0;
  if (ray.mirror) {
    ray.L *= 2.0;
    gap_size_n[g] *= 2.0;
  }
  gap_size[g] = std::fabs(ray.L);
}

/* ======================= repair and smoothing ======================= */

int32_t frw_slot(const FACE_W* u) { return Face_frw.fid_map != nullptr ? Face_frw.fid_map[u->fid] : -1; }

// Calls visit(u, t) for every w-face u, not on a brick side and of f's wall
// type, of every a-face neighbour t of c.
template <class Visit>
void for_each_like_wall_near(const CV* c, const FACE_W* f, Visit visit) {
  for (int k = 0; k < c->n_fa(); ++k) {
    const CV* t = across(c->fa[k], c);
    if (t == nullptr) continue;
    if (t->is_solid()) gap_test_warning("/*Solid type of cv is not expected*/", __LINE__);
    for (int l = 0; l < t->n_fw; ++l) {
      const FACE_W* u = t->fw[l];
      if (on_brick_side(u) || wall_type(u) != wall_type(f) || frw_slot(u) < 0) continue;
      visit(u, t);
    }
  }
}

// A small cell takes the gap of a like wall in its largest regular neighbour.
double small_cell_gap(int32_t g) {
  const FACE_W* f = Face_frw.faces[g];
  const CV* c = f->r_cv;
  double value = gap_size[g];
  if (!is_small_volume_cv(c)) return value;
  double best = c->get_volume();
  for_each_like_wall_near(c, f, [&](const FACE_W* u, const CV* t) {
    if (!is_small_volume_cv(t) && t->brick->state != BRICK_IRREGULAR && t->get_volume() > best) {
      value = gap_size[frw_slot(u)];
      best = t->get_volume();
    }
  });
  return value;
}

// The harmonic mean of the gaps of like walls around the face, never above
// the face's own gap.
double smoothed_gap(int32_t g) {
  const FACE_W* f = Face_frw.faces[g];
  const double own = gap_size[g];
  int32_t count = 1;
  double s = own != 0.0 ? std::fabs(1.0 / own) : 0.0;
  for_each_like_wall_near(f->r_cv, f, [&](const FACE_W* u, const CV*) {
    const double gu = gap_size[frw_slot(u)];
    count += 1;
    if (gu != 0.0) s += std::fabs(1.0 / gu);
  });
  return s != 0.0 ? std::min(std::fabs(own), count / s) : own;
}

// Replaces gap_size by new_value(g) for every face; 0 without memory.
template <class NewValue>
int replace_gaps(NewValue new_value) {
  const auto n = static_cast<uint32_t>(Face_frw.count);
  double* next = nullptr;
  if (!m_alloc_array_8(n, &next, mem__3d_gap__gap_size_tmp)) return 0;
  bool warned = false;
  for (uint32_t g = 0; g < n; ++g) {
    if (Face_frw.faces[g]->r_cv == nullptr) {
      gap_test_warning("/*No fluid cv*/", __LINE__);
      next[g] = gap_size[g];
      continue;
    }
    next[g] = new_value(static_cast<int32_t>(g));
    if (gap_size[g] != 0.0 && next[g] == 0.0 && !warned) {
      slv_printf("WARNING: gap_size=0 after average_gap_size_fw_small_vol()\n");
      warned = true;
    }
  }
  m_free(&gap_size);
  gap_size = next;
  return 1;
}

}  // namespace

int take_older_gap_sizes() {
  if (!OldConversion.gap_sizes || gap_sizes == nullptr || Face_frw.count <= 0) return 1;
  const auto n = static_cast<uint32_t>(Face_frw.count);
  m_free(&gap_size);
  m_free(&gap_size_n);
  if (!m_alloc_array_8(n, &gap_size, mem__3d_gap__gap_size) ||
      !m_alloc_array_8(n, &gap_size_n, mem__3d_gap__gap_size_n))
    return 0;
  const std::vector<double>& cells = OldConversion.gap_cells;
  for (uint32_t g = 0; g < n; ++g) {
    gap_size[g] = gap_sizes[g];
    gap_size_n[g] = g < cells.size() ? cells[g] : 0.0;
  }
  return 1;
}

int calc_gap_size() {
  // A conversion run keeps the gap sizes the older file held.
  if (DetachedRun && OldConversion.gap_sizes) return 1;
  slv_printf("Calculate gap size: ");
  TerminalMessage(kMsgGapSize);
  const int64_t start = qv::clock_ms();
  m_free(&gap_size);
  m_free(&gap_size_n);
  const auto n = static_cast<uint32_t>(Face_frw.count > 0 ? Face_frw.count : 0);
  if (n == 0) return 1;
  if (!m_alloc_array_8(n, &gap_size, mem__3d_gap__gap_size) ||
      !m_alloc_array_8(n, &gap_size_n, mem__3d_gap__gap_size_n))
    return 0;
  const int32_t max_steps = max_ray_steps();
  for (uint32_t g = 0; g < n; ++g) march_gap_ray(static_cast<int32_t>(g), max_steps);
  if (!replace_gaps(small_cell_gap)) return 0;
  for (int pass = 0; pass < kSmoothingPasses; ++pass)
    if (!replace_gaps(smoothed_gap)) return 0;
  slv_printf(" OK(CPU=%lgs)\n", seconds_since(start));
  return 1;
}

/* ============================ wall distance ============================ */

namespace {

struct WallPoints {
  double* x[3] = {};  // XW
  int32_t n = 0;
  double lo[3], hi[3];  // their range per axis

  ~WallPoints() {
    for (double*& v : x) m_free(&v);
  }
};

void extended_domain(double lo[3], double hi[3]) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = a_arr[a_slot::kDomain + 2 * a];
    hi[a] = a_arr[a_slot::kDomain + 2 * a + 1];
    if (Periodic[a] != 0) {
      const double length = hi[a] - lo[a];
      lo[a] -= length;
      hi[a] += length;
    }
  }
}

// The volume of a cell's subdomain. A conversion run builds no subdomain
// records of its own: its cells are in the file's subdomains, whose own
// settings hold the volume (slot 277); 0 for a cell in none.
double subdomain_volume(const CV* cv) {
  if (cv->subdomain != nullptr) return cv->subdomain->volume;
  const int32_t n = cv->number;
  if (SubdomainSettings == nullptr || Subdomains.cv_subdomain == nullptr || n < 0 || n >= nCV_fluid) return 0.0;
  const int32_t s = Subdomains.cv_subdomain[n];
  return s >= 0 && s < Subdomains.n_fluid ? SubdomainSettings[s].a[a_slot::kFluidVolume] : 0.0;
}

// The characteristic length of a cell's subdomain: the cube root of its
// volume, or in a thin (2D) domain the square root of volume / thickness.
double characteristic_length(const CV* cv) {
  const double volume = subdomain_volume(cv);
  const int32_t k = I_arr[i_slot::kPlane];
  if (k >= 1 && k <= 3) return std::sqrt(volume / (a_arr[a_slot::kDomain + 2 * k - 1] - a_arr[a_slot::kDomain + 2 * k - 2]));
  return std::pow(volume, 0.333333333333333);
}

// Every wall-face centre, with its copies one period away along every
// periodic axis.
int32_t periodic_copies() {
  int32_t copies = 1;
  for (int a = 0; a < 3; ++a) copies *= Periodic[a] != 0 ? 3 : 1;
  return copies;
}

int collect_wall_points(WallPoints& w, const double ext_lo[3], const double ext_hi[3]) {
  const int32_t copies = periodic_copies();
  w.n = Face_frw.count * copies;
  for (int a = 0; a < 3; ++a) {
    if (!m_alloc_array_8(static_cast<uint32_t>(w.n), &w.x[a], mem__3d_gap__XW)) return 0;
    w.lo[a] = ext_hi[a];
    w.hi[a] = ext_lo[a];
  }
  int32_t p = 0;
  for (int32_t g = 0; g < Face_frw.count; ++g) {
    const FACE_W* f = Face_frw.faces[g];
    for (int32_t copy = 0; copy < copies; ++copy) {
      int32_t code = copy;
      for (int a = 0; a < 3; ++a) {
        int shift = 0;
        if (Periodic[a] != 0) {
          shift = code % 3 - 1;
          code /= 3;
        }
        const double v = f->crd[a] + shift * (a_arr[a_slot::kDomain + 2 * a + 1] - a_arr[a_slot::kDomain + 2 * a]);
        w.x[a][p] = v;
        w.lo[a] = std::min(w.lo[a], v);
        w.hi[a] = std::max(w.hi[a], v);
      }
      ++p;
    }
  }
  return 1;
}

// The wall points in a tree of boxes: each node halves its points along the
// axis where their box is widest, down to leaves of a few points. A search
// opens a node only when its box could hold a point nearer than the best so
// far, nearer child first, so it reads a few leaves instead of every point.
class WallPointTree {
 public:
  explicit WallPointTree(const WallPoints& w) : pts_(3 * static_cast<size_t>(w.n)) {
    std::vector<int32_t> order(static_cast<size_t>(w.n));
    std::iota(order.begin(), order.end(), 0);
    nodes_.reserve(2 * order.size() / kLeafPoints + 2);
    build(w, order, 0, w.n);
    for (int32_t p = 0; p < w.n; ++p)
      for (int a = 0; a < 3; ++a) pts_[3 * static_cast<size_t>(p) + a] = w.x[a][order[p]];
  }

  // The squared distance from c to the nearest point, at most `best`.
  double nearest2(const double c[3], double best) const { return search(0, c, best); }

 private:
  static constexpr int32_t kLeafPoints = 8;
  struct Node {
    double lo[3], hi[3];  // box of its points
    int32_t begin, end;   // its points
    int32_t child = -1;   // first child; the second follows its subtree
    int32_t second = -1;
  };

  int32_t build(const WallPoints& w, std::vector<int32_t>& order, int32_t begin, int32_t end) {
    const auto id = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(Node{{}, {}, begin, end});
    Node n = nodes_.back();
    for (int a = 0; a < 3; ++a) {
      const auto [lo, hi] = std::minmax_element(order.begin() + begin, order.begin() + end,
                                                [&](int32_t p, int32_t q) { return w.x[a][p] < w.x[a][q]; });
      n.lo[a] = w.x[a][*lo];
      n.hi[a] = w.x[a][*hi];
    }
    if (end - begin > kLeafPoints) {
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (n.hi[a] - n.lo[a] > n.hi[axis] - n.lo[axis]) axis = a;
      const int32_t mid = begin + (end - begin) / 2;
      std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                       [&](int32_t p, int32_t q) { return w.x[axis][p] < w.x[axis][q]; });
      n.child = build(w, order, begin, mid);
      n.second = build(w, order, mid, end);
    }
    nodes_[id] = n;
    return id;
  }

  double box_dist2(const Node& n, const double c[3]) const {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double d = c[a] < n.lo[a] ? n.lo[a] - c[a] : (c[a] > n.hi[a] ? c[a] - n.hi[a] : 0.0);
      sum += d * d;
    }
    return sum;
  }

  // Same arithmetic as a plain minimum over all points, so the values agree
  // bit for bit with it.
  double leaf_min2(const Node& n, const double c[3], double best) const {
    for (int32_t p = n.begin; p < n.end; ++p) {
      const double* q = &pts_[3 * static_cast<size_t>(p)];
      const double dx = q[0] - c[0], dy = q[1] - c[1], dz = q[2] - c[2];
      best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    return best;
  }

  double search(int32_t id, const double c[3], double best) const {
    const Node& n = nodes_[id];
    if (n.child < 0) return leaf_min2(n, c, best);
    int32_t first = n.child, second = n.second;
    double d_first = box_dist2(nodes_[first], c), d_second = box_dist2(nodes_[second], c);
    if (d_second < d_first) {
      std::swap(first, second);
      std::swap(d_first, d_second);
    }
    if (d_first < best) best = search(first, c, best);
    if (d_second < best) best = search(second, c, best);
    return best;
  }

  std::vector<Node> nodes_;
  std::vector<double> pts_;  // x, y, z of each point, in leaf order
};

// A cell at a wall: half its brick's extent across the wall.
const FACE_W* first_real_wall(const CV* cv) {
  for (int k = 0; k < cv->n_fw; ++k)
    if (wall_type(cv->fw[k]) < 0) return cv->fw[k];
  return nullptr;
}

void calc_wall_dist_cv(const WallPointTree& tree, double far2) {
  for (int32_t j = 0; j < nFCV; ++j) {
    const CV* cv = pFCV[j];
    double s[3];
    cv->brick->get_sizes(s);
    if (const FACE_W* f = first_real_wall(cv)) {
      const double* n = f->normal;
      wall_dist[j] = 0.5 * (std::fabs(n[2]) * s[2] + std::fabs(n[1]) * s[1] + std::fabs(n[0]) * s[0]);
      continue;
    }
    double c[3];
    cv->get_center(c);
    wall_dist[j] = std::sqrt(tree.nearest2(c, far2));
    if (wall_dist[j] == 0.0) wall_dist[j] = 0.5 * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  }
  TerminalMessage(kMsgWallDistanceDone);
}

int search_wall_distances(const double lo[3], const double hi[3]) {
  WallPoints w;
  if (!collect_wall_points(w, lo, hi)) return 0;
  double far2 = 0.0;
  for (int a = 0; a < 3; ++a) far2 += (hi[a] - lo[a]) * (hi[a] - lo[a]);
  calc_wall_dist_cv(WallPointTree(w), 2.0 * far2);
  return 1;
}

}  // namespace

int calc_wall_distance() {
  // A conversion run keeps the wall distances the older file held.
  if (DetachedRun && OldConversion.wall_distances) return 1;
  double lo[3], hi[3];
  extended_domain(lo, hi);
  slv_printf("Calculate wall distance: ");
  TerminalMessage(kMsgWallDistance);
  const int64_t start = qv::clock_ms();
  m_free(&wall_dist);
  if (!m_alloc_array_8(static_cast<uint32_t>(nFCV), &wall_dist, mem__3d_gap__wall_dist)) return 0;
  for (int32_t j = 0; j < nFCV; ++j) wall_dist[j] = characteristic_length(pFCV[j]);
  const int32_t points = Face_frw.count * periodic_copies();
  slv_printf("N of points: Fluid Cv=%ld, Fluid Real Wall Faces(WType<0)=%ld ", static_cast<long>(nFCV),
             static_cast<long>(points));
  if (points > 0 && !search_wall_distances(lo, hi)) return 0;
  slv_printf("OK(CPU=%lgs)\n", seconds_since(start));
  return 1;
}

void free_gap_arrays() {
  m_free(&gap_size);
  m_free(&gap_size_n);
}
