/*
 * Checks how a glyph's size is derived from a box and a model size, and how the box's extents are
 * put in order. A single parameterised test runs a table of rows, each holding the inputs, the
 * return value and the expected size. The length has no column because the test expects five times
 * the size. Two further tests pass small boxes to the sorting function and read back both the
 * extents and the axis numbers that travel with them.
 */
#include "post/render/GlyphSize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SGlyphCase {
  const char* what;
  bool flag;
  double box[6];  // x min, y min, z min, x max, y max, z max
  double modelSize;
  int result;
  double size;  // expected size (length is five times it)
};

class GlyphSizeCases : public ::testing::TestWithParam<SGlyphCase> {};

TEST_P(GlyphSizeCases, SizeAndLength) {
  const SGlyphCase& c = GetParam();
  // No row expects a negative size, so -1 still standing after a result of 0 proves that the
  // outputs were left alone.
  float size = -1.0f, length = -1.0f;
  ASSERT_EQ(ComputeGlyphSize(c.flag, c.box, c.modelSize, &size, &length), c.result) << c.what;
  if (c.result == 0) {
    EXPECT_EQ(size, -1.0f) << c.what;  // nothing written
    EXPECT_EQ(length, -1.0f) << c.what;
    return;
  }
  // The tolerance is absolute up to a size of 1 and relative above it, so 20.0 may be off by 2e-5.
  EXPECT_NEAR(size, c.size, 1e-6 * std::max(1.0, c.size)) << c.what;
  EXPECT_NEAR(length, 5.0 * c.size, 5e-6 * std::max(1.0, c.size)) << c.what;
}

// The two smaller sides give 10 x 10 = 100, and sqrt(100 / 300) is about 0.577.
const double kCube = std::sqrt(100.0 / 300.0);

// The ratio in the row names is the middle extent over the smallest, or the longer over the
// shorter in a flat box: 62 / 1 for the slab, 100 / 2 for the flat one. In the last row 2 % of the
// model gives 2, but half a percent of the longest side, 0.005 x 1000 = 5, is expected.
INSTANTIATE_TEST_SUITE_P(
    Boxes, GlyphSizeCases,
    ::testing::Values(
        SGlyphCase{"cube of 10, large model", false, {0, 0, 0, 10, 10, 10}, 1e6, 1, kCube},
        SGlyphCase{"cube of 10 with the flag: doubled", true, {0, 0, 0, 10, 10, 10}, 1e6, 1, 2 * kCube},
        SGlyphCase{"cube of 10 limited by 2 % of the model", false, {0, 0, 0, 10, 10, 10}, 10.0, 1,
                   10.0 * static_cast<double>(0.02f)},
        SGlyphCase{"cube of 10, the model bound below half a percent of 10", false, {0, 0, 0, 10, 10, 10}, 1.0, 1,
                   0.05},
        SGlyphCase{"flat 100 x 1: 20 % of the long side", false, {0, 0, 0, 100, 1, 0}, 1e6, 1, 20.0},
        SGlyphCase{"flat 100 x 50: compact", false, {0, 0, 5, 100, 50, 5}, 1e6, 1, std::sqrt(5000.0 / 300.0)},
        SGlyphCase{"flat 100 x 50 with the flag: flat boxes are not doubled", true, {0, 0, 0, 100, 0, 50}, 1e6, 1,
                   std::sqrt(5000.0 / 300.0)},
        SGlyphCase{"flat 100 x 2 (ratio 50): half the short side", false, {0, 0, 0, 0, 100, 2}, 1e6, 1, 1.0},
        SGlyphCase{"flat 100 x 2 with the flag: still half the short side", true, {0, 0, 0, 0, 100, 2}, 1e6, 1, 1.0},
        SGlyphCase{"rod 100 x 2 x 2 (ratio 1 of the two smaller)", false, {0, 0, 0, 100, 2, 2}, 1e6, 1,
                   0.5},  // sqrt(4/300) = 0.115 < 0.5 % of 100
        SGlyphCase{"slab 100 x 62 x 1 (ratio 62) with the flag: 20 %", true, {0, 0, 0, 100, 62, 1}, 1e6, 1, 12.4},
        SGlyphCase{"slab 100 x 62 x 1 without the flag: half the short side", false, {0, 0, 0, 100, 62, 1}, 1e6,
                   1, 0.5},
        SGlyphCase{"line: two smaller extents 0", false, {0, 0, 0, 10, 0, 0}, 1e6, 0, 0},
        SGlyphCase{"point", true, {1, 1, 1, 1, 1, 1}, 1e6, 0, 0},
        SGlyphCase{"half a percent wins over 2 % of the model", false, {0, 0, 0, 1000, 500, 0}, 100.0, 1,
                   5.0}));

// The extents are 1, 3, 2 along x, y, z; sorted they are 3, 2, 1, so the axis numbers become 1, 2,
// 0.
TEST(SortBoxExtents, DescendingWithTheAxesPermutedAlike) {
  const double box[6] = {0, 0, 0, 1, 3, 2};
  int axes[3] = {0, 1, 2};
  double e[3];
  SortBoxExtents(box, axes, e);
  EXPECT_EQ(e[0], 3);
  EXPECT_EQ(e[1], 2);
  EXPECT_EQ(e[2], 1);
  EXPECT_EQ(axes[0], 1);
  EXPECT_EQ(axes[1], 2);
  EXPECT_EQ(axes[2], 0);
}

// x and z tie at 2 and must stay in that order ahead of y, which a sort that swaps equal values
// would break.
TEST(SortBoxExtents, EqualExtentsKeepTheirOrder) {
  const double box[6] = {0, 0, 0, 2, 1, 2};
  int axes[3] = {0, 1, 2};
  double e[3];
  SortBoxExtents(box, axes, e);
  EXPECT_EQ(axes[0], 0);
  EXPECT_EQ(axes[1], 2);
  EXPECT_EQ(axes[2], 1);
}

}  // namespace
