// The triangle-brick scanner. See w_sec6.h.
#include "common/mesh/w_sec6.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"

namespace {

// The four children of a refined brick that touch its side s.
const int kChildrenOnSide[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5},
                                   {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};

constexpr double kEps23 = 1.0 / 8388608.0;          // 2^-23
constexpr double kEps52 = 1.0 / 4503599627370496.0;  // 2^-52

double domain_min(int a) { return BasePlanes[a][0]; }
double domain_max(int a) { return BasePlanes[a][nBase[a]]; }

// Index of the base line at or below x (bisection), clamped to the grid.
int32_t base_line_below(int a, double x) {
  int32_t lo = 0, hi = nBase[a];
  if (x <= BasePlanes[a][0]) return 0;
  if (x >= BasePlanes[a][hi]) return hi - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    (BasePlanes[a][mid] <= x ? lo : hi) = mid;
  }
  return lo;
}

bool near(double x, double line, double tol) { return std::fabs(x - line) <= tol; }

// The sign that moves a triangle on a domain plane into the domain.
double shift_sign(const double n[3], const double c[3], double tol) {
  for (int k = 0; k < 3; ++k) {
    const double limit = k == 0 ? kEps23 : kEps52;
    if (std::fabs(std::fabs(n[k]) - 1.0) > limit) continue;
    if (near(c[k], domain_min(k), tol + kEps52)) return n[k] < 0 ? -1.0 : 1.0;
    if (near(c[k], domain_max(k), tol + kEps52) && n[k] > 0) return -1.0;
    return 1.0;
  }
  return 1.0;
}

void triangle_box(const double t[9], double box[6]) {
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = std::fmin(t[a], std::fmin(t[3 + a], t[6 + a]));
    box[2 * a + 1] = std::fmax(t[a], std::fmax(t[3 + a], t[6 + a]));
  }
}

bool inside_closed(const double p[3], const double b[6]) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < b[2 * a] || p[a] > b[2 * a + 1]) return false;
  }
  return true;
}

using Item = CTriangleBrickScanner::Item;

// Appends a point to the item's piece; a point the piece already holds
// (a carried-over point found again, a vertex on a brick edge) keeps its
// index. -1 when the piece is full.
int32_t add_point(Item* item, const double p[3]) {
  for (int32_t i = 0; i < item->n_points; ++i) {
    const double* q = item->points[i];
    if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) return i;
  }
  if (item->n_points >= 24) return -1;
  std::memcpy(item->points[item->n_points], p, 3 * sizeof(double));
  return item->n_points++;
}

// The edge of the brick across axis `axis` that lies where edge e lies in
// this brick (its corners with that axis' bit flipped).
int matching_edge(int e, int axis) {
  const int bit = 1 << axis;
  const int c0 = kEdgeCorners[e][0] ^ bit, c1 = kEdgeCorners[e][1] ^ bit;
  for (int f = 0; f < 12; ++f) {
    if (kEdgeCorners[f][0] == c0 && kEdgeCorners[f][1] == c1) return f;
  }
  return -1;
}

// The edge of `to` on side `side` whose line holds p (p's two coordinates
// off the edge's axis equal the edge's), or -1.
int edge_through(const Item& to, int side, int axis, const double p[3]) {
  for (int f : kSideEdges[side]) {
    if (kEdgeAxis[f] != axis) continue;
    const double* c = to.corners[kEdgeCorners[f][0]];
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    if (c[u] == p[u] && c[v] == p[v]) return f;
  }
  return -1;
}

// Hands the points that `from` knows on its side s to the leaf `to` across
// it: the side's crossings go to the opposite side; the piercing points of
// the side's edges go to the matching edges, where "no crossing" also holds
// for a brick of the same level; between levels only a point whose edge
// lies on an edge of the coarser brick is handed on.
void carry_over(const Item& from, int s, Item* to) {
  const int opposite = s ^ 1;
  const int32_t code = from.side_codes[s];
  if (code >= 0) {
    const int32_t first = add_point(to, from.points[code & 255]);
    to->side_codes[opposite] = first;
    if (code >= 256 && first >= 0) {
      const int32_t second = add_point(to, from.points[code >> 8]);
      if (second >= 0 && second != first) to->side_codes[opposite] += 256 * second;
    }
  }
  const bool sameLevel = from.brick->level == to->brick->level;
  for (int e : kSideEdges[s]) {
    const int32_t edgeCode = from.edge_codes[e];
    if (edgeCode < 0 && !(sameLevel && edgeCode == -1)) continue;
    const int f = sameLevel ? matching_edge(e, s / 2)
                            : edge_through(*to, opposite, kEdgeAxis[e], from.points[edgeCode]);
    if (f < 0) continue;
    to->edge_codes[f] = edgeCode < 0 ? -1 : add_point(to, from.points[edgeCode]);
  }
}

}  // namespace

void CTriangleBrickScanner::Clear() {
  m_free(&m_stamps);
  m_n_stamps = 0;
  m_stamp = 0;
  m_items.clear();
  m_previous.clear();
  m_next = 0;
  current = nullptr;
  m_finished = true;
}

// The amount by which an axis-aligned triangle on (or beyond) a mesh plane
// moves along its normal; 0 when it stays.
void CTriangleBrickScanner::ShiftAxisAligned() {
  for (int k : {2, 0, 1}) {
    if (std::fabs(std::fabs(m_normal[k]) - 1.0) > m_tol) continue;
    const double v[3] = {m_tri[k], m_tri[3 + k], m_tri[6 + k]};
    double amount = 0.0;
    if (v[0] > domain_max(k) && v[1] > domain_max(k) && v[2] > domain_max(k)) {
      const double e = std::fmax(v[0], std::fmax(v[1], v[2])) - domain_max(k);
      amount = e >= m_tol ? e + m_tol : m_tol;
    } else if (v[0] < domain_min(k) && v[1] < domain_min(k) && v[2] < domain_min(k)) {
      const double e = domain_min(k) - std::fmin(v[0], std::fmin(v[1], v[2]));
      amount = e >= m_tol ? e + m_tol : m_tol;
    } else {
      const int32_t i = base_line_below(k, v[0]);
      const double lo = BasePlanes[k][i], hi = BasePlanes[k][i + 1];
      if (near(v[0], lo, m_tol) || near(v[0], hi, m_tol)) {
        amount = m_tol;
      } else {
        const double step = (hi - lo) / static_cast<double>(int64_t{1} << MaxLevel);
        const auto cell = [&](double x) { return static_cast<int64_t>(std::floor((x - lo) / step)); };
        const int64_t c0 = cell(v[0]);
        if (c0 == cell(v[1]) && c0 == cell(v[2]) &&
            (near(v[0], lo + c0 * step, m_tol) || near(v[0], lo + (c0 + 1) * step, m_tol))) {
          amount = m_tol;
        }
      }
    }
    if (amount == 0.0) return;
    double c[3];
    for (int a = 0; a < 3; ++a) c[a] = (m_tri[a] + m_tri[3 + a] + m_tri[6 + a]) / 3.0;
    const double s = shift_sign(m_normal, c, m_tol);
    for (int p = 0; p < 3; ++p)
      for (int a = 0; a < 3; ++a) m_tri[3 * p + a] += s * amount * m_normal[a];
    triangle_box(m_tri, m_box);
    return;
  }
}

bool CTriangleBrickScanner::Prepare(const double triangle[9]) {
  std::memcpy(m_tri, triangle, sizeof m_tri);
  if (calc_triangle_normal(m_tri, m_normal) == nullptr) return false;
  m_axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (std::fabs(m_normal[a]) > std::fabs(m_normal[m_axis])) m_axis = a;
  }
  triangle_box(m_tri, m_box);
  double longest = 0.0;
  for (int e = 0; e < 3; ++e) {
    double d2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double d = m_tri[3 * ((e + 1) % 3) + a] - m_tri[3 * e + a];
      d2 += d * d;
    }
    longest = std::fmax(longest, std::sqrt(d2));
  }
  m_tol = 1e-7 * longest;
  for (int32_t i = 0; i < nBase[m_axis]; ++i) {
    m_tol = std::fmin(m_tol, 1e-4 * (BasePlanes[m_axis][i + 1] - BasePlanes[m_axis][i]));
  }
  ShiftAxisAligned();
  calc_triangle_bary_coefs(m_tri, m_axis, m_rows);
  if (m_stamps == nullptr) {
    m_n_stamps = renumber_bricks();
    m_stamps = static_cast<int16_t*>(m_calloc(static_cast<uint32_t>(m_n_stamps) + 1, sizeof(int16_t),
                                              mem__w_sec6__mid_marker));
    if (m_stamps == nullptr) return false;
  }
  if (++m_stamp == 0) {
    std::memset(m_stamps, 0, static_cast<size_t>(m_n_stamps) * sizeof(int16_t));
    m_stamp = 1;
  }
  return true;
}

BRICK* CTriangleBrickScanner::FirstBrick() const {
  double c[3];
  for (int a = 0; a < 3; ++a) c[a] = (m_tri[a] + m_tri[3 + a] + m_tri[6 + a]) / 3.0;
  SPointLookup where;
  if (BRICK* b = find_brick_by_point(c, &where)) return b;
  double domain[6];
  for (int a = 0; a < 3; ++a) {
    domain[2 * a] = domain_min(a);
    domain[2 * a + 1] = domain_max(a);
  }
  for (int v = 0; v < 3; ++v) {
    if (inside_closed(&m_tri[3 * v], domain)) return find_brick_by_point(&m_tri[3 * v], &where);
  }
  // A domain edge that pierces the triangle.
  for (int e = 0; e < 12; ++e) {
    const int k = kEdgeAxis[e], c0 = kEdgeCorners[e][0];
    double a[3] = {domain[c0 & 1], domain[2 + ((c0 >> 1) & 1)], domain[4 + ((c0 >> 2) & 1)]};
    const double len = domain[2 * k + 1] - domain[2 * k];
    const double den = len * m_normal[k];
    if (den == 0.0) continue;
    double t = 0.0;
    for (int q = 0; q < 3; ++q) t += (m_tri[q] - a[q]) * m_normal[q];
    t /= den;
    if (t < 0.0 || t > 1.0) continue;
    a[k] += t * len;
    if (is_point_in_triangle(a, m_rows, m_axis)) return find_brick_by_point(a, &where);
  }
  // A triangle edge that crosses a domain face.
  for (int e = 0; e < 3; ++e) {
    const double* p = &m_tri[3 * e];
    const double* q = &m_tri[3 * ((e + 1) % 3)];
    for (int s = 0; s < 6; ++s) {
      const int k = s / 2;
      if (q[k] == p[k]) continue;
      const double r = (domain[s] - p[k]) / (q[k] - p[k]);
      if (r < 0.0 || r > 1.0) continue;
      double x[3];
      for (int a = 0; a < 3; ++a) x[a] = p[a] + r * (q[a] - p[a]);
      x[k] = domain[s];
      if (inside_closed(x, domain)) return find_brick_by_point(x, &where);
    }
  }
  return nullptr;
}

bool CTriangleBrickScanner::Stamped(const BRICK* brick) const {
  return brick->cell >= 0 && brick->cell < m_n_stamps && m_stamps[brick->cell] == m_stamp;
}

// A scanner kept across a change of the mesh meets cell numbers beyond the
// buffer made for the old mesh: the buffer grows (new markers zero, which
// no generation uses), since an unmarked brick would be walked again.
bool CTriangleBrickScanner::CoverCell(int32_t cell) {
  if (cell < m_n_stamps) return true;
  const int32_t count = std::max(cell + 1, m_n_stamps + m_n_stamps / 2);
  auto* grown = static_cast<int16_t*>(
      m_calloc(static_cast<uint32_t>(count) + 1, sizeof(int16_t), mem__w_sec6__mid_marker));
  if (grown == nullptr) return false;
  std::memcpy(grown, m_stamps, static_cast<size_t>(m_n_stamps) * sizeof(int16_t));
  m_free(&m_stamps);
  m_stamps = grown;
  m_n_stamps = count;
  return true;
}

void CTriangleBrickScanner::Append(BRICK* brick) {
  if (Stamped(brick)) return;
  if (brick->cell >= 0 && !CoverCell(brick->cell)) {
    m_items.clear();
    m_grow_failed = true;
  }
  if (brick->cell >= 0 && brick->cell < m_n_stamps) m_stamps[brick->cell] = m_stamp;
  Item item{};
  item.brick = brick;
  brick->get_bounds(item.bounds);
  for (int c = 0; c < 8; ++c) {
    item.corners[c][0] = item.bounds[c & 1];
    item.corners[c][1] = item.bounds[2 + ((c >> 1) & 1)];
    item.corners[c][2] = item.bounds[4 + ((c >> 2) & 1)];
  }
  for (int32_t& code : item.side_codes) code = -2;
  for (int32_t& code : item.edge_codes) code = -2;
  if (m_grow_failed) return;
  try {
    // A scan's batches grow to a few hundred bricks: room for the usual
    // batch at once spares the doubling steps of both batch arrays.
    if (m_items.capacity() == 0) m_items.reserve(kFirstBatchRoom);
    m_items.push_back(item);
  } catch (const std::bad_alloc&) {
    // A batch that cannot grow is dropped, which ends the scan.
    m_items.clear();
    m_grow_failed = true;
  }
}

// The leaves of a refined neighbour that touch its side `side`.
void CTriangleBrickScanner::AppendTouching(BRICK* brick, int side) {
  if (brick->is_leaf()) {
    Append(brick);
    return;
  }
  for (int c : kChildrenOnSide[side]) AppendTouching(&brick->next[c], side);
}

void CTriangleBrickScanner::ComputePoints(Item* item) const {
  for (int v = 0; v < 3; ++v) {
    if (inside_closed(&m_tri[3 * v], item->bounds)) add_point(item, &m_tri[3 * v]);
  }
  for (int e = 0; e < 12; ++e) {
    if (item->edge_codes[e] != -2) continue;
    item->edge_codes[e] = -1;
    const int k = kEdgeAxis[e];
    const double* a = item->corners[kEdgeCorners[e][0]];
    const double* b = item->corners[kEdgeCorners[e][1]];
    const double den = (b[k] - a[k]) * m_normal[k];
    if (den == 0.0) continue;
    double t = 0.0;
    for (int q = 0; q < 3; ++q) t += (m_tri[q] - a[q]) * m_normal[q];
    t /= den;
    if (t < 0.0 || t > 1.0) continue;
    double p[3] = {a[0], a[1], a[2]};
    p[k] = a[k] + t * (b[k] - a[k]);
    if (is_point_in_triangle(p, m_rows, m_axis)) item->edge_codes[e] = add_point(item, p);
  }
  for (int e = 0; e < 3; ++e) {
    const double* p = &m_tri[3 * e];
    const double* q = &m_tri[3 * ((e + 1) % 3)];
    for (int s = 0; s < 6; ++s) {
      const int k = s / 2;
      if (item->side_codes[s] >= 256 || q[k] == p[k]) continue;
      const double r = (item->bounds[s] - p[k]) / (q[k] - p[k]);
      if (r < 0.0 || r > 1.0) continue;
      double x[3];
      for (int a = 0; a < 3; ++a) x[a] = p[a] + r * (q[a] - p[a]);
      x[k] = item->bounds[s];
      if (!inside_closed(x, item->bounds)) continue;
      const int32_t at = add_point(item, x);
      if (at < 0 || at == item->side_codes[s]) continue;  // a carried-over crossing found again
      item->side_codes[s] = item->side_codes[s] < 0 ? at : item->side_codes[s] + 256 * at;
    }
  }
  for (int32_t& code : item->side_codes) {
    if (code == -2) code = -1;
  }
}

bool CTriangleBrickScanner::Start(const double triangle[9]) {
  m_items.clear();
  m_previous.clear();
  m_next = 0;
  current = nullptr;
  m_finished = true;
  m_grow_failed = false;
  if (BaseBricks == nullptr || !Prepare(triangle)) return false;
  BRICK* first = FirstBrick();
  if (first == nullptr) return false;
  Append(first);
  for (Item& item : m_items) ComputePoints(&item);
  m_finished = false;
  return true;
}

bool CTriangleBrickScanner::StartFloat(const float triangle[9]) {
  double t[9];
  for (int i = 0; i < 9; ++i) t[i] = triangle[i];
  return Start(t);
}

// Follows every side that the previous batch's pieces reach.
bool CTriangleBrickScanner::NextBatch() {
  m_previous.swap(m_items);
  m_items.clear();
  m_next = 0;
  for (const Item& item : m_previous) {
    for (int s = 0; s < 6; ++s) {
      bool reached = item.side_codes[s] >= 0;
      for (int e : kSideEdges[s]) reached = reached || item.edge_codes[e] >= 0;
      if (!reached) continue;
      BRICK* n = item.brick->get_neighbour(s);
      if (n == nullptr) continue;
      if (!n->is_leaf()) {
        AppendTouching(n, s ^ 1);
      } else if (!Stamped(n)) {
        Append(n);
        carry_over(item, s, &m_items.back());
      }
    }
  }
  for (Item& item : m_items) ComputePoints(&item);
  return !m_items.empty();
}

bool CTriangleBrickScanner::Next() {
  while (!m_finished) {
    if (m_next >= m_items.size() && !NextBatch()) {
      m_finished = true;
      current = nullptr;
      return false;
    }
    const Item& item = m_items[m_next++];
    if (item.n_points > 0) {
      current = &item;
      return true;
    }
  }
  return false;
}
