// The document's step of a value in a range: the ends, the range too
// narrow to divide, and the truncation toward zero.
#include <gtest/gtest.h>

#include "post/document/cdoc.h"

namespace {

TEST(CDocValueToStep, EndsNarrowRangesAndTruncation) {
  struct SCase {
    const char* what;
    double minimum, maximum, value;
    int32_t n, step;
  };
  const SCase cases[] = {
      {"at the maximum", 0.0, 10.0, 10.0, 1000, 1000},
      {"above the maximum", 0.0, 10.0, 11.0, 1000, 1000},
      {"at the minimum", 0.0, 10.0, 0.0, 1000, 0},
      {"below the minimum", 0.0, 10.0, -1.0, 1000, 0},
      {"middle", 0.0, 10.0, 5.0, 1000, 500},
      {"truncated", 0.0, 10.0, 0.0199, 1000, 1},
      {"negative range", -20.0, -10.0, -12.5, 100, 75},
      {"too narrow: inside maps to 0", 1e6, 1e6 + 1e-8, 1e6 + 5e-9, 10000000, 0},
      {"too narrow: the maximum still maps to n", 1e6, 1e6 + 1e-8, 1e6 + 1e-8, 10000000, 10000000},
      {"narrow but divisible", 1.0, 1.0 + 1e-9, 1.0 + 5e-10, 1000, 500},
      {"empty range", 3.0, 3.0, 3.0, 1000, 1000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CDoc::ValueToStep(c.minimum, c.maximum, c.value, c.n), c.step);
  }
}

}  // namespace
