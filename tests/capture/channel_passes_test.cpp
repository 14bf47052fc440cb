// The channel passes: their progress steps, the fields they clear and the
// level marks of the children they make.
#include <gtest/gtest.h>

#include "capture/3d_RefUnref.h"
#include "capture/3d_volref2.h"
#include "capture/brick.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/progress_counter.h"
#include "common/mesh/3d_hd.h"
#include "support/box_mesh.h"
#include "capture_box.h"

namespace {

// Over 200 bricks the 51 steps fall every 4 bricks: a brick number reports
// when it reaches the next step and moves past every step it reached.
TEST(ProgressCounter, StepsAdvancePastEveryThresholdReached) {
  ProgressCounter.Begin(200);
  ProgressSteps* steps = ProgressCounter.Steps();
  ASSERT_NE(steps, nullptr);
  struct Case {
    int32_t number, next;
  } cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {41, 11}, {40, 11}, {199, 50}, {200, 50}};
  for (const Case& c : cases) {
    progress_step(steps, c.number);
    EXPECT_EQ(steps->next, c.next) << c.number;
  }
  EXPECT_DOUBLE_EQ(steps->fraction[25], 0.5);
  ProgressCounter.End();
  EXPECT_EQ(ProgressCounter.Steps(), nullptr);
  progress_step(nullptr, 5);  // a pass without a counter reports nothing
}

class ChannelPasses : public ::testing::Test {
 protected:
  void SetUp() override { cpttest::PrepareCaptureBox(2, 1, 1, 3); }
  void TearDown() override {
    cpt_channel_refinement = 0;
    cpttest::ReleaseCaptureBox();
  }
};

// Without a channel setting switched on the passes only clear the marks
// and pass stamps, of parents and leaves alike, and report success.
TEST_F(ChannelPasses, WithoutChannelSettingsOnlyClearTheMarks) {
  BRICK* parent = testsupport::box_brick(0, 0, 0);
  refine_brick(parent, nullptr);
  refine_mark(parent) = CPT_REFINE_MARK;
  refine_mark(&parent->next[3]) = CPT_REFINE_MARK;
  set_channel_pass(&parent->next[3], 2);
  const int32_t cells = TotalCells;
  MeshSettings[0].ncr_on = 0;
  MeshSettings[0].ncr_level = 2;
  EXPECT_TRUE(refine_fluid_channels());
  EXPECT_EQ(refine_mark(parent), 0);
  EXPECT_EQ(refine_mark(&parent->next[3]), 0);
  EXPECT_EQ(channel_pass(&parent->next[3]), 0);
  EXPECT_EQ(TotalCells, cells);
}

// While the channel passes run a child's level mark is its parent's plus
// one; otherwise the child keeps its parent's.
TEST_F(ChannelPasses, ChildrenOfChannelRefinementRaiseTheirLevelMark) {
  BRICK* a = testsupport::box_brick(0, 0, 0);
  BRICK* b = testsupport::box_brick(1, 0, 0);
  mark_level(a) = 1;
  mark_level(b) = 1;
  cpt_channel_refinement = 1;
  refine_brick(a, nullptr);
  cpt_channel_refinement = 0;
  refine_brick(b, nullptr);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(mark_level(&a->next[c]), 2) << c;
    EXPECT_EQ(mark_level(&b->next[c]), 1) << c;
  }
}

}  // namespace
