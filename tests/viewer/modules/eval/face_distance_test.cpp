// Distances to wall triangles and w-faces: the nearest point of a triangle
// in and around it, the face cache, and the signed wall distance of a
// point in a brick over the three triangle classes.
#include "viewer/eval/face_distance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/mesh/3d_hd.h"
#include "common/results/c_bl_data.h"
#include "support/box_mesh.h"
#include "viewer/eval/geometry_cache.h"
#include "wall_store.h"

namespace {

const float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

struct NearestCase {
  const char* id;
  double P[3];
  double D;
  double N[3];
  bool inside;
};

TEST(NearestOnTriangle, InsideOnEdgesAndAtCorners) {
  float frame[9];
  ASSERT_EQ(triangle_frame(kTriangle, frame), 1);
  const NearestCase cases[] = {
      {"above the inside", {0.25, 0.25, 0.5}, 0.5, {0.25, 0.25, 0}, true},
      {"behind the inside", {0.25, 0.25, -0.5}, -0.5, {0.25, 0.25, 0}, true},
      {"beyond a corner", {2, 0, 0}, 1.0, {1, 0, 0}, false},
      {"beside the long edge", {1, 1, 0}, 0.70710678118654757, {0.5, 0.5, 0}, false},
  };
  for (const NearestCase& c : cases) {
    SCOPED_TRACE(c.id);
    double D = kNoDistance, N[3] = {};
    int32_t I = -1;
    NearestOnTriangle(c.P, N, 0, &D, &I, kTriangle, frame);
    EXPECT_NEAR(D, c.D, 1e-7);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(N[k], c.N[k], 1e-7);
    EXPECT_EQ(I, c.inside ? -1 : 0);
  }
}

TEST(NearestOnTriangle, DegenerateTrianglesAndTiesKeepTheResult) {
  // A triangle without frame, and one with a zero-length edge (a frame
  // from its other corners would not exist either), change nothing.
  const float flat[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  float frame[9];
  EXPECT_EQ(triangle_frame(flat, frame), 0);
  const double P[3] = {0.5, 0.5, 0.5};
  double D = 3.0, N[3] = {7, 7, 7};
  int32_t I = 5;
  NearestOnTriangle(P, N, 0, &D, &I, flat, frame);
  EXPECT_EQ(D, 3.0);
  EXPECT_EQ(I, 5);
  // Two copies of the same triangle: the earlier one stays.
  float two[18], frames[18];
  for (int i = 0; i < 18; ++i) two[i] = kTriangle[i % 9];
  triangle_frame(two, frames);
  triangle_frame(two + 9, frames + 9);
  D = kNoDistance;
  I = -1;
  for (int32_t t = 0; t < 2; ++t) NearestOnTriangle(P, N, t, &D, &I, two, frames);
  EXPECT_EQ(I, -1);
}

TEST(NearestOnTriangle, OneNegativeWeightOnAZeroLengthEdgeTakesTheCorners) {
  // A frame is given by hand, so that the triangle with two equal corners
  // reaches the edge case: the corners decide, without a division by zero.
  const float sliver[9] = {0, 0, 0, 1, 0, 0, 1, 0, 0};
  const float frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double P[3] = {2, 1, 0};
  double D = kNoDistance, N[3] = {};
  int32_t I = -1;
  NearestOnTriangle(P, N, 0, &D, &I, sliver, frame);
  EXPECT_TRUE(std::isfinite(D));
  EXPECT_NEAR(D, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(N[0], 1.0, 1e-12);
}

class WallDistance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::build_unit_box_mesh(1, 1, 1, 0));
  }
  void TearDown() override {
    BLData.Free();
    testsupport::free_box_mesh();
  }
};

TEST_F(WallDistance, SignedDistanceToClassZeroWalls) {
  evaltest::fill_wall_store({{{0, 0, 0.3f, 1, 0, 0.3f, 0, 1, 0.3f}, 0}, {{1, 0, 0.3f, 1, 1, 0.3f, 0, 1, 0.3f}, 0}});
  const int32_t cell = Cells[0]->cell;
  for (const auto& [z, expected] : {std::pair{0.35, 0.05}, std::pair{0.25, -0.05}}) {
    const double P[3] = {0.5, 0.4, z};
    double d = 0, Q[3] = {};
    WallDistanceInBrick(P, cell, &d, Q);
    EXPECT_NEAR(d, expected, 1e-6) << z;
    EXPECT_NEAR(Q[2], 0.3, 1e-6);
  }
  // Outside the walls' extent the nearest point lies on an edge; the sign
  // comes from the look from inside the triangle.
  const double beside[3] = {1.2, 0.5, 0.35};
  double d = 0, Q[3] = {};
  WallDistanceInBrick(beside, -1, &d, Q);
  EXPECT_GT(d, 0.0);
}

TEST_F(WallDistance, OtherClassesAloneGiveNoDistance) {
  evaltest::fill_wall_store({{{0, 0, 0.3f, 1, 0, 0.3f, 0, 1, 0.3f}, 1}, {{1, 0, 0.3f, 1, 1, 0.3f, 0, 1, 0.3f}, 2}});
  const double P[3] = {0.5, 0.4, 0.35};
  double d = 0, Q[3] = {};
  WallDistanceInBrick(P, -1, &d, Q);
  EXPECT_EQ(d, kNoDistance);
}

TEST_F(WallDistance, ACellNumberOutsideTheStoreReadsNothing) {
  evaltest::fill_wall_store({{{0, 0, 0.3f, 1, 0, 0.3f, 0, 1, 0.3f}, 0}});
  const double P[3] = {0.5, 0.4, 0.35};
  double d = 0, Q[3] = {};
  WallDistanceInBrick(P, 5, &d, Q);
  EXPECT_EQ(d, kNoDistance);
  EXPECT_EQ(CGeometryCache::BrickTriangles(-3), nullptr);
}

TEST(WallSideFromInside, ANearestPointAtTheCentreProbesAtTheCentre) {
  ASSERT_TRUE(testsupport::build_unit_box_mesh(1, 1, 1, 0));
  evaltest::fill_wall_store({{{0, 0, 0.3f, 1, 0, 0.3f, 0, 1, 0.3f}, 0}});
  // Best index 0 on the edge, with the nearest point at the triangle's
  // centre: the probe is that centre, no direction is made from n = g.
  const float* c = CGeometryCache::Corners(0);
  const double g[3] = {(c[0] + c[3] + c[6]) / 3.0, (c[1] + c[4] + c[7]) / 3.0, 0.3};
  const double P[3] = {g[0], g[1], 0.2};
  const bool mask[3] = {true, false, false};
  EXPECT_EQ(WallSideFromInside(0, P, g, 0.0, CGeometryCache::BrickTriangles(0), mask, 1e-6), -1);
  BLData.Free();
  testsupport::free_box_mesh();
}

TEST(SectionMarkers, EachParameterReadsTheTableWithItsData) {
  ASSERT_TRUE(testsupport::build_unit_box_mesh(2, 1, 1, 0));
  evaltest::fill_wall_store({{{0, 0, 0.3f, 1, 0, 0.3f, 0, 1, 0.3f}, 0}});
  BLData.nCV = 2;
  ASSERT_TRUE(BLData.cvWall.Init(2));
  ASSERT_TRUE(BLData.cvThermal.Init(2));
  // cv 0 has a velocity record only, cv 1 a thermal record only.
  CV cvs[2] = {};
  for (int i = 0; i < 2; ++i) cvs[i].number = i, cvs[i].brick = Cells[i];
  BLData.cvWall.Get(0)->n = 1;
  BLData.cvThermal.Get(1)->n = 1;
  const struct {
    int32_t id;
    int marked[2];
  } cases[] = {{3, {0, 1}}, {74, {0, 1}}, {5, {1, 0}}, {6, {1, 0}}, {8, {1, 0}}, {0, {0, 0}}};
  for (const auto& c : cases)
    for (int i = 0; i < 2; ++i) EXPECT_EQ(IsSectionCellMarked(c.id, &cvs[i]), c.marked[i]) << c.id << " cv " << i;
  EXPECT_EQ(IsSectionCellMarked2(&cvs[0]), 1);
  EXPECT_EQ(IsSectionCellMarked2(&cvs[1]), 0);
  // A brick whose triangles all carry a condition mark has no free wall.
  BLData.par[0] = 1;
  EXPECT_EQ(IsSectionCellMarked(5, &cvs[0]), 0);
  BLData.Free();
  testsupport::free_box_mesh();
}

}  // namespace
