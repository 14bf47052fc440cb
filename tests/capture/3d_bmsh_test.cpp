// Base mesh lines from control planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "capture/3c_clc4.h"
#include "capture/3d_bmsh.h"
#include "capture_fixture.h"

namespace {

using cpttest::CaptureRun;

// Checks how one axis of control planes is filled with mesh lines, from the cell counts and ratios
// of its intervals to the final shift of the lines. Tests of the placement describe an axis as
// data and pass it through Place, which returns the result code, the cell total and the lines. The
// last tests call the ratio solver directly, and the step that moves already shifted lines off the
// walls of a body.
struct SAxis {
  std::vector<double> planes;
  std::vector<double> ratios;
  std::vector<uint8_t> fixed;
  std::vector<int32_t> counts;
  int32_t total;
};

struct SPlaced {
  int result;
  int32_t total;
  std::vector<double> lines;  // total + 1
};

// Takes the axis by value because the callee may rewrite the total through its pointer, while
// callers still compare with the total they requested. A refused axis leaves the lines empty, so a
// test must check the result before it indexes them.
SPlaced Place(SAxis axis) {
  std::vector<double> lines(BMSH_MAX_PLANES, 0.0);
  SPlaced out;
  out.result = make_base_mesh_axis(static_cast<int32_t>(axis.planes.size()), axis.planes.data(), axis.ratios.data(),
                                   axis.fixed.data(), &axis.total, axis.counts.data(), lines.data());
  out.total = axis.total;
  if (out.result != 0) out.lines.assign(lines.begin(), lines.begin() + axis.total + 1);
  return out;
}

using Bmsh3d = CaptureRun;

TEST_F(Bmsh3d, FreeUniformIntervalGivesEqualCells) {
  // A count of 0 goes with an interval that is not fixed; it receives all 10 requested cells, each
  // 0.2 wide.
  const SPlaced p = Place({{0.0, 2.0}, {1.0}, {0}, {0}, 10});
  ASSERT_EQ(p.result, 1);
  ASSERT_EQ(p.total, 10);
  for (int i = 0; i <= 10; ++i) EXPECT_NEAR(p.lines[i], 0.2 * i, 1e-12) << i;
  EXPECT_EQ(p.lines[10], 2.0);
}

// Five fixed cells of ratio 2 shrink by 2^(-1/4); the base mesh reader's
// shift of the x axis then gives the lines the mesh file stores.
TEST_F(Bmsh3d, FixedIntervalFollowsItsRatioAndTheShiftOfX) {
  SPlaced p = Place({{0.0, 1.0}, {2.0}, {1}, {5}, 5});
  ASSERT_EQ(p.result, 1);
  ASSERT_EQ(p.total, 5);
  // The ratio is that of the first cell to the last. Five cells have four steps between them,
  // hence the fourth root below. Both checks must come before the shift, which changes the widths.
  EXPECT_NEAR((p.lines[1] - p.lines[0]) / (p.lines[5] - p.lines[4]), 2.0, 1e-12);
  for (int i = 1; i < 5; ++i) {
    EXPECT_NEAR((p.lines[i + 1] - p.lines[i]) / (p.lines[i] - p.lines[i - 1]), std::pow(2.0, -0.25), 1e-12);
  }
  shift_interior_lines(p.lines.data(), 5, BASE_LINE_SHIFT[0]);
  const double expected[] = {0, 0.274614919160003, 0.505451347435578, 0.699560899585886, 0.862786926147070, 1};
  for (int i = 0; i <= 5; ++i) EXPECT_NEAR(p.lines[i], expected[i], 1e-14) << i;
  EXPECT_EQ(p.lines[5], 1.0);
}

TEST_F(Bmsh3d, MixedIntervalsFillTheRequestedTotal) {
  const SAxis cases[] = {
      {{0.0, 1.0, 3.0}, {1.0, 1.0}, {0, 0}, {0, 0}, 30},
      {{0.0, 1.0, 3.0, 3.5}, {2.0, 0.5, 1.0}, {0, 1, 0}, {0, 6, 0}, 40},
      {{-1.0, 0.0, 0.1, 4.0}, {1.0, 1.0, 3.0}, {0, 0, 0}, {0, 0, 0}, 100},
  };
  for (const SAxis& axis : cases) {
    SCOPED_TRACE(axis.total);
    const SPlaced p = Place(axis);
    ASSERT_GE(p.result, 1);
    // The total may fall short of the request but not exceed it in these cases, where the request
    // covers what the intervals need.
    EXPECT_LE(p.total, axis.total);
    EXPECT_EQ(p.lines.front(), axis.planes.front());
    EXPECT_EQ(p.lines.back(), axis.planes.back());
    for (int32_t i = 0; i < p.total; ++i) EXPECT_LT(p.lines[i], p.lines[i + 1]) << i;
    for (double plane : axis.planes) {
      bool found = false;
      for (double line : p.lines) found = found || std::fabs(line - plane) < 1e-12;
      EXPECT_TRUE(found) << "plane " << plane;
    }
  }
}

TEST_F(Bmsh3d, RequestedTotalIsRaisedToTheCellsTheIntervalsNeed) {
  // The fixed interval needs 4 cells and each of the two free ones at least 1, so the requested 2
  // becomes 6.
  const SPlaced p = Place({{0.0, 1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, {1, 0, 0}, {4, 0, 0}, 2});
  ASSERT_NE(p.result, 0);
  EXPECT_EQ(p.total, 6);
}

TEST_F(Bmsh3d, SingleFixedCellWithARatioIsDiagnosedAndPlaced) {
  LogToFile();
  // A single cell is both first and last, so a ratio of 2 cannot be met. The axis is still placed,
  // with an error in the log.
  const SPlaced p = Place({{0.0, 1.0}, {2.0}, {1}, {1}, 1});
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.total, 1);
  EXPECT_NE(TestLog().find("ERROR: user defined mesh settings is not satisfied in 3d_bmsh("), std::string::npos);
}

TEST_F(Bmsh3d, RefusedAxes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* id;
    SAxis axis;
    const char* message;  // null: refused without a message
  } cases[] = {
      {"total 0", {{0.0, 1.0}, {1.0}, {0}, {0}, 0}, nullptr},
      {"total 1001", {{0.0, 1.0}, {1.0}, {0}, {0}, 1001}, nullptr},
      {"one plane", {{0.0}, {}, {}, {}, 5}, nullptr},
      {"coincident", {{0.0, 1e-17, 1.0}, {1.0, 1.0}, {0, 0}, {0, 0}, 5}, "control plabes are at the same point"},
      {"zero ratio", {{0.0, 1.0}, {0.0}, {0}, {0}, 5}, "has the ratio"},
      {"NaN ratio", {{0.0, 1.0}, {nan}, {1}, {5}, 5}, "has the ratio"},
      {"fixed count 0", {{0.0, 1.0}, {1.0}, {1}, {0}, 5}, nullptr},
      {"cells over 1000", {{0.0, 1.0, 2.0}, {1.0, 1.0}, {1, 0}, {1000, 0}, 5}, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case starts with a new log file, or a message from an earlier case would spoil the
    // check for an empty log.
    slv_log_reset();
    std::filesystem::remove(Path("test.log"));
    LogToFile();
    EXPECT_EQ(Place(c.axis).result, 0);
    if (c.message) {
      EXPECT_NE(TestLog().find(c.message), std::string::npos);
    } else {
      EXPECT_EQ(TestLog(), "");
    }
  }
  // One plane more than the 1001 that bound the largest allowed count of 1000 cells.
  std::vector<double> planes(1002);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<double>(i);
  EXPECT_EQ(Place({planes, std::vector<double>(1001, 1.0), std::vector<uint8_t>(1001, 0),
                   std::vector<int32_t>(1001, 0), 10})
                .result,
            0);
}

// The solver finds q such that 1 + q + q^2 and so on, over the given number of terms, equals the
// given sum: three terms and 7 give 2, from 1 + 2 + 4.
TEST_F(Bmsh3d, ProgressionRatio) {
  EXPECT_EQ(solve_progression_ratio(4, 4.0), 1.0);
  // One term sums to 1 whatever the ratio, so 17 cannot be reached and the result is 1.
  EXPECT_EQ(solve_progression_ratio(1, 17.0), 1.0);
  EXPECT_NEAR(solve_progression_ratio(3, 7.0), 2.0, 1e-6);
  EXPECT_NEAR(solve_progression_ratio(5, 1.9375), 0.5, 1e-6);  // 1 + 1/2 + 1/4 + 1/8 + 1/16
}

// Two triangles of a square in the plane y = at, seen from outside their
// body along +y (normal +y, the body below) or along -y (the body above);
// with a tilt its far corner leaves the plane.
std::vector<double> SquareAcrossY(double at, bool bodyBelow, double tilt = 0.0) {
  // Only c is tilted, but both triangles use it, so neither stays across the axis.
  const double a[3] = {0, at, 0}, b[3] = {1, at, 0}, c[3] = {1, at + tilt, 1}, d[3] = {0, at, 1};
  // Counter-clockwise seen from +y: a, d, c then a, c, b.
  const double* order[6] = {a, d, c, a, c, b};
  std::vector<double> t;
  for (int k = 0; k < 6; ++k) {
    // Reading the six corners backwards reverses the winding of both triangles and so turns their
    // normals to -y.
    const double* v = bodyBelow ? order[k] : order[5 - k];
    t.insert(t.end(), v, v + 3);
  }
  return t;
}

// Lines 0, 1, 2, 3 mm shifted as the base mesh is: a wall on a nominal
// line pulls that line a shift's width to its body's side, so that no
// sliver of fluid is left between the wall and the line.
TEST(BaseLinesBesideWalls, LineOnAWallGoesToTheWallsSolidSide) {
  struct SCase {
    const char* name;
    std::vector<double> triangles;
    int line;          // the line that moves, -1 for none
    double expected;   // its new place
  };
  // The shift is a fraction of the cell width, here 1 mm.
  const double shift = BASE_LINE_SHIFT[1] * 1e-3;
  std::vector<double> both = SquareAcrossY(1e-3, true);
  const std::vector<double> above = SquareAcrossY(1e-3, false);
  both.insert(both.end(), above.begin(), above.end());
  const SCase cases[] = {
      {"body below the wall", SquareAcrossY(1e-3, true), 1, 1e-3 - shift},
      {"body below, the line on the fluid side", SquareAcrossY(2e-3 + 0.5 * shift, true), 2, 2e-3 - 0.5 * shift},
      {"body above: the shift keeps the line in it", SquareAcrossY(2e-3, false), -1, 0},
      {"wall between two lines", SquareAcrossY(1.5e-3, true), -1, 0},
      {"bodies on both sides", both, -1, 0},
      {"face not across the axis", SquareAcrossY(1e-3, true, 1e-4), -1, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double nominal[4] = {0, 1e-3, 2e-3, 3e-3};
    double lines[4] = {0, 1e-3, 2e-3, 3e-3};
    shift_interior_lines(lines, 3, BASE_LINE_SHIFT[1]);
    // Copied after the shift, so that the lines expected to stay can be compared exactly.
    double before[4];
    std::copy(lines, lines + 4, before);
    keep_lines_off_wall_planes(lines, nominal, 3, c.triangles.data(), static_cast<int32_t>(c.triangles.size() / 9), 1);
    for (int i = 0; i < 4; ++i) {
      if (i == c.line)
        EXPECT_NEAR(lines[i], c.expected, 1e-3 * shift) << i;
      else
        EXPECT_EQ(lines[i], before[i]) << i;
    }
  }
}

}  // namespace
