// `tevlor solve` as the user runs it, on a copy of a bundled example, with
// an installation whose bin folder holds the results library or not.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/sysinfo.h"
#include "platform/win/wtext.h"

namespace {

namespace fs = std::filesystem;

struct SCommand {
  int exit_code;
  std::string output;  // stdout and stderr
};

SCommand RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  SCommand result{-1, {}};
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A waiter for the solver's completion signal of this computer.
pid_t StartWaiter() {
  const std::string program = std::string(QV_TEST_BIN_DIR) + "/waitfor";
  const std::string name = qv::to_utf8(qv::computer_name()) + "_solver_is_finished";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return pid;
}

bool EndsWithin(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// An installation root with its own bin folder (the solver, waitfor and,
// when asked, a stand-in results library) and a copy of the pipe example.
class TevlorSolve : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tvsXXXXXX").string();
    root_ = mkdtemp(pattern.data());
    bin_ = root_ / fs::path(QV_TEST_BIN_DIR).filename();
    fs::create_directory(bin_);
    for (const char* file : {"libflowsolver.so", "waitfor"})
      fs::copy_file(fs::path(QV_TEST_BIN_DIR) / file, bin_ / file);
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/pipe", root_ / "pipe");
  }
  void TearDown() override { fs::remove_all(root_); }

  void InstallResultsLibrary(const char* fake) {
    fs::copy_file(fs::path(QV_TEST_FAKES_DIR) / fake, bin_ / "libfieldviewer.so");
  }
  SCommand Solve(const std::string& example = "pipe") { return Tevlor("solve", example); }
  SCommand Tevlor(const std::string& command, const std::string& example) {
    return RunCommand("TEVLOR_BIN_DIR=" + bin_.string() + " Tevlorx=" + root_.string() +
                      " QV_FAKE_FIELDVIEWER_LOG=" + (root_ / "viewer.log").string() + " " +
                      std::string(QV_TEST_BIN_DIR) + "/tevlor " + command + " " + (root_ / example).string());
  }
  std::string Log(const std::string& example = "pipe") const {
    return ReadText(root_ / example / (example + ".stdout"));
  }
  // The system's results library and mesh generator in the bin folder.
  void InstallMeshAndResultsLibraries() {
    for (const char* library : {"libfieldviewer.so", "libQVCPT01.so"})
      fs::copy_file(fs::path(QV_TEST_BIN_DIR) / library, bin_ / library);
  }

  // A copy of the channel example that stops after `iterations`.
  void CopyChannel(int iterations) {
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/channel", root_ / "channel");
    const fs::path project = root_ / "channel" / "project.json";
    std::string text = ReadText(project);
    const std::string limit = "\"max_iterations\": 400";
    ASSERT_NE(text.find(limit), std::string::npos);
    text.replace(text.find(limit), limit.size(), "\"max_iterations\": " + std::to_string(iterations));
    std::ofstream(project) << text;
  }

  fs::path root_, bin_;
};

void ExpectRunHeader(const std::string& log) {
  for (const char* line : {"Computer name:\t", "Operating system:\t", "pipe.fld\n", "Problem type:\t\t\t\t\t\tinternal\n",
                           "Fluid type\t\t\t\t\t\tliquid\n", "Default wall condition\t\t\t\tadiabatic wall\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(TevlorSolve, WithoutTheResultsLibraryTheRunFailsAndStillSignals) {
  const pid_t waiter = StartWaiter();
  const SCommand run = Solve();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("the calculation failed"), std::string::npos) << run.output;
  EXPECT_TRUE(EndsWithin(waiter, 5000)) << "the completion signal";
  const std::string log = Log();
  ExpectRunHeader(log);
  EXPECT_NE(log.find("b_main("), std::string::npos);
  EXPECT_NE(log.find("): Failed to load " + (bin_ / "libfieldviewer.so").string()), std::string::npos) << log;
  EXPECT_EQ(log.find("STATIONARY"), std::string::npos);
}

// The binding names the export that is missing, and makes no call into a
// library it could not bind.
TEST_F(TevlorSolve, AMissingExportIsNamed) {
  InstallResultsLibrary("libfake_fieldviewer_partial.so");
  const pid_t waiter = StartWaiter();
  EXPECT_EQ(Solve().exit_code, 1);
  EXPECT_TRUE(EndsWithin(waiter, 5000));
  EXPECT_NE(Log().find("Can`t obtain function UpdateSolverData() from "), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(root_ / "viewer.log")) << ReadText(root_ / "viewer.log");
}

// With the results library bound the run reads its configuration and its
// substance from the engineering database, and ends where it would load
// the mesh: the project has none.
TEST_F(TevlorSolve, TheBoundRunReadsItsConfiguration) {
  InstallResultsLibrary("libfake_fieldviewer.so");
  const pid_t waiter = StartWaiter();
  const SCommand run = Solve();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(EndsWithin(waiter, 5000));
  const std::string log = Log();
  ExpectRunHeader(log);
  EXPECT_NE(log.find("\n\n\nSTATIONARY\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MONOTONIC V\nEXTERNAL=0  CHT=0  POROUS=0  SPTRANS=0  P_REF=1  RADIATION=0\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("\nUNABLE TO OPEN FLD FILE\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error cannot find substance"), std::string::npos);
  EXPECT_EQ(ReadText(root_ / "viewer.log"), "set_v_int_arr 106 1\nSetProjectData project\nInitUserDLL3\nfree_mem_2\n");
}

// The same with the system's own results library.
TEST_F(TevlorSolve, WithTheResultsLibraryTheRunEndsWhereTheMeshWouldLoad) {
  fs::copy_file(fs::path(QV_TEST_BIN_DIR) / "libfieldviewer.so", bin_ / "libfieldviewer.so");
  const pid_t waiter = StartWaiter();
  const SCommand run = Solve();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(EndsWithin(waiter, 5000));
  const std::string log = Log();
  ExpectRunHeader(log);
  EXPECT_NE(log.find("\n\n\nSTATIONARY\n"), std::string::npos) << log;
  EXPECT_NE(log.find("EXTERNAL=0  CHT=0  POROUS=0  SPTRANS=0  P_REF=1  RADIATION=0\n"), std::string::npos);
  EXPECT_NE(log.find("\nUNABLE TO OPEN FLD FILE\n"), std::string::npos) << log;
}

// The project folder's support configuration redefines settings entries
// after they were copied from the project.
TEST_F(TevlorSolve, TheSupportConfigurationRedefinesSettings) {
  InstallResultsLibrary("libfake_fieldviewer.so");
  std::ofstream(root_ / "pipe" / "support_config.txt")
      << "Block_begin redefine_a_i_arrays\n I[90]=-2\n D[114]=1\nBlock_end\n";
  EXPECT_EQ(Solve().exit_code, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("NON-MONOTONIC V\nEXTERNAL=1  CHT=0"), std::string::npos) << log;
}

// On a meshed copy the run reads the mesh, prepares the calculation and
// starts it: the inlet's velocity of 0.5 m/s sets the velocity scale, the
// conditions and the goal reach their faces and the initial state holds
// water at 293.2 K. What stops the iterations lies beyond the preparation.
TEST_F(TevlorSolve, AMeshedProjectIsPreparedForTheCalculation) {
  InstallMeshAndResultsLibraries();
  const SCommand mesh = Tevlor("mesh", "pipe");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  const pid_t waiter = StartWaiter();
  Solve();
  EXPECT_TRUE(EndsWithin(waiter, 5000));
  const std::string log = Log();
  EXPECT_EQ(log.find("UNABLE TO OPEN FLD FILE"), std::string::npos) << log;
  EXPECT_NE(log.find(" / SOLVER ver. "), std::string::npos) << log;
  const size_t cells = log.find("Cells: Total=");
  ASSERT_NE(cells, std::string::npos) << log;
  EXPECT_NE(log.find("\nIT   : 0  \n", cells), std::string::npos) << log;
  size_t at = cells;
  for (const char* line : {"/***************Mesh info", "\nNumerate fluid cv's: ", "FLUID SUBDOMAIN 0\nLC =0 ",
                           "Collect Body BC...OK\nCollect Fans...OK\n",
                           "Collect Surface Goals...\nReceived 1 wall face(s) and 0 virtual face(s)...\n OK\n",
                           "MWS=0.125\n", "\nThere is 1 isolated subdomain in fluid:\nsubdomain 0: INCOMPRESSIBLE,",
                           "SOLVER TOPOLOGY DATA:", "Estimated FLD size=", "Writing FLD file", "real FLD size=",
                           "BC 'Inlet Velocity 1' is on ", "Calculation started at\t"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("ERROR", cells), log.find("ERROR", at)) << "no error before the calculation starts\n" << log;
  // The inlet's faces: those of the opening on its model face.
  const size_t inlet = log.find("BC 'Inlet Velocity 1' is on ");
  const int faces = std::atoi(log.c_str() + inlet + std::strlen("BC 'Inlet Velocity 1' is on "));
  EXPECT_GT(faces, 0);
  EXPECT_NE(log.find("FACE_W: Opening BC               (fo)  " + std::to_string(2 * faces) + "\n"), std::string::npos)
      << "inlet and outlet have as many faces\n" << log;
  // The estimate covers the file written.
  double estimated = 0.0, real = 0.0;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("Estimated FLD size="), "Estimated FLD size=%lf", &estimated), 1);
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("real FLD size="), "real FLD size=%lf", &real), 1);
  EXPECT_GE(estimated, real);
  ASSERT_TRUE(fs::exists(root_ / "pipe" / "r_000000.fld"));
  // Its cells hold water's density at 293.2 K.
  const SCommand probe = Tevlor("probe", "pipe/r_000000.fld --at 0,0,0.05 --param Density --json");
  const size_t value = probe.output.find("\"value\":");
  ASSERT_NE(value, std::string::npos) << probe.output;
  EXPECT_NEAR(std::atof(probe.output.c_str() + value + 8), 998.2, 0.5) << probe.output;
}

// The min and max of every "Min,Max <name>(new):" line of the log, in
// order of the iterations.
std::vector<std::pair<double, double>> MinMaxLines(const std::string& log, const std::string& name) {
  std::vector<std::pair<double, double>> lines;
  const std::string head = "Min,Max " + name + "(new): subd0: min(";
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    int lo_cell = 0, hi_cell = 0;
    double lo = 0.0, hi = 0.0;
    if (std::sscanf(log.c_str() + at + head.size(), "%d)=%lf, max(%d)=%lf", &lo_cell, &lo, &hi_cell, &hi) == 4)
      lines.emplace_back(lo, hi);
  }
  return lines;
}

// The pipe is turbulent: its k and eps solves converge from the first step
// (no NaN residual, no NaN coarse-level diagonal), and k and eps move away
// from their first values while staying finite and positive.
TEST_F(TevlorSolve, ThePipesTurbulenceEvolvesAndStaysPositive) {
  InstallMeshAndResultsLibraries();
  const SCommand mesh = Tevlor("mesh", "pipe");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  const pid_t waiter = StartWaiter();
  Solve();
  EXPECT_TRUE(EndsWithin(waiter, 20000));
  const std::string log = Log();
  EXPECT_EQ(log.find("Warning 2003"), std::string::npos);
  EXPECT_EQ(log.find("R(it)= nan"), std::string::npos);
  ASSERT_NE(log.find("nflowpar=7, count_dR=0"), std::string::npos) << log;
  for (const char* name : {"K", "E"}) {
    SCOPED_TRACE(name);
    const auto lines = MinMaxLines(log, name);
    ASSERT_GE(lines.size(), 2u);
    for (const auto& [lo, hi] : lines) {
      EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
      EXPECT_GT(lo, 0.0);
      EXPECT_GE(hi, lo);
    }
    EXPECT_NE(lines.front(), lines.back()) << "the turbulence never changed";
  }
}

// With heat conduction in solids the run reads the solid materials from the
// engineering database and resolves the bodies' materials on the mesh.
TEST_F(TevlorSolve, AMeshedChannelReadsItsSolidMaterials) {
  CopyChannel(2);
  InstallMeshAndResultsLibraries();
  const SCommand mesh = Tevlor("mesh", "channel");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  const pid_t waiter = StartWaiter();
  const SCommand run = Solve("channel");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(EndsWithin(waiter, 5000));
  const std::string log = Log("channel");
  EXPECT_NE(log.find("Number of solid substancies\t\t\t2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("EXTERNAL=0  CHT=1  POROUS=0  SPTRANS=0  P_REF=1  RADIATION=0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Reading of solid materials"), std::string::npos) << log;
  EXPECT_EQ(log.find("UNABLE TO OPEN FLD FILE"), std::string::npos) << log;
  const size_t mesh_info = log.find("/***************Mesh info");
  ASSERT_NE(mesh_info, std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), log.find("ERROR", mesh_info)) << "no error before the mesh information\n" << log;
  // The preparation numbers the solid cells, builds the solid subdomains
  // and the heat-flux stencils of the solid faces, and starts the
  // calculation.
  size_t at = mesh_info;
  for (const char* line : {"Numerate solid cv's: ", "isolated subdomains in solid:\nsubdomain 0: ",
                           "\nSolid d()/dl approximation statistics: FACE_A\n\tNumber of faces           :",
                           "Calculation started at\t"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

// The channel's goal on the heated block reads the block's solid cells: at
// the end of two iterations its value is the largest block temperature
// that the last step printed for the block's solid subdomain (it read 0
// when the goals saw no solid cell).
TEST_F(TevlorSolve, TheBlockGoalReadsTheBlocksSolidCells) {
  CopyChannel(2);
  InstallMeshAndResultsLibraries();
  const SCommand mesh = Tevlor("mesh", "channel");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  const pid_t waiter = StartWaiter();
  Solve("channel");
  EXPECT_TRUE(EndsWithin(waiter, 30000));
  const std::string log = Log("channel");
  const std::string goal_line = "VG Max Temperature (Solid) 1\t\t\t\t";
  const size_t goal_at = log.rfind(goal_line);
  const size_t block_at = log.rfind("subdd1: min(");
  ASSERT_NE(goal_at, std::string::npos) << log;
  ASSERT_NE(block_at, std::string::npos) << log;
  const double goal = std::strtod(log.c_str() + goal_at + goal_line.size(), nullptr);
  const double block = std::strtod(log.c_str() + log.find(")=", log.find("max(", block_at)) + 2, nullptr);
  EXPECT_GT(block, 293.2);
  EXPECT_NEAR(goal, block, 1e-5);
}

TEST_F(TevlorSolve, BadUsageAndMissingProject) {
  for (const char* arguments : {"solve", "solve a b", "solve a --stop-after-ms x"})
    EXPECT_EQ(RunCommand(std::string(QV_TEST_BIN_DIR) + "/tevlor " + arguments).exit_code, 2) << arguments;
  EXPECT_EQ(RunCommand(std::string(QV_TEST_BIN_DIR) + "/tevlor solve " + (root_ / "nothing").string()).exit_code, 2);
}

}  // namespace
