// A fully developed inflow in a two-dimensional task: the plane channel
// of the bundled duct's section (h = 10 mm between walls on grid lines,
// 20 cells across, 30 mm long), water entering with "developed_profile"
// at a mean U. A two-dimensional channel is a plane one: the inflow is
// plane Poiseuille flow, u = 6 U y (h - y) / h^2, from the inlet on (the
// round duct of the faces' area entered flatter: at ten cells across,
// 0.36 U to 1.41 U in the second column of cells, where the parabola
// reads 0.285 U to 1.485 U).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics_cases.h"

namespace {

using physicstest::Project;

constexpr double U = 1e-4, h = 0.01, depth = 0.009;
constexpr int n = 20;

// The X-velocity of the cell around (x, y), its own value: the mean over a
// box inside it. The cell is dx by dy in the plane.
double CellVelocity(const Project& project, double x, double y, double dx, double dy) {
  char box[160];
  std::snprintf(box, sizeof box, "%.9g,%.9g,%.9g,%.9g,0.001,0.007", x - 0.25 * dx, x + 0.25 * dx, y - 0.25 * dy,
                y + 0.25 * dy);
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", (project.Folder() / "model.fld").string(),
                             "--box", box, "--param", "X-velocity", "--json"});
  if (run.code != 0) return NAN;
  const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
  if (out.is_discarded() || out["count"] != 1) return NAN;
  return out["params"]["X-velocity"]["mean"].get<double>();
}

TEST(DevelopedProfile, APlaneChannelEntersWithThePlaneParabola) {
  const double d = h / n;
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0.0, %.17g, -0.0005], "max": [0.032, %.17g, 0.0085]},
  "mesh": {"base_cells": [32, %d, 1]},
  "conditions": [
    {"name": "Walls", "type": "real_wall", "faces": [{"at": [0.015, 0.001, 0.004]}, {"at": [0.015, 0.011, 0.004]}]},
    {"name": "Inlet", "type": "inlet_volume_flow", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"volume_flow": %.17g, "temperature": 293.2, "developed_profile": 1}},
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
  // The inlet's faces take the parabola at their centres: the two beside
  // the axis the most, 1.5 U (1 - 1/n^2). (The round duct of the faces'
  // area, flatter, gave 6 % less.)
  const hosttest::SRun inlet = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate",
                                                      project.Folder().string(), "--face", "0.001,0.006,0.004", "--json"});
  ASSERT_EQ(inlet.code, 0) << inlet.out << inlet.err;
  double largest = NAN, density = NAN;
  const nlohmann::json items = nlohmann::json::parse(inlet.out);
  for (const nlohmann::json& item : items["items"]) {
    if (item["name"] == "Mass flux") largest = item["max"].get<double>();
    if (item["name"] == "Density") density = item["value"].get<double>();
  }
  const double peak = 1.5 * U * (1.0 - 1.0 / (n * n));
  EXPECT_NEAR(largest / density, peak, 0.01 * peak);
  // The cells past the inlet's own row (whose rim cells take the opening
  // on the wall beside it too) read the parabola across the channel.
  for (int j = 0; j < n; ++j) {
    const double y = (j + 0.5) * d;
    const double exact = 6.0 * U * y * (h - y) / (h * h);
    EXPECT_NEAR(CellVelocity(project, 0.0025, 0.001 + y, 0.001, d), exact, 0.01 * 1.5 * U) << "y = " << y;
  }
}

}  // namespace
