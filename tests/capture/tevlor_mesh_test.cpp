// `tevlor mesh` as the user runs it, on a copy of a bundled example.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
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

// The geometry capture is not part of this program: the run stops where it
// would begin, with the library's own message, and no mesh file appears.
TEST_F(TevlorMesh, StopsWhereTheGeometryCaptureWouldBegin) {
  const SCommand run = RunTevlor("mesh " + (folder_ / "pipe").string());
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Mesh generation started:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("needs the geometry capture, which this program does not contain"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "pipe" / "pipe.cpt"));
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
