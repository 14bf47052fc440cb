// `tevlor run` on a copy of the pipe example whose calculation refines the
// mesh during the run (one level, every third iteration): the solves on the
// finer mesh must take arrays made for its cell count, not those the run
// made for the captured mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "physics_cases.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using qvhost::test::ExamplesDir;
using qvhost::test::TempFolder;

std::string Tevlor() { return std::string(QV_TEST_BIN_DIR) + "/tevlor"; }

// The pipe example in `folder`, refined during the run to `level` every
// `period` iterations, stopping after `iterations`.
void CopyRefinedPipe(const fs::path& folder, int level, int period, int iterations) {
  fs::copy(fs::path(ExamplesDir()) / "pipe", folder, fs::copy_options::recursive);
  const fs::path file = folder / "project.json";
  nlohmann::json project = nlohmann::json::parse(std::ifstream(file));
  project["calculation"]["refinement_level"] = level;
  project["calculation"]["max_iterations"] = iterations;
  project["settings"]["I"]["33"] = period;  // the refinement period
  std::ofstream(file) << project.dump(1);
}

// `tevlor meshinfo --json` of a mesh or results file; discarded on failure.
nlohmann::json MeshInfo(const fs::path& file) {
  const hosttest::SRun run = hosttest::run_program({Tevlor(), "meshinfo", "--json", file.string()});
  if (run.code != 0) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(run.out, nullptr, false);
}

// The refined run goes on to its iteration limit, by which its goals have
// settled (the whole run converges at some 200 iterations, a minute's
// test or more on a loaded machine); its results hold a mesh of more
// cells than the captured one, with cells of the finer level. The water
// entering at 0.5 m/s through the 10 mm radius passes rho 0.5 pi 0.01^2 =
// 0.1568 kg/s in and out within 0.5 %, and the inlet stands above the
// outlet's 101325 Pa by a turbulent pipe's loss: Blasius at Re 9970 gives
// 197 Pa/m over the 0.1 m, here within the band the unrefined pipe keeps.
TEST(TevlorRefine, ThePipeRefinedDuringTheRunConvergesOnItsFinerMesh) {
  TempFolder temp;
  const fs::path folder = temp.Path() / "pipe";
  CopyRefinedPipe(folder, 1, 3, 90);
  const hosttest::SRun run = hosttest::run_program({Tevlor(), "run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("finished: iteration limit (90) reached"), std::string::npos) << run.out;
  EXPECT_NE(hosttest::read_all((folder / "pipe.stdout").string()).find("Refinement procedure is finished"),
            std::string::npos);

  const nlohmann::json captured = MeshInfo(folder / "pipe.cpt"), refined = MeshInfo(folder / "pipe.fld");
  ASSERT_FALSE(captured.is_discarded());
  ASSERT_FALSE(refined.is_discarded());
  EXPECT_GT(refined["cells"]["total"].get<int>(), 4 * captured["cells"]["total"].get<int>()) << refined.dump();
  EXPECT_GT(refined["cells"]["fluid"].get<int>(), 4 * captured["cells"]["fluid"].get<int>()) << refined.dump();
  ASSERT_EQ(captured["levels"].size(), 1u) << captured.dump();
  ASSERT_EQ(refined["levels"].size(), 2u) << refined.dump();
  EXPECT_GT(refined["levels"][1].get<int>(), refined["levels"][0].get<int>());

  const double flow = 998.2 * 0.5 * M_PI * 0.01 * 0.01;
  EXPECT_NEAR(physicstest::LastGoalValue(folder, "SG Mass Flow Rate Inlet"), flow, 0.005 * flow);
  EXPECT_NEAR(-physicstest::LastGoalValue(folder, "SG Mass Flow Rate Outlet"), flow, 0.005 * flow);
  const double loss = 197.0 * 0.1;
  const double drop = physicstest::LastGoalValue(folder, "SG Av Static Pressure 1") - 101325.0;
  EXPECT_GT(drop, 0.5 * loss);
  EXPECT_LT(drop, 2.5 * loss);
}

}  // namespace
