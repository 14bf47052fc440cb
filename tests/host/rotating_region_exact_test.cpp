// Rotating regions on cases with known answers: still water stays still
// when a region without blades turns in it, and an inner cylinder inside a
// rotating region drives the circular Couette flow across the region's
// surface, with the torque of the exact solution.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::Project;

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

// A closed tank of water at rest (60 x 60 x 40 mm) with a cylindrical
// rotating region (radius 18 mm) about z that holds nothing: turning the
// frame must not stir the water. In the tank's frame the velocities stay
// at zero inside and outside the region, and the water exerts no torque on
// the tank's side walls.
TEST(RotatingRegionExact, StillWaterStaysAtRestAroundARegionWithoutBlades) {
  constexpr double kOmega = 2.0, kRim = kOmega * 0.018;
  const TopoDS_Shape tank = physicstest::Vessel(gp_Pnt(-0.03, -0.03, 0.0), gp_Pnt(0.03, 0.03, 0.04), 0.002);
  const TopoDS_Shape region =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0.008), gp_Dir(0, 0, 1)), 0.018, 0.024).Shape();
  Project project({{"Tank", tank}, {"Region", region}},
                  R"({"version": 1, "model": "model.step", "fluid": "Water", "flow": "laminar",
  "mesh": {"base_cells": [16, 16, 11]},
  "rotating_regions": [{"body": "Region", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 2.0}],
  "goals": [
    {"name": "Torque", "type": "surface_torque_z", "values": {"parameter": 23},
     "faces": [{"at": [0.03, 0, 0.02], "body": "Tank"}, {"at": [-0.03, 0, 0.02], "body": "Tank"},
               {"at": [0, 0.03, 0.02], "body": "Tank"}, {"at": [0, -0.03, 0.02], "body": "Tank"}]}
  ],
  "calculation": {"max_iterations": 60, "max_travels": 1000, "goal_criteria": {"Torque": 1e-12}}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err << project.Log();

  std::vector<std::array<double, 3>> points;
  for (double r : {0.006, 0.012, 0.016, 0.021, 0.026})
    for (double z : {0.012, 0.02, 0.028}) {
      points.push_back({r, 0.0, z});
      points.push_back({0.0, -r, z});
    }
  for (const char* v : {"X-velocity", "Y-velocity", "Z-velocity"}) {
    const std::vector<double> u = project.Probe(points, v);
    ASSERT_EQ(u.size(), points.size()) << v;
    for (size_t i = 0; i < u.size(); ++i)
      EXPECT_LT(std::fabs(u[i]), 1e-3 * kRim)
          << v << " at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2];
  }
  // The rim's shear on the side walls of a stirred tank of this size would
  // be about mu omega R / gap times their area and lever, some 1e-8 N m.
  EXPECT_LT(std::fabs(LastGoalValue(project, "Torque")), 1e-10);
}

// Circular Couette flow as a two-dimensional task, as in the moving-wall
// acceptance test (R1 = 10 mm, omega = 0.1 rad/s, R2 = 20 mm, water,
// Re = 10), but with the inner cylinder at rest inside a rotating region
// of radius 15 mm: the region's walls turn with it, and the flow crosses
// the region's surface in the middle of the gap. v(r) = A r + B / r in the
// tank's frame, and the torque on the inner cylinder is
// -4 pi mu L omega R1^2 R2^2 / (R2^2 - R1^2).
TEST(RotatingRegionExact, AnInnerCylinderTurningWithItsRegionDrivesCircularCouetteFlow) {
  constexpr double R1 = 0.01, R2 = 0.02, omega = 0.1, depth = 0.006, t = 0.002, mu = 1.002e-3;
  const gp_Ax2 axis(gp_Pnt(0, 0, t), gp_Dir(0, 0, 1));
  const TopoDS_Shape housing =
      BRepAlgoAPI_Cut(physicstest::Box(gp_Pnt(-R2 - t, -R2 - t, 0), gp_Pnt(R2 + t, R2 + t, depth + 2 * t)),
                      BRepPrimAPI_MakeCylinder(axis, R2, depth).Shape())
          .Shape();
  const TopoDS_Shape region = BRepPrimAPI_MakeCylinder(axis, 0.015, depth).Shape();
  const TopoDS_Shape rotor = BRepPrimAPI_MakeCylinder(axis, R1, depth).Shape();
  Project project({{"Housing", housing}, {"Region", region}, {"Rotor", rotor}},
                  R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [-0.0225, -0.0225, -0.0005], "max": [0.0225, 0.0225, 0.0105]},
  "mesh": {"base_cells": [45, 45, 1]},
  "rotating_regions": [{"body": "Region", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 0.1}],
  "goals": [
    {"name": "Torque", "type": "surface_torque_z", "values": {"parameter": 23},
     "faces": [{"at": [0.01, 0, 0.005], "body": "Rotor"}]}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})");
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err << project.Log();

  const double A = -omega * R1 * R1 / (R2 * R2 - R1 * R1), B = omega * R1 * R1 * R2 * R2 / (R2 * R2 - R1 * R1);
  std::vector<std::array<double, 3>> along_x, along_y;
  std::vector<double> radii;
  for (int i = 0; i < 10; ++i) {
    const double r = R1 + (i + 0.5) * 0.001;
    radii.push_back(r);
    along_x.push_back({r, 0.0, 0.005});
    along_y.push_back({0.0, r, 0.005});
  }
  const std::vector<double> vx = project.Probe(along_x, "Y-velocity");
  const std::vector<double> vy = project.Probe(along_y, "X-velocity");
  ASSERT_EQ(vx.size(), radii.size());
  ASSERT_EQ(vy.size(), radii.size());
  for (size_t i = 0; i < radii.size(); ++i) {
    const double exact = A * radii[i] + B / radii[i];
    const double tolerance = 0.02 * omega * R1;
    EXPECT_NEAR(vx[i], exact, tolerance) << "r = " << radii[i] << " along x";
    EXPECT_NEAR(-vy[i], exact, tolerance) << "r = " << radii[i] << " along y";
  }
  const double torque = -4.0 * std::numbers::pi * mu * depth * omega * R1 * R1 * R2 * R2 / (R2 * R2 - R1 * R1);
  EXPECT_NEAR(LastGoalValue(project, "Torque"), torque, 0.02 * std::fabs(torque));
}

}  // namespace
