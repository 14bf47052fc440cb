// `tevlor meshinfo` on the mesh file that `tevlor mesh` writes for the
// bundled pipe in the boundary-cell-face form.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_program.h"

namespace {

using hosttest::SRun;

SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

// The pipe at capture level 0 in the face form (slot 8 of the integer
// settings at 2), meshed once for the whole suite.
class TevlorMeshinfo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvmiXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", folder_);
    const std::filesystem::path file = folder_ / "project.json";
    nlohmann::json project = nlohmann::json::parse(std::ifstream(file));
    project["mesh"]["capture_level"] = 0;
    project["settings"] = {{"I", {{"8", 2}}}};
    std::ofstream(file) << project.dump(1);
    mesh_run_ = tevlor({"mesh", folder_.string(), "--verbose"});  // the whole log, as a file would keep it
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
  static std::string MeshFile() { return (folder_ / "pipe.cpt").string(); }

  static inline std::filesystem::path folder_;
  static inline SRun mesh_run_;
};

TEST_F(TevlorMeshinfo, SummarisesTheMeshFileAsJson) {
  ASSERT_EQ(mesh_run_.code, 0) << mesh_run_.out << mesh_run_.err;
  const SRun run = tevlor({"meshinfo", MeshFile(), "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto s = nlohmann::json::parse(run.out);
  EXPECT_EQ(s["kind"], "mesh");
  EXPECT_EQ(s["version"], 2);
  EXPECT_EQ(s["base"], nlohmann::json({8, 8, 40}));
  int64_t leaves = 0;
  for (const auto& n : s["levels"]) leaves += n.get<int64_t>();
  const auto& cells = s["cells"];
  EXPECT_EQ(cells["total"], leaves);
  EXPECT_EQ(cells["fluid"].get<int64_t>() + cells["solid"].get<int64_t>() + cells["partial"].get<int64_t>(), leaves);
  EXPECT_GT(cells["partial"], 0);
  EXPECT_GT(s["volume"]["fluid"].get<double>(), 0.0);
  EXPECT_GT(s["faces"]["fs"], 0);
  EXPECT_GT(s["faces"]["a_fluid"], 0);
}

// The text form names the solids' volumes by body and the face kinds in
// words (the JSON keys beside them), and keeps the bare codes out.
TEST_F(TevlorMeshinfo, PrintsTheSummaryAsText) {
  ASSERT_EQ(mesh_run_.code, 0);
  const SRun run = tevlor({"meshinfo", MeshFile()});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* line : {"mesh file, version 2\n", "base: 8 x 8 x 40\n", "fluid volume: ", "\nsolid volume of Pipe: ",
                           "faces by kind:\n",
                           "\n  fluid-solid (walls) [fs]: ", "\n  fluid-fluid in cut cells [ff]: ",
                           "\n  solid on the domain's boundary [se]: ", "\n  cut-cell faces on brick sides [bb]: ",
                           "\n  fluid between neighbouring cells [a_fluid]: "})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  for (const char* code : {"faces fs:", "faces bb:", "faces a_solid:"})
    EXPECT_EQ(run.out.find(code), std::string::npos) << code << "\n" << run.out;
}

// The capture log of a run in the face form: conservation, reference
// faces without defects, the checksum report and no failed assertion.
TEST_F(TevlorMeshinfo, MeshRunLogsTheFaceFormSteps) {
  const std::string& log = mesh_run_.out;
  for (const char* step : {"Conservation takes", "Faces: All=", "Defect=0,", "BCF CHECKSUM DATA:"})
    EXPECT_NE(log.find(step), std::string::npos) << step;
  for (const char* fault : {"Assertion failed", "bad topology", "w-face(s) without RefFacesData"})
    EXPECT_EQ(log.find(fault), std::string::npos) << fault;
}

// A file that is no mesh file is refused with a message and left as it was.
TEST_F(TevlorMeshinfo, RefusesAFileThatIsNoMeshFile) {
  const std::string project = (folder_ / "project.json").string();
  const std::string before = hosttest::read_all(project);
  const SRun run = tevlor({"meshinfo", project});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("cannot be read as a mesh or results file"), std::string::npos) << run.err;
  EXPECT_EQ(hosttest::read_all(project), before);
  EXPECT_EQ(tevlor({"meshinfo", (folder_ / "missing.cpt").string()}).code, 2);
}

TEST(TevlorMeshinfoUsage, WrongArgumentsAreBadUsage) {
  for (std::vector<std::string> args : {std::vector<std::string>{"meshinfo"}, {"meshinfo", "a", "--xml"},
                                        {"meshinfo", "a", "--json", "b"}}) {
    EXPECT_EQ(tevlor(args).code, 2) << args.size();
  }
}

}  // namespace
