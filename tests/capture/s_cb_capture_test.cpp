// Capture runs end to end in this process: run_cpt with the test project,
// the worker thread, the mesh file, the outcome reported to the project and
// the completion signal. The capture stages this program does not contain
// are stood in by the all-fluid capture of the fixture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "capture/b_io_cpt.h"
#include "capture/brick.h"
#include "capture_fixture.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "support/completion_waiter.h"

namespace {

using cpttest::CaptureRun;
using cpttest::ParseBlocks;
using cpttest::ReadFile;
using cpttest::HoldCapture;
using cpttest::CaptureStarted;

using CaptureEntry = CaptureRun;


// Block 303 holds each leaf's settings index at its number; an index the
// byte cannot hold is stored as 255 and reported, never wrapped.
TEST_F(CaptureEntry, SettingsIndicesOfTheLeavesGoToBlock303) {
  project_->I[0] = project_->I[1] = 2;
  project_->I[2] = 2;
  SCaptureStages stages = CaptureStages;
  stages.build_geometries = [] {
    scan_mesh(cpttest::fluid_leaf, nullptr, SCAN_LEAVES);
    set_settings_index(&BaseBricks[1], 3);
    set_settings_index(&BaseBricks[2], 300);
    return 1;
  };
  CaptureStages = stages;
  ASSERT_EQ(run_cpt(project_), 1);
  EXPECT_EQ(WaitForState(), 1);
  const cpttest::SBlocks file = ParseBlocks(ReadFile(Path("part.cpt")));
  const std::string& bytes = file.payload.at(303);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 3);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 255);
  EXPECT_NE(ReadFile(Path("part.cpt.stdout")).find("block 303 stores them as 255"), std::string::npos);
}

TEST_F(CaptureEntry, NormalRunWritesTheMeshFileAndSignals) {
  project_->I[0] = project_->I[1] = 8;
  project_->I[2] = 40;
  project_->D[4] = -1.0;
  project_->D[5] = 4.0;
  std::ofstream(Path("part.fld")) << "earlier results";
  testsupport::CompletionWaiter waiter(qv::to_utf8(capture_signal_name()));
  ASSERT_EQ(run_cpt(project_), 1);
  EXPECT_EQ(WaitForState(), 1);
  EXPECT_TRUE(waiter.Released());
  // The mesh goes to the mesh file only; the results stay until a solve
  // stores new ones.
  EXPECT_EQ(ReadFile(Path("part.fld")), "earlier results");

  const cpttest::SBlocks file = ParseBlocks(ReadFile(Path("part.cpt")));
  EXPECT_EQ(file.code, CPT_FORMAT_CODE);
  // 411 and 413 carry curvatures and per-face bytes of the post-capture
  // processing; the all-fluid capture has none, so their writers skip them.
  const std::vector<int32_t> order = {101, 400, 408, 406, 401, 402, 407, 403, 404, 412, 405,
                                      304, 121, 102, 7,   122, 14,  123, 303, 105};
  EXPECT_EQ(file.ids, order);

  const std::string& grid = file.payload.at(101);
  ASSERT_EQ(grid.size(), 12u + 8u * (9 + 9 + 41));
  int32_t n[3];
  std::memcpy(n, grid.data(), 12);
  EXPECT_EQ(n[0], 8);
  EXPECT_EQ(n[1], 8);
  EXPECT_EQ(n[2], 40);
  std::vector<double> lines((grid.size() - 12) / 8);
  std::memcpy(lines.data(), grid.data() + 12, grid.size() - 12);
  const double* z = &lines[18];
  EXPECT_EQ(z[0], -1.0);
  EXPECT_EQ(z[40], 4.0);
  for (int k = 1; k < 40; ++k) EXPECT_NEAR(z[k], -1.0 + k / 8.0, 1e-3) << k;

  const std::string& counts = file.payload.at(122);
  int32_t c[50];
  ASSERT_EQ(counts.size(), sizeof c);
  std::memcpy(c, counts.data(), sizeof c);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 8 * 8 * 40);
  EXPECT_EQ(c[5], 8 * 8 * 40);
  double state[320];
  ASSERT_EQ(file.payload.at(105).size(), sizeof state);
  std::memcpy(state, file.payload.at(105).data(), sizeof state);
  EXPECT_EQ(state[6], 8 * 8 * 40);
  EXPECT_EQ(state[7], 302.0);
  EXPECT_EQ(file.payload.at(303), std::string(8 * 8 * 40, '\0'));

  const std::string log = Log();
  EXPECT_NE(log.find("Mesh generation started:\t"), std::string::npos);
  EXPECT_NE(log.find("Mesh generation normally finished at\t"), std::string::npos);
  EXPECT_NE(log.find("\nNx=8\nNy=8\nNz=40\nMax_RL=0\n"), std::string::npos);
}

// With the thin-wall option off the size of the coordinate stack is logged
// before and after its unused rays are dropped, before the mesh is stored:
// no geometry here, so the record (72 bytes) and the 9 + 9 + 41 grid lines
// of the base mesh, 544 bytes, both times.
TEST_F(CaptureEntry, StackSizeIsLoggedBeforeStoringUnlessThinWallsAreOn) {
  struct SCase {
    int16_t permission;
    int32_t option;
    bool logged;
  };
  for (const SCase c : {SCase{1, 2, true}, SCase{1, 0, false}, SCase{0, 2, false}}) {
    SCOPED_TRACE(c.option);
    project_->I[0] = project_->I[1] = 8;
    project_->I[2] = 40;
    project_->I[8] = c.option;
    project_->thinWallsPermission = c.permission;
    ASSERT_EQ(run_cpt(project_), 1);
    EXPECT_EQ(WaitForState(), 1);
    const std::string log = Log();
    const size_t saving = log.rfind("12. Saving initial mesh in:");  // this run's
    ASSERT_NE(saving, std::string::npos);
    const size_t line = log.find("XSL uses 0.000519 Mb.\n", saving);
    EXPECT_EQ(line != std::string::npos, c.logged);
    if (c.logged) {
      const size_t freed = log.find("Free unused xsl memory... 0 X_STACKs free. OK.\nXSL uses 0.000519 Mb.\n", line);
      EXPECT_LT(freed, log.find("Storing results...", saving)) << log.substr(saving);
    }
    project_->state = -1;
  }
}

TEST_F(CaptureEntry, EachMeshFileGetsItsOwnMeshIdentity) {
  std::string identity[2];
  for (std::string& id : identity) {
    ASSERT_EQ(run_cpt(project_), 1);
    ASSERT_EQ(WaitForState(), 1);
    project_->state = -1;
    id = ParseBlocks(ReadFile(Path("part.cpt"))).payload.at(123);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.substr(0, 16), std::string(16, '\0'));
  }
  EXPECT_NE(identity[0].substr(16), identity[1].substr(16));
}

// Pauses count: two pauses and one resume leave the run paused, the second
// resume lets it finish; an extra resume does nothing.
TEST_F(CaptureEntry, PausesCountAndResumesLetTheRunFinish) {
  HoldCapture() = true;
  ASSERT_EQ(run_cpt(project_), 1);
  while (!CaptureStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CalculationControlAction(2);
  CalculationControlAction(6);
  CalculationControlAction(3);
  CalculationControlAction(4);  // a save request means nothing to the mesh generator
  HoldCapture() = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(project_->state, -1) << "still paused";
  CalculationControlAction(3);
  CalculationControlAction(3);
  EXPECT_EQ(WaitForState(), 1);
  EXPECT_TRUE(std::filesystem::exists(Path("part.cpt")));
}

TEST_F(CaptureEntry, StopDuringTheCaptureEndsWithoutAMeshFile) {
  HoldCapture() = true;
  testsupport::CompletionWaiter waiter(qv::to_utf8(capture_signal_name()));
  ASSERT_EQ(run_cpt(project_), 1);
  while (!CaptureStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(run_cpt(project_), -1) << "a second run while one is under way";
  CalculationControlAction(2);  // a stop ends a pause too
  CalculationControlAction(1);
  EXPECT_EQ(WaitForState(), 0);
  EXPECT_TRUE(waiter.Released());
  EXPECT_FALSE(std::filesystem::exists(Path("part.cpt")));
  const std::string log = Log();
  EXPECT_NE(log.find("Mesh generation was terminated.\n"), std::string::npos);
  EXPECT_NE(log.find("Mesh generation terminated at\t"), std::string::npos);
}

std::string MonitorText(const fake::Monitor& monitor) {
  std::string all;
  for (const auto& call : monitor.calls) all += call + "\n";
  return all;
}

// A results file that cannot be created (here: its folder is gone, which
// binds root as well as a read-only folder binds other users) is reported
// and the run ends failed but whole: outcome 0, signal sent.
TEST_F(CaptureEntry, UncreatableResultsFileIsReportedAndTheRunStillSignals) {
  project_->document = qv::from_utf8((Path("gone") / "part.sldprt").string());
  testsupport::CompletionWaiter waiter(qv::to_utf8(capture_signal_name()));
  ASSERT_EQ(run_cpt(project_), 1);
  EXPECT_EQ(WaitForState(), 0);
  EXPECT_TRUE(waiter.Released());
  EXPECT_NE(MonitorText(*monitor_).find("Can not open file"), std::string::npos);
}

// A write that fails after the file was made leaves the old results and
// mesh files as they were.
TEST_F(CaptureEntry, FailedWriteKeepsTheOldFiles) {
  std::filesystem::create_directory(Path("part.cpt"));  // the rename cannot replace it
  std::ofstream(Path("part.fld")) << "old results";
  ASSERT_EQ(run_cpt(project_), 1);
  EXPECT_EQ(WaitForState(), 0);
  EXPECT_EQ(ReadFile(Path("part.fld")), "old results");
  EXPECT_TRUE(std::filesystem::is_directory(Path("part.cpt")));
  EXPECT_NE(Log().find("ERROR IN WRITING FLD FILE"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().filename().string().rfind("~fld", 0), std::string::npos) << "temporary file left";
  }
}

TEST_F(CaptureEntry, EveryRunLogsIntoItsOwnDocumentsFile) {
  std::ofstream(Path("other.cpt.stdout")) << "left by an earlier loading\n";
  ASSERT_EQ(run_cpt(project_), 1);
  ASSERT_EQ(WaitForState(), 1);
  project_->state = -1;
  project_->document = Document("other.sldprt");
  ASSERT_EQ(run_cpt(project_), 1);
  ASSERT_EQ(WaitForState(), 1);
  const std::string first = Log(), second = Log("other.cpt.stdout");
  EXPECT_EQ(first.find("other.sldprt"), std::string::npos);
  EXPECT_NE(second.find("Project: "), std::string::npos);
  EXPECT_EQ(second.find("left by an earlier loading"), std::string::npos);
  EXPECT_EQ(second.find("part.sldprt"), std::string::npos);
}

TEST_F(CaptureEntry, RunsThatCannotStart) {
  // Without the geometry capture the run stops before its worker.
  CaptureStages = capture_stages_missing();
  EXPECT_EQ(run_cpt(project_), -1);
  EXPECT_NE(Log().find("is not part of this version of the mesh generator"), std::string::npos);
  CaptureStages = cpttest::AllFluidStages();

  project_->document = qv::from_utf8(folder_.string() + "/noextension");
  qv::prompt_clear_log();
  EXPECT_EQ(run_cpt(project_), 0);
  ASSERT_EQ(qv::prompt_log().size(), 1u);
  EXPECT_NE(qv::prompt_log()[0].text.find(L"No extention in Document name was found."), std::wstring::npos);

  project_->document = Document();
  project_->a.resize(319);
  EXPECT_EQ(run_cpt(project_), 0);
  EXPECT_NE(Log().find("settings arrays hold 100, 100 and 319 values"), std::string::npos);

  project_->a.resize(320);
  project_->I[36] = 1;
  project_->I[0] = 600;
  EXPECT_EQ(run_cpt(project_), 0);
  EXPECT_NE(Log().find("the base mesh would have 1001 cells along axis 0"), std::string::npos);

  EXPECT_EQ(run_cpt(nullptr), -1);
  EXPECT_EQ(project_->state, -1) << "no run reported an outcome";
}

}  // namespace
