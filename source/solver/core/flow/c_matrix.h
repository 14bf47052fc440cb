// The sparsity structures of the solver's matrices and the row store that
// holds their rows. Every matrix is kept row by row: row i belongs to
// solver cell i (pFCV) and lists column cell numbers, with a coefficient
// row of the same length beside it.
//
//   A   the cell, its a-face neighbours along each axis and the cells beyond
//       them (two layers per axis); ordered by cell number around the
//       diagonal. Implicit transport.
//   B   the cell and its a-face neighbours: low sides (x, y, z) reversed,
//       the cell, high sides. The pressure matrix MatB.
//   Gr  per axis, the cell and two layers of neighbours along that axis,
//       running from the farthest low cell to the farthest high cell.
//
// Builders return 1 at once when their result exists, so callers call them
// before every use; the releases (b_alloc_free) must run before the mesh or
// the numbering changes. A cell reached through several faces appears once
// per path.
#pragma once

#include <cstddef>
#include <cstdint>

// The most chunks that share one block in a store of many (CRowArray); 0
// (as the solver runs): no bound, so that a store's requests stay a few
// whatever the mesh. Benchmarks set 16 to compare with that earlier layout.
extern int32_t RowStoreBlockChunks;

// The row store: rows packed into zero-filled chunks of about 1 MiB (or
// the size that I_arr[i_slot::kRowChunks] gives), or one block per row when I_arr[i_slot::kRowChunks] is
// negative. The row-pointer table belongs to the structure's variable; the
// store fills it and never frees it.
struct CRowArray {
  int32_t chunk_count = 0;  // chunks in `chunks` (0 in per-row mode)
  void** chunks = nullptr;  // the chunk list, or null in per-row mode
  // The chunks the store was laid out for, several to a block (0: each
  // chunk is a block of its own), and RowStoreBlockChunks as it was then.
  int32_t planned_chunks = 0;
  int32_t block_bound = 0;
  void** rows = nullptr;    // the row-pointer table being filled
  int32_t row_count = 0;    // entries of `rows`
  // The layout the rows were made in, so that a settings change between
  // allocation and release still frees them the way they were made.
  int8_t per_row = 0;

  // The chunks in the block that starts with chunk c: the largest power of
  // two that the rest of the plan holds, at most RowStoreBlockChunks where
  // that is set (50 chunks: 32, 16, 2; bounded at 16: 16, 16, 16, 2).
  int32_t ChunksOfBlockAt(int32_t c) const;
  // Frees the rows (chunks and chunk list, or each row), nulls the row
  // pointers, and forgets the table.
  void Free();
  // Builds 4-byte (Alloc) or 8-byte (AllocDoubles) zero-filled rows of the
  // given lengths into `table` (n entries), each block under `tag`. false
  // after an allocation failure, with the store emptied.
  bool Alloc(const uint16_t* lengths, int32_t n, int32_t** table, int32_t tag);
  bool AllocDoubles(const uint16_t* lengths, int32_t n, double** table, int32_t tag);
  // As Alloc and AllocDoubles, but the chunked rows are not zero-filled:
  // for a builder that writes every entry of every row before any is read.
  bool AllocUnfilled(const uint16_t* lengths, int32_t n, int32_t** table, int32_t tag);
  bool AllocDoublesUnfilled(const uint16_t* lengths, int32_t n, double** table, int32_t tag);
};

// ---- structure A ----
extern uint16_t* kA;   // row lengths
extern uint16_t* kDA;  // diagonal positions: entries with a smaller cell number
extern int32_t** jA;   // column rows
extern CRowArray jA_rows;
extern int32_t bandwidth_A;  // largest |i - j| over A

// ---- structure B ----
extern uint16_t* kB;   // 1 + a-faces of the cell
extern uint16_t* kDB;  // low-side a-faces of the cell
extern int32_t** jB;
extern CRowArray jB_rows;

// ---- gradient structure, one per axis ----
extern uint16_t* kGr[3];
// A cell's column rows along axes 0, 1 and 2 lie back to back in one row
// of the store, so that one pointer per cell finds all three (a table per
// axis cost three pointers a cell); jGr[a][i] adds the lengths of the axes
// before a.
extern int32_t** jGrCells;
extern CRowArray jGr_rows;

// Where cell i's row along `axis` starts among its three rows, in the
// column rows and the coefficient rows alike.
inline int32_t gradient_row_offset(int axis, int32_t i) {
  int32_t offset = 0;
  if (axis > 0) offset += kGr[0][i];
  if (axis > 1) offset += kGr[1][i];
  return offset;
}

class CGradientColumnRows {
 public:
  explicit constexpr CGradientColumnRows(int axis) : axis_(axis) {}
  int32_t* operator[](int32_t i) const { return jGrCells[i] + gradient_row_offset(axis_, i); }
  // Null while the rows are not made.
  bool operator==(std::nullptr_t) const { return jGrCells == nullptr; }

 private:
  int axis_;
};
inline constexpr CGradientColumnRows jGr[3] = {CGradientColumnRows(0), CGradientColumnRows(1),
                                               CGradientColumnRows(2)};

// Structures B and Gr depend on the mesh alone: its fluid cells, their
// a-faces and their numbering. While the step driver keeps them
// (MeshStructuresKept, on runs of more than one thread), the releases made
// during a step (free_kB_kDB, free_jGr, free_jGr_all) leave them, so that
// they are made once per mesh; each remembers the mesh (MeshEpoch) it was
// made for, and a builder that finds one of another mesh makes it again.
// One thread keeps structure B (StructureBKept: the step makes it three
// times otherwise) and the gradient rows' lengths (kGr: they are live at
// the step's fullest moment anyway) and makes the rest anew each step: its
// memory at that moment is the tighter bound.
extern bool MeshStructuresKept;
extern bool StructureBKept;

struct CV;
// A yes/no fact about the fluid cells that, like the structures above, is
// found once per mesh while MeshStructuresKept holds and found again
// otherwise.
class CMeshKeptAnswer {
 public:
  // True, with the fact in *holds, when it was found for the present cells.
  bool Find(bool* holds) const;
  // Remembers the fact found for the present cells; returns it.
  bool Keep(bool holds);

 private:
  uint64_t epoch_ = 0;  // MeshEpoch it was found for; 0: none kept
  CV* const* cells_ = nullptr;
  int32_t count_ = 0;
  bool holds_ = false;
};
// Release structure B (kB, kDB, jB) or the gradient structure (kGr and
// jGrCells), kept or not.
void drop_structure_B();
void drop_gradient_columns();
void drop_gradient_structure();

int alloc_mem_n_def_kGr();
int alloc_mem_n_def_jGr();
int alloc_mem_n_def_Gr();
int alloc_mem_n_def_kA();
int alloc_mem_n_def_jA();
int alloc_mem_n_def_A();
int alloc_mem_n_def_kB();
int alloc_mem_n_def_jB();
int alloc_mem_n_def_B();

// The largest of n row lengths (0 for n = 0).
uint16_t max_row_length(int32_t n, const uint16_t* lengths);

struct CV;
// The cells beyond `cell` along `axis`: side 0 the cv0 numbers of its
// low-side faces, last face first; side 1 the cv1 numbers of its high-side
// faces, first face first. Writes at most `capacity` numbers and returns
// how many there are.
int32_t get_far_neighbours(const CV* cell, int axis, int side, int32_t* out, int32_t capacity);
