// Friction factor of the smooth wall, the velocity law and the probe blend.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/v_wall_functions.h"

namespace {

// Below 5 the factor is exactly 1. The row that starts at 5 is a polynomial in the square root of
// Re and gives about 1.0011 there, a small step.
TEST(WallFriction, RowsAndCap) {
  EXPECT_EQ(wall_friction_factor(4.9), 1.0);
  EXPECT_NEAR(wall_friction_factor(5.0), 0.9949 + 0.006677 * std::sqrt(5.0) - 0.003295 * 5.0 +
                                             0.0007474 * 5.0 * std::sqrt(5.0) - 2.467e-05 * 25.0,
              1e-14);
  EXPECT_NEAR(wall_friction_factor(1e4), 23.3979, 1e-10);
  // Above 1e7 the factor is held at its value for 1e7.
  EXPECT_EQ(wall_friction_factor(5e7), wall_friction_factor(1e7));
  // The rows meet closely at their bounds.
  for (double Re : {50.0, 500.0, 5000.0, 50000.0, 250000.0}) {
    // The factor 1 - 1e-12 puts the first argument just below the bound, so the two calls use
    // neighbouring rows, which may differ by 1 %.
    EXPECT_NEAR(wall_friction_factor(Re * (1 - 1e-12)), wall_friction_factor(Re), 0.01 * wall_friction_factor(Re)) << Re;
  }
}

// tau_w = F mu U / y gives u+ = sqrt(Re/F) at y+ = Re/u+; there it follows the
// log law 2.5 ln y+ + 5.22.
TEST(WallFriction, ImpliedVelocityFollowsTheLogLaw) {
  for (double Re : {1e4, 1e6}) {
    // At Re 1e4 F is 23.3979, so u+ is about 20.67 and y+ about 483.7; the log law gives 2.5 *
    // 6.18 + 5.22, again about 20.67.
    const double uPlus = std::sqrt(Re / wall_friction_factor(Re));
    const double yPlus = Re / uPlus;
    EXPECT_NEAR(uPlus, 2.5 * std::log(yPlus) + 5.22, 1e-3 * uPlus) << Re;
    EXPECT_NEAR(wall_law_u_plus(yPlus), uPlus, 1e-3 * uPlus) << Re;
  }
}

TEST(WallLaw, VelocityLawLayers) {
  EXPECT_EQ(wall_law_u_plus(4.0), 4.0);
  EXPECT_NEAR(wall_law_u_plus(5.0), 5.0, 0.011 * 5.0);
  // Just under 60 the buffer-layer formula still applies and has to reach the log law's 15.46 to
  // within about 0.17.
  EXPECT_NEAR(wall_law_u_plus(60.0 - 1e-9), 2.5 * std::log(60.0) + 5.22, 0.011 * 15.5);
}

TEST(WallLaw, ProbeTransitionWeight) {
  const struct {
    double Re, weight;
  } cases[] = {{3000.0, 0.0}, {4000.0, 0.5}, {5000.0, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(probe_friction_factor(c.Re).weight, c.weight, 1e-15) << c.Re;
  EXPECT_EQ(probe_friction_factor(3000.0).F, 1.0);
  // The weight blends from the laminar factor 1 to the wall factor: at 4000 half of the excess
  // over 1 is added.
  EXPECT_NEAR(probe_friction_factor(4000.0).F, 1.0 + 0.5 * (wall_friction_factor(4000.0) - 1.0), 1e-12);
  EXPECT_EQ(probe_friction_factor(6000.0).F, wall_friction_factor(6000.0));
}

TEST(WallLaw, RecoveryBlend) {
  // Weight 0 takes the square root and weight 1 the cube root, with a mix of the two in between.
  // The result is capped at 1, as 1.5 would give 1.22.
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
  // The slope is a difference taken from below 60, compared with the derivative of 2.5/y, which is
  // -2.5/y^2; so value and slope both join.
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
  // The laminar flux is 0.1 * 10 / 0.01 = 100. The second argument is taken off the first, so 200
  // - 100 leaves a ratio of 1.
  EXPECT_DOUBLE_EQ(wall_heat_result(-200.0, -100.0, 0.01, 0.1, 310.0, 300.0, 10.0), 1.0);
  EXPECT_EQ(wall_heat_result(-200.0, 0.0, 0.01, 0.1, 310.0, 300.0, 1e-7), 1.0);
  EXPECT_EQ(wall_heat_result(-200.0, 0.0, 0.01, 0.1, 300.0 + 1e-6, 300.0, 10.0), 1.0);
}

TEST(WallTurbulence, NearWallValuesAndLengthScale) {
  const NearWallTurbulence t = near_wall_turbulence(100.0, 2.0, 1e-3);
  EXPECT_NEAR(t.rhoK, 2.0 / 0.3, 1e-12);
  // The 0.025 is 2.5 / 100, the 2.5/y+ law at 100; it is multiplied by the squared stress 4 and
  // divided by 1e-3. A zero divisor gives 0, as the next line checks.
  EXPECT_NEAR(t.rhoEps, 0.025 * 4.0 / 1e-3, 1e-9);
  EXPECT_EQ(near_wall_turbulence(100.0, 2.0, 0.0).rhoEps, 0.0);
  EXPECT_NEAR(wall_length_scale(0, 4.0, 2.0, 1.0, 0.0), 0.1643 * 4.0 * 2.0 / 2.0, 1e-15);
  EXPECT_EQ(wall_length_scale(-1, 4.0, 2.0, 1.0, 0.0), 1.0);
  EXPECT_EQ(wall_length_scale(0, 4.0, 0.0, 1.0, 0.0), 1.0);  // no dissipation
  // The formula alone would give about 6.6e-10 here; the result is held at 0.1 instead.
  EXPECT_EQ(wall_length_scale(0, 4e-6, 2.0, 1.0, 10.0), 0.1);
}

}  // namespace
