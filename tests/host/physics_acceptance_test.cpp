// Textbook cases with exact answers, meshed and solved on coarse meshes:
// hydrostatics under gravity, the flow a moving wall drives and heat
// conduction through a solid between two walls; the mesh of a channel
// whose walls lie on grid lines and the laminar flow through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::Bodies;
using physicstest::Project;

// A closed box of water, the cavity 20 x 100 x 20 mm, gravity -9.81 along
// y: at rest, the pressure rises downwards by rho g h.
TEST(PhysicsAcceptance, AClosedBoxOfWaterIsHydrostatic) {
  const Bodies bodies = {{"Box", physicstest::Vessel(gp_Pnt(0, 0, 0), gp_Pnt(0.02, 0.1, 0.02), 0.002)}};
  Project project(bodies, R"({"version": 1, "model": "model.step", "fluid": "Water",
  "gravity": [0, -9.81, 0],
  "domain": {"min": [-0.002, -0.002, -0.002], "max": [0.022, 0.102, 0.022]},
  "mesh": {"base_cells": [3, 13, 3]},
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(project.Log().find("gy(a[235])=-9.81"), std::string::npos) << project.Log();
  const std::vector<double> p = project.Probe({{0.01, 0.01, 0.01}, {0.01, 0.09, 0.01}}, "Pressure");
  ASSERT_EQ(p.size(), 2u);
  constexpr double rho = 998.2, g = 9.81, h = 0.08;
  EXPECT_NEAR(p[0] - p[1], rho * g * h, 1e-3 * rho * g * h);
  for (const char* v : {"X-velocity", "Y-velocity", "Z-velocity"})
    for (double u : project.Probe({{0.01, 0.01, 0.01}, {0.01, 0.05, 0.01}, {0.01, 0.09, 0.01}}, v))
      EXPECT_LT(std::fabs(u), 1e-5) << v;
}

// Plane Couette flow as a two-dimensional task: the bundled duct's section
// with its upper wall moving at U along x and both ends open at the same
// pressure. Away from the ends the velocity rises linearly from the
// resting wall to U (Re = U h / nu = 10: the ends disturb a few mm only).
// The cells beside the walls carry the first-order error of the wall
// friction, and are held to 2 % of U until it is mended.
TEST(PhysicsAcceptance, AMovingWallDrivesPlaneCouetteFlow) {
  constexpr double U = 0.001, h = 0.01;
  Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001)}},
                  R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [-0.0005, -0.0005, -0.0005], "max": [0.1025, 0.0125, 0.0085]},
  "mesh": {"base_cells": [103, 13, 1]},
  "conditions": [
    {"name": "Resting wall", "type": "real_wall", "faces": [{"at": [0.05, 0.001, 0.004]}]},
    {"name": "Moving wall", "type": "real_wall", "faces": [{"at": [0.05, 0.011, 0.004]}],
     "values": {"wall_velocity": [0.001, 0, 0]}},
    {"name": "Left", "type": "outlet_environment_pressure", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"pressure": 101325.0}},
    {"name": "Right", "type": "outlet_environment_pressure", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"pressure": 101325.0}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::vector<std::array<double, 3>> points;
  for (int j = 0; j < 10; ++j) points.push_back({0.05, 0.001 + (j + 0.5) * 0.001, 0.004});
  const std::vector<double> u = project.Probe(points, "X-velocity");
  ASSERT_EQ(u.size(), points.size());
  for (size_t j = 0; j < u.size(); ++j) {
    const double exact = U * (points[j][1] - 0.001) / h;
    const bool beside_wall = j == 0 || j + 1 == u.size();
    EXPECT_NEAR(u[j], exact, (beside_wall ? 0.02 : 0.01) * U) << "y = " << points[j][1];
  }
}

// The fluid control volumes the mesher's log counts, -1 when it names none.
int FluidControlVolumes(const Project& project) {
  const std::string log = hosttest::read_all((project.Folder() / "model.cpt.stdout").string());
  const size_t at = log.find("CV:     G.Fluid ");
  int count = -1;
  if (at != std::string::npos) std::sscanf(log.c_str() + at + 16, "%d", &count);
  return count;
}

// The bundled duct's section as a two-dimensional task on 1 mm cells along
// the flow and N across the 10 mm gap, the walls (and the duct's ends)
// lying on grid lines: every cell between them is one whole control
// volume, and no sliver of fluid is left between a wall and the grid line
// the mesh shifts a little off it (100 x N control volumes).
TEST(PhysicsAcceptance, WallsOnGridLinesLeaveNoSliverControlVolumes) {
  for (const int n : {10, 20}) {
    SCOPED_TRACE(n);
    const double d = 0.01 / n;
    char json[1024];
    std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water",
  "domain": {"min": [0.0, %.17g, -0.0005], "max": [0.102, %.17g, 0.0085]},
  "mesh": {"base_cells": [102, %d, 1]}})",
                  0.001 - d, 0.011 + d, n + 2);
    Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001)}},
                    json);
    ASSERT_TRUE(project.Written());
    const hosttest::SRun run = project.Tevlor("mesh");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(FluidControlVolumes(project), 100 * n);
  }
}

// Plane Poiseuille flow at Re = U h / nu = 1 as a two-dimensional task:
// the bundled duct's section 30 mm long, its walls and ends on grid lines,
// 1 mm cells along the flow and N across the gap h = 10 mm, a uniform
// inflow of mean U and the outlet at a fixed pressure. At mid-length the
// flow is developed: u = 6 U y (h - y) / h^2. Read at the cell centres
// across the gap, the profile's largest error (of the peak 1.5 U) falls
// at second order with the cell size, and the cells beside the walls read
// within a few per cent of the parabola.
TEST(PhysicsAcceptance, PlanePoiseuilleFlowConvergesAtSecondOrder) {
  constexpr double U = 1e-4, h = 0.01, depth = 0.009, x = 0.0155;
  double largest[2] = {0.0, 0.0};
  const int cells[2] = {10, 20};
  for (int k = 0; k < 2; ++k) {
    const int n = cells[k];
    SCOPED_TRACE(n);
    const double d = h / n;
    char json[2048];
    std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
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
                  0.001 - d, 0.011 + d, n + 2, U * h * depth);
    Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.031, 0.011, 0.007), 0.001)}},
                    json);
    ASSERT_TRUE(project.Written());
    const hosttest::SRun run = project.Tevlor("run");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    std::vector<std::array<double, 3>> points;
    for (int j = 0; j < n; ++j) points.push_back({x, 0.001 + (j + 0.5) * d, 0.004});
    const std::vector<double> u = project.Probe(points, "X-velocity");
    ASSERT_EQ(u.size(), points.size());
    for (int j = 0; j < n; ++j) {
      const double y = (j + 0.5) * d;
      const double exact = 6.0 * U * y * (h - y) / (h * h);
      largest[k] = std::max(largest[k], std::fabs(u[j] - exact) / (1.5 * U));
      if (j == 0 || j == n - 1) {
        EXPECT_NEAR(u[j], exact, (n == 10 ? 0.1 : 0.05) * exact) << "beside the wall " << j;
      }
    }
  }
  EXPECT_LT(largest[1], 0.01);
  EXPECT_GE(std::log2(largest[0] / largest[1]), 1.7) << largest[0] << " " << largest[1];
}

// The last value (fifth column) of a goal's table, NaN when it has none.
double LastGoalValue(const Project& project, const std::string& goal) {
  std::ifstream table(project.Folder() / "Goals.DAT" / (goal + ".txt"));
  double value = NAN;
  for (std::string line; std::getline(table, line);) {
    double c[5];
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4]) == 5) value = c[4];
  }
  return value;
}

// A copper slab 50 x 10 x 10 mm alone (heat conduction in solids only),
// its ends held at 300 K and 250 K by real walls and its sides adiabatic,
// starting at 275 K: the temperature falls linearly from the hot end to
// the cold one, so the solid reaches both wall temperatures and its mean
// stays halfway between them.
TEST(PhysicsAcceptance, ASolidSlabBetweenTwoWallsTakesTheirTemperatures) {
  Project project({{"Slab", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(0.05, 0.01, 0.01))}},
                  R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids_only": true,
  "solids": [{"body": "Slab", "material": "Copper"}],
  "initial": {"solid_temperature": 275.0},
  "domain": {"min": [-0.002, -0.002, -0.002], "max": [0.052, 0.012, 0.012]},
  "mesh": {"base_cells": [27, 7, 7]},
  "conditions": [
    {"name": "Hot end", "type": "real_wall", "faces": [{"at": [0, 0.005, 0.005]}],
     "values": {"wall_temperature": 300.0}},
    {"name": "Cold end", "type": "real_wall", "faces": [{"at": [0.05, 0.005, 0.005]}],
     "values": {"wall_temperature": 250.0}}
  ],
  "goals": [
    {"name": "Hottest", "type": "volume_maximum", "bodies": ["Slab"], "values": {"parameter": 11}},
    {"name": "Coldest", "type": "volume_minimum", "bodies": ["Slab"], "values": {"parameter": 11}},
    {"name": "Mean", "type": "volume_average", "bodies": ["Slab"], "values": {"parameter": 11}}
  ],
  "calculation": {"max_iterations": 40}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NEAR(LastGoalValue(project, "Hottest"), 300.0, 0.005 * 300.0);
  EXPECT_NEAR(LastGoalValue(project, "Coldest"), 250.0, 0.005 * 250.0);
  EXPECT_NEAR(LastGoalValue(project, "Mean"), 275.0, 0.005 * 275.0);
}

}  // namespace
