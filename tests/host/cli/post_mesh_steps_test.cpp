// The mesh sheet's text output through `tevlor post` on a time-dependent
// run of the pipe (four iterations, results saved every second one): the
// series' folder and base name rows instead of the single file's, one
// file named by the loaded step's iteration, holding as many fluid cells,
// of the same total volume, as `tevlor cells` lists in that step's file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

class PostMeshSteps : public posttest::SolvedPipeSuite<PostMeshSteps> {
 public:
  static void SetUpTestSuite() { Solve(true); }

 protected:
  static json Cells(const fs::path& results) {
    const hosttest::SRun run = hosttest::run_program(
        {std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", results.string(), "--kind", "fluid", "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
};

TEST_F(PostMeshSteps, TheLoadedStepIsWrittenUnderItsIterationAsTheCellsVerbListsIt) {
  const fs::path out = project_->Project() / "series";
  fs::create_directories(out);
  // Rows 3 and 4 are the series' folder and base name, row 6 the fluid
  // cells' choice; row 1, the single file, is hidden for such results.
  const posttest::SPostRun r =
      Post({"--view", "320x240", "--do", "OnLoadUnloadResults", "--do", "OnMeshOutputToAscii", "--do",
            "Ui grid 14056 3 1 " + out.string(), "--do", "Ui grid 14056 4 1 step", "--do", "Ui grid 14056 6 1 All",
            "--do", "Ui grid 14056 1 1 " + (out / "single.txt").string()});
  EXPECT_EQ(r.run.code, 1) << r.run.err;  // the hidden row is refused
  EXPECT_NE(r.run.err.find("14056"), std::string::npos) << r.run.err;
  const posttest::SPostRun ok =
      Post({"--view", "320x240", "--do", "OnLoadUnloadResults", "--do", "OnMeshOutputToAscii", "--do",
            "Ui grid 14056 3 1 " + out.string(), "--do", "Ui grid 14056 4 1 step", "--do", "Ui grid 14056 6 1 All",
            "--do", "Ui ok"});
  ASSERT_EQ(ok.run.code, 0) << ok.run.err << ok.run.out;
  const int iteration = ok.json["results"]["iteration"].get<int>();
  ASSERT_GT(iteration, 0);
  char name[32];
  std::snprintf(name, sizeof name, "step%06d.txt", iteration);
  std::vector<std::string> written;
  for (const fs::directory_entry& e : fs::directory_iterator(out)) written.push_back(e.path().filename().string());
  ASSERT_EQ(written, std::vector<std::string>{name});

  const json fluid = Cells(project_->Project() / "pipe.fld");
  ASSERT_TRUE(fluid.is_object());
  std::ifstream in(out / name);
  std::string line;
  std::getline(in, line);  // the block's title
  std::getline(in, line);  // the column titles: X, Y, Z, the cell volume
  EXPECT_NE(line.find("m^3"), std::string::npos) << line;
  int rows = 0;
  double volume = 0.0;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    double x = 0.0, y = 0.0, z = 0.0, v = 0.0;
    ASSERT_TRUE(cells >> x >> y >> z >> v) << line;
    volume += v;
    ++rows;
  }
  EXPECT_EQ(rows, fluid["count"].get<int>());
  // The volumes are printed to the project's digits.
  EXPECT_NEAR(volume, fluid["volume"].get<double>(), 1e-3 * fluid["volume"].get<double>());
}

}  // namespace
