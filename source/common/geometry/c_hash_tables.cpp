// Spatial hash tables and shared-array records; see c_hash_tables.h.
#include "common/geometry/c_hash_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/geometry/geom_mesh_link.h"
#include "common/geometry/v_triang_func.h"

namespace {

// Per-cell blocks grow in steps of this many entries.
constexpr int32_t kListStep = 10;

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

void triangle_box(const double* t, double* tmin, double* tmax) {
  for (int k = 0; k < 3; ++k) {
    tmin[k] = std::fmin(t[k], std::fmin(t[3 + k], t[6 + k]));
    tmax[k] = std::fmax(t[k], std::fmax(t[3 + k], t[6 + k]));
  }
}

void report_error(int line) { geom_printf("Error in %s(%d)\n", __FILE__, line); }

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
  if (!m_pLists.Alloc(static_cast<int32_t>(cells), mem__c_hash_tables__m_pLists)) return false;
  m_pLists.Zero();  // before anything can fail: Clear frees every non-null block
  if (!m_sizes.Alloc(static_cast<int32_t>(cells), mem__c_hash_tables__m_sizes)) {
    Clear();
    return false;
  }
  m_sizes.Zero();
  m_rows = rows;
  m_cols = cols;
  return true;
}

bool CHashListGrid::AddToList(int32_t i, int32_t j, int32_t t) {
  const int32_t cell = i * m_cols + j;
  int32_t*& list = m_pLists[cell];
  int32_t& n = m_sizes[cell];
  if (n > 0 && list[n - 1] == t) return true;
  if (n % kListStep == 0) {
    const uint32_t entries = static_cast<uint32_t>((n / kListStep + 1) * kListStep);
    auto* grown = static_cast<int32_t*>(m_malloc(entries * sizeof(int32_t), mem__c_hash_tables__pi));
    if (grown == nullptr) return false;
    if (n > 0) std::memcpy(grown, list, size_t(n) * sizeof(int32_t));
    m_free(&list);
    list = grown;
  }
  list[n] = t;
  ++n;
  return true;
}

void CHashListGrid::Clear() {
  if (m_pLists.data != nullptr)
    for (int32_t c = 0; c < m_pLists.count; ++c) m_free(&m_pLists[c]);
  m_pLists.Release();
  m_sizes.Release();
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
      lo[k] = std::fmin(lo[k], all[i + k]);
      hi[k] = std::fmax(hi[k], all[i + k]);
    }
  double domain[6];
  geom_domain(domain);
  double largest = 0.0;
  for (int k = 0; k < 3; ++k) largest = std::fmax(largest, hi[k] - lo[k]);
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
  }

  bool ok = true;
  for (int32_t t = 0; t < n && ok; ++t) {
    const double* tri = all + 9 * t;
    double tmin[3], tmax[3];
    triangle_box(tri, tmin, tmax);
    for (int p = 0; p < 3 && ok; ++p) {
      CHashListGrid& grid = grids[p];
      const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
      const int32_t ia0 = cell_of(tmin[a], lo[a], cellSize[a]);
      const int32_t ia1 = cell_of(tmax[a], lo[a], cellSize[a]);
      const int32_t jb0 = cell_of(tmin[b], lo[b], cellSize[b]);
      const int32_t jb1 = cell_of(tmax[b], lo[b], cellSize[b]);
      if (ia0 == ia1 && jb0 == jb1) {
        if (ia0 >= 0 && ia0 < grid.rows() && jb0 >= 0 && jb0 < grid.cols())
          ok = grid.AddToList(ia0, jb0, t);
        else
          report_error(__LINE__);
        continue;
      }
      // Adds t to the cell (index along q, index along r) of this plane.
      auto add = [&](int q, int32_t kq, int32_t kr) {
        const int32_t i = q == a ? kq : kr;
        const int32_t j = q == a ? kr : kq;
        if (i < 0 || i >= grid.rows() || j < 0 || j >= grid.cols()) {
          report_error(__LINE__);
          return;
        }
        if (!grid.AddToList(i, j, t)) ok = false;
      };
      // Cells on both sides of every grid line that an edge crosses.
      for (int pass = 0; pass < 2; ++pass) {
        const int q = pass == 0 ? a : b;
        const int r = pass == 0 ? b : a;
        const int32_t k0 = cell_of(tmin[q], lo[q], cellSize[q]);
        int32_t k1 = cell_of(tmax[q], lo[q], cellSize[q]) + 1;
        if (k1 > cellCount[q]) --k1;
        if (k0 < 0 || k1 > cellCount[q]) report_error(__LINE__);
        for (int32_t k = k0; k <= k1; ++k) {
          const double x = line_at(k, lo[q], cellSize[q]);
          for (int e = 1; e <= 3; ++e) {
            const double* pa = tri + 3 * (e - 1);
            const double* pb = tri + 3 * (e % 3);
            if (pb[q] == pa[q]) continue;
            const double ratio = (x - pa[q]) / (pb[q] - pa[q]);
            if (!(ratio >= 0.0 && ratio <= 1.0)) continue;
            const double y = pa[r] + ratio * (pb[r] - pa[r]);
            const int32_t v = cell_of(y, lo[r], cellSize[r]);
            if (k < 1 || k > cellCount[q] - 1 || v < 0 || v > cellCount[r] - 1)
              report_error(__LINE__);
            add(q, k, v);
            add(q, k - 1, v);
            if (line_at(v, lo[r], cellSize[r]) == y) {
              if (v == 0) report_error(__LINE__);
              add(q, k - 1, v - 1);
              add(q, k, v - 1);
            }
          }
        }
      }
      // Cells that the triangle covers without an edge crossing their
      // lines: a corner of the cell lies inside the triangle's projection.
      double rows[9];
      const double* bary = nullptr;
      if (matrices != nullptr && matrixPlane != nullptr && matrixPlane[t] == p)
        bary = matrices + 9 * t;
      else if (calc_triangle_bary_coefs(tri, p, rows))
        bary = rows;
      if (bary == nullptr) continue;
      for (int32_t i = ia0; i < ia1; ++i) {
        for (int32_t j = jb0; j < jb1; ++j) {
          if (i < 0 || i >= grid.rows() || j < 0 || j >= grid.cols()) continue;
          const int32_t size = grid.Size(i, j);
          if (size > 0 && grid.List(i, j)[size - 1] == t) continue;
          static constexpr int kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
          for (const auto& corner : kCorners) {
            double point[3] = {0.0, 0.0, 0.0};
            point[a] = line_at(i + corner[0], lo[a], cellSize[a]);
            point[b] = line_at(j + corner[1], lo[b], cellSize[b]);
            if (is_point_in_triangle(point, bary, p)) {
              ok = grid.AddToList(i, j, t);
              break;
            }
          }
        }
      }
    }
  }
  if (!ok) return false;

  // Compact every list grid into its plane.
  for (int p = 0; p < 3; ++p) {
    CRefArrayPair& plane = planes[p];
    CHashListGrid& grid = grids[p];
    plane.Free();
    if (grid.rows() == 0 || grid.cols() == 0) continue;
    const int32_t cells = grid.rows() * grid.cols();
    int64_t total = 0;
    for (int32_t c = 0; c < cells; ++c) total += grid.Size(c / grid.cols(), c % grid.cols());
    if (total > INT32_MAX || !plane.m_Pos.Alloc(cells, mem__c_hash_tables__m_Pos)) return false;
    plane.m_Pos.Zero();
    if (total != 0 && !plane.m_lists.Alloc(static_cast<int32_t>(total), mem__c_hash_tables__m_lists)) {
      plane.Free();
      return false;
    }
    plane.rows = grid.rows();
    plane.cols = grid.cols();
    int32_t running = 0;
    for (int32_t i = 0; i < grid.rows(); ++i)
      for (int32_t j = 0; j < grid.cols(); ++j) {
        const int32_t size = grid.Size(i, j);
        if (size > 0) std::memcpy(plane.m_lists.data + running, grid.List(i, j), size_t(size) * sizeof(int32_t));
        running += size;
        plane.m_Pos[i * plane.cols + j] = running;
      }
    grid.Clear();
  }
  return true;
}

int32_t CHashTable::FindCell(const double* point, int p, const int32_t** first) const {
  if (p < 0 || p > 2) return 0;
  const int a = kPlaneAxes[p][0], b = kPlaneAxes[p][1];
  if (!(box[a][0] < point[a] && point[a] < box[a][1] && box[b][0] < point[b] && point[b] < box[b][1]))
    return 0;
  *first = nullptr;
  const CRefArrayPair& plane = planes[p];
  // The cell is computed in double first: a table read from a file must not
  // turn a coordinate into an index outside its grid.
  const double di = (point[a] - box[a][0]) / cellSize[a];
  const double dj = (point[b] - box[b][0]) / cellSize[b];
  if (!geom_report_assertion(di >= 0.0 && di < plane.rows && dj >= 0.0 && dj < plane.cols &&
                                 plane.m_Pos.data != nullptr,
                             __FILE__, __LINE__, nullptr))
    return 0;
  // A point within rounding of the region's far side stays in the last cell.
  const int32_t i = std::min(cell_of(point[a], box[a][0], cellSize[a]), plane.rows - 1);
  const int32_t j = std::min(cell_of(point[b], box[b][0], cellSize[b]), plane.cols - 1);
  const int32_t cell = i * plane.cols + j;
  const int32_t end = plane.m_Pos[cell];
  const int32_t start = cell == 0 ? 0 : plane.m_Pos[cell - 1];
  const int32_t count = end - start;
  if (count < 0) {
    report_error(__LINE__);
    return count;
  }
  if (count != 0) *first = plane.m_lists.data + start;
  return count;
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
