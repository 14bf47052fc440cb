// The curve walk of the XY plot on box meshes with refined cells: every
// piece lies in the leaf it is given, also where a neighbour is refined
// two levels deeper, and a curve point on a cell side moves into the next
// cell without an extra point.
#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "support/box_mesh.h"
#include "viewer/eval/v_xy_plot.h"

namespace {

class XyWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.box[1] = 2.0;
    setup.level = 3;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    for (int i = 0; i < 6; ++i) kept_[i] = a_arr[i], a_arr[i] = setup.box[i];
  }
  void TearDown() override {
    for (int i = 0; i < 6; ++i) a_arr[i] = kept_[i];
    testsupport::free_box_mesh();
  }
  double kept_[6] = {};
};

bool within(const double p[3], const BRICK* b) {
  double box[6];
  b->get_bounds(box);
  for (int a = 0; a < 3; ++a)
    if (p[a] < box[2 * a] - 1e-12 || p[a] > box[2 * a + 1] + 1e-12) return false;
  return true;
}

// Every piece's ends lie in the leaf it is given.
void ExpectPiecesInTheirCells(const std::vector<SXyRefinedPoint>& r) {
  for (size_t j = 0; j + 1 < r.size(); ++j) {
    SCOPED_TRACE(j);
    ASSERT_NE(r[j].brick, nullptr);
    EXPECT_TRUE(r[j].brick->is_leaf());
    EXPECT_TRUE(within(r[j].x, r[j].brick));
    EXPECT_TRUE(within(r[j + 1].x, r[j].brick));
  }
}

TEST_F(XyWalk, ARefinedNeighbourIsEnteredAtTheLeafThatHoldsTheExitPoint) {
  BRICK* right = testsupport::box_brick(1, 0, 0);
  ASSERT_TRUE(testsupport::refine(right));
  // The child on the near side at y, z < 0.5 is refined once more.
  ASSERT_TRUE(testsupport::refine(&right->next[0]));
  const auto r = xy_walk_curve({0.5, 0.3, 0.3, 1.9, 0.3, 0.3}, {1, 1}, 1.0);
  ExpectPiecesInTheirCells(r);
  // The base cell, two cells of the second level, one of the first: the
  // sides at x = 1, 1.25, 1.5 are inserted.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1].x[0], 1.0);
  EXPECT_EQ(r[1].brick->level, 2);
  EXPECT_EQ(r[3].x[0], 1.5);
  EXPECT_EQ(r[3].brick->level, 1);
  EXPECT_EQ(r[4].x[0], 1.9);
}

TEST_F(XyWalk, ADiagonalThroughRefinedCellsStaysInItsCells) {
  BRICK* right = testsupport::box_brick(1, 0, 0);
  ASSERT_TRUE(testsupport::refine(right));
  for (int c : {0, 3, 6}) ASSERT_TRUE(testsupport::refine(&right->next[c]));
  const auto r = xy_walk_curve({0.1, 0.05, 0.1, 1.95, 0.9, 0.8}, {1, 1}, 1.0);
  ExpectPiecesInTheirCells(r);
  EXPECT_EQ(r.back().x[0], 1.95);
}

TEST_F(XyWalk, APointOnASideMovesIntoTheNextCellWithoutAnExtraPoint) {
  const auto r = xy_walk_curve({1.0, 0.3, 0.3, 1.5, 0.3, 0.3}, {1, 1}, 1.0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].brick, testsupport::box_brick(1, 0, 0));
  const auto back = xy_walk_curve({1.0, 0.3, 0.3, 0.5, 0.3, 0.3}, {1, 1}, 1.0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].brick, testsupport::box_brick(0, 0, 0));
}

TEST_F(XyWalk, PointsJustOutsideTheDomainAreSnappedOntoIt) {
  const double e = 1.1920928955078125e-7;  // the snapping share of a model size of 1
  const auto r = xy_walk_curve({-0.5 * e, 0.3, 0.3, 2.0 + 0.5 * e, 0.3, 0.3}, {1, 1}, 1.0);
  EXPECT_EQ(r.front().x[0], 0.0);
  EXPECT_EQ(r.back().x[0], 2.0);
  const auto wide = xy_walk_curve({-5000 * e, 0.3, 0.3, 2.0 + 5000 * e, 0.3, 0.3}, {0, 0}, 1.0);
  EXPECT_EQ(wide.front().x[0], 0.0);
  EXPECT_EQ(wide.back().x[0], 2.0);
}

}  // namespace
