// The field across an adaptation: kept, refined, merged (volume-weighted)
// and averaged cells.
#include "solver/core/loop/3d_trans_par.h"

#include <gtest/gtest.h>

#include "solver/core/air_cells_fixture.h"
#include "solver/core/leaf_cells.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

class TransParTest : public coretest::AdaptTest {
 protected:
  void expect_values(BRICK* b, double first) {
    const CV* cv = cells_->cell_of(b);
    ASSERT_NE(cv->U, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cv->U[i], first + i) << "value " << i;
  }
  // The three cells of a row; the middle one differs from its neighbours' mean.
  void fill_row(double a, double b, double c) {
    const double v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) coretest::LeafCells::fill(cells_->cell_of(box_brick(i, 0, 0)), v[i]);
  }
  bool logged(const char* text) const { return log_text().find(text) != std::string::npos; }
  // Two bricks holding 5 and 9; the field is kept, the first brick split
  // and the cells made again.
  void RefineFirstOfTwo() {
    Build(2);
    coretest::LeafCells::fill(cells_->cell_of(box_brick(0, 0, 0)), 5.0);
    coretest::LeafCells::fill(cells_->cell_of(box_brick(1, 0, 0)), 9.0);
    MemorizeParamsField();
    split(box_brick(0, 0, 0));
    cells_->Rebuild();
  }
};

TEST_F(TransParTest, UnchangedMeshKeepsEveryCell) {
  Build(2);
  coretest::LeafCells::fill(cells_->cell_of(box_brick(0, 0, 0)), 10.0);
  coretest::LeafCells::fill(cells_->cell_of(box_brick(1, 0, 0)), 20.0);
  MemorizeParamsField();
  EXPECT_EQ(cells_->cell_of(box_brick(0, 0, 0))->U, nullptr);  // the snapshot owns the values now
  cells_->Rebuild();
  TransferParamsField();
  expect_values(box_brick(0, 0, 0), 10.0);
  expect_values(box_brick(1, 0, 0), 20.0);
  EXPECT_TRUE(logged("\t\t2 CVs remains the same\n"));
  EXPECT_FALSE(logged("Avereging"));
  EXPECT_TRUE(logged("\tOld fluid subdom 0 is treated as the ancestor of the new subdom 0\n"));
}

TEST_F(TransParTest, ChildrenOfARefinedBrickTakeTheParentsState) {
  RefineFirstOfTwo();
  TransferParamsField();
  for (int c = 0; c < 8; ++c) expect_values(&box_brick(0, 0, 0)->next[c], 5.0);
  expect_values(box_brick(1, 0, 0), 9.0);
  EXPECT_TRUE(logged("\t\t1 CVs remains the same\n\t\t8 Cvs is a result of the refinement\n"));
}

TEST_F(TransParTest, MergedBrickTakesTheVolumeWeightedMean) {
  Build(1);
  split(box_brick(0, 0, 0));
  cells_->Rebuild();
  for (int c = 0; c < 8; ++c) coretest::LeafCells::fill(cells_->cell_of(&box_brick(0, 0, 0)->next[c]), 10.0 * c);
  MemorizeParamsField();
  // Cut cells of unequal volume: old cell c holds (c + 1) units.
  for (int c = 0; c < 8; ++c) MeshAdaptStatus.m_volumes[c] = c + 1.0;
  BRICK* p = box_brick(0, 0, 0);
  merge(p);
  cells_->Rebuild();
  TransferParamsField();
  // sum (c + 1) 10 c / sum (c + 1) = 1680 / 36; the plain mean would be 35.
  expect_values(p, 1680.0 / 36.0);
  EXPECT_TRUE(logged("\t\t1 CVs is a result of the concatenation\n"));
}

TEST_F(TransParTest, UnrelatedCellIsAveragedFromItsNeighbours) {
  Build(3);
  fill_row(10.0, 50.0, 30.0);
  MemorizeParamsField();
  cells_->Rebuild();
  // The middle cell now lies in another geometry: no old cell matches it.
  CV_geom = static_cast<int32_t*>(m_calloc(3, sizeof(int32_t), mem__3d_brick__CV_geom));
  CV_geom[1] = 1;
  TransferParamsField();
  m_free(&CV_geom);
  expect_values(box_brick(1, 0, 0), 20.0);
  EXPECT_TRUE(logged("\tThe parameters field is not defined in 1 bricks. Avereging...\n\tStep 1\n"
                     "\t\t1 CVs averaged,   0 CVs remains\n\tOK\nOK\n"));
}

TEST_F(TransParTest, SolidAncestorGivesAFluidCellNothing) {
  Build(3);
  fill_row(10.0, 50.0, 30.0);
  cells_->cell_of(box_brick(1, 0, 0))->flags = CV_SOLID;
  MemorizeParamsField();
  cells_->Rebuild();
  TransferParamsField();
  expect_values(box_brick(1, 0, 0), 20.0);  // from its fluid neighbours
  EXPECT_TRUE(logged("\t\t1 CV's subdomains can not be found\n"));
}

// Cells that the tree cannot relate (their geometry index matches no old
// cell) go to the cell matcher, here a fake that pairs only the first
// child of the refined brick and one pair outside the old cells; the
// other children take their sibling's ancestor across their faces, and
// the unchanged brick whose cells disagree counts as a failed try.
class MatchedCells : public TransParTest {
 protected:
  static bool match_first_child(const BRICK* leaf, const SOldBrick&, std::vector<SCellPair>* pairs) {
    const BRICK* parent = box_brick(0, 0, 0);
    if (leaf == &parent->next[0]) pairs->push_back({0, 0});
    if (leaf == &parent->next[7]) pairs->push_back({0, 3});
    return !pairs->empty();
  }
  void TearDown() override {
    MatchCells = match_cells_with_anatomizer;
    m_free(&CV_geom);
    TransParTest::TearDown();
  }
};

TEST_F(MatchedCells, SiblingsAndTheMatcherRelateWhatTheTreeCannot) {
  RefineFirstOfTwo();
  CV_geom = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(nCV_fluid), sizeof(int32_t), mem__3d_brick__CV_geom));
  for (int32_t c = 0; c < nCV_fluid; ++c) CV_geom[c] = 5;
  I_arr[8] = 1;
  MatchCells = match_first_child;
  TransferParamsField();
  for (int c = 0; c < 8; ++c) expect_values(&box_brick(0, 0, 0)->next[c], 5.0);
  EXPECT_TRUE(logged("ERROR: source/SOLVER/solver/3d_trans_par(263)\n"));
  EXPECT_TRUE(logged("\t7 cv's is a result of refinement and can not be determined by ribs\n"
                     "\t\t(7 cv's successfully determined by neighbours)\n"));
  EXPECT_TRUE(logged("\t1 tries to solve geomatry failed\n"));
  EXPECT_TRUE(logged("\t\t8 Cvs is a result of the refinement\n"));
  expect_values(box_brick(1, 0, 0), 5.0);  // averaged from its only neighbours
}

// Two cells of air that no old cell matches and whose neighbours have no
// values either: the averaging gets nowhere and both take the initial data.
class InsulatedCells : public coretest::AirCells {
 protected:
  void SetUp() override {
    AirCells::SetUp();
    cells_->record(0).n_total = cells_->record(0).n_copied = values_per_cell_;
    CInitialData& d = *g_pProjectData->initialData;
    d.thermoChoice = kGivenPressureTemperature;
    d.AddParam(new intaketest::Param(0, 0, 101325.0));
    d.AddParam(new intaketest::Param(1, 0, 293.2));
    CV_arr = static_cast<CV**>(m_calloc(2, sizeof(CV*), mem__3d_brick__CV_arr));
    CV_arr[0] = cells_->cell(0, 0, 0);
    CV_arr[1] = cells_->cell(1, 0, 0);
    nCV_fluid = 2;
  }
  void TearDown() override {
    MeshAdaptStatus.Free();
    m_free(&CV_geom);
    m_free(&CV_arr);
    nCV_fluid = 0;
    AirCells::TearDown();
  }
};

TEST_F(InsulatedCells, TakeTheInitialData) {
  for (int i = 0; i < 2; ++i) CV_arr[i]->U[4] = 7.0;
  MemorizeParamsField();
  CV_geom = static_cast<int32_t*>(m_calloc(2, sizeof(int32_t), mem__3d_brick__CV_geom));
  CV_geom[0] = CV_geom[1] = 1;  // both cells now lie in another geometry
  TransferParamsField();
  const double rho = 101325.0 * coretest::kAirMolarMass / (8.3144 * 293.2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(CV_arr[i]->U, nullptr);
    EXPECT_NEAR(CV_arr[i]->U[4], rho, 1e-9 * rho) << i;
  }
}

}  // namespace
