// The turbulence sources of the mesh's cells as the flow service gives
// them to the turbulence rows, and the wall values those rows take next
// to a wall.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/wall_channel.h"

namespace {

constexpr double kCeps2 = 1.92;

// Cells of 1 m^3 along x of the standard model: rho 1, mu 1e-3, value
// slots 6 and 7 for rho k and rho eps, no damping slot (f_mu = 1).
class CellTurbulence : public ::testing::Test {
 protected:
  void Build(int32_t n) {
    coretest::SBoxCellsSetup setup;
    setup.n[0] = n;
    setup.values = 12;
    box_ = std::make_unique<coretest::BoxCells>(setup);
    SUBDOMAIN& sd = box_->record();
    sd.turb_model = 0, sd.slot_energy = 5, sd.slot_visc = 8;
    for (int32_t i = 0; i < n; ++i) SetState(i, 1.0, 1.0);
    bind_condition_services();
  }
  void TearDown() override {
    free_array2d(&Conv[0]);
    flow_data_reset();
    box_.reset();
  }
  void SetState(int32_t i, double k, double eps) {
    double* U = box_->cell(i, 0, 0)->U;
    U[4] = 1.0, U[6] = k, U[7] = eps, U[8] = 1e-3;
  }
  const CV* Cell(int32_t i) { return box_->cell(i, 0, 0); }
  struct Source {
    double s, l;
  };
  Source Of(int32_t i, int which) {
    double s = 0.0, l = 0.0, w = 0.0, target = 0.0;
    EXPECT_TRUE(turbulence_source(Cell(i), which, &s, &l, &w, &target));
    EXPECT_EQ(w, 0.0);
    return {s, l};
  }

  std::unique_ptr<coretest::BoxCells> box_;
};

// Without strain the model decays: dk/dt = -eps, deps/dt = -C_eps2
// eps^2 / k, whose solution is k = k0 (1 + t/t0)^-m, eps = eps0 (1 +
// t/t0)^-(m+1) with m = 1/(C_eps2 - 1) and t0 = m k0/eps0. Implicit steps
// with the sources of the service follow it.
TEST_F(CellTurbulence, DecayWithoutStrainFollowsTheModel) {
  Build(1);
  double k = 1.0, eps = 1.0;
  const double dt = 0.002;
  for (int step = 0; step < 100; ++step) {
    SetState(0, k, eps);
    const Source sk = Of(0, 0), se = Of(0, 1);
    if (step == 0) {
      EXPECT_NEAR(sk.s - sk.l * k, -eps, 1e-12);
      EXPECT_NEAR(se.s - se.l * eps, -kCeps2 * eps * eps / k, 1e-12);
    }
    k = (k + dt * sk.s) / (1.0 + dt * sk.l);
    eps = (eps + dt * se.s) / (1.0 + dt * se.l);
  }
  const double m = 1.0 / (kCeps2 - 1.0), t0 = m, t = 0.2;
  EXPECT_NEAR(k / std::pow(1.0 + t / t0, -m), 1.0, 0.01);
  EXPECT_NEAR(eps / std::pow(1.0 + t / t0, -m - 1.0), 1.0, 0.01);
}

// A uniform shear S puts the production mu_t S^2 (mu_t = C_mu rho k^2 /
// eps) into the energy and C_eps1 eps/k times it into the dissipation, each
// less its sink; a net loss becomes the implicit part. Each cell reads its
// own strain from the step's velocity gradients.
TEST_F(CellTurbulence, UniformShearProducesTurbulence) {
  Build(2);
  ASSERT_EQ(Conv[0].Alloc(2, 0), 1);
  const struct {
    double S2, k_s, k_l, eps_s, eps_l;
  } cases[] = {
      // mu_t = 0.09: production 9 beats the dissipation 1.
      {100.0, 9.0 - 1.0, 0.0, 1.44 * 9.0 * (1.0 + 0.05 * 0.05 * 0.05) - kCeps2, 0.0},
      // Production 0.09 does not.
      {1.0, 0.0, 1.0 - 0.09, 0.0, kCeps2 - 1.44 * 0.09 * (1.0 + 0.05 * 0.05 * 0.05)},
  };
  Conv[0][0] = cases[0].S2;
  Conv[0][1] = cases[1].S2;
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Source sk = Of(i, 0), se = Of(i, 1);
    EXPECT_NEAR(sk.s, cases[i].k_s, 1e-12);
    EXPECT_NEAR(sk.l, cases[i].k_l, 1e-12);
    EXPECT_NEAR(se.s, cases[i].eps_s, 1e-12);
    EXPECT_NEAR(se.l, cases[i].eps_l, 1e-12);
  }
}

// A laminar region has no turbulence sources; a porous cell is drawn to
// the turbulence of an intensity of 1e-5 by its porous share.
TEST_F(CellTurbulence, LaminarAndPorousCells) {
  Build(1);
  box_->record().turb_model = -1;
  double s = 1.0, l = 1.0, w = 0.0, target = 0.0;
  EXPECT_TRUE(turbulence_source(Cell(0), 0, &s, &l, &w, &target));
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(l, 0.0);
  EXPECT_EQ(target, 1.0);  // untouched

  box_->record().turb_model = 0;
  double porous[1] = {0.25};
  double* saved = Vol_porous;
  Vol_porous = porous;
  PorousRun = 1;
  box_->cell(0, 0, 0)->U[1] = 10.0;  // |rho u| = 10
  turbulence_source(Cell(0), 0, &s, &l, &w, &target);
  EXPECT_DOUBLE_EQ(w, 0.25);
  EXPECT_DOUBLE_EQ(target, 1.5e-10 * 100.0);
  turbulence_source(Cell(0), 1, &s, &l, &w, &target);
  EXPECT_NEAR(target, 0.09 * 1.5e-8 * 1.5e-8 / (0.01 * 1e-3), 1e-25);
  PorousRun = 0;
  Vol_porous = saved;
}

// The water channel's cell at y+ = 100 between its two walls: the wall
// functions give the near-wall rho k = rho u_tau^2 / sqrt(C_mu) and rho eps
// = rho u_tau^3 / (kappa y), and the turbulence rows take them whatever the
// cell's own sources and values.
class WallTurbulenceRows : public ::testing::Test {
 protected:
  static constexpr double kRho = coretest::WallChannel::kRho, kMu = coretest::WallChannel::kMu,
                          kDelta = coretest::WallChannel::kDelta;
  void SetUp() override {
    channel_ = std::make_unique<coretest::WallChannel>(1);
    channel_->box().record().turb_model = 0;
    FlowServices.turbulence_source = cell_turbulence_source;
  }
  void TearDown() override { channel_.reset(); }
  CV* Cell() { return channel_->box().cell(0, 0, 0); }
  // The solution of the one-row system of variable v after the sources.
  double Solve(int32_t v, double diagonal, double rhs) {
    double row[1] = {diagonal};
    double* A[1] = {row};
    const uint16_t kA1[1] = {1}, kDA1[1] = {0};
    double b[1] = {rhs};
    add_turb_sources(v, A, kA1, kDA1, b);
    return b[0] / row[0];
  }

  std::unique_ptr<coretest::WallChannel> channel_;
};

TEST_F(WallTurbulenceRows, CellAtYPlus100TakesTheWallLaw) {
  const double uTau = 100.0 * kMu / (kRho * kDelta);
  coretest::WallChannel::SetState(Cell(), kRho, kMu, uTau * (2.5 * std::log(100.0) + 5.22));
  const double k = kRho * uTau * uTau / std::sqrt(0.09), eps = kRho * uTau * uTau * uTau / (0.4 * kDelta);
  Cell()->U[6] = 0.5 * k, Cell()->U[7] = 3.0 * eps;
  ASSERT_EQ(update_wall_functions(), 1);
  ASSERT_NE(sigma_frw, nullptr);
  EXPECT_EQ(sigma_frw[0], 0.0);
  EXPECT_NEAR(Solve(nBasePar, 7.0, 3.0) / k, 1.0, 0.02);
  EXPECT_NEAR(Solve(nBasePar + 1, 7.0, 3.0) / eps, 1.0, 0.02);
}

// A cell at rest relative to the walls has no wall law: its rows keep
// their own sources (dissipation of the energy) and values.
TEST_F(WallTurbulenceRows, CellAtRestKeepsItsOwnRows) {
  coretest::WallChannel::SetState(Cell(), kRho, kMu, 0.0);
  Cell()->U[6] = 2.0, Cell()->U[7] = 1.0;
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_EQ(sigma_frw[0], 1.0);
  // The sink rho eps / (rho k) = 0.5 per unit volume joins the diagonal.
  const double V = Cell()->get_volume();
  EXPECT_NEAR(Solve(nBasePar, 7.0, 3.0), 3.0 / (7.0 + 0.5 * V), 1e-12);
}

}  // namespace
