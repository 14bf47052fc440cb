// `tevlor mesh` as the user runs it, on a copy of a bundled example.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct SCommand {
  int exit_code;
  std::string output;  // stdout and stderr
};

// `environment`: assignments put before the command ("TMPDIR=...").
SCommand RunTevlor(const std::string& arguments, const std::string& environment = "") {
  const std::string command = environment + " " + std::string(QV_TEST_BIN_DIR) + "/tevlor " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  SCommand result{-1, {}};
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class TevlorMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvmXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    for (const char* example : {"pipe", "channel", "slot"})
      std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/" + example, folder_ / example);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// Replaces a setting's text in the project file.
void ChangeProject(const std::filesystem::path& project, const std::string& from, const std::string& to) {
  const std::filesystem::path file = project / "project.json";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), to);
  std::ofstream(file) << text;
}

// The triangle count that `tevlor info` gives the project's fluid.
std::string FluidTriangles(const std::filesystem::path& project) {
  const std::string info = RunTevlor("info " + project.string()).output;
  const std::string key = "1. Fluid (fluid), ";
  const size_t at = info.find(key);
  if (at == std::string::npos) return "?";
  const size_t comma = info.find(", ", at + key.size());
  return info.substr(comma + 2, info.find(" triangles", comma) - comma - 2);
}

// Neither swap files nor a private folder of them stay in the project.
void ExpectNoSwapFilesLeft(const std::filesystem::path& project) {
  for (const auto& entry : std::filesystem::directory_iterator(project)) {
    const std::string extension = entry.path().extension().string();
    EXPECT_TRUE(extension != ".tmp" && extension != ".swp" && !entry.is_directory()) << entry.path();
  }
}

// Slot 8 of the integer settings at 2 selects the boundary-cell-face form.
void SelectFaceForm(const std::filesystem::path& project) {
  const std::filesystem::path file = project / "project.json";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind('}');
  ASSERT_NE(end, std::string::npos);
  text.insert(end, ", \"settings\": {\"I\": {\"8\": 2}}\n");
  std::ofstream(file) << text;
}

int LoggedCount(const std::string& log, const std::string& label) {
  const size_t at = log.find("\n" + label + "\t");
  if (at == std::string::npos) return -1;
  return std::atoi(log.c_str() + log.find_first_not_of('\t', at + label.size() + 1));
}

// At capture level 0 in the boundary-cell-face form the geometry is read,
// captured by rays, counted, conserved and converted, and the mesh file is
// written.
TEST_F(TevlorMesh, MeshesThePipeAtLevelZeroInFaceForm) {
  ChangeProject(folder_ / "pipe", "\"capture_level\": 2", "\"capture_level\": 0");
  SelectFaceForm(folder_ / "pipe");
  const SCommand run = RunTevlor("mesh --verbose " + (folder_ / "pipe").string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string& log = run.output;
  EXPECT_NE(log.find("Number of geometries: 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t" + FluidTriangles(folder_ / "pipe") + " Triangles.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Geometry Fluid.0.Fluid\nTotal\t\t2560\n"), std::string::npos) << log;
  const int partial = LoggedCount(log, "Partial"), fluid = LoggedCount(log, "Fluid");
  const int solid = LoggedCount(log, "Solid"), bad = LoggedCount(log, "Bad");
  EXPECT_EQ(partial + fluid + solid, 2560);
  // the fluid is the pipe's cavity: 1196 base cells of its volume
  EXPECT_LE(fluid, 1196);
  EXPECT_GE(fluid + partial, 1196);
  EXPECT_LE(100 * bad, partial);
  EXPECT_NE(log.find("/-Ray Intersection---------------/ Time\t"), std::string::npos) << log;
  for (const char* step : {"mark_bricks_near_vol_refd takes", "PASS 1: \n", "Conservation takes",
                           "Collecting reference faces areas...", "MULTI-CV Constructor...OK.",
                           "BCF CHECKSUM DATA:", "Calculating curvatures...OK", "Storing results..."}) {
    EXPECT_NE(log.find(step), std::string::npos) << step;
  }
  EXPECT_NE(log.find("NC_Total = 2560, "), std::string::npos) << "the total is the sum of the kinds";
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("is not part of this version"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "pipe" / "pipe.cpt"));
  ExpectNoSwapFilesLeft(folder_ / "pipe");
}

// Capture level 2 refines the cut bricks by the normal spread of their
// triangles and by the cell criteria, keeping the mesh 2:1 balanced. Each
// geometry meets one side of the channel's walls (the fluid the inner
// faces, the channel its outer skin), so no brick of these plane faces
// asks for refinement: the walls, thinner than a base cell, are carried by
// the bricks' several control volumes instead. The example's
// settings select the topology form: the face structure comes from the
// cell anatomizer's base topology, steered by the defect detectors, and the
// mesh file is written.
TEST_F(TevlorMesh, MeshesTheChannelAtCaptureLevelTwo) {
  ChangeProject(folder_ / "channel", "\"refine\": true", "\"refine\": false");
  // the swap files of the channel's three geometries go to a private
  // folder below TMPDIR, which the run leaves empty
  const std::filesystem::path temporary = folder_ / "tmp";
  std::filesystem::create_directory(temporary);
  const SCommand run = RunTevlor("mesh --verbose " + (folder_ / "channel").string(), "TMPDIR=" + temporary.string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  const std::string& log = run.output;
  EXPECT_NE(log.find("Increasing xsl... current level=0, new level=2"), std::string::npos) << log;
  EXPECT_NE(log.find("\tTriangles num=" + FluidTriangles(folder_ / "channel") + "\n"), std::string::npos) << log;
  const size_t last = log.rfind("\nGeometry Fluid.0.Fluid\n");
  ASSERT_NE(last, std::string::npos) << log;
  const std::string counts = log.substr(last);
  const int total = LoggedCount(counts, "Total");
  EXPECT_EQ(total, 10240) << log;
  EXPECT_EQ(LoggedCount(counts, "Partial") + LoggedCount(counts, "Fluid") + LoggedCount(counts, "Solid"), total);
  EXPECT_NE(log.find("MESH-TP --> BCF-TP format (Iteration 0):\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tDefect cv detector...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tDefect subdomain detector...\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "channel" / "channel.cpt"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "channel" / "channel.cpt.stdout"));
  ExpectNoSwapFilesLeft(folder_ / "channel");
}

// The leaves per level that `tevlor meshinfo` reads from a mesh file.
std::vector<int> MeshLevels(const std::filesystem::path& mesh) {
  const std::string info = RunTevlor("meshinfo " + mesh.string()).output;
  std::vector<int> levels;
  for (size_t at = info.find("\nlevel "); at != std::string::npos; at = info.find("\nlevel ", at + 1))
    levels.push_back(std::atoi(info.c_str() + info.find(": ", at) + 2));
  return levels;
}

void ExpectCleanLog(const std::string& log) {
  for (const char* fault : {"Assertion failed", "bad topology", "without RefFacesData", "not contained"})
    EXPECT_EQ(log.find(fault), std::string::npos) << fault;
}

// The slot between the plates is one base cell high and asks for four
// cells across: the passes refine it to level 2, where its level-2 cells
// (24 x 24 of the plates' area at least) stand at least four deep. With a
// minimum channel height above the slot's the channel is left alone.
TEST_F(TevlorMesh, RefinesTheSlotBetweenThePlatesToFourCellsAcross) {
  const std::filesystem::path slot = folder_ / "slot";
  const SCommand run = RunTevlor("mesh --verbose " + slot.string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Refining channels...\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Refine fluid channels takes\t\t "), std::string::npos);
  EXPECT_NE(run.output.find("Max_RL=2"), std::string::npos);
  ExpectCleanLog(run.output);
  const std::vector<int> levels = MeshLevels(slot / "slot.cpt");
  ASSERT_EQ(levels.size(), 3u) << run.output;
  EXPECT_GE(levels[2], 4 * 24 * 24);

  ChangeProject(slot, "\"level\": 2}", "\"level\": 2, \"min_height\": 0.012}");
  const SCommand high = RunTevlor("mesh --verbose " + slot.string());
  EXPECT_EQ(high.exit_code, 0) << high.output;
  EXPECT_NE(high.output.find("Max_RL=0"), std::string::npos) << high.output;
  EXPECT_EQ(MeshLevels(slot / "slot.cpt").size(), 1u);
}

// The channel's example asks for four cells across its channels up to
// level 2: the 4 mm gap under the block (1.6 base cells) gets level-2
// cells, the mesh file is written and the fluid volume stays the cavity's.
TEST_F(TevlorMesh, RefinesTheGapUnderTheChannelsBlock) {
  const std::filesystem::path channel = folder_ / "channel";
  const SCommand run = RunTevlor("mesh --verbose " + channel.string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Refining channels...\n"), std::string::npos) << run.output;
  ExpectCleanLog(run.output);
  ASSERT_TRUE(std::filesystem::exists(channel / "channel.cpt"));
  const std::vector<int> levels = MeshLevels(channel / "channel.cpt");
  ASSERT_EQ(levels.size(), 3u) << run.output;
  // under the block (20 x 16 mm, 2.55 mm base cells) at least one layer of
  // base bricks over the block's inner 7 x 6 base columns is split to
  // level 2
  EXPECT_GE(levels[2], 7 * 6 * 64);
  const std::string info = RunTevlor("meshinfo " + (channel / "channel.cpt").string()).output;
  const size_t at = info.find("fluid volume: ");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_NEAR(std::atof(info.c_str() + at + 14), 1.21216e-4, 0.002 * 1.21216e-4);
}

// With thin walls optimized the triangulation refinement is followed by the
// walk that carries a refinement on along the surface into the bricks
// beside it; the run meshes the channel to the end.
TEST_F(TevlorMesh, MeshesTheChannelWithThinWallsOptimized) {
  const std::filesystem::path channel = folder_ / "channel";
  ChangeProject(channel, "\"capture_level\": 2", "\"capture_level\": 2, \"optimize_thin_walls\": true");
  const SCommand run = RunTevlor("mesh --verbose " + channel.string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("\nOptimize thin walls resolution   On\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\t\tRefining by triangulation takes "), std::string::npos);
  EXPECT_NE(run.output.find("Max_RL=2"), std::string::npos);
  ExpectCleanLog(run.output);
  EXPECT_EQ(MeshLevels(channel / "channel.cpt").size(), 3u);
  ExpectNoSwapFilesLeft(channel);
}

// The volumes of `tevlor meshinfo --json` on a mesh file.
nlohmann::json MeshVolumes(const std::filesystem::path& mesh) {
  const std::string info = RunTevlor("meshinfo " + mesh.string() + " --json").output;
  const size_t start = info.find('{');
  if (start == std::string::npos) return nlohmann::json::object();
  return nlohmann::json::parse(info.substr(start, info.rfind('}') - start + 1), nullptr, false)["volume"];
}

// The examples keep their volumes in both forms of the mesh: the pipe's
// cavity (its curved wall and the lids' circular edges), the channel's
// cavity around the block and the block itself (edges and corners inside
// cells), the slot's plates (the same at 10 mm cells). The topology form's
// pipe follows the model's triangles, which the example's tessellation
// tolerance keeps within a few tenths of a per cent of the cylinder.
TEST_F(TevlorMesh, ExamplesKeepTheirVolumesInBothForms) {
  struct SVolume {
    const char* example;
    const char* key;  // "fluid" or a solid's name in the mesh file
    double exact, tolerance;
  };
  const SVolume volumes[] = {{"pipe", "fluid", 3.14159e-5, 0.005},   {"channel", "fluid", 1.21216e-4, 0.002},
                             {"channel", "Block", 3.2e-6, 0.005}, {"channel", "Channel", 3.5584e-5, 0.015},
                             {"slot", "Lower, Upper", 1.08e-4, 0.005}};
  for (const bool face_form : {false, true}) {
    for (const char* example : {"pipe", "channel", "slot"}) {
      SCOPED_TRACE(std::string(example) + (face_form ? " in the face form" : " in the topology form"));
      const std::filesystem::path project = folder_ / example;
      if (face_form) SelectFaceForm(project);
      const SCommand run = RunTevlor("mesh --verbose " + project.string());
      ASSERT_EQ(run.exit_code, 0) << run.output;
      const nlohmann::json got = MeshVolumes(project / (std::string(example) + ".cpt"));
      for (const SVolume& v : volumes) {
        if (std::string(v.example) != example) continue;
        const nlohmann::json& value = std::string(v.key) == "fluid" ? got["fluid"] : got["solids"][v.key];
        ASSERT_TRUE(value.is_number()) << v.key << ": " << got.dump();
        EXPECT_NEAR(value.get<double>(), v.exact, v.tolerance * v.exact) << v.key;
      }
    }
  }
}

// Bodies whose faces lie on the planes of the base mesh: the interior mesh
// lines stand a hair (a few 1e-4 of a cell) off those planes, so the cells
// beside a face are cut by stretches far thinner than the anatomizer's
// tolerance. The mesh keeps every cell's topology and the exact volumes:
// the plates (1 to 15 and 25 to 40 mm, the domain from 5 to 35 mm high)
// at 3, 6 and 12 layers, and the channel's block (40-60 x 12-28 x 6-16 mm)
// and cavity on 2 mm cells from the origin.
TEST_F(TevlorMesh, BodyFacesOnGridPlanesKeepTheExactVolumes) {
  const std::string plates = R"("heat_conduction_in_solids": true, "solids": [{"body": "Lower", "material": "Aluminum"}, {"body": "Upper", "material": "Aluminum"}],
    "domain": {"min": [0.01, 0.01, 0.005], "max": [0.05, 0.05, 0.035]}, "mesh": {"base_cells": )";
  const std::string channel = R"("domain": {"min": [0, 0, 0], "max": [0.1, 0.04, 0.04]}, "mesh": {"base_cells": )";
  const struct {
    const char* example;
    std::string settings;  // replace the example's
    std::vector<std::pair<const char*, double>> volumes;  // "fluid" or a solid's name
  } cases[] = {
      {"slot", plates + "[4, 4, 3]}", {{"fluid", 1.6e-5}, {"Lower", 1.6e-5}, {"Upper", 1.6e-5}}},
      {"slot", plates + "[4, 4, 6]}", {{"fluid", 1.6e-5}, {"Lower", 1.6e-5}, {"Upper", 1.6e-5}}},
      {"slot", plates + "[4, 4, 12]}", {{"fluid", 1.6e-5}, {"Lower", 1.6e-5}, {"Upper", 1.6e-5}}},
      {"channel", channel + "[50, 20, 20]}", {{"fluid", 1.21216e-4}, {"Block", 3.2e-6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + c.settings);
    const std::filesystem::path project = folder_ / c.example;
    std::filesystem::remove_all(project);
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/" + c.example, project);
    nlohmann::json settings = nlohmann::json::parse(std::ifstream(project / "project.json"));
    const nlohmann::json given = nlohmann::json::parse("{" + c.settings + "}");
    for (const auto& [key, value] : given.items()) settings[key] = value;
    std::ofstream(project / "project.json") << settings.dump();
    const SCommand run = RunTevlor("mesh --verbose " + project.string());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ExpectCleanLog(run.output);
    for (const char* fault : {"ERROR!", "edgeparts"})
      EXPECT_EQ(run.output.find(fault), std::string::npos) << fault;
    EXPECT_NE(run.output.find("(0 failed)"), std::string::npos) << run.output;
    nlohmann::json got = MeshVolumes(project / (std::string(c.example) + ".cpt"));
    for (const auto& [key, exact] : c.volumes) {
      const nlohmann::json value = std::string(key) == "fluid" ? got["fluid"] : got["solids"][key];
      ASSERT_TRUE(value.is_number()) << key << ": " << got.dump();
      EXPECT_NEAR(value.get<double>(), exact, 1e-6 * exact) << key;
    }
  }
}

// The topology form traces the model's triangles: the pipe's cavity comes
// out as the prism on the polygon inscribed in its circle, which a sagitta
// of t keeps within 4/3 t / R of the cylinder. A finer tessellation brings
// the mesh to the cylinder, so the cut cells themselves lose nothing.
TEST_F(TevlorMesh, TopologyFormFollowsTheTessellation) {
  const double exact = 3.14159e-5, radius = 0.01, slack = 5e-4;
  for (const char* tolerance : {"1e-5", "2e-6"}) {
    SCOPED_TRACE(tolerance);
    const std::filesystem::path pipe = folder_ / "pipe";
    std::filesystem::remove_all(pipe);
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", pipe);
    ChangeProject(pipe, "\"tessellation_tolerance\": 2e-5", std::string("\"tessellation_tolerance\": ") + tolerance);
    const SCommand run = RunTevlor("mesh --verbose " + pipe.string());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const nlohmann::json fluid = MeshVolumes(pipe / "pipe.cpt")["fluid"];
    ASSERT_TRUE(fluid.is_number());
    const double polygon_loss = 4.0 / 3.0 * std::stod(tolerance) / radius;
    EXPECT_GE(fluid.get<double>(), exact * (1.0 - polygon_loss - slack));
    EXPECT_LE(fluid.get<double>(), exact * (1.0 + slack));
  }
}

// A two-dimensional task (the channel flat along z) refines by
// triangulation over the section through the middle of the domain, and
// the slot with periodic ends along x passes the refiner of periodic
// models; both mesh.
TEST_F(TevlorMesh, TwoDimensionalAndPeriodicModelsMesh) {
  const std::filesystem::path channel = folder_ / "channel", slot = folder_ / "slot";
  ChangeProject(channel, "\"version\": 1,", "\"version\": 1, \"plane\": 3,");
  ChangeProject(slot, "\"version\": 1,", "\"version\": 1, \"settings\": {\"I\": {\"40\": 4, \"41\": 4}},");
  const SCommand flat = RunTevlor("mesh --verbose " + channel.string());
  EXPECT_EQ(flat.exit_code, 0) << flat.output;
  EXPECT_NE(flat.output.find("\t\tRefining by triangulation takes "), std::string::npos) << flat.output;
  EXPECT_NE(flat.output.find("Check for symmetry in 2D plane..."), std::string::npos);
  ExpectCleanLog(flat.output);
  const SCommand periodic = RunTevlor("mesh --verbose " + slot.string());
  EXPECT_EQ(periodic.exit_code, 0) << periodic.output;
  EXPECT_NE(periodic.output.find("BB faces situations refiner...OK"), std::string::npos) << periodic.output;
  ExpectCleanLog(periodic.output);
  for (const auto& mesh : {channel / "channel.cpt", slot / "slot.cpt"}) EXPECT_TRUE(std::filesystem::exists(mesh));
}

// The blocks of a mesh file by id, in file order: a 2-byte format code,
// then id, size and payload per block.
std::vector<std::pair<int32_t, std::string>> FileBlocks(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::pair<int32_t, std::string>> blocks;
  for (size_t at = 2; at + 8 <= bytes.size();) {
    int32_t head[2];
    std::memcpy(head, bytes.data() + at, sizeof head);
    if (head[1] < 0 || at + 8 + static_cast<size_t>(head[1]) > bytes.size()) break;
    blocks.emplace_back(head[0], bytes.substr(at + 8, static_cast<size_t>(head[1])));
    at += 8 + static_cast<size_t>(head[1]);
  }
  return blocks;
}

// Two mesh files hold the same blocks in the same order, byte for byte but
// the identities block (123), which differs from run to run.
void ExpectTheSameMeshBlocks(const std::filesystem::path& expected_file, const std::filesystem::path& got_file) {
  const auto expected = FileBlocks(expected_file), got = FileBlocks(got_file);
  ASSERT_GT(expected.size(), 10u);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(got[b].first, expected[b].first);
    if (expected[b].first != 123) {
      EXPECT_TRUE(got[b].second == expected[b].second) << "block " << expected[b].first;
    }
  }
}

// With memory short (a reserve capped at one byte) the channel's three
// geometries go through the swap files while the mesh is built, and the
// mesh comes out the same as with memory to spare, block for block (but
// the identities block, new with every mesh).
TEST_F(TevlorMesh, ChannelMeshesTheSameWhenMemoryIsShort) {
  const std::filesystem::path spare = folder_ / "channel", shorter = folder_ / "short";
  ChangeProject(spare, "\"capture_level\": 2", "\"capture_level\": 1");
  ChangeProject(spare, "\"refine\": true", "\"refine\": false");
  std::filesystem::copy(spare, shorter);
  const SCommand plenty = RunTevlor("mesh --verbose " + spare.string());
  const SCommand swapped = RunTevlor("mesh --verbose " + shorter.string(), "TEVLOR_MEMORY_RESERVE=1");
  ASSERT_EQ(plenty.exit_code, 0) << plenty.output;
  ASSERT_EQ(swapped.exit_code, 0) << swapped.output;
  const std::string notice = "Memory is short: the geometries' data are swapped to temporary files.\n";
  EXPECT_EQ(plenty.output.find(notice), std::string::npos);
  EXPECT_NE(swapped.output.find(notice), std::string::npos) << swapped.output;
  EXPECT_EQ(swapped.output.find("Swap manager error"), std::string::npos) << swapped.output;
  ExpectTheSameMeshBlocks(spare / "channel.cpt", shorter / "channel.cpt");
  ExpectNoSwapFilesLeft(shorter);
}

// The capture's cuts are computed on the worker threads and stored in leaf
// order: the channel's mesh on one thread and on eight is the same, block
// for block (but the identities block).
TEST_F(TevlorMesh, ChannelMeshesTheSameOnOneThreadAndOnEight) {
  const std::filesystem::path one = folder_ / "channel", eight = folder_ / "eight";
  ChangeProject(one, "\"capture_level\": 2", "\"capture_level\": 1");
  ChangeProject(one, "\"refine\": true", "\"refine\": false");
  std::filesystem::copy(one, eight);
  const SCommand single = RunTevlor("mesh --verbose " + one.string(), "TEVLOR_THREADS=1");
  const SCommand threaded = RunTevlor("mesh --verbose " + eight.string(), "TEVLOR_THREADS=8");
  ASSERT_EQ(single.exit_code, 0) << single.output;
  ASSERT_EQ(threaded.exit_code, 0) << threaded.output;
  ExpectTheSameMeshBlocks(one / "channel.cpt", eight / "channel.cpt");
}

TEST_F(TevlorMesh, BadUsageAndMissingProject) {
  for (const char* arguments : {"mesh", "mesh a b", "mesh a --stop-after-ms", "mesh a --stop-after-ms x",
                                "mesh a --stop-after-ms -5", "mesh a --stop-after 5"}) {
    EXPECT_EQ(RunTevlor(arguments).exit_code, 2) << arguments;
  }
  EXPECT_EQ(RunTevlor("mesh --verbose " + (folder_ / "nothing").string()).exit_code, 2);
}

}  // namespace
