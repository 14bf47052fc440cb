// `tevlor run` on copies of the pipe example whose calculation refines the
// mesh during the run (one level, every `period` iterations): the solves on
// the finer mesh take arrays made for its cell count, and the field carried
// over keeps the pressure it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "host_fixtures.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using qvhost::test::ExamplesDir;
using qvhost::test::TempFolder;

constexpr double kOutletPressure = 101325.0;
// The water entering at 0.5 m/s through the 10 mm radius: rho 0.5 pi 0.01^2.
const double kMassFlow = 998.2 * 0.5 * M_PI * 0.01 * 0.01;

std::string Tevlor() { return std::string(QV_TEST_BIN_DIR) + "/tevlor"; }

// The pipe example in `folder`, refined during the run to level 1 every
// `period` iterations, stopping after `iterations` at most.
void CopyRefinedPipe(const fs::path& folder, int period, int iterations) {
  fs::copy(fs::path(ExamplesDir()) / "pipe", folder, fs::copy_options::recursive);
  const fs::path file = folder / "project.json";
  nlohmann::json project = nlohmann::json::parse(std::ifstream(file));
  project["calculation"]["refinement_level"] = 1;
  project["calculation"]["max_iterations"] = iterations;
  project["settings"]["I"]["33"] = period;  // the refinement period
  std::ofstream(file) << project.dump(1);
}

// The rows of the post-processor's refinement table dialog for the
// results' refinement record `index` (`Ui dump` of its grid), or none.
std::vector<nlohmann::json> RefinementRecordRows(const fs::path& folder, const fs::path& settings, int index) {
  fs::create_directories(settings);
  const posttest::SPostRun post = posttest::RunPost(
      folder.string(), settings,
      {"--json", "--do", "OnLoadUnloadResults", "--do", "Expect On_RefTableDialog 1", "--do", "OnRefTableDialog",
       "--do", "Ui select 14399 #" + std::to_string(index), "--do", "Ui dump"});
  if (post.run.code != 0 || !post.json.is_object()) return {};
  for (const nlohmann::json& control : post.json["lines"].back()["out"]["ui"]["controls"])
    if (control["id"] == 1005) return control["rows"].get<std::vector<nlohmann::json>>();
  return {};
}

// The value of the row named `name`; empty when there is none.
std::string RowValue(const std::vector<nlohmann::json>& rows, const std::string& name) {
  for (const nlohmann::json& row : rows)
    if (row.size() == 2 && row[0] == name) return row[1].get<std::string>();
  return {};
}

// `tevlor meshinfo --json` of a mesh or results file; discarded on failure.
nlohmann::json MeshInfo(const fs::path& file) {
  const hosttest::SRun run = hosttest::run_program({Tevlor(), "meshinfo", "--json", file.string()});
  if (run.code != 0) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(run.out, nullptr, false);
}

// The values (fifth column) of a goal's table, one per iteration.
std::vector<double> GoalValues(const fs::path& folder, const std::string& goal) {
  std::ifstream table(folder / "Goals.DAT" / (goal + ".txt"));
  std::vector<double> values;
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    double iteration, cpu, time, travels, value;
    if (fields >> iteration >> cpu >> time >> travels >> value) values.push_back(value);
  }
  return values;
}

// The row of `values` from `first` on that lies farthest from `centre`.
size_t FarthestRow(const std::vector<double>& values, size_t first, double centre) {
  size_t far = first;
  for (size_t row = first; row < values.size(); ++row)
    if (std::fabs(values[row] - centre) > std::fabs(values[far] - centre)) far = row;
  return far;
}

// The run's results hold a mesh of more cells than the captured one, with
// cells of the finer level; the run log says the refinement finished.
void ExpectRefined(const fs::path& folder) {
  EXPECT_NE(hosttest::read_all((folder / "pipe.stdout").string()).find("Refinement procedure is finished"),
            std::string::npos);
  const nlohmann::json captured = MeshInfo(folder / "pipe.cpt"), refined = MeshInfo(folder / "pipe.fld");
  ASSERT_FALSE(captured.is_discarded());
  ASSERT_FALSE(refined.is_discarded());
  EXPECT_GT(refined["cells"]["fluid"].get<int>(), 4 * captured["cells"]["fluid"].get<int>()) << refined.dump();
  EXPECT_GT(refined["cells"]["total"].get<int>(), 4 * captured["cells"]["total"].get<int>()) << refined.dump();
  ASSERT_EQ(captured["levels"].size(), 1u) << captured.dump();
  ASSERT_EQ(refined["levels"].size(), 2u) << refined.dump();
  EXPECT_GT(refined["levels"][1].get<int>(), refined["levels"][0].get<int>());
}

// Refined at iteration 3, the run converges on its goals on the finer mesh.
// The mass flow passes in and out within 0.5 %; the inlet stands above the
// outlet by a turbulent pipe's loss (Blasius at Re 9970: 197 Pa/m over the
// 0.1 m, within the band the unrefined pipe keeps), and at no iteration,
// the one after the refinement included, does it leave 100 Pa of the
// outlet's pressure.
TEST(TevlorRefine, ThePipeRefinedEarlyConvergesOnItsFinerMesh) {
  TempFolder temp;
  const fs::path folder = temp.Path() / "pipe";
  CopyRefinedPipe(folder, 3, 200);
  const hosttest::SRun run = hosttest::run_program({Tevlor(), "run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("finished: goals converged"), std::string::npos) << run.out;
  ExpectRefined(folder);

  const std::vector<double> inlet = GoalValues(folder, "SG Mass Flow Rate Inlet");
  const std::vector<double> outlet = GoalValues(folder, "SG Mass Flow Rate Outlet");
  const std::vector<double> pressure = GoalValues(folder, "SG Av Static Pressure 1");
  ASSERT_GT(pressure.size(), 3u);
  ASSERT_EQ(inlet.size(), pressure.size());
  ASSERT_EQ(outlet.size(), pressure.size());
  EXPECT_NEAR(inlet.back(), kMassFlow, 0.005 * kMassFlow);
  EXPECT_NEAR(-outlet.back(), kMassFlow, 0.005 * kMassFlow);
  const double loss = 197.0 * 0.1, drop = pressure.back() - kOutletPressure;
  EXPECT_GT(drop, 0.5 * loss);
  EXPECT_LT(drop, 2.5 * loss);
  const size_t far = FarthestRow(pressure, 0, kOutletPressure);
  EXPECT_NEAR(pressure[far], kOutletPressure, 100.0) << "iteration " << far + 1;
}

// Refined at iteration 100, when the coarse pipe has settled within a
// hundredth of a pascal, the field carried to the finer mesh keeps its
// pressures: over the next ten iterations the inlet's pressure moves by
// the few pascals that part the two meshes' answers (the refined pipe
// settles 7 Pa higher), and the outlet still passes the inflow.
TEST(TevlorRefine, ASettledFieldCarriedToTheFinerMeshKeepsItsPressure) {
  TempFolder temp;
  const fs::path folder = temp.Path() / "pipe";
  CopyRefinedPipe(folder, 100, 110);
  const hosttest::SRun run = hosttest::run_program({Tevlor(), "run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  ExpectRefined(folder);

  const std::vector<double> pressure = GoalValues(folder, "SG Av Static Pressure 1");
  const std::vector<double> outlet = GoalValues(folder, "SG Mass Flow Rate Outlet");
  ASSERT_EQ(pressure.size(), 110u);
  ASSERT_EQ(outlet.size(), 110u);
  const double settled = pressure[99];
  const size_t far = FarthestRow(pressure, 100, settled), far_flow = FarthestRow(outlet, 100, -kMassFlow);
  EXPECT_NEAR(pressure[far], settled, 10.0) << "iteration " << far + 1;
  EXPECT_NEAR(-outlet[far_flow], kMassFlow, 0.005 * kMassFlow) << "iteration " << far_flow + 1;

  // The results keep the run's refinement record: the post-processor's
  // refinement table shows the adaptation at iteration 100 with the cells
  // before it and the results' cells after it.
  const std::vector<nlohmann::json> rows = RefinementRecordRows(folder, temp.Path() / "settings", 0);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(RowValue(rows, "Iteration"), "100");
  const nlohmann::json captured = MeshInfo(folder / "pipe.cpt"), refined = MeshInfo(folder / "pipe.fld");
  EXPECT_EQ(RowValue(rows, "Total cells"), std::to_string(captured["cells"]["total"].get<int>()) + " / " +
                                               std::to_string(refined["cells"]["total"].get<int>()));
}

}  // namespace
