// `tevlor mesh` as the user runs it, on a copy of a bundled example.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct SCommand {
  int exit_code;
  std::string output;  // stdout and stderr
};

SCommand RunTevlor(const std::string& arguments) {
  const std::string command = std::string(QV_TEST_BIN_DIR) + "/tevlor " + arguments + " 2>&1";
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
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", folder_ / "pipe");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

void SetCaptureLevel(const std::filesystem::path& project, int level) {
  const std::filesystem::path file = project / "project.json";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string key = "\"capture_level\": 2";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, key.size(), "\"capture_level\": " + std::to_string(level));
  std::ofstream(file) << text;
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
  SetCaptureLevel(folder_ / "pipe", 0);
  SelectFaceForm(folder_ / "pipe");
  const SCommand run = RunTevlor("mesh " + (folder_ / "pipe").string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string& log = run.output;
  EXPECT_NE(log.find("Number of geometries: 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t280 Triangles.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Geometry Fluid.0.Fluid\nTotal\t\t2560\n"), std::string::npos) << log;
  const int partial = LoggedCount(log, "Partial"), fluid = LoggedCount(log, "Fluid");
  const int solid = LoggedCount(log, "Solid"), bad = LoggedCount(log, "Bad");
  EXPECT_EQ(partial + fluid + solid, 2560);
  EXPECT_LE(bad, partial);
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
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "pipe")) {
    const std::string extension = entry.path().extension().string();
    EXPECT_TRUE(extension != ".tmp" && extension != ".swp") << entry.path();
  }
}

// The example's capture level 2 refines the cut bricks by the normal
// spread of their triangles and by the cell criteria, keeping the mesh 2:1
// balanced. The example's settings select the topology form: the face
// structure comes from the cell anatomizer's base topology, steered by the
// defect detectors, and the mesh file is written.
TEST_F(TevlorMesh, RefinesThePipeAtCaptureLevelTwo) {
  const SCommand run = RunTevlor("mesh " + (folder_ / "pipe").string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string& log = run.output;
  EXPECT_NE(log.find("Increasing xsl... current level=0, new level=2"), std::string::npos) << log;
  EXPECT_NE(log.find("\tTriangles num=280\n"), std::string::npos) << log;
  const int total = LoggedCount(log, "Total");
  EXPECT_GT(total, 2560) << log;
  EXPECT_EQ((total - 2560) % 7, 0);
  EXPECT_EQ(LoggedCount(log, "Partial") + LoggedCount(log, "Fluid") + LoggedCount(log, "Solid"), total);
  EXPECT_NE(log.find("MESH-TP --> BCF-TP format (Iteration 0):\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tDefect cv detector...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tDefect subdomain detector...\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "pipe" / "pipe.cpt"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "pipe" / "pipe.cpt.stdout"));
}

TEST_F(TevlorMesh, BadUsageAndMissingProject) {
  for (const char* arguments : {"mesh", "mesh a b", "mesh a --stop-after-ms", "mesh a --stop-after-ms x",
                                "mesh a --stop-after-ms -5", "mesh a --stop-after 5"}) {
    EXPECT_EQ(RunTevlor(arguments).exit_code, 2) << arguments;
  }
  EXPECT_EQ(RunTevlor("mesh " + (folder_ / "nothing").string()).exit_code, 2);
}

}  // namespace
