// The order of the triangle walk on model faces over a 4 x 4 x 4 box mesh.
#include "viewer/load/c_cad_cutplotter.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/box_mesh.h"

namespace {

// The builder's steps: records the order, marks the vertices of every
// triangle it is given (as the plot's per-brick steps do) and counts bricks.
class RecordingSteps : public ICadCutSteps {
 public:
  void SetTriangle(int32_t t, double* vertices[3]) override {
    order.push_back(t);
    for (int c = 0; c < 3; ++c) vertices[c][3] = 1.0;
  }
  int32_t Brick(const CTriangleBrickScanner::Item&) override {
    ++bricks[order.back()];
    return 1;
  }
  int32_t Finish(CTriangleBrickScanner&) override { return failFinish ? 0 : 1; }

  std::vector<int32_t> order;
  std::map<int32_t, int32_t> bricks;
  bool failFinish = false;
};

class CadCutTriangles : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = setup.n[2] = 4;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
  }
  void TearDown() override { testsupport::free_box_mesh(); }

  // Triangles in the plane z = 0.4: t1 spans more than two base widths
  // along x; t3 shares a corner with t1; t0 and t4 stand alone, t4 smaller
  // than 0.8 of t0; t2 has no extent.
  std::vector<SCadTriangleRecord> table_records() const {
    const float z = 0.4f;
    const float corners[5][9] = {
        {0.05f, 0.05f, z, 0.15f, 0.05f, z, 0.05f, 0.15f, z},
        {0.1f, 0.3f, z, 0.8f, 0.3f, z, 0.1f, 0.4f, z},
        {0.9f, 0.9f, z, 0.9f, 0.9f, z, 0.9f, 0.9f, z},
        {0.1f, 0.4f, z, 0.2f, 0.4f, z, 0.1f, 0.5f, z},
        {0.6f, 0.8f, z, 0.65f, 0.8f, z, 0.6f, 0.85f, z},
    };
    std::vector<SCadTriangleRecord> records(5);
    for (int t = 0; t < 5; ++t)
      for (int i = 0; i < 9; ++i) records[t].corners[i] = corners[t][i];
    return records;
  }
};

TEST_F(CadCutTriangles, HugeFirstThenNeighboursThenTheLargestRemaining) {
  std::vector<SCadTriangleRecord> records = table_records();
  SCadTriangleTable table{5, records.data(), 0};
  RecordingSteps steps;
  CCadCutTriangles walk;
  walk.steps = &steps;
  walk.plotBuilder = true;
  walk.kind = 7;
  ASSERT_EQ(walk.Load(&table), 1);
  EXPECT_FLOAT_EQ(walk.tr_size[4 * 1 + 3], 0.7f);
  ASSERT_EQ(walk.Walk(), 1);
  EXPECT_EQ(steps.order, (std::vector<int32_t>{1, 3, 0, 4}));
  for (int32_t t : {0, 1, 3, 4}) {
    EXPECT_GT(steps.bricks[t], 0) << t;
    EXPECT_EQ(records[t].processed, 1);
    EXPECT_EQ(records[t].kind, 7);
  }
  EXPECT_EQ(records[2].processed, 0);
  EXPECT_GE(steps.bricks[1], 3);
}

TEST_F(CadCutTriangles, FailuresAndEmptyListsEndTheWalk) {
  std::vector<SCadTriangleRecord> records = table_records();
  SCadTriangleTable table{5, records.data(), 0};
  CCadCutTriangles walk;
  ASSERT_EQ(walk.Load(&table), 1);
  EXPECT_EQ(walk.Walk(), 0);  // nowhere to send the bricks
  RecordingSteps steps;
  steps.failFinish = true;
  walk.steps = &steps;
  walk.plotBuilder = true;
  EXPECT_EQ(walk.Walk(), 0);
  EXPECT_EQ(steps.order.size(), 1u);
  // Two vertices make no triangle.
  const float two[7] = {2, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(walk.LoadFloats(two, 1), 1);
  EXPECT_EQ(walk.count, 0);
  EXPECT_EQ(walk.Walk(), 1);
}

TEST(CadCutWidths, LargestGapBetweenBasePlanes) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 2;
  setup.box[1] = 3.0;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  double widths[3];
  largest_base_widths(widths);
  EXPECT_EQ(widths[0], 1.5);
  EXPECT_EQ(widths[1], 1.0);
  testsupport::free_box_mesh();
}

}  // namespace
