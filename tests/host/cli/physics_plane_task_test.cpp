// Two-dimensional tasks ("plane"): each cell spans the domain's depth
// along the flat axis.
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

// The item named `name` of `tevlor integrate --json`'s total.
nlohmann::json Item(const nlohmann::json& out, const std::string& name) {
  for (const nlohmann::json& item : out["items"])
    if (item["name"] == name) return item;
  return {};
}

// A fully developed inflow in a two-dimensional task: a plane channel h =
// 10 mm high, ten cells across, 30 mm long, water entering with
// "developed_profile" at a mean speed U. The channel of a two-dimensional
// task is a plane one: the inlet's faces take plane Poiseuille flow, u = 6
// U y (h - y) / h^2, at their centres, those at the rim (which stand for
// the inlet and the wall beside it) at the centre of their inlet part, so
// the inlet passes U h times the depth (1 + 1 / (2 n^2), the parabola read
// at n face centres), and the cells behind the inlet's own column carry
// the parabola (0.285 U beside the walls, 1.485 U beside the centre plane
// with the walls on grid lines). The inlet's rim faces entered at the
// centre of the whole tilted face, 0.15 U where the parabola reads 0.285
// U: the inlet passed 2.3 % too little and the second column read 0.23 U
// beside the walls.
struct SChannelCase {
  const char* name;
  double shift;  // of the grid across the channel, in cells: 0.5 puts the walls at cell centres
};

class PlaneChannel : public testing::TestWithParam<SChannelCase> {};

// The X-velocity of the cell around (x, y), its own value: the mean over a
// box inside it (d by d in the plane).
double CellVelocity(const Project& project, double x, double y, double d) {
  char box[160];
  std::snprintf(box, sizeof box, "%.9g,%.9g,%.9g,%.9g,0.001,0.007", x - 0.25 * d, x + 0.25 * d, y - 0.25 * d,
                y + 0.25 * d);
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", (project.Folder() / "model.fld").string(),
                             "--box", box, "--param", "X-velocity", "--json"});
  if (run.code != 0) return NAN;
  const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
  if (out.is_discarded() || out["count"] != 1) return NAN;
  return out["params"]["X-velocity"]["mean"].get<double>();
}

TEST_P(PlaneChannel, TheDevelopedInflowIsThePlaneParabola) {
  constexpr double U = 1e-4, h = 0.01, depth = 0.009, d = 0.001, rho = 998.183;
  constexpr int n = 10;
  const double lo = 0.001 - d * (1.0 + GetParam().shift);
  const int cells = GetParam().shift > 0.0 ? n + 3 : n + 2;
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [0.0, %.17g, -0.0005], "max": [0.032, %.17g, 0.0085]},
  "mesh": {"base_cells": [32, %d, 1]},
  "conditions": [
    {"name": "Walls", "type": "real_wall", "faces": [{"at": [0.015, 0.001, 0.004]}, {"at": [0.015, 0.011, 0.004]}]},
    {"name": "Inlet", "type": "inlet_velocity", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"velocity": %.17g, "temperature": 293.2, "developed_profile": 1}},
    {"name": "Outlet", "type": "outlet_environment_pressure", "faces": [{"at": [0.031, 0.006, 0.004]}],
     "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 4}})",
                lo, lo + cells * d, cells, U);
  Project project({{"Duct", physicstest::Vessel(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.031, 0.011, 0.007), 0.001)}},
                  json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const hosttest::SRun inlet = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate",
                                                      project.Folder().string(), "--face", "0.001,0.006,0.004", "--json"});
  ASSERT_EQ(inlet.code, 0) << inlet.out << inlet.err;
  const nlohmann::json flow = Item(nlohmann::json::parse(inlet.out), "Mass Flow Rate");
  ASSERT_FALSE(flow.is_null()) << inlet.out;
  const double mean = rho * U * h * depth;
  EXPECT_NEAR(flow["value"].get<double>(), mean, 0.01 * mean);
  // Across the channel in the cells of the second column and half way
  // along (the cells centred on the walls left out).
  for (double x : {0.0025, 0.0155}) {
    for (int j = 0; j < cells; ++j) {
      const double y = lo + (j + 0.5) * d - 0.001;
      if (y < 0.25 * d || y > h - 0.25 * d) continue;
      const double exact = 6.0 * U * y * (h - y) / (h * h);
      EXPECT_NEAR(CellVelocity(project, x, 0.001 + y, d), exact, 0.01 * 1.5 * U) << "x = " << x << ", y = " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, PlaneChannel,
                         testing::Values(SChannelCase{"WallsOnGridLines", 0.0}, SChannelCase{"WallsAtCellCentres", 0.5}),
                         [](const testing::TestParamInfo<SChannelCase>& info) { return std::string(info.param.name); });

}  // namespace
