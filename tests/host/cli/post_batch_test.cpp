// Batch results processing in `tevlor post` on the solved pipe: every
// enabled output of a saved post document made by "Batch enable all" and
// "Batch run", the log's entries on the terminal, the failures that exit 1
// after the run, and the lines' bad usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;

class PostBatch : public posttest::SolvedPipeSuite<PostBatch> {
 protected:
  static std::vector<std::string> Lines(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "320x240", "--orient", "front", "--do", "View model hidden"};
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return args;
  }
  static fs::path InProject(const std::string& name) { return project_->Project() / name; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A document with one cut plot whose export settings say BMP, stored;
  // the picture its Export line wrote is removed again.
  static void StoreCutPlotDocument() {
    fs::remove_all(InProject("post"));
    std::vector<std::string> args =
        Lines({"OnLoadUnloadResults", "OnCutPlot plane=z:0.02 param=Pressure",
               "Export 0 \"Cut Plot 1\" \"" + InProject("cut.bmp").string() + "\" size=320x240 depth=24"});
    args.push_back("--save");
    const auto run = Post(args);
    ASSERT_EQ(run.run.code, 0) << run.run.err;
    ASSERT_TRUE(fs::remove(InProject("cut.bmp")));
  }
};

TEST_F(PostBatch, EveryEnabledOutputOfTheSavedDocumentIsMadeAndTheReportsFail) {
  StoreCutPlotDocument();
  const auto run = Post(Lines({"Batch enable all", "Batch run"}));
  // The three report tasks fail (no report library): exit 1 after the run.
  EXPECT_EQ(run.run.code, 1) << run.run.err;
  const std::string log = Read(InProject("brp.log"));
  EXPECT_NE(log.find("Exporting cut plot:\r\n\tCut Plot 1 -> "), std::string::npos) << log;
  EXPECT_NE(log.find("cut.bmp\r\n done.\r\n"), std::string::npos) << log;
  for (const char* name : {"id_fullreport.dot", "id_inputdata.dot", "id_results.dot"})
    EXPECT_NE(log.find(std::string("Creating Report:\r\n\t") + name + "\r\n failed.\r\n"), std::string::npos) << name;
  const posttest::SBitmap picture = posttest::ReadBitmap(InProject("cut.bmp"));
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 240);
  // The entries reach the terminal, and the JSON counts them.
  EXPECT_NE(run.run.err.find("Exporting cut plot:\n\tCut Plot 1 -> "), std::string::npos);
  ASSERT_TRUE(run.json.is_object()) << run.run.out;
  const auto& lines = run.json["lines"];
  EXPECT_GE(lines[lines.size() - 2]["out"]["enabled"].get<int>(), 4);
  EXPECT_EQ(lines.back()["out"]["failed"], 3);
  EXPECT_GE(lines.back()["out"]["done"].get<int>(), 1);
}

TEST_F(PostBatch, EnabledFlagsAreStoredAndATaskWhoseFeatureWentFailsWhileTheOthersRun) {
  StoreCutPlotDocument();
  std::vector<std::string> args = Lines({"Batch enable \"0:Cut Plot 1,report:id_inputdata.dot\""});
  args.push_back("--save");
  ASSERT_EQ(Post(args).run.code, 0);
  // The next opening runs what was enabled and stored; the cut plot is
  // deleted first, so its task fails and the report task still runs.
  const auto run = Post(Lines({"Feature delete 0 \"Cut Plot 1\"", "Batch run"}));
  EXPECT_EQ(run.run.code, 1) << run.run.err;
  const std::string log = Read(InProject("brp.log"));
  EXPECT_NE(log.find("Creating Report:\r\n\tid_inputdata.dot\r\n failed.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Exporting cut plot:\r\n\t\r\n failed.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("id_fullreport.dot"), std::string::npos);  // not enabled: no entry
  EXPECT_FALSE(fs::exists(InProject("cut.bmp")));
  ASSERT_TRUE(run.json.is_object());
  EXPECT_EQ(run.json["lines"].back()["out"]["failed"], 2);
  EXPECT_EQ(run.json["lines"].back()["out"]["done"], 0);
}

TEST_F(PostBatch, BadLinesAreRefused) {
  struct Row {
    const char* line;
    int code;
  } rows[] = {
      {"Batch", 2},
      {"Batch go", 2},
      {"Batch enable", 2},
      {"Batch enable cutplot", 2},
      {"Batch enable nokind:A", 2},
      {"Batch enable 4:Trajectories", 2},  // flow trajectories make no batch task
      {"Batch run now", 2},
      {"Batch enable mode=1", 2},
      {"Batch enable \"xyplot:No Such Plot\"", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const auto run = Post(Lines({row.line}));
    EXPECT_EQ(run.run.code, row.code) << run.run.err;
    EXPECT_NE(run.run.err.find("Batch"), std::string::npos) << run.run.err;
  }
}

}  // namespace
