// One step of the driver on box meshes: how far the explicit branch runs
// and what its stages leave behind, and the shift of the new cell states
// into the old ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "solver/core/c_bc.h"
#include "common/mesh/3d_mesh.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/slv_run_state.h"
#include "solver/core/air_tube.h"
#include "solver/core/b_main.h"
#include "solver/core/b_read_config.h"
#include "solver/core/b_scns_inc.h"
#include "solver/core/c_dt.h"
#include "solver/core/c_init_cond.h"
#include "solver/core/c_subdom.h"
#include "solver/dll/s_global.h"

namespace {

using coretest::AirTube;

// Every domain side a plain wall.
int32_t plain_wall(const FACE_W*, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  return 0;
}

class StepTest : public AirTube {
 protected:
  void SetUp() override {
    AirTube::SetUp();
    scns_inc_reset();
    TransientRun = SolidOnlyRun = CHTRun = 0;
    CompressibleRun = 1;
    a_arr[116] = 1.0;
    a_arr[251] = a_arr[275] = a_arr[280] = 0.0;
    CurrentIteration = 0;
    SolverCells.flowFreezing = 0;
  }
  void TearDown() override {
    scns_inc_reset();
    free_bc_arrays();
    flow_data_reset();
    CompressibleRun = 0;
    a_arr[116] = 0.0;
    CurrentIteration = 0;
    AirTube::TearDown();
  }
  // Internal plus kinetic energy over the cells.
  static double total_energy() {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      const double* U = pFCV[i]->U;
      sum += (U[0] + 0.5 * (U[1] * U[1] + U[2] * U[2] + U[3] * U[3]) / U[4]) * pFCV[i]->brick->get_volume();
    }
    return sum;
  }
  // A closed box of n cells of air at rest; the step makes its own
  // time-step array.
  void ClosedBox(int32_t n) {
    Build(n, 0.1);
    for (int32_t i = 0; i < nFCV; ++i) {
      set_state(cell(i)->U, 101325.0, 1.2, 0.0);
      set_state(cell(i)->Us, 101325.0, 1.2, 0.0);
    }
    tau = nullptr;
    FlowServices.face_bc_values = plain_wall;
    ASSERT_EQ(init_bc_arrays(), 1);
    a_arr[251] = 1.0;  // continued from iteration 1: the set-up runs there
    MonitorPeriod = 5;
  }
};

// A closed box of air continued from iteration 1 with the probe history
// due every 5th iteration: four whole steps through the driver and the
// shift of the states, then the step that would sample the probe ends at
// that missing stage. At rest the air stays at rest; with a pressure jump
// the mass and the energy are kept (one time step for all cells).
TEST_F(StepTest, ClosedBoxThroughTheDriver) {
  GlobalStepMode = 1;
  struct Case {
    const char* id;
    double p_left, p_right;
  } cases[] = {{"at rest", 101325.0, 101325.0}, {"pressure jump", 2e5, 1e5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ClosedBox(4);
    for (int32_t i = 0; i < nFCV; ++i) set_state(cell(i)->U, i < 2 ? c.p_left : c.p_right, 1.2, 0.0);
    const double mass = total(4), energy = total_energy();
    for (CurrentIteration = 1; CurrentIteration < 5; ++CurrentIteration) {
      ASSERT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration;
      ASSERT_EQ(shift_cell_states(), 1);
    }
    for (int32_t i = 0; i < nFCV; ++i)
      for (int k = 0; k < kValues - 1; ++k) ASSERT_TRUE(std::isfinite(cell(i)->U[k])) << i << " " << k;
    EXPECT_NEAR(total(4), mass, 1e-12 * mass);
    EXPECT_NEAR(total_energy(), energy, 1e-12 * energy);
    const bool at_rest = c.p_left == c.p_right;
    for (int32_t i = 0; i < nFCV && at_rest; ++i) {
      EXPECT_EQ(cell(i)->U[1], 0.0);
      EXPECT_NEAR(pressure(cell(i)->U), c.p_left, 1e-9 * c.p_left);
    }
    if (!at_rest) {
      EXPECT_GT(cell(1)->U[1], 0.0) << "the jump drives the air to the low side";
    }
    EXPECT_EQ(Calculate_inc(), 0);
    EXPECT_NE(log_text().find("The probe history is not available"), std::string::npos);
    scns_inc_reset();
    free_bc_arrays();
  }
  GlobalStepMode = 0;
}

// The new states become the old ones over each fluid cell's own variable
// count; the derived temperature follows the new state; solid cells copy
// their values.
TEST_F(StepTest, ShiftTakesTheNewStates) {
  ClosedBox(2);
  for (int32_t i = 0; i < nFCV; ++i) {
    set_state(cell(i)->Us, 1e5 * (i + 1), 1.0, 3.0);
    cell(i)->Us[record().slot_T] = 0.0;
    cell(i)->U[kValues - 1] = -7.0;
    cell(i)->Us[kValues - 1] = 99.0;
  }
  std::vector<double> solid_old(4, 0.0), solid_new{1.0, 2.0, 3.0, 4.0};
  CV solid{};
  solid.U = solid_old.data();
  solid.Us = solid_new.data();
  CV* solids[1] = {&solid};
  pSCV = solids;
  nSCV = 1;
  const int32_t us_dim = US_DIM;
  US_DIM = 3;
  ASSERT_EQ(shift_cell_states(), 1);
  pSCV = nullptr;
  nSCV = 0;
  US_DIM = us_dim;
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    const double* U = cell(i)->U;
    for (int k : {0, 1, 4, kSpecies}) EXPECT_EQ(U[k], cell(i)->Us[k]);
    EXPECT_EQ(U[kValues - 1], -7.0) << "beyond the subdomain's variables";
    std::vector<double> fresh(cell(i)->Us, cell(i)->Us + kValues);
    calc_cv_secondary_params(fresh.data(), cell(i), nullptr, 0);
    EXPECT_GT(U[record().slot_T], 0.0);
    EXPECT_EQ(U[record().slot_T], fresh[record().slot_T]);
  }
  EXPECT_EQ(solid_old, (std::vector<double>{1.0, 2.0, 3.0, 0.0}));
}

TEST_F(StepTest, HypersonicCellsStopTheShift) {
  ClosedBox(2);
  record().n_hyper = 2;
  EXPECT_EQ(shift_cell_states(), 0);
  record().n_hyper = 0;
  EXPECT_NE(log_text().find("The derived values of hypersonic cells is not available"), std::string::npos);
}

}  // namespace
