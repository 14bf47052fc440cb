// Post commands end to end on the solved pipe, in one `tevlor post` run as
// a user would go: the cut-plot command is greyed until results are
// loaded; a cut plot made by the command shows in the tree and in the
// frame (plot colour on the pipe's axis); hiding it leaves the background
// there and showing it brings the colour back; a copy is numbered on; the
// folder and feature menus offer what can run; the tree's own delete-all
// empties the kind; two toggles answer and flip. An unknown kind in a line
// is bad usage naming the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using posttest::ReadBitmap;
using posttest::SBitmap;

// A pixel's B, G, R.
std::array<int, 3> Colour(const SBitmap& b, int x, int y) {
  const uint8_t* p = b.At(x, y);
  return {p[0], p[1], p[2]};
}
using nlohmann::json;

int Difference(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

class PostCommands : public posttest::SolvedPipeSuite<PostCommands, 20> {
 protected:
  // Runs the lines as a script file, with the view of the acceptance.
  static posttest::SPostRun RunScript(const std::string& name, const std::vector<std::string>& lines) {
    const fs::path script = project_->Root() / (name + ".qvs");
    std::ofstream out(script);
    for (const std::string& line : lines) out << line << "\n";
    out.close();
    return Post({"--script", script.string(), "--view", "400x400", "--orient", "top"});
  }
  static fs::path Frame(const std::string& name) { return project_->Root() / (name + ".bmp"); }
  // The line of the run whose text is `text` (the first when repeated
  // lines are asked by their index).
  static const json& LineOf(const posttest::SPostRun& run, size_t index) { return run.json["lines"][index]; }
  static std::vector<json> CutPlotsOf(const json& tree) {
    std::vector<json> plots;
    for (const json& item : tree)
      if (item["kind"] == 0) plots.push_back(item);
    return plots;
  }
  static std::vector<int> IdsOf(const json& menu) {
    std::vector<int> ids;
    for (const json& entry : menu) ids.push_back(entry["id"].get<int>());
    return ids;
  }
};

TEST_F(PostCommands, ACutPlotFromTheCommandToTheTreesOwnDelete) {
  const std::vector<std::string> lines = {
      "View model hidden",                              // 0
      "Expect on_CutPlot 0",                            // 1
      "OnLoadUnloadResults",                            // 2: the menu's load (OnLoadResults loads a time step)
      "Expect on_CutPlot 1",                            // 3
      "OnCutPlot plane=y:0 param=Pressure",             // 4
      "Tree",                                           // 5
      "Frame " + Frame("drawn").string(),               // 6
      "Feature hide 0 \"Cut Plot 1\"",                  // 7
      "Frame " + Frame("hidden").string(),              // 8
      "Feature show 0 \"Cut Plot 1\"",                  // 9
      "Frame " + Frame("shown").string(),               // 10
      "Feature copy 0 \"Cut Plot 1\"",                  // 11
      "Tree",                                           // 12
      "Feature list",                                   // 13
      "Menu 0",                                         // 14
      "Menu 0 \"Cut Plot 2\"",                          // 15
      "Run 1106 0",                                     // 16
      "Tree",                                           // 17
      "Expect On_Glimpsa 1",                            // 18
      "On_BoxOnOff",                                    // 19
      "OnBoxOnOff",                                     // 20
      "On_BoxOnOff",                                    // 21
  };
  const posttest::SPostRun run = RunScript("commands", lines);
  ASSERT_TRUE(run.json.is_object()) << run.run.out << run.run.err;
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  ASSERT_EQ(run.json["lines"].size(), lines.size());

  // 1. The cut-plot command is greyed until results are loaded.
  EXPECT_EQ(LineOf(run, 1)["result"], 0);
  EXPECT_EQ(LineOf(run, 3)["result"], 1);

  // 2. The command's editor made one cut plot, "Cut Plot 1", first of its kind.
  const std::vector<json> made = CutPlotsOf(LineOf(run, 5)["out"]["tree"]);
  ASSERT_EQ(made.size(), 1u) << LineOf(run, 5).dump();
  EXPECT_EQ(made[0]["name"], "Cut Plot 1");
  EXPECT_EQ(made[0]["order"], 1);
  EXPECT_FALSE(made[0]["uid"].get<std::string>().empty());

  // 3. Plot colour on the pipe's axis, the background in the corner.
  const SBitmap drawn = ReadBitmap(Frame("drawn"));
  ASSERT_EQ(drawn.width, 400);
  ASSERT_EQ(drawn.height, 400);
  const auto background = Colour(drawn, 0, 0);
  const auto colour = Colour(drawn, 200, 200);
  EXPECT_GT(Difference(colour, background), 20) << "the centre shows the background";

  // 4. Hidden, the axis shows the background; shown again, the colour.
  const SBitmap hidden = ReadBitmap(Frame("hidden"));
  const SBitmap shown = ReadBitmap(Frame("shown"));
  ASSERT_EQ(hidden.width, 400);
  ASSERT_EQ(shown.width, 400);
  EXPECT_LE(Difference(Colour(hidden, 200, 200), Colour(hidden, 0, 0)), 2);
  EXPECT_LE(Difference(Colour(shown, 200, 200), colour), 2);

  // 5. The copy is "Cut Plot 2" of order 2; the menus offer what can run.
  const std::vector<json> copied = CutPlotsOf(LineOf(run, 12)["out"]["tree"]);
  ASSERT_EQ(copied.size(), 2u) << LineOf(run, 12).dump();
  EXPECT_EQ(copied[1]["name"], "Cut Plot 2");
  bool numbered = false;
  for (const json& f : LineOf(run, 13)["out"]["features"])
    if (f["kind"] == 0 && f["name"] == "Cut Plot 2") numbered = f["order"] == 2;
  EXPECT_TRUE(numbered) << LineOf(run, 13).dump();
  const std::vector<int> folder = IdsOf(LineOf(run, 14)["out"]["menu"]);
  EXPECT_NE(std::find(folder.begin(), folder.end(), 1100), folder.end()) << LineOf(run, 14).dump();
  const std::vector<int> feature = IdsOf(LineOf(run, 15)["out"]["menu"]);
  const auto offers = [&](int id) { return std::find(feature.begin(), feature.end(), id) != feature.end(); };
  EXPECT_TRUE(offers(1101)) << LineOf(run, 15).dump();
  EXPECT_TRUE(offers(1103) || offers(1102));
  EXPECT_TRUE(offers(1105));
  EXPECT_TRUE(offers(1055));
  for (const json& entry : LineOf(run, 15)["out"]["menu"])
    EXPECT_EQ(entry["text"].get<std::string>().empty(), entry["id"] == -1) << entry.dump();

  // 6. The document leaves delete-all to the tree, which empties the kind.
  EXPECT_EQ(LineOf(run, 16)["out"]["handled"], 0);
  EXPECT_EQ(LineOf(run, 16)["out"]["tree_deleted"], 1);
  EXPECT_TRUE(CutPlotsOf(LineOf(run, 17)["out"]["tree"]).empty()) << LineOf(run, 17).dump();
  EXPECT_TRUE(CutPlotsOf(run.json["tree"]).empty());

  // 7. The viewer command is enabled; the box toggle answers 1 or 3 and flips.
  const int box = LineOf(run, 19)["result"].get<int>();
  EXPECT_TRUE(box == 1 || box == 3) << box;
  EXPECT_EQ(LineOf(run, 21)["result"], box == 1 ? 3 : 1);
}

TEST_F(PostCommands, AnUnknownKindNameIsBadUsageNamingTheLine) {
  for (const std::string line : {"Menu cutplots", "Run 1102 surfaceplot \"Cut Plot 1\"", "Feature hide cutplots x"}) {
    SCOPED_TRACE(line);
    const posttest::SPostRun run = Post({"--do", line});
    EXPECT_EQ(run.run.code, 2);
    EXPECT_NE(run.run.err.find("line \"" + line + "\""), std::string::npos) << run.run.err;
  }
}

TEST_F(PostCommands, AFeatureTheTreeDoesNotShowIsBadUsage) {
  const posttest::SPostRun run = Post({"--do", "Menu 0 \"Cut Plot 9\""});
  EXPECT_EQ(run.run.code, 2);
  EXPECT_NE(run.run.err.find("\"Cut Plot 9\""), std::string::npos) << run.run.err;
}

}  // namespace
