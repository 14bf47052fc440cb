// Support diagnostics: with the diagnostic flag and a bound project, the
// configuration in the project's folder switches memory counting on, and
// every action (not a load) then leaves a memory report in the project's log.
#include <fstream>
#include <iterator>
#include <string>

#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::FolderProject;
using viewertest::read_all;
using viewertest::Viewer;
namespace fs = std::filesystem;

class RtRpr : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QVSUPPORT");
    char pattern[] = "/tmp/viewerrprXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::ofstream(folder / "rpr_config.txt") << "Block_begin mem_counting_test\n I[0]=1\nBlock_end\n";
    project = new FolderProject(folder.string());
  }
  void TearDown() override {
    project->Release();
    fs::remove_all(folder);
  }
  fs::path folder;
  FolderProject* project = nullptr;
};

TEST_F(RtRpr, MemoryCountingReportsAfterActionsOnly) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  EXPECT_EQ(v.fn<PFN_set_QVSUPPORT>("set_QVSUPPORT")(1), 1);
  ASSERT_EQ(v.fn<PFN_SetProjectData>("SetProjectData")(project), 1);
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  EXPECT_EQ(read_all(folder / "rpr_log.txt").find("MEM_STATUS"), std::string::npos);
  v.set_int(0, 13);  // an action that runs
  v.fn<PFN_MakeImage>("MakeImage")();
  const std::string log = read_all(folder / "rpr_log.txt");
  EXPECT_NE(log.find("Unsupported"), std::string::npos);
  EXPECT_NE(log.find("MEM_STATUS: IT=0: source/viewer/rt_rpr"), std::string::npos);
  v.fn<PFN_SetProjectData>("SetProjectData")(nullptr);
}

TEST_F(RtRpr, NothingWithoutTheDiagnosticFlag) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ASSERT_EQ(v.fn<PFN_SetProjectData>("SetProjectData")(project), 1);
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  v.set_int(0, 13);
  v.fn<PFN_MakeImage>("MakeImage")();
  EXPECT_FALSE(fs::exists(folder / "rpr_log.txt"));
  v.fn<PFN_SetProjectData>("SetProjectData")(nullptr);
}

}  // namespace
