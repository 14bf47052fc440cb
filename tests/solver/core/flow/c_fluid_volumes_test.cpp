// Fluid volumes on box meshes of unit cells: boxes grow around blocked
// cells and skip the outer layer, small boxes are left out, and rays jump
// through the boxes to the leaf where they leave them.
#include "solver/core/flow/c_fluid_volumes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/box_cells.h"
#include "solver/core/refined_cells.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

class FluidVolumesTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    volumes_.Release();
    rad_face_list = nullptr;
    m_alloc_fail_after(-1);
    cells_.reset();
    LogTest::TearDown();
  }
  void Box(int32_t n, std::vector<coretest::SInnerWall> walls = {}) {
    SBoxCellsSetup s;
    s.n[0] = s.n[1] = s.n[2] = n;
    s.inner = std::move(walls);
    cells_.reset();  // one box mesh at a time
    cells_ = std::make_unique<BoxCells>(s);
    fluid_without_geometry();
  }
  // The fixture's cells have no geometry index: let them be fluid.
  static void fluid_without_geometry() { Geometries.default_type = 0; }
  // Every cell of every box is free of blocked cells.
  void ExpectBoxesClear() {
    for (int32_t v = 1; v <= volumes_.count(); ++v) {
      const SFluidVolume& b = volumes_.volume(v);
      for (int32_t i = b.lo[0]; i <= b.hi[0]; ++i)
        for (int32_t j = b.lo[1]; j <= b.hi[1]; ++j)
          for (int32_t k = b.lo[2]; k <= b.hi[2]; ++k)
            EXPECT_GT(volumes_.marker(i, j, k), 0) << v << ": " << i << "," << j << "," << k;
    }
  }

  std::unique_ptr<BoxCells> cells_;
  CFluidVolumes volumes_;
};

TEST_F(FluidVolumesTest, OneBoxFillsTheInterior) {
  Box(7);
  ASSERT_EQ(volumes_.Collect(), 1);
  EXPECT_EQ(volumes_.count(), 1);
  const SFluidVolume& b = volumes_.volume(1);
  EXPECT_EQ((std::vector<int32_t>{b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]}),
            (std::vector<int32_t>{1, 1, 1, 5, 5, 5}));
  EXPECT_EQ(b.size, 124);
  EXPECT_EQ(volumes_.marker(0, 3, 3), CFluidVolumes::kBlocked);
  EXPECT_NE(log_text().find("Collecting fluid volumes... 1 volumes. OK(CPU="), std::string::npos);
}

// A cell the radiation model lists blocks its base cell; the boxes grow
// around it and may overlap, keeping the first index.
TEST_F(FluidVolumesTest, ListedCellIsNeverInABox) {
  Box(7, {{3 + 7 * (3 + 7 * 3), 0, 1, 0}});
  std::vector<int32_t> listed(static_cast<size_t>(nFw_total), -1);
  listed[0] = 5;
  rad_face_list = listed.data();
  ASSERT_EQ(volumes_.Collect(), 1);
  EXPECT_GE(volumes_.count(), 2);
  EXPECT_EQ(volumes_.marker(3, 3, 3), CFluidVolumes::kBlocked);
  EXPECT_EQ(volumes_.marker(1, 1, 1), 1);
  ExpectBoxesClear();
}

// The first box grows from the cell farthest from the walls.
TEST_F(FluidVolumesTest, SeedsTakeTheLargestWallDistanceFirst) {
  Box(7, {{3 + 7 * (3 + 7 * 3), 0, 1, 0}});
  std::vector<int32_t> listed(static_cast<size_t>(nFw_total), -1);
  listed[0] = 5;
  rad_face_list = listed.data();
  std::vector<double> distance(343, 1.0);
  distance[5 + 7 * (5 + 7 * 5)] = 2.0;
  wall_dist = distance.data();
  nCV = 343;
  ASSERT_EQ(volumes_.Collect(), 1);
  wall_dist = nullptr;
  nCV = 0;
  EXPECT_EQ(volumes_.marker(5, 5, 5), 1);
  const SFluidVolume& b = volumes_.volume(1);
  EXPECT_EQ((std::vector<int32_t>{b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]}),
            (std::vector<int32_t>{1, 1, 4, 5, 5, 5}));
  ExpectBoxesClear();
}

TEST_F(FluidVolumesTest, SmallOrMissingInteriorsMakeNoVolume) {
  const struct {
    int32_t n;
    int32_t marker;  // of cell (1, 1, 1)
  } cases[] = {{4, CFluidVolumes::kLeftOut}, {2, CFluidVolumes::kBlocked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Box(c.n);
    ASSERT_EQ(volumes_.Collect(), 1);
    EXPECT_EQ(volumes_.count(), 0);
    EXPECT_EQ(volumes_.marker(1, 1, 1), c.marker);
    volumes_.Release();
  }
}

TEST_F(FluidVolumesTest, RaysLeaveWhereTheBoxEnds) {
  Box(7);
  ASSERT_EQ(volumes_.Collect(), 1);
  const int8_t pull[3] = {-1, -1, -1};
  struct {
    double d[3];
    int32_t leaf[3];
    double p[3];
  } const cases[] = {
      {{1, 0, 0}, {6, 2, 2}, {6, 2.5, 2.5}},
      {{1, 1, 0.5}, {6, 6, 4}, {6, 6, 4.25}},
      {{0, -1, 0}, {2, 0, 2}, {2.5, 1, 2.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d[0] + 10 * c.d[1]);
    const int32_t cell[3] = {2, 2, 2};
    double p[3] = {2.5, 2.5, 2.5};
    EXPECT_EQ(volumes_.WalkRay(cell, p, c.d, pull), base_brick(c.leaf[0], c.leaf[1], c.leaf[2]));
    for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(p[a], c.p[a]);
  }
  const int32_t outer[3] = {0, 3, 3};
  double p[3] = {0.5, 3.5, 3.5};
  const double d[3] = {1, 0, 0};
  EXPECT_EQ(volumes_.WalkRay(outer, p, d, pull), nullptr);
}

// A refined brick beyond the box: the leaf on the entering side that holds
// the point.
TEST_F(FluidVolumesTest, RayDescendsIntoARefinedBrick) {
  const int32_t n[3] = {7, 7, 7};
  coretest::RefinedCells cells(n, {{6, 2, 2}});
  fluid_without_geometry();
  ASSERT_EQ(volumes_.Collect(), 1);
  const int32_t cell[3] = {4, 4, 4};  // finest level: base cell (2, 2, 2)
  double p[3] = {2.5, 2.4, 2.7};
  const double d[3] = {1, 0, 0};
  const int8_t pull[3] = {-1, -1, -1};
  EXPECT_EQ(volumes_.WalkRay(cell, p, d, pull), &base_brick(6, 2, 2)->next[4]);
  volumes_.Release();
}

TEST_F(FluidVolumesTest, FailedMarkingLeavesADirtyObject) {
  Box(7);
  m_alloc_fail_after(0);
  EXPECT_EQ(volumes_.Collect(), 0);
  m_alloc_fail_after(-1);
  EXPECT_NE(log_text().find("ERROR: source/SOLVER/solver/c_fluid_volumes(64)"), std::string::npos);
  const int32_t cell[3] = {2, 2, 2};
  double p[3] = {2.5, 2.5, 2.5};
  const double d[3] = {1, 0, 0};
  const int8_t pull[3] = {-1, -1, -1};
  EXPECT_EQ(volumes_.WalkRay(cell, p, d, pull), nullptr);
  EXPECT_EQ(volumes_.Collect(), 1);
}

}  // namespace
