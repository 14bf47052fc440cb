// The transport stages of the pressure-based step: the multigrid set-up of
// the implicit group (the coarse rows of every member and its diagonal
// additions) carrying a temperature front through the group solve, and
// the driver's stages after the flow passes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/core/c_ihy.h"
#include "solver/core/c_matrix.h"
#include "solver/core/ff_mg_dvgr_tools.h"
#include "solver/core/ff_mg_free_mem.h"
#include "solver/core/heat_group.h"

namespace {

using coretest::BoxCells;
using coretest::HeatGroup;
using coretest::SBoxCellsSetup;
using coretest::SFluidHeatSetup;

// The exact profile of a front entering a semi-infinite channel through a
// flux inlet, carried at u and spread with diffusivity D.
double front_profile(double x, double t, double u, double D) {
  const double s = 2.0 * std::sqrt(D * t);
  const double a = std::erfc((x - u * t) / s) / 2.0;
  const double b = std::sqrt(u * u * t / (std::numbers::pi * D)) * std::exp(-(x - u * t) * (x - u * t) / (s * s));
  const double c = (1.0 + u * x / D + u * u * t / D) / 2.0 * std::exp(u * x / D) * std::erfc((x + u * t) / s);
  return a + b - c;
}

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

}  // namespace
