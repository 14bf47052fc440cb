// The mesh information sheet through `tevlor post` on the solved pipe,
// driven with the Ui lines: the cell inspector's record against `tevlor
// cells --find` for a point and for the largest pressure, a search that
// finds nothing, and the text output of the fluid cells against the count
// `tevlor cells` gives for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PostMeshSheet : public posttest::SolvedPipeSuite<PostMeshSheet> {
 protected:
  static json Verb(std::vector<std::string> args) {
    setenv("TEVLOR_SETTINGS_DIR", project_->Settings().c_str(), 1);
    args.insert(args.begin(), {std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells",
                               (project_->Project() / "pipe.fld").string()});
    args.push_back("--json");
    const hosttest::SRun run = hosttest::run_program(args);
    EXPECT_EQ(run.code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
  // The rows of grid `id` in a dump.
  static json GridRows(const json& dump, int id) {
    for (const json& control : dump["controls"])
      if (control["id"] == id) return control.value("rows", json::array());
    return json();
  }
  // Column 1 of the row whose column 0 reads `label`; empty when none does.
  static std::string Value(const json& rows, const std::string& label) {
    for (const json& row : rows)
      if (row[0] == label) return row[1].get<std::string>();
    return {};
  }
  static std::vector<std::string> Script(std::vector<std::string> lines) {
    std::vector<std::string> args = {"--view", "320x240"};  // the sheet needs a model view
    for (std::string& line : lines) {
      args.push_back("--do");
      args.push_back(std::move(line));
    }
    return args;
  }
};

TEST_F(PostMeshSheet, TheInspectorFindsTheCellsThatTheCellsVerbFinds) {
  const json atPoint = Verb({"--find", "at=0,0,0.05"});
  const json atMaximum = Verb({"--find", "max=Pressure"});
  ASSERT_TRUE(atPoint.is_object() && atMaximum.is_object());
  const posttest::SPostRun r = Post(Script({"OnLoadUnloadResults", "OnMesh3DView", "Ui page 1", "Ui select 14378 #0",
                                            "Ui type 14380 0", "Ui type 14382 0", "Ui type 14384 0.05", "Ui apply",
                                            "Ui dump", "Ui select 14378 #6", "Ui select 14382 Pressure", "Ui apply",
                                            "Ui dump"}));
  ASSERT_EQ(r.run.code, 0) << r.run.err << r.run.out;
  const json point = GridRows(r.json["lines"][8]["out"]["ui"], 14147);
  EXPECT_EQ(Value(point, "cid"), std::to_string(atPoint["cell"]["cell_index"].get<int>())) << point.dump();
  EXPECT_EQ(Value(point, "level"), std::to_string(atPoint["cell"]["level"].get<int>()));
  EXPECT_EQ(Value(point, "param val"), " ");
  const json maximum = GridRows(r.json["lines"][12]["out"]["ui"], 14147);
  EXPECT_EQ(Value(maximum, "cid"), std::to_string(atMaximum["cell"]["cell_index"].get<int>())) << maximum.dump();
  EXPECT_FALSE(Value(maximum, "param val").empty());
}

TEST_F(PostMeshSheet, ACellIndexBeyondTheMeshEmptiesTheGridToItsHeader) {
  const posttest::SPostRun r = Post(Script({"OnLoadUnloadResults", "OnMesh3DView", "Ui page 1", "Ui select 14378 #3",
                                            "Ui type 14380 99999999", "Ui apply", "Ui dump"}));
  ASSERT_EQ(r.run.code, 0) << r.run.err << r.run.out;
  const json rows = GridRows(r.json["lines"][6]["out"]["ui"], 14147);
  ASSERT_EQ(rows.size(), 1u) << rows.dump();  // the header alone
}

TEST_F(PostMeshSheet, TheTextOutputListsAsManyFluidCellsAsTheCellsVerbCounts) {
  const json fluid = Verb({"--kind", "fluid"});
  ASSERT_TRUE(fluid.is_object());
  const fs::path file = project_->Project() / "fluid_cells.txt";
  fs::remove(file);
  // Row 6 is the fluid cells' choice, row 1 the output file.
  const posttest::SPostRun r = Post(Script({"OnLoadUnloadResults", "OnMeshOutputToAscii", "Ui grid 14056 6 1 All",
                                            "Ui grid 14056 1 1 " + file.string(), "Ui ok"}));
  ASSERT_EQ(r.run.code, 0) << r.run.err << r.run.out;
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << r.run.err;
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  EXPECT_EQ(lines - 2, fluid["count"].get<int>());  // the block's title and column titles
}

TEST_F(PostMeshSheet, OutputWithoutACellTypeIsRefusedAndTheSheetStaysOpen) {
  const fs::path file = project_->Project() / "never.txt";
  const posttest::SPostRun r = Post(Script({"OnLoadUnloadResults", "OnMeshOutputToAscii",
                                            "Ui grid 14056 1 1 " + file.string(), "Ui ok"}));
  ASSERT_EQ(r.run.code, 1) << r.run.err << r.run.out;  // Ui ok is refused
  EXPECT_EQ(r.json["lines"][3]["ok"], 0);
  EXPECT_NE(r.run.err.find("Choose at least one cell type."), std::string::npos) << r.run.err;
  EXPECT_NE(r.run.err.find("the dialog stayed open on page 0"), std::string::npos) << r.run.err;
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
