/*
 * Makes and releases the storage of the paged arrays, taken from the step's scratch store. Both
 * allocators go through Take, which requests either one flat block or a page table and its blocks.
 * Freeing has to find the same block starts again, so Take and free_array2d both step through the
 * pages with PagesOfBlockAt, from values kept in the array itself.
 */
#include "solver/core/flow/c_paged_array.h"

#include <algorithm>
#include <bit>

#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"

uint8_t flat_storage = 1;
int32_t PagesPerBlockBound = 0;

namespace {

constexpr uint64_t kPageBytes = 1048576;

// Blocks and page tables come from the step's scratch store: most of these
// arrays are made and released again in every step.
template <class T>
T* scratch_block(uint64_t bytes, int32_t tag, bool zeroed) {
  return static_cast<T*>(zeroed ? scratch_take(bytes, tag) : scratch_take_unzeroed(bytes, tag));
}

}  // namespace

template <class T>
void CPagedBlock<T>::Reset() {
  flat = nullptr;
  pages = nullptr;
  page_count = 0;
  page_size = 0;
  block_bound = 0;
}

// k must be the first page of a block. Without a bound, 8 pages give one block of 8, and 3 pages
// give blocks of 2 and 1.
template <class T>
int32_t CPagedBlock<T>::PagesOfBlockAt(int32_t k) const {
  const int32_t rest = page_count - k;
  if (rest <= 0) return 1;
  if (block_bound > 0) return std::min(rest, block_bound);
  const auto bulk = static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(page_count)));
  return k == 0 ? bulk : rest;
}

template <class T>
int CPagedBlock<T>::Alloc(uint32_t n, int32_t tag) {
  return Take(n, tag, true);
}

template <class T>
int CPagedBlock<T>::AllocUnzeroed(uint32_t n, int32_t tag) {
  return Take(n, tag, false);
}

template <class T>
int CPagedBlock<T>::Take(uint32_t n, int32_t tag, bool zeroed) {
  // Earlier storage is forgotten here, not released, so a filled array must go through
  // free_array2d first.
  Reset();
  if (n == 0) return 1;
  const uint64_t bytes = uint64_t{n} * sizeof(T);
  // A flat block the allocator's 32-bit sizes cannot express goes paged.
  if (flat_storage != 0 && bytes <= UINT32_MAX) {
    flat = scratch_block<T>(bytes, tag, zeroed);
    return flat != nullptr ? 1 : 0;
  }
  const int32_t count = static_cast<int32_t>((bytes + kPageBytes - 1) / kPageBytes);
  pages = scratch_block<T*>(uint64_t(count) * sizeof(T*), tag, true);
  if (pages == nullptr) return 0;
  page_count = count;
  page_size = count == 1 ? static_cast<int32_t>(n) : kPage;
  block_bound = PagesPerBlockBound;
  for (int32_t k = 0; k < count;) {
    const int32_t in_block = PagesOfBlockAt(k);
    const uint64_t rest = bytes - uint64_t(k) * kPageBytes;
    // The last block ends with the data: 300000 doubles are 2400000 bytes in 3 pages, requested as
    // 2097152 and 302848 bytes.
    const uint64_t block_bytes = std::min<uint64_t>(rest, uint64_t(in_block) * kPageBytes);
    T* block = scratch_block<T>(block_bytes, tag, zeroed);
    if (block == nullptr) {
      // The cut count keeps the freeing walk on blocks that exist: when the second block of 135
      // pages fails, k is 128 and the walk gives back just the first.
      page_count = k;  // the blocks made so far go back
      free_array2d(this);
      return 0;
    }
    for (int32_t j = 0; j < in_block; ++j) pages[k + j] = block + int64_t(j) * kPage;
    k += in_block;
  }
  return 1;
}

template <class T>
void free_array2d(CPagedBlock<T>* a) {
  if (a->flat != nullptr) {
    scratch_give(&a->flat);
  } else if (a->pages != nullptr) {
    // Only a block's first page pointer came from the store, and the table goes last because this
    // walk reads it.
    for (int32_t k = 0; k < a->page_count; k += a->PagesOfBlockAt(k)) scratch_give(&a->pages[k]);
    scratch_give(&a->pages);
  }
  a->Reset();
}

void select_memory_scheme() {
  ReportMemorySchemes(nFCV, I_arr[i_slot::kPagedArrays], I_arr[i_slot::kRowChunks]);
  flat_storage = MemorySchemeStandard != 0 ? 1 : 0;
}

CPagedArrayTriple::~CPagedArrayTriple() {
  for (CPagedArray& x : a) free_array2d(&x);
}

// After a failure the arrays already made stay until the destructor frees them.
int CPagedArrayTriple::Alloc(uint32_t n, int32_t tag) {
  for (CPagedArray& x : a)
    if (x.Alloc(n, tag) == 0) return 0;
  return 1;
}

// The template bodies are in this source file, so another element type needs its instantiation
// here.
template struct CPagedBlock<double>;
template struct CPagedBlock<int32_t>;
template struct CPagedBlock<uint16_t>;
template void free_array2d(CPagedBlock<double>*);
template void free_array2d(CPagedBlock<int32_t>*);
template void free_array2d(CPagedBlock<uint16_t>*);
