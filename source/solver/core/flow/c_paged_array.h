// A per-cell or per-face array held either in one block or in pages of
// 1 MB (131072 doubles, 262144 ints), so that large solver arrays never
// need one huge block. The layout is chosen for the whole process by the
// flat-storage switch, which the memory-scheme selection sets before the
// arrays are made.
#pragma once

#include <cstdint>

// Doubles in one full page (1 MB).
inline constexpr int32_t PAGED_ARRAY_PAGE = 131072;

// 1: one block per array; 0: pages. Starts at 1.
extern uint8_t flat_storage;

// Pages lie side by side in two blocks of the step's scratch store: the
// largest power of two of pages that the array holds, then the rest (135
// pages: 128 and 7), or in blocks of at most this many pages where it is
// above 0: an array makes two requests whatever the mesh, where a request
// a page made the step's requests grow with it, and an array made again
// in the next step asks for the same two sizes. The pages and the
// elements' places in them are the same either way. Benchmarks set 1 (a
// block a page) to compare with that earlier layout.
extern int32_t PagesPerBlockBound;

template <class T>
struct CPagedBlock {
  // Elements in one full page (1 MB).
  static constexpr int32_t kPage = static_cast<int32_t>(1048576 / sizeof(T));

  T** pages;           // page table; null in flat mode
  int32_t page_count;  // pages in the table
  int32_t page_size;   // elements per page (the element count when one page suffices)
  T* flat;             // the single block in flat mode
  int32_t block_bound; // PagesPerBlockBound when the pages were made

  // n zero-filled elements charged to `tag`; 1, or 0 with the record empty.
  // In flat mode a block past 4 GB is made in pages instead.
  int Alloc(uint32_t n, int32_t tag);
  // As Alloc, but the elements are left as they are: for an array whose
  // every element is written before it is read, which spares the fill.
  int AllocUnzeroed(uint32_t n, int32_t tag);
  T* At(uint32_t i) const {
    if (flat != nullptr) return flat + i;
    if (i < static_cast<uint32_t>(page_size)) return pages[0] + i;
    return pages[i / page_size] + i % page_size;
  }
  T& operator[](uint32_t i) const { return *At(i); }
  // Forgets the storage without freeing it.
  void Reset();
  // The pages in the block that starts with page k.
  int32_t PagesOfBlockAt(int32_t k) const;

 private:
  int Take(uint32_t n, int32_t tag, bool zeroed);
};

using CPagedArray = CPagedBlock<double>;
using CPagedIntArray = CPagedBlock<int32_t>;
// The paged array of the multigrid's entry destinations (places within a row).
using CPagedShortArray = CPagedBlock<uint16_t>;

// Frees the storage of `a` and leaves it empty.
template <class T>
void free_array2d(CPagedBlock<T>* a);

// Three arrays of n zero-filled doubles (one per axis or component), freed
// with their holder.
struct CPagedArrayTriple {
  CPagedArray a[3] = {};
  CPagedArrayTriple() = default;
  CPagedArrayTriple(const CPagedArrayTriple&) = delete;
  CPagedArrayTriple& operator=(const CPagedArrayTriple&) = delete;
  ~CPagedArrayTriple();
  // 1, or 0 when one of them cannot be had.
  int Alloc(uint32_t n, int32_t tag);
};

extern template struct CPagedBlock<double>;
extern template struct CPagedBlock<int32_t>;
extern template struct CPagedBlock<uint16_t>;
extern template void free_array2d(CPagedBlock<double>*);
extern template void free_array2d(CPagedBlock<int32_t>*);
extern template void free_array2d(CPagedBlock<uint16_t>*);

// Chooses the layout for the run from the fluid cell count and the
// settings (flat up to 580000 cells unless I_arr[i_slot::kPagedArrays] asks for pages) and
// logs it with the row-store layout of the matrices.
void select_memory_scheme();
