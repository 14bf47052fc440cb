// Goal set-up, the goal step, convergence and the finishing conditions.
#include "solver/core/models/sw_goals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/goals_fixture.h"
#include "solver/core/models/radiation/v_radiation_data.h"

namespace {

using goaltest::GoalsTest;
using goaltest::user_goal;

// Names come back in list order, so comparing them with an expected vector checks the order of the
// goals as well as which ones exist.
std::vector<std::wstring> names() {
  std::vector<std::wstring> out;
  for (const SGoalRecord& g : SolverGoals.goals) out.push_back(g.name);
  return out;
}

// Which service goals a run gets, by its modes.
TEST_F(GoalsTest, ServiceGoalsFollowTheRunModes) {
  struct Case {
    int32_t no_flow, conduction, species, radiation, special;
    std::vector<std::wstring> expected;
  };
  // Rows follow the field order no_flow, conduction, species, radiation, special. One species
  // yields no mass-fraction goal, while three yield goals 0 to 2. With no_flow set, the pressure,
  // temperature, heat-flux and mass-flow goals drop out and only the time goal remains of the
  // basic set.
  const std::vector<Case> cases = {
      {0, 0, 1, 0, 0, {L"dm/m", L"Calculate_inc time/NC_Fluid", L"Serv Press", L"Serv Temp", L"Serv Heatf", L"Serv Mflow"}},
      {1, 0, 1, 0, 0, {L"Calculate_inc time/NC_Fluid"}},
      {1, 1, 3, 1, 1,
       {L"Calculate_inc time/NC_Fluid", L"Serv Tsolid", L"Serv MassFract 0", L"Serv MassFract 1", L"Serv MassFract 2",
        L"Radiation Energy Delta", L"Serv Density"}},
  };
  for (const Case& c : cases) {
    I_arr[88] = c.no_flow;
    GoalRun.conduction = c.conduction;
    GoalRun.species_count = c.species;
    GoalRun.radiation = c.radiation;
    GoalRun.special_fluid = c.special;
    // Each pass calls init_goals again on the same globals, so the call has to replace the earlier
    // list. If it appended, the second case would find seven names instead of one.
    ASSERT_EQ(init_goals(100), 1);
    EXPECT_EQ(names(), c.expected) << c.no_flow << c.conduction << c.species;
    EXPECT_EQ(SolverGoals.n_service_goals, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(SolverGoals.goals.back().identifier.empty(), false);
  }
  // This looks at the list left by the last case, where index 2 is "Serv MassFract 0". Reordering
  // or adding cases changes what it checks.
  EXPECT_EQ(SolverGoals.goals[2].identifier, L"CB76F076-F78E-11d4-9143-0050040086D5");
}

TEST_F(GoalsTest, ServiceGoalsConvergeOnlyWithoutAUserConvergenceGoal) {
  ProjectGoals[1] = {user_goal(L"P1", L"{1}", 0, 0)};
  ASSERT_EQ(init_goals(100), 1);
  EXPECT_EQ(SolverGoals.goals[0].use_for_convergence, 0);
  // The user goal holds index 0, so the service goals start at 1.
  for (size_t k = 1; k < SolverGoals.goals.size(); ++k) EXPECT_EQ(SolverGoals.goals[k].use_for_convergence, 1);
  // Only the definition changes here. The records pick it up when init_goals runs again.
  ProjectGoals[1][0].use_for_convergence = 1;
  ASSERT_EQ(init_goals(100), 1);
  for (size_t k = 1; k < SolverGoals.goals.size(); ++k) EXPECT_EQ(SolverGoals.goals[k].use_for_convergence, 0);
}

TEST_F(GoalsTest, UserGoalsComeFirstByClassAndAreAnnounced) {
  I_arr[88] = 1;
  // Class 2 is filled before class 0 to show that the order in the run comes from the index in
  // ProjectGoals, not from the order of assignment.
  ProjectGoals[2] = {user_goal(L"V", L"{v}", 1)};
  // Name and identifier are 200 characters long and must be cut to 127 each.
  ProjectGoals[0] = {user_goal(std::wstring(200, L'n'), std::wstring(200, L'i'), 3)};
  ASSERT_EQ(init_goals(100), 1);
  // Two user goals plus the time goal, the one service goal left when I_arr[88] is set.
  ASSERT_EQ(SolverGoals.n_goals, 3);
  EXPECT_EQ(SolverGoals.goals[0].name, std::wstring(127, L'n'));
  EXPECT_EQ(SolverGoals.goals[0].identifier, std::wstring(127, L'i'));
  EXPECT_EQ(SolverGoals.goals[0].goal_class, 0);
  EXPECT_EQ(SolverGoals.goals[1].goal_class, 2);
  EXPECT_EQ(SolverGoals.goals[1].group, 1);
  // Status 7 is also what goal_progress gives a goal that is not used for convergence.
  EXPECT_EQ(SolverGoals.goals[1].status, 7);
  // Service goals are not announced without the service-output flag.
  EXPECT_EQ(count_calls("slot18"), 2);
  EXPECT_EQ(GoalCount, 3);
  // GoalRecords points into the storage of SolverGoals.goals, so it has to be set again whenever
  // that storage moves.
  EXPECT_EQ(GoalRecords, SolverGoals.goals.data());
}

TEST_F(GoalsTest, HistoryCapacityFallsBackWhenTheDivisorIsZero) {
  struct Case {
    int32_t step, divisor, argument, expected;
  };
  // The rows fit the larger of step / divisor and the argument, with 30 standing in for a zero
  // divisor: 1000 / 30 gives 33 in integer division, and 50 / 1 loses to the argument 100. With
  // everything zero the capacity is still 30, so the history has rows to write to.
  for (const Case& c : std::vector<Case>{{1000, 0, 10, 33}, {1000, 10, 10, 100}, {0, 0, 0, 30}, {50, 1, 100, 100}}) {
    I_arr[46] = c.step;
    GoalRun.history_divisor = c.divisor;
    ASSERT_EQ(init_goals(c.argument), 1);
    EXPECT_EQ(SolverGoals.capacity, c.expected) << c.step << "/" << c.divisor;
  }
}

TEST_F(GoalsTest, FrameOriginIsTheInverseTranslation) {
  I_arr[88] = 1;
  SProjectGoal force = user_goal(L"F", L"{f}", 8);
  // The matrix is read by rows. It is neither symmetric nor of unit scale, so mistakes show:
  // solving with its transpose would give the origin (-2, 1, -2), and multiplying by the transpose
  // instead of solving would give 8 rather than 2 for the size of the third component.
  const double m[9] = {0, 1, 0, -1, 0, 0, 0, 0, 2};
  std::copy(m, m + 9, force.matrix);
  force.translation[0] = 1.0, force.translation[1] = 2.0, force.translation[2] = 4.0;
  ProjectGoals[1] = {force};
  ASSERT_EQ(init_goals(100), 1);
  const SGoalRecord& g = SolverGoals.goals[0];
  EXPECT_DOUBLE_EQ(g.axes[1], 1.0);
  // M x = t gives x = (-2, 1, 2); the origin is -x.
  EXPECT_DOUBLE_EQ(g.origin[0], 2.0);
  EXPECT_DOUBLE_EQ(g.origin[1], -1.0);
  EXPECT_DOUBLE_EQ(g.origin[2], -2.0);
}

// The intake's definitions become the run's goals: the item's parameter
// is the type, its second name the identifier, the coordinate block the
// frame; the two 16-bit flags are sign-extended.
TEST_F(GoalsTest, IntakeDefinitionsBecomeTheRunsGoals) {
  I_arr[88] = 1;
  GoalLists[1].Create(1);
  GoalDefinition& surface = GoalLists[1][0];
  surface.name = L"SG Av Static Pressure 1";
  surface.secondName = L"{s}";
  surface.parameter = 0;
  surface.valueKind = 10;
  surface.unitKind = 14;
  surface.convergenceFlag = 1;
  surface.projectFlag = 0x8001;
  GoalLists[0].Create(1);
  GoalDefinition& force = GoalLists[0][0];
  force.name = L"F";
  force.parameter = 8;
  force.subIndex = 2;
  // Nine matrix entries by rows, then the three of the translation.
  const double frame[12] = {0, 1, 0, -1, 0, 0, 0, 0, 2, 1, 2, 4};
  std::copy(frame, frame + 12, force.coordinates);
  GoalLists[3].Create(1);
  GoalLists[3][0].name = L"E";
  GoalLists[3][0].parameter = -1;
  // An equation goal's formula sits in a list of its own; entry 0 here must end up as the
  // expression of equation goal 0.
  EquationGoalFormulas.Create(1);
  EquationGoalFormulas[0].text = L"{s}*2";
  // The intake has no goals of class 2, so this entry goes away only if the hand-over also clears
  // the classes it has nothing for.
  ProjectGoals[2] = {user_goal(L"left over", L"{x}", 1)};
  take_project_goals();
  EXPECT_TRUE(ProjectGoals[2].empty()) << "a run's goals are the intake's, nothing kept";
  ASSERT_EQ(ProjectGoals[3].size(), 1u);
  EXPECT_EQ(ProjectGoals[3][0].expression, L"{s}*2");
  ASSERT_EQ(init_goals(100), 1);
  // The force (class 0), the surface goal (class 1), the equation goal (class 3) and the time
  // service goal, in that order.
  ASSERT_EQ(SolverGoals.n_goals, 4);
  const SGoalRecord& g = SolverGoals.goals[1];
  EXPECT_EQ(g.name, L"SG Av Static Pressure 1");
  EXPECT_EQ(g.identifier, L"{s}");
  EXPECT_EQ(g.goal_class, 1);
  EXPECT_EQ(g.type, 0);
  EXPECT_EQ(g.value_kind, 10);
  EXPECT_EQ(g.unit_kind, 14);
  EXPECT_EQ(g.use_for_convergence, 1);
  // 0x8001 is 32769 unsigned; read as a signed 16-bit number it is 32769 - 65536 = -32767.
  EXPECT_EQ(g.project_flag, -32767);
  const SGoalRecord& f = SolverGoals.goals[0];
  EXPECT_EQ(f.subscript, 2);
  EXPECT_DOUBLE_EQ(f.origin[0], 2.0);  // as FrameOriginIsTheInverseTranslation
  EXPECT_DOUBLE_EQ(f.origin[2], -2.0);
  EXPECT_EQ(SolverGoals.goals[2].goal_class, 3);
  EXPECT_EQ(SolverGoals.goals[2].type, -1);
}

TEST_F(GoalsTest, NoGoalMeansNoStep) {
  I_arr[88] = 1;
  ASSERT_EQ(init_goals(100), 1);
  // init_goals adds a service goal even without user goals, so the list must be emptied by hand.
  // The evaluation pass is set below so that the 0 comes from the empty list and not from a
  // missing pass.
  SolverGoals.goals.clear();
  SolverGoals.n_goals = 0;
  GoalEvaluation = goaltest::fake_evaluation;
  // Calls recorded during set-up would otherwise count against the step.
  monitor_->calls.clear();
  EXPECT_EQ(goals_step(0), 0);
  EXPECT_TRUE(monitor_->calls.empty());
}

TEST_F(GoalsTest, StepWithoutEvaluationPassReportsTheMissingStage) {
  ASSERT_EQ(init_goals(100), 1);
  EXPECT_EQ(goals_step(0), 0);
  // The step returns 0 here just as it does without goals; only the logged message tells the two
  // apart.
  EXPECT_NE(log().find("The goal evaluation pass is not available"), std::string::npos);
}

// The automatic criterion's factor by cell count.
TEST_F(GoalsTest, CriterionFactorByCellCount) {
  // The values fit an interpolation in the logarithm of the cell count: 10000 lies halfway between
  // 5000 and 20000 on that scale, and 0.09 is halfway between 0.15 and 0.03. A linear one would
  // give 0.11. Below 5000 the factor stays at 0.15.
  for (auto [cells, factor] : std::vector<std::pair<int32_t, double>>{{4000, 0.15}, {5000, 0.15}, {10000, 0.09}, {20000, 0.03}})
    EXPECT_NEAR(criterion_factor(cells), factor, 1e-12) << cells;
  // This setting gives the large-mesh factor whatever the cell count.
  I_arr[93] = 1;
  EXPECT_DOUBLE_EQ(criterion_factor(4000), 0.03);
}

// A run over a mesh of N cells with one global goal whose value moves in
// the first travel; the criterion is b times its spread.
class AutoCriterion : public GoalsTest {
 protected:
  // Plays six rows by hand, without the goal step. Travels go from 0 to 1.25 in steps of 0.25, and
  // iterations start at 3, the first that walked_criterion counts. The statistics must run before
  // the criterion for each row, and n_rows is the index of the row being worked on. criteria[r] is
  // the criterion as it stood after row r.
  void run_rows(int32_t cells) {
    I_arr[88] = 1;
    ProjectGoals[0] = {user_goal(L"G", L"{g}", 20)};
    ASSERT_EQ(init_goals(100), 1);
    GoalRun.cells = cells;
    SGoalsData& d = SolverGoals;
    const double values[] = {5.0, 3.0, 9.0, 7.0, 6.0, 6.5};
    for (int32_t r = 0; r < 6; ++r) {
      d.n_rows = r;
      d.Iterations[r] = 3 + r;
      d.Volumes[r] = 0.25 * r;
      d.goals[0].value = values[r];
      goal_window_statistics(&d.goals[0]);
      auto_criterion(&d.goals[0]);
      criteria.push_back(d.goals[0].criterion);
    }
  }
  std::vector<double> criteria;
};

TEST_F(AutoCriterion, IsZeroBeforeTheFirstTravelThenAShareOfTheSpread) {
  run_rows(4000);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(criteria[r], 0.0);
  // Row 4 (travel 1.0): first-travel spread 9 - 3; the window spread of the
  // row itself covers rows 1 to 4.
  EXPECT_NEAR(criteria[4], 0.15 * 6.0, 1e-12);
  // Row 5's own window covers rows 2 to 5 with a spread of 9 - 6 = 3, so the mean over the windows
  // falls to (6 + 3) / 2 = 4.5. The first-travel spread of 6 is larger and still decides.
  EXPECT_NEAR(criteria[5], 0.15 * 6.0, 1e-12);
}

TEST_F(AutoCriterion, UsesThreePercentOnLargeMeshes) {
  run_rows(20000);
  EXPECT_NEAR(criteria[4], 0.03 * 6.0, 1e-12);
}

// The criterion as the rows define it, walking the whole history each time.
double walked_criterion(const SGoalRecord& g, int32_t a, double b) {
  const SGoalsData& d = SolverGoals;
  // Walks back from a row and gives max - min of the values taken. A failing go_on ends the walk,
  // while a failing take only skips the row. Returns false, with a spread of 0, when no row was
  // taken.
  auto spread = [&](int32_t from, auto go_on, auto take, double* out) {
    bool found = false;
    double lo = 0, hi = 0;
    for (int32_t i = from; i >= 0 && d.Iterations[i] >= 3 && go_on(i); --i) {
      if (!take(i)) continue;
      const double v = g.goals_Values[i];
      lo = found ? std::min(lo, v) : v, hi = found ? std::max(hi, v) : v, found = true;
    }
    *out = hi - lo;
    return found;
  };
  // Returns before the floor at the end is applied, so the criterion is exactly 0 until one full
  // travel is done.
  if (d.Volumes[a] < 1.0) return 0.0;
  double s = 0.0, c1 = 0.0, total = 0.0;
  int32_t count = 0;
  // The walk starts at row a, usually beyond the first travel, so later rows have to be skipped
  // rather than end it.
  if (spread(a, [](int32_t) { return true; }, [&](int32_t i) { return d.Volumes[i] <= 1.0; }, &s)) c1 = b * s;
  // Stops at the first row below 1.0, which relies on travels not decreasing. The window test is
  // strict: for a row at travel 1.0, a row at 0.0 is already outside.
  for (int32_t r = a; r >= 0 && d.Volumes[r] >= 1.0; --r)
    if (spread(r, [&](int32_t i) { return d.Volumes[r] - d.Volumes[i] < 1.0; }, [](int32_t) { return true; }, &s))
      total += b * s, ++count;
  // Guards the division when no window held a row of iteration 3 or later.
  if (count > 0) c1 = std::max(c1, total / count);
  // The floor keeps the criterion above zero for a constant goal with a nonzero value.
  return std::max(c1, 1e-8 * std::fabs(g.value));
}

TEST_F(AutoCriterion, KeptSpreadsGiveTheWalkedCriterionOnALongHistory) {
  I_arr[88] = 1;
  ProjectGoals[0] = {user_goal(L"G", L"{g}", 20)};
  // 400 / 1 makes room for the 300 rows below. This loop bypasses goals_step, which is where the
  // history grows.
  I_arr[46] = 400;
  GoalRun.history_divisor = 1;
  ASSERT_EQ(init_goals(100), 1);
  GoalRun.cells = 9000;
  SGoalsData& d = SolverGoals;
  for (int32_t r = 0; r < 300; ++r) {
    d.n_rows = r;
    // Iterations start at 1, so rows 0 and 1 must be left out of the spreads.
    d.Iterations[r] = 1 + r;
    // Travels stall for a while in the middle, as after a restart.
    d.Volumes[r] = r < 150 ? 0.02 * r : (r < 170 ? 3.0 : 3.0 + 0.03 * (r - 170));
    d.goals[0].value = 10.0 + std::sin(0.37 * r) * (1.0 + 0.01 * r);
    goal_window_statistics(&d.goals[0]);
    auto_criterion(&d.goals[0]);
    // Checked after each row, so a drift in the kept spreads stops at the row where it first
    // appears.
    ASSERT_NEAR(d.goals[0].criterion, walked_criterion(d.goals[0], r, criterion_factor(9000)), 1e-12) << r;
  }
}

TEST_F(GoalsTest, ProgressFollowsTravelsAndDispersion) {
  SGoalRecord g;
  g.use_for_convergence = 1;
  g.converge_travels = 2.0;
  g.criterion = 1.0;
  struct Case {
    double travels, delta;
    int32_t progress, status;
  };
  // The numbers fit a share of the way from travel 1 to converge_travels, in thousandths and
  // capped at 1000: (1.5 - 1) / (2 - 1) gives 500. A delta above the criterion scales it down,
  // 1000 * 1 / 4 = 250. Status follows travels alone and stays 2 at the large delta.
  for (const Case& c : std::vector<Case>{{0.5, 0.0, 0, 0}, {1.5, 0.0, 500, 1}, {2.5, 0.0, 1000, 2}, {2.5, 4.0, 250, 2}}) {
    Travels = c.travels;
    g.delta = c.delta;
    goal_progress(&g);
    EXPECT_EQ(g.progress, c.progress) << c.travels;
    EXPECT_EQ(g.status, c.status) << c.travels;
  }
  g.invalid = 1;
  goal_progress(&g);
  // An invalid goal gets 10000, far above the normal top of 1000, although the last case's delta
  // of 4 still holds.
  EXPECT_EQ(g.progress, 10000);
  g.use_for_convergence = 0;
  g.progress = 3;
  goal_progress(&g);
  // A goal outside convergence keeps whatever progress it had, even while it is marked invalid.
  EXPECT_EQ(g.progress, 3);
  EXPECT_EQ(g.status, 7);
}

class Finishing : public GoalsTest {
 protected:
  // Leaves two records: the user goal at index 0 and the time service goal at index 1.
  void SetUp() override {
    GoalsTest::SetUp();
    I_arr[88] = 1;
    ProjectGoals[0] = {user_goal(L"G", L"{g}", 20)};
    ASSERT_EQ(init_goals(100), 1);
  }
};

TEST_F(Finishing, IterationLimitAloneInModeAny) {
  // Turns on the iteration limit, whose value is in words[3]. Progress is the share of it done:
  // 1000 * 50 / 100 = 500.
  set_flag(1, 0);
  ConvergenceRun.record.words[3] = 100;
  GoalRun.iteration = 50;
  EXPECT_EQ(finishing_test(0), 0);
  EXPECT_EQ(SolverGoals.progress, 500);
  GoalRun.iteration = 100;
  EXPECT_EQ(finishing_test(0), FINISH_ITERATIONS);
}

TEST_F(Finishing, ALimitOfZeroIsNoCondition) {
  set_flag(1, 0);
  // Switches on a second condition, also without a limit. Taken literally, a limit of zero would
  // be reached at once and end the run.
  set_flag(1, 3);
  GoalRun.iteration = 50;
  Travels = 3.0;
  EXPECT_EQ(finishing_test(0), 0);
  EXPECT_EQ(SolverGoals.progress, 0);
}

TEST_F(Finishing, ModeAllWithNothingOnNeverFinishes) {
  // Mode "all". With no condition on, "all are met" would hold trivially, so the empty case has to
  // be ruled out explicitly.
  ConvergenceRun.record.words[0] = 1;
  GoalRun.iteration = 1000000;
  EXPECT_EQ(finishing_test(0), 0);
  EXPECT_EQ(SolverGoals.progress, 0);
}

TEST_F(Finishing, ConvergedGoalsWaitForTheRefinementCount) {
  set_flag(2, 0);
  set_flag(2, 1);
  // The required number of refinements acts as a precondition of the goals, not as a rival
  // condition: one of two done holds progress at 0, and once both are done the reason given is
  // still the goals.
  ConvergenceRun.record.words[4] = 2;
  Travels = 5.0;
  GoalRun.iteration = 50;
  // finishing_test uses the progress stored in the record, so it can be set here without running
  // the goal step.
  SolverGoals.goals[0].progress = 1000;
  GoalRun.refinements_done = 1;
  EXPECT_EQ(finishing_test(0), 0);
  EXPECT_EQ(SolverGoals.progress, 0);
  GoalRun.refinements_done = 2;
  EXPECT_EQ(finishing_test(0), FINISH_GOALS);
}

TEST_F(Finishing, GoalsAreHeldAt990RightAfterARefinement) {
  set_flag(2, 0);
  ConvergenceRun.record.words[18] = 1;
  ConvergenceRun.record.words[16] = 1;
  // The hold is 10 iterations, end included: 110 - 100 = 10 is still held, 111 is free. Capping at
  // 990 keeps the total just short of the 1000 that finishes.
  set_real(24, 10.0);
  Travels = 5.0;
  SolverGoals.goals[0].progress = 1000;
  SolverGoals.last_refinement_iteration = 100;
  GoalRun.iteration = 110;
  EXPECT_EQ(finishing_test(0), 0);
  EXPECT_EQ(SolverGoals.progress, 990);
  GoalRun.iteration = 111;
  EXPECT_EQ(finishing_test(0), FINISH_GOALS);
}

TEST_F(Finishing, NoConvergenceGoalMeansNoGoalProgress) {
  set_flag(2, 0);
  SolverGoals.goals[0].use_for_convergence = 0;
  // The service goal must be switched off too, so that no goal at all is left to judge by.
  SolverGoals.goals[1].use_for_convergence = 0;
  Travels = 5.0;
  EXPECT_EQ(finishing_test(0), 0);
  EXPECT_EQ(SolverGoals.progress, 0);
}

// The goal step over a few iterations with the fake evaluation pass.
TEST_F(Finishing, StepRecordsRowsSendsThemAndFinishes) {
  GoalEvaluation = goaltest::fake_evaluation;
  set_flag(1, 0);
  ConvergenceRun.record.words[3] = 3;
  GoalRun.cells = 8000;
  // Called with 1, the step evaluates the goals but does not count a row, so iteration 1 below
  // still lands in row 0.
  ASSERT_EQ(goals_step(1), 1);
  EXPECT_EQ(SolverGoals.n_rows, 0);
  for (int32_t it = 1; it <= 3; ++it) {
    GoalRun.iteration = it;
    goaltest::NextValues = {10.0 * it};
    ASSERT_EQ(goals_step(0), 1);
  }
  EXPECT_EQ(SolverGoals.n_rows, 3);
  EXPECT_EQ(SolverGoals.Iterations[2], 3);
  EXPECT_DOUBLE_EQ(SolverGoals.goals[0].goals_Values[2], 30.0);
  // Iteration 3 reaches the limit of 3 set above.
  EXPECT_EQ(GoalsFinished, 1);
  EXPECT_EQ(count_calls("slot14 10 1"), 1);
  EXPECT_EQ(count_calls("slot14 14 0"), 1);
  // One iteration row and one (user) goal row per iteration.
  EXPECT_EQ(count_calls("slot19"), 3);
  // Three, although the step ran four times over two goals: the uncounted first call sends no row,
  // and neither does the service goal.
  EXPECT_EQ(count_calls("slot15"), 3);
  EXPECT_NE(log().find("/************Goal values******************/\n"), std::string::npos);
}

TEST_F(Finishing, HistoryGrowsByFiveHundredRowsAndKeepsItsRows) {
  GoalEvaluation = goaltest::fake_evaluation;
  // Read before the loop because the step changes it. Exactly this many rows are written, and the
  // history must have grown by the end of the last one, so a free row is there before the next
  // step needs it.
  const int32_t capacity = SolverGoals.capacity;
  for (int32_t it = 1; it <= capacity; ++it) {
    GoalRun.iteration = it;
    goaltest::NextValues = {1.0 * it};
    ASSERT_EQ(goals_step(0), 1);
  }
  EXPECT_EQ(SolverGoals.capacity, capacity + 500);
  EXPECT_EQ(SolverGoals.goals[0].goals_Values.size(), static_cast<size_t>(capacity + 500));
  EXPECT_DOUBLE_EQ(SolverGoals.goals[0].goals_Values[capacity - 1], 1.0 * capacity);
  EXPECT_EQ(SolverGoals.Iterations[0], 1);
}

// The scale criterion of each form against values worked out by hand, on
// domain records and goal sums chosen for the case (criterion level 0 takes
// the level form's w, level 8 its v).
TEST_F(GoalsTest, ScaleCriterionOfEachForm) {
  struct Record {
    // param and sub together form the key under which the statistics are stored in
    // GoalDomainStats.
    int32_t param, sub;
    SDomainStats stats;  // min, max, mean, weight
  };
  // One row per form. For example, pressures from 100 to 300 give 0.05 * 200 = 10, while equal
  // ends use a millionth of the pressure as the range so that the criterion does not become zero.
  // An unknown type gets 1e-8.
  struct Case {
    const char* id;
    int32_t type;
    std::vector<Record> records;
    double sum_weight, sum_value_weight;
    int32_t level;
    double abs_power;
    double expected;
    int32_t subscript = 0;
    // Counts by size: the value of -20 enters as 20.
    double value = 0.0;      // the goal's value (forces)
    // The mode also changes which record is read: type 8 goes from 207 to 0, and type 20 from 5 to
    // 97.
    double energy = 0.0;     // the energy mode, settings entry a[116]
  } cases[] = {
      {"0 pressure range", 0, {{0, 0, {100.0, 300.0}}}, 0, 0, 0, 0, 10.0},
      {"0 no range", 0, {{0, 0, {1e5, 1e5}}}, 0, 0, 0, 0, 0.05 * 1e-6 * 1e5},
      {"1 temperature", 1, {{3, 0, {0.0, 4.0}}}, 0, 0, 0, 0, 0.12},
      {"2 density", 2, {{4, 0, {1.0, 1.5}}}, 0, 0, 0, 0, 0.015},
      {"11", 11, {{211, 0, {-5.0, 5.0}}}, 0, 0, 0, 0, 0.5},
      {"17", 17, {{1, 0, {290.0, 310.0}}}, 0, 0, 0, 0, 1.0},
      {"28", 28, {{9, 0, {0.0, 50.0}}}, 0, 0, 0, 0, 0.5},
      {"5", 5, {{129, 0, {0.0, 1000.0}}}, 0, 0, 0, 0, 5.0},
      {"20 outside the energy mode", 20, {{5, 0, {0.0, 10.0}}}, 0, 0, 0, 0, 0.1},
      {"33 weighted", 33, {{55, 0, {0.0, 2.0, 0.0, 4.0}}}, 0, 0, 0, 0, 0.005 * 4.0 * 2.0},
      {"3 mass flow, w", 3, {{210, 0, {0, 0, 2.0, 4.0}}}, 1.0, 0.3, 0, 0, 0.01 * 0.5},
      {"3 mass flow, v", 3, {{210, 0, {0, 0, 2.0, 4.0}}}, 1.0, 0.3, 8, 0, 0.05 * 0.5},
      {"3 mass flow, between", 3, {{210, 0, {0, 0, 2.0, 4.0}}}, 1.0, 0.3, 6, 0, 0.03 * 0.5},
      {"4 mass", 4, {{4, 0, {0, 0, 1.2, 0}}}, 2.0, 5.0, 0, 0, 0.01 * 2.4},
      {"6 heat flux", 6, {{215, 0, {0, 0, 400.0}}, {216, 0, {0, 0, 300.0}}, {129, 0, {0, 0, 0, 2.0}}}, 4.0, 100.0,
       0, 0, 0.005 * 10.0},
      {"29", 29, {}, 0, 0, 0, 0, 0.0001},
      {"30", 30, {}, 0, 0, 0, 0, 3600.0},
      {"32 radiation power", 32, {}, 0, 0, 0, 50.0, 0.5},
      {"32 little radiation", 32, {}, 0, 0, 0, 0.05, 0.0005},
      {"12 species, its sub-index", 12, {{212, 1, {0.0, 0.2}}, {212, 0, {0.0, 9.0}}}, 0, 0, 0, 0, 0.002, 1},
      {"14 species", 14, {{213, 1, {0.0, 0.4}}}, 0, 0, 0, 0, 0.004, 1},
      {"12 a species the run lacks", 12, {{212, 2, {0.0, 0.2}}}, 0, 0, 0, 0, 1.0, 2},
      {"18", 18, {{2, 0, {0.0, 100.0}}}, 0, 0, 0, 0, 5.0},
      {"52", 52, {{10, 0, {0.0, 20.0}}}, 0, 0, 0, 0, 1.0},
      {"35", 35, {{55, 0, {0.0, 2.0}}}, 0, 0, 0, 0, 0.01},
      {"36", 36, {{54, 0, {0.0, 4.0}}}, 0, 0, 0, 0, 0.02},
      {"13 species flow", 13, {{214, 0, {0, 0, 3.0, 6.0}}}, 2.0, 0.1, 0, 0, 0.01 * 2.0},
      {"15 species flow per density", 15, {{214, 0, {0, 0, 3.0, 6.0}}, {4, 0, {0, 0, 2.0}}}, 2.0, 0.1, 0, 0,
       0.01 * 1.0},
      {"16 volume flow", 16, {{210, 0, {0, 0, 2.0, 4.0}}, {4, 0, {0, 0, 1000.0}}}, 1.0, 0.3, 0, 0, 0.01 * 0.5 / 1000.0},
      {"47 heat flux", 47, {{235, 0, {0, 0, 400.0}}, {236, 0, {0, 0, 300.0}}, {234, 0, {0, 0, 0, 2.0}}}, 4.0, 100.0,
       0, 0, 0.005 * 10.0},
      {"8 force with a value", 8, {{207, 0, {0.0, 40.0}}}, 1.0, 0, 0, 0, 0.3 * 0.1 * 20.0, 0, -20.0},
      {"8 force without a value", 8, {{207, 0, {0.0, 40.0}}}, 0, 0, 0, 0, 0.05 * 40.0},
      {"8 force without a value, v", 8, {{207, 0, {0.0, 40.0}}}, 0, 0, 8, 0, 0.2 * 40.0},
      {"7 force without a value", 7, {{207, 0, {0.0, 40.0}}}, 0, 0, 0, 0, 1e-8},
      {"8 force in the energy mode", 8, {{0, 0, {0.0, 1000.0}}}, 0, 0, 0, 0, 0.03 * 1000.0, 0, 0.0, 1.0},
      {"20 in the energy mode", 20, {{97, 0, {0, 0, 80.0}}}, 0, 3.0, 0, 0, 0.01 * 20.0, 0, 0.0, 1.0},
      {"an unknown type", 99, {}, 0, 0, 0, 0, 1e-8},
  };
  // Makes sub-indexes 0 and 1 valid. The case with sub-index 2 has a matching record but still
  // gets 1.0, since the run has no such species.
  GoalRun.species_count = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    a_arr[116] = c.energy;
    // Without this, a record left by an earlier case could answer a lookup that should find
    // nothing.
    GoalDomainStats.clear();
    for (const Record& r : c.records) GoalDomainStats[{r.param, r.sub}] = r.stats;
    ConvergenceRun.criterion_level = c.level;
    RadSolver.absPower = c.abs_power;
    SGoalRecord goal;
    goal.type = c.type;
    goal.sum_weight = c.sum_weight;
    goal.sum_value_weight = c.sum_value_weight;
    goal.subscript = c.subscript;
    goal.value = c.value;
    // The tolerance is absolute for small results and relative above 1, as for the 3600 of type
    // 30.
    EXPECT_NEAR(scale_criterion(&goal), c.expected, 1e-12 * std::max(1.0, c.expected));
  }
  // These globals outlive the test. The loop checks with EXPECT only, so the resets are reached
  // even after a failed case.
  RadSolver.absPower = 0.0;
  a_arr[116] = 0.0;
  GoalRun.species_count = 1;
}

}  // namespace
