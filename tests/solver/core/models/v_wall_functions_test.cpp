// Friction factor of the smooth wall, the velocity law and the probe blend.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/core/wall_channel.h"

namespace {

TEST(WallFriction, RowsAndCap) {
  EXPECT_EQ(wall_friction_factor(4.9), 1.0);
  EXPECT_NEAR(wall_friction_factor(5.0), 0.9949 + 0.006677 * std::sqrt(5.0) - 0.003295 * 5.0 +
                                             0.0007474 * 5.0 * std::sqrt(5.0) - 2.467e-05 * 25.0,
              1e-14);
  EXPECT_NEAR(wall_friction_factor(1e4), 23.3979, 1e-10);
  EXPECT_EQ(wall_friction_factor(5e7), wall_friction_factor(1e7));
  // The rows meet closely at their bounds.
  for (double Re : {50.0, 500.0, 5000.0, 50000.0, 250000.0}) {
    EXPECT_NEAR(wall_friction_factor(Re * (1 - 1e-12)), wall_friction_factor(Re), 0.01 * wall_friction_factor(Re)) << Re;
  }
}

// tau_w = F mu U / y gives u+ = sqrt(Re/F) at y+ = Re/u+; there it follows the
// log law 2.5 ln y+ + 5.22.
TEST(WallFriction, ImpliedVelocityFollowsTheLogLaw) {
  for (double Re : {1e4, 1e6}) {
    const double uPlus = std::sqrt(Re / wall_friction_factor(Re));
    const double yPlus = Re / uPlus;
    EXPECT_NEAR(uPlus, 2.5 * std::log(yPlus) + 5.22, 1e-3 * uPlus) << Re;
    EXPECT_NEAR(wall_law_u_plus(yPlus), uPlus, 1e-3 * uPlus) << Re;
  }
}

TEST(WallLaw, VelocityLawLayers) {
  EXPECT_EQ(wall_law_u_plus(4.0), 4.0);
  EXPECT_NEAR(wall_law_u_plus(5.0), 5.0, 0.011 * 5.0);
  EXPECT_NEAR(wall_law_u_plus(60.0 - 1e-9), 2.5 * std::log(60.0) + 5.22, 0.011 * 15.5);
}

TEST(WallLaw, ProbeTransitionWeight) {
  const struct {
    double Re, weight;
  } cases[] = {{3000.0, 0.0}, {4000.0, 0.5}, {5000.0, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(probe_friction_factor(c.Re).weight, c.weight, 1e-15) << c.Re;
  EXPECT_EQ(probe_friction_factor(3000.0).F, 1.0);
  EXPECT_NEAR(probe_friction_factor(4000.0).F, 1.0 + 0.5 * (wall_friction_factor(4000.0) - 1.0), 1e-12);
  EXPECT_EQ(probe_friction_factor(6000.0).F, wall_friction_factor(6000.0));
}

TEST(WallLaw, RecoveryBlend) {
  EXPECT_EQ(blend_pow(1.5, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(blend_pow(0.49, 0.0), 0.7);
  EXPECT_NEAR(blend_pow(0.125, 1.0), 0.5, 1e-12);
  EXPECT_NEAR(blend_pow(0.25, 0.5), 0.5 * 0.5 + 0.5 * std::pow(0.25, 0.333333333333), 1e-12);
}

// eps+ joins its log-layer value at y+ = 60 and stays close to 2.5/y+ over
// the buffer layer.
TEST(WallTurbulence, DissipationProfileIsSmoothAt60) {
  const double h = 1e-6;
  EXPECT_NEAR(wall_eps_plus(60.0 - h), wall_eps_plus(60.0), 1e-6);
  EXPECT_NEAR((wall_eps_plus(60.0) - wall_eps_plus(60.0 - h)) / h, -2.5 / 3600.0, 1e-4);
  for (double y : {15.0, 30.0, 50.0}) EXPECT_NEAR(wall_eps_plus(y) * y / 2.5, 1.0, 0.07) << y;
  EXPECT_NEAR(wall_k_plus(60.0), 3.3333, 1e-4);
}

}  // namespace

namespace {

TEST(WallLaw, RoughWallWeight) {
  const struct {
    double ks, s;
  } cases[] = {{3.0, 0.0}, {4.0, 0.5}, {5.0, 1.0}, {2.0, 0.0}, {9.0, 1.0}, {3.5, 0.15625}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(rough_wall_weight(c.ks), c.s) << c.ks;
}

TEST(WallHeat, FrictionalHeatingAndHeatResult) {
  // Pr 0.49: recovery sqrt(Pr) = 0.7; Pr above 1: 1; heating switch: none.
  EXPECT_DOUBLE_EQ(wall_frictional_heating(0.49, 10.0, 1000.0, 0.025, 0.01, false), -0.7 * 100.0 / 2000.0 * 2.5);
  EXPECT_DOUBLE_EQ(wall_frictional_heating(7.0, 10.0, 1000.0, 0.025, 0.01, false), -100.0 / 2000.0 * 2.5);
  EXPECT_EQ(wall_frictional_heating(7.0, 10.0, 1000.0, 0.025, 0.01, true), 0.0);
  // Twice the laminar flux gives 2; negatives become 0; tiny differences 1.
  EXPECT_DOUBLE_EQ(wall_heat_result(-200.0, 0.0, 0.01, 0.1, 310.0, 300.0, 10.0), 2.0);
  EXPECT_DOUBLE_EQ(wall_heat_result(-200.0, -100.0, 0.01, 0.1, 310.0, 300.0, 10.0), 1.0);
  EXPECT_EQ(wall_heat_result(-200.0, 0.0, 0.01, 0.1, 310.0, 300.0, 1e-7), 1.0);
  EXPECT_EQ(wall_heat_result(-200.0, 0.0, 0.01, 0.1, 300.0 + 1e-6, 300.0, 10.0), 1.0);
}

TEST(WallTurbulence, NearWallValuesAndLengthScale) {
  const NearWallTurbulence t = near_wall_turbulence(100.0, 2.0, 1e-3);
  EXPECT_NEAR(t.rhoK, 2.0 / 0.3, 1e-12);
  EXPECT_NEAR(t.rhoEps, 0.025 * 4.0 / 1e-3, 1e-9);
  EXPECT_EQ(near_wall_turbulence(100.0, 2.0, 0.0).rhoEps, 0.0);
  EXPECT_NEAR(wall_length_scale(0, 4.0, 2.0, 1.0, 0.0), 0.1643 * 4.0 * 2.0 / 2.0, 1e-15);
  EXPECT_EQ(wall_length_scale(-1, 4.0, 2.0, 1.0, 0.0), 1.0);
  EXPECT_EQ(wall_length_scale(0, 4.0, 0.0, 1.0, 0.0), 1.0);  // no dissipation
  EXPECT_EQ(wall_length_scale(0, 4e-6, 2.0, 1.0, 10.0), 0.1);
}

// A field that follows a law of the wall with u_tau = 1 in a medium of
// nu = 1e-5: the speed at distance d.
struct LawField {
  bool logLayer;
};
double law_speed(const void* context, double d) {
  const double yPlus = d / 1e-5;
  return static_cast<const LawField*>(context)->logLayer ? 2.5 * std::log(yPlus) + 5.5 : yPlus;
}

WallLawInputs cell_at(double yPlus, const LawField& field, double probeFactor) {
  WallLawInputs in;
  in.rho = 1.0;
  in.mu = 1e-5;
  in.y = yPlus * 1e-5;
  in.U = law_speed(&field, in.y);
  in.dp = probeFactor * in.y;
  in.speedAt = law_speed;
  in.context = &field;
  return in;
}

// The wall functions reproduce the law of the wall: the stress probed in
// the log layer gives the cell at y+ = 100 its u+ = 2.5 ln y+ + 5.5, and a
// cell in the viscous layer u+ = y+.
TEST(WallLaw, StressFollowsTheLawOfTheWall) {
  const LawField logLayer{true}, viscous{false};
  const WallLawResult log100 = calc_wall_law(cell_at(100.0, logLayer, 10.0), 0.7);
  const double uTau = std::sqrt(log100.tau);
  EXPECT_NEAR(log100.yPlus, 100.0, 2.0);
  EXPECT_NEAR(law_speed(&logLayer, 1e-3) / uTau / (2.5 * std::log(log100.yPlus) + 5.5), 1.0, 0.02);
  EXPECT_EQ(log100.weight, 1.0);
  // Air: the heat result follows the friction by about Pr^(1/3).
  EXPECT_NEAR(log100.heat / log100.F / std::cbrt(0.7), 1.0, 0.03);

  const WallLawResult lin3 = calc_wall_law(cell_at(3.0, viscous, 2.0), 0.7);
  EXPECT_NEAR(lin3.yPlus, 3.0, 1e-9);
  EXPECT_NEAR(3.0 / std::sqrt(lin3.tau), 3.0, 1e-9);
  EXPECT_NEAR(lin3.F, 1.0, 1e-12);
  // The probe is at least twice the cell distance away.
  EXPECT_DOUBLE_EQ(calc_wall_law(cell_at(3.0, viscous, 0.5), 0.7).dp, 6e-5);
}

TEST(WallLaw, LaminarTreatment) {
  const LawField logLayer{true};
  for (double yPlus : {3.0, 100.0, 1000.0}) {
    WallLawInputs in = cell_at(yPlus, logLayer, 10.0);
    in.laminar = true;
    const WallLawResult r = calc_wall_law(in, 7.0);
    EXPECT_EQ(r.F, 1.0);
    EXPECT_EQ(r.heat, 1.0);
    EXPECT_NEAR(r.tau, in.mu * in.U / in.y, 1e-15);
  }
  WallLawInputs still = cell_at(100.0, logLayer, 10.0);
  still.U = 0.0;
  const WallLawResult r = calc_wall_law(still, 0.7);
  EXPECT_EQ(r.tau, 0.0);
  EXPECT_EQ(r.F, 1.0);
  EXPECT_TRUE(std::isfinite(r.turbulence.rhoEps));
}

// Roughness: k_s+ up to 3 keeps the smooth wall; a rough wall raises the
// stress; 4 lies between the smooth and the fully blended rough value.
TEST(WallLaw, RoughWallRaisesTheStress) {
  const LawField logLayer{true};
  const WallLawInputs smooth = cell_at(100.0, logLayer, 10.0);
  const WallLawResult base = calc_wall_law(smooth, 0.7);
  const double unitKs = smooth.mu / std::sqrt(base.tau * smooth.rho);  // k_s of k_s+ = 1
  auto with_ks_plus = [&](double ksPlus) {
    WallLawInputs in = smooth;
    in.ks = ksPlus * unitKs;
    return calc_wall_law(in, 0.7);
  };
  EXPECT_EQ(with_ks_plus(3.0).tau, base.tau);
  const double tau4 = with_ks_plus(4.0).tau, tau5 = with_ks_plus(5.0).tau, tau50 = with_ks_plus(50.0).tau;
  EXPECT_GT(tau4, base.tau);
  EXPECT_LT(tau4, tau5);
  EXPECT_GT(tau50, 1.5 * base.tau);
  EXPECT_LT(with_ks_plus(50.0).heat / with_ks_plus(50.0).F, base.heat / base.F);
}

TEST(WallFriction, RoughWallRegimes) {
  const double Re = 1e5;
  EXPECT_EQ(rough_wall_friction_factor(Re, 0.0009), wall_friction_factor(Re));
  EXPECT_EQ(rough_wall_friction_factor(Re, 0.7), rough_wall_friction_factor(Re, 0.6));
  EXPECT_EQ(rough_wall_friction_factor(5e7, 0.01), rough_wall_friction_factor(1e7, 0.01));
  // Fully rough: u+ = 2.5 ln(y / k_s) + 8.5.
  for (double r : {0.005, 0.05, 0.3}) {
    const double B = 8.5 - 2.5 * std::log(r);
    const double fully = 100.0 / r * B * 2.0;
    EXPECT_NEAR(rough_wall_friction_factor(fully, r), fully / (B * B), 1e-9 * fully) << r;
    // The transitional law runs into the fully rough one.
    const double edge = 100.0 / r * B;
    EXPECT_NEAR(rough_wall_friction_factor(edge * (1 - 1e-9), r) / (edge / (B * B)), 1.0, 0.03) << r;
    // Rougher walls never have less friction.
    for (double Rey : {1e3, 1e4, 1e5})
      EXPECT_GE(rough_wall_friction_factor(Rey, r), wall_friction_factor(Rey)) << r << " " << Rey;
  }
  // A slightly rough wall at a low Reynolds number is hydraulically smooth.
  EXPECT_EQ(rough_wall_friction_factor(100.0, 0.002), wall_friction_factor(100.0));
}

TEST(WallHeat, HeatFactor) {
  for (double Re : {1.0, 100.0, 1e4, 1e8}) EXPECT_EQ(wall_heat_factor(Re, 0.86), 1.0) << Re;
  for (double Pr : {0.01, 0.7, 7.0, 100.0}) EXPECT_EQ(wall_heat_factor(4.9, Pr), 1.0) << Pr;
  EXPECT_EQ(wall_heat_factor(1e8, 7.0), wall_heat_factor(1e7, 7.0));
  EXPECT_EQ(wall_heat_factor(1e5, 1000.0), wall_heat_factor(1e5, 46.0 * 0.86));
  // Water transfers more heat than the friction analogy, air a little less.
  EXPECT_GT(wall_heat_factor(1e5, 7.0), 1.5);
  EXPECT_NEAR(wall_heat_factor(1e5, 0.7) / std::cbrt(0.7), 1.0, 0.03);
  // At the upper root ln Re = 12.5512 the fitted part vanishes: the factor
  // is 1 + (P - 1)(0.0933 ln Re - 0.1711) g(P) there, worked out by hand.
  struct Root {
    double lnRe, Pr, factor;
  } roots[] = {{12.5512, 0.7, 0.868307211616}, {12.5512, 7.0, 3.38442703733}, {12.5512, 30.0, 6.35819113608}};
  for (const Root& r : roots)
    EXPECT_NEAR(wall_heat_factor(std::exp(r.lnRe), r.Pr), r.factor, 1e-9) << r.lnRe << " " << r.Pr;
  // The buffer range meets the log range at Re = 140 (to the rounding of
  // the roots) and starts from 1 at Re = 5.
  for (double Pr : {0.1, 0.7, 7.0, 30.0}) {
    EXPECT_NEAR(wall_heat_factor(140.0 * (1 - 1e-12), Pr) / wall_heat_factor(140.0, Pr), 1.0, 1e-4) << Pr;
    EXPECT_NEAR(wall_heat_factor(5.0, Pr), 1.0, 1e-4) << Pr;
  }
}

// Between those points the factor follows the thermal law of the wall of a
// developed layer: T+ after Kader at the y+ of the friction fit, as Pr y+ /
// T+ over the friction factor.
TEST(WallHeat, HeatFactorFollowsTheThermalLawOfTheWall) {
  const auto thermal_law = [](double Re, double Pr) {
    const double F = wall_friction_factor(Re), yPlus = Re / std::sqrt(Re / F);
    const double beta = std::pow(3.85 * std::cbrt(Pr) - 1.3, 2) + 2.12 * std::log(Pr);
    const double G = 0.01 * std::pow(Pr * yPlus, 4) / (1.0 + 5.0 * Pr * Pr * Pr * yPlus);
    const double Tplus = Pr * yPlus * std::exp(-G) + (2.12 * std::log(1.0 + yPlus) + beta) * std::exp(-1.0 / G);
    return Pr * yPlus / Tplus / F;
  };
  for (double Pr : {0.7, 2.0, 7.0, 20.0})
    for (double Re : {60.0, 300.0, 1e3, 1e4, 1e5, 1e6})
      EXPECT_NEAR(wall_heat_factor(Re, Pr) / thermal_law(Re, Pr), 1.0, 0.08) << Pr << " " << Re;
}

// The turbulent viscosity C_mu (rho k)^2 / (rho eps) of the near-wall
// values the wall functions give a cell vanishes towards the wall and is
// kappa y+ mu in the log layer.
TEST(WallTurbulence, NearWallViscosityVanishesAtTheWall) {
  const double mu = 1e-3, tau = 10.0;
  auto viscosity_ratio = [&](double yPlus) {
    const NearWallTurbulence t = near_wall_turbulence(yPlus, tau, mu);
    return 0.09 * t.rhoK * t.rhoK / t.rhoEps / mu;
  };
  double previous = 0.0;
  for (double yPlus : {1e-3, 0.1, 1.0, 5.0, 10.0, 30.0, 60.0, 100.0}) {
    SCOPED_TRACE(yPlus);
    const double r = viscosity_ratio(yPlus);
    EXPECT_GT(r, previous);
    previous = r;
  }
  EXPECT_LT(viscosity_ratio(1e-3), 1e-10);
  EXPECT_NEAR(viscosity_ratio(100.0) / (0.4 * 100.0), 1.0, 1e-12);
}

// A bad cell state or geometry gives finite, non-negative results.
TEST(WallLaw, BadInputsStayFinite) {
  struct Case {
    const char* id;
    double rho, mu, U, y;
  } cases[] = {
      {"zero distance", 1000.0, 1e-3, 1.0, 0.0}, {"negative distance", 1000.0, 1e-3, 1.0, -1e-3},
      {"zero speed", 1000.0, 1e-3, 0.0, 1e-3},   {"NaN speed", 1000.0, 1e-3, NAN, 1e-3},
      {"infinite speed", 1000.0, 1e-3, INFINITY, 1e-3}, {"zero density", 0.0, 1e-3, 1.0, 1e-3},
      {"negative density", -1.0, 1e-3, 1.0, 1e-3}, {"zero viscosity", 1000.0, 0.0, 1.0, 1e-3},
      {"negative viscosity", 1000.0, -1e-3, 1.0, 1e-3}, {"NaN density", NAN, 1e-3, 1.0, 1e-3},
  };
  for (bool laminar : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      WallLawInputs in;
      in.rho = c.rho, in.mu = c.mu, in.U = c.U, in.y = c.y, in.dp = 1e-2, in.laminar = laminar;
      const WallLawResult r = calc_wall_law(in, 0.7);
      for (double v : {r.tau, r.F, r.heat, r.yPlus, r.turbulence.rhoK, r.turbulence.rhoEps}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0);
      }
    }
}

// One cell of the water channel: its two walls at distance delta.
class WallCoefficients : public ::testing::Test {
 protected:
  static constexpr double kDelta = coretest::WallChannel::kDelta, kRho = coretest::WallChannel::kRho,
                          kMu = coretest::WallChannel::kMu, kCp = coretest::WallChannel::kCp,
                          kPr = coretest::WallChannel::kPr;
  void SetUp() override { channel_ = std::make_unique<coretest::WallChannel>(1); }
  void TearDown() override { channel_.reset(); }
  void SetState(double rho, double mu, double U) { coretest::WallChannel::SetState(box_cell(), rho, mu, U); }
  CV* box_cell() { return channel_->box().cell(0, 0, 0); }
  coretest::BoxCells& box() { return channel_->box(); }
  // Wall stress that the momentum rows get through the friction coefficient.
  double wall_stress(int32_t j, double U) const { return alpha_frw[1][j] * kRho * U; }

  std::unique_ptr<coretest::WallChannel> channel_;
};

// Law of the wall: a cell at y+ = 100 gets the log-law stress, u_tau = U / u+.
TEST_F(WallCoefficients, TurbulentCellGetsTheLogLawStress) {
  const double uTau = 100.0 * kMu / (kRho * kDelta);
  const double U = uTau * (2.5 * std::log(100.0) + 5.22);
  SetState(kRho, kMu, U);
  ASSERT_EQ(update_wall_functions(), 1);
  ASSERT_EQ(Face_frw.count, 2);
  for (int32_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(wall_stress(j, U) / (kRho * uTau * uTau), 1.0, 0.02);
    EXPECT_NEAR(WallFunction_frw[0][j], wall_stress(j, U), 1e-9 * wall_stress(j, U));
    // Water: the wall transfers more heat than the laminar layer would.
    EXPECT_GT(alpha_frw[0][j], 10.0 * kMu * kCp / kPr / kDelta);
  }
  // The first iteration starts the heat transfer from conduction.
  CurrentIteration = 0;
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_NEAR(alpha_frw[0][0], kMu * kCp / kPr / kDelta, 1e-9);
}

// A laminar region: tau = mu U / delta and h = lambda / delta, whatever the
// speed; the frictional heating follows the recovery factor sqrt(Pr) < 1
// of air and vanishes with the heating switch.
TEST_F(WallCoefficients, LaminarWallIsTheViscousLayer) {
  box().record().turb_model = -1;
  box_cell()->U[coretest::WallChannel::kSlotPr] = 0.7;
  const double lambda = kMu * kCp / 0.7;
  for (double U : {1e-3, 1.0, 50.0}) {
    SCOPED_TRACE(U);
    SetState(kRho, kMu, U);
    box_cell()->U[coretest::WallChannel::kSlotPr] = 0.7;
    ASSERT_EQ(update_wall_functions(), 1);
    for (int32_t j = 0; j < 2; ++j) {
      EXPECT_NEAR(wall_stress(j, U), kMu * U / kDelta, 1e-12 * kMu * U / kDelta);
      EXPECT_NEAR(alpha_frw[0][j], lambda / kDelta, 1e-9 * lambda / kDelta);
      EXPECT_NEAR(BL_source_frw[j], -std::sqrt(0.7) * U * U / (2.0 * kCp) * lambda / kDelta,
                  1e-9 * U * U * lambda / kDelta);
    }
  }
  WallHeatingSwitch = 1;
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_EQ(BL_source_frw[0], 0.0);
}

// Faces that are no longer walls are cleared; a bad state leaves finite,
// non-negative coefficients.
TEST_F(WallCoefficients, OtherCodesAndBadStates) {
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_GT(alpha_frw[1][0], 0.0);
  fw_WType[Face_frw.faces[0]->fid] = 0;
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_EQ(alpha_frw[0][0], 0.0);
  EXPECT_EQ(alpha_frw[1][0], 0.0);
  EXPECT_GT(alpha_frw[1][1], 0.0);
  struct Case {
    const char* id;
    double rho, mu, U;
  } cases[] = {{"zero speed", kRho, kMu, 0.0},      {"NaN speed", kRho, kMu, NAN},
               {"zero density", 0.0, kMu, 1.0},     {"negative density", -kRho, kMu, 1.0},
               {"zero viscosity", kRho, 0.0, 1.0},  {"negative viscosity", kRho, -kMu, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SetState(c.rho, c.mu, c.U);
    ASSERT_EQ(update_wall_functions(), 1);
    for (double v : {alpha_frw[0][1], alpha_frw[1][1], std::fabs(BL_source_frw[1])}) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(v, 0.0);
    }
  }
}

// The coefficient arrays follow the wall list and leave a caller's own
// arrays alone.
TEST_F(WallCoefficients, CoefficientArraysFollowTheWallList) {
  ASSERT_EQ(update_wall_functions(), 1);
  double* made = alpha_frw[1];
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_EQ(alpha_frw[1], made);  // kept while the list stays
  std::vector<double> own(2, 5.0);
  alpha_frw[1] = own.data();
  free_frw_BL();
  EXPECT_EQ(alpha_frw[1], own.data());
  EXPECT_EQ(alpha_frw[0], nullptr);
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_NE(alpha_frw[1], own.data());
  EXPECT_EQ(own[0], 5.0);
}

// The layer friction at U = 10: C U / 2 where the layer is as thick as the
// cell's distance, twice that where it is thin, nearly nothing where thick.
TEST(WallLayerFriction, FadesWithTheLayerThickness) {
  struct Case {
    double x, b, tolerance;
  } cases[] = {{1.0, 2.5e-3, 1e-15}, {0.5, 4.99997e-3, 1e-8}, {1.5, 3.07e-8, 1e-10}, {0.0, 5e-3, 1e-12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(wall_layer_friction(c.x, 10.0), c.b, c.tolerance);
  }
}

// A layer as thick as the cell's distance adds C U / 2 to the momentum
// rows' friction coefficient once the flow has settled, in the ordinary
// energy mode and outside rotating regions.
TEST_F(WallCoefficients, LayerFrictionJoinsTheMomentumCoefficient) {
  const double U = 2.0;
  SetState(kRho, kMu, U);
  for (int32_t j = 0; j < 2; ++j) p_frw[j][2] = -kDelta;  // the sign of the thickness does not count
  struct Case {
    const char* id;
    int32_t iteration;
    double energyMode;
    int32_t rotating;
    double thickness;
    bool adds;
  } cases[] = {{"settled", 11, 0.0, 0, -kDelta, true},   {"tenth iteration", 10, 0.0, 0, -kDelta, false},
               {"energy mode", 11, 1.0, 0, -kDelta, false}, {"rotating", 11, 0.0, 1, -kDelta, false},
               {"no layer", 11, 0.0, 0, 0.0, false}};
  const double saved = a_arr[116];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CurrentIteration = c.iteration;
    a_arr[116] = c.energyMode;
    box().record().rotating = c.rotating;
    for (int32_t j = 0; j < 2; ++j) p_frw[j][2] = c.thickness;
    ASSERT_EQ(update_wall_functions(), 1);
    for (int32_t j = 0; j < 2; ++j) {
      const double b = c.adds ? kLayerFrictionFactor * U / 2.0 : 0.0;
      EXPECT_NEAR(WallFunction_frw[kWallCorrectionArray][size_t(j)], b, 1e-15);
      EXPECT_EQ(wall_friction_coefficient(j), alpha_frw[1][j] + WallFunction_frw[kWallCorrectionArray][size_t(j)]);
    }
  }
  a_arr[116] = saved;
  box().record().rotating = 0;
  EXPECT_EQ(wall_friction_coefficient(-1), 0.0);
}

// On a face with a heat flux given, while the cell keeps its own
// turbulence (a turbulent cell at rest: wall weight 0), h moves at most by
// a factor of two a step; a face with a wall temperature follows at once.
TEST_F(WallCoefficients, HeatFluxWallsHoldTheirCoefficient) {
  SetState(kRho, kMu, 0.0);
  fw_WType[Face_frw.faces[0]->fid] = -3;
  ASSERT_EQ(update_wall_functions(), 1);
  const double h0 = WallFunction_frw[kWallHeatCoefficientArray][0];
  ASSERT_GT(h0, 0.0);
  ASSERT_EQ(WallFunction_frw[4][0], 1.0);  // wall weight 0
  box_cell()->U[coretest::WallChannel::kSlotPr] = kPr / 10.0;  // ten times the conductivity
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_DOUBLE_EQ(WallFunction_frw[kWallHeatCoefficientArray][0], 2.0 * h0);
  EXPECT_DOUBLE_EQ(alpha_frw[0][0], 2.0 * h0);
  EXPECT_NEAR(WallFunction_frw[kWallHeatCoefficientArray][1], 10.0 * h0, 1e-9 * h0);
  EXPECT_EQ(hold_heat_coefficient(5.0, 1.0, 0.95), 5.0);  // a settled wall is not held
  EXPECT_EQ(hold_heat_coefficient(0.1, 1.0, 0.0), 0.5);
  EXPECT_EQ(hold_heat_coefficient(0.1, 0.0, 0.0), 0.1);  // nothing to hold to
}

// The first ten iterations start from the laminar heat result and fade it
// out; a laminar wall keeps its result throughout.
TEST(WallHeat, LaminarShareOfTheFirstIterations) {
  struct Case {
    int32_t iteration;
    double heat, expected;
  } cases[] = {{0, 4.0, 1.0}, {5, 4.0, 2.5}, {9, 4.0, 0.1 + 0.9 * 4.0}, {10, 4.0, 4.0}, {200, 4.0, 4.0},
               {0, 1.0, 1.0},  {3, 1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iteration);
    EXPECT_NEAR(wall_heat_with_laminar_share(c.heat, c.iteration), c.expected, 1e-12);
  }
}

// The law's near-wall turbulence stays within bounds of the cell's own.
TEST(WallTurbulence, NearWallValuesBoundedByTheCell) {
  struct Case {
    const char* id;
    double lawK, lawEps, cellK, cellEps, k, eps;
  } cases[] = {
      {"within the bounds", 2.0, 3.0, 1.0, 1.0, 2.0, 3.0},
      {"k far below the cell's", 1e-4, 3.0, 1.0, 1.0, 0.01, 3.0},
      {"k far above: the cell's stays", 200.0, 3.0, 1.0, 1.0, 1.0, 3.0},
      {"eps capped", 2.0, 2e4, 1.0, 1.0, 2.0, 1e4},
      {"cell without turbulence", 1e-4, 2e4, 0.0, 0.0, 1e-4, 2e4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    NearWallTurbulence law;
    law.rhoK = c.lawK, law.rhoEps = c.lawEps;
    const NearWallTurbulence t = bound_near_wall_turbulence(law, c.cellK, c.cellEps);
    EXPECT_EQ(t.rhoK, c.k);
    EXPECT_EQ(t.rhoEps, c.eps);
  }
}

TEST(WallReference, ProbeDistance) {
  const double n[3] = {0.0, 1.0, 0.0}, h[3] = {1.0, 0.3, 1.0};
  struct Case {
    const char* id;
    double y, gap, expected;
  } cases[] = {
      {"cell distance rules", 0.5, 0.0, 1.6666667 * 0.5},
      {"twice the extent along the normal", 0.1, 0.0, 0.6},
      {"held within the gap", 0.5, 1.0, 0.4999},
      {"a wide gap leaves it", 0.5, 100.0, 1.6666667 * 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_DOUBLE_EQ(wall_reference_distance(c.y, n, h, c.gap), c.expected);
  }
}

// The reference state of a wall face lies along its normal; where the field
// cannot be probed the cell's state stands in; other faces have none.
TEST_F(WallCoefficients, ReferenceStateAlongTheNormal) {
  const FACE_W* face = Face_frw.faces[0];
  double n[3];
  const CV* cv = wall_fluid_cell(face, n);
  ASSERT_NE(cv, nullptr);
  double point[3], state[12] = {};
  EXPECT_EQ(calc_wall_reference_state(face, point, state, 12), 0);
  const double d = wall_reference_distance(kDelta, n, std::array<double, 3>{1.0, 2.0 * kDelta, 1.0}.data(), 0.0);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(point[a], face->crd[a] + d * n[a], 1e-15);
  for (int v = 0; v < 12; ++v) EXPECT_EQ(state[v], cv->U[v]);
  fw_WType[face->fid] = 0;
  state[0] = -7.0;
  EXPECT_EQ(calc_wall_reference_state(face, point, state, 12), -1);
  EXPECT_EQ(state[0], -7.0);
}

}  // namespace
