// The manual time step, the end-of-iteration sequence and the convergence
// options read through the monitor.
#include "solver/core/models/sw_bookkeeping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "hostapi/IConvergenceOptions.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/goals_fixture.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "support/box_mesh.h"

namespace {

using goaltest::GoalsTest;

// Puts a three-point table of step over time straight into the run's globals, with the manual step
// switched on in a transient run. A test then needs just to set the physical time and evaluate;
// the result is read from RunTimeStep.
class ManualStep : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    GoalRun.transient = 1;
    I_arr[89] = 1;
    ManualTimeStep = RunTimeStep = 0.0;
    // Step over time: 0 at t = 0, 2 s at t = 1, -1 s at t = 2.
    TimeStepDependency = new CDependency;
    TimeStepDependency->kind = DEP_TABLE_TIME;
    TimeStepDependency->count = 3;
    // The dependency and both arrays are left to free_manual_time_step in TearDown; nothing else
    // in the fixture releases them. count must match the three values that table() allocates.
    TimeStepDependency->m_pdblInput = table(0.0, 1.0, 2.0);
    TimeStepDependency->m_pdblOutput = table(0.0, 2.0, -1.0);
  }
  void TearDown() override {
    free_manual_time_step();
    GoalsTest::TearDown();
  }
  static double* table(double a, double b, double c) {
    double* v = static_cast<double*>(std::malloc(3 * sizeof(double)));
    v[0] = a, v[1] = b, v[2] = c;
    return v;
  }
  // Evaluates the times in the order given without resetting RunTimeStep in between, so a rejected
  // step can show what the time before it left.
  std::vector<double> steps(std::vector<double> times) {
    std::vector<double> out;
    for (double t : times) {
      GoalRun.physical_time = t;
      evaluate_manual_time_step();
      out.push_back(RunTimeStep);
    }
    return out;
  }
};

TEST_F(ManualStep, ZeroFallsBackAndNegativeKeepsTheLastValidStep) {
  // At t = 0 the table gives 0 and the step falls back to 1e-5. At 0.5, halfway between 0 and 2,
  // it gives 1.0. At 2.0 the table gives -1 and the 1.0 of the previous time stays.
  EXPECT_EQ(steps({0.0, 0.5, 2.0}), (std::vector<double>{1e-5, 1.0, 1.0}));
  const std::string text = log();
  // Two line ends for three evaluations, matching the two table values, 0 and -1, that are not
  // above zero.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("ERROR: Manual time step is less or equal to zero. Ignoring.\n"), std::string::npos);
}

TEST_F(ManualStep, OffLeavesTheRunsStepAlone) {
  // The table would give 1.0 at t = 0.5, so a 0.25 that survives shows that the table was not
  // applied.
  RunTimeStep = 0.25;
  I_arr[89] = 0;
  EXPECT_EQ(steps({0.5}), (std::vector<double>{0.25}));
  // The other switch alone: the manual step is on again, but the run is steady.
  GoalRun.transient = 0;
  I_arr[89] = 1;
  EXPECT_EQ(steps({0.5}), (std::vector<double>{0.25}));
}

TEST_F(GoalsTest, IterationStatusNotices) {
  // The total of 127 is 100 + 20 + 7. The 3 is not added, because it counts a part of the 7
  // partial cells.
  IterationCellCounts = {100, 20, 7, 3, 127};
  GoalRun.iteration = 9;
  GoalRun.conduction = 0;
  send_iteration_status();
  // The lists are compared element by element, so the order of the notices is checked as well as
  // their values.
  const std::vector<std::string> expected = {"slot12 8 100", "slot12 9 0",   "slot12 10 7", "slot12 1 127", "slot12 4 7",
                                             "slot12 2 100", "slot12 3 20", "slot12 5 3",  "slot12 6 9"};
  ASSERT_EQ(monitor_->calls.size(), expected.size() + 1);
  // rfind from position 0 is a prefix test; what follows "slot13 30 " is left open.
  EXPECT_EQ(monitor_->calls[0].rfind("slot13 30 ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(monitor_->calls.begin() + 1, monitor_->calls.end()), expected);
  IterationCellCounts = SCellCounts{};
}

// An internal problem of a liquid.
class LiquidProject : public fake::Project {
 public:
  LiquidProject() : fake::Project(nullptr) {}
  // The comma expression stores the answer and then returns S_OK.
  HRESULT GetProblemType(int32_t* type) override { return *type = 1, S_OK; }
  HRESULT GetFluidType(int32_t* type) override { return *type = 100, S_OK; }
};

// The goal module sees the run as the solver holds it; a project that does
// not answer gives the defaults, not what an earlier run left.
TEST_F(GoalsTest, GoalRunTakesTheRunsSettings) {
  CHTRun = TransientRun = 1;
  ParamNC = 3;
  IntermediateResults = 1;
  I_arr[48] = 7;
  TotalCellCount = 4000;
  // The base cell counts are copied because the test overwrites them and has to put them back for
  // later tests.
  const int32_t base[3] = {nBase[0], nBase[1], nBase[2]};
  nBase[0] = 8, nBase[1] = 8, nBase[2] = 40;
  g_DocumentPath = L"\\work\\pipe\\pipe.step";
  CurrentIteration = 5;
  PhysicalTime = 0.5;
  LiquidProject project;
  // The project lives on the stack, so the global pointer has to be cleared before the test
  // returns.
  g_pProject = &project;
  take_goal_run_settings();
  EXPECT_EQ(GoalRun.problem_type, 1);
  EXPECT_EQ(GoalRun.fluid_type, 100);
  // The run's globals are put back before the remaining checks. These therefore also show that
  // GoalRun holds copies: transient must still be 1 although TransientRun is 0 again.
  g_pProject = nullptr;
  CHTRun = TransientRun = 0;
  ParamNC = 1;
  IntermediateResults = 0;
  TotalCellCount = 0;
  std::copy(base, base + 3, nBase);
  CurrentIteration = 0;
  PhysicalTime = 0.0;
  EXPECT_EQ(GoalRun.conduction, 1);
  EXPECT_EQ(GoalRun.transient, 1);
  EXPECT_EQ(GoalRun.radiation, 0);
  EXPECT_EQ(GoalRun.species_count, 3);
  EXPECT_EQ(GoalRun.service_output, 1);
  EXPECT_EQ(GoalRun.history_divisor, 7);
  EXPECT_EQ(GoalRun.cells, 4000);
  EXPECT_EQ(GoalRun.base_cells[2], 40);
  EXPECT_EQ(GoalRun.iteration, 5);
  EXPECT_EQ(GoalRun.physical_time, 0.5);
  // The folder takes the document's directory and replaces the file name pipe.step with Goals.DAT.
  EXPECT_EQ(goal_table_folder(), L"\\work\\pipe\\Goals.DAT");
  // With no project set, the second call must replace the 1 and 100 of the first with zeros.
  take_goal_run_settings();
  EXPECT_EQ(GoalRun.problem_type, 0);
  EXPECT_EQ(GoalRun.fluid_type, 0);
  g_DocumentPath.clear();
  GoalTablesDocument.clear();
}

// The status notices count the mesh's leaves by type code: fluid (0),
// solid (255), partial (any other, code 2 included) and code 2 apart.
TEST_F(GoalsTest, IterationCellsAreCountedByTypeCode) {
  // Of the 3 x 2 x 1 = 6 bricks four get a state below. The two left as built, (1, 1, 0) and (2,
  // 1, 0), must count as fluid.
  ASSERT_TRUE(testsupport::build_unit_box_mesh(3, 2, 1, 0));
  testsupport::box_brick(0, 0, 0)->state = BRICK_SOLID;
  testsupport::box_brick(1, 0, 0)->state = BRICK_IRREGULAR;
  // This brick and the irregular one both add to partial, but just one of the two adds to kind2.
  testsupport::box_brick(2, 0, 0)->state = BRICK_PARTIAL;
  testsupport::box_brick(0, 1, 0)->state = BRICK_SOLID;
  count_iteration_cells();
  testsupport::free_box_mesh();
  // The counts are copied and the global is cleared before the checks, so nothing carries over to
  // another test.
  const SCellCounts c = IterationCellCounts;
  IterationCellCounts = SCellCounts{};
  EXPECT_EQ(c.fluid, 2);
  EXPECT_EQ(c.solid, 2);
  EXPECT_EQ(c.partial, 2);
  EXPECT_EQ(c.kind2, 1);
  EXPECT_EQ(c.total, 6);
}

TEST_F(GoalsTest, IterationZeroRunsNoGoalStep) {
  I_arr[88] = 1;
  ASSERT_EQ(init_goals(100), 1);
  ConvergenceRun.reread = 0;
  GoalEvaluation = goaltest::fake_evaluation;
  // The goal module takes the run's iteration number at the bookkeeping.
  CurrentIteration = 0;
  // A stale number: it must be overwritten by CurrentIteration, or the next check would find 7.
  GoalRun.iteration = 7;
  end_iteration_bookkeeping();
  EXPECT_EQ(GoalRun.iteration, 0);
  EXPECT_EQ(SolverGoals.n_rows, 0);
  // The travels move on by 1/40 at iteration 0 although no history row is added.
  EXPECT_DOUBLE_EQ(Travels, 0.025);
  CurrentIteration = 1;
  end_iteration_bookkeeping();
  CurrentIteration = 0;
  EXPECT_EQ(SolverGoals.n_rows, 1);
  // The first row belongs to iteration 1, so no row stands for iteration 0.
  EXPECT_EQ(SolverGoals.Iterations[0], 1);
}

// Options of a scripted object: a record, two refinement moments and one
// goal criterion.
class FakeOptions : public qv::ComObject<IConvergenceOptions> {
 public:
  // Zeroed bytes that a test patches by offset before the options are read.
  std::vector<uint8_t> record = std::vector<uint8_t>(272, 0);
  // The counts here and below have to agree with the arrays the other methods return: one
  // criterion, two refinement moments, no saving moments.
  HRESULT GetGoalCriterionCount(LONG* n) override { return *n = 1, S_OK; }
  HRESULT GetRefinementMomentCount(LONG* n) override { return *n = 2, S_OK; }
  HRESULT GetSavingMomentCount(LONG* n) override { return *n = 0, S_OK; }
  HRESULT GetOptionsRecord(VARIANT* v) override { return bytes(record, v); }
  // The array passes to the caller with the VARIANT, and clearing that VARIANT destroys it. The
  // second output is set to empty.
  HRESULT GetRefinementMoments(VARIANT* v, VARIANT* unused) override {
    VariantInit(unused);
    const double m[2] = {1.5, 3.0};
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, 2);
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::memcpy(data, m, sizeof m);
    SafeArrayUnaccessData(a);
    v->vt = VT_ARRAY | VT_R8;
    v->parray = a;
    return S_OK;
  }
  HRESULT GetSavingMoments(VARIANT* v, VARIANT* unused) override {
    VariantInit(v);
    VariantInit(unused);
    return S_OK;
  }
  HRESULT GetGoalCriteria(LONG* n, VARIANT* records, VARIANT* names, VARIANT* ids) override {
    // The criterion is a double at byte 16, the kind an int32 at byte 24, and byte 32 is set to 1;
    // the rest stays zero. memcpy places the fields without any demand on alignment.
    std::vector<uint8_t> r(40, 0);
    const double criterion = 0.5;
    const int32_t kind = 3;
    std::memcpy(r.data() + 16, &criterion, 8);
    std::memcpy(r.data() + 24, &kind, 4);
    r[32] = 1;
    *n = 1;
    bytes(r, records);
    texts(L"P1", names);
    texts(L"{p1}", ids);
    return S_OK;
  }

 private:
  static HRESULT bytes(const std::vector<uint8_t>& b, VARIANT* v) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(b.size()));
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::memcpy(data, b.data(), b.size());
    SafeArrayUnaccessData(a);
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = a;
    return S_OK;
  }
  // SafeArrayPutElement stores its own copy of the string, so the local BSTR must still be freed
  // here.
  static void texts(const std::wstring& text, VARIANT* v) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 1);
    const LONG index = 0;
    BSTR b = qv::bstr_from_wstring(text);
    SafeArrayPutElement(a, &index, b);
    SysFreeString(b);
    v->vt = VT_ARRAY | VT_BSTR;
    v->parray = a;
  }
};

class OptionsMonitor : public fake::Monitor {
 public:
  // Held without a reference of its own: the test that sets it keeps the object alive and clears
  // the pointer before releasing it.
  IUnknown* options = nullptr;
  HRESULT GetConvergenceOptions(IUnknown** out) override {
    *out = options;
    // The caller receives a reference it must release; without AddRef that release would use up
    // the test's own.
    if (options) options->AddRef();
    return options ? S_OK : E_NOTIMPL;
  }
};

TEST(ConvergenceOptionsRead, MonitorOptionsReachTheGoalsAndTheRun) {
  auto* monitor = new OptionsMonitor;
  auto* options = new FakeOptions;
  const double window = 2.0;
  // Offsets are counted in int32 fields: the window is a double starting at field 14, byte 56, and
  // the flag below is the first byte of field 2, byte 8.
  std::memcpy(options->record.data() + 4 * 14, &window, 8);
  options->record[4 * 2] = 1;
  monitor->options = options;
  auto* project = new fake::Project(monitor);
  Terminal.Connect(project);
  GoalRun = SGoalRunSettings{};
  I_arr[88] = 1;
  ProjectGoals[1] = {goaltest::user_goal(L"P1", L"{p1}", 0, 0)};
  // The goals must exist before the options are read, since the checks look for the criterion in
  // their records.
  ASSERT_EQ(init_goals(100), 1);
  read_and_apply_options();
  const SGoalRecord& g = SolverGoals.goals[0];
  EXPECT_EQ(g.use_for_convergence, 1);
  EXPECT_EQ(g.user_criterion, 1);
  EXPECT_DOUBLE_EQ(g.criterion, 0.5);
  // The one window of 2.0 in the record reaches both the goal's converge_travels and
  // AnalysisWindow.
  EXPECT_DOUBLE_EQ(g.converge_travels, 2.0);
  EXPECT_DOUBLE_EQ(AnalysisWindow, 2.0);
  // The options hold no criterion for this goal, so it takes no part in convergence.
  EXPECT_EQ(SolverGoals.goals[1].use_for_convergence, 0);
  EXPECT_EQ(ConvergenceRun.p_td, (std::vector<double>{1.5, 3.0}));
  EXPECT_EQ(ConvergenceRun.record.flag(2, 0), 1);
  Terminal.Disconnect();
  project->Release();
  monitor->options = nullptr;
  options->Release();
  monitor->Release();
  // This test has no fixture, so it undoes its changes to the globals by hand.
  free_goals();
  ProjectGoals[1].clear();
  ConvergenceRun = SConvergenceRun{};
  I_arr[88] = 0;
}

}  // namespace

// The run configuration's time line: steady runs switch the manual step
// off; a transient run with it on (a solid-only run always, 1 s when none
// is set) evaluates it and logs it.
TEST_F(GoalsTest, TimeModeLineEvaluatesTheManualStep) {
  struct Case {
    int32_t transient, solid_only, manual_on;
    double configured;
    const char* line;
    int32_t manual_after;
    double step;
  };
  // In the last row the manual step is off and the configured step is 0, yet a solid-only run
  // switches it on and takes 1 s. The plain TRANSIENT text ends without a line break.
  const Case cases[] = {
      {0, 0, 1, 0.5, "\n\n\nSTATIONARY\n", 0, 0.0},
      {1, 0, 0, 0.5, "\n\n\nTRANSIENT", 0, 0.0},
      {1, 0, 1, 0.5, "\n\n\nTRANSIENT:  Time step is specified by  0.5\n", 1, 0.5},
      {1, 1, 0, 0.0, "\n\n\nTRANSIENT:  Time step is specified by  1\n", 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    slv_log_set_run_path((folder_ / "time.stdout").wstring());
    TransientRun = c.transient, SolidOnlyRun = c.solid_only;
    I_arr[89] = c.manual_on, a_arr[247] = c.configured;
    // Both start at zero, so an expected step of 0.0 means that no step was set.
    RunTimeStep = ManualTimeStep = 0.0;
    log_time_mode();
    slv_log_set_run_path(L"");
    std::ifstream in(folder_ / "time.stdout");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, c.line);
    EXPECT_EQ(I_arr[89], c.manual_after);
    EXPECT_EQ(GoalRun.transient, c.transient);
    EXPECT_DOUBLE_EQ(RunTimeStep, c.step);
    // Each case compares the whole file, so text left by the case before would make the next one
    // fail.
    std::filesystem::remove(folder_ / "time.stdout");
  }
  TransientRun = SolidOnlyRun = 0;
}
