#include "common/runtime/load_blocks.h"

#include <algorithm>
#include <cstring>

#include "common/runtime/huge_blocks.h"
#include "common/runtime/m_alloc.h"

namespace {

constexpr size_t kAlign = 16;
// The first block is a huge page: smaller blocks would come from the heap,
// whose pages the release of a mesh gives back and the next load faults in
// again one by one.
constexpr size_t kFirstBlock = kHugeBlockMin;
constexpr size_t kLargestStep = size_t{64} << 20;
constexpr size_t kPage = 4096;

size_t round_up(size_t v, size_t to) { return (v + to - 1) / to * to; }

}  // namespace

bool CLoadBlocks::Map(size_t bytes) {
  // Each block doubles what is held (up to a step of 64 MiB), so that a
  // large mesh takes few blocks and the last one wastes at most its half
  // (pages never written are never faulted in).
  // The first block takes what the last load carved (a viewer reads file
  // after file of one mesh): the block kept by Release then holds a whole
  // load, and the next load faults in no page.
  const size_t floor = std::max(blocks_.empty() ? last_load_ : mapped_, kFirstBlock);
  size_t size = std::max({bytes, expected_, std::min(floor, kLargestStep)});
  size = round_up(size, kPage);
  if (size > UINT32_MAX) return false;
  // A block of 2 MiB or more is mapped in huge pages of its own; a smaller
  // one comes from the heap.
  const bool huge = size >= kHugeBlockMin;
  if (huge) size = round_up(size, kHugeBlockMin);  // what the mapping holds
  void* p = nullptr;
  bool zero = false;
  if (huge && spare_.base != nullptr && spare_.size >= size) {
    // The block the last release kept: its pages are in already.
    p = spare_.base;
    size = spare_.size;
    spare_ = SBlock{};
  } else if (huge) {
    DropSpare();  // too small for the blocks that grow from here
    p = huge_block_map(size);
    zero = true;
  } else {
    p = m_malloc(static_cast<uint32_t>(size), tag_);
  }
  if (p == nullptr) return false;
  blocks_.push_back({static_cast<char*>(p), size, huge, zero});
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
  // Fresh pages are zero already: clearing them would only fault them in
  // ahead of their first real write.
  if (zeroed && !blocks_.back().zero) std::memset(p, 0, bytes);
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

void CLoadBlocks::DropSpare() {
  if (spare_.base != nullptr) huge_block_unmap(spare_.base, spare_.size);
  spare_ = SBlock{};
}

// The largest mapped block (up to a step) is kept for the next read: a
// viewer reads results file after results file, and a block whose pages
// are in spares the next read their faults and their zeroing.
void CLoadBlocks::Release() {
  if (!blocks_.empty()) last_load_ = mapped_ - (blocks_.back().size - used_);
  SBlock* keep = nullptr;
  for (SBlock& b : blocks_) {
    if (b.mapped && b.size <= kLargestStep && (keep == nullptr || b.size > keep->size)) keep = &b;
  }
  if (keep != nullptr && keep->size > spare_.size) {
    DropSpare();
    spare_ = *keep;
    spare_.zero = false;  // written by this load
  } else {
    keep = nullptr;
  }
  for (SBlock& b : blocks_) {
    if (&b == keep) continue;
    if (b.mapped) huge_block_unmap(b.base, b.size);
    else m_free(&b.base);
  }
  blocks_.clear();
  used_ = mapped_ = expected_ = 0;
  low_ = UINTPTR_MAX;
  high_ = 0;
}
