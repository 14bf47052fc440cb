// Runs without goal criteria that must go on until their goals have
// converged: closed boxes, where no flow passes through the domain to
// measure travels by, and goals that the run does not change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::LastGoalValue;
using physicstest::Project;

// A square cavity of air, L = 50 mm, as a two-dimensional task 10 mm deep:
// its left wall 0.5 K above and its right wall 0.5 K below the initial
// temperature, the top and the bottom adiabatic. The walls lie at cell
// mid-planes of n cells across the cavity.
std::string HeatedBox(int n, const std::string& gravity, const std::string& calculation,
                      const std::string& more_conditions = "") {
  constexpr double L = 0.05, x0 = 0.005;
  const double h = L / n;
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Air",
  "flow": "laminar", %s
  "domain": {"min": [%.9g, %.9g, 0.0005], "max": [%.9g, %.9g, 0.0115]},
  "mesh": {"base_cells": [%d, %d, 1]},
  "conditions": [
    {"name": "Hot wall", "type": "real_wall", "faces": [{"at": [%.9g, 0.03, 0.006]}],
     "values": {"wall_temperature": 293.7}},
    {"name": "Cold wall", "type": "real_wall", "faces": [{"at": [%.9g, 0.03, 0.006]}],
     "values": {"wall_temperature": 292.7}}%s
  ],
  "goals": [
    {"name": "Hot wall heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, 0.03, 0.006]}],
     "values": {"parameter": 6}}
  ],
  "calculation": {%s}})",
                gravity.c_str(), x0 - 1.5 * h, x0 - 1.5 * h, x0 + L + 1.5 * h, x0 + L + 1.5 * h, n + 3, n + 3, x0,
                x0 + L, more_conditions.c_str(), x0, calculation.c_str());
  return json;
}

physicstest::Bodies BoxBodies() {
  return {{"Box", physicstest::Vessel(gp_Pnt(0.005, 0.005, 0.001), gp_Pnt(0.055, 0.055, 0.011), 0.005)}};
}

// The number of iterations that `tevlor run` reports, -1 when it names none.
int RunIterations(const std::string& out) {
  const size_t at = out.find("iterations: ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 12);
}

// The box's top moving at 0.03 m/s (Re 100).
constexpr char kMovingLid[] = R"(,
    {"name": "Lid", "type": "real_wall", "faces": [{"at": [0.03, 0.055, 0.006]}],
     "values": {"wall_velocity": [0.03, 0, 0]}})";

// Natural convection at a Rayleigh number of about 1.3e4 on 40 x 40 cells,
// no goal criterion given, and the same box with its top moving at
// 0.03 m/s (Re 100). Fully converged (1500 to 3000 iterations with a
// criterion of 1e-14 W) the hot wall takes 0.69486 mW and 0.90283 mW, and
// both stay within 0.02 % of that from iteration 60 and 400 on. The
// automatic criterion of a fixed 5 mW, more than the goal, ended both runs
// after one travel of an absent through-flow (40 iterations): the heat
// 0.6 % and 1.4 % off, the lid's velocity profile 2 % of its largest
// speed off.
struct SBoxCase {
  const char* name;
  const char* lid;
  double converged_heat;
  std::vector<double> converged_u;  // u at x = 30 mm, y = 10, 15, ... 50 mm
};

class ClosedBox : public testing::TestWithParam<SBoxCase> {};

TEST_P(ClosedBox, WithoutCriteriaRunsToItsConvergedHeatFlow) {
  const SBoxCase& c = GetParam();
  Project project(BoxBodies(), HeatedBox(40, R"("gravity": [0, -9.81, 0],)", R"("max_iterations": 4000, "max_travels": 20)",
                                         c.lid));
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("converged 100%"), std::string::npos) << run.out;
  // A travel of the closed box: 2 iterations per cell across its 43.
  EXPECT_GE(RunIterations(run.out), 86) << run.out;
  EXPECT_NEAR(LastGoalValue(project, "Hot wall heat"), c.converged_heat, 0.002 * c.converged_heat) << run.out;
  if (c.converged_u.empty()) return;
  std::vector<std::array<double, 3>> points;
  for (size_t i = 0; i < c.converged_u.size(); ++i) points.push_back({0.03, 0.01 + 0.005 * i, 0.006});
  const std::vector<double> u = project.Probe(points, "X-velocity");
  ASSERT_EQ(u.size(), points.size());
  for (size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], c.converged_u[i], 0.005 * 0.0157) << "y = " << points[i][1];
}

INSTANTIATE_TEST_SUITE_P(
    PhysicsConvergence, ClosedBox,
    testing::Values(SBoxCase{"Heated", "", 6.9486e-4, {}},
                    SBoxCase{"HeatedWithAMovingLid", kMovingLid,
                             9.0283e-4,
                             {-0.007533, -0.009609, -0.008797, -0.006583, -0.003787, -0.000905, 0.002256, 0.006904,
                              0.015705}}),
    [](const testing::TestParamInfo<SBoxCase>& info) { return std::string(info.param.name); });

// The u profile across the box at x = 30 mm, y = 10, 15, ... 50 mm.
std::vector<double> MidProfile(const Project& project) {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 9; ++i) points.push_back({0.03, 0.01 + 0.005 * i, 0.006});
  return project.Probe(points, "X-velocity");
}

// The hot wall's heat flux goal beside the heat flow, not used for
// convergence: the log's goal values give it in its own unit.
constexpr char kFluxGoal[] = R"(,
    {"name": "Hot wall flux", "type": "surface_average", "faces": [{"at": [0.005, 0.03, 0.006]}],
     "values": {"parameter": 5, "use_for_convergence": 0}})";

std::string WithFluxGoal(std::string json) {
  const size_t goals = json.find("\"goals\"");
  const size_t end = json.find("\n  ]", goals);
  json.insert(end, kFluxGoal);
  return json;
}

// The log's goal value line of a goal: "NAME<tabs>VALUE UNIT".
std::string LoggedGoal(const std::string& log, const std::string& name) {
  const size_t block = log.rfind("/************Goal values******************/");
  const size_t at = block == std::string::npos ? block : log.find("\n" + name + "\t", block);
  if (at == std::string::npos) return "";
  return log.substr(at + 1, log.find('\n', at + 1) - at - 1);
}

// The same boxes on 30 x 30 cells against their own fully converged run,
// made here with the same build: 400 iterations with a criterion no run
// meets (1e-14 W), the heat then within 3e-4 of its value after 1500
// iterations. The run without criteria must end within 0.2 % of it (today
// 0.01 % and 0.07 %, at 67 iterations; stopped after 40 iterations as a
// travel of an absent through-flow they were 0.3 % and 0.7 % off), its
// lid's profile within 0.5 % of the lid's speed, and not before one
// travel of the closed box (2 iterations per cell across its 33).
struct SSmallBoxCase {
  const char* name;
  const char* lid;  // the lid's condition, empty for none
};

class ClosedSmallBox : public testing::TestWithParam<SSmallBoxCase> {};

TEST_P(ClosedSmallBox, WithoutCriteriaEndsWhereItsLongRunEnds) {
  const SSmallBoxCase& c = GetParam();
  const std::string gravity = R"("gravity": [0, -9.81, 0],)";
  Project run(BoxBodies(), WithFluxGoal(HeatedBox(30, gravity, R"("max_iterations": 4000, "max_travels": 20)", c.lid)));
  Project converged(BoxBodies(), HeatedBox(30, gravity,
                                           R"("max_iterations": 400, "max_travels": 1000,
    "goal_criteria": {"Hot wall heat": 1e-14})",
                                           c.lid));
  ASSERT_TRUE(run.Written() && converged.Written());
  const hosttest::SRun own = run.Tevlor("run"), reference = converged.Tevlor("run");
  ASSERT_EQ(own.code, 0) << own.out << own.err;
  ASSERT_EQ(reference.code, 0) << reference.out << reference.err;
  EXPECT_NE(own.out.find("finished: goals converged"), std::string::npos) << own.out;
  EXPECT_GE(RunIterations(own.out), 66) << own.out;
  EXPECT_EQ(RunIterations(reference.out), 400) << reference.out;
  const double heat = LastGoalValue(converged, "Hot wall heat");
  EXPECT_NEAR(LastGoalValue(run, "Hot wall heat"), heat, 0.002 * std::fabs(heat)) << own.out;
  EXPECT_THAT(LoggedGoal(run.Log(), "Hot wall flux"), testing::EndsWith(" W/m^2"));
  if (*c.lid == '\0') return;
  const std::vector<double> u = MidProfile(run), u_converged = MidProfile(converged);
  ASSERT_EQ(u.size(), u_converged.size());
  for (size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], u_converged[i], 0.005 * 0.03) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(PhysicsConvergence, ClosedSmallBox,
                         testing::Values(SSmallBoxCase{"Heated", ""}, SSmallBoxCase{"HeatedWithAMovingLid", kMovingLid}),
                         [](const testing::TestParamInfo<SSmallBoxCase>& info) { return std::string(info.param.name); });

// The bundled pipe with its static-pressure goal asking for a temperature
// instead, in an isothermal run: the goal never moves, so it converged by
// travels alone at 40 iterations with the turbulence still growing (the
// turbulent viscosity 1.7 times its final value at z = 100 mm). The run now
// goes on until the flow's own goals have converged. The reference is a
// run of 600 iterations.
TEST(PhysicsConvergence, AGoalTheRunDoesNotChangeLeavesTheFlowToItsOwnCriterion) {
  char pattern[] = "/tmp/physics_convergence_XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::filesystem::path pipe = std::filesystem::path(QV_SOURCE_DIR) / "examples" / "pipe";
  std::filesystem::copy_file(pipe / "pipe.step", folder / "pipe.step");
  std::string json = hosttest::read_all((pipe / "project.json").string());
  const size_t goals = json.find("\"goals\"");
  const size_t end = json.find("\n  ]", goals);
  ASSERT_TRUE(goals != std::string::npos && end != std::string::npos);
  json.replace(goals, end + 4 - goals, R"("goals": [{"name": "SG Av Static Pressure 1", "type": "surface_average",
    "faces": [{"at": [0.0, 0.0, 0.005]}], "values": {"parameter": 1}}])");
  std::ofstream(folder / "project.json") << json;
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_GT(RunIterations(run.out), 40) << run.out;
  const hosttest::SRun probe =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "probe", (folder / "pipe.fld").string(),
                             "--param", "Turbulent Viscosity", "--at", "0,0,0.1"});
  double x, y, z, mu_t = NAN;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind('#', 0) != 0 && std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x, &y, &z, &mu_t) == 4) break;
  EXPECT_NEAR(mu_t, 3.1721e-3, 0.02 * 3.1721e-3) << probe.out;
  std::error_code ec;
  if (getenv("PHYSICS_TEST_KEEP") == nullptr) std::filesystem::remove_all(folder, ec);
}

}  // namespace
