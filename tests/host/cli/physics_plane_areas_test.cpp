// One face, one area in a two-dimensional task: a copper block 50 mm long
// along x and 100 mm deep along z in a domain 120 mm deep, which cuts the
// block to a section 16 mm high (the domain's sides are its adiabatic
// boundaries). The task is a slice of the domain's depth: each cell spans
// it, so an end face of the block has its 16 mm in the plane times 120 mm,
// whoever measures it: the solver's goals, the results library's integrals
// over the face and its "Surface Area" (value and vector). Temperature
// sources hold the ends at 300 K and 250 K; heat conducts along x alone.
// The heat flows of the goals and of the integrals count heat leaving the
// solid through the face as positive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics_cases.h"

namespace {

using physicstest::LastGoalValue;
using physicstest::Project;

constexpr double kLength = 0.05, kHeight = 0.016, kDepth = 0.12, kCopper = 401.0;

struct SLayout {
  const char* name;
  double start;  // the domain's low x: grid lines lie 2 mm apart from it
  int cells;
};

class PlaneAreas : public testing::TestWithParam<SLayout> {};

// The item named `name` of `tevlor integrate --json`'s total.
nlohmann::json Item(const nlohmann::json& out, const std::string& name) {
  for (const nlohmann::json& item : out["items"])
    if (item["name"] == name) return item;
  return {};
}

double Length(const std::vector<double>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST_P(PlaneAreas, GoalIntegralsAndSurfaceAreaTakeTheFaceInTheTasksDepth) {
  const SLayout& c = GetParam();
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "problem": "external",
  "fluid": "Air", "heat_conduction_in_solids": true, "solids_only": true,
  "solids": [{"body": "Block", "material": "Copper"}], "initial": {"solid_temperature": 275.0},
  "domain": {"min": [%.17g, 0.002, -0.01], "max": [%.17g, 0.018, 0.11]},
  "mesh": {"base_cells": [%d, 8, 1]},
  "sources": [
    {"name": "Hot end", "type": "temperature", "faces": [{"at": [0, 0.01, 0.05]}], "values": {"value": 300.0}},
    {"name": "Cold end", "type": "temperature", "faces": [{"at": [0.05, 0.01, 0.05]}], "values": {"value": 250.0}}
  ],
  "goals": [
    {"name": "Out at start", "type": "surface_heat_flow", "faces": [{"at": [0, 0.01, 0.05]}], "values": {"parameter": 6}},
    {"name": "Flux at start", "type": "surface_heat_flux_average", "faces": [{"at": [0, 0.01, 0.05]}],
     "values": {"parameter": 5}},
    {"name": "Out at end", "type": "surface_heat_flow", "faces": [{"at": [0.05, 0.01, 0.05]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})",
                c.start, c.start + 0.002 * c.cells, c.cells);
  Project project({{"Block", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(kLength, 0.02, 0.1))}}, json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double area = kHeight * kDepth, conducted = kCopper * 50.0 / kLength * area;
  // The goal's area: its heat flow over its mean heat flux.
  const double out = LastGoalValue(project, "Out at start"), flux = LastGoalValue(project, "Flux at start");
  ASSERT_TRUE(std::isfinite(out) && std::isfinite(flux) && flux != 0.0) << out << " " << flux;
  EXPECT_NEAR(out / flux, area, 1e-3 * area);
  // The heat enters at the hot end and leaves at the cold one.
  EXPECT_NEAR(out, -conducted, 0.01 * conducted);
  EXPECT_NEAR(LastGoalValue(project, "Out at end"), conducted, 0.01 * conducted);
  // The log prints each goal with its quantity's unit (a heat flux's was
  // the unit of lengths).
  const std::string log = project.Log();
  const size_t line = log.rfind("\nFlux at start\t");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.substr(line, log.find('\n', line + 1) - line).find(" W/m^2"), std::string::npos);

  const hosttest::SRun face = hosttest::run_program(
      {std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate", project.Folder().string(), "--face", "0,0.01,0.05", "--json"});
  ASSERT_EQ(face.code, 0) << face.out << face.err;
  const nlohmann::json items = nlohmann::json::parse(face.out);
  const nlohmann::json rate = Item(items, "Heat Transfer Rate"), surface = Item(items, "Surface Area");
  ASSERT_FALSE(rate.is_null()) << face.out;
  ASSERT_FALSE(surface.is_null()) << face.out;
  EXPECT_NEAR(rate["area"].get<double>(), area, 1e-3 * area);
  EXPECT_NEAR(rate["value"].get<double>(), out, 1e-3 * std::fabs(out));
  EXPECT_NEAR(surface["value"].get<double>(), area, 1e-3 * area);
  EXPECT_NEAR(Length(surface["vector"].get<std::vector<double>>()), area, 1e-3 * area);
}

// A closed box of water in the same task, its cavity 0.1 x 0.1 m in the
// plane and 0.1 m deep in a domain 0.12 m deep, heated from one side: the
// cells at the heated wall's ends each hold one wall face for it and the
// wall beside it, tilted between the two. The integrals over the heated
// wall take its own part of those cells (they took each wall's share of
// the tilted face, 6 % short here), so the wall's area is its length times
// 0.12 m, as its "Surface Area" says, and the goals' means weigh those
// cells alike.
class PlaneBoxAreas : public testing::TestWithParam<double> {};

TEST_P(PlaneBoxAreas, TheIntegralsTakeTheHeatedWallsOwnArea) {
  const double cell = 0.01, lo = -cell * (1.0 + GetParam()), hi = 0.1 + cell * (1.0 - GetParam());
  char json[2048];
  std::snprintf(json, sizeof json, R"({"version": 1, "model": "model.step", "plane": 3, "fluid": "Water", "flow": "laminar",
  "domain": {"min": [%.17g, %.17g, -0.01], "max": [%.17g, %.17g, 0.11]},
  "mesh": {"base_cells": [12, 12, 1]},
  "initial": {"temperature": 305.0},
  "conditions": [
    {"name": "Hot wall", "type": "real_wall", "faces": [{"at": [0, 0.05, 0.05]}], "values": {"wall_temperature": 310.0}},
    {"name": "Cold wall", "type": "real_wall", "faces": [{"at": [0.1, 0.05, 0.05]}], "values": {"wall_temperature": 300.0}}
  ],
  "goals": [
    {"name": "Hot heat flux", "type": "surface_heat_flux_average", "faces": [{"at": [0, 0.05, 0.05]}],
     "values": {"parameter": 5}}
  ],
  "calculation": {"max_iterations": 10}})",
                lo, lo, hi, hi);
  Project project({{"Box", physicstest::Vessel(gp_Pnt(0, 0, 0), gp_Pnt(0.1, 0.1, 0.1), 0.01)}}, json);
  ASSERT_TRUE(project.Written());
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const double area = 0.1 * kDepth;
  const hosttest::SRun face = hosttest::run_program(
      {std::string(QV_TEST_BIN_DIR) + "/tevlor", "integrate", project.Folder().string(), "--face", "0,0.05,0.05", "--json"});
  ASSERT_EQ(face.code, 0) << face.out << face.err;
  const nlohmann::json items = nlohmann::json::parse(face.out);
  for (const char* name : {"Pressure", "Heat Transfer Rate"}) {
    const nlohmann::json item = Item(items, name);
    ASSERT_FALSE(item.is_null()) << name << face.out;
    EXPECT_NEAR(item["area"].get<double>(), area, 1e-3 * area) << name;
  }
  const nlohmann::json surface = Item(items, "Surface Area");
  ASSERT_FALSE(surface.is_null()) << face.out;
  EXPECT_NEAR(surface["value"].get<double>(), area, 1e-3 * area);
  EXPECT_NEAR(Length(surface["vector"].get<std::vector<double>>()), area, 1e-3 * area);
  // The goal's mean weighs the wall's cells as the integrals do.
  const double flux = LastGoalValue(project, "Hot heat flux");
  EXPECT_NEAR(Item(items, "Heat flux")["value"].get<double>(), flux, 1e-3 * std::fabs(flux));
}

// The walls on grid lines, and at the cells' mid-planes.
INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, PlaneBoxAreas, testing::Values(0.0, 0.5));

INSTANTIATE_TEST_SUITE_P(PhysicsAcceptance, PlaneAreas,
                         testing::Values(SLayout{"EndsAtMidCell", -0.001, 26}, SLayout{"EndsAQuarterCellFromAGridLine", -0.0015, 26}),
                         [](const testing::TestParamInfo<SLayout>& info) { return std::string(info.param.name); });

}  // namespace
