// One triangulated surface in the form the capture's brick queries need:
// double vertices, unit normals, edge-function rows, and the triangles of
// every base cell (the grid hash). The measures of a brick (how far the
// normals of its triangles spread, how far its surface departs from a
// plane) refine the mesh where the surface is curved or poorly resolved.
//
// Above 100000 triangles, or when set-up flag 4 asks for it, the map
// answers through a box tree over the triangles' boxes instead.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/geometry/c_hash_tables.h"
#include "common/mesh/3d_mesh.h"

struct BRICK;

// The ray a triangle casts in the channel test: from a point of its part
// inside a brick (the centroid of that part) along its unit normal.
struct STriangleRay {
  double point[3];
  double normal[3];
};

inline constexpr int32_t TRIANGLES_MAP_GRID_LIMIT = 100000;

// True when a map of n triangles with these set-up flags uses the box tree.
bool triangles_map_uses_tree(int64_t n, int32_t flags);

// Whether the triangle meets the closed box: a vertex inside, a box edge
// piercing it or one of its edges crossing a box side. The answer is that
// of triangle_box_points finding a point; the tests stop at the first
// witness, box edges along `first_axis` tried first, and a triangle lying
// clear of the box on some axis is turned away before any of them.
bool triangle_meets_box(const double box[6], const double* triangle, int first_axis);

// The capture's grouping switches. When one is on, the measures it governs
// take the brick's triangles in connected groups instead of as one list, so
// that separate sheets of surface in one brick (the two sides of a thin
// wall) are measured each on its own. Triangles join a group across an edge
// that passes through a side of the brick. `measures` governs NormalSpread,
// SurfaceDeviation and GetSurfacePlanes, `spread_2d` NormalSpread2D. Both
// are off unless a caller turns them on. The connectivity is built on the
// first grouped measure of a map (it is not part of the swap record).
struct STrianglesGrouping {
  bool measures = false;
  bool spread_2d = false;
};
extern STrianglesGrouping TrianglesGrouping;

class TrianglesMap {
 public:
  // Takes n triangles (nine doubles each); the normals are recomputed.
  void Init(const double* triangles, int32_t n);
  // Builds the grid hash over the base cells (flag 1), or the box tree.
  bool Setup(int32_t flags);
  void Clear();

  bool UsesTree() const { return m_use_adt; }
  int32_t Count() const { return static_cast<int32_t>(m_normals.size() / 3); }
  const double* Normal(int32_t t) const { return &m_normals[3 * static_cast<size_t>(t)]; }

  // Whether the point lies inside the closed surface: the triangles that
  // the half line from it along +x crosses are odd in number.
  bool IsInside(const double point[3]);
  // The triangles that meet the brick, in base-cell list order.
  const std::vector<int32_t>& BrickTriangles(const BRICK* brick);
  // The largest squared difference of two unit normals among the brick's
  // triangles; returns as soon as one exceeds `threshold`. 0 without
  // triangles.
  double NormalSpread(const BRICK* brick, double threshold);
  // The brick's box, except along the flat axis of a two-dimensional task:
  // there a slab one finest cell wide around the middle of the domain, so
  // that every brick sees the section through the middle of the model.
  static void BrickBox2D(const BRICK* brick, int flat_axis, double box[6]);
  // The triangles that meet that box, in base-cell list order.
  const std::vector<int32_t>& BrickTriangles2D(const BRICK* brick, int flat_axis);
  // NormalSpread over the triangles of BrickTriangles2D, the normals
  // compared in the two components other than the flat axis.
  double NormalSpread2D(const BRICK* brick, double threshold, int flat_axis);
  // The largest distance of the brick's clipped surface from the plane
  // through the surface's crossings with the brick edges; 0 when fewer
  // than two edges are cut.
  double SurfaceDeviation(const BRICK* brick);
  // The surface in the brick as a few planes: the brick's triangles,
  // clipped to its box, gathered into clusters of like normals. Per
  // cluster, three doubles in `normals` (the unit normal of its first
  // triangle) and three in `centres` (the area-weighted centre of its
  // clipped parts); both outputs are replaced. False when no triangle
  // meets the brick.
  bool GetSurfacePlanes(const BRICK* brick, std::vector<double>* normals, std::vector<double>* centres);
  // The clusters of the listed triangles clipped to `box`, in list order:
  // a triangle joins the first cluster whose normal differs from its own
  // by less than 0.1 in squared length, else it opens a new one. Triangles
  // that miss the box are skipped. `weights` (optional) gets each
  // cluster's area.
  void SurfacePlanes(const double box[6], const std::vector<int32_t>& list, std::vector<double>* normals,
                     std::vector<double>* centres, std::vector<double>* weights = nullptr) const;
  // True when a triangle edge passes through a side of the brick that
  // borders a refined neighbour while none of that side's four edges cuts
  // the surface: a bump the brick's own edges cannot see, but the finer
  // cells beside it do.
  bool FacePierced(const BRICK* brick);
  // The triangles that meet the brick and the ray of each; false when
  // none does.
  bool BrickTriangleRays(const BRICK* brick, std::vector<int32_t>* list, std::vector<STriangleRay>* rays);
  // The nearest point, farther than `gap` from `point`, where the ray from
  // `point` along `direction` meets one of the brick's triangles inside the
  // brick's box: 1 with the point in `hit`, 0 when there is none.
  int RayHit(const BRICK* brick, const double direction[3], const double point[3], double gap, double hit[3]);

  // The swap record of the map (the channel-B record of a capture
  // geometry), little-endian: its vertices, normals and edge rows as
  // counted doubles (int32 count, then the doubles), the grid hash (nx, ny,
  // nz, the end position of every cell's list indexed i fastest, the entry
  // count L and the lists concatenated with i outermost, k innermost), the
  // ray-hash record of a map without one, and the box-tree record. Read
  // checks every count against the bytes the record can hold and every
  // index against the triangles, and leaves the map empty on any fault.
  // 1 on success, 0 otherwise.
  template <class File>
  int Write(File& file) const;
  template <class File>
  int Read(File& file);

  // The unit normal of a triangle, taken at its vertex whose edges are the
  // closest to a right angle; (1/3, 1/3, 1/3) for a degenerate one.
  static void CalcNormal(const double* triangle, double normal[3]);

 private:
  // The grid hash in its record form and back; From checks the positions
  // and indexes against the lists and the triangles.
  void HashRecord(int32_t shape[3], std::vector<int32_t>* ends, std::vector<int32_t>* lists) const;
  bool HashFromRecord(const int32_t shape[3], const std::vector<int32_t>& ends, const std::vector<int32_t>& lists);
  // Dominant axes of the normals after a read; false for a ragged record.
  bool Restored();
  bool MeetsBox(int32_t t, const double box[6]) const;
  // The triangles of the brick's base cell in the hash that meet the box
  // (all of them for a base brick), in m_list.
  const std::vector<int32_t>& HashedTriangles(const BRICK* brick, const double box[6]);
  double FarthestX() const;
  // The crossings of the half line from the point along +x (ending past
  // `far`) with the side each crosses from (true: from inside).
  std::vector<std::pair<double, bool>> CrossingsAlongX(const double point[3], double far);
  double PlaneDeviation(const BRICK* brick, const std::vector<int32_t>& list) const;
  // The neighbours across each side of every triangle (side k opposite
  // vertex k), built from the surface's connectivity on first use; false
  // (logged once) when it cannot be built, and the groups are then the
  // whole list.
  bool Linked();
  bool EdgeMeetsBoxSide(int32_t t, int edge, const double box[6]) const;
  // The next connected group of `list` into m_group, seeded at the first
  // entry from `from` on that is in no group yet; false when none is left.
  // m_visited marks the grouped entries; `from` moves past the seed.
  bool NextGroup(const std::vector<int32_t>& list, const double box[6], size_t* from);
  // The groups of `list` within `box`: measure(group) for each in turn
  // while it returns true.
  template <class Measure>
  void ForEachGroup(const std::vector<int32_t>& list, const double box[6], Measure measure);
  // The largest squared difference of two normals among the listed
  // triangles, compared in the components `axes` selects; `largest` holds
  // the running maximum, and the walk stops once it exceeds `threshold`.
  double Spread(const std::vector<int32_t>& list, const bool axes[3], double threshold, double largest) const;
  int32_t BaseCellOf(const BRICK* brick) const;
  size_t HashCells() const { return m_hash_start.empty() ? 0 : m_hash_start.size() - 1; }
  // The listed triangles of a base cell of the hash.
  const int32_t* CellBegin(size_t cell) const { return m_hash_entries.data() + m_hash_start[cell]; }
  const int32_t* CellEnd(size_t cell) const { return m_hash_entries.data() + m_hash_start[cell + 1]; }
  using SCellTriangle = std::pair<int32_t, int32_t>;  // (base cell, triangle)
  // The base cells whose boxes triangle t meets, k slowest and i fastest,
  // appended to out; reads the map and the base planes only.
  void BaseCellsOf(int32_t t, std::vector<SCellTriangle>* out) const;
  // The hash from (cell, triangle) pairs in triangle order: a stable
  // counting sort by cell.
  void HashFromPairs(size_t cells, const std::vector<SCellTriangle>& pairs);

  std::vector<double> m_triangles, m_normals, m_tr_matrixes;
  std::vector<int32_t> m_planes;               // dominant normal axis per triangle
  // The grid hash: the triangles of base cell c (i fastest) are
  // m_hash_entries[m_hash_start[c] .. m_hash_start[c + 1]), in triangle
  // order. Two arrays instead of a list per cell: an empty cell costs 4
  // bytes, not a 24-byte list, and every base cell has its entry.
  std::vector<int32_t> m_hash_start;    // cells + 1 positions, or empty for no hash
  std::vector<int32_t> m_hash_entries;
  std::vector<int32_t> m_list;
  std::vector<int32_t> m_group;    // one connected group of m_list
  std::vector<uint8_t> m_visited;  // per entry of m_list: in a group already
  // The connectivity: the neighbours across side k of triangle t are
  // m_links[m_link_start[3t + k] .. m_link_start[3t + k + 1]).
  std::vector<int32_t> m_link_start, m_links;
  bool m_unlinked = false;  // the connectivity could not be built
  double m_far_x = 0.0;  // the largest x of the vertices, where the inside test's half lines end
  bool m_ready = false;
  bool m_use_adt = false;
  TrianglesADT m_adt;
};

namespace trianglesmap_io {

// A counted array: int32 count, then the items. Read refuses a count that
// is negative or larger than `limit`.
template <class File>
bool WriteDoubles(File& file, const std::vector<double>& items) {
  const int32_t n = static_cast<int32_t>(items.size());
  return file.int_write(&n, 1) == 1 && (n == 0 || file.dbl_write(items.data(), n) == n);
}
template <class File>
int ReadItems(File& file, double* items, int32_t n) {
  return file.dbl_read(items, n);
}
template <class File>
int ReadItems(File& file, int32_t* items, int32_t n) {
  return file.int_read(items, n);
}

// n items, read in steps so that a count larger than the file's rest fails
// at its end instead of asking for the memory first.
template <class File, class T>
bool ReadCounted(File& file, int32_t n, std::vector<T>* items) {
  constexpr int32_t kStep = 1 << 16;
  items->clear();
  for (int32_t done = 0; done < n;) {
    const int32_t step = std::min(kStep, n - done);
    items->resize(static_cast<size_t>(done) + static_cast<size_t>(step));
    if (ReadItems(file, items->data() + done, step) != step) return false;
    done += step;
  }
  return true;
}

template <class File>
bool ReadDoubles(File& file, int32_t limit, std::vector<double>* items) {
  int32_t n = 0;
  return file.int_read(&n, 1) == 1 && n >= 0 && n <= limit && ReadCounted(file, n, items);
}

// The largest count a record may carry: a swap file of the capture holds
// less than 2 GB.
inline constexpr int32_t kMaxItems = INT32_MAX / 8;

}  // namespace trianglesmap_io

template <class File>
int TrianglesMap::Write(File& file) const {
  using namespace trianglesmap_io;
  if (!WriteDoubles(file, m_triangles) || !WriteDoubles(file, m_normals) || !WriteDoubles(file, m_tr_matrixes))
    return 0;
  int32_t shape[3];
  std::vector<int32_t> ends, lists;
  HashRecord(shape, &ends, &lists);
  const int32_t cells = static_cast<int32_t>(ends.size()), length = static_cast<int32_t>(lists.size());
  if (file.int_write(shape, 3) != 3 || (cells != 0 && file.int_write(ends.data(), cells) != cells)) return 0;
  if (file.int_write(&length, 1) != 1 || (length != 0 && file.int_write(lists.data(), length) != length)) return 0;
  CHashTable noRayHash;
  return noRayHash.Write(file) == 1 && m_adt.Write(file) == 1 ? 1 : 0;
}

template <class File>
int TrianglesMap::Read(File& file) {
  using namespace trianglesmap_io;
  Clear();
  int32_t shape[3] = {0, 0, 0}, length = 0;
  std::vector<int32_t> ends, lists;
  bool ok = ReadDoubles(file, kMaxItems, &m_triangles) &&
            ReadDoubles(file, static_cast<int32_t>(m_triangles.size() / 3), &m_normals) &&
            ReadDoubles(file, static_cast<int32_t>(m_triangles.size()), &m_tr_matrixes) && Restored() &&
            file.int_read(shape, 3) == 3;
  // a grid hash is over the base cells, or absent
  const bool absent = shape[0] == 0 && shape[1] == 0 && shape[2] == 0;
  ok = ok && (absent || (shape[0] == nBase[0] && shape[1] == nBase[1] && shape[2] == nBase[2]));
  const int64_t cells = int64_t{shape[0]} * shape[1] * shape[2];
  ok = ok && cells <= kMaxItems && ReadCounted(file, static_cast<int32_t>(cells), &ends);
  ok = ok && file.int_read(&length, 1) == 1 && length >= 0 && length <= kMaxItems &&
       ReadCounted(file, length, &lists);
  CHashTable noRayHash;
  ok = ok && HashFromRecord(shape, ends, lists) && noRayHash.Read(file, Count()) == 1 &&
       m_adt.Read(file, Count()) == 1;
  if (!ok) {
    Clear();
    return 0;
  }
  m_use_adt = m_adt.NodeCount() > 0;
  m_ready = true;
  return 1;
}
