// Rotating regions on cases with known answers: still water stays still
// when a region without blades turns in it, and an inner cylinder inside a
// rotating region drives the circular Couette flow across the region's
// surface, with the torque of the exact solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "physics_cases.h"

namespace {

using physicstest::LastGoalValue;
using physicstest::Project;

// A closed tank of water at rest (60 x 60 x 40 mm) with a cylindrical
// rotating region (radius 18 mm) about z that holds nothing: turning the
// frame must not stir the water. Run for `iterations`; the velocities in
// the tank's frame and the pressures at points inside and outside the
// region, and the torque of the water on the tank's side walls.
struct SStillWater {
  static constexpr double kOmega = 2.0, kRadius = 0.018, kRim = kOmega * kRadius;
  double speed = 0.0;     // the largest velocity component
  double pressure = 0.0;  // the largest pressure difference
  double torque = NAN;
};

SStillWater RunStillWater(int iterations) {
  const TopoDS_Shape tank = physicstest::Vessel(gp_Pnt(-0.03, -0.03, 0.0), gp_Pnt(0.03, 0.03, 0.04), 0.002);
  const TopoDS_Shape region =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0.008), gp_Dir(0, 0, 1)), SStillWater::kRadius, 0.024).Shape();
  Project project({{"Tank", tank}, {"Region", region}},
                  R"({"version": 1, "model": "model.step", "fluid": "Water", "flow": "laminar",
  "mesh": {"base_cells": [16, 16, 11]},
  "rotating_regions": [{"body": "Region", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 2.0}],
  "goals": [
    {"name": "Torque", "type": "surface_torque_z", "values": {"parameter": 23},
     "faces": [{"at": [0.03, 0, 0.02], "body": "Tank"}, {"at": [-0.03, 0, 0.02], "body": "Tank"},
               {"at": [0, 0.03, 0.02], "body": "Tank"}, {"at": [0, -0.03, 0.02], "body": "Tank"}]}
  ],
  "calculation": {"max_iterations": )" + std::to_string(iterations) +
                      R"(, "max_travels": 1000, "goal_criteria": {"Torque": 1e-12}}})");
  SStillWater result;
  EXPECT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  EXPECT_EQ(run.code, 0) << run.out << run.err << project.Log();
  if (run.code != 0) return result;
  std::vector<std::array<double, 3>> points;
  for (double r : {0.002, 0.006, 0.012, 0.016, 0.021, 0.026})
    for (double z : {0.012, 0.02, 0.028}) {
      points.push_back({r, 0.0, z});
      points.push_back({0.0, -r, z});
    }
  for (const char* v : {"X-velocity", "Y-velocity", "Z-velocity"}) {
    const std::vector<double> u = project.Probe(points, v);
    EXPECT_EQ(u.size(), points.size()) << v;
    for (double x : u) result.speed = std::max(result.speed, std::isnan(x) ? INFINITY : std::fabs(x));
  }
  const std::vector<double> p = project.Probe(points, "Pressure");
  EXPECT_EQ(p.size(), points.size());
  if (!p.empty()) result.pressure = *std::max_element(p.begin(), p.end()) - *std::min_element(p.begin(), p.end());
  result.torque = LastGoalValue(project, "Torque");
  return result;
}

// The frame's terms balance in water at rest: its pressure stays level
// (a push of 2 rho omega^2 r outwards, which the frame's Coriolis term
// gave when the momentum rows' own was not taken off, raised it by some
// 1.3 Pa from the axis to the rim), and the water starts at rest in the
// tank's frame (started turning with the region, it kept some 40 % of the
// rim speed after these iterations). Without gravity the exact pressure
// of water at rest is uniform, and so it stays (some 1e-10 Pa); the bound
// of 0.15 of the rim's rise tells the faults above (2 and more times the
// rise) from a drift of a few hundredths of the rim speed, which raised
// the difference to 0.03 to 0.07 Pa.
TEST(RotatingRegionExact, StillWaterAroundARegionWithoutBladesKeepsALevelPressure) {
  const SStillWater still = RunStillWater(60);
  constexpr double kRise = 998.2 * SStillWater::kRim * SStillWater::kRim / 2.0;  // rho omega^2 R^2 / 2
  EXPECT_LT(still.pressure, 0.15 * kRise);
  EXPECT_LT(still.speed, 0.3 * SStillWater::kRim);
}

// The same water must stay at rest: velocities of a thousandth of the rim
// speed and no torque on the walls. Water at rest in the tank's frame is an
// exact steady state of the rows: the frame field's terms give back what
// the rows take of the frame momentum (its convection, its viscous terms,
// half their Coriolis term), so that the frame terms left are those of the
// absolute momentum, which vanish for it in every cell, the cut cells
// beside the ring too; and no water crosses a ring piece, whose flux is
// that of the absolute momentum. It reads some 1e-14 m/s and 1e-20 N m.
// (Without them the water drifted at 0.03 of the rim speed, turning
// backwards inside the region and forwards outside it, with a torque of
// 1.4e-8 N m: the face numerics do not convect or diffuse the rigid frame
// field exactly in the cut cells.)
TEST(RotatingRegionExact, StillWaterAroundARegionWithoutBladesStaysAtRest) {
  const SStillWater still = RunStillWater(60);
  EXPECT_LT(still.speed, 1e-3 * SStillWater::kRim);
  // The rim's shear on the side walls of a stirred tank of this size would
  // be about mu omega R / gap times their area and lever, some 1e-8 N m.
  EXPECT_LT(std::fabs(still.torque), 1e-10);
}

// Circular Couette flow as a two-dimensional task, as in the moving-wall
// acceptance test (R1 = 10 mm, omega = 0.1 rad/s, R2 = 20 mm, water,
// Re = 10), but with the inner cylinder at rest inside a rotating region
// of radius 15 mm: the region's walls turn with it, and the flow crosses
// the region's surface in the middle of the gap. v(r) = A r + B / r in the
// tank's frame, and the torque on the inner cylinder is
// -4 pi mu L omega R1^2 R2^2 / (R2^2 - R1^2). A two-dimensional task
// takes its faces through the whole depth of the domain, so L is the
// domain's depth (11 mm, the rotor's face reads 2 pi R1 L of area), not
// the bodies' 6 mm. The gap's viscous time is some 100 s: the goals' window
// spans 10 travels, so that the run ends on the steady flow (with a window
// of 2 it ended after 109 steps with the water still spinning up, the
// profile up to 1.9 % of the rim speed short mid-gap; steady it is within
// about 1 %).
struct SCouette {
  static constexpr double R1 = 0.01, R2 = 0.02, omega = 0.1, depth = 0.006, mu = 1.002e-3;
  static constexpr double slab = 0.011;  // the domain's depth, z from -0.5 to 10.5 mm
  double error = INFINITY;  // the largest |v - exact| over the cell centres across the gap
  int missing = 0;          // cell centres where the probe answered none
  double torque = NAN;
  static double Torque() { return -4.0 * std::numbers::pi * mu * slab * omega * R1 * R1 * R2 * R2 / (R2 * R2 - R1 * R1); }
};

// The analysis interval of a Couette run, in iterations: a travel of the
// closed domain takes 2 iterations per cell across it.
constexpr double kCouetteIterations = 400.0;

// `cells` across the domain, 1 mm each at 45.
SCouette RunCouette(int cells = 45, int max_iterations = 1000) {
  constexpr double R1 = SCouette::R1, R2 = SCouette::R2, omega = SCouette::omega, t = 0.002;
  const gp_Ax2 axis(gp_Pnt(0, 0, t), gp_Dir(0, 0, 1));
  const TopoDS_Shape housing =
      BRepAlgoAPI_Cut(physicstest::Box(gp_Pnt(-R2 - t, -R2 - t, 0), gp_Pnt(R2 + t, R2 + t, SCouette::depth + 2 * t)),
                      BRepPrimAPI_MakeCylinder(axis, R2, SCouette::depth).Shape())
          .Shape();
  const TopoDS_Shape region = BRepPrimAPI_MakeCylinder(axis, 0.015, SCouette::depth).Shape();
  const TopoDS_Shape rotor = BRepPrimAPI_MakeCylinder(axis, R1, SCouette::depth).Shape();
  Project project({{"Housing", housing}, {"Region", region}, {"Rotor", rotor}},
                  R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [-0.0225, -0.0225, -0.0005], "max": [0.0225, 0.0225, 0.0105]},
  "mesh": {"base_cells": [)" + std::to_string(cells) + ", " + std::to_string(cells) + R"(, 1]},
  "rotating_regions": [{"body": "Region", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 0.1}],
  "goals": [
    {"name": "Torque", "type": "surface_torque_z", "values": {"parameter": 23},
     "faces": [{"at": [0.01, 0, 0.005], "body": "Rotor"}]}
  ],
  "calculation": {"max_iterations": )" + std::to_string(max_iterations) +
                      R"(, "max_travels": 20, "analysis_interval": )" +
                      std::to_string(kCouetteIterations / (2.0 * cells)) + R"(}})");
  SCouette result;
  EXPECT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  EXPECT_EQ(run.code, 0) << run.out << run.err << project.Log();
  if (run.code != 0) return result;
  const physicstest::SGapProfile g = physicstest::CouetteGapProfile(project, R1, R2, omega);
  EXPECT_FALSE(g.along_x.empty());
  if (g.along_x.empty()) return result;
  result.error = 0.0;
  for (size_t i = 0; i < g.radii.size(); ++i)
    for (double v : {g.along_x[i], g.along_y[i]}) {
      if (std::isnan(v))
        ++result.missing;
      else
        result.error = std::max(result.error, std::fabs(v - g.exact[i]));
    }
  result.torque = LastGoalValue(project, "Torque");
  return result;
}

// The shear crosses the region's surface: the tank's water turns with the
// inner cylinder as the exact profile says, within 5 % of the rim speed.
// (Across a ring without through-flow the surface was a wall at rest in
// each side's frame: the region's water turned rigidly and the profile
// missed by some 40 %.)
TEST(RotatingRegionExact, AnInnerCylinderTurningWithItsRegionDrivesCircularCouetteFlow) {
  const SCouette couette = RunCouette();
  EXPECT_LT(couette.error, 0.05 * SCouette::omega * SCouette::R1);
  EXPECT_LE(couette.missing, 4);
  EXPECT_LT(couette.torque, 0.0);
}

// The same flow within 2 % of the rim speed, and the torque goal settled
// near the exact value. The shear across the ring acts towards the mean of
// both sides, with the frame's velocity taken off at the face: towards the
// upstream side's mean, picked by the sign of small mass flows, the shear
// fell on one side's cells or the other's turn by turn, the torque swung
// by some 20 % from step to step and the profile missed by 4 %. The rotor
// turns with the region, so its shear is taken from the velocity relative
// to the frame (a wall at rest there).
TEST(RotatingRegionExact, AnInnerCylinderTurningWithItsRegionMatchesCircularCouetteFlowClosely) {
  const SCouette couette = RunCouette();
  EXPECT_LT(couette.error, 0.02 * SCouette::omega * SCouette::R1);
  EXPECT_NEAR(couette.torque, SCouette::Torque(), 0.1 * std::fabs(SCouette::Torque()));
}

// The torque within 2 %: it settles 1.7 % low. The rotor is at rest in
// the frame, its shear is read from the velocity relative to the frame;
// the a-faces' diffusion of the frame field, which the frame field's terms
// take back, is closed by its exact flux through the rotor's faces, so
// that water turning with the frame beside a wall feels no force from it.
// (Taken back without that flux it left a force on the rotor's cells and
// the torque fell 36 % short; with the rows' own frame terms it settled
// 2.3 % low.)
TEST(RotatingRegionExact, TheTorqueOfAnInnerCylinderTurningWithItsRegionIsExactWithinTwoPercent) {
  const SCouette couette = RunCouette();
  EXPECT_NEAR(couette.torque, SCouette::Torque(), 0.02 * std::fabs(SCouette::Torque()));
}

// Refined to 0.5 mm cells, the cut cells beside the region's surface have
// centres close to it. The shear across the
// surface is the jump between the sides over the distance between their
// centres; taken over twice the own cell's distance, it grew without bound
// on those cells, the flow ran 6.7 % of the rim speed ahead at the
// region's edge and the torque settled 7 % low. Now the profile is within
// 3 % of the rim speed and the torque within 2 % (a run of some 30 s: 400
// iterations, short of the automatic criterion's thousandth of the torque).
TEST(RotatingRegionExact, CircularCouetteFlowAcrossTheRegionHoldsOnHalfMillimetreCells) {
  const SCouette couette = RunCouette(90, static_cast<int>(kCouetteIterations));
  EXPECT_LT(couette.error, 0.04 * SCouette::omega * SCouette::R1);
  EXPECT_NEAR(couette.torque, SCouette::Torque(), 0.03 * std::fabs(SCouette::Torque()));
}

}  // namespace
