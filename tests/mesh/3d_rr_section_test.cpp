// The section point and side-crossing records of the curve fit.
#include "common/mesh/3d_rr_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks that two section points are equal when each coordinate differs by at most 1e-12,
// whichever point asks, and that a NaN makes them unequal.
TEST(RrSection, PointsAreEqualWithinOneTrillionthPerCoordinate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Neighbouring doubles lie about 1.8e-12 apart near 10000, beyond the tolerance, but about
  // 1.1e-13 apart near 1000, within it.
  struct Case {
    const char* id;
    SSectionPoint p, q;
    bool equal;
  } cases[] = {
      {"1e-12 apart on x", {0, 0}, {1e-12, 0}, true},
      {"2e-12 apart on y", {0, 0}, {0, 2e-12}, false},
      {"half a tolerance each way", {1, 1}, {1 + 5e-13, 1 - 5e-13}, true},
      {"adjacent doubles near 10000", {10000, 0}, {std::nextafter(10000.0, 2e4), 0}, false},
      {"adjacent doubles near 1000", {1000, 0}, {std::nextafter(1000.0, 2e3), 0}, true},
      {"not a number on x", {nan, 0}, {5, 0}, false},
      {"not a number on y of the other", {0, 0}, {0, nan}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.p.IsEqual(c.q), c.equal);
    EXPECT_EQ(c.q.IsEqual(c.p), c.equal);
  }
}

}  // namespace
