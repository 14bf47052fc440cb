// The min/max table, refinement table, transparency and results summary
// dialogs through `tevlor post` on the solved pipe, driven with the Ui
// lines: the Pressure row of the min/max table reads back to the extremes
// `tevlor cells` reports over the fluid and partial cells; a run without
// refinement gives no refinement table; the transparency dialog answers
// from the script; the summary dialog saves its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PostSmallDialogs : public posttest::SolvedPipeSuite<PostSmallDialogs> {
 protected:
  static json Cells(const char* kind) {
    setenv("TEVLOR_SETTINGS_DIR", project_->Settings().c_str(), 1);
    const hosttest::SRun run = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells",
                                                      (project_->Project() / "pipe.fld").string(), "--kind", kind,
                                                      "--param", "Pressure", "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
  // The grid of a dump by its id: its rows.
  static json GridRows(const json& dump, int id) {
    for (const json& control : dump["controls"])
      if (control["id"] == id) return control.value("rows", json::array());
    return json();
  }
};

TEST_F(PostSmallDialogs, TheMinMaxTableShowsTheExtremesOfTheFluidAndPartialCells) {
  double low = INFINITY, high = -INFINITY;
  for (const char* kind : {"fluid", "mixed"}) {
    const json cells = Cells(kind);
    ASSERT_TRUE(cells.is_object());
    if (cells["count"].get<int>() == 0) continue;
    low = std::min(low, cells["params"]["Pressure"]["min"].get<double>());
    high = std::max(high, cells["params"]["Pressure"]["max"].get<double>());
  }
  ASSERT_TRUE(std::isfinite(low));
  const posttest::SPostRun r = Post({"--do", "OnLoadUnloadResults", "--do", "OnMinMaxDialog", "--do", "Ui dump"});
  ASSERT_EQ(r.run.code, 0) << r.run.err;
  const json dump = r.json["lines"][2]["out"]["ui"];
  EXPECT_EQ(dump["dialog"], 20868);
  const json rows = GridRows(dump, 14056);
  ASSERT_TRUE(rows.is_array());
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], (json{"Parameter", "Minimum", "Maximum"}));
  const auto pressure = std::find_if(rows.begin(), rows.end(), [](const json& row) {
    return row[0].get<std::string>().rfind("Pressure [", 0) == 0;
  });
  ASSERT_NE(pressure, rows.end()) << rows.dump();
  // The project shows pressures in pascal: the SI value as printed.
  EXPECT_EQ((*pressure)[0], "Pressure [Pa]");
  const double min = std::strtod((*pressure)[1].get<std::string>().c_str(), nullptr);
  const double max = std::strtod((*pressure)[2].get<std::string>().c_str(), nullptr);
  EXPECT_NEAR(min, low, 1e-5 * std::fabs(low));
  EXPECT_NEAR(max, high, 1e-5 * std::fabs(high));
}

TEST_F(PostSmallDialogs, ARunWithoutRefinementHasNoRefinementTable) {
  const posttest::SPostRun r =
      Post({"--do", "OnLoadUnloadResults", "--do", "Expect On_RefTableDialog 0", "--do", "Ui dump"});
  ASSERT_EQ(r.run.code, 1) << r.run.err;  // no dialog is open for the dump
  EXPECT_EQ(r.json["lines"][1]["ok"], 1) << r.json["lines"].dump();
}

TEST_F(PostSmallDialogs, TheSummaryDialogSavesItsTextAndClosesWithEscape) {
  const fs::path saved = project_->Project() / "summary_saved.txt";
  fs::remove(saved);
  const posttest::SPostRun r =
      Post({"--do", "OnLoadUnloadResults", "--do", "OnResultsSummary", "--do", "Ui answer file summary_saved.txt",
            "--do", "Ui click 14376", "--do", "Ui key 1069 escape", "--do", "Ui dump"});
  ASSERT_EQ(r.run.code, 1) << r.run.err;  // the last dump finds no dialog
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.json["lines"][i]["ok"], 1) << i << r.json["lines"].dump();
  std::ifstream in(saved, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

}  // namespace

namespace {

// The fillets a project declares: the simplification dialog lists those up
// to its threshold, and suppressing them all is what `tevlor info` then
// shows, in this run and the next.
TEST(PostSimplifyModel, SuppressingAllFilletsShowsInTevlorInfo) {
  posttest::PostProject project;
  project.SetProjectKey("features", json::array({{{"name", "Small"}, {"type", "fillet"}, {"radius", 1e-5}, {"faces", {1}}},
                                                 {{"name", "Big"}, {"type", "fillet"}, {"radius", 10.0}, {"faces", {2}}}}));
  const posttest::SPostRun r = posttest::RunPost(
      project.Project().string(), project.Settings(),
      {"--do", "OnSimplifyModel", "--do", "Ui dump", "--do", "Ui click 14373", "--do", "Ui dump", "--json"});
  ASSERT_EQ(r.run.code, 0) << r.run.err << r.run.out;
  const json before = r.json["lines"][1]["out"]["ui"];
  EXPECT_EQ(before["dialog"], 20860);
  json rows;
  for (const json& control : before["controls"])
    if (control["id"] == 14056) rows = control["rows"];
  ASSERT_EQ(rows.size(), 2u) << rows.dump();  // the header and the small fillet
  EXPECT_EQ(rows[1][0], "Small");
  const hosttest::SRun info =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "info", project.Project().string()});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("  Small: fillet, radius 1e-05 m, faces 1, suppressed (faces marked)\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  Big: fillet, radius 10 m, faces 2\n"), std::string::npos) << info.out;
}

}  // namespace
