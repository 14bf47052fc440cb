// One step of the driver on box meshes: how far the explicit branch runs
// and what its stages leave behind, and the shift of the new cell states
// into the old ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/properties/b_pgv.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/services/slv_run_state.h"
#include "solver/core/air_tube.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/core/models/v_wall_layer.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/flow_channel.h"
#include "solver/dll/s_global.h"

namespace {

using coretest::AirTube;
using coretest::kAir;

// Plain walls on every side, except, when `g_open` is set, a flux inlet
// (g_inflow kg/(m^2 s) along +x) at x- and a pressure opening (1e5 Pa) at
// x+. The side `g_real_wall` (none when -1) is a real wall.
bool g_open = false;
double g_inflow = 6.0;
int g_real_wall = -1;
int32_t channel_sides(const FACE_W* face, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  const int side = face->get_brick_side();
  if (side == g_real_wall) return -1;
  if (!g_open || side > 1) return 0;
  values[0] = 1e5;
  values[1] = side == 0 ? g_inflow : 0.0;
  values[4] = 1.2;
  return side == 0 ? 3 : 4;
}

// Two flux openings of still air that do not balance: 10 kg/(m^2 s) in
// at x-, 6 out at x+; walls elsewhere.
int32_t unbalanced_sides(const FACE_W* face, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  const int side = face->get_brick_side();
  if (side > 1) return 0;
  values[1] = side == 0 ? 10.0 : 6.0;  // along +x
  values[4] = values[6] = kAir.rho;
  values[5] = kAir.rho * kAir.T;  // the heat slot of a boundary state holds rho T
  return 3;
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
    g_open = false;
    coretest::g_still_box = false;
    coretest::g_medium = &coretest::kWater;
    RelativePressure = 0;
    free_subdomain_numbering();
    CellTable = nullptr, nCellTable = 0;
    g_real_wall = -1;
    coretest::release_step_state();
    coretest::release_fluid_levels();
    CompressibleRun = 0;
    a_arr[116] = a_arr[251] = 0.0;  // a continued run's start iteration would make later steps set-up steps
    MonitorPeriod = 0;
    GlobalStepMode = 0;
    CurrentIteration = 0;
    AirTube::TearDown();
  }
  // The channel with its inlet at `inflow` kg/(m^2 s), run through
  // `iterations` steps; the mass it started with.
  double RunChannel(double inflow, int32_t iterations) {
    g_open = true;
    g_inflow = inflow;
    FlowServices.face_bc_values = channel_sides;
    const int8_t sides[6] = {3, 4, 0, 0, 0, 0};
    Build(4, 0.01, false, sides);
    for (int32_t i = 0; i < nFCV; ++i) set_state(cell(i)->U, 1e5, 1.2, 5.0);
    tau = nullptr;
    EXPECT_EQ(init_bc_arrays(), 1);
    flow_rows_.assign(2 * static_cast<size_t>(Face_fo.count), 0.0);
    m_free(&FlowU_fo);  // the fixture's rows take the place of those the set-up made
    FlowU_fo = flow_rows_.data();
    FlowU_count[FLOWU_FO] = Face_fo.count;
    a_arr[251] = 1.0;
    MonitorPeriod = 100;
    const double mass = total(4);
    for (CurrentIteration = 1; CurrentIteration <= iterations; ++CurrentIteration) {
      EXPECT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration;
      EXPECT_EQ(shift_cell_states(), 1);
    }
    return mass;
  }
  std::vector<double> flow_rows_;
  // The slot of the opening at x-.
  static int32_t Inlet() { return Face_fo.faces[0]->get_brick_side() == 0 ? 0 : 1; }
  // Internal plus kinetic energy over the cells.
  static double total_energy() {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      const double* U = pFCV[i]->U;
      sum += (U[0] + 0.5 * (U[1] * U[1] + U[2] * U[2] + U[3] * U[3]) / U[4]) * pFCV[i]->brick->get_volume();
    }
    return sum;
  }
  // The box of n x cross x cross cells of air at rest for the
  // pressure-based step, laid out as such a run lays it out: a
  // low-compressible gas, pressures relative to the reference, the heat
  // slot rho cp T in the cells (and rho T in the boundary states of
  // `sides_of`), with the given side kinds.
  void StillAirBox(int32_t n, int32_t cross, int32_t (*sides_of)(const FACE_W*, double*), const int8_t sides[6]) {
    FlowServices.face_bc_values = sides_of;
    Build(n, 0.1, false, sides, cross);
    CompressibleRun = 0;
    a_arr[116] = 0.0;  // the local time steps of the pressure-based run
    RelativePressure = 1;
    const coretest::SMedium& m = kAir;
    SUBDOMAIN& sd = record();
    sd.LC = 1;
    sd.slot_energy = 5;
    sd.first_turb = kSpecies + 1;
    sd.stored_sound = 1;
    sd.fluid_kind = 0.0;
    sd.P_ref = coretest::kReferencePressure;
    sd.rho_ref = m.rho;
    sd.MWS = 0.25 * m.velocity;
    CellTable = pFCV, nCellTable = nFCV;  // the property stores find the cells by number
    ASSERT_EQ(define_subdomain_numbering(), 1);  // as the run's set-up numbers the variables
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      std::fill(U, U + kValues, 0.0);
      U[4] = U[6] = m.rho;
      U[5] = m.rho * m.cp * m.T;
      U[7] = m.T, U[8] = m.cp, U[9] = m.mu, U[10] = m.Pr;
      U[11] = std::sqrt(coretest::kTubeGamma * R_GAS * m.T / coretest::kTubeMolarMass);
      std::copy(U, U + kValues, pFCV[i]->Us);
    }
    tau = nullptr;
    ASSERT_EQ(init_bc_arrays(), 1);
    flow_rows_.assign(2 * static_cast<size_t>(Face_fo.count), 0.0);
    m_free(&FlowU_fo);  // the fixture's rows take the place of those the set-up made
    FlowU_fo = flow_rows_.data();
    FlowU_count[FLOWU_FO] = Face_fo.count;
    MonitorPeriod = 100;
  }
  // 4 x 3 x 3 cells of air at rest, the four x and y sides pressure
  // openings at the air's own state.
  void OpenStillAirBox() {
    coretest::g_medium = &kAir;
    coretest::g_still_box = true;
    const int8_t sides[6] = {4, 4, 4, 4, 0, 0};
    StillAirBox(4, 3, coretest::channel_sides, sides);
  }
  void EndPressureSteps() {
    record().LC = 0;
    CompressibleRun = 1;
    a_arr[116] = 1.0;
    free_kB_kDB();
    MG_free_mem();
  }
  void ClosedBox(int32_t n) {
    Build(n, 0.1);
    for (int32_t i = 0; i < nFCV; ++i) {
      set_state(cell(i)->U, 101325.0, 1.2, 0.0);
      set_state(cell(i)->Us, 101325.0, 1.2, 0.0);
    }
    tau = nullptr;
    FlowServices.face_bc_values = channel_sides;
    ASSERT_EQ(init_bc_arrays(), 1);
    a_arr[251] = 1.0;  // continued from iteration 1: the set-up runs there
    MonitorPeriod = 5;
  }
};

// A closed box of air continued from iteration 1 with the probe history
// due every 5th iteration: five whole steps through the driver and the
// shift of the states; the step that samples the probe, with no monitored
// quantity, goes on like the others. At rest the air stays at rest; with a
// pressure jump the mass and the energy are kept (one time step for all
// cells).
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
    for (CurrentIteration = 1; CurrentIteration <= 5; ++CurrentIteration) {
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
    EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
    scns_inc_reset();
    free_bc_arrays();
  }
  GlobalStepMode = 0;
}

// A fresh run samples the probe history on every iteration from 0 with
// period 1: with no monitored quantity each of those steps goes on.
TEST_F(StepTest, FreshRunSamplesEveryIteration) {
  ClosedBox(2);
  a_arr[251] = 0.0;
  MonitorPeriod = 1;
  for (CurrentIteration = 0; CurrentIteration < 3; ++CurrentIteration) {
    ASSERT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration << "\n" << log_text();
    EXPECT_EQ(MonitorDue, 1);
    ASSERT_EQ(shift_cell_states(), 1);
  }
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_NEAR(pressure(cell(i)->U), 101325.0, 1e-9 * 101325.0);
}

// The pressure-based set-up on a fresh closed box: the implicit list is
// made and the face neighbours pass the level check, so the whole step
// goes through; a brick two levels finer than its neighbours ends it at
// the set-up.
TEST_F(StepTest, PressureSetupChecksTheLevelJumps) {
  for (int8_t jump : {0, 2}) {
    SCOPED_TRACE(jump);
    ClosedBox(4);
    CompressibleRun = 0;
    a_arr[251] = 0.0;
    nImplPar = -1;
    cell(1)->brick->level = static_cast<int8_t>(cell(1)->brick->level + jump);
    EXPECT_EQ(Calculate_inc(), jump > 1 ? 0 : 1) << log_text();
    EXPECT_EQ(nImplPar, make_impl_par_list(std::vector<int32_t>(FLOWPAR_MAX).data()));
    const bool stopped = log_text().find("ERROR: bricks were concatenated more than 1 level") != std::string::npos;
    EXPECT_EQ(stopped, jump > 1) << log_text();
    EXPECT_NE(log_text().find("MG_make_levels for fluid returned"), std::string::npos);
    cell(1)->brick->level = static_cast<int8_t>(cell(1)->brick->level - jump);
    CompressibleRun = 1;
    free_kB_kDB();
    MG_free_mem();
    scns_inc_reset();
    free_bc_arrays();
  }
}

// A closed pressure-based box: the set-up makes the per-subdomain arrays,
// so the accuracy scales take the least density of the subdomain, and the
// step goes on past the background stage. The arrays end with the step's
// arrays.
TEST_F(StepTest, PressureStepMakesItsSubdomainArrays) {
  ClosedBox(4);
  CompressibleRun = 0;
  a_arr[251] = 0.0;
  set_state(cell(2)->U, 101325.0, 1.1, 0.0);
  Calculate_inc();
  EXPECT_EQ(log_text().find("The per-subdomain arrays"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("Correction of background momentum:"), std::string::npos) << log_text();
  ASSERT_EQ(nSubdom, 1);
  ASSERT_NE(MinRho, nullptr);
  EXPECT_DOUBLE_EQ(MinRho[0], 1.1);
  EXPECT_GT(Var_Tem[0], 0.0) << "the lighter cell at the same pressure is warmer";
  EXPECT_EQ(Neumann_Subdom[0], 1) << "nothing fixes the pressure level of a closed box";
  CompressibleRun = 1;
  free_kB_kDB();
  MG_free_mem();
  scns_inc_reset();
  for (double* array : {EpsAbsPr, EpsAbsCD, Var_KinE, Var_KinE_GCS, Var_Tem, MinCp, MinRho, MWS, mass_delta, Mf,
                        PressureDensity})
    EXPECT_EQ(array, nullptr);
  EXPECT_EQ(Neumann_Subdom, nullptr);
  free_bc_arrays();
}

// A closed box of a gas whose pressure equation has a compressibility
// term (LC): the Neumann marks of the first step divide by the cells'
// densities, which are in place before the marks are made.
TEST_F(StepTest, CompressibleGasMarksItsSubdomainFromTheCellDensities) {
  ClosedBox(4);
  CompressibleRun = 0;
  a_arr[251] = 0.0;
  record().LC = 1;
  for (int32_t i = 0; i < nFCV; ++i) cell(i)->U[record().slot_sound] = cell(i)->Us[record().slot_sound] = 340.0;
  Calculate_inc();
  EXPECT_EQ(log_text().find("ERROR: density"), std::string::npos) << log_text();
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_DOUBLE_EQ(PressureDensity[i], cell(i)->U[4]);
  record().LC = 0;
  CompressibleRun = 1;
  free_kB_kDB();
  MG_free_mem();
  scns_inc_reset();
  free_bc_arrays();
}

// A transient pressure-based box continued from iteration 1: every step
// passes its boundary stages, the velocity scale ramping the reference
// velocity down by (1 + tanh(-(IT - 5))) / 2.
TEST_F(StepTest, TransientStepsRampTheirVelocityScale) {
  ClosedBox(4);
  CompressibleRun = 0;
  TransientRun = 1;
  const double v_ref = record().MWS;
  for (CurrentIteration = 1; CurrentIteration <= 7; ++CurrentIteration) {
    ASSERT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration << "\n" << log_text();
    ASSERT_NE(MWS, nullptr);
    const double w = (1.0 + std::tanh(-(CurrentIteration - 5.0))) / 2.0;
    EXPECT_NEAR(MWS[0], w * v_ref, 1e-12 * v_ref) << "iteration " << CurrentIteration;
    ASSERT_EQ(shift_cell_states(), 1);
  }
  EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
  TransientRun = 0;
  CompressibleRun = 1;
  free_kB_kDB();
  MG_free_mem();
  scns_inc_reset();
  free_bc_arrays();
}

// A pressure-based step whose set-up never ran ends with an error, not on
// the missing arrays.
TEST_F(StepTest, PressureStepWithoutItsSetupEnds) {
  ClosedBox(4);
  CompressibleRun = 0;
  CurrentIteration = 3;
  EXPECT_EQ(Calculate_inc(), 0);
  EXPECT_NE(log_text().find("the per-subdomain arrays were not made"), std::string::npos) << log_text();
  CompressibleRun = 1;
  free_bc_arrays();
}

// Two cells of air moving along x over a real wall at y-, the wall's two
// faces neighbours of each other: the explicit step evaluates the wall
// function of both faces, the friction growing with the speed.
TEST_F(StepTest, RealWallsGetTheirWallFunctions) {
  std::vector<double> tau_wall;
  for (double u : {1.0, 4.0}) {
    SCOPED_TRACE(u);
    Build(2, 0.1);
    for (int32_t i = 0; i < nFCV; ++i) {
      set_state(cell(i)->U, 101325.0, 1.2, u);
      set_state(cell(i)->Us, 101325.0, 1.2, u);
    }
    std::vector<FACE_W*> wall;
    for (int32_t fid = 0; fid < nFw_total; ++fid)
      if (Fw_total[fid].get_brick_side() == 2) wall.push_back(&Fw_total[fid]);
    ASSERT_EQ(wall.size(), 2u);
    FACE_W* links[2][1] = {{wall[1]}, {wall[0]}};
    for (int k = 0; k < 2; ++k) wall[k]->n_nb = 1, wall[k]->nb_fw = links[k];
    g_real_wall = 2;
    FlowServices.face_bc_values = channel_sides;
    bind_wall_layer_services();
    tau = nullptr;
    ASSERT_EQ(init_bc_arrays(), 1);
    ASSERT_EQ(Face_frw.count, 2);
    a_arr[251] = 1.0;
    MonitorPeriod = 5;
    CurrentIteration = 1;
    ASSERT_EQ(Calculate_inc(), 1) << log_text();
    EXPECT_EQ(log_text().find("not available"), std::string::npos);
    ASSERT_EQ(WallFunction_frw[0].size(), 2u);
    for (int k = 0; k < 2; ++k) EXPECT_GT(WallFunction_frw[0][k], 0.0) << k;
    EXPECT_DOUBLE_EQ(WallFunction_frw[0][0], WallFunction_frw[0][1]);
    tau_wall.push_back(WallFunction_frw[0][0]);
    for (FACE_W* f : wall) f->n_nb = 0, f->nb_fw = nullptr;
    scns_inc_reset();
    free_bc_arrays();
  }
  EXPECT_GT(tau_wall[1], tau_wall[0]);
}

// The wall-value kernels run every step: the damping slot of a standard
// k-epsilon region is set to 1 again whatever the last step left there, and
// the new state that replaces the old one at the step's end keeps it (the
// results file and the turbulent viscosity read it from there).
TEST_F(StepTest, DampingIsRefreshedEveryStep) {
  ClosedBox(2);
  record().turb_model = 0;  // the region's turbulence slots stay unsolved (n_turb 0)
  for (CurrentIteration = 1; CurrentIteration <= 2; ++CurrentIteration) {
    for (int32_t i = 0; i < nFCV; ++i) cell(i)->U[record().slot_fmu] = cell(i)->Us[record().slot_fmu] = 0.25;
    ASSERT_EQ(Calculate_inc(), 1) << log_text();
    for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(cell(i)->U[record().slot_fmu], 1.0) << i;
    ASSERT_EQ(shift_cell_states(), 1);
    for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(cell(i)->U[record().slot_fmu], 1.0) << "after the shift " << i;
  }
  record().turb_model = -1;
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

// A stand-in of the equilibrium-air library at (e, rho): T = e / 800 and
// fixed properties; no state above e = 1e7.
int32_t stand_in_air_rhoe(double e, double rho, double* r) {
  if (e > 1e7) return -1;
  r[0] = e / 800.0;
  r[1] = rho * 287.0 * r[0];
  r[2] = 900.0, r[3] = 1.3, r[4] = 1243.7, r[5] = 0.02897, r[6] = 8.1e-5, r[7] = 0.19;
  return 0;
}

// Hypersonic cells take mu, T, Cp, Pr, gamma and M of the real-air
// library's state at their new density and energy into the region's
// real-air slots; a state the library cannot evaluate ends the shift with
// the cell named, and no ideal-gas value stands in.
TEST_F(StepTest, HypersonicCellsTakeTheRealAirValues) {
  ClosedBox(2);
  record().n_hyper = 6;
  record().first_hyper = 7;
  RealAirMode = 1;
  PgvBinding.loaded = 1;
  PgvBinding.eq_rhoe = stand_in_air_rhoe;
  PgvReady = 1;
  const double energy[2][2] = {{8e5, 2.4e6}, {8e5, 2e7}};  // e of the two cells, twice
  int results[2] = {-1, -1};
  double values[6] = {};
  for (int round = 0; round < 2; ++round) {
    for (int32_t i = 0; i < 2; ++i) {
      cell(i)->Us[4] = cell(i)->Us[6] = 2.0;  // exact: e = rho e / rho as given
      cell(i)->Us[0] = 2.0 * energy[round][i];
    }
    results[round] = shift_cell_states();
    if (round == 0) std::copy(cell(1)->U + 7, cell(1)->U + 13, values);
  }
  record().n_hyper = 0;
  record().first_hyper = 0;
  RealAirMode = 0;
  PgvBinding.loaded = 0;
  PgvBinding.eq_rhoe = nullptr;
  PgvReady = 0;
  EXPECT_EQ(results[0], 1);
  const double expected[6] = {8.1e-5, 3000.0, 1243.7, 8.1e-5 * 1243.7 / 0.19, 1.3, 0.02897};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(values[j], expected[j]) << j;
  EXPECT_EQ(results[1], 0);
  EXPECT_NE(log_text().find("real-air state of fluid cell 1"), std::string::npos) << log_text();
}

// A channel of 4 cells of air moving at 5 m/s (6 kg/(m^2 s)) between a
// flux inlet and a pressure opening at the air's pressure: with the inlet
// at the air's flux what enters leaves, and 20 iterations through the
// driver keep the mass and the flow as they are.
TEST_F(StepTest, BalancedChannelKeepsItsFlow) {
  const double mass = RunChannel(6.0, 20);
  EXPECT_NEAR(total(4), mass, 1e-12 * mass);
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_NEAR(cell(i)->U[1] / cell(i)->U[4], 5.0, 1e-9);
    EXPECT_NEAR(pressure(cell(i)->U), 1e5, 1e-6);
  }
  EXPECT_DOUBLE_EQ(flow_rows_[2 * static_cast<size_t>(Inlet()) + 1], 6.0);
}

// With the inlet doubled the first step keeps the difference of the
// inlet's flux and the air's flux leaving through the pressure opening.
TEST_F(StepTest, DoubledInletKeepsTheFluxDifference) {
  const double mass = RunChannel(12.0, 1);
  const double gained = total(4) - mass;
  EXPECT_NEAR(gained, (12.0 - 6.0) * 1e-4 * tau[0], 1e-9 * gained);
  EXPECT_DOUBLE_EQ(flow_rows_[2 * static_cast<size_t>(Inlet()) + 1], 12.0);
}

// Air at rest in a box open on its four x and y sides to pressure openings
// at the air's own state, through fresh pressure-based steps of a gas with
// a compressibility term: nothing drives a flow or a heat flux, so it
// stays at rest, at its pressure, density and temperature.
TEST_F(StepTest, StillAirInAnOpenBoxStaysAtRest) {
  OpenStillAirBox();
  for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) {
    ASSERT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration << "\n" << log_text();
    ASSERT_EQ(shift_cell_states(), 1);
  }
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    const double* U = pFCV[i]->U;
    for (int a = 1; a <= 3; ++a) EXPECT_LT(std::fabs(U[a]), 1e-9) << a;
    EXPECT_LT(std::fabs(U[0]), 1e-6);
    EXPECT_NEAR(U[4], kAir.rho, 1e-9 * kAir.rho);
    EXPECT_NEAR(U[record().slot_T], kAir.T, 1e-6);
  }
  EndPressureSteps();
}

// A closed subdomain of an incompressible medium whose flux openings
// disagree (10 in, 6 out) fixes no pressure level: the step reports the
// conflict and scales the inflow by 0.75 and the outflow by 1.25, so 7.5
// kg/(m^2 s) pass through; the report after the correction shows no net
// flow.
TEST_F(StepTest, ClosedSubdomainBalancesItsOpenings) {
  const int8_t sides[6] = {3, 3, 0, 0, 0, 0};
  StillAirBox(4, 1, unbalanced_sides, sides);
  record().LC = 0;
  a_arr[251] = 1.0;  // continued at iteration 1: no initial momentum re-forms the openings
  CurrentIteration = 1;
  ASSERT_EQ(Calculate_inc(), 1) << log_text();
  const std::string log = log_text();
  EXPECT_NE(log.find("Neumann_Subdom[0]=1 \n"), std::string::npos) << log;
  const size_t header = log.find("\nFlow rate descripancy at boundary (corrected):\n");
  ASSERT_NE(header, std::string::npos) << log;
  EXPECT_NE(log.find("SubDomain[0]: Conflict boundary conditions\n", header), std::string::npos) << log;
  EXPECT_NE(log.find(" Subdom[0]: 0.00000000         (0 percents)\n", header), std::string::npos) << log;
  ASSERT_EQ(Face_fo.count, 2);
  const int32_t in = Inlet(), out = 1 - in;
  EXPECT_DOUBLE_EQ(Uwn_fo[in], 7.5);
  EXPECT_DOUBLE_EQ(Uwn_fo[out], -7.5);
  EXPECT_DOUBLE_EQ(fw_U[Face_fo.faces[in]->fid][1], 7.5);
  EXPECT_DOUBLE_EQ(fw_U[Face_fo.faces[out]->fid][1], 7.5);
  EndPressureSteps();
}

// A cell at rest has no speed of its own for its Courant limit: the step
// takes the subdomain's velocity scale (0.5 m/s here) in its place, so on
// 0.1 m cells the local steps stay within 0.5 / (3 x 0.5 / 0.1) s at the
// first Courant factor of 1, instead of the viscous limit of hours.
TEST_F(StepTest, CellsAtRestTakeTheirStepFromTheVelocityScale) {
  OpenStillAirBox();
  record().MWS = 0.5;
  ASSERT_EQ(Calculate_inc(), 1) << log_text();
  EXPECT_NEAR(MWS[0], 0.5, 1e-4);
  const double courant_step = 0.5 / (3.0 * MWS[0] / 0.1);
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_LE(tau[i], courant_step) << i;
    EXPECT_GT(tau[i], 0.5 * courant_step) << i;
  }
  EndPressureSteps();
}

}  // namespace
