// Travels and the refinement, saving and freezing schedules.
#include "solver/core/models/sw_schedules.h"

#include <gtest/gtest.h>

#include "solver/core/goals_fixture.h"

namespace {

using goaltest::GoalsTest;

TEST_F(GoalsTest, TravelsAdvanceByMeshSizeAndMode) {
  struct Case {
    int32_t cells, transient, special, problem_type;
    double expected;
  };
  // 8000 cells: cube root 20, so 1 / max(2 x 20, 40) = 0.025 per iteration.
  const std::vector<Case> cases = {{8000, 0, 0, 0, 0.025},
                                   {1000, 0, 0, 0, 1.0 / 40.0},
                                   {1000000, 0, 0, 0, 1.0 / 200.0},
                                   {1000000, 1, 0, 0, 1.0 / 500.0},
                                   {1000000, 0, 1, 1, 0.04 / 200.0},
                                   {1000000, 0, 1, 0, 0.2 / 200.0}};
  for (const Case& c : cases) {
    GoalRun.cells = c.cells;
    I_arr[99] = GoalRun.transient = c.transient;
    a_arr[277] = 1.0;
    GoalRun.special_fluid = c.special;
    GoalRun.problem_type = c.problem_type;
    Travels = 1.0;
    EXPECT_NEAR(next_travels() - 1.0, c.expected, 1e-9) << c.cells << " " << c.transient;
  }
  I_arr[88] = 1;
  EXPECT_DOUBLE_EQ(next_travels(), 1.025);
  GoalRun.radiation = 1;
  EXPECT_DOUBLE_EQ(next_travels(), 1.0 + 1.0 / 120.0);
}

TEST_F(GoalsTest, WindowRowsCountTheRowsWithinTheWindow) {
  I_arr[88] = 1;
  ASSERT_EQ(init_goals(100), 1);
  ConvergenceRun.reread = 0;
  SolverGoals.n_rows = 4;
  for (int r = 0; r < 4; ++r) SolverGoals.Volumes[r] = 0.1 * r;
  Travels = 0.3;
  update_travels(0);
  // Travels become 0.325; rows 3 (0.3) and 2 (0.2) lie within 0.5 travels, and so on.
  EXPECT_EQ(SolverGoals.n_window_rows, 5);
}

class Refinement : public GoalsTest {
 protected:
  std::vector<int32_t> moments(int32_t first, int32_t last, std::vector<int32_t>* pending) {
    std::vector<int32_t> now;
    for (int32_t it = first; it <= last; ++it) {
      GoalRun.iteration = it;
      schedule_refinement();
      if (RefineNow) now.push_back(it);
      if (pending && RefinePending) pending->push_back(it);
    }
    return now;
  }
};

TEST_F(Refinement, PeriodicByIterations) {
  ConvergenceRun.record.words[18] = 1;
  ConvergenceRun.record.words[16] = 1;
  set_real(20, 100), set_real(22, 50), set_real(24, 10);
  std::vector<int32_t> pending;
  EXPECT_EQ(moments(1, 200, &pending), (std::vector<int32_t>{100, 150, 200}));
  EXPECT_EQ(std::count(pending.begin(), pending.end(), 139), 0);
  EXPECT_EQ(std::count(pending.begin(), pending.end(), 140), 1);
  EXPECT_EQ(std::count(pending.begin(), pending.end(), 90), 1);
}

TEST_F(Refinement, TableOfMomentsInTravels) {
  ConvergenceRun.record.words[18] = 1;
  ConvergenceRun.record.words[17] = 1;
  ConvergenceRun.p_td = {1.0, 2.0};
  std::vector<int32_t> now;
  for (int32_t it = 1; it <= 100; ++it) {
    Travels = it / 40.0;
    GoalRun.iteration = it;
    schedule_refinement();
    if (RefineNow) now.push_back(it);
  }
  EXPECT_EQ(now, (std::vector<int32_t>{40, 80}));
}

TEST_F(Refinement, IsCancelledWhileFreezingAndNothingWithoutTheSetting) {
  ConvergenceRun.record.words[16] = 1;
  set_real(22, 10);
  EXPECT_TRUE(moments(1, 30, nullptr).empty());
  ConvergenceRun.record.words[18] = 1;
  FreezingActive = 1;
  EXPECT_TRUE(moments(1, 30, nullptr).empty());
  EXPECT_EQ(count_calls("slot14 9 1"), 3);
}

TEST_F(GoalsTest, SavingMomentsByIterations) {
  set_flag(47, 0);
  ConvergenceRun.record.words[52] = 1;
  set_real(48, 25), set_real(50, 10);
  std::vector<int32_t> due;
  for (int32_t it = 0; it <= 60; ++it) {
    GoalRun.iteration = it;
    if (saving_due()) due.push_back(it);
  }
  EXPECT_EQ(due, (std::vector<int32_t>{10, 35, 60}));
  ConvergenceRun.record.words[47] = 0;
  ConvergenceRun.record.words[53] = 1;
  ConvergenceRun.conv_inf_save_table = {7.0, 12.9};
  GoalRun.iteration = 12;
  EXPECT_EQ(saving_due(), 1);
  GoalRun.iteration = 13;
  EXPECT_EQ(saving_due(), 0);
}

TEST_F(GoalsTest, PeriodicFreezingAlternatesFrozenAndFlowIterations) {
  ConvergenceRun.record.words[65] = 1;
  ConvergenceRun.record.words[54] = 3;
  ConvergenceRun.record.words[55] = 2;
  ConvergenceRun.record.words[56] = 1;
  ConvergenceRun.record.words[60] = 10;
  SFreezingState state;
  std::vector<int32_t> frozen;
  for (int32_t it = 1; it <= 24; ++it) {
    GoalRun.iteration = it;
    update_freezing(&state);
    if (Frozen) frozen.push_back(it);
  }
  EXPECT_EQ(frozen, (std::vector<int32_t>{10, 11, 12, 15, 16, 17, 20, 21, 22}));
  const std::string text = log();
  size_t changes = 0;
  for (size_t at = text.find("Freezing state is changed"); at != std::string::npos;
       at = text.find("Freezing state is changed", at + 1))
    ++changes;
  EXPECT_EQ(changes, 6u);
  EXPECT_NE(text.find("Freezing state is changed Tstep=13 prev.state=1 current state=0\n"), std::string::npos);
}

TEST_F(GoalsTest, PermanentFreezingFromATravelCount) {
  ConvergenceRun.record.words[65] = 2;
  ConvergenceRun.record.words[54] = 1;
  set_real(62, 2.0);
  SFreezingState state;
  std::vector<int32_t> frozen;
  for (int32_t it = 1; it <= 100; ++it) {
    Travels = it / 40.0;
    GoalRun.iteration = it;
    update_freezing(&state);
    frozen.push_back(Frozen);
  }
  EXPECT_EQ(std::find(frozen.begin(), frozen.end(), 1) - frozen.begin(), 79);
  EXPECT_EQ(std::count(frozen.begin(), frozen.end(), 1), 21);
}

TEST_F(GoalsTest, RemainingTimeIsUnknownAtFirst) {
  a_arr[251] = 5;
  for (int32_t it = 1; it <= 6; ++it) {
    GoalRun.iteration = it;
    EXPECT_EQ(estimate_remaining_time(), -1.0) << it;
  }
  GoalRun.iteration = 7;
  SolverGoals.progress = 0;
  EXPECT_EQ(estimate_remaining_time(), -1.0);
  GoalRun.iteration = 8;
  SolverGoals.progress = 500;
  EXPECT_GE(estimate_remaining_time(), 0.0);
}

}  // namespace
