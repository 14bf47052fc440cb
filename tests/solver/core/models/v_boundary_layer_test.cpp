// Start state, wall curvature along the flow, ramps and rough-wall
// multipliers of the boundary-layer model.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/models/v_bl_kernels.h"
#include "solver/core/models/v_boundary_layer.h"

namespace {

// The expected friction coefficients are formed apart from the kernel. Here rho U / mu is 1e5 per
// metre, so x = 0.1 gives Re = 1e4, while x = 1e-9 gives Re = 1e-4, which is held at 0.01: the
// laminar value is then 0.664 / 0.1 = 6.64 and the turbulent one 0.0576 * 0.01^-0.2 = 0.14468.
TEST(BoundaryLayerStart, LaminarAndTurbulentFriction) {
  const struct {
    int32_t turbulent;
    double x, cf;
  } cases[] = {
      {0, 1e-9, 6.64},                                  // Re below 0.01
      {1, 1e-9, 0.14468},
      {0, 0.1, 0.664 / std::sqrt(1e4)},                 // u = 1e5, Re = 1e4
      {1, 0.1, 0.0576 * std::pow(1e4, -0.2)},
  };
  const double rho = 1.0, U = 2.0, mu = 2e-5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    double s[kBoundaryLayerStateSize];
    boundary_layer_start_state(c.x, 0.0, rho, U, mu, 0.7, c.turbulent, s);
    // The tolerance is relative because the stress spans a wide range: 0.01328 for the laminar
    // case at x = 0.1, but 13.28 where Re is held.
    EXPECT_NEAR(s[4], rho * U * U * c.cf / 2.0, 1e-12 * s[4]);
    EXPECT_EQ(s[1], c.x);
    EXPECT_EQ(s[3], 1.0);
    for (int32_t i = 5; i < kBoundaryLayerStateSize; ++i) EXPECT_EQ(s[i], 0.0);
  }
  double s[kBoundaryLayerStateSize];
  boundary_layer_start_state(0.1, 0.0, rho, U, mu, 0.7, 0, s);
  EXPECT_NEAR(s[0], 1e4 * 0.1 / 16.0, 1e-9);
}

// Slot 2 is xT / x held between 0.01 and 100: 1.5 / 0.01 = 150 becomes 100, and 0.001 becomes
// 0.01. At x = 0 there is no quotient, so a positive xT gives the upper limit and 0 over 0 gives
// 1.
TEST(BoundaryLayerStart, ThermalRatio) {
  const struct {
    double x, xT, D;
  } cases[] = {{0.01, 1.5, 100.0}, {1.0, 0.001, 0.01}, {1.0, 0.5, 0.5}, {0.0, 0.2, 100.0}, {0.0, 0.0, 1.0}};
  for (const auto& c : cases) {
    double s[kBoundaryLayerStateSize];
    boundary_layer_start_state(c.x, c.xT, 1.0, 1.0, 1e-5, 1.0, 0, s);
    EXPECT_NEAR(s[2], c.D, 1e-12) << c.x << " " << c.xT;
  }
  // Without viscosity the start carries no friction and no division by zero.
  double s[kBoundaryLayerStateSize];
  boundary_layer_start_state(0.5, 0.0, 1.0, 1.0, 0.0, 1.0, 1, s);
  EXPECT_TRUE(std::isfinite(s[4]));
}

TEST(BoundaryLayerCurvature, RadiusAlongTheFlow) {
  const double alongDir[3] = {1.0, 0.0, 0.0}, across[3] = {0.0, 1.0, 0.0}, none[3] = {0.0, 0.0, 0.0};
  CellCurvature flat;
  EXPECT_EQ(streamline_curvature_radius(flat, true, alongDir), 1e20);
  CellCurvature cylinder{0.5f, 0.0f, {1.0f, 0.0f, 0.0f}};  // curved along dir, straight across
  // With the flag off the radius is 1.0 although the cell is curved; 1e20 is the value for flat.
  EXPECT_EQ(streamline_curvature_radius(cylinder, false, alongDir), 1.0);
  // Along the principal direction the curvature seen is kb = 0: flat.
  EXPECT_EQ(streamline_curvature_radius(cylinder, true, alongDir), 1e20);
  // Flow at right angles to dir sees the curvature 0.5, hence the radius 1 / 0.5 = 2.
  EXPECT_DOUBLE_EQ(streamline_curvature_radius(cylinder, true, across), 2.0);
  EXPECT_EQ(streamline_curvature_radius(cylinder, true, none), 1e20);
  // A weak curvature along the flow against a strong one across is ignored.
  CellCurvature saddle{0.05f, 1.0f, {0.0f, 1.0f, 0.0f}};
  // The flow sees 0.05 here, which alone would give a radius of 20.
  EXPECT_EQ(streamline_curvature_radius(saddle, true, alongDir), 1e20);
}

// Both ramps end at exactly 1. The value 0.5 is sin^2 of a quarter of pi, and a switched-off ramp
// or a zero second argument gives the full weight 1 instead of a division by zero.
TEST(BoundaryLayerCurvature, Ramps) {
  for (double p : {0.5, 1.0, 3.0}) EXPECT_DOUBLE_EQ(curvature_ramp(2.0, 1.0, 2.0, p, true), 1.0);
  EXPECT_NEAR(curvature_ramp(1.0, 1.0, 2.0, 2.0, true), 0.5, 1e-15);
  EXPECT_EQ(curvature_ramp(1.0, 1.0, 2.0, 2.0, false), 1.0);
  EXPECT_EQ(curvature_ramp(1.0, 0.0, 2.0, 2.0, true), 1.0);
  EXPECT_NEAR(sin2_ramp(1.0, 1.0, 2.0), 0.5, 1e-15);
  EXPECT_EQ(sin2_ramp(3.0, 1.0, 2.0), 1.0);
}

RoughWallInputs rough(double Rek, double w) {
  RoughWallInputs in;
  in.rho = 1.0, in.U = 10.0, in.mu = 1e-3, in.tau = 0.5;
  // The height is solved from the wanted roughness Reynolds number rho U k / mu, so Rek = 300
  // gives k = 0.03.
  in.k = Rek * in.mu / (in.U * in.rho);
  in.velocity[0] = in.velocity[1] = 2.0;
  in.q = 100.0, in.qCompanion = 4.0, in.w = w;
  return in;
}

TEST(BoundaryLayerRoughness, Multipliers) {
  const double c = 2.0 * 0.5 / 100.0;
  // Re_k 300: heat term G = 1; 301 switches to the logarithmic form.
  for (double Rek : {300.0, 301.0}) {
    // The inputs are built anew in each pass, because the call scales them in place.
    RoughWallInputs in = rough(Rek, 1.0);
    apply_roughness_multipliers(0, in);
    const double M1 = std::max(1.0, 1.0 + 0.000116 * Rek * Rek * c);
    // The two forms nearly meet at the switch: at 301 the logarithm gives about 1.0003, so a wrong
    // branch shows only through the tight tolerance on q.
    const double G = Rek < 301.0 ? 1.0 : 0.240635352 * std::log(Rek) - 0.372983295;
    const double M2 = std::max(1.0, 1.0 + 555.406302 * std::pow(Rek, 0.546621507) * c * c + G - 1.0);
    EXPECT_NEAR(in.tau, 0.5 * M1, 1e-12) << Rek;
    EXPECT_NEAR(in.velocity[1], 2.0 * std::sqrt(M1), 1e-12);
    EXPECT_NEAR(in.q, 100.0 * M2, 1e-9) << Rek;
    EXPECT_NEAR(in.qCompanion, 4.0 * M2, 1e-12);
  }
  // With 1 as first argument the first velocity drops and the second stays, whereas 0 raised the
  // second by sqrt(M1).
  RoughWallInputs other = rough(1000.0, 1.0);
  apply_roughness_multipliers(1, other);
  EXPECT_LT(other.velocity[0], 2.0);
  EXPECT_EQ(other.velocity[1], 2.0);
}

TEST(BoundaryLayerRoughness, UnchangedWhenNotRough) {
  // The last two cases start out rough, with k = 0.05 already set, so zeroing U or mu afterwards
  // tests that guard alone.
  RoughWallInputs cases[] = {rough(0.0, 1.0), rough(500.0, 0.0), rough(500.0, 1.0), rough(500.0, 1.0)};
  cases[2].U = 0.0;   // no relative velocity
  cases[3].mu = 0.0;  // no viscosity
  for (RoughWallInputs& in : cases) {
    const RoughWallInputs before = in;
    apply_roughness_multipliers(0, in);
    EXPECT_EQ(in.tau, before.tau);
    EXPECT_EQ(in.q, before.q);
    EXPECT_EQ(in.velocity[0], before.velocity[0]);
  }
  // A weight above 1 is cut to 1, and the cut value is written back to the inputs.
  RoughWallInputs clipped = rough(500.0, 3.0);
  apply_roughness_multipliers(0, clipped);
  EXPECT_EQ(clipped.w, 1.0);
}

TEST(BoundaryLayerVectors, Operations) {
  const double a[3] = {1.0, 0.0, 0.0}, b[3] = {0.0, 1.0, 0.0};
  double c[3];
  vec_cross(a, b, c);
  EXPECT_EQ(c[2], 1.0);
  vec_scale(c, 3.0);
  EXPECT_EQ(vec_norm(c), 3.0);
  EXPECT_EQ(vec_dot(a, b), 0.0);
}

}  // namespace

namespace {

// The stress is 0.0005 times the squared mass flux over rho: 0.0005 * 4^2 / 2 = 0.004. With zero
// flux, rho times the last argument takes its place, (2 * 10)^2 = 400.
TEST(BoundaryLayerStart, DefaultState) {
  double s[kBoundaryLayerStateSize];
  boundary_layer_default_state(7.0, 2.0, 4.0, 10.0, s);
  EXPECT_NEAR(s[2], 0.5, 1e-4);
  EXPECT_EQ(s[3], 1.0);
  EXPECT_DOUBLE_EQ(s[4], 0.0005 * 16.0 / 2.0);
  boundary_layer_default_state(1.0, 2.0, 0.0, 10.0, s);  // at rest: the reference velocity
  EXPECT_DOUBLE_EQ(s[4], 0.0005 * 400.0 / 2.0);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[8], 0.0);
}

// Results are held between -1000 and 1.66666667. For a small second argument they jump to -1000 or
// 0, even though the first argument is positive.
TEST(BoundaryLayerMarch, PressureGradientAndEdgeFactor) {
  EXPECT_DOUBLE_EQ(pressure_gradient_parameter(0.5, 1.0, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(pressure_gradient_parameter(5.0, 1.0, 1.0), 1.66666667);
  EXPECT_DOUBLE_EQ(pressure_gradient_parameter(-5000.0, 1.0, 1.0), -1000.0);
  EXPECT_DOUBLE_EQ(pressure_gradient_parameter(0.02, 0.1, 1.0), -1000.0);
  EXPECT_DOUBLE_EQ(pressure_gradient_parameter(0.005, 0.05, 1.0), 0.0);
  EXPECT_EQ(bl_edge_factor(0.5), 1.0);
  EXPECT_DOUBLE_EQ(bl_edge_factor(0.64), 1.0);
  // The branches on either side of 3.0 must join without a visible step.
  EXPECT_NEAR(bl_edge_factor(3.0 - 1e-12), bl_edge_factor(3.0), 1e-3);
  EXPECT_EQ(bl_edge_factor(1e6), 10.0);
}

// The normal lies along z, so only the cell size 0.3 counts: 2 * 0.3 = 0.6 is the floor for a thin
// layer, since 1.6666667 * 0.1 is smaller.
TEST(BoundaryLayerMarch, EdgeProbeDistances) {
  const double n[3] = {0.0, 0.0, 1.0}, h[3] = {1.0, 1.0, 0.3};
  EXPECT_DOUBLE_EQ(edge_probe_first(0.1, n, h, 0.0), 0.6);
  EXPECT_DOUBLE_EQ(edge_probe_first(1.0, n, h, 0.0), 1.6666667);
  EXPECT_DOUBLE_EQ(edge_probe_first(1.0, n, h, -1.0), 0.4999);  // a narrow gap holds it
  EXPECT_DOUBLE_EQ(edge_probe_first(0.1, n, h, 10.0), 0.6);
  EXPECT_EQ(edge_probe_second(1.0, 2.0, 0.5), 0.5);  // energy rising outwards
  EXPECT_DOUBLE_EQ(edge_probe_second(10.0, 5.0, 0.5), 1.6666667);  // slope 10 gives 1.67
  // The slope is (1 + 10) / 0.5 = 22, which would put the probe at about 1.67 / 22 = 0.076.
  EXPECT_EQ(edge_probe_second(1.0, -10.0, 0.5), 0.5);  // steep: below d1, d1 kept
}

}  // namespace
