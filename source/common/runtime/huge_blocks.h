// Large blocks of memory mapped on their own, apart from the heap, that
// start on a huge page and ask for huge pages: the first write to each
// 2 MiB of such a block costs one page fault, not 512. For arenas whose
// blocks are filled at once and freed whole (the results reader's load
// blocks, the coordinate stack's ray blocks), where the faults of small
// pages cost more than filling the pages does.
#pragma once

#include <cstddef>

// Blocks smaller than this gain nothing from huge pages.
inline constexpr size_t kHugeBlockMin = size_t{2} << 20;

// A zeroed block of at least `bytes` bytes (2 MiB or more: whole huge
// pages), or null when it cannot be mapped. Where the system gives no huge
// pages, small pages serve.
char* huge_block_map(size_t bytes);
// Unmaps a block of huge_block_map with the size it was asked for.
void huge_block_unmap(void* block, size_t bytes);
// Asks for huge pages in the whole 2 MiB pages that lie inside an
// untouched block of the heap of at least kHugeBlockMin bytes (the C heap
// maps such blocks on their own): a hint, ignored where refused.
void huge_pages_hint(void* block, size_t bytes);
