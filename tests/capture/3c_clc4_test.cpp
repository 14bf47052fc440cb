// Base-mesh planes from the project and the base cell array.
#include <gtest/gtest.h>

#include "capture/3c_clc4.h"
#include "capture/brick.h"
#include "capture_fixture.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"

namespace {

using cpttest::CaptureRun;

// Checks how the project's control planes become base mesh lines and bricks, and how keys step
// between those bricks. Each test edits the fixture's project, which the capture reads through the
// global cpt_project, then runs Build and compares the global arrays and the log. Teardown frees
// the mesh and clears that pointer before the base fixture goes.
class BaseMesh : public CaptureRun {
 protected:
  void SetUp() override {
    CaptureRun::SetUp();
    cpt_project = project_;
    LogToFile();
  }
  void TearDown() override {
    free_mesh();
    cpt_project = nullptr;
    CaptureRun::TearDown();
  }
  // Gives -1 when the settings cannot be read, so that this failure is distinct from the 0 of a
  // refused cell array.
  int Build() {
    init_capture_run_state();
    if (!read_capture_settings()) return -1;
    return build_base_cell_array();
  }
};

TEST_F(BaseMesh, TwoDimensionalTaskKeepsTheOuterPlanesAcrossItsAxis) {
  project_->plane = 3;
  // The inner planes 0.2 and 0.5 are dropped, so one cell is left from 0 to 1.
  project_->planes[2] = {{0.0, 0.2, 0.5, 1.0}, {1, 1, 2}, {1.0, 2.0, 1.0}, {0, 1, 0}};
  project_->I[2] = 1;
  ASSERT_EQ(Build(), 1);
  EXPECT_EQ(nBase[2], 1);
  EXPECT_EQ(BasePlanes[2][0], 0.0);
  EXPECT_EQ(BasePlanes[2][1], 1.0);
  const std::string log = TestLog();
  EXPECT_NE(log.find("WARNING: 2 control planes removed in 2-direction\n"), std::string::npos);
  EXPECT_EQ(log.find("Interval ratio in 2D-plane"), std::string::npos);

  project_->planes[2] = {{0.0, 1.0}, {1}, {3.0}, {0}};
  ASSERT_EQ(Build(), 1);
  EXPECT_NE(TestLog().find("WARNING: Ratio in 2-direction is set to 1.\n"), std::string::npos);
}

TEST_F(BaseMesh, SymmetricAxisReportsTheChangedDimensions) {
  project_->I[0] = 3;
  project_->I[36] = 1;
  project_->planes[0] = {{-1.0, 1.0}, {0}, {1.0}, {0}};
  ASSERT_EQ(Build(), 1);
  // The 3 cells asked for become 6, and I_arr must carry the new count too.
  EXPECT_EQ(nBase[0], 6);
  EXPECT_EQ(I_arr[0], 6);
  EXPECT_NE(TestLog().find("Base mesh dimentions were changed from (3, 4, 4) to (6, 4, 4)\n"), std::string::npos);
}

TEST_F(BaseMesh, InteriorLinesAreShiftedAndTheLastStays) {
  ASSERT_EQ(Build(), 1);
  EXPECT_EQ(BasePlanes[0][1], 0.25 + 0.25 * BASE_LINE_SHIFT[0]);
  EXPECT_EQ(BasePlanes[1][1], 0.25 + 0.25 * BASE_LINE_SHIFT[1]);
  EXPECT_EQ(BasePlanes[2][4], 1.0);
  EXPECT_EQ(base_brick_count(), 64);
  EXPECT_EQ(TestLog().find("dimentions were changed"), std::string::npos);
}

TEST_F(BaseMesh, PlanesTheArraysCannotHoldAreRefused) {
  // Three planes bound two intervals, but only one cell count is given.
  project_->planes[1] = {{0.0, 0.5, 1.0}, {2}, {1.0, 1.0}, {0, 0}};
  EXPECT_EQ(Build(), 0);
  // Here the lists agree, with 1001 intervals for 1002 planes, so only the size limit can refuse
  // them.
  project_->planes[1] = {std::vector<double>(1002, 0.0), std::vector<int32_t>(1001, 1),
                         std::vector<double>(1001, 1.0), std::vector<uint8_t>(1001, 0)};
  EXPECT_EQ(Build(), 0);
  const std::string log = TestLog();
  EXPECT_NE(log.find("3 control planes in 1-direction with 1, 2 and 2 interval settings"), std::string::npos);
  EXPECT_NE(log.find("1002 control planes in 1-direction; at most 1001 are possible"), std::string::npos);
}

// Key steps on a 4 x 4 x 4 grid, periodic along x only.
TEST_F(BaseMesh, KeyStepsAndFaceNeighbours) {
  project_->I[40] = 4;
  ASSERT_EQ(Build(), 1);
  int32_t key[BRICK_KEY_SIZE] = {}, out[BRICK_KEY_SIZE];
  key[0] = 3;  // x index 3, the last
  EXPECT_EQ(key_step_up(0, 0, key, out), nullptr);
  EXPECT_EQ(key_step_up_periodic(0, 0, key, out), base_brick(0, 0, 0));
  key[0] = 0;
  EXPECT_EQ(key_step_down_periodic(1, 0, key, out), nullptr) << "y is not periodic";
  EXPECT_EQ(key_step_up(1, 0, key, out), base_brick(0, 1, 0));

  // One level of children needs the coordinate stack at that level.
  xsl.level = 1;
  ASSERT_TRUE(xsl.BuildLines());
  MaxLevel = 1;
  calc_brick_positions();
  BRICK* neighbour = base_brick(1, 0, 0);
  ASSERT_TRUE(split_brick(neighbour));
  BRICK* found[4];
  // Side 1 is the upper x side. Bit 0 of a child's index is its x half, so the children touching
  // this face are the even ones.
  ASSERT_EQ(get_face_neighbours(base_brick(0, 0, 0), key, 1, found), 4);
  const BRICK* expected[] = {&neighbour->next[0], &neighbour->next[2], &neighbour->next[4], &neighbour->next[6]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(found[i], expected[i]);
  // Side 0 at x index 0 wraps to index 3, because x is periodic.
  ASSERT_EQ(get_face_neighbours(base_brick(0, 0, 0), key, 0, found), 1);
  EXPECT_EQ(found[0], base_brick(3, 0, 0));
}

}  // namespace
