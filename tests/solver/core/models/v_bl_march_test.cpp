// The march of the integral boundary layer: a flat plate against the
// similarity solution, transition, pressure gradients, the corner distance
// and the outer-flow probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "solver/core/models/v_bl_kernels.h"
#include "solver/core/models/v_bl_march.h"

namespace {

BlEdgeValues air(bool laminarOnly) {
  BlEdgeValues e;
  e.U = 10.0;
  e.rho = 1.2;
  e.mu = 1.8e-5;
  e.Pr = 0.7;
  e.Cp = 1005.0;
  e.Te = 300.0;
  e.Tw = 310.0;
  e.laminarOnly = laminarOnly;
  return e;
}

struct PlateStation {
  double x;
  BlResults r;
};

// Marches a plate from its leading edge in steps of dx to length L.
std::vector<PlateStation> march_plate(const BlEdgeValues& e, double dx, double L, double dUdx = 0.0) {
  double start[kBoundaryLayerStateSize];
  boundary_layer_start_state(0.0, 0.0, e.rho, e.U, e.mu, e.Pr, 0, start);
  double up[kBoundaryLayerStateSize], state[kBoundaryLayerStateSize];
  BlEdgeValues face = e;
  BlResults r;
  std::vector<PlateStation> out;
  march_boundary_layer(1, 5, start, dx, face, state, r);
  out.push_back({dx, r});
  for (double x = 2.0 * dx; x <= L * (1.0 + 1e-9); x += dx) {
    std::copy(state, state + kBoundaryLayerStateSize, up);
    face.U = e.U + dUdx * x;
    face.dUdx = dUdx;
    march_boundary_layer(0, 5, up, dx, face, state, r);
    out.push_back({x, r});
  }
  return out;
}

TEST(BoundaryLayerMarch, LaminarPlateFollowsTheSimilaritySolution) {
  const BlEdgeValues e = air(true);
  const double nu = e.mu / e.rho, lambda = e.mu * e.Cp / e.Pr;
  for (const PlateStation& s : march_plate(e, 0.002, 0.4)) {
    if (s.x < 0.01) continue;
    const double Re = e.U * s.x / nu;
    EXPECT_NEAR(s.r.thickness / (5.0 * s.x / std::sqrt(Re)), 1.0, 0.05) << s.x;
    EXPECT_NEAR(s.r.cf / (0.664 / std::sqrt(Re)), 1.0, 0.05) << s.x;
    EXPECT_NEAR(s.r.tau, 0.5 * e.rho * e.U * e.U * s.r.cf, 1e-12);
    // Heat transfer: Nu_x = 0.332 Re^0.5 Pr^(1/3) from a wall 10 K warmer.
    const double Nu = s.r.q * s.x / (lambda * (e.Tw - e.Te));
    EXPECT_NEAR(Nu / (0.332 * std::sqrt(Re) * std::cbrt(e.Pr)), 1.0, 0.05) << s.x;
    EXPECT_NEAR(s.r.thermalThickness / s.r.thickness, solve_delta(e.Pr, 0.0) / 0.8235, 0.01);
  }
}

// The step size does not change the layer: the momentum integral is
// integrated, not sampled. (The start face's constant lies within 2 % of
// the march's own, which leaves an offset below 0.1 % at 20 start lengths.)
TEST(BoundaryLayerMarch, ThicknessIndependentOfTheStep) {
  const BlEdgeValues e = air(true);
  const double coarse = march_plate(e, 0.01, 0.2).back().r.thickness;
  const double fine = march_plate(e, 0.001, 0.2).back().r.thickness;
  EXPECT_NEAR(coarse / fine, 1.0, 1e-3);
}

// A long plate turns turbulent near Re_x = 1.8e6 and then follows the
// seventh-power law; the laminar run sets only a small virtual origin.
TEST(BoundaryLayerMarch, TransitionToTheTurbulentLayer) {
  const BlEdgeValues e = air(false);
  const double nu = e.mu / e.rho;
  const std::vector<PlateStation> plate = march_plate(e, 0.05, 30.0);
  double xTransition = 0.0;
  for (size_t k = 1; k < plate.size() && xTransition == 0.0; ++k)
    if (plate[k].r.cf > 2.0 * plate[k - 1].r.cf) xTransition = plate[k].x;
  EXPECT_NEAR(xTransition * e.U / nu, 1.8e6, 0.2e6);
  const PlateStation& end = plate.back();
  const double Re = e.U * end.x / nu;
  EXPECT_NEAR(end.r.cf / (0.0576 * std::pow(Re, -0.2)), 1.0, 0.05);
  EXPECT_GT(end.r.thickness, 0.37 * end.x * std::pow(Re, -0.2) * 0.9);
  // With the turbulent branch off the plate stays laminar.
  EXPECT_NEAR(march_plate(air(true), 0.05, 30.0).back().r.cf / (0.664 / std::sqrt(Re)), 1.0, 0.05);
}

// An accelerating outer flow thins the layer and raises the friction; a
// decelerating one does the opposite.
TEST(BoundaryLayerMarch, PressureGradientActsOnTheLayer) {
  const BlEdgeValues e = air(true);
  const BlResults flat = march_plate(e, 0.002, 0.2).back().r;
  const BlResults accel = march_plate(e, 0.002, 0.2, 20.0).back().r;
  const BlResults decel = march_plate(e, 0.002, 0.2, -10.0).back().r;
  EXPECT_LT(accel.thickness, flat.thickness);
  EXPECT_GT(accel.tau, flat.tau);
  EXPECT_GT(decel.thickness, flat.thickness);
  EXPECT_LT(decel.tau, flat.tau);
  EXPECT_GE(decel.tau, 0.0);
}

// Faces of a wall streamline whose edge flow is slow and decelerating (the
// edge gradient comes from the pressure balance, so dU/dx / U can be far
// beyond what the profile can follow): the laminar layer stays within the
// growth of a separated layer, theta^2 <= theta0^2 + 2 nu x / U, and
// delta <= theta / 0.0889 (the smallest shape ratio), instead of growing
// geometrically from face to face. A normal face keeps a thin layer.
TEST(BoundaryLayerMarch, SlowDeceleratingEdgeKeepsAFiniteLayer) {
  struct Case {
    const char* name;
    double U, dUdx;
  };
  const Case cases[] = {
      {"nearly still edge", 1e-3, -50.0},
      {"slow edge", 0.01, -2.0},
      {"slow accelerating edge", 0.01, 5.0},
      {"normal edge", 10.0, -10.0},
  };
  constexpr int kFaces = 60;
  constexpr double kDx = 1e-3;
  for (const Case& c : cases) {
    BlEdgeValues e = air(true);
    e.U = c.U;
    e.dUdx = c.dUdx;
    const double nu = e.mu / e.rho;
    double up[kBoundaryLayerStateSize] = {}, state[kBoundaryLayerStateSize];
    up[2] = up[3] = 1.0;
    BlResults r;
    march_boundary_layer(1, 5, up, kDx, e, state, r);
    const double theta0 = state[5] * 0.1143;  // the largest shape ratio
    for (int k = 1; k < kFaces; ++k) {
      std::copy(state, state + kBoundaryLayerStateSize, up);
      march_boundary_layer(0, 5, up, kDx, e, state, r);
    }
    const double x = kFaces * kDx;
    const double bound = std::sqrt(theta0 * theta0 + 2.0 * nu * x / c.U) / 0.0889;
    EXPECT_TRUE(std::isfinite(state[5])) << c.name;
    EXPECT_LE(state[5], bound) << c.name;
    EXPECT_LE(r.thickness, state[5]) << c.name;
    EXPECT_GE(r.tau, 0.0) << c.name;
    EXPECT_TRUE(std::isfinite(r.q)) << c.name;
  }
}

// A turbulent layer under a strong deceleration separates: its friction
// falls to zero and its heat transfer drops; a mild one only lowers them.
TEST(BoundaryLayerMarch, DeceleratingTurbulentLayerSeparates) {
  const BlEdgeValues e = air(false);
  double state[kBoundaryLayerStateSize] = {};
  state[1] = 2.0;
  state[7] = 1.0;  // turbulent, equivalent run length 2 m
  state[8] = 2.0;
  double out[kBoundaryLayerStateSize];
  BlResults flat, mild, strong;
  bl_integral_step(state, 0.0, e, out, flat);
  BlEdgeValues face = e;
  face.dUdx = -0.05;
  bl_integral_step(state, 0.0, face, out, mild);
  face.dUdx = -50.0;
  bl_integral_step(state, 0.0, face, out, strong);
  EXPECT_LT(mild.tau, flat.tau);
  EXPECT_GT(mild.tau, 0.5 * flat.tau);
  EXPECT_EQ(strong.tau, 0.0);
  EXPECT_NEAR(strong.q / flat.q, 0.566, 1e-12);
}

TEST(BoundaryLayerMarch, IterationZeroAndStillFluidGiveNoResults) {
  const BlEdgeValues e = air(true);
  double up[kBoundaryLayerStateSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, state[kBoundaryLayerStateSize];
  BlResults r;
  march_boundary_layer(0, 0, up, 0.1, e, state, r);
  EXPECT_EQ(r.tau, 0.0);
  EXPECT_EQ(r.q, 0.0);
  const double blank[kBoundaryLayerStateSize] = {0, 0, 1, 1, 0, 0, 0, 0, 0};
  for (int k = 0; k < kBoundaryLayerStateSize; ++k) EXPECT_EQ(state[k], blank[k]) << k;

  BlEdgeValues still = e;
  still.U = 0.0;
  march_boundary_layer(1, 3, up, 0.1, still, state, r);
  EXPECT_EQ(r.tau, 0.0);
  EXPECT_TRUE(std::isfinite(r.q));
  still = e;
  still.mu = 0.0;
  march_boundary_layer(0, 3, up, 0.1, still, state, r);
  EXPECT_EQ(r.tau, 0.0);
}

// A face with its heat flux given keeps the flux and gets the wall
// temperature that drives it.
TEST(BoundaryLayerMarch, GivenHeatFluxSetsTheWallTemperature) {
  BlEdgeValues e = air(true);
  const BlResults fixedT = march_plate(e, 0.002, 0.1).back().r;
  e.heatFluxGiven = true;
  e.qGiven = fixedT.q;
  const BlResults fixedQ = march_plate(e, 0.002, 0.1).back().r;
  EXPECT_DOUBLE_EQ(fixedQ.q, fixedT.q);
  EXPECT_NEAR(fixedQ.Tw, 310.0, 1e-9);
}

TEST(BoundaryLayerMarch, RoughWallRaisesTheFriction) {
  BlEdgeValues e = air(true);
  const BlResults smooth = march_plate(e, 0.002, 0.1).back().r;
  e.roughness = 1e-3;
  const BlResults rough = march_plate(e, 0.002, 0.1).back().r;
  EXPECT_GT(rough.tau, smooth.tau);
  EXPECT_GE(rough.q, smooth.q);
}

TEST(BoundaryLayerMarch, QuarticProfileAndItsThickness) {
  EXPECT_NEAR(bl_quartic_profile(0.0, 0.0), 0.0, 1e-15);
  EXPECT_NEAR(bl_quartic_profile(1.0, 7.0), 1.0, 1e-15);
  EXPECT_NEAR(bl_quartic_profile(bl_delta99(1.0, 0.0), 0.0), 0.99, 1e-9);
  EXPECT_NEAR(bl_delta99(2.0, 0.0), 2.0 * 0.8235, 1e-3);
  const BlClosure c = bl_quartic_closure(0.0);
  EXPECT_NEAR(c.thetaRatio, 37.0 / 315.0, 1e-15);
  EXPECT_EQ(bl_quartic_closure(100.0).shearFactor, bl_quartic_closure(12.0).shearFactor);
  EXPECT_NEAR(bl_quartic_closure(-12.0).shearFactor, 0.0, 1e-15);
}

// The thickness by halving [0, 1] fifty times with the profile computed at
// every middle.
double delta99_by_plain_halving(double delta, double lam) {
  double lo = 0.0, hi = 1.0;
  for (int k = 0; k < 50; ++k) {
    const double mid = 0.5 * (lo + hi);
    (bl_quartic_profile(mid, lam) < 0.99 ? lo : hi) = mid;
  }
  return delta * 0.5 * (lo + hi);
}

// The thickness skips the middles whose side the profile's rise settles:
// every answer is the plain halving's to the bit, over the profile's whole
// range of lam (its ends, a dense sweep, random values) and outside it,
// where the profile overshoots and every middle is computed.
TEST(BoundaryLayerMarch, NinetyNinePercentThicknessIsThePlainHalvingsToTheBit) {
  std::vector<double> lams = {-12.0, 12.0, 0.0, -0.0, std::nextafter(-12.0, 0.0), std::nextafter(12.0, 0.0), 7.05,
                              -12.5, 12.5, 24.0, 60.0, -1e3, 1e3, std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (int k = 0; k <= 24000; ++k) lams.push_back(-12.0 + 1e-3 * k);
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> within(-12.0, 12.0);
  for (int k = 0; k < 24000; ++k) lams.push_back(within(random));
  int differing = 0;
  for (double lam : lams)
    for (double delta : {1.0, 3.7e-4}) {
      const double got = bl_delta99(delta, lam), want = delta99_by_plain_halving(delta, lam);
      if (std::memcmp(&got, &want, sizeof got) == 0) continue;
      if (++differing <= 5) ADD_FAILURE() << "lam " << lam << " delta " << delta << ": " << got << " against " << want;
    }
  EXPECT_EQ(differing, 0);
}

// The thickness a laminar step hands on, with the layer's fixed point for
// delta from theta run its four passes every time.
double laminar_thickness_by_four_passes(double delta_up, double dx, const BlEdgeValues& e) {
  const double speed = std::fabs(e.U), nu = e.mu / e.rho;
  const auto lam_of = [&](double delta) {
    const double lam = delta * delta * e.dUdx / nu;
    const double Re = speed * delta / nu;
    return pressure_gradient_parameter(lam * Re * Re, Re, Re * Re);
  };
  const auto delta_of = [&](double theta) {
    double delta = theta / bl_quartic_closure(0.0).thetaRatio;
    for (int k = 0; k < 4; ++k) delta = theta / bl_quartic_closure(lam_of(delta)).thetaRatio;
    return delta;
  };
  const double lam_up = lam_of(delta_up);
  if (lam_up <= -12.0) return delta_up;
  double theta = delta_up * bl_quartic_closure(lam_up).thetaRatio;
  const double h = dx / 20;
  for (int k = 0; k < 20; ++k) {
    const double delta = delta_of(theta), lam = lam_of(delta);
    double rate = 0.0;
    if (!(lam <= -12.0)) {
      const BlClosure c = bl_quartic_closure(lam);
      const double dUdx = delta > 0.0 ? lam * nu / (delta * delta) : 0.0;
      const double friction = 2.0 * c.shearFactor * nu / speed * c.thetaRatio;
      const double growth = 2.0 * theta * (2.0 * theta + c.displacementRatio * delta) * dUdx / speed;
      rate = friction - growth;
    }
    theta = std::sqrt(std::max(0.0, theta * theta + h * rate));
  }
  return delta_of(theta);
}

// The fixed point stops once a pass gives its thickness back: the layer is
// the four passes' to the bit, where it stops at once (no gradient, the
// parameter held at either limit, a layer too thin for any) and where it
// runs on (mild gradients, random edges).
TEST(BoundaryLayerMarch, LaminarStepIsTheFourPassesToTheBit) {
  struct SEdge {
    double U, dUdx, delta, dx;
  };
  std::vector<SEdge> edges = {{10.0, 0.0, 1e-3, 0.002},    {10.0, 5e3, 1e-3, 0.002},   {0.5, 40.0, 4e-3, 0.01},
                              {10.0, -2e3, 1e-3, 0.002},   {2.0, -30.0, 3e-3, 0.004},  {10.0, 0.3, 1e-3, 0.002},
                              {10.0, -0.3, 1e-3, 0.002},   {1e-3, 1e-4, 1e-9, 1e-6},   {10.0, 1e-12, 2e-3, 0.001},
                              {10.0, 1.0, 0.0, 0.002}};
  std::mt19937_64 random(20261218);
  std::uniform_real_distribution<double> speed(0.01, 30.0), gradient(-200.0, 200.0), thickness(1e-5, 1e-2);
  for (int k = 0; k < 2000; ++k) edges.push_back({speed(random), gradient(random), thickness(random), 1e-3});
  int differing = 0;
  for (const SEdge& edge : edges) {
    BlEdgeValues e = air(true);
    e.U = edge.U;
    e.dUdx = edge.dUdx;
    double up[kBoundaryLayerStateSize] = {}, state[kBoundaryLayerStateSize];
    up[1] = 0.05;
    up[5] = edge.delta;
    BlResults r;
    bl_integral_step(up, edge.dx, e, state, r);
    const double want = laminar_thickness_by_four_passes(edge.delta, edge.dx, e);
    if (std::memcmp(&state[5], &want, sizeof want) == 0) continue;
    if (++differing <= 5)
      ADD_FAILURE() << "U " << edge.U << " dU/dx " << edge.dUdx << " delta " << edge.delta << ": " << state[5]
                    << " against " << want;
  }
  EXPECT_EQ(differing, 0);
}

TEST(BoundaryLayerMarch, CornerDistance) {
  const double p[3] = {0.3, 0.0, 0.5}, n[3] = {0, 1, 0}, t[3] = {1, 0, 0};
  // Neighbour on the plane x = 0 (a step up from the floor).
  const double q[3] = {0.0, 0.1, 0.5}, m[3] = {1, 0, 0};
  double ratio = -1.0, dist = -1.0;
  ASSERT_EQ(bl_corner_distance(p, n, q, m, t, &ratio, &dist), 1);
  EXPECT_NEAR(dist, 0.3, 1e-12);
  EXPECT_NEAR(ratio, 0.1 / 0.3, 1e-12);
  const double far[3] = {0.0, 0.6, 0.5};
  ASSERT_EQ(bl_corner_distance(p, n, far, m, t, &ratio, &dist), 1);
  EXPECT_EQ(ratio, 0.0);  // 2 is above 1
  struct Degenerate {
    double m[3], t[3];
  };
  const Degenerate cases[] = {{{0, 1, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 1}}};
  for (const Degenerate& d : cases) EXPECT_EQ(bl_corner_distance(p, n, q, d.m, d.t, &ratio, &dist), -3);
}

// The first face of a streamline. nu = 1.5e-5 m^2/s throughout.
TEST(BoundaryLayerMarch, StartStep) {
  struct Case {
    const char* name;
    double U, dUdx, x;
    bool laminarOnly, stagnation;
    double radius, referenceLength;
    double delta;  // expected thickness (state slot 5)
    double tau;    // expected wall shear, 0 when not checked
    bool turbulent;
  };
  const double nu = 1.5e-5, mu = 1.8e-5;
  // A laminar start: the quartic layer near the similarity solution,
  // tau = 0.332 rho U^2 / sqrt(Re_x) (Re_x = 6667).
  const double laminarTau = 0.332 * 1.2 * 100.0 / std::sqrt(10.0 * 0.01 / nu);
  // A stagnation face (speed rising at 100 /s) has the constant thickness
  // of the stagnation-flow layer and the wall shear of the exact solution,
  // 1.2326 mu a x sqrt(a / nu).
  const double stagnationDelta = std::sqrt(7.052 * nu / 100.0);
  const double stagnationTau = 1.2326 * mu * 100.0 * 1e-3 * std::sqrt(100.0 / nu);
  const double turbulentTau = 0.5 * 1.2 * 100.0 * 0.0576 * std::pow(10.0 * 4.0 / nu, -0.2);
  const Case cases[] = {
      {"laminar", 10.0, 0.0, 0.01, true, false, 1e20, 0.0, 5.88 * std::sqrt(nu * 0.01 / 10.0), laminarTau, false},
      {"turbulent past transition", 10.0, 0.0, 4.0, false, false, 1e20, 0.0, 0.0, turbulentTau, true},
      {"stagnation", 0.0, 100.0, 1e-3, true, true, 1e20, 0.0, stagnationDelta, stagnationTau, false},
      {"stagnation further out", 0.0, 100.0, 4e-3, true, true, 1e20, 0.0, stagnationDelta, 4.0 * stagnationTau, false},
      // On a wall of radius 1 mm the speed rises only to its crest value
      // a R = 0.1 m/s a quarter turn out, and the layer grows from there.
      {"stagnation past the crest", 0.0, 100.0, 4e-3, true, true, 1e-3, 0.0,
       std::sqrt(7.052 * nu * 4e-3 / 0.1), 0.0, false},
      {"lower bound", 10.0, 0.0, 1e-12, true, false, 1e20, 0.0, 1e-5, 0.0, false},
      {"upper bound", 1e-6, 0.0, 0.1, true, false, 1e20, 0.01, 0.2, 0.0, false},
  };
  for (const Case& c : cases) {
    BlEdgeValues e = air(c.laminarOnly);
    e.U = c.U;
    e.dUdx = c.dUdx;
    e.stagnation = c.stagnation;
    e.curvatureRadius = c.radius;
    e.referenceLength = c.referenceLength;
    double up[kBoundaryLayerStateSize] = {0, 0, 1, 1, 0, 0, 0, 0, 0}, state[kBoundaryLayerStateSize];
    BlResults r;
    march_boundary_layer(1, 5, up, c.x, e, state, r);
    EXPECT_EQ(state[1], c.x) << c.name;
    EXPECT_EQ(state[7], c.turbulent ? 1.0 : 0.0) << c.name;
    if (c.delta > 0.0) {
      EXPECT_NEAR(state[5] / c.delta, 1.0, 0.01) << c.name;
    }
    if (c.tau > 0.0) {
      EXPECT_NEAR(r.tau / c.tau, 1.0, 0.05) << c.name;
    }
    EXPECT_TRUE(std::isfinite(r.q) && r.q > 0.0) << c.name;
    EXPECT_EQ(state[4], r.tau) << c.name;
  }
}

// The cell of a start face sees the speed inside the layer: the edge speed
// is its speed times the edge factor of the layer's thickness over the
// cell's wall distance, and the thickness follows the edge speed.
TEST(BoundaryLayerMarch, StartStepEdgeFactor) {
  struct Case {
    double thicknessOverDistance, factor;
  };
  const Case cases[] = {
      {0.5, 1.0},                            // the cell outside the layer
      {2.0, 1.0 + 0.127 * (2.0 - 0.64)},     // the straight rise
      {8.0, 1.0 + (0.8 * 3.0 - 1.0) / 2.0},  // the root law
      {1e6, 10.0},                           // its cap
  };
  const BlEdgeValues plain = air(true);
  const double nu = plain.mu / plain.rho, x = 0.01;
  const double delta = bl_start_thickness(x, plain.U, nu, 0.0);
  for (const Case& c : cases) {
    BlEdgeValues e = plain;
    e.wallDistance = delta / c.thicknessOverDistance;
    double up[kBoundaryLayerStateSize] = {0, 0, 1, 1, 0, 0, 0, 0, 0}, state[kBoundaryLayerStateSize];
    BlResults r;
    march_boundary_layer(1, 5, up, x, e, state, r);
    const double U = plain.U * c.factor;
    EXPECT_NEAR(state[5], delta / std::sqrt(c.factor), 1e-12) << c.thicknessOverDistance;
    // Zero gradient: tau = 2 mu U / delta.
    EXPECT_NEAR(r.tau / (2.0 * e.mu * U / state[5]), 1.0, 1e-9) << c.thicknessOverDistance;
  }
}

// The step's pressure-gradient parameter lam = delta^2 (dU/dx) / nu.
TEST(BoundaryLayerMarch, StepParameterLimits) {
  struct Case {
    const char* name;
    double U, delta, lam, expected;
  };
  const Case cases[] = {
      {"within", 10.0, 1e-3, 0.5, 0.5},
      {"accelerating beyond the upper limit", 10.0, 1e-3, 8.0, 1.66666667},
      {"decelerating beyond the lower limit", 10.0, 1e-3, -5000.0, -1000.0},
      {"separating, kept", 10.0, 1e-3, -40.0, -40.0},
      {"vanishing layer under a gradient", 1e-3, 1e-3, 0.02, -1000.0},
      {"vanishing layer without one", 1e-3, 1e-3, 0.005, 0.0},
  };
  for (const Case& c : cases) {
    BlEdgeValues e = air(true);
    const double nu = e.mu / e.rho;
    e.U = c.U;
    e.dUdx = c.lam * nu / (c.delta * c.delta);
    EXPECT_NEAR(bl_step_parameter(c.delta, e), c.expected, 1e-9 * std::fabs(c.expected)) << c.name;
  }
}

// A slow edge that decelerates hard separates a few faces downstream of
// its start: from there the layer keeps its thickness (it no longer
// follows the momentum integral), has no wall friction, and never exceeds
// 20 times the region's size.
TEST(BoundaryLayerMarch, SeparatedEdgeKeepsABoundedLayer) {
  struct Case {
    const char* name;
    double U, dUdx, referenceLength;
    bool attachedAtStart;
  };
  const Case cases[] = {
      {"slow edge", 0.5, -2.0, 0.0, true},
      {"nearly still edge in a small region", 1e-4, -1.0, 1e-3, false},
  };
  for (const Case& c : cases) {
    BlEdgeValues e = air(true);
    e.U = c.U;
    e.dUdx = c.dUdx;
    e.referenceLength = c.referenceLength;
    double up[kBoundaryLayerStateSize] = {0, 0, 1, 1, 0, 0, 0, 0, 0}, state[kBoundaryLayerStateSize];
    BlResults r;
    march_boundary_layer(1, 5, up, 1e-3, e, state, r);
    std::vector<double> thickness;
    for (int k = 0; k < 400; ++k) {
      std::copy(state, state + kBoundaryLayerStateSize, up);
      march_boundary_layer(0, 5, up, 1e-3, e, state, r);
      thickness.push_back(state[5]);
      ASSERT_TRUE(std::isfinite(state[5]) && std::isfinite(r.q)) << c.name << " face " << k;
    }
    EXPECT_LT(bl_step_parameter(state[5], e), -12.0) << c.name;
    if (c.attachedAtStart) {
      EXPECT_GT(thickness[200], 2.0 * thickness[0]) << c.name;
    }
    EXPECT_EQ(thickness[399], thickness[200]) << c.name;
    EXPECT_EQ(r.tau, 0.0) << c.name;
    EXPECT_GT(r.q, 0.0) << c.name;
    if (c.referenceLength > 0.0) {
      EXPECT_LE(state[5], 20.0 * c.referenceLength) << c.name;
    }
  }
}

// Outer value e(s) = 5 + 5 exp(-s / 0.01), falling off the wall: the
// second probe goes out by 1.6666667 e0 over the slope between the first two.
double profile_at(const void* failFrom, double s, bool* ok) {
  if (ok != nullptr && s >= *static_cast<const double*>(failFrom)) {
    *ok = false;
    return 0.0;
  }
  return 5.0 + 5.0 * std::exp(-s / 0.01);
}

TEST(BoundaryLayerMarch, EdgeValueProbe) {
  const double n[3] = {0, 0, 1}, h[3] = {0.001, 0.001, 0.001};
  const double never = 1e9;
  const double d1 = 1.6666667 * 0.002, e1 = profile_at(&never, d1, nullptr);
  const double d2 = 1.6666667 * 10.0 / ((10.0 - e1) / d1);
  EXPECT_DOUBLE_EQ(find_edge_value({profile_at, &never}, 0.002, n, h, 0.0), profile_at(&never, d2, nullptr));
  // A wall gap holds the first probe.
  const double gapped = 0.4999 * 0.004;
  const double e1g = profile_at(&never, gapped, nullptr);
  const double d2g = 1.6666667 * 10.0 / ((10.0 - e1g) / gapped);
  EXPECT_DOUBLE_EQ(find_edge_value({profile_at, &never}, 0.002, n, h, -0.004), profile_at(&never, d2g, nullptr));
  // The last probe fails: the first probe's value stands.
  const double failLate = 0.004;
  EXPECT_DOUBLE_EQ(find_edge_value({profile_at, &failLate}, 0.002, n, h, 0.0), e1);
}

}  // namespace
