// A per-cell or per-face array of doubles held either in one block or in
// pages of 131072 doubles (1 MB), so that large solver arrays never need one
// huge block. The layout is chosen for the whole process by the flat-storage
// switch, which the memory-scheme selection sets before the arrays are made.
#pragma once

#include <cstdint>

// Doubles in one full page (1 MB).
inline constexpr int32_t PAGED_ARRAY_PAGE = 131072;

// 1: one block per array; 0: pages. Starts at 1.
extern uint8_t flat_storage;

struct CPagedArray {
  double** pages;      // page table; null in flat mode
  int32_t page_count;  // pages in the table
  int32_t page_size;   // elements per page (the element count when one page suffices)
  double* flat;        // the single block in flat mode

  // n zero-filled elements charged to `tag`; 1, or 0 with the record empty.
  // In flat mode a block past 4 GB is made in pages instead.
  int Alloc(uint32_t n, int32_t tag);
  double* At(uint32_t i) const {
    if (flat != nullptr) return flat + i;
    if (i < static_cast<uint32_t>(page_size)) return pages[0] + i;
    return pages[i / page_size] + i % page_size;
  }
  // Forgets the storage without freeing it.
  void Reset();
};

// Frees the storage of `a` and leaves it empty.
void free_array2d(CPagedArray* a);
