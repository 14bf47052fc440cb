// The arithmetic of a generated span: how many rotation steps a number of
// turns takes and when their view keys fall, the rotation of one step,
// and where results files start in the span (evenly, by time, by
// iteration, in either order).
#include <gtest/gtest.h>

#include <cmath>

#include "post/export/CAnimKeyGenerator.h"

namespace qvtest {
namespace {

struct SStepCase {
  double turns;
  int32_t steps;
  double stepDegrees;
};

TEST(KeyGeneratorMath, RotationStepsAreAtMost120Degrees) {
  const SStepCase cases[] = {{1.0, 3, 120.0}, {1.5, 5, 108.0}, {2.0, 6, 120.0}, {1.2, 4, 108.0}, {3.0, 9, 120.0}};
  for (const SStepCase& c : cases) {
    SCOPED_TRACE(c.turns);
    const int32_t steps = RotationStepCount(c.turns);
    EXPECT_EQ(steps, c.steps);
    EXPECT_NEAR(c.turns * 360.0 / steps, c.stepDegrees, 1e-9);
  }
}

TEST(KeyGeneratorMath, RotationKeysRunFromTheStartToTheEndOfTheSpan) {
  EXPECT_EQ(RotationKeyTimes(10000, 1000, 3), (std::vector<int32_t>{1000, 4000, 7000, 10000}));
  EXPECT_EQ(RotationKeyTimes(10000, 0, 3), (std::vector<int32_t>{0, 3333, 6667, 10000}));
  // 5 steps of 1000 / 5 = 200 ms; the last key lands on the duration.
  EXPECT_EQ(RotationKeyTimes(1000, 0, 5), (std::vector<int32_t>{0, 200, 400, 600, 800, 1000}));
  EXPECT_EQ(RotationKeyTimes(5000, 4999, 6).back(), 5000);
}

// One step's matrix applied three times to a point turns it a full turn;
// applied once it turns it 120 degrees in the sense asked for.
TEST(KeyGeneratorMath, ARotationStepTurnsAboutTheAxisInItsSense) {
  auto apply = [](const double s[9], const double p[3], double out[3]) {
    // A key's rotation is S times the one before: a model point p (a row
    // vector) goes to p·S first.
    for (int j = 0; j < 3; ++j) out[j] = p[0] * s[j] + p[1] * s[3 + j] + p[2] * s[6 + j];
  };
  double s[9];
  RotationStepMatrix(2, true, 1.0, 3, s);
  const double x[3] = {1.0, 0.0, 0.0};
  double once[3];
  apply(s, x, once);
  // p·S with S the transpose of R is R p: +120 degrees about z.
  EXPECT_NEAR(once[0], std::cos(2.0943951), 1e-6);
  EXPECT_NEAR(once[1], std::sin(2.0943951), 1e-6);
  EXPECT_NEAR(once[2], 0.0, 1e-12);
  double negative[9];
  RotationStepMatrix(2, false, 1.0, 3, negative);
  apply(negative, x, once);
  EXPECT_NEAR(once[1], -std::sin(2.0943951), 1e-6);
  // The axis stays where it is.
  RotationStepMatrix(0, true, 1.5, 5, s);
  apply(s, x, once);
  EXPECT_NEAR(once[0], 1.0, 1e-12);
  EXPECT_NEAR(once[1], 0.0, 1e-12);
}

TEST(KeyGeneratorMath, ResultsFilesRunFromFirstTowardsLast) {
  EXPECT_EQ(ResultsFileOrder(0, 4), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ResultsFileOrder(3, 1), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(ResultsFileOrder(2, 2), (std::vector<int32_t>{2}));
}

TEST(KeyGeneratorMath, FiveFilesEvenlySpacedStartEveryFifthOfTheSpan) {
  const std::vector<SResultsFileEntry> files(5);
  const std::vector<double> f = ResultsFractions(files, ResultsFileOrder(0, 4), 0, 0);
  std::vector<int32_t> times;
  for (double fraction : f) times.push_back(ResultsKeyTime(10000, 5, fraction));
  EXPECT_EQ(times, (std::vector<int32_t>{0, 2000, 4000, 6000, 8000}));
}

struct SSpacingCase {
  const char* what;
  int32_t spacing, spacingValue;
  std::vector<int32_t> order;
  std::vector<double> fractions;
};

TEST(KeyGeneratorMath, FilesAreSpacedByTheirTimesOrIterations) {
  // times 0, 1, 4, 10; iterations 10, 20, 70, 110
  const std::vector<SResultsFileEntry> files{{0.0, 10}, {1.0, 20}, {4.0, 70}, {10.0, 110}};
  const SSpacingCase cases[] = {
      {"evenly", 0, 1, {0, 1, 2, 3}, {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}},
      {"by time", 1, 0, {0, 1, 2, 3}, {0.0, 0.1, 0.4, 1.0}},
      {"by iteration", 2, 1, {0, 1, 2, 3}, {0.0, 0.1, 0.6, 1.0}},
      {"by time, reversed", 1, 0, {3, 2, 1}, {0.0, 6.0 / 9.0, 1.0}},
      {"one file", 1, 0, {2}, {0.0}},
  };
  for (const SSpacingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> f = ResultsFractions(files, c.order, c.spacing, c.spacingValue);
    ASSERT_EQ(f.size(), c.fractions.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(f[i], c.fractions[i], 1e-12);
  }
}

// Files whose first and last share their time have no ratio to spread by:
// they are spread by count rather than at undefined times.
TEST(KeyGeneratorMath, FilesOfOneTimeAreSpreadByCount) {
  const std::vector<SResultsFileEntry> files{{2.0, 5}, {2.0, 5}, {2.0, 5}};
  const std::vector<double> f = ResultsFractions(files, ResultsFileOrder(0, 2), 1, 0);
  EXPECT_EQ(f, (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_EQ(ResultsKeyTime(9000, 3, f[2]), 6000);
}

}  // namespace
}  // namespace qvtest
