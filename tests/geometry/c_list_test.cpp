// Plane segment chains: joining, length and resampling.
#include "common/geometry/c_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Fill(SegmentList* set, const std::vector<Segment>& segments) {
  // ASSERT_TRUE returns only from Fill, so after a failed Append the calling test still runs on,
  // with a partly filled list.
  for (const Segment& s : segments) ASSERT_TRUE(set->Append(s));
}

std::vector<Segment> Items(const SegmentChain& chain) {
  std::vector<Segment> out;
  for (int32_t i = 0; i < chain.Count(); ++i) out.push_back(chain.GetItem(i));
  return out;
}

TEST(CList, JoinsOrientsAndResamplesTheChain) {
  SegmentList set;
  // The first segment is the seed and keeps its direction, 2 to 1. The second is turned round to
  // run 1 to 0 behind it, and the third goes in front, so list order is not chain order.
  Fill(&set, {{2, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {3, 0, 2, 0, 0}});
  SegmentChain chain;
  BuildSegmentChain(&set, &chain);
  const auto items = Items(chain);
  ASSERT_EQ(items.size(), 3u);
  const double expected[3][4] = {{3, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].x0, expected[i][0]);
    EXPECT_EQ(items[i].x1, expected[i][2]);
  }
  EXPECT_DOUBLE_EQ(ChainLength(&chain), 3.0);
  double x[4], y[4];
  ASSERT_EQ(ResampleChain(&chain, 1.0, x, y, 4), 1);
  EXPECT_EQ(std::vector<double>(x, x + 4), (std::vector<double>{3, 2, 1, 0}));
}

TEST(CList, DuplicateIsConsumedAndFarSegmentStaysOut) {
  SegmentList set;
  // Seed, its reversed duplicate, and a segment 10 away from both ends.
  Fill(&set, {{0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {11, 0, 12, 0, 0}});
  SegmentChain chain;
  BuildSegmentChain(&set, &chain);
  EXPECT_EQ(chain.Count(), 1);
  // The duplicate is marked used although it adds no item to the chain; the far segment stays
  // unmarked.
  EXPECT_EQ(set.m_data[1].used, 1);
  EXPECT_EQ(set.m_data[2].used, 0);
}

TEST(CList, ShortSegmentsAreLeftOut) {
  SegmentList set;
  // The first segment is only 0.001 long, so the chain begins at its far end, x = 0.001, instead
  // of 0.
  Fill(&set, {{0, 0, 0.001, 0, 0}, {0.001, 0, 1, 0, 0}, {1, 0, 2, 0, 0}});
  SegmentChain chain;
  BuildSegmentChain(&set, &chain);
  EXPECT_EQ(chain.Count(), 2);
  EXPECT_EQ(chain.GetItem(0).x0, 0.001);
}

TEST(CList, ListsGrowByTenRecords) {
  SegmentList set;
  // The eleventh append no longer fits in ten records and takes the capacity to 20.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(set.Append({double(i), 0, double(i + 1), 0, 0}));
  EXPECT_EQ(set.capacity, 20);
  SegmentChain chain;
  BuildSegmentChain(&set, &chain);
  EXPECT_EQ(chain.Count(), 11);
  EXPECT_DOUBLE_EQ(ChainLength(&chain), 11.0);
}

TEST(CList, ResamplingGuardsItsInputs) {
  SegmentList set;
  Fill(&set, {{0, 0, 1, 0, 0}, {1, 0, 1, 0, 0}, {1, 0, 1, 2, 0}});
  SegmentChain chain;
  // Appending to the chain directly bypasses BuildSegmentChain, which leaves short segments out.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(chain.back.Append(set.m_data[i]));  // keeps the zero-length one
  double x[6] = {}, y[6] = {};
  // One point is too few to resample, so the result is 0, as it is for an empty chain.
  EXPECT_EQ(ResampleChain(&chain, 1.0, x, y, 1), 0);
  SegmentChain empty;
  EXPECT_EQ(ResampleChain(&empty, 1.0, x, y, 4), 0);
  // A step too long walks past the end and stops there; the zero-length
  // segment never divides by zero.
  ASSERT_EQ(ResampleChain(&chain, 1.0, x, y, 6), 1);
  // The chain is 1 + 0 + 2 = 3 long, so distances 0 to 3 give (0,0), (1,0), (1,1) and (1,2); the
  // last two points repeat the end.
  const double ex[6] = {0, 1, 1, 1, 1, 1}, ey[6] = {0, 0, 1, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(x[i], ex[i]);
    EXPECT_DOUBLE_EQ(y[i], ey[i]);
  }
  EXPECT_EQ(BuildSegmentChain(nullptr, &chain), 0);
}

}  // namespace
