// Heat conducted across water at rest between two coaxial cylinders (a
// two-dimensional task, R1 = 10 mm, R2 = 20 mm, the inner wall 1 K above
// the outer, no gravity) on 10 cells across the gap: the temperature
// follows T1 - dT ln(r / R1) / ln(R2 / R1), and the heat flow per depth L is
// 2 pi lambda L dT / ln(R2 / R1). Both walls cross the grid at every slant,
// so the cut cells beside them have their centres offset across their
// faces; the two-point difference of the heat flux alone made the walls
// act as if they lay further apart: 1.4 % less heat on this grid, falling
// at first order only.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::Project;

constexpr double kR1 = 0.010, kR2 = 0.020, kDepth = 0.006, kWall = 0.002;
constexpr double kTaskDepth = 0.011;  // the domain's extent along z
constexpr double kT1 = 303.65, kT2 = 302.65;
// Water at the mean temperature 303.15 K as the database's tables give it
// (a third of the way from 293.15 to 323.15 K): lambda = mu cp / Pr, whose
// mean over the gap's range is its value at the mean temperature.
constexpr double kLambda = (1.002e-3 - 0.455e-3 / 3) * (4182.0 - 1.0 / 3) / (7.0 - 3.45 / 3);

physicstest::Bodies AnnulusBodies() {
  const gp_Ax2 axis(gp_Pnt(0, 0, kWall), gp_Dir(0, 0, 1));
  const double out = kR2 + kWall;
  const TopoDS_Shape housing =
      BRepAlgoAPI_Cut(physicstest::Box(gp_Pnt(-out, -out, 0), gp_Pnt(out, out, kDepth + 2 * kWall)),
                      BRepPrimAPI_MakeCylinder(axis, kR2, kDepth).Shape())
          .Shape();
  return {{"Housing", housing}, {"Rod", BRepPrimAPI_MakeCylinder(axis, kR1, kDepth).Shape()}};
}

// 45 cells over 45 mm, 10 across the gap, the grid shifted by a quarter
// cell so that no grid line touches a cylinder. The heat flows are per the
// task's depth, the domain's along z.
std::string AnnulusProject() {
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "initial": {"temperature": %.9g},
  "domain": {"min": [-0.02225, -0.02225, -0.0005], "max": [0.02275, 0.02275, 0.0105]},
  "mesh": {"base_cells": [45, 45, 1], "tessellation_tolerance": 1e-6},
  "conditions": [
    {"name": "Rod", "type": "real_wall", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"wall_temperature": %.9g}},
    {"name": "Housing", "type": "real_wall", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"wall_temperature": %.9g}}
  ],
  "goals": [
    {"name": "Rod heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"parameter": 6}},
    {"name": "Housing heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 300, "max_travels": 1000, "goal_criteria": {"Rod heat": 1e-9, "Housing heat": 1e-9}}})",
                0.5 * (kT1 + kT2), kR1, kT1, kR2, kT2, kR1, kR2);
  return json;
}

double ExactTemperature(double r) { return kT1 - (kT1 - kT2) * std::log(r / kR1) / std::log(kR2 / kR1); }

TEST(PhysicsAcceptance, HeatCrossesStillWaterBetweenCoaxialCylindersByTheLogarithmicLaw) {
  Project project(AnnulusBodies(), AnnulusProject());
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double exact = 2.0 * std::numbers::pi * kLambda * kTaskDepth * (kT1 - kT2) / std::log(kR2 / kR1);
  const double in = physicstest::LastGoalValue(project, "Rod heat");
  const double out = physicstest::LastGoalValue(project, "Housing heat");
  EXPECT_NEAR(in, exact, 0.006 * exact);
  EXPECT_NEAR(out, -in, 0.002 * exact);
  // The temperature at the centres of the whole bricks of an eighth of the
  // gap, 1.5 mm and more from the walls, where the probe's value is the
  // cells' own interpolated: the cut cells' faces bend the profile, which
  // the two-point flux alone left up to 1.1 % of dT off.
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j <= i; ++j) {
      const double x = 0.00025 + 0.001 * i, y = 0.00025 + 0.001 * j, r = std::hypot(x, y);
      if (r > kR1 + 0.0015 && r < kR2 - 0.0015) points.push_back({x, y, 0.005});
    }
  const std::vector<double> T = project.Probe(points, "Temperature");
  ASSERT_EQ(T.size(), points.size());
  double worst = 0.0;
  for (size_t k = 0; k < T.size(); ++k) {
    const double r = std::hypot(points[k][0], points[k][1]);
    worst = std::fmax(worst, std::fabs(T[k] - ExactTemperature(r)));
  }
  EXPECT_LT(worst, 0.005 * (kT1 - kT2));
}

}  // namespace
