#include "common/results/load_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "common/runtime/m_alloc.h"

// Never destroyed: the mesh that points into the blocks may still be
// released by the teardown of other static objects at process exit.
CLoadBlocks& MeshLoadBlocks = *new CLoadBlocks(mem__b_io_bcf_mesh__brick_cv);
CLoadBlocks& ValueLoadBlocks = *new CLoadBlocks(mem__b_io_utils__cv_U);

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kFirstBlock = size_t{256} << 10;
constexpr size_t kLargestStep = size_t{64} << 20;
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t{2} << 20;

bool g_use_blocks = false;

size_t round_up(size_t v, size_t to) { return (v + to - 1) / to * to; }

// A block that starts on a huge page, its pages asked to be huge: the
// first write to each 2 MiB of it costs one fault, not 512 (a fault of a
// small page costs more than filling the page does). Null when it cannot
// be mapped.
char* map_huge(size_t size) {
  // Mapped 2 MiB more, so that the block can start on a huge page.
  void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = round_up(at, kHugePage);
  if (start > at) munmap(p, start - at);
  if (start + size < at + size + kHugePage) munmap(reinterpret_cast<void*>(start + size), at + kHugePage - start);
  auto* block = reinterpret_cast<char*>(start);
  madvise(block, size, MADV_HUGEPAGE);  // a hint only: small pages serve as well
  return block;
}

}  // namespace

void results_reader_use_blocks(bool on) { g_use_blocks = on; }
bool results_reader_blocks_on() { return g_use_blocks; }

bool CLoadBlocks::Map(size_t bytes) {
  // Each block doubles what is held (up to a step of 64 MiB), so that a
  // large mesh takes few blocks and the last one wastes at most its half.
  size_t size = std::max({bytes, expected_, std::min(std::max(mapped_, kFirstBlock), kLargestStep)});
  size = round_up(size, kPage);
  if (size > UINT32_MAX) return false;
  // A block of 2 MiB or more is mapped in huge pages of its own (where its
  // end is no whole huge page, small ones); a smaller one comes from the
  // heap.
  const bool huge = size >= kHugePage;
  void* p = huge ? map_huge(size) : m_malloc(static_cast<uint32_t>(size), tag_);
  if (p == nullptr) return false;
  blocks_.push_back({static_cast<char*>(p), size, huge});
  used_ = 0;
  mapped_ += size;
  expected_ = 0;
  low_ = std::min(low_, reinterpret_cast<uintptr_t>(p));
  high_ = std::max(high_, reinterpret_cast<uintptr_t>(p) + size);
  return true;
}

void* CLoadBlocks::Take(size_t bytes, bool zeroed) {
  if (bytes == 0) return nullptr;
  bytes = round_up(bytes, kAlign);
  if (blocks_.empty() || blocks_.back().size - used_ < bytes) {
    if (!Map(bytes)) return nullptr;
  }
  char* p = blocks_.back().base + used_;
  used_ += bytes;
  if (zeroed) std::memset(p, 0, bytes);
  return p;
}

void CLoadBlocks::Expect(size_t bytes) {
  if (!blocks_.empty() && blocks_.back().size - used_ >= bytes) return;
  expected_ = round_up(bytes, kAlign);
}

bool CLoadBlocks::Owns(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at < low_ || at >= high_) return false;
  for (const SBlock& b : blocks_) {
    const auto base = reinterpret_cast<uintptr_t>(b.base);
    if (at >= base && at < base + b.size) return true;
  }
  return false;
}

void CLoadBlocks::Release() {
  for (SBlock& b : blocks_) {
    if (b.mapped) munmap(b.base, b.size);
    else m_free(&b.base);
  }
  blocks_.clear();
  used_ = mapped_ = expected_ = 0;
  low_ = UINTPTR_MAX;
  high_ = 0;
}
