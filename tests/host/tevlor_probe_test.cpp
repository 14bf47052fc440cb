// `tevlor probe` on the shared cube fixture (v = 3x, T = 300 + 10x + 20y
// + 30z): interpolated values in text and JSON, several points, and the
// refusals of bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_program.h"
#include "support/field_fixture.h"

namespace {

using hosttest::SRun;
namespace fs = std::filesystem;

// Runs the built program with these arguments. A code of -1 means that it could not be started or
// did not exit normally, so it matches none of the codes expected below.
SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

class TevlorProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tvprXXXXXX").string();
    // The path is built from what mkdtemp returns, the same buffer with its X's filled in.
    folder_ = mkdtemp(pattern.data());
    file_ = testsupport::write_field_file((folder_ / "fixture.fld").string());
    // An empty name means that no fixture was written; a fatal failure here keeps the test body
    // from running.
    ASSERT_FALSE(file_.empty());
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string file_;
};

TEST_F(TevlorProbe, PrintsTheInterpolatedValueAsJson) {
  const SRun run = tevlor({"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Y-velocity", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["param"], "Y-velocity");
  // The count is asserted before points[0] is read, since indexing past the end of a const JSON
  // array is undefined.
  ASSERT_EQ(out["points"].size(), 1u);
  // The fixture's v is 3x, so x = 0.5 gives 1.5.
  EXPECT_NEAR(out["points"][0]["value"].get<double>(), 1.5, 1e-12);
  // 0.5 has an exact binary form, so the coordinates can be compared without a tolerance.
  EXPECT_EQ(out["points"][0]["at"], nlohmann::json({0.5, 0.5, 0.5}));
  // The library's derived data went beside the file.
  EXPECT_TRUE(fs::exists(folder_ / "$results_tmp"));
}

// One point outside the mesh makes the exit code 1, yet the point inside still gets its value: 3 *
// 0.3 = 0.9. The name vy is accepted here as well as Y-velocity.
TEST_F(TevlorProbe, PrintsOneLinePerPointAndNoneOutside) {
  const SRun run =
      tevlor({"probe", file_, "--at", "0.3,0.4,0.6", "--at", "2,2,2", "--param", "vy"});
  EXPECT_EQ(run.code, 1) << run.err;
  double x, y, z, value;
  // Reads just the first four numbers, which belong to the first --at point. The assertion also
  // guards value, which stays unset if the scan stops early.
  ASSERT_EQ(std::sscanf(run.out.c_str(), "%lf %lf %lf %lf", &x, &y, &z, &value), 4) << run.out;
  EXPECT_NEAR(value, 0.9, 1e-12);
  EXPECT_NE(run.out.find("2 2 2 none"), std::string::npos) << run.out;
}

// Each refusal must exit with 2 and leave standard output empty, so a script reading it never
// takes an error message for a value. A results file that does not exist counts as a bad argument
// too.
TEST_F(TevlorProbe, RefusesBadArguments) {
  const struct {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no point", {"probe", file_, "--param", "Vy"}, 2},
      {"no parameter", {"probe", file_, "--at", "0.5,0.5,0.5"}, 2},
      {"bad point", {"probe", file_, "--at", "0.5,x,0.5", "--param", "Vy"}, 2},
      {"two coordinates", {"probe", file_, "--at", "0.5,0.5", "--param", "Vy"}, 2},
      {"unknown parameter", {"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Warp factor"}, 2},
      {"no file", {"probe", file_ + ".missing", "--at", "0.5,0.5,0.5", "--param", "Vy"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
