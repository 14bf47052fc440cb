// The parameter tasks from `tevlor post` lines on the solved pipe: point
// parameters at typed points equal `tevlor probe` at the same points,
// points from the clipboard (and a clipboard without numbers), the point
// table's workbook, and surface parameters equal to `tevlor integrate` on
// the same face; the lines' bad usage.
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

// The helpers are static and reach the project through project_, so the tests of this suite share
// one solved pipe. Files that a test writes there can still be present when it runs again.
class PostTasks : public posttest::SolvedPipeSuite<PostTasks> {
 protected:
  // Loads the results before the given lines, which shifts the indexes by one: the first line
  // passed in is answered at index 1, the second at 2.
  static posttest::SPostRun Lines(const std::vector<std::string>& lines) {
    std::vector<std::string> args{"--do", "OnLoadUnloadResults"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
  // Returns a copy, so the value stays valid after the run is gone.
  static json Out(const posttest::SPostRun& run, size_t line) { return run.json["lines"][line]["out"]; }
  // Takes its arguments by value because the program's path is inserted in front of them.
  static hosttest::SRun Tevlor(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
    return hosttest::run_program(args);
  }
  static std::string Results() { return (project_->Project() / "pipe.fld").string(); }
};

// The values at one point, by parameter name.
json Row(const json& values, size_t point) {
  // Column k of a row belongs to params[k], so with params Pressure, Temperature a row [a, b]
  // becomes {Pressure: a, Temperature: b}. Only the first set is read; the caller must keep point
  // within its rows.
  json row = json::object();
  for (size_t k = 0; k < values["params"].size(); ++k)
    row[values["params"][k].get<std::string>()] = values["sets"][0]["rows"][point][k];
  return row;
}

TEST_F(PostTasks, PointValuesEqualTheProbeAtTheSamePoints) {
  // Semicolons separate the points and commas the coordinates, so this is three points.
  const posttest::SPostRun run = Lines({"OnPointValueNew name=P points=0,0,0.02;0,0,0.05;0,0.005,0.08", "Values 6 P"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const json values = Out(run, 2)["values"];
  ASSERT_EQ(values["points"].size(), 3u);
  ASSERT_EQ(values["sets"].size(), 1u);
  EXPECT_EQ(values["sets"][0]["iteration"], 5);
  // The points are given in the same order as above, so index i means the same point in both
  // answers.
  const hosttest::SRun probe = Tevlor({"probe", Results(), "--at", "0,0,0.02", "--at", "0,0,0.05", "--at",
                                       "0,0.005,0.08", "--param", "Pressure", "--param", "Temperature", "--json"});
  ASSERT_EQ(probe.code, 0) << probe.err;
  const json probed = json::parse(probe.out);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(values["points"][i]["type"], 1);
    EXPECT_EQ(values["points"][i]["xyz"], probed["points"][i]["at"]);
    const json row = Row(values, i);
    for (const char* name : {"Pressure", "Temperature"}) {
      const double want = probed["points"][i]["values"][name].get<double>();
      // A relative bound that leaves room for rounding alone: at 100000 Pa it allows 1e-7 Pa.
      EXPECT_NEAR(row[name].get<double>(), want, 1e-12 * std::fabs(want)) << name;
    }
  }
}

TEST_F(PostTasks, ClipboardPointsInTheDomainAreTabledAndAClipboardWithoutNumbersFails) {
  const fs::path book = project_->Project() / "points.xlsx";
  // Clears a workbook left by an earlier run, so the one read below must come from this run.
  fs::remove(book);
  // The doubled backslashes hand \t and \n to the Clipboard line as two characters each. The first
  // row holds no numbers, and of the three points that follow, 1,1,1 lies outside the pipe, which
  // leaves two.
  const posttest::SPostRun run = Lines({"Clipboard \"x\\ty\\tz\\n0\\t0\\t0.03\\n1\\t1\\t1\\n0\\t0.002\\t0.06\"",
                                        "OnPointValueNew name=C from=clipboard", "Values 6 C", "Table 6 C points.xlsx",
                                        "Clipboard \"no number here\"", "OnPointValueNew name=Q from=clipboard"});
  EXPECT_EQ(run.run.code, 1);
  EXPECT_NE(run.run.err.find("no point in the results domain"), std::string::npos) << run.run.err;
  // The load and all six lines are reported, although the last one fails and makes the exit code
  // 1.
  ASSERT_EQ(run.json["lines"].size(), 7u);
  EXPECT_EQ(Out(run, 2)["added"], 2) << "the point outside the pipe is dropped";
  const json values = Out(run, 3)["values"];
  ASSERT_EQ(values["points"].size(), 2u);
  // This was the third point pasted: dropping the one before it keeps the order of the rest.
  EXPECT_EQ(values["points"][1]["xyz"], json({0.0, 0.002, 0.06}));
  EXPECT_EQ(run.json["lines"][4]["ok"], 1);
  EXPECT_EQ(run.json["lines"][6]["ok"], 0);
  // The workbook: one fluid block, its first row the first point.
  const json read = posttest::ReadWorkbook(book);
  ASSERT_TRUE(read.is_object()) << "no workbook at " << book;
  const json& cells = read["cells"].begin().value();
  std::string pressureColumn;
  int headerRow = 0;
  for (const auto& [ref, value] : cells.items())
    if (value.is_string() && value.get<std::string>() == "Pressure [Pa]") {
      // Splits a cell reference at its first digit: D3 would give column D and header row 3, so
      // the first value is looked up at D4.
      pressureColumn = ref.substr(0, ref.find_first_of("0123456789"));
      headerRow = std::stoi(ref.substr(pressureColumn.size()));
    }
  ASSERT_FALSE(pressureColumn.empty()) << cells.dump();
  const std::string first = pressureColumn + std::to_string(headerRow + 1);
  ASSERT_TRUE(cells.contains(first)) << cells.dump();
  EXPECT_NEAR(cells[first].get<double>(), Row(values, 0)["Pressure"].get<double>(), 1e-9);
}

TEST_F(PostTasks, SurfaceParametersEqualIntegrateOnTheSameFace) {
  const posttest::SPostRun run =
      Lines({"OnSurfaceParameters name=S faces=0,0,0.005 params=Density,Pressure", "Values 2 S"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  // The line reports the parameters it asked for, in its order.
  const json asked = Out(run, 1)["values"];
  EXPECT_EQ(asked["params"], json({"Density", "Pressure"}));
  const json values = Out(run, 2)["values"];
  // Here a row belongs to a parameter, not to a point as in the point tables, so two parameters
  // asked for give two rows.
  ASSERT_EQ(asked["sets"][0]["rows"].size(), 2u);
  for (size_t k = 0; k < values["params"].size(); ++k)
    if (values["params"][k] == "Pressure") {
      // Pressure was asked for second, hence row 1 on the left, while Values lists it at its own
      // index k.
      EXPECT_EQ(asked["sets"][0]["rows"][1], values["sets"][0]["rows"][k]);
    }
  const hosttest::SRun integrate = Tevlor({"integrate", project_->Project().string(), "--face", "0,0,0.005", "--json"});
  ASSERT_EQ(integrate.code, 0) << integrate.err;
  const json items = json::parse(integrate.out)["items"];
  // Counts the matches, because the loops below would pass without checking anything if no name or
  // status fitted.
  int compared = 0;
  for (size_t k = 0; k < values["params"].size(); ++k)
    for (const json& item : items)
      if (item["name"] == values["params"][k] && item["status"] == 1) {
        SCOPED_TRACE(item["name"].get<std::string>());
        const json& row = values["sets"][0]["rows"][k];  // minimum, maximum, value, area, bulk
        // Pairs a column of the row with its key in the integrate output; the fifth column, bulk,
        // is not compared. The first pair is spelt out because it fixes the element type for the
        // bare braces after it.
        for (const auto& [column, key] : {std::pair{0, "min"}, {1, "max"}, {2, "value"}, {3, "area"}})
          EXPECT_NEAR(row[column].get<double>(), item[key].get<double>(), 1e-8 * std::fabs(item[key].get<double>()))
              << key;
        ++compared;
      }
  EXPECT_GE(compared, 5);
}

TEST_F(PostTasks, BadWordsAreBadUsage) {
  // Each line gets a run of its own, since a shared run would give one exit code for the whole
  // list.
  for (const char* line : {"OnPointValueNew name=P", "OnPointValueNew name=P points=0,0", "OnPointValueNew points=0,0,0",
                           "OnPointValueNew name=P from=file", "OnVolumeParameters name=V faces=0,0,0",
                           "OnSurfaceParameters name=S faces=0,0,0.005 params=NoSuchParameter", "Values 6",
                           "Values fish P", "Table 6 P"}) {
    SCOPED_TRACE(line);
    const posttest::SPostRun run = Lines({line});
    EXPECT_EQ(run.run.code, 2) << run.run.err;
  }
  // The line is well formed, yet an unknown feature still exits with 2, unlike an unknown plane or
  // body in a Select line, which exits with 1.
  const posttest::SPostRun unknown = Lines({"Values 6 Nothing"});
  EXPECT_EQ(unknown.run.code, 2);
  EXPECT_NE(unknown.run.err.find("no feature \"Nothing\""), std::string::npos) << unknown.run.err;
}

}  // namespace
