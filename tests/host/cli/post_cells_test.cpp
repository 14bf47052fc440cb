// The mesh cell tables of `tevlor post` on the solved pipe: the text block
// lists the cells `tevlor cells` counts with the same filter, with the
// same pressures; a workbook holds one block per chosen category; bad
// words and a document without results write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both the cells verb and the CellTable lines take this same box, which keeps their cell counts
// comparable. It reaches far past the pipe on every side, so it cuts no cells away.
constexpr char kBox[] = "-10,10,-10,10,-10,10";

class PostCells : public posttest::SolvedPipeSuite<PostCells> {
 protected:
  static fs::path InProject(const std::string& name) { return project_->Project() / name; }
  // `tevlor cells` on the pipe's results with the fluid cells of the box.
  static json Cells() {
    // The child process inherits the environment, so this points it at the test project's
    // settings.
    setenv("TEVLOR_SETTINGS_DIR", project_->Settings().c_str(), 1);
    const hosttest::SRun run =
        hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", InProject("pipe.fld").string(),
                               "--kind", "fluid", "--box", kBox, "--param", "Pressure", "--json"});
    // An ASSERT cannot be used in a function that returns a value. A failed run is recorded here,
    // and output that does not parse comes back as a discarded value instead of an exception,
    // which the caller's is_object check stops on.
    EXPECT_EQ(run.code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
  // A file that cannot be opened gives no lines, and a final newline adds no empty one, so the
  // line count can be compared exactly.
  static std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // An empty field between two tabs is kept, so the later columns hold their index.
  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
  }
};

TEST_F(PostCells, TheFluidBlockListsTheCellsTheCellsVerbCountsWithTheirPressures) {
  const json cells = Cells();
  ASSERT_TRUE(cells.is_object());
  const int count = cells["count"].get<int>();
  ASSERT_GT(count, 0);
  // A table left from an earlier run must not pass for this one's.
  fs::remove(InProject("cells.txt"));
  const posttest::SPostRun r = Post({"--do", "OnLoadUnloadResults", "--do",
                                     std::string("CellTable box=") + kBox + " choices=1,0,0,0,0 params=Pressure cells.txt"});
  ASSERT_EQ(r.run.code, 0) << r.run.err;
  // The value is the number of blocks written: one category is chosen here, and two in the
  // workbook test.
  EXPECT_EQ(r.json["lines"][1]["out"]["value"], 1);
  const std::vector<std::string> lines = Lines(InProject("cells.txt"));
  // The category line and the column titles come first, then one row per cell: 500 cells would
  // make 502 lines.
  ASSERT_EQ(lines.size(), 2u + static_cast<size_t>(count));
  EXPECT_EQ(lines[0].rfind("Fluid cells [", 0), 0u) << lines[0];
  const std::vector<std::string> titles = Fields(lines[1]);
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_EQ(titles[3].rfind("Pressure [", 0), 0u) << titles[3];
  double low = INFINITY, high = -INFINITY;
  // Only the extremes are compared with the other verb's answer, so the order of the rows does not
  // matter.
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string> row = Fields(lines[i]);
    ASSERT_EQ(row.size(), 4u) << lines[i];
    const double p = std::strtod(row[3].c_str(), nullptr);
    low = std::min(low, p);
    high = std::max(high, p);
  }
  // The project prints six significant digits of the same library values.
  const double min = cells["params"]["Pressure"]["min"], max = cells["params"]["Pressure"]["max"];
  // Rounding to six significant digits moves a value by at most 5e-6 of itself, half the
  // tolerance. For example, 101325.4 printed as 101325 is off by 0.4 where about 1.01 is allowed.
  EXPECT_NEAR(low, min, 1e-5 * std::fabs(min));
  EXPECT_NEAR(high, max, 1e-5 * std::fabs(max));
}

TEST_F(PostCells, AWorkbookHoldsOneBlockPerChosenCategory) {
  // With the old workbook gone, the existence check below shows that this run wrote one; its
  // contents are not opened.
  fs::remove(InProject("cells.xlsx"));
  const posttest::SPostRun r =
      Post({"--do", "OnLoadUnloadResults", "--do",
            std::string("CellTable box=") + kBox + " choices=1,0,1,0,0 params=Pressure cellsize=1 cells.xlsx"});
  ASSERT_EQ(r.run.code, 0) << r.run.err;
  EXPECT_EQ(r.json["lines"][1]["out"]["value"], 2);
  EXPECT_TRUE(fs::exists(InProject("cells.xlsx")));
}

// Words that cannot be accepted exit 2. A well-formed line that has nothing to work on, because no
// results are loaded or no category is chosen, exits 1.
TEST_F(PostCells, BadWordsAndMissingResultsWriteNothing) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int code;
  } rows[] = {
      {"no box", {"--do", "OnLoadUnloadResults", "--do", "CellTable choices=1,0,0,0,0 bad.txt"}, 2},
      {"four choices", {"--do", "OnLoadUnloadResults", "--do", std::string("CellTable box=") + kBox + " choices=1,0,0,0 bad.txt"}, 2},
      {"a choice of 6", {"--do", "OnLoadUnloadResults", "--do", std::string("CellTable box=") + kBox + " choices=6,0,0,0,0 bad.txt"}, 2},
      {"an unknown parameter", {"--do", "OnLoadUnloadResults", "--do", std::string("CellTable box=") + kBox + " choices=1,0,0,0,0 params=Nothing bad.txt"}, 2},
      {"another output kind", {"--do", "OnLoadUnloadResults", "--do", std::string("CellTable box=") + kBox + " choices=1,0,0,0,0 bad.csv"}, 2},
      {"no results loaded", {"--do", std::string("CellTable box=") + kBox + " choices=1,0,0,0,0 bad.txt"}, 1},
      {"nothing chosen", {"--do", "OnLoadUnloadResults", "--do", std::string("CellTable box=") + kBox + " choices=0,0,0,0,0 bad.txt"}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const posttest::SPostRun r = Post(row.args);
    EXPECT_EQ(r.run.code, row.code) << r.run.err;
    // Both names are checked after every row, since one row asks for the .csv file and the others
    // for the .txt.
    EXPECT_FALSE(fs::exists(InProject("bad.txt")));
    EXPECT_FALSE(fs::exists(InProject("bad.csv")));
  }
}

}  // namespace
