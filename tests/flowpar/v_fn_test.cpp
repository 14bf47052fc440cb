#include "common/flowpar/v_fn.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
