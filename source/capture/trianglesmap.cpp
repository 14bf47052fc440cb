// The capture's triangle map and its surface measures in a brick.
#include "capture/trianglesmap.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "common/geometry/c_triangles_connector.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_solver_log.h"

namespace {

// Answers geometric questions about a triangulated surface inside mesh bricks: which triangles
// meet a brick, how much their normals spread, how far the surface leaves a plane, and where rays
// hit it. Init stores the triangles and derives normal, dominant axis and barycentric
// coefficients; Setup then prepares a search tree or a list of triangles per base cell. The brick
// queries fetch candidates from either structure into one shared list, m_list, and the measures
// work on that list, whole or split into connected groups. Since another query overwrites the
// list, methods that need it for longer take a copy. These queries change members, so one map
// cannot serve several threads at once.
const char kModule[] = "trianglesmap";
constexpr double kShortEdge = 1.1920928955078125e-7;
constexpr double kTinyNormal = 2.220446049250313e-16;

using Vec = std::array<double, 3>;

Vec sub(const double* a, const double* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Brick corners (bit 0 high x, bit 1 high y, bit 2 high z) and edges.
struct SEdge {
  int c0, c1, axis;
};
// The order of the edges is part of the contract: kSideEdges in FacePierced refers to them by
// index.
constexpr SEdge kEdges[12] = {{0, 4, 2}, {2, 6, 2}, {1, 5, 2}, {3, 7, 2}, {0, 1, 0}, {4, 5, 0},
                              {2, 3, 0}, {6, 7, 0}, {0, 2, 1}, {1, 3, 1}, {4, 6, 1}, {5, 7, 1}};

// Corner 5 has bits 0 and 2 set, so it takes the high x, the low y and the high z.
Vec corner(const double box[6], int c) {
  return {box[(c & 1) ? 1 : 0], box[(c & 2) ? 3 : 2], box[(c & 4) ? 5 : 4]};
}

// The triangle clipped to the box: the polygon's points.
std::vector<Vec> clip_triangle_box(const double* triangle, const double box[6]) {
  // Starts from the whole triangle and cuts it by the six sides in turn, each cut working on the
  // polygon the previous one left. It ends early once nothing remains.
  std::vector<Vec> poly = {{triangle[0], triangle[1], triangle[2]},
                           {triangle[3], triangle[4], triangle[5]},
                           {triangle[6], triangle[7], triangle[8]}};
  for (int side = 0; side < 6 && !poly.empty(); ++side) {
    const int axis = side / 2;
    const double bound = box[side];
    const double sign = side % 2 == 0 ? 1.0 : -1.0;  // inside: sign * (x - bound) >= 0
    std::vector<Vec> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Vec& a = poly[i];
      const Vec& b = poly[(i + 1) % poly.size()];
      const double da = sign * (a[static_cast<size_t>(axis)] - bound);
      const double db = sign * (b[static_cast<size_t>(axis)] - bound);
      // Points exactly on a side are kept, so a triangle that only touches the box can leave a
      // polygon without area. Callers must cope with that.
      if (da >= 0.0) out.push_back(a);
      // The ends lie on different sides, so da - db cannot be zero. With da = 1 and db = -3 the
      // crossing lies at t = 0.25 from a.
      if ((da >= 0.0) != (db >= 0.0)) {
        const double t = da / (da - db);
        out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
      }
    }
    poly.swap(out);
  }
  return poly;
}

// The largest-area triangle's cross product among the candidates, with the
// point it was formed at; false when every candidate is degenerate.
bool widest_plane(const std::vector<Vec>& points, bool averaged, Vec* normal, Vec* origin) {
  // best holds the squared length of the cross product, which spares a root per candidate; the
  // root is taken once at the end to normalise.
  double best = 0.0;
  const size_t c = points.size();
  auto consider = [&](size_t i, const Vec& a, const Vec& b) {
    const Vec n = cross(sub(a.data(), points[i].data()), sub(b.data(), points[i].data()));
    if (dot(n, n) > best) {
      best = dot(n, n);
      *normal = n;
      *origin = points[i];
    }
  };
  for (size_t i = 0; i < c; ++i) {
    // Without averaging, the candidates share points 0 and 1 and differ in the third. Otherwise
    // each point is combined with neighbouring pairs of the others: with 4 points, point 0 gets
    // the pairs (1,2) and (2,3).
    if (!averaged) consider(i, points[0], points[1]);
    else
      for (size_t k = i + 2; k <= c + i - 1; ++k) consider(i, points[(k - 1) % c], points[k % c]);
  }
  if (best <= 0.0) return false;
  const double length = std::sqrt(best);
  for (double& v : *normal) v /= length;
  return true;
}

// True when the triangle lies beyond one of the box's sides by more than
// rounding can carry any of the witnesses in triangle_meets_box across: each
// is within a few units of the last place of the larger coordinates of a
// point of the triangle, and the gap asked for is a billionth of them.
bool clear_of_box(const double box[6], const double* t) {
  double scale = 0.0;
  for (int i = 0; i < 9; ++i) scale = std::max(scale, std::fabs(t[i]));
  for (int i = 0; i < 6; ++i) scale = std::max(scale, std::fabs(box[i]));
  // The gap grows with the coordinates: where the largest is 10, a triangle must clear the box by
  // more than 1e-8 before the exact tests are skipped.
  const double gap = 1e-9 * scale;
  for (int a = 0; a < 3; ++a) {
    const double low = std::min({t[a], t[3 + a], t[6 + a]}), high = std::max({t[a], t[3 + a], t[6 + a]});
    if (high < box[2 * a] - gap || low > box[2 * a + 1] + gap) return true;
  }
  return false;
}

}  // namespace

// The axis a triangle lies flat across (its three coordinates on it
// equal), or -1.
int flat_axis(const double* t) {
  // The comparison is exact on purpose: triangle_meets_box leaves out whole axes for a flat
  // triangle, which would be wrong for one that is only nearly flat.
  for (int a = 0; a < 3; ++a)
    if (t[a] == t[3 + a] && t[a] == t[6 + a]) return a;
  return -1;
}

// Looks for a witness in rising order of cost: a vertex in the box, a box edge piercing the
// triangle, a triangle edge crossing a side. first_axis changes only the order in which the axes
// are tried, not the answer; the axis most nearly along the normal is the likeliest to hit early.
bool triangle_meets_box(const double box[6], const double* t, int first_axis) {
  if (clear_of_box(box, t)) return false;
  for (int v = 0; v < 3; ++v) {
    const double* q = t + 3 * v;
    if (q[0] >= box[0] && q[0] <= box[1] && q[1] >= box[2] && q[1] <= box[3] && q[2] >= box[4] && q[2] <= box[5])
      return true;
  }
  // A triangle flat across axis f is seen edge-on along the other axes: its
  // projection there has a zero determinant, so only the lines along f can
  // pierce it. Its edges never cross a side across f, and they cross the
  // other sides at its own coordinate on f, which must lie strictly inside.
  const int flat = flat_axis(t);
  for (int step = 0; step < 3; ++step) {
    // first_axis 2 gives the order 2, 0, 1; a value outside 0 to 2 gives 0, 1, 2.
    const int k = (first_axis >= 0 && first_axis < 3 ? first_axis + step : step) % 3;
    if (flat >= 0 && k != flat) continue;
    for (int c = 0; c < 8; ++c) {
      // The low and the high corner along k lie on the same line, so taking just the low ones
      // leaves four lines per axis.
      if ((c >> k) & 1) continue;
      const double corner[3] = {box[c & 1], box[2 + ((c >> 1) & 1)], box[4 + ((c >> 2) & 1)]};
      double hit[3];
      // The line has no ends, so the hit must also fall between the box's two sides across k to
      // lie on the edge itself.
      if (axis_line_hits_triangle(corner, k, t, hit) && hit[k] >= box[2 * k] && hit[k] <= box[2 * k + 1])
        return true;
    }
  }
  if (flat >= 0 && !(t[flat] > box[2 * flat] && t[flat] < box[2 * flat + 1])) return false;
  for (int e = 0; e < 3; ++e)
    for (int side = 0; side < 6; ++side) {
      if (side / 2 == flat) continue;
      double p[3];
      if (segment_box_side_crossing(box, side / 2, side % 2, t + 3 * e, t + 3 * ((e + 1) % 3), p)) return true;
    }
  return false;
}

STrianglesGrouping TrianglesGrouping;

// The limit itself still uses the grid; the tree starts one triangle above it. Bit 4 of the flags
// forces the tree for any count.
bool triangles_map_uses_tree(int64_t n, int32_t flags) {
  return 9 * n > 9 * int64_t{TRIANGLES_MAP_GRID_LIMIT} || (flags & 4) != 0;
}

// Forms the normal at the vertex whose angle is nearest to a right angle, where the cross product
// suffers least from rounding. For (0,0,0), (4,0,0), (0,3,0) the first vertex scores 0, its cross
// product is (0,0,12), and the normal is (0,0,1).
void TrianglesMap::CalcNormal(const double* triangle, double normal[3]) {
  int best = -1;
  double best_score = 0.0;
  for (int i = 0; i < 3; ++i) {
    const Vec e1 = sub(triangle + 3 * ((i + 1) % 3), triangle + 3 * i);
    const Vec e2 = sub(triangle + 3 * ((i + 2) % 3), triangle + 3 * i);
    const double l1 = std::sqrt(dot(e1, e1)), l2 = std::sqrt(dot(e2, e2));
    // Skips vertices with a very short edge, which also keeps the division below away from zero.
    if (l1 < kShortEdge || l2 < kShortEdge) continue;
    const double score = std::abs(dot(e1, e2)) / (l1 * l2);
    if (best < 0 || score < best_score) best = i, best_score = score;
  }
  // The answer for a degenerate triangle. It is not of unit length, but no component is zero.
  normal[0] = normal[1] = normal[2] = 1.0 / 3.0;
  if (best < 0) return;
  const Vec n = cross(sub(triangle + 3 * ((best + 1) % 3), triangle + 3 * best),
                      sub(triangle + 3 * ((best + 2) % 3), triangle + 3 * best));
  const double length = std::sqrt(dot(n, n));
  if (length <= kTinyNormal) return;
  for (int k = 0; k < 3; ++k) normal[k] = n[static_cast<size_t>(k)] / length;
}

// Assigning a fresh map also drops the hash, the links and the remembered link failure, so nothing
// derived from the old triangles survives.
void TrianglesMap::Clear() { *this = TrianglesMap(); }

// The map is cleared before the triangles are copied, so the argument must not point into this
// map's own array. A negative count is taken as zero.
void TrianglesMap::Init(const double* triangles, int32_t n) {
  Clear();
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  m_triangles.assign(triangles, triangles + 9 * count);
  m_normals.assign(3 * count, 0.0);
  m_tr_matrixes.assign(9 * count, 0.0);
  m_planes.assign(count, 0);
  for (size_t t = 0; t < count; ++t) {
    // The three steps build on each other: the dominant axis comes from the normal, and the
    // coefficients need that axis.
    CalcNormal(&m_triangles[9 * t], &m_normals[3 * t]);
    m_planes[t] = get_max_abs_index(&m_normals[3 * t], 3);
    calc_triangle_bary_coefs(&m_triangles[9 * t], m_planes[t], &m_tr_matrixes[9 * t]);
  }
  m_far_x = FarthestX();
}

double TrianglesMap::FarthestX() const {
  // With no triangles the result stays at -DBL_MAX, so the maximum taken in IsInside falls back to
  // the point's own x.
  double far = -DBL_MAX;
  for (size_t i = 0; i < m_triangles.size(); i += 3) far = std::max(far, m_triangles[i]);
  return far;
}

bool TrianglesMap::MeetsBox(int32_t t, const double box[6]) const {
  const size_t at = static_cast<size_t>(t);
  // Hands over the normal's dominant axis as the first to try, because lines along it see the
  // triangle at its widest.
  return triangle_meets_box(box, &m_triangles[9 * at], m_planes[at]);
}

bool TrianglesMap::Setup(int32_t flags) {
  const int32_t n = Count();
  slv_printf("\tTriangles num=%d\n", n);
  m_use_adt = triangles_map_uses_tree(n, flags);
  // The bounds start inverted so that the first coordinate sets both. With no triangles they stay
  // inverted and are logged that way.
  double box[6] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
  for (size_t i = 0; i < m_triangles.size(); ++i) {
    const size_t a = i % 3;
    box[2 * a] = std::min(box[2 * a], m_triangles[i]);
    box[2 * a + 1] = std::max(box[2 * a + 1], m_triangles[i]);
  }
  slv_printf("\tTriangles box={%g  ,%g  ,%g  ,%g  ,%g  ,%g  }\n", box[0], box[1], box[2], box[3], box[4], box[5]);
  if (m_use_adt) {
    // a failed build leaves an empty tree, which answers no triangle
    m_adt.Create(m_triangles.data(), m_normals.data(), n);
    slv_printf("\t\tADT hash size is %d bytes\n",
               static_cast<int32_t>((m_adt.CodeCount() + 4 * m_adt.NodeCount() + 4) * 2));
    return m_ready = true;
  }
  // Without bit 1 or without base planes no lists are built, yet the map counts as ready.
  if ((flags & 1) == 0 || BasePlanes[0] == nullptr) return m_ready = true;
  const size_t cells = static_cast<size_t>(nBase[0]) * nBase[1] * nBase[2];
  // Each triangle's base cells on the pool's threads, a triangle to a
  // thread; the lists are joined in triangle order.
  std::vector<std::vector<SCellTriangle>> per_triangle(static_cast<size_t>(n));
  // Each task writes only its own triangle's list, so no lock is needed and the joined order does
  // not depend on the threads.
  parallel_groups(n, [&](int64_t t) { BaseCellsOf(static_cast<int32_t>(t), &per_triangle[static_cast<size_t>(t)]); });
  std::vector<SCellTriangle> pairs;  // (base cell, triangle)
  size_t total = 0;
  for (const auto& list : per_triangle) total += list.size();
  pairs.reserve(total);
  for (auto& list : per_triangle) {
    pairs.insert(pairs.end(), list.begin(), list.end());
    // Swapping with an empty vector gives the memory back at once, so the separate lists and the
    // joined one do not both stay at full size.
    std::vector<SCellTriangle>().swap(list);
  }
  HashFromPairs(cells, pairs);
  const int64_t entries = static_cast<int64_t>(pairs.size());
  slv_printf("\t\t3d-hash size is %d bytes\n", static_cast<int32_t>((static_cast<int64_t>(cells) + entries) * 4 + 8));
  return m_ready = true;
}

void TrianglesMap::BaseCellsOf(int32_t t, std::vector<SCellTriangle>* out) const {
  int32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const double* tr = &m_triangles[9 * static_cast<size_t>(t)];
    const double mn = std::min({tr[a], tr[3 + a], tr[6 + a]}), mx = std::max({tr[a], tr[3 + a], tr[6 + a]});
    const double* lines = BasePlanes[a];
    lo[a] = std::max<int32_t>(0, static_cast<int32_t>(std::upper_bound(lines, lines + nBase[a] + 1, mn) - lines) - 1);
    hi[a] = std::min<int32_t>(nBase[a] - 1, static_cast<int32_t>(std::lower_bound(lines, lines + nBase[a] + 1, mx) - lines));
  }
  for (int32_t k = lo[2]; k <= hi[2]; ++k)
    for (int32_t j = lo[1]; j <= hi[1]; ++j)
      for (int32_t i = lo[0]; i <= hi[0]; ++i) {
        const double cell[6] = {BasePlanes[0][i], BasePlanes[0][i + 1], BasePlanes[1][j],
                                BasePlanes[1][j + 1], BasePlanes[2][k], BasePlanes[2][k + 1]};
        if (!MeetsBox(t, cell)) continue;
        // Cells are numbered with x fastest: in a 4 by 3 by 2 grid, i = 1, j = 2, k = 1 gives
        // (1*3+2)*4+1 = 21. BaseCellOf and the record methods must use the same formula.
        out->emplace_back(static_cast<int32_t>((static_cast<size_t>(k) * nBase[1] + j) * nBase[0] + i), t);
      }
}

// A counting sort that keeps the order of the pairs within a cell. For three cells and pairs in
// cells 0, 2, 2 the starts become 0, 1, 1, 3: cell 1 is empty and cell 2 owns entries 1 and 2.
void TrianglesMap::HashFromPairs(size_t cells, const std::vector<SCellTriangle>& pairs) {
  m_hash_start.assign(cells + 1, 0);
  for (const auto& [cell, t] : pairs) ++m_hash_start[static_cast<size_t>(cell) + 1];
  for (size_t c = 0; c < cells; ++c) m_hash_start[c + 1] += m_hash_start[c];
  m_hash_entries.assign(pairs.size(), 0);
  // A copy of the starts serves as moving write positions, because m_hash_start itself must stay
  // intact for lookups.
  std::vector<int32_t> next(m_hash_start.begin(), m_hash_start.end() - 1);
  for (const auto& [cell, t] : pairs) m_hash_entries[static_cast<size_t>(next[static_cast<size_t>(cell)]++)] = t;
}

// Lists concatenated with i outermost and k innermost; ends indexed with i
// fastest, as the base cells are.
void TrianglesMap::HashRecord(int32_t shape[3], std::vector<int32_t>* ends, std::vector<int32_t>* lists) const {
  // Without built lists the record has shape 0, 0, 0 and no ends, the form that HashFromRecord
  // accepts as empty.
  const bool built = HashCells() != 0;
  for (int a = 0; a < 3; ++a) shape[a] = built ? nBase[a] : 0;
  ends->assign(HashCells(), 0);
  lists->reserve(m_hash_entries.size());
  for (int32_t i = 0; i < shape[0]; ++i)
    for (int32_t j = 0; j < shape[1]; ++j)
      for (int32_t k = 0; k < shape[2]; ++k) {
        const size_t cell = (static_cast<size_t>(k) * shape[1] + j) * shape[0] + i;
        // The ends are positions in the whole output vector, so lists has to be empty when passed
        // in.
        lists->insert(lists->end(), CellBegin(cell), CellEnd(cell));
        (*ends)[cell] = static_cast<int32_t>(lists->size());
      }
}

bool TrianglesMap::HashFromRecord(const int32_t shape[3], const std::vector<int32_t>& ends,
                                  const std::vector<int32_t>& lists) {
  if (ends.empty()) return lists.empty();
  // The record's lists run with i outermost; the pairs come out in that
  // order, which the counting sort keeps within each cell.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  pairs.reserve(lists.size());
  int32_t start = 0;
  for (int32_t i = 0; i < shape[0]; ++i)
    for (int32_t j = 0; j < shape[1]; ++j)
      for (int32_t k = 0; k < shape[2]; ++k) {
        const size_t cell = (static_cast<size_t>(k) * shape[1] + j) * shape[0] + i;
        const int32_t end = ends[cell];
        // Ends must not decrease along this walk nor pass the end of the lists. These checks run
        // before HashFromPairs, so a rejected record leaves the current hash unchanged.
        if (end < start || end > static_cast<int32_t>(lists.size())) return false;
        for (int32_t e = start; e < end; ++e) {
          if (lists[static_cast<size_t>(e)] < 0 || lists[static_cast<size_t>(e)] >= Count()) return false;
          pairs.emplace_back(static_cast<int32_t>(cell), lists[static_cast<size_t>(e)]);
        }
        start = end;
      }
  // Entries left over after the last cell mean that the ends and the lists do not belong together.
  if (start != static_cast<int32_t>(lists.size())) return false;
  HashFromPairs(ends.size(), pairs);
  return true;
}

bool TrianglesMap::Restored() {
  // The division rounds down, so the first comparison below catches a length that is not a
  // multiple of 9.
  const size_t count = m_triangles.size() / 9;
  if (m_triangles.size() != 9 * count || m_normals.size() != 3 * count || m_tr_matrixes.size() != 9 * count)
    return false;
  m_planes.assign(count, 0);
  // The dominant axes and the farthest x are rebuilt from the stored arrays and not read back, so
  // they cannot disagree with them.
  for (size_t t = 0; t < count; ++t) m_planes[t] = get_max_abs_index(&m_normals[3 * t], 3);
  m_far_x = FarthestX();
  return true;
}

int32_t TrianglesMap::BaseCellOf(const BRICK* brick) const {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, position, key);
  // The key's entries 0, 8 and 16 serve as the base-cell position along x, y and z, combined just
  // as in BaseCellsOf.
  return (key[16] * nBase[1] + key[8]) * nBase[0] + key[0];
}

// The reference returned is to m_list, which the next brick query clears, and a tree-based
// IsInside passes the same list to the tree. Copy it before making another query.
const std::vector<int32_t>& TrianglesMap::BrickTriangles(const BRICK* brick) {
  m_list.clear();
  if (m_use_adt) {
    double box[6];
    brick->get_bounds(box);
    m_adt.GetTriangles(m_triangles.data(), box, &m_list);
    return m_list;
  }
  double box[6];
  brick->get_bounds(box);
  return HashedTriangles(brick, box);
}

const std::vector<int32_t>& TrianglesMap::HashedTriangles(const BRICK* brick, const double box[6]) {
  const int32_t cell = BaseCellOf(brick);
  // The callers have already cleared m_list, so this returns an empty list for a map that is not
  // ready or a cell outside the hash.
  if (!m_ready || cell < 0 || static_cast<size_t>(cell) >= HashCells()) return m_list;
  const int32_t* first = CellBegin(static_cast<size_t>(cell));
  const int32_t* last = CellEnd(static_cast<size_t>(cell));
  // A level 0 brick is a whole base cell, whose list was already tested when it was built. The box
  // passed in is not looked at here.
  if (brick->level == 0) {
    m_list.assign(first, last);
    return m_list;
  }
  for (const int32_t* t = first; t != last; ++t)
    if (MeetsBox(*t, box)) m_list.push_back(*t);
  return m_list;
}

// ---- connected groups of a brick's triangles ----

bool TrianglesMap::Linked() {
  // Builds the edge neighbours on first use and keeps them. A failure is remembered in m_unlinked,
  // so later calls return false at once without trying or logging again.
  const int32_t n = Count();
  if (!m_link_start.empty()) return true;
  // The bound keeps 9 * n within 32 bits for the allocation below.
  if (m_unlinked || n == 0 || n > INT32_MAX / 9) return false;
  CRefArray<double> triangles;
  if (!triangles.Alloc(9 * n, 0)) {
    m_unlinked = true;
    return false;
  }
  std::copy(m_triangles.begin(), m_triangles.end(), triangles.data);
  std::vector<int8_t> axes(m_planes.begin(), m_planes.end());
  CHashTable hash;
  // Without a base grid the connector's table falls back to one cell per axis.
  for (int a = 0; a < 3; ++a) hash.cellCount[a] = nBase[a] > 0 ? nBase[a] : 1;
  CSwapTriangles connector;
  if (!hash.Build(triangles, m_tr_matrixes.data(), axes.data()) ||
      !connector.Make(hash, triangles, axes.data(), 0) || connector.Count() != n) {
    m_unlinked = true;  // said once; the measures go on with whole lists
    slv_printf("%s: no connectivity of %d triangles; the brick's triangles are measured as one list\n", kModule,
               n);
    return false;
  }
  // The links of side s of triangle t lie between entries 3t+s and 3t+s+1: for triangle 2, side 1,
  // between entries 7 and 8. The leading 0 gives the first side its start.
  m_link_start.assign(1, 0);
  m_link_start.reserve(3 * static_cast<size_t>(n) + 1);
  for (int32_t t = 0; t < n; ++t)
    for (int side = 0; side < 3; ++side) {
      for (int32_t i = connector.SideBegin(t, side); i < connector.SideEnd(t, side); ++i) {
        const int32_t neighbour = connector.Neighbour(t, i);
        if (neighbour >= 0 && neighbour < n) m_links.push_back(neighbour);
      }
      m_link_start.push_back(static_cast<int32_t>(m_links.size()));
    }
  return true;
}

bool TrianglesMap::EdgeMeetsBoxSide(int32_t t, int edge, const double box[6]) const {
  const double* v = &m_triangles[9 * static_cast<size_t>(t)];
  // Edge e is the one opposite vertex e, so edge 0 joins vertices 1 and 2. pass_on uses the same
  // number to look up the neighbours, so the two must stay in step.
  const double* a = v + 3 * ((edge + 1) % 3);
  const double* b = v + 3 * ((edge + 2) % 3);
  for (int side = 0; side < 6; ++side) {
    double point[3];
    if (segment_box_side_crossing(box, side / 2, side % 2, a, b, point)) return true;
  }
  return false;
}

bool TrianglesMap::NextGroup(const std::vector<int32_t>& list, const double box[6], size_t* from) {
  // Continues after the previous seed and passes over triangles that an earlier group took in, so
  // m_visited must be reset before the first group of a list.
  size_t seed = *from;
  while (seed < list.size() && m_visited[seed] != 0) ++seed;
  if (seed >= list.size()) return false;
  *from = seed + 1;
  m_group.assign(1, list[seed]);
  m_visited[seed] = 1;
  // Each triangle is queued once per group; only triangles of the list
  // after the seed join, and only those pass their own neighbours on.
  std::vector<int32_t> queued = {list[seed]};
  // queue holds the triangles still to be looked at, while queued remembers the seed and whatever
  // was ever added, which ends the walk on closed surfaces.
  std::vector<int32_t> queue;
  auto pass_on = [&](int32_t t) {
    for (int edge = 0; edge < 3; ++edge) {
      // The group grows only over edges that cross a side of the box; an edge without such a
      // crossing passes nothing on, even if the triangles share it.
      if (!EdgeMeetsBoxSide(t, edge, box)) continue;
      const size_t at = 3 * static_cast<size_t>(t) + static_cast<size_t>(edge);
      for (int32_t i = m_link_start[at]; i < m_link_start[at + 1]; ++i) {
        const int32_t neighbour = m_links[static_cast<size_t>(i)];
        if (std::find(queued.begin(), queued.end(), neighbour) != queued.end()) continue;
        queued.push_back(neighbour);
        queue.push_back(neighbour);
      }
    }
  };
  pass_on(list[seed]);
  // Walks by index because pass_on appends to the queue during the loop, which could invalidate
  // iterators.
  for (size_t next = 0; next < queue.size(); ++next) {
    const int32_t t = queue[next];
    const auto found = std::find(list.begin() + static_cast<std::ptrdiff_t>(seed) + 1, list.end(), t);
    // A neighbour outside the brick's list neither joins nor spreads the group further, so two
    // patches linked only through it stay apart.
    if (found == list.end()) continue;
    m_group.push_back(t);
    m_visited[static_cast<size_t>(found - list.begin())] = 1;
    pass_on(t);
  }
  return true;
}

template <class Measure>
void TrianglesMap::ForEachGroup(const std::vector<int32_t>& list, const double box[6], Measure measure) {
  // Without links the measure runs once on the whole list and its result is ignored. With links it
  // returns false to stop early, and m_group is overwritten before each further call.
  if (!Linked()) {
    measure(list);
    return;
  }
  m_visited.assign(list.size(), 0);
  size_t from = 0;
  while (NextGroup(list, box, &from))
    if (!measure(m_group)) return;
}

std::vector<std::pair<double, bool>> TrianglesMap::CrossingsAlongX(const double point[3], double far) {
  std::vector<std::pair<double, bool>> crossings;
  if (m_use_adt) {
    std::vector<STriangleCrossing> line;
    m_adt.GetRayCrossings(m_triangles.data(), m_normals.data(), m_tr_matrixes.data(), point, 0, &m_list, &line);
    // Hits behind the point are dropped, since the count needs one direction only.
    for (const STriangleCrossing& c : line)
      if (c.coordinate >= point[0]) crossings.emplace_back(c.coordinate, c.sign > 0.0);
    return crossings;
  }
  // The segment ends one unit past the farthest triangle so that a hit at the very last x still
  // lies within it.
  const double end[3] = {far + 1.0, point[1], point[2]};
  for (int32_t t = 0; t < Count(); ++t) {
    const size_t s = static_cast<size_t>(t);
    double at[3];
    // A zero x component means that the triangle is parallel to the line and cannot be crossed at
    // a single place.
    if (m_normals[3 * s] != 0.0 &&
        axis_segment_plane_crossing(&m_triangles[9 * s], &m_normals[3 * s], point, end, 0, at) &&
        is_point_in_triangle(at, &m_tr_matrixes[9 * s], m_planes[s]))
      crossings.emplace_back(at[0], m_normals[3 * s] > 0.0);
  }
  return crossings;
}

// Counts surface crossings from the point towards +x; an odd number means inside.
bool TrianglesMap::IsInside(const double point[3]) {
  const double far = std::max(point[0], m_far_x);
  // the crossings with the side they cross from; a line through an edge
  // meets both triangles of the edge, which cross at one place
  std::vector<std::pair<double, bool>> crossings = CrossingsAlongX(point, far);
  // Pairs sort by coordinate and then by direction, which brings repeated hits of one place next
  // to each other for the count below.
  std::sort(crossings.begin(), crossings.end());
  // Scales with the model: for a farthest x of 1000, hits closer than about 0.00012 count as one
  // place.
  const double tolerance = kShortEdge * std::max(1.0, std::abs(far));
  size_t distinct = 0;
  // Hits at 2, 2 and 5, the first two in the same direction, count as two places, so the point is
  // outside. Two hits at one place in opposite directions both count, since the line enters and
  // leaves there.
  for (size_t i = 0; i < crossings.size(); ++i)
    if (i == 0 || crossings[i].first - crossings[i - 1].first > tolerance ||
        crossings[i].second != crossings[i - 1].second)
      ++distinct;
  return distinct % 2 == 1;
}

// Works with squared distances between normals: for unit normals a right angle gives 2 and
// opposite directions give 4. The pairs grow with the square of the list, so it stops at the first
// one above the threshold; the result is then a value above it and not the true maximum.
double TrianglesMap::Spread(const std::vector<int32_t>& list, const bool axes[3], double threshold,
                            double largest) const {
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      const Vec d = sub(Normal(list[i]), Normal(list[j]));
      double sum = 0.0;
      for (size_t a = 0; a < 3; ++a)
        if (axes[a]) sum += d[a] * d[a];
      largest = std::max(largest, sum);
      if (largest > threshold) return largest;
    }
  return largest;
}

double TrianglesMap::NormalSpread(const BRICK* brick, double threshold) {
  // The list is a reference to m_list, so the measure passed to ForEachGroup must not start
  // another brick query.
  const std::vector<int32_t>& list = BrickTriangles(brick);
  static constexpr bool kAll[3] = {true, true, true};
  if (!TrianglesGrouping.measures || list.empty()) return Spread(list, kAll, threshold, 0.0);
  double box[6];
  brick->get_bounds(box);
  double largest = 0.0;
  ForEachGroup(list, box, [&](const std::vector<int32_t>& group) {
    // Passing the running maximum in lets one group continue from the last, and returning false
    // skips the remaining groups once the threshold is exceeded.
    largest = Spread(group, kAll, threshold, largest);
    return largest <= threshold;
  });
  return largest;
}

// Replaces the brick's extent on the flat axis by a thin slab about the middle of the domain. For
// a domain from 0 to 8 and MaxLevel 2, half is 8/8 = 1 and the slab runs from 3 to 5. An axis
// outside 0 to 2 leaves the brick's own box.
void TrianglesMap::BrickBox2D(const BRICK* brick, int flat_axis, double box[6]) {
  brick->get_bounds(box);
  if (flat_axis < 0 || flat_axis > 2 || BasePlanes[flat_axis] == nullptr) return;
  const double low = BasePlanes[flat_axis][0], high = BasePlanes[flat_axis][nBase[flat_axis]];
  const double centre = 0.5 * (low + high);
  const double half = (high - low) / std::ldexp(1.0, MaxLevel + 1);
  box[2 * flat_axis] = centre - half;
  box[2 * flat_axis + 1] = centre + half;
}

const std::vector<int32_t>& TrianglesMap::BrickTriangles2D(const BRICK* brick, int flat_axis) {
  m_list.clear();
  double box[6];
  BrickBox2D(brick, flat_axis, box);
  if (m_use_adt) {
    m_adt.GetTriangles(m_triangles.data(), box, &m_list);
    return m_list;
  }
  return HashedTriangles(brick, box);
}

double TrianglesMap::NormalSpread2D(const BRICK* brick, double threshold, int flat_axis) {
  const std::vector<int32_t>& list = BrickTriangles2D(brick, flat_axis);
  // Leaves the flat axis out of the distance, so normals that differ only along it count as equal.
  const bool axes[3] = {flat_axis != 0, flat_axis != 1, flat_axis != 2};
  if (!TrianglesGrouping.spread_2d || list.empty()) return Spread(list, axes, threshold, 0.0);
  double box[6];
  brick->get_bounds(box);  // the groups join across the brick's own sides
  double largest = 0.0;
  ForEachGroup(list, box, [&](const std::vector<int32_t>& group) {
    largest = Spread(group, axes, threshold, largest);
    return largest <= threshold;
  });
  return largest;
}

double TrianglesMap::SurfaceDeviation(const BRICK* brick) {
  const std::vector<int32_t>& list = BrickTriangles(brick);
  if (list.empty()) return 0.0;
  if (!TrianglesGrouping.measures) return PlaneDeviation(brick, list);
  double box[6];
  brick->get_bounds(box);
  double largest = 0.0;
  ForEachGroup(list, box, [&](const std::vector<int32_t>& group) {
    // No threshold applies here, so the measure keeps going through the remaining groups to find
    // the true maximum.
    largest = std::max(largest, PlaneDeviation(brick, group));
    return true;
  });
  return largest;
}

// Gathers the triangles into clusters of similar direction and returns for each a normal and an
// area-weighted centre, counting only the parts inside the box.
void TrianglesMap::SurfacePlanes(const double box[6], const std::vector<int32_t>& list, std::vector<double>* normals,
                                 std::vector<double>* centres, std::vector<double>* weights) const {
  normals->clear();
  centres->clear();
  std::vector<double> area_of;
  for (const int32_t t : list) {
    const std::vector<Vec> part = clip_triangle_box(&m_triangles[9 * static_cast<size_t>(t)], box);
    if (part.empty()) continue;
    std::vector<double> points;
    for (const Vec& p : part) points.insert(points.end(), p.begin(), p.end());
    double x[3];
    const double a = calc_polygon_area_center(points.data(), static_cast<int>(part.size()), x);
    const double* n = Normal(t);
    size_t c = 0;
    for (; c < area_of.size(); ++c) {
      const Vec d = sub(n, &(*normals)[3 * c]);
      // For unit normals a squared distance below 0.1 means an angle under about 18 degrees. The
      // comparison is with the cluster's first normal, which is never updated, so the result
      // depends on the order of the list.
      if (dot(d, d) < 0.1) break;
    }
    if (c == area_of.size()) {
      normals->insert(normals->end(), n, n + 3);
      centres->insert(centres->end(), x, x + 3);
      area_of.push_back(a);
      continue;
    }
    // With a held area of 3 centred at x = 1, a part of area 1 at x = 5 moves the centre to (3*1 +
    // 1*5)/4 = 2.
    const double held = area_of[c];
    // a cluster of parts without area keeps the centre of its first part
    if (a + held != 0.0)
      for (size_t k = 0; k < 3; ++k) (*centres)[3 * c + k] = (held * (*centres)[3 * c + k] + a * x[k]) / (a + held);
    area_of[c] = held + a;
  }
  if (weights != nullptr) *weights = std::move(area_of);
}

bool TrianglesMap::GetSurfacePlanes(const BRICK* brick, std::vector<double>* normals, std::vector<double>* centres) {
  normals->clear();
  centres->clear();
  const std::vector<int32_t> list = BrickTriangles(brick);
  if (list.empty()) return false;
  double box[6];
  brick->get_bounds(box);
  if (!TrianglesGrouping.measures) {
    SurfacePlanes(box, list, normals, centres);
    return true;
  }
  // SurfacePlanes clears its outputs, so each group is collected in these scratch vectors and then
  // appended. Two groups facing the same way therefore give two planes.
  std::vector<double> group_normals, group_centres;
  ForEachGroup(list, box, [&](const std::vector<int32_t>& group) {
    SurfacePlanes(box, group, &group_normals, &group_centres);
    normals->insert(normals->end(), group_normals.begin(), group_normals.end());
    centres->insert(centres->end(), group_centres.begin(), group_centres.end());
    return true;
  });
  return true;
}

// Tells whether the surface passes through a side that borders four smaller bricks without
// touching any of that side's own edges.
bool TrianglesMap::FacePierced(const BRICK* brick) {
  int32_t pos[3] = {brick->position(0), brick->position(1), brick->position(2)};
  int32_t key[BRICK_KEY_SIZE] = {};
  position_to_key(brick->level < 0 ? 0 : brick->level, pos, key);
  bool refined[6] = {};
  bool any = false;
  for (int side = 0; side < 6; ++side) {
    BRICK* across[4] = {};
    refined[side] = get_side_bricks(brick, key, side, across) == 4;
    any = any || refined[side];
  }
  // Ends before the triangle query, which is the costly part, when no side has finer neighbours.
  if (!any) return false;
  const std::vector<int32_t> list = BrickTriangles(brick);
  if (list.empty()) return false;
  double box[6];
  brick->get_bounds(box);
  // Indexes into kEdges per side, in the order low x, high x, low y and so on. Side 0 lists edges
  // 0, 1, 8 and 10, which join the corners 0, 2, 4 and 6, the ones at low x.
  static constexpr int kSideEdges[6][4] = {{0, 1, 8, 10}, {2, 3, 9, 11}, {0, 2, 4, 5},
                                           {1, 3, 6, 7},  {8, 9, 4, 6},  {10, 11, 5, 7}};
  for (int side = 0; side < 6; ++side) {
    if (!refined[side]) continue;
    bool edge_cut = false;
    for (int k = 0; k < 4 && !edge_cut; ++k) {
      const SEdge& e = kEdges[kSideEdges[side][k]];
      const Vec p0 = corner(box, e.c0), p1 = corner(box, e.c1);
      for (const int32_t t : list) {
        const size_t s = static_cast<size_t>(t);
        double point[3];
        if (axis_segment_plane_crossing(&m_triangles[9 * s], &m_normals[3 * s], p0.data(), p1.data(), e.axis,
                                        point) &&
            is_point_in_triangle(point, &m_tr_matrixes[9 * s], m_planes[s])) {
          edge_cut = true;
          break;
        }
      }
    }
    if (edge_cut) continue;  // the side's own edges already see the surface
    for (const int32_t t : list) {
      const double* v = &m_triangles[9 * static_cast<size_t>(t)];
      for (int i = 0; i < 3; ++i) {
        double point[3];
        if (segment_box_side_crossing(box, side / 2, side % 2, v + 3 * i, v + 3 * ((i + 1) % 3), point)) return true;
      }
    }
  }
  return false;
}

// Lays a plane through the points where the surface cuts the brick's edges and returns the largest
// distance of the clipped surface from it.
double TrianglesMap::PlaneDeviation(const BRICK* brick, const std::vector<int32_t>& list) const {
  double box[6];
  brick->get_bounds(box);
  std::vector<Vec> edge_points[12];
  for (int e = 0; e < 12; ++e) {
    const Vec p0 = corner(box, kEdges[e].c0), p1 = corner(box, kEdges[e].c1);
    for (const int32_t t : list) {
      const size_t s = static_cast<size_t>(t);
      double point[3];
      if (axis_segment_plane_crossing(&m_triangles[9 * s], &m_normals[3 * s], p0.data(), p1.data(), kEdges[e].axis,
                                      point) &&
          is_point_in_triangle(point, &m_tr_matrixes[9 * s], m_planes[s]))
        edge_points[e].push_back({point[0], point[1], point[2]});
    }
  }
  std::vector<Vec> points;
  int cut = 0;
  for (const auto& p : edge_points) cut += p.empty() ? 0 : 1;
  // A surface that cuts fewer than two edges gives too little to fix a plane and counts as flat.
  if (cut < 2) return 0.0;
  for (const auto& p : edge_points) {
    if (p.empty()) continue;
    // Two cut edges alone would give just two averaged points, so here the single hits are kept.
    // With three or more edges each one contributes its mean, so an edge hit many times weighs no
    // more than the others.
    if (cut == 2) {
      points.insert(points.end(), p.begin(), p.end());
    } else {
      Vec mean = {0.0, 0.0, 0.0};
      for (const Vec& q : p)
        for (size_t k = 0; k < 3; ++k) mean[k] += q[k] / static_cast<double>(p.size());
      points.push_back(mean);
    }
  }
  if (cut == 2 && points.size() < 3) return 0.0;
  Vec normal{}, origin{};
  // The flag has to follow the same choice as above, because it tells whether the points are one
  // per edge or raw hits. Points on one line give no plane and a deviation of 0.
  if (!widest_plane(points, cut >= 3, &normal, &origin)) return 0.0;
  double deviation = 0.0;
  // The corners of the clipped parts are enough, since the distance to a plane over a flat polygon
  // is largest at one of its corners.
  for (const int32_t t : list)
    for (const Vec& p : clip_triangle_box(&m_triangles[9 * static_cast<size_t>(t)], box))
      deviation = std::max(deviation, std::abs(dot(sub(p.data(), origin.data()), normal)));
  return deviation;
}

// Entry i of rays belongs to entry i of list. A triangle whose clipped part turns out empty still
// gets a ray, with its point left at the origin, so that the two stay aligned.
bool TrianglesMap::BrickTriangleRays(const BRICK* brick, std::vector<int32_t>* list, std::vector<STriangleRay>* rays) {
  *list = BrickTriangles(brick);
  rays->clear();
  double box[6];
  brick->get_bounds(box);
  for (const int32_t t : *list) {
    const std::vector<Vec> part = clip_triangle_box(&m_triangles[9 * static_cast<size_t>(t)], box);
    STriangleRay ray{};
    for (const Vec& p : part)
      for (size_t k = 0; k < 3; ++k) ray.point[k] += p[k] / static_cast<double>(part.size());
    std::copy(Normal(t), Normal(t) + 3, ray.normal);
    rays->push_back(ray);
  }
  return !list->empty();
}

// Finds the nearest triangle ahead of the point whose hit lies in the brick. hit is written only
// when 1 is returned.
int TrianglesMap::RayHit(const BRICK* brick, const double direction[3], const double point[3], double gap,
                         double hit[3]) {
  double box[6];
  brick->get_bounds(box);
  // Lets hits on the brick's sides survive rounding: a 3 by 4 by 12 brick has a diagonal of 13 and
  // so a slack of 1.3e-9.
  const double slack = 1e-10 * std::sqrt((box[1] - box[0]) * (box[1] - box[0]) + (box[3] - box[2]) * (box[3] - box[2]) +
                                         (box[5] - box[4]) * (box[5] - box[4]));
  double nearest = -1.0;
  for (const int32_t t : BrickTriangles(brick)) {
    const size_t s = static_cast<size_t>(t);
    const double* n = &m_normals[3 * s];
    const double facing = n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2];
    if (facing == 0.0) continue;
    // Measured in lengths of direction, so it is a true distance, comparable with gap as such,
    // only when direction has unit length.
    const double along = dot(sub(&m_triangles[9 * s], point), {n[0], n[1], n[2]}) / facing;
    // Written as a negation so that a NaN is rejected too. Later triangles must be strictly
    // nearer, so the first of equal hits wins.
    if (!(along > gap) || (nearest >= 0.0 && along >= nearest)) continue;
    double at[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      at[k] = point[k] + along * direction[k];
      inside = inside && at[k] >= box[2 * k] - slack && at[k] <= box[2 * k + 1] + slack;
    }
    if (!inside || !is_point_in_triangle(at, &m_tr_matrixes[9 * s], m_planes[s])) continue;
    nearest = along;
    std::copy(at, at + 3, hit);
  }
  return nearest >= 0.0 ? 1 : 0;
}
