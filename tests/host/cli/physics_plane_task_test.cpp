// Two-dimensional tasks ("plane"), in which every cell spans the domain's
// depth along the flat axis.
//
// One face, one area, one heat flow: a closed box of water, its cavity
// 0.1 x 0.1 m in the plane and 0.1 m deep along the flat axis, in a domain
// 0.12 m deep, heated from one side. The heated wall is 0.1 m long times
// the task's 0.12 m for the solver's goals (a heat flow over its mean heat
// flux), for `tevlor integrate --face` (the area its integrals take) and
// for its "Surface Area" (value and vector), whichever axis the task is
// flat along; the goal's heat flow and the integral's heat transfer rate
// are one number, positive for the heat the wall gives the water, negative
// for the heat the cooled wall takes out. The cells at the wall's ends
// hold one face for it and the adiabatic wall beside it: the wall's
// temperature conducts through that face, so the whole of its heat is the
// heated wall's, and the wall's mean heat flux is its heat flow over its
// area.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics_cases.h"

namespace {

using physicstest::LastGoalValue;
using physicstest::Project;

// The item named `name` of `tevlor integrate --json`'s total.
nlohmann::json Item(const nlohmann::json& out, const std::string& name) {
  for (const nlohmann::json& item : out["items"])
    if (item["name"] == name) return item;
  return {};
}

constexpr double kSide = 0.1, kDepth = 0.12, kCell = 0.01;

struct SPlaneCase {
  const char* name;
  int flat;      // the axis the task is flat along (0 to 2)
  double shift;  // of the grid, in cells: 0 puts the walls on grid lines
};

// Three coordinates with `flat` along the flat axis, `across` along the
// heated wall's normal and `along` on the third axis.
std::array<double, 3> Point(int flat, double across, double along, double depth) {
  std::array<double, 3> p{};
  p[size_t(flat)] = depth;
  p[size_t((flat + 1) % 3)] = across;
  p[size_t((flat + 2) % 3)] = along;
  return p;
}

std::string Triple(const std::array<double, 3>& p, const char* separator) {
  char text[160];
  std::snprintf(text, sizeof text, "%.17g%s%.17g%s%.17g", p[0], separator, p[1], separator, p[2]);
  return text;
}

double Length(const std::vector<double>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The case's name in the test's name and report.
void PrintTo(const SPlaneCase& c, std::ostream* os) { *os << c.name; }

class PlaneTask : public testing::TestWithParam<SPlaneCase> {};

TEST_P(PlaneTask, AWallHasOneAreaAndOneSign) {
  const SPlaneCase& c = GetParam();
  const double lo = -kCell * (1.0 + c.shift), hi = kSide + kCell * (1.0 - c.shift);
  const std::string min = Triple(Point(c.flat, lo, lo, -0.01), ", "), max = Triple(Point(c.flat, hi, hi, 0.11), ", ");
  const std::string cells = Triple(Point(c.flat, 12, 12, 1), ", ");
  const std::string hot = Triple(Point(c.flat, 0.0, 0.05, 0.05), ", "), cold = Triple(Point(c.flat, kSide, 0.05, 0.05), ", ");
  const std::string json = R"({"version": 1, "model": "model.step", "plane": )" + std::to_string(c.flat + 1) +
                           R"(, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [)" + min + R"(], "max": [)" + max + R"(]},
  "mesh": {"base_cells": [)" + cells + R"(]},
  "initial": {"temperature": 305.0},
  "conditions": [
    {"name": "Hot wall", "type": "real_wall", "faces": [{"at": [)" + hot + R"(]}], "values": {"wall_temperature": 310.0}},
    {"name": "Cold wall", "type": "real_wall", "faces": [{"at": [)" + cold + R"(]}], "values": {"wall_temperature": 300.0}}
  ],
  "goals": [
    {"name": "Hot heat flow", "type": "surface_heat_flow", "faces": [{"at": [)" + hot + R"(]}], "values": {"parameter": 6}},
    {"name": "Hot heat flux", "type": "surface_heat_flux_average", "faces": [{"at": [)" + hot + R"(]}],
     "values": {"parameter": 5}},
    {"name": "Cold heat flow", "type": "surface_heat_flow", "faces": [{"at": [)" + cold + R"(]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 10}})";
  const gp_Pnt cavityLo(Point(c.flat, 0, 0, 0)[0], Point(c.flat, 0, 0, 0)[1], Point(c.flat, 0, 0, 0)[2]);
  const std::array<double, 3> top = Point(c.flat, kSide, kSide, kSide);
  Project project({{"Box", physicstest::Vessel(cavityLo, gp_Pnt(top[0], top[1], top[2]), kCell)}}, json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double area = kSide * kDepth;

  // The goal's area: its heat flow over its mean heat flux. The water is
  // cooler than the hot wall and warmer than the cold one.
  const double flow = LastGoalValue(project, "Hot heat flow"), flux = LastGoalValue(project, "Hot heat flux");
  ASSERT_TRUE(std::isfinite(flow) && std::isfinite(flux) && flux != 0.0) << flow << " " << flux;
  EXPECT_NEAR(flow / flux, area, 1e-3 * area);
  EXPECT_GT(flow, 0.0);
  EXPECT_LT(LastGoalValue(project, "Cold heat flow"), 0.0);

  const hosttest::SRun face = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate",
                                                     project.Folder().string(), "--face",
                                                     Triple(Point(c.flat, 0.0, 0.05, 0.05), ","), "--json"});
  ASSERT_EQ(face.code, 0) << face.out << face.err;
  const nlohmann::json items = nlohmann::json::parse(face.out);
  const nlohmann::json rate = Item(items, "Heat Transfer Rate"), surface = Item(items, "Surface Area");
  ASSERT_FALSE(rate.is_null()) << face.out;
  ASSERT_FALSE(surface.is_null()) << face.out;
  EXPECT_NEAR(rate["area"].get<double>(), area, 1e-3 * area);
  EXPECT_NEAR(rate["value"].get<double>(), flow, 1e-3 * std::fabs(flow));
  EXPECT_NEAR(surface["value"].get<double>(), area, 1e-3 * area);
  const std::vector<double> vector = surface["vector"].get<std::vector<double>>();
  EXPECT_NEAR(Length(vector), area, 1e-3 * area);
  // The vector is the wall's normal, with nothing along the flat axis.
  EXPECT_NEAR(std::fabs(vector[size_t((c.flat + 1) % 3)]), area, 1e-3 * area);
  // The adiabatic wall beside it passes no heat, its end cells' included.
  const hosttest::SRun side = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate",
                                                     project.Folder().string(), "--face",
                                                     Triple(Point(c.flat, 0.05, 0.0, 0.05), ","), "--json"});
  ASSERT_EQ(side.code, 0) << side.out << side.err;
  const nlohmann::json adiabatic = Item(nlohmann::json::parse(side.out), "Heat Transfer Rate");
  ASSERT_FALSE(adiabatic.is_null()) << side.out;
  EXPECT_NEAR(adiabatic["value"].get<double>(), 0.0, 1e-3 * std::fabs(flow));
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
// beside the walls. At a Reynolds number of 100 the inlet's own column
// carries the parabola as well; the rim face took its wall part's shear
// towards the inflow's speed at the rim instead of rest, and the cells
// beside the walls read 0.356 U. At a Reynolds number of 1, where pressure
// and friction alone hold the flow, the inlet's column ran up to 3 % of
// 1.5 U slow: its cells took the inlet faces' pressure as their own, so
// their pressure gradient held a sixth of the fall that drives the
// developed flow.
struct SChannelCase {
  const char* name;
  double shift;  // of the grid across the channel, in cells: 0.5 puts the walls at cell centres
  double U;      // mean speed, m/s: 1e-4 and 1e-2 are Reynolds numbers of 1 and 100 on h
};

void PrintTo(const SChannelCase& c, std::ostream* os) { *os << c.name; }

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
  constexpr double h = 0.01, depth = 0.009, d = 0.001, rho = 998.183;
  const double U = GetParam().U;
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
  // Across the channel in the inlet's own column, the second one and half
  // way along (the cells centred on the walls left out).
  for (double x : {0.0015, 0.0025, 0.0155}) {
    for (int j = 0; j < cells; ++j) {
      const double y = lo + (j + 0.5) * d - 0.001;
      if (y < 0.25 * d || y > h - 0.25 * d) continue;
      const double exact = 6.0 * U * y * (h - y) / (h * h);
      EXPECT_NEAR(CellVelocity(project, x, 0.001 + y, d), exact, 0.01 * 1.5 * U) << "x = " << x << ", y = " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, PlaneChannel,
                         testing::Values(SChannelCase{"WallsOnGridLines", 0.0, 1e-4},
                                         SChannelCase{"WallsAtCellCentres", 0.5, 1e-4},
                                         SChannelCase{"WallsOnGridLinesAtReynolds100", 0.0, 1e-2},
                                         SChannelCase{"WallsAtCellCentresAtReynolds100", 0.5, 1e-2}),
                         [](const testing::TestParamInfo<SChannelCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, PlaneTask,
                         testing::Values(SPlaneCase{"FlatAlongZWallsOnGridLines", 2, 0.0},
                                         SPlaneCase{"FlatAlongZWallsMidCell", 2, 0.5},
                                         SPlaneCase{"FlatAlongXWallsOnGridLines", 0, 0.0},
                                         SPlaneCase{"FlatAlongYWallsMidCell", 1, 0.5}),
                         [](const testing::TestParamInfo<SPlaneCase>& info) { return std::string(info.param.name); });

}  // namespace
