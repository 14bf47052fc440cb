// `tevlor picture --line` on a small results file: the picture and the
// table it writes, and the requests it refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/field_fixture.h"

namespace {

using hosttest::SRun;

// Puts the binary's full path in front of the arguments, because run_program spawns args[0] as a
// path without searching PATH. The list is taken by value, so a caller's own list stays as it was.
SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

class TevlorPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in this buffer in place, so the pattern must be a writable string.
    // Each test then works in a folder of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "tvpicXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    field_ = testsupport::write_field_file((folder_ / "cube.fld").string());
    ASSERT_FALSE(field_.empty());
  }
  // GoogleTest calls this even when an assertion in SetUp fails, so the folder goes in that case
  // too.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string In(const char* name) const { return (folder_ / name).string(); }
  std::filesystem::path folder_;
  std::string field_;
};

TEST_F(TevlorPicture, LineBetweenTwoPointsGivesAPictureAndItsTable) {
  const SRun run = tevlor({"picture", field_, "--line", "--from", "0.1,0.5,0.5", "--to", "0.9,0.5,0.5", "--param",
                           "Temperature", "--samples", "8", "--size", "500x400", "--table", In("t.txt"), "-o",
                           In("t.tif")});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // Asking for 8 samples is expected to give 9 rows, as eight steps have nine ends.
  EXPECT_NE(run.out.find("9 rows"), std::string::npos) << run.out;
  std::ifstream picture(In("t.tif"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(picture), {}};
  // The size is asserted first because the checks below index into the bytes.
  ASSERT_GT(bytes.size(), 194u);
  // A little-endian TIFF begins with "II" followed by the number 42, low byte first, so byte 0 is
  // 'I' and byte 2 is 42.
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(bytes[2], 42);
  std::ifstream table(In("t.txt"));
  const std::string text{std::istreambuf_iterator<char>(table), {}};
  EXPECT_NE(text.find("# Plot along line X0 - X1"), std::string::npos);
}

// The plane z=0.3 contains the x direction, so the pair is accepted; the refusals below pair the
// same plane with z, which runs across it.
TEST_F(TevlorPicture, AlongAnAxisThroughAPlane) {
  const SRun run = tevlor({"picture", field_, "--line", "--along", "x", "--plane", "z=0.3", "--param", "X-velocity",
                           "-o", In("a.tif")});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(In("a.tif")));
}

// A request that is wrong in itself exits with 2, one that is well formed but misses the mesh with
// 1. Neither may leave a picture behind.
TEST_F(TevlorPicture, RefusedRequests) {
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no output", {"--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Pressure"}, 2},
      {"unknown parameter", {"--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Nothing", "-o", "x.tif"}, 2},
      {"along its own plane", {"--line", "--along", "z", "--plane", "z=0.3", "--param", "Pressure", "-o", "x.tif"}, 2},
      {"outside the mesh", {"--line", "--from", "5,5,5", "--to", "6,6,6", "--param", "Pressure", "-o", "x.tif"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"picture", field_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The table's x.tif stands for a path in the test's folder. Only this copy of the arguments is
    // changed, so the table keeps its short names.
    for (auto& a : args)
      if (a == "x.tif") a = In("x.tif");
    EXPECT_EQ(tevlor(args).code, c.code);
    EXPECT_FALSE(std::filesystem::exists(In("x.tif")));
  }
  EXPECT_EQ(tevlor({"picture", In("missing.fld"), "--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Pressure",
                    "-o", In("x.tif")})
                .code,
            2);
}

}  // namespace
