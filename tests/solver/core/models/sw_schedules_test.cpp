// Travels and the refinement, saving and freezing schedules.
#include "solver/core/models/sw_schedules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "solver/core/goals_fixture.h"
#include "solver/dll/c_ambientpar.h"

namespace {

using goaltest::GoalsTest;

// Drives the travel count, the refinement, saving and freezing schedules, the remaining-time
// estimate and the task banners through the solver's global variables. The schedule tests switch
// on numbered settings, step GoalRun.iteration or Travels by hand, call the function once per
// iteration and compare the iterations where it fires with a fixed list. The banner tests hang a
// small project on g_pProjectData, change one thing in it and check the predicates or the text in
// the log. Since this state is global, a loop must set its inputs before the call, and table tests
// that change more than they reset rebuild the fixture for each case.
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
  // The three 1000000-cell rows after the plain one vary only the mode: cube root 100 gives 1/200
  // per iteration, the transient flag makes it 1/500, and the special fluid scales it by 0.04 or
  // 0.2 depending on problem_type. With 1000 cells 2 x 10 is below the floor, so 40 is used.
  for (const Case& c : cases) {
    GoalRun.cells = c.cells;
    I_arr[99] = GoalRun.transient = c.transient;
    a_arr[277] = 1.0;
    GoalRun.special_fluid = c.special;
    GoalRun.problem_type = c.problem_type;
    // Restarting from 1.0 makes the difference below the step alone.
    Travels = 1.0;
    EXPECT_NEAR(next_travels() - 1.0, c.expected, 1e-9) << c.cells << " " << c.transient;
  }
  // From here the step no longer depends on the mesh: the last case left 1000000 cells and a
  // special fluid, yet the step is 1/40, or 1/120 with radiation. Both results count from 1.0,
  // which shows that next_travels returns the new value without storing it in Travels.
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
  // The rows stand at 0, 0.1, 0.2 and 0.3 travels. After the update even the oldest is only 0.325
  // back, within 0.5, so all four count and the expected number is one more than the rows, 5.
  for (int r = 0; r < 4; ++r) SolverGoals.Volumes[r] = 0.1 * r;
  Travels = 0.3;
  update_travels(0);
  // Travels become 0.325; rows 3 (0.3) and 2 (0.2) lie within 0.5 travels, and so on.
  EXPECT_EQ(SolverGoals.n_window_rows, 5);
}

class Refinement : public GoalsTest {
 protected:
  // Steps the schedule through first to last, both included, and returns the iterations where
  // RefineNow is set. Iterations with RefinePending are appended to pending, which may be null.
  // Nothing is reset between calls, so a second run continues with the globals the first one left.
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
  // First moment 100, period 50, and a notice of 10 iterations: refinement falls on 100, 150 and
  // 200, and pending is raised ahead of each, at 90 for 100 and at 140 for 150, but not yet at
  // 139.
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
  // The table is in travels, and at 40 iterations per travel the entries 1.0 and 2.0 are reached
  // at iterations 40 and 80. Each entry fires once, although Travels stays above it afterwards.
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
  // Word 18 is the main switch: the period of 10 alone starts nothing until it is set.
  EXPECT_TRUE(moments(1, 30, nullptr).empty());
  ConvergenceRun.record.words[18] = 1;
  FreezingActive = 1;
  EXPECT_TRUE(moments(1, 30, nullptr).empty());
  // A period of 10 gives three moments in thirty iterations. Freezing suppresses RefineNow at
  // each, and the expected call is made once per suppressed moment.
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
  // The first save is at 10 and the next ones follow every 25 iterations, so 10, 35 and 60;
  // iteration 0 is not due.
  EXPECT_EQ(due, (std::vector<int32_t>{10, 35, 60}));
  ConvergenceRun.record.words[47] = 0;
  ConvergenceRun.record.words[53] = 1;
  // Table entries are cut to whole iterations, not rounded: 12.9 is due at 12 and no longer at 13.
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
  // One state object serves the whole run, because each update continues from the previous
  // iteration.
  SFreezingState state;
  std::vector<int32_t> frozen;
  for (int32_t it = 1; it <= 24; ++it) {
    GoalRun.iteration = it;
    update_freezing(&state);
    if (Frozen) frozen.push_back(it);
  }
  // Freezing begins at 10 and repeats in cycles of five, three frozen iterations and then two flow
  // ones.
  EXPECT_EQ(frozen, (std::vector<int32_t>{10, 11, 12, 15, 16, 17, 20, 21, 22}));
  const std::string text = log();
  size_t changes = 0;
  for (size_t at = text.find("Freezing state is changed"); at != std::string::npos;
       at = text.find("Freezing state is changed", at + 1))
    ++changes;
  // Three switches on, at 10, 15 and 20, and three off, at 13, 18 and 23. The run ends at 24
  // because 25 would start a new frozen stretch and add a seventh change.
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
  // 2.0 travels are reached at iteration 80, which has index 79 because the loop starts at 1.
  // Freezing then holds to the end, giving 21 frozen iterations from 80 to 100.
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
  // Zero progress gives no rate to extrapolate from, so the answer remains -1.0, the mark for
  // unknown. Once progress is positive, only the sign of the estimate is checked.
  SolverGoals.progress = 0;
  EXPECT_EQ(estimate_remaining_time(), -1.0);
  GoalRun.iteration = 8;
  SolverGoals.progress = 500;
  EXPECT_GE(estimate_remaining_time(), 0.0);
}

// A small project for the task banners: an initial state at 293.15 K with
// adiabatic default walls, a velocity inlet, a pressure opening, a fan, a
// volume and a surface temperature source and a local initial region, all
// at the same temperature.
class TaskBanners : public GoalsTest {
 protected:
  static constexpr double kT = 293.15;

  void SetUp() override {
    GoalsTest::SetUp();
    g_pProjectData = new ProjectData();
    data().initialData = std::make_unique<CInitialData>();
    global().wallChoice = 0;
    SetParam(global(), PID_TEMPERATURE, kT);
    data().boundaryConditions.Create(2);
    data().boundaryConditions[0].bcKind = 2;
    data().boundaryConditions[1].bcKind = 201;
    data().fans.Create(1);
    data().volumeSources.Create(1);
    data().surfaceSources.Create(1);
    data().initialConditions.Create(1);
    for (CFeatureParams* r : std::initializer_list<CFeatureParams*>{
             &bc(0), &bc(1), &data().fans[0], &data().volumeSources[0], &data().surfaceSources[0], &region()})
      SetParam(*r, PID_TEMPERATURE, kT);
  }
  // The pointer is cleared after the delete because tests call this by hand and the framework
  // calls it again at the end; deleting null does nothing.
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    GoalsTest::TearDown();
  }
  static ProjectData& data() { return *g_pProjectData; }
  static CInitialData& global() { return *data().initialData; }
  static CInitialCondition& region() { return data().initialConditions[0]; }
  static CBoundaryCondition& bc(int32_t i) { return data().boundaryConditions[i]; }
  // Returns the pointer stored in the record itself, so a change through it changes the project.
  // The record keeps ownership.
  static CDependency* Param(CFeatureParams& record, int32_t id) {
    record.AddZeroParam(id);
    return record.params[id];
  }
  static void SetParam(CFeatureParams& record, int32_t id, double value) { Param(record, id)->constant = value; }
  static void Drop(CFeatureParams& record, int32_t id) {
    // The map holds plain pointers, so the value must be freed before its entry is erased.
    delete record.params[id];
    record.params.erase(id);
  }
  // A project with no openings: the settings close the domain and the
  // project keeps only walls.
  static void CloseDomain() {
    I_arr[9] = 1;
    data().fans.Create(0);
    // Only bc(0) remains after this, so bc(1) and the fan must not be touched once the domain is
    // closed. A test that needs an isothermal task gives the wall its temperature again.
    data().boundaryConditions.Create(1);
    bc(0).bcKind = 300;
  }
  // Counts over the whole log since the last SetUp, which is why per-case counts need the fixture
  // rebuilt.
  size_t Count(const std::string& banner) const {
    const std::string text = log();
    size_t n = 0;
    for (size_t at = text.find(banner); at != std::string::npos; at = text.find(banner, at + 1)) ++n;
    return n;
  }
};

TEST_F(TaskBanners, IsothermalOnlyWhenEveryItemGivesTheSameConstantTemperature) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool isothermal;
  };
  // Each change is applied to a project that is isothermal as built, so a false result has a
  // single cause. A missing temperature, a table and a time dependence count as differences too,
  // and so does a given wall heat flux, even one of 0.0.
  const std::vector<Case> cases = {
      {"all at one temperature", [] {}, true},
      {"a volume source at another temperature", [] { SetParam(data().volumeSources[0], PID_TEMPERATURE, 300.0); },
       false},
      {"a surface source that changes in time", [] { data().surfaceSources[0].timeDependent = 1; }, false},
      {"a heat source without a temperature", [] { Drop(data().volumeSources[0], PID_TEMPERATURE); }, false},
      {"an inlet temperature given as a table", [] { Param(bc(0), PID_TEMPERATURE)->kind = DEP_TABLE_X; }, false},
      {"an outlet, which gives no temperature", [] { bc(1).bcKind = 101, Drop(bc(1), PID_TEMPERATURE); },
       false},
      {"a local region at another temperature", [] { SetParam(region(), PID_TEMPERATURE, 250.0); }, false},
      {"a fan at another temperature", [] { SetParam(data().fans[0], PID_TEMPERATURE, 0.0); }, false},
      {"a two-sided fan passing the temperature through",
       [] {
         // The fan's own 0.0 is ignored in this setup, while the same value on the plain fan above
         // breaks the isothermal state.
         data().fans[0].fanType = 2, data().fans[0].fixedTemperature = true;
         SetParam(data().fans[0], PID_TEMPERATURE, 0.0);
       },
       true},
      {"the energy mode", [] { a_arr[116] = 1.0; }, false},
      {"solids at the fluid's temperature",
       [] {
         // Conduction brings solid temperatures into the comparison, so both the region and the
         // global data must supply one; leaving them out gives false, as a later case shows.
         GoalRun.conduction = 1;
         SetParam(region(), PID_SOLID_TEMPERATURE, kT);
         SetParam(global(), PID_SOLID_TEMPERATURE, kT);
       },
       true},
      {"a solid region at another temperature",
       [] {
         GoalRun.conduction = 1;
         SetParam(region(), PID_SOLID_TEMPERATURE, 400.0);
         SetParam(global(), PID_SOLID_TEMPERATURE, kT);
       },
       false},
      {"solids without a temperature", [] { GoalRun.conduction = 1; }, false},
      {"walls at the fluid's temperature", [] { global().wallChoice = 100, SetParam(global(), 401, kT); }, true},
      {"walls at another temperature", [] { global().wallChoice = 100, SetParam(global(), 401, 350.0); }, false},
      {"walls with a given heat flux", [] { global().wallChoice = 300, SetParam(global(), 501, 0.0); }, false},
  };
  for (const Case& c : cases) {
    // A rebuild clears changes such as the conduction flag or the energy mode, which would
    // otherwise decide the following cases.
    TearDown();
    SetUp();
    c.change();
    EXPECT_EQ(is_isothermal(), c.isothermal) << c.what;
  }
  delete g_pProjectData;
  g_pProjectData = nullptr;
  EXPECT_FALSE(is_isothermal()) << "no project data";
}

TEST_F(TaskBanners, OpeningsAreTheSettingsFansInflowsOutflowsAndPressureOpenings) {
  struct Case {
    int32_t setting, fans, kind;
    bool present;
  };
  // With the setting at 0 openings are reported even for walls alone. With it at 1 a fan or a
  // suitable boundary kind is needed, and the pairs 3 and 4, 103 and 104, 202 and 203 pin the
  // upper end of each range of kinds.
  const std::vector<Case> cases = {{1, 0, 300, false}, {0, 0, 300, true}, {1, 1, 300, true}, {1, 0, 0, true},
                                   {1, 0, 3, true},    {1, 0, 4, false},  {1, 0, 103, true}, {1, 0, 104, false},
                                   {1, 0, 202, true},  {1, 0, 203, false}};
  for (const Case& c : cases) {
    I_arr[9] = c.setting;
    data().fans.Create(c.fans);
    bc(0).bcKind = c.kind;
    // SetUp made this a pressure opening, which would count as present in each case; as a wall it
    // leaves the decision to bc(0).
    bc(1).bcKind = 300;
    EXPECT_EQ(openings_present(), c.present) << c.setting << " " << c.fans << " " << c.kind;
  }
}

TEST_F(TaskBanners, PrintedOnceWhenTheOptionsAreReread) {
  const std::string isothermal = "//-------------------------Isotermic task-------------------//\n";
  const std::string fast = "//-------------------------Fast mass flow--------------------//\n";
  const std::string closed = "//-------------There are no openings in task--------------//\n";
  const std::string sizes = "//-------------------------Using size criteria--------------//\n";
  CloseDomain();
  SetParam(bc(0), PID_TEMPERATURE, kT);  // a wall at the common temperature
  ConvergenceRun.reread = 1;
  update_travels(1);
  update_travels(0);
  EXPECT_EQ(ConvergenceRun.reread, 0);
  EXPECT_EQ(Count(isothermal), 1u);
  EXPECT_EQ(Count(fast), 1u);
  EXPECT_EQ(Count(closed), 1u);
  EXPECT_EQ(Count(sizes), 1u);
  const size_t at = log().find(isothermal);
  // Comparing one stretch as long as the four banners together checks their order and that nothing
  // is printed between them.
  EXPECT_EQ(log().substr(at, isothermal.size() + fast.size() + closed.size() + sizes.size()),
            isothermal + fast + closed + sizes);
}

TEST_F(TaskBanners, EnergyModeAndOpeningsLeaveOutTheirBanners) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool isothermal, fast, closed, sizes;
  };
  // The closed-domain banner does not depend on the energy mode, whereas the size banner needs the
  // isothermal state as well. A fan and a pressure opening suppress the fast banner, but an inlet
  // with an outlet keeps it. That outlet still holds the temperature from SetUp, so the task stays
  // isothermal.
  const std::vector<Case> cases = {
      {"a closed domain in the energy mode", [] { CloseDomain(), a_arr[116] = 1.0; }, false, false, true, false},
      {"an inlet, a pressure opening and a fan", [] {}, true, false, false, false},
      {"an inlet and an outlet", [] { data().fans.Create(0), bc(1).bcKind = 101; }, true, true, false, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    c.change();
    ConvergenceRun.reread = 1;
    update_travels(1);
    EXPECT_EQ(Count("Isotermic task"), c.isothermal ? 1u : 0u) << c.what;
    EXPECT_EQ(Count("Fast mass flow"), c.fast ? 1u : 0u) << c.what;
    EXPECT_EQ(Count("There are no openings in task"), c.closed ? 1u : 0u) << c.what;
    EXPECT_EQ(Count("Using size criteria"), c.sizes ? 1u : 0u) << c.what;
  }
}

}  // namespace
