// A non-Newtonian liquid meshed and solved: developed laminar flow of a
// power-law liquid between two plates, against the exact profile.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::Project;

// Plane Poiseuille flow of the database's "Power-law liquid" (index
// n = 0.5, consistency 0.01 Pa s^0.5, its viscosity held to 1 Pa s at
// vanishing shear) as a two-dimensional task, the channel of the Newtonian
// case: gap h = 10 mm, 20 cells across it, a uniform inflow of mean U and
// the outlet at a fixed pressure. At mid-length the flow is developed and
// follows u = U (2n + 1)/(n + 1) (1 - |1 - 2y/h|^((n + 1)/n)): a blunter
// profile than the parabola, its peak 4/3 U instead of the 3/2 U a
// Newtonian liquid of the same consistency would reach.
TEST(NonNewtonianFlow, PowerLawLiquidBetweenPlatesTakesTheBluntProfile) {
  constexpr double U = 1e-4, h = 0.01, depth = 0.009, x = 0.0155, n = 0.5;
  constexpr int cells = 20;
  constexpr double d = h / cells;
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Power-law liquid",
  "flow": "laminar",
  "domain": {"min": [0.0, %.17g, -0.0005], "max": [0.032, %.17g, 0.0085]},
  "mesh": {"base_cells": [32, %d, 1]},
  "conditions": [
    {"name": "Walls", "type": "real_wall", "faces": [{"at": [0.015, 0.001, 0.004]}, {"at": [0.015, 0.011, 0.004]}]},
    {"name": "Inlet", "type": "inlet_volume_flow", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"volume_flow": %.17g, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.031, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 4}})",
                0.001 - d, 0.011 + d, cells + 2, U * h * depth);
  Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.031, 0.011, 0.007), 0.001)}},
                  json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(project.Log().find("NONNEWTON=1"), std::string::npos);
  std::vector<std::array<double, 3>> points;
  for (int j = 0; j < cells; ++j) points.push_back({x, 0.001 + (j + 0.5) * d, 0.004});
  const std::vector<double> u = project.Probe(points, "X-velocity");
  ASSERT_EQ(u.size(), points.size());
  const double peak = U * (2 * n + 1) / (n + 1);
  double largest = 0.0;
  for (int j = 0; j < cells; ++j) {
    const double s = std::fabs(1.0 - 2.0 * (j + 0.5) * d / h);
    const double exact = peak * (1.0 - std::pow(s, (n + 1) / n));
    largest = std::max(largest, std::fabs(u[j] - exact) / peak);
  }
  EXPECT_LT(largest, 0.03);
  // The middle of the gap: near 4/3 U, well short of the parabola's 3/2 U.
  const double middle = 0.5 * (u[cells / 2 - 1] + u[cells / 2]);
  EXPECT_NEAR(middle / U, 4.0 / 3.0, 0.03);
}

}  // namespace
