// Point location in the capture's mesh: the leaf and key of a point, and
// the side of a brick's cut a point lies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "capture/3d_RefUnref.h"
#include "capture/brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "support/box_mesh.h"
#include "capture_box.h"

namespace {

// Four unit bricks along x, two along y and z.
class PointLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    cpttest::PrepareCaptureBox(4, 2, 2, 3);
    std::fill(key_, key_ + BRICK_KEY_SIZE, 99);
  }
  void TearDown() override { cpttest::ReleaseCaptureBox(); }
  int32_t key_[BRICK_KEY_SIZE];
};

// The last base line belongs to the last cell; a hair beyond it is
// outside and leaves the key as it was. An interior line goes up.
TEST_F(PointLocation, BaseLinesAndTheDomainEdge) {
  const double on_last[3] = {4.0, 0.5, 0.5};
  EXPECT_EQ(find_brick_key_by_point(on_last, key_), testsupport::box_brick(3, 0, 0));
  EXPECT_EQ(key_[0], 3);
  EXPECT_EQ(key_[1], 99) << "a base leaf keeps the deeper entries";
  const double beyond[3] = {std::nextafter(4.0, 5.0), 0.5, 0.5};
  std::fill(key_, key_ + BRICK_KEY_SIZE, 99);
  EXPECT_EQ(find_brick_key_by_point(beyond, key_), nullptr);
  EXPECT_EQ(key_[0], 99);
  const double on_line[3] = {1.0, 1.0, 0.0};
  EXPECT_EQ(find_brick_key_by_point(on_line, key_), testsupport::box_brick(1, 1, 0));
  EXPECT_EQ(key_[0], 1);
  EXPECT_EQ(key_[8], 1);
  EXPECT_EQ(key_[16], 0);
}

// A point on a refined brick's midpoint goes to its upper child on every
// axis, and the key holds the child bits of level 1.
TEST_F(PointLocation, MidpointOfARefinedBrickGoesToTheUpperChild) {
  BRICK* parent = testsupport::box_brick(1, 0, 1);
  refine_brick(parent, nullptr);
  const double centre[3] = {1.5, 0.5, 1.5};
  EXPECT_EQ(find_brick_key_by_point(centre, key_), &parent->next[7]);
  EXPECT_EQ(key_[0], 1);
  EXPECT_EQ(key_[1], 1);
  EXPECT_EQ(key_[8], 0);
  EXPECT_EQ(key_[9], 1);
  EXPECT_EQ(key_[16], 1);
  EXPECT_EQ(key_[17], 1);
  EXPECT_EQ(key_[2], 99);
  const double low[3] = {1.25, 0.25, 1.25};
  EXPECT_EQ(find_brick_key_by_point(low, key_), &parent->next[0]);
  EXPECT_EQ(key_[1], 0);
}

TEST_F(PointLocation, SideOfABrickByItsKind) {
  BRICK* brick = testsupport::box_brick(0, 0, 0);
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double point[3] = {0.2, 0.2, 0.2};
  const struct {
    int8_t state;
    int32_t side;
  } cases[] = {{BRICK_FLUID, 1}, {BRICK_SOLID, -1}, {BRICK_IRREGULAR, -1}, {BRICK_TO_COMPUTE, 1}, {3, 1}, {5, 1},
               {6, 1}};
  for (const auto& c : cases) {
    brick->state = c.state;
    EXPECT_EQ(brick_point_side(point, box, brick), c.side) << int(c.state);
  }
}

// A partial brick tells by its cut plane; a point on the plane is closed.
TEST_F(PointLocation, SideOfAPartialBrickByItsPlane) {
  BRICK* brick = testsupport::box_brick(0, 0, 0);
  brick->state = BRICK_PARTIAL;
  MFW cut{};
  cut.normal[0] = 1.0;
  cut.dist = 0.25;  // the plane lies at x = 0.25
  ASSERT_EQ(add_md_mr(brick, cut, BRICK_PARTIAL, 0), 1);
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double fluid[3] = {0.45, 0.9, 0.1}, on_plane[3] = {0.25, 0.5, 0.5}, solid[3] = {0.125, 0.5, 0.5};
  EXPECT_EQ(brick_point_side(fluid, box, brick), 1);
  EXPECT_EQ(brick_point_side(on_plane, box, brick), -1);
  EXPECT_EQ(brick_point_side(solid, box, brick), -1);
}

}  // namespace
