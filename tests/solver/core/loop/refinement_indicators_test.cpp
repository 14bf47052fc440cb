// The refinement indicators of the in-run adaptation from the cells' face
// criteria: leaves accumulate their largest criterion, mergeable parents
// take their children's, and the indicators decide which leaves split.
#include <gtest/gtest.h>

#include <string>

#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/leaf_cells.h"
#include "solver/core/models/v_refinement.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

constexpr int kValues = 14;
constexpr int kSlotT = 8;

class RefinementIndicatorsTest : public coretest::AdaptTest {
 protected:
  // A row of nx unit bricks, one fluid cell each, at rest at 300 K.
  void BuildRow(int32_t nx) {
    ASSERT_TRUE(testsupport::build_unit_box_mesh(nx, 1, 1, 3));
    cells_ = std::make_unique<coretest::LeafCells>(kValues);
    cells_->record().slot_T = kSlotT;
    cells_->record().state_size = kValues;
    cells_->Rebuild();
    I_arr[47] = 2;
    AdaptationCycleCount = 1;
    RefinementThreshold = 1.0;
    UnrefinementThreshold = 0.5;
    for_cells([](CV* cv) { set(cv, 1.0, 300.0); });
    reset_refinement_indicators();
    count_cells();
  }
  void TearDown() override {
    I_arr[47] = 0;
    SolidOnlyRun = CHTRun = 0;
    a_arr[114] = 0.0;
    RefinementScales = {0.0, 0.0, 0.0};
    RefinementActive = RefinementPeriod = CurrentIteration = 0;
    AdaptTest::TearDown();
  }
  template <class Fn>
  void for_cells(Fn fn) {
    for (int32_t c = 0; c < nCV_fluid; ++c) fn(CV_arr[c]);
  }
  // Mass flux along x, temperature, density 1.
  static void set(CV* cv, double flux_x, double T) {
    for (int i = 0; i < kValues; ++i) cv->U[i] = 0.0;
    cv->U[1] = flux_x;
    cv->U[4] = 1.0;
    cv->U[kSlotT] = T;
  }
  CV* cell(int i) { return cells_->cell_of(box_brick(i, 0, 0)); }
};

TEST_F(RefinementIndicatorsTest, LeavesTakeTheirCellCriterionAndKeepTheLargest) {
  BuildRow(3);
  set(cell(0), 4.0, 300.0);
  // Face 0|1: |4 - 1| / 4 = 0.75; face 1|2: 0. Whole cells of an internal
  // run double their sum.
  ASSERT_EQ(calc_refinement_indicators(), 1);
  EXPECT_DOUBLE_EQ(box_brick(0, 0, 0)->criterion, 1.5);
  EXPECT_DOUBLE_EQ(box_brick(1, 0, 0)->criterion, 1.5);
  EXPECT_DOUBLE_EQ(box_brick(2, 0, 0)->criterion, 0.0);

  // A calmer field later does not lower what was seen.
  set(cell(0), 1.0, 300.0);
  ASSERT_EQ(calc_refinement_indicators(), 1);
  EXPECT_DOUBLE_EQ(box_brick(0, 0, 0)->criterion, 1.5);
}

TEST_F(RefinementIndicatorsTest, RunKindsChangeTheCellCriterion) {
  struct Case {
    const char* id;
    double T0;
    int32_t solid_only, external;
    double expected;  // criterion of cell 0
  } cases[] = {
      {"velocity only, doubled", 300.0, 0, 0, 1.5},
      {"external runs keep the sum", 300.0, 0, 1, 0.75},
      // region spread 10: |310 - 300| * 4 / 10 = 4 beats the velocity term
      {"temperature over the region's spread", 310.0, 0, 0, 8.0},
      {"solid-only run: nothing", 310.0, 1, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    BuildRow(2);
    set(cell(0), 4.0, c.T0);
    SolidOnlyRun = c.solid_only;
    a_arr[114] = c.external;
    ASSERT_EQ(calc_refinement_indicators(), 1);
    EXPECT_DOUBLE_EQ(box_brick(0, 0, 0)->criterion, c.expected);
    SolidOnlyRun = 0;
    a_arr[114] = 0.0;
    MeshAdaptStatus.Free();
    cells_.reset();
    testsupport::free_box_mesh();
  }
}

TEST_F(RefinementIndicatorsTest, AbsoluteScalesComeFromTheFieldSpreads) {
  BuildRow(2);
  set(cell(0), 4.0, 310.0);
  cell(0)->U[4] = 1.5;
  ASSERT_EQ(calc_refinement_indicators(), 1);
  EXPECT_DOUBLE_EQ(RefinementScales.T, 10.0);
  EXPECT_DOUBLE_EQ(RefinementScales.rho, 0.5);
  EXPECT_GT(RefinementScales.velocity, 0.0);
  ASSERT_EQ(RegionTSpread.size(), 1u);
  EXPECT_DOUBLE_EQ(RegionTSpread[0], 10.0);
}

TEST_F(RefinementIndicatorsTest, MergeableParentsTakeTheirChildrensCriterion) {
  BuildRow(2);
  split(box_brick(0, 0, 0));
  cells_->Rebuild();
  for_cells([](CV* cv) { set(cv, 1.0, 300.0); });
  BRICK* parent = box_brick(0, 0, 0);
  set(cells_->cell_of(&parent->next[0]), 4.0, 300.0);
  // Child 0 meets children 1, 2 and 4 on its upper sides: 0.75 each.
  ASSERT_EQ(calc_refinement_indicators(), 1);
  EXPECT_DOUBLE_EQ(parent->criterion, 0.75);

  // Children the solver did not make are never merged: no indicator.
  for (int c = 0; c < 8; ++c) parent->next[c].refinements = 0;
  ASSERT_EQ(calc_refinement_indicators(), 1);
  EXPECT_DOUBLE_EQ(parent->criterion, -1.0);
}

TEST_F(RefinementIndicatorsTest, IndicatorsChooseTheLeavesThatSplit) {
  BuildRow(3);
  set(cell(2), 4.0, 300.0);  // bricks 1 and 2 reach 1.5, brick 0 stays 0
  ASSERT_EQ(calc_refinement_indicators(), 1);
  ASSERT_EQ(refinement_criteria_satisfied(), 1);
  const int32_t before = TotalCellCount;
  flow_refinement();
  EXPECT_EQ(TotalCellCount, before + 14);
  EXPECT_EQ(box_brick(0, 0, 0)->next, nullptr);
  EXPECT_NE(box_brick(1, 0, 0)->next, nullptr);
  EXPECT_NE(box_brick(2, 0, 0)->next, nullptr);
}

// With a period the indicators follow the field at every iteration; the
// mesh changes only at the period's multiples.
TEST_F(RefinementIndicatorsTest, PeriodRecomputesBetweenAdaptations) {
  BuildRow(2);
  set(cell(0), 4.0, 300.0);
  RefinementActive = 1;
  RefinementPeriod = 5;
  MaxIterations = 0;
  CurrentIteration = 3;
  EXPECT_EQ(TreatMeshRefinement(), 1);
  EXPECT_DOUBLE_EQ(box_brick(0, 0, 0)->criterion, 1.5);
  EXPECT_EQ(box_brick(0, 0, 0)->next, nullptr);
  EXPECT_EQ(log_text().find("MESH Refinement"), std::string::npos);
}

// A conjugate run's solid cell takes |q / V^(1/3) * 20 / dT| from its heat
// source q = a - b T at its temperature (a unit cell, a = 8, dT = 5 gives
// 32); without conjugate heat transfer, with a small solid spread or for a
// dummy cell the criterion is 0.
TEST_F(RefinementIndicatorsTest, SolidCellsTakeTheirHeatSource) {
  struct Case {
    const char* id;
    int32_t conjugate, id_of_cell;
    double spread, b, expected;
  } cases[] = {
      {"heat source over the solid spread", 1, 0, 5.0, 0.0, 32.0},
      {"the source at the cell's temperature", 1, 0, 5.0, 0.01, 20.0},
      {"no conjugate heat transfer", 0, 0, 5.0, 0.0, 0.0},
      {"solid spread not above 0.001", 1, 0, 0.001, 0.0, 0.0},
      {"a dummy cell", 1, -1, 5.0, 0.0, 0.0},
  };
  const auto saved = FlowServices.volume_heat_law;
  static double slope = 0.0;
  FlowServices.volume_heat_law = [](const CV*, double, double* a, double* b) {
    *a = 8.0, *b = slope;
    return 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    BuildRow(1);
    CV* solid = cell(0);
    solid->flags |= CV_SOLID;
    solid->id = c.id_of_cell;
    solid->U[0] = 300.0;
    nCV_fluid = 0, nCV_solid = 1;
    CHTRun = c.conjugate;
    TsVariation = c.spread;
    slope = c.b;
    ASSERT_EQ(calc_refinement_indicators(), 1) << log_text();
    EXPECT_DOUBLE_EQ(box_brick(0, 0, 0)->criterion, c.expected);
    EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
    nCV_fluid = 1, nCV_solid = 0;
    MeshAdaptStatus.Free();
    cells_.reset();
    testsupport::free_box_mesh();
  }
  FlowServices.volume_heat_law = saved;
  TsVariation = 0.0;
}

}  // namespace
