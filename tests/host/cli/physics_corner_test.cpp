// Heat conduction through air at rest in the closed square box of the
// heated-box cases (L = 50 mm, 10 mm deep, a two-dimensional task without
// gravity): the left wall 0.5 K above and the right wall 0.5 K below the
// initial temperature, the top and the bottom adiabatic. The steady field
// is linear across the box and level along it, in every cell up to the
// corners where a heated wall meets an adiabatic one, and the wall-side
// cells' temperatures give the walls' heat flow alike along each wall.
// The domain's depth is the cavity's. The cells' own values are read with
// `tevlor cells --box`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "physics_cases.h"

namespace {

using physicstest::Project;

constexpr double kL = 0.05, kX0 = 0.005, kHot = 293.7, kCold = 292.7;

struct SCornerCase {
  const char* name;
  int n;         // cells across the cavity
  double shift;  // of the walls from the grid lines, in cells
};

void PrintTo(const SCornerCase& c, std::ostream* os) { *os << c.name; }

std::string CornerBox(const SCornerCase& c) {
  const double h = kL / c.n, lo = kX0 - (2.0 - c.shift) * h;
  const int cells = c.n + 4 - (c.shift != 0.0 ? 1 : 0);
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Air",
  "flow": "laminar", "initial": {"temperature": 293.2},
  "domain": {"min": [%.9g, %.9g, 0.001], "max": [%.9g, %.9g, 0.011]},
  "mesh": {"base_cells": [%d, %d, 1]},
  "conditions": [
    {"name": "Hot wall", "type": "real_wall", "faces": [{"at": [%.9g, 0.03, 0.006]}],
     "values": {"wall_temperature": %.9g}},
    {"name": "Cold wall", "type": "real_wall", "faces": [{"at": [%.9g, 0.03, 0.006]}],
     "values": {"wall_temperature": %.9g}}
  ],
  "goals": [
    {"name": "Hot wall heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, 0.03, 0.006]}],
     "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 600, "max_travels": 40, "analysis_interval": 2}})",
                lo, lo, lo + cells * h, lo + cells * h, cells, cells, kX0, kHot, kX0 + kL, kCold, kX0);
  return json;
}

// The fluid cells whose brick centres lie in the box [x0, x1] x [y0, y1]:
// their count and the range of their temperatures (count 0 when none).
struct SCells {
  int count = 0;
  double min = NAN, max = NAN;
};

SCells ReadCells(const Project& project, double x0, double x1, double y0, double y1) {
  char box[160];
  std::snprintf(box, sizeof box, "%.9g,%.9g,%.9g,%.9g,-1,1", x0, x1, y0, y1);
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", (project.Folder() / "model.fld").string(),
                             "--box", box, "--param", "Temperature", "--json"});
  SCells cells;
  const auto out = nlohmann::json::parse(run.out, nullptr, false);
  if (run.code != 0 || out.is_discarded() || !out["params"]["Temperature"].is_object()) return cells;
  cells.count = out["count"].get<int>();
  cells.min = out["params"]["Temperature"]["min"].get<double>();
  cells.max = out["params"]["Temperature"]["max"].get<double>();
  return cells;
}

class CornerCells : public testing::TestWithParam<SCornerCase> {};

// Column by column every cell lies within 0.1 % of dT of the linear field;
// and in the column beside each heated wall, the drop from the wall to the
// cell (which gives the heat flow taken from the cells' temperatures) is the
// same in the corner cells as in the cell at mid-height, within 1 %: a
// corner cell too hot by half the drop to its neighbour is 50 % off there.
TEST_P(CornerCells, TheTemperatureIsLinearInEveryCellUpToTheCorners) {
  const SCornerCase c = GetParam();
  Project project({{"Box", physicstest::Vessel(gp_Pnt(kX0, kX0, 0.001), gp_Pnt(kX0 + kL, kX0 + kL, 0.011), 0.005)}},
                  CornerBox(c));
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double h = kL / c.n, dT = kHot - kCold;
  const int columns = c.n + (c.shift != 0.0 ? 1 : 0);
  for (int i = 0; i < columns; ++i) {
    const double lo = std::fmax(kX0 + (i - c.shift) * h, kX0), hi = std::fmin(kX0 + (i - c.shift + 1) * h, kX0 + kL);
    const double exact = kHot - dT * (0.5 * (lo + hi) - kX0) / kL;
    const double brick = kX0 + (i - c.shift + 0.5) * h;
    const SCells column = ReadCells(project, brick - 0.25 * h, brick + 0.25 * h, kX0 - 0.25 * h, kX0 + kL + 0.25 * h);
    ASSERT_EQ(column.count, columns) << "column " << i;
    EXPECT_NEAR(column.min, exact, 0.001 * dT) << "column " << i;
    EXPECT_NEAR(column.max, exact, 0.001 * dT) << "column " << i;
  }
  const struct {
    int column;
    double wall;
  } walls[] = {{0, kHot}, {columns - 1, kCold}};
  for (const auto& w : walls) {
    const double x = kX0 + (w.column - c.shift + 0.5) * h, mid = kX0 + 0.5 * kL + 0.25 * h;
    const SCells middle = ReadCells(project, x - 0.25 * h, x + 0.25 * h, mid - 0.5 * h, mid + 0.5 * h);
    ASSERT_EQ(middle.count, 1) << "column " << w.column;
    const double drop = w.wall - middle.min;
    for (const double y : {kX0 + (0.5 - c.shift) * h, kX0 + kL - (0.5 - c.shift) * h}) {
      const SCells corner = ReadCells(project, x - 0.25 * h, x + 0.25 * h, y - 0.25 * h, y + 0.25 * h);
      ASSERT_EQ(corner.count, 1) << "column " << w.column << ", y = " << y;
      EXPECT_NEAR(w.wall - corner.min, drop, 0.01 * std::fabs(drop)) << "column " << w.column << ", y = " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, CornerCells,
                         testing::Values(SCornerCase{"WallsOnGridLines", 40, 0.0},
                                         SCornerCase{"WallsAtCellMidPlanes", 40, 0.5}),
                         [](const testing::TestParamInfo<SCornerCase>& info) { return std::string(info.param.name); });

}  // namespace
