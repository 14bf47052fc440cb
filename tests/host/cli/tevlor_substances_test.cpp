// The parameters that need the fluid's substance data, read from the
// results of short runs of the bundled channel (air) and pipe (water): the
// results library takes each region's species from the file it loads, so
// that `tevlor probe` gives the gas-dynamic numbers and properties, and a
// particle path in air runs to its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"
#include "viewer/viewer_fixture.h"

namespace {

namespace fs = std::filesystem;
using hosttest::SRun;
using hosttest::tevlor;
using nlohmann::json;

// One short calculation of each example for the suite.
class TevlorSubstances : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tvsubstXXXXXX").string();
    root_ = new fs::path(mkdtemp(pattern.data()));
    for (const char* example : {"channel", "pipe"}) {
      fs::copy(fs::path(QV_SOURCE_DIR) / "examples" / example, *root_ / example);
      const fs::path project_file = *root_ / example / "project.json";
      json project = json::parse(std::ifstream(project_file));
      project["calculation"]["max_iterations"] = 2;
      std::ofstream(project_file) << project.dump(1);
      solved_.push_back(tevlor({"run", (*root_ / example).string()}));
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    for (const SRun& run : solved_) ASSERT_EQ(run.code, 0) << run.out << run.err;
  }
  static std::string In(const char* name) { return (*root_ / name).string(); }

  static fs::path* root_;
  static std::vector<SRun> solved_;
};

fs::path* TevlorSubstances::root_ = nullptr;
std::vector<SRun> TevlorSubstances::solved_;

// Each parameter at a point inside each fluid, within the range the fluid
// gives it: the gas its slow flow's Mach numbers and its stagnation state,
// the liquid its own density, heat capacity and transport properties.
TEST_F(TevlorSubstances, ParametersThatNeedTheSubstanceAnswerInGasAndLiquid) {
  const struct {
    const char* fluid;
    const char* file;
    const char* at;
    struct {
      const char* param;
      double low, high;
    } expected[6];
  } cases[] = {
      {"air",
       "channel/channel.fld",
       "0.02,0.02,0.02",
       {{"Mach Number", 1e-6, 0.1},
        {"Relative Velocity (M*)", 1e-6, 0.11},
        {"Stagnation Temperature", 290.0, 300.0},
        {"Stagnation Density", 1.1, 1.3},
        {"Density", 1.1, 1.3},
        {"Specific Heat (Cp)", 1000.0, 1010.0}}},
      {"water",
       "pipe/pipe.fld",
       "0,0,0.05",
       {{"Density", 990.0, 1000.0},
        {"Specific Heat (Cp)", 4100.0, 4200.0},
        {"Total Pressure", 1e5, 1.1e5},
        {"Temperature", 290.0, 300.0},
        {"Dynamic Viscosity", 8e-4, 1.1e-3},
        {"Prandtl Number", 6.0, 8.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fluid);
    std::vector<std::string> args = {"probe", In(c.file), "--at", c.at, "--json"};
    for (const auto& e : c.expected) args.insert(args.end(), {"--param", e.param});
    const SRun run = tevlor(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const json values = json::parse(run.out)["points"][0]["values"];
    for (const auto& e : c.expected) {
      SCOPED_TRACE(e.param);
      ASSERT_TRUE(values[e.param].is_number()) << run.out;
      const double v = values[e.param].get<double>();
      EXPECT_GE(v, e.low);
      EXPECT_LE(v, e.high);
    }
  }
}

// A liquid's field does not offer the gas-dynamic numbers at all.
TEST_F(TevlorSubstances, ALiquidHasNoMachNumber) {
  const SRun run = tevlor({"probe", In("pipe/pipe.fld"), "--at", "0,0,0.05", "--param", "Mach Number", "--json"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_TRUE(json::parse(run.out)["points"][0]["values"]["Mach Number"].is_null()) << run.out;
}

// Heavy particles in the channel's air, one path and a study of four: each
// runs to an end of its own (the block or the outlet).
TEST_F(TevlorSubstances, ParticlePathsInAirRunToTheirEnds) {
  const SRun path = tevlor({"trajectories", In("channel/channel.fld"), "--from", "0.01,0.02,0.012", "--particle",
                            "1e-4,2000", "--json"});
  ASSERT_EQ(path.code, 0) << path.out << path.err;
  const json trajectories = json::parse(path.out)["trajectories"];
  ASSERT_EQ(trajectories.size(), 1u) << path.out;
  EXPECT_GT(trajectories[0]["length"].get<double>(), 0.02);
  EXPECT_GT(trajectories[0]["points"].get<int>(), 1);
  const json study = {
      {"name", "Dust"},
      {"values", {"Particle X-coord", "Particle Time"}},
      {"wall_conditions", {{{"name", "Walls"}, {"kind", "reflect"}}}},
      {"injections",
       {{{"name", "Dust"},
         {"diameter", 1e-4},
         {"density", 2000},
         {"specific_heat", 800},
         {"mass_flow", 1e-4},
         {"points", {{0.01, 0.02, 0.012}, {0.01, 0.01, 0.01}, {0.01, 0.03, 0.03}, {0.01, 0.02, 0.02}}}}}}};
  std::ofstream(*root_ / "dust.json") << study.dump(1);
  const SRun particles = tevlor({"particles", In("channel/channel.fld"), "--study", In("dust.json"), "--json"});
  EXPECT_EQ(particles.code, 0) << particles.out << particles.err;
}

// Two private copies of the library, one holding the air and one the
// water: each answers from its own field's substances, through releases and
// loads of the other and of itself.
TEST_F(TevlorSubstances, PrivateCopiesKeepTheirOwnSubstancesThroughLoadsAndReleases) {
  constexpr int32_t kMach = 9;
  const double in_air[3] = {0.02, 0.02, 0.02};
  viewertest::Viewer air, water;
  ASSERT_TRUE(air.loaded());
  ASSERT_TRUE(water.loaded());
  const auto mach = [&](const viewertest::Viewer& v) { return v.fn<PFN_fpar>("fpar")(nullptr, in_air, kMach); };
  ASSERT_EQ(air.load(In("channel/channel.fld")), 1);
  const double first = mach(air);
  EXPECT_GT(first, 0.0);
  EXPECT_LT(first, 0.1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(water.load(In("pipe/pipe.fld")), 1);
    EXPECT_EQ(mach(air), first);
    water.free_memory();
    EXPECT_EQ(mach(air), first);
    ASSERT_EQ(water.load(In("channel/channel.fld")), 1);
    EXPECT_EQ(mach(water), first);
    air.free_memory();
    EXPECT_EQ(mach(air), 0.0);
    EXPECT_EQ(mach(water), first);
    ASSERT_EQ(air.load(In("pipe/pipe.fld")), 1);
    ASSERT_EQ(air.load(In("channel/channel.fld")), 1);
    EXPECT_EQ(mach(air), first);
  }
}

}  // namespace
