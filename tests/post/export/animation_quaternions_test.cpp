// The rotations of the animation's frames: quaternions from matrices and
// back, the interpolation along the shorter arc (linear when the two are
// within 0.001 in cosine), the axis-angle rotation, and the frame grid.
#include "post/export/AnimationQuaternions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "post/export/CAnimationPlayer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void RotationZ(double angle, double m[9]) {
  const double axis[3] = {0, 0, 1};
  AxisAngleMatrix(axis, angle, m);
}

double AngleAboutZ(const SQuat& q) { return 2.0 * std::atan2(q.z, q.w); }

TEST(AnimationQuaternions, MatrixRoundTripsThroughQuaternionInBothStrides) {
  const double axis[3] = {1, 2, -0.5};
  double m[9];
  AxisAngleMatrix(axis, 0.9, m);
  const SQuat q = QuatFromMatrix(m, 3);
  EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-6);
  double back[9];
  MatrixFromQuat(q, back, 3);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], m[k], 1e-6) << k;
  double wide[16];
  for (double& v : wide) v = 7.0;
  MatrixFromQuat(q, wide, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(wide[i * 4 + j], m[i * 3 + j], 1e-6);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(wide[3 * 4 + k], 0.0);
    EXPECT_EQ(wide[k * 4 + 3], 0.0);
  }
  EXPECT_EQ(wide[15], 1.0);
  // The stride-4 reader takes the same rotation from a homogeneous matrix.
  const SQuat again = QuatFromMatrix(wide, 4);
  EXPECT_NEAR(again.w, q.w, 1e-6);
  EXPECT_NEAR(again.x, q.x, 1e-6);
}

TEST(AnimationQuaternions, MatrixSignConventionIsRowColumn) {
  // 90 degrees about z takes x to y: m10 = 1, m01 = -1 (rows, columns).
  double m[9];
  RotationZ(kPi / 2, m);
  EXPECT_NEAR(m[3], 1.0, 1e-12);
  EXPECT_NEAR(m[1], -1.0, 1e-12);
  const SQuat q = QuatFromMatrix(m, 3);
  EXPECT_NEAR(AngleAboutZ(q), kPi / 2, 1e-6);
}

TEST(AnimationQuaternions, SlerpHalfwayTakesTheShorterArc) {
  double a[9], b[9];
  RotationZ(0.2, a);
  RotationZ(1.4, b);
  const SQuat qa = QuatFromMatrix(a, 3), qb = QuatFromMatrix(b, 3);
  EXPECT_NEAR(AngleAboutZ(QuatSlerp(qa, qb, 0.5f)), 0.8, 1e-5);
  EXPECT_NEAR(AngleAboutZ(QuatSlerp(qa, qb, 0.25f)), 0.5, 1e-5);
  // The same rotation given by the negated quaternion: still the short way.
  const SQuat negated{-qb.w, -qb.x, -qb.y, -qb.z};
  EXPECT_NEAR(AngleAboutZ(QuatSlerp(qa, negated, 0.5f)), 0.8, 1e-5);
  // From -170 to +170 degrees the short way passes through 180.
  RotationZ(-170.0 * kPi / 180.0, a);
  RotationZ(170.0 * kPi / 180.0, b);
  const SQuat half = QuatSlerp(QuatFromMatrix(a, 3), QuatFromMatrix(b, 3), 0.5f);
  EXPECT_NEAR(std::fabs(half.w), 0.0, 1e-4);
  EXPECT_NEAR(std::fabs(half.z), 1.0, 1e-4);
}

TEST(AnimationQuaternions, NearbyRotationsAreInterpolatedLinearly) {
  // Keys 0.0009 apart in cosine: the weights are 1 - u and u exactly.
  const SQuat q1{1.0f, 0.0f, 0.0f, 0.0f};
  const float c = 1.0f - 0.0009f;
  const SQuat q2{c, 0.0f, 0.0f, std::sqrt(1.0f - c * c)};
  const SQuat r = QuatSlerp(q1, q2, 0.3f);
  EXPECT_FLOAT_EQ(r.w, 0.7f * q1.w + 0.3f * q2.w);
  EXPECT_FLOAT_EQ(r.z, 0.3f * q2.z);
  // 0.002 apart: the spherical weights, a unit result.
  const float c2 = 1.0f - 0.002f;
  const SQuat q3{c2, 0.0f, 0.0f, std::sqrt(1.0f - c2 * c2)};
  const SQuat s = QuatSlerp(q1, q3, 0.5f);
  EXPECT_NEAR(s.w * s.w + s.z * s.z, 1.0, 1e-6);
  EXPECT_NE(s.w, 0.5f * q1.w + 0.5f * q3.w);
}

TEST(AnimationQuaternions, AxisAngleTurnsAboutTheNormalisedAxisAndZeroAxisIsIdentity) {
  const double axis[3] = {0, 0, 5};
  double m[9];
  AxisAngleMatrix(axis, kPi, m);
  EXPECT_NEAR(m[0], -1.0, 1e-12);
  EXPECT_NEAR(m[4], -1.0, 1e-12);
  EXPECT_NEAR(m[8], 1.0, 1e-12);
  const double none[3] = {0, 0, 0};
  AxisAngleMatrix(none, 1.0, m);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], k % 4 == 0 ? 1.0 : 0.0);
}

// p R + T, p a row vector: how the host places points with a pose.
void Place(const SRigidPose& pose, const double p[3], double out[3]) {
  for (int j = 0; j < 3; ++j)
    out[j] = p[0] * pose.rotation[j] + p[1] * pose.rotation[3 + j] + p[2] * pose.rotation[6 + j] + pose.translation[j];
}

TEST(AnimationPoses, ViewTurnsAboutTheModelCentreWhileOffsetsMoveLinearly) {
  const double centre[3] = {1.0, 2.0, 0.5};
  SRigidPose a, b;
  RotationZ(kPi / 2, b.rotation);
  // Both keys hold the centre in place, b shifted by (0.4, 0, 0) more.
  double cb[3];
  Place(b, centre, cb);
  for (int k = 0; k < 3; ++k) b.translation[k] = centre[k] - cb[k] + (k == 0 ? 0.4 : 0.0);
  const SRigidPose half = InterpolateViewPose(a, b, 0.5f, centre);
  SQuat q = QuatFromMatrix(half.rotation, 3);
  EXPECT_NEAR(AngleAboutZ(q), kPi / 4, 1e-5);
  double placed[3];
  Place(half, centre, placed);
  EXPECT_NEAR(placed[0], centre[0] + 0.2, 1e-6);
  EXPECT_NEAR(placed[1], centre[1], 1e-6);
  EXPECT_NEAR(placed[2], centre[2], 1e-6);
}

TEST(AnimationPoses, SpinTurnsHalfATurnPerSecondPerUnitSpeedAboutTheBoxCentre) {
  const double centre[3] = {1.0, 0.0, 0.0}, current[3] = {0.0, 0.0, 0.0};
  SRigidPose a, b;
  SComponentSpin spin;
  spin.spin = 1;
  spin.direction = 1;
  spin.axis[2] = 1.0;
  struct SRow {
    double speed;
    int32_t direction, elapsed;
    double angle;
  };
  const SRow rows[] = {{1.0, 1, 1000, kPi}, {1.0, 1, 500, kPi / 2}, {0.5, 1, 1000, kPi / 2},
                       {1.0, 0, 500, -kPi / 2}, {2.0, 1, 250, kPi / 2}};
  for (const SRow& r : rows) {
    spin.speed = r.speed;
    spin.direction = r.direction;
    const SRigidPose pose = ComponentFramePose(a, spin, b, r.elapsed, 0.0f, centre, current);
    double placed[3];
    Place(pose, centre, placed);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(placed[k], centre[k], 1e-6) << r.speed << " " << r.elapsed;
    // A point one unit from the centre along y comes round by the angle.
    const double off[3] = {1.0, 1.0, 0.0};
    Place(pose, off, placed);
    EXPECT_NEAR(std::atan2(placed[1], placed[0] - 1.0), kPi / 2 - r.angle, 1e-6) << r.speed << " " << r.elapsed;
  }
}

TEST(AnimationPoses, ComponentWithoutSpinIsInterpolatedBetweenItsKeys) {
  const double centre[3] = {0.0, 0.0, 0.0}, current[3] = {0.0, 0.0, 0.0};
  SRigidPose a, b;
  b.translation[1] = 2.0;
  RotationZ(kPi / 2, b.rotation);
  const SRigidPose pose = ComponentFramePose(a, SComponentSpin{}, b, 700, 0.5f, centre, current);
  EXPECT_NEAR(AngleAboutZ(QuatFromMatrix(pose.rotation, 3)), kPi / 4, 1e-5);
  EXPECT_NEAR(pose.translation[1], 1.0, 1e-6);
  EXPECT_NEAR(pose.translation[0], 0.0, 1e-6);
}

struct SGridRow {
  int32_t rate, duration, last;
};

TEST(AnimationFrameGrid, LastFrameIndexByRateAndDuration) {
  const SGridRow rows[] = {
      {15, 10000, 150}, {2, 10000, 20}, {10, 2000, 20}, {10, 10000, 100},
      {2000, 10000, 20000}, {2, 0, 0}, {2, 200, 0}, {3, 500, 2},
  };
  for (const SGridRow& r : rows)
    EXPECT_EQ(AnimationLastFrame(r.rate, r.duration), r.last) << r.rate << " fps, " << r.duration << " ms";
}

TEST(AnimationFrameGrid, FrameTimesRunFromZeroToTheDuration) {
  EXPECT_EQ(AnimationFrameTime(0, 150, 10000), 0);
  EXPECT_EQ(AnimationFrameTime(1, 150, 10000), 67);
  EXPECT_EQ(AnimationFrameTime(2, 150, 10000), 133);
  EXPECT_EQ(AnimationFrameTime(150, 150, 10000), 10000);
  EXPECT_EQ(AnimationFrameTime(10, 20, 2000), 1000);
  // A single frame shows the start.
  EXPECT_EQ(AnimationFrameTime(0, 0, 200), 0);
}

}  // namespace
