// The trajectory table file: its exact header and rows, a trajectory
// without points, batches appended after the first, and a file that cannot
// be written, which keeps what it held; and the view's two captions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/win/atomic_file.h"
#include "platform/win/wtext.h"
#include "post/render/TrajectoryDisplay.h"
#include "post/render/TrajectoryTable.h"
#include "post/render/gl_recorder.h"
#include "post/render/trajectory_fixture.h"

namespace {

// A request of `n` traced trajectories through the fake tracer, the
// first with three points, the second with none.
class TrajectoryTableTest : public qvtest::TrajectoryTest {
 protected:
  // The fake's k runs on over several calls of this helper: after a request of two, the next one
  // starts at k = 2 and gets stop 12. Its start coordinates do begin at x = 0 again.
  void Trace(CTrajectoryRequest* request, int32_t n) {
    std::vector<float> starts;
    for (int32_t k = 0; k < n; ++k) starts.insert(starts.end(), {0.5f * static_cast<float>(k), 1.25f, -2.0f});
    tracer_.make = [](const float start[3], int32_t k) {
      // The step 0.125 is exact in binary, so the length 2 * 0.125 prints as 0.25 with no rounding
      // in the expected text.
      qvtest::SFakeTrajectory t = qvtest::StraightTrajectory(start, k == 1 ? 0 : 3, 0.125f);
      t.stop = 10 + k;
      t.wallHits = k;
      t.steps = 7;
      return t;
    };
    request->SetStarts(starts.data(), n);
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with an
    // untraced request.
    ASSERT_EQ(request->Trace(qvtest::FakeFlowPath, qvtest::FakeFreeFlowPath), 1);
  }
  std::wstring Path() const { return TrajectoryTablePath(qv::to_stored_path(folder_), L"T"); }
};

TEST_F(TrajectoryTableTest, TheFirstBatchWritesTheHeaderAndLaterOnesAppendTheirRows) {
  CTrajectoryRequest first, second;
  Trace(&first, 2);
  ASSERT_EQ(WriteTrajectoryTable(Path(), first, 0), 1);
  Trace(&second, 1);
  // The last argument is the number of rows already in the file. At 0 the file is started with its
  // header; at 2 the rows are appended and numbered from 2.
  ASSERT_EQ(WriteTrajectoryTable(Path(), second, 2), 1);
  EXPECT_EQ(Read("T.txt"),
            "#\tStart Coordinate\t\t\tStoppingReason\tReflectionCount\tLength\tTime\t\tPointCount\tTstep\r\n"
            "0\t(0, 1.25, -2)\t10\t\t0\t\t0.25\t0.25\t3\t\t7\r\n"
            "1\t(0.5, 1.25, -2)\t11\t\t1\t\t0\t0\t0\t\t7\r\n"
            "2\t(0, 1.25, -2)\t12\t\t2\t\t0.25\t0.25\t3\t\t7\r\n");
  // A first batch again starts the file anew.
  ASSERT_EQ(WriteTrajectoryTable(Path(), second, 0), 1);
  // The second request has one trajectory, so a row numbered 1 could just be left over from the
  // old file.
  EXPECT_EQ(Read("T.txt").find("\r\n1\t"), std::string::npos);
}

TEST_F(TrajectoryTableTest, RowsPrintSixSignificantDigits) {
  const float start[3] = {1.0f / 3.0f, 1234567.0f, -0.0001f};
  // 1234567 has seven digits and so turns to an exponent, while 98765.4321 is cut to 98765.4 and
  // trailing zeros are dropped.
  EXPECT_EQ(TrajectoryTableRow(12, start, 1, 2, 0.1234567, 98765.4321, 40, 3),
            "12\t(0.333333, 1.23457e+06, -0.0001)\t1\t\t2\t\t0.123457\t98765.4\t40\t\t3\r\n");
}

TEST_F(TrajectoryTableTest, AFileThatCannotBeWrittenIsJournalledAndKeepsItsRows) {
  CTrajectoryRequest request;
  Trace(&request, 2);
  EXPECT_EQ(WriteTrajectoryTable(qv::to_stored_path(folder_ + "/missing/T.txt"), request, 0), 0);
  EXPECT_NE(Journal().find("Can't write"), std::string::npos);
  ASSERT_EQ(WriteTrajectoryTable(Path(), request, 0), 1);
  const std::string before = Read("T.txt");
  const auto names = [this] {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) out.insert(entry.path().filename());
    return out;
  };
  // Taken after the first failure and the good write, so the journal and the table are already
  // among the names. Any name added later must come from a failed write.
  const std::set<std::string> files = names();
  // Both ways of writing are tried: 0 replaces the file and 2 appends to it. Either must leave the
  // old content whole when it fails.
  for (const int32_t first : {0, 2}) {
    qv::testing::FailAtomicWritesAfter(1);
    EXPECT_EQ(WriteTrajectoryTable(Path(), request, first), 0) << first;
    // Turns the forced failure off again, since it would otherwise reach the writes that follow.
    qv::testing::FailAtomicWritesAfter(-1);
    EXPECT_EQ(Read("T.txt"), before) << first;
  }
  EXPECT_EQ(names(), files) << "no temporary file is left";
}

// --- captions ---

TEST_F(TrajectoryTableTest, TheIterationCaptionSitsTwentyPixelsBelowTheTopAtX180) {
  view_->m_viewport = {0, 0, 200, 100};
  view_->m_showIterationInfo = 1;
  GLRecorder recorder;
  scene().DrawTimeCaption(view_.get(), 1000);
  const std::vector<GLCall> at = recorder.Named("glRasterPos2i");
  ASSERT_EQ(at.size(), 1u);
  // Raster positions count from the bottom in OpenGL, so twenty pixels below the top of a view 100
  // high is y = 80.
  EXPECT_EQ(at[0].args, (std::vector<double>{180, 80}));
  EXPECT_GE(recorder.Count("glCallLists"), 1);
  const std::vector<GLCall> bases = recorder.Named("glListBase");
  ASSERT_FALSE(bases.empty());
  // The list base is added to the names given to glCallLists. It must be back at 0 after the text,
  // or later display lists would be looked up at shifted names.
  EXPECT_EQ(bases.back().args[0], 0.0);
}

TEST_F(TrajectoryTableTest, CaptionsSwitchedOffOrWithoutTheirParameterDrawNothing) {
  view_->m_viewport = {0, 0, 200, 100};
  GLRecorder recorder;
  scene().DrawTimeCaption(view_.get(), 1000);
  scene().DrawParameterCaption(view_.get(), 1000);
  // The caption is now switched on, but its parameter cannot be found. The recorder covers all
  // three calls, so the single count at the end speaks for each of them.
  view_->m_showGlobalMinMax = 1;
  view_->Settings().contoursParam = L"no-such-parameter";
  scene().DrawParameterCaption(view_.get(), 1000);
  EXPECT_EQ(recorder.Count("glRasterPos2i"), 0);
}

}  // namespace
