// Copying features and the commands of a kind's folder through `tevlor
// post` on the solved pipe: a copy of the cut plot gets the next order of
// its kind and the "Cut Plot N" name, in the document and in the host's
// tree; deleting all cut plots leaves neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

using nlohmann::json;

class PostCopyCommands : public posttest::SolvedPipeSuite<PostCopyCommands> {
 protected:
  // The lines after loading the results and making the cut plot C1.
  static posttest::SPostRun RunAfterCutPlot(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "200x200", "--do", "Load",
                                     "--do", "Plot cut C1 plane=y:0 param=Pressure"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
  // name -> order of the cut plots of a `Feature list` line's out.
  static std::vector<std::pair<std::string, int>> CutPlots(const json& line) {
    std::vector<std::pair<std::string, int>> plots;
    for (const json& f : line["out"]["features"])
      if (f["kind"] == 0) plots.emplace_back(f["name"].get<std::string>(), f["order"].get<int>());
    std::sort(plots.begin(), plots.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return plots;
  }
  static std::vector<std::string> TreeCutPlots(const json& line) {
    std::vector<std::string> names;
    for (const json& item : line["out"]["tree"])
      if (item["kind"] == 0) names.push_back(item["name"].get<std::string>());
    return names;
  }
};

TEST_F(PostCopyCommands, ACopyTakesTheNextOrderAndItsKindsNameInTheDocumentAndTheTree) {
  const auto run = RunAfterCutPlot({"Feature copy 0 C1", "Feature copy 0 \"Cut Plot 2\"", "Feature list", "Tree"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const json& lines = run.json["lines"];
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2]["out"]["state"], 1);
  EXPECT_EQ(lines[3]["out"]["state"], 1);
  EXPECT_EQ(CutPlots(lines[4]),
            (std::vector<std::pair<std::string, int>>{{"C1", 1}, {"Cut Plot 2", 2}, {"Cut Plot 3", 3}}));
  EXPECT_EQ(TreeCutPlots(lines[5]), (std::vector<std::string>{"C1", "Cut Plot 2", "Cut Plot 3"}));
}

TEST_F(PostCopyCommands, DeleteAllCutPlotsEmptiesTheKindInTheDocumentAndTheTree) {
  const auto run = RunAfterCutPlot({"Feature copy 0 C1", "Feature deleteall 0", "Feature list", "Tree"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const json& lines = run.json["lines"];
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3]["out"]["state"], 1);
  EXPECT_TRUE(CutPlots(lines[4]).empty());
  EXPECT_TRUE(TreeCutPlots(lines[5]).empty());
}

TEST_F(PostCopyCommands, ClearAllIsRefusedOnceNoCutPlotHoldsADisplayList) {
  const auto run = RunAfterCutPlot({"Feature clearall 0", "Feature clearall 0"});
  EXPECT_EQ(run.run.code, 1);
  ASSERT_TRUE(run.json.is_object()) << run.run.out;
  const json& lines = run.json["lines"];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2]["out"]["state"], 1);
  EXPECT_EQ(lines[3]["out"]["state"], 0);
}

}  // namespace
