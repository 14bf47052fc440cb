// Automatic criteria measured against the goal's own scale, goals that the
// run does not change, and the travels of a closed domain.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "solver/core/goals_fixture.h"
#include "solver/core/models/radiation/v_radiation_data.h"

namespace {

using goaltest::GoalsTest;
using goaltest::user_goal;

// Where no domain statistic scales a goal, its criterion follows the goal:
// a heat flow of 3.5 mW no longer meets a criterion of 5 mW at once.
TEST_F(GoalsTest, ScaleCriteriaWithoutDomainStatisticsFollowTheGoal) {
  struct Case {
    const char* id;
    int32_t type;
    double sum_value_weight, abs_power, expected;
  } cases[] = {
      {"6 small heat flow", 6, 0.0035, 0, 0.005 * 0.1 * 0.0035},
      {"6 large heat flow", 6, -100.0, 0, 0.005 * 0.1 * 100.0},
      {"3 small mass flow", 3, 0.002, 0, 0.01 * 0.002},
      {"16 small volume flow", 16, 1e-5, 0, 0.01 * 1e-5},
      {"15 small species flow", 15, 1e-5, 0, 0.01 * 1e-5},
      {"32 little radiation", 32, 0, 0.05, 0.01 * 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SGoalRecord goal;
    goal.type = c.type;
    goal.sum_weight = 1.0;
    goal.sum_value_weight = c.sum_value_weight;
    RadSolver.absPower = c.abs_power;
    EXPECT_NEAR(scale_criterion(&goal), c.expected, 1e-12 * c.expected);
  }
  RadSolver.absPower = 0.0;
}

// The heat flux statistics of the domain still set the level when they
// give less than the goal's own tenth.
TEST_F(GoalsTest, DomainHeatFluxesStillScaleAHeatFlowGoal) {
  GoalDomainStats[{215, 0}] = SDomainStats{0, 0, 400.0};
  GoalDomainStats[{216, 0}] = SDomainStats{0, 0, 300.0};
  GoalDomainStats[{129, 0}] = SDomainStats{0, 0, 0, 2.0};
  SGoalRecord goal;
  goal.type = 6;
  goal.sum_weight = 4.0;
  goal.sum_value_weight = 1000.0;
  EXPECT_NEAR(scale_criterion(&goal), 0.005 * 10.0, 1e-12);
}

class RelativeCriterion : public GoalsTest {
 protected:
  // One goal of the type through six rows, the first travel ending at row
  // 4, with the values given; the criterion of every row.
  std::vector<double> Run(int32_t type, const std::vector<double>& values, const SDomainStats* pressure = nullptr) {
    I_arr[88] = 1;
    ProjectGoals[0] = {user_goal(L"G", L"{g}", type)};
    EXPECT_EQ(init_goals(100), 1);
    if (pressure != nullptr) GoalDomainStats[{0, 0}] = *pressure;
    GoalRun.cells = 4000;
    SGoalsData& d = SolverGoals;
    std::vector<double> criteria;
    for (int32_t r = 0; r < static_cast<int32_t>(values.size()); ++r) {
      d.n_rows = r;
      d.Iterations[r] = 3 + r;
      d.Volumes[r] = 0.25 * r;
      d.goals[0].value = values[r];
      goal_window_statistics(&d.goals[0]);
      auto_criterion(&d.goals[0]);
      criteria.push_back(d.goals[0].criterion);
    }
    return criteria;
  }
};

// A force that swung from 5 to 9 while the run started: 15 % of that swing
// would let it stop while it still moves by a tenth of itself.
TEST_F(RelativeCriterion, TheStartingSpreadIsHeldToAThousandthOfATotal) {
  const std::vector<double> c = Run(7, {5.0, 3.0, 9.0, 7.0, 6.0, 6.5});
  EXPECT_EQ(c[3], 0.0);
  EXPECT_NEAR(c[4], 1e-3 * 6.0, 1e-15);
  EXPECT_NEAR(c[5], 1e-3 * 6.5, 1e-15);
}

TEST_F(RelativeCriterion, ASmallerSpreadCriterionStays) {
  const std::vector<double> c = Run(7, {1000.0, 1000.002, 1000.001, 1000.002, 1000.0015, 1000.0});
  EXPECT_NEAR(c[4], 0.15 * 0.002, 1e-12);
}

// A mean pressure is scaled by the range of the pressure over the domain,
// not by its level: the floor of a hundred-millionth of 101325 Pa would be
// 1 mPa, more than the goal moves in a slow flow.
TEST_F(RelativeCriterion, AMeanIsScaledByItsParametersRangeOverTheDomain) {
  const SDomainStats pressure{101325.0, 101325.5};
  const std::vector<double> c = Run(0, {101326.0, 101325.4, 101325.2, 101325.16, 101325.158, 101325.157}, &pressure);
  EXPECT_NEAR(c[4], 1e-3 * 0.5, 1e-12);
  // Without a range the millionth of the level stands in for it.
  GoalDomainStats[{0, 0}] = SDomainStats{101325.0, 101325.0};
  EXPECT_NEAR(goal_scale(&SolverGoals.goals[0]), 1e-6 * 101325.0, 1e-9);
}

// A goal whose value the run does not change (a temperature in an
// isothermal run) converges by travels alone; the run waits for the
// flow's own goals.
class UnchangedGoal : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    ProjectGoals[0] = {user_goal(L"G", L"{g}", 1)};
    ASSERT_EQ(init_goals(100), 1);
    set_flag(2, 0);  // the goals condition
    Travels = 2.0;
    GoalRun.iteration = 80;
  }
  // Rows of the user goal's values; the service goals all at the given
  // share of their criterion.
  int32_t Finish(const std::vector<double>& values, double service_share) {
    SGoalsData& d = SolverGoals;
    for (size_t r = 0; r < values.size(); ++r) d.goals[0].goals_Values[r] = values[r];
    d.n_rows = static_cast<int32_t>(values.size()) - 1;
    for (SGoalRecord& g : d.goals) {
      g.converge_travels = 1.0;
      g.criterion = 1.0;
      g.delta = g.service ? service_share : 0.0;
    }
    return finishing_test(1);
  }
};

TEST_F(UnchangedGoal, WaitsForTheFlowsOwnGoals) {
  const std::vector<double> still = {293.2, 293.2 + 1e-8, 293.2 - 1e-8, 293.2};
  EXPECT_EQ(Finish(still, 4.0), 0);
  EXPECT_EQ(SolverGoals.progress, 250);
  EXPECT_EQ(Finish(still, 0.5), FINISH_GOALS);
}

TEST_F(UnchangedGoal, AGoalThatMovedNeedsOnlyItsOwnCriterion) {
  EXPECT_EQ(Finish({290.0, 292.0, 293.0, 293.2}, 4.0), FINISH_GOALS);
}

// An outlet's fixed pressure beside an inlet's pressure that settles: the
// moving goal decides, as it would alone.
TEST_F(UnchangedGoal, AStillGoalBesideAMovingOneWaitsForNoOtherGoals) {
  ProjectGoals[0] = {user_goal(L"Inlet", L"{i}", 1), user_goal(L"Outlet", L"{o}", 1)};
  ASSERT_EQ(init_goals(100), 1);
  set_flag(2, 0);
  Travels = 2.0;
  GoalRun.iteration = 80;
  SGoalsData& d = SolverGoals;
  const std::vector<double> inlet = {290.0, 292.0, 293.0, 293.2}, outlet(4, 101325.0);
  for (size_t r = 0; r < inlet.size(); ++r) {
    d.goals[0].goals_Values[r] = inlet[r];
    d.goals[1].goals_Values[r] = outlet[r];
  }
  d.n_rows = 3;
  for (SGoalRecord& g : d.goals) {
    g.converge_travels = 1.0;
    g.criterion = 1.0;
    g.delta = g.service ? 4.0 : 0.0;
  }
  EXPECT_EQ(finishing_test(1), FINISH_GOALS);
}

TEST_F(GoalsTest, GoalUnchangedMeansWithinAMillionthOfItsValue) {
  ProjectGoals[0] = {user_goal(L"G", L"{g}", 1)};
  ASSERT_EQ(init_goals(100), 1);
  SGoalRecord& g = SolverGoals.goals[0];
  SolverGoals.n_rows = 2;
  g.goals_Values[0] = g.goals_Values[1] = 300.0;
  g.goals_Values[2] = 300.0 + 2e-4;
  EXPECT_TRUE(goal_unchanged(g));
  g.goals_Values[2] = 300.0 + 4e-4;
  EXPECT_FALSE(goal_unchanged(g));
  g.goals_Values[0] = g.goals_Values[1] = g.goals_Values[2] = 0.0;
  EXPECT_TRUE(goal_unchanged(g));
}

// A closed domain has no through-flow: a travel is the time the run's own
// flow takes to cross it, 2 iterations per cell along its longest extent.
class ClosedDomainTravels : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    g_pProjectData = new ProjectData();
    g_pProjectData->boundaryConditions.Create(1);
    g_pProjectData->boundaryConditions[0].bcKind = 300;
    GoalRun.base_cells[0] = GoalRun.base_cells[1] = 83;
    GoalRun.base_cells[2] = 1;
    GoalRun.cells = 83 * 83;
    Travels = 1.0;
  }
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    Periodic[0] = 0;
    GoalsTest::TearDown();
  }
};

TEST_F(ClosedDomainTravels, TakeTwoIterationsPerCellAcrossTheDomain) {
  EXPECT_TRUE(closed_domain());
  EXPECT_NEAR(next_travels() - 1.0, 1.0 / 166.0, 1e-12);
  // Refinement beyond the base cells: the cube root of the cell count.
  GoalRun.cells = 200 * 200 * 200;
  EXPECT_NEAR(next_travels() - 1.0, 1.0 / 400.0, 1e-9);
}

TEST_F(ClosedDomainTravels, ThroughFlowKeepsTheCubeRootOfTheCellCount) {
  struct Case {
    const char* id;
    int32_t kind, periodic;
    double external;
  } cases[] = {{"an inlet", 2, 0, 0.0}, {"a pressure opening", 201, 0, 0.0}, {"periodic sides", 300, 1, 0.0},
               {"an external flow", 300, 0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    g_pProjectData->boundaryConditions[0].bcKind = c.kind;
    Periodic[0] = c.periodic;
    a_arr[114] = c.external;
    EXPECT_FALSE(closed_domain());
    EXPECT_NEAR(next_travels() - 1.0, 1.0 / 40.0, 1e-12);
  }
}

TEST_F(ClosedDomainTravels, AProjectWithAFanIsNotClosed) {
  g_pProjectData->fans.Create(1);
  EXPECT_FALSE(closed_domain());
}

}  // namespace
