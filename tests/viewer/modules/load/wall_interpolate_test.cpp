// Wall interpolation in a cut cell: a unit brick whose corner x + y + z <
// c is cut off by one planar wall face, with a linear field given exactly
// at every support point. The interpolation is then exact wherever the
// point lies in the fluid part.
#include "viewer/load/wall_interpolate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "support/box_mesh.h"

namespace {

double linear(const double p[3]) { return 300.0 + 10.0 * p[0] + 20.0 * p[1] + 30.0 * p[2]; }

std::vector<std::array<double, 3>> WallPoints;

int32_t wall_values(const FACE_W*, const double p[3], const void*, double* values, int32_t count) {
  WallPoints.push_back({p[0], p[1], p[2]});
  for (int32_t i = 0; i < count; ++i) values[i] = linear(p) * (i + 1);
  return 1;
}

int32_t cell_values(const CV*, const double* points, int32_t n, const void*, double* values, int32_t count) {
  for (int32_t k = 0; k < n; ++k)
    for (int32_t i = 0; i < count; ++i) values[k * count + i] = linear(points + 3 * k) * (i + 1);
  return 1;
}

int32_t failing_wall_values(const FACE_W*, const double*, const void*, double*, int32_t) { return 0; }

// Brick (0, 0, 0) of a 2 x 1 x 1 mesh of unit bricks; its fluid cv lies on
// the side x + y + z > cut of the wall face (normal towards the fluid).
class CutCell : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.box[1] = 2.0;
    setup.level = 1;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    brick_ = testsupport::box_brick(0, 0, 0);
    cv_.brick = brick_;
    cv_.number = 0;
    cv_.partial = 0;
    cv_.n_fw = 1;
    cv_.fw = &facePointer_;
    face_.type = 0;
    face_.r_cv = &cv_;
    for (int k = 0; k < 3; ++k) face_.normal[k] = 1.0 / std::sqrt(3.0);
    set_cut(0.5);
    boundWall_ = WallPointValues;
    boundCell_ = CellPointValues;
    WallPointValues = wall_values;
    CellPointValues = cell_values;
    WallPoints.clear();
  }
  void TearDown() override {
    // The library's own bindings come back for the tests after this one.
    WallPointValues = boundWall_;
    CellPointValues = boundCell_;
    PartCvFluid = nullptr;
    NF_pid = 0;
    testsupport::free_box_mesh();
  }
  // The plane x + y + z = cut; the cv's centre is the fluid part's centroid.
  void set_cut(double cut) {
    for (int k = 0; k < 3; ++k) face_.crd[k] = cut / 3.0;
    const double corner = cut * cut * cut / 6.0;  // the cut-off tetrahedron
    const double volume = 1.0 - corner;
    partial_[0] = volume;
    for (int k = 1; k < 4; ++k) partial_[k] = (0.5 - corner * cut / 4.0) / volume;
    PartCvFluid = partial_;
    NF_pid = 1;
  }
  double interpolate(const double p[3], int32_t* answer, int32_t count = 1) {
    double values[2] = {0, 0};
    *answer = wall_interpolate(&cv_, p, values, count, nullptr);
    return values[count - 1];
  }

  wall_point_values_fn boundWall_ = nullptr;
  cell_point_values_fn boundCell_ = nullptr;
  BRICK* brick_ = nullptr;
  CV cv_{};
  FACE_W face_{};
  FACE_W* facePointer_ = &face_;
  double partial_[4];
};

TEST_F(CutCell, LinearFieldIsExactInTheFluidPart) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int32_t tried = 0;
  while (tried < 400) {
    const double p[3] = {unit(random), unit(random), unit(random)};
    if (p[0] + p[1] + p[2] < 0.51) continue;
    ++tried;
    int32_t answer = 0;
    const double v = interpolate(p, &answer, 2);
    ASSERT_EQ(answer, 1) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_NEAR(v, 2.0 * linear(p), 1e-10);
  }
  EXPECT_FALSE(WallPoints.empty());  // the wall's own values took part
}

// Beyond the wall the weights are scaled back to the base: the value is
// that of the wall point on the ray from the cv's centre.
TEST_F(CutCell, PointBeyondTheWallTakesTheWallPointOnTheRay) {
  const double p[3] = {0.05, 0.1, 0.15};
  int32_t answer = 0;
  const double v = interpolate(p, &answer);
  ASSERT_EQ(answer, 1);
  const double* apex = partial_ + 1;
  const double t = (0.5 - 3 * apex[0]) / (p[0] + p[1] + p[2] - 3 * apex[0]);
  double w[3];
  for (int k = 0; k < 3; ++k) w[k] = apex[k] + t * (p[k] - apex[k]);
  EXPECT_NEAR(v, linear(w), 1e-10);
}

TEST_F(CutCell, FailedWallValuesFallBackToTheCellAndUnboundValuesFail) {
  WallPointValues = failing_wall_values;
  const double p[3] = {0.3, 0.3, 0.2};
  int32_t answer = 0;
  EXPECT_NEAR(interpolate(p, &answer), linear(p), 1e-10);
  EXPECT_EQ(answer, 1);
  CellPointValues = nullptr;
  interpolate(p, &answer);
  EXPECT_EQ(answer, 0);
}

// With a refined neighbour across side 1 (x = 1), a wall polygon that runs
// along that side gets vertices on the side's midlines, and the wall is
// evaluated there too. Here the fluid is the part x + y + z < 1.8.
TEST_F(CutCell, RefinedNeighbourAddsMidlineVerticesOnTheSharedSide) {
  ASSERT_TRUE(testsupport::refine(testsupport::box_brick(1, 0, 0)));
  for (int k = 0; k < 3; ++k) {
    face_.normal[k] = -1.0 / std::sqrt(3.0);
    face_.crd[k] = 0.6;
    partial_[1 + k] = 0.45;
  }
  std::mt19937 random(777);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  bool midline = false;
  for (int tried = 0; tried < 300;) {
    const double p[3] = {unit(random), unit(random), unit(random)};
    if (p[0] + p[1] + p[2] > 1.79) continue;
    ++tried;
    int32_t answer = 0;
    const double v = interpolate(p, &answer);
    ASSERT_EQ(answer, 1) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_NEAR(v, linear(p), 1e-10);
  }
  for (const auto& w : WallPoints) midline = midline || (w[0] == 1.0 && (w[1] == 0.5 || w[2] == 0.5));
  EXPECT_TRUE(midline);
}

TEST_F(CutCell, CutPolygonLiesOnTheCellEdgesWithCornersOnTheFluidSide) {
  double box[6];
  brick_->get_bounds(box);
  int32_t flags[8];
  const std::vector<SCutVertex> cut = wface_cut_polygon(&face_, box, flags);
  ASSERT_EQ(cut.size(), 3u);
  std::vector<int32_t> edges;
  for (const SCutVertex& v : cut) {
    edges.push_back(v.edge);
    EXPECT_NEAR(v.point[0] + v.point[1] + v.point[2], 0.5, 1e-15);
  }
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges, (std::vector<int32_t>{0, 4, 8}));  // the three edges from corner 0
  EXPECT_EQ(flags[0], 0);
  for (int c = 1; c < 8; ++c) EXPECT_EQ(flags[c], 1) << c;
}

}  // namespace
