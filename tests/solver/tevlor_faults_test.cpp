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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The end of a run's long output, for a failure's message.
std::string Tail(const std::string& output) { return output.substr(output.size() > 1500 ? output.size() - 1500 : 0); }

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
  // Starts `tevlor <command> <folder>` with its output going to `log`.
  pid_t StartLogged(const char* command, const fs::path& log) {
    const std::string program = Program(), where = folder().string();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TEVLOR_BIN_DIR", bin_.c_str(), 1);
      setenv("Tevlorx", root_.c_str(), 1);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      execl(program.c_str(), program.c_str(), command, where.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Waits until the running calculation has written `rows` rows into a
  // global table that is not the earlier one (`earlier`: its inode).
  bool WaitForNewRows(ino_t earlier, size_t rows) {
    const fs::path table = folder() / "Goals.DAT/global_parameters.txt";
    for (int tick = 0; tick < 3000; ++tick) {
      struct stat st {};
      if (::stat(table.c_str(), &st) == 0 && st.st_ino != earlier) {
        const std::string text = ReadBytes(table);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) > rows) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitForText(const fs::path& log, const std::string& text) {
    for (int tick = 0; tick < 3000; ++tick) {
      if (ReadBytes(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ino_t Inode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The files a run rewrites before it stores its results, by path.
  std::map<std::string, std::string> EarlierFiles() {
    std::map<std::string, std::string> files;
    for (const char* name : {"pipe.cpt", "pipe.fld", "r_000000.fld"}) files[name] = ReadBytes(folder() / name);
    for (const auto& e : fs::directory_iterator(folder() / "Goals.DAT"))
      files["Goals.DAT/" + e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }
  // What a run leaves that it should not: the lock, intermediate results,
  // kept folders, writers' temporary files.
  std::vector<std::string> LeftBehind() {
    std::vector<std::string> names = TemporaryFiles(folder());
    for (const auto& e : fs::directory_iterator(folder())) {
      const std::string name = e.path().filename().string();
      if (name == "tevlor.lock" || name.find("++.fld") != std::string::npos || name.rfind("~keep", 0) == 0)
        names.push_back(name);
    }
    return names;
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

  // An earlier run's starting state and goal tables, which the failing
  // calculation rewrites before it fails at its store.
  std::ofstream(folder() / "r_000000.fld", std::ios::binary) << "the earlier starting state";
  fs::create_directory(folder() / "Goals.DAT");
  std::ofstream(folder() / "Goals.DAT/SG Mass Flow Rate Inlet.txt", std::ios::binary)
      << "Iteration\tCPUTime\tPhysTime\tTravels\tValue\tAvValue\tMinValue\tMaxValue\tDelta\tCriteria\tProgress\tdGMaxMin\n"
      << "1\t0\t0\t0.1\t0.5\t0.5\t0.5\t0.5\t0\t0\t0\t0\n";

  // The folder's files go onto a 700 KB tmpfs mounted over it; afterwards
  // the shell reports whether the earlier files are unchanged and which
  // temporary files are left, before the mount goes with the namespace.
  const std::string d = folder().string(), saved = (root_ / "saved").string();
  const SCommand full = Stage(
      "solve", "cp -a " + d + " " + saved + " && unshare -m --propagation private sh -c 'mount -t tmpfs -o size=700k tmpfs " +
                   d + " && cp -a " + saved + "/. " + d + " && \"$0\" \"$@\"; code=$?; cmp -s " + d + "/pipe.fld " +
                   saved + "/pipe.fld && cmp -s " + d + "/r_000000.fld " + saved + "/r_000000.fld && cmp -s " + d + "/pipe.cpt " +
                   saved + "/pipe.cpt && diff -r " + d + "/Goals.DAT " + saved +
                   "/Goals.DAT && echo KEPT-EARLIER; grep -q \"the results were not stored\" " + d +
                   "/pipe.stdout && echo LOGGED-FAILURE; ls -A " + d +
                   " | sed -n \"s/^\\(~fld.*\\|~keep.*\\|.*\\.copy-.*\\|tevlor.lock\\)$/LEFT: \\1/p\"; exit $code' env ");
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

// A run stopped without saving (SIGTERM; two Ctrl-C) leaves the earlier
// run's mesh, starting state, goal tables and results byte for byte, says
// so, exits 1 and leaves nothing behind.
TEST_F(TevlorFaults, ARunStoppedWithoutSavingLeavesTheEarlierFiles) {
  const SCommand first = Stage("run");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const auto earlier = EarlierFiles();
  const std::vector<std::vector<int>> stops = {{SIGTERM}, {SIGINT, SIGINT}};
  for (const auto& signals : stops) {
    SCOPED_TRACE(signals.size());
    const fs::path log = root_ / "run.log";
    const ino_t table = Inode(folder() / "Goals.DAT/global_parameters.txt");
    const pid_t run = StartLogged("run", log);
    ASSERT_TRUE(WaitForNewRows(table, 2));
    // Signals of one kind that wait together count once: each goes when
    // the run has answered the one before.
    for (size_t k = 0; k < signals.size(); ++k) {
      if (k > 0) {
        ASSERT_TRUE(WaitForText(log, "stopping after this iteration"));
      }
      kill(run, signals[k]);
    }
    EXPECT_EQ(ExitCode(run), 1);
    const std::string output = ReadBytes(log);
    EXPECT_NE(output.find("stopping without saving"), std::string::npos) << Tail(output);
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
    // A second Ctrl-C that comes when the first one's store has begun
    // finds the results saved, and the run says so.
    if (signals.size() > 1 && output.find("the results of the iteration it stopped at are saved") != std::string::npos)
      continue;
    EXPECT_NE(output.find("was stopped without saving; the earlier results are as they were"), std::string::npos)
        << Tail(output);
    EXPECT_TRUE(EarlierFiles() == earlier);
  }
}

// The first Ctrl-C stops after the iteration with its results saved: the
// run exits 1, the results file holds the iteration it stopped at (meshinfo
// says so), and the goal tables are the stopped run's.
TEST_F(TevlorFaults, OneCtrlCStopsWithTheResultsSaved) {
  const SCommand first = Stage("run");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const SCommand finished = Tevlor("meshinfo " + (folder() / "pipe.fld").string());
  EXPECT_EQ(finished.output.find("stopped"), std::string::npos) << finished.output;

  // Without results the calculation starts from the mesh.
  fs::remove(folder() / "pipe.fld");
  const fs::path log = root_ / "run.log";
  const ino_t table = Inode(folder() / "Goals.DAT/global_parameters.txt");
  const pid_t run = StartLogged("solve", log);
  ASSERT_TRUE(WaitForNewRows(table, 2));
  kill(run, SIGINT);
  EXPECT_EQ(ExitCode(run), 1);
  const std::string output = ReadBytes(log);
  EXPECT_NE(output.find("stopping after this iteration, saving results (Ctrl-C again to stop without saving)"),
            std::string::npos)
      << Tail(output);
  EXPECT_NE(output.find("the results of the iteration it stopped at are saved"), std::string::npos) << Tail(output);
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
  const SCommand info = Tevlor("meshinfo " + (folder() / "pipe.fld").string());
  ASSERT_EQ(info.exit_code, 0) << info.output;
  const size_t at = info.output.find("results of a run stopped at iteration ");
  ASSERT_NE(at, std::string::npos) << info.output;
  const int iteration = std::atoi(info.output.c_str() + at + std::strlen("results of a run stopped at iteration "));
  EXPECT_GT(iteration, 0);
  EXPECT_LT(iteration, 20);
  // The stopped run's tables end at the iteration of its results.
  const std::string rows = ReadBytes(folder() / "Goals.DAT/global_parameters.txt");
  const size_t last = rows.rfind('\n', rows.size() - 2);
  EXPECT_NEAR(std::atoi(rows.c_str() + last + 1), iteration, 1) << rows;
}

// At 0 bytes free the lock cannot be written: the run is refused and no
// lock file stays behind (a tmpfs filled to its end, in a mount namespace
// of its own).
TEST_F(TevlorFaults, AFullDiskLeavesNoLockBehind) {
  if (RunShell("unshare -m --propagation private true").exit_code != 0) GTEST_SKIP() << "no mount namespace here";
  const std::string d = folder().string();
  const SCommand full = Stage(
      "mesh", "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k tmpfs " + d +
                  " && (dd if=/dev/zero of=" + d + "/fill bs=4k 2>/dev/null; true) && \"$0\" \"$@\"; code=$?; ls -A " +
                  d + " | sed -n \"s/^/LEFT: /p\"; exit $code' env ");
  EXPECT_EQ(full.exit_code, 1) << full.output;
  EXPECT_NE(full.output.find("cannot be locked for the run (No space left on device)"), std::string::npos)
      << full.output;
  EXPECT_EQ(full.output.find("LEFT: tevlor.lock"), std::string::npos) << full.output;
}

}  // namespace
