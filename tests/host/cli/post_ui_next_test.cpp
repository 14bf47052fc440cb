// Modal dialogs a command opens, answered through `tevlor post` by the
// steps `Ui next` queues for their template: the mesh sheet's path dialog
// choosing every step of a time-dependent run of the pipe (four
// iterations, results saved every second one), so the sheet's series
// writes one file per results file, named by its iteration and holding as
// many fluid cells as `tevlor cells` lists in it; and the transparency
// dialog of OnSetModelTransparency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PostUiNextSteps : public posttest::SolvedPipeSuite<PostUiNextSteps> {
 public:
  static void SetUpTestSuite() { Solve(true); }

 protected:
  static json Verb(const std::string& verb, std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(QV_TEST_BIN_DIR) + "/tevlor", verb});
    args.push_back("--json");
    const hosttest::SRun run = hosttest::run_program(args);
    EXPECT_EQ(run.code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
  // The text output of the fluid cells, as a series into `out` named
  // "step", with `steps` (Ui next lines) queued before the time-step
  // button opens the path dialog.
  static posttest::SPostRun Series(const fs::path& out, const std::vector<std::string>& steps) {
    std::vector<std::string> lines = {"OnLoadUnloadResults", "OnMeshOutputToAscii", "Ui grid 14056 3 1 " + out.string(),
                                      "Ui grid 14056 4 1 step", "Ui grid 14056 6 1 All"};
    lines.insert(lines.end(), steps.begin(), steps.end());
    lines.insert(lines.end(), {"Ui click 14004", "Ui ok"});
    std::vector<std::string> args = {"--view", "320x240"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
  static std::vector<std::string> Written(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The cell rows of a written file (after the title and column titles).
  static int Rows(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    int rows = -2;
    while (std::getline(in, line)) ++rows;
    return rows;
  }
};

TEST_F(PostUiNextSteps, ThePathDialogsResetWritesOneFilePerResultsFileOfTheRun) {
  // Each results file of the run, by the name its iteration gives.
  std::vector<std::string> expected;
  std::vector<fs::path> results;
  for (const fs::directory_entry& e : fs::directory_iterator(project_->Project()))
    if (e.path().extension() == ".fld") results.push_back(e.path());
  ASSERT_GE(results.size(), 2u);
  std::vector<std::pair<std::string, int>> fluid;
  for (const fs::path& file : results) {
    const json info = Verb("meshinfo", {file.string()});
    ASSERT_TRUE(info.is_object()) << file;
    char name[32];
    std::snprintf(name, sizeof name, "step%06d.txt", info["iteration"].get<int>());
    expected.push_back(name);
    fluid.emplace_back(name, Verb("cells", {file.string(), "--kind", "fluid"})["count"].get<int>());
  }
  std::sort(expected.begin(), expected.end());

  const fs::path out = project_->Project() / "series";
  fs::create_directories(out);
  const posttest::SPostRun r = Series(out, {"Ui next 14014 click 14151", "Ui next 14014 ok"});
  ASSERT_EQ(r.run.code, 0) << r.run.err << r.run.out;
  EXPECT_EQ(r.json["lines"][6]["out"], (json{{"template", 14014}, {"steps", 2}}));
  ASSERT_EQ(Written(out), expected);
  for (const auto& [name, count] : fluid) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Rows(out / name), count);
  }

  // Cancelled, the path stays the loaded step alone.
  const fs::path alone = project_->Project() / "alone";
  fs::create_directories(alone);
  const posttest::SPostRun cancelled = Series(alone, {"Ui next 14014 click 14151", "Ui next 14014 cancel"});
  ASSERT_EQ(cancelled.run.code, 0) << cancelled.run.err;
  char loaded[32];
  std::snprintf(loaded, sizeof loaded, "step%06d.txt", cancelled.json["results"]["iteration"].get<int>());
  EXPECT_EQ(Written(alone), std::vector<std::string>{loaded});
}

// Steps for the path dialog that the sheet never opens (no time-step
// click): the run fails after its lines, naming the template and the line.
TEST_F(PostUiNextSteps, StepsNoDialogTookFailTheRun) {
  const posttest::SPostRun r = Post({"--view", "320x240", "--do", "OnLoadUnloadResults", "--do",
                                     "Ui next 14014 click 14151", "--do", "OnMeshOutputToAscii", "--do",
                                     "Ui grid 14056 6 1 All", "--do", "Ui cancel"});
  EXPECT_EQ(r.run.code, 1) << r.run.err;
  EXPECT_NE(r.run.err.find("no dialog of template 14014 was shown to take the steps queued from line "
                           "\"Ui next 14014 click 14151\""),
            std::string::npos)
      << r.run.err;
}

// The transparency dialog of the command takes its queued showing; a
// second showing for the next command starts after the first was taken.
TEST_F(PostUiNextSteps, TheTransparencyCommandsDialogTakesTheQueuedShowing) {
  const posttest::SPostRun r =
      Post({"--view", "320x240", "--do", "Ui next 14025 slide 14344 30", "--do", "Ui next 14025 ok", "--do",
            "OnSetModelTransparency", "--do", "Ui next 14025 cancel", "--do", "OnSetModelTransparency"});
  ASSERT_EQ(r.run.code, 0) << r.run.err << r.run.out;
  EXPECT_EQ(r.json["lines"][1]["out"]["steps"], 2);
  EXPECT_EQ(r.json["lines"][3]["out"]["steps"], 1);  // a new showing
  // Queued twice, shown once: the second showing is left.
  const posttest::SPostRun left = Post({"--view", "320x240", "--do", "Ui next 14025 ok", "--do",
                                        "OnSetModelTransparency", "--do", "Ui next 14025 ok"});
  EXPECT_EQ(left.run.code, 1) << left.run.err;
  EXPECT_NE(left.run.err.find("template 14025"), std::string::npos) << left.run.err;
}

}  // namespace
