// Capture settings from the project and the capture's file-name set.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "common/results/b_io_2005.h"

namespace {

using cpttest::CaptureRun;

// Exercises the reading of project settings into the capture's globals, and the file names derived
// from a document path. A test edits the fixture project's I, D or plane values first and then
// calls Read, which sets the thin-wall permission, resets the run state and returns the result of
// read_capture_settings. The reader takes no argument, so SetUp must have put the project into
// cpt_project before any Read. The outcome is then checked in nBase, UserGrid, a_arr, Periodic and
// I_arr.
class CaptureSettings : public CaptureRun {
 protected:
  void SetUp() override {
    CaptureRun::SetUp();
    cpt_project = project_;
  }
  void TearDown() override {
    cpt_project = nullptr;
    CaptureRun::TearDown();
  }
  int Read(int16_t permission = 0) {
    project_->thinWallsPermission = permission;
    // The reset comes before every reading, so a test that calls Read several times does not build
    // on the state of its previous case.
    init_capture_run_state();
    return read_capture_settings();
  }
};

TEST_F(CaptureSettings, SymmetryDoublesTheAxisAndMirrorsTheDomain) {
  project_->I[0] = 10;
  // I[36] switches symmetry on for axis 0: the 10 cells asked for become 20 in nBase while
  // UserGrid keeps 10. Axis 1 has no switch set and keeps its count.
  project_->I[36] = 1;
  ASSERT_EQ(Read(), 1);
  EXPECT_EQ(nBase[0], 20);
  EXPECT_EQ(UserGrid[0], 10);
  EXPECT_EQ(a_arr[0], -1.0);
  EXPECT_EQ(a_arr[1], 1.0);
  EXPECT_EQ(nBase[1], 4);
}

TEST_F(CaptureSettings, PeriodicAxesAndTheTwoDimensionalTask) {
  // Slots 40 to 45 hold two ends per axis, so 40 belongs to axis 0 and 45 to axis 2; one end at 4
  // is enough to make its axis periodic.
  project_->I[40] = 4;
  project_->I[45] = 4;
  project_->plane = 3;
  ASSERT_EQ(Read(), 1);
  EXPECT_TRUE(Periodic[0]);
  EXPECT_FALSE(Periodic[1]);
  EXPECT_TRUE(Periodic[2]);
  EXPECT_EQ(I_arr[93], 3);
  EXPECT_EQ(I_arr[61], 2);
}

TEST_F(CaptureSettings, ThinWallsSwitch) {
  struct {
    int16_t permission;
    int32_t project;
    int32_t expected;
  } cases[] = {{0, 0, 1}, {0, 2, 1}, {1, 2, 0}, {1, 0, 1}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.permission) + "/" + std::to_string(c.project));
    project_->I[8] = c.project;
    ASSERT_EQ(Read(c.permission), 1);
    EXPECT_EQ(I_arr[8], c.expected);
  }
}

TEST_F(CaptureSettings, UnusableSettingsAreRefused) {
  LogToFile();
  project_->D.resize(99);
  EXPECT_EQ(Read(), 0);
  project_->D.resize(100);
  project_->I[1] = 0;
  EXPECT_EQ(Read(), 0);
  project_->I[1] = 500;
  project_->I[37] = 1;
  EXPECT_EQ(Read(), 1) << "500 doubled is still a grid";
  project_->I[1] = 501;
  EXPECT_EQ(Read(), 0);
  const std::string log = TestLog();
  EXPECT_NE(log.find("settings arrays hold 100, 99 and 320 values"), std::string::npos);
  EXPECT_NE(log.find("the base mesh would have 0 cells along axis 1"), std::string::npos);
  // 501 doubled is 1002, yet the message says 1001: the count is reported as one past the limit of
  // 1000, not as the true product.
  EXPECT_NE(log.find("the base mesh would have 1001 cells along axis 1"), std::string::npos);
}

TEST(CaptureFileNames, MembersFromTheDocumentPath) {
  // The dot in the folder name v1.2 must not be mistaken for the start of the extension.
  const CProjectFileNames n(L"C:\\work\\v1.2\\part.sldprt", kCaptureLogSuffix);
  ASSERT_EQ(n.valid, 1);
  EXPECT_EQ(n.folder, L"C:\\work\\v1.2");
  EXPECT_EQ(n.log, L"C:\\work\\v1.2\\part.cpt.stdout");
  EXPECT_EQ(n.results, L"C:\\work\\v1.2\\part.fld");
  EXPECT_EQ(n.mesh, L"C:\\work\\v1.2\\part.cpt");
  EXPECT_EQ(n.residuals, L"C:\\work\\v1.2\\part.rsq");
  // The journal's name is fixed within the folder and does not use the document's stem.
  EXPECT_EQ(n.journal, L"C:\\work\\v1.2\\qvxJRNL.qvj");

  const CProjectFileNames bare(L"part.x");
  EXPECT_EQ(bare.folder, L".");
  EXPECT_EQ(bare.fbd, L"part.fbd");

  // A path without an extension and an empty path both end with valid 0 and error 2.
  for (const wchar_t* path : {L"C:\\work\\part", L""}) {
    const CProjectFileNames none(path);
    EXPECT_EQ(none.valid, 0);
    EXPECT_EQ(none.error, 2);
  }
}

}  // namespace
