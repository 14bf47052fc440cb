// `tevlor` against what goes wrong around a run: results that cannot be
// stored, a folder another run holds, FIFOs under the system's file names,
// a run killed or stopped part-way. A run whose results were not stored
// never ends with exit 0, and the earlier results stay whole and readable.
//
// The kills and stops are tried at a few moments here; the sweep over many
// moments is bench/faults/interrupted_runs.sh (not part of the test run).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/temp_files.h"

#include "solver/shell_command.h"

namespace {

namespace fs = std::filesystem;

using solvertest::SCommand;
SCommand RunShell(const std::string& command) { return solvertest::RunCommand(command); }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary files of writers in `folder`: "~fld<pid>-*" and "*.copy-*".
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("~fld", 0) == 0 || name.find(".copy-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// An installation with the system's libraries in its own bin folder and a
// copy of the pipe example cut to a few iterations.
class TevlorFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tvfXXXXXX").string();
    root_ = mkdtemp(pattern.data());
    bin_ = root_ / fs::path(QV_TEST_BIN_DIR).filename();
    fs::create_directory(bin_);
    for (const char* file : {"libflowsolver.so", "waitfor", "libfieldviewer.so", "libQVCPT01.so"})
      fs::copy_file(fs::path(QV_TEST_BIN_DIR) / file, bin_ / file);
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/pipe", folder());
    const fs::path project = folder() / "project.json";
    std::string text = ReadBytes(project);
    const std::string limit = "\"max_iterations\": 200";
    ASSERT_NE(text.find(limit), std::string::npos);
    text.replace(text.find(limit), limit.size(), "\"max_iterations\": 20");
    std::ofstream(project) << text;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "pipe"; }
  std::string Environment() const {
    return "TEVLOR_BIN_DIR=" + bin_.string() + " Tevlorx=" + root_.string() + " ";
  }
  std::string Program() const { return std::string(QV_TEST_BIN_DIR) + "/tevlor"; }
  // `prefix`: shell commands before the program (limits, a namespace).
  SCommand Tevlor(const std::string& arguments, const std::string& prefix = "") {
    return RunShell(prefix + Environment() + Program() + " " + arguments);
  }
  SCommand Stage(const char* command, const std::string& prefix = "") {
    return Tevlor(std::string(command) + " " + folder().string(), prefix);
  }
  // `tevlor probe` of the project's results file at a point inside the
  // pipe; true when it gave a value.
  bool ProbeReadsResults() {
    const SCommand probe = Tevlor("probe " + (folder() / "pipe.fld").string() + " --at 0,0,0.05 --param Density");
    return probe.exit_code == 0 && probe.output.find("none") == std::string::npos;
  }
  // Starts `tevlor <command> <folder>` as a child of this process.
  pid_t Start(const char* command, long stopAfterMs = -1) {
    const std::string program = Program(), where = folder().string(), stop = std::to_string(stopAfterMs);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TEVLOR_BIN_DIR", bin_.c_str(), 1);
      setenv("Tevlorx", root_.c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      if (stopAfterMs >= 0)
        execl(program.c_str(), program.c_str(), command, where.c_str(), "--stop-after-ms", stop.c_str(),
              static_cast<char*>(nullptr));
      else
        execl(program.c_str(), program.c_str(), command, where.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_, bin_;
};

// The store fails (a disk too small for the results file: a small tmpfs
// over the project folder, in a mount namespace of its own) or cannot
// start (a read-only folder): exit 1, the earlier results byte for byte,
// and no temporary file. Where no mount namespace can be made the test is
// skipped.
TEST_F(TevlorFaults, ResultsThatCannotBeStoredFailTheRunAndKeepTheEarlierOnes) {
  if (RunShell("unshare -m --propagation private true").exit_code != 0) GTEST_SKIP() << "no mount namespace here";
  const std::string earlier = "the earlier results";
  std::ofstream(folder() / "pipe.fld", std::ios::binary) << earlier;
  const SCommand mesh = Stage("mesh");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  EXPECT_EQ(ReadBytes(folder() / "pipe.fld"), earlier) << "the mesher leaves the results file alone";

  // The folder's files go onto a 700 KB tmpfs mounted over it; afterwards
  // the shell reports whether the results file is unchanged and which
  // temporary files are left, before the mount goes with the namespace.
  const std::string d = folder().string(), saved = (root_ / "saved").string();
  const SCommand full = Stage(
      "solve", "cp -a " + d + " " + saved + " && unshare -m --propagation private sh -c 'mount -t tmpfs -o size=700k tmpfs " +
                   d + " && cp -a " + saved + "/. " + d + " && \"$0\" \"$@\"; code=$?; cmp -s " + d + "/pipe.fld " +
                   saved + "/pipe.fld && echo KEPT-EARLIER; grep -q \"the results were not stored\" " + d +
                   "/pipe.stdout && echo LOGGED-FAILURE; ls -A " + d +
                   " | sed -n \"s/^\\(~fld.*\\|.*\\.copy-.*\\)$/LEFT: \\1/p\"; exit $code' env ");
  EXPECT_EQ(full.exit_code, 1) << full.output;
  EXPECT_NE(full.output.find("KEPT-EARLIER"), std::string::npos) << full.output;
  EXPECT_NE(full.output.find("LOGGED-FAILURE"), std::string::npos) << full.output;
  EXPECT_EQ(full.output.find("LEFT: "), std::string::npos) << full.output;

  const SCommand readOnly = Stage("solve", "unshare -m --propagation private sh -c 'mount --bind " + d + " " + d +
                                               " && mount -o remount,bind,ro " + d + " && exec \"$0\" \"$@\"' env ");
  EXPECT_EQ(readOnly.exit_code, 1) << readOnly.output;
  EXPECT_EQ(ReadBytes(folder() / "pipe.fld"), earlier);
}

// While a run holds the folder a second one is refused at once and names
// the holder.
TEST_F(TevlorFaults, ASecondRunOnTheFolderIsRefused) {
  qv::CFolderLock first;
  long holder = 0;
  ASSERT_TRUE(first.Take((folder() / "tevlor.lock").string(), &holder));
  for (const char* command : {"mesh", "solve", "run"}) {
    SCOPED_TRACE(command);
    const SCommand second = Stage(command);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.output.find("is in use by another run (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << second.output;
  }
  EXPECT_FALSE(fs::exists(folder() / "pipe.stdout"));
  first.Release();
}

// A FIFO under a name the system reads is refused instead of waited on.
// (`timeout` only keeps a hang from stalling the test run.)
TEST_F(TevlorFaults, FifosUnderTheSystemsNamesAreRefused) {
  for (const char* name : {"pipe.cpt", "pipe.fld"}) ASSERT_EQ(mkfifo((folder() / name).c_str(), 0600), 0);
  const SCommand solve = Stage("solve", "timeout 120 env ");
  EXPECT_EQ(solve.exit_code, 1) << solve.output;
  const SCommand info = Tevlor("meshinfo " + (folder() / "pipe.cpt").string(), "timeout 120 env ");
  EXPECT_EQ(info.exit_code, 2) << info.output;  // input that cannot be read

  // The mesher reads the "cpt_test*" files of the folder and replaces the
  // mesh file by its name.
  fs::remove(folder() / "pipe.fld");
  ASSERT_EQ(mkfifo((folder() / "cpt_test1").c_str(), 0600), 0);
  const SCommand mesh = Stage("mesh", "timeout 300 env ");
  EXPECT_EQ(mesh.exit_code, 0) << mesh.output;
  EXPECT_TRUE(fs::is_regular_file(folder() / "pipe.cpt"));
}

// A run killed at any moment leaves a results file that probe reads (the
// earlier one or the new one); the next run removes what the killed one
// left behind.
TEST_F(TevlorFaults, AKilledRunLeavesReadableResults) {
  const auto start = std::chrono::steady_clock::now();
  const SCommand first = Stage("run");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const auto length = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ProbeReadsResults());
  for (const double moment : {0.3, 0.8}) {
    SCOPED_TRACE(moment);
    const pid_t run = Start("run");
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(length * moment));
    kill(run, SIGKILL);
    ExitCode(run);
    EXPECT_TRUE(ProbeReadsResults());
  }
  const SCommand next = Stage("run");
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_TRUE(TemporaryFiles(folder()).empty());
  EXPECT_TRUE(ProbeReadsResults());
}

// A solve stopped before it stored its results never exits 0; one that
// exits 0 has stored results that probe reads.
TEST_F(TevlorFaults, AStoppedSolveExitsZeroOnlyWithStoredResults) {
  const SCommand mesh = Stage("mesh");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  for (const long ms : {2000L, 3000L, 4000L}) {
    SCOPED_TRACE(ms);
    fs::remove(folder() / "pipe.fld");
    const int code = ExitCode(Start("solve", ms));
    if (code == 0) EXPECT_TRUE(ProbeReadsResults());
    else EXPECT_EQ(code, 1);
  }
}

}  // namespace
