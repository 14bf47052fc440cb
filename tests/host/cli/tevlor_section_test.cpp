// `tevlor section` on the shared cube fixture (v = 3x):
// the section's area by colour band with a given range and with the
// range found by a first build, cell values, isolines, geometry only, and
// the refusals of bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

using TevlorSection = hosttest::FieldFileFolder;

// Areas come from single-precision corners.
constexpr double kArea = 1e-7;
// The fixture's domain as the verbs name it.
const std::string kCubeDomain = "x 0 .. 1, y 0 .. 1, z 0 .. 1 m";

TEST_F(TevlorSection, BandAreasOfAGivenRangeWithIsolines) {
  const SRun run = tevlor({"section", file_, "--plane", "z=0.45", "--param", "Y-velocity", "--levels", "3", "--range",
                           "0.9,2.1", "--box", "0.3,0.7,0.3,0.7,0,1", "--iso", "Y-velocity", "--iso-levels", "3",
                           "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_NEAR(out["area"].get<double>(), 0.16, kArea);
  ASSERT_EQ(out["bands"].size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out["bands"][i]["area"].get<double>(), 0.16 / 3, kArea) << i;
  EXPECT_NEAR(out["bands"][1]["lower"].get<double>(), 1.3, 1e-12);
  EXPECT_NEAR(out["uniform_area"].get<double>(), 0.0, kArea);
  EXPECT_NEAR(out["found"][0].get<double>(), 0.9, 1e-6);
  EXPECT_NEAR(out["found"][1].get<double>(), 2.1, 1e-6);
  EXPECT_NEAR(out["mean"].get<double>(), 1.5, 1e-6);
  ASSERT_EQ(out["iso"].size(), 4u);
  for (int j = 1; j <= 2; ++j) {
    EXPECT_NEAR(out["iso"][j]["length"].get<double>(), 0.4, 1e-6) << j;
    EXPECT_LE(out["iso"][j]["labels"].get<int>(), 2);
  }
  EXPECT_NEAR(out["iso"][1]["value"].get<double>(), 1.3, 1e-12);
  EXPECT_GE(out["portions"].get<int>(), 1);
}

TEST_F(TevlorSection, FoundRangeAndCellValues) {
  const SRun run = tevlor({"section", file_, "--plane", "z=0.45", "--param", "vy", "--levels", "4", "--box",
                           "0.3,0.7,0.3,0.7,0,1", "--cells", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  // Four cells of 0.2 x 0.2: v = 1.125 in the two of x = 0.375, 1.875 in the others.
  EXPECT_NEAR(out["found"][0].get<double>(), 1.125, 1e-6);
  EXPECT_NEAR(out["found"][1].get<double>(), 1.875, 1e-6);
  EXPECT_NEAR(out["area"].get<double>(), 0.16, kArea);
  EXPECT_NEAR(out["bands"][0]["area"].get<double>(), 0.08, kArea);
  EXPECT_NEAR(out["bands"][3]["area"].get<double>(), 0.08, kArea);
  // One polygon a cell and triangle: the two cells on the diagonal give two.
  EXPECT_EQ(out["pieces"]["whole"].get<int>(), 6);
}

TEST_F(TevlorSection, GeometryOnlyOverTheDomain) {
  const SRun run = tevlor({"section", file_, "--plane", "x=0.6", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_NEAR(out["area"].get<double>(), 1.0, kArea);
  EXPECT_EQ(out["bands"].size(), 0u);
}

TEST_F(TevlorSection, MeshLinesAndOutlines) {
  const SRun run = tevlor({"section", file_, "--plane", "z=0.45", "--box", "0.3,0.7,0.3,0.7,0,1", "--mesh-lines", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["mesh_lines"]["count"].get<int>(), 2);
  EXPECT_NEAR(out["mesh_lines"]["length"].get<double>(), 0.8, 1e-6);
  // The box's edges are outlines: the perimeter 1.6 comes on top.
  const SRun both = tevlor({"section", file_, "--plane", "z=0.45", "--box", "0.3,0.7,0.3,0.7,0,1", "--mesh-lines",
                            "--outlines", "--json"});
  ASSERT_EQ(both.code, 0) << both.out << both.err;
  out = nlohmann::json::parse(both.out);
  EXPECT_NEAR(out["mesh_lines"]["length"].get<double>(), 2.4, 1e-6);
}

TEST_F(TevlorSection, VectorsOnAGridOfThePlane) {
  const SRun run = tevlor({"section", file_, "--plane", "z=0.45", "--vectors", "0.1", "--color", "Pressure", "--box",
                           "0.25,0.75,0.25,0.75,0,1", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  ASSERT_GE(out["count"].get<int>(), 25);
  for (const auto& v : out["vectors"]) {
    const double x = v["at"][0].get<double>(), y = v["at"][1].get<double>();
    EXPECT_NEAR(v["vector"][0].get<double>(), -3 * y, 1e-6);
    EXPECT_NEAR(v["vector"][1].get<double>(), 3 * x, 1e-6);
    EXPECT_NEAR(v["value"].get<double>(), 101325.0, 1e-6);
  }
  // The longest at (0.7, 0.7).
  EXPECT_NEAR(out["max_length"].get<double>(), 3 * std::sqrt(0.98), 1e-5);
}

TEST_F(TevlorSection, AdaptiveVectorsKeepTheGridPointsOfTheBox) {
  const SRun run = tevlor({"section", file_, "--plane", "z=0.45", "--vectors", "0.1", "--adaptive", "--box",
                           "0.25,0.75,0.25,0.75,0,1", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  ASSERT_GE(out["count"].get<int>(), 25);
  for (const auto& v : out["vectors"]) {
    const double x = v["at"][0].get<double>(), y = v["at"][1].get<double>();
    EXPECT_NEAR(v["vector"][0].get<double>(), -3 * y, 1e-6);
    EXPECT_NEAR(v["vector"][1].get<double>(), 3 * x, 1e-6);
  }
}

TEST_F(TevlorSection, SurfaceVectorsAtTheCentreOfEachCellsPiece) {
  const SRun run = tevlor({"section", file_, "--plane", "z=0.45", "--vectors", "0.1", "--surface", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  // The 16 cells of the layer; the centres on the triangles' shared edge
  // lie in both triangles.
  std::vector<int> seen(16, 0);
  for (const auto& v : out["vectors"]) {
    const double x = v["at"][0].get<double>(), y = v["at"][1].get<double>();
    const int i = int(std::floor(x * 4)), j = int(std::floor(y * 4));
    EXPECT_NEAR(x, 0.25 * i + 0.125, 1e-6);
    EXPECT_NEAR(y, 0.25 * j + 0.125, 1e-6);
    ++seen[size_t(4 * j + i)];
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(seen[size_t(k)], k % 5 == 0 ? 2 : 1) << k;
}

// No wall lies on a model face here: a face named is refused (the
// arguments' tests), all walls make an empty plot.
TEST_F(TevlorSection, WallsOfAMeshWithoutWallsMakeAnEmptyPlot) {
  const SRun run = tevlor({"section", file_, "--walls", "--param", "T", "--range", "300,360", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["area"].get<double>(), 0.0);
  EXPECT_EQ(out["bands"].size(), 10u);
}

// A plane or box outside the domain, or a plane that cuts no fluid, makes
// no section: a failure that names the domain's box, not an empty answer.
TEST_F(TevlorSection, ARequestOutsideTheDomainFailsNamingTheDomain) {
  const struct {
    const char* id;
    std::vector<std::string> args;
  } cases[] = {
      {"plane beyond the top", {"--plane", "z=5", "--param", "Y-velocity"}},
      {"plane below", {"--plane", "x=-0.5"}},
      {"vectors of a plane beyond", {"--plane", "y=2", "--vectors", "0.1"}},
      {"box beside the domain", {"--plane", "z=0.5", "--param", "T", "--box", "2,3,2,3,0,1"}},
      {"walls in a box beside it", {"--walls", "--param", "T", "--box", "2,3,2,3,0,1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"section", file_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SRun run = tevlor(args);
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find("misses the domain (the domain spans " + kCubeDomain + ")"), std::string::npos) << run.err;
  }
  const SRun edge = tevlor({"section", file_, "--plane", "z=1", "--param", "Y-velocity"});
  EXPECT_EQ(edge.code, 0) << edge.err;
}

TEST_F(TevlorSection, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"section", file_, "--plane", "w=1"},
      {"section", file_, "--plane", "z=0.5", "--param", "Nothing"},
      {"section", file_, "--plane", "z=0.5", "--param", "T", "--range", "5,1"},
      {"section", file_, "--plane", "z=0.5", "--levels", "0"},
      {"section", file_, "--plane", "z=0.5", "--box", "0,1,0,1"},
      {"section", (folder_ / "missing.fld").string(), "--plane", "z=0.5"},
      {"section", file_, "--plane", "z=0.5", "--vectors", "0"},
      {"section", file_, "--plane", "z=0.5", "--color", "Pressure"},
      {"section", file_, "--walls", "--plane", "z=0.5"},
      {"section", file_, "--plane", "z=0.5", "--face", "3"},
      {"section", file_, "--walls", "--face", "x"},
      {"section", file_, "--walls", "--vectors", "0.1"},
      {"section", file_, "--plane", "z=0.5", "--adaptive"},
      {"section", file_, "--plane", "z=0.5", "--surface"},
  };
  for (const auto& c : cases) {
    const SRun run = tevlor(c);
    EXPECT_EQ(run.code, 2) << c[2] << " " << c.back() << run.err;
  }
}

}  // namespace

namespace {

// The answers name the units: the fill parameter's beside its values, m2
// beside the areas, in the text and the JSON form alike.
TEST_F(TevlorSection, UnitsInTextAndJson) {
  const std::vector<std::string> args = {"section", file_, "--plane", "z=0.5", "--param", "Y-velocity"};
  const SRun text = tevlor(args);
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find(" m/s, mean "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" m/s: "), std::string::npos) << text.out;
  std::vector<std::string> json = args;
  json.push_back("--json");
  const SRun run = tevlor(json);
  ASSERT_EQ(run.code, 0) << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["unit"], "m/s");
  EXPECT_EQ(out["area_unit"], "m^2");
  const SRun vectors = tevlor({"section", file_, "--plane", "z=0.5", "--vectors", "0.25", "--json"});
  ASSERT_EQ(vectors.code, 0) << vectors.err;
  EXPECT_EQ(nlohmann::json::parse(vectors.out)["unit"], "m/s");
}

}  // namespace
