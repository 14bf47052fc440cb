// The XY plot along a sketch of the project on the solved pipe: the
// workbook's value column equals `tevlor xyplot` along the same line, and
// the line's bad input (no such sketch, an unknown parameter, a sketch
// whose only segment gives no curve) fails with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "host/cli/post_workbook_reader.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A sketch in the plane x = 0 whose x axis is the pipe's axis: sketch
// (u, v) is model (v, 0, u).
json Sketch(const std::string& name, double from, double to) {
  return {{"name", name},
          {"plane", {{"origin", {0, 0, 0}}, {"x", {0, 0, 1}}, {"y", {1, 0, 0}}}},
          {"segments", json::array({{{"line", {{from, 0}, {to, 0}}}}})}};
}

class XYPlotLine : public posttest::SolvedPipeSuite<XYPlotLine> {
 protected:
  static void SetUpTestSuite() {
    SolvedPipeSuite::SetUpTestSuite();
    project_->SetProjectKey("sketches", json::array({Sketch("axis", 0.02, 0.09), Sketch("dot", 0.05, 0.05)}));
  }
  static fs::path InProject(const std::string& name) { return project_->Project() / name; }
};

TEST_F(XYPlotLine, TheWorkbooksValuesEqualTheVerbAlongTheSameLine) {
  const posttest::SPostRun post = Post({"--do", "OnLoadUnloadResults", "--do",
                                        "OnXYPlotNew name=X sketch=axis params=Pressure", "--do", "Table 5 X x.xlsx"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const json book = posttest::ReadWorkbook(InProject("x.xlsx"));
  ASSERT_TRUE(book.is_object()) << "no workbook x.xlsx";
  ASSERT_FALSE(book["sheets"].empty());
  const json& cells = book["cells"][book["sheets"][0].get<std::string>()];
  // The block of the sketch's line: its title, then abscissa and value.
  int header = 0;
  for (int row = 1; row < 50 && header == 0; ++row)
    if (cells.value("B" + std::to_string(row), json()) == "axis@Line1_1") header = row;
  ASSERT_GT(header, 0) << cells.dump();
  // The verb along the polyline the sketch was sampled into: start,
  // middle and end of the line.
  const hosttest::SRun verb = hosttest::run_program(
      {std::string(QV_TEST_BIN_DIR) + "/tevlor", "xyplot", InProject("pipe.fld").string(), "--from", "0,0,0.02",
       "--via", "0,0,0.055", "--to", "0,0,0.09", "--param", "Pressure", "--json"});
  ASSERT_EQ(verb.code, 0) << verb.err;
  const json samples = json::parse(verb.out)["parameters"][0]["samples"];
  ASSERT_GE(samples.size(), 2u);
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string row = std::to_string(header + 1 + static_cast<int>(i));
    ASSERT_TRUE(cells.contains("A" + row) && cells.contains("B" + row)) << "row " << row;
    const double value = samples[i]["value"], length = samples[i]["lx"];
    EXPECT_NEAR(cells["B" + row].get<double>(), value, 1e-9 * std::fabs(value));
    EXPECT_NEAR(cells["A" + row].get<double>(), length, 1e-9 * std::max(std::fabs(length), 1e-3));
  }
  EXPECT_FALSE(cells.contains("A" + std::to_string(header + 1 + static_cast<int>(samples.size()))))
      << "one row per sample";
}

TEST_F(XYPlotLine, BadInputFailsWithTheReason) {
  struct SCase {
    const char* line;
    int code;
    const char* says;
  } cases[] = {
      {"OnXYPlotNew name=Y sketch=nowhere params=Pressure", 1, "no sketch \"nowhere\""},
      {"OnXYPlotNew name=Y sketch=axis params=Presure", 2, "Presure"},
      {"OnXYPlotNew name=Y sketch=axis", 2, "the line's form is"},
      {"OnXYPlotNew name=Y sketch=dot params=Pressure", 1, "did not make the XY plot's values"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    const posttest::SPostRun post = Post({"--do", "OnLoadUnloadResults", "--do", c.line});
    EXPECT_EQ(post.run.code, c.code) << post.run.err;
    EXPECT_NE(post.run.err.find(c.says), std::string::npos) << post.run.err;
  }
}

}  // namespace
