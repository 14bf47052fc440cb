// Heat conducted across water at rest between two coaxial cylinders (a
// two-dimensional task, R1 = 10 mm, R2 = 20 mm, the inner wall 1 K above
// the outer, no gravity) on 10 cells across the gap: the temperature
// follows T1 - dT ln(r / R1) / ln(R2 / R1), and the heat flow per depth L is
// 2 pi lambda L dT / ln(R2 / R1). Both walls cross the grid at every slant,
// so the cut cells beside them have their centres offset across their
// faces; the two-point difference of the heat flux alone made the walls
// act as if they lay further apart: 1.4 % less heat on this grid, falling
// at first order only. On a grid whose lines touch the cylinders, the
// bricks beside each touching point hold slivers of fluid or of rod.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// The grid: `cells` bricks along x and y from lo to hi (metres), one along
// z; the heat flows are per the task's depth, the domain's along z.
struct SGrid {
  int cells;
  double lo, hi;
  int iterations;
};

std::string AnnulusProject(const SGrid& g) {
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "initial": {"temperature": %.9g},
  "domain": {"min": [%.9g, %.9g, -0.0005], "max": [%.9g, %.9g, 0.0105]},
  "mesh": {"base_cells": [%d, %d, 1], "tessellation_tolerance": 1e-6},
  "conditions": [
    {"name": "Rod", "type": "real_wall", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"wall_temperature": %.9g}},
    {"name": "Housing", "type": "real_wall", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"wall_temperature": %.9g}}
  ],
  "goals": [
    {"name": "Rod heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"parameter": 6}},
    {"name": "Housing heat", "type": "surface_heat_flow", "faces": [{"at": [%.9g, 0, 0.005]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": %d, "max_travels": 1000, "goal_criteria": {"Rod heat": 1e-9, "Housing heat": 1e-9}}})",
                0.5 * (kT1 + kT2), g.lo, g.lo, g.hi, g.hi, g.cells, g.cells, kR1, kT1, kR2, kT2, kR1, kR2,
                g.iterations);
  return json;
}

// 45 cells over 45 mm, 10 across the gap, the grid shifted by a quarter
// cell so that no grid line touches a cylinder.
constexpr SGrid kShiftedGrid = {45, -0.02225, 0.02275, 300};

double ExactTemperature(double r) { return kT1 - (kT1 - kT2) * std::log(r / kR1) / std::log(kR2 / kR1); }

TEST(PhysicsAcceptance, HeatCrossesStillWaterBetweenCoaxialCylindersByTheLogarithmicLaw) {
  Project project(AnnulusBodies(), AnnulusProject(kShiftedGrid));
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

// The cell of the results at a point through `tevlor cells`: its bounds
// and fluid volume share among others.
nlohmann::json CellAt(const Project& project, double x, double y) {
  char at[96];
  std::snprintf(at, sizeof at, "at=%.9g,%.9g,0.005", x, y);
  const hosttest::SRun run = hosttest::run_program(
      {std::string(QV_TEST_BIN_DIR) + "/tevlor", "cells", (project.Folder() / "model.fld").string(), "--find", at,
       "--json"});
  return run.code == 0 ? nlohmann::json::parse(run.out)["cell"] : nlohmann::json();
}

// The cells' own temperatures along a line parallel to an axis through
// `from` (tevlor xyplot --cell-values): per cell the stretch of the line
// it covers, as (start, end, temperature) along that axis.
std::vector<std::array<double, 3>> CellTemperaturesAlong(const Project& project, int axis, double from[3],
                                                         double length) {
  char a[96], b[96];
  double to[3] = {from[0], from[1], from[2]};
  to[axis] += length;
  std::snprintf(a, sizeof a, "%.9g,%.9g,%.9g", from[0], from[1], from[2]);
  std::snprintf(b, sizeof b, "%.9g,%.9g,%.9g", to[0], to[1], to[2]);
  const hosttest::SRun run =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "xyplot", (project.Folder() / "model.fld").string(),
                             "--from", a, "--to", b, "--param", "Temperature", "--cell-values", "--csv"});
  std::vector<std::array<double, 3>> cells;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);  // the header
  double start = NAN;
  while (std::getline(lines, line)) {
    std::array<double, 4> c{};  // x, y, z, value
    if (std::sscanf(line.c_str(), "Temperature,%*f,%lf,%lf,%lf,%lf", &c[0], &c[1], &c[2], &c[3]) != 4) continue;
    if (std::isnan(start)) {
      start = c[static_cast<size_t>(axis)];
    } else {
      cells.push_back({start, c[static_cast<size_t>(axis)], c[3]});
      start = NAN;
    }
  }
  return cells;
}

// The temperature of the cell whose stretch holds `at`, NaN for none.
double TemperatureAt(const std::vector<std::array<double, 3>>& cells, double at) {
  for (const auto& c : cells)
    if (c[0] < at && at < c[1]) return c[2];
  return NAN;
}

// The share of the rectangle [x0, x1] x [y0, y1] between the cylinders.
double ExactFluidShare(double x0, double x1, double y0, double y1) {
  auto inside = [&](double x, double R) {
    if (std::fabs(x) >= R) return 0.0;
    const double s = std::sqrt(R * R - x * x);
    return std::fmax(0.0, std::fmin(y1, s) - std::fmax(y0, -s));
  };
  const int n = 2000;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = x0 + (i + 0.5) * (x1 - x0) / n;
    sum += inside(x, kR2) - inside(x, kR1);
  }
  return sum / n / (y1 - y0);
}

// 90 cells over 45 mm, 20 across the gap: grid lines touch both cylinders
// at x, y = +-10 and +-20 mm (the base mesh's lines are moved by 1.6e-7 m
// from their places, into the rod and the housing's hole on one side and
// out of them on the other). Each cut brick beside a touching point holds
// the sliver it really holds, not half a brick centred inside the rod (the
// rays along the touching lines missed the surface, which bulges past the
// tessellation's chords there, and the corner rays then moved the wall by
// half a cell); the whole bricks beyond keep the logarithmic profile.
TEST(PhysicsAcceptance, GridLinesTouchingTheCylindersLeaveTheirBricksTheirRealSlivers) {
  constexpr double h = 0.0005;
  Project project(AnnulusBodies(), AnnulusProject({90, -0.0225, 0.0225, 50}));
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // The cells' own temperatures along the rows through the touching
  // points on x and on y.
  double row[3] = {-0.02249, 0.5 * h, 0.005}, column[3] = {0.5 * h, -0.02249, 0.005};
  const std::vector<std::array<double, 3>> along_x = CellTemperaturesAlong(project, 0, row, 0.04498);
  const std::vector<std::array<double, 3>> along_y = CellTemperaturesAlong(project, 1, column, 0.04498);
  double worst_share = 0.0, worst_T = 0.0;
  std::string where_share, where_T;
  for (double R : {kR1, kR2}) {
    for (int side = 0; side < 4; ++side) {
      // The touching point on +x, -x, +y or -y, and the directions along
      // the radius and across it.
      const double ux = side == 0 ? 1 : side == 1 ? -1 : 0, uy = side == 2 ? 1 : side == 3 ? -1 : 0;
      // The bricks on one side of the radius (the other side mirrors them):
      // the two that the touching line divides.
      const double across = 0.5 * h;
      for (double along : {-0.5 * h, 0.5 * h}) {
        const double x = ux * (R + along) + std::fabs(uy) * across, y = uy * (R + along) + std::fabs(ux) * across;
        const nlohmann::json cell = CellAt(project, x, y);
        ASSERT_TRUE(cell.is_object()) << x << " " << y;
        const auto& b = cell["bounds"];
        const double exact = ExactFluidShare(b[0], b[1], b[2], b[3]);
        const double share = cell["fluid_volume_share"].get<double>();
        if (std::fabs(share - exact) > worst_share) {
          worst_share = std::fabs(share - exact);
          where_share = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(share) + " for " +
                        std::to_string(exact);
        }
      }
      // The whole fluid brick one further into the gap.
      const double r = R == kR1 ? R + 0.5 * h : R - 1.5 * h;
      const double x = ux * r + std::fabs(uy) * across, y = uy * r + std::fabs(ux) * across;
      const double T = ux != 0 ? TemperatureAt(along_x, x) : TemperatureAt(along_y, y);
      const double error = std::fabs(T - ExactTemperature(std::hypot(x, y))) / (kT1 - kT2);
      if (!(error <= worst_T)) {
        worst_T = error;
        where_T = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(T);
      }
    }
  }
  // The cut faces follow the tessellation's chords: a sliver's share is
  // off by its share of the chords' sag.
  EXPECT_LT(worst_share, 0.002) << where_share;
  EXPECT_LT(worst_T, 0.003) << where_T;
  const double exact = 2.0 * std::numbers::pi * kLambda * kTaskDepth * (kT1 - kT2) / std::log(kR2 / kR1);
  EXPECT_NEAR(physicstest::LastGoalValue(project, "Rod heat"), exact, 0.00125 * exact);
}

}  // namespace
