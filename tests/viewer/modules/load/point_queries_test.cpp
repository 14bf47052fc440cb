// The point lookup that keeps its last leaf, against the plain lookup on a
// box mesh with a refined cell (leaf bounds from the descent's midpoints)
// and a layer of cells whose one cv lies beyond a wall through the cell
// centres (the answer changes inside a leaf).
#include "viewer/load/point_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "results/interp_fixture.h"
#include "viewer/modules/wall_plane.h"

namespace {

using interptest::UniformMesh;

// Coordinates along one axis that a lookup must place exactly: every base
// plane and every midpoint the descent forms (the refined cell's), each
// with its neighbours an ulp below and above, a point inside each cell,
// and points outside the domain.
std::vector<double> axis_coordinates(int n) {
  std::vector<double> x;
  auto around = [&x](double v) {
    x.push_back(std::nextafter(v, -1e300));
    x.push_back(v);
    x.push_back(std::nextafter(v, 1e300));
  };
  for (int i = 0; i <= n; ++i) around(BasePlanes[0][i]);
  for (int i = 0; i < n; ++i) {
    around(0.5 * (BasePlanes[0][i] + BasePlanes[0][i + 1]));
    x.push_back(BasePlanes[0][i] + 0.3 * (BasePlanes[0][i + 1] - BasePlanes[0][i]));
  }
  x.push_back(-1.0);
  x.push_back(10.0);
  return x;
}

TEST(CvLookupCursor, AnswersAsThePlainLookup) {
  UniformMesh mesh(5, 0.1, {{{1, 2, 3}}});
  // The cells of the layer i = 3 hold their cv on the high side of a wall
  // through their centres: a point below it is in no cv.
  walltest::WallPlane wall(3, 5);
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 5; ++k) base_brick(3, j, k)->cv[0].partial = 0;
  const std::vector<double> x = axis_coordinates(5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::array<double, 3>> points;
  // Rows along each axis through every coordinate of the others' sample
  // (a row walks from leaf to leaf over their shared planes), then the
  // same points shuffled, and a NaN among them.
  const double across[] = {BasePlanes[0][1], BasePlanes[0][3], 0.25, 0.35, 0.45};
  for (int axis = 0; axis < 3; ++axis)
    for (double a : across)
      for (double b : across)
        for (double t : x) {
          std::array<double, 3> p{};
          p[size_t(axis)] = t;
          p[size_t((axis + 1) % 3)] = a;
          p[size_t((axis + 2) % 3)] = b;
          points.push_back(p);
        }
  std::vector<std::array<double, 3>> shuffled = points;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  points.insert(points.end(), shuffled.begin(), shuffled.end());
  points.push_back({nan, 0.25, 0.25});
  points.push_back({0.25, 0.25, 0.25});
  SCvLookupCursor cursor;
  int32_t none = 0, found = 0;
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
    CV* plain = find_cv_by_point(p.data(), nullptr, nullptr);
    ASSERT_EQ(find_cv_by_cursor(&cursor, p.data()), plain);
    (plain == nullptr ? none : found) += 1;
  }
  // Both kinds of answer were met, the walled layer's empty side among them.
  EXPECT_GT(found, 0);
  EXPECT_GT(none, 0);
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 5; ++k) base_brick(3, j, k)->cv[0].partial = -1;
}

}  // namespace
