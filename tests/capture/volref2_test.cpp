// Marks near locally refined volumes on a row of bricks.
#include <gtest/gtest.h>

#include <vector>

#include "capture/3d_RefUnref.h"
#include "capture/3d_volref2.h"
#include "capture/brick.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "support/box_mesh.h"
#include "capture_box.h"

namespace {

// A row of eight fluid bricks along x.
class VolumeMarksOnRow : public ::testing::Test {
 protected:
  void SetUp() override {
    cpttest::PrepareCaptureBox(8, 1, 1, 2);
    for (int i = 0; i < 8; ++i) Row(i)->state = BRICK_FLUID;
  }
  void TearDown() override { cpttest::ReleaseCaptureBox(); }
  static BRICK* Row(int i) { return testsupport::box_brick(i, 0, 0); }
  static std::vector<int> Marks() {
    std::vector<int> out;
    for (int i = 0; i < 8; ++i) out.push_back(mark_level(Row(i)));
    return out;
  }
};

// A marked brick takes its marked neighbour's higher mark; the marks then
// spread as negatives through the fluid and stop at a solid brick, which
// ends with no mark.
TEST_F(VolumeMarksOnRow, EvensOutThenSpreadsUpToASolidBrick) {
  mark_level(Row(2)) = 2;
  mark_level(Row(3)) = 1;
  Row(5)->state = BRICK_SOLID;
  mark_level(Row(5)) = 1;
  mark_bricks_near_vol_refd();
  EXPECT_EQ(Marks(), (std::vector<int>{-2, -2, 2, 2, -2, 0, 0, 0}));
  EXPECT_EQ(cpt_abort_flag, 0);
}

// The spread crosses to the children of a refined neighbour; a brick takes
// marks only from single neighbours, so the brick beyond, which sees the
// refined one as four children, stays unmarked.
TEST_F(VolumeMarksOnRow, SpreadsIntoTheChildrenOfARefinedNeighbour) {
  refine_brick(Row(6), nullptr);
  for (int c = 0; c < 8; ++c) Row(6)->next[c].state = BRICK_FLUID;
  mark_level(Row(5)) = 1;
  mark_bricks_near_vol_refd();
  for (int c = 0; c < 8; ++c) EXPECT_EQ(mark_level(&Row(6)->next[c]), -1) << c;
  EXPECT_EQ(mark_level(Row(7)), 0);
  EXPECT_EQ(mark_level(Row(0)), -1);
}

// Without marks nothing changes.
TEST_F(VolumeMarksOnRow, NoMarksLeaveEveryBrickUnmarked) {
  mark_bricks_near_vol_refd();
  EXPECT_EQ(Marks(), std::vector<int>(8, 0));
}

// A lone mark still runs the passes wherever it lies: on a solid brick the
// spread clears it, on the last leaf scanned it spreads down the row.
TEST_F(VolumeMarksOnRow, ALoneMarkRunsThePasses) {
  Row(0)->state = BRICK_SOLID;
  mark_level(Row(0)) = 2;
  mark_bricks_near_vol_refd();
  EXPECT_EQ(Marks(), std::vector<int>(8, 0));

  refine_brick(Row(7), nullptr);
  for (int c = 0; c < 8; ++c) Row(7)->next[c].state = BRICK_FLUID;
  mark_level(&Row(7)->next[7]) = 1;
  mark_bricks_near_vol_refd();
  EXPECT_EQ(mark_level(&Row(7)->next[6]), -1);
  EXPECT_EQ(mark_level(Row(6)), 0);  // it sees the refined brick as four children
}

// With walls found on triangles, a marked cut brick whose ray meets no
// surface before the domain's side crosses no channel: the marks spread
// as usual and the run goes on.
TEST_F(VolumeMarksOnRow, MarkedCutBrickWithoutAFarWallOnTrianglesOnlySpreads) {
  ChannelPass.triangle_mode = true;
  Row(4)->state = BRICK_PARTIAL;
  mark_level(Row(4)) = 1;
  MFW cut{};
  cut.normal[0] = 1.0;
  ASSERT_EQ(add_md_mr(Row(4), cut, BRICK_PARTIAL, 0), 1);
  mark_bricks_near_vol_refd();
  EXPECT_EQ(cpt_abort_flag, 0);
  EXPECT_EQ(Marks(), (std::vector<int>{-1, -1, -1, -1, 1, -1, -1, -1}));
}

// A channel through level-1 bricks along y = z = 0.25 between a wall at
// x = 1.625 and one at x = 4.375: when both wall bricks are marked every
// brick on the ray takes the largest mark capped by its level, positive;
// otherwise the ray's fluid bricks only get the spread's negative marks.
TEST_F(VolumeMarksOnRow, MarksCrossAChannelBetweenMarkedWalls) {
  ChannelPass = SChannelPass{};
  ChannelPass.triangle_mode = false;
  for (int i = 0; i < 8; ++i) {
    refine_brick(Row(i), nullptr);
    for (int c = 0; c < 8; ++c) Row(i)->next[c].state = BRICK_FLUID;
  }
  BRICK* ray[6] = {&Row(1)->next[1], &Row(2)->next[0], &Row(2)->next[1],
                   &Row(3)->next[0], &Row(3)->next[1], &Row(4)->next[0]};
  const double normals[2] = {+1.0, -1.0};
  for (int w = 0; w < 2; ++w) {
    BRICK* wall = ray[5 * w];
    wall->state = BRICK_PARTIAL;
    cut_kind(wall) = 1;
    MFW cut{};
    cut.normal[0] = normals[w];
    cut.dist = 0.125;
    ASSERT_EQ(add_md_mr(wall, cut, BRICK_PARTIAL, 0), 1);
  }
  mark_level(ray[0]) = 3;
  mark_level(ray[5]) = 1;
  mark_bricks_near_vol_refd();
  EXPECT_EQ(cpt_abort_flag, 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(mark_level(ray[k]), 1) << k;
  for (int k = 0; k < 6; ++k) mark_level(ray[k]) = 0;
  mark_level(ray[0]) = 1;
  mark_bricks_near_vol_refd();
  // The far wall's sides are all closed, so only the fluid bricks take one.
  for (int k = 1; k < 5; ++k) EXPECT_LT(mark_level(ray[k]), 0) << k;
  EXPECT_EQ(mark_level(ray[5]), 0);
  ChannelPass = SChannelPass{};
}

}  // namespace
