// Shared set-up of the goal tests: a fresh goal module, settings arrays and
// options, the solver log in a private folder and the global Terminal
// connected to a recording monitor.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "services/fake_host.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_schedules.h"
#include "solver/dll/c_ProjectStructFunc.h"

namespace goaltest {

namespace fs = std::filesystem;

// The evaluation pass of the tests: every goal takes the value the test
// chose for the iteration.
inline std::vector<double> NextValues;
inline int fake_evaluation(int) {
  for (size_t k = 0; k < SolverGoals.goals.size(); ++k)
    SolverGoals.goals[k].value = k < NextValues.size() ? NextValues[k] : 0.0;
  return 1;
}

inline SProjectGoal user_goal(const std::wstring& name, const std::wstring& id, int32_t type, int16_t use = 1) {
  SProjectGoal g;
  g.name = name;
  g.identifier = id;
  g.type = type;
  g.unit_kind = 14;
  g.use_for_convergence = use;
  return g;
}

class GoalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "goalsXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    slv_log_reset();  // a run's log starts with no repeats counted from an earlier one
    slv_log_set_run_path((folder_ / "run.stdout").wstring());
    monitor_ = new fake::Monitor;
    project_ = new fake::Project(monitor_);
    Terminal.Connect(project_);
    monitor_->calls.clear();
    clear_state();
    GoalTablesDocument = (folder_ / "model.SLDPRT").wstring();
  }
  void TearDown() override {
    Terminal.Disconnect();
    project_->Release();
    monitor_->Release();
    clear_state();
    slv_log_set_run_path(L"");
    fs::remove_all(folder_);
  }
  static void clear_state() {
    free_goals();
    for (auto& list : ProjectGoals) list.clear();
    for (auto& list : GoalLists) list.Create(0);
    EquationGoalFormulas.Create(0);
    GoalRun = SGoalRunSettings{};
    ConvergenceRun = SConvergenceRun{};
    GoalDomainStats.clear();
    GoalEvaluation = nullptr;
    NextValues.clear();
    std::fill(I_arr, I_arr + I_ARR_SIZE, 0);
    std::fill(a_arr, a_arr + A_ARR_SIZE, 0.0);
    reset_schedules();
    Travels = 0.0;
    GoalsFinished = 0;
    LiveWarnings.clear();
    OpeningFlows.clear();
    WarningStats = SWarningStats{};
  }
  // Options words: a double at words i, i + 1; a byte inside word i.
  static void set_real(int word, double v) { std::memcpy(&ConvergenceRun.record.words[word], &v, 8); }
  static void set_flag(int word, int byte) { ConvergenceRun.record.words[word] |= 1 << (8 * byte); }
  std::string log() const {
    std::ifstream in(folder_ / "run.stdout");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  int count_calls(const std::string& prefix) const {
    return static_cast<int>(std::count_if(monitor_->calls.begin(), monitor_->calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  fs::path folder_;
  fake::Monitor* monitor_ = nullptr;
  fake::Project* project_ = nullptr;
};

}  // namespace goaltest
