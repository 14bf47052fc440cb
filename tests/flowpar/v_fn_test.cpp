#include "common/flowpar/v_fn.h"

#include <gtest/gtest.h>

#include <memory>

#include <vector>

#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/mem_owners.h"
#include "flowpar/flow_fixture.h"

namespace {

struct Curve {
  std::vector<double> x, y;
  CFanCurve c;
  Curve(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)) {
    c.count = static_cast<int32_t>(x.size());
    c.x = x.data();
    c.y = y.data();
  }
};

TEST(CurveInterp, RisingTableFollowsEachSegment) {
  Curve t({0, 1, 2}, {0, 1, 4});
  double slope = -1;
  EXPECT_DOUBLE_EQ(t.c.Eval(0.5, &slope, 0), 0.5);
  EXPECT_DOUBLE_EQ(slope, 1.0);
  EXPECT_DOUBLE_EQ(t.c.Eval(1.5, &slope, 0), 2.5);
  EXPECT_DOUBLE_EQ(slope, 3.0);
}

TEST(CurveInterp, FanCurveAndItsInverse) {
  Curve fan({0, 0.01, 0.02}, {200, 180, 100});
  EXPECT_NEAR(fan.c.Eval(0.005, nullptr, 0), 190.0, 1e-9);
  EXPECT_NEAR(fan.c.Eval(0.015, nullptr, 0), 140.0, 1e-9);
  EXPECT_NEAR(fan.c.EvalInverse(150.0, nullptr), 0.01375, 1e-12);
}

TEST(CurveInterp, SegmentFarSteeperThanTheCurveTakesTheCurveSlope) {
  // The curve falls by 11 over 10.1; its last segment at -100.
  Curve fan({0, 10, 10.1}, {10, 9, -1});
  const double m = -11.0 / 10.1;
  double slope = 0;
  EXPECT_DOUBLE_EQ(fan.c.Eval(10.05, &slope, 0), 9.0 + 0.05 * m);
  EXPECT_DOUBLE_EQ(slope, m);
  EXPECT_DOUBLE_EQ(fan.c.Eval(5.0, &slope, 0), 9.5);  // -0.1 is within ten times
}

TEST(CurveInterp, ClampAndExtrapolation) {
  Curve t({0, 1, 2}, {0, 1, 4});
  double slope = -1;
  EXPECT_DOUBLE_EQ(t.c.Eval(-1.0, &slope, 1), 0.0);
  EXPECT_DOUBLE_EQ(slope, 0.0);
  EXPECT_DOUBLE_EQ(t.c.Eval(5.0, &slope, 1), 4.0);
  EXPECT_DOUBLE_EQ(t.c.Eval(3.0, &slope, 0), 7.0);
  EXPECT_DOUBLE_EQ(slope, 3.0);
  EXPECT_DOUBLE_EQ(t.c.Eval(-1.0, &slope, 0), -1.0);
}

TEST(CurveInterp, DescendingAbscissasAreReversedOnce) {
  Curve t({2, 1, 0}, {4, 1, 0});
  EXPECT_DOUBLE_EQ(t.c.Eval(1.5, nullptr, 0), 2.5);
  EXPECT_EQ(t.x, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(t.y, (std::vector<double>{0, 1, 4}));
  EXPECT_DOUBLE_EQ(t.c.Eval(0.5, nullptr, 0), 0.5);
  EXPECT_EQ(t.x, (std::vector<double>{0, 1, 2}));
}

TEST(CurveInterp, DegenerateTables) {
  Curve one({3}, {7});
  double slope = -1;
  EXPECT_DOUBLE_EQ(one.c.Eval(10.0, &slope, 0), 7.0);
  EXPECT_DOUBLE_EQ(slope, 0.0);
  EXPECT_DOUBLE_EQ(one.c.EvalInverse(1.0, &slope), 3.0);
  Curve flat({1, 1}, {2, 5});  // equal end points: no division by zero
  EXPECT_DOUBLE_EQ(flat.c.Eval(3.0, &slope, 0), 2.0);
  EXPECT_DOUBLE_EQ(slope, 0.0);
  CFanCurve empty;
  empty.emptyValue = 42.0;
  EXPECT_DOUBLE_EQ(empty.Eval(1.0, nullptr, 0), 42.0);
  EXPECT_DOUBLE_EQ(empty.EvalInverse(1.0, nullptr), 42.0);
}

// ---- fan faces ----
// Two fan faces of one fan on the fluid cell: face 0 on side 1, face 1 on
// side 2; the fan curve of the fan acceptance case.
class FanTest : public flowtest::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    make_faces(2, 50, false);
    list_faces();
    curve_ = std::make_unique<Curve>(std::vector<double>{0, 0.01, 0.02}, std::vector<double>{200, 180, 100});
    fan_ = SFanItem{};
    fan_.scale[0] = 1.0;
    fan_.scale[1] = 2.0;
    fan_.type = 2;
    fan_.K = K_;
    fan_.K_size = 4 * kN + 8;
    FanRun = {&fan_, 1, &curve_->c, 1, face_fan_, face_side_, side_flag_, flux_factor_, nullptr, nullptr, nullptr};
    B_[0][3] = 2.0;  // mass flux along the faces' normal +z
    B_[1][3] = 3.0;
    B_[0][1] = B_[1][1] = 1.0;
    FaceFlow.B = Bp_;
    ScanFlow.open_num = open_num_;
  }
  void TearDown() override {
    FanRun = {};
    FlowTest::TearDown();
  }

  static constexpr int32_t kN = 30;  // beyond the 25 values of a query point's state copy
  std::unique_ptr<Curve> curve_;
  SFanItem fan_{};
  double K_[4 * kN + 8] = {};
  int32_t face_fan_[2] = {0, 0};
  double face_side_[2] = {1.0, 2.0};
  uint8_t side_flag_[2] = {1, 0};
  double flux_factor_[2] = {1.0, -1.0};
  double B_[2][kN] = {};
  double* Bp_[2] = {B_[0], B_[1]};
  int32_t open_num_[2] = {0, 1};
};

TEST_F(FanTest, CurveQueriesPerSide) {
  EXPECT_NEAR(fan_pressure_rise(face(0), 0.005), 190.0, 1e-9);
  EXPECT_NEAR(fan_pressure_rise(face(1), 0.005), 95.0, 1e-9);  // second scale value
  EXPECT_NEAR(fan_curve_slope(face(0), 0.015), -8000.0, 1e-6);
  EXPECT_NEAR(fan_flow(face(0), 150.0), 0.01375, 1e-12);
  curve_->c.scaleByDensity = 1;  // per unit density: times the cell's 1.2 kg/m^3
  EXPECT_NEAR(fan_pressure_rise(face(0), 0.005), 228.0, 1e-9);
  fan_.scale[0] = 0.0;
  EXPECT_EQ(fan_pressure_rise(face(0), 0.005), 0.0);
  face_fan_[1] = -1;
  double p = -1, m = -1;
  EXPECT_EQ(fan_pressure_rise(face(1), 0.005), 0.0);
  EXPECT_EQ(fan_flow(face(1), 10.0), 0.0);
  EXPECT_EQ(fan_side_state(face(1), &p, &m), 0);
  EXPECT_EQ(p, -1.0);
}

TEST_F(FanTest, SideAveragesAndStates) {
  alloc_Ub_table(2);
  Ub[0] = static_cast<double*>(m_calloc(kN, sizeof(double), mem__v_ub__Ub));
  Ub[0][0] = 50.0;  // p, m = (2, 0, 0), rho 4
  Ub[0][1] = 2.0;
  Ub[0][4] = 4.0;
  U()[0] = 30.0;
  set_velocity(5.0);
  ASSERT_EQ(fan_average(), 1);
  EXPECT_DOUBLE_EQ(fan_.p1, 50.0);
  EXPECT_DOUBLE_EQ(fan_.mom1, 2.0);
  EXPECT_DOUBLE_EQ(fan_.dyn1, 0.5);
  EXPECT_DOUBLE_EQ(fan_.p2, 30.0);
  EXPECT_DOUBLE_EQ(fan_.mom2, 6.0);
  EXPECT_DOUBLE_EQ(fan_other_side_pressure(face(0)), 30.0);
  EXPECT_DOUBLE_EQ(fan_other_side_pressure(face(1)), 50.0);
  double p = 0, m = 0;
  EXPECT_EQ(fan_side_state(face(0), &p, &m), 1);
  EXPECT_DOUBLE_EQ(p, 50.0);  // type 2: without the dynamic term
  fan_.type = 1;
  fan_side_state(face(0), &p, &m);
  EXPECT_DOUBLE_EQ(p, 50.5);
  fw_WType[1] = 3;  // no longer a fan face: side 2 stays 0
  fan_average();
  EXPECT_DOUBLE_EQ(fan_.p2, 0.0);
}

TEST_F(FanTest, SumsOfALargeStateStayInsideTheirBlock) {
  region(0).state_size = kN;
  U()[kN - 1] = 2.0;
  ASSERT_EQ(fan_sums(), 1);
  const double rho = U()[4], V1 = 3.0 / rho;
  EXPECT_DOUBLE_EQ(K_[4], rho);
  EXPECT_DOUBLE_EQ(K_[2 * kN + 4], rho);
  EXPECT_DOUBLE_EQ(K_[4 * kN], 2.0);
  EXPECT_DOUBLE_EQ(K_[4 * kN + 3], 2.0);
  EXPECT_DOUBLE_EQ(K_[4 * kN + 4], -3.0);
  EXPECT_DOUBLE_EQ(K_[4 * kN + 6], -3.0);
  EXPECT_DOUBLE_EQ(K_[4 * kN + 7], -V1);
  EXPECT_DOUBLE_EQ(K_[3 * kN + kN - 1], -V1 * 2.0);
  EXPECT_DOUBLE_EQ(K_[2 * kN + kN - 1], -V1 * 2.0);
  EXPECT_DOUBLE_EQ(K_[kN + kN - 1], 2.0 / rho * 2.0);
}

TEST_F(FanTest, FaceUpdateByFlowDirection) {
  const int32_t n = region(0).state_size;
  double records[4] = {0.0, 0.25, 0.0, 0.25}, values[2] = {0.0, 0.0};
  double* rows[2] = {records, records + 2};
  FanRun.open_record = rows;
  FanRun.open_value = values;
  fan_.flags[0] = fan_.flags[1] = 1;  // the fan imposes neither value 5 nor turbulence
  K_[4 * n] = 2.0;                   // out of the domain: o = 2
  K_[4 * n + 4] = -4.0;              // c = -0.5
  K_[2 * n + 4] = 1.0;
  K_[4 * n + 2] = 2.0;               // M = 1 / (2 + 2)
  K_[2 * n + 7] = 4.0;
  K_[7] = 1.0;
  B_[0][0] = 10.0;
  ASSERT_EQ(fan_face_update(), 1);
  for (int f = 0; f < 2; ++f) EXPECT_DOUBLE_EQ(B_[f][7], (-0.5 * 4.0 - 1.0) * 0.25) << f;
  EXPECT_EQ(fw_WType[1], 3);  // side flag clear: the inflow is scaled by |c|
  EXPECT_DOUBLE_EQ(B_[1][3], 1.5);
  EXPECT_DOUBLE_EQ(records[2], -0.5);
  EXPECT_EQ(fw_WType[0], 4);  // side flag set, g clear: the pressure takes r1
  EXPECT_DOUBLE_EQ(B_[0][0], 10.25);

  fw_WType[0] = fw_WType[1] = 50;
  values[0] = 1.0;
  fan_face_update();
  EXPECT_EQ(fw_WType[0], 5);
  EXPECT_DOUBLE_EQ(values[0], fan_curve_slope(face(0), 0.25));

  fw_WType[0] = fw_WType[1] = 50;
  K_[4 * n] = -1.0;     // back into the fan ...
  K_[4 * n + 5] = 1.0;  // ... while the other side still flows out: stalled
  fan_face_update();
  EXPECT_EQ(fw_WType[0], 5);
  EXPECT_DOUBLE_EQ(B_[0][5], 1.0);
  EXPECT_DOUBLE_EQ(B_[0][7], 0.0);
  EXPECT_DOUBLE_EQ(records[1], 0.0);
  EXPECT_DOUBLE_EQ(values[0], 0.0);
}

TEST_F(FanTest, FaceUpdateImposesTheFansOwnValues) {
  const int32_t n = region(0).state_size;
  double records[4] = {0.0, 0.0, 0.0, 0.0}, values[2] = {0.0, 0.0};
  double* rows[2] = {records, records + 2};
  FanRun.open_record = rows;
  FanRun.open_value = values;
  FlowServices.fan_param = [](const FACE_W*, int32_t id, double* v) {
    *v = id == 1 ? 3.0 : (id == 203 ? 7.0 : 9.0);
    return 1;
  };
  fan_.turb_kind = 0;  // explicit k and epsilon
  K_[4 * n] = 0.0;     // no flow out: D = 1
  K_[4 * n + 1] = 0.0;
  fan_.flags[0] = 1;
  fan_face_update();
  EXPECT_DOUBLE_EQ(B_[1][k()], 7.0);
  EXPECT_DOUBLE_EQ(B_[1][k() + 1], 9.0);
  // Imposing value 5 (here the energy slot of the test region) ends with
  // the total energy of the new state.
  fan_.flags[0] = 0;
  fw_WType[0] = fw_WType[1] = 50;
  B_[1][4] = 1.2;
  fan_face_update();
  std::vector<double> before(B_[1], B_[1] + kN);
  before[5] = 3.0;  // the fan's value 5 at D = 1
  EXPECT_DOUBLE_EQ(B_[1][k() - 1], calc_rhoE_total(cell(0), before.data()));
}

}  // namespace
