// The run's fan table built from the fan conditions and the face-condition
// map, and the fan services over it, on the fixture's four water faces of
// area a each: faces 0 and 1 are the first side of a fan with a falling
// volume-flow curve, face 2 its second side, face 3 a face of a fan of two
// sides without a curve.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/face_conditions_fixture.h"
#include "solver/core/models/v_fan_table.h"
#include "solver/core/models/v_openings.h"

namespace {

using coretest::kInletFaces;
using coretest::kPipeArea;
using coretest::kWaterDensity;

// Pressure rise 200 Pa at no flow, falling to 0 at 3e-5 m^3/s.
constexpr double kShutOff = 200.0, kFreeFlow = 3e-5;

class FanTable : public coretest::FaceConditions {
 protected:
  void SetUp() override {
    FaceConditions::SetUp();
    ProjectData& data = *g_pProjectData;
    data.fanCurves.Create(1);
    CFanCurve& curve = data.fanCurves[0];
    curve.curveKind = 0;  // volume flow
    curve.pointCount = 2;
    curve.arguments = {0.0, kFreeFlow};
    curve.values = {kShutOff, 0.0};
    data.fans.Create(2);
    data.fans[0].fanType = 0;
    data.fans[0].curveIndex = 0;
    data.fans[1].fanType = 2;
    AttachFan(0, 0, 1.0);
    AttachFan(1, 0, 1.0);
    AttachFan(2, 0, 2.0);
    AttachFan(3, 1, 1.0);
  }
  void TearDown() override {
    fan_table_free();
    FaceConditions::TearDown();
  }
  static void AttachFan(int32_t fid, int16_t fan, double side) {
    double* values = nullptr;
    ASSERT_TRUE(g_pProjectData->faceConditions.Append(fid, &g_pProjectData->fans[fan], fan, 4, &values));
    values[0] = 1.0;
    values[3] = side;
  }
  static double FaceArea() { return kPipeArea / kInletFaces; }
  static double Rise(double Q) { return kShutOff * (1.0 - Q / kFreeFlow); }
};

// The first side spans two faces, the second one: the flux per unit area
// at a rise is the curve's flow there times rho over the side's area, and
// the rise at a flux the curve's at that flux's flow.
TEST_F(FanTable, ServicesConvertTheCurveThroughTheSideArea) {
  ASSERT_EQ(build_fan_table(), 1);
  ASSERT_EQ(fan_table_count(), 2);
  const struct {
    int32_t fid;
    double area;
  } sides[] = {{0, 2.0 * FaceArea()}, {1, 2.0 * FaceArea()}, {2, FaceArea()}};
  for (const auto& s : sides) {
    SCOPED_TRACE(s.fid);
    const FACE_W* f = face(s.fid);
    const double rho = f->r_cv->U[4];
    ASSERT_EQ(rho, kWaterDensity);
    for (double dp : {0.0, 50.0, 150.0}) {
      const double q = fan_table_flow_at_dp(f, dp);
      EXPECT_NEAR(q * s.area / rho, kFreeFlow * (1.0 - dp / kShutOff), 1e-12 * kFreeFlow) << dp;
      EXPECT_NEAR(fan_table_dp_at_flow(f, q), dp, 1e-9 * kShutOff) << dp;
      // d q / d dp of the straight curve, the same everywhere.
      EXPECT_NEAR(fan_table_value_at(f, dp), -kFreeFlow / kShutOff * rho / s.area, 1e-9 * kFreeFlow * rho / s.area);
    }
    EXPECT_EQ(fan_table_scale(f), 1.0);
    double p = 0.0, m = 0.0;
    EXPECT_EQ(fan_table_reference_state(f, &p, &m), 0) << "a fan of one side refers to its cell";
  }
}

// A face of a fan of two sides refers to its side's averages (none taken
// yet); a fan without a curve gives no flow; faces and ids outside the
// table give 0 and cannot join it.
TEST_F(FanTable, TwoSidedFansAndFacesWithoutFans) {
  ASSERT_EQ(build_fan_table(), 1);
  double p = -1.0, m = -1.0;
  EXPECT_EQ(fan_table_reference_state(face(3), &p, &m), 1);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(m, 0.0);
  EXPECT_EQ(fan_table_outer_pressure(face(3)), 0.0);
  EXPECT_EQ(fan_table_flow_at_dp(face(3), 10.0), 0.0);
  FACE_W stranger = *face(0);
  for (int32_t fid : {-1, nFw_total, nFw_total + 5}) {
    stranger.fid = fid;
    EXPECT_EQ(fan_table_flow_at_dp(&stranger, 10.0), 0.0) << fid;
    EXPECT_EQ(fan_table_dp_at_flow(&stranger, 1.0), 0.0) << fid;
    EXPECT_EQ(fan_table_reference_state(&stranger, &p, &m), 0) << fid;
  }
  EXPECT_FALSE(fan_table_add_face(0, 2, 1, 1.0));
  EXPECT_FALSE(fan_table_add_face(0, 0, 3, 1.0));
  EXPECT_FALSE(fan_table_add_face(nFw_total, 0, 1, 1.0));
}

// An entry whose index names another record than its own is skipped; a
// curve index out of range and a malformed curve leave fans that give no
// flow.
TEST_F(FanTable, MismatchedEntriesAndBadCurvesAreSkipped) {
  ProjectData& data = *g_pProjectData;
  data.faceConditions.Clear();
  AttachFan(0, 0, 1.0);
  double* values = nullptr;
  ASSERT_TRUE(data.faceConditions.Append(1, &data.fans[0], 1, 4, &values));  // claims to be fan 1
  ASSERT_EQ(build_fan_table(), 1);
  EXPECT_GT(fan_table_flow_at_dp(face(0), 0.0), 0.0);
  EXPECT_EQ(fan_table_flow_at_dp(face(1), 0.0), 0.0);
  EXPECT_EQ(fan_table_scale(face(1)), 0.0);
  data.fans[0].curveIndex = 4;
  ASSERT_EQ(build_fan_table(), 1);
  EXPECT_EQ(fan_table_flow_at_dp(face(0), 0.0), 0.0);
  data.fans[0].curveIndex = 0;
  data.fanCurves[0].pointCount = -1;
  ASSERT_EQ(build_fan_table(), 1);
  EXPECT_EQ(fan_table_flow_at_dp(face(0), 0.0), 0.0);
}

// The correction keeps the part of the face cell's momentum across the
// face normal (+x here); a face without a normal uses B's momentum; a face
// without a cell gives none.
TEST_F(FanTable, CorrectionKeepsTheCellMomentumAcrossTheFace) {
  FACE_W f = *face(0);
  ASSERT_NE(f.r_cv, nullptr);
  double* U = f.r_cv->U;
  U[1] = 3.0, U[2] = 4.0, U[3] = -1.0;
  const double B[4] = {0.0, 0.0, 2.0, 0.0};
  const struct {
    const char* id;
    double normal[3];
    double expected[3];
  } cases[] = {{"normal +x", {1, 0, 0}, {0.0, 4.0, -1.0}}, {"no normal, along B", {0, 0, 0}, {3.0, 0.0, -1.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (int a = 0; a < 3; ++a) f.normal[a] = c.normal[a];
    double out[3];
    fan_table_correction(&f, B, out);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], c.expected[a], 1e-12) << a;
  }
  f.r_cv = nullptr;
  double out[3] = {9.0, 9.0, 9.0};
  fan_table_correction(&f, B, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
}

// The fan of two sides gets its integrals, cleared at every build of the
// table; the other fan gets none.
TEST_F(FanTable, TwoSidedFanGetsItsIntegrals) {
  ProjectData& data = *g_pProjectData;
  ASSERT_EQ(build_fan_table(), 1);
  EXPECT_EQ(data.fans[0].workArray, nullptr);
  double* K = data.fans[1].workArray;
  ASSERT_NE(K, nullptr);
  K[0] = K[kFanIntegrals - 1] = 5.0;
  ASSERT_EQ(build_fan_table(), 1);
  EXPECT_EQ(data.fans[1].workArray, K);
  EXPECT_EQ(K[0], 0.0);
  EXPECT_EQ(K[kFanIntegrals - 1], 0.0);
}

// A run without fans empties the table of the run before.
TEST_F(FanTable, ARunWithoutFansEmptiesTheTable) {
  ASSERT_EQ(build_fan_table(), 1);
  ASSERT_EQ(fan_table_count(), 2);
  // The faces' entries name the fans about to go: a new run's map is made
  // after its records.
  g_pProjectData->faceConditions.Clear();
  g_pProjectData->fans.Create(0);
  ASSERT_EQ(build_fan_table(), 1);
  EXPECT_EQ(fan_table_count(), 0);
  EXPECT_EQ(fan_table_flow_at_dp(face(0), 0.0), 0.0);
}

}  // namespace
