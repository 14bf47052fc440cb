// Every file a results verb of `tevlor` writes goes through one writer: a
// table of the verbs' outputs against the situations that must leave an
// earlier file as it was (a full disk, a folder, the input file, links, a
// folder that cannot be written), and Ctrl-C or SIGTERM in the middle of
// the work.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "field_file_folder.h"

extern char** environ;

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The names in a folder, without the results library's working folder.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string()[0] != '$') names.insert(entry.path().filename().string());
  return names;
}

const char kEarlier[] = "the earlier file\n";

// One output of a verb on the cube: its arguments with "{FILE}" for the
// results file, "{OUT}" for the output and "{DIR}" for the folder.
struct SWriter {
  const char* name;
  const char* out;  // the output's name in the folder
  std::vector<std::string> args;
};

const std::vector<std::string> kLine = {"picture", "{FILE}", "--line", "--from", "0.1,0.5,0.5", "--to", "0.9,0.5,0.5",
                                        "--param", "Temperature", "--samples", "8", "--size", "200x150"};

std::vector<std::string> Line(std::vector<std::string> extra) {
  std::vector<std::string> args = kLine;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

const std::vector<SWriter>& Writers() {
  static const std::vector<SWriter> writers = {
      {"picture -o", "out.tif", Line({"-o", "{OUT}"})},
      {"picture --table", "out.txt", Line({"--table", "{OUT}", "-o", "{DIR}/picture.tif"})},
      {"picture --keep-raw", "out.tif", Line({"--keep-raw", "{OUT}", "-o", "{DIR}/picture.tif"})},
      {"picture --plane", "out.bmp",
       {"picture", "{FILE}", "--plane", "z=0.5", "--param", "Temperature", "--size", "200x150", "-o", "{OUT}"}},
      {"isosurface --stl", "out.stl",
       {"isosurface", "{FILE}", "--param", "Y-velocity", "--level", "1.2", "--box", "0.25,0.75,0.25,0.75,0.25,0.75",
        "--stl", "{OUT}"}},
      {"trajectories -o", "out.txt", {"trajectories", "{FILE}", "--from", "0.5,0.25,0.5", "-o", "{OUT}"}},
      {"trajectories --append", "out.txt",
       {"trajectories", "{FILE}", "--from", "0.5,0.25,0.5", "-o", "{OUT}", "--append"}},
  };
  return writers;
}

class TevlorOutput : public hosttest::FieldFileFolder {
 protected:
  // Runs the writer with its output at `out`.
  SRun Run(const SWriter& w, const fs::path& out) {
    std::vector<std::string> args;
    for (std::string a : w.args) {
      if (a == "{FILE}") a = file_;
      else if (a == "{OUT}") a = out.string();
      else if (a.rfind("{DIR}", 0) == 0) a = folder_.string() + a.substr(5);
      args.push_back(a);
    }
    return tevlor(args);
  }
  // The folder holds no file that the verb left behind besides these.
  void ExpectOnly(std::set<std::string> names, const SWriter& w) {
    names.insert(fs::path(file_).filename().string());
    std::set<std::string> found = Names(folder_);
    found.erase("picture.tif");
    EXPECT_EQ(found, names) << w.name;
  }
};

TEST_F(TevlorOutput, EachWriterReplacesTheEarlierFileWhole) {
  for (const SWriter& w : Writers()) {
    const fs::path out = folder_ / w.out;
    WriteFile(out, kEarlier);
    fs::permissions(out, fs::perms(0640));
    const SRun run = Run(w, out);
    ASSERT_EQ(run.code, 0) << w.name << "\n" << run.err;
    const std::string text = ReadFile(out);
    EXPECT_NE(text, kEarlier) << w.name;
    // Only --append keeps what was there; the permissions stay.
    EXPECT_EQ(text.rfind(kEarlier, 0) == 0, std::string(w.name).find("append") != std::string::npos) << w.name;
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0640)) << w.name;
    ExpectOnly({w.out}, w);
    fs::remove(out);
  }
}

TEST_F(TevlorOutput, AFailedWriteLeavesTheEarlierFile) {
  setenv("TEVLOR_OUTPUT_FAILS", "1", 1);
  for (const SWriter& w : Writers()) {
    const fs::path out = folder_ / w.out;
    WriteFile(out, kEarlier);
    const SRun run = Run(w, out);
    EXPECT_EQ(run.code, 1) << w.name << "\n" << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << w.name << "\n" << run.err;
    EXPECT_EQ(ReadFile(out), kEarlier) << w.name;
    ExpectOnly({w.out}, w);
    // Without an earlier file, none is left.
    fs::remove(out);
    EXPECT_EQ(Run(w, out).code, 1) << w.name;
    ExpectOnly({}, w);
  }
  unsetenv("TEVLOR_OUTPUT_FAILS");
}

TEST_F(TevlorOutput, PathsThatAreNoFileToWriteAreRefusedBeforeTheWork) {
  const fs::path other = folder_ / "other.txt";
  WriteFile(other, kEarlier);
  for (const SWriter& w : Writers()) {
    const fs::path out = folder_ / w.out;
    // A folder, empty or not.
    fs::create_directory(out);
    SRun run = Run(w, out);
    EXPECT_EQ(run.code, 2) << w.name << "\n" << run.err;
    EXPECT_NE(run.err.find("a folder"), std::string::npos) << w.name << "\n" << run.err;
    EXPECT_TRUE(fs::is_directory(out)) << w.name;
    WriteFile(out / "kept", kEarlier);
    EXPECT_EQ(Run(w, out).code, 2) << w.name;
    EXPECT_EQ(ReadFile(out / "kept"), kEarlier) << w.name;
    fs::remove_all(out);
    // The input file, through a link of the output's name.
    const std::string input = ReadFile(file_);
    fs::create_symlink(file_, out);
    run = Run(w, out);
    EXPECT_EQ(run.code, 2) << w.name << "\n" << run.err;
    EXPECT_NE(run.err.find("it is also the file"), std::string::npos) << w.name << "\n" << run.err;
    EXPECT_EQ(ReadFile(file_), input) << w.name;
    fs::remove(out);
    // A link to nothing, or to a folder.
    for (const fs::path& to : {folder_ / "nothing", folder_}) {
      fs::create_symlink(to, out);
      run = Run(w, out);
      EXPECT_EQ(run.code, 2) << w.name << "\n" << run.err;
      EXPECT_NE(run.err.find("a symbolic link to no regular file"), std::string::npos) << w.name << "\n" << run.err;
      EXPECT_TRUE(fs::is_symlink(out)) << w.name;
      EXPECT_FALSE(fs::exists(folder_ / "nothing")) << w.name;
      fs::remove(out);
    }
    // A folder that is not there.
    EXPECT_EQ(Run(w, folder_ / "none" / w.out).code, 1) << w.name;
    ExpectOnly({"other.txt"}, w);
  }
  EXPECT_EQ(ReadFile(other), kEarlier);
}

// The one link rule: a link to a regular file is written through and stays.
TEST_F(TevlorOutput, ALinkToARegularFileIsWrittenThrough) {
  for (const SWriter& w : Writers()) {
    const fs::path out = folder_ / w.out, target = folder_ / "target";
    WriteFile(target, kEarlier);
    fs::create_symlink(target, out);
    const SRun run = Run(w, out);
    ASSERT_EQ(run.code, 0) << w.name << "\n" << run.err;
    EXPECT_TRUE(fs::is_symlink(out)) << w.name;
    EXPECT_NE(ReadFile(target), kEarlier) << w.name;
    ExpectOnly({w.out, "target"}, w);
    fs::remove(out);
    fs::remove(target);
  }
}

// Outputs of one call are different files, and none is the results file.
TEST_F(TevlorOutput, TwoOutputsOfOneCallMayNotShareAFile) {
  WriteFile(folder_ / "same.tif", kEarlier);
  const SRun run = tevlor(Line({"--keep-raw", (folder_ / "same.tif").string(), "-o", (folder_ / "same.tif").string()}));
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_EQ(ReadFile(folder_ / "same.tif"), kEarlier);
  const std::string input = ReadFile(file_);
  EXPECT_EQ(tevlor({"trajectories", file_, "--from", "0.5,0.25,0.5", "-o", file_}).code, 2);
  EXPECT_EQ(ReadFile(file_), input);
}

// A file the user may not write, and a folder that cannot be written: as
// root only a read-only file system stops a write, so the folder is one in
// a mount namespace of its own (where the system allows one).
TEST_F(TevlorOutput, AReadOnlyFolderIsRefused) {
  const std::string shell = "mount -t tmpfs -o size=1m tmpfs '" + folder_.string() + "/ro' && echo earlier > '" +
                            folder_.string() + "/ro/out.txt' && mount -o remount,ro '" + folder_.string() + "/ro' && '" +
                            std::string(QV_TEST_BIN_DIR) + "/tevlor' trajectories '" + file_ +
                            "' --from 0.5,0.25,0.5 -o '" + folder_.string() +
                            "/ro/out.txt'; echo code=$?; cat '" + folder_.string() + "/ro/out.txt'";
  fs::create_directory(folder_ / "ro");
  const SRun run = hosttest::run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", shell});
  if (run.out.find("code=") == std::string::npos) GTEST_SKIP() << "no mount namespace here: " << run.err;
  EXPECT_NE(run.out.find("code=1\nearlier\n"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
}

// A full disk for real: each writer on a tmpfs with no space left.
TEST_F(TevlorOutput, AFullDiskLeavesTheEarlierFile) {
  const std::string disk = (folder_ / "disk").string();
  fs::create_directory(disk);
  for (const SWriter& w : Writers()) {
    std::string command = "'" + std::string(QV_TEST_BIN_DIR) + "/tevlor'";
    for (std::string a : w.args) {
      if (a == "{FILE}") a = file_;
      else if (a == "{OUT}") a = disk + "/" + w.out;
      else if (a.rfind("{DIR}", 0) == 0) a = disk + a.substr(5);
      command += " '" + a + "'";
    }
    const std::string shell = "mount -t tmpfs -o size=256k tmpfs '" + disk + "' && cd '" + disk +
                              "' && echo earlier > " + w.out +
                              " && (dd if=/dev/zero of=fill bs=4k 2>/dev/null; true) && " + command +
                              "; echo code=$?; cat " + w.out + "; rm fill; ls -A";
    const SRun run = hosttest::run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", shell});
    if (run.out.find("code=") == std::string::npos) GTEST_SKIP() << "no mount namespace here: " << run.err;
    EXPECT_NE(run.out.find("code=1\nearlier\n" + std::string(w.out) + "\n"), std::string::npos)
        << w.name << "\n" << run.out << run.err;
  }
}

// ---- stopping ----

// Waits until the verb has taken over both signals (they are blocked in
// its main thread); up to then the program is being loaded and has written
// nothing, and a signal ends it as it ends any program.
void WaitForTheVerb(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & 0x4002) == 0x4002) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Sends the stop signal; with `twice`, a second one that must find the first
// still being handled. Two equal signals pending at once count as one, and a
// verb can wind down in less time than any fixed gap, so the process is held
// while the signal and the other stop signal are both made pending.
void SendStop(pid_t pid, int signal, bool twice) {
  if (!twice) {
    kill(pid, signal);
    return;
  }
  kill(pid, SIGSTOP);
  kill(pid, signal);
  kill(pid, signal == SIGINT ? SIGTERM : SIGINT);
  kill(pid, SIGCONT);
}

// Starts tevlor with the arguments, sends `signal` `delay` after the verb
// began (and with `times` 2 a second stop signal at once; no signal when
// `signal` is 0) and waits; the exit code (-1 when a signal ended it) and
// standard error. `verb_time`, when given, receives the time from the verb's
// start to the process's end.
SRun StopAfter(std::vector<std::string> args, std::chrono::milliseconds delay, int signal, int times = 1,
               std::chrono::duration<double>* verb_time = nullptr) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  char err_name[] = "/tmp/tevlor_stop_err_XXXXXX";
  const int err_fd = mkstemp(err_name);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  SRun run;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    WaitForTheVerb(pid);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(delay);
    if (signal != 0) SendStop(pid, signal, times > 1);
    int status = 0;
    waitpid(pid, &status, 0);
    if (verb_time != nullptr) *verb_time = std::chrono::steady_clock::now() - began;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(err_fd);
  run.err = hosttest::read_all(err_name);
  unlink(err_name);
  return run;
}

// A big picture takes well under a second on a quick machine, so the stops
// fall at shares of the time a whole run of the same verb took just before.
TEST_F(TevlorOutput, ABigPictureStoppedByCtrlCLeavesTheEarlierFile) {
  const fs::path out = folder_ / "f.tif";
  const std::vector<std::string> args = {"picture", file_, "--plane", "z=0.5", "--param", "Temperature", "--size",
                                         "8000x8000", "-o", out.string()};
  const fs::path whole = folder_ / "whole.tif";
  std::vector<std::string> whole_args = args;
  whole_args.back() = whole.string();
  std::chrono::duration<double> full{};
  ASSERT_EQ(StopAfter(whole_args, std::chrono::milliseconds(0), 0, 1, &full).code, 0);
  fs::remove(whole);
  const auto at = [&full](double share) {
    return std::chrono::milliseconds(int64_t(share * 1000.0 * full.count()));
  };
  for (const double share : {0.05, 0.15, 0.3}) {
    WriteFile(out, kEarlier);
    const SRun run = StopAfter(args, at(share), share == 0.15 ? SIGTERM : SIGINT);
    EXPECT_EQ(run.code, 1) << share << " of " << full.count() << " s\n" << run.err;
    EXPECT_NE(run.err.find("stopped by SIG"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(out), kEarlier) << share;
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"f.tif", fs::path(file_).filename().string()})) << share;
  }
  // A second signal ends the verb at once, still without its temporary file.
  const SRun twice = StopAfter(args, at(0.2), SIGINT, 2);
  EXPECT_EQ(twice.code, 1) << twice.err;
  EXPECT_NE(twice.err.find("stopped at once"), std::string::npos) << twice.err;
  EXPECT_EQ(ReadFile(out), kEarlier);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"f.tif", fs::path(file_).filename().string()}));
}

// ---- on the calculated pipe ----

// The pipe after `tevlor run`, with the sand study calculated: made once
// per process, by the first test that needs it.
class TevlorOutputPipe : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (root_ != nullptr) fs::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  static void Solve() {
    static SRun solved, studied;
    if (root_ == nullptr) {
      std::string pattern = (fs::temp_directory_path() / "tvoutXXXXXX").string();
      root_ = new fs::path(mkdtemp(pattern.data()));
      fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", *root_ / "pipe");
      solved = tevlor({"run", In("pipe")});
      if (solved.code == 0) studied = Particles({});
    }
    ASSERT_EQ(solved.code, 0) << solved.err;
    ASSERT_EQ(studied.code, 0) << studied.err;
  }
  static SRun Particles(std::vector<std::string> extra, const std::string& study = "pipe/study.json") {
    std::vector<std::string> args = {"particles", In("pipe/pipe.fld"), "--study", In(study.c_str())};
    args.insert(args.end(), extra.begin(), extra.end());
    return tevlor(args);
  }
  static std::string In(const char* name) { return (*root_ / name).string(); }
  // Every file under the pipe's folder with its content.
  static std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(*root_ / "pipe"))
      if (entry.is_regular_file() && entry.path().string().find("/$") == std::string::npos)
        files[entry.path().string()] = ReadFile(entry.path());
    return files;
  }
  static fs::path* root_;
};

fs::path* TevlorOutputPipe::root_ = nullptr;

TEST_F(TevlorOutputPipe, ManyTrajectoriesStoppedByCtrlCLeaveTheEarlierFile) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const fs::path out = In("pipe/f.txt");
  for (const int ms : {50, 200, 1000}) {
    WriteFile(out, kEarlier);
    const auto before = Files();
    const SRun run = StopAfter({"trajectories", In("pipe/pipe.fld"), "--from-face", "0,0,0.005", "--count", "100000",
                                "-o", out.string()},
                               std::chrono::milliseconds(ms), ms == 200 ? SIGTERM : SIGINT);
    EXPECT_EQ(run.code, 1) << ms << " ms\n" << run.err;
    EXPECT_NE(run.err.find("stopped by SIG"), std::string::npos) << run.err;
    EXPECT_TRUE(Files() == before) << ms << " ms";
  }
}

TEST_F(TevlorOutputPipe, AnExportThatCannotBeWrittenLeavesEveryFile) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const fs::path out = In("pipe/sand.txt");
  WriteFile(out, kEarlier);
  fs::create_directory(In("pipe/folder"));
  fs::create_symlink(In("pipe/nothing"), In("pipe/dangling"));
  const auto before = Files();
  struct SCase {
    const char* what;
    std::string path;
    bool fails;  // the write-failure switch
    int code;
  };
  for (const SCase& c : {SCase{"a full disk", out.string(), true, 1}, SCase{"a folder", In("pipe/folder"), false, 2},
                         SCase{"the results file", In("pipe/pipe.fld"), false, 2},
                         SCase{"the study file", In("pipe/study.json"), false, 2},
                         SCase{"a link to nothing", In("pipe/dangling"), false, 2}}) {
    if (c.fails) setenv("TEVLOR_OUTPUT_FAILS", "1", 1);
    const SRun run = Particles({"--no-calculate", "--export", "Sand", "-o", c.path});
    unsetenv("TEVLOR_OUTPUT_FAILS");
    EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.err;
    EXPECT_TRUE(Files() == before) << c.what;
    EXPECT_TRUE(fs::is_directory(In("pipe/folder"))) << c.what;
  }
  const SRun run = Particles({"--no-calculate", "--export", "Sand", "-o", out.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFile(out).rfind("[GENERAL]", 0), 0u);
}

TEST_F(TevlorOutputPipe, APreviewThatCannotBeWrittenLeavesEveryFile) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const fs::path out = In("pipe/preview.bmp");
  WriteFile(out, kEarlier);
  fs::create_symlink(In("pipe/pipe.fld"), In("pipe/results.bmp"));
  const auto before = Files();
  auto preview = [this](const std::string& path) {
    return tevlor({"picture", In("pipe"), "--preview", "--plane", "y=0", "--param", "Pressure", "--size", "200x200",
                   "-o", path});
  };
  setenv("TEVLOR_OUTPUT_FAILS", "1", 1);
  const SRun full = preview(out.string());
  unsetenv("TEVLOR_OUTPUT_FAILS");
  EXPECT_EQ(full.code, 1) << full.err;
  EXPECT_EQ(preview(In("pipe/results.bmp")).code, 2);
  EXPECT_TRUE(Files() == before);
  const SRun drawn = preview(out.string());
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  EXPECT_EQ(ReadFile(out).rfind("BM", 0), 0u);
}

// A study stopped while it calculates keeps the file of its earlier run and
// leaves no temporary file.
TEST_F(TevlorOutputPipe, AStudyStoppedByCtrlCKeepsItsEarlierResults) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  auto study = [](int count) {
    return R"({"name": "Many", "values": ["Particle X-coord"], "injections": [{"name": "Many",
      "from_face": [0, 0, 0.005], "count": )" +
           std::to_string(count) + R"(, "diameter": 1e-4, "density": 2650, "specific_heat": 800}]})";
  };
  WriteFile(In("few.json"), study(20));
  WriteFile(In("many.json"), study(100000));
  const SRun few = Particles({}, "few.json");
  ASSERT_EQ(few.code, 0) << few.err;
  const auto before = Files();
  const SRun run = StopAfter({"particles", In("pipe/pipe.fld"), "--study", In("many.json")},
                             std::chrono::milliseconds(1500), SIGINT);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("stopped by SIGINT"), std::string::npos) << run.err;
  EXPECT_TRUE(Files() == before);
  // A second signal ends it at once, and its temporary file goes too.
  const SRun twice = StopAfter({"particles", In("pipe/pipe.fld"), "--study", In("many.json")},
                               std::chrono::milliseconds(1500), SIGINT, 2);
  EXPECT_EQ(twice.code, 1) << twice.err;
  EXPECT_NE(twice.err.find("stopped at once"), std::string::npos) << twice.err;
  EXPECT_TRUE(Files() == before);
}

// The study's results file carries no checksum; what it does carry is
// checked before a value is used: the records' offsets and point counts
// against the data they describe, each value against its stored range and
// each segment flag against 0 and 1.
TEST_F(TevlorOutputPipe, ADamagedStudyFileIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const fs::path file = In("pipe/particle_study/Sand - pipe.ps_data");
  const std::string good = ReadFile(file);
  ASSERT_GT(good.size(), 100u);
  auto int32_at = [&good](size_t at) {
    int32_t v;
    std::memcpy(&v, good.data() + at, 4);
    return v;
  };
  // The payloads of block 7 (trajectory data) and block 8 (injections).
  size_t data = 0, injections = 0;
  for (size_t at = 2; at + 8 <= good.size(); at += 8 + size_t(int32_at(at + 4))) {
    if (int32_at(at) == 7) data = at + 8;
    if (int32_at(at) == 8) injections = at + 8;
  }
  ASSERT_GT(data, 0u);
  ASSERT_GT(injections, 0u);
  // The first injection's first trajectory record, after its id, name and
  // five keys.
  const size_t name = injections + 8 + 16;
  const size_t record = name + 4 + 2 * size_t(int32_at(name)) + 80 + 4;
  ASSERT_EQ(size_t(int32_at(record + 24)), data + 8);
  const size_t flags = size_t(int32_at(record + 28));
  struct SFlip {
    const char* what;
    size_t byte;
    uint8_t bit;
  };
  for (const SFlip& f : {SFlip{"a values offset", record + 24, 0x08}, SFlip{"a point count", record + 64, 0x01},
                         SFlip{"a value's exponent", data + 8 + 7, 0x40}, SFlip{"a segment flag", flags, 0x02}}) {
    std::string bad = good;
    bad[f.byte] = char(uint8_t(bad[f.byte]) ^ f.bit);
    WriteFile(file, bad);
    fs::remove(In("pipe/sand.txt"));
    const SRun run = Particles({"--no-calculate", "--export", "Sand", "-o", In("pipe/sand.txt")});
    EXPECT_EQ(run.code, 1) << f.what << "\n" << run.err;
    EXPECT_FALSE(fs::exists(In("pipe/sand.txt"))) << f.what;
  }
  WriteFile(file, good);
  EXPECT_EQ(Particles({"--no-calculate", "--export", "Sand", "-o", In("pipe/sand.txt")}).code, 0);
}

}  // namespace
