// The per-step driver: the Courant-factor control over a run, the
// pull-backs of one step and the step's end at a missing stage.
#include "solver/core/loop/b_scns_inc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/services/slv_run_state.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_dt.h"

namespace {

// Exercises the Courant-factor control and the flow-pass loop directly, without a mesh, through
// the program-wide variables the driver itself reads. The fixture puts those variables to known
// values around every test, since a factor, limit or flag left by one run would change the next.
// The ramp tests go through run_steps, which imitates the control calls of successive steps; the
// pull-back test replaces the three flow passes by scripted answers. The last test calls the whole
// step and lets it stop early.
class ScnsIncTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    scns_inc_reset();
    TransientRun = CompressibleRun = SolidOnlyRun = 0;
    I_arr[89] = 0;
    // Slots 275 and 280 carry the saved factor and step count from which a continued run starts.
    a_arr[251] = a_arr[275] = a_arr[280] = 0.0;
    CurrentIteration = 0;
    SolverCells.flowFreezing = 0;
  }
  void TearDown() override {
    scns_inc_reset();
    CourantFactor = 1.0;
    maxCourantFactor = 10.0;
    CurrentIteration = 0;
    TransientRun = 0;
    SolverCells.flowFreezing = 0;
    LogTest::TearDown();
  }
  // The driver's control over the iterations first..last, as each step
  // that goes through applies it; the factor of each iteration.
  static std::map<int32_t, double> run_steps(int32_t first, int32_t last, bool fresh) {
    // CurrentIteration is itself the loop variable because the control functions read it, so it is
    // left at last + 1. The limit is set before the raise that it caps, the start value is taken
    // on the first iteration only, and the factor is recorded after the raise but before the
    // step's end.
    std::map<int32_t, double> cf;
    for (CurrentIteration = first; CurrentIteration <= last; ++CurrentIteration) {
      set_courant_factor_max();
      if (CurrentIteration == first) init_courant_factor(fresh);
      raise_courant_factor();
      cf[CurrentIteration] = CourantFactor;
      end_step_courant();
    }
    return cf;
  }
};

TEST_F(ScnsIncTest, FreshSteadyRunRaisesEveryFifthIterationUpTo25) {
  const std::map<int32_t, double> cf = run_steps(0, 40, true);
  // Iterations 4 and 9 show that the factor holds between raises. Each raise multiplies by 1.5; at
  // 40 this would give 17.0859375 * 1.5 = 25.63, which the steady limit cuts to 25.
  const std::map<int32_t, double> expected = {{0, 1.0},     {4, 1.0},      {5, 1.5},       {9, 1.5},
                                              {10, 2.25},   {15, 3.375},   {20, 5.0625},   {25, 7.59375},
                                              {30, 11.390625}, {35, 17.0859375}, {40, 25.0}};
  for (const auto& [it, value] : expected) EXPECT_DOUBLE_EQ(cf.at(it), value) << "iteration " << it;
  EXPECT_DOUBLE_EQ(a_arr[275], 25.0);
  EXPECT_NE(log_text().find("\nTstep=5, automatic control of dt: increase dt, CF=1.5\n"), std::string::npos);
  EXPECT_NE(log_text().find("\nTstep=40, automatic control of dt: increase dt, CF=25\n"), std::string::npos);
}

TEST_F(ScnsIncTest, UpperLimitByKindOfRun) {
  struct Case {
    const char* id;
    int32_t transient;
    int32_t manual;
    double limit;
  } cases[] = {
      {"steady", 0, 0, 25.0},
      {"transient", 1, 0, 10.0},
      {"transient with a manual step", 1, 1, 500.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TransientRun = c.transient;
    I_arr[89] = c.manual;
    set_courant_factor_max();
    EXPECT_EQ(maxCourantFactor, c.limit);
  }
  I_arr[89] = 0;
}

TEST_F(ScnsIncTest, ContinuedRunTakesTheSavedFactorAndCount) {
  a_arr[275] = 3.0;
  a_arr[280] = 4.0;
  std::map<int32_t, double> cf = run_steps(10, 20, false);
  EXPECT_EQ(cf.at(10), 3.0);
  EXPECT_EQ(cf.at(15), 3.0);  // only 9 steps without a decrease
  // The saved count of 4 plus the ten steps 10 to 19 makes 14, enough for a raise: 3 * 1.5 = 4.5.
  EXPECT_EQ(cf.at(20), 4.5);
  a_arr[275] = 0.0;
  cf = run_steps(11, 11, false);
  EXPECT_EQ(cf.at(11), 1.0);  // nothing saved: as a fresh run
}

TEST_F(ScnsIncTest, FrozenFlowNeitherRaisesNorCounts) {
  run_steps(0, 0, true);
  SolverCells.flowFreezing = 1;
  const int32_t count = CFStepCount;
  // Iteration 5 is where a fresh run first goes to 1.5, so an unchanged factor here comes from the
  // freezing.
  CurrentIteration = 5;
  raise_courant_factor();
  end_step_courant();
  EXPECT_EQ(CourantFactor, 1.0);
  EXPECT_EQ(CFStepCount, count);
}

// Scripted passes: each call takes the next answer of its list (the last
// one repeats).
struct SScript {
  std::vector<int> momentum, correction;
  size_t m = 0, c = 0, pressure_calls = 0;
};
SScript* g_script = nullptr;
// The index keeps growing past the end while the lookup is clamped to the last answer. The list
// must not be empty, as size() - 1 would wrap round.
int next_of(const std::vector<int>& answers, size_t* i) {
  const int v = answers[std::min(*i, answers.size() - 1)];
  ++*i;
  return v;
}
int scripted_momentum() { return next_of(g_script->momentum, &g_script->m); }
int scripted_pressure() { return ++g_script->pressure_calls, 1; }
int scripted_correction() { return next_of(g_script->correction, &g_script->c); }

TEST_F(ScnsIncTest, PullBacksRepeatThePassesAndAreCapped) {
  struct Case {
    const char* id;
    SScript script;
    int result;
    double cf;
    int32_t dt_status;
  } cases[] = {
      {"clean pass", {{1}, {1}}, 1, 8.0, 1},
      {"one stagnation halves the factor", {{-1, 1}, {1}}, 1, 4.0, 1},
      {"a mass-control pull-back stays visible", {{1}, {-1, 1}}, 1, 8.0, -1},
      {"momentum failure ends the step", {{0}, {1}}, 0, 8.0, 1},
      {"endless stagnation is given up", {{-1}, {1}}, 0, 8.0 / 1024.0, 1},
  };
  const SFlowPasses passes{scripted_momentum, scripted_pressure, scripted_correction};
  // Taken by non-const reference because the scripted passes advance the counters inside each
  // case's script.
  for (Case& c : cases) {
    SCOPED_TRACE(c.id);
    CourantFactor = 8.0;
    CFStepCount = 12;
    g_script = &c.script;
    EXPECT_EQ(run_flow_passes(passes), c.result);
    EXPECT_DOUBLE_EQ(CourantFactor, c.cf);
    // The case after the mass-control one expects 1 again although the loop never resets the
    // status, so each run of the passes has to set it afresh.
    EXPECT_EQ(DtControlStatus, c.dt_status);
    g_script = nullptr;
  }
  EXPECT_NE(log_text().find("(due to stagnation of 3M-solver, CFL=4)\n"), std::string::npos);
  EXPECT_NE(log_text().find("the step was pulled back 10 times"), std::string::npos);
  // Each case starts with a count of 12; the ten halvings of the last one, 8 / 2^10, have cleared
  // it.
  EXPECT_EQ(CFStepCount, 0);
}

// Without a mesh the pressure-based set-up cannot build matrix B's
// structure: the step ends there with 0 after its opening lines.
TEST_F(ScnsIncTest, StepEndsAtTheFirstFailedStage) {
  SolverCells.flowFreezing = 1;
  EXPECT_EQ(Calculate_inc(), 0);
  EXPECT_NE(log_text().find("================== Tstep=0 ==================="), std::string::npos);
  EXPECT_NE(log_text().find("Freezing is switched ON, maxCourantFactor=1e+40\n"), std::string::npos);
  EXPECT_NE(log_text().find("ERROR: invalid call of function  alloc_mem_n_def_jB()"), std::string::npos) << log_text();
  EXPECT_EQ(CourantFactor, 1.0);
}

}  // namespace
