// The iterator over the leaf bricks of the mesh: base bricks inside a box
// with i fastest, then j, then k, each descended depth-first over its
// children in octant order (x + 2y + 4z). When the cell table exists the
// iterator walks it in cell-number order instead, which is the same order
// for a numbered mesh. The calculation-control object is polled at every
// base-brick step of a walk over the tree, never in a walk over the table.
#pragma once

#include <cstdint>
#include <vector>

struct BRICK;

class CBrickIterator {
 public:
  CBrickIterator() = default;

  // The box of base indices, inclusive: i_min, i_max, j_min, j_max, k_min, k_max.
  void SetBox(const int32_t box[6]);
  void InitWholeMesh();
  void Restart();
  // The next base brick of the box, or null at the end.
  BRICK* NextBaseBrick();
  // The next leaf, or null at the end.
  BRICK* NextLeaf();

 private:
  bool use_cells() const;

  int32_t m_box[6] = {0, -1, 0, -1, 0, -1};
  int32_t m_ijk[3] = {0, 0, 0};
  bool m_started = false;
  int32_t m_next_cell = 0;
  // The path from the current base brick down to the current leaf.
  BRICK* m_stack[8] = {};
  int m_child[8] = {};
  int m_depth = -1;
};

// Whether the mesh's base bricks exist.
bool mesh_has_bricks();

// Calls fn(leaf) for every leaf of the mesh in the iterator's order;
// nothing without a mesh.
template <class Fn>
void for_each_mesh_leaf(Fn fn) {
  if (!mesh_has_bricks()) return;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) fn(b);
}

class CFldFile;

// The neighbourhood lists of the leaf bricks: for every leaf (by cell
// number) the leaf bricks that touch it, the six side neighbours first (the
// four children on the shared side of a refined one), then the bricks across
// the 12 edges and 8 corners. Searches that look beyond one brick use them;
// they are a result of the results depository (kind 8), so a later run on
// the same mesh reads them instead of building them. One module-wide set,
// fetched by several threads through Get; once present it is only read.
// The lists are held as 32-bit cell numbers; Get's brick pointers are made
// for a cell when it is first asked for.
class CBrickNeighbours {
 public:
  // Builds the lists of all leaves; 0 (everything released) on a failed
  // allocation or without a numbered mesh.
  static int Build();
  // The stored form through a compressed sub-stream on the file: the list
  // lengths by cell number, then the cell numbers of every list. Read takes
  // every length and number only when it names a cell of this mesh; 1 when
  // complete.
  static int Write(CFldFile* file);
  static int Read(CFldFile* file);
  // The list of a cell: 1 with the list and its length; 0 when the lists do
  // not exist and cannot be obtained, the cell is not one of the mesh, or
  // memory for the pointers ran out.
  static int Get(int32_t cell, BRICK*** list, int32_t* count);
  // The list of one cell, for a caller that asks of a few cells: the kept
  // list when the lists are present, else the list Build would make for the
  // cell, made from the mesh for it alone (no other cell's list is built or
  // fetched). 1 with the list; 0 when the cell is not one of the mesh or
  // its list cannot be made.
  static int GetOne(int32_t cell, std::vector<BRICK*>* list);
  // The list of a cell for a caller that may ask of a few cells or of
  // many: while the lists are absent, the first kCellsMadeAlone lists asked
  // for this way are made alone (GetOne); after them the lists are fetched
  // as Get fetches them. The same lists either way. 1 with the list; 0 as
  // Get.
  static constexpr int32_t kCellsMadeAlone = 256;
  static int GetFew(int32_t cell, std::vector<BRICK*>* list);
  static void Free();
  static bool Available();

  // How Get obtains absent lists: the depository's kind 8 once it exists,
  // else a plain build. A null loader restores the build.
  using Loader = int (*)();
  static void SetLoader(Loader loader);
};

// 1 standard allocation of the solver's large arrays, 0 piece-wise; set by
// ReportMemorySchemes.
extern int32_t MemorySchemeStandard;

// Sets the memory-scheme flag from the fluid cv count (standard up to
// 580000; `forcePiecewise`, the settings entry I[16], not 0 forces the
// piece-wise scheme) and logs both schemes with the matrix block-size
// setting (negative: row-wise; 0 or 1: 1048576-byte blocks; else its size).
void ReportMemorySchemes(int64_t fluidCvCount, int32_t forcePiecewise, int32_t matrixBlockSize);
