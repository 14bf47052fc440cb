// The ray collector: the mesh lines that refined cells bring in, each once,
// the lines inserted after the cast, and the cell update rounds.
#include <vector>

#include "anatomizer/anatomizer_fixture.h"
#include "common/geometry/c_ray_collector.h"
#include "support/box_mesh.h"

namespace {

using anatomtest::AnatomizerTest;

class CRayCollectorTest : public AnatomizerTest {
 protected:
  void TearDown() override {
    RayCollector.Clear();
    RayCollector.SetListMode(0);
    AnatomizerTest::TearDown();
  }

  // An nx x ny x nz grid of unit bricks, the coordinate stack at level 1
  // with every line of level 0 known (and empty), no geometry records.
  void coarse_lines_known(int32_t nx, int32_t ny, int32_t nz) {
    std::vector<double> grid[3];
    const int32_t n[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i <= n[a]; ++i) grid[a].push_back(i);
    build_grid(grid, 1, 1);
    xsl_activate_geometry(0);
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      for (int32_t j = 0; j < xsl.n[b]; j += 2) {
        for (int32_t k = 0; k < xsl.n[c]; k += 2) {
          int32_t at[3] = {0, 0, 0};
          at[b] = j;
          at[c] = k;
          xsl_add_line(at, a, nullptr);
        }
      }
    }
    GeometrySet.Free();
  }

  static void refine_all_and_collect() {
    std::vector<BRICK*> leaves;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) leaves.push_back(b);
    for (BRICK* b : leaves) {
      ASSERT_EQ(split_brick(b), 1);
      for (int c = 0; c < 8; ++c) RayCollector.AddCellEdges(&b->next[c]);
    }
  }
};

// The channel's base grid refined once: only the lines between the old
// ones are new, 800 along x and 1976 along y and along z.
TEST_F(CRayCollectorTest, RefiningEveryLeafCollectsExactlyTheMissingLines) {
  coarse_lines_known(40, 16, 16);
  RayCollector.Reset();
  refine_all_and_collect();
  EXPECT_EQ(RayCollector.Count(0), 800);
  EXPECT_EQ(RayCollector.Count(1), 1976);
  EXPECT_EQ(RayCollector.Count(2), 1976);
  EXPECT_EQ(RayCollector.Run(), 1);  // no geometry records: no cell update
  for (int a = 0; a < 3; ++a) EXPECT_EQ(RayCollector.Count(a), 0);
  // Every line is known now: the children bring in nothing more.
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) RayCollector.AddCellEdges(b);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(RayCollector.Count(a), 0) << a;
}

TEST_F(CRayCollectorTest, SharedEdgeIsCollectedOnceAndKeysStaySorted) {
  coarse_lines_known(2, 1, 1);
  RayCollector.Reset();
  BRICK* left = base_brick(0, 0, 0);
  BRICK* right = base_brick(1, 0, 0);
  ASSERT_EQ(split_brick(left), 1);
  ASSERT_EQ(split_brick(right), 1);
  RayCollector.AddCellEdges(&right->next[0]);
  RayCollector.AddCellEdges(&left->next[1]);  // shares its high-x edges
  // Along z at y = 0: x keys 1 and 3; the shared edge at x = 2 is a line
  // of the coarse grid, known already.
  const CRayCollector::SAxisTable& z = RayCollector.Table(2);
  ASSERT_EQ(z.counts[0], 2);
  EXPECT_EQ(z.keys[0][0], 1);
  EXPECT_EQ(z.keys[0][1], 3);
  int32_t at = 0;
  EXPECT_TRUE(FindKey(z, 3, 0, &at));
  EXPECT_EQ(at, 1);
  EXPECT_FALSE(FindKey(z, 2, 0, &at));
  EXPECT_EQ(at, 1);
  // Along y the lines are filed under their x key: z keys 0 and 1 under
  // x = 1 and under x = 3, each once.
  const CRayCollector::SAxisTable& y = RayCollector.Table(1);
  EXPECT_EQ(y.counts[1], 2);
  EXPECT_EQ(y.counts[3], 2);
  EXPECT_FALSE(FindKey(z, 0, 2, &at));  // nothing filed under y = 2
  EXPECT_EQ(at, -1);
}

// The listed cell is updated by the mesh core first, then the pending
// cells the split left, round by round until none is left: with a solid
// slab from x = 0.7 to 1.5 the children below x = 0.5 come out whole,
// those the slab's face crosses cut, and the base brick beside them,
// classified before, stands.
TEST(CRayCollectorCells, ListedThenPendingCellsGetTheirCutFromTheMeshCore) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 2;
  setup.box[1] = 2.0;
  setup.level = 1;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double slab[6] = {0.7, 1.5, -1.0, 2.0, -1.0, 2.0};
  testsupport::add_solid_box(0, slab);
  // Every line of the stack known: the collector casts nothing.
  testsupport::know_every_line(0);
  ASSERT_EQ(GeometrySet.Alloc(1), 1);
  BRICK* base = testsupport::box_brick(0, 0, 0);
  const int8_t beside = testsupport::box_brick(1, 0, 0)->state;
  ASSERT_TRUE(testsupport::refine(base));
  for (int c = 0; c < 8; ++c) ASSERT_EQ(base->next[c].state, BRICK_TO_COMPUTE);
  RayCollector.Reset();
  RayCollector.SetListMode(1);
  RayCollector.AddCellEdges(&base->next[0]);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(RayCollector.Count(a), 0);
  EXPECT_EQ(RayCollector.Run(), 1);
  EXPECT_TRUE(RayCollector.AddedBricks().empty());
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(base->next[c].state, c % 2 == 0 ? BRICK_FLUID : BRICK_PARTIAL);
  }
  EXPECT_EQ(testsupport::box_brick(1, 0, 0)->state, beside);
  RayCollector.Clear();
  RayCollector.SetListMode(0);
  GeometrySet.Free();
  testsupport::free_box_mesh();
}

// The capture's use: after a Clear the first brick sizes the tables again;
// list mode keeps the bricks; the cast puts the new lines into the x-stack,
// so the same bricks bring in nothing afterwards.
TEST_F(CRayCollectorTest, BricksAddedAfterClearAreCastIntoTheStack) {
  coarse_lines_known(2, 1, 1);
  BRICK* base = base_brick(0, 0, 0);
  ASSERT_EQ(split_brick(base), 1);
  RayCollector.Clear();
  RayCollector.SetListMode(1);
  for (int c = 0; c < 8; ++c) RayCollector.AddBrick(&base->next[c]);
  EXPECT_EQ(RayCollector.AddedBricks().size(), 8u);
  // The child edges add the mid lines: along z at x in {0, 1, 2}, y in
  // {0, 1, 2} less the four coarse ones.
  EXPECT_EQ(RayCollector.Count(2), 5);
  RayCollector.CastRays();
  const int32_t mid_z_line[3] = {1, 1, 0};
  xs* ray = nullptr;
  EXPECT_EQ(xsl_get_line(mid_z_line, 2, &ray), 1);
  RayCollector.Clear();
  EXPECT_TRUE(RayCollector.AddedBricks().empty());
  for (int c = 0; c < 8; ++c) RayCollector.AddBrick(&base->next[c]);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(RayCollector.Count(a), 0) << a;
}

}  // namespace
