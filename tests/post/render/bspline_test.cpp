#include "post/render/BSplineCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A plain de Boor evaluation of C(t) (or, with `derivative`, of C'(t) from
// the difference points) to check the per-span polynomials against.
std::vector<double> DeBoor(int p, const std::vector<double>& knots, const std::vector<std::vector<double>>& points,
                           double t) {
  const int m = static_cast<int>(points.size());
  // The span k with knots[k] <= t < knots[k + 1], the last real one at the end.
  int k = p;
  while (k + 1 < m && knots[k + 1] <= t) ++k;
  std::vector<std::vector<double>> d(points.begin() + (k - p), points.begin() + k + 1);
  for (int r = 1; r <= p; ++r)
    for (int j = p; j >= r; --j) {
      const int i = j + k - p;
      const double a = (t - knots[i]) / (knots[i + p + 1 - r] - knots[i]);
      for (size_t c = 0; c < d[j].size(); ++c) d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
    }
  return d[p];
}

std::vector<double> DeBoorDerivative(int p, const std::vector<double>& knots,
                                     const std::vector<std::vector<double>>& points, double t) {
  std::vector<std::vector<double>> q;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const double f = p / (knots[i + p + 1] - knots[i + 1]);
    std::vector<double> v(points[i].size());
    for (size_t c = 0; c < v.size(); ++c) v[c] = f * (points[i + 1][c] - points[i][c]);
    q.push_back(v);
  }
  std::vector<double> inner(knots.begin() + 1, knots.end() - 1);
  return DeBoor(p - 1, inner, q, t);
}

CMatrixD Points(const std::vector<std::vector<double>>& rows) {
  std::vector<double> data;
  for (const auto& r : rows) data.insert(data.end(), r.begin(), r.end());
  return CMatrixD(static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows[0].size()), data.data());
}

CBSplineCurve Curve(int degree, const std::vector<double>& knots, const std::vector<std::vector<double>>& points) {
  return CBSplineCurve(degree, CKnotVector(static_cast<int32_t>(knots.size()), knots.data()), Points(points));
}

TEST(BSpline, StraightLineOfDegreeOne) {
  CBSplineCurve line = Curve(1, {0, 0, 1, 1}, {{0, 0}, {2, 0}});
  ASSERT_TRUE(line.IsUsable());
  double p[2];
  ASSERT_TRUE(line.Evaluate(0.5, p));
  EXPECT_DOUBLE_EQ(p[0], 1.0);
  EXPECT_DOUBLE_EQ(p[1], 0.0);
  for (double t : {0.0, 0.3, 1.0}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(line.Derivative(t, p));
    EXPECT_DOUBLE_EQ(p[0], 2.0);
    EXPECT_DOUBLE_EQ(p[1], 0.0);
  }
  EXPECT_DOUBLE_EQ(line.ArcLength(0, 1), 2.0);
  // The chord from 0.1 reaches 0.5 after 0.25; no point of the rest of the
  // line is 5 away, so the step runs to the last knot.
  EXPECT_NEAR(line.ChordStep(0.1, 0.5), 0.25, 1e-6);
  EXPECT_NEAR(line.ChordStep(0.1, 5.0), 0.9, 1e-6);
}

TEST(BSpline, FindSpanClampsIntoTheVectorsOwnDomain) {
  struct Case {
    std::vector<double> knots;
    double t;
    int span;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0.5, 1, 1, 1}, 1.0, 1},  {{0, 0, 0, 0.5, 1, 1, 1}, 7.0, 1},
      {{0, 0, 0, 0.5, 1, 1, 1}, -3.0, 0}, {{0, 0, 0, 0.5, 1, 1, 1}, 0.25, 0},
      {{0, 0, 0, 0.5, 1, 1, 1}, 0.5, 1},
      // A repeated inner knot: its zero-length span is never returned.
      {{0, 0, 0.5, 0.5, 1, 1}, 0.5, 1},   {{0, 0, 0.5, 0.5, 1, 1}, 0.4999, 0},
      // Another domain: [2, 5] with spans starting at 2, 3 and 4.
      {{2, 2, 3, 4, 5, 5}, 3.5, 1},       {{2, 2, 3, 4, 5, 5}, 4.2, 2},
      {{2, 2, 3, 4, 5, 5}, 5.0, 2},       {{2, 2, 3, 4, 5, 5}, 0.5, 0},
      {{2, 2, 3, 4, 5, 5}, -1.0, 0},      {{2, 2, 3, 4, 5, 5}, 2.0, 0},
      // One span only; no span at all.
      {{0, 0, 1, 1}, 0.7, 0},             {{1, 1, 1}, 0.7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "knots from " << c.knots.front() << " to " << c.knots.back() << ", t " << c.t);
    const CKnotVector knots(static_cast<int32_t>(c.knots.size()), c.knots.data());
    EXPECT_EQ(knots.FindSpan(c.t), c.span);
  }
}

// A cubic on [2, 5] with an inner double knot, in three dimensions.
TEST(BSpline, CubicOnAnotherDomainMatchesDeBoor) {
  const std::vector<double> knots = {2, 2, 2, 2, 2.75, 3.5, 3.5, 4.25, 5, 5, 5, 5};
  const std::vector<std::vector<double>> points = {{0, 0, 0},  {1, 2, -1}, {2, 3, 0}, {4, 1, 2},
                                                   {5, -1, 1}, {6, 0, 0},  {7, 2, 3}, {9, 1, -2}};
  CBSplineCurve curve = Curve(3, knots, points);
  ASSERT_TRUE(curve.IsUsable());
  for (int k = 0; k <= 60; ++k) {
    const double t = 2.0 + 3.0 * k / 60.0;
    SCOPED_TRACE(t);
    double p[3], d[3];
    ASSERT_TRUE(curve.Evaluate(t, p));
    ASSERT_TRUE(curve.Derivative(t, d));
    const auto expected = DeBoor(3, knots, points, t);
    const auto slope = DeBoorDerivative(3, knots, points, t);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(p[c], expected[c], 1e-12);
      EXPECT_NEAR(d[c], slope[c], 1e-10);
    }
  }
  // The curve is clamped: its ends are the end control points.
  double end[3];
  curve.Evaluate(5.0, end);
  EXPECT_NEAR(end[0], 9, 1e-12);
  EXPECT_NEAR(end[2], -2, 1e-12);
}

TEST(BSpline, BasisFunctionsSumToOneOnEverySpan) {
  const std::vector<double> knots = {0, 0, 0, 1, 1, 2.5, 4, 4, 4};
  const CKnotVector vector(static_cast<int32_t>(knots.size()), knots.data());
  const CBasisTable table(vector, 2);
  for (int d = 0; d <= 2; ++d)
    for (double t : {0.0, 0.5, 1.0, 1.7, 3.9}) {
      SCOPED_TRACE(testing::Message() << "degree " << d << " t " << t);
      const int span = vector.FindSpan(t);
      double sum = 0;
      for (int i = 0; table.Function(d, i) != nullptr; ++i) {
        const double n = table.Function(d, i)->Value(span, t);
        EXPECT_GE(n, -1e-14);
        sum += n;
      }
      // Degree d sums to one inside [t_d, t_(n-1-d)].
      if (t >= knots[d] && t <= knots[knots.size() - 1 - d]) {
        EXPECT_NEAR(sum, 1.0, 1e-14);
      }
    }
}

// With a knot of full multiplicity inside, one difference point has a zero
// knot gap: its basis function is zero, and the derivative stays finite.
TEST(BSpline, ZeroKnotGapsContributeNothing) {
  const std::vector<double> knots = {0, 0, 0.5, 0.5, 1, 1};
  const std::vector<std::vector<double>> points = {{0, 0}, {1, 1}, {2, 1}, {4, 0}};
  CBSplineCurve curve = Curve(1, knots, points);
  double d[2], p[2];
  ASSERT_TRUE(curve.Derivative(0.25, d));
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  EXPECT_DOUBLE_EQ(d[1], 2.0);
  ASSERT_TRUE(curve.Derivative(0.75, d));
  EXPECT_DOUBLE_EQ(d[0], 4.0);
  EXPECT_DOUBLE_EQ(d[1], -2.0);
  ASSERT_TRUE(curve.Evaluate(0.5, p));
  EXPECT_DOUBLE_EQ(p[0], 2.0);  // the jump: the second half starts at P2
  EXPECT_TRUE(std::isfinite(curve.ArcLength(0.0, 1.0)));
}

TEST(BSpline, ArcLengthReusesOnlyARealPreviousEnd) {
  // A line over [-2, 0] of speed 3: a first call from -1 must not take the
  // unset cache for the derivative there.
  CBSplineCurve line = Curve(1, {-2, -2, 0, 0}, {{0, 0}, {6, 0}});
  EXPECT_DOUBLE_EQ(line.ArcLength(-1.0, 0.0), 3.0);
  EXPECT_DOUBLE_EQ(line.ArcLength(0.0, -1.0), -3.0);
  // A quarter circle-like quadratic: consecutive pieces from the cache add
  // up to the same as the pieces computed afresh.
  const std::vector<double> knots = {0, 0, 0, 1, 1, 1};
  CBSplineCurve arc = Curve(2, knots, {{1, 0}, {1, 1}, {0, 1}});
  CBSplineCurve fresh = arc;
  double chained = 0, separate = 0;
  for (int k = 0; k < 10; ++k) {
    chained += arc.ArcLength(k / 10.0, (k + 1) / 10.0);
    CBSplineCurve once = fresh;
    separate += once.ArcLength(k / 10.0, (k + 1) / 10.0);
  }
  EXPECT_NEAR(chained, separate, 1e-15);
  EXPECT_NEAR(chained, 1.6232, 1e-3);  // the parabola's length
}

TEST(BSpline, UnusableCurvesGiveZerosWithoutReadingPastTheirArrays) {
  struct Case {
    const char* name;
    int degree;
    std::vector<double> knots;
  };
  const std::vector<Case> cases = {
      {"too few knots", 2, {0, 0, 1, 1}},
      {"too many knots", 1, {0, 0, 0, 1, 1, 1, 1}},
      {"no span", 1, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBSplineCurve curve = Curve(c.degree, c.knots, {{1, 2}, {3, 4}});
    EXPECT_FALSE(curve.IsUsable());
    double p[2] = {7, 7};
    EXPECT_FALSE(curve.Evaluate(0.5, p));
    EXPECT_EQ(p[0], 0.0);
    EXPECT_FALSE(curve.Derivative(0.5, p));
    EXPECT_EQ(curve.ChordStep(0.0, 1.0), 0.0);
  }
  CBSplineCurve point = Curve(0, {0, 1}, {{5, 6}});
  double p[2];
  EXPECT_TRUE(point.Evaluate(0.3, p));
  EXPECT_EQ(p[0], 5.0);
  EXPECT_FALSE(point.Derivative(0.3, p));  // degree 0 has no derivative
}

TEST(BSpline, CopiesOwnTheirData) {
  auto original = std::make_unique<CBSplineCurve>(Curve(1, {0, 0, 1, 1}, {{0, 0}, {2, 0}}));
  CBSplineCurve copy = *original;
  original.reset();
  double p[2];
  ASSERT_TRUE(copy.Evaluate(0.25, p));
  EXPECT_DOUBLE_EQ(p[0], 0.5);
  CMatrixD a(1, 3, nullptr), b;
  b = a;
  const double v[3] = {3, 4, 12};
  EXPECT_DOUBLE_EQ(b.Norm(v), 13.0);
  EXPECT_EQ(CMatrixD().Norm(v), 0.0);
  CBasisFunction f(0, 1, 2);
  f.Coefficients(1)[0] = 2, f.Coefficients(1)[1] = 3;
  CBasisFunction g = f;
  g.Scale(2);
  EXPECT_DOUBLE_EQ(f.Value(1, 1.0), 5.0);
  EXPECT_DOUBLE_EQ(g.Value(1, 1.0), 10.0);
}

}  // namespace
