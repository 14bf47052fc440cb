// The leaf-brick iterator.
#include "common/mesh/c_mesh_iterators.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/huge_blocks.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"

void CBrickIterator::SetBox(const int32_t box[6]) {
  for (int i = 0; i < 6; ++i) m_box[i] = box[i];
  Restart();
}

bool mesh_has_bricks() { return BaseBricks != nullptr; }

void CBrickIterator::InitWholeMesh() {
  const int32_t box[6] = {0, nBase[0] - 1, 0, nBase[1] - 1, 0, nBase[2] - 1};
  SetBox(box);
}

void CBrickIterator::Restart() {
  m_ijk[0] = m_box[0];
  m_ijk[1] = m_box[2];
  m_ijk[2] = m_box[4];
  m_started = false;
  m_next_cell = 0;
  m_depth = -1;
}

bool CBrickIterator::use_cells() const {
  const bool whole = m_box[0] == 0 && m_box[2] == 0 && m_box[4] == 0 && m_box[1] == nBase[0] - 1 &&
                     m_box[3] == nBase[1] - 1 && m_box[5] == nBase[2] - 1;
  return whole && Cells != nullptr;
}

// The run's pause and stop are polled once per base-brick step: often
// enough to answer the user, and never inside the descent to the leaves.
BRICK* CBrickIterator::NextBaseBrick() {
  sw_check_pause_stop();
  if (BaseBricks == nullptr) return nullptr;
  if (m_started) {
    if (++m_ijk[0] > m_box[1]) {
      m_ijk[0] = m_box[0];
      if (++m_ijk[1] > m_box[3]) {
        m_ijk[1] = m_box[2];
        ++m_ijk[2];
      }
    }
  }
  m_started = true;
  if (m_ijk[2] > m_box[5] || m_box[0] > m_box[1] || m_box[2] > m_box[3]) return nullptr;
  prefetch_base_brick(m_ijk[0], m_ijk[1], m_ijk[2]);
  return base_brick(m_ijk[0], m_ijk[1], m_ijk[2]);
}

BRICK* CBrickIterator::NextLeaf() {
  if (use_cells()) return m_next_cell < nCells ? Cells[m_next_cell++] : nullptr;
  // Climb to the next unvisited child on the path, or to the next base brick.
  while (m_depth >= 0) {
    if (m_depth > 0 && ++m_child[m_depth] < 8) {
      m_stack[m_depth] = &m_stack[m_depth - 1]->next[m_child[m_depth]];
      break;
    }
    --m_depth;
  }
  if (m_depth < 0) {
    BRICK* base = NextBaseBrick();
    if (base == nullptr) return nullptr;
    m_depth = 0;
    m_stack[0] = base;
  }
  while (m_stack[m_depth]->next != nullptr && m_depth < 7) {
    m_stack[m_depth + 1] = &m_stack[m_depth]->next[0];
    m_child[m_depth + 1] = 0;
    ++m_depth;
  }
  return m_stack[m_depth];
}

/* ============================ neighbourhood lists ============================ */

namespace {

// Room reserved per list while building.
constexpr int32_t kListStart = 80;
// Cells whose lists one thread makes in a go; their numbers lie in one block.
constexpr int64_t kCellsPerRun = 128;
// Fluid cvs up to which the standard memory scheme is used.
constexpr int64_t kStandardSchemeLimit = 580000;

// The lists as cell numbers: the list of cell c is entries [first[c],
// first[c + 1]) of all lists in cell order. Their numbers lie in runs of
// kCellsPerRun cells, run r holding those of cells r * kCellsPerRun on:
// built lists get a block per run, as the threads make them; read ones lie
// in one block, which the runs point into. The brick pointers Get hands out
// are made of the numbers a cell at a time, when Get first asks for that
// cell, in one block laid out like the entries: its pages come in only
// where a list was asked for (a probe asks for a few cells' lists).
struct SNeighbourLists {
  int32_t count = 0;              // cells covered
  uint32_t* first = nullptr;      // count + 1 entry offsets (mem__c_mesh_iterators__size)
  int32_t** runs = nullptr;       // each run's numbers (mem__c_mesh_iterators__BRICK_arr)
  int32_t* read_block = nullptr;  // every number, for lists read: the runs point into it
  std::atomic<BRICK**> bricks{nullptr};  // the pointers, once Get asked for a list
  std::atomic<uint8_t>* made = nullptr;  // per cell, with `bricks`: kNumbers, kMaking or kMade
};
enum : uint8_t { kNumbers = 0, kMaking = 1, kMade = 2 };
SNeighbourLists Lists;
std::atomic<bool> lists_ready{false};
std::mutex lists_lock;
CBrickNeighbours::Loader lists_loader = nullptr;
// Lists made alone by GetFew since the lists were last freed.
std::atomic<int32_t> cells_made_alone{0};

// Entries all lists together may hold: the pointers' block is one request.
constexpr uint64_t kMostEntries = UINT32_MAX / sizeof(BRICK*);

int64_t run_count(int32_t cells) { return (int64_t{cells} + kCellsPerRun - 1) / kCellsPerRun; }

// A list under construction.
template <class T>
struct SGrowList {
  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  bool Contains(const T& v) const { return std::find(items, items + count, v) != items + count; }
  bool Add(T v) {
    if (count == capacity) {
      if (capacity > INT32_MAX / 2 / int32_t(sizeof(T))) return false;
      const int32_t grown = capacity == 0 ? kListStart : capacity * 2;
      void* block = m_realloc(items, uint32_t(grown) * sizeof(T), mem__c_mesh_iterators__arr);
      if (block == nullptr) return false;
      items = static_cast<T*>(block);
      capacity = grown;
    }
    items[count++] = v;
    return true;
  }
  void Release() {
    m_free(&items);
    count = capacity = 0;
  }
};
using SBrickList = SGrowList<BRICK*>;

bool alloc_tables(int32_t cells) {
  Lists.count = cells;
  Lists.first = static_cast<uint32_t*>(m_calloc(uint32_t(cells) + 1u, sizeof(uint32_t), mem__c_mesh_iterators__size));
  Lists.runs = static_cast<int32_t**>(
      m_calloc(uint32_t(run_count(cells)), sizeof(int32_t*), mem__c_mesh_iterators__BRICK_arr));
  return Lists.first != nullptr && Lists.runs != nullptr;
}

// Turns the list lengths that first[1..count] hold into the entry offsets;
// false when all lists together hold more than kMostEntries.
bool sum_lengths() {
  uint64_t total = 0;
  Lists.first[0] = 0;
  for (int32_t c = 0; c < Lists.count; ++c) {
    total += Lists.first[c + 1];
    if (total > kMostEntries) return false;
    Lists.first[c + 1] = uint32_t(total);
  }
  return true;
}

int32_t length_of(int32_t cell) { return int32_t(Lists.first[cell + 1] - Lists.first[cell]); }

const int32_t* numbers_of(int32_t cell) {
  const int64_t run = cell / kCellsPerRun;
  return Lists.runs[run] + (Lists.first[cell] - Lists.first[run * kCellsPerRun]);
}

// Adds the leaves of `b` that touch the centre brick at offset `off`.
bool add_touching_leaves(SBrickList* list, BRICK* b, const int32_t off[3]) {
  if (b->next == nullptr) return list->Contains(b) || list->Add(b);
  for (int c = 0; c < 8; ++c) {
    bool touches = true;
    for (int a = 0; a < 3; ++a) {
      const int bit = (c >> a) & 1;
      if ((off[a] == -1 && bit == 0) || (off[a] == 1 && bit == 1)) touches = false;
    }
    if (touches && !add_touching_leaves(list, &b->next[c], off)) return false;
  }
  return true;
}

// The leaves of `b` on its side `bit` (0 low, 1 high) across `axis`, in
// octant order, however deep the side is refined.
bool add_side_leaves(SBrickList* list, BRICK* b, int axis, int bit) {
  if (b->next == nullptr) return list->Add(b);
  for (int c = 0; c < 8; ++c)
    if (((c >> axis) & 1) == bit && !add_side_leaves(list, &b->next[c], axis, bit)) return false;
  return true;
}

bool add_side_neighbours(SBrickList* list, const BRICK* brick) {
  for (int side = 0; side < 6; ++side) {
    BRICK* n = brick->get_neighbour(side);
    // The leaves on the shared side: the high half of a low neighbour.
    if (n != nullptr && !add_side_leaves(list, n, side / 2, side % 2 == 0 ? 1 : 0)) return false;
  }
  return true;
}

// The brick's six side neighbours, periodic ones included, looked up once
// for the twenty edge and corner places that are checked against them.
struct SSideNeighbours {
  const BRICK* side[6];
  explicit SSideNeighbours(const BRICK* brick) {
    for (int s = 0; s < 6; ++s) side[s] = brick->get_neighbour_periodic(s);
  }
  bool Has(const BRICK* b) const { return std::find(side, side + 6, b) != side + 6; }
};

bool add_edge_and_corner_neighbours(SBrickList* list, const BRICK* brick) {
  const int32_t extent = brick->extent();
  const SSideNeighbours sides(brick);
  for (int k = -1; k <= 1; ++k)
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        const int32_t off[3] = {i, j, k};
        if (std::abs(i) + std::abs(j) + std::abs(k) < 2) continue;  // the centre and the sides
        const int32_t pos[3] = {brick->ix + i * extent, brick->iy + j * extent, brick->iz + k * extent};
        int32_t key[BRICK_KEY_SIZE] = {};
        position_to_key(brick->level, pos, key);
        BRICK* b = get_brick_by_key(key, brick->level);
        if (b == nullptr || list->Contains(b) || sides.Has(b)) continue;
        if (!add_touching_leaves(list, b, off)) return false;
      }
  return true;
}

// The scratch room of one thread's lists, allocated once per thread's
// share of the cells, not once per cell.
struct SListScratch {
  SBrickList bricks;
  SGrowList<int32_t> numbers;
  ~SListScratch() {
    bricks.Release();
    numbers.Release();
  }
};

// The neighbours of one cell as list_run finds them; false as list_run.
bool list_cell(int32_t cell, SBrickList* bricks) {
  const BRICK* brick = Cells[cell];
  bricks->count = 0;
  if (brick == nullptr || !add_side_neighbours(bricks, brick) || !add_edge_and_corner_neighbours(bricks, brick))
    return false;
  for (int32_t i = 0; i < bricks->count; ++i)
    if (bricks->items[i]->cell < 0 || bricks->items[i]->cell >= nCells) return false;
  return true;
}

// Lists the neighbours of the cells of one run into a block of their
// numbers at its own length, and each cell's length into first[cell + 1].
// False when a list cannot be made or names a brick that is no cell.
bool list_run(int64_t run, SListScratch* scratch) {
  const int64_t begin = run * kCellsPerRun, end = std::min<int64_t>(nCells, begin + kCellsPerRun);
  scratch->numbers.count = 0;
  for (int64_t cell = begin; cell < end; ++cell) {
    if (!list_cell(int32_t(cell), &scratch->bricks)) return false;
    for (int32_t i = 0; i < scratch->bricks.count; ++i)
      if (!scratch->numbers.Add(scratch->bricks.items[i]->cell)) return false;
    Lists.first[cell + 1] = uint32_t(scratch->bricks.count);
  }
  const int32_t n = scratch->numbers.count;
  if (n == 0) return true;
  auto* block = static_cast<int32_t*>(m_malloc(uint32_t(n) * sizeof(int32_t), mem__c_mesh_iterators__arr));
  if (block == nullptr) return false;
  std::copy(scratch->numbers.items, scratch->numbers.items + n, block);
  Lists.runs[run] = block;
  return true;
}

// The pointers' block, made at the first call; null when memory ran out.
BRICK** brick_view() {
  BRICK** view = Lists.bricks.load(std::memory_order_acquire);
  if (view != nullptr) return view;
  std::lock_guard<std::mutex> guard(lists_lock);
  view = Lists.bricks.load(std::memory_order_relaxed);
  if (view != nullptr) return view;
  const uint32_t total = Lists.first[Lists.count];
  auto* made = new (std::nothrow) std::atomic<uint8_t>[size_t(Lists.count)]();
  view = static_cast<BRICK**>(m_malloc(std::max<uint32_t>(total, 1) * uint32_t(sizeof(BRICK*)),
                                       mem__c_mesh_iterators__arr));
  if (made == nullptr || view == nullptr) {
    delete[] made;
    m_free(&view);
    return nullptr;
  }
  Lists.made = made;
  Lists.bricks.store(view, std::memory_order_release);
  return view;
}

// Makes the pointers of `cell`'s list from its numbers, once: a thread
// that finds another making them waits for it.
void make_brick_list(int32_t cell, BRICK** view) {
  std::atomic<uint8_t>& state = Lists.made[cell];
  if (state.load(std::memory_order_acquire) == kMade) return;
  uint8_t expected = kNumbers;
  if (!state.compare_exchange_strong(expected, kMaking, std::memory_order_acquire)) {
    while (state.load(std::memory_order_acquire) != kMade) std::this_thread::yield();
    return;
  }
  BRICK** list = view + Lists.first[cell];
  const int32_t* numbers = numbers_of(cell);
  for (int32_t i = 0; i < length_of(cell); ++i) list[i] = Cells[numbers[i]];
  state.store(kMade, std::memory_order_release);
}

void free_lists_locked() {
  lists_ready.store(false);
  cells_made_alone.store(0);
  BRICK** view = Lists.bricks.exchange(nullptr);
  m_free(&view);
  delete[] Lists.made;
  Lists.made = nullptr;
  if (Lists.read_block != nullptr) m_free(&Lists.read_block);
  else
    for (int64_t r = 0; Lists.runs != nullptr && r < run_count(Lists.count); ++r) m_free(&Lists.runs[r]);
  m_free(&Lists.runs);
  m_free(&Lists.first);
  Lists.count = 0;
}

// A value read from the file that must name a cell or a list length.
template <class T>
bool read_bounded(T* values, int32_t n, int32_t limit) {
  static_assert(sizeof(T) == sizeof(int32_t));
  if (int_read2(reinterpret_cast<int32_t*>(values), n) != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (int32_t(values[i]) < 0 || int32_t(values[i]) >= limit) return false;
  return true;
}

// Reads every number into one block that the runs point into.
bool read_numbers() {
  const uint32_t total = Lists.first[Lists.count];
  if (total == 0) return true;
  const uint32_t bytes = total * uint32_t(sizeof(int32_t));
  Lists.read_block = static_cast<int32_t*>(m_malloc(bytes, mem__c_mesh_iterators__arr));
  if (Lists.read_block == nullptr) return false;
  huge_pages_hint(Lists.read_block, bytes);
  if (!read_bounded(Lists.read_block, int32_t(total), Lists.count)) return false;
  for (int64_t r = 0; r < run_count(Lists.count); ++r) Lists.runs[r] = Lists.read_block + Lists.first[r * kCellsPerRun];
  return true;
}

// The lists, obtained at the first call of all threads' (once).
bool lists_present() {
  if (!lists_ready.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(lists_lock);
    if (!lists_ready.load()) (lists_loader != nullptr ? lists_loader : &CBrickNeighbours::Build)();
  }
  return lists_ready.load(std::memory_order_acquire);
}

}  // namespace

int CBrickNeighbours::Build() {
  Free();
  if (Cells == nullptr || nCells <= 0 || !alloc_tables(nCells)) return Free(), 0;
  // The runs of cells go to the threads one at a time; one thread lists
  // all of them in a go.
  const int64_t runs = run_count(nCells);
  const int64_t groups = solver_threads() > 1 ? runs : 1;
  // The brick lookup's cache is brought up to date before the threads read it.
  const int32_t origin[BRICK_KEY_SIZE] = {};
  get_brick_by_key(origin, 0);
  std::atomic<bool> failed{false};
  parallel_groups(groups, [groups, runs, &failed](int64_t group) {
    SListScratch scratch;
    const int64_t from = groups == 1 ? 0 : group, to = groups == 1 ? runs : group + 1;
    for (int64_t run = from; run < to && !failed.load(std::memory_order_relaxed); ++run)
      if (!list_run(run, &scratch)) failed.store(true);
  });
  if (failed.load() || !sum_lengths()) return Free(), 0;
  lists_ready.store(true);
  return 1;
}

int CBrickNeighbours::Write(CFldFile* file) {
  if (file == nullptr || file->file == nullptr || !lists_ready.load()) return 0;
  if (stream_open_write2(file->file) == nullptr) return 0;
  // The lengths by cell, then the numbers of every list in cell order.
  bool ok = true;
  int32_t lengths[1024];
  for (int32_t c = 0; c < Lists.count && ok; c += int32_t(std::size(lengths))) {
    const int32_t n = std::min<int32_t>(int32_t(std::size(lengths)), Lists.count - c);
    for (int32_t k = 0; k < n; ++k) lengths[k] = length_of(c + k);
    ok = int_write2(lengths, n) == n;
  }
  for (int64_t r = 0; r < run_count(Lists.count) && ok; ++r) {
    const int64_t begin = r * kCellsPerRun, end = std::min<int64_t>(Lists.count, begin + kCellsPerRun);
    const int32_t n = int32_t(Lists.first[end] - Lists.first[begin]);
    ok = n == 0 || int_write2(Lists.runs[r], n) == n;
  }
  return stream_close2() == 1 && ok ? 1 : 0;
}

int CBrickNeighbours::Read(CFldFile* file) {
  Free();
  if (file == nullptr || file->file == nullptr || Cells == nullptr || nCells <= 0) return 0;
  // Every byte is copied into the tables: the stream is inflated as it is
  // read, with no whole copy of it, and checked at its close.
  if (stream_open_read_in_steps2(file->file) == nullptr) return 0;
  bool ok = alloc_tables(nCells) && read_bounded(Lists.first + 1, nCells, nCells) && sum_lengths() && read_numbers();
  if (stream_close2() != 1) ok = false;
  if (!ok) return Free(), 0;
  lists_ready.store(true);
  return 1;
}

int CBrickNeighbours::Get(int32_t cell, BRICK*** list, int32_t* count) {
  if (list != nullptr) *list = nullptr;
  if (count != nullptr) *count = 0;
  if (!lists_present() || cell < 0 || cell >= Lists.count) return 0;
  const int32_t n = length_of(cell);
  if (list != nullptr && n > 0) {
    BRICK** view = brick_view();
    if (view == nullptr) return 0;
    make_brick_list(cell, view);
    *list = view + Lists.first[cell];
  }
  if (count != nullptr) *count = n;
  return 1;
}

int CBrickNeighbours::GetOne(int32_t cell, std::vector<BRICK*>* list) {
  list->clear();
  if (Cells == nullptr || cell < 0 || cell >= nCells) return 0;
  if (!lists_ready.load(std::memory_order_acquire)) {
    // One caller at a time: the brick lookup's cache is brought up to date
    // here, as Build does before its threads read it.
    std::lock_guard<std::mutex> guard(lists_lock);
    if (!lists_ready.load()) {
      const int32_t origin[BRICK_KEY_SIZE] = {};
      get_brick_by_key(origin, 0);
      SBrickList bricks;
      const bool made = list_cell(cell, &bricks);
      if (made) list->assign(bricks.items, bricks.items + bricks.count);
      bricks.Release();
      return made ? 1 : 0;
    }
  }
  BRICK** kept = nullptr;
  int32_t count = 0;
  if (Get(cell, &kept, &count) != 1) return 0;
  if (count > 0) list->assign(kept, kept + count);
  return 1;
}

int CBrickNeighbours::GetFew(int32_t cell, std::vector<BRICK*>* list) {
  if (!lists_ready.load(std::memory_order_acquire) &&
      cells_made_alone.fetch_add(1, std::memory_order_relaxed) < kCellsMadeAlone)
    return GetOne(cell, list);
  list->clear();
  BRICK** kept = nullptr;
  int32_t count = 0;
  if (Get(cell, &kept, &count) != 1) return 0;
  if (count > 0) list->assign(kept, kept + count);
  return 1;
}

void CBrickNeighbours::Free() { free_lists_locked(); }

bool CBrickNeighbours::Available() { return lists_ready.load(); }

void CBrickNeighbours::SetLoader(Loader loader) { lists_loader = loader; }

int32_t MemorySchemeStandard = 1;

void ReportMemorySchemes(int64_t fluidCvCount, int32_t forcePiecewise, int32_t matrixBlockSize) {
  MemorySchemeStandard = fluidCvCount <= kStandardSchemeLimit && forcePiecewise == 0 ? 1 : 0;
  slv_printf(MemorySchemeStandard == 0 ? "\nMemory allocation for some solver arrays is \"piece-wise\".\n"
                                       : "\nMemory allocation for some solver arrays is standard.\n");
  if (matrixBlockSize < 0) {
    slv_printf("Memory allocation for matrix entries in solver is row-wise.\n");
    return;
  }
  slv_printf("Memory allocation for matrix entries in solver is block-wise,\n");
  if (matrixBlockSize >= 2) slv_printf("(size of block = %ld bytes).\n", static_cast<long>(matrixBlockSize));
  else slv_printf("( size of block = 1048576 bytes (1Mb) ).\n");
}
