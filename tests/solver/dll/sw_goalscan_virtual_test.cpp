// The pieces of a virtual goal face per brick: area vectors and centres of
// triangles walked through a box mesh.
#include "solver/dll/sw_goalscan.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/box_mesh.h"

namespace {

// A 2 x 2 x 2 mesh over the box [0, 2]^3.
class VirtualFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = 2;
      setup.box[2 * a + 1] = 2.0;
    }
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
  }
  void TearDown() override { testsupport::free_box_mesh(); }
};

void expect_near3(const double* got, const double (&want)[3]) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-12) << "component " << a;
}

TEST_F(VirtualFaces, ATriangleInsideOneBrick) {
  const std::vector<double> t = {0.2, 0.2, 0.5, 0.8, 0.2, 0.5, 0.2, 0.8, 0.5};
  std::vector<SVFaceBrickInfo> bricks;
  ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
  ASSERT_EQ(bricks.size(), 2u);
  EXPECT_EQ(bricks[1].brick, -1);
  expect_near3(bricks[0].area, {0.0, 0.0, 0.18});
  expect_near3(bricks[0].centre, {0.4, 0.4, 0.5});
}

// A square at z = 0.5 over the whole mesh: one piece of 1 m^2 per lower brick.
TEST_F(VirtualFaces, APlaneAcrossFourBricks) {
  const std::vector<double> t = {0.0, 0.0, 0.5, 2.0, 0.0, 0.5, 2.0, 2.0, 0.5,
                                 0.0, 0.0, 0.5, 2.0, 2.0, 0.5, 0.0, 2.0, 0.5};
  std::vector<SVFaceBrickInfo> bricks;
  ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
  ASSERT_EQ(bricks.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expect_near3(bricks[i].area, {0.0, 0.0, 1.0});
    EXPECT_NEAR(bricks[i].centre[2], 0.5, 1e-12);
    if (i > 0) {
      EXPECT_LT(bricks[i - 1].brick, bricks[i].brick);
    }
  }
  EXPECT_EQ(bricks[4].brick, -1);
}

// Pieces of opposite orientation in one brick: the centre is the mean of
// the pieces by their areas, whatever the area vector sums to.
TEST_F(VirtualFaces, OppositePiecesWeighTheCentreByTheirAreas) {
  const std::vector<double> t = {
      0.1, 0.1, 0.2, 0.4, 0.1, 0.2, 0.1, 0.4, 0.2,  // up, centroid (0.2, 0.2, 0.2)
      0.5, 0.5, 0.5, 0.5, 0.8, 0.5, 0.8, 0.5, 0.5,  // down, centroid (0.6, 0.6, 0.5)
      0.1, 0.5, 0.8, 0.4, 0.5, 0.8, 0.1, 0.8, 0.8,  // up, centroid (0.2, 0.6, 0.8)
  };
  std::vector<SVFaceBrickInfo> bricks;
  ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
  ASSERT_EQ(bricks.size(), 2u);
  expect_near3(bricks[0].area, {0.0, 0.0, 0.045});
  expect_near3(bricks[0].centre, {1.0 / 3.0, 1.4 / 3.0, 0.5});
}

}  // namespace
