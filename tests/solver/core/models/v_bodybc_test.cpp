// Services and per-face kernels of body and boundary condition values.
#include "solver/core/models/v_bodybc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "blockfile/test_support.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Nine rotation entries, then three offsets. The rotation is the unit matrix and the offset zero,
// so the cases below see their points unmoved.
const double kIdentityFrame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// The angle runs from the first to the second of the two remaining axes in cyclic order, so axis 0
// pairs (y, z) and axis 1 pairs (z, x). A negative arctangent has to be lifted by a full turn:
// (-1, -1) about z gives -3 pi/4, expected as 5 pi/4. On the axis both angles are expected as 0.
TEST(CylindricalCoords, AnglesCoverTheFullTurnAboutEachAxis) {
  struct Case {
    const char* id;
    int32_t axis;
    double p[3];
    // Expected out[3], out[4] and out[5]: the distance from the axis, the angle about it, and the
    // angle away from it, as in atan(3 / 5) for 3 off the x axis at 5 along it.
    double r, angle, polar;
  } cases[] = {
      {"z axis, first quadrant", 2, {1, 1, 0}, std::sqrt(2.0), kPi / 4, kPi / 2},
      {"z axis, second quadrant", 2, {-1, 1, 0}, std::sqrt(2.0), 3 * kPi / 4, kPi / 2},
      {"z axis, third quadrant", 2, {-1, -1, 0}, std::sqrt(2.0), 5 * kPi / 4, kPi / 2},
      {"z axis, fourth quadrant", 2, {1, -1, 0}, std::sqrt(2.0), 7 * kPi / 4, kPi / 2},
      {"z axis, straight down the second coordinate", 2, {0, -2, 0}, 2.0, 3 * kPi / 2, kPi / 2},
      {"x axis takes (y, z)", 0, {5, 0, 3}, 3.0, kPi / 2, std::atan(3.0 / 5.0)},
      {"y axis takes (z, x)", 1, {2, 7, 0}, 2.0, kPi / 2, std::atan(2.0 / 7.0)},
      {"on the axis", 2, {0, 0, 4}, 0.0, 0.0, 0.0},
      {"at the origin", 2, {0, 0, 0}, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double out[6];
    EXPECT_EQ(to_cylindrical_coords(c.axis, kIdentityFrame, c.p, out), 1);
    EXPECT_NEAR(out[3], c.r, 1e-14);
    EXPECT_NEAR(out[4], c.angle, 1e-14);
    EXPECT_NEAR(out[5], c.polar, 1e-14);
    // The tolerance above would accept an angle a rounding error below zero; these two bounds hold
    // the range to [0, 2 pi) exactly.
    EXPECT_GE(out[4], 0.0);
    EXPECT_LT(out[4], 2 * kPi);
  }
  // The frame moves the point first: origin (1, 1, 0).
  const double shifted[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
  // The last three frame entries are added to the point: (0, 0, 0) becomes (1, 1, 0), at pi/4.
  // Subtracting them would give (-1, -1, 0) and 5 pi/4.
  const double p[3] = {0, 0, 0};
  double out[6];
  to_cylindrical_coords(2, shifted, p, out);
  EXPECT_NEAR(out[4], kPi / 4, 1e-14);
}

// The velocity is omega times the axis direction, crossed with the arm from the axis origin. Here
// the arm is (0, 3, 9) and the rotation (0, 0, 2), which gives (-2 * 3, 2 * 0, 0) = (-6, 0, 0).
TEST(RotationVelocity, FrameVelocityOnlyInRotatingRegions) {
  SUBDOMAIN region{};
  region.omega = 2.0;
  region.axis_dir[2] = 1.0;
  region.axis_origin[0] = 1.0;
  CV cell{};
  cell.subdomain = &region;
  const double point[3] = {1.0, 3.0, 9.0};
  // Left unset on purpose of the check: the zeros expected for the region that does not rotate
  // must be written by the call itself.
  double v[3];
  get_rotation_velocity(&cell, point, v);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 0.0);
  region.rotating = 1;
  get_rotation_velocity(&cell, point, v);
  EXPECT_DOUBLE_EQ(v[0], -6.0);
  EXPECT_DOUBLE_EQ(v[1], 0.0);
  EXPECT_DOUBLE_EQ(v[2], 0.0);

  // The matrix is stored by rows: the first row gives 1 - 3 = -2, where storage by columns would
  // give 1 - 7 = -6. The returned pointer stands just past the nine entries, which in a
  // twelve-entry frame is where the offset begins.
  const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const double x[3] = {1, 0, -1};
  double y[3];
  EXPECT_EQ(mat3_mul_vec(m, x, y), m + 9);
  EXPECT_EQ(y[0], -2.0);
  EXPECT_EQ(y[2], -2.0);
}

// RelativePressure is a global, so the fixture saves it before setting it and puts it back
// afterwards; otherwise the setting would leak into later tests. The cell reaches the reference
// pressure of 100000 through its region.
class StoredFaceState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = RelativePressure;
    RelativePressure = 1;
    region_.P_ref = 100000.0;
    cell_.subdomain = &region_;
  }
  void TearDown() override { RelativePressure = saved_; }
  int32_t saved_ = 0;
  SUBDOMAIN region_{};
  CV cell_{};
};

// The record holds three state values and then the code at index 3, so it needs a count of at
// least 4. Codes 4 and 11 subtract the reference pressure, 101000 - 100000 = 1000. The code must
// be checked before it is narrowed to the one-byte type: 300 would wrap to 44, and converting a
// NaN to an integer is undefined.
TEST_F(StoredFaceState, CodesDecideWhetherAndHowTheStateApplies) {
  struct Case {
    const char* id;
    double code;
    int32_t count;
    int32_t applies;
    int8_t wtype;
    double slot0;
  } cases[] = {
      {"code 0 is ignored", 0, 4, 0, WTYPE_NONE, 0},
      {"code 4 makes the pressure relative", 4, 4, 1, 4, 1000},
      {"code 11 makes the pressure relative", 11, 4, 1, 11, 1000},
      {"code 3 keeps the pressure", 3, 4, 1, 3, 101000},
      {"negative codes copy", -1, 4, 1, -1, 101000},
      {"a code beyond the byte is ignored", 300, 4, 0, WTYPE_NONE, 0},
      {"a not-a-number code is ignored", NAN, 4, 0, WTYPE_NONE, 0},
      {"a record without its code is ignored", 4, 3, 0, WTYPE_NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const double values[4] = {101000.0, 1.5, 2.5, c.code};
    double state[FACE_STATE_SIZE] = {};
    int8_t wtype = WTYPE_NONE;
    EXPECT_EQ(apply_stored_face_state(values, c.count, 3, false, &cell_, state, &wtype), c.applies);
    EXPECT_EQ(wtype, c.wtype);
    EXPECT_EQ(state[0], c.slot0);
    EXPECT_EQ(state[2], c.applies ? 2.5 : 0.0);
  }
}

// On a wall side the temperature decides, not the code: 350 with code 0 applies as type -1, while
// 0 with code 4 is refused.
TEST_F(StoredFaceState, WallSidesTakeAPositiveTemperatureAndOversizedStatesAreRefused) {
  const double hot[2] = {350.0, 0.0};
  double state[FACE_STATE_SIZE] = {};
  int8_t wtype = WTYPE_NONE;
  EXPECT_EQ(apply_stored_face_state(hot, 2, 1, true, &cell_, state, &wtype), 1);
  EXPECT_EQ(wtype, -1);
  EXPECT_EQ(state[0], 350.0);
  const double cold[2] = {0.0, 4.0};
  wtype = WTYPE_NONE;
  EXPECT_EQ(apply_stored_face_state(cold, 2, 1, true, &cell_, state, &wtype), 0);
  EXPECT_EQ(wtype, WTYPE_NONE);

  // One state value more than the face state can hold, with a valid code behind it, so the refusal
  // comes from the size alone.
  double big[FACE_STATE_SIZE + 2] = {};
  big[FACE_STATE_SIZE + 1] = 3.0;
  EXPECT_EQ(apply_stored_face_state(big, FACE_STATE_SIZE + 2, FACE_STATE_SIZE + 1, false, &cell_,
                                    state, &wtype), 0);
  // Exactly FACE_STATE_SIZE values still fit; the code moves down to the index right after them.
  big[FACE_STATE_SIZE] = 3.0;
  EXPECT_EQ(apply_stored_face_state(big, FACE_STATE_SIZE + 1, FACE_STATE_SIZE, false, &cell_,
                                    state, &wtype), 1);
  EXPECT_EQ(wtype, 3);
}

// The mask has one bit per side, so 1 << 3 makes side 3 a symmetry side and 1 << 2 leaves it open.
// The flat arguments fit axis + 1 with two sides to an axis and 0 for none: side 4 goes with 3,
// side 1 with 1.
TEST(DomainSides, SymmetryFlatAxesAndOuterBoundary) {
  struct Case {
    const char* id;
    bool cv0;
    int32_t side, region_flat, mask, run_flat;
    int8_t wtype;
  } cases[] = {
      {"open outer side", true, 3, 0, 0, 0, 11},
      {"symmetry side", true, 3, 0, 1 << 3, 0, 0},
      {"symmetry of another side", true, 3, 0, 1 << 2, 0, 11},
      {"flat axis of the region", true, 4, 3, 0, 0, 0},
      {"cv1 side is adiabatic", false, 1, 0, 0, 0, -3},
      {"cv1 side across the run's flat axis", false, 1, 0, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(domain_side_wtype(c.cv0, c.side, c.region_flat, c.mask, c.run_flat), c.wtype) << c.id;
}

class WallConditionValues : public testsupport::LogTest {};

// The heat record starts with two switches, one for the temperature 400 and one for the
// coefficient 10 with its outside temperature 300. With both on and no conjugate heat, subtype 301
// turns them into a flux, 10 * (400 - 300) = 1000, under type -3. Subtypes 303 and 400 ignore the
// switches.
TEST_F(WallConditionValues, SubtypesAndHeatOptions) {
  struct Case {
    const char* id;
    int32_t subtype;
    SWallHeat heat;
    bool conjugate;
    int32_t served;
    int8_t wtype;
    double v0, v1;
  } cases[] = {
      {"301 without heat options: default wall", 301, {0, 0, 400, 300, 10}, true, 0, WTYPE_NONE, 0, 0},
      {"301 temperature", 301, {1, 0, 400, 300, 10}, true, 1, -1, 400, 0},
      {"301 coefficient with conjugate heat", 301, {0, 1, 400, 300, 10}, true, 1, -4, 10, 300},
      {"301 both options without conjugate heat", 301, {1, 1, 400, 300, 10}, false, 1, -3, 1000, 0},
      {"302 temperature", 302, {1, 0, 400, 300, 10}, false, 1, -1, 400, 0},
      {"302 coefficient", 302, {0, 1, 400, 300, 10}, false, 1, -4, 10, 300},
      {"303 adiabatic", 303, {1, 1, 400, 300, 10}, false, 1, -3, 0, 0},
      {"400 ideal wall", 400, {1, 1, 400, 300, 10}, false, 1, 0, 0, 0},
      {"opening subtype", 0, {1, 1, 400, 300, 10}, false, 0, WTYPE_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double value[FACE_STATE_SIZE] = {};
    int8_t wtype = WTYPE_NONE;
    EXPECT_EQ(wall_condition_values(c.subtype, c.heat, c.conjugate, value, &wtype), c.served);
    EXPECT_EQ(wtype, c.wtype);
    EXPECT_DOUBLE_EQ(value[0], c.v0);
    EXPECT_DOUBLE_EQ(value[1], c.v1);
  }
  // An unserved case is not an error: 301 without options and subtype 0 return 0 and must leave
  // the log free of messages.
  EXPECT_EQ(log_text().find("Error"), std::string::npos);
}

// For subtype 301 both switches clash with conjugate heat, and the coefficient alone clashes with
// its absence. The same coefficient without conjugate heat is accepted for subtype 302 above.
TEST_F(WallConditionValues, ContradictoryHeatOptionsAreReportedWithTheirLine) {
  struct Case {
    SWallHeat heat;
    bool conjugate;
    const char* line;
  } cases[] = {
      {{1, 1, 400, 300, 10}, true, "source/SOLVER/solver/v_bodybc(800) Error in bodybc\n"},
      {{0, 1, 400, 300, 10}, false, "source/SOLVER/solver/v_bodybc(790) Error in bodybc\n"},
  };
  for (const Case& c : cases) {
    restart();
    double value[FACE_STATE_SIZE] = {};
    // A start value other than WTYPE_NONE shows that the failing call leaves the type alone rather
    // than resetting it.
    int8_t wtype = 5;
    EXPECT_EQ(wall_condition_values(301, c.heat, c.conjugate, value, &wtype), 0);
    EXPECT_EQ(wtype, 5);
    EXPECT_EQ(value[0], 0.0);
    EXPECT_NE(log_text().find(c.line), std::string::npos) << c.line;
  }
}

// The share is covered / face_area. Type 1 spreads the rate over the total area, 100 / 4 * 0.5 =
// 12.5; type 2 takes the flux directly, 30 * 1 / 2 = 15. A zero total area must yield a zero flux,
// not a division by zero, and still counts as served.
TEST(SurfaceSources, RateAndFluxScaledByTheCoveredShare) {
  struct Case {
    const char* id;
    int32_t type;
    double total_area, covered, face_area;
    int32_t served;
    double q;
  } cases[] = {
      {"rate over the total area", 1, 4.0, 0.5, 1.0, 1, 100.0 / 4.0 * 0.5},
      {"flux", 2, 4.0, 1.0, 2.0, 1, 30.0 * 0.5},
      {"rate over no area", 1, 0.0, 1.0, 1.0, 1, 0.0},
      {"default wall kinds", 4, 4.0, 1.0, 1.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double value[FACE_STATE_SIZE] = {};
    int8_t wtype = WTYPE_NONE;
    EXPECT_EQ(surface_source_values(c.type, 100.0, 30.0, c.total_area, c.covered, c.face_area,
                                    value, &wtype), c.served);
    EXPECT_EQ(wtype, c.served ? -3 : WTYPE_NONE);
    EXPECT_DOUBLE_EQ(value[0], c.q);
  }
}

}  // namespace

namespace {

// The call adds 1.5 times the frame velocity, here (0, 3, 1.5). Code 0 keeps the sum. With code
// 100 the positive part along the normal is replaced by a tiny negative one, -1e-7 * 1.5, while
// the tangential 3 stays. With code 101 the sum -4 + 1.5 = -2.5 is already negative and is kept.
TEST(OpeningAfterSteps, FrameMassFluxAndPressureInTheField) {
  const double frame[3] = {0.0, 2.0, 1.0};
  const double normal[3] = {0.0, 0.0, 1.0};
  double inflow[3] = {5.0, 0.0, 0.0};
  add_frame_mass_flux(0, frame, 1.5, normal, inflow);
  EXPECT_DOUBLE_EQ(inflow[1], 3.0);
  EXPECT_DOUBLE_EQ(inflow[2], 1.5);
  double outflow[3] = {5.0, 0.0, 0.0};
  add_frame_mass_flux(100, frame, 1.5, normal, outflow);
  EXPECT_DOUBLE_EQ(outflow[1], 3.0);
  EXPECT_LT(outflow[2], 0.0);
  EXPECT_NEAR(outflow[2], -1.5e-7, 1e-12);
  double entering[3] = {0.0, 0.0, -4.0};
  add_frame_mass_flux(101, frame, 1.5, normal, entering);
  EXPECT_DOUBLE_EQ(entering[2], -2.5);

  // Gravity without frame pressure takes off the 10, giving 90; with frame pressure the 100
  // stands, and rotation then adds the 3. Rotation alone changes nothing.
  struct Case {
    bool gravity, frame_pressure, rotating;
    double p;
  } cases[] = {
      {false, false, false, 100.0}, {true, false, false, 90.0}, {true, true, false, 100.0},
      {true, true, true, 103.0}, {false, false, true, 100.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opening_pressure_in_field(100.0, c.gravity, c.frame_pressure, c.rotating, 10.0, 3.0), c.p)
        << c.gravity << c.frame_pressure << c.rotating;
}

}  // namespace
