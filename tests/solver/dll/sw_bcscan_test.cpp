// The developed duct profile, the near-wall profiles it uses and the
// coordinate services of the condition values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver/dll/sw_bcscan.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_wall_functions.h"

namespace {

// Checks a duct flow profile, two near-wall functions and two coordinate helpers against
// closed-form values. pipe_profile turns a mean velocity into the mass flow that DuctFlowProfile
// takes and gathers the four outputs in a Profile. The tests of single rules call DuctFlowProfile
// directly with mostly unit arguments, so that velocity or Reynolds number can be read straight
// from the flow argument.
constexpr double kMuWater = 1.002e-3;
constexpr double kRhoWater = 998.2;
constexpr double kPipeD = 0.02;
const double kPipeArea = std::numbers::pi * kPipeD * kPipeD / 4.0;

struct Profile {
  // DuctFlowProfile can return without writing its outputs, so -1 marks one it left alone; a
  // written turbulent flag is 0 or 1.
  double V = -1.0, k = -1.0, eps = -1.0;
  int32_t turbulent = -1;
};

Profile pipe_profile(double meanVelocity, double y, double ks = 0.0) {
  Profile p;
  // Mass flow, not volume flow: 0.1 m/s gives 0.1 * 998.2 * 3.1416e-4 = 0.03136 kg/s.
  const double Q = meanVelocity * kRhoWater * kPipeArea;
  DuctFlowProfile(1, kMuWater, kRhoWater, kPipeD, kPipeArea, ks, Q, y, 0, &p.V, &p.k, &p.eps, &p.turbulent);
  return p;
}

TEST(SwBcscan, LaminarWaterPipeHasTwiceTheMeanOnItsAxis) {
  // Re = 998.2 * 0.1 * 0.02 / 1.002e-3, about 1992, so this is laminar; tau = 8 * 1.002e-3 * 0.1 /
  // 0.02 = 0.04008.
  const Profile p = pipe_profile(0.1, 0.0);
  EXPECT_EQ(p.turbulent, 0);
  EXPECT_NEAR(p.V, 0.2, 1e-12);
  // k = 1e-10 tau / rho and eps = 0.1 tau^2 / (rho mu), tau = 8 mu u / D.
  EXPECT_NEAR(p.k * kRhoWater / 1e-10, 0.04008, 1e-9);
  EXPECT_NEAR(p.eps * kRhoWater * kMuWater / 0.1, 0.04008 * 0.04008, 1e-9);
}

// The laminar peak by duct kind: 1.5 u for a channel, 2 u for any pipe.
TEST(SwBcscan, LaminarPeakByKind) {
  const struct {
    int32_t kind;
    double peak;
  } cases[] = {{0, 1.5}, {1, 2.0}, {2, 2.0}, {-3, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    double V = 0, k = 0, eps = 0;
    int32_t turbulent = -1;
    // Channel: u = Q / rho / h = 1; pipe: u = Q / rho / S = 1.
    DuctFlowProfile(c.kind, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0, &V, &k, &eps, &turbulent);
    EXPECT_DOUBLE_EQ(V, c.peak);
    EXPECT_EQ(turbulent, 0);
  }
}

TEST(SwBcscan, ReynoldsOfExactly3000IsLaminarAndAboveIsTurbulent) {
  // With size, density and viscosity all 1 the channel's Reynolds number equals Q, so 3000 and
  // 3001 straddle the limit. Mode -1 forces the laminar branch even at 1e6.
  const struct {
    double Q;
    int32_t mode;
    int32_t turbulent;
  } cases[] = {{3000.0, 0, 0}, {3001.0, 0, 1}, {1e6, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Q);
    double V = 0, k = 0, eps = 0;
    int32_t turbulent = -1;
    DuctFlowProfile(0, 1.0, 1.0, 1.0, 1.0, 0.0, c.Q, 0.1, c.mode, &V, &k, &eps, &turbulent);
    EXPECT_EQ(turbulent, c.turbulent);
  }
}

TEST(SwBcscan, PointsAtOrBeyondTheWallHaveNoVelocity) {
  // The radius is 0.01: one point on the wall, one beyond it and one beyond it on the opposite
  // side. Mean velocities 0.1 and 2.0 (Re about 1992 and 39850) cover both regimes.
  for (double y : {0.01, 0.015, -0.012}) {
    SCOPED_TRACE(y);
    EXPECT_DOUBLE_EQ(pipe_profile(0.1, y).V, 0.0);
    EXPECT_NEAR(pipe_profile(2.0, y).V, 0.0, 1e-12);
  }
}

TEST(SwBcscan, ZeroSizeWritesNothing) {
  double V = 7, k = 7, eps = 7;
  int32_t turbulent = 7;
  // The zero is the duct size; the outputs keep their 7, so a caller must initialise them itself.
  DuctFlowProfile(1, 1.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0, &V, &k, &eps, &turbulent);
  EXPECT_EQ(V, 7);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(eps, 7);
  EXPECT_EQ(turbulent, 7);
}

// A turbulent pipe profile: peaked on the axis, falling to the wall,
// continuous where the centre parabola meets the power law, carrying about
// the mean flow, with positive turbulence everywhere inside.
TEST(SwBcscan, TurbulentPipeProfileIsContinuousAndCarriesTheFlow) {
  for (double u : {1.0, 50.0}) {  // R+ below 32000 and above it (N = 10)
    SCOPED_TRACE(u);
    const double R = kPipeD / 2.0;
    const double atJoin = pipe_profile(u, 0.2 * R).V;
    // A hair inside the join the parabola applies, so a jump between the two formulas would show
    // here.
    EXPECT_NEAR(pipe_profile(u, 0.2 * R * (1.0 - 1e-9)).V, atJoin, 1e-6 * atJoin);
    double flow = 0.0, previous = pipe_profile(u, 0.0).V;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
      // Midpoint rule over 4000 rings: sampling ring centres never touches the wall, where the
      // strict checks on k and eps need not hold.
      const double r = (i + 0.5) * R / n;
      const Profile p = pipe_profile(u, r);
      EXPECT_EQ(p.turbulent, 1);
      EXPECT_LE(p.V, previous + 1e-12);
      EXPECT_GT(p.k, 0.0);
      EXPECT_GT(p.eps, 0.0);
      previous = p.V;
      flow += p.V * 2.0 * std::numbers::pi * r * (R / n);
    }
    // The sum is a volume flow, so dividing by the area gives back the mean velocity, within 3
    // percent.
    EXPECT_NEAR(flow / kPipeArea, u, 0.03 * u);
  }
}

TEST(SwBcscan, WallProfilesMeetAtTheirBreaks) {
  EXPECT_NEAR(wall_k_plus(60.0), 1.0 / 0.3, 1e-5);
  // Just below a break the inner formula applies; it must arrive at the outer formula's value,
  // here 1 / 0.3.
  EXPECT_NEAR(wall_k_plus(60.0 - 1e-9), 1.0 / 0.3, 1e-5);
  EXPECT_NEAR(wall_k_plus(10.0 - 1e-9), wall_k_plus(10.0), 1e-6);
  EXPECT_DOUBLE_EQ(wall_eps_plus(100.0), 0.025);
  EXPECT_NEAR(wall_eps_plus(60.0 - 1e-9), 2.5 / 60.0, 1e-5);
  EXPECT_NEAR(wall_eps_plus(10.0 - 1e-9), wall_eps_plus(10.0), 1e-6);
  EXPECT_DOUBLE_EQ(wall_k_plus(0.0), 0.0);
  EXPECT_DOUBLE_EQ(wall_eps_plus(0.0), 0.1);
}

TEST(VBodybc, CylindricalCoordinatesAboutEachAxis) {
  const double identity[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const double pi = std::numbers::pi;
  // phi runs from 0 to 2 pi, so (1, -1) gives 1.75 pi, not -pi / 4. It starts at the next axis in
  // cyclic order: y for axis 0, z for axis 1. theta is the angle from the axis itself, and the
  // origin yields zeros.
  const struct {
    int32_t axis;
    double p[3];
    double r, phi, theta;
  } cases[] = {
      {2, {1, 1, 5}, std::sqrt(2.0), pi / 4, std::acos(5 / std::sqrt(27.0))},
      {2, {-1, 0, 0}, 1.0, pi, pi / 2},
      {2, {0, -1, 0}, 1.0, 1.5 * pi, pi / 2},
      {2, {1, -1, 0}, std::sqrt(2.0), 1.75 * pi, pi / 2},
      {0, {3, 0, 2}, 2.0, pi / 2, std::acos(3 / std::sqrt(13.0))},
      {1, {2, 7, 0}, 2.0, pi / 2, std::acos(7 / std::sqrt(53.0))},
      {2, {0, 0, 0}, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p[0] * 100 + c.p[1] * 10 + c.p[2] + c.axis * 1000);
    double out[6];
    EXPECT_EQ(to_cylindrical_coords(c.axis, identity, c.p, out), 1);
    EXPECT_DOUBLE_EQ(out[0], c.p[0]);
    EXPECT_NEAR(out[3], c.r, 1e-12);
    EXPECT_NEAR(out[4], c.phi, 1e-12);
    EXPECT_NEAR(out[5], c.theta, 1e-12);
  }
}

TEST(VBodybc, RotationUsesTheRowMajorMatrix) {
  // Row-major gives (-2, 1, 3); a transposed reading would give (2, -1, 3). The fives after the
  // nine matrix entries must not be added to a rotated vector.
  const double block[16] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 5, 5};
  const double v[3] = {1, 2, 3};
  double out[3];
  apply_coord_rotation(block, v, out);
  EXPECT_DOUBLE_EQ(out[0], -2);
  EXPECT_DOUBLE_EQ(out[1], 1);
  EXPECT_DOUBLE_EQ(out[2], 3);
}

}  // namespace
