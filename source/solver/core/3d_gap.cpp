#include "solver/core/3d_gap.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/win/clock.h"
#include "solver/core/c_subdom.h"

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
constexpr int32_t kInitialBoxCount = 11;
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

int calc_gap_size() {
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

// The wall points sorted into a grid of boxes.
struct WallBoxes {
  int32_t nb[3] = {kInitialBoxCount, kInitialBoxCount, kInitialBoxCount};
  double* edges[3] = {};       // XBox: nb + 1 increasing coordinates per axis
  int32_t* count = nullptr;    // NP_Wall_in_Box
  int32_t* first = nullptr;    // first point of each box in pts, plus the end
  int32_t* box_of = nullptr;   // Index_of_box_for_WPoint
  double* pts[3] = {};         // point coordinates, box by box
  double far2 = 0.0;           // squared distance beyond any wall

  ~WallBoxes() {
    for (int a = 0; a < 3; ++a) {
      m_free(&edges[a]);
      m_free(&pts[a]);
    }
    m_free(&count);
    m_free(&first);
    m_free(&box_of);
  }
  int32_t boxes() const { return nb[0] * nb[1] * nb[2]; }
  int32_t index(int32_t ix, int32_t iy, int32_t iz) const { return ix + nb[0] * (iy + nb[1] * iz); }
};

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
    lo[a] = a_arr[2 * a];
    hi[a] = a_arr[2 * a + 1];
    if (Periodic[a] != 0) {
      const double length = hi[a] - lo[a];
      lo[a] -= length;
      hi[a] += length;
    }
  }
}

// The characteristic length of a cell's subdomain: the cube root of its
// volume, or in a thin (2D) domain the square root of volume / thickness.
double characteristic_length(const CV* cv) {
  const double volume = cv->subdomain->volume;
  const int32_t k = I_arr[93];
  if (k >= 1 && k <= 3) return std::sqrt(volume / (a_arr[2 * k - 1] - a_arr[2 * k - 2]));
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
        const double v = f->crd[a] + shift * (a_arr[2 * a + 1] - a_arr[2 * a]);
        w.x[a][p] = v;
        w.lo[a] = std::min(w.lo[a], v);
        w.hi[a] = std::max(w.hi[a], v);
      }
      ++p;
    }
  }
  return 1;
}

// One box across a flat cloud, many along an elongated one; never more
// boxes along an axis than base cells.
void choose_box_counts(const double E[3], int32_t nb[3]) {
  const double x = 100.0 * E[0], y = 100.0 * E[1], z = 100.0 * E[2];
  auto set = [nb](int32_t a, int32_t b, int32_t c) {
    nb[0] = a;
    nb[1] = b;
    nb[2] = c;
  };
  if (x < E[1] && x < E[2]) set(1, 15, 15);
  if (y < E[0] && y < E[2]) set(15, 1, 15);
  if (z < E[0] && z < E[1]) set(15, 15, 1);
  if (x < E[2] && y < E[2]) set(1, 1, 100);
  if (x < E[1] && z < E[1]) set(1, 100, 1);
  if (y < E[0] && z < E[0]) set(100, 1, 1);
  for (int a = 0; a < 3; ++a) nb[a] = std::max(1, std::min(nb[a], nBase[a]));
}

// Box edges along one axis: boxes concentrate on the points' range.
void set_box_edges(double lo, double hi, double pmin, double pmax, int32_t nb, double* e) {
  e[0] = lo;
  e[nb] = hi;
  if (nb == 1) return;
  const double step = (hi - lo) / nb;
  const double l = pmin - 0.001 * (pmin - lo);
  const double u = pmax + 0.001 * (hi - pmax);
  auto fill = [e](int32_t from, int32_t to, double a, double b) {
    for (int32_t i = from; i <= to; ++i) e[i] = a + (b - a) * (i - from) / (to - from);
  };
  if (lo + step < pmin && hi - step > pmax && nb != 2) {
    fill(1, nb - 1, l, u);
  } else if (lo + step < pmin) {
    fill(1, nb, l, hi);
  } else if (hi - step <= pmax) {
    for (int32_t i = 1; i < nb; ++i) e[i] = lo + i * step;
  } else {
    fill(0, nb - 1, lo, u);
  }
  e[nb] = hi;
}

int32_t box_of_coordinate(const double* e, int32_t nb, double x) {
  if (x < e[0]) return 0;
  if (x >= e[nb]) return nb - 1;
  int32_t low = 0, high = nb;  // e[low] <= x < e[high]
  while (high - low > 1) {
    const int32_t mid = (low + high) / 2;
    (x >= e[mid] ? low : high) = mid;
  }
  return low;
}

int sort_points_into_boxes(WallBoxes& b, const WallPoints& w) {
  const auto nbox = static_cast<uint32_t>(b.boxes());
  const auto n = static_cast<uint32_t>(w.n);
  int32_t* fill = nullptr;
  if (!m_alloc_array_4a(nbox, &b.count, mem__3d_gap__NP_Wall_in_Box) ||
      !m_alloc_array_4a(nbox + 1, &b.first, mem__3d_gap__NP_Wall_in_Box) ||
      !m_alloc_array_4a(n, &b.box_of, mem__3d_gap__Index_of_box_for_WPoint) ||
      !m_alloc_array_4a(nbox, &fill, mem__3d_gap__countB))
    return 0;
  for (uint32_t p = 0; p < n; ++p) {
    int32_t i[3];
    for (int a = 0; a < 3; ++a) i[a] = box_of_coordinate(b.edges[a], b.nb[a], w.x[a][p]);
    b.box_of[p] = b.index(i[0], i[1], i[2]);
    b.count[b.box_of[p]] += 1;
  }
  for (uint32_t k = 0; k < nbox; ++k) b.first[k + 1] = b.first[k] + b.count[k];
  int ok = 1;
  for (int a = 0; a < 3 && ok; ++a) ok = m_alloc_array_8(n, &b.pts[a], mem__3d_gap__a);
  for (uint32_t p = 0; p < n && ok; ++p) {
    const int32_t k = b.box_of[p];
    const int32_t at = b.first[k] + fill[k]++;
    for (int a = 0; a < 3; ++a) b.pts[a][at] = w.x[a][p];
  }
  m_free(&fill);
  return ok;
}

double min_dist2_to_box_points(const WallBoxes& b, int32_t box, const double c[3], double best) {
  for (int32_t p = b.first[box]; p < b.first[box + 1]; ++p) {
    const double dx = b.pts[0][p] - c[0], dy = b.pts[1][p] - c[1], dz = b.pts[2][p] - c[2];
    best = std::min(best, dx * dx + dy * dy + dz * dz);
  }
  return best;
}

double get_minDist2_to_box(const WallBoxes& b, const int32_t i[3], const double c[3]) {
  double sum = 0.0;
  bool strictly_inside = true;
  for (int a = 0; a < 3; ++a) {
    const double lo = b.edges[a][i[a]], hi = b.edges[a][i[a] + 1];
    double d = 0.0;
    if (c[a] <= lo)
      d = lo - c[a];
    else if (c[a] >= hi)
      d = c[a] - hi;
    strictly_inside = strictly_inside && c[a] > lo && c[a] < hi;
    sum += d * d;
  }
  if (strictly_inside) {
    slv_printf("Error in get_wall_distance_CB(): get_minDist2_to_box():\n");
    slv_printf("(Expected outside point falls inside a box!)\n");
    return 0.0;
  }
  return sum;
}

// One box of a shell: opened only when it could hold a nearer point.
double get_wall_distance_CB(const WallBoxes& b, int32_t ix, int32_t iy, int32_t iz, const double c[3],
                            double best, bool* found) {
  const int32_t i[3] = {ix, iy, iz};
  for (int a = 0; a < 3; ++a)
    if (i[a] < 0 || i[a] >= b.nb[a]) return best;
  if (get_minDist2_to_box(b, i, c) >= best) return best;
  *found = true;
  const int32_t box = b.index(ix, iy, iz);
  return b.count[box] > 0 ? min_dist2_to_box_points(b, box, c, best) : best;
}

// Visits every box at Chebyshev distance r from the start box once.
double search_shell(const WallBoxes& b, const int32_t s[3], int32_t r, const double c[3], double best,
                    bool* found) {
  for (int32_t sign = -1; sign <= 1; sign += 2)
    for (int32_t iy = s[1] - r; iy <= s[1] + r; ++iy)
      for (int32_t iz = s[2] - r; iz <= s[2] + r; ++iz)
        best = get_wall_distance_CB(b, s[0] + sign * r, iy, iz, c, best, found);
  for (int32_t sign = -1; sign <= 1; sign += 2)
    for (int32_t ix = s[0] - r + 1; ix <= s[0] + r - 1; ++ix)
      for (int32_t iy = s[1] - r; iy <= s[1] + r; ++iy)
        best = get_wall_distance_CB(b, ix, iy, s[2] + sign * r, c, best, found);
  for (int32_t sign = -1; sign <= 1; sign += 2)
    for (int32_t ix = s[0] - r + 1; ix <= s[0] + r - 1; ++ix)
      for (int32_t iz = s[2] - r + 1; iz <= s[2] + r - 1; ++iz)
        best = get_wall_distance_CB(b, ix, s[1] + sign * r, iz, c, best, found);
  return best;
}

double nearest_wall_point2(const WallBoxes& b, const double c[3]) {
  int32_t s[3];
  int32_t rmax = 0;
  for (int a = 0; a < 3; ++a) {
    s[a] = box_of_coordinate(b.edges[a], b.nb[a], c[a]);
    rmax = std::max(rmax, std::max(s[a], b.nb[a] - s[a] - 1));
  }
  const int32_t start = b.index(s[0], s[1], s[2]);
  double best = b.count[start] > 0 ? min_dist2_to_box_points(b, start, c, b.far2) : b.far2;
  for (int32_t r = 1; r <= rmax; ++r) {
    bool found = false;
    best = search_shell(b, s, r, c, best, &found);
    if (!found) break;
  }
  return best;
}

// A cell at a wall: half its brick's extent across the wall.
const FACE_W* first_real_wall(const CV* cv) {
  for (int k = 0; k < cv->n_fw; ++k)
    if (wall_type(cv->fw[k]) < 0) return cv->fw[k];
  return nullptr;
}

void calc_wall_dist_cv(const WallBoxes& b) {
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
    wall_dist[j] = std::sqrt(nearest_wall_point2(b, c));
    if (wall_dist[j] == 0.0) wall_dist[j] = 0.5 * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  }
  TerminalMessage(kMsgWallDistanceDone);
}

int search_wall_distances(const double lo[3], const double hi[3]) {
  WallPoints w;
  WallBoxes b;
  if (!collect_wall_points(w, lo, hi)) return 0;
  const double extent[3] = {w.hi[0] - w.lo[0], w.hi[1] - w.lo[1], w.hi[2] - w.lo[2]};
  choose_box_counts(extent, b.nb);
  b.far2 = 0.0;
  for (int a = 0; a < 3; ++a) {
    b.far2 += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    if (!m_alloc_array_8(static_cast<uint32_t>(b.nb[a] + 1), &b.edges[a], mem__3d_gap__XBox)) return 0;
    set_box_edges(lo[a], hi[a], w.lo[a], w.hi[a], b.nb[a], b.edges[a]);
  }
  b.far2 *= 2.0;
  if (!sort_points_into_boxes(b, w)) return 0;
  calc_wall_dist_cv(b);
  return 1;
}

}  // namespace

int calc_wall_distance() {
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
