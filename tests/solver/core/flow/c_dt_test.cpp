// Local time steps, the global step, the mass limit, the Courant factor
// control and the alignment of the step with the moments of a run.
#include "solver/core/flow/c_dt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/flow/c_wrap_dt.h"
#include "solver/core/channel_flow.h"
#include "solver/dll/c_ambientpar.h"
#include "support/thread_count.h"

namespace {


using coretest::ChannelFlow;

constexpr int kVisc = ChannelFlow::kVisc;

// The step arrays of an n x 4 x 4 channel moving at `speed` along x.
class TimeStepTest : public testsupport::LogTest {
 protected:
  void Build(int32_t n, double speed) {
    flow_.reset();  // the box mesh is shared: release the old one first
    flow_ = std::make_unique<ChannelFlow>(n, 4, speed, speed);
  }
  void TearDown() override {
    I_arr[89] = I_arr[93] = I_arr[99] = 0;
    TransientRun = 0;
    TimeMoments = STimeMoments{};
    CourantFactor = 1.0;  // the factor and the step a new run starts with
    CurrentIteration = 0;
    flow_.reset();
    LogTest::TearDown();
  }
  void Scales() { flow_->Scales(); }
  std::vector<double>& tau_values() { return flow_->tau_values(); }

  std::unique_ptr<ChannelFlow> flow_;
};

TEST_F(TimeStepTest, GlobalStepOfAChannelAtOneMetrePerSecond) {
  Build(20, 1.0);
  Scales();
  EXPECT_NEAR(*MWS, 0.9999773, 1e-7);
  ASSERT_EQ(define_time_steps(tau), 0);
  EXPECT_NEAR(TimeStep, 1.2500072e-3, 1e-10);
  EXPECT_NE(log_text().find("LIMIT dt: num.of restricted=0,  min(maxdt/dt)=1e+30\n"), std::string::npos);
  EXPECT_NE(log_text().find("=1.00 , max dt/dtG(nCV="), std::string::npos);
  EXPECT_NE(log_text().find("=1.0    , dtG=0.00125001\n"), std::string::npos);
  EXPECT_EQ(kB, nullptr);  // the smoothing makes no structure B
}

// One cell's step: the Courant limit r = 0.5 K / A and the viscous limit
// l = 50 K rho / (mu sum 1/h^2) combined harmonically; a limit that cannot
// be had is absent, and the excluded axis counts in neither sum.
TEST_F(TimeStepTest, StepOfOneCell) {
  Build(2, 0.0);
  struct Case {
    double v_x, mws, mu;
    int excluded;
    double dt;
  };
  const double r1 = 0.5 / (1.0 / 0.01), l1 = 50.0 * 1.2 / (1.8e-5 * 3e4);
  const std::vector<Case> cases = {
      {1.0, 0.0, 1.8e-5, 0, r1 * l1 / (r1 + l1)},
      {1.0, 0.0, 0.0, 0, r1},                                 // no viscosity: the Courant limit alone
      {0.0, 0.0, 1.8e-5, 0, l1},                              // at rest: the viscous limit alone
      {0.0, 1.0, 0.0, 3, 0.5 / (2.0 / 0.01)},                 // z left out of the Courant sum
      {0.0, 0.0, 1.8e-5, 3, 50.0 * 1.2 / (1.8e-5 * 2e4)},     // and of the viscous sum
  };
  const double h[3] = {0.01, 0.01, 0.01};
  for (const Case& c : cases) {
    *MWS = c.mws;
    I_arr[93] = c.excluded;
    pFCV[0]->U[kVisc] = c.mu;
    const double v[3] = {c.v_x, 0.0, 0.0};
    EXPECT_DOUBLE_EQ(local_time_step_of_cell(pFCV[0], pFCV[0]->U, v, h, DT_GROUP_TAU), c.dt) << c.v_x << c.mu;
  }
}

// A steady run's cells whose subdomain rotates take the global step, the
// others keep their local steps.
TEST_F(TimeStepTest, RotatingSubdomainTakesTheGlobalStep) {
  Build(20, 1.0);
  Scales();
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] *= 1.0 + 0.5 * (i % 5);
  ASSERT_GE(define_time_steps(tau), 0);
  int32_t local = 0;
  for (int32_t i = 0; i < nFCV; ++i) local += tau[i] != TimeStep ? 1 : 0;
  EXPECT_GT(local, 0);
  Subdom[0].rotating = 1;
  const int32_t limited = define_time_steps(tau);
  Subdom[0].rotating = 0;
  ASSERT_GE(limited, 0);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(tau[i], TimeStep) << i;
}

// On a channel large enough for the cells to go to the threads, with the
// fastest cell first, on either side of a block boundary or last, with and
// without a manual step below the smallest: the local and global steps are
// the one-thread run's, and the global step is the smallest cell's (capped).
TEST_F(TimeStepTest, GlobalStepIsTheSameOnAnyThreadCount) {
  for (const int32_t fastest : {0, 255, 256, 639}) {
    for (const bool capped : {false, true}) {
      SCOPED_TRACE(std::to_string(fastest) + (capped ? ", capped" : ""));
      std::vector<std::vector<double>> steps;
      std::vector<double> global;
      for (const char* threads : {"1", "8"}) {
        testsupport::ThreadCount count(threads);
        Build(40, 1.0);
        ASSERT_EQ(nFCV, 640);
        Scales();
        for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] *= 1.0 + 0.5 * (i % 5);
        pFCV[fastest]->U[1] = 1.2 * 40.0;
        I_arr[89] = capped ? 1 : 0;
        a_arr[247] = 1e-5;
        ASSERT_NE(def_local_time_step(tau), -1);
        steps.push_back(tau_values());
        global.push_back(TimeStep);
      }
      const double smallest = *std::min_element(steps[0].begin(), steps[0].end());
      EXPECT_EQ(global[0], capped ? 1e-5 : smallest);
      EXPECT_LT(1e-5, smallest);
      EXPECT_EQ(std::memcmp(&global[1], &global[0], sizeof(double)), 0);
      ASSERT_EQ(steps[1].size(), steps[0].size());
      for (size_t i = 0; i < steps[0].size(); ++i)
        ASSERT_EQ(std::memcmp(&steps[1][i], &steps[0][i], sizeof(double)), 0) << "cell " << i;
    }
  }
}

// Cells at rest without viscosity have no finite step: the search ends
// with an error instead of passing forever.
TEST_F(TimeStepTest, NoFiniteStepFails) {
  Build(2, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[kVisc] = 0.0;
  EXPECT_EQ(def_local_time_step(tau), -1);
  EXPECT_NE(log_text().find("ERROR: no fluid cell has a finite local time step"), std::string::npos);
  double other = 0.0;
  EXPECT_EQ(def_local_time_step(&other), -1);
  EXPECT_NE(log_text().find("ERROR: calling def_local_time_step() with invalid parameter\n"), std::string::npos);
}

// A cell whose net outflow would empty it within its step is limited to
// V rho F / outflow (F = 100.5 steady, 2 transient, where every cell then
// takes the global step).
TEST_F(TimeStepTest, MassLimitOfAnEmptyingCell) {
  for (int transient : {0, 1}) {
    Build(4, 1.0);
    flow_->mf()[0] = 3.0;  // an x-face: its two cells change their net outflow
    const int32_t out = Fa_fluid.faces[0].cv0->id, in = Fa_fluid.faces[0].cv1->id;
    const int32_t other = out == 0 || in == 0 ? nFCV - 1 : 0;
    std::vector<double>& steps = tau_values();
    flow_->Scales();
    ASSERT_NE(def_local_time_step(tau), -1);  // the coarsest cells take part from here on
    for (double& t : steps) t = 1.0;
    TransientRun = transient;
    TimeStep = 1.0;
    EXPECT_EQ(limit_dt(tau), 2) << transient;
    const double F = transient != 0 ? 2.0 : 100.5;
    const double m = 1e-6 * 1.2 * F / (1e-4 * 1.8);
    EXPECT_DOUBLE_EQ(steps[out], m);
    EXPECT_DOUBLE_EQ(steps[in], m);
    EXPECT_DOUBLE_EQ(steps[other], transient != 0 ? m : 1.0);
  }
}

// Numbers the cells backwards, so that the cells across a cell's lower
// faces come after it.
void number_cells_backwards() {
  std::reverse(pFCV, pFCV + nFCV);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->id = i;
}

// On a channel large enough for the cells to go to the threads, with some
// cells emptying, some filling and some without net outflow: the steps,
// the count and the logged smallest ratio are the one-thread run's, with
// the cells numbered as built and backwards (a cell's net outflow then
// takes the flows of the cells below it after its own).
TEST_F(TimeStepTest, MassLimitIsTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<double> steps;
    int32_t count;
    std::string line;
  };
  for (const bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "numbered backwards" : "numbered as built");
    std::vector<SRun> runs;
    for (const char* threads : {"1", "2", "8"}) {
      testsupport::ThreadCount count(threads);
      Build(40, 1.0);
      if (backwards) number_cells_backwards();
      for (int32_t k = 0; k < Fa_fluid.count; k += 3) flow_->mf()[k] = 0.5 + 0.37 * (k % 11);
      std::vector<double>& steps = tau_values();
      flow_->Scales();
      ASSERT_NE(def_local_time_step(tau), -1);
      for (size_t i = 0; i < steps.size(); ++i) steps[i] = 0.5 + 0.1 * static_cast<double>(i % 7);
      const size_t from = log_text().size();
      const int32_t limited = limit_dt(tau);
      const std::string log = log_text().substr(from);
      runs.push_back({steps, limited, log.substr(log.find("LIMIT dt:"))});
    }
    ASSERT_GE(nFCV, kThreadedItemsMin);
    EXPECT_GT(runs[0].count, 0);
    EXPECT_LT(runs[0].count, nFCV);
    for (size_t r = 1; r < runs.size(); ++r) {
      EXPECT_EQ(runs[r].count, runs[0].count) << r;
      EXPECT_EQ(runs[r].line, runs[0].line) << r;
      ASSERT_EQ(runs[r].steps.size(), runs[0].steps.size());
      for (size_t i = 0; i < runs[0].steps.size(); ++i)
        ASSERT_EQ(std::memcmp(&runs[r].steps[i], &runs[0].steps[i], sizeof(double)), 0) << "cell " << i << ", run " << r;
    }
  }
}

// define_time_steps takes the mass limit's outflows in the local steps'
// pass: its steps, count and statistics lines are those of the local steps
// and the limit made one after the other, on any thread count, with the
// cells numbered as built and backwards.
TEST_F(TimeStepTest, StepsWithTheirMassLimitMatchTheStepsThenTheLimit) {
  struct SRun {
    std::vector<double> steps;
    int32_t count;
    std::string lines;
  };
  const auto run = [this](bool backwards, bool together) {
    Build(40, 1.0);
    if (backwards) number_cells_backwards();
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = pFCV[i]->U[4] * (0.5 + 0.2 * (i % 5));
    for (int32_t k = 0; k < Fa_fluid.count; k += 3) flow_->mf()[k] = 100.0 * (1 + k % 11);
    flow_->Scales();
    const size_t from = log_text().size();
    int32_t count = -1;
    if (together) {
      count = define_time_steps(tau);
    } else if (def_local_time_step(tau) != -1) {
      count = limit_local_time_steps(tau);
    }
    return SRun{tau_values(), count, log_text().substr(from)};
  };
  for (const bool backwards : {false, true})
    for (const char* threads : {"1", "2", "8"}) {
      SCOPED_TRACE(std::string(backwards ? "numbered backwards, " : "numbered as built, ") + threads + " threads");
      testsupport::ThreadCount count(threads);
      const SRun apart = run(backwards, false);
      const SRun together = run(backwards, true);
      ASSERT_GE(nFCV, kThreadedItemsMin);
      EXPECT_GT(apart.count, 0);
      EXPECT_LT(apart.count, nFCV);
      EXPECT_EQ(together.count, apart.count);
      EXPECT_EQ(together.lines, apart.lines);
      ASSERT_EQ(together.steps.size(), apart.steps.size());
      for (size_t i = 0; i < apart.steps.size(); ++i)
        ASSERT_EQ(std::memcmp(&together.steps[i], &apart.steps[i], sizeof(double)), 0) << "cell " << i;
    }
}

TEST_F(TimeStepTest, TransientGlobalStepNeverExceedsTheManualStep) {
  Build(4, 1.0);
  Scales();
  TransientRun = 1;
  I_arr[89] = 1;
  a_arr[247] = 1e-4;
  ASSERT_EQ(define_time_steps(tau), 0);
  EXPECT_DOUBLE_EQ(TimeStep, 1e-4);
  for (double t : tau_values()) EXPECT_DOUBLE_EQ(t, 1e-4);
}

TEST_F(TimeStepTest, PullBacksHalveTheFactorAndStopAfterEightPerStep) {
  Build(2, 1.0);
  CourantFactor = 8.0;
  int32_t good = 10;
  EXPECT_EQ(auto_dt_control(0.01, &good), 1);
  EXPECT_EQ(good, 10);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(auto_dt_control(0.1, &good), -1);
  EXPECT_EQ(good, 0);
  EXPECT_DOUBLE_EQ(CourantFactor, 8.0 / 256.0);
  EXPECT_EQ(auto_dt_control(0.1, &good), 1);
  // A new run that starts at the same iteration has its pull-backs again.
  reset_pullbacks();
  EXPECT_EQ(auto_dt_control(0.1, &good), -1);
  CurrentIteration = 1;
  EXPECT_EQ(auto_dt_control(0.1, &good), -1);
  // A new state with momenta more than 1.5 times the old ones pulls back.
  CourantFactor = 8.0;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[1] = 2.0;
  EXPECT_EQ(auto_dt_control(0.0, &good), -1);
  EXPECT_NE(log_text().find("automatic control of dt (using relation of max momentums)"), std::string::npos);
  maxCourantFactor = 5.0;
  EXPECT_EQ(increase_CFL(2.0), 1);
  EXPECT_DOUBLE_EQ(CourantFactor, 5.0);
  EXPECT_EQ(increase_CFL(2.0), 0);
  maxCourantFactor = 10.0;
}

TEST_F(TimeStepTest, StepEndsOnTheMomentsOfTheRun) {
  struct Case {
    int switch_on;
    double t, step, t0, period, t_end;
    std::vector<double> moments;
    int result;
    double new_step;
  };
  const std::vector<Case> cases = {
      {0, 0.95, 0.1, 0.0, 1.0, 0.0, {}, 0, 0.1},        // switched off
      {1, 0.95, 2e20, 0.0, 1.0, 0.0, {}, 0, 2e20},      // no step yet
      {1, 0.95, 0.1, 0.0, 1.0, 0.0, {}, 1, 0.05},       // shortened to the periodic moment 1
      {1, 0.5, 0.1, 0.0, 1.0, 0.0, {}, 0, 0.1},         // no moment within reach
      {1, 0.5, 0.1, 0.0, 1.0, 0.603, {}, 1, 0.103},     // stretched to the final time
      {1, 0.5, 0.1, 0.0, 0.0, 0.0, {0.52, 0.55}, 1, 0.02},
  };
  for (const Case& c : cases) {
    I_arr[99] = c.switch_on;
    PhysicalTime = c.t;
    TimeStep = c.step;
    TimeMoments = {c.t_end, c.t0, c.period, c.moments};
    EXPECT_EQ(wrap_GTimeStep(), c.result) << c.t << " " << c.step;
    EXPECT_NEAR(TimeStep, c.new_step, 1e-12) << c.t << " " << c.step;
  }
  PhysicalTime = 0.0;
}

}  // namespace
