// Equation goals: formulas over the other goals' values.
#include "solver/core/models/sw_goal_equations.h"

#include <gtest/gtest.h>

#include "common/formula/c_calc_parser.h"
#include "solver/core/goals_fixture.h"

namespace {

using goaltest::GoalsTest;
using goaltest::user_goal;

// Two plain goals, A and B, take their values from the fake evaluation, and equation() adds a
// third, E, computed from them. step() runs one iteration and returns E, which stands at index 2
// after A and B.
class EquationGoals : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    I_arr[88] = 1;
    ProjectGoals[0] = {user_goal(L"A", L"a", 0), user_goal(L"B", L"b", 0)};
    GoalEvaluation = goaltest::fake_evaluation;
  }
  void equation(const std::wstring& expression) {
    SProjectGoal e = user_goal(L"E", L"e", -1);
    e.expression = expression;
    ProjectGoals[3] = {e};
    ASSERT_EQ(init_goals(100), 1);
  }
  double step(int32_t iteration, double a, double b) {
    GoalRun.iteration = iteration;
    // The third value is 0.0, so a nonzero result for E has to come from its formula.
    goaltest::NextValues = {a, b, 0.0};
    goals_step(0);
    return SolverGoals.goals[2].value;
  }
};

TEST_F(EquationGoals, ComputedFromTheOtherGoalsEveryIteration) {
  equation(L"{a}*2+{b}");
  EXPECT_DOUBLE_EQ(step(1, 3.0, 1.0), 7.0);
  EXPECT_DOUBLE_EQ(step(2, 1.0, 1.0), 3.0);
}

TEST_F(EquationGoals, BindingsOutliveHistoryGrowth) {
  equation(L"{a}-{b}");
  const int32_t capacity = SolverGoals.capacity;
  // Fills the initial history to its capacity, which must make it grow; the step after that shows
  // the formula still reads current values, 10 - 4 = 6.
  for (int32_t it = 1; it <= capacity; ++it) step(it, it, 1.0);
  ASSERT_GT(SolverGoals.capacity, capacity);
  EXPECT_DOUBLE_EQ(step(capacity + 1, 10.0, 4.0), 6.0);
}

TEST_F(EquationGoals, AnOpenBraceIsAnError) {
  // The bad formula does not stop init_goals, which still returns 1; the goal's value stays 0.
  equation(L"{a*2");
  EXPECT_NE(log().find("ERROR: equation goal E: a \"{\" is not closed\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(step(1, 3.0, 1.0), 0.0);
}

TEST_F(EquationGoals, NamesAreUnboundWhenTheGoalsGo) {
  equation(L"{a}");
  // The name is bound as the goal's identifier in braces: "a" becomes "{a}".
  EXPECT_EQ(FormulaNameTable.count(L"{a}"), 1u);
  free_goals();
  EXPECT_EQ(FormulaNameTable.count(L"{a}"), 0u);
}

}  // namespace
