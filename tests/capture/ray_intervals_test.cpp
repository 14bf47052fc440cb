// Solid intervals along a ray from the host's hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "capture/3c_clc4.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "hostapi/IRayService.h"
#include "support/box_mesh.h"

namespace {

constexpr int32_t kEntry = QV_RAY_HIT | QV_RAY_ENTRY;
constexpr double E = kEntry;
constexpr int32_t kExit = QV_RAY_HIT | QV_RAY_EXIT;
constexpr double X = kExit;

// Hits along x in the host's record (point, normal, t, body, flags).
std::vector<double> Hits(const std::vector<std::pair<double, double>>& points_and_flags) {
  std::vector<double> hits;
  for (const auto& [x, flags] : points_and_flags) {
    const double hit[QV_RAY_HIT_DOUBLES] = {x, 0.5, 0.5, 1.0, 0.0, 0.0, x, 0.0, flags};
    hits.insert(hits.end(), hit, hit + QV_RAY_HIT_DOUBLES);
  }
  return hits;
}

std::vector<double> Intervals(const std::vector<std::pair<double, double>>& points_and_flags) {
  const std::vector<double> hits = Hits(points_and_flags);
  std::vector<double> out(points_and_flags.size() + 1);
  const int32_t n = form_ray_intervals(hits.data(), static_cast<int32_t>(points_and_flags.size()), 0, out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

// A base mesh from -10 to 10 along x (cells of 2.5) with lines every
// 0.625 on the coordinate stack.
class RayIntervals : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 8;
    setup.box[0] = -10.0;
    setup.box[1] = 10.0;
    setup.level = 2;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
  }
  void TearDown() override { testsupport::free_box_mesh(); }
};

TEST_F(RayIntervals, OrderedAlternatingPairs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> hits;
    std::vector<double> expected;
  } cases[] = {
      {"a repeat and an exit without entry", {{1.1, E}, {3.1, X}, {3.1, E}, {5.1, X}}, {1.1, 3.1}},
      {"a final entry without an exit", {{1.1, E}, {3.1, X}, {4.1, E}}, {1.1, 3.1}},
      {"both kind bits read as an exit", {{1.1, E}, {3.1, kExit | QV_RAY_ENTRY}}, {1.1, 3.1}},
      {"neither kind bit is not valid", {{1.1, E}, {2.1, QV_RAY_HIT}, {3.1, X}}, {1.1, 3.1}},
      {"without the hit bit", {{1.1, E}, {2.1, QV_RAY_EXIT}, {3.1, X}}, {1.1, 3.1}},
      {"flags not a number", {{1.1, E}, {2.1, nan}, {2.2, inf}, {2.3, -inf}, {3.1, X}}, {1.1, 3.1}},
      {"out of order", {{3.1, X}, {1.1, E}}, {1.1, 3.1}},
      {"three leading points below the domain lose two", {{-12.1, E}, {-11.1, X}, {-10.6, E}, {1.1, X}},
       {-10.6, 1.1}},
      {"a single one below stays", {{-12.1, E}, {1.1, X}}, {-12.1, 1.1}},
      {"trailing points above likewise", {{1.1, E}, {10.5, X}, {11.1, E}, {12.1, X}}, {1.1, 10.5}},
  };
  for (const Case& c : cases) EXPECT_EQ(Intervals(c.hits), c.expected) << c.what;
}

// An end exactly on a stack line moves outwards by a tiny fraction of the
// stack step or of the gap to its neighbour, whichever is smaller; an end
// without a neighbour on its outside stays.
TEST_F(RayIntervals, EndsOnStackLinesMoveOutwards) {
  const double step = xsl.step[0];
  ASSERT_GT(step, 0.0);
  const std::vector<double> alone = Intervals({{0.0, E}, {1.25, X}});
  EXPECT_EQ(alone, (std::vector<double>{0.0, 1.25})) << "no point before the entry nor after the exit";
  const std::vector<double> inner = Intervals({{0.3, E}, {1.25, X}, {2.5, E}, {5.3, X}});
  ASSERT_EQ(inner.size(), 4u);
  EXPECT_NEAR(inner[1], 1.25 + std::min(step, 1.25) * 9.53e-07, 1e-15);
  EXPECT_GT(inner[1], 1.25);
  EXPECT_LT(inner[2], 2.5);
  EXPECT_NEAR(inner[2], 2.5 - std::min(step, 1.25) * 9.53e-07, 1e-15);
  EXPECT_EQ(inner[0], 0.3);
}

// The reference: selection sort (the smallest remaining, the first among
// equals, swapped into place) over hits the host sorted by t.
std::vector<double> SelectionSortReference(std::vector<std::pair<double, bool>> p) {
  for (size_t i = 0; i < p.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < p.size(); ++j)
      if (p[j].first < p[best].first) best = j;
    std::swap(p[i], p[best]);
  }
  std::vector<double> out;
  bool want_entry = true;
  for (size_t i = 0; i < p.size(); ++i) {
    if (i > 0 && p[i].first == p[i - 1].first) continue;
    if (p[i].second != want_entry) continue;
    out.push_back(p[i].first);
    want_entry = !want_entry;
  }
  if (out.size() % 2 == 1) out.pop_back();
  return out;
}

TEST_F(RayIntervals, StableSortAgreesWithSelectionSortOnHostOrderedHits) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> slot(0, 12), kind(0, 1), length(0, 14);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<std::pair<double, bool>> points;
    const int n = length(random);
    for (int i = 0; i < n; ++i) points.push_back({0.3 + 0.7 * slot(random), kind(random) == 0});
    std::stable_sort(points.begin(), points.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> hits;
    for (const auto& [x, entry] : points) hits.push_back({x, entry ? E : X});
    ASSERT_EQ(Intervals(hits), SelectionSortReference(points)) << "trial " << trial;
  }
}

}  // namespace
