// The options and isosurface pages of the display palette sheet through
// `tevlor post` on the solved pipe: grid edits by `Ui grid` land in the dump's rows (the
// placement hiding its rows), a refused value ends the run with exit 1
// naming the grid, and the isosurface page's controls are dumped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/cli/post_run.h"

namespace {

using json = nlohmann::json;

class PostPaletteOptions : public posttest::SolvedPipeSuite<PostPaletteOptions, 2> {
 protected:
  static posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "400x400", "--do", "OnLoadUnloadResults"};
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return Post(args);
  }
  static json Dump(const posttest::SPostRun& run) {
    for (const json& line : run.json["lines"])
      if (line["line"] == "Ui dump") return line["out"]["ui"];
    return nullptr;
  }
  // The shown row whose caption cell is `caption`; null when none.
  static json RowOf(const json& dump, const std::string& caption) {
    for (const json& control : dump["controls"])
      if (control["id"] == 14056)
        for (const json& row : control["rows"])
          if (row[0] == caption) return row;
    return nullptr;
  }

};

TEST_F(PostPaletteOptions, GridEditsShowInTheDumpAndApplyWithOk) {
  const auto run = Run({"OnPalette page=5", "Ui grid 14056 65 1 20", "Ui grid 14056 2 1 \"Model range\"",
                        "Ui dump", "Ui ok"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json.dump(1);
  const json dump = Dump(run);
  ASSERT_TRUE(dump.is_object()) << run.json.dump(1);
  EXPECT_EQ(dump["page"], 5);
  EXPECT_EQ(RowOf(dump, "Font size"), json::array({"Font size", "15"})) << "clamped to 2 .. 15";
  EXPECT_EQ(RowOf(dump, "Placement"), json::array({"Placement", "Model range"}));
  EXPECT_TRUE(RowOf(dump, "X divisions").is_null()) << "the margin rows are hidden in the model-range placement";
  EXPECT_FALSE(RowOf(dump, "X minimum").is_null());
}

TEST_F(PostPaletteOptions, ARefusedValueEndsTheRunNamingTheGrid) {
  const auto run = Run({"OnPalette page=5", "Ui grid 14056 54 1 5"});
  EXPECT_EQ(run.run.code, 1) << run.run.err;
  EXPECT_NE(run.run.err.find("14056"), std::string::npos) << run.run.err;
}

TEST_F(PostPaletteOptions, TheIsosurfacePageDumpsItsControls) {
  const auto run = Run({"OnPalette page=4", "Ui dump", "Ui cancel"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json.dump(1);
  const json dump = Dump(run);
  ASSERT_TRUE(dump.is_object()) << run.json.dump(1);
  EXPECT_EQ(dump["page"], 4);
  std::vector<int> ids;
  for (const json& control : dump["controls"]) ids.push_back(control["id"]);
  for (int id : {14059, 14060, 14062, 14066, 14109, 14112, 14125, 14203, 14461})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

}  // namespace
