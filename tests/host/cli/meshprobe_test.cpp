// meshprobe on the bundled channel: the brick cuts of every geometry on the
// project's 40 x 16 x 16 base mesh.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "run_program.h"

namespace {

using hosttest::SRun;
using hosttest::run_program;

SRun meshprobe(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/meshprobe");
  return run_program(args);
}

const std::string kChannel = std::string(QV_SOURCE_DIR) + "/examples/channel";

// Each geometry's cells are those of its own bodies, in the log and in the
// summary alike: the block (20 x 16 x 10 mm, about 194 cells of 2.55 mm)
// holds 108 cells whole and cuts 212, and no cell lies wholly in the
// channel's walls, 2 mm thick. The mesh merges the geometries by the space
// the geometries up to each claim together, whose skin (the channel's
// outside, inside the domain) cuts every base cell on the domain's
// boundary: 10240 - 38 x 14 x 14 = 2792 cells, which the block's cut count
// took for its own.
TEST(Meshprobe, ChannelCutCountsPerGeometry) {
  const SRun run = meshprobe({kChannel, "--base", "40,16,16", "--stage", "cut", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("Number of geometries: 4\n"), std::string::npos);
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_EQ(summary["base"], nlohmann::json({40, 16, 16}));
  ASSERT_EQ(summary["geometries"].size(), 3u);
  const struct {
    const char* name;
    int partial, fluid, solid;
  } bodies[] = {{"Fluid.0.Fluid", 2884, 6736, 620}, {"Solid.1.Channel", 3184, 7056, 0}, {"Solid.2.Block", 212, 9920, 108}};
  for (size_t g = 0; g < 3; ++g) {
    char log[200];
    std::snprintf(log, sizeof log, "Geometry %s\nTotal\t\t10240\nPartial\t%d\nFluid\t\t%d\nSolid\t\t%d\nBad\t\t0\n",
                  bodies[g].name, bodies[g].partial, bodies[g].fluid, bodies[g].solid);
    EXPECT_NE(run.err.find(log), std::string::npos) << log << run.err;
    const auto& cells = summary["geometries"][g];
    EXPECT_EQ(cells["name"], bodies[g].name);
    EXPECT_EQ(cells["total"], 10240) << bodies[g].name;
    EXPECT_EQ(cells["partial"], bodies[g].partial) << bodies[g].name;
    EXPECT_EQ(cells["fluid"], bodies[g].fluid) << bodies[g].name;
    EXPECT_EQ(cells["solid"], bodies[g].solid) << bodies[g].name;
    EXPECT_EQ(cells["bad"], 0) << bodies[g].name;
  }
}

const std::string kPipe = std::string(QV_SOURCE_DIR) + "/examples/pipe";

// The face structure of the pipe: the outside region is given away, the
// fluid volume and the wetted area are the cylinder's.
TEST(Meshprobe, PipeFaceStructure) {
  const SRun run = meshprobe({kPipe, "--base", "32,32,160", "--stage", "bcf", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* text : {"MULTI-CV Constructor...", "MESH --> BCF  format:", "Defect Subdomain Detector...0 subdomains.\n"}) {
    EXPECT_NE(run.err.find(text), std::string::npos) << text;
  }
  for (const char* text : {"bad topology", "without RefFacesData", "Assertion failed"}) {
    EXPECT_EQ(run.err.find(text), std::string::npos) << text;
  }
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_NEAR(summary["volume"]["fluid"].get<double>(), 3.1416e-5, 0.01 * 3.1416e-5);
  EXPECT_NEAR(summary["fluid_solid_area"].get<double>(), 6.9115e-3, 0.02 * 6.9115e-3);
  // faces on the cavity's cylinder (radius 10 mm) alone: 100 1/m and 0; the
  // others mix the cylinder with a lid's plane
  const auto& pairs = summary["curvature"]["pairs"];
  ASSERT_TRUE(pairs.contains("100.000000/0.000000")) << pairs.dump();
  EXPECT_GT(pairs["100.000000/0.000000"].get<int>(), 15000);
  for (const auto& [pair, n] : pairs.items()) EXPECT_LE(std::stod(pair), 100.0) << pair;
}

// The pipe as a planar problem, the z axis normal to its model plane: the
// faces on the bore take the curvature of its circle from the section fit,
// negative since the fluid lies inside it (the direction is then the plane
// normal), first in the record; a face whose arc only clips a corner of its
// brick is too short to fit and keeps 0, and so do the flat lids.
TEST(Meshprobe, PlanarPipeTakesItsCurvaturesFromTheSectionFit) {
  qvhost::test::TempFolder folder;
  std::filesystem::copy(kPipe, folder.Path(), std::filesystem::copy_options::recursive);
  nlohmann::json project = nlohmann::json::parse(std::ifstream(folder.Path() / "project.json"));
  project["plane"] = 3;
  folder.Write("project.json", project.dump());
  const SRun run = meshprobe({folder.Path().string(), "--base", "32,32,4", "--stage", "bcf", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto summary = nlohmann::json::parse(run.out);
  int curved = 0;
  for (const auto& [pair, n] : summary["curvature"]["pairs"].items()) {
    const double k1 = std::stod(pair), k2 = std::stod(pair.substr(pair.find('/') + 1));
    EXPECT_NEAR(k1, -100.0, 0.02) << pair;  // the host's circle of 10 mm, within 2e-4
    EXPECT_EQ(k2, 0.0) << pair;
    curved += n.get<int>();
  }
  EXPECT_GT(curved, 200);  // of about 330 faces on the bore
}

TEST(Meshprobe, ChannelFaceStructure) {
  const SRun run = meshprobe({kChannel, "--base", "80,32,32", "--stage", "bcf", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("bad topology"), std::string::npos);
  // the fluid's reference faces are the model faces around the cavity, not
  // the bound faces that close its solid side
  EXPECT_NE(run.err.find("Geometry (0):\n\t12 Reference faces.\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("/Face index failed/"), std::string::npos);
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_NEAR(summary["volume"]["fluid"].get<double>(), 1.21216e-4, 0.005 * 1.21216e-4);
  // every solid is filed under its own geometry, and the merge of the
  // geometries meets no step back from fluid to solid
  EXPECT_EQ(run.err.find("3d_multi_cv"), std::string::npos);
  const auto& solids = summary["volume"]["solids"];
  EXPECT_NEAR(solids["Solid.1.Channel"].get<double>(), 3.5584e-5, 0.01 * 3.5584e-5);  // 100x40x40 less 96x36x36 mm
  EXPECT_NEAR(solids["Solid.2.Block"].get<double>(), 3.2e-6, 0.005 * 3.2e-6);         // 20x16x10 mm
  // The band between the model's box and the domain lies outside every
  // body: it is the last geometry's, and the geometries fill the domain.
  const double domain = 0.102 * 0.0408 * 0.0408, band = domain - 0.100 * 0.040 * 0.040;
  EXPECT_NEAR(solids["Last Geometry"].get<double>(), band, 0.005 * band);
  double filled = summary["volume"]["fluid"].get<double>();
  for (const auto& [name, volume] : solids.items()) filled += volume.get<double>();
  EXPECT_NEAR(filled, domain, 1e-9 * domain);
}

// With the domain set to the model's box the channel's outer faces lie on
// the domain's sides: they bound no solid there, so the channel's walls
// fill part of every cell along those sides and none whole, the block
// holds its cells as before, nothing is filed under the domain, and the
// solids hold their exact volumes.
TEST(Meshprobe, ChannelFillingItsDomain) {
  qvhost::test::TempFolder folder;
  std::filesystem::copy(kChannel, folder.Path(), std::filesystem::copy_options::recursive);
  nlohmann::json project = nlohmann::json::parse(std::ifstream(folder.Path() / "project.json"));
  project["domain"] = {{"min", {0.0, 0.0, 0.0}}, {"max", {0.1, 0.04, 0.04}}};
  folder.Write("project.json", project.dump());
  const SRun run = meshprobe({folder.Path().string(), "--base", "40,16,16", "--stage", "bcf", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("3d_multi_cv"), std::string::npos);
  const auto summary = nlohmann::json::parse(run.out);
  const struct {
    const char* name;
    int partial, fluid, solid;
  } counts[] = {{"Solid.1.Channel", 2792, 7448, 0}, {"Solid.2.Block", 234, 9880, 126}};
  for (size_t g = 0; g < 2; ++g) {
    const auto& geometry = summary["geometries"][g + 1];
    EXPECT_EQ(geometry["name"], counts[g].name);
    EXPECT_EQ(geometry["partial"], counts[g].partial) << counts[g].name;
    EXPECT_EQ(geometry["fluid"], counts[g].fluid) << counts[g].name;
    EXPECT_EQ(geometry["solid"], counts[g].solid) << counts[g].name;
  }
  const auto& solids = summary["volume"]["solids"];
  EXPECT_FALSE(solids.contains("Last Geometry")) << solids.dump();
  EXPECT_EQ(summary["faces"]["ss"], 0);
  EXPECT_NEAR(summary["volume"]["fluid"].get<double>(), 1.21216e-4, 1e-3 * 1.21216e-4);
  EXPECT_NEAR(solids["Solid.1.Channel"].get<double>(), 3.5584e-5, 1e-3 * 3.5584e-5);
  EXPECT_NEAR(solids["Solid.2.Block"].get<double>(), 3.2e-6, 1e-3 * 3.2e-6);
}

TEST(Meshprobe, BadUsage) {
  EXPECT_EQ(meshprobe({kChannel, "--base", "40,16", "--stage", "cut"}).code, 2);
  EXPECT_EQ(meshprobe({kChannel, "--base", "4,4,4", "--stage", "mesh"}).code, 2);
  EXPECT_EQ(meshprobe({"/nonexistent", "--base", "4,4,4", "--stage", "cut"}).code, 2);
}

// Every brick of the channel is split in the first attempt, within the
// limits, each structure with cvs = w-faces + 1.
TEST(Meshprobe, ChannelAnatomizesEveryCutBrickInTheFirstAttempt) {
  const SRun run = meshprobe({kChannel, "--base", "40,16,16", "--stage", "anatomize", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("exceed limit"), std::string::npos);
  EXPECT_NE(run.err.find("MESH-TP (Thin Profiles) format constructor:"), std::string::npos);
  const auto a = nlohmann::json::parse(run.out)["anatomize"];
  EXPECT_EQ(a["bricks"], 10240);
  EXPECT_EQ(a["failed"], 0);
  EXPECT_EQ(a["attempt0_rate"], 100.0);
  EXPECT_GT(a["structures"].get<int>(), 1000);
  EXPECT_EQ(a["unbalanced"], 0);
  EXPECT_EQ(a["irregular"]["Corrected x-stack topologies"], 0);
}

// The fluid of an internal problem is the model's cavity: its volume in
// base cells lies between the fluid cells and the fluid and cut cells, and
// walls thinner than a cell make no bad cells.
TEST(Meshprobe, InternalFluidIsTheCavity) {
  const struct {
    std::string project, base;
    int cavityCells;  // cavity volume over the base cell volume
  } cases[] = {{kPipe, "8,8,40", 1196}, {kChannel, "40,16,16", 7310}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    const SRun run = meshprobe({c.project, "--base", c.base, "--stage", "cut", "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto fluid = nlohmann::json::parse(run.out)["geometries"][0];
    EXPECT_EQ(fluid["name"], "Fluid.0.Fluid");
    const int f = fluid["fluid"], p = fluid["partial"], bad = fluid["bad"];
    EXPECT_LE(f, c.cavityCells);
    EXPECT_GE(f + p, c.cavityCells);
    EXPECT_LE(100 * bad, p);
  }
}

// The topology form (--topology) builds the same cells and faces as the
// face form, both without defects, and each holds the cavity's fluid
// volume (8 cells across the pipe's bore leave it within 1.5 %).
TEST(Meshprobe, TopologyFormMakesTheFaceFormsCellsAndFaces) {
  const struct {
    std::string project, base;
    double cavity, tolerance;  // m^3, relative
  } cases[] = {{kPipe, "8,8,40", 3.1416e-5, 0.015}, {kChannel, "40,16,16", 1.21216e-4, 0.005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    nlohmann::json forms[2];
    for (int topology = 0; topology < 2; ++topology) {
      std::vector<std::string> args = {c.project, "--base", c.base, "--stage", "bcf", "--json"};
      if (topology == 1) args.push_back("--topology");
      const SRun run = meshprobe(args);
      ASSERT_EQ(run.code, 0) << run.err;
      for (const char* text : {"bad topology", "Assertion failed"}) {
        EXPECT_EQ(run.err.find(text), std::string::npos) << text;
      }
      forms[topology] = nlohmann::json::parse(run.out);
      EXPECT_NEAR(forms[topology]["volume"]["fluid"].get<double>(), c.cavity, c.tolerance * c.cavity) << topology;
    }
    EXPECT_EQ(forms[1]["cells"], forms[0]["cells"]);
    EXPECT_EQ(forms[1]["faces"], forms[0]["faces"]);
  }
}

TEST(Meshprobe, PipeAnatomizesInTheFirstAttempt) {
  const SRun run = meshprobe({kPipe, "--base", "8,8,40", "--stage", "anatomize", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("exceed limit"), std::string::npos);
  const auto a = nlohmann::json::parse(run.out)["anatomize"];
  EXPECT_GE(a["attempt0_rate"].get<double>(), 99.0);
  EXPECT_EQ(a["unbalanced"], 0);
}

}  // namespace
