// The arithmetic of a generated span: rotation steps and their key times,
// the rotation of one step, and where the results files fall in the span.
#include <cmath>
#include <cstdlib>

#include "post/export/CAnimKeyGenerator.h"
#include "post/geometry/VectorMath.h"

namespace {

constexpr double kDegreesPerTurn = 360.0;
constexpr double kStepsPerDegree = 0.008333333333333333;  // one step per 120 degrees
constexpr double kRadiansPerDegree = 0.0174532925;

int32_t RoundHalfUp(double value) { return static_cast<int32_t>(std::floor(value + 0.5)); }

}  // namespace

int32_t RotationStepCount(double turns) {
  return static_cast<int32_t>(std::lround(std::ceil(turns * kDegreesPerTurn * kStepsPerDegree)));
}

std::vector<int32_t> RotationKeyTimes(int32_t duration, int32_t start, int32_t steps) {
  std::vector<int32_t> times{start};
  if (steps < 1) return times;
  const double stepTime = (static_cast<double>(duration) - start) / steps;
  for (int32_t i = 1; i <= steps; ++i) times.push_back(start + RoundHalfUp(i * stepTime));
  return times;
}

void RotationStepMatrix(int32_t axis, bool positive, double turns, int32_t steps, double s[9]) {
  double direction[3] = {0.0, 0.0, 0.0};
  direction[axis >= 0 && axis <= 2 ? axis : 1] = positive ? 1.0 : -1.0;
  const double degrees = turns * kDegreesPerTurn;
  const double angle = (steps > 0 ? degrees / steps : 0.0) * kRadiansPerDegree;
  double r[9];
  RotationMatrixAxisAngle(direction, angle, r);
  TransposeCopy(r, 3, s);
}

std::vector<int32_t> ResultsFileOrder(int32_t first, int32_t last) {
  std::vector<int32_t> order;
  const int32_t step = last < first ? -1 : 1;
  for (int32_t index = first;; index += step) {
    order.push_back(index);
    if (index == last) break;
  }
  return order;
}

std::vector<double> ResultsFractions(const std::vector<SResultsFileEntry>& files,
                                     const std::vector<int32_t>& order, int32_t spacing, int32_t spacingValue) {
  const size_t n = order.size();
  std::vector<double> fractions(n, 0.0);
  if (n < 2) return fractions;
  auto value = [&](int32_t index) {
    const SResultsFileEntry& entry = files.at(static_cast<size_t>(index));
    return spacingValue == 0 ? entry.time : static_cast<double>(entry.iteration);
  };
  const double range = spacing == 0 ? 0.0 : value(order.back()) - value(order.front());
  for (size_t i = 0; i < n; ++i) {
    // Evenly by count; also when the first and last file share their time
    // or iteration, where the ratio has no value.
    if (spacing == 0 || range == 0.0)
      fractions[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    else
      fractions[i] = (value(order[i]) - value(order.front())) / range;
  }
  return fractions;
}

int32_t ResultsKeyTime(int32_t duration, int32_t n, double f) {
  if (n < 1) return 0;
  return RoundHalfUp(static_cast<double>(duration) * (n - 1) * f / n);
}
