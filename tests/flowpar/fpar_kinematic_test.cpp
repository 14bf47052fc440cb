// Kinematic and coordinate evaluators: frames of rotation, directions and
// the angles of the point.
#include <cmath>

#include "flowpar/flow_fixture.h"

namespace {

using flowtest::FlowTest;

constexpr double kPi = 3.141592653589793;

class FparKinematic : public FlowTest {};

TEST_F(FparKinematic, WithoutRotationBothFramesAgree) {
  set_velocity(3.0, 4.0, 12.0);
  const double x[3] = {1.0, 2.0, 0.5};
  EXPECT_DOUBLE_EQ(eval(fpar_Vel, x), 13.0);
  EXPECT_DOUBLE_EQ(eval(fpar_VelRRF, x), 13.0);
  EXPECT_DOUBLE_EQ(eval(fpar_Vaxial, x), eval(fpar_Vz, x));
  EXPECT_EQ(eval(fpar_OmegaR, x), 0.0);
  EXPECT_DOUBLE_EQ(eval(fpar_VyRRF, x), 4.0);
  // Case none: circumferential counter-clockwise about +z, radial outward.
  const double r = std::sqrt(5.0);
  EXPECT_NEAR(eval(fpar_Vcircular, x), (1.0 * 4.0 - 2.0 * 3.0) / r, 1e-12);
  EXPECT_NEAR(eval(fpar_Vradial, x), (3.0 * 1.0 + 4.0 * 2.0) / r, 1e-12);
}

// The inertial velocity is the solved one plus Omega (a x r): a cell at
// rest in a frame turning at 2 rad/s about +z, 1 m from the axis along x,
// moves at +2 m/s along y.
TEST_F(FparKinematic, RotatingRegionAddsTheFrameVelocity) {
  region(0).rotating = 1;
  region(0).omega = 2.0;
  const double x[3] = {1.0, 0.0, 5.0};
  SFpInfo p = at_cell(x);
  ASSERT_EQ(fpar_VelVector(&p), 1.0);
  EXPECT_NEAR(p.vector[0], 0.0, 1e-15);
  EXPECT_NEAR(p.vector[1], 2.0, 1e-15);
  EXPECT_NEAR(p.vector[2], 0.0, 1e-15);
  EXPECT_EQ(eval(fpar_VelRRF, x), 0.0);
  EXPECT_NEAR(eval(fpar_OmegaR, x), 2.0, 1e-15);
  EXPECT_NEAR(eval(fpar_Vcircular, x), 2.0, 1e-15);
  EXPECT_EQ(eval(fpar_VcircularRRF, x), 0.0);
  const double on_axis[3] = {0.0, 0.0, 1.0};
  EXPECT_EQ(eval(fpar_Vcircular, on_axis), 0.0);
  EXPECT_EQ(eval(fpar_Vradial, on_axis), 0.0);
}

TEST_F(FparKinematic, GlobalRotationUsesTheGlobalAxis) {
  FlowSwitches.global_rotation = 1;
  FlowSwitches.rot_axis[0] = 1.0;  // about +x
  FlowSwitches.rot_omega = 1.0;
  set_velocity(0.0, 0.0, 1.0);
  const double x[3] = {7.0, 2.0, 0.0};  // w = (1,0,0) x (0,2,0) = (0,0,2)
  EXPECT_NEAR(eval(fpar_Vz, x), 3.0, 1e-15);
  EXPECT_NEAR(eval(fpar_Vaxial, x), 0.0, 1e-15);
  EXPECT_NEAR(eval(fpar_Vradial, x), 0.0, 1e-15);
  EXPECT_NEAR(eval(fpar_OmegaR, x), 2.0, 1e-15);
}

TEST_F(FparKinematic, NormalAndTangentialVelocity) {
  set_velocity(3.0, 4.0, 0.0);
  SFpInfo p = at_cell();
  EXPECT_EQ(fpar_nVel(&p), 0.0);  // no reference direction
  p.dir[0] = 1.0;
  p.dirValid = 1;
  EXPECT_DOUBLE_EQ(fpar_nVel(&p), 3.0);
  EXPECT_DOUBLE_EQ(fpar_tVel(&p), 4.0);
  // Along the direction the rounded difference may fall below 0: 0, not NaN.
  set_velocity(0.1, 0.0, 0.0);
  SFpInfo q = at_cell();
  q.dir[0] = 1.0;
  q.dirValid = 1;
  EXPECT_EQ(fpar_tVel(&q), 0.0);
}

TEST_F(FparKinematic, AnglesOfThePoint) {
  const struct {
    double x, y, phi;
  } cases[] = {{1.0, 0.0, 0.0}, {0.0, 1.0, kPi / 2}, {-1.0, 0.0, kPi}, {0.0, -1.0, 1.5 * kPi}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phi);
    const double x[3] = {c.x, c.y, 3.0};
    EXPECT_NEAR(eval(fpar_cPhi, x), c.phi, 1e-15);
  }
  const double above[3] = {1.0, 1e-9, 0.0};
  const double below[3] = {1.0, -1e-9, 0.0};
  EXPECT_GT(eval(fpar_cPhi, above), 0.0);
  EXPECT_LT(eval(fpar_cPhi, below), 2 * kPi);
  EXPECT_GT(eval(fpar_cPhi, below), 6.28);
  const double x[3] = {3.0, 4.0, 12.0};
  EXPECT_DOUBLE_EQ(eval(fpar_cR, x), 5.0);
  EXPECT_DOUBLE_EQ(eval(fpar_sR, x), 13.0);
  EXPECT_DOUBLE_EQ(eval(fpar_sThe, x), std::atan2(12.0, 5.0));
  SFpInfo nowhere;
  EXPECT_EQ(fpar_dX(&nowhere), 0.0);
  EXPECT_EQ(fpar_cPhi(&nowhere), 0.0);
}

TEST_F(FparKinematic, CentrifugalEnergy) {
  region(0).rotating = 1;
  region(0).omega = 3.0;
  const double x[3] = {0.0, 2.0, 9.0};
  EXPECT_DOUBLE_EQ(calc_centrifugal_energy(cell(0), x, 1.0), 0.5 * 9.0 * 4.0);
  region(0).rotating = 0;
  EXPECT_EQ(calc_centrifugal_energy(cell(0), x, 1.0), 0.0);
}

}  // namespace
