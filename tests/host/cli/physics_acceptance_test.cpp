// Textbook cases with exact answers, meshed and solved on coarse meshes:
// hydrostatics under gravity, the flow a moving wall drives, heat
// conduction through a solid between two walls, with and without heat
// sources and across contact resistances, and the heat a channel's wall
// gives the water through it; the mesh of a channel whose walls lie on
// grid lines and the laminar flow through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Fuse.hxx>

#include "physics_cases.h"

namespace {

using physicstest::Bodies;
using physicstest::LastGoalValue;
using physicstest::Project;

// A closed box of water, the cavity 20 x 100 x 20 mm, gravity -9.81 along
// y: at rest, the pressure rises downwards by rho g h. The goals of the run
// settle within a travel or two, long before the water is still; an
// analysis interval of 10 travels keeps the run going to its 400
// iterations.
TEST(PhysicsAcceptance, AClosedBoxOfWaterIsHydrostatic) {
  const Bodies bodies = {{"Box", physicstest::Vessel(gp_Pnt(0, 0, 0), gp_Pnt(0.02, 0.1, 0.02), 0.002)}};
  Project project(bodies, R"({"version": 1, "model": "model.step", "fluid": "Water",
  "gravity": [0, -9.81, 0],
  "domain": {"min": [-0.002, -0.002, -0.002], "max": [0.022, 0.102, 0.022]},
  "mesh": {"base_cells": [3, 13, 3]},
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 10}})");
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
      EXPECT_LT(std::fabs(u), 1e-6) << v;
}

// A parameter of the wall faces whose centres lie in the box
// ("XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX"), from the results' wall table.
std::vector<double> WallValues(const Project& project, const std::string& box, const std::string& parameter) {
  const hosttest::SRun run = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate",
                                                    project.Folder().string(), "--table", "wall=" + parameter,
                                                    "--box", box});
  std::vector<double> tau;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    int n;
    double x, y, z, t;
    char rest;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %c", &n, &x, &y, &z, &t, &rest) == 5) tau.push_back(t);
  }
  return tau;
}

std::vector<double> WallShear(const Project& project, const std::string& box) {
  return WallValues(project, box, "Shear Stress");
}

// Air through a short duct: the solver's boundary layer on the real walls
// reaches the results file, so the results library reads a layer
// thickness on the walls beside the flow.
TEST(PhysicsAcceptance, TheResultsReadTheSolversBoundaryLayerOnTheWalls) {
  Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.031, 0.011, 0.007), 0.001)}},
                  R"({"version": 1, "model": "model.step", "fluid": "Air",
  "domain": {"min": [0.0, 0.0, 0.0], "max": [0.032, 0.012, 0.008]},
  "mesh": {"base_cells": [16, 6, 4]},
  "conditions": [
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": 0.5, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.031, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "calculation": {"max_iterations": 60, "max_travels": 2}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // The layer's parameters are offered in the support mode only.
  setenv("QVSUPPORT", "1", 1);
  const std::vector<double> delta = WallValues(project, "0.008,0.024,0,0.012,0,0.008", "delta");
  unsetenv("QVSUPPORT");
  ASSERT_FALSE(delta.empty());
  EXPECT_GT(*std::max_element(delta.begin(), delta.end()), 0.0);
}

// Plane Couette flow as a two-dimensional task: the bundled duct's section
// with its upper wall moving at U along x and both ends open at the same
// pressure. Away from the ends the velocity rises linearly from the
// resting wall to U (Re = U h / nu = 10: the ends disturb a few mm only).
// The walls lie at cell mid-planes, so the points beside them lie between
// a half cell and a whole one.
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
    EXPECT_NEAR(u[j], exact, 0.01 * U) << "y = " << points[j][1];
  }
  // The ends let the water in and out at the same pressure, but not
  // freely: between them the pressure rises slightly along the flow
  // (dp/dx = G, some 3e-4 Pa/m), so away from the ends the flow is
  // Couette flow with a little Poiseuille flow against it. Its wall shear
  // is mu U / h + G h / 2 on the moving wall and mu U / h - G h / 2 on the
  // resting one (G h / 2 is some 1.5 % of mu U / h here); both within 1 %.
  const std::vector<double> p = project.Probe({{0.03, 0.006, 0.004}, {0.07, 0.006, 0.004}}, "Pressure");
  ASSERT_EQ(p.size(), 2u);
  const double G = (p[1] - p[0]) / 0.04;
  constexpr double mu = 1.002e-3, tau0 = mu * U / h;
  EXPECT_LT(std::fabs(G * h / 2), 0.03 * tau0) << "G = " << G;
  const struct {
    const char* wall;
    const char* box;
    double exact;
  } walls[] = {{"moving", "0.03,0.07,0.0105,0.0115,0,0.008", tau0 + G * h / 2},
               {"resting", "0.03,0.07,0.0005,0.0015,0,0.008", tau0 - G * h / 2}};
  for (const auto& w : walls) {
    const std::vector<double> tau = WallShear(project, w.box);
    ASSERT_FALSE(tau.empty()) << w.wall;
    for (double t : tau) EXPECT_NEAR(t, w.exact, 0.01 * tau0) << w.wall;
  }
}

// Plane Couette flow in the bundled duct cut to 30 mm of its length, its
// ends periodic (integer settings 40 and 41: type 4): the domain ends in
// the water, and what leaves through one end comes in through the other.
// With no ends to enter through the flow is developed everywhere: the
// velocity rises linearly from the resting wall to U at the first and the
// last cells along x as at mid-length, the pressure stays level, and the
// wall shear is mu U / h. As a two-dimensional task, and in three
// dimensions between the duct's ideal side walls, whose corners with the
// real walls cost the shear at mid-depth a per cent. Without the periodic
// ends the domain's sides let water in and out, and beside the walls the
// velocity is a quarter off the line.
TEST(PhysicsAcceptance, APeriodicPlaneDuctCarriesPlaneCouetteFlowAcrossItsEnds) {
  constexpr double U = 0.001, h = 0.01, mu = 1.002e-3, tau0 = mu * U / h;
  const struct {
    const char* id;
    const char* plane;
    int depth_cells;
    const char* side_walls;
    double shear_share;
  } cases[] = {
      {"two-dimensional", R"("plane": 3,)", 1, "", 0.005},
      {"three-dimensional", "", 9,
       R"({"name": "Sides", "type": "ideal_wall", "faces": [{"at": [0.05, 0.006, 0.001]}, {"at": [0.05, 0.006, 0.007]}]},)",
       0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    char json[2048];
    std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", %s "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0.02, -0.0005, -0.0005], "max": [0.05, 0.0125, 0.0085]},
  "mesh": {"base_cells": [30, 13, %d]},
  "conditions": [%s
    {"name": "Resting wall", "type": "real_wall", "faces": [{"at": [0.05, 0.001, 0.004]}]},
    {"name": "Moving wall", "type": "real_wall", "faces": [{"at": [0.05, 0.011, 0.004]}],
     "values": {"wall_velocity": [0.001, 0, 0]}}
  ],
  "settings": {"I": {"40": 4, "41": 4}},
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})",
                  c.plane, c.depth_cells, c.side_walls);
    Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001)}},
                    json);
    ASSERT_TRUE(project.Written());
    const hosttest::SRun run = project.Tevlor("run");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::string mesh_log = hosttest::read_all((project.Folder() / "model.cpt.stdout").string());
    EXPECT_NE(mesh_log.find("BB faces situations refiner...OK"), std::string::npos) << mesh_log;
    std::vector<std::array<double, 3>> points;
    for (const double x : {0.0205, 0.035, 0.0495})
      for (int j = 0; j < 10; ++j) points.push_back({x, 0.001 + (j + 0.5) * 0.001, 0.004});
    const std::vector<double> u = project.Probe(points, "X-velocity");
    ASSERT_EQ(u.size(), points.size());
    for (size_t j = 0; j < u.size(); ++j) {
      EXPECT_NEAR(u[j], U * (points[j][1] - 0.001) / h, 0.005 * U) << "x = " << points[j][0] << ", y = " << points[j][1];
    }
    const std::vector<double> p = project.Probe({{0.0205, 0.006, 0.004}, {0.0495, 0.006, 0.004}}, "Pressure");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_LT(std::fabs(p[1] - p[0]) / 0.029 * h / 2, 0.001 * tau0);
    for (const char* box : {"0.025,0.045,0.0105,0.0115,0.0035,0.0045", "0.025,0.045,0.0005,0.0015,0.0035,0.0045"}) {
      const std::vector<double> tau = WallShear(project, box);
      ASSERT_FALSE(tau.empty()) << box;
      for (double t : tau) EXPECT_NEAR(t, tau0, c.shear_share * tau0) << box;
    }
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

// The same developed plane Poiseuille flow with the walls at cell
// mid-planes, as the bundled duct has them: the cells beside each wall are
// cut in half, their control volumes centred a quarter cell from the wall,
// and the cell centres of a uniform division of the gap lie on the grid
// lines between the mesh's cells. Read there, and at points between the
// control-volume centres near the walls, the probe follows the parabola:
// the value between a half cell and the whole cell beside it takes the two
// by the distances of their centres (it read a quarter too high when it
// took their plain mean).
TEST(PhysicsAcceptance, PlanePoiseuilleFlowWithWallsAtCellMidPlanesReadsTheParabolaBesideTheWalls) {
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
                  0.001 - 1.5 * d, 0.011 + 1.5 * d, n + 3, U * h * depth);
    Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.031, 0.011, 0.007), 0.001)}},
                    json);
    ASSERT_TRUE(project.Written());
    const hosttest::SRun run = project.Tevlor("run");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // Distances from the lower wall: the uniform division's centres, then
    // points between control-volume centres beside both walls.
    std::vector<double> ys;
    for (int j = 0; j < n; ++j) ys.push_back((j + 0.5) * d);
    for (const double f : {0.375, 0.75, 1.25}) ys.insert(ys.end(), {f * d, h - f * d});
    std::vector<std::array<double, 3>> points;
    for (const double y : ys) points.push_back({x, 0.001 + y, 0.004});
    const std::vector<double> u = project.Probe(points, "X-velocity");
    ASSERT_EQ(u.size(), points.size());
    for (size_t j = 0; j < ys.size(); ++j) {
      const double exact = 6.0 * U * ys[j] * (h - ys[j]) / (h * h);
      largest[k] = std::max(largest[k], std::fabs(u[j] - exact) / (1.5 * U));
      // Within a cell and a half of a wall: to a few per cent.
      const double beside = std::min(ys[j], h - ys[j]);
      if (beside < 1.5 * d) {
        EXPECT_NEAR(u[j], exact, (n == 10 ? 0.06 : 0.03) * exact) << "y = " << ys[j];
      }
    }
  }
  EXPECT_LT(largest[0], 0.025);
  EXPECT_LT(largest[1], 0.01);
  EXPECT_GE(std::log2(largest[0] / largest[1]), 1.7) << largest[0] << " " << largest[1];
}

// Natural convection between two tall vertical plates as a two-dimensional
// task: a slot w = 10 mm wide and 200 mm high, closed at the top and the
// bottom, its left wall dT/2 above and its right wall dT/2 below the
// initial temperature, under gravity -9.81 along y. At mid-height, far from
// the ends, the flow is fully developed: heat crosses the slot by
// conduction alone, so the temperature falls linearly, and buoyancy
// against the pressure of the closed slot (no net flow) drives the cubic
// v(xi) = rho beta g dT w^2 / (12 mu) xi (1 - xi) (1 - 2 xi), xi = x / w.
// A gas (ideal-gas density) and a liquid (density from its table), at
// Rayleigh numbers of about 100 (air, dT = 1 K) and 230 (water, 0.01 K).
struct SConvectionCase {
  const char* fluid;
  double dT;
  double rho_beta;  // -d rho / dT at the mean temperature, kg/(m^3 K)
  double mu;        // at the mean temperature, Pa s
};

void PrintTo(const SConvectionCase& c, std::ostream* os) { *os << c.fluid << ", dT = " << c.dT << " K"; }

class NaturalConvection : public ::testing::TestWithParam<SConvectionCase> {};

TEST_P(NaturalConvection, BuoyancyDrivesTheCubicProfileBetweenHeatedPlates) {
  const SConvectionCase c = GetParam();
  constexpr double w = 0.01, T0 = 293.2, x0 = 0.001, y_mid = 0.101;
  char json[1536];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "%s",
  "flow": "laminar", "gravity": [0, -9.81, 0],
  "initial": {"temperature": %.9g},
  "domain": {"min": [-0.00025, -0.0005, -0.0005], "max": [0.01225, 0.2025, 0.0085]},
  "mesh": {"base_cells": [25, 41, 1]},
  "conditions": [
    {"name": "Hot plate", "type": "real_wall", "faces": [{"at": [0.001, 0.1, 0.004]}],
     "values": {"wall_temperature": %.9g}},
    {"name": "Cold plate", "type": "real_wall", "faces": [{"at": [0.011, 0.1, 0.004]}],
     "values": {"wall_temperature": %.9g}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})",
                c.fluid, T0, T0 + c.dT / 2, T0 - c.dT / 2);
  Project project({{"Slot", physicstest::Vessel(gp_Pnt(x0, 0.001, 0.001), gp_Pnt(x0 + w, 0.201, 0.007), 0.001)}},
                  json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // the centres of the 20 cells across the slot at mid-height
  constexpr int kCells = 20;
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < kCells; ++i) points.push_back({x0 + (i + 0.5) * w / kCells, y_mid, 0.004});
  const std::vector<double> v = project.Probe(points, "Y-velocity");
  const std::vector<double> T = project.Probe(points, "Temperature");
  ASSERT_EQ(v.size(), points.size());
  ASSERT_EQ(T.size(), points.size());
  const double scale = c.rho_beta * 9.81 * c.dT * w * w / (12.0 * c.mu);
  const double peak = scale * std::sqrt(3.0) / 18.0;  // at xi = (1 - 1/sqrt(3)) / 2
  for (int i = 0; i < kCells; ++i) {
    const double xi = (points[i][0] - x0) / w;
    EXPECT_NEAR(v[i], scale * xi * (1.0 - xi) * (1.0 - 2.0 * xi), 0.03 * peak) << c.fluid << ", x = " << points[i][0];
  }
  // The heat flux k dT/dx across the slot, from the cells next to those
  // beside the walls, within 2 % of k dT / w.
  const double slope = (T[1] - T[kCells - 2]) / (points[kCells - 2][0] - points[1][0]);
  EXPECT_NEAR(slope, c.dT / w, 0.02 * c.dT / w) << c.fluid;
}

// Air's density p M / (R T) at 101325 Pa gives rho beta = rho / T; its
// viscosity is the database's table at 293.2 K. Water's density and
// viscosity are the database's tables between 293.15 and 323.15 K.
INSTANTIATE_TEST_SUITE_P(
    PhysicsAcceptance, NaturalConvection,
    ::testing::Values(SConvectionCase{"Air", 1.0, 101325.0 * 0.02896 / (8.3144 * 293.2 * 293.2),
                                      1.33e-5 + 93.2 * (1.85e-5 - 1.33e-5) / 100.0},
                      SConvectionCase{"Water", 0.01, (998.2 - 988.0) / 30.0,
                                      1.002e-3 + 0.05 * (0.547e-3 - 1.002e-3) / 30.0}),
    [](const ::testing::TestParamInfo<SConvectionCase>& info) { return std::string(info.param.fluid); });

// Circular Couette flow as a two-dimensional task: water between a
// rotating inner cylinder (R1 = 10 mm, omega = 0.1 rad/s) and a fixed outer
// one (R2 = 20 mm), laminar (Re = omega R1 (R2 - R1) / nu = 10). The
// tangential velocity is v(r) = A r + B / r with v(R1) = omega R1 and
// v(R2) = 0, and the torque of the water on the inner cylinder is
// -4 pi mu L omega R1^2 R2^2 / (R2^2 - R1^2), L the depth of its faces (a
// two-dimensional task gives them the domain's depth: their area over
// 2 pi R1). The rotor is a body of its own in the housing's cylindrical
// cavity; the run is shared by the tests of the case.
struct SCircularCouette {
  static constexpr double R1 = 0.01, R2 = 0.02, omega = 0.1, depth = 0.006, mu = 1.002e-3;
  physicstest::SGapProfile gap;
  double torque = NAN;  // the torque goal's last value
  double exact = NAN;   // the exact torque on the rotor's faces
  // The z torques of the rotor's faces that the results library
  // integrates: of the whole force, and of the shear force alone.
  double library_torque = NAN, library_shear_torque = NAN;
};

// The z component of the vector of an item of `tevlor integrate`'s output
// ("NAME: id N ... vector X Y Z"), NaN when the item has none.
double IntegratedZ(const std::string& out, const std::string& item) {
  const size_t at = out.find("\n" + item + ": id ");
  const size_t v = at != std::string::npos ? out.find(" vector ", at) : std::string::npos;
  double x, y, z;
  if (v == std::string::npos || v > out.find('\n', at + 1)) return NAN;
  return std::sscanf(out.c_str() + v + 8, "%lf %lf %lf", &x, &y, &z) == 3 ? z : NAN;
}

SCircularCouette RunCircularCouette() {
  using C = SCircularCouette;
  constexpr double t = 0.002;
  const gp_Ax2 axis(gp_Pnt(0, 0, t), gp_Dir(0, 0, 1));
  const TopoDS_Shape housing =
      BRepAlgoAPI_Cut(physicstest::Box(gp_Pnt(-C::R2 - t, -C::R2 - t, 0), gp_Pnt(C::R2 + t, C::R2 + t, C::depth + 2 * t)),
                      BRepPrimAPI_MakeCylinder(axis, C::R2, C::depth).Shape())
          .Shape();
  const TopoDS_Shape rotor = BRepPrimAPI_MakeCylinder(axis, C::R1, C::depth).Shape();
  Project project({{"Housing", housing}, {"Rotor", rotor}},
                  R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [-0.0225, -0.0225, -0.0005], "max": [0.0225, 0.0225, 0.0105]},
  "mesh": {"base_cells": [45, 45, 1]},
  "conditions": [
    {"name": "Rotor", "type": "real_wall", "faces": [{"at": [0.01, 0, 0.005]}],
     "values": {"rotation": {"axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 0.1}}},
    {"name": "Outer cylinder", "type": "real_wall", "faces": [{"at": [0.02, 0, 0.005]}]}
  ],
  "goals": [
    {"name": "Torque", "type": "surface_torque_z", "values": {"parameter": 23},
     "faces": [{"at": [0.01, 0, 0.005], "body": "Rotor"}]}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})");
  SCircularCouette c;
  EXPECT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  if (run.code != 0) return c;
  c.gap = physicstest::CouetteGapProfile(project, C::R1, C::R2, C::omega);
  c.torque = LastGoalValue(project, "Torque");
  const hosttest::SRun faces = hosttest::run_program(
      {std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate", project.Folder().string(), "--face", "0.01,0,0.005"});
  const size_t at = faces.out.find("Torque: id 232 ");
  double area = NAN;
  if (at != std::string::npos) {
    const size_t a = faces.out.find(" area ", at);
    if (a != std::string::npos) std::sscanf(faces.out.c_str() + a + 6, "%lf", &area);
  }
  const double L = area / (2.0 * std::numbers::pi * C::R1);
  c.exact = -4.0 * std::numbers::pi * C::mu * L * C::omega * C::R1 * C::R1 * C::R2 * C::R2 /
            (C::R2 * C::R2 - C::R1 * C::R1);
  c.library_torque = IntegratedZ(faces.out, "Torque");
  c.library_shear_torque = IntegratedZ(faces.out, "Torque of Shear Force");
  return c;
}

const SCircularCouette& CircularCouette() {
  static const SCircularCouette c = RunCircularCouette();
  return c;
}

TEST(PhysicsAcceptance, ARotatingCylinderDrivesCircularCouetteFlow) {
  const SCircularCouette& c = CircularCouette();
  const physicstest::SGapProfile& g = c.gap;
  ASSERT_FALSE(g.along_x.empty());
  for (size_t i = 0; i < g.radii.size(); ++i) {
    const double tolerance = 0.02 * SCircularCouette::omega * SCircularCouette::R1;
    EXPECT_NEAR(g.along_x[i], g.exact[i], tolerance) << "r = " << g.radii[i] << " along x";
    EXPECT_NEAR(g.along_y[i], g.exact[i], tolerance) << "r = " << g.radii[i] << " along y";
  }
}

// The wall's shear is read against its rigid turning carried to the cell
// beside it, and acts along the facet against the slip there: water
// turning with the rotor drags nothing. Against the rotor's velocity at
// its face the torque missed the curvature term -v/r and read 42 % low.
TEST(PhysicsAcceptance, ARotatingCylinderFeelsTheTorqueOfCircularCouetteFlow) {
  const SCircularCouette& c = CircularCouette();
  ASSERT_TRUE(std::isfinite(c.exact));
  EXPECT_NEAR(c.torque, c.exact, 0.02 * std::fabs(c.exact)) << "exact " << c.exact;
}

// The results keep the rotor's velocity at each of its faces, and the
// results library takes the friction against it: its torque on the rotor
// brakes the rotor as the goal's does. (Taken against a wall at rest, the
// friction followed the water and the torque had the wrong sign.)
TEST(PhysicsAcceptance, TheResultsLibraryReadsTheRotatingCylindersTorqueAsTheGoalDoes) {
  const SCircularCouette& c = CircularCouette();
  ASSERT_TRUE(std::isfinite(c.exact));
  EXPECT_NEAR(c.library_shear_torque, c.exact, 0.02 * std::fabs(c.exact));
  EXPECT_NEAR(c.library_torque, c.exact, 0.02 * std::fabs(c.exact));
}

TEST(PhysicsAcceptance, HeatConductedThroughWaterLeavesTheHotPlateAndReachesTheColdOne) {
  const Bodies bodies = {{"Box", physicstest::Vessel(gp_Pnt(0, 0, 0), gp_Pnt(0.02, 0.1, 0.02), 0.002)}};
  Project project(bodies, R"({"version": 1, "model": "model.step", "fluid": "Water", "flow": "laminar",
  "domain": {"min": [-0.002, -0.002, -0.002], "max": [0.022, 0.102, 0.022]},
  "mesh": {"base_cells": [3, 13, 3]},
  "initial": {"temperature": 305.0},
  "conditions": [
    {"name": "Hot plate", "type": "real_wall", "faces": [{"at": [0.01, 0, 0.01]}], "values": {"wall_temperature": 310.0}},
    {"name": "Cold plate", "type": "real_wall", "faces": [{"at": [0.01, 0.1, 0.01]}], "values": {"wall_temperature": 300.0}}
  ],
  "goals": [
    {"name": "Into the water", "type": "surface_heat_flow", "faces": [{"at": [0.01, 0, 0.01]}], "values": {"parameter": 6}},
    {"name": "Out of the water", "type": "surface_heat_flow", "faces": [{"at": [0.01, 0.1, 0.01]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double in = LastGoalValue(project, "Into the water"), out = LastGoalValue(project, "Out of the water");
  EXPECT_GT(in, 0.0);
  EXPECT_NEAR(out, -in, 0.01 * in);
  // A surface parameter is not a value of the fluid beside the plate: the
  // probe answers none there.
  const std::vector<double> q = project.Probe({{0.01, 0.001, 0.01}}, "Surface Heat Flux");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(std::isnan(q[0]));
}

// Water through a plane channel (a two-dimensional task, the bundled
// duct's section) over a heater strip on its floor, 60 mm long and 1 mm
// high, whose top takes a heat flux; the solids do not conduct, so the
// water beside the strip takes the heat. The strip keeps its heated face
// away from the openings, and its edges lie on grid lines, so the faces
// of the mesh on it are all of it. The heat-flow goal on the strip is
// q A (A its length times the task's depth, the domain's along z), and in
// steady state the water carries that heat out:
// m cp (T_out - T_in) = q A.
struct SHeatedChannelCase {
  const char* name;
  const char* conditions;  // the strip's condition, if any
  const char* sources;     // the strip's source, if any
};

class HeatedChannel : public testing::TestWithParam<SHeatedChannelCase> {};

TEST_P(HeatedChannel, TheWaterTakesTheHeatOfTheWall) {
  const SHeatedChannelCase& c = GetParam();
  constexpr double q = 2000.0, length = 0.06, depth = 0.008;
  Project project(
      {{"Duct", BRepAlgoAPI_Fuse(physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001),
                                 physicstest::Box(gp_Pnt(0.021, 0.001, 0.001), gp_Pnt(0.081, 0.002, 0.007)))
                    .Shape()}},
      std::string(R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0, 0, 0], "max": [0.102, 0.012, 0.008]},
  "mesh": {"base_cells": [102, 12, 1]},
  "conditions": [)") + c.conditions + R"(
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": 0.01, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "sources": [)" + c.sources + R"(],
  "goals": [
    {"name": "Heat in", "type": "surface_heat_flow", "faces": [{"at": [0.05, 0.002, 0.004]}],
     "values": {"parameter": 6}},
    {"name": "Mass in", "type": "surface_mass_flow", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 3}},
    {"name": "T in", "type": "surface_temperature_bulk_average", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 1}},
    {"name": "T out", "type": "surface_temperature_bulk_average", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"parameter": 1}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double heat = q * length * depth;
  EXPECT_NEAR(LastGoalValue(project, "Heat in"), heat, 0.01 * heat);
  const std::vector<double> cp = project.Probe({{0.05, 0.006, 0.004}}, "Specific Heat (Cp)");
  ASSERT_EQ(cp.size(), 1u);
  const double carried =
      LastGoalValue(project, "Mass in") * cp[0] * (LastGoalValue(project, "T out") - LastGoalValue(project, "T in"));
  EXPECT_NEAR(carried, heat, 0.01 * heat);
}

INSTANTIATE_TEST_SUITE_P(
    PhysicsAcceptance, HeatedChannel,
    testing::Values(
        SHeatedChannelCase{"AWallHeatFlux",
                           R"({"name": "Heater top", "type": "real_wall",
     "faces": [{"at": [0.05, 0.002, 0.004]}], "values": {"heat_flux": 2000}},)",
                           ""},
        SHeatedChannelCase{"AHeatFluxSource", "",
                           R"({"name": "Heater top", "type": "heat_flux",
     "faces": [{"at": [0.05, 0.002, 0.004]}], "values": {"value": 2000}})"},
        SHeatedChannelCase{"AHeatRateSource", "",
                           R"({"name": "Heater top", "type": "heat_rate",
     "faces": [{"at": [0.05, 0.002, 0.004]}], "values": {"value": 0.96}})"}),
    [](const testing::TestParamInfo<SHeatedChannelCase>& info) { return std::string(info.param.name); });

// The same channel without the strip: a wire-mesh screen of the strip's
// size lies on the floor instead, a porous body, which is fluid space and
// bounds nothing, so its top face is on no surface of the mesh. A source
// on that face reaches the water through the cells that the face crosses:
// the water carries its heat out, q A for a flux q (A the face's length
// times its depth, here the task's), the rate itself for a heat rate.
struct SScreenSourceCase {
  const char* name;
  const char* type;
  double value, heat;
};

class ScreenSource : public testing::TestWithParam<SScreenSourceCase> {};

TEST_P(ScreenSource, HeatsTheWaterThroughTheScreensFace) {
  const SScreenSourceCase& c = GetParam();
  char source[200];
  std::snprintf(source, sizeof source,
                R"({"name": "Screen top", "type": "%s", "faces": [{"at": [0.05, 0.002, 0.004]}], "values": {"value": %g}})",
                c.type, c.value);
  Project project(
      {{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001)},
       {"Screen", physicstest::Box(gp_Pnt(0.021, 0.001, 0.001), gp_Pnt(0.081, 0.002, 0.007))}},
      std::string(R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0, 0, 0.001], "max": [0.102, 0.012, 0.007]},
  "mesh": {"base_cells": [102, 12, 1]},
  "conditions": [
    {"name": "Screen", "type": "porous_medium", "bodies": ["Screen"], "item": "Wire mesh"},
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": 0.01, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "sources": [)") + source + R"(],
  "goals": [
    {"name": "Mass in", "type": "surface_mass_flow", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 3}},
    {"name": "T in", "type": "surface_temperature_bulk_average", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 1}},
    {"name": "T out", "type": "surface_temperature_bulk_average", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"parameter": 1}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::vector<double> cp = project.Probe({{0.05, 0.006, 0.004}}, "Specific Heat (Cp)");
  ASSERT_EQ(cp.size(), 1u);
  const double carried =
      LastGoalValue(project, "Mass in") * cp[0] * (LastGoalValue(project, "T out") - LastGoalValue(project, "T in"));
  EXPECT_NEAR(carried, c.heat, 0.02 * c.heat);
}

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, ScreenSource,
                         testing::Values(SScreenSourceCase{"AHeatFlux", "heat_flux", 2000.0, 2000.0 * 0.06 * 0.006},
                                         SScreenSourceCase{"AHeatRate", "heat_rate", 0.5, 0.5}),
                         [](const testing::TestParamInfo<SScreenSourceCase>& info) {
                           return std::string(info.param.name);
                         });

// A goal on a face that bounds no part of the mesh: the upstream face of a
// porous plug across the channel, which is fluid space. The face is walked
// through the cells it crosses and the goals on it evaluated there: the
// water passes it whole, as it enters, and its pressure lies between the
// inlet's and the outlet's, its temperature the water's.
TEST(PhysicsAcceptance, GoalsOnAFaceAcrossTheChannelThatBoundsNoCell) {
  Project project(
      {{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001)},
       {"Plug", physicstest::Box(gp_Pnt(0.0505, 0.001, 0.001), gp_Pnt(0.0525, 0.011, 0.007))}},
      R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0, 0, 0.001], "max": [0.102, 0.012, 0.007]},
  "mesh": {"base_cells": [102, 12, 1]},
  "conditions": [
    {"name": "Plug", "type": "porous_medium", "bodies": ["Plug"], "item": "Wire mesh"},
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": 0.01, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "goals": [
    {"name": "Mass in", "type": "surface_mass_flow", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 3}},
    {"name": "P in", "type": "surface_average", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 0}},
    {"name": "Plane mass", "type": "surface_mass_flow", "faces": [{"at": [0.0505, 0.006, 0.004]}],
     "values": {"parameter": 3}},
    {"name": "Plane P", "type": "surface_average", "faces": [{"at": [0.0505, 0.006, 0.004]}],
     "values": {"parameter": 0}},
    {"name": "Plane T", "type": "surface_average", "faces": [{"at": [0.0505, 0.006, 0.004]}],
     "values": {"parameter": 1}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double in = LastGoalValue(project, "Mass in"), plane = LastGoalValue(project, "Plane mass");
  ASSERT_GT(std::fabs(in), 0.0);
  EXPECT_NEAR(std::fabs(plane), std::fabs(in), 0.01 * std::fabs(in));
  const double p_in = LastGoalValue(project, "P in"), p_plane = LastGoalValue(project, "Plane P");
  EXPECT_LT(p_plane, p_in);
  EXPECT_GT(p_plane, 101325.0);
  EXPECT_NEAR(LastGoalValue(project, "Plane T"), 293.2, 0.01);
}

// The same goal on a porous block outside the domain: its face crosses no
// cell, the run says so in its log and goes on, and the goal has nothing
// to report.
TEST(PhysicsAcceptance, AGoalOnAFaceOutsideTheDomainIsReported) {
  Project project(
      {{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007), 0.001)},
       {"Block", physicstest::Box(gp_Pnt(0.2, 0.001, 0.001), gp_Pnt(0.202, 0.011, 0.007))}},
      R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0, 0, 0.001], "max": [0.102, 0.012, 0.007]},
  "mesh": {"base_cells": [102, 12, 1]},
  "conditions": [
    {"name": "Block", "type": "porous_medium", "bodies": ["Block"], "item": "Wire mesh"},
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": 0.01, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.101, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "goals": [
    {"name": "Outside mass", "type": "surface_mass_flow", "faces": [{"at": [0.2, 0.006, 0.004]}],
     "values": {"parameter": 3}}
  ],
  "calculation": {"max_iterations": 20, "max_travels": 20}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::ifstream log(project.Folder() / "model.stdout");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("ERROR: Virtual face 0 has no intersections with geometries"), std::string::npos)
      << text.str();
  EXPECT_EQ(LastGoalValue(project, "Outside mass"), 0.0);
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
  // The results file keeps the solid's values: the probe reads the line.
  std::vector<std::array<double, 3>> points;
  for (double x : {0.005, 0.015, 0.025, 0.035, 0.045}) points.push_back({x, 0.005, 0.005});
  const std::vector<double> t = project.Probe(points, "Solid Temperature");
  ASSERT_EQ(t.size(), points.size());
  for (size_t i = 0; i < t.size(); ++i) {
    const double exact = 300.0 - 50.0 * points[i][0] / 0.05;
    EXPECT_NEAR(t[i], exact, 0.005 * exact) << "x = " << points[i][0];
  }
}


// A copper slab 50 mm long between x = 0 and x = 0.05, cut by the
// computational domain to an 8 x 8 mm section whose sides are the domain's
// adiabatic boundaries, so that heat flows along x alone; the slab's ends
// lie inside cells. Each case sets the ends and the sources; the profile
// is probed at cell centres and, in a run of solids alone, the heat leaving
// through each end is a surface goal. In a conjugate run a layer of air
// lies beyond each end.
struct SSlabCase {
  const char* name;
  bool conjugate;
  std::string conditions;  // the "conditions" entries
  std::string sources;     // the "sources" entries
  std::function<double(double)> temperature;  // exact T(x), K
  double out_at_start, out_at_end;            // heat leaving through x = 0 and x = L, W (solids alone)
  const char* material = "Copper";
};

constexpr double kSlabLength = 0.05, kSlabSection = 0.008 * 0.008, kCopper = 401.0;

std::string SlabEnd(const char* name, const char* type, double x, const char* values) {
  char text[320];
  std::snprintf(text, sizeof text, R"({"name": "%s", "type": "%s", "faces": [{"at": [%g, 0.005, 0.005]}], "values": %s})",
                name, type, x, values);
  return text;
}

class SolidSlab : public testing::TestWithParam<SSlabCase> {};

TEST_P(SolidSlab, TakesTheExactProfileAndHeatFlow) {
  const SSlabCase& c = GetParam();
  const std::string run_kind = c.conjugate ? R"("flow": "laminar", "initial": {"solid_temperature": 275.0, "temperature": 300.0},
  "domain": {"min": [-0.003, 0.001, 0.001], "max": [0.053, 0.009, 0.009]},
  "mesh": {"base_cells": [28, 4, 4]},)"
                                           : R"("solids_only": true, "initial": {"solid_temperature": 275.0},
  "domain": {"min": [-0.001, 0.001, 0.001], "max": [0.051, 0.009, 0.009]},
  "mesh": {"base_cells": [26, 4, 4]},)";
  Project project({{"Slab", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(kSlabLength, 0.01, 0.01))}},
                  std::string(R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids": [{"body": "Slab", "material": ")") + c.material + R"("}],
  )" + run_kind + R"(
  "conditions": [)" + c.conditions + R"(],
  "sources": [)" + c.sources + R"(],
  "goals": [
    {"name": "Out at start", "type": "surface_heat_flow", "faces": [{"at": [0, 0.005, 0.005]}], "values": {"parameter": 6}},
    {"name": "Out at end", "type": "surface_heat_flow", "faces": [{"at": [0.05, 0.005, 0.005]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::vector<std::array<double, 3>> points;
  for (int i = 1; i < 25; i += 3) points.push_back({(i + 0.5) * 0.002, 0.005, 0.005});
  const std::vector<double> t = project.Probe(points, "Solid Temperature");
  ASSERT_EQ(t.size(), points.size());
  for (size_t i = 0; i < t.size(); ++i) {
    const double exact = c.temperature(points[i][0]);
    EXPECT_NEAR(t[i], exact, 0.005 * exact) << "x = " << points[i][0];
  }
  // The temperature's rise above the walls' (or across the slab) within 1 %.
  const double rise = c.temperature(points.front()[0]) - c.temperature(points[points.size() / 2][0]);
  EXPECT_NEAR(t.front() - t[t.size() / 2], rise, 0.01 * std::fabs(rise));
  if (c.conjugate) return;
  EXPECT_NEAR(LastGoalValue(project, "Out at start"), c.out_at_start, 0.01 * std::fabs(c.out_at_start));
  EXPECT_NEAR(LastGoalValue(project, "Out at end"), c.out_at_end, 0.01 * std::fabs(c.out_at_end));
}

// Conducted from 300 K to 250 K; a uniform source of 2.5e7 W/m^3 with both
// ends at 300 K (a parabola 19.5 K high, half the heat out of each end);
// 10 kW/m^2 into the end at x = 0 with the other end at 300 K.
const double kConducted = kCopper * kSlabSection * 50.0 / kSlabLength;
constexpr double kSourceDensity = 2.5e7, kSourceFlux = 1e4;
const double kSourceHeat = kSourceDensity * kSlabSection * kSlabLength, kFluxHeat = kSourceFlux * kSlabSection;
double Parabola(double x) { return 300.0 + kSourceDensity / (2.0 * kCopper) * x * (kSlabLength - x); }
double FluxLine(double x) { return 300.0 + kSourceFlux * (kSlabLength - x) / kCopper; }
const std::string kWallsAt300 = SlabEnd("Start", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " +
                                SlabEnd("End", "real_wall", kSlabLength, R"({"wall_temperature": 300.0})");
const std::string kEndAt300 = SlabEnd("End", "real_wall", kSlabLength, R"({"wall_temperature": 300.0})");
const std::string kUniformSource =
    R"({"name": "Heat", "type": "heat_density", "bodies": ["Slab"], "values": {"value": 2.5e7}})";
const std::string kFluxIn = SlabEnd("Flux", "heat_flux", 0.0, R"({"value": 1e4})");
// An insulating slab (0.2 W/m K) from a wall at 300 K to air at 250 K
// beyond a heat-transfer coefficient of 50 W/m^2 K: the heat flows through
// the slab's and the wall's resistances in series, q = dT / (L/k + 1/h).
constexpr double kInsulator = 0.2, kExchange = 50.0;
const double kExchangeFlux = 50.0 / (kSlabLength / kInsulator + 1.0 / kExchange);
double ExchangeLine(double x) { return 300.0 - kExchangeFlux * x / kInsulator; }
const std::string kCooledEnd = SlabEnd("Cooled end", "real_wall", kSlabLength,
                                       R"({"heat_transfer_coefficient": 50, "external_temperature": 250})");
const std::string kHeatedWall = SlabEnd("Heated end", "real_wall", 0.0, R"({"heat_flux": 1e4})");
// The same with a contact resistance of 0.05 m^2 K/W on the cooled end in
// series: q = dT / (L/k + R + 1/h).
constexpr double kEndResistance = 0.05;
const double kResistedFlux = 50.0 / (kSlabLength / kInsulator + kEndResistance + 1.0 / kExchange);
double ResistedLine(double x) { return 300.0 - kResistedFlux * x / kInsulator; }
const std::string kResistedEnd =
    SlabEnd("Cooled end", "real_wall", kSlabLength, R"({"heat_transfer_coefficient": 50, "external_temperature": 250})") +
    ", " + SlabEnd("Contact", "thermal_resistance", kSlabLength, R"({"resistance": 0.05})");
// Temperature sources on the ends hold them as walls at 300 K and 250 K do.
double Conducted(double x) { return 300.0 - 50.0 * x / kSlabLength; }
const std::string kEndSources = SlabEnd("Hot end", "temperature", 0.0, R"({"value": 300.0})") + ", " +
                                SlabEnd("Cold end", "temperature", kSlabLength, R"({"value": 250.0})");

INSTANTIATE_TEST_SUITE_P(
    PhysicsAcceptance, SolidSlab,
    testing::Values(
        SSlabCase{"BetweenWallsAt300And250K", false,
                  SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " +
                      SlabEnd("Cold end", "real_wall", kSlabLength, R"({"wall_temperature": 250.0})"),
                  "", Conducted, -kConducted, kConducted},
        SSlabCase{"WithAUniformVolumeSource", false, kWallsAt300, kUniformSource, Parabola, 0.5 * kSourceHeat,
                  0.5 * kSourceHeat},
        SSlabCase{"WithAHeatFluxIntoOneEnd", false, kEndAt300, kFluxIn, FluxLine, -kFluxHeat, kFluxHeat},
        SSlabCase{"WithAHeatFluxIntoOneEndInAConjugateRun", true, kEndAt300, kFluxIn, FluxLine, 0.0, 0.0},
        SSlabCase{"BetweenTemperatureSourcesAt300And250K", false, "", kEndSources, Conducted, -kConducted,
                  kConducted},
        SSlabCase{"BetweenTemperatureSourcesInAConjugateRun", true, "", kEndSources, Conducted, 0.0, 0.0},
        SSlabCase{"FromAWallAt300KToAirAt250KThroughAHeatTransferCoefficient", false,
                  SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " + kCooledEnd, "",
                  ExchangeLine, -kExchangeFlux * kSlabSection, kExchangeFlux * kSlabSection, "Insulator"},
        SSlabCase{"WithAWallHeatFluxIntoOneEnd", false, kEndAt300 + ", " + kHeatedWall, "", FluxLine, -kFluxHeat,
                  kFluxHeat},
        SSlabCase{"FromAWallAt300KToAirAt250KThroughAContactResistanceAndAHeatTransferCoefficient", false,
                  SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " + kResistedEnd, "",
                  ResistedLine, -kResistedFlux * kSlabSection, kResistedFlux * kSlabSection, "Insulator"}),
    [](const testing::TestParamInfo<SSlabCase>& info) { return std::string(info.param.name); });

// Two slabs 25 mm long end to end, cut by the domain to an 8 x 8 mm
// section as above, with a contact resistance R on the face where they
// meet: between ends at 300 K and 250 K (solids alone) the heat flows
// through the three resistances in series, q = dT / (L1/k1 + R + L2/k2),
// each slab's temperature is linear and falls by q R across the contact.
// The contact face lies on a grid line (the cells beside it are whole) or
// inside a row of cells (cut in two by it).
struct SContactCase {
  const char* name;
  const char* second;  // the second slab's material
  double k2;           // its conductivity, W/(m K)
  double start;        // the domain's low x: grid lines lie 2 mm apart from it
  int cells;
};

class SlabsInContact : public testing::TestWithParam<SContactCase> {};

TEST_P(SlabsInContact, TheContactResistanceTakesItsShareOfTheTemperatureDrop) {
  const SContactCase& c = GetParam();
  constexpr double half = 0.025, R = 1e-4;
  const double q = 50.0 / (half / kCopper + R + half / c.k2);
  char domain[160];
  std::snprintf(domain, sizeof domain, R"("domain": {"min": [%g, 0.001, 0.001], "max": [%g, 0.009, 0.009]},
  "mesh": {"base_cells": [%d, 4, 4]},)",
                c.start, c.start + 0.002 * c.cells, c.cells);
  Project project({{"Left", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(half, 0.01, 0.01))},
                   {"Right", physicstest::Box(gp_Pnt(half, 0, 0), gp_Pnt(2 * half, 0.01, 0.01))}},
                  std::string(R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids_only": true, "initial": {"solid_temperature": 275.0},
  "solids": [{"body": "Left", "material": "Copper"}, {"body": "Right", "material": ")") + c.second + R"("}],
  )" + domain + R"(
  "conditions": [)" + SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " +
                      SlabEnd("Cold end", "real_wall", 2 * half, R"({"wall_temperature": 250.0})") + R"(,
    {"name": "Contact", "type": "thermal_resistance", "faces": [{"at": [0.025, 0.005, 0.005], "body": "Left"}],
     "values": {"resistance": 1e-4}}
  ],
  "goals": [
    {"name": "Out at start", "type": "surface_heat_flow", "faces": [{"at": [0, 0.005, 0.005]}], "values": {"parameter": 6}},
    {"name": "Out at end", "type": "surface_heat_flow", "faces": [{"at": [0.05, 0.005, 0.005]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double heat = q * kSlabSection;
  EXPECT_NEAR(LastGoalValue(project, "Out at start"), -heat, 0.01 * heat);
  EXPECT_NEAR(LastGoalValue(project, "Out at end"), heat, 0.01 * heat);
  // The exact line of each slab away from its ends and from the contact
  // (the probe interpolates across faces), and the jump between the lines
  // through each side's two probes nearest the contact, taken to it.
  const auto exact = [&](double x) {
    return x < half ? 300.0 - q * x / kCopper : 250.0 + q * (2 * half - x) / c.k2;
  };
  const std::vector<std::array<double, 3>> points = {
      {0.006, 0.005, 0.005}, {0.010, 0.005, 0.005}, {0.014, 0.005, 0.005}, {0.018, 0.005, 0.005},
      {0.032, 0.005, 0.005}, {0.036, 0.005, 0.005}, {0.040, 0.005, 0.005}, {0.044, 0.005, 0.005}};
  const std::vector<double> t = project.Probe(points, "Solid Temperature");
  ASSERT_EQ(t.size(), points.size());
  for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], exact(points[i][0]), 0.002 * 275.0) << "x = " << points[i][0];
  const auto at_contact = [&](size_t a, size_t b) {
    const double slope = (t[b] - t[a]) / (points[b][0] - points[a][0]);
    return t[a] + slope * (half - points[a][0]);
  };
  const double jump = at_contact(2, 3) - at_contact(4, 5);
  EXPECT_NEAR(jump, q * R, 0.02 * q * R);
}

INSTANTIATE_TEST_SUITE_P(
    PhysicsAcceptance, SlabsInContact,
    testing::Values(SContactCase{"OfOneMaterialMeetingOnAGridLine", "Copper", kCopper, -0.001, 26},
                    SContactCase{"OfOneMaterialMeetingInsideCells", "Copper", kCopper, -0.0015, 26},
                    SContactCase{"OfTwoMaterialsMeetingOnAGridLine", "Aluminum", 237.0, -0.001, 26},
                    SContactCase{"OfTwoMaterialsMeetingInsideCells", "Aluminum", 237.0, -0.0015, 26}),
    [](const testing::TestParamInfo<SContactCase>& info) { return std::string(info.param.name); });

// The same copper slab, 10 x 10 mm in section, whole inside the domain:
// every face of it, and so every edge and corner, lies inside cells, whose
// wall faces are cut across the edges and lie on two or three model faces
// at once. The ends are real walls, temperature sources, or a wall and a
// heat flux or heat rate source, a wall's heat flux or a wall's exchange
// with the air outside; the sides have no condition (adiabatic). A source
// or a wall's heat flux or exchange on an end acts only on the end's part of
// a wall face cut across its edges, so the heat in is the source's. The heat through an edge
// cell's wall face is the end's, so the ends' goals take it whole and the
// sides' none; a goal on all six faces counts each wall face once. In steady state the
// heat leaving the slab is what its source makes (energy balance), and
// between ends at 300 K and 250 K the ends pass k A dT / L.
struct SEdgeSlabCase {
  const char* name;
  std::string conditions, sources;
  double out_at_start, out_at_end;  // W
};

class SlabWithEdgesInsideCells : public testing::TestWithParam<SEdgeSlabCase> {};

TEST_P(SlabWithEdgesInsideCells, EndGoalsTakeTheEndWallsHeatWhole) {
  const SEdgeSlabCase& c = GetParam();
  const auto at = [](double x, double y, double z) {
    char text[96];
    std::snprintf(text, sizeof text, R"({"at": [%g, %g, %g]})", x, y, z);
    return std::string(text);
  };
  const std::string start = at(0.0, 0.005, 0.005), end = at(kSlabLength, 0.005, 0.005);
  const std::string sides = at(0.025, 0.0, 0.005) + ", " + at(0.025, 0.01, 0.005) + ", " + at(0.025, 0.005, 0.0) +
                            ", " + at(0.025, 0.005, 0.01);
  Project project({{"Slab", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(kSlabLength, 0.01, 0.01))}},
                  R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids": [{"body": "Slab", "material": "Copper"}],
  "solids_only": true, "initial": {"solid_temperature": 275.0},
  "domain": {"min": [-0.001, -0.001, -0.001], "max": [0.051, 0.011, 0.011]},
  "mesh": {"base_cells": [26, 6, 6]},
  "conditions": [)" + c.conditions + R"(],
  "sources": [)" + c.sources + R"(],
  "goals": [
    {"name": "Out at start", "type": "surface_heat_flow", "faces": [)" + start + R"(], "values": {"parameter": 6}},
    {"name": "Out at end", "type": "surface_heat_flow", "faces": [)" + end + R"(], "values": {"parameter": 6}},
    {"name": "Out of the sides", "type": "surface_heat_flow", "faces": [)" + sides + R"(], "values": {"parameter": 6}},
    {"name": "Out of the slab", "type": "surface_heat_flow", "faces": [)" + start + ", " + end + ", " + sides +
                      R"(], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double scale = std::max(std::fabs(c.out_at_start), std::fabs(c.out_at_end));
  EXPECT_NEAR(LastGoalValue(project, "Out at start"), c.out_at_start, 0.01 * scale);
  EXPECT_NEAR(LastGoalValue(project, "Out at end"), c.out_at_end, 0.01 * scale);
  EXPECT_NEAR(LastGoalValue(project, "Out of the sides"), 0.0, 0.01 * scale);
  EXPECT_NEAR(LastGoalValue(project, "Out of the slab"), c.out_at_start + c.out_at_end, 0.01 * scale);
}

constexpr double kFullSection = 0.01 * 0.01;
const double kFullConducted = kCopper * kFullSection * 50.0 / kSlabLength;
const double kFullSourceHeat = kSourceDensity * kFullSection * kSlabLength;
// A flux or a heat rate into the end at x = 0 heats only the end's part of
// the wall faces cut across its edges: the heat in is q A (or the rate),
// and all of it leaves through the other end.
const double kFullFluxHeat = kSourceFlux * kFullSection;
constexpr double kRateIn = 0.5;
// The copper slab between a wall at 300 K and air at 250 K beyond 50 W/m^2 K.
const double kCopperExchangeHeat = 50.0 / (kSlabLength / kCopper + 1.0 / kExchange) * kFullSection;
const double kCopperResistedHeat =
    50.0 / (kSlabLength / kCopper + kEndResistance + 1.0 / kExchange) * kFullSection;
const std::string kRateInto = SlabEnd("Rate", "heat_rate", 0.0, R"({"value": 0.5})");

INSTANTIATE_TEST_SUITE_P(
    PhysicsAcceptance, SlabWithEdgesInsideCells,
    testing::Values(
        SEdgeSlabCase{"BetweenWallsAt300And250K",
                      SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " +
                          SlabEnd("Cold end", "real_wall", kSlabLength, R"({"wall_temperature": 250.0})"),
                      "", -kFullConducted, kFullConducted},
        SEdgeSlabCase{"WithAUniformVolumeSource", kWallsAt300, kUniformSource, 0.5 * kFullSourceHeat,
                      0.5 * kFullSourceHeat},
        SEdgeSlabCase{"BetweenTemperatureSourcesAt300And250K", "", kEndSources, -kFullConducted, kFullConducted},
        SEdgeSlabCase{"WithAHeatFluxIntoOneEnd", kEndAt300, kFluxIn, -kFullFluxHeat, kFullFluxHeat},
        SEdgeSlabCase{"WithAHeatRateIntoOneEnd", kEndAt300, kRateInto, -kRateIn, kRateIn},
        SEdgeSlabCase{"WithAWallHeatFluxIntoOneEnd", kEndAt300 + ", " + kHeatedWall, "", -kFullFluxHeat,
                      kFullFluxHeat},
        SEdgeSlabCase{"FromAWallAt300KToAirAt250KThroughAHeatTransferCoefficient",
                      SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " + kCooledEnd, "",
                      -kCopperExchangeHeat, kCopperExchangeHeat},
        SEdgeSlabCase{"FromAWallAt300KToAirAt250KThroughAContactResistanceAndAHeatTransferCoefficient",
                      SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " + kResistedEnd, "",
                      -kCopperResistedHeat, kCopperResistedHeat}),
    [](const testing::TestParamInfo<SEdgeSlabCase>& info) { return std::string(info.param.name); });

// A copper and an aluminium block, each 25 x 10 x 10 mm, end to end and
// whole inside the domain: the face where they meet does not reach the
// domain's sides, so its rim lies inside cells, and the cells there hold
// a piece of each block, or of one block beside the outside. With the
// ends at 300 K and 250 K and the sides adiabatic the heat flows through
// the blocks and the contact in series, q = dT / (L1/k1 + R + L2/k2) over
// the whole 10 x 10 mm face, without a resistance (the bodies merely
// touch) and with one. The contact face lies on a grid line or inside a
// row of cells.
//
// The cells round the rim hold a piece of each block and of the outside,
// or, where the contact lies a grid line's shift from their side, a sliver
// of one block: the rim keeps its contact with its own area.
struct SRimContactCase {
  const char* name;
  double start;       // the domain's low x: grid lines lie 2 mm apart from it
  int cells;
  double resistance;  // m^2 K/W, 0: no resistance condition
};

class BlocksInContactInsideTheDomain : public testing::TestWithParam<SRimContactCase> {};

TEST_P(BlocksInContactInsideTheDomain, ConductOverTheWholeContactFace) {
  const SRimContactCase& c = GetParam();
  constexpr double half = 0.025, kAluminium = 237.0;
  char domain[200];
  std::snprintf(domain, sizeof domain, R"("domain": {"min": [%g, -0.001, -0.001], "max": [%g, 0.011, 0.011]},
  "mesh": {"base_cells": [%d, 6, 6]},)",
                c.start, c.start + 0.002 * c.cells, c.cells);
  char contact[240] = "";
  if (c.resistance > 0.0)
    std::snprintf(contact, sizeof contact, R"(,
    {"name": "Contact", "type": "thermal_resistance", "faces": [{"at": [0.025, 0.005, 0.005], "body": "Left"}],
     "values": {"resistance": %g}})",
                  c.resistance);
  Project project({{"Left", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(half, 0.01, 0.01))},
                   {"Right", physicstest::Box(gp_Pnt(half, 0, 0), gp_Pnt(2 * half, 0.01, 0.01))}},
                  std::string(R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids_only": true, "initial": {"solid_temperature": 275.0},
  "solids": [{"body": "Left", "material": "Copper"}, {"body": "Right", "material": "Aluminum"}],
  )") + domain + R"(
  "conditions": [)" + SlabEnd("Hot end", "real_wall", 0.0, R"({"wall_temperature": 300.0})") + ", " +
                      SlabEnd("Cold end", "real_wall", 2 * half, R"({"wall_temperature": 250.0})") + contact + R"(
  ],
  "goals": [
    {"name": "Out at start", "type": "surface_heat_flow", "faces": [{"at": [0, 0.005, 0.005]}], "values": {"parameter": 6}},
    {"name": "Out at end", "type": "surface_heat_flow", "faces": [{"at": [0.05, 0.005, 0.005]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double heat = 50.0 / (half / kCopper + c.resistance + half / kAluminium) * kFullSection;
  EXPECT_NEAR(LastGoalValue(project, "Out at start"), -heat, 0.01 * heat);
  EXPECT_NEAR(LastGoalValue(project, "Out at end"), heat, 0.01 * heat);
}

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, BlocksInContactInsideTheDomain,
                         testing::Values(SRimContactCase{"TouchingOnAGridLine", -0.001, 26, 0.0},
                                         SRimContactCase{"TouchingInsideCells", -0.0015, 27, 0.0},
                                         SRimContactCase{"ThroughAResistanceOnAGridLine", -0.001, 26, 1e-4},
                                         SRimContactCase{"ThroughAResistanceInsideCells", -0.0015, 27, 1e-4}),
                         [](const testing::TestParamInfo<SRimContactCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A water channel 30 x 10 mm (a two-dimensional task, the domain's 8 mm
// deep) with a strip 10 x 1 mm resting on its floor across the whole depth,
// the inlet at a uniform velocity and the outlet at a fixed pressure: all
// the water that enters leaves, whether the strip is fused into the
// channel's body or is a body of its own touching the floor face to face.
void ExpectTheOutletToCarryTheInletsMass(bool fused) {
  const TopoDS_Shape channel = physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.031, 0.011, 0.007), 0.001);
  const TopoDS_Shape strip = physicstest::Box(gp_Pnt(0.011, 0.001, 0.001), gp_Pnt(0.021, 0.002, 0.007));
  const Bodies bodies =
      fused ? Bodies{{"Channel", BRepAlgoAPI_Fuse(channel, strip).Shape()}} : Bodies{{"Channel", channel}, {"Strip", strip}};
  Project project(bodies, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0.0, 0.0, 0.0], "max": [0.032, 0.012, 0.008]},
  "mesh": {"base_cells": [32, 12, 1]},
  "conditions": [
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": 0.001, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.031, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "goals": [
    {"name": "In", "type": "surface_mass_flow", "faces": [{"at": [0.001, 0.006, 0.004]}], "values": {"parameter": 3}},
    {"name": "Out", "type": "surface_mass_flow", "faces": [{"at": [0.031, 0.006, 0.004]}], "values": {"parameter": 3}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 4}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double in = LastGoalValue(project, "In"), out = LastGoalValue(project, "Out");
  constexpr double inflow = 998.2 * 0.001 * 0.01 * 0.008;
  EXPECT_NEAR(std::fabs(in), inflow, 0.005 * inflow);
  EXPECT_NEAR(std::fabs(out), std::fabs(in), 0.005 * std::fabs(in));
}

TEST(PhysicsAcceptance, AStripFusedIntoTheChannelsFloorLetsAllTheWaterThrough) {
  ExpectTheOutletToCarryTheInletsMass(true);
}

// The centre of the floor face's largest triangle lies on the strip: the
// floor once bounded no water, the row of cells below y = 1 mm beside the
// strip was fluid, the inlet took a tenth more water and the outlet passed
// about a third of it.
TEST(PhysicsAcceptance, AStripOfItsOwnOnTheChannelsFloorLetsAllTheWaterThrough) {
  ExpectTheOutletToCarryTheInletsMass(false);
}

}  // namespace
