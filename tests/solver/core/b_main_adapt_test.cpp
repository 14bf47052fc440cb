// The phases of the in-run mesh change on a row of box bricks with leaf
// cells: the field is memorised, the mesh merged or split, the cells made
// again and the field transferred; and the failures that end the run.
#include "solver/core/b_main_adapt.h"

#include <gtest/gtest.h>

#include <string>

#include "common/results/b_io_2005.h"
#include "common/services/c_terminal.h"
#include "solver/core/3d_ref_unref_slv.h"
#include "solver/core/3d_trans_par.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/b_main.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_matrix.h"
#include "solver/core/ff_mg_free_mem.h"
#include "solver/core/leaf_cells.h"
#include "solver/core/numbered_box.h"
#include "solver/dll/s_global.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

class MeshChangeTest : public coretest::AdaptTest {
 protected:
  // Three fluid bricks in a row holding 10, 20 and 30 (and the following
  // values); every indicator unset.
  void BuildRow() {
    Build(3);
    for (int i = 0; i < 3; ++i) {
      box_brick(i, 0, 0)->state = BRICK_FLUID;
      coretest::LeafCells::fill(cells_->cell_of(box_brick(i, 0, 0)), 10.0 * (i + 1));
    }
    I_arr[47] = 1;
    AdaptationCycleCount = 1;
    RefinementThreshold = 1.0;
    UnrefinementThreshold = 0.5;
    reset_refinement_indicators();
    count_cells();
  }
  void TearDown() override {
    I_arr[47] = 0;
    FluidFluidInterface = 0;
    AdaptTest::TearDown();
  }
  // The new cells get the field of the old ones.
  void Transfer() {
    cells_->Rebuild();
    TransferParamsField();
  }
  double first_value(BRICK* b) { return cells_->cell_of(b)->U[0]; }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

TEST_F(MeshChangeTest, RefinedLeafGivesItsStateToItsChildren) {
  BuildRow();
  box_brick(1, 0, 0)->criterion = 3.0;
  memorize_old_field();
  unrefine_phase();
  flow_refine_phase(-1);
  EXPECT_EQ(TotalCellCount, 3 + 7);
  EXPECT_TRUE(logged("\n/-----------------------------------------------------------/\nFlow Refinement.\n"
                     "Cells: Total=10,  Gas=10,  Solid=0, Partial+Irregular=0 / Irregular=0\n"));
  BRICK* parent = box_brick(1, 0, 0);
  ASSERT_NE(parent->next, nullptr);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(parent->next[c].criterion, -1.0) << "indicators reset after the split";
  Transfer();
  for (int c = 0; c < 8; ++c) EXPECT_DOUBLE_EQ(first_value(&parent->next[c]), 20.0) << "child " << c;
  EXPECT_DOUBLE_EQ(first_value(box_brick(0, 0, 0)), 10.0);
  EXPECT_TRUE(logged("\t\t2 CVs remains the same\n\t\t8 Cvs is a result of the refinement\n"));
}

TEST_F(MeshChangeTest, LaterMergeTakesTheVolumeWeightedMean) {
  BuildRow();
  box_brick(1, 0, 0)->criterion = 3.0;
  memorize_old_field();
  flow_refine_phase(-1);
  Transfer();
  BRICK* parent = box_brick(1, 0, 0);
  for (int c = 0; c < 8; ++c) coretest::LeafCells::fill(cells_->cell_of(&parent->next[c]), 8.0 * c);
  count_cells();
  for (int c = 0; c < 8; ++c) parent->next[c].criterion = 0.1;
  parent->criterion = 0.2;
  memorize_old_field();
  unrefine_phase();
  EXPECT_EQ(TotalCellCount, 3);
  EXPECT_TRUE(logged("Unrefinemnt.\nCells: Total=3,"));
  Transfer();
  EXPECT_DOUBLE_EQ(first_value(parent), 28.0);  // equal children: the mean of 0, 8, ..., 56
  EXPECT_TRUE(logged("\t\t1 CVs is a result of the concatenation\n"));
}

TEST_F(MeshChangeTest, NothingToChangeKeepsEveryCell) {
  BuildRow();
  memorize_old_field();
  unrefine_phase();
  flow_refine_phase(-1);
  Transfer();
  EXPECT_EQ(TotalCellCount, 3);
  EXPECT_TRUE(logged("\t\t3 CVs remains the same\n"));
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(first_value(box_brick(i, 0, 0)), 10.0 * (i + 1));
}

TEST_F(MeshChangeTest, BudgetLimitsTheSplits) {
  BuildRow();
  box_brick(0, 0, 0)->criterion = 2.0;
  box_brick(2, 0, 0)->criterion = 3.0;
  flow_refine_phase(TotalCellCount + 1);
  EXPECT_EQ(TotalCellCount, 3 + 7);
  EXPECT_EQ(box_brick(0, 0, 0)->next, nullptr);
  EXPECT_NE(box_brick(2, 0, 0)->next, nullptr);
}

TEST_F(MeshChangeTest, RingsThatCannotBeBuiltEndTheRun) {
  BuildRow();
  FluidFluidInterface = 1;  // but no fluid/fluid face in the mesh
  EXPECT_EQ(rebuild_rings(), 0);
  EXPECT_TRUE(logged("WARNING! Can't resolve fluid/fluid interface No fluid/fluid faces.\n"));
}

TEST_F(MeshChangeTest, ConditionsWithoutGeometryDatabaseEndTheRunWithALine) {
  BuildRow();
  ASSERT_EQ(g_pGeometryDb, nullptr);
  EXPECT_EQ(collect_conditions_on_new_mesh(), 0);
  EXPECT_TRUE(logged("Redistribute Volumetric Material Conditions..."));
  EXPECT_TRUE(logged("the geometry database cannot be loaded\n"));
}

// The release of the old mesh takes the solver arrays and the multigrid
// levels with it, so that no later set-up or solve reads levels of cells
// that are gone, and tells the next step that the mesh changed.
class MeshReleaseTest : public testsupport::LogTest {};

TEST_F(MeshReleaseTest, TheMultigridLevelsGoWithTheOldMesh) {
  coretest::NumberedBox box(4, 4, 4);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(MG_setup_fluid(), 1);
  const int8_t finest = lmgFinest;
  ASSERT_NE(mg_fluid.jas[finest - 1], nullptr);
  // The box's subdomain records are its own, not the allocator's.
  SUBDOMAIN* records = Subdom;
  const int32_t count = nSubdom;
  Subdom = nullptr;
  nSubdom = 0;
  Flag_ReMeshering = 0;
  EXPECT_EQ(release_old_mesh_data(), 1);
  Subdom = records;
  nSubdom = count;
  EXPECT_EQ(Flag_ReMeshering, 1) << "the next step must know the mesh changed";
  Flag_ReMeshering = 0;
  EXPECT_EQ(pFCV, nullptr);
  EXPECT_EQ(mga_par, nullptr);
  EXPECT_EQ(mg_level_state[MG_FLAG_FLUID], 0);
  EXPECT_EQ(mg_fluid.jas[finest - 1], nullptr);
  free_kB_kDB();
}

}  // namespace
