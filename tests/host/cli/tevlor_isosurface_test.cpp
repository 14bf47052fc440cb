// `tevlor isosurface` on the shared cube fixture (v = 3x, u = -3y,
// T = 300 + 10x + 20y + 30z): the plane of a level with its area, box and
// normal, colour bands, lines, the ASCII STL of every level, a level the
// field does not reach, and the refusals of bad arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;

using TevlorIsosurface = hosttest::FieldFileFolder;

// Low and high x, then y, then z: a cube of side 0.5 in the middle of the unit cube. A plane
// across one axis cuts it in a 0.5 x 0.5 square, the area 0.25 the tests expect. Inside it v = 3x
// runs from 0.75 to 2.25, so levels 1.2 and 1.8 both cross it.
const char kBox[] = "0.25,0.75,0.25,0.75,0.25,0.75";

TEST_F(TevlorIsosurface, PlanesOfTwoLevelsWithLinesAndStl) {
  const std::string stl = (folder_ / "out.stl").string();
  const SRun run = tevlor({"isosurface", file_, "--param", "Y-velocity", "--level", "1.2", "--level", "1.8", "--box",
                           kBox, "--lines", "0.1", "--stl", stl, "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  ASSERT_EQ(out["levels"].size(), 2u);
  // Summed over both levels, because the one STL file holds them together.
  size_t triangles = 0;
  for (int l = 0; l < 2; ++l) {
    const auto& level = out["levels"][l];
    // From v = 3x: 1.2 / 3 = 0.4 and 1.8 / 3 = 0.6. The levels come back in the order they were
    // given.
    const double x = l == 0 ? 0.4 : 0.6;
    EXPECT_NEAR(level["area"].get<double>(), 0.25, 1e-6) << l;
    EXPECT_NEAR(level["box"][0].get<double>(), x, 1e-6);
    EXPECT_NEAR(level["box"][1].get<double>(), x, 1e-6);
    // The box lists low and high per axis, so index 2 is the low y and index 5 the high z.
    EXPECT_NEAR(level["box"][2].get<double>(), 0.25, 1e-6);
    EXPECT_NEAR(level["box"][5].get<double>(), 0.75, 1e-6);
    // The normal points to where the parameter grows, here +x.
    EXPECT_NEAR(level["normal"][0].get<double>(), 1.0, 1e-6);
    EXPECT_NEAR(level["normal"][1].get<double>(), 0.0, 1e-6);
    // Lines at the multiples of 0.1 cross the square at 0.3, 0.4, 0.5, 0.6 and 0.7 along y and
    // again along z: 10 lines of 0.5 make 5.0.
    EXPECT_NEAR(level["segment_length"].get<double>(), 5.0, 1e-5);
    EXPECT_GT(level["segments"].get<int>(), 0);
    // Without --colour-by the list of bands is there but empty.
    EXPECT_EQ(level["bands"].size(), 0u);
    triangles += level["triangles"].get<size_t>();
  }
  // The STL holds every triangle of both levels, each facing +x.
  std::ifstream in(stl);
  ASSERT_TRUE(in.good());
  std::string line, first;
  std::getline(in, first);
  EXPECT_EQ(first, "solid isosurface");
  size_t facets = 0, vertices = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "facet") {
      ++facets;
      std::string normal;
      double n[3];
      // The line reads "facet normal nx ny nz"; the string takes the keyword so that the numbers
      // follow.
      words >> normal >> n[0] >> n[1] >> n[2];
      EXPECT_NEAR(n[0], 1.0, 1e-6);
    } else if (word == "vertex") {
      ++vertices;
    }
  }
  EXPECT_EQ(facets, triangles);
  EXPECT_EQ(vertices, 3 * triangles);
}

// On the plane x = 0.4, u = -3y runs from -2.25 to -0.75 across the box, just the range given.
// Three bands of 0.5 in u are strips 1/6 wide in y and 0.5 long in z, so each has 1/12 of area and
// together they make 0.25.
TEST_F(TevlorIsosurface, ColourBandsAndMeshLinesInPlainText) {
  const SRun run = tevlor({"isosurface", file_, "--param", "vy", "--level", "1.2", "--box", kBox, "--colour-by",
                           "X-velocity", "--bands", "3", "--range", "-2.25,-0.75", "--per-vertex", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  const auto& level = out["levels"][0];
  ASSERT_EQ(level["bands"].size(), 3u);
  for (int b = 0; b < 3; ++b) EXPECT_NEAR(level["bands"][b]["area"].get<double>(), 1.0 / 12, 1e-6) << b;
  EXPECT_NEAR(level["area"].get<double>(), 0.25, 1e-6);
  // u = -3y = -1.35: the plane y = 0.45, facing -y where u grows.
  const SRun text = tevlor({"isosurface", file_, "--param", "X-velocity", "--level", "-1.35", "--box", kBox, "--lines",
                            "mesh"});
  ASSERT_EQ(text.code, 0) << text.out << text.err;
  EXPECT_NE(text.out.find("level -1.35:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("area 0.25"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("mean normal 0 -1 0"), std::string::npos) << text.out;
  // The total of 2 m is four times the square's side of 0.5 m.
  EXPECT_NE(text.out.find("segments, 2 m"), std::string::npos) << text.out;
}

// On the unit cube v goes no higher than 3. A level out of reach is an empty result with exit code
// 0, not an error.
TEST_F(TevlorIsosurface, ALevelBeyondTheFieldIsEmpty) {
  const SRun run = tevlor({"isosurface", file_, "--param", "Y-velocity", "--level", "10", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["levels"][0]["triangles"].get<int>(), 0);
  EXPECT_EQ(out["levels"][0]["area"].get<double>(), 0.0);
}

TEST_F(TevlorIsosurface, RefusesBadArguments) {
  // The levels 300 to 316 all lie within the field's 300 to 360, so only their number can be the
  // reason for the refusal.
  std::vector<std::string> seventeen = {"isosurface", file_, "--param", "T"};
  for (int i = 0; i < 17; ++i) {
    seventeen.push_back("--level");
    seventeen.push_back(std::to_string(300 + i));
  }
  // Wrong usage exits with 2. T = 330 is a level the field reaches, so each case that gives it
  // fails for its other arguments or its missing file.
  const std::vector<std::vector<std::string>> usage = {
      {"isosurface", file_, "--param", "T"},
      {"isosurface", file_, "--level", "330"},
      {"isosurface", file_, "--param", "Nothing", "--level", "1"},
      {"isosurface", file_, "--param", "T", "--level", "hot"},
      seventeen,
      {"isosurface", file_, "--param", "T", "--level", "330", "--box", "0,1,0,1"},
      {"isosurface", file_, "--param", "T", "--level", "330", "--colour-by", "vx"},
      {"isosurface", file_, "--param", "T", "--level", "330", "--colour-by", "vx", "--bands", "256", "--range", "0,1"},
      {"isosurface", file_, "--param", "T", "--level", "330", "--colour-by", "vx", "--bands", "3", "--range", "1,0"},
      {"isosurface", file_, "--param", "T", "--level", "330", "--bands", "3"},
      {"isosurface", file_, "--param", "T", "--level", "330", "--lines", "0"},
      {"isosurface", (folder_ / "missing.fld").string(), "--param", "T", "--level", "330"},
  };
  for (const auto& c : usage) {
    const SRun run = tevlor(c);
    EXPECT_EQ(run.code, 2) << c.size() << " " << c.back() << run.err;
  }
  // A box beside the mesh: nothing can be built.
  const SRun outside = tevlor({"isosurface", file_, "--param", "T", "--level", "330", "--box", "2,3,0,1,0,1"});
  // The arguments are well formed here, so the code is 1 and not the 2 of wrong usage.
  EXPECT_EQ(outside.code, 1) << outside.out << outside.err;
}

// The bundled pipe, calculated once: the surface of the pressure at the
// axis point z = 0.06 is the pipe's cross-section there, and it faces
// upstream, where the pressure is higher.
TEST(TevlorIsosurfacePipe, PressureLevelIsTheCrossSection) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tvisoXXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
  // buffer.
  const std::filesystem::path folder = mkdtemp(pattern.data());
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", folder);
  // The run has to come first: it leaves the pipe.fld that the probe and the isosurface read.
  const SRun solved = tevlor({"run", folder.string()});
  ASSERT_EQ(solved.code, 0) << solved.err;
  const std::string file = (folder / "pipe.fld").string();
  const SRun probe = tevlor({"probe", file, "--at", "0,0,0.06", "--param", "Pressure", "--json"});
  ASSERT_EQ(probe.code, 0) << probe.err;
  const double p = nlohmann::json::parse(probe.out)["points"][0]["value"].get<double>();
  char level[64];
  // 17 significant digits bring a double back unchanged, so the level is the probed pressure
  // itself and the surface passes through z = 0.06.
  std::snprintf(level, sizeof level, "%.17g", p);
  const std::string stl = (folder / "p.stl").string();
  const SRun run = tevlor({"isosurface", file, "--param", "Pressure", "--level", level, "--stl", stl, "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // A copy, not a reference: the parsed document is a temporary that ends with this statement.
  const auto out = nlohmann::json::parse(run.out)["levels"][0];
  const double section = M_PI * 0.010 * 0.010;
  EXPECT_NEAR(out["area"].get<double>(), section, 0.05 * section);
  // Pressure grows towards -z. A limit of -0.95 lets the mean normal lean about 18 degrees from
  // the axis.
  EXPECT_LE(out["normal"][2].get<double>(), -0.95);
  std::ifstream in(stl);
  std::string word;
  size_t vertices = 0;
  while (in >> word) {
    // Reading word by word passes over the facet lines and keywords; the three numbers after each
    // "vertex" are taken below.
    if (word != "vertex") continue;
    double x, y, z;
    in >> x >> y >> z;
    ++vertices;
    // The pipe's radius is 0.010, with 0.1 mm to spare; along z the surface may bend up to 10 mm
    // either way from the probed point.
    EXPECT_LE(std::hypot(x, y), 0.0101);
    EXPECT_GE(z, 0.05);
    EXPECT_LE(z, 0.07);
  }
  EXPECT_EQ(vertices, 3 * out["triangles"].get<size_t>());
  std::filesystem::remove_all(folder);
}

}  // namespace
