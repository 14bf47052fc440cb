// The pointer-to-index table that the interpolator's sweeps look bricks
// and cells up in.
#include <gtest/gtest.h>

#include <vector>

#include "common/results/pointer_index.h"

namespace {

TEST(PointerIndex, FindsWhatWasStoredAndRefusesASecondInsert) {
  std::vector<int> items(3);
  CPointerIndex index;
  EXPECT_EQ(index.Find(&items[0]), -1);
  EXPECT_TRUE(index.Insert(&items[0], 7));
  EXPECT_TRUE(index.Insert(&items[2], 0));
  EXPECT_FALSE(index.Insert(&items[0], 9));  // already there: keeps 7
  EXPECT_FALSE(index.Insert(nullptr, 1));
  EXPECT_EQ(index.Find(&items[0]), 7);
  EXPECT_EQ(index.Find(&items[2]), 0);
  EXPECT_EQ(index.Find(&items[1]), -1);
  EXPECT_EQ(index.Find(nullptr), -1);
}

// Far more keys than the first table holds, neighbouring addresses among
// them (the likeliest to collide): every one is found after the table grew,
// and none after it was emptied, while it takes them all again.
TEST(PointerIndex, GrowsPastItsFirstSizeAndEmptiesForTheNextUse) {
  std::vector<double> items(1000);
  CPointerIndex index;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(index.Insert(&items[size_t(i)], i));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(index.Find(&items[size_t(i)]), i);
    for (int i = 0; i < 1000; i += 7) EXPECT_FALSE(index.Insert(&items[size_t(i)], -5));
    index.Clear();
    for (int i = 0; i < 1000; i += 13) EXPECT_EQ(index.Find(&items[size_t(i)]), -1);
  }
}

}  // namespace
