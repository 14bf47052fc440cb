// The implicit transport group solve: the list of implicit variables, the
// conjugate temperature solve of air against aluminium, a front carried
// and spread by a uniform flow against its exact profile, and the release
// of everything a failed solve took.
#include "solver/core/flow/c_ihy.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/face_window_rows.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/conjugate_row.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/core/heat_group.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"
#include "support/thread_count.h"

namespace {

using coretest::BoxCells;
using coretest::ConjugateRow;
using coretest::HeatGroup;
using coretest::SBoxCellsSetup;
using coretest::SConjugateRowSetup;
using coretest::SFluidHeatSetup;

struct SListCase {
  int32_t turb, species, flowpar;
  std::vector<int32_t> expected;
};

TEST(ImplicitList, FurtherAndComponentsThenHeatThenTurbulence) {
  const SListCase cases[] = {
      {0, 0, 6, {5}},
      {0, 1, 7, {5}},                 // a single component is not transported
      {2, 0, 8, {5, 6, 7}},
      {2, 3, 11, {8, 9, 10, 5, 6, 7}},
      {0, 2, 10, {6, 7, 8, 9, 5}},    // components 6, 7, further 8, 9
  };
  for (const SListCase& c : cases) {
    nBasePar = 6, nTurbPar = c.turb, nSpecPar = c.species, iSpecPar0 = 6 + c.turb, nFlowPar = c.flowpar;
    int32_t list[FLOWPAR_MAX] = {};
    const int32_t n = make_impl_par_list(list);
    EXPECT_EQ(std::vector<int32_t>(list, list + n), c.expected) << c.turb << " " << c.species;
  }
  nTurbPar = 2, nSpecPar = 1, iSpecPar0 = 8;
  EXPECT_EQ(is_group_flowpar(8), 0);  // one component: not a group member
  EXPECT_EQ(is_T_or_spec_par(8), 1);
  nSpecPar = 2;
  EXPECT_EQ(is_group_flowpar(9), 1);
  EXPECT_EQ(is_group_flowpar(6), 0);
  nTurbPar = nSpecPar = nFlowPar = 0;
}

TEST(ImplicitList, PassCountSetting) {
  const int32_t settings[][2] = {{-1, 0}, {0, 1}, {1, 1}, {2, 2}, {5, 5}, {6, 1}};
  for (const auto& s : settings) {
    I_arr[90] = s[0];
    EXPECT_EQ(group_pass_count(), s[1]) << s[0];
  }
  I_arr[90] = 0;
}

// Air (0.0257 W/m K) then aluminium (237), 0.01 m each, between walls at
// 300 K on the air side and 310 K on the aluminium side; the fluid at
// rest. The heat flux is 10 K over the two resistances in series.
class ConjugateTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    free_MatT_system();
    group_.reset();
    row_.reset();
    mesh_set_pause_poll(nullptr);
    LogTest::TearDown();
  }
  void Build() {
    row_ = std::make_unique<ConjugateRow>(row_setup_);
    group_ = std::make_unique<HeatGroup>(heat_setup_);
    CHTRun = 1;
    CurrentIteration = 300;  // past the solid's pseudo-time ramp
    group_->SetFaceState(row_->fluid_wall(), row_setup_.T_fluid_wall);
    group_->SetFaceState(row_->solid_wall(), row_setup_.T_solid_wall);
    // The wall layer of a fluid at rest: conduction over half a cell.
    const double alpha = heat_setup_.lambda / (row_setup_.size / 2.0);
    group_->SetWallAlpha(row_->fluid_wall(), alpha);
    group_->SetWallAlpha(row_->interface_face(), alpha);
  }
  // One step: the solid system, the fluid's right-hand side, the coupled
  // solve; the new values become the state.
  int Step() {
    if (solid_T_step() != 1 || build_impl_rhs() != 1) return 0;
    const int r = ImplSolv_Group();
    group_->Advance();
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = pSCV[i]->Us[SOLID_TEMPERATURE_SLOT];
    return r;
  }
  double FluidT(int32_t i) const { return group_->Temperature(pFCV[i]); }

  SConjugateRowSetup row_setup_;
  SFluidHeatSetup heat_setup_;
  std::unique_ptr<ConjugateRow> row_;
  std::unique_ptr<HeatGroup> group_;
};

TEST_F(ConjugateTest, AirAgainstAluminiumCarriesTheSeriesFlux) {
  Build();
  for (int it = 0; it < 30; ++it) ASSERT_EQ(Step(), 1) << it;
  const double q = 10.0 / (0.01 / 0.0257 + 0.01 / 237.0);
  ASSERT_NEAR(q, 25.70, 0.01);
  const double alpha = heat_setup_.lambda / (row_setup_.size / 2.0);
  const double q_wall = alpha * (FluidT(0) - 300.0);
  const double q_air = heat_setup_.lambda * (FluidT(9) - FluidT(0)) / (9 * row_setup_.size);
  EXPECT_NEAR(q_wall, q, 0.01 * q);
  EXPECT_NEAR(q_air, q, 0.01 * q);
  // The aluminium sits within a few mK of the hot wall.
  for (int32_t j = 0; j < nSCV; ++j) EXPECT_NEAR(pSCV[j]->U[SOLID_TEMPERATURE_SLOT], 310.0, 0.002) << j;
  EXPECT_NE(log_text().find("nitT_sweep="), std::string::npos);
  EXPECT_NE(log_text().find("JmaxTR="), std::string::npos);
}

TEST_F(ConjugateTest, InterfaceListsCoupleTheTwoFacingCells) {
  Build();
  ASSERT_EQ(solid_T_step(), 1);
  ASSERT_EQ(build_impl_rhs(), 1);
  const double kappa = fs_face_coeff(row_->interface_face());
  // 1/kappa: half an aluminium cell plus half an air cell, per area.
  const double A = row_setup_.size * row_setup_.size, h = row_setup_.size / 2.0;
  EXPECT_NEAR(kappa, A / (h / 237.0 + h / 0.0257), 1e-12 * kappa);
  ASSERT_EQ(n_afs, 1);
  EXPECT_EQ(part_F[9], 1);
  EXPECT_EQ(part_F[8], 0);
  EXPECT_EQ(kfs[0], 1);
  EXPECT_EQ(ifs[0], 0);
  EXPECT_DOUBLE_EQ(afs[0], -kappa);
  ASSERT_NE(part_S, nullptr);
  EXPECT_EQ(part_S[0], 1);
  EXPECT_EQ(isf[0], 9);
  EXPECT_DOUBLE_EQ(asf[0], -kappa / (heat_setup_.rho * heat_setup_.c));
  EXPECT_DOUBLE_EQ(asf2[0], asf[0]);
}

TEST_F(ConjugateTest, AStoppedSolveFailsAndReleasesWhatItTook) {
  Build();
  ASSERT_EQ(solid_T_step(), 1);
  ASSERT_EQ(build_impl_rhs(), 1);
  mesh_set_pause_poll([] { return 2; });
  EXPECT_EQ(ImplSolv_Group(), 0);
  EXPECT_EQ(RHS[5].flat, nullptr);
  EXPECT_EQ(RHS[5].pages, nullptr);
  EXPECT_EQ(local_ome, nullptr);
}

// A cell under an imposed temperature takes no part through its
// couplings: the other side's right-hand side carries its value instead.
TEST_F(ConjugateTest, CouplingsWithFixedCellsMoveToTheRightHandSide) {
  Build();
  ASSERT_EQ(solid_T_step(), 1);
  ASSERT_EQ(build_impl_rhs(), 1);
  const double a_fs = afs[0], a_sf = asf[0];
  std::vector<double> H(static_cast<size_t>(nFCV), 2.0), T(static_cast<size_t>(nSCV), 3.0);
  std::vector<double> b_fluid(static_cast<size_t>(nFCV), 0.0), b_solid(static_cast<size_t>(nSCV), 0.0);
  static const CV* fixed = nullptr;
  FlowServices.volume_source_value = [](const CV* cv, double* value) {
    *value = 0.0;
    return cv == fixed ? 1 : 0;
  };
  fixed = pSCV[0];  // the solid cell at the interface
  fix_interface_couplings({H.data(), T.data(), b_fluid.data(), b_solid.data(), nullptr, nullptr});
  EXPECT_EQ(afs[0], 0.0);
  EXPECT_DOUBLE_EQ(b_fluid[9], -3.0 * a_fs);
  EXPECT_EQ(asf[0], a_sf);
  fixed = pFCV[9];  // the fluid cell at the interface
  fix_interface_couplings({H.data(), T.data(), b_fluid.data(), b_solid.data(), nullptr, nullptr});
  EXPECT_EQ(asf[0], 0.0);
  EXPECT_EQ(asf2[0], 0.0);
  EXPECT_DOUBLE_EQ(b_solid[0], -2.0 * a_sf);
  FlowServices.volume_source_value = nullptr;
}

// The coupled system of 16 air and 16 aluminium cells solved on the
// levels of both media with the couplings carried down: it meets the
// exact linear profiles, and every coarse level keeps the sum of the
// interface coefficients.
class ConjugateLevelsTest : public ConjugateTest {
 protected:
  void TearDown() override {
    MGT_make_level_matrices_m(2, MG_RELEASE, finest_);
    MGT_make_levels_m(2, MG_RELEASE, finest_);
    for (int m = 0; m < 2; ++m) {
      MG_make_level_matrices(low_[m], finest_, state_[m], MG_RELEASE, nullptr, nullptr, nullptr, &set_[m],
                             set_[m].mgas, set_[m].j_imposed, false);
      MG_make_levels(m, 0, &low_[m], &finest_, state_[m], MG_RELEASE, nullptr, nullptr, &set_[m]);
      mgt_media[m] = SMgtMedium{};
    }
    for (auto& pair : mgt_couplings)
      for (auto& levels : pair) levels[finest_] = SMgtCouplings{};
    ConjugateTest::TearDown();
  }
  // The fluid rows as the group solve hands them to the multigrid.
  void AssembleFluid() {
    ASSERT_EQ(alloc_MatAT(), 1);
    build_MatAT(2, 5, MatAT, jA, kA, kDA);
    for (int32_t i = 0; i < nFCV; ++i) MatAT[i][kDA[i]] = -MatAT[i][kDA[i]];
    for (int32_t k = 0; k < Face_fw.count; ++k) {
      const int32_t row = Face_fw.faces[k]->r_cv->id;
      MatAT[row][kDA[row]] += MatA_d_BC[5][k];
    }
    flip_offdiag_sign(static_cast<uint32_t>(nFCV), MatAT, kA, kDA);
  }
  void MakeLevels(int m, int32_t n, int32_t** rows, const uint16_t* lengths, double** a, const uint16_t* diag) {
    int8_t finest = MG_LEVELS - 1;
    low_[m] = 1;
    low_[m] = MG_make_levels(static_cast<int8_t>(m), static_cast<uint32_t>(n), &low_[m], &finest, state_[m], MG_BUILD,
                             rows, lengths, &set_[m]);
    ASSERT_GT(low_[m], 0);
    ASSERT_LT(low_[m], finest);
    if (m == 0) finest_ = finest;
    ASSERT_EQ(finest, finest_);
    ASSERT_EQ(MG_make_level_matrices(low_[m], finest, state_[m], MG_RESTRICT, a, lengths, diag, &set_[m],
                                     set_[m].mgas, set_[m].j_imposed, false),
              1);
    mgt_media[m] = {&set_[m], low_[m], {a, rows, lengths, diag}, set_[m].mgas, set_[m].j_imposed,
                    static_cast<uint32_t>(n), nullptr};
  }

  // 16 air and 16 aluminium cells: both media's rows and levels and the
  // finest couplings between them.
  void BuildCoupledSystem() {
    row_setup_.fluid = row_setup_.solid = 16;
    Build();
    ASSERT_EQ(solid_T_step(), 1);
    ASSERT_EQ(build_impl_rhs(), 1);
    AssembleFluid();
    MakeLevels(0, nFCV, jA, kA, MatAT, kDA);
    MakeLevels(1, nSCV, jT, kT, MatT, kDT);
    // Only the couplings between the two media: a view an earlier set-up
    // left (between solid regions, say) would be merged down with them.
    for (auto& pair : mgt_couplings)
      for (auto& levels : pair) levels[finest_] = SMgtCouplings{};
    mgt_couplings[0][1][finest_] = {part_F, kfs, nullptr, ifs, afs, n_afs, nullptr};
    mgt_couplings[1][0][finest_] = {part_S, ksf, nullptr, isf, asf, n_asf, nullptr};
  }

  MGLevelSet set_[2] = {};
  uint8_t state_[2][MG_STATE_BYTES] = {};
  int8_t low_[2] = {0, 0};
  int8_t finest_ = 0;
};

TEST_F(ConjugateLevelsTest, CoarseLevelsCarryTheInterface) {
  BuildCoupledSystem();
  if (HasFatalFailure()) return;
  const int8_t low = std::min(low_[0], low_[1]);
  ASSERT_EQ(MGT_make_levels_m(2, MG_BUILD, finest_), low);
  ASSERT_EQ(MGT_make_level_matrices_m(2, MG_RESTRICT, finest_), 1);
  for (int L = finest_ - 1; L >= low; --L) {
    const SMgtCouplings& c = mgt_couplings[0][1][L];
    ASSERT_EQ(c.total, 1) << L;
    EXPECT_DOUBLE_EQ(c.coeffs[0], afs[0]) << L;
    EXPECT_DOUBLE_EQ(mgt_couplings[1][0][L].coeffs[0], asf[0]) << L;
  }
  std::vector<double> H(static_cast<size_t>(nFCV)), b(static_cast<size_t>(nFCV));
  for (int32_t i = 0; i < nFCV; ++i) H[i] = pFCV[i]->U[5], b[i] = pFCV[i]->Us[5];
  double* x[2] = {H.data(), Temp_solid};
  const double* rhs_of[2] = {b.data(), rhs_solid};
  const double tiny[1] = {1e-30};
  const double* tol[2] = {tiny, tiny};
  double res0 = 0.0, res = 0.0;
  const int visits = MGT_sweep(2, 2, finest_, x, rhs_of, tol, &res0, &res);
  EXPECT_GT(visits, 0);
  EXPECT_LT(res, 1e-9 * res0);  // the finest level alone gets about 1e-2
  const double q = 10.0 / (0.016 / 0.0257 + 0.016 / 237.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const double T = 300.0 + q * (i + 0.5) * row_setup_.size / 0.0257;
    EXPECT_NEAR(H[i] / (heat_setup_.rho * heat_setup_.c), T, 1e-4) << i;
  }
}

// The same system through the group solve, its levels prepared as the
// multigrid set-up leaves them: the fluid's levels and the member's
// coarse rows, the solid's levels, the couplings' coarse structure.
TEST_F(ConjugateLevelsTest, GroupSolveUsesThePreparedLevels) {
  BuildCoupledSystem();
  if (HasFatalFailure()) return;
  ASSERT_GE(MGT_make_levels_m(2, MG_BUILD, finest_), 0);
  impl_group_mg = SImplGroupMg{};
  impl_group_mg.prepared = 1;
  impl_group_mg.set = &set_[0];
  impl_group_mg.state = state_[0];
  impl_group_mg.low = low_[0], impl_group_mg.finest = finest_;
  impl_group_mg.member[0].mgas = set_[0].mgas;
  impl_group_mg.member[0].j_imposed = set_[0].j_imposed;
  Var_Tem[0] = 0.0;
  EXPECT_EQ(ImplSolv_Group(), 1);
  EXPECT_EQ(impl_group_mg.prepared, 0);
  EXPECT_EQ(set_[0].mgas[low_[0]], nullptr);  // the member's coarse rows are released with the group
  group_->Advance();
  const double q = 10.0 / (0.016 / 0.0257 + 0.016 / 237.0);
  for (int32_t i = 0; i < nFCV; ++i)
    EXPECT_NEAR(FluidT(i), 300.0 + q * (i + 0.5) * row_setup_.size / 0.0257, 0.01) << i;
}

// The run's own path to the coupled solve: the multigrid set-up builds the
// fluid levels on structure B and the solid levels on the solid's
// two-point rows; each step links them with the interface lists (carrying
// the couplings down the first time) and sums the member's coarse rows.
class SetUpConjugateTest : public ConjugateLevelsTest {
 protected:
  void TearDown() override {
    MG_free_mem();
    free_MatB();
    free_kB_kDB();
    ConjugateLevelsTest::TearDown();
  }
  void SetUpLevels() {
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(MG_setup_fluid(), 1);
    MG_setup_solid();
    ASSERT_GT(lmgLow_S, 0);
    ASSERT_LT(lmgLow_S, lmgFinest_S);
  }
  int StepOnLevels() {
    if (solid_T_step() != 1 || build_impl_rhs() != 1) return 0;
    link_group_multigrid();
    if (impl_group_mg.prepared != 1 || MG_make_par_level_matrices() != 1) return 0;
    const int r = ImplSolv_Group();
    group_->Advance();
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = pSCV[i]->Us[SOLID_TEMPERATURE_SLOT];
    return r;
  }
};

TEST_F(SetUpConjugateTest, AirAgainstAluminiumOnTheSetUpLevels) {
  Build();
  SetUpLevels();
  for (int it = 0; it < 30; ++it) {
    ASSERT_EQ(StepOnLevels(), 1) << it;
    EXPECT_EQ(impl_group_mg.prepared, 0) << "the group used the levels";
  }
  EXPECT_EQ(mg_level_state[MG_FLAG_TEMPERATURE], 1);
  EXPECT_EQ(mgt_media[1].set, &mg_solid);
  EXPECT_EQ(mg_solid.mgas[lmgLow_S], nullptr) << "the solid's coarse rows go with the solve";
  const double q = 10.0 / (0.01 / 0.0257 + 0.01 / 237.0);
  ASSERT_NEAR(q, 25.70, 0.01);
  const double alpha = heat_setup_.lambda / (row_setup_.size / 2.0);
  EXPECT_NEAR(alpha * (FluidT(0) - 300.0), q, 0.01 * q);
  EXPECT_NEAR(heat_setup_.lambda * (FluidT(9) - FluidT(0)) / (9 * row_setup_.size), q, 0.01 * q);
  EXPECT_EQ(log_text().find("Warning 2002"), std::string::npos) << log_text();
}

// A temperature set-up asked again without fresh levels finds the
// coarse-cell maps released by the first one: it says so, and the group
// solves on the finest level instead of reading released maps.
TEST_F(SetUpConjugateTest, ATemperatureSetUpWithoutFreshLevelsLeavesTheFinestLevel) {
  Build();
  SetUpLevels();
  ASSERT_EQ(StepOnLevels(), 1);
  mg_level_state[MG_FLAG_TEMPERATURE] = 0;
  ASSERT_EQ(solid_T_step(), 1);
  ASSERT_EQ(build_impl_rhs(), 1);
  link_group_multigrid();
  EXPECT_NE(log_text().find("MG INITIALIZATION ERROR\n"), std::string::npos);
  EXPECT_EQ(impl_group_mg.prepared, 0);
  EXPECT_NE(ImplSolv_Group(), 0);
  link_group_multigrid();  // later steps stay on the finest level
  EXPECT_EQ(impl_group_mg.prepared, 0);
}

// The porous heat test adds a third medium on the fluid cells: each porous
// unknown alone in its row (2 on the diagonal, right-hand side 4), so the
// coupled solve must bring every one of them to 2 beside the conjugate
// air and aluminium.
class PorousHeatTest : public SetUpConjugateTest {
 protected:
  void TearDown() override {
    SetUpConjugateTest::TearDown();
    free_heat_porous_test();
    heat_porous_test = false;
  }
};

TEST_F(PorousHeatTest, PorousUnknownsReachTheirRowsValueInTheCoupledSolve) {
  Build();
  heat_porous_test = true;
  heat_porous_test_init();
  ASSERT_TRUE(porous_matrix_exists());
  SetUpLevels();
  for (int it = 0; it < 30; ++it) ASSERT_EQ(StepOnLevels(), 1) << it;
  EXPECT_EQ(mgt_media_count, 3);
  EXPECT_NE(log_text().find("MG_make_levels for porous returned"), std::string::npos);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_NEAR(Temp_porous[i], 2.0, 1e-9) << i;
  const double q = 10.0 / (0.01 / 0.0257 + 0.01 / 237.0);
  const double alpha = heat_setup_.lambda / (row_setup_.size / 2.0);
  EXPECT_NEAR(alpha * (FluidT(0) - 300.0), q, 0.01 * q) << "the fluid and solid solve as before";
  EXPECT_EQ(log_text().find("Warning 2002"), std::string::npos) << log_text();
  MG_free_mem();  // the porous levels go with the run's multigrid
  EXPECT_EQ(lmgLow_P, 0);
  EXPECT_EQ(mg_level_state[MG_FLAG_POROUS], 0);
  for (int L = 0; L < MG_LEVELS; ++L) EXPECT_EQ(mg_porous.nmult[L], 0u) << L;
}

// Every allocation of the set-up may fail: each logs its message, the
// set-up goes on, and a porous medium without all its arrays stays out of
// the solve, which then runs the two media as without the test.
TEST_F(PorousHeatTest, AFailedAllocationIsLoggedAndTheSolveGoesOnWithoutIt) {
  Build();
  int32_t k = 0;
  for (; k < 100; ++k) {
    SCOPED_TRACE(k);
    restart();
    m_alloc_fail_after(k);
    heat_porous_test_init();
    m_alloc_fail_after(-1);
    if (log_text().find("heat_porous_test INITIALIZATION ERROR\n") == std::string::npos) break;
    EXPECT_FALSE(porous_matrix_exists());
  }
  ASSERT_LT(k, 100);
  EXPECT_TRUE(porous_matrix_exists());
  m_alloc_fail_after(0);  // the first array, the tolerances, is missing
  heat_porous_test_init();
  m_alloc_fail_after(-1);
  ASSERT_EQ(EpsAbsTP, nullptr);
  SetUpLevels();
  ASSERT_EQ(StepOnLevels(), 1);
  EXPECT_EQ(mgt_media_count, 2);
  EXPECT_EQ(log_text().find("MG_make_levels for porous"), std::string::npos);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(Temp_porous[i], 1.0) << i;
}

// A front of 10 K enters a channel of 100 cells of 1 mm at 0.01 m/s with
// diffusivity 2e-5 m^2/s; the inlet gives the flux of its temperature.
// After 4 s the cells follow the exact profile of the semi-infinite
// channel with a flux inlet.
using coretest::front_profile;

class TransportTest : public testsupport::LogTest {
 protected:
  static constexpr double kDx = 0.001, kU = 0.01, kD = 2e-5, kDt = 0.01, kT0 = 300.0, kT1 = 310.0;

  void TearDown() override {
    group_.reset();
    box_.reset();
    LogTest::TearDown();
  }
  void Channel(int32_t N, const SFluidHeatSetup& setup, const std::vector<double>& inflow);
  double Run(int steps, const std::function<double(int32_t)>& value, double base, double height);

  std::unique_ptr<BoxCells> box_;
  std::unique_ptr<HeatGroup> group_;
  std::vector<double> face_flux_;
  uint8_t inlet_[2] = {};
  double normal_flux_[2] = {};
};

// The channel of the front: N cells of 1 mm along x, flux openings at
// both ends, the inlet carrying 310 K (and `inflow` of each extra
// variable), uniform face flux rho u.
void TransportTest::Channel(int32_t N, const SFluidHeatSetup& setup, const std::vector<double>& inflow) {
  SBoxCellsSetup s;
  s.n[0] = N;
  s.size[0] = s.size[1] = s.size[2] = kDx;
  s.periodic[1] = s.periodic[2] = 1;
  s.side_type[0] = s.side_type[1] = 3;
  s.values = 8 + static_cast<int>(setup.extra.size());
  box_ = std::make_unique<BoxCells>(s);
  SFluidHeatSetup h = setup;
  h.lambda = h.rho * kD * h.c;
  h.step = kDt;
  h.T = kT0;
  group_ = std::make_unique<HeatGroup>(h);
  Var_Tem[0] = 0.0;  // the floor of the tolerance: each step solved tightly
  TransientRun = 1;
  I_arr[90] = -1;  // one pass with the upwind-biased kernel
  face_flux_.assign(static_cast<size_t>(Fa_fluid.count), h.rho * kU);
  Mf = face_flux_.data();
  ASSERT_EQ(Face_fo.count, 2);
  const FACE_W* in = box_->cell(0, 0, 0)->fw[0];
  const FACE_W* out = box_->cell(N - 1, 0, 0)->fw[0];
  inlet_[Face_fo.fid_map[in->fid]] = 1;
  normal_flux_[Face_fo.fid_map[in->fid]] = h.rho * kU;
  normal_flux_[Face_fo.fid_map[out->fid]] = -h.rho * kU;
  InletBC = inlet_;
  Uwn_fo = normal_flux_;
  group_->SetFaceState(in, kT1);
  for (size_t k = 0; k < inflow.size(); ++k) group_->SetFaceExtra(in, static_cast<int>(k), inflow[k]);
}

// Steps of the group; the largest departure of cell values v(i) from
// base + height times the exact profile at the end.
double TransportTest::Run(int steps, const std::function<double(int32_t)>& value, double base, double height) {
  for (int k = 0; k < steps; ++k) {
    EXPECT_EQ(build_impl_rhs(), 1);
    const int r = ImplSolv_Group();
    EXPECT_EQ(r, 1) << k;
    if (r != 1) return INFINITY;
    group_->Advance();
  }
  double worst = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double exact = base + height * front_profile((i + 0.5) * kDx, steps * kDt, kU, kD);
    worst = std::max(worst, std::fabs(value(i) - exact));
  }
  return worst;
}

TEST_F(TransportTest, FrontFollowsTheExactProfile) {
  Channel(100, SFluidHeatSetup{}, {});
  const double worst = Run(400, [&](int32_t i) { return group_->Temperature(pFCV[i]); }, kT0, kT1 - kT0);
  EXPECT_LT(worst, 0.1) << worst;  // 1 % of the front's height
  EXPECT_NE(log_text().find("nflowpar= 5 nitT_fluid="), std::string::npos);
}

// Two mixture components solved before the heat variable on the same
// matrix, its diffusion switched between the members: each follows the
// front of its own inlet value.
TEST_F(TransportTest, ComponentsShareTheGroupMatrix) {
  SFluidHeatSetup h;
  h.extra = {6, 7};
  h.species = 2;
  Channel(60, h, {1.2, 0.6});
  MinRho[0] = 1e-3;  // tolerances of the components far below their change per step
  kG[0] = 6, kG[1] = 7, kG[2] = 5, nG = 3;
  const double worst_T = Run(200, [&](int32_t i) { return group_->Temperature(pFCV[i]); }, kT0, kT1 - kT0);
  EXPECT_LT(worst_T, 0.1);
  double worst_a = 0.0, worst_b = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double f = front_profile((i + 0.5) * kDx, 200 * kDt, kU, kD);
    worst_a = std::max(worst_a, std::fabs(group_->Extra(pFCV[i], 0) - 1.2 * f));
    worst_b = std::max(worst_b, std::fabs(group_->Extra(pFCV[i], 1) - 0.6 * f));
  }
  EXPECT_LT(worst_a, 0.012);
  EXPECT_LT(worst_b, 0.006);
  EXPECT_NE(log_text().find("nflowpar= 7 nitU_fluid="), std::string::npos);
}

// The group matrix switched from one component's diffusion to the next's:
// the rows are those built for the next component (to rounding), and the
// same to the last bit whether the switch could list its faces or had to
// make each face's rows where it met them (its list's allocation failing).
TEST_F(TransportTest, SwitchingTheDiffusionVariableGivesTheNextVariablesRows) {
  SFluidHeatSetup h;
  h.extra = {6, 7};
  h.species = 2;
  Channel(12, h, {1.0, 0.5});
  for (int32_t i = 0; i < nFCV; ++i) store_mju_lt[i] = 2e-4 * (1 + i % 3);  // unequal faces
  ASSERT_EQ(build_impl_rhs(), 1);
  ASSERT_EQ(alloc_MatAT(), 1);
  const auto rows = [] {
    std::vector<double> all;
    for (int32_t i = 0; i < nFCV; ++i) all.insert(all.end(), MatAT[i], MatAT[i] + kA[i]);
    return all;
  };
  build_MatAT(2, 7, MatAT, jA, kA, kDA);
  const std::vector<double> fresh = rows();
  std::vector<double> switched[2];
  for (int listed = 0; listed < 2; ++listed) {
    build_MatAT(2, 6, MatAT, jA, kA, kDA);
    if (listed == 0) m_alloc_fail_after(0);
    switch_MatAT_par(MatAT, jA, kA, kDA, 7, 6);
    m_alloc_fail_after(-1);
    switched[listed] = rows();
  }
  EXPECT_EQ(switched[0], switched[1]);
  ASSERT_EQ(switched[1].size(), fresh.size());
  for (size_t k = 0; k < fresh.size(); ++k)
    EXPECT_NEAR(switched[1][k], fresh[k], 1e-12 * (1.0 + std::fabs(fresh[k]))) << "entry " << k;
  free_MatAT();
}

// The group matrix of a box whose faces carry fluxes both ways (some
// none), with cells of unequal density, temperature and diffusivity,
// openings at both x ends (some of them inlets) and periodic sides, whose
// faces end in earlier rows or, one layer thick, in their own cell. The
// limited kernel starts from fall-back bits already set on some faces.
class GroupMatrixThreadsTest : public TransportTest {
 protected:
  void TearDown() override {
    UpWind = nullptr;
    Mf = nullptr;
    InletBC = nullptr;
    Uwn_fo = nullptr;
    TransportTest::TearDown();
  }
  // `species` mixture components (variables 6, 7, ...) beside the heat.
  void Box(int32_t ny, int32_t nz, int32_t species = 0, bool periodic = true) {
    SBoxCellsSetup s;
    s.n[0] = 16, s.n[1] = ny, s.n[2] = nz;
    s.size[0] = kDx, s.size[1] = 1.3 * kDx, s.size[2] = 0.7 * kDx;
    s.periodic[1] = s.periodic[2] = periodic ? 1 : 0;
    s.side_type[0] = s.side_type[1] = 3;
    s.values = 8 + species;
    box_ = std::make_unique<BoxCells>(s);
    SFluidHeatSetup h;
    for (int32_t k = 0; k < species; ++k) h.extra.push_back(6 + k);
    h.species = species;
    h.lambda = h.rho * kD * h.c;
    h.step = kDt;
    group_ = std::make_unique<HeatGroup>(h);
    TransientRun = 1;
    ASSERT_GE(nFCV, kThreadedItemsMin);
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      face_flux_.push_back(f % 7 == 0 ? 0.0 : h.rho * kU * std::sin(1.7 * f + 0.3));
    Mf = face_flux_.data();
    inlets_.assign(static_cast<size_t>(Face_fo.count), 0);
    normal_fluxes_.assign(inlets_.size(), 0.0);
    for (size_t o = 0; o < inlets_.size(); ++o) {
      inlets_[o] = o % 3 == 0 ? 1 : 0;
      normal_fluxes_[o] = h.rho * kU * std::cos(0.9 * static_cast<double>(o));
    }
    InletBC = inlets_.data();
    Uwn_fo = normal_fluxes_.data();
    for (int32_t i = 0; i < nFCV; ++i) {
      group_->SetTemperature(pFCV[i], kT0 + 5.0 * std::sin(0.9 * i));
      pFCV[i]->U[4] = h.rho * (1.0 + 0.2 * std::sin(0.31 * i));
      store_mju_lt[i] = 2e-4 * (1 + i % 3);
    }
  }
  // The rows of build_MatAT, and the fall-back bits after it, starting
  // from rows of junk and from bits set on every fifth face.
  void Rows(int mode, std::vector<double>* rows, std::vector<uint16_t>* bits) {
    bits->assign(static_cast<size_t>(Fa_fluid.count), 0);
    for (size_t f = 0; f < bits->size(); f += 5) (*bits)[f] = 1;
    UpWind = bits->data();
    for (int32_t i = 0; i < nFCV; ++i) std::fill(MatAT[i], MatAT[i] + kA[i], std::nan(""));
    build_MatAT(mode, HeatGroup::kHeat, MatAT, jA, kA, kDA);
    UpWind = nullptr;
    rows->clear();
    for (int32_t i = 0; i < nFCV; ++i) rows->insert(rows->end(), MatAT[i], MatAT[i] + kA[i]);
  }
  static bool Same(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  }

  std::vector<uint8_t> inlets_;
  std::vector<double> normal_fluxes_;
};

// Each kernel's rows and the limited kernel's bits: the same bits on 1, 2
// and 8 threads, and on 8 with the faces made a small window at a time.
TEST_F(GroupMatrixThreadsTest, RowsAreTheSameOnAnyThreadCount) {
  // Without the periodic sides the rows of a cell read faces a plane of
  // cells apart, which a window of a few chunks holds.
  const struct {
    int32_t ny, nz;
    bool periodic;
  } shapes[] = {{6, 3, true}, {17, 1, true}, {6, 3, false}};
  for (const auto& shape : shapes) {
    Box(shape.ny, shape.nz, 0, shape.periodic);
    ASSERT_EQ(alloc_MatAT(), 1);
    for (int mode = 0; mode < 3; ++mode) {
      std::vector<double> rows[4];
      std::vector<uint16_t> bits[4];
      // The last makes the faces a small window at a time (chunks of 8
      // rows), as a large mesh does.
      const char* counts[] = {"1", "2", "8", "8"};
      for (int t = 0; t < 4; ++t) {
        testsupport::ThreadCount count(counts[t]);
        const CFaceWindowRows window(t == 3 ? 8 : kFaceWindowRowsMin);
        Rows(mode, &rows[t], &bits[t]);
      }
      for (int t = 1; t < 4; ++t) {
        EXPECT_TRUE(Same(rows[t], rows[0])) << shape.nz << " " << mode << " " << counts[t];
        EXPECT_EQ(bits[t], bits[0]) << shape.nz << " " << mode << " " << counts[t];
      }
      EXPECT_FALSE(std::isnan(rows[0][0]));
    }
    free_MatAT();
    face_flux_.clear();
    group_.reset();
    box_.reset();
  }
}

// A heap request that fails anywhere in the threaded assembly leaves it to
// the calling thread: the rows are the one-thread run's, bit for bit.
TEST_F(GroupMatrixThreadsTest, RowsFallBackToOneThreadWhenMemoryRunsShort) {
  Box(6, 3);
  ASSERT_EQ(alloc_MatAT(), 1);
  std::vector<double> one, rows;
  std::vector<uint16_t> one_bits, bits;
  {
    testsupport::ThreadCount count("1");
    Rows(0, &one, &one_bits);
  }
  testsupport::ThreadCount count("8");
  for (int32_t skip = 0; skip < 8; ++skip) {
    m_alloc_fail_after(skip);
    Rows(0, &rows, &bits);
    m_alloc_fail_after(-1);
    EXPECT_TRUE(Same(rows, one)) << skip;
    EXPECT_EQ(bits, one_bits) << skip;
  }
  free_MatAT();
}

// The group matrix switched from one component's diffusion to the next's
// (or given the next's with none taken back), on boxes whose periodic
// faces end in earlier rows or in their own cell: the same bits on 1, 2
// and 8 threads, and on 8 when a heap request fails on the way.
TEST_F(GroupMatrixThreadsTest, SwitchedRowsAreTheSameOnAnyThreadCount) {
  const struct {
    int32_t ny, nz, previous;
  } cases[] = {{6, 3, 6}, {17, 1, 6}, {6, 3, 0}};
  for (const auto& c : cases) {
    Box(c.ny, c.nz, 2);
    for (int32_t i = 0; i < nFCV; ++i) group_->SetExtra(pFCV[i], 0, 0.5 + 0.3 * std::sin(0.7 * i));
    ASSERT_EQ(alloc_MatAT(), 1);
    const auto switched = [&](const char* threads, int32_t fail_after) {
      testsupport::ThreadCount count(threads);
      build_MatAT(2, 6, MatAT, jA, kA, kDA);
      m_alloc_fail_after(fail_after);
      switch_MatAT_par(MatAT, jA, kA, kDA, 7, c.previous);
      m_alloc_fail_after(-1);
      std::vector<double> rows;
      for (int32_t i = 0; i < nFCV; ++i) rows.insert(rows.end(), MatAT[i], MatAT[i] + kA[i]);
      return rows;
    };
    const std::vector<double> one = switched("1", -1);
    for (const char* threads : {"2", "8"})
      EXPECT_TRUE(Same(switched(threads, -1), one)) << c.nz << " " << c.previous << " " << threads;
    for (int32_t skip = 0; skip < 6; ++skip) EXPECT_TRUE(Same(switched("8", skip), one)) << c.nz << " " << skip;
    free_MatAT();
    face_flux_.clear();
    group_.reset();
    box_.reset();
  }
}

// A group solve of two components and the heat on the threads keeps one
// set of face lists for its matrices and their switches: the same bits as
// on one thread.
TEST_F(GroupMatrixThreadsTest, GroupSolveIsTheSameOnAnyThreadCount) {
  const auto solve = [&](const char* threads) {
    testsupport::ThreadCount count(threads);
    Box(6, 3, 2);
    for (int32_t i = 0; i < nFCV; ++i)
      group_->SetExtra(pFCV[i], 0, 0.5 + 0.3 * std::sin(0.7 * i)), group_->SetExtra(pFCV[i], 1, 0.2 * (i % 5));
    MinRho[0] = 1e-3;  // every member solved tightly
    Var_Tem[0] = 0.0;
    I_arr[90] = -1;
    kG[0] = 6, kG[1] = 7, kG[2] = 5, nG = 3;
    EXPECT_EQ(build_impl_rhs(), 1);
    EXPECT_NE(ImplSolv_Group(), 0);
    group_->Advance();
    std::vector<double> values;
    for (int32_t i = 0; i < nFCV; ++i)
      values.insert(values.end(), {group_->Temperature(pFCV[i]), group_->Extra(pFCV[i], 0), group_->Extra(pFCV[i], 1)});
    face_flux_.clear();
    group_.reset();
    box_.reset();
    return values;
  };
  const std::vector<double> one = solve("1");
  EXPECT_TRUE(Same(solve("2"), one));
  EXPECT_TRUE(Same(solve("8"), one));
}

// The cells' right-hand sides and wall coefficients of two components and
// the heat, with inlets, outlets and volume sources that differ from cell
// to cell: the same bits on 1, 2 and 8 threads.
TEST_F(GroupMatrixThreadsTest, RightHandSidesAreTheSameOnAnyThreadCount) {
  Box(6, 3, 2);
  for (int32_t i = 0; i < nFCV; ++i)
    group_->SetExtra(pFCV[i], 0, 0.5 + 0.3 * std::sin(0.7 * i)), group_->SetExtra(pFCV[i], 1, 0.2 * (i % 5));
  FlowServices.volume_sources = [](const CV*, const double* c, double, double* S) {
    for (int k = 0; k < 8; ++k) S[k] += std::sin(1.3 * k + 2100.0 * c[0] + 3700.0 * c[1] - 900.0 * c[2]);
    return 1;
  };
  const auto rhs = [&](const char* threads) {
    testsupport::ThreadCount count(threads);
    EXPECT_EQ(build_impl_rhs(), 1);
    std::vector<double> out;
    for (int32_t v : {5, 6, 7}) {
      for (int32_t i = 0; i < nFCV; ++i) out.push_back(pFCV[i]->Us[flowpar_slot_of(pFCV[i], v)]);
      if (MatA_d_BC[v] != nullptr) out.insert(out.end(), MatA_d_BC[v], MatA_d_BC[v] + Face_fw.count);
    }
    return out;
  };
  const std::vector<double> one = rhs("1");
  for (const char* threads : {"2", "8"}) EXPECT_TRUE(Same(rhs(threads), one)) << threads;
  FlowServices.volume_sources = nullptr;
}

// The mass imbalance of every row, inflows spread over the off-diagonals
// and outflows on the diagonal: the same bits on 1, 2 and 8 threads.
TEST_F(GroupMatrixThreadsTest, ImbalanceTermsAreTheSameOnAnyThreadCount) {
  Box(6, 3);
  ASSERT_EQ(alloc_MatAT(), 1);
  std::vector<double> divr(static_cast<size_t>(nFCV));
  for (size_t i = 0; i < divr.size(); ++i) divr[i] = (i % 3 == 0 ? -0.4 : 0.7) * (1.1 + std::sin(0.37 * i));
  const auto rows = [&](const char* threads, const double* imbalance) {
    testsupport::ThreadCount count(threads);
    build_MatAT(2, HeatGroup::kHeat, MatAT, jA, kA, kDA);
    add_divr_term(imbalance, MatAT, jA, kA, kDA);
    std::vector<double> out;
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), MatAT[i], MatAT[i] + kA[i]);
    return out;
  };
  const std::vector<double> one = rows("1", divr.data());
  EXPECT_FALSE(Same(rows("1", nullptr), one));
  for (const char* threads : {"2", "8"}) EXPECT_TRUE(Same(rows(threads, divr.data()), one)) << threads;
  EXPECT_EQ(log_text().find("Warning 1008"), std::string::npos);
  free_MatAT();
}

// The rows, right-hand sides and values of cells whose temperature is
// imposed (none, or every 37th cell), the others' rows taking the imposed
// cells' couplings: the same bits on 1 and 8 threads.
TEST_F(GroupMatrixThreadsTest, ImposedTemperaturesAreTheSameOnAnyThreadCount) {
  Box(6, 3);
  ASSERT_EQ(alloc_MatAT(), 1);
  static int32_t every = 0;
  FlowServices.volume_source_value = [](const CV* cv, double* value) {
    *value = 300.0 + cv->id % 11;
    return every > 0 && cv->id % every == 0 ? 1 : 0;
  };
  std::vector<double> b(static_cast<size_t>(nFCV)), x(b.size());
  rhs = b.data(), sol = x.data();
  const auto fixed = [&](const char* threads) {
    testsupport::ThreadCount count(threads);
    build_MatAT(2, HeatGroup::kHeat, MatAT, jA, kA, kDA);
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0.1 * static_cast<double>(i), x[i] = -1.0;
    fix_volume_temperature(MatAT, jA, kA, kDA);
    std::vector<double> out(b.begin(), b.end());
    out.insert(out.end(), x.begin(), x.end());
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), MatAT[i], MatAT[i] + kA[i]);
    return out;
  };
  for (int32_t e : {0, 37}) {
    every = e;
    const std::vector<double> one = fixed("1");
    EXPECT_TRUE(Same(fixed("8"), one)) << e;
    EXPECT_EQ(std::count(x.begin(), x.end(), -1.0), e == 0 ? nFCV : nFCV - (nFCV + 36) / 37) << e;
  }
  rhs = sol = nullptr;
  FlowServices.volume_source_value = nullptr;
  free_MatAT();
}

// While the mesh's structures are kept, the face lists of the rows stay
// from one assembly to the next and are listed again for a new mesh: the
// rows of a box assembled after another box's are the one-thread rows.
TEST_F(GroupMatrixThreadsTest, KeptFaceListsFollowTheMesh) {
  struct SKeepScope {
    SKeepScope() { keep_mesh_structures(true); }
    ~SKeepScope() { keep_mesh_structures(false); }
  } keep;
  std::vector<double> one, rows;
  std::vector<uint16_t> one_bits, bits;
  Box(17, 1);
  ASSERT_EQ(alloc_MatAT(), 1);
  {
    testsupport::ThreadCount count("8");
    Rows(0, &rows, &bits);
  }
  free_MatAT();
  face_flux_.clear();
  group_.reset();
  box_.reset();
  note_mesh_change();
  Box(6, 3);
  ASSERT_EQ(alloc_MatAT(), 1);
  {
    testsupport::ThreadCount count("1");
    Rows(0, &one, &one_bits);
  }
  testsupport::ThreadCount count("8");
  for (int round = 0; round < 2; ++round) {
    Rows(0, &rows, &bits);
    EXPECT_TRUE(Same(rows, one)) << round;
    EXPECT_EQ(bits, one_bits) << round;
  }
  free_MatAT();
}

// A further variable is solved alone by the minimal-residual iteration.
// A row it cannot factorise (no flow, no diffusion, no time term) is a
// linear-solver error: the group fails with Error 1003 and releases what
// it took.
TEST_F(TransportTest, FurtherVariableGoesToTheMinimalResidualSolver) {
  SFluidHeatSetup h;
  h.extra = {6};
  Channel(60, h, {1.0});
  kG[0] = 6, nG = 1;
  const double worst = Run(200, [&](int32_t i) { return group_->Extra(pFCV[i], 0); }, 0.0, 1.0);
  EXPECT_LT(worst, 0.01);
  std::fill(face_flux_.begin(), face_flux_.end(), 0.0);
  normal_flux_[0] = normal_flux_[1] = 0.0;
  for (int32_t i = 29; i <= 31; ++i) store_mju_lt[i] = 0.0;
  tau[30] = INFINITY;  // cell 30: a row of zeros
  ASSERT_EQ(build_impl_rhs(), 1);
  EXPECT_EQ(ImplSolv_Group(), 0);
  EXPECT_NE(log_text().find("Error 1003 occures in ImplSolv_Group()\n"), std::string::npos);
  EXPECT_EQ(RHS[6].flat, nullptr);
  EXPECT_EQ(RHS[6].pages, nullptr);
}

}  // namespace

namespace {

// Couplings of four finest unknowns merged into two, then one: aggregates
// {0, 1} and {2, 3}, then {0, 1}.
class CoarseCouplingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_.nmult[2] = 4, set_.nmult[1] = 2, set_.nmult[0] = 1;
    set_.kRF[2] = kRF2_, set_.iRFs[2] = iRFs2_, set_.jFR[2] = jFR2_;
    set_.kRF[1] = kRF1_, set_.iRFs[1] = iRFs1_, set_.jFR[1] = jFR1_;
    levels_[2].flags = flags_;
    levels_[2].counts8 = counts_;
    levels_[2].targets = targets_;
    levels_[2].coeffs = coeffs_;
    levels_[2].total = 3;
  }
  void TearDown() override {
    MG_make_level_matrices_SS(0, 2, MG_RELEASE, levels_);
    MG_make_levels_SS(&set_, 0, 2, MG_RELEASE, levels_);
  }

  MGLevelSet set_{};
  uint32_t kRF2_[2] = {2, 2}, kRF1_[1] = {2};
  int32_t iRFs2_[4] = {0, 1, 2, 3}, iRFs1_[2] = {0, 1};
  int32_t jFR2_[4] = {0, 0, 1, 1}, jFR1_[2] = {0, 0};
  // Unknown 0 couples to 2 and 3 (one coarse target), unknown 1 to 0 (its
  // own aggregate); 2 and 3 have none.
  uint8_t flags_[4] = {1, 1, 0, 0};
  int8_t counts_[2] = {2, 1};
  int32_t targets_[3] = {2, 3, 0};
  double coeffs_[3] = {1.0, 2.0, 4.0};
  SMgtCouplings levels_[MG_LEVELS] = {};
};

TEST_F(CoarseCouplingsTest, CouplingsToOneAggregateMergeAndSumDownTheLevels) {
  ASSERT_EQ(MG_make_levels_SS(&set_, 0, 2, MG_BUILD, levels_), 0);
  ASSERT_EQ(MG_make_level_matrices_SS(0, 2, MG_RESTRICT, levels_), 1);
  const SMgtCouplings& l1 = levels_[1];
  ASSERT_EQ(l1.total, 2);
  EXPECT_EQ(l1.flags[0], 1);
  EXPECT_EQ(l1.flags[1], 0);
  EXPECT_EQ(l1.counts[0], 2);
  EXPECT_EQ(l1.targets[0], 0);  // the aggregate itself
  EXPECT_EQ(l1.targets[1], 1);
  EXPECT_DOUBLE_EQ(l1.coeffs[0], 4.0);
  EXPECT_DOUBLE_EQ(l1.coeffs[1], 3.0);
  const SMgtCouplings& l0 = levels_[0];
  ASSERT_EQ(l0.total, 1);
  EXPECT_EQ(l0.targets[0], 0);
  EXPECT_DOUBLE_EQ(l0.coeffs[0], 7.0);
}

// Fluid (or porous) cells 0 and 2 couple to solid cells 0 and 3
// (aggregates {0, 1} and {2, 3} in every medium). The fluid's and the
// porous medium's interface lists follow colF, which the driver rebuilds
// after the coarse structure is made: the coarse coefficients must still
// go to the aggregates of the cells they belong to.
class InterfaceCouplingOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (MGLevelSet& s : set_) s.nmult[2] = 4, s.nmult[1] = 2, s.kRF[2] = kRF_, s.iRFs[2] = iRFs_, s.jFR[2] = jFR_;
    for (int m = 0; m < MGT_MEDIA_MAX; ++m) mgt_media[m] = {&set_[m], 1, {}, nullptr, nullptr, 4, nullptr};
  }
  void TearDown() override {
    MGT_make_level_matrices_m(MGT_MEDIA_MAX, MG_RELEASE, 2);
    MGT_make_levels_m(MGT_MEDIA_MAX, MG_RELEASE, 2);
    for (SMgtMedium& m : mgt_media) m = SMgtMedium{};
    for (auto& pair : mgt_couplings)
      for (auto& levels : pair) levels[2] = SMgtCouplings{};
    colF = nullptr;
  }
  // Couplings from medium `source` to the solid.
  void Couple(int source) { mgt_couplings[source][1][2] = {part_F_, kfs_, nullptr, ifs_, afs_, 2, nullptr}; }
  // Lays the source's list out in the order `order`.
  void LayOut(int32_t* order) {
    colF = order;
    int32_t at = 0;
    for (int k = 0; k < 4; ++k) {
      const int32_t i = order[k];
      if (part_F_[i] == 0) continue;
      ifs_[at] = i == 0 ? 0 : 3;
      afs_[at++] = i == 0 ? 1.0 : 2.0;
    }
  }

  MGLevelSet set_[MGT_MEDIA_MAX] = {};
  uint32_t kRF_[2] = {2, 2};
  int32_t iRFs_[4] = {0, 1, 2, 3};
  int32_t jFR_[4] = {0, 0, 1, 1};
  uint8_t part_F_[4] = {1, 0, 1, 0};
  int8_t kfs_[2] = {1, 1};
  int32_t ifs_[2] = {};
  double afs_[2] = {};
};

TEST_F(InterfaceCouplingOrderTest, CoarseCoefficientsFollowTheirCellsWhenColFChanges) {
  int32_t at_setup[4] = {0, 1, 2, 3};
  struct SCase {
    const char* id;
    int32_t order[4];
  } cases[] = {{"unchanged", {0, 1, 2, 3}}, {"reversed", {3, 2, 1, 0}}, {"interleaved", {2, 0, 3, 1}}};
  struct SSource {
    int medium;
    int8_t media;
  } sources[] = {{0, 2}, {2, 3}};  // the fluid, the porous medium
  for (const SSource& src : sources) {
    Couple(src.medium);
    for (SCase& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " from medium " + std::to_string(src.medium));
      LayOut(at_setup);
      ASSERT_EQ(MGT_make_levels_m(src.media, MG_BUILD, 2), 1);
      LayOut(c.order);
      ASSERT_EQ(MGT_make_level_matrices_m(src.media, MG_RESTRICT, 2), 1);
      const SMgtCouplings& coarse = mgt_couplings[src.medium][1][1];
      ASSERT_EQ(coarse.total, 2);
      EXPECT_EQ(coarse.targets[0], 0);  // source aggregate 0 to solid aggregate 0
      EXPECT_EQ(coarse.targets[1], 1);
      EXPECT_DOUBLE_EQ(coarse.coeffs[0], 1.0);
      EXPECT_DOUBLE_EQ(coarse.coeffs[1], 2.0);
      MGT_make_level_matrices_m(src.media, MG_RELEASE, 2);
    }
    MGT_make_levels_m(MGT_MEDIA_MAX, MG_RELEASE, 2);
    mgt_couplings[src.medium][1][2] = SMgtCouplings{};
  }
}

TEST_F(CoarseCouplingsTest, ALevelWithoutFlaggedUnknownsIsEmpty) {
  flags_[0] = flags_[1] = 0;
  levels_[2].total = 0;
  ASSERT_EQ(MG_make_levels_SS(&set_, 0, 2, MG_BUILD, levels_), 0);
  ASSERT_EQ(MG_make_level_matrices_SS(0, 2, MG_RESTRICT, levels_), 1);
  EXPECT_EQ(levels_[1].total, 0);
  EXPECT_EQ(levels_[1].flags[0] + levels_[1].flags[1], 0);
  EXPECT_EQ(levels_[0].total, 0);
}

}  // namespace

namespace {

class GroupRowsTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    group_.reset();
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<BoxCells> box_;
  std::unique_ptr<HeatGroup> group_;
};

// Two subdomains joined by fluid/fluid faces; the second lacks the heat
// variable. Its cells keep their values, and a wall coefficient on a face
// with fluid on both sides is reported and still added once.
TEST_F(GroupRowsTest, CellsWithoutTheVariableKeepTheirValues) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  s.size[0] = s.size[1] = s.size[2] = 0.01;
  s.periodic[1] = s.periodic[2] = 1;
  s.ff_plane = 2;
  box_ = std::make_unique<BoxCells>(s);
  group_ = std::make_unique<HeatGroup>(SFluidHeatSetup{});
  int32_t skip[2] = {0, 1};
  skip_domain[5] = skip;
  ASSERT_EQ(build_impl_rhs(), 1);
  CV* lacking = box_->cell(3, 0, 0);
  lacking->Us[5] = 12345.0;
  int32_t ff = -1;
  for (int32_t k = 0; k < Face_fw.count; ++k)
    if (Face_fw.faces[k]->type == FW_BB_FF) ff = k;
  ASSERT_GE(ff, 0);
  MatA_d_BC[5][ff] = 0.5;
  EXPECT_EQ(ImplSolv_Group(), 1);
  skip_domain[5] = nullptr;
  EXPECT_EQ(lacking->Us[5], 12345.0);
  EXPECT_NE(log_text().find("ERROR: l_nb && r_nb \n"), std::string::npos);
}

// A multigrid solve that ends without a finite residual, or above the one
// it started from, diverged: the cells keep their values instead of taking
// the solve's, and the group reports that it did not converge.
TEST_F(GroupRowsTest, ADivergedSolveLeavesTheCellsTheirValues) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  s.size[0] = s.size[1] = s.size[2] = 0.01;
  box_ = std::make_unique<BoxCells>(s);
  group_ = std::make_unique<HeatGroup>(SFluidHeatSetup{});
  ASSERT_EQ(build_impl_rhs(), 1);
  box_->cell(1, 0, 0)->Us[HeatGroup::kHeat] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ImplSolv_Group(), -1);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(pFCV[i]->Us[HeatGroup::kHeat], pFCV[i]->U[HeatGroup::kHeat]) << i;
  EXPECT_NE(log_text().find("Warning: the solve of variable 5 diverged; its cells keep their values\n"),
            std::string::npos);
}

// A positive mass imbalance in a cell without neighbours goes to its
// diagonal and warns once that diagonal reaches half of V/tau.
TEST_F(GroupRowsTest, ImbalanceOfALoneCellWarnsNearTheTimeTerm) {
  SBoxCellsSetup s;
  box_ = std::make_unique<BoxCells>(s);
  SFluidHeatSetup h;
  h.step = 1.0;
  group_ = std::make_unique<HeatGroup>(h);
  ASSERT_EQ(alloc_MatAT(), 1);
  const struct {
    double c;
    bool warns;
  } cases[] = {{0.4 * 1.2, false}, {0.6 * 1.2, true}};
  for (const auto& c : cases) {
    restart();
    MatAT[0][kDA[0]] = 0.0;
    const double divr[1] = {c.c};
    add_divr_term(divr, MatAT, jA, kA, kDA);
    EXPECT_DOUBLE_EQ(MatAT[0][kDA[0]], c.c / 1.2);
    EXPECT_EQ(log_text().find("\nWarning 1008 for Tem\n") != std::string::npos, c.warns) << c.c;
  }
}

}  // namespace


namespace {

// A pressure opening at rest (set-up code 4) at x- holds 310 K by
// conduction over the full cell size; a 300 K wall at x+ over half a cell.
TEST_F(GroupRowsTest, OpeningAtRestConductsItsTemperatureIn) {
  constexpr int32_t N = 10;
  constexpr double dx = 0.01, lambda = 0.0257;
  SBoxCellsSetup s;
  s.n[0] = N;
  s.size[0] = s.size[1] = s.size[2] = dx;
  s.periodic[1] = s.periodic[2] = 1;
  s.side_type[0] = 4;
  box_ = std::make_unique<BoxCells>(s);
  group_ = std::make_unique<HeatGroup>(SFluidHeatSetup{});
  Var_Tem[0] = 0.0;
  int8_t setup[1] = {4};
  uint8_t inlet[1] = {0};
  double flux[1] = {0.0};
  WType_fo_orig = setup, InletBC = inlet, Uwn_fo = flux;
  const FACE_W* opening = box_->cell(0, 0, 0)->fw[0];
  const FACE_W* wall = box_->cell(N - 1, 0, 0)->fw[0];
  group_->SetFaceState(opening, 310.0);
  group_->SetFaceState(wall, 300.0);
  group_->SetWallAlpha(wall, lambda / (dx / 2.0));
  for (int step = 0; step < 20; ++step) {
    ASSERT_EQ(build_impl_rhs(), 1);
    ASSERT_EQ(ImplSolv_Group(), 1);
    group_->Advance();
  }
  WType_fo_orig = nullptr;
  const double q = 10.0 * lambda / ((N + 0.5) * dx);
  for (int32_t i = 0; i < N; ++i)
    EXPECT_NEAR(group_->Temperature(pFCV[i]), 310.0 - q * (i + 1) * dx / lambda, 0.005) << i;
}

}  // namespace

namespace {

// The turbulent energy of a lone cell under a source 2 - 0.5 k: steady at
// 4; with porous blending (weight 0.5 towards 10, step 1) the row is drawn
// half way: (10 * 0.5 + 0.5 * 2) / (0.5 * 1.5 + 0.5) = 4.8.
TEST_F(GroupRowsTest, TurbulenceSourcesEnterTheRowOfTheirVariable) {
  const struct {
    int32_t porous;
    double step, expected;
  } cases[] = {{0, 1e30, 4.0}, {1, 1.0, 4.8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.porous);
    group_.reset();
    box_.reset();  // one mesh at a time
    SBoxCellsSetup s;
    s.values = 10;  // room for the two turbulence slots
    box_ = std::make_unique<BoxCells>(s);
    SFluidHeatSetup h;
    h.extra = {6, 7};
    h.step = c.step;
    group_ = std::make_unique<HeatGroup>(h);
    nTurbPar = 2, iSpecPar0 = 8;
    nImplPar = make_impl_par_list(implPar);
    kG[0] = 6, nG = 1;
    PorousRun = c.porous;
    FlowServices.turbulence_source = [](const CV*, int which, double* s, double* l, double* w, double* target) {
      *s = which == 0 ? 2.0 : 0.0, *l = 0.5, *w = 0.5, *target = 10.0;
      return 1;
    };
    ASSERT_EQ(build_impl_rhs(), 1);
    EXPECT_EQ(ImplSolv_Group(), 1);
    EXPECT_NEAR(pFCV[0]->Us[8], c.expected, 1e-9);
    FlowServices.turbulence_source = nullptr;
    PorousRun = 0;
    nTurbPar = 0;
  }
}

}  // namespace
