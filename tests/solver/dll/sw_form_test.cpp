// The solver's pause-and-stop poll and the ray-crossing stack.
#include "solver/dll/sw_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_preview.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "solver/dll/s_global.h"

namespace {

namespace fs = std::filesystem;

// Tests three services of the solver library: the poll for pause and stop requests, the pairing of
// ray crossings, and the check of the STL file. In the poll tests a request goes in through
// Terminal.ControlAction, slv_check_pause_stop picks it up, and the outcome is read from
// SolverStopState and the log file. Those objects, the run counter and the document path are
// global to the process, so the tests set them up beforehand and put them back or reset them
// around each use.
constexpr int32_t kStopAndSave = 0, kStopNoSave = 1, kPause = 2, kPicture = 7;

// The poll with a fresh control state and the log in a private file.
class PausePoll : public ::testing::Test {
 protected:
  // Terminal and SolverStopState outlive a test, so a request or stop state left by an earlier one
  // would change what the next poll does.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "swfXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    folder_ = mkdtemp(pattern.data());
    slv_log_set_run_path((folder_ / "run.stdout").wstring());
    Terminal.SetPauseCount(0);
    Terminal.SetStopRequest(0);
    Terminal.SetSaveRequest(0);
    SolverStopState = kSolverRunning;
  }
  void TearDown() override {
    // The log is pointed away from the folder before the folder is deleted.
    slv_log_set_run_path(L"");
    SolverStopState = kSolverRunning;
    fs::remove_all(folder_);
  }
  int FinishingLines() const {
    // If nothing was logged and the file does not exist, the text stays empty and the count is 0.
    std::ifstream in(folder_ / "run.stdout");
    std::stringstream text;
    text << in.rdbuf();
    int count = 0;
    const std::string log = text.str();
    for (size_t at = log.find("Finishing. Please wait...\n"); at != std::string::npos;
         at = log.find("Finishing. Please wait...\n", at + 1))
      ++count;
    return count;
  }
  fs::path folder_;
};

TEST_F(PausePoll, IdlePollChangesNothing) {
  EXPECT_EQ(slv_check_pause_stop(), kSolverRunning);
  EXPECT_EQ(FinishingLines(), 0);
}

// A stop with saving that arrives during a pause ends the pause within one
// tick, and the change of state is logged once.
TEST_F(PausePoll, PauseThenStopWithSaving) {
  // The pause is requested before the worker starts, so its first poll already finds it.
  Terminal.ControlAction(kPause);
  std::atomic<bool> returned{false};
  // A paused poll blocks its caller, so it runs on a second thread while this one sends the stop.
  std::thread worker([&] {
    slv_check_pause_stop();
    returned = true;
  });
  // 120 ms spans more than two pause ticks, so a poll that left after a single tick would be
  // caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(returned.load()) << "the paused poll holds the run";
  const auto stop = std::chrono::steady_clock::now();
  Terminal.ControlAction(kStopAndSave);
  worker.join();
  const auto waited = std::chrono::steady_clock::now() - stop;
  EXPECT_LE(waited, std::chrono::milliseconds(250)) << "one pause tick of 50 ms, with room for a loaded machine";
  EXPECT_EQ(SolverStopState.load(), kSolverStopAndSave);
  // The stop also clears the pause; otherwise the poll below would block the test.
  EXPECT_EQ(Terminal.GetPauseCount(), 0);
  EXPECT_EQ(FinishingLines(), 1);
  slv_check_pause_stop();
  EXPECT_EQ(FinishingLines(), 1);
}

TEST_F(PausePoll, EachChangeOfStopStateIsLoggedOnce) {
  Terminal.ControlAction(kStopNoSave);
  EXPECT_EQ(slv_check_pause_stop(), kSolverStopNoSave);
  Terminal.ControlAction(kStopNoSave);
  EXPECT_EQ(slv_check_pause_stop(), kSolverStopNoSave);
  EXPECT_EQ(FinishingLines(), 1);
  // Going back to running by hand writes no line but makes the next stop a change again. The three
  // lines come from the first stop without saving, the stop with saving, and the switch from
  // saving to not saving; the repeated request adds none.
  SolverStopState = kSolverRunning;
  Terminal.ControlAction(kStopAndSave);
  EXPECT_EQ(slv_check_pause_stop(), kSolverStopAndSave);
  Terminal.ControlAction(kStopNoSave);
  EXPECT_EQ(slv_check_pause_stop(), kSolverStopNoSave);
  EXPECT_EQ(FinishingLines(), 3);
}

// A preview request is handed to the results preview once: with no library
// bound its first call reports the binding, which shows it was reached.
int g_binding_reports = 0;
TEST_F(PausePoll, APreviewRequestReachesThePreviewOnce) {
  SPreviewLibrary library;
  // The lambda captures nothing, so its count is kept in a variable at namespace scope.
  library.report_binding_error = [](const char*, int) { ++g_binding_reports; };
  preview_bind_library(&library);
  // The binding is reported on the first call only, so that state is reset here, and again at the
  // end for later users.
  preview_reset_first_call();
  g_binding_reports = 0;
  Terminal.ControlAction(kPicture);
  EXPECT_EQ(slv_check_pause_stop(), kSolverRunning);
  EXPECT_EQ(g_binding_reports, 1);
  EXPECT_EQ(Terminal.GetPictureRequest(), 0);
  slv_check_pause_stop();
  EXPECT_EQ(g_binding_reports, 1);
  // The library is a local object, so it is unbound before it goes out of scope.
  preview_bind_library(nullptr);
  preview_reset_first_call();
}

// Bit 0x1 marks a hit on the face, 0x10 an entry and 0x20 an exit. kNoDirection has only the
// first, and kNotOnFace is an entry without it; both kinds are ignored.
constexpr int32_t kEntry = 0x11, kExit = 0x21, kNoDirection = 0x1, kNotOnFace = 0x10;

// Hit records of nine doubles: the type bits third, the point fourth to
// sixth; the crossings lie along x.
std::vector<double> Hits(const std::vector<std::pair<double, int32_t>>& crossings) {
  std::vector<double> records;
  for (const auto& [x, bits] : crossings) {
    // y and z are the same for each hit, so only x separates the crossings.
    const double record[9] = {0.0, 0.0, static_cast<double>(bits), x, 7.0, 8.0, 0.0, 0.0, 0.0};
    records.insert(records.end(), record, record + 9);
  }
  return records;
}

TEST(CrossingStack, EntriesAndExitsInOrder) {
  struct Case {
    std::vector<std::pair<double, int32_t>> hits;
    std::vector<double> expected;
  };
  // Hits are taken by position, and nesting is not counted: in the second case the entry at 0.4 is
  // ignored inside the first, and the exit at 0.6 closes the pair. In the third, the entry at 0.3
  // is ignored, the exit there closes, and the exit at 0.7 has nothing to close. An entry without
  // an exit yields nothing, and a hit with both bits closes an open pair.
  const Case cases[] = {
      {{{0.5, kExit}, {0.2, kEntry}, {0.9, kExit}, {0.7, kEntry}}, {0.2, 0.5, 0.7, 0.9}},
      {{{0.1, kEntry}, {0.4, kEntry}, {0.6, kExit}}, {0.1, 0.6}},
      {{{0.3, kEntry}, {0.3, kExit}, {0.7, kExit}, {0.1, kEntry}}, {0.1, 0.3}},
      {{{0.4, kEntry}}, {}},
      {{{0.2, kEntry}, {0.3, kNoDirection}, {0.5, kExit}}, {0.2, 0.5}},
      {{{0.2, kEntry}, {0.3, kNotOnFace}, {0.5, kExit}}, {0.2, 0.5}},
      {{{0.2, kEntry | kExit}, {0.1, kEntry}}, {0.1, 0.2}},
  };
  for (const Case& c : cases) {
    const std::vector<double> hits = Hits(c.hits);
    // Each hit gives at most one value, so the hit count is enough room; the result is then cut to
    // the returned length.
    std::vector<double> out(c.hits.size(), -1.0);
    const int32_t n = sw_build_crossing_stack(hits.data(), static_cast<int32_t>(c.hits.size()), 0, out.data());
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(CrossingStack, TheAxisPicksTheCoordinate) {
  const std::vector<double> hits = Hits({{0.2, kEntry}, {0.5, kExit}});
  double out[2] = {};
  // Entry and exit coincide along y, and a pair of zero length is dropped. An axis outside 0 to 2
  // and a null list also give 0.
  ASSERT_EQ(sw_build_crossing_stack(hits.data(), 2, 1, out), 0) << "both hits at y = 7";
  EXPECT_EQ(sw_build_crossing_stack(hits.data(), 2, 3, out), 0);
  EXPECT_EQ(sw_build_crossing_stack(nullptr, 2, 0, out), 0);
}

}  // namespace

namespace {

namespace fsys = std::filesystem;

// Once per run the project's STL file is checked: a readable one passes in
// silence, a missing one is reported in a message box; later calls of the
// same run do nothing.
TEST(GeometryRead, TheStlFileIsCheckedOncePerRun) {
  std::string pattern = (fsys::temp_directory_path() / "stlXXXXXX").string();
  const fsys::path folder = mkdtemp(pattern.data());
  const std::wstring saved = g_DocumentPath;
  g_DocumentPath = qv::to_stored_path((folder / "model.SLDPRT").string());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // check reads it.
  std::ofstream(folder / "model.stl") << "solid x\nendsolid x\n";
  I_arr[61] = 1;
  qv::prompt_clear_log();
  // A new run number makes the next call check again; without it the call returns 1 and does
  // nothing.
  ++RunCount;
  EXPECT_EQ(sw_on_geometry_read(), 0);
  EXPECT_TRUE(qv::prompt_log().empty());
  // With the file gone, a second real check would raise a message, so the empty prompt log proves
  // that it was skipped.
  fsys::remove(folder / "model.stl");
  EXPECT_EQ(sw_on_geometry_read(), 1) << "done in this run already";
  EXPECT_TRUE(qv::prompt_log().empty());
  ++RunCount;
  // The return is 0 although the file is missing: it says that the check ran, and only the message
  // box tells of the failure.
  EXPECT_EQ(sw_on_geometry_read(), 0);
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(L"Failed to save STL file "), std::wstring::npos);
  EXPECT_NE(log[0].text.find(L"model.stl"), std::wstring::npos);
  qv::prompt_clear_log();
  I_arr[61] = 0;
  g_DocumentPath = saved;
  fsys::remove_all(folder);
}

}  // namespace
