// `tevlor cells` on the shared cube fixture (4 x 4 x 4 unit cube, u = -3y,
// v = 3x): counts, volumes and parameter statistics under filters, the
// cell inspector, and the refusals of bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

using TevlorCells = hosttest::FieldFileFolder;

// Each case adds one filter to the same command line, so a wrong count, volume or mean points at
// that filter. The cube is all fluid: "fluid" must match the unfiltered totals, while "solid" and
// "special" select nothing.
TEST_F(TevlorCells, CountsVolumesAndStatisticsUnderFilters) {
  const struct {
    const char* id;
    std::vector<std::string> filter;
    int count;
    // Each cell is 0.25 on a side, so its volume is 1/64. The box takes 2 x 2 x 2 cells: 8 / 64 =
    // 0.125.
    double volume;
  } cases[] = {
      {"no filter", {}, 64, 1.0},
      {"box", {"--box", "0,0.5,0,0.5,0,0.5"}, 8, 0.125},
      {"fluid", {"--kind", "fluid"}, 64, 1.0},
      {"solid", {"--kind", "solid"}, 0, 0.0},
      {"special", {"--kind", "special"}, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"cells", file_, "--param", "Y-velocity", "--param", "Vorticity", "--json"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    const SRun run = tevlor(args);
    // Stops here on failure, because parsing output that is not JSON would throw and hide the
    // program's own message.
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const auto out = nlohmann::json::parse(run.out);
    EXPECT_EQ(out["count"], c.count);
    EXPECT_NEAR(out["volume"].get<double>(), c.volume, 1e-12);
    // With no cells selected there is no minimum or mean to report, so the parameter is null.
    // Going on would throw when null is read as a double.
    if (c.count == 0) {
      EXPECT_TRUE(out["params"]["Y-velocity"].is_null());
      continue;
    }
    const auto& vy = out["params"]["Y-velocity"];
    // Values are taken at cell centres, x = 0.125, 0.375, 0.625 and 0.875. With v = 3x the
    // smallest is 0.375, not the 0 found on the wall, and both the full cube and the box hold that
    // first layer.
    EXPECT_NEAR(vy["min"].get<double>(), 0.375, 1e-12);
    // A count of 8 marks the box case: its two x layers give (0.375 + 1.125) / 2 = 0.75. The whole
    // cube averages 3 x 0.5 = 1.5.
    EXPECT_NEAR(vy["mean"].get<double>(), c.count == 8 ? 0.75 : 1.5, 1e-12);
    // dv/dx - du/dy = 3 - (-3) = 6 in every cell, so the mean does not depend on the filter.
    EXPECT_NEAR(out["params"]["Vorticity"]["mean"].get<double>(), 6.0, 1e-9);
  }
}

TEST_F(TevlorCells, VorticityOfTheCellsListed) {
  // u = -3y, v = 3x turns at 6 1/s everywhere, in text and in JSON.
  const SRun run = tevlor({"cells", file_, "--vorticity", "--box", "0,0.5,0,1,0,1", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  // The box halves one axis only: 2 x 4 x 4 cells.
  EXPECT_EQ(out["count"], 32);
  for (const char* field : {"min", "max", "mean"})
    EXPECT_NEAR(out["params"]["Vorticity"][field].get<double>(), 6.0, 1e-9) << field;
  const SRun text = tevlor({"cells", file_, "--vorticity"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("\nVorticity min "), std::string::npos) << text.out;
}

TEST_F(TevlorCells, GradientOfAParameterInTheCellsListed) {
  // Linear fields have their slopes in every cell, at the domain's sides
  // too: u = -3y and v = 3x; in text the components' lines follow the
  // count.
  const struct {
    const char* name;
    double slope[3];
  } cases[] = {{"X-velocity", {0, -3, 0}}, {"Y-velocity", {3, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SRun run = tevlor({"cells", file_, "--gradient", c.name, "--json"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // Taken by value, since the parsed document is a temporary and a reference into it would
    // dangle after this statement.
    const auto g = nlohmann::json::parse(run.out)["gradient"];
    EXPECT_EQ(g["cells"], 64) << run.out;
    const char* axes[3] = {"x", "y", "z"};
    // A linear field has one slope everywhere, so min, max and mean must all agree. A one-sided
    // error in the boundary cells would show in min or max even if the mean hid it.
    for (int a = 0; a < 3; ++a)
      for (const char* field : {"min", "max", "mean"})
        EXPECT_NEAR(g[axes[a]][field].get<double>(), c.slope[a], 1e-6) << axes[a] << " " << field;
  }
  const SRun text = tevlor({"cells", file_, "--gradient", "Y-velocity", "--box", "0,0.5,0,0.5,0,0.5"});
  ASSERT_EQ(text.code, 0) << text.err;
  // The match spans two lines, which pins the x component directly below the count and shows that
  // the box also limits the gradient to 8 cells.
  EXPECT_NE(text.out.find("\ngradient Y-velocity cells 8\ngradient x min "), std::string::npos) << text.out;
  EXPECT_EQ(tevlor({"cells", file_, "--gradient", "No such parameter"}).code, 2);
}

TEST_F(TevlorCells, FindsOneCellEveryWay) {
  // 0.3 lies between 0.25 and 0.5 on each axis, strictly inside one cell. The key and index read
  // from this answer are then fed back and must lead to the same cell.
  const SRun at = tevlor({"cells", file_, "--find", "at=0.3,0.3,0.3", "--json"});
  ASSERT_EQ(at.code, 0) << at.out << at.err;
  const auto cell = nlohmann::json::parse(at.out)["cell"];
  // Exact comparison works because multiples of 0.25 have exact binary values.
  EXPECT_EQ(cell["bounds"], nlohmann::json({0.25, 0.5, 0.25, 0.5, 0.25, 0.5}));
  EXPECT_EQ(cell["level"], 0);
  std::string key;
  // Joins the key's numbers with commas, the form that key= takes on the command line.
  for (const auto& k : cell["key"]) key += (key.empty() ? "" : ",") + k.dump();
  const std::string index = "index=" + cell["cell_index"].dump();
  for (const std::string& how : {"key=" + key, index}) {
    const SRun run = tevlor({"cells", file_, "--find", how, "--json"});
    ASSERT_EQ(run.code, 0) << how << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["cell"]["bounds"], cell["bounds"]) << how;
  }
  const SRun largest = tevlor({"cells", file_, "--find", "max=Y-velocity", "--json"});
  ASSERT_EQ(largest.code, 0) << largest.err;
  // The largest v is at the last centre, 3 x 0.875 = 2.625. All 16 cells of that x layer share it,
  // so the value is checked and not which cell was chosen.
  EXPECT_NEAR(nlohmann::json::parse(largest.out)["cell"]["extreme_value"].get<double>(), 2.625, 1e-12);
  EXPECT_EQ(tevlor({"cells", file_, "--find", "index=64"}).code, 2);  // the file holds 64 cells
}

TEST_F(TevlorCells, RefusesBadArguments) {
  // Each row has a single thing wrong, so the exit code can be blamed on it.
  const struct {
    const char* id;
    std::vector<std::string> args;
  } cases[] = {
      {"unknown kind", {"cells", file_, "--kind", "gas"}},
      {"short box", {"cells", file_, "--box", "0,1,0,1"}},
      {"unknown parameter", {"cells", file_, "--param", "Warp factor"}},
      {"bad find", {"cells", file_, "--find", "near=1"}},
      {"fractional index", {"cells", file_, "--find", "index=1.5"}},
      {"no file", {"cells", file_ + ".missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    // A refusal must leave standard output empty, so that a caller reading results from it never
    // receives a partial answer.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
