// Steady runs that must settle: the differentially heated square box of
// air (a two-dimensional task) at a high Rayleigh number, run past the
// point where its goals converge, has to reach one steady state, where the
// heat that enters through the hot wall leaves through the cold one and
// the wall heat flows no longer swing from iteration to iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::Project;

// Air at 293.2 K as the engineering database gives it: density p M / (R T),
// the viscosity and specific heat from its tables, the conductivity from
// its Prandtl number 0.71; the ideal gas expands by 1 / T.
constexpr double kT0 = 293.2;
constexpr double kRho = 101325.0 * 0.02896 / (8.3144 * kT0);
constexpr double kMu = 1.33e-5 + (kT0 - 200.0) * (1.85e-5 - 1.33e-5) / 100.0;
constexpr double kCp = 1003.0 + (kT0 - 200.0) * 2.0 / 100.0;
constexpr double kPrandtl = 0.71;

// The temperature difference between the walls of a square box of side L
// that gives Rayleigh number g beta dT L^3 / (nu alpha) = ra.
double WallDifference(double ra, double side) {
  const double nu = kMu / kRho, alpha = nu / kPrandtl;
  return ra * nu * alpha / (9.81 / kT0 * side * side * side);
}

// The square cavity [0, L]^2 x [0, D] inside walls one cell thick, its
// left wall dT/2 above and its right wall dT/2 below the initial
// temperature, gravity -9.81 along y; n x n cells with the walls on grid
// lines; the domain's depth is the cavity's, so that the wall heat flows
// are those of depth D.
std::string HeatedBoxJson(double side, double depth, int n, double dT, int iterations) {
  const double h = side / n;
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Air",
  "flow": "laminar", "gravity": [0, -9.81, 0],
  "initial": {"temperature": %.9g},
  "domain": {"min": [%.9g, %.9g, 0], "max": [%.9g, %.9g, %.9g]},
  "mesh": {"base_cells": [%d, %d, 1]},
  "conditions": [
    {"name": "Hot wall", "type": "real_wall", "faces": [{"at": [0, %.9g, %.9g]}],
     "values": {"wall_temperature": %.9g}},
    {"name": "Cold wall", "type": "real_wall", "faces": [{"at": [%.9g, %.9g, %.9g]}],
     "values": {"wall_temperature": %.9g}}
  ],
  "goals": [
    {"name": "Hot heat", "type": "surface_heat_flow", "faces": [{"at": [0, %.9g, %.9g]}], "values": {"parameter": 6}},
    {"name": "Cold heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, %.9g, %.9g]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": %d, "max_travels": 1000000, "goal_criteria": {"Hot heat": 1e-12, "Cold heat": 1e-12}}})",
                kT0, -h, -h, side + h, side + h, depth, n + 2, n + 2, side / 2, depth / 2, kT0 + dT / 2, side,
                side / 2, depth / 2, kT0 - dT / 2, side / 2, depth / 2, side, side / 2, depth / 2, iterations);
  return json;
}

physicstest::Bodies HeatedBoxBodies(double side, double depth, double wall) {
  return {{"Box", physicstest::Vessel(gp_Pnt(0, 0, 0), gp_Pnt(side, side, depth), wall)}};
}

// A goal's table: the fifth column of every line.
std::vector<double> GoalHistory(const Project& project, const std::string& goal) {
  std::ifstream table(project.Folder() / "Goals.DAT" / (goal + ".txt"));
  std::vector<double> values;
  for (std::string line; std::getline(table, line);) {
    double c[5];
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4]) == 5)
      values.push_back(c[4]);
  }
  return values;
}

// A box at Rayleigh number ra on n x n cells, run for `iterations`; the
// benchmark Nusselt numbers are de Vahl Davis's (Pr 0.71), which coarse
// grids of walls on grid lines read high (9.6 on 40 x 40 at 1e6, 9.0 on
// 80 x 80).
struct SHeatedBox {
  double ra;
  int cells;
  int iterations;
  double nusselt;  // the benchmark's
  double over;     // the share by which the grid may read high
};

void PrintTo(const SHeatedBox& c, std::ostream* os) { *os << "Ra " << c.ra << " on " << c.cells << " cells"; }

class HeatedBox : public ::testing::TestWithParam<SHeatedBox> {};

// The swing of the last `count` values, as a share of the last.
double Swing(const std::vector<double>& v, size_t count) {
  const auto from = v.end() - static_cast<std::ptrdiff_t>(std::min(count, v.size()));
  const auto [lo, hi] = std::minmax_element(from, v.end());
  return (*hi - *lo) / std::fabs(v.back());
}

TEST_P(HeatedBox, SettlesWithTheHeatOfTheHotWallLeavingThroughTheColdOne) {
  const SHeatedBox c = GetParam();
  constexpr double side = 0.2, depth = 0.01;
  const double dT = WallDifference(c.ra, side);
  Project project(HeatedBoxBodies(side, depth, side / c.cells),
                  HeatedBoxJson(side, depth, c.cells, dT, c.iterations));
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::vector<double> hot = GoalHistory(project, "Hot heat"), cold = GoalHistory(project, "Cold heat");
  ASSERT_EQ(hot.size(), static_cast<size_t>(c.iterations));
  ASSERT_EQ(cold.size(), hot.size());
  EXPECT_NEAR(-cold.back(), hot.back(), 0.005 * hot.back());
  EXPECT_LT(Swing(hot, 100), 0.001);
  EXPECT_LT(Swing(cold, 100), 0.001);
  const double nusselt = hot.back() / (kMu * kCp / kPrandtl * dT * depth);
  EXPECT_GT(nusselt, c.nusselt);
  EXPECT_LT(nusselt, c.nusselt * (1.0 + c.over));
}

INSTANTIATE_TEST_SUITE_P(PhysicsSettle, HeatedBox,
                         ::testing::Values(SHeatedBox{1e5, 20, 300, 4.519, 0.15},
                                           SHeatedBox{1e6, 40, 400, 8.800, 0.12}),
                         [](const ::testing::TestParamInfo<SHeatedBox>& info) {
                           return "Ra1e" + std::to_string(static_cast<int>(std::lround(std::log10(info.param.ra)))) +
                                  "On" + std::to_string(info.param.cells);
                         });

}  // namespace
