// Spatial hash of a triangulated surface and the shared-array records built
// around it.
//
// CHashTable hashes the triangles into three two-dimensional grids, one per
// coordinate plane (plane p is normal to axis p and spans the axis pair
// (1, 2), (0, 2) or (0, 1)). A line parallel to axis p through a point can
// meet only the triangles listed in the cell of plane p that holds the
// point's projection, so ray casting, inside tests, connectivity and the
// anatomizer ask the hash for these candidates. Each plane is stored
// compactly: running end offsets per cell (m_Pos) plus one concatenated
// index array (m_lists); a lookup is two array reads.
//
// The owner (a geometry record) sets cellCount, builds the table, queries it
// and stores it in the results file with its triangles; everything runs on
// the owner's thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "common/geometry/c_arrays.h"
#include "common/geometry/geom_log.h"

// A two-dimensional int32 grid, row-major: cell (i, j) at i * cols + j.
struct CRefGrid {
  int32_t rows = 0;
  int32_t cols = 0;
  CRefArray<int32_t> cells;

  int32_t& At(int32_t i, int32_t j);
  void Free();
};

// One plane of a hash table. The triangles of cell (i, j) are
// m_lists[start .. end) with end = m_Pos[i * cols + j] and start the entry
// of the cell before it in row-major order (0 for cell (0, 0)).
//
// m_boxes is derived from the triangles and never stored: per entry of
// m_lists, the listed triangle's box across the plane, placed in the
// entry's cell on a scale of 128 steps per cell side, widened by one step
// on each side and packed in four bytes as ColumnBoxMayHold reads them. A
// line's walk tests these before it reads the triangle.
struct CRefArrayPair {
  int32_t rows = 0;
  int32_t cols = 0;
  CRefArray<int32_t> m_Pos;
  CRefArray<int32_t> m_lists;
  CRefArray<uint32_t> m_boxes;

  void Free();
};

// The candidates of one axis-parallel line: the triangles listed in its
// cell and, when the table has its walk boxes, their boxes and the line's
// place in the cell on the boxes' scale.
struct SHashColumn {
  const int32_t* triangles = nullptr;
  const uint32_t* boxes = nullptr;  // null when the table has no walk boxes
  uint32_t place = 0;               // the line's place, packed like a box
  int32_t count = 0;
  double step = 0.0;                // the shorter of the boxes' two step lengths
};

// False only when the line at `place` lies outside the triangle's box across
// the plane (then it cannot meet the triangle); true may still miss. Each
// byte holds a value of 0..127 and the test is place byte >= box byte in
// all four: the box packs (low a, 127 - high a, low b, 127 - high b), the
// place (a, 127 - a, b, 127 - b). Adding 128 to every byte of the place
// keeps the four differences apart (no borrow crosses a byte).
inline bool ColumnBoxMayHold(uint32_t place, uint32_t box) {
  return (((place | 0x80808080u) - box) & 0x80808080u) == 0x80808080u;
}

// How many steps the line at `place` lies outside the box: the largest of
// the four byte shortfalls, 0 when the box may hold it.
inline uint32_t ColumnBoxGap(uint32_t place, uint32_t box) {
  uint32_t gap = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t p = (place >> shift) & 0xFFu, b = (box >> shift) & 0xFFu;
    if (b > p && b - p > gap) gap = b - p;
  }
  return gap;
}

// The building form of one plane: the entries in the order they were
// added, each with its cell, and per cell its length and last entry.
// Compact turns them into the plane's lists, each cell's entries in the
// order they came.
class CHashListGrid {
 public:
  CHashListGrid() = default;
  CHashListGrid(const CHashListGrid&) = delete;
  CHashListGrid& operator=(const CHashListGrid&) = delete;
  ~CHashListGrid() { Clear(); }

  // Shapes the grid with rows x cols empty cells; false when it cannot be
  // allocated.
  bool Create(int32_t rows, int32_t cols);
  // Appends t to cell (i, j) unless it is already the cell's last entry;
  // with walk boxes on, the entry's box comes from the extent last set.
  bool AddToList(int32_t i, int32_t j, int32_t t);
  // Room for this many entries (fewer reallocations); false when it cannot
  // be had, which changes nothing else.
  bool Reserve(size_t entries);
  // Makes walk boxes of the entries added from now on: the grid's lines
  // along its row and column axes (low end and cell size of each).
  void StartWalkBoxes(double lowA, double sizeA, double lowB, double sizeB);
  // The extent across the plane of the triangle being added: (low, high)
  // along the row axis, then the column axis.
  void SetExtent(const double extent[4]) { std::copy(extent, extent + 4, m_extent); }
  // Moves the lists into `plane` (offsets and one concatenated list);
  // false when it cannot be allocated or the entries exceed an int32.
  bool Compact(CRefArrayPair& plane);
  void Clear();

  int32_t rows() const { return m_rows; }
  int32_t cols() const { return m_cols; }
  int32_t Size(int32_t i, int32_t j) const { return m_sizes[i * m_cols + j]; }
  // The last entry of cell (i, j), or -1 for an empty cell.
  int32_t Last(int32_t i, int32_t j) const { return m_last[i * m_cols + j]; }

 private:
  int32_t m_rows = 0;
  int32_t m_cols = 0;
  CRefArray<int32_t> m_last;      // per cell, its last entry or -1
  CRefArray<int32_t> m_sizes;     // per cell, its entries
  struct SEntry {
    int32_t cell;
    int32_t triangle;
    uint32_t box;  // its walk box (when on)
  };
  std::vector<SEntry> m_entries;  // in the order added
  bool m_walkBoxes = false;
  double m_lines[4] = {0, 0, 0, 0};   // low end and cell size along the row, then the column axis
  double m_scales[2] = {0, 0};         // steps per unit along the row, then the column axis
  double m_extent[4] = {0, 0, 0, 0};  // see SetExtent
};

class CHashTable {
 public:
  // The axes each plane spans: (row axis, column axis).
  static constexpr int kPlaneAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};

  CRefArrayPair planes[3];
  double box[3][2];      // hashed region per axis (min, max)
  double cellSize[3];    // cell size per axis
  int32_t cellCount[3];  // hash size per axis; the owner sets it before Build

  CHashTable();
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;
  ~CHashTable() { Free(); }

  // Hashes the triangles (9 doubles each). matrices holds the barycentric
  // rows of each triangle's projection on the plane matrixPlane[t]. False
  // (nothing changed) when a cellCount is not positive or there are no
  // triangles or the grids cannot be allocated.
  bool Build(const CRefArray<double>& triangles, const double* matrices, const int8_t* matrixPlane);

  // Number of triangles listed in the cell of plane p that holds the
  // point's projection; *first points to the first of them (null for an
  // empty cell). 0 with *first unchanged for a point on or outside the
  // hashed box.
  int32_t FindCell(const double* point, int p, const int32_t** first) const;
  // The same lookup with the cell's walk boxes: the number of triangles
  // listed, as FindCell; *column holds them (an empty column for a point on
  // or outside the hashed box).
  int32_t FindColumn(const double* point, int p, SHashColumn* column) const;

  // Computes the walk boxes of every plane from the triangles the table was
  // built over (n triangles of nine doubles). Build calls it; a table read
  // from a file has none until its owner calls it. False (and no boxes)
  // when they cannot be allocated; lookups then give columns without boxes.
  bool PrepareWalkBoxes(const double* triangles, int32_t n);

  void Free();

  // The hash-table record of the results file. Both report the real
  // outcome: 1 when every transfer succeeded, 0 otherwise. Read checks the
  // shape, the offsets and (when triangleCount >= 0) every index against
  // the triangles the table belongs to, and leaves a failed plane empty.
  template <class File>
  int Write(File& file) const;
  template <class File>
  int Read(File& file, int32_t triangleCount = -1);

 private:
  bool CheckPlane(int p, int32_t listLength, int32_t triangleCount) const;
  // The cell of plane p holding the point's projection, as FindCell finds
  // it: false for a point on or outside the hashed box or a faulty table.
  bool Locate(const double* point, int p, int32_t* i, int32_t* j) const;
  // The entry count of cell (i, j) of plane p (negative, and reported, for
  // a damaged table), its first entry's index in *start.
  int32_t CellEntries(int p, int32_t i, int32_t j, int32_t* start) const;
  // Leaves the table empty with a box that no point lies inside.
  void FailRead();
};

// The shape-with-two-arrays and six-array records of the mesh generator's
// body data; the solver and the results library only release them.
struct CRefArrayPair3 {
  int32_t shape[3] = {0, 0, 0};
  CRefArray<int32_t> first;
  CRefArray<int32_t> second;
  void Free();
};

struct CRefArraySet6 {
  CRefArray<int16_t> a0;
  CRefArray<double> a1;
  CRefArray<int32_t> a2;
  CRefArray<uint8_t> a3;
  CRefArray<double> a4;
  CRefArray<double> a5;
  uint8_t marker = 0;
  void Free();
};

// Exchanges the two bytes of a 16-bit value in place.
void SwapBytes16(uint16_t* value);

// ---- the hash-table record ----

template <class File>
int CHashTable::Write(File& file) const {
  double boxValues[6] = {box[0][0], box[0][1], box[1][0], box[1][1], box[2][0], box[2][1]};
  if (file.dbl_write(boxValues, 6) != 6) return 0;
  double sizes[3] = {cellSize[0], cellSize[1], cellSize[2]};
  if (file.dbl_write(sizes, 3) != 3) return 0;
  int32_t counts[3] = {cellCount[0], cellCount[1], cellCount[2]};
  if (file.int_write(counts, 3) != 3) return 0;
  for (int p = 0; p < 3; ++p) {
    const CRefArrayPair& plane = planes[p];
    int32_t shape[2] = {plane.rows, plane.cols};
    if (file.int_write(shape, 2) != 2) return 0;
    const int64_t cells = int64_t(plane.rows) * plane.cols;
    if (plane.rows + plane.cols != 0 && cells != 0) {
      if (plane.m_Pos.count != cells) return 0;
      if (file.int_write(plane.m_Pos.data, static_cast<int32_t>(cells)) != cells) return 0;
    }
    if (plane.rows + plane.cols == 0 || cells != 0) {
      int32_t length = plane.m_lists.count;
      if (file.int_write(&length, 1) != 1) return 0;
      if (length != 0 && file.int_write(plane.m_lists.data, length) != length) return 0;
    }
  }
  return 1;
}

template <class File>
int CHashTable::Read(File& file, int32_t triangleCount) {
  // Largest plane that a table may have: the owners cap the hash size at
  // four cells per base cell, far below this.
  constexpr int64_t kMaxCells = int64_t(1) << 28;
  double boxValues[6];
  double sizes[3];
  int32_t counts[3];
  if (file.dbl_read(boxValues, 6) != 6 || file.dbl_read(sizes, 3) != 3 ||
      file.int_read(counts, 3) != 3) {
    FailRead();
    return 0;
  }
  for (int k = 0; k < 3; ++k) {
    box[k][0] = boxValues[2 * k];
    box[k][1] = boxValues[2 * k + 1];
    cellSize[k] = sizes[k];
    cellCount[k] = counts[k];
  }
  for (int p = 0; p < 3; ++p) {
    CRefArrayPair& plane = planes[p];
    plane.m_Pos.Release();
    plane.m_boxes.Release();
    plane.rows = plane.cols = 0;
    int32_t shape[2];
    if (file.int_read(shape, 2) != 2) {
      FailRead();
      return 0;
    }
    const int64_t cells = int64_t(shape[0]) * shape[1];
    if (shape[0] < 0 || shape[1] < 0 || cells > kMaxCells) {
      geom_printf("Error in %s(%d)\n", __FILE__, __LINE__);
      FailRead();
      return 0;
    }
    if (shape[0] + shape[1] != 0 && cells != 0) {
      if (!plane.m_Pos.Alloc(static_cast<int32_t>(cells), mem__c_hash_tables__m_arr) ||
          file.int_read(plane.m_Pos.data, static_cast<int32_t>(cells)) != cells) {
        FailRead();
        return 0;
      }
      plane.rows = shape[0];
      plane.cols = shape[1];
    }
    int32_t length = 0;
    if (shape[0] + shape[1] == 0 || cells != 0) {
      if (file.int_read(&length, 1) != 1 || length < 0) {
        FailRead();
        return 0;
      }
      if (length != 0) {
        plane.m_lists.Release();
        if (!plane.m_lists.Alloc(length, mem__c_hash_tables__m_lists) ||
            file.int_read(plane.m_lists.data, length) != length) {
          FailRead();
          return 0;
        }
      }
    }
    if (!CheckPlane(p, length, triangleCount)) {
      geom_printf("Error in %s(%d)\n", __FILE__, __LINE__);
      FailRead();
      return 0;
    }
  }
  return 1;
}

// ---- the triangle box tree ----

// Where an axis-parallel line crosses a triangle: the crossing's coordinate
// along the line's axis, and -1.0 when the triangle's normal along that
// axis is <= 0 (the line enters the surface there), else +1.0.
struct STriangleCrossing {
  double coordinate;
  double sign;
};

// Alternating digital tree over the triangles of one surface, for surfaces
// too large for the grid hashes. Each triangle is one point in six
// dimensions (its box as (min, max) per axis; four in planar mode, across
// the one flat axis); node i holds triangle i, the split dimension cycles
// with depth and every split halves the node's region. Queries walk the
// tree without recursion or allocation, on member stacks sized at build.
// The triangle, normal and edge-row arrays stay the caller's.
class TrianglesADT {
 public:
  struct SNode {
    int32_t left = -1;
    int32_t right = -1;
  };

  // Builds the tree over n triangles (nine doubles each) with their unit
  // normals; false (and an empty tree) when it cannot be built.
  bool Create(const double* triangles, const double* normals, int32_t n);
  // The triangles that meet the box (min x, max x, min y ...), in tree
  // pre-order, into *found; their count.
  int32_t GetTriangles(const double* triangles, const double box[6], std::vector<int32_t>* found);
  // Whether any triangle meets the box.
  bool HasTriangle(const double* triangles, const double box[6]);
  // The triangles that the line through `point` along `axis` crosses
  // inside the tree's box, in walk order and unsorted: their indices into
  // *ids, one crossing each into *crossings; their count. `rows` are the
  // edge rows of the triangles (nine doubles each). A tree built across a
  // flat axis answers 0.
  int32_t GetRayCrossings(const double* triangles, const double* normals, const double* rows,
                          const double point[3], int axis, std::vector<int32_t>* ids,
                          std::vector<STriangleCrossing>* crossings);
  void Free();

  int8_t FlatAxis() const { return m_flat_axis; }
  size_t NodeCount() const { return m_tree.size(); }
  size_t CodeCount() const { return m_tr_boxes.size(); }
  size_t StackSize() const { return m_p_stack.size(); }

  // The tree record of the swap files; Read checks every count and child
  // index against the triangles the tree belongs to (triangleCount) and
  // leaves the tree empty on any fault. 1 on success, 0 otherwise.
  template <class File>
  int Write(File& file) const;
  template <class File>
  int Read(File& file, int32_t triangleCount);

 private:
  int Dimensions() const { return m_flat_axis < 0 ? 6 : 4; }
  // The point of triangle t: (min, max) of each axis of the mode.
  void PointOf(const double* triangles, int32_t t, double point[6]) const;
  uint16_t CodeOf(const double* triangle) const;
  bool Build(const double* triangles, const double* normals, int32_t n, bool planar, int32_t* depth);
  void SetRootRegion();
  // Walks the tree over the search region of `box`; stops at the first hit
  // when `first` is set.
  int32_t Search(const double* triangles, const double box[6], bool first, std::vector<int32_t>* found);
  // The walk of every search: visits, in pre-order, the triangles whose
  // point lies in the search region (dimension pairs of the tree's mode)
  // and counts those `accept` takes; stops at the first with `first`.
  template <class Accept>
  int32_t Walk(const double* triangles, const double search[12], bool first, Accept accept);
  bool Readable(int32_t n, int32_t m, int32_t p, int32_t d, int8_t flat, int32_t triangleCount) const;

  double m_box[6] = {0, 0, 0, 0, 0, 0};
  std::vector<uint16_t> m_tr_boxes;
  int8_t m_flat_axis = -1;
  std::vector<SNode> m_tree;
  std::vector<int32_t> m_p_stack;
  std::vector<uint8_t> m_b_stack;
  std::vector<double> m_d_stack_min, m_d_stack_max;
  double m_root_region[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

template <class File>
int TrianglesADT::Write(File& file) const {
  const int32_t n = static_cast<int32_t>(m_tree.size());
  if (file.int_write(&n, 1) != 1) return 0;
  if (n == 0) return 1;
  // the nodes as raw bytes, never byte-swapped
  if (file.chr_write(m_tree.data(), 8 * n) != 8 * n) return 0;
  const int32_t m = static_cast<int32_t>(m_tr_boxes.size());
  if (file.int_write(&m, 1) != 1 || file.shrt_write(reinterpret_cast<const int16_t*>(m_tr_boxes.data()), m) != m)
    return 0;
  const int32_t p = static_cast<int32_t>(m_p_stack.size()), d = static_cast<int32_t>(m_d_stack_min.size());
  const char flat = static_cast<char>(m_flat_axis);
  if (file.int_write(&p, 1) != 1 || file.int_write(&d, 1) != 1 || file.chr_write(&flat, 1) != 1) return 0;
  if (file.dbl_write(m_box, 6) != 6 || file.dbl_write(m_root_region, 12) != 12) return 0;
  return 1;
}

template <class File>
int TrianglesADT::Read(File& file, int32_t triangleCount) {
  Free();
  int32_t n = 0;
  if (file.int_read(&n, 1) != 1 || n < 0 || n > triangleCount || n > INT32_MAX / 8) return 0;
  if (n == 0) return 1;
  m_tree.resize(static_cast<size_t>(n));
  int32_t m = 0, p = 0, d = 0;
  char flat = 0;
  bool ok = file.chr_read(m_tree.data(), 8 * n) == 8 * n && file.int_read(&m, 1) == 1 && m == triangleCount;
  if (ok) {
    m_tr_boxes.resize(static_cast<size_t>(m));
    ok = file.shrt_read(reinterpret_cast<int16_t*>(m_tr_boxes.data()), m) == m && file.int_read(&p, 1) == 1 &&
         file.int_read(&d, 1) == 1 && file.chr_read(&flat, 1) == 1 && file.dbl_read(m_box, 6) == 6 &&
         file.dbl_read(m_root_region, 12) == 12;
  }
  if (!ok || !Readable(n, m, p, d, static_cast<int8_t>(flat), triangleCount)) {
    geom_printf("Error in %s(%d)\n", __FILE__, __LINE__);
    Free();
    return 0;
  }
  m_flat_axis = static_cast<int8_t>(flat);
  m_p_stack.assign(static_cast<size_t>(p), 0);
  m_b_stack.assign(static_cast<size_t>(p), 0);
  m_d_stack_min.assign(static_cast<size_t>(d), 0.0);
  m_d_stack_max.assign(static_cast<size_t>(d), 0.0);
  return 1;
}
