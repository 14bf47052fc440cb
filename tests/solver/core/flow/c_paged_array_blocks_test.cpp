// The pages of a paged array lie side by side in two blocks, the largest
// power of two of pages and the rest (in blocks of at most
// PagesPerBlockBound pages where it is set).
#include <gtest/gtest.h>

#include <vector>

#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_paged_array.h"

namespace {

class PagedBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { flat_storage = 0; }
  void TearDown() override {
    free_array2d(&a_);
    flat_storage = 1;
    PagesPerBlockBound = 0;
    MemTrackingSwitch.store(0);
    m_alloc_fail_after(-1);
  }
  CPagedArray a_{};
};

constexpr uint32_t kPage = PAGED_ARRAY_PAGE;

TEST_F(PagedBlocksTest, PagesShareABulkBlockAndARest) {
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  const struct {
    int32_t bound;
    uint32_t n;
    std::vector<int32_t> blocks;  // pages in each block, in order
  } cases[] = {{0, 37 * kPage - 5, {32, 5}}, {16, 37 * kPage, {16, 16, 5}}, {1, 5 * kPage, {1, 1, 1, 1, 1}},
               {0, 2 * kPage + 1, {2, 1}},    {0, 32 * kPage, {32}},        {0, kPage, {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bound << " " << c.n);
    PagesPerBlockBound = c.bound;
    ASSERT_EQ(a_.AllocUnzeroed(c.n, mem__Unknown), 1);
    PagesPerBlockBound = 0;  // the layout made is the one freed
    int32_t first = 0;
    for (int32_t size : c.blocks) {
      ASSERT_LT(first, a_.page_count);
      EXPECT_EQ(a_.PagesOfBlockAt(first), size);
      for (int32_t j = 1; j < size; ++j) EXPECT_EQ(a_.pages[first + j], a_.pages[first] + int64_t(j) * kPage);
      first += size;
    }
    EXPECT_EQ(first, a_.page_count);
    *a_.At(c.n - 1) = 2.5;
    EXPECT_EQ(*a_.At(c.n - 1), 2.5);
    free_array2d(&a_);
    EXPECT_EQ(Count_mem, before);
  }
}

// A block refused part way gives back the blocks made before it.
TEST_F(PagedBlocksTest, ARefusedBlockLeavesNothing) {
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  for (int32_t k = 0; k < 3; ++k) {  // the table, the 32-page block, the 5-page block
    SCOPED_TRACE(k);
    m_alloc_fail_after(k);
    EXPECT_EQ(a_.AllocUnzeroed(37 * kPage, mem__Unknown), 0);
    m_alloc_fail_after(-1);
    EXPECT_EQ(a_.pages, nullptr);
    EXPECT_EQ(a_.page_count, 0);
    EXPECT_EQ(Count_mem, before);
  }
}

}  // namespace
