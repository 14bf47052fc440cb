// The channel refinement: cells along a segment through a brick, the wall
// orientation factor, and the channel test along one ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "capture/3d_RefUnref.h"
#include "capture/brick.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_util.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/results/b_io_2005.h"
#include "common/mesh/3d_hd.h"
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

namespace {

// Eight unit bricks along x with narrow-channel refinement: 4 cells per
// channel, up to level 3; rays run along x from brick `first`.
class ChannelAlongRay : public ::testing::Test {
 protected:
  void SetUp() override {
    cpttest::PrepareCaptureBox(8, 1, 1, 3);
    SCaptureMeshSettings& s = MeshSettings[0];
    s.ncr_on = 1;
    s.ncr_level = 3;
    s.ncr_cells_per_channel = 4;
    for (int i = 0; i < 8; ++i) testsupport::box_brick(i, 0, 0)->state = BRICK_FLUID;
    ChannelPass = SChannelPass{};
  }
  void TearDown() override { cpttest::ReleaseCaptureBox(); }
  int Test(int first, int n, const double direction[3] = kAlongX) {
    for (int i = 0; i < n; ++i) {
      bricks_[i] = testsupport::box_brick(first + i, 0, 0);
      const double in[3] = {double(first + i), 0.5, 0.5}, out[3] = {double(first + i + 1), 0.5, 0.5};
      std::copy(in, in + 3, entries_[i]);
      std::copy(out, out + 3, exits_[i]);
    }
    return refine_channel_along_ray(bricks_, entries_, exits_, n, direction);
  }
  static bool Marked(int i) { return refine_mark(testsupport::box_brick(i, 0, 0)) == CPT_REFINE_MARK; }
  static constexpr double kAlongX[3] = {1, 0, 0};
  BRICK* bricks_[8] = {};
  double entries_[8][3] = {}, exits_[8][3] = {};
};

// Two cells across where four are asked: both wall bricks are marked.
TEST_F(ChannelAlongRay, NarrowChannelMarksBothWallBricks) {
  EXPECT_EQ(Test(2, 2), 0);
  EXPECT_TRUE(Marked(2));
  EXPECT_TRUE(Marked(3));
  EXPECT_EQ(ChannelPass.marked, 2);
  EXPECT_TRUE(ChannelPass.changed);
  // Marks the bricks had before the test are not counted twice.
  EXPECT_EQ(Test(2, 2), 0);
  EXPECT_EQ(ChannelPass.marked, 2);
}

TEST_F(ChannelAlongRay, WideEnoughChannelIsLeftAlone) {
  EXPECT_EQ(Test(1, 4), 1);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(Marked(i)) << i;
  EXPECT_EQ(ChannelPass.marked, 0);
}

// A channel as high as the minimum height is left alone, as is one as high
// as the maximum; switched off, nothing is tested.
TEST_F(ChannelAlongRay, HeightLimitsIncludeEquality) {
  MeshSettings[0].ncr_min_height_on = 1;
  MeshSettings[0].ncr_min_height = 2.0;
  EXPECT_EQ(Test(2, 2), 1);
  MeshSettings[0].ncr_min_height_on = 0;
  MeshSettings[0].ncr_max_height_on = 1;
  MeshSettings[0].ncr_max_height = 2.0;
  EXPECT_EQ(Test(2, 2), 1);
  MeshSettings[0].ncr_max_height_on = 0;
  MeshSettings[0].ncr_on = 0;
  EXPECT_EQ(Test(2, 2), 1);
  EXPECT_FALSE(Marked(2));
}

// A wall at 45 degrees needs only 4 / sqrt(2) cells: three suffice. Along
// an axis the two wall bricks are marked, and their halves, counted in the
// next round of the walk, resolve the channel.
TEST_F(ChannelAlongRay, SlantedWallNeedsFewerCells) {
  const double r = std::sqrt(0.5);
  const double slanted[3] = {r, r, 0};
  EXPECT_EQ(Test(2, 3, slanted), 1);
  EXPECT_FALSE(Marked(2) || Marked(3) || Marked(4));
  EXPECT_EQ(Test(2, 3), 1);
  EXPECT_TRUE(Marked(2));
  EXPECT_FALSE(Marked(3));
  EXPECT_TRUE(Marked(4));
}

// Bricks at the pass level are considered but not marked; bricks at the
// channel level are not even considered.
TEST_F(ChannelAlongRay, PassAndChannelLevelsLimitTheMarks) {
  BRICK* parent = testsupport::box_brick(2, 0, 0);
  refine_brick(parent, nullptr);
  BRICK* child = &parent->next[0];
  child->state = BRICK_FLUID;
  bricks_[0] = child;
  const double in[3] = {2.0, 0.25, 0.25}, out[3] = {2.5, 0.25, 0.25};
  std::copy(in, in + 3, entries_[0]);
  std::copy(out, out + 3, exits_[0]);
  EXPECT_EQ(refine_channel_along_ray(bricks_, entries_, exits_, 1, kAlongX), 1);
  EXPECT_NE(refine_mark(child), CPT_REFINE_MARK) << "level 1 is not below pass level 1";
  EXPECT_TRUE(ChannelPass.changed);
  ChannelPass = SChannelPass{};
  MeshSettings[0].ncr_level = 1;
  ChannelPass.pass_level = 3;
  EXPECT_EQ(refine_channel_along_ray(bricks_, entries_, exits_, 1, kAlongX), 1);
  EXPECT_FALSE(ChannelPass.changed) << "level 1 is already at the channel level";
}

}  // namespace

namespace {

// Eight unit bricks along x; brick 1 holds a wall at x = 1.25 whose fluid
// lies towards +x, the others are fluid unless a test adds a wall.
class ChannelRay : public ::testing::Test {
 protected:
  void SetUp() override {
    cpttest::PrepareCaptureBox(8, 1, 1, 3);
    for (int i = 0; i < 8; ++i) testsupport::box_brick(i, 0, 0)->state = BRICK_FLUID;
    AddWall(1, +1.0, 0.25);
    ChannelPass = SChannelPass{};
    ChannelPass.triangle_mode = false;
  }
  void TearDown() override {
    I_arr[95] = 0;
    Periodic[0] = 0;
    CaptureConfig = SCaptureConfig{};
    cpttest::ReleaseCaptureBox();
  }
  // A wall across x in brick i, `offset` from its centre towards the fluid.
  static void AddWall(int i, double nx, double offset) {
    BRICK* brick = testsupport::box_brick(i, 0, 0);
    brick->state = BRICK_PARTIAL;
    cut_kind(brick) = 1;
    MFW cut{};
    cut.normal[0] = nx;
    cut.dist = offset;
    ASSERT_EQ(add_md_mr(brick, cut, BRICK_PARTIAL, 0), 1);
  }
  int Cast(int i, int max = CHANNEL_RAY_MAX) {
    return cast_channel_ray(testsupport::box_brick(i, 0, 0), bricks_, entries_, exits_, max);
  }
  int Index(int k) const { return bricks_[k]->ix >> 3; }
  BRICK* bricks_[CHANNEL_RAY_MAX] = {};
  double entries_[CHANNEL_RAY_MAX][3] = {}, exits_[CHANNEL_RAY_MAX][3] = {};
};

// From the wall at 1.25 through four fluid bricks to the wall at 6.75.
TEST_F(ChannelRay, WalksFromWallToWall) {
  AddWall(6, -1.0, 0.25);
  ASSERT_EQ(Cast(1), 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Index(k), 1 + k);
    EXPECT_DOUBLE_EQ(entries_[k][0], k == 0 ? 1.25 : 1.0 + k);
    EXPECT_DOUBLE_EQ(exits_[k][0], k == 5 ? 6.75 : 2.0 + k);
    EXPECT_DOUBLE_EQ(entries_[k][1], 0.5);
  }
  EXPECT_EQ(Cast(1, 5), CHANNEL_RAY_FAILED) << "a walk needing more than max bricks fails";
}

// A brick that is not cut casts nothing, nor one stamped in this pass.
TEST_F(ChannelRay, OnlyCutBricksCast) {
  EXPECT_EQ(Cast(3), CHANNEL_RAY_NOT_CAST);
  CaptureConfig.stamp_passes = 1;
  set_channel_pass(testsupport::box_brick(1, 0, 0), 1);
  EXPECT_EQ(Cast(1), CHANNEL_RAY_NOT_CAST);
}

// The domain's x-high side: the channel is open and fails; a symmetry side
// mirrors the ray back inside the same brick; a periodic axis wraps it to
// the low side.
TEST_F(ChannelRay, DomainSidesFailMirrorOrWrap) {
  EXPECT_EQ(Cast(1), CHANNEL_RAY_FAILED);
  I_arr[95] = 1 << 1;
  ASSERT_EQ(Cast(1), 14);
  EXPECT_EQ(Index(6), 7);
  EXPECT_EQ(Index(7), 7) << "the mirroring brick is recorded once more";
  EXPECT_DOUBLE_EQ(exits_[7][0], 7.0);
  EXPECT_EQ(Index(13), 1);
  EXPECT_DOUBLE_EQ(exits_[13][0], 1.25);
  I_arr[95] = 0;
  Periodic[0] = 1;
  AddWall(0, -1.0, 0.0);
  ASSERT_EQ(Cast(1), 8);
  EXPECT_EQ(Index(7), 0);
  EXPECT_DOUBLE_EQ(entries_[7][0], 0.0);
  EXPECT_DOUBLE_EQ(exits_[7][0], 0.5);
}

// A ray through a brick's edge is moved off it once; one that stays on an
// edge fails. A brick with several cells ends the walk at its centre.
TEST_F(ChannelRay, EdgeHitsAndMultiCellBricks) {
  BRICK* start = testsupport::box_brick(1, 0, 0);
  const double r = std::sqrt(0.5);
  MFW* cut = mr_get_active(start->md->mr);
  cut->normal[0] = cut->normal[1] = r;
  cut->dist = 0.0;
  EXPECT_EQ(Cast(1), CHANNEL_RAY_FAILED) << "moved along the diagonal, the ray stays on the edge";
  cut->normal[0] = 1.0;
  cut->normal[1] = 0.0;
  cut->dist = 0.25;
  cut_kind(testsupport::box_brick(4, 0, 0)) = 2;
  ASSERT_EQ(Cast(1), 4);
  EXPECT_DOUBLE_EQ(entries_[3][0], 4.0);
  EXPECT_DOUBLE_EQ(exits_[3][0], 4.5);
}

// A channel of 5.5 cells where 16 are asked stays unresolved after the
// marks from both walls inwards; with stamping on the brick is then
// skipped for the rest of the pass.
TEST_F(ChannelRay, SingleRayTestMarksTheWallBricksAndStamps) {
  AddWall(6, -1.0, 0.25);
  MeshSettings[0].ncr_on = 1;
  MeshSettings[0].ncr_level = 3;
  MeshSettings[0].ncr_cells_per_channel = 16;
  CaptureConfig.stamp_passes = 1;
  EXPECT_EQ(channel_single_ray_test(testsupport::box_brick(1, 0, 0)), 0);
  EXPECT_EQ(refine_mark(testsupport::box_brick(1, 0, 0)), CPT_REFINE_MARK);
  EXPECT_EQ(refine_mark(testsupport::box_brick(6, 0, 0)), CPT_REFINE_MARK);
  EXPECT_EQ(channel_pass(testsupport::box_brick(1, 0, 0)), 1);
  EXPECT_EQ(Cast(1), CHANNEL_RAY_NOT_CAST);
  MeshSettings[0].ncr_cells_per_channel = 4;
  EXPECT_EQ(channel_single_ray_test(testsupport::box_brick(6, 0, 0)), 1) << "the same channel from its other wall";
}

// The geometry's surface as the current capture geometry: a sheet across
// x at each given position over y, z in [-1, 2], facing +x or -x.
void SetSurface(std::initializer_list<std::pair<double, double>> sheets) {
  std::vector<double> t;
  for (const auto& [x, facing] : sheets) {
    const double up[9] = {x, -1.0, -1.0, x, 2.0, -1.0, x, 2.0, 2.0};
    const double side[9] = {x, -1.0, -1.0, x, 2.0, 2.0, x, -1.0, 2.0};
    for (const double* tri : {up, side}) {
      const double turned[9] = {tri[0], tri[1], tri[2], tri[6], tri[7], tri[8], tri[3], tri[4], tri[5]};
      const double* use = facing > 0.0 ? tri : turned;
      t.insert(t.end(), use, use + 9);
    }
  }
  CaptureGeometries.records.assign(1, CCaptureGeometry{});
  CaptureGeometries.records[0].map.Init(t.data(), static_cast<int32_t>(t.size() / 9));
  ASSERT_TRUE(CaptureGeometries.records[0].map.Setup(17));
  ASSERT_EQ(current_capture_geometry(), &CaptureGeometries.records[0]);
}

// In triangle mode the walk ends where the ray meets the geometry's
// surface, in a brick that the capture left fluid; the start brick's own
// wall, where the ray begins, does not end it. Without triangle mode the
// same ray finds no cut brick and runs out at the domain's side.
TEST_F(ChannelRay, TriangleModeEndsAtTheSurface) {
  SetSurface({{1.25, +1.0}, {6.6, -1.0}});
  ChannelPass.triangle_mode = true;
  ASSERT_EQ(Cast(1), 6);
  EXPECT_EQ(Index(5), 6);
  EXPECT_NEAR(exits_[5][0], 6.6, 1e-12);
  EXPECT_EQ(testsupport::box_brick(6, 0, 0)->state, BRICK_FLUID);
  ChannelPass.triangle_mode = false;
  EXPECT_EQ(Cast(1), CHANNEL_RAY_FAILED);
  CaptureGeometries.clear();
}

// The multi-ray test casts from each triangle in the brick along its
// normal: a channel of 5.35 cells where 16 are asked is marked from both
// walls inwards, all six bricks of it, once although both triangles cast;
// where 4 are asked it is resolved and nothing is marked. A brick
// without triangles resolves trivially.
TEST_F(ChannelRay, MultiRayTestCastsAlongTheTrianglesNormals) {
  SetSurface({{1.25, +1.0}, {6.6, -1.0}});
  ChannelPass.triangle_mode = true;
  MeshSettings[0].ncr_on = 1;
  MeshSettings[0].ncr_level = 3;
  MeshSettings[0].ncr_cells_per_channel = 4;
  BRICK* wall = testsupport::box_brick(1, 0, 0);
  EXPECT_EQ(channel_multi_ray_test(wall), 1);
  EXPECT_NE(refine_mark(wall), CPT_REFINE_MARK);
  MeshSettings[0].ncr_cells_per_channel = 16;
  EXPECT_EQ(channel_multi_ray_test(wall), 0);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(refine_mark(testsupport::box_brick(i, 0, 0)), CPT_REFINE_MARK) << i;
  EXPECT_EQ(refine_mark(testsupport::box_brick(7, 0, 0)), 0);
  EXPECT_EQ(ChannelPass.marked, 6);
  EXPECT_EQ(channel_multi_ray_test(testsupport::box_brick(3, 0, 0)), 1);
  CaptureGeometries.clear();
}

}  // namespace

namespace {

// Three unit bricks along x: the middle one is tested between its
// neighbours, which a case refines.
class ChannelSandwich : public ::testing::Test {
 protected:
  void SetUp() override {
    cpttest::PrepareCaptureBox(3, 1, 1, 3);
    MeshSettings[0].ncr_on = 1;
    MeshSettings[0].ncr_level = 2;
    for (int i = 0; i < 3; ++i) testsupport::box_brick(i, 0, 0)->state = BRICK_FLUID;
    ChannelPass = SChannelPass{};
  }
  void TearDown() override { cpttest::ReleaseCaptureBox(); }
  static BRICK* Brick(int i) { return testsupport::box_brick(i, 0, 0); }
  static void Refine(int i, int8_t child_mark_level) {
    refine_brick(Brick(i), nullptr);
    mark_level(&Brick(i)->next[0]) = child_mark_level;
  }
  // The middle brick cut, with its x-low or x-high side closed.
  static void CutMiddle(int closed_side) {
    Brick(1)->state = BRICK_PARTIAL;
    MFW cut{};
    for (double& s : cut.side) s = 0.5;
    cut.side[closed_side] = 0.0;
    ASSERT_EQ(add_md_mr(Brick(1), cut, BRICK_PARTIAL, 0), 1);
  }
  static bool Tested() {
    channel_sandwich_test(Brick(1), nullptr);
    return refine_mark(Brick(1)) == CPT_REFINE_MARK;
  }
};

TEST_F(ChannelSandwich, FluidBetweenVolumeMarkedNeighbours) {
  Refine(0, 0);
  EXPECT_FALSE(Tested()) << "one refined neighbour";
  Refine(2, 0);
  EXPECT_FALSE(Tested()) << "refined neighbours without a volume mark";
  mark_level(&Brick(2)->next[0]) = 1;
  EXPECT_TRUE(Tested());
  EXPECT_TRUE(ChannelPass.changed);
}

// A cut brick next to a refined neighbour is marked when its opposite side
// is closed, not when the closed side faces the neighbour.
TEST_F(ChannelSandwich, CutBrickWithClosedSideAwayFromARefinedNeighbour) {
  Refine(0, 0);
  CutMiddle(0);
  EXPECT_FALSE(Tested());
  mr_get_active(Brick(1)->md->mr)->side[0] = 0.5;
  mr_get_active(Brick(1)->md->mr)->side[1] = 0.0;
  EXPECT_TRUE(Tested());
}

TEST_F(ChannelSandwich, SolidBricksAndBricksAtTheChannelLevelStay) {
  Refine(0, 1);
  Refine(2, 1);
  Brick(1)->state = BRICK_SOLID;
  EXPECT_FALSE(Tested());
  Brick(1)->state = BRICK_FLUID;
  MeshSettings[0].ncr_level = 0;
  EXPECT_FALSE(Tested());
  EXPECT_FALSE(ChannelPass.changed);
}

}  // namespace
