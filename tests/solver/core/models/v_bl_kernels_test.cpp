// Profile integrals, thickness-ratio solvers, the variable-damping law of the
// wall and the fitted functions of the boundary-layer model.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/models/v_bl_kernels.h"

namespace {

using Kernel = double (*)(double);

// Each inner/outer pair of the profile integrals meets at D = 1.
TEST(BoundaryLayerIntegrals, BothFormsMeetAtOne) {
  const Kernel kernels[] = {bl_integral_1, bl_integral_2, bl_integral_3, bl_integral_4,
                            bl_integral_5, bl_integral_6, bl_integral_7, bl_integral_8,
                            bl_integral_9, bl_integral_10, bl_integral_11, bl_integral_12};
  for (size_t i = 0; i < std::size(kernels); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_NEAR(kernels[i](1.0), kernels[i](1.0 + 1e-9), 1e-8);
  }
  EXPECT_NEAR(bl_integral_3(1.0), 0.1 - 1.0 / 45.0, 1e-13);
  EXPECT_NEAR(bl_integral_4(1.0), 0.3 - 4.0 / 45.0, 1e-13);
}

// The paired integrals are derivatives: 4 of 3/D, 6 of 5, 2 of 1, on both sides.
TEST(BoundaryLayerIntegrals, SlopeKernelsAreDerivatives) {
  const double h = 1e-6;
  for (double D : {0.3, 0.8, 1.5, 4.0}) {
    SCOPED_TRACE(D);
    const auto slope = [&](Kernel f) { return (f(D + h) - f(D - h)) / (2.0 * h); };
    EXPECT_NEAR(slope([](double x) { return bl_integral_3(x) / x; }), bl_integral_4(D), 1e-7);
    EXPECT_NEAR(slope(bl_integral_5), bl_integral_6(D), 1e-7);
    EXPECT_NEAR(slope(bl_integral_1), bl_integral_2(D), 1e-7);
  }
}

TEST(BoundaryLayerIntegrals, ExponentFormsAndPolynomials) {
  EXPECT_NEAR(bl_integral_13(1.0, 2.0), 1.0 + 0.5 * ((1.5 - 0.2) * 0.5 - 2.0), 1e-13);
  EXPECT_NEAR(bl_integral_16(1.0, 2.0), 0.3 / 4.0, 1e-15);
  EXPECT_DOUBLE_EQ(bl_profile_a(1.0), 0.0);
  EXPECT_DOUBLE_EQ(bl_profile_a(0.0), 1.0);
  EXPECT_NEAR(bl_profile_b(1.0), 1.0 - 3.0 / 3.0, 1e-15);
  const double c[] = {1.0, -2.0, 3.0};
  EXPECT_DOUBLE_EQ(eval_poly(2, c, 2.0), 1.0 - 4.0 + 12.0);
}

// The inverse undoes 0.375 x^3 up to 1 and x^2 - 0.75 x + 0.125/x beyond
// (three quarters of the cubic profile), meeting at x = 1, y = 0.375.
TEST(BoundaryLayerProfile, InverseOfTheCubicProfile) {
  for (double x : {0.05, 0.4, 0.9, 1.0}) EXPECT_NEAR(invert_profile_cubic(0.375 * x * x * x), x, 1e-12) << x;
  for (double x : {1.2, 2.0, 7.5}) EXPECT_NEAR(invert_profile_cubic(x * x - 0.75 * x + 0.125 / x), x, 1e-9) << x;
  EXPECT_DOUBLE_EQ(profile_cubic(1.0), 0.5);
  EXPECT_DOUBLE_EQ(profile_cubic(2.0), 0.25 + 3.0);
}

TEST(BoundaryLayerSolvers, ThicknessRatioOfThePrandtlNumber) {
  const struct {
    double Pr, D, tolerance;
  } cases[] = {{1.0, 1.0, 1e-12}, {7.0, 0.5, 1e-4}, {0.7, 1.14189, 1e-5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pr);
    const double D = solve_delta(c.Pr, 0.0);
    EXPECT_NEAR(D, c.D, c.tolerance);
    EXPECT_NEAR(bl_integral_3(D) / D, 7.0 / 90.0 / c.Pr, 1e-4);
  }
}

// Without a pressure gradient and with m = 0 the balance G/E = (7/180)/Pr is
// the plain one: I3/D = (38/7)(7/180)/Pr.
TEST(BoundaryLayerSolvers, PressureGradientSolverMeetsItsBalance) {
  for (double lam : {0.0, 0.8, -3.0}) {
    SCOPED_TRACE(lam);
    const double Pr = 0.9, m = 0.2;
    const double D = solve_delta_pg(Pr, m, lam);
    const double E = 2.0 * m + 38.0 / 7.0 - (12.0 / 7.0 * bl_integral_5(D) - bl_integral_1(D)) * lam;
    EXPECT_NEAR(bl_integral_3(D) * (m + 1.0) / D / E, 7.0 / 180.0 / Pr, 1e-5);
  }
}

// The inverse takes u+ back to y+: exactly in the linear and the log layer
// (the log layer of the inverse starts at u2, well below y2), within the fit
// in the blended layer between.
TEST(BoundaryLayerWallLaw, InverseTakesVelocityBackToDistance) {
  for (double A : {20.0, 26.0, 60.0, 150.0}) {
    SCOPED_TRACE(A);
    const WallLawCoefficients w = calc_wall_law_coefficients(A);
    const auto u = [&](double y) { return calc_wall_law_u_plus(w, 0, y, 1.0).r; };
    for (double y : {0.5 * w.y1, 1.2 * w.y2, 3.0 * w.y2}) EXPECT_NEAR(calc_wall_law_y_plus(w, u(y), 1.0), y, 1e-9 * y) << y;
    const double mid = std::sqrt(w.y1 * w.y2);
    EXPECT_NEAR(calc_wall_law_y_plus(w, u(mid), 1.0), mid, 0.05 * mid);
    EXPECT_GT(u(mid), w.y1);
    EXPECT_LT(u(mid), w.u2);
  }
  const WallLawCoefficients standard = calc_wall_law_coefficients(26.0);
  EXPECT_NEAR(standard.B, 5.22, 3e-3);
  const WallLawUPlus linear = calc_wall_law_u_plus(standard, 1, 7.0, 3.0);
  EXPECT_EQ(linear.r, 1.0);
  EXPECT_EQ(linear.f2, 7.0);
  const WallLawUPlus two = calc_wall_law_u_plus(standard, 0, 2.0, 2.0);
  EXPECT_DOUBLE_EQ(two.f1, 2.0 / 7.0);
  EXPECT_DOUBLE_EQ(two.f2, 1.0);
}

TEST(BoundaryLayerWallLaw, DampingConstantFollowsTheIntermittency) {
  EXPECT_DOUBLE_EQ(calc_damping_A_plus(0, false, 3.0, 0.0, 0.0).Aplus, 26.0);
  const DampingResult laminar = calc_damping_A_plus(-1, false, 0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(laminar.gamma, 0.0);
  EXPECT_DOUBLE_EQ(laminar.Aplus, 1049.3);
  EXPECT_DOUBLE_EQ(calc_damping_A_plus(-1, false, 20.0, 0.0, 0.0).Aplus, 400.0);
  // Below the threshold (40 past x = 10) no transition; far above it full.
  EXPECT_DOUBLE_EQ(calc_damping_A_plus(2, false, 20.0, 10.0, 0.0).gamma, 0.0);
  EXPECT_NEAR(calc_damping_A_plus(2, false, 20.0, 1000.0, 0.0).gamma, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(calc_damping_A_plus(2, true, 20.0, 10.0, 0.0).gamma, 1.0);
}

TEST(BoundaryLayerWallLaw, MixingLengthViscosity) {
  // Far from the wall the damping is 1: l = 0.4 y.
  const MixingLength far = calc_mixing_length_viscosity(0, 1.0, 0.0, 1.0, 1e-6, 1.0, 2.0);
  const double G = 0.79766, l = 0.4;
  EXPECT_NEAR(far.nuT, (std::sqrt(1.0 + 4.0 * G * l * l) - 1.0) / 2.0, 1e-14);
  EXPECT_NEAR(far.second, (std::sqrt(1.0 + 4.0 * 0.16) + 1.0) * 2.0 / 2.0, 1e-14);
  EXPECT_DOUBLE_EQ(calc_mixing_length_viscosity(1, 1.0, 0.0, 1.0, 1e-6, 1.0, 2.0).second, 1.0);
  EXPECT_DOUBLE_EQ(calc_mixing_length_viscosity(0, 0.0, 0.0, 1.0, 1e-6, 1.0, 2.0).nuT, 0.0);
}

TEST(BoundaryLayerFits, ShapeBlendAndPrandtl) {
  EXPECT_NEAR(bl_shape_fit(2.0), 120.0, 1e-9);
  EXPECT_NEAR(bl_shape_fit(2.0 + 1e-9), 120.0, 1e-6);
  const struct {
    double x, lam, z, expected;
  } blends[] = {{50.0, 2.0, 0.0, 0.5844},  {900.0, 2.0, 0.0, 0.38012}, {450.0, 2.0, 0.0, (0.5844 + 0.38012) / 2},
                {500.0, -7.0, 10.0, 0.53}, {10.0, -6.0, 10.0, 0.666666667}};
  for (const auto& b : blends) EXPECT_NEAR(bl_bounded_blend(b.x, b.lam, b.z), b.expected, 1e-12) << b.x;
  EXPECT_DOUBLE_EQ(calc_turbulent_prandtl(2.0, 40.0), 0.85 + 0.15 / 2);
  EXPECT_NEAR(calc_turbulent_prandtl(5.0, 40.0), (1.12 + 0.85) / 2, 1e-15);
  EXPECT_NEAR(calc_turbulent_prandtl(5.0, 1000.0), 0.85, 1e-12);
}

TEST(BoundaryLayerFits, GrowthFunctions) {
  EXPECT_EQ(bl_fit_tanh_log(99.9), 0.0);
  // At 225 the tanh term vanishes whichever sign: a = 380000.
  EXPECT_NEAR(bl_fit_tanh_log(225.0), 11.10415961 / std::pow(std::log10(380000.0) - 4.8, 0.176488817359893) - 11.0418675652233,
              1e-12);
  EXPECT_LT(bl_fit_tanh_log(150.0), bl_fit_tanh_log(225.0));
  EXPECT_LT(bl_fit_tanh_log(225.0), bl_fit_tanh_log(400.0));
  EXPECT_EQ(bl_fit_log10_poly(10.0, 1e-11), 0.0);
  EXPECT_NEAR(bl_fit_log10_poly(1.0, 16.0), 0.401 * 2.0 * 16.0, 1e-12);
  EXPECT_NEAR(bl_fit_log10_poly(1.0, -16.0), -0.401 * 2.0 * 16.0, 1e-12);
  EXPECT_EQ(bl_fit_power(1.0, 0.0), 0.0);
  EXPECT_NEAR(bl_fit_power(1.0, 1.0), 1.0 / std::pow(1.0 / 23.0, 0.2), 1e-12);
}

// The closure near separation: friction falls to 0 and the heat transfer
// to 0.566 of the attached value at the critical measure, continuously,
// and stays there beyond it; far below it both stay whole.
TEST(BoundaryLayerClosure, SeparationOfADeceleratingLayer) {
  const double Y = 0.5, Re = 1e4, L = 4.0;
  const double Kc = 4.0 / 3.0 * std::log(0.23475945135393378 / bl_closure_shape_turbulent(L)) - 0.3035;
  auto at = [&](double K, bool fluxGiven) { return calc_bl_closure(-Y * Y * std::exp(K), Y, Re, 1.0, fluxGiven); };
  struct Case {
    const char* id;
    double K, friction, heat;
  } cases[] = {
      {"far below", Kc - 4.0, 1.0 - std::exp(-1.4325 * 4.0), 1.0 - 0.433 * std::exp(-8.0)},
      {"one below", Kc - 1.0, 1.0 - std::exp(-1.4325), 1.0 - 0.433 * std::exp(-2.0)},
      {"just below", Kc - 1e-9, 0.0, 0.567},
      {"at the critical value", Kc, 0.0, 0.566},
      {"beyond", Kc + 3.0, 0.0, 0.566},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const BlClosureFactors f = at(c.K, false);
    EXPECT_NEAR(f.friction, c.friction, 1e-8);
    EXPECT_NEAR(f.heat, c.heat, 1e-8);
    EXPECT_NEAR(at(c.K, true).heat * f.heat, c.K >= Kc ? 0.566 * 1.76678445229682 : 1.0, 1e-12);
  }
  // A wall without shear counts as separated (K = 20).
  EXPECT_EQ(calc_bl_closure(-1.0, 0.0, Re, 1.0, false).friction, 0.0);
}

TEST(BoundaryLayerClosure, AttachedLayersAndBranches) {
  struct Case {
    const char* id;
    double g, Y, Re;
  } cases[] = {{"accelerating", 1.0, 0.1, 1e4},     {"no gradient", 0.0, 0.1, 1e4},
               {"below 1e-10", -5e-11, 1e-6, 1e4},  {"K at -5", -0.01 * std::exp(-5.0), 0.1, 1e4},
               {"no Reynolds number", -1.0, 0.1, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const BlClosureFactors f = calc_bl_closure(c.g, c.Y, c.Re, 1.0, false);
    EXPECT_EQ(f.friction, 1.0);
    EXPECT_EQ(f.heat, 1.0);
  }
  // Each branch has its own critical value (at Re = 300: -0.116 laminar,
  // -0.194 turbulent); the turbulent share blends them.
  const double Y = 0.1, Re = 300.0, g = -Y * Y * std::exp(-0.35);
  const double lam = calc_bl_closure(g, Y, Re, 0.0, false).friction;
  const double mid = calc_bl_closure(g, Y, Re, 0.5, false).friction;
  const double turb = calc_bl_closure(g, Y, Re, 1.0, false).friction;
  EXPECT_NEAR(lam, 1.0 - std::exp(-1.4325 * (0.35 - 0.116)), 2e-3);
  EXPECT_NEAR(turb, 1.0 - std::exp(-1.4325 * (0.35 - 0.194)), 2e-3);
  EXPECT_NEAR(mid, 0.5 * (lam + turb), 1e-12);
}

}  // namespace
