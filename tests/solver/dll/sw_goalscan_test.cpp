// Goal accumulators and finishers of the evaluation pass.
#include "solver/dll/sw_goalscan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/goals_fixture.h"

namespace {

// The point and the vector keep the defaults of SGoalElement, so a test sets just the ones its
// accumulator reads. The default mass flux of 0 makes a surface element weightless in a mass mean.
SGoalElement element(double measure, double mass_flux = 0.0, double density = 1.0) {
  SGoalElement e;
  e.measure = measure;
  e.mass_flux = mass_flux;
  e.density = density;
  return e;
}

// Identity axes let a vector's components come out unchanged. A test of rotated axes overwrites
// them.
SGoalRecord goal(int32_t type, int32_t value_kind, int32_t goal_class = 0) {
  SGoalRecord g;
  g.type = type;
  g.value_kind = value_kind;
  g.goal_class = goal_class;
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(identity, identity + 9, g.axes);
  return g;
}

TEST(GoalFinishers, MeanMinimumMaximumAndMassMeanOfOneRegion) {
  struct Case {
    int32_t value_kind;
    double expected;
  };
  // Values 2 and 4 on volumes 1 and 3, densities 1 and 0.5 (masses 1 and 1.5).
  for (const Case& c : std::vector<Case>{{0, 3.5}, {1, 2.0}, {100, 4.0}, {1000, 3.2}}) {
    // Each case needs a fresh record, since the accumulators add up in it. The volume mean is (2 *
    // 1 + 4 * 3) / 4 = 3.5, the mass mean (2 * 1 + 4 * 1.5) / 2.5 = 3.2.
    SGoalRecord g = goal(0, c.value_kind);
    SGoalElement a = element(1.0, 0.0, 1.0), b = element(3.0, 0.0, 0.5);
    acc_volume_mean(&g, &a, 2.0);
    acc_volume_mean(&g, &b, 4.0);
    finish_mean(&g);
    EXPECT_DOUBLE_EQ(g.value, c.expected) << c.value_kind;
    EXPECT_EQ(g.invalid, 0);
  }
}

TEST(GoalFinishers, EmptyRegionsAndMasslessFacesAreInvalid) {
  // No element reaches this record, so there is no minimum to report.
  SGoalRecord minimum = goal(0, 1);
  finish_mean(&minimum);
  EXPECT_EQ(minimum.invalid, 1);
  // Faces without mass flux: the bulk mean is invalid and reports the plain mean.
  SGoalRecord bulk = goal(0, 1000, 1);
  SGoalElement a = element(1.0), b = element(1.0);
  acc_surface_mean(&bulk, &a, 1.0);
  acc_surface_mean(&bulk, &b, 3.0);
  finish_mean(&bulk);
  EXPECT_EQ(bulk.invalid, 1);
  EXPECT_DOUBLE_EQ(bulk.value, 2.0);
  SGoalRecord maximum = goal(0, 100);
  // Three equal values must leave 7.5, not a sum of 22.5.
  for (int k = 0; k < 3; ++k) acc_volume_mean(&maximum, &a, 7.5);
  finish_mean(&maximum);
  EXPECT_DOUBLE_EQ(maximum.value, 7.5);
}

TEST(GoalFinishers, VectorGoalsReportMagnitudeOrComponents) {
  struct Case {
    int32_t type;
    double expected;
  };
  // The vector (6, 8, 0) times the area 0.5 gives (3, 4, 0), whose magnitude is 5; types 8 to 10
  // pick its components.
  for (const Case& c : std::vector<Case>{{7, 5.0}, {8, 3.0}, {9, 4.0}, {10, 0.0}}) {
    SGoalRecord g = goal(c.type, 0, 1);
    SGoalElement e = element(0.5);
    e.vector[0] = 6.0, e.vector[1] = 8.0;
    acc_vector_integral(&g, &e, 0.0);
    finish_vector(&g);
    EXPECT_DOUBLE_EQ(g.value, c.expected) << c.type;
  }
  SGoalRecord none = goal(7, 0, 1);
  finish_vector(&none);
  EXPECT_EQ(none.invalid, 1);
}

TEST(GoalFinishers, MomentAboutTheGoalsOrigin) {
  SGoalRecord g = goal(23, 0, 1);
  g.origin[0] = 1.0;
  // The arm is the point less the origin, 3 - 1 = 2 along x, and the vector is scaled by the area
  // 2.
  SGoalElement e = element(2.0);
  e.point[0] = 3.0;
  e.vector[1] = 1.0;
  acc_moment_integral(&g, &e, 0.0);
  finish_integral(&g);
  // (2, 0, 0) x (0, 2, 0) = (0, 0, 4).
  EXPECT_DOUBLE_EQ(g.value, 4.0);
}

TEST(GoalFinishers, ProjectedComponentInTheGoalsAxes) {
  SGoalRecord g = goal(45, 0, 1);
  // Here a1 = 1 and a4 = a7 = 0. With identity axes the same component would be 5.
  const double rotated[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  std::copy(rotated, rotated + 9, g.axes);
  SGoalElement e = element(1.0, 1.0);
  e.vector[0] = 2.0, e.vector[1] = 5.0;
  // The result must come from the element's vector, so the value 99 must not show in it.
  acc_projected_surface(&g, &e, 99.0);
  finish_mean(&g);
  // Component 1 = vx a1 + vy a4 + vz a7 = 2.
  EXPECT_DOUBLE_EQ(g.value, 2.0);
}

using goaltest::GoalsTest;

TEST_F(GoalsTest, CallbacksFollowTypeAndClass) {
  I_arr[88] = 1;
  // The records follow the lists in order, 0 and 1 from the first and 2 and 3 from the second;
  // record 4 is added by init_goals itself.
  ProjectGoals[0] = {goaltest::user_goal(L"g", L"{g}", 0), goaltest::user_goal(L"none", L"{n}", 25)};
  ProjectGoals[1] = {goaltest::user_goal(L"s", L"{s}", 0), goaltest::user_goal(L"t", L"{t}", 11)};
  ASSERT_EQ(init_goals(100), 1);
  const auto& g = SolverGoals.goals;
  EXPECT_EQ(g[0].accumulate, &acc_volume_mean);
  EXPECT_EQ(g[0].finish, &finish_mean);
  EXPECT_EQ(g[1].accumulate, nullptr);
  EXPECT_EQ(g[1].finish, nullptr);
  EXPECT_EQ(g[2].accumulate, &acc_surface_mean);
  EXPECT_EQ(g[3].accumulate, &acc_surface_mean);
  EXPECT_EQ(g[4].finish, &finish_time_per_cell);
  GoalFinishInputs.time_increment = 2.0;
  GoalFinishInputs.no_flow_cells = 4;
  clear_goal_accumulators();
  finish_goals();
  // 2.0 / 4 cells = 0.5. Goal 0 got no element and turns invalid, while goal 1 has no finisher and
  // stays as cleared.
  EXPECT_DOUBLE_EQ(g[4].value, 0.5);
  EXPECT_EQ(g[0].invalid, 1);
  EXPECT_EQ(g[1].invalid, 0);
  // The inputs are global, so they are reset for the tests that follow.
  GoalFinishInputs = SGoalFinishInputs{};
}

}  // namespace
