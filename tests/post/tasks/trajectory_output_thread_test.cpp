// The trajectories' output task: the text file of mode 3 (a target that
// cannot be made, a failed trace that leaves the old file as it was), the
// workbook of mode 2 (one block per piece of trajectory), and a stop
// request, which fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/flowpar/fpar_catalogue.h"
#include "platform/framework/resources.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"
#include "post/render/trajectory_fixture.h"
#include "post/tasks/CTrajectoryOutputThread.h"
#include "post/tasks/goals_fixture.h"
#include "support/field_fixture.h"

namespace {

// Runs the trajectories' output task against a fake tracer and checks both what it asks of the
// tracer and what it leaves behind. SetUp loads a field file, replaces the two flow-path entry
// points of `link_` with fakes and puts the template and text resources in place. A test then
// makes a plot, runs the task on it and reads the status texts, the recorded trace requests, the
// text file or the workbook cells. TearDown closes the workbooks and gives the resources back
// before the base fixture goes.
class TrajectoryOutput : public qvtest::TrajectoryTest {
 protected:
  std::filesystem::path Library() const override { return qvtest::BuildResultsLibrary(); }
  void SetUp() override {
    TrajectoryTest::SetUp();
    const std::string file = testsupport::write_field_file(folder_ + "/cube.fld");
    ASSERT_EQ(Load(file), S_OK);
    link_->FlowPath_mt = qvtest::FakeFlowPath;
    link_->FREE_FlowPath_mt = qvtest::FakeFreeFlowPath;
    // The table ends at a row with a null name. If no row matched, `temperature_` would stay
    // empty.
    for (const SFparDesc* row = FparScalarTable; row->name != nullptr; ++row)
      if (std::wstring(row->name) == L"Temperature") temperature_ = row->guid;
    const std::string templates = qv::to_posix_path(GetResDir() + L"\\templates");
    std::filesystem::create_directories(templates);
    std::ofstream(templates + "/trajectories.xlt") << "{\"template\": \"trajectories\"}\n";
    resources_ = qv::LoadResourceLibrary(qv::from_utf8(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str"));
    SetPostResourceLibrary(resources_);
  }
  void TearDown() override {
    goalstest::CWorkbookReader().CloseAll();
    // The library is unregistered before it is freed, so that no freed handle stays registered;
    // the base fixture, set up first, is torn down last.
    SetPostResourceLibrary(nullptr);
    qv::FreeResourceLibrary(resources_);
    TrajectoryTest::TearDown();
  }
  // Calls the task's Run directly instead of starting a thread, so the run is over when this
  // returns. The status texts are copied out while the task, a local object, still exists.
  int Run(CQVPostFlowTrajPlot* plot, std::vector<std::wstring>* status = nullptr) {
    CTrajectoryOutputThread thread(doc_, view_.get(), plot);
    thread.SetQuiet(1);
    const int code = thread.Run();
    if (status != nullptr) *status = thread.StatusTexts();
    return code;
  }
  CQVPostFlowTrajPlot* TextPlot(int32_t starts, const std::string& file) {
    CQVPostFlowTrajPlot* plot = AddPlot(L"T", starts);
    plot->trajMode = 3;
    plot->outputFile = qv::to_stored_path(folder_ + "/" + file);
    return plot;
  }
  std::wstring temperature_;
  HINSTANCE resources_ = nullptr;
};

TEST_F(TrajectoryOutput, ATextFileThatCannotBeMadeStopsTheRunBeforeAnyTrace) {
  std::vector<std::wstring> status;
  // Nothing creates the folder `missing`, so the target cannot be opened. The run gives 1, and its
  // single status text is the error.
  EXPECT_EQ(Run(TextPlot(3, "missing/T.txt"), &status), 1);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0], L"Can't open " + qv::to_stored_path(folder_ + "/missing/T.txt") + L".");
  EXPECT_TRUE(tracer_.requests.empty());
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(TrajectoryOutput, AFailedTraceLeavesTheOldTextFileByteForByte) {
  // Binary mode keeps the CR LF pairs as given, so the later comparison is of bytes.
  std::ofstream(folder_ + "/paths.txt", std::ios::binary) << "old\r\npaths\r\n";
  tracer_.failAtCall = 1;
  CQVPostFlowTrajPlot* plot = TextPlot(3, "paths.txt");
  // The task is built here and not through the helper because TextWritten has to be asked of the
  // task itself after its run.
  CTrajectoryOutputThread thread(doc_, view_.get(), plot);
  thread.SetQuiet(1);
  thread.Run();
  EXPECT_FALSE(thread.TextWritten());
  EXPECT_EQ(Read("paths.txt"), "old\r\npaths\r\n");
  ASSERT_EQ(tracer_.requests.size(), 1u);
  EXPECT_EQ(tracer_.requests[0].writeFile, 1);
  // The request carries the path of the final file, so the old text must survive although the
  // trace was told to write to that very place.
  EXPECT_EQ(tracer_.requests[0].file, qv::to_utf16(qv::from_utf8(folder_ + "/paths.txt")));
  EXPECT_NE(Journal().find("Can't write"), std::string::npos);
}

TEST_F(TrajectoryOutput, ATextRunIsShownByTheHostsOpenService) {
  CQVPostFlowTrajPlot* plot = TextPlot(12, "paths.txt");
  std::ofstream(folder_ + "/paths.txt") << "written by the library";
  // The document's quiet flag is cleared while the helper still makes the task itself quiet; the
  // open request is expected all the same. The log is emptied first, so its last entry belongs to
  // this run.
  doc_->m_quiet = 0;
  qv::prompt_clear_log();
  std::vector<std::wstring> status;
  EXPECT_EQ(Run(plot, &status), 0);
  EXPECT_EQ(status.back(), L"\tPlot 12 trajectories...   Done");
  // Twelve starts need two requests, where three need one. The second must append, or it would
  // replace the paths of the first.
  ASSERT_EQ(tracer_.requests.size(), 2u);
  EXPECT_EQ(tracer_.requests[1].append, 1);
  const std::vector<qv::Prompt> prompts = qv::prompt_log();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().text, L"open " + plot->outputFile);
}

TEST_F(TrajectoryOutput, AStopRequestAfterTheFirstBatchFailsTheRun) {
  qv::host::set_post_controls_script({2, nullptr});
  std::vector<std::wstring> status;
  EXPECT_EQ(Run(TextPlot(25, "paths.txt"), &status), 1);
  // Twenty-five starts need more than one request, so a single one shows that the stop took effect
  // between batches.
  EXPECT_EQ(tracer_.requests.size(), 1u);
  EXPECT_EQ(status.back(), L"\tPlot 25 trajectories...   Failed");
  // The failing way out must let go of the results too.
  EXPECT_FALSE(view_->HoldsResults());
}

TEST_F(TrajectoryOutput, TheWorkbookHasABlockPerPieceOfEachTrajectory) {
  CQVPostFlowTrajPlot* plot = AddPlot(L"T", 2);
  plot->trajMode = 2;
  plot->parameterNames = {temperature_, L"no-such-parameter"};
  // The second trajectory breaks before its sixth of ten points.
  tracer_.make = [](const float start[3], int32_t k) {
    qvtest::SFakeTrajectory t = qvtest::StraightTrajectory(start, 10, 0.01f, 1);
    // Index 5 is the sixth point, so the ten points split into two pieces of five.
    if (k == 1) t.flags[5] = 0;
    return t;
  };
  EXPECT_EQ(Run(plot), 0);
  ASSERT_EQ(tracer_.requests.size(), 1u);
  ASSERT_EQ(tracer_.requests[0].ids.size(), 1u);
  EXPECT_EQ(tracer_.requests[0].ids[0], qv::to_utf16(temperature_)) << "the unknown one is dropped";
  goalstest::CWorkbookReader book;
  // Column A: the first trajectory's block, its header under the heading.
  std::vector<std::wstring> headers;
  std::vector<int> rows;
  for (int row = 1; row <= 40; ++row) {
    const std::wstring cell = book.Cell(row, 2);
    if (cell.rfind(L"T_", 0) == 0) headers.push_back(cell), rows.push_back(row);
  }
  // An unbroken trajectory is named by its index alone; a broken one adds the index of the piece.
  EXPECT_EQ(headers, (std::vector<std::wstring>{L"T_0", L"T_1_0", L"T_1_1"}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1] - rows[0], 12);  // ten rows and two between
  EXPECT_EQ(rows[2] - rows[1], 7);   // five rows and two between
  // The last header is at rows[2] and its five points fill the next five rows, so the sixth row
  // below must be empty.
  EXPECT_EQ(book.Cell(rows[2] + 6, 2), L"");
  // The abscissa is the length along the trajectory in project units.
  EXPECT_EQ(book.Number(rows[0] + 1, 1), 0.0);
  EXPECT_GT(book.Number(rows[0] + 10, 1), book.Number(rows[0] + 9, 1));
}

}  // namespace
