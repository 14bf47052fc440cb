#include "common/runtime/huge_blocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPage = 4096;

// A block ends on a huge page too: a tail of small pages would cost a
// fault for each of them again.
size_t whole_pages(size_t bytes) {
  const size_t page = bytes >= kHugePage ? kHugePage : kPage;
  return (bytes + page - 1) / page * page;
}

}  // namespace

char* huge_block_map(size_t bytes) {
  // A size whose rounding up would wrap gets nothing, never a short block.
  if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
  const size_t size = whole_pages(bytes);
  // 2 MiB more than asked, so that the block can start on a huge page; the
  // parts before and after it are given back.
  void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (at + kHugePage - 1) / kHugePage * kHugePage;
  if (start > at) munmap(p, start - at);
  munmap(reinterpret_cast<void*>(start + size), at + kHugePage - start);
  auto* block = reinterpret_cast<char*>(start);
  madvise(block, size, MADV_HUGEPAGE);  // a hint: refused, small pages serve
  return block;
}

void huge_block_unmap(void* block, size_t bytes) {
  if (block != nullptr && bytes > 0) munmap(block, whole_pages(bytes));
}

void huge_pages_hint(void* block, size_t bytes) {
  if (block == nullptr || bytes < kHugeBlockMin) return;
  const auto at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t start = (at + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t end = (at + bytes) / kHugePage * kHugePage;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
