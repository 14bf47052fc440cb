// Moving walls and the sliding of the fluid along them.
#include "solver/core/models/v_wall_velocity.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"

namespace {

// Every wall is evaluated at the same point with translation speed 3.0 and rotation rate 0.5, so
// the cases differ only in wall settings, axis entry and cell. The expected velocity is speed
// times axis, plus rate times axis cross lever arm, plus the frame velocity where the wall moves
// relative to a rotating region.
TEST(MovingWall, VelocityByModeAxisAndFrame) {
  SUBDOMAIN spinning{};
  spinning.rotating = 1;
  spinning.omega = 1.0;
  spinning.axis_dir[2] = 1.0;
  SUBDOMAIN still{};
  CV in_frame{}, at_rest{};
  in_frame.subdomain = &spinning;
  at_rest.subdomain = &still;
  const double centre[3] = {2.0, 0.0, 0.0};  // frame velocity (0, 2, 0)
  SMovingWall translating{};
  translating.moving = 1;
  translating.axis_dir[0] = 1.0;
  translating.absolute = 1;
  SMovingWall relative = translating;
  relative.absolute = 0;
  SMovingWall spinning_wall = translating;
  spinning_wall.axis_dir[0] = 0.0;
  spinning_wall.axis_dir[2] = 1.0;
  // Shifting the axis to x = 1 leaves a lever arm of 1 to the centre, so the rotation adds 0.5 in
  // y; about the origin it would add 1.
  spinning_wall.axis_point[0] = 1.0;
  SMovingWall from_entry = translating;
  from_entry.axis_source = 2;
  // Copied from the relative wall, so the frame velocity (0, 2, 0) remains when there is no entry
  // to give an axis.
  SMovingWall from_missing_entry = relative;
  from_missing_entry.axis_source = 2;
  SMovingWall with_frame{};
  with_frame.velocity_mode = 2;
  SMovingWall resting{};
  // Point first, then direction: about the y axis through the origin, 0.5 * (0, 1, 0) x (2, 0, 0)
  // gives the -1 in z.
  const double entry_axis[6] = {0, 0, 0, 0, 1, 0};
  struct Case {
    const char* id;
    const SMovingWall* wall;
    const double* entry;
    const CV* cell;
    double v[3];
  } cases[] = {
      {"no real wall", nullptr, nullptr, &in_frame, {0, 0, 0}},
      {"moves with the frame", &with_frame, nullptr, &in_frame, {0, 2, 0}},
      {"not moving in a rotating region", &resting, nullptr, &in_frame, {0, 0, 0}},
      {"absolute translation", &translating, nullptr, &in_frame, {3, 0, 0}},
      {"relative translation adds the frame", &relative, nullptr, &in_frame, {3, 2, 0}},
      {"relative translation outside a rotating region", &relative, nullptr, &at_rest, {3, 0, 0}},
      {"rotation about its own axis", &spinning_wall, nullptr, &at_rest, {0, 0.5, 3}},
      {"axis from the entry", &from_entry, entry_axis, &at_rest, {0, 3, -1}},
      {"axis from a missing entry keeps the frame only", &from_missing_entry, nullptr, &in_frame, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Start from non-zero values, so that a case expecting zeros fails if the output is left
    // unwritten.
    double v[3] = {9, 9, 9};
    moving_wall_velocity(c.wall, c.entry, 3.0, 0.5, c.cell, centre, v);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], c.v[i]) << i;
  }
}

// The excess x = tau - tau0 solves x + c * x^n = tau_s - tau0. With n = 1 this is linear: x + 2x =
// 4 gives x = 4/3 and tau = 7/3.
TEST(WallSliding, StressSolvesTheLawInsideItsBracket) {
  EXPECT_NEAR(1.0 + sliding_stress_excess(5.0, 1.0, 2.0, 1.0), 7.0 / 3.0, 1e-12);
  EXPECT_EQ(sliding_stress_excess(1.0, 1.0, 2.0, 0.5), 0.0);
  // A stiff law still slides: (tau - tau0)^n = 1e-6 although tau rounds to tau0.
  EXPECT_NEAR(std::pow(sliding_stress_excess(2.0, 1.0, 1e6, 0.3), 0.3), 1e-6, 1e-12);
  struct Case {
    double tau_s, tau0, c, n;
  } cases[] = {
      {1.01, 1.0, 100.0, 0.5},  // a plain Newton step lands below tau0
      {2.0, 1.0, 1e6, 0.3},  // the root sits 1e-20 above tau0
      {3.0, 1.0, 1.0, 0.1},
      {50.0, 0.0, 0.01, 2.0},
      {5.0, 1.0, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    const double x = sliding_stress_excess(c.tau_s, c.tau0, c.c, c.n);
    ASSERT_TRUE(std::isfinite(x)) << c.c << " " << c.n;
    EXPECT_GE(x, 0.0);
    // Since c * x^n is not negative, the root cannot exceed tau_s - tau0.
    EXPECT_LE(x, c.tau_s - c.tau0);
    // For general n the result is put back into the law, which needs no closed-form root.
    const double F = x + c.c * std::pow(x, c.n) - (c.tau_s - c.tau0);
    EXPECT_LT(std::fabs(F), 1e-6 * c.tau_s) << c.c << " " << c.n;
  }
}

TEST(WallSliding, SlidingVelocityAlongTheTangentialMomentum) {
  const SWallFrictionLaw law{1.0, 1.0, 1.0};
  const double nrm[3] = {0, 0, 1};
  // The z part lies along the normal and must not count towards the sliding speed.
  const double m[3] = {2.5, 0.0, 4.0};  // tangential speed 2.5 at rho 1
  const double rest[3] = {0, 0, 0};
  double s[3];
  // tau_s = 1.2 * 2.5 / 0.6 = 5, c = 2: tau = 7/3, s = 4/3.
  calc_wall_friction_vector(law, m, 1.0, 1.2, 0.6, nrm, rest, s);
  EXPECT_NEAR(s[0], 4.0 / 3.0, 1e-12);
  EXPECT_EQ(s[1], 0.0);
  EXPECT_EQ(s[2], 0.0);
  // The wall's own motion is taken off first: moving with the fluid, no slip stress.
  const double along[3] = {2.5, 0.0, 0.0};
  // s still holds 4/3 from the call before, so the zero below shows that it is overwritten.
  calc_wall_friction_vector(law, m, 1.0, 1.2, 0.6, nrm, along, s);
  EXPECT_EQ(s[0], 0.0);
  // Exactly at the threshold nothing slides.
  const SWallFrictionLaw stiff{1.0, 1.0, 5.0};
  // The third law value is tau0, here equal to tau_s = 5.
  calc_wall_friction_vector(stiff, m, 1.0, 1.2, 0.6, nrm, rest, s);
  EXPECT_EQ(s[0], 0.0);
}

}  // namespace
