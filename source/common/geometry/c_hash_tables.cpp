// Spatial hash tables and shared-array records; see c_hash_tables.h.
#include "common/geometry/c_hash_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/geometry/geom_kernels.h"
#include "common/geometry/geom_mesh_link.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/geometry/v_triang_func.h"

namespace {

// Grid line k of an axis. Cells and lines use this one arithmetic: cell k
// is [line k, line k + 1), so a vertex lying on a line is in the cell that
// the line starts, and every triangle reaches every cell it touches.
inline double line_at(int32_t k, double lo, double size) { return lo + k * size; }

// Cell index of a coordinate: the quotient truncated toward zero, moved by
// one where rounding put it on the other side of a line than line_at does.
inline int32_t cell_of(double c, double lo, double size) {
  int32_t k = static_cast<int32_t>((c - lo) / size);
  if (c < line_at(k, lo, size)) --k;
  else if (c >= line_at(k + 1, lo, size)) ++k;
  return k;
}

// Where a coordinate lies in cell k of an axis, in 128 steps per cell side
// (0 at line k, 128 at line k + 1). A line's place and a triangle's box go
// through this one expression: each operation is rounded monotonically, so
// a coordinate not below another never gets a smaller step.
// `scale` is 128 / size (step_scale).
inline double step_in_cell(double c, int32_t k, double lo, double size, double scale) {
  return (c - line_at(k, lo, size)) * scale;
}

inline double step_scale(double size) { return 128.0 / size; }

// A step as a byte of 0..127, rounded down; below (or not a number) gives 0.
inline uint32_t low_step(double s) {
  if (!(s > 0.0)) return 0;
  if (s >= 127.0) return 127;
  return static_cast<uint32_t>(s);
}

// A step as a byte of 0..127, rounded down; above (or not a number) gives
// 127.
inline uint32_t high_step(double s) {
  if (!(s < 127.0)) return 127;
  if (s <= 0.0) return 0;
  return static_cast<uint32_t>(s);
}

// The walk box of a triangle with `extent` (low, high along axis a, then
// along axis b) in cell (i, j): one step wider on each side than the steps
// of its ends, packed as ColumnBoxMayHold reads it.
inline uint32_t pack_walk_box(const double extent[4], int32_t i, double loA, double sizeA, double scaleA, int32_t j,
                              double loB, double sizeB, double scaleB) {
  const uint32_t aLow = low_step(step_in_cell(extent[0], i, loA, sizeA, scaleA) - 1.0);
  const uint32_t aHigh = high_step(step_in_cell(extent[1], i, loA, sizeA, scaleA) + 1.0);
  const uint32_t bLow = low_step(step_in_cell(extent[2], j, loB, sizeB, scaleB) - 1.0);
  const uint32_t bHigh = high_step(step_in_cell(extent[3], j, loB, sizeB, scaleB) + 1.0);
  return aLow | (127u - aHigh) << 8 | bLow << 16 | (127u - bHigh) << 24;
}

// A triangle's (low, high) along each axis for the walk boxes; a coordinate
// that is not a number leaves that axis open, as the triangle test never
// rejects there.
void walk_extent(const double* v, double extent[6]) {
  for (int k = 0; k < 3; ++k) {
    const double x = v[k], y = v[3 + k], z = v[6 + k];
    if (std::isnan(x) || std::isnan(y) || std::isnan(z)) {
      extent[2 * k] = -HUGE_VAL;
      extent[2 * k + 1] = HUGE_VAL;
    } else {
      extent[2 * k] = std::min(x, std::min(y, z));
      extent[2 * k + 1] = std::max(x, std::max(y, z));
    }
  }
}

// fmin and fmax as the C library gives them (a coordinate that is not a
// number is passed over; of equal values the second), without its call.
inline double min_number(double a, double b) { return (a < b || b != b) ? a : b; }
inline double max_number(double a, double b) { return (a > b || b != b) ? a : b; }

void triangle_box(const double* t, double* tmin, double* tmax) {
  for (int k = 0; k < 3; ++k) {
    tmin[k] = min_number(t[k], min_number(t[3 + k], t[6 + k]));
    tmax[k] = max_number(t[k], max_number(t[3 + k], t[6 + k]));
  }
}

void report_error(int line) { geom_printf("Error in %s(%d)\n", __FILE__, line); }

// One axis of the hash grid as the build walks it.
struct SGridAxis {
  double lo = 0.0;
  double size = 1.0;
  double inverse = 1.0;
  int32_t count = 0;
  // Lines at least about a cell apart and few enough that an edge's
  // extent along the axis is far below 2^50 cells: then Cell grows with
  // its coordinate, and a line a whole cell beyond an edge's end never
  // meets the edge (see CEdgeAcross).
  bool regular = false;
  // A coordinate this close to a line is near it (a regular axis's
  // margin is at most 2^-10 of a cell).
  double margin = 0.0;

  std::vector<double> table;  // lines -1 .. count + 1, when made

  SGridAxis() = default;
  SGridAxis(double low, double cellSize, int32_t cells)
      : lo(low), size(cellSize), inverse(1.0 / cellSize), count(cells) {
    const double far = std::max(std::fabs(lo), std::fabs(line_at(count, lo, size)));
    regular = count <= (1 << 24) && std::isfinite(far) && size >= 0x1p-30 * far && size > 0.0;
    margin = 0x1p-40 * far + 0x1p-1000;
    if (count <= 0 || count > (1 << 24)) return;  // such grids compute their lines
    try {
      table.resize(size_t(count) + 3);
    } catch (const std::bad_alloc&) {
      table.clear();
      return;
    }
    for (int32_t k = -1; k <= count + 1; ++k) table[size_t(k + 1)] = line_at(k, lo, size);
  }

  double Line(int32_t k) const {
    const uint32_t index = static_cast<uint32_t>(k) + 1u;
    return index < table.size() ? table[index] : line_at(k, lo, size);
  }

  // cell_of, exactly: the cell k with Line(k) <= c < Line(k + 1). The
  // quotient by the reciprocal is a few units of its last place from the
  // quotient by division, so its cell is within two of the answer and the
  // lines settle it; far or negative places take cell_of itself.
  int32_t Cell(double c) const {
    const double q = (c - lo) * inverse;
    if (!(q >= 0.0 && q < 1e9)) return cell_of(c, lo, size);
    int32_t k = static_cast<int32_t>(q);
    // Inside the grid one step settles it almost always; lines -1 .. count
    // + 1 are in the table.
    if (q < count && !table.empty()) {
      const double* line = table.data() + 1;
      if (c < line[k]) {
        if (c >= line[k - 1]) return k - 1;
      } else if (c < line[k + 1]) {
        return k;
      } else if (c < line[k + 2]) {
        return k + 1;
      }
    }
    while (c < Line(k)) --k;
    while (c >= Line(k + 1)) ++k;
    return k;
  }
};

// The cells of a triangle's vertices over regular axes.
struct SVertexCells {
  int32_t cell[9];  // vertex v along axis k at cell[3k + v]
  // Along axis k every vertex lies a margin or more from the lines of its
  // cell.
  bool clear[3];
};

// The vertices' cells; false for a triangle with a coordinate that is not
// finite.
bool vertex_cells(const double* tri, const SGridAxis* axes, SVertexCells* cells) {
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(tri[i])) return false;
  for (int k = 0; k < 3; ++k) {
    const SGridAxis& axis = axes[k];
    bool clear = true;
    for (int v = 0; v < 3; ++v) {
      const double c = tri[3 * v + k];
      const int32_t cell = axis.Cell(c);
      cells->cell[3 * k + v] = cell;
      clear = clear && c - axis.Line(cell) >= axis.margin && axis.Line(cell + 1) - c >= axis.margin;
    }
    cells->clear[k] = clear;
  }
  return true;
}

// One edge of a triangle against the grid lines across axis q, and where
// it crosses them along axis r. The build takes the edge at the line x
// where ratio = (x - from[q]) / delta lies in [0, 1], at the coordinate
// y = from[r] + ratio * (to[r] - from[r]) along r. Meets answers the same
// test and Crossing finds the same cell of y and whether y lies on a line;
// both divide only where the answer is not plain.
class CEdgeAcross {
 public:
  enum EMeets { kMisses, kMeets, kUnclear };

  CEdgeAcross(const double* from, const double* to, int q, int r)
      : m_from(from[q]), m_delta(to[q] - from[q]), m_fromR(from[r]), m_deltaR(to[r] - from[r]) {
    m_sign = m_delta > 0.0 ? 1.0 : -1.0;
    m_reach = std::fabs(m_delta);
    // Near the ends of the range the bounds would not hold; divide there.
    if (m_reach >= 0x1p-900 && m_reach <= 0x1p900) {
      m_over = m_reach * (1.0 + 0x1p-50);
      m_under = m_reach * 0x1p-1000;
      m_inverse = 1.0 / m_delta;
      // y by the reciprocal is within 2^-47 (|from[r]| + |to[r]|) of y by
      // division; twice 2^-4 of that margin is kept.
      m_slack = 0x1p-44 * (std::fabs(from[r]) + std::fabs(to[r])) + 0x1p-1000;
    }
  }

  // From the distance m = (x - from[q]) * sign along the edge:
  // 0 <= m <= reach always meets, m beyond `over` or `under` never does
  // (the quotient rounds to above 1, or below 0 and not to zero).
  EMeets Meets(double x) const {
    const double m = (x - m_from) * m_sign;
    if (m >= 0.0 && m <= m_reach) return kMeets;
    if (m > m_over || -m > m_under) return kMisses;
    return kUnclear;
  }

  // The exact test and crossing; false where the edge misses the line.
  bool ExactCrossing(double x, const SGridAxis& cells, int32_t* v, bool* onLine) const {
    const double ratio = (x - m_from) / m_delta;
    if (!(ratio >= 0.0 && ratio <= 1.0)) return false;
    const double y = m_fromR + ratio * m_deltaR;
    *v = cells.Cell(y);
    *onLine = cells.Line(*v) == y;
    return true;
  }

  // The crossing at a line that the edge meets (Meets gave kMeets): y by
  // the reciprocal where it lies clearly inside a cell, else by division.
  void Crossing(double x, const SGridAxis& cells, int32_t* v, bool* onLine) const {
    const double y = m_fromR + (x - m_from) * m_inverse * m_deltaR;
    const int32_t k = cells.Cell(y);
    if (y - cells.Line(k) > m_slack && cells.Line(k + 1) - y > m_slack) {
      *v = k;
      *onLine = false;
      return;
    }
    ExactCrossing(x, cells, v, onLine);
  }

 private:
  double m_from;
  double m_delta;
  double m_fromR;
  double m_deltaR;
  double m_sign;
  double m_reach;
  double m_over = HUGE_VAL;
  double m_under = HUGE_VAL;
  double m_inverse = 0.0;
  double m_slack = HUGE_VAL;  // no cell is wider: Crossing divides
};

// Lists triangles in one plane's grid: in the cells on both sides of every
// grid line that an edge crosses, and in the cells that hold a corner of
// the triangle's projection without an edge crossing their lines.
class CPlaneLister {
 public:
  CPlaneLister(CHashListGrid& grid, int p, const SGridAxis* axes)
      : m_grid(grid), m_p(p), m_a(CHashTable::kPlaneAxes[p][0]), m_b(CHashTable::kPlaneAxes[p][1]), m_axes(axes) {}

  // Lists triangle t (nine doubles, its box, its walk extent per axis);
  // `rows` are its barycentric rows on this plane when the caller has them.
  // False when an entry cannot be stored.
  // `known`, when given, holds the cells of the vertices; only for a
  // triangle of finite coordinates over regular axes.
  bool List(const double* tri, int32_t t, const double tmin[3], const double tmax[3], const double extent[6],
            const SVertexCells* known, const double* rows) {
    const int a = m_a, b = m_b;
    const double across[4] = {extent[2 * a], extent[2 * a + 1], extent[2 * b], extent[2 * b + 1]};
    m_grid.SetExtent(across);
    m_ok = true;
    m_known = known;
    m_cells = known != nullptr ? known->cell : nullptr;
    int32_t ia0, ia1, jb0, jb1;
    if (known != nullptr) {
      const int32_t* cells = known->cell;
      // Cell grows with its coordinate: the box's cells are the vertices'.
      ia0 = std::min({cells[3 * a], cells[3 * a + 1], cells[3 * a + 2]});
      ia1 = std::max({cells[3 * a], cells[3 * a + 1], cells[3 * a + 2]});
      jb0 = std::min({cells[3 * b], cells[3 * b + 1], cells[3 * b + 2]});
      jb1 = std::max({cells[3 * b], cells[3 * b + 1], cells[3 * b + 2]});
    } else {
      ia0 = m_axes[a].Cell(tmin[a]), ia1 = m_axes[a].Cell(tmax[a]);
      jb0 = m_axes[b].Cell(tmin[b]), jb1 = m_axes[b].Cell(tmax[b]);
    }
    if (ia0 == ia1 && jb0 == jb1) {
      if (ia0 >= 0 && ia0 < m_grid.rows() && jb0 >= 0 && jb0 < m_grid.cols()) return m_grid.AddToList(ia0, jb0, t);
      report_error(__LINE__);
      return true;
    }
    ListEdgeCrossings(tri, t, a, b, ia0, ia1);
    ListEdgeCrossings(tri, t, b, a, jb0, jb1);
    // Only a triangle whose box spans cells on both axes can cover a cell
    // without an edge crossing the cell's lines.
    if (ia0 < ia1 && jb0 < jb1) ListCoveredCells(tri, t, ia0, ia1, jb0, jb1, rows);
    return m_ok;
  }

 private:
  // Adds t to the cell (index along q, index along r) of this plane.
  void Add(int q, int32_t kq, int32_t kr, int32_t t) {
    const int32_t i = q == m_a ? kq : kr;
    const int32_t j = q == m_a ? kr : kq;
    if (i < 0 || i >= m_grid.rows() || j < 0 || j >= m_grid.cols()) {
      report_error(__LINE__);
      return;
    }
    if (!m_grid.AddToList(i, j, t)) m_ok = false;
  }

  // The cells on both sides of every line across axis q, from the line of
  // the box's first cell k0 to the line after its last k1, where an edge
  // crosses it. With the vertices' cells known, an edge is tested only at
  // the line of its first vertex's cell and the line after its last
  // vertex's cell: the lines between meet it, the lines beyond cannot.
  void ListEdgeCrossings(const double* tri, int32_t t, int q, int r, int32_t k0, int32_t last) {
    const SGridAxis& lines = m_axes[q];
    int32_t k1 = last + 1;
    if (k1 > lines.count) --k1;
    if (k0 < 0 || k1 > lines.count) report_error(__LINE__);
    if (m_known != nullptr && m_known->clear[q]) {
      ListClearCrossings(tri, t, q, r);
      return;
    }
    for (int e = 0; e < 3; ++e) {
      const double* pa = tri + 3 * e;
      const double* pb = tri + 3 * ((e + 1) % 3);
      if (pb[q] == pa[q]) continue;
      const CEdgeAcross edge(pa, pb, q, r);
      if (m_cells == nullptr) {
        for (int32_t k = k0; k <= k1; ++k) TestLine(edge, q, r, k, t);
        continue;
      }
      const int32_t ca = m_cells[3 * q + e], cb = m_cells[3 * q + (e + 1) % 3];
      const int32_t first = std::min(ca, cb), after = std::max(ca, cb) + 1;
      if (first >= k0) TestLine(edge, q, r, first, t);
      for (int32_t k = std::max(first + 1, k0); k < std::min(after, k1 + 1); ++k) {
        int32_t v = 0;
        bool onLine = false;
        edge.Crossing(lines.Line(k), m_axes[r], &v, &onLine);
        AddCrossing(q, r, k, v, onLine, t);
      }
      if (after <= k1 && after > first) TestLine(edge, q, r, after, t);
    }
  }

  // The crossings of a triangle whose vertices lie clear of the lines
  // across axis q. The lines an edge may meet are those of its vertices'
  // cells and the line after; a margin from the vertices, the first and
  // the last of these miss it (the quotient rounds to below 0 or above 1;
  // see CEdgeAcross), and the lines between meet it: the crossings are the
  // ones the exact test finds, without testing. Where both ends lie clear
  // inside one cell along r, so does every crossing: y lies between them
  // within a few units of its last place, far less than the margin.
  void ListClearCrossings(const double* tri, int32_t t, int q, int r) {
    const SGridAxis& lines = m_axes[q];
    const SGridAxis& cells = m_axes[r];
    for (int e = 0; e < 3; ++e) {
      const int32_t ca = m_cells[3 * q + e], cb = m_cells[3 * q + (e + 1) % 3];
      if (ca == cb) continue;
      const double* pa = tri + 3 * e;
      const double* pb = tri + 3 * ((e + 1) % 3);
      const int32_t va = m_cells[3 * r + e];
      if (m_known->clear[r] && va == m_cells[3 * r + (e + 1) % 3]) {
        for (int32_t k = std::min(ca, cb) + 1; k <= std::max(ca, cb); ++k) AddCrossing(q, r, k, va, false, t);
        continue;
      }
      for (int32_t k = std::min(ca, cb) + 1; k <= std::max(ca, cb); ++k) {
        const double ratio = (lines.Line(k) - pa[q]) / (pb[q] - pa[q]);
        const double y = pa[r] + ratio * (pb[r] - pa[r]);
        const int32_t v = cells.Cell(y);
        AddCrossing(q, r, k, v, cells.Line(v) == y, t);
      }
    }
  }

  // The edge at line k across axis q, where it is not known to meet it.
  void TestLine(const CEdgeAcross& edge, int q, int r, int32_t k, int32_t t) {
    const double x = m_axes[q].Line(k);
    int32_t v = 0;
    bool onLine = false;
    const CEdgeAcross::EMeets meets = edge.Meets(x);
    if (meets == CEdgeAcross::kMisses) return;
    if (meets == CEdgeAcross::kMeets)
      edge.Crossing(x, m_axes[r], &v, &onLine);
    else if (!edge.ExactCrossing(x, m_axes[r], &v, &onLine))
      return;
    AddCrossing(q, r, k, v, onLine, t);
  }

  // The cells beside the crossing of line k across axis q, in cell v along
  // r: both sides of the line, and of the line along r when it lies on it.
  void AddCrossing(int q, int r, int32_t k, int32_t v, bool onLine, int32_t t) {
    if (k < 1 || k > m_axes[q].count - 1 || v < 0 || v > m_axes[r].count - 1) report_error(__LINE__);
    Add(q, k, v, t);
    Add(q, k - 1, v, t);
    if (onLine) {
      if (v == 0) report_error(__LINE__);
      Add(q, k - 1, v - 1, t);
      Add(q, k, v - 1, t);
    }
  }

  // The cells not listed yet with a corner inside the triangle's
  // projection. The rows are made when the first such cell is tested.
  void ListCoveredCells(const double* tri, int32_t t, int32_t ia0, int32_t ia1, int32_t jb0, int32_t jb1,
                        const double* rows) {
    double own[9];
    bool tried = rows != nullptr;
    for (int32_t i = std::max(ia0, 0); i < std::min(ia1, m_grid.rows()); ++i) {
      for (int32_t j = std::max(jb0, 0); j < std::min(jb1, m_grid.cols()); ++j) {
        if (m_grid.Size(i, j) > 0 && m_grid.Last(i, j) == t) continue;
        if (!tried) {
          tried = true;
          if (calc_triangle_bary_coefs(tri, m_p, own)) rows = own;
        }
        if (rows == nullptr) return;
        if (CornerInside(i, j, rows)) {
          if (!m_grid.AddToList(i, j, t)) m_ok = false;
          if (!m_ok) return;
        }
      }
    }
  }

  bool CornerInside(int32_t i, int32_t j, const double* rows) const {
    static constexpr int kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& corner : kCorners) {
      double point[3] = {0.0, 0.0, 0.0};
      point[m_a] = m_axes[m_a].Line(i + corner[0]);
      point[m_b] = m_axes[m_b].Line(j + corner[1]);
      if (is_point_in_triangle(point, rows, m_p)) return true;
    }
    return false;
  }

  CHashListGrid& m_grid;
  const int m_p;
  const int m_a;
  const int m_b;
  const SGridAxis* m_axes;
  const SVertexCells* m_known = nullptr;
  const int32_t* m_cells = nullptr;
  bool m_ok = true;
};

}  // namespace

// ---------------------------------------------------------------- CRefGrid

int32_t& CRefGrid::At(int32_t i, int32_t j) {
  geom_report_assertion(i >= 0 && i < rows && j >= 0 && j < cols, __FILE__, __LINE__, nullptr);
  return cells[i * cols + j];
}

void CRefGrid::Free() {
  cells.Release();
  rows = cols = 0;
}

void CRefArrayPair::Free() {
  m_Pos.Release();
  rows = cols = 0;
  m_lists.Release();
  m_boxes.Release();
}

void CRefArrayPair3::Free() {
  first.Release();
  second.Release();
  shape[0] = shape[1] = shape[2] = 0;
}

void CRefArraySet6::Free() {
  a0.Release();
  a1.Release();
  a2.Release();
  a3.Release();
  a4.Release();
  a5.Release();
  marker = 255;
}

void SwapBytes16(uint16_t* value) {
  *value = static_cast<uint16_t>((*value >> 8) | (*value << 8));
}

// ----------------------------------------------------------- CHashListGrid

bool CHashListGrid::Create(int32_t rows, int32_t cols) {
  Clear();
  const int64_t cells = int64_t(rows) * cols;
  if (rows <= 0 || cols <= 0 || cells > INT32_MAX) return false;
  if (!m_last.Alloc(static_cast<int32_t>(cells), mem__c_hash_tables__m_pLists) ||
      !m_sizes.Alloc(static_cast<int32_t>(cells), mem__c_hash_tables__m_sizes)) {
    Clear();
    return false;
  }
  std::fill(m_last.data, m_last.data + cells, -1);
  m_sizes.Zero();
  m_rows = rows;
  m_cols = cols;
  return true;
}

bool CHashListGrid::AddToList(int32_t i, int32_t j, int32_t t) {
  const int32_t cell = i * m_cols + j;
  if (m_sizes[cell] > 0 && m_last[cell] == t) return true;
  if (m_entries.size() >= size_t(INT32_MAX)) return false;
  const uint32_t box = m_walkBoxes ? pack_walk_box(m_extent, i, m_lines[0], m_lines[1], m_scales[0], j, m_lines[2],
                                                   m_lines[3], m_scales[1])
                                   : 0u;
  try {
    m_entries.push_back(SEntry{cell, t, box});
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_last[cell] = t;
  ++m_sizes[cell];
  return true;
}

bool CHashListGrid::Reserve(size_t entries) {
  try {
    m_entries.reserve(entries);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CHashListGrid::StartWalkBoxes(double lowA, double sizeA, double lowB, double sizeB) {
  m_walkBoxes = m_entries.empty();
  m_lines[0] = lowA, m_lines[1] = sizeA, m_lines[2] = lowB, m_lines[3] = sizeB;
  m_scales[0] = step_scale(sizeA);
  m_scales[1] = step_scale(sizeB);
}

bool CHashListGrid::Compact(CRefArrayPair& plane) {
  plane.Free();
  if (m_rows == 0 || m_cols == 0) return true;
  const int32_t cells = m_rows * m_cols;
  const int32_t total = static_cast<int32_t>(m_entries.size());
  if (!plane.m_Pos.Alloc(cells, mem__c_hash_tables__m_Pos)) return false;
  if (total != 0 && !plane.m_lists.Alloc(total, mem__c_hash_tables__m_lists)) {
    plane.Free();
    return false;
  }
  plane.rows = m_rows;
  plane.cols = m_cols;
  // Each cell's end; m_last becomes the next free place of each cell.
  int32_t running = 0;
  for (int32_t c = 0; c < cells; ++c) {
    m_last[c] = running;
    running += m_sizes[c];
    plane.m_Pos[c] = running;
  }
  // The walk boxes go with their entries; without them the plane has none.
  const bool boxes = m_walkBoxes && total != 0 && plane.m_boxes.Alloc(total, mem__c_hash_tables__m_tr_boxes);
  for (const SEntry& e : m_entries) {
    const int32_t place = m_last[e.cell]++;
    plane.m_lists[place] = e.triangle;
    if (boxes) plane.m_boxes[place] = e.box;
  }
  return true;
}

void CHashListGrid::Clear() {
  m_last.Release();
  m_sizes.Release();
  std::vector<SEntry>().swap(m_entries);
  m_walkBoxes = false;
  m_rows = m_cols = 0;
}

// -------------------------------------------------------------- CHashTable

// A table that was never built has an empty box, so every lookup finds
// nothing.
CHashTable::CHashTable() {
  Free();
  for (int k = 0; k < 3; ++k) {
    box[k][0] = box[k][1] = 0.0;
    cellSize[k] = 0.0;
  }
}

void CHashTable::Free() {
  for (CRefArrayPair& plane : planes) plane.Free();
  cellCount[0] = cellCount[1] = cellCount[2] = 0;
}

bool CHashTable::Build(const CRefArray<double>& triangles, const double* matrices,
                       const int8_t* matrixPlane) {
  if (cellCount[0] <= 0 || cellCount[1] <= 0 || cellCount[2] <= 0) return false;
  const int32_t n = triangles.count / 9;
  if (triangles.data == nullptr || n == 0) return false;

  CHashListGrid grids[3];
  for (int p = 0; p < 3; ++p)
    if (!grids[p].Create(cellCount[kPlaneAxes[p][0]], cellCount[kPlaneAxes[p][1]])) return false;

  // The hashed region: the triangles' box, a flat direction opened to one
  // hash cell of the computational domain, then a 1% margin so that no
  // vertex falls on the region's border.
  const double* all = triangles.data;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = hi[k] = all[k];
  for (int32_t i = 0; i < 9 * n; i += 3)
    for (int k = 0; k < 3; ++k) {
      lo[k] = min_number(lo[k], all[i + k]);
      hi[k] = max_number(hi[k], all[i + k]);
    }
  double domain[6];
  geom_domain(domain);
  double largest = 0.0;
  for (int k = 0; k < 3; ++k) largest = std::fmax(largest, hi[k] - lo[k]);
  SGridAxis axes[3];
  for (int k = 0; k < 3; ++k) {
    if (hi[k] == lo[k]) {
      double half = (domain[2 * k + 1] - domain[2 * k]) / (2.0 * cellCount[k]);
      // Without a domain the flat direction would give cells of size 0 and
      // a division by zero; open it by a share of the surface's extent.
      if (!(half > 0.0)) half = largest > 0.0 ? largest / (2.0 * cellCount[k]) : 0.5;
      lo[k] -= half;
      hi[k] += half;
    }
    const double e = 0.01 * (hi[k] - lo[k]);
    lo[k] -= e;
    hi[k] += e;
    box[k][0] = lo[k];
    box[k][1] = hi[k];
    cellSize[k] = (hi[k] - lo[k]) / cellCount[k];
    axes[k] = SGridAxis(lo[k], cellSize[k], cellCount[k]);
  }

  // The walk boxes are made with the entries.
  for (int p = 0; p < 3; ++p) {
    const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
    grids[p].StartWalkBoxes(lo[a], cellSize[a], lo[b], cellSize[b]);
    // Bodies list each triangle in about two cells of a plane.
    grids[p].Reserve(size_t(3) * size_t(n));
  }

  CPlaneLister listers[3] = {{grids[0], 0, axes}, {grids[1], 1, axes}, {grids[2], 2, axes}};
  const bool regular = axes[0].regular && axes[1].regular && axes[2].regular;
  bool ok = true;
  for (int32_t t = 0; t < n && ok; ++t) {
    const double* tri = all + 9 * t;
    double tmin[3], tmax[3];
    triangle_box(tri, tmin, tmax);
    double extent[6];
    walk_extent(tri, extent);
    SVertexCells cells;
    const bool known = regular && vertex_cells(tri, axes, &cells);
    for (int p = 0; p < 3 && ok; ++p) {
      const double* given = matrices != nullptr && matrixPlane != nullptr && matrixPlane[t] == p ? matrices + 9 * t
                                                                                                  : nullptr;
      ok = listers[p].List(tri, t, tmin, tmax, extent, known ? &cells : nullptr, given);
    }
  }
  if (!ok) return false;

  // Compact every list grid into its plane.
  for (int p = 0; p < 3; ++p) {
    if (!grids[p].Compact(planes[p])) return false;
    grids[p].Clear();
  }
  // The walk boxes only speed up lines; a table without them still answers.
  for (const CRefArrayPair& plane : planes)
    if (plane.m_lists.count != 0 && plane.m_boxes.count != plane.m_lists.count) {
      PrepareWalkBoxes(all, n);
      break;
    }
  return true;
}

bool CHashTable::Locate(const double* point, int p, int32_t* i, int32_t* j) const {
  if (p < 0 || p > 2) return false;
  const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
  if (!(box[a][0] < point[a] && point[a] < box[a][1] && box[b][0] < point[b] && point[b] < box[b][1]))
    return false;
  const CRefArrayPair& plane = planes[p];
  // The cell is computed in double first: a table read from a file must not
  // turn a coordinate into an index outside its grid.
  const double di = (point[a] - box[a][0]) / cellSize[a];
  const double dj = (point[b] - box[b][0]) / cellSize[b];
  if (!geom_report_assertion(di >= 0.0 && di < plane.rows && dj >= 0.0 && dj < plane.cols &&
                                 plane.m_Pos.data != nullptr,
                             __FILE__, __LINE__, nullptr))
    return false;
  // A point within rounding of the region's far side stays in the last cell.
  *i = std::min(cell_of(point[a], box[a][0], cellSize[a]), plane.rows - 1);
  *j = std::min(cell_of(point[b], box[b][0], cellSize[b]), plane.cols - 1);
  return true;
}

int32_t CHashTable::FindCell(const double* point, int p, const int32_t** first) const {
  if (p < 0 || p > 2) return 0;
  const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
  if (!(box[a][0] < point[a] && point[a] < box[a][1] && box[b][0] < point[b] && point[b] < box[b][1]))
    return 0;
  *first = nullptr;
  int32_t i = 0, j = 0, start = 0;
  if (!Locate(point, p, &i, &j)) return 0;
  const int32_t count = CellEntries(p, i, j, &start);
  if (count > 0) *first = planes[p].m_lists.data + start;
  return count;
}

int32_t CHashTable::CellEntries(int p, int32_t i, int32_t j, int32_t* start) const {
  const CRefArrayPair& plane = planes[p];
  const int32_t cell = i * plane.cols + j;
  *start = cell == 0 ? 0 : plane.m_Pos[cell - 1];
  const int32_t count = plane.m_Pos[cell] - *start;
  if (count < 0) report_error(__LINE__);
  return count;
}

int32_t CHashTable::FindColumn(const double* point, int p, SHashColumn* column) const {
  *column = SHashColumn{};
  int32_t i = 0, j = 0, start = 0;
  if (!Locate(point, p, &i, &j)) return 0;
  const int32_t count = CellEntries(p, i, j, &start);
  if (count <= 0) return count;
  const CRefArrayPair& plane = planes[p];
  column->triangles = plane.m_lists.data + start;
  column->count = count;
  if (plane.m_boxes.data != nullptr && plane.m_boxes.count == plane.m_lists.count) {
    const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
    column->boxes = plane.m_boxes.data + start;
    const uint32_t qa = low_step(step_in_cell(point[a], i, box[a][0], cellSize[a], step_scale(cellSize[a])));
    const uint32_t qb = low_step(step_in_cell(point[b], j, box[b][0], cellSize[b], step_scale(cellSize[b])));
    column->place = qa | (127u - qa) << 8 | qb << 16 | (127u - qb) << 24;
    column->step = std::min(cellSize[a], cellSize[b]) / 128.0;
  }
  return count;
}

bool CHashTable::PrepareWalkBoxes(const double* triangles, int32_t n) {
  for (CRefArrayPair& plane : planes) plane.m_boxes.Release();
  if (triangles == nullptr || n <= 0) return false;
  std::vector<double> extent(size_t(6) * size_t(n));
  for (int32_t t = 0; t < n; ++t) walk_extent(triangles + 9 * size_t(t), extent.data() + 6 * size_t(t));
  for (int p = 0; p < 3; ++p) {
    CRefArrayPair& plane = planes[p];
    const int32_t length = plane.m_lists.count;
    if (plane.rows <= 0 || plane.cols <= 0 || length <= 0 || plane.m_Pos.data == nullptr) continue;
    if (!plane.m_boxes.Alloc(length, mem__c_hash_tables__m_tr_boxes)) {
      for (CRefArrayPair& other : planes) other.m_boxes.Release();
      return false;
    }
    const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
    const double sa = step_scale(cellSize[a]), sb = step_scale(cellSize[b]);
    int32_t start = 0;
    for (int32_t i = 0; i < plane.rows; ++i)
      for (int32_t j = 0; j < plane.cols; ++j) {
        const int32_t end = std::min(plane.m_Pos[i * plane.cols + j], length);
        for (int32_t e = start; e < end; ++e) {
          const int32_t t = plane.m_lists[e];
          uint32_t packed = 0;  // a triangle outside the set is always tested
          if (t >= 0 && t < n) {
            const double* x = extent.data() + 6 * size_t(t);
            const double across[4] = {x[2 * a], x[2 * a + 1], x[2 * b], x[2 * b + 1]};
            packed = pack_walk_box(across, i, box[a][0], cellSize[a], sa, j, box[b][0], cellSize[b], sb);
          }
          plane.m_boxes[e] = packed;
        }
        start = std::max(start, end);
      }
  }
  return true;
}

void CHashTable::FailRead() {
  Free();
  for (int k = 0; k < 3; ++k) {
    box[k][0] = box[k][1] = 0.0;
    cellSize[k] = 0.0;
  }
}

bool CHashTable::CheckPlane(int p, int32_t listLength, int32_t triangleCount) const {
  const CRefArrayPair& plane = planes[p];
  const int32_t cells = plane.rows * plane.cols;
  if (cells == 0) return true;
  const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
  // FindCell turns coordinates into cells with the box and the cell sizes:
  // they must describe exactly this grid.
  if (plane.rows != cellCount[a] || plane.cols != cellCount[b]) return false;
  for (int axis : {a, b})
    if (!(cellSize[axis] > 0.0) || !std::isfinite(cellSize[axis]) || !(box[axis][1] > box[axis][0]) ||
        !std::isfinite(box[axis][0]) || !std::isfinite(box[axis][1]))
      return false;
  int32_t previous = 0;
  for (int32_t c = 0; c < cells; ++c) {
    const int32_t end = plane.m_Pos[c];
    if (end < previous || end > listLength) return false;
    previous = end;
  }
  if (previous != listLength) return false;
  if (triangleCount >= 0)
    for (int32_t e = 0; e < listLength; ++e)
      if (plane.m_lists[e] < 0 || plane.m_lists[e] >= triangleCount) return false;
  return true;
}

// ---- the triangle box tree ----

namespace {

constexpr double kFlatExtent = 1e-10;                     // an axis or region thinner is flat
constexpr double kPlanarExtent = 2.220446049250313e-16;   // the planar build's limit

bool TriangleMeetsBox(const double* triangle, const double box[6]) {
  double corners[8][3];
  get_box_corners(box, corners);
  double points[33 * 3];
  int count = 0;
  triangle_box_points(corners, box, triangle, points, &count);
  return count > 0;
}

// The vertex (0, 1, 2) of lowest and of highest coordinate on an axis; the
// first of equal vertices.
void ExtremeVertices(const double* triangle, int axis, int* low, int* high) {
  *low = *high = 0;
  for (int v = 1; v < 3; ++v) {
    if (triangle[3 * v + axis] < triangle[3 * *low + axis]) *low = v;
    if (triangle[3 * v + axis] > triangle[3 * *high + axis]) *high = v;
  }
}

// The axes of the tree: all three, or the two across the flat axis.
int TreeAxes(int8_t flat, int axes[3]) {
  if (flat < 0) {
    axes[0] = 0, axes[1] = 1, axes[2] = 2;
    return 3;
  }
  axes[0] = (flat + 1) % 3, axes[1] = (flat + 2) % 3;
  return 2;
}

}  // namespace

void TrianglesADT::Free() {
  m_tr_boxes.clear();
  m_tree.clear();
  m_p_stack.clear();
  m_b_stack.clear();
  m_d_stack_min.clear();
  m_d_stack_max.clear();
  m_flat_axis = -1;
}

uint16_t TrianglesADT::CodeOf(const double* triangle) const {
  int axes[3];
  const int count = TreeAxes(m_flat_axis, axes);
  uint16_t code = 0;
  for (int k = 0; k < count; ++k) {
    int low, high;
    ExtremeVertices(triangle, axes[k], &low, &high);
    code = static_cast<uint16_t>(code | low << (2 * k) | high << (2 * (k + count)));
  }
  return code;
}

void TrianglesADT::PointOf(const double* triangles, int32_t t, double point[6]) const {
  int axes[3];
  const int count = TreeAxes(m_flat_axis, axes);
  const double* triangle = triangles + 9 * static_cast<size_t>(t);
  const uint16_t code = m_tr_boxes[static_cast<size_t>(t)];
  for (int k = 0; k < count; ++k) {
    const int low = (code >> (2 * k)) & 3, high = (code >> (2 * (k + count))) & 3;
    point[2 * k] = triangle[3 * low + axes[k]];
    point[2 * k + 1] = triangle[3 * high + axes[k]];
  }
}

void TrianglesADT::SetRootRegion() {
  int axes[3];
  const int count = TreeAxes(m_flat_axis, axes);
  for (int k = 0; k < count; ++k)
    for (int twice = 0; twice < 2; ++twice) {
      m_root_region[4 * k + 2 * twice] = m_box[2 * axes[k]];
      m_root_region[4 * k + 2 * twice + 1] = m_box[2 * axes[k] + 1];
    }
}

bool TrianglesADT::Build(const double* triangles, const double* normals, int32_t n, bool planar, int32_t* depth) {
  m_tr_boxes.resize(static_cast<size_t>(n));
  for (int32_t t = 0; t < n; ++t) m_tr_boxes[static_cast<size_t>(t)] = CodeOf(triangles + 9 * static_cast<size_t>(t));
  m_tree.assign(static_cast<size_t>(n), SNode{});
  SetRootRegion();
  const int dims = Dimensions();
  const double limit = planar ? kPlanarExtent : kFlatExtent;
  *depth = 1;
  for (int32_t t = 1; t < n; ++t) {
    if (planar && get_max_abs_index(normals + 3 * static_cast<size_t>(t), 3) != m_flat_axis) continue;
    double point[6], region[12];
    PointOf(triangles, t, point);
    std::memcpy(region, m_root_region, sizeof region);
    int32_t node = 0, counter = 1;
    for (int s = 0;; s = (s + 1) % dims) {
      const double low = region[2 * s], high = region[2 * s + 1];
      if (high - low < limit) {
        if (!planar) m_flat_axis = static_cast<int8_t>(s / 2);
        return false;
      }
      const double mid = (low + high) * 0.5;
      const bool left = point[s] <= mid;  // the point lies in the rest of the region already
      int32_t& child = left ? m_tree[static_cast<size_t>(node)].left : m_tree[static_cast<size_t>(node)].right;
      (left ? region[2 * s + 1] : region[2 * s]) = mid;
      if (child == -1) {
        child = t;
        break;
      }
      node = child;
      *depth = std::max(*depth, ++counter);
    }
  }
  return true;
}

bool TrianglesADT::Create(const double* triangles, const double* normals, int32_t n) {
  Free();
  if (n <= 0 || triangles == nullptr || normals == nullptr) return false;
  for (int k = 0; k < 3; ++k) m_box[2 * k] = m_box[2 * k + 1] = triangles[k];
  for (size_t v = 1; v < 3 * static_cast<size_t>(n); ++v)
    for (int k = 0; k < 3; ++k) {
      m_box[2 * k] = std::min(m_box[2 * k], triangles[3 * v + k]);
      m_box[2 * k + 1] = std::max(m_box[2 * k + 1], triangles[3 * v + k]);
    }
  int flat = 0;
  for (int k = 0; k < 3; ++k)
    if (m_box[2 * k + 1] - m_box[2 * k] < kFlatExtent) ++flat, m_flat_axis = static_cast<int8_t>(k);
  if (flat >= 2) {
    geom_printf("    Triangles ADT: 1 or 0 dimensional triangles. Can not make hash!!!\n ");
    Free();
    return false;
  }
  int32_t depth = 0;
  bool built;
  if (flat == 1) {
    geom_printf("\tTrianglesADT: 2D bounding box detected. Using 2D algorithm.\n ");
    built = Build(triangles, normals, n, true, &depth);
  } else {
    geom_printf("\tTrianglesADT: 3D bounding box detected. Using 3D algorithm.\n ");
    built = Build(triangles, normals, n, false, &depth);
    if (!built && m_flat_axis != -1) {
      geom_printf("\t     Too thick box detected. Using 2D algorithm.\n ");
      built = Build(triangles, normals, n, true, &depth);
    }
  }
  if (!built) {
    geom_printf("Can not create ADT hash!!!\n");
    Free();
    return false;
  }
  m_p_stack.assign(static_cast<size_t>(depth) + 1, 0);
  m_b_stack.assign(static_cast<size_t>(depth) + 1, 0);
  m_d_stack_min.assign(static_cast<size_t>(depth) + 7, 0.0);
  m_d_stack_max.assign(static_cast<size_t>(depth) + 7, 0.0);
  geom_printf("\t ADT max stack size: %d\n", depth);
  return true;
}

int32_t TrianglesADT::GetTriangles(const double* triangles, const double box[6], std::vector<int32_t>* found) {
  found->clear();
  return Search(triangles, box, false, found);
}

bool TrianglesADT::HasTriangle(const double* triangles, const double box[6]) {
  return Search(triangles, box, true, nullptr) > 0;
}

// Depth first, pre-order: a node's own triangle, then its left subtree,
// then its right one. Level l of the path keeps its node in m_p_stack, how
// far its children are done in m_b_stack (0 none, 1 left, 2 both) and the
// bound of the split dimension that its parent changed in m_d_stack_min /
// m_d_stack_max; a node's region is the root region with the changes of
// the levels above it.
template <class Accept>
int32_t TrianglesADT::Walk(const double* triangles, const double search[12], bool first, Accept accept) {
  const int dims = Dimensions();
  const int32_t top = static_cast<int32_t>(m_p_stack.size()) - 1;
  double region[12];
  int32_t hits = 0, level = 0;
  m_p_stack[0] = 0;
  m_b_stack[0] = 0;
  while (level >= 0) {
    const int32_t node = m_p_stack[static_cast<size_t>(level)];
    uint8_t& done = m_b_stack[static_cast<size_t>(level)];
    if (done == 0) {
      double point[6];
      PointOf(triangles, node, point);
      bool inside = true;
      for (int d = 0; d < dims && inside; ++d) inside = search[2 * d] <= point[d] && point[d] <= search[2 * d + 1];
      if (inside && accept(node)) {
        ++hits;
        if (first) return hits;
      }
    }
    bool descended = false;
    while (done < 2 && !descended) {
      const bool left = done == 0;
      ++done;
      const int32_t child = left ? m_tree[static_cast<size_t>(node)].left : m_tree[static_cast<size_t>(node)].right;
      if (child < 0 || level >= top) continue;
      // the node's region, then the child's bound in the split dimension
      std::memcpy(region, m_root_region, sizeof region);
      for (int32_t l = 1; l <= level; ++l) {
        const int s = (l - 1) % dims;
        region[2 * s] = m_d_stack_min[static_cast<size_t>(l)];
        region[2 * s + 1] = m_d_stack_max[static_cast<size_t>(l)];
      }
      const int s = level % dims;
      const double mid = (region[2 * s] + region[2 * s + 1]) * 0.5;
      const double low = left ? region[2 * s] : mid, high = left ? mid : region[2 * s + 1];
      if (low > search[2 * s + 1] || search[2 * s] > high) continue;
      ++level;
      m_p_stack[static_cast<size_t>(level)] = child;
      m_b_stack[static_cast<size_t>(level)] = 0;
      m_d_stack_min[static_cast<size_t>(level)] = low;
      m_d_stack_max[static_cast<size_t>(level)] = high;
      descended = true;
    }
    if (!descended) --level;
  }
  return hits;
}

int32_t TrianglesADT::Search(const double* triangles, const double box[6], bool first, std::vector<int32_t>* found) {
  if (m_tree.empty() || m_p_stack.empty()) return 0;
  for (int k = 0; k < 3; ++k)
    if (box[2 * k] > m_box[2 * k + 1] || m_box[2 * k] > box[2 * k + 1]) return 0;
  double clipped[6], search[12];
  for (int k = 0; k < 3; ++k) {
    clipped[2 * k] = std::max(box[2 * k], m_box[2 * k]);
    clipped[2 * k + 1] = std::min(box[2 * k + 1], m_box[2 * k + 1]);
  }
  int axes[3];
  const int count = TreeAxes(m_flat_axis, axes);
  for (int k = 0; k < count; ++k) {
    const int a = axes[k];
    search[4 * k] = m_box[2 * a], search[4 * k + 1] = clipped[2 * a + 1];      // low end not above the query
    search[4 * k + 2] = clipped[2 * a], search[4 * k + 3] = m_box[2 * a + 1];  // high end not below it
  }
  return Walk(triangles, search, first, [&](int32_t node) {
    if (!TriangleMeetsBox(triangles + 9 * static_cast<size_t>(node), clipped)) return false;
    if (found != nullptr) found->push_back(node);
    return true;
  });
}

int32_t TrianglesADT::GetRayCrossings(const double* triangles, const double* normals, const double* rows,
                                      const double point[3], int axis, std::vector<int32_t>* ids,
                                      std::vector<STriangleCrossing>* crossings) {
  ids->clear();
  crossings->clear();
  if (m_tree.empty() || m_p_stack.empty() || m_flat_axis >= 0 || axis < 0 || axis > 2) return 0;
  for (int k = 0; k < 3; ++k)
    if (k != axis && (point[k] < m_box[2 * k] || point[k] > m_box[2 * k + 1])) return 0;
  // across the line the triangle's box holds the point; along it any box
  double search[12];
  for (int k = 0; k < 3; ++k) {
    const bool along = k == axis;
    search[4 * k] = m_box[2 * k], search[4 * k + 1] = along ? m_box[2 * k + 1] : point[k];
    search[4 * k + 2] = along ? m_box[2 * k] : point[k], search[4 * k + 3] = m_box[2 * k + 1];
  }
  double p0[3] = {point[0], point[1], point[2]}, p1[3] = {point[0], point[1], point[2]};
  p0[axis] = m_box[2 * axis];
  p1[axis] = m_box[2 * axis + 1];
  return Walk(triangles, search, false, [&](int32_t node) {
    const size_t t = static_cast<size_t>(node);
    const double* normal = normals + 3 * t;
    double at[3];
    if (!axis_segment_plane_crossing(triangles + 9 * t, normal, p0, p1, axis, at) ||
        !is_point_in_triangle(at, rows + 9 * t, get_max_abs_index(normal, 3)))
      return false;
    ids->push_back(node);
    crossings->push_back({at[axis], normal[axis] <= 0.0 ? -1.0 : 1.0});
    return true;
  });
}

bool TrianglesADT::Readable(int32_t n, int32_t m, int32_t p, int32_t d, int8_t flat, int32_t triangleCount) const {
  if (m != triangleCount || flat < -1 || flat > 2 || p < 1 || p > n + 1 || d != p + 6) return false;
  for (const SNode& node : m_tree)
    if (node.left < -1 || node.left >= n || node.right < -1 || node.right >= n) return false;
  return true;
}
