// The transport stages of the pressure-based step: the multigrid set-up of
// the implicit group (the coarse rows of every member and its diagonal
// additions) carrying a temperature front through the group solve, and
// the driver's stages after the flow passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "properties/prop_fixture.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/heat_group.h"

namespace {

using coretest::BoxCells;
using coretest::HeatGroup;
using coretest::SBoxCellsSetup;
using coretest::SFluidHeatSetup;
using coretest::front_profile;

// A channel of N cells of 1 mm along x with flux openings at both ends,
// the inlet at 310 K, the cells at 300 K, a uniform face flux rho u and the
// fluid multigrid levels of the channel.
class GroupLevelsTest : public testsupport::LogTest {
 protected:
  static constexpr double kDx = 0.001, kU = 0.01, kD = 2e-5, kDt = 0.01, kT0 = 300.0, kT1 = 310.0;

  void TearDown() override {
    free_impl_group_levels();
    MG_free_mem();
    free_MatB();
    free_kB_kDB();
    group_.reset();
    box_.reset();
    LogTest::TearDown();
  }
  void Channel(int32_t N) {
    SBoxCellsSetup s;
    s.n[0] = N;
    s.size[0] = s.size[1] = s.size[2] = kDx;
    s.periodic[1] = s.periodic[2] = 1;
    s.side_type[0] = s.side_type[1] = 3;
    box_ = std::make_unique<BoxCells>(s);
    SFluidHeatSetup h;
    h.lambda = h.rho * kD * h.c;
    h.step = kDt;
    h.T = kT0;
    group_ = std::make_unique<HeatGroup>(h);
    Var_Tem[0] = 0.0;
    TransientRun = 1;
    I_arr[90] = -1;
    face_flux_.assign(static_cast<size_t>(Fa_fluid.count), h.rho * kU);
    Mf = face_flux_.data();
    const FACE_W* in = box_->cell(0, 0, 0)->fw[0];
    const FACE_W* out = box_->cell(N - 1, 0, 0)->fw[0];
    inlet_[Face_fo.fid_map[in->fid]] = 1;
    normal_flux_[Face_fo.fid_map[in->fid]] = h.rho * kU;
    normal_flux_[Face_fo.fid_map[out->fid]] = -h.rho * kU;
    InletBC = inlet_;
    Uwn_fo = normal_flux_;
    group_->SetFaceState(in, kT1);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(MG_setup_fluid(), 1);
  }
  // The multigrid set-up of the heat group, then its solve.
  int Step() {
    if (build_impl_rhs() != 1) return 0;
    kG[0] = HeatGroup::kHeat, nG = 1;
    link_group_multigrid();
    if (MG_make_par_level_matrices() != 1) return 0;
    return ImplSolv_Group();
  }

  std::unique_ptr<BoxCells> box_;
  std::unique_ptr<HeatGroup> group_;
  std::vector<double> face_flux_;
  uint8_t inlet_[2] = {};
  double normal_flux_[2] = {};
};

// The group solve runs on the coarse rows the set-up restricted: the front
// follows the exact profile, every step logs the member's diagonal fix,
// and the member's levels go with the group solve.
TEST_F(GroupLevelsTest, FrontFollowsTheExactProfileOnTheCoarseLevels) {
  Channel(100);
  ASSERT_LT(lmgLow, lmgFinest - 2);  // levels to solve on
  constexpr int kSteps = 400;
  for (int k = 0; k < kSteps; ++k) {
    ASSERT_EQ(Step(), 1) << k;
    EXPECT_EQ(impl_group_mg.prepared, 0);
    EXPECT_EQ(mga_par[0][lmgFinest - 1], nullptr);
    group_->Advance();
  }
  double worst = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double exact = kT0 + (kT1 - kT0) * front_profile((i + 0.5) * kDx, kSteps * kDt, kU, kD);
    worst = std::max(worst, std::fabs(group_->Temperature(pFCV[i]) - exact));
  }
  EXPECT_LT(worst, 0.1) << worst;  // 1 % of the front's height
  EXPECT_NE(log_text().find("nflowpar=5, count_dR=0 \n"), std::string::npos);
  EXPECT_EQ(MatB, nullptr);  // the last member's restriction released it
}

// The member's rows are taken without a zero-fill, as its assembly clears
// every row before it sums into it: rows made from a spoiled block of the
// step's store restrict to the coarse coefficients of rows made fresh, bit
// for bit, and keep the same diagonal additions.
TEST_F(GroupLevelsTest, MemberRowsFromASpoiledBlockRestrictAsFreshOnes) {
  struct SLevels {
    std::vector<double> coefficients;
    std::vector<double> additions;
  };
  const auto make_levels = [] {
    SLevels out;
    if (build_impl_rhs() != 1) return out;
    kG[0] = HeatGroup::kHeat, nG = 1;
    link_group_multigrid();
    if (MG_make_par_level_matrices() != 1) return out;
    for (int L = lmgLow; L < lmgFinest; ++L) {
      uint64_t entries = 0;
      for (uint32_t J = 0; J < mg_fluid.nmult[L]; ++J) entries += mg_fluid.ka[L][J];
      out.coefficients.insert(out.coefficients.end(), mga_par[0][L], mga_par[0][L] + entries);
    }
    const SImplMemberMg& member = impl_group_mg.member[0];
    out.additions.assign(member.dR, member.dR + member.length_dR);
    return out;
  };
  Channel(100);
  const SLevels fresh = make_levels();
  ASSERT_FALSE(fresh.coefficients.empty());
  TearDown();
  SetUp();
  Channel(100);
  scratch_open_step();
  uint64_t entries = 0;
  for (int32_t i = 0; i < nFCV; ++i) entries += kB[i];
  auto* stale = static_cast<double*>(scratch_take_unzeroed(entries * sizeof(double), mem__Unknown));
  ASSERT_NE(stale, nullptr);
  std::fill(stale, stale + entries, std::numeric_limits<double>::quiet_NaN());
  scratch_give(&stale);
  const SLevels spoiled = make_levels();
  free_impl_group_levels();
  MG_free_mem();
  scratch_close_step();
  scratch_drop();
  EXPECT_EQ(spoiled.coefficients, fresh.coefficients);
  EXPECT_EQ(spoiled.additions, fresh.additions);
}

// Two faces feeding cell 5 from both sides and none leaving it: without a
// time term its row is not diagonally dominant. The set-up raises that
// diagonal on the coarse rows only, keeps the raise as the member's
// diagonal addition, and the group solve releases it.
TEST_F(GroupLevelsTest, InflowFromBothSidesIsKeptAsADiagonalAddition) {
  Channel(12);
  TransientRun = 0;
  std::vector<double> steps(static_cast<size_t>(nFCV), 1e30);
  dt_H_y = dt_ke = steps.data();
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const FACE_A& face = Fa_fluid.faces[f];
    if (face.cv1 == box_->cell(5, 0, 0) && face.get_axis() == 0) face_flux_[f] = 1.0;
    if (face.cv0 == box_->cell(5, 0, 0) && face.get_axis() == 0) face_flux_[f] = -1.0;
  }
  ASSERT_EQ(build_impl_rhs(), 1);
  kG[0] = HeatGroup::kHeat, nG = 1;
  link_group_multigrid();
  ASSERT_EQ(MG_make_par_level_matrices(), 1);
  const SImplMemberMg& member = impl_group_mg.member[0];
  ASSERT_EQ(member.length_dR, 1);
  EXPECT_EQ(member.jdR[0], 5);
  const double area = kDx * kDx;
  EXPECT_NEAR(member.dR[0], 2.0 * area / 1.2, 1e-12);  // both inflows over the density
  EXPECT_NE(log_text().find("nflowpar=5, count_dR=1 \n"), std::string::npos);
  EXPECT_EQ(dR_buffer, nullptr);  // the scratch goes with the set-up
  ImplSolv_Group();
  EXPECT_EQ(member.dR, nullptr);
  EXPECT_EQ(member.length_dR, 0);
}

// Without the fluid hierarchy's member slots there is nothing to restrict
// into: the set-up fails and the group record stays unprepared.
TEST_F(GroupLevelsTest, NoMemberSlotsFailTheSetUp) {
  Channel(8);
  MG_free_mem();
  kG[0] = HeatGroup::kHeat, nG = 1;
  link_group_multigrid();
  EXPECT_EQ(impl_group_mg.prepared, 0);
  EXPECT_EQ(MG_make_par_level_matrices(), 0);
}

// The stages after the flow passes, driven on a channel of water (a
// liquid of constant density 998.18 kg/m^3) along x between a flux inlet
// and a flux outlet, periodic across. The new state carries rho u along x
// in every cell, so the face momentum of the new state is divergence-free;
// the run is transient with a manual step of 0.01 s.
class TransportStagesTest : public proptest::PropTest {
 protected:
  static constexpr double kDx = 0.001, kU = 0.01, kD = 2e-5, kDt = 0.01, kT0 = 300.0, kT1 = 310.0;
  static constexpr double kRho = 998.18, kC = 4180.0;
  // The mixture components from slot 8 on (the group's extras), then the
  // viscosity.
  static constexpr int kComponent = HeatGroup::kExtra, kVisc = 10, kK = 11;

  void SetUp() override {
    PropTest::SetUp();
    make_substances(2);  // two liquids of the same properties
    for (int k = 0; k < 2; ++k) {
      FSubst[k].kind = 100;
      FSubst[k].rho0 = kRho;
      FSubst[k].c0 = kC;
      FSubst[k].mju0 = 1e-3;
      FSubst[k].ltf0 = kRho * kD * kC;
    }
    add_region({0, 1}, 100.0);
    publish();
    leave_cells_to_the_mesh();
    slv_log_reset();
    log_path_ = dir_.file("run.stdout");
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
    scns_inc_reset();
    m_free(&wall_dist);  // an earlier run's wall distances are not this channel's
    CompressibleRun = SolidOnlyRun = CHTRun = 0;
    SolverCells.flowFreezing = 0;
  }
  void TearDown() override {
    free_impl_group_levels();
    MG_free_mem();
    free_MatB();
    free_kB_kDB();
    m_free(&Tem_new);
    glob_to_loc[7] = nullptr;
    nTurbPar = 0;
    a_arr[211] = 0.0;
    FlowServices.turbulence_source = nullptr;
    free_subdom_substances();  // while the mesh still has its subdomain
    ReleaseChannel();
    TransientRun = 0, I_arr[89] = 0, a_arr[247] = 0.0;
    slv_log_reset();
    PropTest::TearDown();
  }

  // `components` 1: all water, not transported; 2: two components
  // transported with the heat variable, half and half in the cells, 30 %
  // and 70 % at the inlet.
  void Channel(int32_t N, double T, int components = 1, double speed = kU) {
    SBoxCellsSetup s;
    s.n[0] = N;
    s.size[0] = s.size[1] = s.size[2] = kDx;
    s.periodic[1] = s.periodic[2] = 1;
    s.side_type[0] = s.side_type[1] = 3;
    s.values = 14;
    box_ = std::make_unique<BoxCells>(s);
    SFluidHeatSetup h;
    h.rho = kRho, h.c = kC, h.lambda = kRho * kD * kC, h.step = kDt, h.T = T;
    h.extra = components == 2 ? std::vector<int32_t>{6, 7} : std::vector<int32_t>{6};
    h.species = components;
    components_ = components;
    group_ = std::make_unique<HeatGroup>(h);
    rhs = sol = nullptr;  // the stages allocate their own
    SUBDOMAIN& sd = box_->record(0);
    sd.fluid_kind = 100.0, sd.slot_visc = kVisc, sd.turb_model = -1;
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      cv->U[kVisc] = cv->Us[kVisc] = 1e-3;
      for (int k = 0; k < components; ++k) group_->SetExtra(cv, k, kRho / components);
      cv->U[1] = cv->Us[1] = kRho * speed;
    }
    Var_Tem[0] = 0.0;
    TransientRun = 1, I_arr[89] = 1, a_arr[247] = kDt;
    CourantFactor = 1e6;
    I_arr[90] = -1;
    // Every face takes its value from its low side.
    const uint32_t faces = static_cast<uint32_t>(Fa_fluid.count);
    ASSERT_EQ(m_alloc_array_1a(faces, &nCase, mem__b_scns_inc__nCase), 1);
    std::fill(nCase, nCase + faces, FACE_FROM_LOW);
    face_flux_.assign(static_cast<size_t>(Fa_fluid.count), 0.0);
    Mf = face_flux_.data();
    per_subdomain_.assign(3, 0.0);
    mass_delta = &per_subdomain_[0], MWS = &per_subdomain_[1];
    neumann_.assign(1, 0);
    Neumann_Subdom = neumann_.data();
    vnew_.assign(2, 0.0);
    Vnew_fo = vnew_.data();
    const FACE_W* in = box_->cell(0, 0, 0)->fw[0];
    const FACE_W* out = box_->cell(N - 1, 0, 0)->fw[0];
    inlet_[Face_fo.fid_map[in->fid]] = 1;
    normal_flux_[Face_fo.fid_map[in->fid]] = kRho * speed;
    normal_flux_[Face_fo.fid_map[out->fid]] = -kRho * speed;
    InletBC = inlet_;
    Uwn_fo = normal_flux_;
    group_->SetFaceState(in, kT1);
    group_->SetFaceExtra(in, 0, components == 2 ? 0.3 * kRho : kRho);
    if (components == 2) group_->SetFaceExtra(in, 1, 0.7 * kRho);
    group_->SetFaceExtra(in, 0, components == 2 ? 0.3 * kRho : kRho);
    if (components == 2) group_->SetFaceExtra(in, 1, 0.7 * kRho);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(MG_setup_fluid(), 1);
  }
  // The fixture's arrays first, then what the driver keeps (the face
  // tables, the solve vectors), then the mesh.
  void ReleaseChannel() {
    mass_delta = nullptr, Neumann_Subdom = nullptr, MWS = nullptr, Mf = nullptr, Vnew_fo = nullptr;
    group_.reset();
    scns_inc_reset();
    box_.reset();
  }
  // The channel's fluid becomes turbulent: k and its dissipation (numbers
  // 6 and 7) at slots 11 and 12, starting at k and eps everywhere.
  void MakeTurbulent(double k, double eps) {
    nTurbPar = 2, iSpecPar0 = 8, nFlowPar = 8;
    turb_shift_.assign(1, 6 - kK);
    glob_to_loc[6] = glob_to_loc[7] = turb_shift_.data();
    SUBDOMAIN& sd = box_->record(0);
    sd.n_turb = 2, sd.turb_model = 0, sd.first_turb = kK;
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      cv->U[kK] = cv->Us[kK] = k;
      cv->U[kK + 1] = cv->Us[kK + 1] = eps;
    }
    nImplPar = make_impl_par_list(implPar);
    a_arr[211] = 0.09;
  }
  std::string log_text() const { return testsupport::read_file(log_path_); }
  // The new state becomes the old one, as the end of a step does.
  void Advance() {
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      cv->U[4] = cv->Us[4];
      cv->U[5] = cv->Us[5];
      cv->U[6] = cv->Us[6] = Tem_new[i];
      for (int k = 0; k < components_; ++k) cv->U[kComponent + k] = cv->Us[kComponent + k];
      cv->U[kK] = cv->Us[kK], cv->U[kK + 1] = cv->Us[kK + 1];
    }
  }

  std::unique_ptr<BoxCells> box_;
  std::unique_ptr<HeatGroup> group_;
  std::vector<double> face_flux_, per_subdomain_, vnew_;
  std::vector<int32_t> neumann_, turb_shift_;
  int components_ = 1;
  uint8_t inlet_[2] = {};
  double normal_flux_[2] = {};
  testsupport::TempDir dir_;
  std::string log_path_;
};

TEST_F(TransportStagesTest, OneStageCarriesTheFront) {
  Channel(100, kT0);
  constexpr int kSteps = 400;
  for (int k = 0; k < kSteps; ++k) {
    ASSERT_EQ(transport_stages(), 1) << k;
    Advance();
  }
  double worst = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double exact = kT0 + (kT1 - kT0) * front_profile((i + 0.5) * kDx, kSteps * kDt, kU, kD);
    worst = std::max(worst, std::fabs(Tem_new[i] - exact));
  }
  EXPECT_LT(worst, 0.1) << worst;
  const std::string log = log_text();
  EXPECT_NE(log.find("div(Tstep=0): \nsubdom[0]: L1="), std::string::npos);
  EXPECT_NE(log.find("nflowpar=5, count_dR=0 \n"), std::string::npos);
  EXPECT_EQ(sol, nullptr);
  EXPECT_EQ(rhs, nullptr);
  EXPECT_EQ(MatAT, nullptr);
  EXPECT_EQ(dt_H_y, nullptr);
  // The matrix structure's rows go with the stages, to be made again from
  // the lengths next step.
  EXPECT_EQ(jA, nullptr);
  EXPECT_NE(kA, nullptr);
}

// A uniform temperature stays uniform and the water keeps its density:
// the inlet brings what the cells hold, and the face momentum of the new
// state has no divergence.
TEST_F(TransportStagesTest, UniformWaterStaysUniform) {
  Channel(30, kT0);
  group_->SetFaceState(box_->cell(0, 0, 0)->fw[0], kT0);
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(transport_stages(), 1) << k;
    Advance();
  }
  const auto [lo, hi] = std::minmax_element(Tem_new, Tem_new + nFCV);
  EXPECT_LT(*hi - *lo, 1e-9);    // uniform to round-off
  EXPECT_NEAR(*lo, kT0, 1e-6);  // level within the tolerance of the solves
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_NEAR(pFCV[i]->Us[4], kRho, 1e-12 * kRho) << i;
    EXPECT_NEAR(pFCV[i]->Us[kComponent], kRho, 1e-12 * kRho) << i;  // the only component: its fraction stays 1
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("MinMax Rho new: subd0: min(0)=998.18000000"), std::string::npos);
  EXPECT_NE(log.find("Momentum(T)-filtered partial bricks: 0 bricks\n"), std::string::npos);
}

// Two components carried in by the inlet at 30 % and 70 %: each follows
// the front of its inlet fraction, and in every cell they still make up
// the whole density.
TEST_F(TransportStagesTest, ComponentsKeepSummingToTheDensity) {
  Channel(60, kT0, 2);
  MinRho[0] = 1e-3;  // tolerances of the components far below their change per step
  constexpr int kSteps = 200;
  for (int k = 0; k < kSteps; ++k) {
    ASSERT_EQ(transport_stages(), 1) << k;
    Advance();
  }
  double worst_sum = 0.0, worst_front = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double* U = pFCV[i]->U;
    worst_sum = std::max(worst_sum, std::fabs((U[kComponent] + U[kComponent + 1]) / U[4] - 1.0));
    const double f = front_profile((i + 0.5) * kDx, kSteps * kDt, kU, kD);
    worst_front = std::max(worst_front, std::fabs(U[kComponent] / U[4] - (0.5 - 0.2 * f)));
  }
  EXPECT_LT(worst_sum, 1e-9);
  EXPECT_LT(worst_front, 0.002);  // 1 % of the change of fraction
  EXPECT_NE(log_text().find("nflowpar=7, count_dR=0 \n"), std::string::npos);
}

// The turbulence variables are solved one by one after the heat group,
// each with its own source: in fluid at rest a source that only removes
// (V s1 on the diagonal) takes k and its dissipation down by 1 / (1 + s1
// dt) per step, in every cell alike.
int decaying_turbulence(const CV*, int which, double* s, double* l, double* w, double* target) {
  *s = 0.0, *l = which == 0 ? 10.0 : 20.0, *w = 0.0, *target = 0.0;
  return 1;
}

TEST_F(TransportStagesTest, TurbulenceVariablesAreSolvedAloneWithTheirSources) {
  Channel(16, kT0, 1, 0.0);
  group_->SetFaceState(box_->cell(0, 0, 0)->fw[0], kT0);
  MakeTurbulent(1e-3, 1e-3);  // dissipation below the bound of the filter (k^2 C_mu / 0.01 mu)
  FlowServices.turbulence_source = decaying_turbulence;
  constexpr int kSteps = 5;
  for (int n = 0; n < kSteps; ++n) {
    ASSERT_EQ(transport_stages(), 1) << n;
    Advance();
  }
  const double k = 1e-3 / std::pow(1.0 + 10.0 * kDt, kSteps), eps = 1e-3 / std::pow(1.0 + 20.0 * kDt, kSteps);
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_NEAR(pFCV[i]->U[kK], k, 1e-3 * k) << i;
    EXPECT_NEAR(pFCV[i]->U[kK + 1], eps, 1e-3 * eps) << i;
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("nflowpar=6, count_dR=0 \n"), std::string::npos);
  EXPECT_NE(log.find("nflowpar=7, count_dR=0 \n"), std::string::npos);
  EXPECT_NE(log.find("Min,Max K(new):"), std::string::npos);
}

// A new state that is not divergence-free (one cell moves at twice the
// speed of the others): the transport rows take each cell's mass imbalance,
// so a uniform temperature still stays uniform.
TEST_F(TransportStagesTest, MassImbalanceOfTheNewStateKeepsAUniformTemperature) {
  Channel(30, kT0);
  group_->SetFaceState(box_->cell(0, 0, 0)->fw[0], kT0);
  box_->cell(10, 0, 0)->Us[1] = 2.0 * kRho * kU;
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(transport_stages(), 1) << k;
    Advance();
  }
  const auto [lo, hi] = std::minmax_element(Tem_new, Tem_new + nFCV);
  EXPECT_LT(*hi - *lo, 1e-6);
  EXPECT_EQ(impl_divr, nullptr);  // the imbalance goes with the stages
  const std::string log = log_text();
  EXPECT_EQ(log.find("div(Tstep=0): \nsubdom[0]: L1=0,"), std::string::npos);
}

struct SStageFailure {
  const char* id;
  void (*arrange)();
};

void stop_requested() {
  mesh_set_pause_poll([] { return 2; });
}
void no_fluid_levels() { MG_free_mem(); }

// A stage that cannot go on ends the step with 0 and leaves nothing of
// what the stages took; the cases run in turn on one channel.
TEST_F(TransportStagesTest, FailuresEndTheStepAndReleaseWhatTheyTook) {
  const SStageFailure cases[] = {
      {"stop requested", stop_requested},
      {"no fluid levels to set up", no_fluid_levels},
  };
  Channel(12, kT0);
  const uint32_t held = Count_mem;
  for (const SStageFailure& c : cases) {
    SCOPED_TRACE(c.id);
    c.arrange();
    EXPECT_EQ(transport_stages(), 0);
    mesh_set_pause_poll(nullptr);
    EXPECT_EQ(sol, nullptr);
    EXPECT_EQ(rhs, nullptr);
    EXPECT_EQ(MatB, nullptr);
    EXPECT_EQ(MatAT, nullptr);
    EXPECT_EQ(jA, nullptr);
    EXPECT_EQ(dt_H_y, nullptr);
    EXPECT_EQ(impl_group_mg.prepared, 0);
    EXPECT_LE(Count_mem, held);
  }
}

// Every allocation of the stages failing in turn: a failure that ends
// the step ends it with 0, and whichever way the stages end they give back
// every byte they took.
TEST_F(TransportStagesTest, EachFailedAllocationGivesBackWhatWasTaken) {
  Channel(12, kT0);
  ASSERT_EQ(transport_stages(), 1);  // the run-lived arrays exist from here on
  Advance();
  const uint32_t held = Count_mem;
  int failed_steps = 0;
  for (int k = 0; k < 300; ++k) {
    m_alloc_fail_after(k);
    const int result = transport_stages();
    m_alloc_fail_after(-1);
    ASSERT_EQ(Count_mem, held) << "allocation " << k;
    ASSERT_EQ(sol, nullptr) << k;
    if (result == 0) ++failed_steps;
    else Advance();
  }
  EXPECT_GT(failed_steps, 10);
  EXPECT_EQ(transport_stages(), 1);
}

}  // namespace
