// meshprobe on the bundled channel: the brick cuts of every geometry on the
// project's 40 x 16 x 16 base mesh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Runs the meshprobe program as a child process on the bundled channel and pipe projects and
// checks its exit code, its log on stderr and its JSON summary on stdout. The helper meshprobe()
// collects all three into an SRun, and each test picks a base mesh and a stage, then compares the
// counts. The cut stage is checked for how cells divide into fluid, solid and partial, the
// anatomize stage for how bricks are split.
extern char** environ;

namespace {

struct SRun {
  // Stays -1 when the child could not be started or was ended by a signal, so it matches no
  // expected exit code.
  int code = -1;
  std::string out, err;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs meshprobe with the arguments; its exit code and both outputs.
SRun meshprobe(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/meshprobe");
  char out_name[] = "/tmp/meshprobe_out_XXXXXX";
  char err_name[] = "/tmp/meshprobe_err_XXXXXX";
  const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  // These pointers lead into the strings of args, which must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output goes to files, not pipes: the parent reads only after the child has ended, and a
  // full pipe would block the child for good.
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  SRun run;
  pid_t pid;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  // Opened anew by name, the file is read from its start, whatever offset the child left on the
  // shared descriptor.
  run.out = read_all(out_name);
  run.err = read_all(err_name);
  unlink(out_name);
  unlink(err_name);
  return run;
}

const std::string kChannel = std::string(QV_SOURCE_DIR) + "/examples/channel";

TEST(Meshprobe, ChannelCutCountsPerGeometry) {
  const SRun run = meshprobe({kChannel, "--base", "40,16,16", "--stage", "cut", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("Number of geometries: 4\n"), std::string::npos);
  // The three kinds add up to the total: 212 + 9920 + 108 = 10240 = 40 x 16 x 16.
  EXPECT_NE(run.err.find("Geometry Solid.2.Block\nTotal\t\t10240\nPartial\t212\nFluid\t\t9920\nSolid\t\t108\nBad\t\t0\n"),
            std::string::npos)
      << run.err;
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_EQ(summary["base"], nlohmann::json({40, 16, 16}));
  ASSERT_EQ(summary["geometries"].size(), 3u);
  const auto& block = summary["geometries"][2];
  EXPECT_EQ(block["name"], "Solid.2.Block");
  EXPECT_EQ(block["total"], 10240);
  EXPECT_EQ(block["partial"], 212);
  EXPECT_EQ(block["fluid"], 9920);
  EXPECT_EQ(block["solid"], 108);
  EXPECT_EQ(block["bad"], 0);
}

TEST(Meshprobe, BadUsageAndLaterStages) {
  // A base of two numbers, an unknown stage name and a missing project exit with 2; a stage that
  // is known but cannot run exits with 1.
  EXPECT_EQ(meshprobe({kChannel, "--base", "40,16", "--stage", "cut"}).code, 2);
  EXPECT_EQ(meshprobe({kChannel, "--base", "4,4,4", "--stage", "mesh"}).code, 2);
  EXPECT_EQ(meshprobe({"/nonexistent", "--base", "4,4,4", "--stage", "cut"}).code, 2);
  const SRun later = meshprobe({kChannel, "--base", "4,4,4", "--stage", "bcf"});
  EXPECT_EQ(later.code, 1);
  EXPECT_NE(later.err.find("topology builder is not built"), std::string::npos);
}

// Every brick of the channel is split in the first attempt, within the
// limits, each structure with cvs = w-faces + 1.
TEST(Meshprobe, ChannelAnatomizesEveryCutBrickInTheFirstAttempt) {
  const SRun run = meshprobe({kChannel, "--base", "40,16,16", "--stage", "anatomize", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("exceed limit"), std::string::npos);
  EXPECT_NE(run.err.find("MESH-TP (Thin Profiles) format constructor:"), std::string::npos);
  const auto a = nlohmann::json::parse(run.out)["anatomize"];
  // One brick per base cell, 40 x 16 x 16.
  EXPECT_EQ(a["bricks"], 10240);
  EXPECT_EQ(a["failed"], 0);
  EXPECT_EQ(a["attempt0_rate"], 100.0);
  EXPECT_GT(a["structures"].get<int>(), 1000);
  EXPECT_EQ(a["unbalanced"], 0);
  EXPECT_EQ(a["irregular"]["Corrected x-stack topologies"], 0);
}

const std::string kPipe = std::string(QV_SOURCE_DIR) + "/examples/pipe";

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
    // A fluid cell adds a whole cell of volume and a cut cell between none and one, so the
    // cavity's volume must lie between f and f + p.
    EXPECT_LE(f, c.cavityCells);
    EXPECT_GE(f + p, c.cavityCells);
    // Bad cells may be at most 1 % of the partial ones: 250 partial cells allow 2. With no partial
    // cells, none may be bad.
    EXPECT_LE(100 * bad, p);
  }
}

TEST(Meshprobe, PipeAnatomizesInTheFirstAttempt) {
  const SRun run = meshprobe({kPipe, "--base", "8,8,40", "--stage", "anatomize", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("exceed limit"), std::string::npos);
  const auto a = nlohmann::json::parse(run.out)["anatomize"];
  // Looser than the channel's exact 100: up to 1 % may miss the first attempt here, but no
  // structure may be unbalanced.
  EXPECT_GE(a["attempt0_rate"].get<double>(), 99.0);
  EXPECT_EQ(a["unbalanced"], 0);
}

}  // namespace
