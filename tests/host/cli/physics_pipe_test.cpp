// Laminar flow of water through a round pipe (R = 10 mm, mean 1 mm/s, Re 20
// on the diameter) on 10 cells across the diameter, a grid line on the
// axis: past the entrance the pressure falls by Hagen-Poiseuille,
// dp/dz = 8 mu U / R^2, and the axis carries twice the mean velocity. The
// wall crosses the grid at every slant, so the cut cells beside it have
// their centres offset across their faces; the two-point viscous flux
// alone made the wall slip (dp/dz 4.5 % low, the axis velocity 2.6 % low on
// this grid, falling at first order only).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics_cases.h"

namespace {

using physicstest::Project;

constexpr double kR = 0.010, kU = 1e-3, kMu = 1.0012417e-3;  // water at 293.2 K
constexpr int kN = 10;                                        // cells across the diameter

std::string PipeProject() {
  const double h = 2 * kR / kN, half = kR + h;
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "fluid": "Water", "flow": "laminar",
  "domain": {"min": [%.9g, %.9g, 0.0025], "max": [%.9g, %.9g, 0.1075]},
  "mesh": {"base_cells": [%d, %d, 42], "tessellation_tolerance": 1e-6},
  "conditions": [
    {"name": "Inlet", "type": "inlet_volume_flow", "faces": [{"at": [0.0, 0.0, 0.005]}],
     "values": {"volume_flow": %.12g, "temperature": 293.2}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.0, 0.0, 0.105]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "goals": [
    {"name": "Inlet pressure", "type": "surface_average", "faces": [{"at": [0.0, 0.0, 0.005]}],
     "values": {"parameter": 0}}
  ],
  "calculation": {"max_iterations": 160, "max_travels": 1000, "goal_criteria": {"Inlet pressure": 1e-12}}})",
                -half, -half, half, half, kN + 2, kN + 2, kU * M_PI * kR * kR);
  return json;
}

physicstest::Bodies PipeBodies() {
  const TopoDS_Shape block = physicstest::Box(gp_Pnt(-0.012, -0.012, 0.003), gp_Pnt(0.012, 0.012, 0.107));
  const TopoDS_Shape bore = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0.005), gp_Dir(0, 0, 1)), kR, 0.1).Shape();
  return {{"Pipe", BRepAlgoAPI_Cut(block, bore).Shape()}};
}

// The least-squares slope of the pressure on the axis from z = 45 to 85 mm,
// past the entrance (some 25 mm).
double PressureGradient(const Project& project) {
  std::vector<std::array<double, 3>> points;
  for (int k = 0; k <= 8; ++k) points.push_back({0.0, 0.0, 0.045 + 0.005 * k});
  const std::vector<double> p = project.Probe(points, "Pressure");
  if (p.size() != points.size()) return NAN;
  double zm = 0, pm = 0;
  for (size_t k = 0; k < p.size(); ++k) zm += points[k][2] / p.size(), pm += p[k] / p.size();
  double num = 0, den = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    num += (points[k][2] - zm) * (p[k] - pm);
    den += (points[k][2] - zm) * (points[k][2] - zm);
  }
  return -num / den;
}

// The mean of the four cells round the axis at z = 63.75 mm, their own
// values, carried to the axis by the parabola (they lie at r = h / sqrt 2).
double AxisVelocity(const Project& project) {
  const double h = 2 * kR / kN;
  char box[160];
  std::snprintf(box, sizeof box, "%.9g,%.9g,%.9g,%.9g,0.0625,0.065", -h, h, -h, h);
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", (project.Folder() / "model.fld").string(),
                             "--box", box, "--param", "Z-velocity", "--json"});
  const auto out = nlohmann::json::parse(run.out, nullptr, false);
  if (run.code != 0 || out.is_discarded() || out["count"] != 4) return NAN;
  return out["params"]["Z-velocity"]["mean"].get<double>() / (1.0 - 0.5 * h * h / (kR * kR));
}

TEST(PhysicsAcceptance, ALaminarPipeLosesThePressureOfHagenPoiseuille) {
  Project project(PipeBodies(), PipeProject());
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double exact = 8.0 * kMu * kU / (kR * kR);
  EXPECT_NEAR(PressureGradient(project), exact, 0.025 * exact);
  EXPECT_NEAR(AxisVelocity(project), 2.0 * kU, 0.02 * 2.0 * kU);
}

}  // namespace
