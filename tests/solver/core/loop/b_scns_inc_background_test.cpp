// The background stage of the pressure-based step on boxes of air cells:
// the face momentum it leaves (uniform in a channel whose inlet carries
// the cells' flux, zero in a closed box at rest, divergence-free in a
// channel started from rest), what it keeps from step to step, the frozen
// flow, the tables that follow a new mesh and the failures that end it.
// The step's set-up and pre-calculations run first; the stage itself is
// then called on its own, so that the later stages of the step do not blur
// what this one leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/slv_run_state.h"
#include "solver/core/air_tube.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/mg_core_precedence.h"
#include "solver/dll/s_global.h"

namespace {

using coretest::AirTube;

// The channel's sides: when open, a flux inlet of g_inflow kg/(m^2 s)
// along +x at x- and a pressure opening at x+; plain walls elsewhere.
bool g_open = true;
double g_inflow = 6.0;
int32_t channel_sides(const FACE_W* face, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  const int side = face->get_brick_side();
  if (!g_open || side > 1) return 0;
  values[0] = 1e5;
  values[1] = side == 0 ? g_inflow : 0.0;
  values[4] = 1.2;
  values[5] = 1.2 * 300.0;  // the heat variable as the conditions give it
  return side == 0 ? 3 : 4;
}

constexpr double kCell = 0.01;  // m, the cells' edge
constexpr double kArea = kCell * kCell;

class BackgroundTest : public AirTube {
 protected:
  void SetUp() override {
    AirTube::SetUp();
    scns_inc_reset();
    TransientRun = SolidOnlyRun = CHTRun = CompressibleRun = 0;
    a_arr[116] = a_arr[251] = a_arr[275] = a_arr[280] = 0.0;
    CurrentIteration = 0;
    Flag_ReMeshering = 0;
    SolverCells.flowFreezing = 0;
    ProjectInitialState = 1;
    MonitorPeriod = 100;
  }
  void TearDown() override {
    m_alloc_fail_after(-1);
    g_open = true;
    Clear();
    AirTube::TearDown();
  }
  // Releases what a channel and its steps made; the run state of a fresh
  // steady run again.
  void Clear() {
    scns_inc_reset();
    free_kB_kDB();
    MG_free_mem();
    free_bc_arrays();
    flow_data_reset();
    a_arr[251] = 0.0;
    CurrentIteration = 0;
    Flag_ReMeshering = 0;
    SolverCells.flowFreezing = 0;
    ProjectInitialState = 1;
  }

  // n x cross x cross cells of air at 1e5 Pa moving at `speed` m/s along
  // x; open: the inlet carries `inflow` kg/(m^2 s). The step's start makes
  // the step's arrays; the log restarts.
  void Channel(int32_t n, int32_t cross, double speed, double inflow, bool open = true) {
    g_open = open;
    g_inflow = inflow;
    FlowServices.face_bc_values = channel_sides;
    const int8_t sides[6] = {static_cast<int8_t>(open ? 3 : 0), static_cast<int8_t>(open ? 4 : 0), 0, 0, 0, 0};
    Build(n, kCell, false, sides, cross);
    for (int32_t i = 0; i < nFCV; ++i) {
      set_state(pFCV[i]->U, 1e5, 1.2, speed);
      set_state(pFCV[i]->Us, 1e5, 1.2, speed);
    }
    tau = nullptr;
    // The opening rows are made fresh as for a new calculation; a continued
    // one has them from its results file.
    const int32_t iteration = CurrentIteration;
    CurrentIteration = 0;
    ASSERT_EQ(init_bc_arrays(), 1);
    CurrentIteration = iteration;
    set_courant_factor_max();
    ASSERT_EQ(prepare_step(), 1) << log_text();
    restart_log();
  }
  // The largest |net outflow| of a cell through its faces and openings.
  static double largest_divergence() {
    std::vector<double> L2(nSubdom), C(nSubdom);
    std::vector<int32_t> cell(nSubdom);
    get_div_BG(L2.data(), C.data(), cell.data());
    return *std::max_element(C.begin(), C.end());
  }
  // The stage's pressure work is released, and colF holds every fluid
  // cell once.
  static void ExpectStageLeftOnlyItsTables() {
    EXPECT_EQ(sol, nullptr);
    EXPECT_EQ(rhs, nullptr);
    EXPECT_EQ(MatB, nullptr);
    ASSERT_NE(colF, nullptr);
    std::vector<int32_t> order(colF, colF + nFCV);
    std::sort(order.begin(), order.end());
    for (int32_t k = 0; k < nFCV; ++k) ASSERT_EQ(order[k], k);
  }
  // The subdomain turns at 20 rad/s about the z axis through (a, a);
  // a < 0: it stops turning.
  void Rotate(double a) {
    SUBDOMAIN& r = record();
    r.own_I_arr[87] = r.rotating = a >= 0.0 ? 1 : 0;
    r.omega = 20.0;
    r.axis_dir[2] = 1.0;
    r.axis_origin[0] = r.axis_origin[1] = a;
  }
  // Fluid still in the turning frame: weight 1 where the frame momentum is
  // 0 (cells on the axis through (a, a)), 0 elsewhere.
  static void ExpectWeightsOnTheAxisOnly(double a) {
    ASSERT_NE(weight_WR, nullptr);
    for (int32_t i = 0; i < nFCV; ++i) {
      double c[3];
      pFCV[i]->get_center(c);
      const bool on_axis = std::fabs(c[0] - a) < 1e-9 && std::fabs(c[1] - a) < 1e-9;
      EXPECT_EQ(weight_WR[i], on_axis ? 1.0 : 0.0) << i;
    }
  }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

// A channel whose cells and inlet carry the same flux: the interpolated
// face momentum is that flux on every x-face and 0 across, and the
// correction, with nothing to correct, leaves it so; no cell keeps a net
// outflow beyond round-off.
TEST_F(BackgroundTest, UniformChannelKeepsItsFluxOnEveryFace) {
  struct Case {
    const char* id;
    int32_t n, cross;
  } cases[] = {{"tube", 6, 1}, {"duct", 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Channel(c.n, c.cross, 5.0, 6.0);
    ASSERT_EQ(background_momentum(), 1) << log_text();
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const double expected = Fa_fluid.faces[f].get_axis() == 0 ? 6.0 : 0.0;
      ASSERT_NEAR(Mf[f], expected, 1e-12) << f;
    }
    EXPECT_LT(largest_divergence(), 1e-12 * 6.0 * kArea);
    for (int32_t i = 0; i < nFCV; ++i) EXPECT_NEAR(pFCV[i]->U[1], 6.0, 1e-12) << i;
    for (const char* line : {"Correction of background momentum:\n", "subdom[0](LC=0): L2=",
                             "\n Define initial conditions for momentum in !LC & !ROTATION subdomain... OK\n\n"})
      EXPECT_TRUE(logged(line)) << line << "\n" << log_text();
    ExpectStageLeftOnlyItsTables();
    Clear();
  }
}

// The opening values turn the conditions' heat variable into the flow's
// form in place, so making them again must start from the face values:
// the first step of a fresh steady run makes them a second time after the
// cells take their faces' momentum (made over the made ones, a water
// inlet's energy was converted twice and the pipe's temperatures ran
// from 5 K to 1e6 K). Made afresh they come out as made first.
TEST_F(BackgroundTest, OpeningValuesMadeAgainFromTheFaceValues) {
  Channel(6, 1, 5.0, 6.0);
  int32_t inlet = -1;
  for (int32_t o = 0; o < Face_fo.count; ++o)
    if (Face_fo.faces[o]->get_brick_side() == 0) inlet = Face_fo.faces[o]->fid;
  ASSERT_GE(inlet, 0);
  const double made = fw_U[inlet][5];
  ASSERT_NE(made, 1.2 * 300.0);  // converted from the condition's value
  ASSERT_EQ(update_fw_WType(), 1);
  ASSERT_EQ(update_opening_bc(), 1);
  EXPECT_DOUBLE_EQ(fw_U[inlet][5], made);
}

// A closed box of air at rest: no face carries momentum and the cells
// stay at rest.
TEST_F(BackgroundTest, ClosedBoxAtRestHasNoFaceMomentum) {
  Channel(3, 3, 0.0, 0.0, false);
  ASSERT_EQ(background_momentum(), 1) << log_text();
  for (int32_t f = 0; f < Fa_fluid.count; ++f) ASSERT_EQ(Mf[f], 0.0) << f;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(pFCV[i]->U[k], 0.0) << i;
  EXPECT_TRUE(logged("subdom[0](LC=0): L2=0, C(nCell=0)=0\n")) << log_text();
  ExpectStageLeftOnlyItsTables();
}

// A channel at rest fed with 6 kg/(m^2 s): the correction makes every
// x-face carry the inflow (to the pressure solve's tolerance) and leaves
// no cell with a net outflow of note. A fresh steady run then gives the
// cells the momentum of their faces; a continued run, or one whose cells
// came from a field file, keeps the cells as they were.
TEST_F(BackgroundTest, ChannelFromRestCarriesItsInflow) {
  struct Case {
    const char* id;
    int32_t iteration;
    int32_t project_state;
    bool cells_take_faces;
  } cases[] = {{"fresh", 0, 1, true}, {"continued", 4, 1, false}, {"from a field file", 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    a_arr[251] = c.iteration;
    CurrentIteration = c.iteration;
    ProjectInitialState = c.project_state;
    Channel(8, 2, 0.0, 6.0);
    ASSERT_EQ(background_momentum(), 1) << log_text();
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      ASSERT_NEAR(Mf[f], Fa_fluid.faces[f].get_axis() == 0 ? 6.0 : 0.0, 0.06) << f;
    EXPECT_LT(largest_divergence(), 1e-3 * 6.0 * kArea);
    for (int32_t i = 0; i < nFCV; ++i)
      ASSERT_NEAR(pFCV[i]->U[1], c.cells_take_faces ? 6.0 : 0.0, 0.06) << i;
    EXPECT_EQ(logged("Define initial conditions for momentum"), c.cells_take_faces);
    Clear();
  }
}

// After the set-up the face momentum lives on: a later step corrects what
// the faces carry, not what the cells say, and the sequence is kept while
// the face cases hold, with the share of changed cases in the log.
TEST_F(BackgroundTest, LaterStepKeepsTheFaceMomentumAndTheSequence) {
  Channel(6, 1, 5.0, 6.0);
  ASSERT_EQ(background_momentum(), 1);
  const std::vector<int32_t> sequence(colF, colF + nFCV);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = 0.0;
  CurrentIteration = 7;
  restart_log();
  ASSERT_EQ(background_momentum(), 1) << log_text();
  for (int32_t f = 0; f < Fa_fluid.count; ++f) ASSERT_NEAR(Mf[f], 6.0, 1e-12) << f;
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(pFCV[i]->U[1], 0.0) << "no initial momentum after the first step";
  EXPECT_TRUE(logged("kf_ratio=     0.0000e+00 \n")) << log_text();
  EXPECT_EQ(std::vector<int32_t>(colF, colF + nFCV), sequence);
  ExpectStageLeftOnlyItsTables();
}

// With the flow frozen the set-up step corrects the face momentum and
// later steps do not; a flowing run corrects it on every step.
TEST_F(BackgroundTest, FrozenFlowIsCorrectedOnlyAtTheSetup) {
  for (int32_t frozen : {0, 1}) {
    SCOPED_TRACE(frozen);
    Channel(4, 1, 5.0, 6.0);
    SolverCells.flowFreezing = frozen;
    ASSERT_EQ(background_momentum(), 1);
    EXPECT_TRUE(logged("Correction of background momentum:\n"));
    CurrentIteration = 5;
    restart_log();
    ASSERT_EQ(background_momentum(), 1);
    EXPECT_EQ(logged("Correction of background momentum:\n"), frozen == 0) << log_text();
    EXPECT_EQ(logged("Min,Max V(GCS,old)"), frozen == 0);
    EXPECT_EQ(MatB, nullptr);
    Clear();
  }
}

// A new mesh at a set-up step: the face tables, the face momentum and the
// reference cases of the sequence are made for it, not kept from the old
// one, so the later steps read within the new mesh.
TEST_F(BackgroundTest, NewMeshGetsNewTables) {
  Channel(4, 1, 5.0, 6.0);
  CurrentIteration = 5;
  ASSERT_EQ(background_momentum(), 1);
  ASSERT_NE(nCase_Perturb, nullptr);
  free_kB_kDB();
  MG_free_mem();
  free_bc_arrays();
  m_free(&tau);  // the new box would take the fixture's own steps
  Flag_ReMeshering = 1;
  Build(9, kCell, false, std::vector<int8_t>{3, 4, 0, 0, 0, 0}.data(), 2);
  for (int32_t i = 0; i < nFCV; ++i) set_state(pFCV[i]->U, 1e5, 1.2, 5.0), set_state(pFCV[i]->Us, 1e5, 1.2, 5.0);
  tau = nullptr;
  ASSERT_EQ(init_bc_arrays(), 1);
  ASSERT_EQ(prepare_step(), 1) << log_text();
  ASSERT_EQ(background_momentum(), 1) << log_text();
  EXPECT_EQ(nCase_Perturb, nullptr) << "the old mesh's cases are dropped";
  Flag_ReMeshering = 0;
  CurrentIteration = 6;
  ASSERT_EQ(background_momentum(), 1) << log_text();
  for (int32_t f = 0; f < Fa_fluid.count; ++f)
    ASSERT_NEAR(Mf[f], Fa_fluid.faces[f].get_axis() == 0 ? 6.0 : 0.0, 1e-12) << f;
  ExpectStageLeftOnlyItsTables();
}

// Every allocation of the stage that fails ends it with 0 and leaves no
// pressure vectors or matrix behind; the stage then runs again whole.
TEST_F(BackgroundTest, EveryAllocationFailureEndsTheStage) {
  Channel(3, 1, 0.0, 6.0);
  int32_t failures = 0;
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    // The stage makes its tables when absent: drop them so that their
    // allocations are tried too.
    m_free(&nCase), m_free(&face_ns), m_free(&fa_done);
    m_free(&colF);
    m_alloc_fail_after(k);
    const int result = background_momentum();
    m_alloc_fail_after(-1);
    if (result == 1) break;
    ++failures;
    EXPECT_EQ(sol, nullptr);
    EXPECT_EQ(rhs, nullptr);
    EXPECT_EQ(MatB, nullptr);
    ASSERT_LT(k, 1000);
  }
  EXPECT_GT(failures, 5);
  ExpectStageLeftOnlyItsTables();
}

// A closed box of air turning with its frame about the z axis through its
// middle column: the fluid is still relative to the frame. The set-up step
// weighs the cells (0 where the fluid moves with the frame, 1 on the axis
// where the frame momentum is 0), finds the frame momentum's divergences
// and leaves no face momentum; a later step takes the full divergence of
// the set-up as its background one.
TEST_F(BackgroundTest, CoRotatingBoxKeepsStillFaces) {
  Channel(3, 3, 0.0, 0.0, false);
  Rotate(1.5 * kCell);
  ASSERT_EQ(background_momentum(), 1) << log_text();
  ASSERT_NE(weight_WR, nullptr);
  ASSERT_NE(div_Mf_WR, nullptr);
  ASSERT_NE(div_Mf_WR_BGR, nullptr);
  ExpectWeightsOnTheAxisOnly(1.5 * kCell);
  EXPECT_TRUE(logged("ROTATION[nsd=0]: min,max weight_WR[]= 0,  1\n")) << log_text();
  EXPECT_TRUE(logged("ROTATION: max div_Mf(rho*[W x r])=")) << log_text();
  for (int32_t f = 0; f < Fa_fluid.count; ++f) ASSERT_NEAR(Mf[f], 0.0, 1e-9) << f;
  ExpectStageLeftOnlyItsTables();

  for (int32_t i = 0; i < nFCV; ++i) div_Mf_WR[i] = 0.5 * i;
  CurrentIteration = 5;
  ASSERT_EQ(background_momentum(), 1) << log_text();
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(div_Mf_WR_BGR[i], 0.5 * i) << i;
  Rotate(-1.0);
}

// A new mesh with more cells and faces: the rotating frame's tables are
// made for it, not written past the end of the old mesh's.
TEST_F(BackgroundTest, LargerMeshGetsNewRotatingTables) {
  Channel(3, 1, 0.0, 0.0, false);
  Rotate(0.5 * kCell);
  ASSERT_EQ(background_momentum(), 1) << log_text();
  Rotate(-1.0);
  free_kB_kDB();
  MG_free_mem();
  free_bc_arrays();
  m_free(&tau);
  Flag_ReMeshering = 1;
  Channel(5, 3, 0.0, 0.0, false);
  Rotate(1.5 * kCell);
  ASSERT_EQ(background_momentum(), 1) << log_text();
  ExpectWeightsOnTheAxisOnly(1.5 * kCell);
  EXPECT_TRUE(logged("ROTATION: max div_Mf(rho*[W x r])=")) << log_text();
  Rotate(-1.0);
}

}  // namespace

// A later step's correction takes the local steps that the boundary stage
// made when nothing they are made from has changed since, and makes them
// again when the Courant factor was raised in between: either way the
// steps it leaves are those made afresh at the correction's own state.
TEST_F(BackgroundTest, CorrectionStepsMatchStepsMadeAtItsOwnState) {
  // The steps the correction of iteration 3 leaves; the boundary stage
  // runs at factor `at_boundary`, the correction at `at_correction`, and
  // `skip` runs the correction as at a later iteration than the boundary's.
  const auto correction_steps = [this](double at_boundary, double at_correction, bool skip) {
    Channel(6, 2, 5.0, 6.0);
    EXPECT_EQ(background_momentum(), 1) << log_text();
    CurrentIteration = 3;
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = 1.2 * (3.0 + i % 4);
    CourantFactor = at_boundary;
    EXPECT_EQ(prepare_step(), 1) << log_text();
    CourantFactor = at_correction;
    if (skip) CurrentIteration = 4;
    EXPECT_EQ(background_momentum(), 1) << log_text();
    std::vector<double> steps(tau, tau + nFCV);
    Clear();
    return steps;
  };
  const std::vector<double> fresh = correction_steps(1.0, 1.0, true);
  const std::vector<double> raised_fresh = correction_steps(2.0, 2.0, true);
  ASSERT_NE(fresh, raised_fresh) << "the factor shapes the steps";
  struct Case {
    const char* id;
    double at_boundary, at_correction;
    const std::vector<double>& expected;
  } cases[] = {{"kept", 1.0, 1.0, fresh}, {"kept at a raised factor", 2.0, 2.0, raised_fresh},
               {"raised in between", 1.0, 2.0, raised_fresh}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(correction_steps(c.at_boundary, c.at_correction, false), c.expected);
  }
}
