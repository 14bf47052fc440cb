// The initial state of the cells before the first store: every fluid cell
// from the project's default state, in both value arrays, with the total
// energy in the energy slot of an incompressible run.
#include <gtest/gtest.h>

#include "solver/core/air_cells_fixture.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "common/runtime/m_alloc.h"
#include "common/mesh/3d_brick.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"

namespace {

using coretest::kAirMolarMass;

// The cells hold 16 values, with the energy in slot 5; the default state
// is air at 101325 Pa and 293.2 K.
class InitialCellStates : public coretest::AirCells {
 protected:
  void SetUp() override {
    values_per_cell_ = 16;
    AirCells::SetUp();
    SUBDOMAIN& sd = cells_->record(0);
    sd.slot_energy = 5;
    sd.n_total = 16;
    sd.n_copied = 16;
    CInitialData& d = *g_pProjectData->initialData;
    d.thermoChoice = kGivenPressureTemperature;
    d.AddParam(new intaketest::Param(0, 0, 101325.0));
    d.AddParam(new intaketest::Param(1, 0, 293.2));
  }
};

TEST_F(InitialCellStates, EveryFluidCellTakesTheDefaultStateInBothArrays) {
  ASSERT_EQ(set_initial_state(), 1);
  const double rho = 101325.0 * kAirMolarMass / (8.3144 * 293.2);
  for (int32_t c = 0; c < nFCV; ++c) {
    SCOPED_TRACE(c);
    const CV* cv = pFCV[c];
    EXPECT_NEAR(cv->U[4], rho, 1e-9 * rho);
    EXPECT_NE(cv->U[5], 0.0) << "the energy slot holds the total energy";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(cv->Us[i], cv->U[i]) << i;
  }
}

TEST_F(InitialCellStates, ASolidOnlyRunLeavesTheFluidCellsAlone) {
  SolidOnlyRun = 1;
  ASSERT_EQ(set_initial_state(), 1);
  EXPECT_EQ(pFCV[0]->U[4], 0.0);
}

// The initial state comes before the solid cells are numbered: a run with
// conduction in solids takes them from the mesh's cell table, not from the
// solid list that is not built yet.
TEST_F(InitialCellStates, SolidCellsComeFromTheMeshNotTheSolidList) {
  CHTRun = 1;
  CV** solid_list = pSCV;
  const int32_t solid_count = nSCV;
  pSCV = nullptr;
  nSCV = 4;
  EXPECT_EQ(set_initial_state(), 1);
  pSCV = solid_list;
  nSCV = solid_count;
  CHTRun = 0;
  EXPECT_NE(pFCV[0]->U[4], 0.0);
}

// Solid cells read from a mesh file come without value arrays: the initial
// state gives each its arrays of the solid vector's length with the
// initial temperature in both, instead of leaving the solid with none
// (the first wall temperature read from it crashed the run).
TEST_F(InitialCellStates, SolidCellsFromAMeshGetTheirValues) {
  CHTRun = 1;
  CV solid{};
  solid.flags = CV_SOLID;
  solid.brick = pFCV[1]->brick;
  CV* table[3] = {pFCV[0], pFCV[1], &solid};
  CV** mesh_cells = CV_arr;
  const int32_t fluid = nCV_fluid, solids = nCV_solid, width = US_DIM;
  CV_arr = table, nCV_fluid = 2, nCV_solid = 1, US_DIM = 4;
  g_pProjectData->initialData->AddParam(new intaketest::Param(PID_SOLID_TEMPERATURE, 0, 310.0));
  EXPECT_EQ(set_initial_state(), 1);
  ASSERT_NE(solid.U, nullptr);
  ASSERT_NE(solid.Us, nullptr);
  EXPECT_DOUBLE_EQ(solid.U[SOLID_TEMPERATURE_SLOT], 310.0);
  EXPECT_DOUBLE_EQ(solid.Us[SOLID_TEMPERATURE_SLOT], 310.0);
  m_free(&solid.U), m_free(&solid.Us);
  CV_arr = mesh_cells, nCV_fluid = fluid, nCV_solid = solids, US_DIM = width;
  CHTRun = 0;
}

// Values converted from an older file may leave some solid cells without
// arrays: only those get theirs, filled from the solid's initial data; a
// solid cell with values and the fluid cells keep what they hold.
TEST_F(InitialCellStates, MissingSolidValuesAreFilledAndHeldOnesKept) {
  CV bare{}, held{};
  bare.flags = held.flags = CV_SOLID;
  bare.brick = held.brick = pFCV[1]->brick;
  CV* table[4] = {pFCV[0], pFCV[1], &bare, &held};
  CV** mesh_cells = CV_arr;
  const int32_t fluid = nCV_fluid, solids = nCV_solid, width = US_DIM;
  CV_arr = table, nCV_fluid = 2, nCV_solid = 2, US_DIM = 4;
  g_pProjectData->initialData->AddParam(new intaketest::Param(PID_SOLID_TEMPERATURE, 0, 310.0));
  ASSERT_EQ(init_missing_solid_values(), 1);  // both cells' arrays are made
  m_free(&held.U), m_free(&held.Us);
  held.U = bare.U, held.Us = bare.Us;  // the first cell's values, now held by the second
  bare.U = bare.Us = nullptr;
  held.U[SOLID_TEMPERATURE_SLOT] = 400.0;
  pFCV[0]->U[4] = 1.5;
  EXPECT_EQ(init_missing_solid_values(), 1);
  ASSERT_NE(bare.U, nullptr);
  ASSERT_NE(bare.Us, nullptr);
  EXPECT_DOUBLE_EQ(bare.U[SOLID_TEMPERATURE_SLOT], 310.0);
  EXPECT_DOUBLE_EQ(bare.Us[SOLID_TEMPERATURE_SLOT], 310.0);
  EXPECT_EQ(held.U[SOLID_TEMPERATURE_SLOT], 400.0);
  EXPECT_EQ(pFCV[0]->U[4], 1.5);
  m_free(&bare.U), m_free(&bare.Us);
  m_alloc_fail_after(0);
  EXPECT_EQ(init_missing_solid_values(), 0) << "no memory for the arrays";
  m_alloc_fail_after(-1);
  m_free(&bare.U), m_free(&bare.Us), m_free(&held.U), m_free(&held.Us);
  CV_arr = mesh_cells, nCV_fluid = fluid, nCV_solid = solids, US_DIM = width;
}

// An older file's solid records hold one value where the run keeps four:
// the solid cells get arrays of the run's length with the stored value
// first and the rest from the solid's initial data; a solid cell without
// values and the fluid cells are left to their own steps.
TEST_F(InitialCellStates, ShortOlderSolidRecordsAreWidened) {
  CV short_record{}, bare{};
  short_record.flags = bare.flags = CV_SOLID;
  short_record.brick = bare.brick = pFCV[1]->brick;
  CV* table[4] = {pFCV[0], pFCV[1], &short_record, &bare};
  CV** mesh_cells = CV_arr;
  const int32_t fluid = nCV_fluid, solids = nCV_solid, width = US_DIM;
  CV_arr = table, nCV_fluid = 2, nCV_solid = 2, US_DIM = 4;
  g_pProjectData->initialData->AddParam(new intaketest::Param(PID_SOLID_TEMPERATURE, 0, 310.0));
  ASSERT_EQ(widen_old_solid_values(1), 1);  // no solid holds a record yet
  EXPECT_EQ(short_record.U, nullptr);
  short_record.U = static_cast<double*>(m_calloc(1, sizeof(double), 0));
  short_record.Us = static_cast<double*>(m_calloc(1, sizeof(double), 0));
  short_record.U[0] = short_record.Us[0] = 400.0;
  const double* fluid_values = pFCV[0]->U;
  ASSERT_EQ(widen_old_solid_values(1), 1);
  ASSERT_NE(short_record.U, nullptr);
  ASSERT_NE(short_record.Us, nullptr);
  EXPECT_EQ(short_record.U[0], 400.0);
  EXPECT_EQ(short_record.Us[0], 400.0);
  double initial[4] = {};
  CV probe = short_record;
  probe.U = initial;
  probe.Us = nullptr;
  set_cell_initial_state(&probe, false);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(short_record.U[i], initial[i]) << i;
    EXPECT_EQ(short_record.Us[i], initial[i]) << i;
  }
  EXPECT_EQ(bare.U, nullptr);
  EXPECT_EQ(pFCV[0]->U, fluid_values);
  // A record as long as the run's is kept as it is.
  const double* widened = short_record.U;
  EXPECT_EQ(widen_old_solid_values(4), 1);
  EXPECT_EQ(short_record.U, widened);
  m_free(&short_record.U), m_free(&short_record.Us);
  CV_arr = mesh_cells, nCV_fluid = fluid, nCV_solid = solids, US_DIM = width;
}

}  // namespace
