// The main loop's pieces: the refinement record, when the in-run
// refinement runs, a skipped adaptation, the finishing test, the saves
// after a step and the iteration report.
#include "solver/core/loop/b_main_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "blockfile/test_support.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/services/slv_run_state.h"
#include "common/services/c_terminal.h"
#include "platform/win/paths.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_aver.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_face_stencil.h"
#include "common/results/c_face_aver.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/dll/sw_form.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_schedules.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/core/models/v_refinement.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

// Reads four bytes at byte offset `at` of the record. The copy through memcpy asks nothing of the
// alignment of the record's storage; the caller must keep `at` + 4 within the record.
int32_t i32_at(const SRefinementRecord& r, int at) {
  int32_t v = 0;
  std::memcpy(&v, &r[at], 4);
  return v;
}
// The eight-byte counterpart, used for the two doubles at offsets 8 and 24.
double f64_at(const SRefinementRecord& r, int at) {
  double v = 0;
  std::memcpy(&v, &r[at], 8);
  return v;
}

// Fixture for the loop's functions called one at a time. They work on process-wide globals, so the
// same state is set before a test and put back after it; a test that touches other globals, such
// as FldFormatVersion or PhysicalTime, has to restore them itself.
class MainLoopTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    main_loop_reset();
    ref_unref_reset();
    // Every results path points into the test's own temporary folder, so a test can tell from the
    // files found there which store was made.
    const std::wstring stored = qv::to_stored_path(files_.path());
    ProjectResultsFile = stored + L"\\proj.fld";
    BackupResultsFile = stored + L"\\r_backup.fld";
    TmpResultsFile = stored + L"\\tmptmp.fld";
    ResultsFolderPrefix = stored + L"\\";
    CurrentIteration = 0;
    // A period of zero makes nothing due, so a test gets only the periodic work whose period it
    // sets.
    MaxIterations = ReportPeriod = SavePeriod = BackupPeriod = RefinementPeriod = 0;
    a_arr[251] = a_arr[111] = 0.0;
    I_arr[47] = I_arr[64] = I_arr[99] = 0;
    RefineNow = RefinePending = 0;
    GoalsFinished = 0;
    // The ending writes the face averages, which a run binds as it starts.
    bind_face_averaging(face_momentum_stencil, cell_wall_record);
  }
  // The base TearDown comes last, after the globals are back. The terminal's requests and the stop
  // state are cleared too, since one left pending would be acted on by the next test's loop.
  void TearDown() override {
    bind_face_averaging(nullptr, nullptr);
    face_aver_bind_routine(nullptr);
    main_loop_reset();
    ref_unref_reset();
    // A run's end releases the force distribution its stores sized for the
    // mesh; the next test's mesh may have more base layers.
    free_section_history();
    testsupport::free_box_mesh();
    Terminal.SetRefineRequest(0);
    Terminal.SetSaveRequest(0);
    SolverStopState.store(0);
    CurrentIteration = 0;
    MaxIterations = ReportPeriod = SavePeriod = BackupPeriod = RefinementPeriod = 0;
    I_arr[47] = 0;
    RefineNow = RefinePending = 0;
    GoalsFinished = 0;
    TransientRun = 0;
    LogTest::TearDown();
  }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
  // Counts the occurrences of the text in the log. The search goes on one character after the last
  // hit, so overlapping hits count separately. The log is copied once, which keeps the positions
  // valid during the walk.
  size_t count_logged(const std::string& text) const {
    size_t n = 0;
    const std::string log = log_text();
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  testsupport::TempDir files_;
};

// The whole loop on a project without conditions.
class MainLoopRunTest : public MainLoopTest {
 protected:
  // The global only borrows the project that data_ owns. TearDown clears the global first, and
  // data_ is destroyed later with the fixture, so the pointer never outlives its project.
  void SetUp() override {
    MainLoopTest::SetUp();
    g_pProjectData = data_.get();
    DetachedRun = false;
  }
  void TearDown() override {
    g_pProjectData = nullptr;
    DetachedRun = false;
    MainLoopTest::TearDown();
  }
  std::unique_ptr<ProjectData> data_ = std::make_unique<ProjectData>();
};

// No mesh or cells are set up, so the first step fails in both cases; the stop state alone decides
// which line is logged and whether the ending goes on to store results.
TEST_F(MainLoopRunTest, FailedStepEndsTheRunAndKeepsItsResultsUnlessStoppedWithoutSaving) {
  struct Case {
    const char* id;
    int32_t stop;
    const char* line;
    // Whether the ending reaches the results store, told by the size estimate in the log rather
    // than by a file, as there is no mesh to write.
    bool stored;
  } cases[] = {
      {"the step failed", 0, "ERROR: source/SOLVER/solver/b_main(1330): SOLVER ABNORMALLY TERMINATED\n", true},
      {"the user stopped without saving", 2, "ERROR: source/SOLVER/solver/b_main(1334): SOLVER TERMINATED BY USER\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Starts the case with an empty log, so that lines of the previous case cannot satisfy its
    // checks.
    restart();
    CurrentIteration = 0;
    SolverStopState.store(c.stop);
    EXPECT_EQ(run_iterations(), 0);
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(logged("ENDING PROGRAM...\n"), true);
    EXPECT_EQ(logged("Estimated FLD size"), c.stored);
    // The stop request is used up by the ending; otherwise it would also stop the next run.
    EXPECT_EQ(SolverStopState.load(), 0);
    EXPECT_EQ(CurrentIteration, 0);
  }
}

// Goal tables kept open by two rows of goals in the test's folder.
class MainLoopTablesTest : public MainLoopRunTest {
 protected:
  void SetUp() override {
    MainLoopRunTest::SetUp();
    GoalTablesDocument = qv::to_stored_path(files_.file("model.SLDPRT"));
    GoalRun.service_output = 1;
    ASSERT_EQ(init_goals(100), 1);
    kept_evaluation_ = GoalEvaluation;
    GoalEvaluation = [](int) { return 1; };
    for (int32_t it = 1; it <= 2; ++it) {
      GoalRun.iteration = it;
      ASSERT_EQ(goals_step(0), 1);
    }
  }
  // The goals are freed before the settings and the document path they were opened with are
  // cleared.
  void TearDown() override {
    free_goals();
    GoalEvaluation = kept_evaluation_;
    GoalRun = SGoalRunSettings{};
    GoalTablesDocument.clear();
    MainLoopRunTest::TearDown();
  }
  // Counts the tables this process holds open by following the links in /proc/self/fd and keeping
  // those whose target lies directly in the goals folder. The folder is made canonical because the
  // links hold resolved paths; canonical throws if the folder does not exist.
  int open_tables() const {
    const std::filesystem::path folder = std::filesystem::canonical(files_.file("Goals.DAT"));
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // A descriptor may be gone by the time its link is read; the error is then set and the entry
      // is not counted, instead of an exception ending the test.
      if (std::filesystem::read_symlink(fd.path(), error).parent_path() == folder && !error) ++count;
    }
    return count;
  }
  GoalEvaluator kept_evaluation_ = nullptr;
};

// Both ways out of the loop are tried on the same goals: the first pass closes the tables, and the
// goals_step of the second opens them again.
TEST_F(MainLoopTablesTest, AFailedOrFinishedRunClosesTheGoalTables) {
  for (const bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "a step failed" : "the run finished");
    GoalRun.iteration = 3;
    ASSERT_EQ(goals_step(0), 1);
    // Without this the check for zero open tables at the end would also pass if none had been
    // opened.
    ASSERT_GT(open_tables(), 0);
    MaxIterations = 10;
    // Iteration 0 lets the run try a step, which fails without a mesh; 11 is past the limit of 10,
    // so the finishing test ends the run at once.
    CurrentIteration = failed ? 0 : 11;
    int result = 0;
    if (failed) EXPECT_EQ(run_iterations(), 0);
    else EXPECT_EQ(check_run_finished(&result), 1);
    EXPECT_EQ(open_tables(), 0);
  }
}

TEST_F(MainLoopRunTest, DetachedRunMakesOnePassAndEnds) {
  DetachedRun = true;
  testsupport::write_file(files_.file("r_backup.fld"), "old");
  ASSERT_TRUE(testsupport::build_unit_box_mesh(1, 1, 1, 2));  // a conversion ends with its results stored
  FldFormatVersion = 2;
  EXPECT_EQ(run_iterations(), 1) << log_text();
  FldFormatVersion = 0;
  // The finish line appears twice in a detached run, while the ending itself is carried out once.
  EXPECT_EQ(count_logged("Solver finished at\t"), 2);
  EXPECT_EQ(count_logged("ENDING PROGRAM...\n"), 1);
  EXPECT_FALSE(logged("SOLVER ABNORMALLY TERMINATED"));
  EXPECT_EQ(CurrentIteration, 0);  // a conversion counts no iteration
}

// A continued run's clock reaches the run-time services (time-dependent
// conditions, previews) before its first step, here one that cannot start.
TEST_F(MainLoopRunTest, TheServicesSeeTheLoopsClockFromTheStart) {
  CurrentIteration = 7;
  PhysicalTime = 0.25;
  // The services start from values other than the loop's 7 and 0.25, so finding those afterwards
  // proves they were handed over, even though the run returns 0.
  SolverRunState.iteration = 0;
  SolverRunState.physicalTime = 0.0;
  EXPECT_EQ(run_iterations(), 0);
  EXPECT_EQ(SolverRunState.iteration, 7);
  EXPECT_EQ(SolverRunState.physicalTime, 0.25);
  PhysicalTime = 0.0;
  slv_run_state_reset();
}

// Pins the record's byte layout: iteration at 0, travels at 8, physical time at 24, refinement
// level setting at 32, accumulation count at 36, then five counters from 40 and five from 60. The
// four bytes at 4 and at 20 are gaps in front of the doubles and must be zero.
TEST_F(MainLoopTest, RefinementRecordLayoutWithZeroedGaps) {
  CurrentIteration = 12;
  Travels = 2.5;
  PhysicalTime = 0.75;
  I_arr[47] = 2;
  AccumulationCount = 3;
  TotalCellCount = 64, PartialLeafCount = 5, GasLeafCount = 50, SolidLeafCount = 9, IrregularLeafCount = 1;
  int32_t counts[5];
  leaf_counters(counts);
  refinement_table_begin(AccumulationCount, counts);
  // Between begin and end the counters change as if one gas cell had been split into eight: 7 more
  // cells in total (64 to 71) and 7 more gas cells (50 to 57).
  TotalCellCount = 71, GasLeafCount = 57;
  leaf_counters(counts);
  refinement_table_end(counts);
  ASSERT_EQ(RefinementTable.size(), 1u);
  const SRefinementRecord& r = RefinementTable[0];
  EXPECT_EQ(i32_at(r, 0), 12);
  EXPECT_EQ(i32_at(r, 4), 0);
  EXPECT_EQ(f64_at(r, 8), 2.5);
  // This value is not fixed by the test, so only its sign is checked.
  EXPECT_GE(i32_at(r, 16), 0);
  EXPECT_EQ(i32_at(r, 20), 0);
  EXPECT_EQ(f64_at(r, 24), 0.75);
  EXPECT_EQ(i32_at(r, 32), 2);
  EXPECT_EQ(i32_at(r, 36), 3);
  const int32_t before[5] = {64, 5, 50, 9, 1}, after[5] = {71, 5, 57, 9, 1};
  for (int i = 0; i < 5; ++i) {
    // For i = 2, the gas count, the offsets are 48 and 68, holding 50 before and 57 after.
    EXPECT_EQ(i32_at(r, 40 + 4 * i), before[i]) << i;
    EXPECT_EQ(i32_at(r, 60 + 4 * i), after[i]) << i;
  }
  Travels = 0.0;
  PhysicalTime = 0.0;
}

TEST_F(MainLoopTest, WhenTheRefinementRuns) {
  // Each row gives the loop's settings and what one call must leave behind. Rows 1 and 2 show that
  // a host request stays pending while refinement is inactive or the iteration limit is reached.
  struct Case {
    const char* id;
    int32_t iteration, max_iterations, active, period, request;
    int result;
    int32_t request_after;
    double indicator_after;  // of the one brick (no cells), set to 5 before
    bool due;
  } cases[] = {
      {"inactive: only the reset at iteration 1", 1, 0, 0, 0, 1, 1, 1, -1.0, false},
      {"at the iteration limit nothing happens", 10, 10, 1, 0, 1, 1, 1, 5.0, false},
      {"active without period or request", 3, 0, 1, 0, 0, 1, 0, 5.0, false},
      {"a host request is consumed, resets and is due", 3, 0, 1, 0, 1, 1, 0, -1.0, true},
      {"a period recomputes at every call, due on its multiples", 3, 0, 1, 5, 0, 1, 0, 5.0, false},
      {"due at a multiple of the period", 5, 0, 1, 5, 0, 1, 0, -1.0, true},
  };
  ASSERT_TRUE(testsupport::build_unit_box_mesh(1, 1, 1, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    // Starting from 5 tells an untouched indicator from one that was reset, which reads -1.
    box_brick(0, 0, 0)->criterion = 5.0;
    RefinePending = 0;
    AccumulationCount = 0;
    CurrentIteration = c.iteration;
    MaxIterations = c.max_iterations;
    RefinementActive = c.active;
    RefinementPeriod = c.period;
    Terminal.SetRefineRequest(c.request);
    EXPECT_EQ(TreatMeshRefinement(), c.result);
    EXPECT_EQ(Terminal.GetRefineRequest(), c.request_after);
    EXPECT_EQ(box_brick(0, 0, 0)->criterion, c.indicator_after);
    EXPECT_EQ(logged("MESH Refinement\t"), c.due);
    // The count goes up only in the row where a pending request was consumed (1 before, 0 after);
    // a refinement due by its period alone leaves it at 0.
    EXPECT_EQ(AccumulationCount, c.request == 1 && c.request_after == 0 ? 1 : 0);
  }
}

TEST_F(MainLoopTest, AdaptationWithoutCandidatesIsSkipped) {
  ASSERT_TRUE(testsupport::build_unit_box_mesh(2, 1, 1, 2));
  box_brick(0, 0, 0)->state = BRICK_FLUID;
  box_brick(1, 0, 0)->state = BRICK_SOLID;
  // With every indicator unset neither brick is a candidate for a split or a merge.
  reset_refinement_indicators();
  CurrentIteration = 5;
  EXPECT_EQ(adapt_mesh_now(), 1);
  EXPECT_TRUE(logged("MESH Refinement\t"));
  EXPECT_TRUE(logged("/**************************************************************************/\n"
                     "\n No refinement-unrefinement criteria were satisfied. Skipping refinement.\n\n"
                     "/**************************************************************************/\n"));
  ASSERT_EQ(RefinementTable.size(), 1u);
  const SRefinementRecord& r = RefinementTable[0];
  const int32_t counts[5] = {2, 0, 1, 1, 0};  // total, partial, gas, solid, irregular of the mesh as it is
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i32_at(r, 40 + 4 * i), counts[i]) << i;
  // A skipped adaptation still adds its record, with the 20 bytes of counters before and after
  // identical. It also counts as a cycle and as the goals' last refinement, as the next checks
  // show.
  EXPECT_EQ(std::memcmp(&r[40], &r[60], 20), 0);
  EXPECT_EQ(AdaptationCycleCount, 1);
  EXPECT_EQ(SolverGoals.last_refinement_iteration, 5);
}

// A due adaptation with a candidate frees the old mesh's data and reads the
// geometry again; a project whose geometry cannot be read ends the run there.
TEST_F(MainLoopTest, AdaptationWithACandidateEndsWhenTheGeometryCannotBeRead) {
  ASSERT_TRUE(testsupport::build_unit_box_mesh(2, 1, 1, 2));
  count_cells();
  reset_refinement_indicators();
  // An indicator of 3 against a threshold of 1 makes the second brick due for a split, so the
  // adaptation is not skipped and goes on to release the old mesh.
  box_brick(1, 0, 0)->criterion = 3.0;
  RefinementThreshold = 1.0;
  I_arr[47] = 1;
  BackupBeforeRefinement = 0;
  EXPECT_EQ(adapt_mesh_now(), 0);
  // The backup step reports OK although the backup is switched off.
  EXPECT_TRUE(logged("LoadMiskData...OK\nBackupBeforeRef...OK\n"));
  EXPECT_TRUE(logged("Free memory...")) << log_text();
  EXPECT_TRUE(logged("OK\nGetGeometryFromSW...")) << log_text();
  EXPECT_FALSE(logged("is not available in this version of the solver"));
  EXPECT_EQ(box_brick(1, 0, 0)->next, nullptr);  // the mesh is untouched
  // Releasing the old mesh raises this flag, and the fixture does not lower it.
  Flag_ReMeshering = 0;
}

TEST_F(MainLoopTest, FinishingTest) {
  int result = 0;
  MaxIterations = 10;
  // The limit itself is still within the run: at 10 of 10 the test returns 0 and leaves the result
  // alone, and the run ends only at 11.
  CurrentIteration = 10;
  EXPECT_EQ(check_run_finished(&result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(logged("Solver finished at"));

  // Stopped without saving: nothing written, and not the success outcome.
  result = 1;
  // The iteration is still 10, so it is the stop state that ends the run here. The result was
  // preset to 1, so the 0 below must have been written by the call.
  SolverStopState.store(2);
  EXPECT_EQ(check_run_finished(&result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SolverStopState.load(), 0);
  EXPECT_TRUE(logged("Solver finished at\t"));
  EXPECT_TRUE(logged("stopped before its results were stored"));
  EXPECT_FALSE(logged("ENDING PROGRAM"));

  restart();
  result = 0;
  CurrentIteration = 11;
  ASSERT_TRUE(testsupport::build_unit_box_mesh(1, 1, 1, 2));
  FldFormatVersion = 2;
  // The backup has to exist beforehand, or its absence after the end would prove nothing.
  testsupport::write_file(files_.file("r_backup.fld"), "old");
  EXPECT_EQ(check_run_finished(&result), 1);
  EXPECT_EQ(result, 1) << log_text();
  EXPECT_TRUE(logged("ENDING PROGRAM...\n"));
  EXPECT_TRUE(std::filesystem::exists(files_.file("proj.fld")));
  EXPECT_FALSE(std::filesystem::exists(files_.file("r_backup.fld")));  // a regular end drops the backup
  FldFormatVersion = 0;
}

// A regular end whose results file cannot be stored is a failed run.
TEST_F(MainLoopTest, RunWhoseResultsAreNotStoredFails) {
  int result = 1;
  MaxIterations = 10;
  CurrentIteration = 11;
  EXPECT_EQ(check_run_finished(&result), 1);  // no mesh to write
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged("the results were not stored")) << log_text();
}

// Stores are counted by their size estimates in the log, since no mesh is built and no file can be
// expected. At iteration 20 both periods, 5 and 4, divide evenly, which gives two stores.
TEST_F(MainLoopTest, SavesDueAfterAStep) {
  struct Case {
    const char* id;
    int32_t iteration, save_period, backup_period, stored_at, transient_by_time, request;
    size_t stores;
  } cases[] = {
      {"on the save period", 10, 5, 0, 0, 0, 0, 1},
      {"not between periods", 7, 5, 0, 0, 0, 0, 0},
      {"not the iteration that was loaded", 10, 5, 0, 10, 0, 0, 0},
      {"a backup on its period", 8, 0, 4, 0, 0, 0, 1},
      {"save and backup together", 20, 5, 4, 0, 0, 0, 2},
      {"the host asks", 3, 0, 0, 0, 0, 1, 1},
      {"a transient run saving by time saves no period", 10, 0, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    CurrentIteration = c.iteration;
    SavePeriod = c.save_period;
    BackupPeriod = c.backup_period;
    // This holds the iteration the results were loaded from: with 10 here, iteration 10 is not
    // saved again although it is a multiple of 5.
    a_arr[251] = c.stored_at;
    TransientRun = I_arr[99] = c.transient_by_time;
    Terminal.SetSaveRequest(c.request);
    process_save_requests();
    EXPECT_EQ(count_logged("Estimated FLD size"), c.stores);
    // Holds for every row: a request that was made is consumed, and none is raised by a periodic
    // save.
    EXPECT_EQ(Terminal.GetSaveRequest(), 0);
  }
  a_arr[251] = 0.0;
  I_arr[99] = 0;
}

// The saving schedule of the convergence options writes the iteration's
// numbered results file in the project folder mid-run, through the end of
// the iteration's bookkeeping.
TEST_F(MainLoopTest, SavingScheduleWritesTheNumberedResultsFile) {
  ConvergenceRun.record.words[47] |= 1;  // periodic saving on
  ConvergenceRun.record.words[52] = 1;   // in iterations
  const double period = 5.0, start = 10.0;
  // The record is an array of four-byte words, so each double takes two of them: the period words
  // 48 and 49, the start words 50 and 51.
  std::memcpy(&ConvergenceRun.record.words[48], &period, 8);
  std::memcpy(&ConvergenceRun.record.words[50], &start, 8);
  ConvergenceRun.reread = 0;
  ASSERT_TRUE(testsupport::build_unit_box_mesh(1, 1, 1, 2));
  FldFormatVersion = 2;
  // Starting at 10 with a period of 5, the schedule falls on 15 but not on 14, so only the second
  // pass may write a file.
  for (int32_t it : {14, 15}) {
    CurrentIteration = GoalRun.iteration = it;
    schedule_saving();
  }
  FldFormatVersion = 0;
  ConvergenceRun = SConvergenceRun{};
  EXPECT_FALSE(logged("Writing intermediate results")) << log_text();
  EXPECT_FALSE(std::filesystem::exists(files_.file("r_000014.fld")));
  EXPECT_TRUE(std::filesystem::exists(files_.file("r_000015.fld"))) << log_text();
}

// With porous media the adaptation and the end of the run report the K*dT
// extremes (nothing after the first iteration) and go on.
TEST_F(MainLoopTest, PorousRunAdaptsAndEnds) {
  a_arr[111] = 1.0;
  CurrentIteration = 5;
  ASSERT_TRUE(testsupport::build_unit_box_mesh(2, 1, 1, 2));
  box_brick(0, 0, 0)->state = BRICK_FLUID;
  box_brick(1, 0, 0)->state = BRICK_SOLID;
  reset_refinement_indicators();
  EXPECT_EQ(adapt_mesh_now(), 1);
  EXPECT_TRUE(logged("No refinement-unrefinement criteria were satisfied")) << log_text();
  // The mesh is taken away before the finishing test, so the run ends (5 is past the limit of 4)
  // but has nothing to store: the call returns 1 while the result is 0.
  testsupport::free_box_mesh();
  int result = 0;
  MaxIterations = 4;
  EXPECT_EQ(check_run_finished(&result), 1);
  EXPECT_EQ(result, 0);  // no mesh left to store
  EXPECT_TRUE(logged("ENDING PROGRAM...\n"));
  EXPECT_FALSE(logged("The extreme-value report")) << log_text();
  a_arr[111] = 0.0;
}

TEST_F(MainLoopTest, IterationReportOfASteadyStep) {
  // With a period of 5, iteration 10 is reported and iteration 7 must leave the log empty.
  ReportPeriod = 5;
  CurrentIteration = 10;
  StepFigures.dm_m = 0.001;
  StepFigures.dM = 0.5;
  a_arr[270] = 0.0;
  print_iteration_report();
  EXPECT_TRUE(logged("IT:10 dm/m=0.001 dM=0.5 dK=0\n      CPU: s/step:"));
  restart();
  CurrentIteration = 7;
  print_iteration_report();
  EXPECT_EQ(log_text(), "");
  StepFigures = SStepFigures{};
}

// A fluid box whose second cell has a negative density: the step's cell
// check stops it, and the field at the failure goes to the dump file the
// check named, not over the project's results. (An explicit run: its
// set-up needs no matrices before the check.)
TEST_F(MainLoopRunTest, AbnormalCellFieldGoesToItsDumpFile) {
  CompressibleRun = 1;
  coretest::SBoxCellsSetup setup;
  setup.n[0] = 2;
  coretest::BoxCells cells(setup);
  cells.record(0).turb_model = -1;
  // U[4] is the density. The first cell has a valid one, so only the second, at -1.0, can trip the
  // check.
  cells.cell(0, 0, 0)->U[4] = 1.2;
  cells.cell(1, 0, 0)->U[4] = -1.0;
  FldFormatVersion = 2;
  // The outcome is kept for later, so the globals the run leaves behind can be put back before the
  // log and the files are examined.
  const int result = run_iterations();
  EXPECT_EQ(tau, nullptr) << "the step's arrays end with the run";
  EXPECT_EQ(Var_KinE, nullptr) << "the per-subdomain arrays end with the run";
  FldFormatVersion = 0;
  // Unlike the arrays checked above, these three are not released by the run's end, so the test
  // frees them.
  m_free(&SubdomMeanDensity);
  m_free(&SubdomInitialDensity);
  m_free(&SubdomMeanViscosity);
  scns_inc_reset();
  CompressibleRun = 0;
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged("SOLVER ABNORMALLY TERMINATED"));
  EXPECT_TRUE(std::filesystem::exists(files_.file("r_abnorm.fld"))) << log_text();
  EXPECT_FALSE(std::filesystem::exists(files_.file("proj.fld")));
  // The name that sent the store to the dump file is gone afterwards; if it stayed, a later store
  // would be written there too.
  EXPECT_TRUE(fld_output_name.empty());
}

}  // namespace
