// Face-averaged momentum over box cells with a scripted interpolation
// stencil: each a-face carries the mean of its two cells' momenta times its
// area.
#include "solver/core/flow/c_face_aver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_face_aver.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_subdom.h"

namespace {

bool mean_of_two(const FACE_A*, int, const CV*, const CV*, double area, SFaceStencil* out) {
  *out = SFaceStencil{0, nullptr, nullptr, 0.5 * area, 0.5 * area};
  return true;
}

// Cell 0 has a wall of area 2 facing x.
bool wall_in_cell_zero(const CV* cell, double* area, double normal[3]) {
  if (cell->id != 0) return false;
  *area = 2.0;
  normal[0] = 1.0;
  normal[1] = normal[2] = 0.0;
  return true;
}

class FaceAver : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 1;
    setup.n[1] = 3;
    setup.n[2] = 2;
    cells_ = std::make_unique<coretest::BoxCells>(setup);
    CellTable = pFCV;
    nCellTable = nFCV;
    for (int32_t i = 0; i < nCellTable; ++i)
      for (int a = 0; a < 3; ++a) CellTable[i]->U[1 + a] = 10.0 * (a + 1) + i;
    for (auto& column : out_) column.assign(size_t(nCellTable), -1.0);
    CurrentIteration = 5;
    Flag_ReMeshering = 0;
    FaceMomentumStencil = mean_of_two;
    CellWallRecord = nullptr;
  }
  void TearDown() override {
    CellTable = nullptr;
    nCellTable = 0;
    CurrentIteration = 0;
    Flag_ReMeshering = 0;  // would make every later step a set-up step
    FaceMomentumStencil = nullptr;
    CellWallRecord = nullptr;
  }
  int Run(int regionTest) {
    double* out[3] = {out_[0].data(), out_[1].data(), out_[2].data()};
    return calc_U_face_aver(regionTest, out);
  }
  double M(int32_t i, int a) const { return CellTable[i]->U[1 + a]; }

  std::unique_ptr<coretest::BoxCells> cells_;
  std::vector<double> out_[3];
};

TEST_F(FaceAver, BeforeTheFirstStepAndWhileRemeshingCellsKeepTheirMomentum) {
  for (int state : {0, 1}) {
    CurrentIteration = state == 0 ? 0 : 7;
    Flag_ReMeshering = state;
    ASSERT_EQ(Run(0), 1);
    for (int32_t i = 0; i < nCellTable; ++i)
      for (int a = 0; a < 3; ++a) EXPECT_EQ(out_[a][size_t(i)], M(i, a));
  }
}

// Cells (y, z) = (j, k) at position j + 3k. Along x there are no a-faces.
TEST_F(FaceAver, AreaWeightedMeansOfTheFaceValues) {
  ASSERT_EQ(Run(0), 1);
  for (int32_t i = 0; i < nCellTable; ++i) EXPECT_EQ(out_[0][size_t(i)], M(i, 0));
  // Cell 1 (y = 1) has y-faces to cells 0 and 2: the mean of the face means.
  EXPECT_DOUBLE_EQ(out_[1][1], 0.5 * ((M(0, 1) + M(1, 1)) / 2 + (M(1, 1) + M(2, 1)) / 2));
  // Cell 0 has one y-face (to cell 1) and one z-face (to cell 3).
  EXPECT_DOUBLE_EQ(out_[1][0], (M(0, 1) + M(1, 1)) / 2);
  EXPECT_DOUBLE_EQ(out_[2][0], (M(0, 2) + M(3, 2)) / 2);
  const std::vector<double> first[3] = {out_[0], out_[1], out_[2]};
  ASSERT_EQ(Run(0), 1);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(out_[a], first[a]);
}

// A wall normal to x: on x the tangential part is 0, weighted by the wall's
// area; y and z see nothing of it.
TEST_F(FaceAver, AWallAddsItsTangentialShareOnItsOwnAxis) {
  ASSERT_EQ(Run(0), 1);
  const std::vector<double> plain[3] = {out_[0], out_[1], out_[2]};
  CellWallRecord = wall_in_cell_zero;
  ASSERT_EQ(Run(0), 1);
  EXPECT_EQ(out_[0][0], 0.0);  // no x-faces: only the wall's zero tangential part
  EXPECT_EQ(out_[1][0], plain[1][0]);
  EXPECT_EQ(out_[2][0], plain[2][0]);
  for (int32_t i = 1; i < nCellTable; ++i) EXPECT_EQ(out_[0][size_t(i)], plain[0][size_t(i)]);
}

// The upper layer (z = 1, positions 3 to 5) is a second region. A setting
// of 1 excludes a region; 0 and any other value take part.
TEST_F(FaceAver, ARegionSetToOneKeepsItsMomentumWhileOthersAverage) {
  SUBDOMAIN upper = cells_->record(0);
  for (int32_t i = 3; i < 6; ++i) CellTable[i]->subdomain = &upper;
  ASSERT_EQ(Run(0), 1);
  const std::vector<double> averaged[3] = {out_[0], out_[1], out_[2]};
  for (int32_t setting : {0, 2, -1}) {
    SCOPED_TRACE(setting);
    upper.face_averaging = setting;
    ASSERT_EQ(Run(1), 1);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(out_[a], averaged[a]);
  }
  upper.face_averaging = 1;
  ASSERT_EQ(Run(1), 1);
  for (int32_t i = 0; i < nCellTable; ++i) {
    SCOPED_TRACE(i);
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(out_[a][size_t(i)], i >= 3 ? M(i, a) : averaged[a][size_t(i)]);
  }
  EXPECT_NE(out_[1][0], M(0, 1));  // the lower region is still averaged
  ASSERT_EQ(Run(0), 1);             // without the region test every cell averages
  for (int a = 0; a < 3; ++a) EXPECT_EQ(out_[a], averaged[a]);
  for (int32_t i = 3; i < 6; ++i) CellTable[i]->subdomain = &cells_->record(0);
}

TEST_F(FaceAver, WithoutTheStencilsNothingIsComputed) {
  FaceMomentumStencil = nullptr;
  EXPECT_EQ(Run(0), 0);
  EXPECT_EQ(out_[1][1], -1.0);
}

// The flow numerics' own stencil and wall record, bound as at run start,
// on box cells of density 1.2 between real walls.
class BoundFaceAver : public ::testing::Test {
 protected:
  void Build(const coretest::SBoxCellsSetup& setup, const double velocity[3]) {
    cells_ = std::make_unique<coretest::BoxCells>(setup);
    CellTable = pFCV;
    nCellTable = nFCV;
    nCV = nFCV;
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->U[4] = 1.2;
      for (int a = 0; a < 3; ++a) pFCV[i]->U[1 + a] = 1.2 * velocity[a];
    }
    CurrentIteration = 5;
    Flag_ReMeshering = 0;
    bind_face_averaging(face_momentum_stencil, cell_wall_record);
  }
  void TearDown() override {
    FreeDepositoryArrays();
    bind_face_averaging(nullptr, nullptr);
    face_aver_bind_routine(nullptr);
    CellTable = nullptr;
    nCellTable = 0;
    nCV = 0;
    CurrentIteration = 0;
  }
  double M(int32_t i, int a) const { return pFCV[i]->U[1 + a]; }

  std::unique_ptr<coretest::BoxCells> cells_;
};

// A row of six cells along x with walls on every side: the cells with two
// cells upstream on both sides see the plain interpolation, whose weights
// add up to one, so their averages are their own momentum. The averages
// come through the results library as at the end of a run.
TEST_F(BoundFaceAver, UniformFlowAveragesToTheCellsMomentumThroughTheResults) {
  coretest::SBoxCellsSetup setup;
  setup.n[0] = 6;
  setup.n[1] = 3;
  const double velocity[3] = {2.0, 0.0, 0.0};
  Build(setup, velocity);
  ASSERT_EQ(ComputeFaceAveraged(), 1);
  ASSERT_EQ(face_aver_state, FACE_AVER_COMPUTED);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t x : {2, 3}) {
      const int32_t i = cells_->cell(x, j, 0)->id;
      EXPECT_NEAR(depository_arrays[0][i], M(i, 0), 1e-12) << x << " " << j;
      EXPECT_NEAR(depository_arrays[1][i], 0.0, 1e-12) << x << " " << j;
      EXPECT_NEAR(depository_arrays[2][i], 0.0, 1e-12) << x << " " << j;
    }
}

// One cell with walls only across x (y and z periodic, no neighbours):
// no a-faces, so the wall alone decides x, where only the tangential part,
// zero, is left; y and z keep the cell's momentum.
TEST_F(BoundFaceAver, ACellAtAWallKeepsOnlyTheTangentialPart) {
  coretest::SBoxCellsSetup setup;
  setup.periodic[1] = setup.periodic[2] = 1;
  const double velocity[3] = {1.0, 2.0, 3.0};
  Build(setup, velocity);
  double area = 0.0, normal[3] = {0.0, 0.0, 0.0};
  ASSERT_TRUE(cell_wall_record(pFCV[0], &area, normal));
  EXPECT_DOUBLE_EQ(area, 1.0);
  EXPECT_DOUBLE_EQ(std::fabs(normal[0]), 1.0);
  std::vector<double> out[3];
  for (auto& column : out) column.assign(1, -1.0);
  double* arrays[3] = {out[0].data(), out[1].data(), out[2].data()};
  face_average_cells(0, arrays);
  EXPECT_NEAR(out[0][0], 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(out[1][0], M(0, 1));
  EXPECT_DOUBLE_EQ(out[2][0], M(0, 2));
}

// Arrays shorter than the cell table are not written past their end:
// the cells' own momentum goes into them.
TEST_F(BoundFaceAver, ArraysShorterThanTheCellTableGetTheCellsMomentum) {
  coretest::SBoxCellsSetup setup;
  setup.n[0] = 4;
  const double velocity[3] = {1.0, 2.0, 3.0};
  Build(setup, velocity);
  nCV = 2;
  std::vector<double> out[3];
  for (auto& column : out) column.assign(3, -1.0);
  double* arrays[3] = {out[0].data(), out[1].data(), out[2].data()};
  face_average_cells(0, arrays);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(out[a][0], M(0, a));
    EXPECT_EQ(out[a][1], M(1, a));
    EXPECT_EQ(out[a][2], -1.0);
  }
}

}  // namespace
