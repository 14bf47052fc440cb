#include "solver/core/flow/c_matrix.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <utility>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

uint16_t* kA = nullptr;
uint16_t* kDA = nullptr;
int32_t** jA = nullptr;
CRowArray jA_rows;
int32_t bandwidth_A = 0;
uint16_t* kB = nullptr;
uint16_t* kDB = nullptr;
int32_t** jB = nullptr;
CRowArray jB_rows;
uint16_t* kGr[3] = {};
int32_t** jGrCells = nullptr;
CRowArray jGr_rows;
int32_t RowStoreBlockChunks = 0;
bool MeshStructuresKept = false;
bool StructureBKept = false;

bool CMeshKeptAnswer::Find(bool* holds) const {
  if (!MeshStructuresKept || epoch_ != MeshEpoch || cells_ != pFCV || count_ != nFCV) return false;
  *holds = holds_;
  return true;
}

bool CMeshKeptAnswer::Keep(bool holds) {
  epoch_ = MeshStructuresKept ? MeshEpoch : 0;
  cells_ = pFCV;
  count_ = nFCV;
  holds_ = holds;
  return holds;
}

namespace {

// The mesh (MeshEpoch) each structure was made for.
uint64_t structure_B_epoch = 0;
uint64_t gradient_lengths_epoch = 0;
uint64_t gradient_columns_epoch = 0;

// Chunk limit when I_arr[i_slot::kRowChunks] is 0 or 1.
constexpr uint32_t kDefaultChunkBytes = 1048576;
// Stores of fewer chunks make each a block: their few requests cost
// little, and a block of several of them would rarely fit the next take
// closely where the step's blocks are only a few megabytes.
constexpr int32_t kGroupedFrom = 8;
// Row lengths live in 16-bit tables.
constexpr uint32_t kMaxRowLength = 65535;

/* ---------------------------- row store ---------------------------- */

uint32_t chunk_limit(uint32_t width) {
  const int32_t setting = I_arr[i_slot::kRowChunks];
  return (setting >= 2 ? static_cast<uint32_t>(setting) : kDefaultChunkBytes) / width;
}

// Takes the block of the chunks [first_chunk, store->chunk_count), whose
// entries of the chunk list hold their sizes in items until then, and
// points the chunk list at each chunk's first item and rows first..last
// (the non-empty ones) at consecutive places of the block.
template <class T>
bool lay_group(CRowArray* store, const uint16_t* lengths, int32_t first_chunk, uint64_t items, int32_t first,
               int32_t last, T** table, int32_t tag, bool zeroed) {
  const uint64_t bytes = items * sizeof(T);
  T* at = static_cast<T*>(zeroed ? scratch_take(bytes, tag) : scratch_take_unzeroed(bytes, tag));
  if (at == nullptr) {
    store->chunk_count = first_chunk;  // the entries are sizes, not blocks
    return false;
  }
  for (int32_t c = first_chunk; c < store->chunk_count; ++c) {
    const auto size = reinterpret_cast<uintptr_t>(store->chunks[c]);
    store->chunks[c] = at;
    at += size;
  }
  at = static_cast<T*>(store->chunks[first_chunk]);
  for (int32_t r = first; r <= last; ++r) {
    if (lengths[r] == 0) continue;
    table[r] = at;
    at += lengths[r];
  }
  return true;
}

// Walks the rows as the chunks close: `close(first, last, sum)` per chunk.
template <class Close>
bool walk_chunks(const uint16_t* lengths, int32_t n, uint32_t limit, Close&& close) {
  uint32_t sum = 0;
  int32_t first = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (lengths[r] == 0) continue;
    if (sum == 0) first = r;
    sum += lengths[r];
    if (sum > limit) {
      if (!close(first, r, sum)) return false;
      sum = 0;
    }
  }
  return sum == 0 || close(first, n - 1, sum);
}

// A store lays its chunks in blocks of the largest power of two of chunks
// that its rest holds (a store of 50 chunks: 32, 16 and 2), at most
// RowStoreBlockChunks chunks where that is set: a store makes a few
// requests of the step's scratch store whatever the mesh, where a block per
// megabyte or per sixteen made the step's requests grow with the mesh, and
// its blocks are of few sizes, so that the blocks the store keeps fit the
// next takes closely. A store of fewer than kGroupedFrom chunks, or of
// chunks larger than the default, makes each chunk a block. The chunks and
// the rows in them are the same either way.
template <class T>
bool alloc_chunked(CRowArray* store, const uint16_t* lengths, int32_t n, T** table, int32_t tag, bool zeroed) {
  const uint32_t limit = chunk_limit(sizeof(T));
  int32_t count = 0;
  walk_chunks(lengths, n, limit, [&](int32_t, int32_t, uint32_t) { return ++count > 0; });
  if (count == 0) return true;
  store->chunks = static_cast<void**>(scratch_take(uint64_t(count) * sizeof(void*), tag));
  if (store->chunks == nullptr) return false;
  const bool grouped = count >= kGroupedFrom && uint64_t{limit} * sizeof(T) <= kDefaultChunkBytes;
  store->planned_chunks = grouped ? count : 0;
  store->block_bound = RowStoreBlockChunks;
  int32_t group_first_chunk = 0, group_first_row = 0, group_size = 0;
  uint64_t group_items = 0;
  return walk_chunks(lengths, n, limit, [&](int32_t first, int32_t last, uint32_t sum) {
    if (group_items == 0) {
      group_first_chunk = store->chunk_count;
      group_first_row = first;
      group_size = store->ChunksOfBlockAt(group_first_chunk);
    }
    store->chunks[store->chunk_count++] = reinterpret_cast<void*>(uintptr_t{sum});
    group_items += sum;
    if (store->chunk_count - group_first_chunk < group_size) return true;
    const uint64_t items = std::exchange(group_items, 0);
    return lay_group(store, lengths, group_first_chunk, items, group_first_row, last, table, tag, zeroed);
  });
}

template <class T>
bool alloc_per_row(const uint16_t* lengths, int32_t n, T** table, int32_t tag) {
  for (int32_t r = 0; r < n; ++r)
    if (lengths[r] != 0 && (table[r] = static_cast<T*>(m_calloc(lengths[r], sizeof(T), tag))) == nullptr)
      return false;
  return true;
}

template <class T>
bool alloc_rows(CRowArray* store, const uint16_t* lengths, int32_t n, T** table, int32_t tag, bool zeroed = true) {
  store->Free();
  store->rows = reinterpret_cast<void**>(table);
  store->row_count = n;
  store->per_row = I_arr[i_slot::kRowChunks] < 0 ? 1 : 0;
  for (int32_t r = 0; r < n; ++r) table[r] = nullptr;
  const bool ok = store->per_row != 0 ? alloc_per_row(lengths, n, table, tag)
                                      : alloc_chunked(store, lengths, n, table, tag, zeroed);
  if (!ok) store->Free();
  return ok;
}

/* ------------------------- a-face neighbours ------------------------- */

// The a-faces of one side of a cell: axis, low (0) or high (1).
struct SSideFaces {
  FACE_A* const* faces;
  int32_t count;

  // The t-th face in walking order: low sides from the last face, high
  // sides from the first.
  const FACE_A* at(int high, int32_t t) const { return faces[high != 0 ? t : count - 1 - t]; }
};

SSideFaces side_faces(const CV* cv, int axis, int high) {
  const int s = 2 * axis + high;
  return {cv->fa + cv->side_start[s], cv->side_start[s + 1] - cv->side_start[s]};
}

const CV* across(const FACE_A* face, int high) { return high != 0 ? face->cv1 : face->cv0; }

// The two-layer gathering of one side: each neighbour, then the cells
// beyond it on the same side.
template <class Emit>
void gather_two_layers(const CV* cv, int axis, int high, Emit&& emit) {
  const SSideFaces near = side_faces(cv, axis, high);
  for (int32_t t = 0; t < near.count; ++t) {
    const CV* nb = across(near.at(high, t), high);
    emit(nb->id);
    const SSideFaces far = side_faces(nb, axis, high);
    for (int32_t u = 0; u < far.count; ++u) emit(across(far.at(high, u), high)->id);
  }
}

uint32_t count_two_layers(const CV* cv, int axis, int high) {
  uint32_t count = 0;
  gather_two_layers(cv, axis, high, [&](int32_t) { ++count; });
  return count;
}

/* ------------------------- length tables ------------------------- */

// The structures are made several times a step: their tables come from the
// step's scratch store, and the releases (b_alloc_free) hand them back.
template <class T>
bool take_table(T** table, int32_t tag) {
  const auto n = static_cast<uint64_t>(std::max(nFCV, 0));
  *table = static_cast<T*>(scratch_take(n * sizeof(T), tag));
  return n == 0 || *table != nullptr;
}

bool alloc_lengths(uint16_t** table, int32_t tag) { return take_table(table, tag); }

// A row-pointer table for a row store, not zero-filled: the store nulls
// every entry before it points the rows (alloc_rows).
template <class T>
bool take_row_table(T*** table, int32_t tag) {
  const auto n = static_cast<uint64_t>(std::max(nFCV, 0));
  *table = static_cast<T**>(scratch_take_unzeroed(n * sizeof(T*), tag));
  return n == 0 || *table != nullptr;
}

// The row lengths and diagonal positions of a structure; both or neither.
bool alloc_length_pair(uint16_t** lengths, int32_t tag, uint16_t** diagonals, int32_t diagonal_tag) {
  if (alloc_lengths(lengths, tag) && alloc_lengths(diagonals, diagonal_tag)) return true;
  scratch_give(lengths);
  return false;
}

// Stores `length` as row i's length; a row past the 16-bit tables is
// refused with a message naming the builder.
bool store_length(uint16_t* table, int32_t i, uint32_t length, const char* builder) {
  if (length > kMaxRowLength) {
    slv_printf("ERROR: %s(): row %d has %u entries, more than %u\n", builder, static_cast<int>(i), length,
               kMaxRowLength);
    return false;
  }
  table[i] = static_cast<uint16_t>(length);
  return true;
}

// A column builder: the row table and rows of `lengths`, filled by
// fill(i, row), which writes every entry of the row and nothing else (the
// rows are filled on the solver's threads). On failure the store and the
// table go, the lengths stay.
template <class Fill>
int build_columns(int32_t*** table, CRowArray* store, const uint16_t* lengths, int32_t tag, Fill&& fill) {
  if (!take_row_table(table, tag)) return 0;
  if (!store->AllocUnfilled(lengths, nFCV, *table, mem__Unknown)) {
    scratch_give(table);
    return 0;
  }
  int32_t* const* rows = *table;
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1) {
    parallel_items(nFCV, [rows, &fill](int64_t i) { fill(static_cast<int32_t>(i), rows[i]); });
    return 1;
  }
  for (int32_t i = 0; i < nFCV; ++i) fill(i, rows[i]);
  return 1;
}

int invalid_call(const char* builder) {
  slv_printf("ERROR: invalid call of function  %s()\n", builder);
  return 0;
}

/* ------------------------- row fillers ------------------------- */

// The low side's two layers in the reverse of gather_two_layers' order,
// written forwards: each neighbour's far cells, first face first, then the
// neighbour itself, the neighbours' faces first face first.
template <class Emit>
void gather_low_side_reversed(const CV* cv, int axis, Emit&& emit) {
  const SSideFaces near = side_faces(cv, axis, 0);
  for (int32_t t = 0; t < near.count; ++t) {
    const CV* nb = across(near.faces[t], 0);
    const SSideFaces far = side_faces(nb, axis, 0);
    for (int32_t u = 0; u < far.count; ++u) emit(across(far.faces[u], 0)->id);
    emit(nb->id);
  }
}

[[gnu::always_inline]] inline void fill_gradient_row(int axis, int32_t i, int32_t* row) {
  const CV* cv = pFCV[i];
  int32_t u = 0;
  gather_low_side_reversed(cv, axis, [&](int32_t j) { row[u++] = j; });
  row[u++] = i;
  gather_two_layers(cv, axis, 1, [&](int32_t j) { row[u++] = j; });
}

template <class Emit>
void gather_all_axes(const CV* cv, Emit&& emit) {
  for (int axis = 0; axis < 3; ++axis)
    for (int high = 0; high < 2; ++high) gather_two_layers(cv, axis, high, emit);
}

void fill_A_row(int32_t i, int32_t* row) {
  const int32_t diagonal = kDA[i];
  int32_t lower = diagonal - 1, upper = diagonal + 1;
  gather_all_axes(pFCV[i], [&](int32_t j) { row[j < i ? lower-- : upper++] = j; });
  row[diagonal] = i;
}

void fill_B_row(int32_t i, int32_t* row) {
  const CV* cv = pFCV[i];
  int32_t lower = kDB[i] - 1, upper = kDB[i] + 1;
  for (int high = 0; high < 2; ++high)
    for (int axis = 0; axis < 3; ++axis) {
      const SSideFaces faces = side_faces(cv, axis, high);
      for (int32_t t = 0; t < faces.count; ++t) {
        const int32_t j = across(faces.faces[t], high)->id;
        row[high != 0 ? upper++ : lower--] = j;
      }
    }
  row[kDB[i]] = i;
}

}  // namespace

/* ---------------------------- row store ---------------------------- */

void CRowArray::Free() {
  if (per_row == 0) {
    for (int32_t c = 0; c < chunk_count; c += ChunksOfBlockAt(c)) scratch_give(&chunks[c]);
    planned_chunks = 0;
    scratch_give(&chunks);
    chunk_count = 0;
    for (int32_t r = 0; r < row_count; ++r) rows[r] = nullptr;
  } else {
    for (int32_t r = 0; r < row_count; ++r) m_free(&rows[r]);
  }
  rows = nullptr;
  row_count = 0;
}

int32_t CRowArray::ChunksOfBlockAt(int32_t c) const {
  const int32_t rest = planned_chunks - c;
  if (rest <= 0) return 1;
  const auto size = static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(rest)));
  return block_bound > 0 ? std::min(size, block_bound) : size;
}

bool CRowArray::Alloc(const uint16_t* lengths, int32_t n, int32_t** table, int32_t tag) {
  return alloc_rows(this, lengths, n, table, tag);
}

bool CRowArray::AllocDoubles(const uint16_t* lengths, int32_t n, double** table, int32_t tag) {
  return alloc_rows(this, lengths, n, table, tag);
}

bool CRowArray::AllocUnfilled(const uint16_t* lengths, int32_t n, int32_t** table, int32_t tag) {
  return alloc_rows(this, lengths, n, table, tag, false);
}

bool CRowArray::AllocDoublesUnfilled(const uint16_t* lengths, int32_t n, double** table, int32_t tag) {
  return alloc_rows(this, lengths, n, table, tag, false);
}

/* ---------------------------- builders ---------------------------- */

int32_t get_far_neighbours(const CV* cell, int axis, int side, int32_t* out, int32_t capacity) {
  const SSideFaces faces = side_faces(cell, axis, side);
  for (int32_t t = 0; t < faces.count && t < capacity; ++t) out[t] = across(faces.at(side, t), side)->id;
  return faces.count;
}

uint16_t max_row_length(int32_t n, const uint16_t* lengths) {
  uint16_t longest = 0;
  for (int32_t i = 0; i < n; ++i) longest = std::max(longest, lengths[i]);
  return longest;
}

void drop_gradient_columns() {
  jGr_rows.Free();
  scratch_give(&jGrCells);
}

void drop_gradient_structure() {
  drop_gradient_columns();
  for (uint16_t*& table : kGr) scratch_give(&table);
  drop_kept_row_capacities();
}

void drop_structure_B() {
  scratch_give(&kB);
  scratch_give(&kDB);
  jB_rows.Free();
  scratch_give(&jB);
}

int alloc_mem_n_def_kGr() {
  if (kGr[0] != nullptr) {
    if (gradient_lengths_epoch == MeshEpoch) return 1;
    drop_gradient_structure();
  }
  // The first table marks the three as made, so a failure leaves none.
  const auto fail = [] {
    for (uint16_t*& table : kGr) scratch_give(&table);
    return 0;
  };
  for (int axis = 0; axis < 3; ++axis) {
    if (!alloc_lengths(&kGr[axis], mem__c_matrix__kGr)) return fail();
    for (int32_t i = 0; i < nFCV; ++i) {
      const uint32_t length = 1 + count_two_layers(pFCV[i], axis, 0) + count_two_layers(pFCV[i], axis, 1);
      if (!store_length(kGr[axis], i, length, "alloc_mem_n_def_kGr")) return fail();
    }
  }
  gradient_lengths_epoch = MeshEpoch;
  return 1;
}

namespace {

// Each cell's three column rows in one row of the store: the sums of the
// three lengths, or false (logged) when a sum does not fit a row.
bool gradient_cell_lengths(uint16_t* lengths) {
  for (int32_t i = 0; i < nFCV; ++i)
    if (!store_length(lengths, i, uint32_t{kGr[0][i]} + kGr[1][i] + kGr[2][i], "alloc_mem_n_def_jGr")) return false;
  return true;
}

[[gnu::always_inline]] inline void fill_gradient_rows(int32_t i, int32_t* row) {
  for (int axis = 0; axis < 3; ++axis) {
    fill_gradient_row(axis, i, row);
    row += kGr[axis][i];
  }
}

}  // namespace

int alloc_mem_n_def_jGr() {
  if (kGr[0] == nullptr) return invalid_call("alloc_mem_n_def_jGr");
  if (jGrCells != nullptr) {
    if (gradient_columns_epoch == MeshEpoch) return 1;
    drop_gradient_columns();
  }
  uint16_t* lengths = nullptr;
  if (!take_table(&lengths, mem__c_matrix__jGr) || !gradient_cell_lengths(lengths)) return scratch_give(&lengths), 0;
  const int made = build_columns(&jGrCells, &jGr_rows, lengths, mem__c_matrix__jGr,
                                 [](int32_t i, int32_t* row) { fill_gradient_rows(i, row); });
  scratch_give(&lengths);
  if (made != 0) gradient_columns_epoch = MeshEpoch;
  return made;
}

int alloc_mem_n_def_Gr() { return alloc_mem_n_def_kGr() != 0 && alloc_mem_n_def_jGr() != 0 ? 1 : 0; }

namespace {

// Row i of structure A: its cell and the two layers of cells on every
// side; `lower` of them are numbered below the cell.
struct SRowCount {
  uint32_t length, lower;
};

SRowCount A_row_count(int32_t i) {
  uint32_t lower = 0, all = 0;
  gather_all_axes(pFCV[i], [&](int32_t j) {
    ++all;
    if (j < i) ++lower;
  });
  return {1 + all, lower};
}

}  // namespace

int alloc_mem_n_def_kA() {
  if (kA != nullptr) return 1;
  if (!alloc_length_pair(&kA, mem__c_matrix__kA, &kDA, mem__c_matrix__kDA)) return 0;
  std::atomic<bool> too_long{false};
  parallel_items(nFCV, [&too_long](int64_t r) {
    const auto i = static_cast<int32_t>(r);
    const SRowCount c = A_row_count(i);
    if (c.length > kMaxRowLength) {
      too_long.store(true, std::memory_order_relaxed);
      return;
    }
    kA[i] = static_cast<uint16_t>(c.length);
    kDA[i] = static_cast<uint16_t>(c.lower);
  });
  if (!too_long.load()) return 1;
  // The first row too long is named, as the rows come in order.
  for (int32_t i = 0; i < nFCV; ++i)
    if (!store_length(kA, i, A_row_count(i).length, "alloc_mem_n_def_kA")) break;
  scratch_give(&kA);
  scratch_give(&kDA);
  return 0;
}

int alloc_mem_n_def_jA() {
  if (kA == nullptr) return invalid_call("alloc_mem_n_def_jA");
  if (jA != nullptr) return 1;
  return build_columns(&jA, &jA_rows, kA, mem__c_matrix__jA, fill_A_row);
}

int alloc_mem_n_def_A() {
  // The rows are made again while the lengths stay; they are the same
  // rows then, and so is the bandwidth.
  const bool fresh = kA == nullptr;
  if (alloc_mem_n_def_kA() == 0 || alloc_mem_n_def_jA() == 0) return 0;
  if (fresh) bandwidth_A = get_matrix_bandwidth(static_cast<uint32_t>(std::max(nFCV, 0)), jA, kA);
  return 1;
}

int alloc_mem_n_def_kB() {
  if (kB != nullptr) {
    if (structure_B_epoch == MeshEpoch) return 1;
    drop_structure_B();
  }
  if (!alloc_length_pair(&kB, mem__c_matrix__kB, &kDB, mem__c_matrix__kDB)) return 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    kB[i] = static_cast<uint16_t>(1 + cv->n_fa());
    kDB[i] = static_cast<uint16_t>((cv->side_start[1] - cv->side_start[0]) + (cv->side_start[3] - cv->side_start[2]) +
                                   (cv->side_start[5] - cv->side_start[4]));
  }
  structure_B_epoch = MeshEpoch;
  return 1;
}

int alloc_mem_n_def_jB() {
  if (kB == nullptr) return invalid_call("alloc_mem_n_def_jB");
  if (jB != nullptr) return 1;
  return build_columns(&jB, &jB_rows, kB, mem__c_matrix__jB, fill_B_row);
}

int alloc_mem_n_def_B() { return alloc_mem_n_def_kB() != 0 && alloc_mem_n_def_jB() != 0 ? 1 : 0; }
