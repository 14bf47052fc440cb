// The coordinate stack: grid lines per axis and the rays of every geometry,
// with file block 121.
//
// Rows are found by line index on the second axis and columns by binary
// search over a row's sorted column numbers. Raising the level moves row
// pointers and rescales column numbers; crossings are positions, so rays
// never change with the level.
#include "common/mesh/sparse_x_stack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/b_io_checks.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/aside_threads.h"
#include "common/runtime/huge_blocks.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"

namespace {

const char kModule[] = "sparse_x_stack";

inline int axis_b(int a) { return (a + 1) % 3; }
inline int axis_c(int a) { return (a + 2) % 3; }

// ---- ray blocks ----
// Per geometry, the blocks its rays are carved from. A block is twice its
// predecessor's size, from 64 KiB up to 4 MiB, so that a small stack takes
// little and a large one few allocations. Blocks of 2 MiB or more are
// mapped in huge pages (the rays are written once, as they are read or
// cast, and freed with their blocks); smaller ones come from the heap.
constexpr size_t kFirstRayBlock = size_t{64} << 10;
constexpr size_t kLargestRayBlock = size_t{4} << 20;
constexpr size_t kLargestExpectedRayBlock = size_t{64} << 20;

struct SRayBlock {
  void* base;
  size_t size;
  bool mapped;  // huge_block_map, else the heap
};

struct SRayBlocks {
  std::vector<SRayBlock> blocks;
  char* top = nullptr;  // the next free byte of the last block
  size_t room = 0;      // free bytes from there
  size_t next = kFirstRayBlock;
  uint64_t bytes = 0;
  // The largest mapped block of the last release, kept unused for the next
  // rays of the geometry: a viewer reads file after file of one mesh, and
  // the kept block's pages are in already (a fresh block's first writes
  // fault in and clear every page). Nothing relies on a block being zeroed.
  SRayBlock spare{nullptr, 0, true};
};
std::array<SRayBlocks, GEOM_MAX_COUNT> g_ray_blocks;

// A mapped block of at least `size` bytes: the spare where it is that large.
SRayBlock map_ray_block(SRayBlocks* b, size_t size) {
  if (b->spare.base != nullptr && b->spare.size >= size) return std::exchange(b->spare, SRayBlock{nullptr, 0, true});
  return {huge_block_map(size), size, true};
}

// The next mapped block of one geometry's rays, mapped before it is needed
// and its pages faulted in by a helper thread meanwhile: a fresh page is
// cleared at its first write, which on the thread casting the rays took a
// third of the casting's time.
class CRayBlockAhead {
 public:
  // The aside threads' keeper is made first, so that its threads outlive
  // the global block below.
  CRayBlockAhead() { aside_threads_ready(); }
  CRayBlockAhead(const CRayBlockAhead&) = delete;
  CRayBlockAhead& operator=(const CRayBlockAhead&) = delete;
  ~CRayBlockAhead() { Drop(); }

  // Starts making a block of `size` bytes ready, unless one is on its way.
  void Start(size_t size) {
    if (block_.base != nullptr) return;
    char* base = huge_block_map(size);
    if (base == nullptr) return;
    if (!toucher_.Start([base, size] { touch_pages(base, size); })) {
      huge_block_unmap(base, size);  // no helper: the pages fault in as the rays fill them
      return;
    }
    block_ = SRayBlock{base, size, true};
  }
  // The ready block if it holds `size` bytes, else none (and it is dropped).
  SRayBlock Take(size_t size) {
    Join();
    if (block_.base != nullptr && block_.size >= size) return std::exchange(block_, SRayBlock{nullptr, 0, true});
    Drop();
    return SRayBlock{nullptr, 0, true};
  }
  void Drop() {
    Join();
    huge_block_unmap(block_.base, block_.size);
    block_ = SRayBlock{nullptr, 0, true};
  }

 private:
  static void touch_pages(char* base, size_t size) {
    volatile char* page = base;
    for (size_t at = 0; at < size; at += 4096) page[at] = 0;
  }
  void Join() { toucher_.Wait(); }

  SRayBlock block_{nullptr, 0, true};
  CAsideTask toucher_;
};
CRayBlockAhead g_ray_block_ahead;
int32_t g_ahead_geometry = -1;  // the geometry whose rays take blocks made ready ahead, or -1

// A mapped block of `size` bytes for geometry g: the spare, the block made
// ready ahead, or a fresh one.
SRayBlock take_mapped_block(SRayBlocks* b, int32_t g, size_t size) {
  if (g != g_ahead_geometry || (b->spare.base != nullptr && b->spare.size >= size)) return map_ray_block(b, size);
  const SRayBlock ready = g_ray_block_ahead.Take(size);
  return ready.base != nullptr ? ready : map_ray_block(b, size);
}

// `bytes` (8-byte aligned) from geometry g's blocks; null when memory runs out.
void* carve(int32_t g, size_t bytes) {
  SRayBlocks& b = g_ray_blocks[static_cast<size_t>(g)];
  bytes = (bytes + 7) & ~size_t{7};
  if (bytes > b.room) {
    const size_t size = std::max(b.next, bytes);
    if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
    const bool mapped = size >= kHugeBlockMin;
    const SRayBlock block = mapped ? take_mapped_block(&b, g, size)
                                   : SRayBlock{m_malloc(static_cast<uint32_t>(size), mem__sparse_x_stack__x_stacks), size, false};
    if (block.base == nullptr) return nullptr;
    b.blocks.push_back(block);
    b.top = static_cast<char*>(block.base);
    b.room = block.size;
    b.bytes += block.size;
    b.next = std::min(2 * b.next, kLargestRayBlock);
    if (g == g_ahead_geometry && b.next >= kHugeBlockMin) g_ray_block_ahead.Start(b.next);
  }
  void* at = b.top;
  b.top += bytes;
  b.room -= bytes;
  return at;
}

// The next block of geometry g holds at least `bytes` (up to 64 MiB).
void expect_ray_bytes(int32_t g, size_t bytes) {
  SRayBlocks& b = g_ray_blocks[static_cast<size_t>(g)];
  b.next = std::max(b.next, std::min(bytes, kLargestExpectedRayBlock));
}

void release_ray_blocks(int32_t g) {
  if (g < 0 || g >= GEOM_MAX_COUNT) return;
  if (g == g_ahead_geometry) g_ray_block_ahead.Drop();
  SRayBlocks& b = g_ray_blocks[static_cast<size_t>(g)];
  SRayBlock spare = b.spare;
  for (SRayBlock& block : b.blocks) {
    if (block.mapped && block.size <= kLargestExpectedRayBlock && block.size > spare.size) std::swap(block, spare);
    if (block.base == nullptr) continue;
    if (block.mapped) huge_block_unmap(block.base, block.size);
    else m_free(&block.base);
  }
  b = SRayBlocks{};
  b.spare = spare;
}

// The slots of a row's two arrays.
int32_t row_capacity(const SXRow* row) { return row->capacity > row->m ? row->capacity : row->m; }

void free_row(SXRow** row) {
  if (*row == nullptr) return;
  for (int32_t i = 0; i < (*row)->m; ++i) xs_destroy((*row)->values[i].ray());
  m_free(&(*row)->numbers);
  m_free(&(*row)->values);
  m_free(row);
}

// Position of `column` in the row, or -(insert position) - 1.
inline int32_t find_column(const SXRow* row, int32_t column) {
  // The capture casts a ray along every line, so that most rows hold every
  // column from their first on: there one probe finds the column.
  if (row->m > 0) {
    const int32_t guess = column - row->numbers[0];
    if (guess >= 0 && guess < row->m && row->numbers[guess] == column) return guess;
  }
  int32_t lo = 0, hi = row->m - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (row->numbers[mid] == column) return mid;
    if (row->numbers[mid] < column) lo = mid + 1;
    else hi = mid - 1;
  }
  return -lo - 1;
}

inline SXRow* row_in(SXRow** const* sparse, const int32_t indices[3], int axis) {
  if (sparse == nullptr || sparse[axis] == nullptr) return nullptr;
  const int32_t j = indices[axis_b(axis)];
  if (j < 0 || j >= xsl.n[axis_b(axis)]) return nullptr;
  return sparse[axis][j];
}

SXRow* row_of(const int32_t indices[3], int axis) { return row_in(xsl.sparse, indices, axis); }

void free_lines() {
  for (int a = 0; a < 3; ++a) m_free(&xsl.H[a]);
}

// Everything freed and zeroed after a failed rebuild.
void release_all() {
  for (int32_t g = 0; g < Geometries.count; ++g) {
    free_sparse_rows(g);
    free_dense_grids(g);
  }
  free_lines();
  for (int a = 0; a < 3; ++a) {
    xsl.step[a] = 0;
    xsl.n[a] = 0;
  }
  xsl.level = 0;
  xsl.initial_level = 0;
  xsl_activate_geometry(0);
}

}  // namespace

int32_t xs_format = 1;
CSparseXStack xsl;

int xsl_activate_geometry(int32_t g) {
  SGeomEntry* e = geometry_entry(g);
  Geometries.current = g;
  xsl.dense = e != nullptr ? e->dense : nullptr;
  xsl.sparse = e != nullptr ? e->sparse : nullptr;
  return e != nullptr;
}

uint32_t CSparseXStack::GetMemSize() {
  uint64_t bytes = 72;
  const auto ray_bytes = [](SRaySlot slot) -> uint64_t {
    const xs* ray = slot.ray();
    return ray == nullptr ? 0 : 16 + 8 * static_cast<uint64_t>(ray->n);
  };
  for (int32_t g = 0; xsl_activate_geometry(g); ++g) {
    for (int a = 0; a < 3; ++a) {
      if (sparse == nullptr || sparse[a] == nullptr) continue;
      for (int32_t j = 0; j < n[axis_b(a)]; ++j) {
        const SXRow* row = sparse[a][j];
        if (row == nullptr) continue;
        bytes += 12 + 8 * static_cast<uint64_t>(row->m);
        for (int32_t i = 0; i < row->m; ++i) bytes += ray_bytes(row->values[i]);
      }
    }
    for (int a = 0; a < 3; ++a) {
      if (dense == nullptr || dense[a] == nullptr) continue;
      const int64_t slots = int64_t{n[axis_b(a)]} * n[axis_c(a)];
      bytes += 4 * static_cast<uint64_t>(slots);
      for (int64_t s = 0; s < slots; ++s) bytes += ray_bytes(dense[a][s]);
    }
  }
  xsl_activate_geometry(0);
  for (int a = 0; a < 3; ++a)
    if (H[a] != nullptr) bytes += 8 * static_cast<uint64_t>(n[a]);
  return static_cast<uint32_t>(bytes);
}

int32_t free_unmarked_xstacks(SXRow* row, const uint8_t* mask) {
  int32_t kept = 0;
  for (int32_t i = 0; i < row->m; ++i) {
    const SRaySlot slot = row->values[i];
    if (mask[row->numbers[i]] != 0 && !slot.is_empty_mark()) {
      row->numbers[kept] = row->numbers[i];
      row->values[kept++] = slot;
      continue;
    }
    xs_destroy(slot.ray());
  }
  const int32_t released = row->m - kept;
  if (released == 0) return 0;
  // the kept entries move down in place: no allocation, so the row stays
  // whole whatever memory is left
  const int32_t slots = row_capacity(row);
  for (int32_t i = kept; i < row->m; ++i) row->values[i] = SRaySlot::none();
  row->m = kept;
  row->capacity = slots;
  if (kept == 0) {
    m_free(&row->numbers);
    m_free(&row->values);
    row->capacity = 0;
  }
  return released;
}

int mark_xstack_corners(BRICK* brick, void* marks) {
  if (brick->state < 1) return 1;
  const SXStackMarks* m = static_cast<const SXStackMarks*>(marks);
  const int b = axis_b(m->axis), c = axis_c(m->axis);
  const int64_t s = brick->extent(), p = brick->position(b), q = brick->position(c), nc = xsl.n[c];
  for (const int64_t x : {p, p + s})
    for (const int64_t y : {q, q + s}) m->mask[x * nc + y] = 1;
  return 1;
}

void CSparseXStack::FreeUnused() {
  mesh_printf("Free unused xsl memory...");
  int32_t total = 0;
  bool failed = false;
  for (int32_t g = 0; g < Geometries.count && !failed; ++g) {
    switch_mesh_geometry(g);
    SGeomEntry* e = geometry_entry(g);
    for (int a = 0; a < 3 && !failed; ++a) {
      const int b = axis_b(a), c = axis_c(a);
      const uint64_t size = uint64_t{static_cast<uint32_t>(n[b])} * static_cast<uint32_t>(n[c]);
      uint8_t* mask = size == 0 || size > std::numeric_limits<uint32_t>::max()
                          ? nullptr
                          : static_cast<uint8_t*>(m_calloc(static_cast<uint32_t>(size), 1,
                                                           mem__sparse_x_stack__fxm_xs_marker));
      if (mask == nullptr) {
        mesh_printf("Error allocating memory! %s:%d", "sparse_x_stack", __LINE__);
        failed = true;
        break;
      }
      SXStackMarks marks{mask, a};
      scan_mesh(mark_xstack_corners, &marks, SCAN_LEAVES);
      for (int32_t j = 0; e->sparse[a] != nullptr && j < n[b]; ++j) {
        SXRow*& row = e->sparse[a][j];
        if (row == nullptr) continue;
        total += free_unmarked_xstacks(row, mask + static_cast<size_t>(j) * static_cast<size_t>(n[c]));
        if (row->m == 0) free_row(&row);
      }
      m_free(&mask);
    }
  }
  if (Geometries.count > 0) switch_mesh_geometry(0);
  xsl_activate_geometry(0);
  mesh_printf(" %d X_STACKs free. OK.\n", total);
}

int64_t CSparseXStack::lines_for_level(int axis, int32_t lvl) const {
  return static_cast<int64_t>(nBase[axis]) * (int64_t{1} << lvl) + 1;
}

// ---- rays ----
xs* xs_new_in_blocks(int32_t g, int32_t n, bool surface, bool uv_all_none) {
  if (geometry_entry(g) == nullptr || g >= GEOM_MAX_COUNT || n < 0) return nullptr;
  const size_t count = static_cast<size_t>(n);
  const bool uv_array = surface && !uv_all_none;
  const size_t x_bytes = 8 * count;
  const size_t tind_bytes = surface ? (4 * count + 7) & ~size_t{7} : 0;
  const size_t uv_bytes = uv_array ? 16 * count : 0;
  char* at = static_cast<char*>(carve(g, sizeof(xs) + x_bytes + tind_bytes + uv_bytes));
  if (at == nullptr) return nullptr;
  xs* ray = reinterpret_cast<xs*>(at);
  at += sizeof(xs);
  ray->n = n;
  ray->in_blocks = XS_RECORD_IN_BLOCKS | XS_ARRAYS_IN_BLOCKS | (surface && uv_all_none ? XS_UV_ALL_NONE : 0);
  ray->x = n > 0 ? reinterpret_cast<double*>(at) : nullptr;
  ray->tind = surface && n > 0 ? reinterpret_cast<int32_t*>(at + x_bytes) : nullptr;
  ray->uv = uv_array && n > 0 ? reinterpret_cast<double*>(at + x_bytes + tind_bytes) : nullptr;
  return ray;
}

void xs_blocks_ahead(int32_t g, bool on) {
  g_ray_block_ahead.Drop();
  g_ahead_geometry = on && g >= 0 && g < GEOM_MAX_COUNT ? g : -1;
}

uint64_t xs_block_bytes(int32_t g) {
  return g >= 0 && g < GEOM_MAX_COUNT ? g_ray_blocks[static_cast<size_t>(g)].bytes : 0;
}

void xs_free(xs* ray) {
  if (ray == nullptr || reinterpret_cast<uintptr_t>(ray) == ~uintptr_t{0}) return;
  if ((ray->in_blocks & XS_ARRAYS_IN_BLOCKS) != 0) {
    ray->x = nullptr;
    ray->tind = nullptr;
    ray->uv = nullptr;
    ray->in_blocks &= ~XS_ARRAYS_IN_BLOCKS;
  } else {
    m_free(&ray->x);
    m_free(&ray->tind);
    m_free(&ray->uv);
  }
  ray->in_blocks &= ~XS_UV_ALL_NONE;
  ray->n = 0;
}

void xs_destroy(xs* ray) {
  if (ray == nullptr || reinterpret_cast<uintptr_t>(ray) == ~uintptr_t{0}) return;
  xs_free(ray);
  if ((ray->in_blocks & XS_RECORD_IN_BLOCKS) == 0) m_free(&ray);
}

int xs_copy(xs* dst, const xs* src) {
  dst->n = src->n;
  dst->in_blocks &= ~(XS_ARRAYS_IN_BLOCKS | XS_UV_ALL_NONE);  // the copy's arrays are its own
  dst->x = nullptr;
  dst->tind = nullptr;
  dst->uv = nullptr;
  if (src->n <= 0) return 1;
  const uint32_t n = static_cast<uint32_t>(src->n);
  if (!m_alloc_array_8(n, &dst->x, mem__sparse_x_stack__x)) return 0;
  std::memcpy(dst->x, src->x, sizeof(double) * n);
  if (xs_format == 2 && src->tind != nullptr && xs_has_uv(src)) {
    if (!m_alloc_array_4a(n, &dst->tind, mem__sparse_x_stack__tind) ||
        (src->uv != nullptr && !m_alloc_array_8(2 * n, &dst->uv, mem__sparse_x_stack__uv))) {
      xs_free(dst);
      return 0;
    }
    std::memcpy(dst->tind, src->tind, sizeof(int32_t) * n);
    if (src->uv != nullptr) std::memcpy(dst->uv, src->uv, sizeof(double) * 2 * n);
    else dst->in_blocks |= XS_UV_ALL_NONE;
  }
  return 1;
}

bool xs_equal(const xs* a, const xs* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->n != b->n) return false;
  return a->n <= 0 || std::memcmp(a->x, b->x, sizeof(double) * a->n) == 0;
}

// ---- sparse rows ----
namespace {

// The row of `axis` through line j, made empty when it is not there; null
// when memory runs out.
SXRow* row_to_fill(SXRow***& sparse, const int32_t n[3], int axis, int32_t j) {
  const int b = axis_b(axis);
  if (sparse[axis] == nullptr &&
      !m_alloc_array_8(static_cast<uint32_t>(n[b]), &sparse[axis], mem__sparse_x_stack__xstcks_row)) {
    mesh_printf("Memory allocation error %s:%d\n", kModule, __LINE__);
    return nullptr;
  }
  SXRow*& row = sparse[axis][j];
  if (row == nullptr) {
    row = static_cast<SXRow*>(m_calloc(1, sizeof(SXRow), mem__sparse_x_stack__xc));
    if (row == nullptr) mesh_printf("Memory allocation error %s:%d\n", kModule, __LINE__);
  }
  return row;
}

// The row's two arrays resized to `slots` (at least its m).
int resize_row(SXRow* row, uint32_t slots) {
  auto* numbers = static_cast<int32_t*>(m_realloc(row->numbers, 4 * slots, mem__sparse_x_stack__numbers));
  if (numbers == nullptr) {
    mesh_printf("Memory allocation error %s:%d\n", kModule, __LINE__);
    return 0;
  }
  row->numbers = numbers;
  auto* values =
      static_cast<SRaySlot*>(m_realloc(row->values, sizeof(SRaySlot) * slots, mem__sparse_x_stack__x_stacks));
  if (values == nullptr) {
    mesh_printf("Memory allocation error %s:%d\n", kModule, __LINE__);
    return 0;
  }
  row->values = values;
  row->capacity = static_cast<int32_t>(slots);
  return 1;
}

}  // namespace

int CSparseXStack::ReserveRow(int axis, int32_t j, int32_t extra) {
  if (sparse == nullptr || j < 0 || j >= n[axis_b(axis)]) return 0;
  if (extra <= 0) return 1;
  SXRow* row = row_to_fill(sparse, n, axis, j);
  if (row == nullptr) return 0;
  const int64_t wanted = int64_t{row->m} + extra;
  if (wanted <= row_capacity(row)) return 1;
  return resize_row(row, static_cast<uint32_t>(wanted));
}

int CSparseXStack::SetRay(const int32_t indices[3], int axis, SRaySlot value) {
  if (sparse == nullptr) return 0;
  const int b = axis_b(axis), c = axis_c(axis);
  const int32_t j = indices[b], k = indices[c];
  if (j < 0 || j >= n[b] || k < 0 || k >= n[c]) return 0;
  SXRow* row = row_to_fill(sparse, n, axis, j);
  if (row == nullptr) return 0;
  const int32_t at = find_column(row, k);
  if (at >= 0) {
    row->values[at] = value;
    return 1;
  }
  const int32_t ins = -at - 1;
  const uint32_t m = static_cast<uint32_t>(row->m) + 1;
  // The arrays grow by doubling: a row filled ray by ray is reallocated a
  // few times, not once per ray.
  if (static_cast<int32_t>(m) > row_capacity(row) &&
      !resize_row(row, std::max<uint32_t>(4, 2 * static_cast<uint32_t>(row_capacity(row)))))
    return 0;
  int32_t* numbers = row->numbers;
  SRaySlot* values = row->values;
  std::memmove(numbers + ins + 1, numbers + ins, sizeof(int32_t) * (row->m - ins));
  std::memmove(values + ins + 1, values + ins, sizeof(SRaySlot) * (row->m - ins));
  numbers[ins] = k;
  values[ins] = value;
  row->m = static_cast<int32_t>(m);
  return 1;
}

void xsl_add_line(const int32_t indices[3], int axis, xs* ray) {
  xsl.SetRay(indices, axis, SRaySlot::of(ray));
}

int xsl_get_line(const int32_t indices[3], int axis, xs** ray) {
  *ray = nullptr;
  const SXRow* row = row_of(indices, axis);
  if (row == nullptr) return 0;
  const int32_t at = find_column(row, indices[axis_c(axis)]);
  if (at < 0) return 0;
  *ray = row->values[at].ray();
  return 1;
}

xs* xsl_find_line(const int32_t indices[3], int axis) {
  xs* ray = nullptr;
  xsl_get_line(indices, axis, &ray);
  return ray;
}

const xs* xsl_find_line_of(int32_t g, const int32_t indices[3], int axis) {
  const SGeomEntry* e = geometry_entry(g);
  const SXRow* row = e != nullptr ? row_in(e->sparse, indices, axis) : nullptr;
  if (row == nullptr) return nullptr;
  const int32_t at = find_column(row, indices[axis_c(axis)]);
  return at >= 0 ? row->values[at].ray() : nullptr;
}

void free_sparse_rows(int32_t g) {
  SGeomEntry* e = geometry_entry(g);
  if (e != nullptr) {
    for (int a = 0; a < 3; ++a) {
      if (e->sparse[a] == nullptr) continue;
      for (int32_t j = 0; j < xsl.n[axis_b(a)]; ++j) free_row(&e->sparse[a][j]);
      m_free(&e->sparse[a]);
    }
  }
  release_ray_blocks(g);
}

void free_dense_grids(int32_t g) {
  SGeomEntry* e = geometry_entry(g);
  if (e == nullptr) return;
  for (int a = 0; a < 3; ++a) {
    if (e->dense[a] == nullptr) continue;
    const int64_t slots = static_cast<int64_t>(xsl.n[axis_b(a)]) * xsl.n[axis_c(a)];
    for (int64_t s = 0; s < slots; ++s) xs_destroy(e->dense[a][s].ray());
    m_free(&e->dense[a]);
  }
}

void CSparseXStack::FreeSparse() {
  for (int32_t g = 0; g < Geometries.count; ++g) free_sparse_rows(g);
}

void CSparseXStack::MakeSparse() {
  const int32_t active = Geometries.current;
  for (int32_t g = 0; g < Geometries.count; ++g) {
    if (!xsl_activate_geometry(g)) continue;
    for (int a = 0; a < 3; ++a) {
      if (dense[a] == nullptr) continue;
      const int b = axis_b(a), c = axis_c(a);
      int32_t idx[3] = {0, 0, 0};
      for (int32_t j = 0; j < n[b]; ++j) {
        for (int32_t k = 0; k < n[c]; ++k) {
          const SRaySlot slot = dense[a][static_cast<int64_t>(j) * n[c] + k];
          if (slot.ray() == nullptr) continue;
          xs* copy = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__sparse_x_stack__x_stacks));
          if (copy == nullptr || !xs_copy(copy, slot.ray())) {
            m_free(&copy);
            mesh_printf("Memory allocation error %s:%d\n", kModule, __LINE__);
            continue;
          }
          idx[b] = j;
          idx[c] = k;
          SetRay(idx, a, SRaySlot::of(copy));
        }
      }
    }
  }
  for (int32_t g = 0; g < Geometries.count; ++g) free_dense_grids(g);
  xsl_activate_geometry(active);
}

void CSparseXStack::Clear() {
  for (int32_t g = 0; g < Geometries.count; ++g) {
    free_sparse_rows(g);
    free_dense_grids(g);
  }
  free_lines();
  for (int a = 0; a < 3; ++a) {
    step[a] = 0;
    n[a] = 0;
  }
  level = 0;
  initial_level = 0;
  xsl_activate_geometry(0);
}

void fill_midpoints(double* array, int32_t i, int32_t j) {
  if (j - i < 2) return;
  const int32_t mid = i + (j - i) / 2;
  array[mid] = 0.5 * (array[i] + array[j]);
  fill_midpoints(array, i, mid);
  fill_midpoints(array, mid, j);
}

int CSparseXStack::BuildLines() {
  const int32_t s = int32_t{1} << level;
  // All three line arrays are sized before any count changes: the row
  // arrays of the rays are sized by the counts, and a failure releases
  // them by the counts.
  for (int a = 0; a < 3; ++a) {
    const int64_t lines = lines_for_level(a, level);
    double* grown = nullptr;
    if (BasePlanes[a] == nullptr || nBase[a] <= 0 || lines > std::numeric_limits<int32_t>::max() / 8 ||
        (grown = static_cast<double*>(m_realloc(H[a], static_cast<uint32_t>(lines) * 8, mem__sparse_x_stack__H))) == nullptr) {
      mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
      release_all();
      return 0;
    }
    H[a] = grown;
  }
  for (int a = 0; a < 3; ++a) {
    n[a] = static_cast<int32_t>(lines_for_level(a, level));
    double smallest = 0;
    for (int32_t i = 0; i <= nBase[a]; ++i) H[a][static_cast<int64_t>(i) * s] = BasePlanes[a][i];
    for (int32_t i = 0; i < nBase[a]; ++i) {
      fill_midpoints(H[a], i * s, (i + 1) * s);
      const double d = BasePlanes[a][i + 1] - BasePlanes[a][i];
      if (i == 0 || d < smallest) smallest = d;
    }
    step[a] = smallest / s;
  }
  return 1;
}

int CSparseXStack::IncreaseLevel(int32_t new_level) {
  const int32_t old = level;
  if (new_level > XSL_MAX_LEVEL) new_level = XSL_MAX_LEVEL;
  if (old >= new_level) return 1;
  mesh_printf("\nIncreasing xsl... current level=%d, new level=%d... ", old, new_level);
  const int32_t old_n[3] = {n[0], n[1], n[2]};
  level = new_level;
  if (!BuildLines()) return 0;
  const int32_t d = int32_t{1} << (new_level - old);
  // Every row array grows first, its new tail null, so that a failure can
  // still release all rows by the old counts; only then are rows moved.
  for (int a = 0; a < 3; ++a) {
    const int b = axis_b(a);
    for (int32_t g = 0; g < Geometries.count; ++g) {
      xsl_activate_geometry(g);
      if (sparse == nullptr || sparse[a] == nullptr) continue;
      auto* rows = static_cast<SXRow**>(
          m_realloc(sparse[a], static_cast<uint32_t>(n[b]) * sizeof(SXRow*), mem__sparse_x_stack__xstcks_row));
      if (rows == nullptr) {
        mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
        for (int axis = 0; axis < 3; ++axis) n[axis] = old_n[axis];
        release_all();
        return 0;
      }
      for (int32_t k = old_n[b]; k < n[b]; ++k) rows[k] = nullptr;
      sparse[a] = rows;
    }
  }
  for (int a = 0; a < 3; ++a) {
    const int b = axis_b(a);
    for (int32_t g = 0; g < Geometries.count; ++g) {
      xsl_activate_geometry(g);
      if (sparse == nullptr || sparse[a] == nullptr) continue;
      SXRow** rows = sparse[a];
      for (int32_t k = n[b] - 1; k >= 0; --k) {
        if (k % d != 0 || k / d >= old_n[b]) {
          rows[k] = nullptr;
          continue;
        }
        rows[k] = rows[k / d];
        if (rows[k] != nullptr) {
          for (int32_t i = 0; i < rows[k]->m; ++i) rows[k]->numbers[i] *= d;
        }
      }
    }
  }
  xsl_activate_geometry(0);
  MaxLevel = new_level;
  calc_brick_positions();
  mesh_printf("OK\n");
  return 1;
}

int CSparseXStack::IncreaseLevelByOne() {
  const int32_t target = level + 1 < XSL_MAX_LEVEL ? level + 1 : XSL_MAX_LEVEL;
  return IncreaseLevel(target);
}

int get_max_xsl_level(const int32_t* I_arr, int32_t adaptive_levels) {
  const int32_t base = I_arr[i_slot::kBodyBoundaryLevel] > I_arr[i_slot::kMaxVolumeLevel]
                           ? I_arr[i_slot::kBodyBoundaryLevel]
                           : I_arr[i_slot::kMaxVolumeLevel];
  const int32_t lvl = base + adaptive_levels;
  return lvl < XSL_MAX_LEVEL ? lvl : XSL_MAX_LEVEL;
}

// ---- block 121 ----
int write_sparse_rows(int32_t g) {
  SGeomEntry* e = geometry_entry(g);
  if (e == nullptr) return 0;
  for (int a = 0; a < 3; ++a) {
    const int b = axis_b(a);
    SXRow** rows = e->sparse[a];
    const int32_t nb = xsl.n[b];
    unsigned char* present = nullptr;
    if (nb > 0 && !m_alloc_array_1a(static_cast<uint32_t>(nb), &present, mem__sparse_x_stack__flag)) return 0;
    for (int32_t j = 0; j < nb; ++j) present[j] = (rows != nullptr && rows[j] != nullptr) ? 1 : 0;
    if (nb > 0) uchr_write2(present, nb);
    m_free(&present);
    for (int32_t j = 0; j < nb; ++j) {
      if (rows == nullptr || rows[j] == nullptr) continue;
      const SXRow* row = rows[j];
      int_write2(&row->m, 1);
      if (row->m > 0) int_write2(row->numbers, row->m);
      for (int32_t i = 0; i < row->m; ++i) {
        const xs* ray = row->values[i].ray();
        if (ray == nullptr) {
          const int32_t mark = row->values[i].is_none() ? 0 : -1;
          int_write2(&mark, 1);
          continue;
        }
        if (ray->n > XS_BIG_COUNT) {
          mesh_printf("WARNING: Too big numder!!! n=%d in %s(%d)\n", ray->n, kModule, __LINE__);
        }
        int_write2(&ray->n, 1);
        if (ray->n <= 0) continue;
        dbl_write2(ray->x, ray->n);
        if (xs_format == 2) {
          std::vector<int32_t> tind(ray->n, -1);
          std::vector<double> uv(2 * static_cast<size_t>(ray->n), XS_NO_UV);
          if (ray->tind != nullptr) std::memcpy(tind.data(), ray->tind, 4 * tind.size());
          if (ray->uv != nullptr) std::memcpy(uv.data(), ray->uv, 8 * uv.size());
          int_write2(tind.data(), ray->n);
          dbl_write2(uv.data(), 2 * ray->n);
        }
      }
    }
  }
  return 1;
}

namespace {

// The (u, v) pairs of a ray that has just been read, in g's ray blocks
// unless every one is the mark of a plane's crossing: then the ray keeps
// none (XS_UV_ALL_NONE), as a ray cast on plane faces does, and its pairs
// take no room. False when memory runs out.
bool keep_ray_uv(int32_t g, xs* ray, const std::vector<double>& uv) {
  if (std::all_of(uv.begin(), uv.end(), [](double w) { return w == XS_NO_UV; })) return true;
  auto* kept = static_cast<double*>(carve(g, sizeof(double) * uv.size()));
  if (kept == nullptr) return false;
  std::memcpy(kept, uv.data(), sizeof(double) * uv.size());
  ray->uv = kept;
  ray->in_blocks &= ~XS_UV_ALL_NONE;
  return true;
}

// Reads one ray of geometry g of `count` crossings into a record in g's
// ray blocks, its (u, v) pairs through `uv`; null on failure (the record
// stays in the blocks, freed with them).
xs* read_ray(int32_t g, int32_t count, SStreamBudget* budget, std::vector<double>* uv) {
  if (!budget->take(count, 8 + (xs_format == 2 ? 20 : 0))) return nullptr;
  xs* ray = xs_new_in_blocks(g, count, xs_format == 2, true);
  if (ray == nullptr) return nullptr;
  bool ok = dbl_read2(ray->x, count) == count;
  if (ok && xs_format == 2) {
    uv->resize(2 * static_cast<size_t>(count));
    ok = int_read2(ray->tind, count) == count && dbl_read2(uv->data(), 2 * count) == 2 * count &&
         keep_ray_uv(g, ray, *uv);
  }
  return ok ? ray : nullptr;
}

// A stream read in steps tells nothing of what it holds: there the caller
// gives `compressed`, its block's bytes, of which the rays take at most
// kRayBytesPerCompressed times (the coordinates deflate well).
constexpr int64_t kRayBytesPerCompressed = 64;

// The rays of geometry g about to be read from the current stream take at
// most about three times the stream's bytes that are left (a ray's record
// and arrays against its count and crossings): its first block is made
// that large, so that the rays come in one block of huge pages rather than
// in a row of growing heap blocks. Pages of it that no ray uses are never
// touched.
void expect_rays_of_stream(int32_t g, int64_t compressed = 0) {
  const int64_t whole = stream_whole_bytes_left2();
  const int64_t bytes = whole >= 0 ? 3 * whole : kRayBytesPerCompressed * compressed;
  if (bytes > 0 && g_ray_blocks[static_cast<size_t>(g)].blocks.empty()) expect_ray_bytes(g, static_cast<size_t>(bytes));
}

int read_rows_of_axis(int32_t g, SGeomEntry* e, int a, SStreamBudget* budget) {
  const int b = axis_b(a), c = axis_c(a);
  const int32_t nb = xsl.n[b];
  unsigned char* present = nullptr;
  if (!budget->take(nb, 1) ||
      !m_alloc_array_1a(static_cast<uint32_t>(nb), &present, mem__sparse_x_stack__flag)) {
    return 0;
  }
  int ok = uchr_read2(present, nb) == nb;
  if (ok && !m_alloc_array_8(static_cast<uint32_t>(nb), &e->sparse[a], mem__sparse_x_stack__row)) ok = 0;
  std::vector<double> uv;
  for (int32_t j = 0; ok && j < nb; ++j) {
    if (present[j] == 0) continue;
    int32_t m = 0;
    if (int_read2(&m, 1) != 1 || m < 0 || m > xsl.n[c] || !budget->take(m, 8)) {
      ok = 0;
      break;
    }
    SXRow* row = static_cast<SXRow*>(m_calloc(1, sizeof(SXRow), mem__sparse_x_stack__xc));
    if (row == nullptr) {
      ok = 0;
      break;
    }
    e->sparse[a][j] = row;
    if (m > 0 &&
        (!m_alloc_array_4a(static_cast<uint32_t>(m), &row->numbers, mem__sparse_x_stack__numbers) ||
         (row->values = static_cast<SRaySlot*>(m_calloc(m, sizeof(SRaySlot), mem__sparse_x_stack__x_stacks))) == nullptr ||
         int_read2(row->numbers, m) != m)) {
      ok = 0;
      break;
    }
    row->m = m;
    for (int32_t i = 0; i < m; ++i) {
      // Columns index the lines of axis c and must rise strictly: the
      // lookups binary-search them.
      if (row->numbers[i] < 0 || row->numbers[i] >= xsl.n[c] ||
          (i > 0 && row->numbers[i] <= row->numbers[i - 1])) {
        ok = 0;
        break;
      }
    }
    for (int32_t i = 0; ok && i < m; ++i) {
      int32_t count = 0;
      if (int_read2(&count, 1) != 1) {
        ok = 0;
        break;
      }
      if (count > XS_BIG_COUNT) {
        mesh_printf("WARNING: Too big numder!!! %d in %s(%d)\n", count, kModule, __LINE__);
      }
      if (count == 0) {
        row->values[i] = SRaySlot::none();
      } else if (count == -1) {
        row->values[i] = SRaySlot::empty_mark();
      } else if (count < 0) {
        ok = 0;
      } else {
        xs* ray = read_ray(g, count, budget, &uv);
        if (ray == nullptr) ok = 0;
        else row->values[i] = SRaySlot::of(ray);
      }
    }
  }
  m_free(&present);
  return ok;
}

}  // namespace

int read_sparse_rows(int32_t g, int32_t geometry_kind_present) {
  SGeomEntry* e = geometry_entry(g);
  if (e == nullptr) return 0;
  expect_rays_of_stream(g);
  SStreamBudget budget = SStreamBudget::unlimited();
  if (geometry_kind_present && int_read2(&e->type, 1) != 1) return 0;
  for (int a = 0; a < 3; ++a) {
    if (!read_rows_of_axis(g, e, a, &budget)) return 0;
  }
  return 1;
}

int CSparseXStack::WriteGeometries(CFldFile* file) {
  (void)file;
  for (int32_t g = 0; g < Geometries.count; ++g) {
    int32_t kind = Geometries.pGeom[g].type;
    int_write2(&kind, 1);
    if (!write_sparse_rows(g)) return 0;
  }
  return 1;
}

int CSparseXStack::Save(CFldFile* file) {
  if (!file->BeginBlock(121)) return 0;
  file->int_write(&xs_format, 1);
  if (stream_open_write2(file->file) == nullptr) return 0;
  const int32_t g = Geometries.count;
  int_write2(&g, 1);
  int_write2(&g, 1);
  int_write2(n, 3);
  for (int a = 0; a < 3; ++a) dbl_write2(H[a], n[a]);
  dbl_write2(step, 3);
  int_write2(&level, 1);
  int_write2(&initial_level, 1);
  const int ok = WriteGeometries(file);
  const int closed = stream_close2();
  return file->EndBlock() && ok && closed;
}

int CSparseXStack::ReadGeometries(CFldFile* file, int32_t file_version, int32_t geometry_count) {
  (void)file;
  for (int32_t g = 0; g < geometry_count; ++g) {
    if (!read_sparse_rows(g, file_version >= 2)) return 0;
  }
  return 1;
}

int CSparseXStack::Load(CFldFile* file, int32_t file_version) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(121, &size, &pos)) return 0;
  int ok = 0;
  int32_t format = 0;
  if (file->int_read(&format, 1) == 1 && (format == 1 || format == 2)) {
    xs_format = format;
    ok = LoadStream(file, file_version, size);
  } else {
    mesh_printf("ERROR: %s(%d): bad x-stack format\n", kModule, __LINE__);
  }
  file->seek(pos + static_cast<int64_t>(size) + 8);
  return ok;
}

// The stack's stream is the largest of a results file, and its rays are
// copied into the ray blocks as they are read: it is read in steps, not
// held whole as well (its damage fails the read at the stream's end).
int CSparseXStack::LoadStream(CFldFile* file, int32_t file_version, int32_t block_size) {
  if (stream_open_read_in_steps2(file->file) == nullptr) return 0;
  SStreamBudget budget = SStreamBudget::for_block(block_size);
  int ok = 1;
  int32_t counts[2] = {0, 0};
  int32_t lines[3] = {0, 0, 0};
  if (int_read2(counts, 2) != 2 || counts[0] <= 0 || counts[0] > GEOM_MAX_COUNT ||
      (Geometries.count > 0 && counts[0] != Geometries.count)) {
    mesh_printf("ERROR: %s(%d): bad number of geometries in the x-stack block\n", kModule, __LINE__);
    ok = 0;
  }
  if (ok && Geometries.count == 0 && !alloc_geometries(counts[0], mem__sparse_x_stack__Geometries_pGeom)) {
    mesh_printf("Memory allocation error! %s:%d\n", kModule, __LINE__);
    ok = 0;
  }
  if (ok && int_read2(lines, 3) != 3) ok = 0;
  int32_t lvl[2] = {0, 0};
  if (ok) {
    Clear();
    for (int a = 0; a < 3 && ok; ++a) {
      // The lines must be those of the base grid at some level, since brick
      // positions index them.
      if (lines[a] < 2 || !budget.take(lines[a], 8)) ok = 0;
      else if (!m_alloc_array_8(static_cast<uint32_t>(lines[a]), &H[a], mem__b_io_utils__xsl_H)) {
        mesh_printf("Memory allocation error! %s:%d\n", kModule, __LINE__);
        ok = 0;
      } else {
        n[a] = lines[a];
      }
    }
    for (int a = 0; a < 3 && ok; ++a) ok = dbl_read2(H[a], n[a]) == n[a];
    ok = ok && dbl_read2(step, 3) == 3 && int_read2(lvl, 2) == 2;
    ok = ok && lvl[0] >= 0 && lvl[0] <= XSL_MAX_LEVEL && lvl[1] >= 0 && lvl[1] <= XSL_MAX_LEVEL;
    for (int a = 0; a < 3 && ok; ++a) {
      if (BaseBricks != nullptr && n[a] != lines_for_level(a, lvl[0])) ok = 0;
    }
    if (!ok) mesh_printf("ERROR: %s(%d): bad x-stack lines\n", kModule, __LINE__);
  }
  if (ok) {
    level = lvl[0];
    initial_level = lvl[1];
    for (int32_t g = 0; g < counts[0] && ok; ++g) {
      SGeomEntry* e = geometry_entry(g);
      e->type = 0;
      if (file_version >= 2 && int_read2(&e->type, 1) != 1) ok = 0;
      if (ok) expect_rays_of_stream(g, block_size);
      for (int a = 0; a < 3 && ok; ++a) ok = read_rows_of_axis(g, e, a, &budget);
    }
    if (!ok) mesh_printf("ERROR: %s(%d): bad x-stack rows\n", kModule, __LINE__);
  }
  if (stream_close2() != 1 && ok) {
    mesh_printf("ERROR: %s(%d): the x-stack stream is damaged\n", kModule, __LINE__);
    ok = 0;
  }
  xsl_activate_geometry(0);
  return ok;
}
