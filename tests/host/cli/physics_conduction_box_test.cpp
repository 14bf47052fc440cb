// Heat conduction through air at rest in a closed square box, as a
// two-dimensional task without gravity: the left wall dT above, the right
// wall at the cold temperature, the top and the bottom adiabatic. The
// steady field is linear across the box and level along it, in every cell
// up to the corners where a heated wall meets an adiabatic one. The walls
// lie on grid lines (the cells beside them are whole) or at the cells'
// mid-planes (the cells beside them are cut in half, the corner cells to a
// quarter). The cells' own values are read with `tevlor cells --box`, one
// column of cells at a time.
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

constexpr double kSide = 0.01, kX0 = 0.001, kCell = 0.0005, kHot = 301.0, kCold = 300.0;
constexpr int kCells = 20;  // across the cavity

struct SConductionBoxCase {
  const char* name;
  double shift;  // of the domain's low corner from a wall-aligned grid, in cells
};

void PrintTo(const SConductionBoxCase& c, std::ostream* os) { *os << c.name; }

class ConductionBox : public ::testing::TestWithParam<SConductionBoxCase> {};

// The fluid part of the cells of column i along x (0 and kCells - 1 beside
// the walls), as [lo, hi] in x.
std::array<double, 2> ColumnSpan(int i, double shift) {
  const double lo = kX0 + (i - shift) * kCell, hi = lo + kCell;
  return {std::fmax(lo, kX0), std::fmin(hi, kX0 + kSide)};
}

struct SColumn {
  int count = 0;
  double min = NAN, max = NAN;
};

// The temperatures of the fluid cells whose brick centres lie in column i.
SColumn ReadColumn(const Project& project, int i, double shift) {
  const double centre = kX0 + (i - shift + 0.5) * kCell;
  char box[160];
  std::snprintf(box, sizeof box, "%.9g,%.9g,%.9g,%.9g,-1,1", centre - 0.25 * kCell, centre + 0.25 * kCell,
                kX0 - 0.25 * kCell, kX0 + kSide + 0.25 * kCell);
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", (project.Folder() / "model.fld").string(),
                             "--box", box, "--param", "Temperature", "--json"});
  SColumn column;
  if (run.code != 0) return column;
  const auto out = nlohmann::json::parse(run.out, nullptr, false);
  if (out.is_discarded() || !out["params"]["Temperature"].is_object()) return column;
  column.count = out["count"].get<int>();
  column.min = out["params"]["Temperature"]["min"].get<double>();
  column.max = out["params"]["Temperature"]["max"].get<double>();
  return column;
}

TEST_P(ConductionBox, TheTemperatureFallsLinearlyInEveryCellUpToTheCorners) {
  const SConductionBoxCase c = GetParam();
  const double lo = kX0 - (3.0 + c.shift) * kCell;
  const int base = 6 + kCells + (c.shift != 0.0 ? 1 : 0);
  char json[1536];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Air",
  "flow": "laminar", "initial": {"temperature": %.9g},
  "domain": {"min": [%.9g, %.9g, -0.0005], "max": [%.9g, %.9g, 0.0085]},
  "mesh": {"base_cells": [%d, %d, 1]},
  "conditions": [
    {"name": "Hot wall", "type": "real_wall", "faces": [{"at": [%.9g, 0.006, 0.004]}],
     "values": {"wall_temperature": %.9g}},
    {"name": "Cold wall", "type": "real_wall", "faces": [{"at": [%.9g, 0.006, 0.004]}],
     "values": {"wall_temperature": %.9g}}
  ],
  "calculation": {"max_iterations": 400, "max_travels": 20, "analysis_interval": 2}})",
                0.5 * (kHot + kCold), lo, lo, lo + base * kCell, lo + base * kCell, base, base, kX0, kHot,
                kX0 + kSide, kCold);
  Project project({{"Box", physicstest::Vessel(gp_Pnt(kX0, kX0, 0.001), gp_Pnt(kX0 + kSide, kX0 + kSide, 0.007), 0.001)}},
                  json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const int columns = kCells + (c.shift != 0.0 ? 1 : 0);
  const int rows = columns;
  for (int i = 0; i < columns; ++i) {
    const std::array<double, 2> span = ColumnSpan(i, c.shift);
    const double x = 0.5 * (span[0] + span[1]);
    const double exact = kHot - (kHot - kCold) * (x - kX0) / kSide;
    const SColumn column = ReadColumn(project, i, c.shift);
    ASSERT_EQ(column.count, rows) << "column " << i;
    EXPECT_NEAR(column.min, exact, 0.001 * (kHot - kCold)) << "column " << i << ", x = " << x;
    EXPECT_NEAR(column.max, exact, 0.001 * (kHot - kCold)) << "column " << i << ", x = " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, ConductionBox,
                         ::testing::Values(SConductionBoxCase{"WallsOnGridLines", 0.0},
                                           SConductionBoxCase{"WallsAtCellMidPlanes", 0.5}),
                         [](const ::testing::TestParamInfo<SConductionBoxCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
