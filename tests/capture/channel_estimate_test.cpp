// The channel refinement's estimates: cells along a segment through a
// brick, and the wall orientation factor of the cells a channel needs.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/3d_RefUnref.h"
#include "capture/brick.h"
#include "support/box_mesh.h"
#include "capture_box.h"

namespace {

class SegmentCells : public ::testing::Test {
 protected:
  void SetUp() override { cpttest::PrepareCaptureBox(4, 2, 2, 3); }
  void TearDown() override { cpttest::ReleaseCaptureBox(); }
  BRICK* brick_ = nullptr;
  double values_[4] = {};
  int32_t levels_[4] = {};
  int Cells(const double a[3], const double b[3]) {
    brick_ = testsupport::box_brick(0, 0, 0);
    return segment_cells(brick_, a, b, values_, levels_);
  }
};

TEST_F(SegmentCells, UnmarkedBrickGivesOnePieceAtItsLevel) {
  const double a[3] = {0.2, 0.5, 0.5}, b[3] = {0.8, 0.5, 0.5};
  ASSERT_EQ(Cells(a, b), 1);
  EXPECT_DOUBLE_EQ(values_[0], 0.6);
  EXPECT_EQ(levels_[0], 0);
  EXPECT_EQ(Cells(a, a), 0) << "a zero-length segment has no piece";
}

// A marked brick counts at the next level: each piece between mid-planes
// is worth twice its share of the brick.
TEST_F(SegmentCells, MarkedBrickIsCutAtItsMidPlanes) {
  refine_mark(testsupport::box_brick(0, 0, 0)) = CPT_REFINE_MARK;
  const double a[3] = {0.2, 0.5, 0.5}, b[3] = {0.8, 0.5, 0.5};
  ASSERT_EQ(Cells(a, b), 2);
  EXPECT_DOUBLE_EQ(values_[0], 0.6);
  EXPECT_DOUBLE_EQ(values_[1], 0.6);
  EXPECT_EQ(levels_[0], 1);
  EXPECT_EQ(levels_[1], 1);
  // The diagonal meets all three mid-planes at its middle: one cut.
  const double low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
  ASSERT_EQ(Cells(low, high), 2);
  EXPECT_DOUBLE_EQ(values_[0], 1.0);
  EXPECT_DOUBLE_EQ(values_[1], 1.0);
  // Cuts at 0.125 (z) and 0.5 (x and y) of the segment, in order along it.
  const double c[3] = {0.125, 0.25, 0.4375}, d[3] = {0.875, 0.75, 0.9375};
  ASSERT_EQ(Cells(c, d), 3);
  const double whole = values_[0] + values_[1] + values_[2];
  EXPECT_NEAR(values_[0] / whole, 0.125, 1e-12);
  EXPECT_NEAR(values_[1] / whole, 0.375, 1e-12);
  EXPECT_NEAR(values_[2] / whole, 0.5, 1e-12);
}

TEST(ChannelDirectionFactor, AxisNormalsNeedTheFullCountAndDiagonalsFewer) {
  const double r = std::sqrt(0.5);
  const struct {
    double normal[3];
    double factor;
  } cases[] = {{{1, 0, 0}, 1.0}, {{-1, 0, 0}, 1.0}, {{0, 1, 0}, 1.0}, {{0, 0, -1}, 1.0},
               {{r, r, 0}, std::sqrt(2.0)}, {{-r, r, 0}, std::sqrt(2.0)}, {{r, 0, r}, std::sqrt(2.0)}};
  for (const auto& c : cases)
    EXPECT_NEAR(channel_direction_factor(c.normal), c.factor, 1e-12)
        << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
}

}  // namespace
