// The example generator rebuilds the bundled example models: the committed
// STEP files and a fresh run agree body by body.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/cad/host_model.h"
#include "host_fixtures.h"

// Runs the example generator as a child process into a new temporary folder and compares the
// models it writes with the committed ones. RunProgram passes on this process's environment and
// reduces the child's end to one number. The tests expect 0 after a rebuild and 2 when the output
// folder is not given.
extern char** environ;

namespace qvhost {
namespace {

namespace fs = std::filesystem;

// Runs a program with its arguments, its output discarded; its exit code.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers lead into this function's own copy of the strings, so args must not change until
  // the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string& program = args[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code; -1 lies outside the 0 to 255 a normal exit gives.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MakeExamples, RebuildsTheCommittedModels) {
  char pattern[] = "/tmp/qvhost_examples_XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path out = pattern;
  ASSERT_EQ(RunProgram({std::string(QV_TEST_BIN_DIR) + "/make_examples", out.string()}), 0);
  for (const char* name : {"pipe", "channel", "slot", "duct", "plug"}) {
    SCOPED_TRACE(name);
    std::string error;
    auto fresh = CHostModel::Load((out / name / (std::string(name) + ".step")).string(), &error);
    ASSERT_TRUE(fresh) << error;
    auto committed = CHostModel::Load(test::ExamplesDir() + "/" + name + "/" + name + ".step", &error);
    ASSERT_TRUE(committed) << error;
    // Bodies are paired by position, so the counts must agree before one index serves both lists.
    ASSERT_EQ(fresh->Bodies().size(), committed->Bodies().size());
    for (size_t b = 0; b < fresh->Bodies().size(); ++b) {
      const SHostBody& f = fresh->Bodies()[b];
      const SHostBody& c = committed->Bodies()[b];
      EXPECT_EQ(f.name, c.name);
      EXPECT_EQ(f.faces.size(), c.faces.size());
      // Relative for the volume, absolute for the box, whose coordinates may be zero.
      EXPECT_NEAR(f.volume, c.volume, 1e-12 * c.volume);
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(f.box[k], c.box[k], 1e-12);
    }
  }
  std::error_code ec;
  fs::remove_all(out, ec);
}

TEST(MakeExamples, RefusesAMissingArgument) {
  EXPECT_EQ(RunProgram({std::string(QV_TEST_BIN_DIR) + "/make_examples"}), 2);
}

}  // namespace
}  // namespace qvhost
