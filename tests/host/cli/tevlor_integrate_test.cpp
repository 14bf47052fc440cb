// `tevlor integrate --table` on a project folder holding the shared cube
// fixture (no walls, no integrals history): each table as the library
// writes it, the newest results file chosen, and the refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <map>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"
#include "physics_cases.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

class TevlorIntegrate : public hosttest::FieldFileFolder {
 protected:
  TevlorIntegrate() : FieldFileFolder("cube.fld") {}
};

TEST_F(TevlorIntegrate, TablesAsTheLibraryWritesThem) {
  const struct {
    const char* table;
    const char* start;
  } cases[] = {
      {"ssm", "SSM Parameters Distribution\ncube.fld\nThis Option is valid only in case of the Wall Mesh calculation\n"},
      {"wall-loads", "Wall Loads Distribution\ncube.fld\n\nN         Xs"},
      {"wall=Y-velocity", "Wall Parameter Distribution\ncube.fld\n\nN    Xs             Ys             Zs             Y-velocity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const SRun run = tevlor({"integrate", folder_.string(), "--table", c.table});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
  }
  const SRun loads = tevlor({"integrate", folder_.string(), "--table", "wall-loads", "--box", "0,0.5,0,0.5,0,0.5"});
  ASSERT_EQ(loads.code, 0) << loads.err;
  EXPECT_NE(loads.out.find("  SUM ="), std::string::npos) << loads.out;
}

TEST_F(TevlorIntegrate, TheNewestResultsFileUnlessOneIsNamed) {
  fs::copy_file(folder_ / "cube.fld", folder_ / "newer.fld");
  fs::last_write_time(folder_ / "cube.fld", fs::last_write_time(folder_ / "newer.fld") - std::chrono::hours(1));
  SRun run = tevlor({"integrate", folder_.string(), "--table", "ssm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nnewer.fld\n"), std::string::npos) << run.out;
  run = tevlor({"integrate", folder_.string(), "--results", (folder_ / "cube.fld").string(), "--table", "ssm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\ncube.fld\n"), std::string::npos) << run.out;
}

TEST_F(TevlorIntegrate, RefusalsAndTablesNotWritten) {
  const fs::path empty = folder_ / "empty";
  fs::create_directory(empty);
  const struct {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no integrals history", {"integrate", folder_.string(), "--table", "integrals"}, 1},
      {"neither table nor selection", {"integrate", folder_.string()}, 2},
      {"bad face point", {"integrate", folder_.string(), "--face", "0,0"}, 2},
      {"bad origin", {"integrate", folder_.string(), "--body", "B", "--origin", "x"}, 2},
      {"no project in the folder", {"integrate", folder_.string(), "--face", "0,0,0"}, 2},
      {"unknown table", {"integrate", folder_.string(), "--table", "forces"}, 2},
      {"unknown parameter", {"integrate", folder_.string(), "--table", "wall=Warp factor"}, 2},
      {"short box", {"integrate", folder_.string(), "--table", "ssm", "--box", "0,1"}, 2},
      {"box beside the domain", {"integrate", folder_.string(), "--table", "wall-loads", "--box", "2,3,0,1,0,1"}, 1},
      {"no results file", {"integrate", empty.string(), "--table", "ssm"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  const SRun noHistory = tevlor({"integrate", folder_.string(), "--table", "integrals"});
  EXPECT_NE(noHistory.err.find("the results hold no integrals history, no table"), std::string::npos) << noHistory.err;
  const SRun beside = tevlor({"integrate", folder_.string(), "--table", "ssm", "--box", "0,1,0,1,-2,-1"});
  EXPECT_NE(beside.err.find("the box misses the domain (the domain spans x 0 .. 1, y 0 .. 1, z 0 .. 1 m)"),
            std::string::npos)
      << beside.err;
}

// The item line that starts with `name` (the whole selection's: the face
// rows' lines are indented), or empty.
std::string ItemLine(const std::string& out, const std::string& name) {
  const size_t line = out.find("\n" + name + ": ");
  const size_t start = line != std::string::npos ? line + 1 : out.rfind(name + ": ", 0) == 0 ? 0 : std::string::npos;
  if (start == std::string::npos) return {};
  return out.substr(start, out.find('\n', start) - start);
}

// The `value` of the item line that starts with `name`, or NaN.
double ItemValue(const std::string& out, const std::string& name, const char* field = " value ") {
  const std::string text = ItemLine(out, name);
  const size_t at = text.find(field);
  return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + std::strlen(field), nullptr);
}

// Component `axis` of the `vector` of the item line that starts with `name`, or NaN.
double VectorComponent(const std::string& out, const std::string& name, int axis) {
  const std::string text = ItemLine(out, name);
  const size_t at = text.find(" vector ");
  if (at == std::string::npos) return std::nan("");
  std::istringstream values(text.substr(at + 8));
  double v[3] = {std::nan(""), std::nan(""), std::nan("")};
  values >> v[0] >> v[1] >> v[2];
  return v[axis];
}

using physicstest::LastGoalValue;

// The bundled pipe after a run: through the inlet and the outlet passes
// the same mass, as the solver's goals say, and the inlet's average
// pressure is the goal's.
TEST(TevlorIntegrateParameters, PipeInletAndOutlet) {
  std::string pattern = (fs::temp_directory_path() / "tvipXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", folder);
  const SRun solved = tevlor({"run", folder.string()});
  ASSERT_EQ(solved.code, 0) << solved.err;
  const SRun inlet = tevlor({"integrate", folder.string(), "--face", "0,0,0.005"});
  const SRun outlet = tevlor({"integrate", folder.string(), "--face", "0,0,0.105"});
  ASSERT_EQ(inlet.code, 0) << inlet.err;
  ASSERT_EQ(outlet.code, 0) << outlet.err;
  const double in = ItemValue(inlet.out, "Mass Flow Rate");
  const double out = ItemValue(outlet.out, "Mass Flow Rate");
  const double goal = LastGoalValue(folder, "SG Mass Flow Rate Inlet");
  // Each opening face's flux is the one the solver stored and its goals took.
  EXPECT_NEAR(in, goal, 1e-6 * std::fabs(goal)) << inlet.out;
  EXPECT_NEAR(out, LastGoalValue(folder, "SG Mass Flow Rate Outlet"), 1e-6 * std::fabs(goal)) << outlet.out;
  EXPECT_NEAR(ItemValue(inlet.out, "Pressure"), LastGoalValue(folder, "SG Av Static Pressure 1"), 0.1);
  EXPECT_GE(ItemValue(inlet.out, "Uniformity Index"), 0.98);
  // The inlet's area is the model face's, pi r^2, though the cells round
  // its rim hold one planar wall face for the inlet and the pipe's wall.
  EXPECT_NEAR(ItemValue(inlet.out, "Surface Area"), 3.1416e-4, 0.005 * 3.1416e-4) << inlet.out;
  // Its area vector is that area along the axis, into the water (the rim's
  // wall faces, tilted between the inlet and the wall, shorten no part of
  // it); the pipe's wall, a whole cylinder, has none.
  const double inletArea = ItemValue(inlet.out, "Surface Area");
  EXPECT_NEAR(VectorComponent(inlet.out, "Surface Area", 2), inletArea, 1e-3 * inletArea) << inlet.out;
  EXPECT_LT(std::hypot(VectorComponent(inlet.out, "Surface Area", 0), VectorComponent(inlet.out, "Surface Area", 1)),
            1e-3 * inletArea)
      << inlet.out;
  const SRun cylinder = tevlor({"integrate", folder.string(), "--face", "0.01,0,0.05"});
  ASSERT_EQ(cylinder.code, 0) << cylinder.err;
  const double wallArea = ItemValue(cylinder.out, "Surface Area");
  EXPECT_NEAR(wallArea, 2 * M_PI * 0.01 * 0.1, 0.02 * 2 * M_PI * 0.01 * 0.1) << cylinder.out;
  for (int a = 0; a < 3; ++a)
    EXPECT_LT(std::fabs(VectorComponent(cylinder.out, "Surface Area", a)), 1e-3 * wallArea) << cylinder.out;
  EXPECT_NE(inlet.out.find("\nsymmetry_factor 1\nanalysis_window 0.5\n"), std::string::npos) << inlet.out;
  // Several faces: each on its own row, as given alone, then the total,
  // whose integrals are the rows' sums.
  const SRun three = tevlor({"integrate", folder.string(), "--face", "0,0,0.005", "--face", "0,0,0.105", "--face",
                             "0.01,0,0.05"});
  ASSERT_EQ(three.code, 0) << three.err;
  const size_t rows[3] = {three.out.find("face 0,0,0.005\n"), three.out.find("\nface 0,0,0.105\n"),
                          three.out.find("\nface 0.01,0,0.05\n")};
  const size_t total = three.out.find("\ntotal\n");
  EXPECT_TRUE(rows[0] == 0 && rows[0] < rows[1] && rows[1] < rows[2] && rows[2] < total && total != std::string::npos)
      << three.out;
  const std::string inletRow = three.out.substr(0, rows[1]), outletRow = three.out.substr(rows[1], rows[2] - rows[1]);
  EXPECT_NE(inletRow.find("\n  " + ItemLine(inlet.out, "Mass Flow Rate") + "\n"), std::string::npos)
      << three.out;
  EXPECT_NE(outletRow.find("\n  " + ItemLine(outlet.out, "Mass Flow Rate") + "\n"), std::string::npos)
      << three.out;
  const double areas = inletArea + ItemValue(outlet.out, "Surface Area") + wallArea;
  EXPECT_NEAR(ItemValue(three.out, "Surface Area"), areas, 1e-6 * areas) << three.out;
  EXPECT_NEAR(ItemValue(three.out, "Mass Flow Rate"), in + out, 1e-6 * std::fabs(goal)) << three.out;
  const SRun threeJson = tevlor({"integrate", folder.string(), "--face", "0,0,0.005", "--face", "0,0,0.105",
                                 "--triangles", "0,0,0.005", "--json"});
  ASSERT_EQ(threeJson.code, 0) << threeJson.err;
  const auto parsed = nlohmann::json::parse(threeJson.out);
  ASSERT_EQ(parsed["faces"].size(), 3u) << threeJson.out;
  EXPECT_EQ(parsed["faces"][2]["face"], "triangles 0,0,0.005");
  const auto areaOf = [](const nlohmann::json& items) {
    for (const auto& item : items)
      if (item["name"] == "Surface Area") return item["value"].get<double>();
    return std::nan("");
  };
  double sum = 0;
  for (const auto& face : parsed["faces"]) sum += areaOf(face["items"]);
  EXPECT_NEAR(areaOf(parsed["items"]), sum, 1e-6 * sum) << threeJson.out;
  EXPECT_NEAR(areaOf(parsed["faces"][0]["items"]), inletArea, 1e-6 * inletArea) << threeJson.out;

  const SRun json = tevlor({"integrate", folder.string(), "--face", "0,0,0.005", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"items\": [", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"Mass Flow Rate\", \"id\": 200"), std::string::npos) << json.out;
  // Each value with its unit, the weight total with the faces' area unit;
  // a pure number's unit is empty.
  const std::map<std::string, std::string> units = {
      {"Mass Flow Rate", "kg/s"}, {"Pressure", "Pa"}, {"Force", "N"}, {"Uniformity Index", ""}};
  size_t checked = 0;
  const auto parsedItems = nlohmann::json::parse(json.out)["items"];
  for (const auto& item : parsedItems) {
    const std::string name = item["name"];
    const auto unit = units.find(name);
    if (unit != units.end()) {
      EXPECT_EQ(item["unit"], unit->second) << name;
      ++checked;
    }
    EXPECT_EQ(item["area_unit"], "m^2") << name;
  }
  EXPECT_EQ(checked, units.size()) << json.out;
  EXPECT_NE(ItemLine(inlet.out, "Mass Flow Rate").find(" kg/s bulk "), std::string::npos) << inlet.out;
  EXPECT_NE(ItemLine(inlet.out, "Mass Flow Rate").find(" m^2 min "), std::string::npos) << inlet.out;
  // The pipe's body is a wall seen from the water: the water in the cells
  // its faces cut lies outside it.
  const SRun wall = tevlor({"integrate", folder.string(), "--body", "Pipe"});
  ASSERT_EQ(wall.code, 0) << wall.err;
  EXPECT_EQ(ItemValue(wall.out, "Liquid Volume"), 0.0) << wall.out;
  const SRun unknown = tevlor({"integrate", folder.string(), "--body", "No such body"});
  EXPECT_EQ(unknown.code, 2) << unknown.out;

  // The inlet handed over by its triangles, as a face the mesh does not
  // know: its area is the model face's (pi r^2), and the flow through the
  // cells it cuts is the goal's, with the goal's sign (into the fluid).
  const SRun byTriangles = tevlor({"integrate", folder.string(), "--triangles", "0,0,0.005"});
  ASSERT_EQ(byTriangles.code, 0) << byTriangles.err;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Surface Area"), 3.14159e-4, 0.005 * 3.14159e-4) << byTriangles.out;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Mass Flow Rate"), goal, 0.03 * std::fabs(goal)) << byTriangles.out;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Pressure"), LastGoalValue(folder, "SG Av Static Pressure 1"), 5.0)
      << byTriangles.out;

  // The bundled study's 49 particles of 1e-4 kg/s each end at the outlet.
  // Through the outlet's w-faces the study's arrays give them all; given by
  // its triangles, the outlet counts the recorded paths that cross it, each
  // with its mass rate; no path runs back through the inlet.
  const std::string study = (folder / "study.json").string();
  const SRun particles = tevlor({"particles", (folder / "pipe.fld").string(), "--study", study});
  ASSERT_EQ(particles.code, 0) << particles.err;
  const SRun walls = tevlor({"integrate", folder.string(), "--face", "0,0,0.105", "--study", study});
  ASSERT_EQ(walls.code, 0) << walls.err;
  EXPECT_NEAR(ItemValue(walls.out, "Total Accumulation Mass Rate"), 4.9e-3, 1e-6) << walls.out;
  EXPECT_NEAR(ItemValue(walls.out, "Number of Particles"), 49.0, 1e-9) << walls.out;
  const SRun crossed = tevlor({"integrate", folder.string(), "--triangles", "0,0,0.105", "--study", study});
  ASSERT_EQ(crossed.code, 0) << crossed.err;
  const double count = ItemValue(crossed.out, "Number of Particles");
  EXPECT_GE(count, 1.0) << crossed.out;
  EXPECT_LE(count, 49.0) << crossed.out;
  EXPECT_NEAR(ItemValue(crossed.out, "Particle Mass Flow Rate"), 1e-4 * count, 1e-12) << crossed.out;
  const SRun inletCrossed = tevlor({"integrate", folder.string(), "--triangles", "0,0,0.005", "--study", study});
  ASSERT_EQ(inletCrossed.code, 0) << inletCrossed.err;
  EXPECT_EQ(ItemValue(inletCrossed.out, "Number of Particles"), 0.0) << inletCrossed.out;
  const SRun noStudy = tevlor({"integrate", folder.string(), "--face", "0,0,0.105", "--study",
                               (folder / "no-such-study.json").string()});
  EXPECT_EQ(noStudy.code, 2) << noStudy.out;
  fs::remove_all(folder);
}

// A heated block of 20 x 16 x 10 mm whose faces all lie inside cells: at
// its edges and corners a cell holds pieces of two or three faces under one
// planar wall face, whose share goes to each face by its reference areas.
// Taken together, the six faces give what the single faces give in sum (no
// wall face lost or counted twice), a closed area vector, and the heat of
// the block's source, all of which leaves through the wall at x = 0. On
// the mesh each face takes its own part of a planar wall face across an
// edge (its share grown by the faces' tilt from the wall face, which is
// smaller than the pieces it stands for), so its area is the model
// face's, as its Surface Area is (by the shares alone it came out short).
TEST(TevlorIntegrateParameters, ABlockWithEdgesInsideCells) {
  physicstest::Project project({{"Block", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(0.02, 0.016, 0.01))}},
                               R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids_only": true, "initial": {"solid_temperature": 300.0},
  "solids": [{"body": "Block", "material": "Copper"}],
  "domain": {"min": [-0.0013, -0.0013, -0.0013], "max": [0.0227, 0.0187, 0.0127]},
  "mesh": {"base_cells": [12, 10, 7]},
  "conditions": [{"name": "Cold face", "type": "real_wall", "faces": [{"at": [0, 0.008, 0.005]}],
                  "values": {"wall_temperature": 300.0}}],
  "sources": [{"name": "Heat", "type": "volume_heat_generation_rate", "bodies": ["Block"], "values": {"power": 1.0}}],
  "calculation": {"max_iterations": 60}})");
  ASSERT_TRUE(project.Written());
  const SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const struct {
    const char* at;
    double area;
  } faces[] = {{"0,0.008,0.005", 1.6e-4},   {"0.02,0.008,0.005", 1.6e-4}, {"0.01,0,0.005", 2.0e-4},
               {"0.01,0.016,0.005", 2.0e-4}, {"0.01,0.008,0", 3.2e-4},     {"0.01,0.008,0.01", 3.2e-4}};
  const std::string folder = project.Folder().string();
  std::vector<std::string> all = {"integrate", folder};
  double sum = 0.0;
  for (const auto& f : faces) {
    SCOPED_TRACE(f.at);
    const SRun one = tevlor({"integrate", folder, "--face", f.at});
    ASSERT_EQ(one.code, 0) << one.err;
    const double meshed = ItemValue(one.out, "Heat Transfer Rate", " area ");
    EXPECT_NEAR(meshed, f.area, 0.005 * f.area) << one.out;
    EXPECT_NEAR(ItemValue(one.out, "Surface Area"), f.area, 0.005 * f.area) << one.out;
    sum += meshed;
    all.insert(all.end(), {"--face", f.at});
  }
  const SRun six = tevlor(all);
  ASSERT_EQ(six.code, 0) << six.err;
  EXPECT_NEAR(ItemValue(six.out, "Heat Transfer Rate", " area "), sum, 1e-8 * sum) << six.out;
  const double area = ItemValue(six.out, "Surface Area");
  EXPECT_NEAR(area, 1.36e-3, 0.005 * 1.36e-3) << six.out;
  for (int a = 0; a < 3; ++a) {
    const double component = VectorComponent(six.out, "Surface Area", a);
    EXPECT_LT(std::fabs(component), 1e-9 * area) << six.out;
  }
  EXPECT_NEAR(std::fabs(ItemValue(six.out, "Heat Transfer Rate")), 1.0, 0.015) << six.out;

  // Handed over by their triangles, as faces the mesh does not know, the
  // six faces have the model's area, and the pieces in each cell pass the
  // heat of the cell's wall face as far as they face its way: together the
  // heat the wall faces pass, not the cells' mean gradients (short of it at
  // a heated body's surface), nor nothing when the solids' conductivity is
  // missing from the results.
  std::vector<std::string> triangles = {"integrate", folder};
  for (const auto& f : faces) triangles.insert(triangles.end(), {"--triangles", f.at});
  const SRun byTriangles = tevlor(triangles);
  ASSERT_EQ(byTriangles.code, 0) << byTriangles.err;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Surface Area"), 1.36e-3, 1e-6 * 1.36e-3) << byTriangles.out;
  const double heat = std::fabs(ItemValue(six.out, "Heat Transfer Rate"));
  EXPECT_NEAR(std::fabs(ItemValue(byTriangles.out, "Heat Transfer Rate")), heat, 1e-6 * heat) << byTriangles.out;
}

// A body's volume as `tevlor meshinfo --json` gives it, or NaN.
double MeshBodyVolume(const std::string& folder, const std::string& body) {
  const SRun info = tevlor({"meshinfo", folder + "/model.cpt", "--json"});
  const size_t solids = info.out.find("\"solids\"");
  const size_t at = solids == std::string::npos ? solids : info.out.find("\"" + body + "\": ", solids);
  return at == std::string::npos ? std::nan("") : std::strtod(info.out.c_str() + at + body.size() + 4, nullptr);
}

// A copper block in air, its faces inside cells: the cells its faces cut
// hold air beside it, which lies outside the block. The block's volume is
// its own cells', as the mesh gives it, and it holds no liquid.
TEST(TevlorIntegrateParameters, ASolidBlockInAirHoldsNoAir) {
  physicstest::Project project({{"Block", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(0.02, 0.016, 0.01))}},
                               R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "initial": {"solid_temperature": 300.0},
  "solids": [{"body": "Block", "material": "Copper"}],
  "domain": {"min": [-0.0053, -0.0053, -0.0053], "max": [0.0267, 0.0227, 0.0167]},
  "mesh": {"base_cells": [16, 14, 11]},
  "calculation": {"max_iterations": 5}})");
  ASSERT_TRUE(project.Written());
  const SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::string folder = project.Folder().string();
  const SRun block = tevlor({"integrate", folder, "--body", "Block"});
  ASSERT_EQ(block.code, 0) << block.err;
  const double meshed = MeshBodyVolume(folder, "Block");
  EXPECT_NEAR(meshed, 3.2e-6, 0.01 * 3.2e-6);
  EXPECT_NEAR(ItemValue(block.out, "Solid Volume"), meshed, 1e-6 * meshed) << block.out;
  EXPECT_EQ(ItemValue(block.out, "Liquid Volume"), 0.0) << block.out;
}

// A copper and an aluminium block, 25 x 10 x 10 mm each, end to end inside
// the domain, the ends at 300 K and 250 K and the sides adiabatic: all the
// heat crosses the contact face, so the face's heat rate is the one that
// leaves at the cold end. Each block's solid volume is the volume the mesh
// gives that block, without the other block's cells beside the contact, and
// a solid block holds no liquid. The contact lies on a grid line or inside
// a row of cells, where the cells round its rim hold both blocks and the
// outside.
struct SContactCase {
  const char* name;
  double start;  // the domain's low x: grid lines lie 2 mm apart from it
  int cells;
};

class TwoSolidsInContact : public testing::TestWithParam<SContactCase> {
 protected:
  void SetUp() override {
    const SContactCase& c = GetParam();
    char domain[200];
    std::snprintf(domain, sizeof domain, R"("domain": {"min": [%g, -0.001, -0.001], "max": [%g, 0.011, 0.011]},
  "mesh": {"base_cells": [%d, 6, 6]},)",
                  c.start, c.start + 0.002 * c.cells, c.cells);
    project_ = std::make_unique<physicstest::Project>(
        physicstest::Bodies{{"Left", physicstest::Box(gp_Pnt(0, 0, 0), gp_Pnt(0.025, 0.01, 0.01))},
                            {"Right", physicstest::Box(gp_Pnt(0.025, 0, 0), gp_Pnt(0.05, 0.01, 0.01))}},
        std::string(R"({"version": 1, "model": "model.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true, "solids_only": true, "initial": {"solid_temperature": 275.0},
  "solids": [{"body": "Left", "material": "Copper"}, {"body": "Right", "material": "Aluminum"}],
  )") + domain + R"(
  "conditions": [
    {"name": "Hot end", "type": "real_wall", "faces": [{"at": [0, 0.005, 0.005]}], "values": {"wall_temperature": 300.0}},
    {"name": "Cold end", "type": "real_wall", "faces": [{"at": [0.05, 0.005, 0.005]}], "values": {"wall_temperature": 250.0}}
  ],
  "goals": [
    {"name": "Out at end", "type": "surface_heat_flow", "faces": [{"at": [0.05, 0.005, 0.005]}], "values": {"parameter": 6}}
  ],
  "calculation": {"max_iterations": 60}})");
    ASSERT_TRUE(project_->Written());
    const SRun run = project_->Tevlor("run");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    folder_ = project_->Folder().string();
  }

  std::unique_ptr<physicstest::Project> project_;
  std::string folder_;
};

TEST_P(TwoSolidsInContact, TheContactCarriesTheHeatAndEachBlockItsOwnVolume) {
  const double heat = physicstest::LastGoalValue(*project_, "Out at end");
  ASSERT_GT(std::fabs(heat), 0.0);
  const SRun contact = tevlor({"integrate", folder_, "--face", "0.025,0.005,0.005"});
  ASSERT_EQ(contact.code, 0) << contact.err;
  EXPECT_NEAR(std::fabs(ItemValue(contact.out, "Heat Transfer Rate")), std::fabs(heat), 0.01 * std::fabs(heat))
      << contact.out;
  for (const char* body : {"Left", "Right"}) {
    SCOPED_TRACE(body);
    const SRun block = tevlor({"integrate", folder_, "--body", body});
    ASSERT_EQ(block.code, 0) << block.err;
    const double meshed = MeshBodyVolume(folder_, body);
    EXPECT_NEAR(meshed, 2.5e-6, 0.05 * 2.5e-6);
    EXPECT_NEAR(ItemValue(block.out, "Solid Volume"), meshed, 1e-6 * meshed) << block.out;
    EXPECT_EQ(ItemValue(block.out, "Liquid Volume"), 0.0) << block.out;
    EXPECT_GE(ItemValue(block.out, "Temperature (solid)", " min "), 250.0 - 1e-6) << block.out;
    EXPECT_LE(ItemValue(block.out, "Temperature (solid)", " max "), 300.0 + 1e-6) << block.out;
  }
}

// The contact face's area, 10 x 10 mm, in its value and along x, also round
// the contact's rim: on a grid line the rim cells keep their solid cvs, and
// inside a row of cells the contact's faces there do not take over the area
// of the block-to-outside face a rim cell drops.
TEST_P(TwoSolidsInContact, TheContactFaceHasItsArea) {
  const SRun contact = tevlor({"integrate", folder_, "--face", "0.025,0.005,0.005"});
  ASSERT_EQ(contact.code, 0) << contact.err;
  EXPECT_NEAR(ItemValue(contact.out, "Surface Area"), 1e-4, 0.005 * 1e-4) << contact.out;
  EXPECT_NEAR(std::fabs(VectorComponent(contact.out, "Surface Area", 0)), 1e-4, 0.005 * 1e-4) << contact.out;
}

INSTANTIATE_TEST_SUITE_P(TevlorIntegrateParameters, TwoSolidsInContact,
                         testing::Values(SContactCase{"OnAGridLine", -0.001, 26},
                                         SContactCase{"InsideCells", -0.0015, 27}),
                         [](const testing::TestParamInfo<SContactCase>& info) { return std::string(info.param.name); });

}  // namespace
