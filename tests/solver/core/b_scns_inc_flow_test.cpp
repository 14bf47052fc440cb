// Whole pressure-based steps through the driver on box channels of one
// fluid subdomain (water, a liquid, unless a test picks air, an ideal gas)
// between a flux inlet at x- and a pressure opening at x+, the sides along
// y plain or real walls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_face_aver.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "properties/prop_fixture.h"
#include "solver/core/3d_gap.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/b_main.h"
#include "solver/core/b_press_matrix.h"
#include "solver/core/b_read_config.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/b_scns_inc.h"
#include "solver/core/box_cells.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_bc.h"
#include "solver/core/c_compress.h"
#include "solver/core/c_dt.h"
#include "solver/core/c_face_mom.h"
#include "solver/core/c_flowu.h"
#include "solver/core/c_ihy.h"
#include "solver/core/c_init_cond.h"
#include "solver/core/c_neumann.h"
#include "solver/core/c_rho_press.h"
#include "solver/core/c_subdom.h"
#include "solver/core/v_cell_sources.h"
#include "solver/core/ff_mg_free_mem.h"
#include "solver/core/v_wall_functions.h"
#include "solver/core/v_wall_layer.h"
#include "solver/dll/s_global.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

// The fluid of the channel and its state at the inlet and in the cells at
// the start.
struct SMedium {
  const char* name;
  bool gas;  // an ideal gas (density from pressure and temperature), else a liquid of constant density
  double rho, mu, cp, conductivity, Pr;
  double T;         // K; for the gas the temperature of rho at the reference pressure
  double velocity;  // m/s, the inlet's
  double inflow() const { return rho * velocity; }
};
constexpr double kReferencePressure = 1e5;
constexpr double kAirRho = 1.2;
constexpr SMedium kWater{"water", false, 998.0, 1e-3, 4180.0, 0.6, 7.0, 293.0, 0.01};
constexpr SMedium kAir{"air", true, kAirRho, 1.8e-5, 1.4 * R_GAS / (0.4 * coretest::kAirMolarMass), 0.026, 0.7,
                       kReferencePressure * coretest::kAirMolarMass / (R_GAS * kAirRho), 0.1};
const SMedium* g_medium = &kWater;
const double kInflow = kWater.inflow();  // kg/(m^2 s): water at 0.01 m/s

bool g_real_walls = false;
bool g_closed = false;     // plain walls all round, no openings
bool g_still_box = false;  // every side along x and y a pressure opening, nothing flows in
int32_t channel_sides(const FACE_W* face, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  const int side = face->get_brick_side();
  if (g_closed) return 0;
  const SMedium& m = *g_medium;
  values[4] = values[6] = m.rho;
  values[5] = m.rho * m.T;  // the heat slot of a boundary state holds rho T
  if (g_still_box && side < 4) return 4;
  if ((side == 2 || side == 3) && g_real_walls) {
    values[0] = m.T;  // a real wall of given temperature: the fluid's, so it neither heats nor cools
    return -1;
  }
  if (side == 2 || side == 3) return 0;
  if (side > 1) return 0;
  values[1] = side == 0 ? m.inflow() : 0.0;
  return side == 0 ? 3 : 4;
}

class FlowTest : public proptest::PropTest {
 protected:
  static constexpr int kValues = 12, kHeat = 5, kSpecies = 6, kT = 7, kCp = 8, kVisc = 9, kPr = 10, kSound = 11;
  static constexpr double kRho = kWater.rho, kMu = kWater.mu, kC = kWater.cp;

  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    const SMedium& m = *g_medium;
    if (m.gas) {
      proptest::make_gas(&FSubst[0], 1.4, coretest::kAirMolarMass, m.mu, m.conductivity);
    } else {
      FSubst[0].kind = 100;
      FSubst[0].rho0 = m.rho;
      FSubst[0].c0 = m.cp;
      FSubst[0].mju0 = m.mu;
      FSubst[0].ltf0 = m.conductivity;
    }
    add_region({0}, m.gas ? 0.0 : 100.0);
    publish();
    leave_cells_to_the_mesh();
    slv_log_reset();
    log_path_ = dir_.file("run.stdout");
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
    scns_inc_reset();
    TransientRun = SolidOnlyRun = CHTRun = 0;
    CompressibleRun = 0;
    RelativePressure = 1;  // as a pressure-based run sets it: cells hold the pressure above P_ref
    a_arr[251] = a_arr[275] = a_arr[280] = 0.0;
    CurrentIteration = 0;
    SolverCells.flowFreezing = 0;
  }
  void TearDown() override {
    g_real_walls = g_closed = g_still_box = false;
    FlowServices.rotation_sources = nullptr;
    free_subdom_substances();  // while the mesh still has its subdomain
    ReleaseRun();
    RelativePressure = 0;
    slv_log_reset();
    PropTest::TearDown();
  }
  // What a run through the driver leaves, then the mesh (the substances
  // of the subdomain stay).
  void ReleaseRun() {
    BcModelKernels = {};
    FlowU_fo = nullptr;
    FlowU_count[FLOWU_FO] = 0;
    scns_inc_reset();
    free_bc_arrays();
    flow_data_reset();
    free_kA_kDA();
    free_kB_kDB();
    MG_free_mem();
    CurrentIteration = 0;
    m_free(&Tem_new);
    tau = nullptr;
    UnlinkWalls();
    free_subdomain_numbering();
    nImplPar = 0, nSpecPar = 0, nFlowPar = 0;
    m_free(&wall_dist);
    free_gap_arrays();  // the wall tables' gap widths, which later wall coefficients would read
    FreeDepositoryArrays();  // the step-0 results write leaves them sized for this mesh
    free_Conv();
    free_Conv_fw();
    CellTable = nullptr, nCellTable = 0;
    cells_.reset();
  }
  void Build(int32_t n, int32_t cross, double h) {
    SBoxCellsSetup box;
    box.n[0] = n;
    box.n[1] = cross;
    box.n[2] = 1;
    box.size[0] = box.size[1] = box.size[2] = h;
    const int8_t wall = g_real_walls ? -1 : 0;
    const int8_t open = g_still_box ? 4 : wall;
    const int8_t inlet = g_closed ? 0 : g_still_box ? 4 : 3;
    const int8_t outlet = g_closed ? 0 : 4;
    const int8_t sides[6] = {inlet, outlet, open, open, 0, 0};
    for (int k = 0; k < 6; ++k) box.side_type[k] = sides[k];
    box.values = kValues;
    cells_.reset();
    cells_ = std::make_unique<BoxCells>(box);
    SUBDOMAIN& sd = cells_->record(0);
    sd.NC = 1;
    sd.first_species = kSpecies;
    sd.first_turb = kSpecies + 1;
    sd.slot_energy = kHeat;
    sd.n_active = 7;
    sd.slot_T = kT;
    sd.slot_Cp = kCp;
    sd.slot_visc = kVisc;
    sd.slot_Pr = kPr;
    sd.n_total = 11;
    sd.turb_model = -1;
    sd.n_turb = 0;
    // A gas has the low-compressibility pressure equation and keeps its
    // sound speed in the cell state, as the run's set-up lays it out.
    const SMedium& m = *g_medium;
    sd.LC = m.gas ? 1 : 0;
    if (m.gas) sd.stored_sound = 1, sd.slot_sound = kSound, sd.n_total = kSound + 1;
    sd.fluid_kind = m.gas ? 0.0 : 100.0;
    sd.P_ref = kReferencePressure;
    sd.rho_ref = m.rho;
    sd.MWS = 0.25 * m.velocity;  // the run's estimate: a quarter of the inlet's velocity
    tau_.assign(static_cast<size_t>(nFCV), 0.0);
    tau = tau_.data();
    CellTable = pFCV, nCellTable = nFCV;  // the property stores find the cells by number
    ASSERT_EQ(define_subdomain_numbering(), 1);
    nImplPar = make_impl_par_list(implPar);
  }
  void Run(int32_t n, int32_t cross, int32_t iterations) {
    FlowServices.face_bc_values = channel_sides;
    Build(n, cross, 0.001);
    Start(n, cross);
    Steps(iterations);
  }
  // The medium's inlet state in every cell, the walls linked and the
  // boundary tables made, at iteration 0.
  void Start(int32_t n, int32_t cross) {
    const SMedium& m = *g_medium;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      std::fill(U, U + kValues, 0.0);
      U[1] = g_still_box ? 0.0 : m.inflow();
      U[4] = m.rho;
      U[kHeat] = m.rho * m.cp * m.T;
      U[kSpecies] = m.rho;
      U[kT] = m.T, U[kCp] = m.cp, U[kVisc] = m.mu, U[kPr] = m.Pr;
      if (m.gas) U[kSound] = std::sqrt(1.4 * R_GAS * m.T / coretest::kAirMolarMass);
      std::copy(U, U + kValues, pFCV[i]->Us);
    }
    if (g_real_walls) LinkWalls(n, cross), bind_wall_layer_services();
    tau = nullptr;
    ASSERT_EQ(init_bc_arrays(), 1);
    flow_rows_.assign(2 * static_cast<size_t>(Face_fo.count), 0.0);
    FlowU_fo = flow_rows_.data();
    FlowU_count[FLOWU_FO] = Face_fo.count;
    MonitorPeriod = 1000;
    CurrentIteration = 0;
  }
  // Each wall face's neighbours are the wall faces of the cells before and
  // after it along x on the same side.
  void LinkWalls(int32_t n, int32_t cross) {
    links_.clear();
    links_.reserve(2 * static_cast<size_t>(n));
    for (int side : {2, 3}) {
      std::vector<FACE_W*> row;
      for (int32_t i = 0; i < n; ++i) {
        CV* cv = cells_->cell(i, side == 2 ? 0 : cross - 1, 0);
        for (int k = 0; k < cv->n_fw; ++k)
          if (cv->fw[k]->get_brick_side() == side) row.push_back(cv->fw[k]);
      }
      ASSERT_EQ(row.size(), static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        std::vector<FACE_W*> nb;
        if (i > 0) nb.push_back(row[i - 1]);
        if (i + 1 < n) nb.push_back(row[i + 1]);
        links_.push_back(nb);
        row[i]->n_nb = static_cast<int8_t>(nb.size());
        row[i]->nb_fw = links_.back().data();
        linked_.push_back(row[i]);
      }
    }
  }
  // The mesh owns no neighbour lists of its own here.
  void UnlinkWalls() {
    for (FACE_W* f : linked_) f->n_nb = 0, f->nb_fw = nullptr;
    linked_.clear();
    links_.clear();
  }
  std::vector<std::vector<FACE_W*>> links_;
  std::vector<FACE_W*> linked_;
  // Whole steps through the driver, each new state taken as the old one.
  void Steps(int32_t count) {
    for (const int32_t end = CurrentIteration + count; CurrentIteration < end; ++CurrentIteration) {
      ASSERT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration;
      ASSERT_EQ(shift_cell_states(), 1);
    }
  }
  std::string log_text() const { return testsupport::read_file(log_path_); }
  std::unique_ptr<BoxCells> cells_;
  std::vector<double> tau_;
  testsupport::TempDir dir_;
  std::string log_path_;
  std::vector<double> flow_rows_;
};

// The face momentum of the pressure correction must be the one the next
// step carries (the downwind side's row). With the other side's row a
// face sees the pressure difference across its upwind neighbour's face,
// and odd-even modes of momentum and pressure grow from round-off.

// A plug flow of water along a channel of 12 cells stays a plug flow
// through 40 steps, the Courant factor rising on its way.
TEST_F(FlowTest, PlugFlowStaysAPlugFlow) {
  Run(12, 1, 40);
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_NEAR(pFCV[i]->U[1], kInflow, 1e-9 * kInflow) << i;
    EXPECT_LT(std::fabs(pFCV[i]->U[0]), 1e-6) << i;
  }
  EXPECT_GT(CourantFactor, 1.0);
}

// One cell of the plug flow with 10 % more momentum: the step carries the
// excess downstream and the correction brings every face back near the
// inlet's flux, without momentum of alternating sign behind the bump.
TEST_F(FlowTest, OneStepEvensOutABump) {
  Run(12, 1, 1);
  const double bump = 0.1 * kInflow;
  pFCV[5]->U[1] += bump;
  Steps(1);
  for (int32_t f = 0; f < Fa_fluid.count; ++f) EXPECT_NEAR(Mf[f], kInflow, 0.2 * bump) << f;
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_NEAR(pFCV[i]->U[1], kInflow, 0.2 * bump) << i;
}

// Real walls on both y sides: the first step's momentum rows already
// take the wall friction of the laminar wall coefficients, so the cells by
// the walls slow down while the flux through every cross-section stays
// the inlet's.
TEST_F(FlowTest, WallsSlowTheFlowFromTheFirstStep) {
  g_real_walls = true;
  Run(8, 6, 1);
  ASSERT_NE(alpha_frw[1], nullptr);
  const double delta = 0.0005;
  for (int32_t k = 0; k < Face_frw.count; ++k) EXPECT_NEAR(alpha_frw[1][k], kMu / (kRho * delta), 1e-9) << k;
  for (int32_t i = 1; i < 8; ++i) {
    SCOPED_TRACE(i);
    double flux = 0.0;
    for (int32_t j = 0; j < 6; ++j) flux += cells_->cell(i, j, 0)->U[1] / 6.0;
    EXPECT_LT(cells_->cell(i, 0, 0)->U[1], 0.99 * kInflow);
    EXPECT_LT(cells_->cell(i, 5, 0)->U[1], 0.99 * kInflow);
    EXPECT_GT(cells_->cell(i, 2, 0)->U[1], kInflow);
    EXPECT_NEAR(flux, kInflow, 1e-2 * kInflow);
  }
}

// A uniform start has no spread of kinetic energy: the accuracy scales of
// the first step stand on the velocity scale of the subdomain, so the
// background and pressure solves get targets above zero and meet them.
TEST_F(FlowTest, TheFirstStepMeetsItsPressureTargets) {
  g_real_walls = true;
  Run(8, 6, 1);
  EXPECT_GT(Var_KinE_GCS[0], 0.0);
  EXPECT_EQ(log_text().find("Warning 2001"), std::string::npos) << log_text();
}

// A run on a mesh with more boundary faces than the one before: the wall
// coefficients of the heat group are made at the new mesh's size, not
// kept at the old one's (which wrote past their end).
TEST_F(FlowTest, ALargerMeshTakesItsOwnWallCoefficients) {
  Run(4, 1, 1);
  ReleaseRun();
  g_real_walls = true;
  Run(8, 6, 2);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_TRUE(std::isfinite(pFCV[i]->U[kHeat])) << i;
}

// Laminar plane Poiseuille flow between real walls of a channel H high:
// well past the entrance length the steady profile is the parabola
// u/U = 6 e (1 - e), its maximum 1.5 U on the centre line, the pressure
// falls by 12 mu U / H^2, and the flux stays the inlet's.
struct SChannelCase {
  const SMedium* medium;
  int32_t length, across;  // cells along x and across y
  double height;           // m
  int32_t steps;
  double profile_tolerance;  // relative, doubled beside the walls
  double max_tolerance;      // on u_max / U against 1.5
  double dp_tolerance;       // relative
};

void PrintTo(const SChannelCase& c, std::ostream* os) { *os << c.medium->name; }

class PoiseuilleTest : public FlowTest, public ::testing::WithParamInterface<SChannelCase> {
 protected:
  void SetUp() override {
    g_medium = GetParam().medium;
    FlowTest::SetUp();
  }
  void TearDown() override {
    FlowTest::TearDown();
    g_medium = &kWater;
  }
};

// Water at 0.01 m/s between walls 10 mm apart (10 cells across, Re 100),
// 80 mm long: 1.2 Pa/m; the cell beside the centre line reaches 1.485.
// Air at 0.1 m/s in the same channel with 16 cells across (Re 67), 80 mm
// long: 0.216 Pa/m; the centre cells reach 1.494.
const SChannelCase kChannels[] = {
    //  medium  length across height steps profile max    dp
    {&kWater, 80, 10, 0.01, 60, 0.02, 0.04, 0.02},
    {&kAir, 128, 16, 0.01, 60, 0.02, 0.03, 0.05},
};

// The profile and the flux at 7/8 of the length, the pressure gradient
// between 5/8 and 7/8, along the middle row.
TEST_P(PoiseuilleTest, PlaneChannelReachesThePoiseuilleProfile) {
  const SChannelCase& c = GetParam();
  const SMedium& m = *c.medium;
  g_real_walls = true;
  FlowServices.face_bc_values = channel_sides;
  Build(c.length, c.across, c.height / c.across);
  Start(c.length, c.across);
  Steps(c.steps);
  const int32_t station = c.length * 7 / 8, upstream = c.length * 5 / 8, middle = c.across / 2;
  double flux = 0.0, u_max = 0.0;
  for (int32_t j = 0; j < c.across; ++j) {
    const double e = (j + 0.5) / c.across, u = cells_->cell(station, j, 0)->U[1] / m.inflow();
    const bool wall = j == 0 || j == c.across - 1;
    EXPECT_NEAR(u, 6.0 * e * (1.0 - e), (wall ? 2.0 : 1.0) * c.profile_tolerance * u) << j;
    flux += u / c.across;
    u_max = std::max(u_max, u);
  }
  EXPECT_NEAR(flux, 1.0, 1e-3);
  EXPECT_NEAR(u_max, 1.5, c.max_tolerance);
  const double dx = (station - upstream) * c.height / c.across;
  const double dp_dx = (cells_->cell(upstream, middle, 0)->U[0] - cells_->cell(station, middle, 0)->U[0]) / dx;
  EXPECT_NEAR(dp_dx, 12.0 * m.mu * m.velocity / (c.height * c.height), c.dp_tolerance * dp_dx);
}

INSTANTIATE_TEST_SUITE_P(Media, PoiseuilleTest, ::testing::ValuesIn(kChannels),
                         [](const ::testing::TestParamInfo<SChannelCase>& info) { return info.param.medium->name; });

// The centrifugal force of the rotating frame; the Coriolis force acts in
// the momentum rows themselves.
int centrifugal_sources(const CV* cv, double* S) {
  double F[3];
  calc_centrifugal_force(cv, F);
  for (int k = 0; k < 3; ++k) S[1 + k] += F[k];
  return 1;
}

// A closed box of water turning with its frame at 2 rad/s about the z axis
// through its middle, the fluid still relative to the frame and the
// pressure that of the forced vortex, rho omega^2 r^2 / 2: the frame's
// forces balance the pressure, so a whole step of the driver leaves the
// fluid in rigid rotation and the pressure field as it was.
TEST_F(FlowTest, CoRotatingBoxStaysInRigidRotation) {
  g_closed = true;
  FlowServices.face_bc_values = channel_sides;
  FlowServices.rotation_sources = centrifugal_sources;
  constexpr int32_t n = 6;
  constexpr double h = 0.001, omega = 2.0, middle = 0.5 * n * h;
  Build(n, n, h);
  SUBDOMAIN& sd = cells_->record(0);
  sd.own_I_arr[87] = sd.rotating = 1;
  sd.omega = omega;
  sd.axis_dir[2] = 1.0;
  sd.axis_origin[0] = sd.axis_origin[1] = middle;
  const auto vortex = [&](const CV* cv) {
    double c[3];
    cv->get_center(c);
    const double x = c[0] - middle, y = c[1] - middle;
    return 0.5 * kRho * omega * omega * (x * x + y * y);
  };
  for (int32_t i = 0; i < nFCV; ++i) {
    double* U = pFCV[i]->U;
    std::fill(U, U + kValues, 0.0);
    U[0] = vortex(pFCV[i]);
    U[4] = kRho;
    U[kHeat] = kRho * kC * 293.0;
    U[kSpecies] = kRho;
    U[kT] = 293.0, U[kCp] = kC, U[kVisc] = kMu, U[kPr] = 7.0;
    std::copy(U, U + kValues, pFCV[i]->Us);
  }
  tau = nullptr;
  ASSERT_EQ(init_bc_arrays(), 1);
  MonitorPeriod = 1000;
  CurrentIteration = 0;
  Steps(1);
  EXPECT_NE(log_text().find("ROTATION[nsd=0]: min,max weight_WR[]= "), std::string::npos) << log_text();
  const double scale = kRho * omega * middle;  // the frame momentum at the walls
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(pFCV[i]->U[k], 0.0, 1e-6 * scale) << k;
    EXPECT_NEAR(pFCV[i]->U[0] - pFCV[0]->U[0], vortex(pFCV[i]) - vortex(pFCV[0]), 1e-3 * vortex(pFCV[0]));
  }
}

// Water at rest in a box open on all four sides to pressure openings at
// the cells' own pressure: nothing drives a flow, so through several whole
// steps every cell stays at rest and at its pressure.
TEST_F(FlowTest, StillWaterInAnOpenBoxStaysAtRest) {
  g_still_box = true;
  Run(6, 6, 5);
  for (int32_t i = 0; i < nFCV; ++i) {
    for (int a = 1; a <= 3; ++a) EXPECT_LT(std::fabs(pFCV[i]->U[a]), 1e-9) << i;
    EXPECT_LT(std::fabs(pFCV[i]->U[0]), 1e-6) << i;
    EXPECT_NEAR(pFCV[i]->U[kT], 293.0, 1e-6) << i;
  }
}

}  // namespace
