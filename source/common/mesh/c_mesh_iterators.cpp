// The leaf-brick iterator.
#include "common/mesh/c_mesh_iterators.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
// Cells one thread lists in a go, with one scratch list.
constexpr int64_t kCellsPerRun = 128;
// Fluid cvs up to which the standard memory scheme is used.
constexpr int64_t kStandardSchemeLimit = 580000;

struct SNeighbourLists {
  int32_t count = 0;        // cells covered
  int32_t* size = nullptr;  // list length per cell (mem__c_mesh_iterators__size)
  BRICK*** lists = nullptr;  // list per cell (mem__c_mesh_iterators__BRICK_arr); lists in mem__c_mesh_iterators__arr
  // Lists read from a file lie side by side in this one block (built ones
  // are a block each). Their cell numbers are kept as read, and a cell's
  // list is made of them when Get first asks for it: a probe asks for the
  // lists of a few cells, and the block's other pages are never touched.
  BRICK** read_lists = nullptr;
  int32_t* read_numbers = nullptr;
  std::atomic<uint8_t>* made = nullptr;  // per cell, once read: kNumbers, kMaking or kMade
};
enum : uint8_t { kNumbers = 0, kMaking = 1, kMade = 2 };
SNeighbourLists Lists;
std::atomic<bool> lists_ready{false};
std::mutex lists_lock;
CBrickNeighbours::Loader lists_loader = nullptr;

// A list under construction.
struct SGrowList {
  BRICK** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  bool Contains(const BRICK* b) const {
    for (int32_t i = 0; i < count; ++i)
      if (items[i] == b) return true;
    return false;
  }
  bool Add(BRICK* b) {
    if (count == capacity) {
      const int32_t grown = capacity == 0 ? kListStart : capacity * 2;
      void* block = m_realloc(items, uint32_t(grown) * sizeof(BRICK*), mem__c_mesh_iterators__arr);
      if (block == nullptr) return false;
      items = static_cast<BRICK**>(block);
      capacity = grown;
    }
    items[count++] = b;
    return true;
  }
};

bool alloc_tables(int32_t cells) {
  Lists.size = static_cast<int32_t*>(m_calloc(uint32_t(cells), sizeof(int32_t), mem__c_mesh_iterators__size));
  Lists.lists = static_cast<BRICK***>(m_calloc(uint32_t(cells), sizeof(BRICK**), mem__c_mesh_iterators__BRICK_arr));
  Lists.count = cells;
  return Lists.size != nullptr && Lists.lists != nullptr;
}

// Adds the leaves of `b` that touch the centre brick at offset `off`.
bool add_touching_leaves(SGrowList* list, BRICK* b, const int32_t off[3]) {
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

bool add_side_neighbours(SGrowList* list, const BRICK* brick) {
  for (int side = 0; side < 6; ++side) {
    BRICK* n = brick->get_neighbour(side);
    if (n == nullptr) continue;
    if (n->next == nullptr) {
      if (!list->Add(n)) return false;
      continue;
    }
    // The children on the shared side: the high half of a low neighbour.
    const int axis = side / 2, bit = side % 2 == 0 ? 1 : 0;
    for (int c = 0; c < 8; ++c)
      if (((c >> axis) & 1) == bit && !list->Add(&n->next[c])) return false;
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

bool add_edge_and_corner_neighbours(SGrowList* list, const BRICK* brick) {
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

// Lists the neighbours of cells [begin, end), each gathered in one scratch
// list and kept at its own length: the scratch room is allocated once per
// run, not once per cell. False when a list cannot be made.
bool list_cells(int32_t begin, int32_t end) {
  SGrowList scratch;
  bool ok = true;
  for (int32_t cell = begin; cell < end && ok; ++cell) {
    const BRICK* brick = Cells[cell];
    scratch.count = 0;
    ok = brick != nullptr && add_side_neighbours(&scratch, brick) && add_edge_and_corner_neighbours(&scratch, brick);
    if (!ok || scratch.count == 0) continue;
    const uint32_t bytes = uint32_t(scratch.count) * sizeof(BRICK*);
    Lists.lists[cell] = static_cast<BRICK**>(m_malloc(bytes, mem__c_mesh_iterators__arr));
    ok = Lists.lists[cell] != nullptr;
    if (ok) std::copy(scratch.items, scratch.items + scratch.count, Lists.lists[cell]);
    Lists.size[cell] = scratch.count;
  }
  m_free(&scratch.items);
  return ok;
}

// Makes the read list of `cell` from its numbers, once: a thread that
// finds another making it waits for it.
void make_read_list(int32_t cell) {
  std::atomic<uint8_t>& state = Lists.made[cell];
  if (state.load(std::memory_order_acquire) == kMade) return;
  uint8_t expected = kNumbers;
  if (!state.compare_exchange_strong(expected, kMaking, std::memory_order_acquire)) {
    while (state.load(std::memory_order_acquire) != kMade) std::this_thread::yield();
    return;
  }
  BRICK** list = Lists.lists[cell];
  const int32_t* numbers = Lists.read_numbers + (list - Lists.read_lists);
  for (int32_t i = 0; i < Lists.size[cell]; ++i) list[i] = Cells[numbers[i]];
  state.store(kMade, std::memory_order_release);
}

void free_lists_locked() {
  lists_ready.store(false);
  m_free(&Lists.read_numbers);
  delete[] Lists.made;
  Lists.made = nullptr;
  if (Lists.read_lists != nullptr) m_free(&Lists.read_lists);
  else
    for (int32_t c = 0; c < Lists.count && Lists.lists != nullptr; ++c) m_free(&Lists.lists[c]);
  m_free(&Lists.lists);
  m_free(&Lists.size);
  Lists.count = 0;
}

// A value read from the file that must name a cell or a list length.
bool read_bounded(int32_t* values, int32_t n, int32_t limit) {
  if (int_read2(values, n) != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (values[i] < 0 || values[i] >= limit) return false;
  return true;
}

}  // namespace

int CBrickNeighbours::Build() {
  Free();
  if (Cells == nullptr || nCells <= 0 || !alloc_tables(nCells)) return Free(), 0;
  // The cells go to the threads in runs, one thread listing all of them
  // as one run.
  const int64_t runs = solver_threads() > 1 ? (int64_t{nCells} + kCellsPerRun - 1) / kCellsPerRun : 1;
  const int64_t perRun = runs > 1 ? kCellsPerRun : int64_t{nCells};
  // The brick lookup's cache is brought up to date before the threads read it.
  const int32_t origin[BRICK_KEY_SIZE] = {};
  get_brick_by_key(origin, 0);
  std::atomic<bool> failed{false};
  parallel_groups(runs, [perRun, &failed](int64_t run) {
    const int64_t begin = run * perRun;
    if (!failed.load(std::memory_order_relaxed) &&
        !list_cells(static_cast<int32_t>(begin), static_cast<int32_t>(std::min<int64_t>(nCells, begin + perRun))))
      failed.store(true);
  });
  if (failed.load()) return Free(), 0;
  lists_ready.store(true);
  return 1;
}

int CBrickNeighbours::Write(CFldFile* file) {
  if (file == nullptr || file->file == nullptr || !lists_ready.load()) return 0;
  if (stream_open_write2(file->file) == nullptr) return 0;
  bool ok = int_write2(Lists.size, Lists.count) == Lists.count;
  std::vector<int32_t> numbers;
  for (int32_t c = 0; c < Lists.count && ok; ++c) {
    if (Lists.made != nullptr && Lists.size[c] > 0) make_read_list(c);
    numbers.resize(size_t(Lists.size[c]));
    for (int32_t i = 0; i < Lists.size[c]; ++i) numbers[size_t(i)] = Lists.lists[c][i]->cell;
    ok = int_write2(numbers.data(), Lists.size[c]) == Lists.size[c];
  }
  return stream_close2() == 1 && ok ? 1 : 0;
}

int CBrickNeighbours::Read(CFldFile* file) {
  Free();
  if (file == nullptr || file->file == nullptr || Cells == nullptr || nCells <= 0) return 0;
  // Every byte is copied into the tables: the stream is inflated as it is
  // read, with no whole copy of it, and checked at its close.
  if (stream_open_read_in_steps2(file->file) == nullptr) return 0;
  bool ok = alloc_tables(nCells) && read_bounded(Lists.size, nCells, nCells);
  // Every list in one block, and every number in one, read in one request
  // and checked; the lists are made of them as Get asks for them.
  int64_t total = 0;
  for (int32_t c = 0; c < nCells && ok; ++c) total += Lists.size[c];
  if (ok && total > 0) {
    ok = uint64_t(total) * sizeof(BRICK*) <= UINT32_MAX;
    const uint32_t bytes = ok ? uint32_t(total * int64_t(sizeof(BRICK*))) : 0;
    if (ok) Lists.read_lists = static_cast<BRICK**>(m_malloc(bytes, mem__c_mesh_iterators__arr));
    const uint32_t numberBytes = ok ? uint32_t(total * int64_t(sizeof(int32_t))) : 0;
    if (ok) Lists.read_numbers = static_cast<int32_t*>(m_malloc(numberBytes, mem__c_mesh_iterators__arr));
    if (ok) Lists.made = new (std::nothrow) std::atomic<uint8_t>[size_t(nCells)]();
    ok = ok && Lists.read_lists != nullptr && Lists.read_numbers != nullptr && Lists.made != nullptr;
    if (ok) huge_pages_hint(Lists.read_numbers, numberBytes);
    ok = ok && read_bounded(Lists.read_numbers, int32_t(total), nCells);
  }
  for (int64_t c = 0, at = 0; c < nCells && ok; ++c) {
    if (Lists.size[c] == 0) continue;
    Lists.lists[c] = Lists.read_lists + at;
    at += Lists.size[c];
  }
  if (stream_close2() != 1) ok = false;
  if (!ok) return Free(), 0;
  lists_ready.store(true);
  return 1;
}

int CBrickNeighbours::Get(int32_t cell, BRICK*** list, int32_t* count) {
  if (list != nullptr) *list = nullptr;
  if (count != nullptr) *count = 0;
  if (!lists_ready.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(lists_lock);
    if (!lists_ready.load()) (lists_loader != nullptr ? lists_loader : &CBrickNeighbours::Build)();
  }
  if (!lists_ready.load(std::memory_order_acquire) || cell < 0 || cell >= Lists.count) return 0;
  if (list != nullptr && Lists.made != nullptr && Lists.size[cell] > 0) make_read_list(cell);
  if (list != nullptr) *list = Lists.lists[cell];
  if (count != nullptr) *count = Lists.size[cell];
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
