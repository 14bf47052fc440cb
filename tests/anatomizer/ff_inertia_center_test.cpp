// Plane placement: the plane with a given normal whose measured side area
// matches a target, checked against a sampled side area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "common/anatomizer/ff_inertia_center.h"

namespace {

// The area of the box's sides where m.(x - p) >= 0, sampled at cell centres.
double sampled_side_area(const double s[3], const double m[3], const double p[3]) {
  const int n = 400;
  double area = 0;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (int hi = 0; hi < 2; ++hi) {
      int inside = 0;
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          double x[3];
          x[k] = hi * s[k];
          x[i] = (a + 0.5) * s[i] / n;
          x[j] = (b + 0.5) * s[j] / n;
          inside += m[0] * (x[0] - p[0]) + m[1] * (x[1] - p[1]) + m[2] * (x[2] - p[2]) >= 0;
        }
      }
      area += s[i] * s[j] * inside / (n * n);
    }
  }
  return area;
}

TEST(FfInertiaCenter, AxisPlaneLandsWhereTheSideAreaFits) {
  const double box[6] = {1.55e-3, 4.10e-3, 0, 1e-3, 0, 1e-3};
  const double m[3] = {-1, 0, 0};
  double p[3];
  place_plane_in_box(box, 1e-6 + 4 * 0.45e-6, m, p);
  EXPECT_NEAR(p[0], 0.45e-3, 1e-15);
}

TEST(FfInertiaCenter, ObliquePlanesMatchTheSampledArea) {
  const unsigned seed = 12345;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1), f(0.05, 0.95);
  const double s[3] = {1.0, 0.5, 2.0};
  const double box[6] = {0, s[0], 0, s[1], 0, s[2]};
  const double total = 2 * (s[0] * s[1] + s[1] * s[2] + s[0] * s[2]);
  for (int trial = 0; trial < 20; ++trial) {
    double m[3] = {u(rng), u(rng), u(rng)};
    const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    for (double& c : m) c /= len;
    const double target = f(rng) * total;
    double p[3];
    place_plane_in_box(box, target, m, p);
    EXPECT_NEAR(sampled_side_area(s, m, p), target, 0.01 * total) << "seed " << seed << " trial " << trial;
  }
}

}  // namespace
