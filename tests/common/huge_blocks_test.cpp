// Blocks mapped apart from the heap in huge pages: a large block starts
// and ends on a huge page, a small one on a page; every block comes
// zeroed and writable whole.
#include "common/runtime/huge_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(HugeBlocks, BlocksStartOnTheirPagesAndAreWritableWhole) {
  struct Case {
    size_t bytes;
    uintptr_t start;  // the alignment of the block's start
  } cases[] = {
      {1, 4096},
      {100000, 4096},
      {kHugeBlockMin, kHugeBlockMin},
      {kHugeBlockMin + 1, kHugeBlockMin},  // rounded up to two huge pages
      {size_t{5} << 20, kHugeBlockMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    char* block = huge_block_map(c.bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.start, 0u);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[c.bytes - 1], 0);
    std::memset(block, 0x5A, c.bytes);
    EXPECT_EQ(block[c.bytes / 2], 0x5A);
    huge_block_unmap(block, c.bytes);
  }
  EXPECT_EQ(huge_block_map(0), nullptr);
  EXPECT_EQ(huge_block_map(SIZE_MAX - 100), nullptr);  // would wrap when rounded up
  huge_block_unmap(nullptr, 10);  // nothing to unmap
}

}  // namespace
