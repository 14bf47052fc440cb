// `tevlor solve` as the user runs it, on a copy of a bundled example, with
// an installation whose bin folder holds the results library or not.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/results/rad_classes.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wtext.h"

#include "solver/shell_command.h"
#include "support/completion_waiter.h"

namespace {

namespace fs = std::filesystem;

using solvertest::SCommand;
using solvertest::RunCommand;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The name of the solver's completion signal on this computer.
std::string SolverSignal() { return qv::to_utf8(qv::computer_name()) + "_solver_is_finished"; }

// The radiating faces below and above z = 0.02 m (the lower and the upper
// plate) and the area-weighted mean of their net radiant flux, read from a
// results file with the system's readers.
struct SPlateFluxes {
  int faces[2] = {0, 0};
  double mean[2] = {0.0, 0.0};
};
SPlateFluxes plate_fluxes(const std::string& path) {
  SPlateFluxes q;
  if (!read_results_file(path)) return q;
  CFldFile file;
  if (file.Open(path.c_str(), "rb")) {
    file.ReadFormatCode();
    RadData.ReadRadBlock(&file);
    file.Close();
  }
  double power[2] = {0.0, 0.0}, area[2] = {0.0, 0.0};
  for (int32_t k = 0; RadData.valid && k < RadData.nFace_rad; ++k) {
    const FACE_W* face = RadData.Face_rad[k];
    const int upper = face->crd[2] > 0.02 ? 1 : 0;
    ++q.faces[upper];
    power[upper] += RadData.out[k] * face->area;
    area[upper] += face->area;
  }
  for (int p = 0; p < 2; ++p)
    if (area[p] > 0.0) q.mean[p] = power[p] / area[p];
  RadData.Free();
  b_io_2005_reset();
  return q;
}

// The lowest and highest solid temperature of each solid subdomain in the
// last "MinMax T_S new" report of a run log.
std::vector<std::pair<double, double>> SolidTemperatureRanges(const std::string& log) {
  std::vector<std::pair<double, double>> ranges;
  const size_t start = log.rfind("MinMax T_S new:");
  if (start == std::string::npos) return ranges;
  std::istringstream lines(log.substr(start, log.find("Min,Max P(new)", start) - start));
  for (std::string line; std::getline(lines, line);) {
    const size_t low = line.find("min("), high = line.find("max(");
    if (low == std::string::npos || high == std::string::npos) continue;
    ranges.emplace_back(std::atof(line.c_str() + line.find('=', low) + 1),
                        std::atof(line.c_str() + line.find('=', high) + 1));
  }
  return ranges;
}

// The view factor between two aligned parallel squares of side `side`,
// `gap` apart.
double AlignedSquaresViewFactor(double side, double gap) {
  const double x = side / gap, r = std::sqrt(1.0 + x * x);
  return 2.0 / (M_PI * x * x) *
         (std::log((1.0 + x * x) / std::sqrt(1.0 + 2.0 * x * x)) + 2.0 * x * r * std::atan(x / r) -
          2.0 * x * std::atan(x));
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
  // Meshes the pipe and solves it, waiting up to `wait_ms` for the run's
  // completion signal.
  void MeshAndSolvePipe(int wait_ms) {
    const SCommand mesh = Tevlor("mesh", "pipe");
    ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
    testsupport::CompletionWaiter waiter(SolverSignal());
    Solve();
    EXPECT_TRUE(waiter.Released(wait_ms));
  }
  // `environment`: further NAME=VALUE settings for the command. Runs show
  // their whole log, which these tests read.
  SCommand Tevlor(const std::string& command, const std::string& example, const std::string& environment = "") {
    const bool run = command == "mesh" || command == "solve" || command == "run";
    return RunCommand(environment + " TEVLOR_BIN_DIR=" + bin_.string() + " Tevlorx=" + root_.string() +
                      " QV_FAKE_FIELDVIEWER_LOG=" + (root_ / "viewer.log").string() + " " +
                      std::string(QV_TEST_BIN_DIR) + "/tevlor " + command + (run ? " --verbose " : " ") +
                      (root_ / example).string());
  }
  // `example` may lie in subfolders; the log is named after its last one.
  std::string Log(const std::string& example = "pipe") const {
    return ReadText(root_ / example / (fs::path(example).filename().string() + ".stdout"));
  }
  // The system's results library and mesh generator in the bin folder.
  void InstallMeshAndResultsLibraries() {
    for (const char* library : {"libfieldviewer.so", "libQVCPT01.so"})
      fs::copy_file(fs::path(QV_TEST_BIN_DIR) / library, bin_ / library);
  }

  // A copy of the bundled duct in `folder` (its last folder named "duct",
  // the project's own name), with `project` as its project file when
  // given, meshed.
  SCommand MeshDuct(const std::string& folder = "duct", const std::string& project = "") {
    fs::create_directories((root_ / folder).parent_path());
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/duct", root_ / folder);
    if (!project.empty()) std::ofstream(root_ / folder / "project.json") << project;
    return Tevlor("mesh", folder);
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

  // The unit library in the bin folder and its name tables in the
  // language folder, for values printed with their units.
  void InstallUnitLibrary() {
    fs::copy_file(fs::path(QV_TEST_BIN_DIR) / "libunitconv.so", bin_ / "libunitconv.so");
    fs::create_directory(root_ / "lang");
    for (const char* table : {"unitconv_res.str", "unitconv_res_ln.str", "unitconv_res_sn.str"})
      fs::copy_file(fs::path(QV_TEST_LANG_DIR) / table, root_ / "lang" / table);
  }

  fs::path root_, bin_;
};

void ExpectRunHeader(const std::string& log) {
  for (const char* line : {"Computer name:\t", "Operating system:\t", "pipe.fld\n", "Problem type:\t\t\t\t\t\tinternal\n",
                           "Fluid type\t\t\t\t\t\tliquid\n", "Default wall condition\t\t\t\tadiabatic wall\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(TevlorSolve, WithoutTheResultsLibraryTheRunFailsAndStillSignals) {
  testsupport::CompletionWaiter waiter(SolverSignal());
  const SCommand run = Solve();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("the calculation failed"), std::string::npos) << run.output;
  EXPECT_TRUE(waiter.Released(5000)) << "the completion signal";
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
  testsupport::CompletionWaiter waiter(SolverSignal());
  EXPECT_EQ(Solve().exit_code, 1);
  EXPECT_TRUE(waiter.Released(5000));
  EXPECT_NE(Log().find("Can`t obtain function UpdateSolverData() from "), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(root_ / "viewer.log")) << ReadText(root_ / "viewer.log");
}

// With the results library bound the run reads its configuration and its
// substance from the engineering database, and ends where it would load
// the mesh: the project has none.
TEST_F(TevlorSolve, TheBoundRunReadsItsConfiguration) {
  InstallResultsLibrary("libfake_fieldviewer.so");
  testsupport::CompletionWaiter waiter(SolverSignal());
  const SCommand run = Solve();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(waiter.Released(5000));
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
  testsupport::CompletionWaiter waiter(SolverSignal());
  const SCommand run = Solve();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(waiter.Released(5000));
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
  ASSERT_NO_FATAL_FAILURE(MeshAndSolvePipe(5000));
  const std::string log = Log();
  EXPECT_EQ(log.find("UNABLE TO OPEN FLD FILE"), std::string::npos) << log;
  EXPECT_NE(log.find(" / SOLVER ver. "), std::string::npos) << log;
  const size_t cells = log.find("Cells: Total=");
  ASSERT_NE(cells, std::string::npos) << log;
  EXPECT_NE(log.find("\nIT   : 0  \n", cells), std::string::npos) << log;
  size_t at = cells;
  for (const char* line : {"/***************Mesh info", "\nNumerate fluid cv's: ", "FLUID SUBDOMAIN 0\nLC =0 ",
                           "Collect Body BC...OK\nCollect Fans...OK\n",
                           "Collect Surface Goals...\nReceived 3 wall face(s) and 0 virtual face(s)...\n OK\n",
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
  ASSERT_NO_FATAL_FAILURE(MeshAndSolvePipe(20000));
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

// The pipe (a velocity inlet and an environment-pressure opening, both at
// the initial temperature) is an isothermal task: the log names it so once,
// at the start of the run, and names no closed-domain or fast-mass-flow mode.
TEST_F(TevlorSolve, ThePipesLogNamesItsTaskOnce) {
  const fs::path project = root_ / "pipe" / "project.json";
  std::string text = ReadText(project);
  const std::string limit = "\"max_iterations\": 200";
  ASSERT_NE(text.find(limit), std::string::npos);
  text.replace(text.find(limit), limit.size(), "\"max_iterations\": 3");
  std::ofstream(project) << text;
  InstallMeshAndResultsLibraries();
  ASSERT_NO_FATAL_FAILURE(MeshAndSolvePipe(20000));
  const std::string log = Log();
  const std::string banner = "//-------------------------Isotermic task-------------------//\n";
  const size_t at = log.find(banner);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(banner, at + 1), std::string::npos) << "once";
  for (const char* absent : {"Fast mass flow", "There are no openings in task", "Using size criteria"})
    EXPECT_EQ(log.find(absent), std::string::npos) << absent;
}

// The results and mesh identities of a results file (block 123), as 32 bytes.
std::string FileIdentities(const fs::path& path) {
  CFldFile file;
  char pair[32];
  int32_t head[2];
  const bool read = file.Open(path.string().c_str(), "rb") == 1 && file.ReadFormatCode() != 0 && file.FindBlock(123) &&
                    file.raw_read(head, 8) == 8 && file.raw_read(pair, 32) == 32;
  if (file.file != nullptr) file.Close();
  return read ? std::string(pair, 32) : std::string();
}

// The kind and the identifier of every depository file of a project.
std::vector<std::pair<int32_t, std::string>> StoredItems(const fs::path& project) {
  std::vector<std::pair<int32_t, std::string>> items;
  for (const auto& entry : fs::directory_iterator(project / "$results_tmp")) {
    const std::string bytes = ReadText(entry.path());
    int32_t kind = -1;
    if (bytes.size() < 26 || bytes.compare(2, 4, "Deps") != 0) continue;
    std::memcpy(&kind, bytes.data() + 6, 4);
    items.emplace_back(kind, bytes.substr(10, 16));
  }
  return items;
}

// The finished run leaves, beside its results file, the post-processor's
// items of the depository under that file's identities: the wall values
// under the results identity, the wall triangles and the neighbour lists
// under the mesh identity. Every step gave the field a new identity. The
// log's goal values carry the units of the project's unit system.
TEST_F(TevlorSolve, TheFinishedRunLeavesThePostprocessorDataOfItsResults) {
  InstallMeshAndResultsLibraries();
  InstallUnitLibrary();
  ASSERT_NO_FATAL_FAILURE(MeshAndSolvePipe(20000));
  const std::string log = Log();
  EXPECT_EQ(log.find("ERROR in create_postprocesor_data"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not take the solver's field"), std::string::npos) << log;
  EXPECT_NE(log.find("Depository work takes "), std::string::npos) << log;
  // The goal values print in the project's units, SI by default.
  const struct {
    const char* goal;
    const char* unit;
  } goals[] = {{"SG Av Static Pressure 1", " Pa\n"},
               {"SG Mass Flow Rate Inlet", " kg/s\n"},
               {"SG Mass Flow Rate Outlet", " kg/s\n"}};
  const size_t values = log.find("/************Goal values******************/\n");
  ASSERT_NE(values, std::string::npos) << log;
  for (const auto& g : goals) {
    SCOPED_TRACE(g.goal);
    const size_t row = log.find(std::string("\n") + g.goal + "\t", values);
    ASSERT_NE(row, std::string::npos) << log.substr(values);
    const size_t end = log.find('\n', row + 1);
    EXPECT_EQ(log.compare(end + 1 - std::strlen(g.unit), std::strlen(g.unit), g.unit), 0)
        << log.substr(row, end - row);
  }
  const std::string final = FileIdentities(root_ / "pipe" / "pipe.fld");
  const std::string initial = FileIdentities(root_ / "pipe" / "r_000000.fld");
  ASSERT_EQ(final.size(), 32u);
  ASSERT_EQ(initial.size(), 32u);
  EXPECT_NE(final.substr(0, 16), initial.substr(0, 16));  // the results changed
  EXPECT_EQ(final.substr(16), initial.substr(16));        // on the same mesh
  const auto items = StoredItems(root_ / "pipe");
  struct {
    int32_t kind;
    std::string identifier;
  } const expected[] = {{6, final.substr(0, 16)}, {3, final.substr(16)}, {8, final.substr(16)}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.kind);
    EXPECT_NE(std::find(items.begin(), items.end(), std::make_pair(e.kind, e.identifier)), items.end());
  }
}

// With heat conduction in solids the run reads the solid materials from the
// engineering database and resolves the bodies' materials on the mesh.
TEST_F(TevlorSolve, AMeshedChannelReadsItsSolidMaterials) {
  CopyChannel(2);
  InstallMeshAndResultsLibraries();
  const SCommand mesh = Tevlor("mesh", "channel");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  testsupport::CompletionWaiter waiter(SolverSignal());
  const SCommand run = Solve("channel");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(waiter.Released(5000));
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

// The values of a parameter at points of a results file, one a point, as
// `tevlor probe` prints them ("x y z value" lines).
std::vector<double> ProbeValues(const fs::path& file, const std::vector<std::array<double, 3>>& points,
                                const char* param) {
  std::string command = std::string(QV_TEST_BIN_DIR) + "/tevlor probe " + file.string() + " --param '" + param + "'";
  char at[96];
  for (const auto& p : points) {
    std::snprintf(at, sizeof at, " --at %.17g,%.17g,%.17g", p[0], p[1], p[2]);
    command += at;
  }
  std::vector<double> values;
  std::istringstream lines(RunCommand(command).output);
  for (std::string line; std::getline(lines, line);) {
    double x, y, z, value;
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x, &y, &z, &value) == 4) values.push_back(value);
  }
  return values;
}

// The channel's goal on the heated block reads the block's solid cells: at
// the end of two iterations its value is the largest block temperature
// that the last step printed for the block's solid subdomain (it read 0
// when the goals saw no solid cell). The results file keeps the solid
// cells' temperatures: probed at the block's centre, the solid temperature
// lies between the block's smallest and largest (it read 0 when the
// file lost the solid values).
TEST_F(TevlorSolve, TheBlockGoalReadsTheBlocksSolidCells) {
  CopyChannel(2);
  InstallMeshAndResultsLibraries();
  const SCommand mesh = Tevlor("mesh", "channel");
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  testsupport::CompletionWaiter waiter(SolverSignal());
  Solve("channel");
  EXPECT_TRUE(waiter.Released(30000));
  const std::string log = Log("channel");
  const std::string goal_line = "VG Max Temperature (Solid) 1\t\t\t\t";
  const size_t goal_at = log.rfind(goal_line);
  const size_t block_at = log.rfind("subdd1: min(");
  ASSERT_NE(goal_at, std::string::npos) << log;
  ASSERT_NE(block_at, std::string::npos) << log;
  const double goal = std::strtod(log.c_str() + goal_at + goal_line.size(), nullptr);
  const double block_min = std::strtod(log.c_str() + log.find(")=", block_at) + 2, nullptr);
  const double block = std::strtod(log.c_str() + log.find(")=", log.find("max(", block_at)) + 2, nullptr);
  EXPECT_GT(block, 293.2);
  EXPECT_NEAR(goal, block, 1e-5);
  const std::vector<double> solid = ProbeValues(root_ / "channel" / "channel.fld", {{0.05, 0.02, 0.011}},
                                                "Solid Temperature");
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_GE(solid[0], block_min);
  EXPECT_LE(solid[0], block);
}

// The values of a goal table's "Value" column, one per row.
std::vector<double> GoalTableValues(const fs::path& table) {
  std::istringstream text(ReadText(table));
  std::string header, row;
  std::getline(text, header);
  std::vector<double> values;
  while (std::getline(text, row)) {
    std::istringstream fields(row);
    double iteration, cpu, time, travels, value;
    if (fields >> iteration >> cpu >> time >> travels >> value) values.push_back(value);
  }
  return values;
}

double NumberAfter(const std::string& text, const std::string& line, const std::string& field);

// The full channel run reaches a steady state: the air carries the block's
// 10 W away (the total enthalpy flow leaving through the outlet exceeds
// the one entering by the block's power), the block's maximum temperature
// settles, and no temperature solve diverges on the way.
TEST_F(TevlorSolve, TheAirCarriesTheBlocksPowerAway) {
  CopyChannel(400);
  const fs::path project = root_ / "channel" / "project.json";
  std::string text = ReadText(project);
  const std::string goals = "\"goals\": [";
  ASSERT_NE(text.find(goals), std::string::npos);
  text.insert(text.find(goals) + goals.size(), R"(
    {"name": "SG Enthalpy Inlet", "type": "surface_total_enthalpy_rate",
     "faces": [{"at": [0.002, 0.02, 0.02]}], "values": {"parameter": 47}},
    {"name": "SG Enthalpy Outlet", "type": "surface_total_enthalpy_rate",
     "faces": [{"at": [0.098, 0.02, 0.02]}], "values": {"parameter": 47}},)");
  // Past the block (Re 2000) the air never quite settles: the block's
  // hottest cell wanders by a few kelvin, far more than the automatic
  // criterion of a thousandth of the solid's temperature range, so the
  // goals take criteria of the size of what is checked below.
  const std::string travels = "\"max_travels\": 4";
  ASSERT_NE(text.find(travels), std::string::npos);
  text.insert(text.find(travels) + travels.size(), R"(, "goal_criteria": {"VG Max Temperature (Solid) 1": 2.0,
    "SG Enthalpy Inlet": 0.3, "SG Enthalpy Outlet": 0.3})");
  std::ofstream(project) << text;
  InstallMeshAndResultsLibraries();
  ASSERT_EQ(Tevlor("mesh", "channel").exit_code, 0);
  const SCommand run = Solve("channel");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = Log("channel");
  EXPECT_EQ(log.find("diverged"), std::string::npos);
  const fs::path tables = root_ / "channel/Goals.DAT";
  const std::vector<double> in = GoalTableValues(tables / "SG Enthalpy Inlet.txt");
  const std::vector<double> out = GoalTableValues(tables / "SG Enthalpy Outlet.txt");
  ASSERT_FALSE(in.empty() || out.empty());
  EXPECT_NEAR(-(in.back() + out.back()), 10.0, 0.3);
  const std::vector<double> block = GoalTableValues(tables / "VG Max Temperature (Solid) 1.txt");
  ASSERT_GE(block.size(), 20u);
  const double last = block.back();
  EXPECT_GT(last, 300.0);  // the block is heated
  for (size_t k = block.size() - 5; k < block.size(); ++k) EXPECT_NEAR(block[k], last, 1.0) << k;
  // The block's six faces (20 x 16 x 10 mm) pass its 10 W, and their area
  // is the model's, though at the block's edges one planar wall face per
  // cell stands for two faces.
  const SCommand faces = Tevlor(
      "integrate --face 0.04,0.02,0.011 --face 0.06,0.02,0.011 --face 0.05,0.012,0.011 --face 0.05,0.028,0.011 "
      "--face 0.05,0.02,0.006 --face 0.05,0.02,0.016",
      "channel");
  ASSERT_EQ(faces.exit_code, 0) << faces.output;
  // Each face has its own row; the total follows them.
  const size_t total = faces.output.find("\ntotal\n");
  ASSERT_NE(total, std::string::npos) << faces.output;
  const std::string all = faces.output.substr(total);
  EXPECT_NEAR(std::fabs(NumberAfter(all, "Heat Transfer Rate:", " value ")), 10.0, 0.015 * 10.0) << faces.output;
  EXPECT_NEAR(NumberAfter(all, "Surface Area:", " value "), 1.36e-3, 0.005 * 1.36e-3) << faces.output;
}

// A goal's last value in the run log's "Goal values" block.
double LastGoalValue(const std::string& log, const std::string& name) {
  const size_t at = log.rfind(name + "\t");
  return at == std::string::npos ? NAN : std::atof(log.c_str() + log.find_first_not_of('\t', at + name.size()));
}

// The number after `field` in the first line of `text` that starts with
// `line`, or NaN.
double NumberAfter(const std::string& text, const std::string& line, const std::string& field) {
  const size_t start = text.find(line);
  if (start == std::string::npos) return NAN;
  const size_t end = text.find('\n', start);
  const size_t at = text.substr(start, end - start).find(field);
  return at == std::string::npos ? NAN : std::atof(text.c_str() + start + at + field.size());
}

// The area of the surface plot of every wall of a results file, as
// `tevlor section FILE --walls` prints it (m^2); NaN when it prints none.
double WallSectionArea(const fs::path& file) {
  const SCommand section = RunCommand(std::string(QV_TEST_BIN_DIR) + "/tevlor section " + file.string() + " --walls");
  return NumberAfter(section.output, "area ", "area ");
}

// The drop between the duct's inlet and outlet pressure goals, by their
// last values in the run log.
double DuctGoalDrop(const std::string& log) {
  return LastGoalValue(log, "SG Av Static Pressure Inlet") - LastGoalValue(log, "SG Av Static Pressure Outlet");
}

// The bundled plane duct: water at a mean 0.01 m/s between walls 10 mm
// apart (Re 100 on the gap), 100 mm long, laminar. Well past the entrance
// (60 to 90 mm) the pressure falls by 12 mu U / h^2 per metre (mu of water
// at 293.2 K is 1.0012e-3 Pa s), the flux through a cross-section is the
// inlet's and the centre line runs at 1.5 U. The uniform inflow adds the
// entrance's pressure loss (some 0.8 rho U^2 / 2 at this Reynolds number)
// to the drop between the inlet and outlet goals, which therefore lies
// above the developed flow's but below it plus rho U^2.
TEST_F(TevlorSolve, ThePlaneDuctReachesTheLaminarPressureSlope) {
  InstallMeshAndResultsLibraries();
  const SCommand mesh = MeshDuct();
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  testsupport::CompletionWaiter waiter(SolverSignal());
  const SCommand run = Solve("duct");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(waiter.Released(5000));
  constexpr double U = 0.01, h = 0.01, L = 0.1, mu = 1.0012e-3, rho = 998.2;
  const double developed = 12.0 * mu * U * L / (h * h);
  const fs::path results = root_ / "duct" / "duct.fld";
  const std::vector<double> p = ProbeValues(results, {{0.061, 0.006, 0.004}, {0.091, 0.006, 0.004}}, "Pressure");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR((p[0] - p[1]) / 0.03 * L, developed, 0.05 * developed);
  const std::vector<double> centre = ProbeValues(results, {{0.08, 0.006, 0.004}}, "X-velocity");
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_NEAR(centre[0], 1.5 * U, 0.05 * 1.5 * U);
  // The mean over the section 50 mm down the duct (y 1 to 11 mm, z 1 to 7 mm).
  std::vector<std::array<double, 3>> section;
  for (int j = 0; j < 20; ++j)
    for (int k = 0; k < 6; ++k) section.push_back({0.05, 0.001 + (j + 0.5) * 0.0005, 0.001 + (k + 0.5) * 0.001});
  const std::vector<double> u = ProbeValues(results, section, "X-velocity");
  ASSERT_EQ(u.size(), section.size());
  double mean = 0.0;
  for (double v : u) mean += v / static_cast<double>(u.size());
  EXPECT_NEAR(mean, U, 0.02 * U);
  const std::string log = Log("duct");
  const double dp = DuctGoalDrop(log);
  EXPECT_GT(dp, developed) << log;
  EXPECT_LT(dp, developed + rho * U * U) << log;

  // The results library: the inlet passes the condition's 6e-7 m^3/s, as
  // the solver stored it for the opening's faces, and the outlet as much
  // out. The developed profile's shear 4 mm from the centre line,
  // du/dy = 12 U |y - yc| / h^2 = 4.8 1/s, is the vorticity of the cell
  // there, next to the cut cells at the wall; none on the centre line.
  const SCommand inlet = Tevlor("integrate --face 0.001,0.006,0.004", "duct");
  const SCommand outlet = Tevlor("integrate --face 0.101,0.006,0.004", "duct");
  ASSERT_EQ(inlet.exit_code, 0) << inlet.output;
  ASSERT_EQ(outlet.exit_code, 0) << outlet.output;
  EXPECT_NEAR(NumberAfter(inlet.output, "Volume Flow Rate:", " value "), 6e-7, 1e-4 * 6e-7) << inlet.output;
  EXPECT_NEAR(NumberAfter(outlet.output, "Volume Flow Rate:", " value "), -6e-7, 2e-3 * 6e-7) << outlet.output;
  // The surface plot of the walls covers the cavity, openings included (the
  // 10 x 6 mm ends and 100 mm of the 32 mm perimeter), corners and all.
  EXPECT_NEAR(WallSectionArea(results), 3.32e-3, 0.005 * 3.32e-3);
  // The inlet's area is the model face's, 10 x 6 mm, though the duct's
  // walls cut the cells round its rim.
  EXPECT_NEAR(NumberAfter(inlet.output, "Surface Area:", " value "), 6.0e-5, 0.005 * 6.0e-5) << inlet.output;
  const SCommand shear = Tevlor("cells --box 0.0795,0.0805,0.0016,0.0024,0.0035,0.0045 --param Vorticity", "duct/duct.fld");
  const SCommand middle = Tevlor("cells --box 0.0795,0.0805,0.0056,0.0064,0.0035,0.0045 --param Vorticity", "duct/duct.fld");
  ASSERT_EQ(shear.exit_code, 0) << shear.output;
  ASSERT_EQ(middle.exit_code, 0) << middle.output;
  EXPECT_EQ(NumberAfter(shear.output, "count", " "), 1.0) << shear.output;
  EXPECT_NEAR(NumberAfter(shear.output, "Vorticity", " mean "), 4.8, 0.1 * 4.8) << shear.output;
  EXPECT_LT(NumberAfter(middle.output, "Vorticity", " mean "), 0.3) << middle.output;
}

std::string PlaneDuctProject(const std::string& goalsAndCalculation);

// `project` with its volume-flow inlet entering with the developed profile
// of a duct 10 mm across, or "" when it has no such inlet.
std::string WithDevelopedInflow(std::string project) {
  const std::string values = "\"values\": {\"volume_flow\"";
  const size_t at = project.find(values);
  if (at == std::string::npos) return "";
  project.insert(at + values.find('{') + 1, "\"developed_profile\": 1, \"profile_diameter\": 0.01, ");
  return project;
}

// A fully developed inflow spares the duct its entrance loss: the drop
// between the inlet and outlet goals lies closer to the developed flow's,
// 12 mu U L / h^2, than the uniform inflow's does, in the bundled duct and
// in the same duct as a two-dimensional task. The side walls are ideal, so
// the flow is the one between plates h = 10 mm apart, and the profile's
// diameter is that gap: the size that puts the profile's zero on the real
// walls. Width and height (10 x 6 mm) would take the frictionless side
// walls for duct walls, and a hydraulic diameter of 7.5 mm, like the faces'
// own area, would stop the flow in the corners; the plates' hydraulic
// diameter 2h would leave 0.95 of the centre speed on the walls. In three
// dimensions an inlet's profile is a round duct's, peaking near 1.8 U on
// this section; relaxing to the plane profile it regains some pressure, so
// its drop ends a little below the developed one. In the two-dimensional
// task the profile is the plane channel's of height h: the inlet section
// already runs at 1.5 U at the centre, as the duct does downstream.
TEST_F(TevlorSolve, ADevelopedInflowSparesTheDuctItsEntranceLoss) {
  InstallMeshAndResultsLibraries();
  const std::string bundled = ReadText(fs::path(QV_SOURCE_DIR) / "examples/duct/project.json");
  const size_t goals = bundled.find("\"goals\"");
  ASSERT_NE(goals, std::string::npos);
  const std::string flat = PlaneDuctProject(bundled.substr(goals, bundled.find("\"settings\"") - goals));
  constexpr double U = 0.01, h = 0.01, L = 0.1, mu = 1.0012e-3;
  const double developed = 12.0 * mu * U * L / (h * h);
  const struct {
    const char* form;
    std::string project;
    bool plane_profile;
  } cases[] = {{"three_dimensional", bundled, false}, {"two_dimensional", flat, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string with_profile = WithDevelopedInflow(c.project);
    ASSERT_FALSE(with_profile.empty());
    double drop[2];
    for (const bool profile : {false, true}) {
      const std::string folder = std::string(c.form) + (profile ? "/developed" : "/uniform") + "/duct";
      const SCommand mesh = MeshDuct(folder, profile ? with_profile : c.project);
      ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
      const SCommand run = Solve(folder);
      ASSERT_EQ(run.exit_code, 0) << run.output;
      drop[profile] = DuctGoalDrop(Log(folder));
    }
    EXPECT_LT(std::fabs(drop[1] - developed), std::fabs(drop[0] - developed))
        << "uniform " << drop[0] << " Pa, developed inflow " << drop[1] << " Pa, developed flow " << developed;
    if (!c.plane_profile) continue;
    const fs::path results = root_ / c.form / "developed/duct/duct.fld";
    const std::vector<double> centre = ProbeValues(results, {{0.0015, 0.006, 0.004}, {0.08, 0.006, 0.004}}, "X-velocity");
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_NEAR(centre[0], 1.5 * U, 0.05 * 1.5 * U);
    EXPECT_NEAR(centre[0], centre[1], 0.02 * centre[1]);
  }
}

// The plane duct's downstream half as a project of its own: the domain
// starts 50 mm down the duct, on a mesh line of the whole duct's mesh, and
// its lower x side takes the flow of `file` there (kind 1).
std::string ZoomedDuctProject(const std::string& file) {
  return R"({"version": 1, "name": "Zoomed duct", "model": "duct.step", "problem": "internal", "fluid": "Water",
  "domain": {"min": [0.0495, -0.0005, -0.0005], "max": [0.1025, 0.0125, 0.0085]},
  "mesh": {"base_cells": [53, 13, 9]},
  "conditions": [
    {"name": "Ideal Wall 1", "type": "ideal_wall", "faces": [{"at": [0.07, 0.006, 0.001]}, {"at": [0.07, 0.006, 0.007]}]},
    {"name": "Real Wall 1", "type": "real_wall", "faces": [{"at": [0.07, 0.001, 0.004]}, {"at": [0.07, 0.011, 0.004]}]},
    {"name": "Environment Pressure 1", "type": "outlet_environment_pressure",
     "faces": [{"at": [0.101, 0.006, 0.004]}], "values": {"pressure": 101325.0, "temperature": 293.2}},
    {"name": "Upstream", "type": "from_results", "file": ")" +
         file + R"(", "sides": ["x_min"], "values": {"kind": 1}}],
  "goals": [{"name": "SG Mass Flow Outlet", "type": "surface_mass_flow",
             "faces": [{"at": [0.101, 0.006, 0.004]}], "values": {"parameter": 3}}],
  "calculation": {"max_iterations": 400, "max_travels": 4},
  "settings": {"a": {"115": -1}}})";
}

// The duct's X-velocity across its height at `x`, mid-depth.
std::vector<double> DuctProfile(const fs::path& results, double x) {
  std::vector<std::array<double, 3>> points;
  for (double y : {0.0015, 0.0025, 0.004, 0.006, 0.008, 0.0105}) points.push_back({x, y, 0.004});
  return ProbeValues(results, points, "X-velocity");
}

// A calculation whose boundary takes its conditions from the results of
// another: the duct's downstream half, fed on its cut side by the whole
// duct's field at that section, carries the whole duct's flow on (the
// developed profile where it enters and downstream, the mass flow at its
// outlet within 1 %); and the whole duct whose inlet face takes the flow
// of the first run's inlet cells passes that run's flow, which its inlet
// goal reads too.
TEST_F(TevlorSolve, ConditionsFromAnotherRunsResultsCarryItsFlowOn) {
  InstallMeshAndResultsLibraries();
  fs::copy(fs::path(QV_SOURCE_DIR) / "examples/duct", root_ / "duct");
  const SCommand whole = Tevlor("run", "duct");
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  constexpr double kFlow = 6e-7, kRho = 998.2, kCentre = 0.015;

  fs::create_directory(root_ / "zoom");
  fs::copy_file(root_ / "duct" / "duct.step", root_ / "zoom" / "duct.step");
  std::ofstream(root_ / "zoom" / "project.json") << ZoomedDuctProject("../duct/duct.fld");
  const SCommand zoom = Tevlor("run", "zoom");
  ASSERT_EQ(zoom.exit_code, 0) << zoom.output;
  const std::string log = ReadText(root_ / "zoom" / "duct.stdout");
  EXPECT_NE(log.find("Collect CollectOBRZoomingBCs...OK"), std::string::npos) << log;
  EXPECT_NEAR(LastGoalValue(log, "SG Mass Flow Outlet"), -kRho * kFlow, 0.01 * kRho * kFlow) << log;
  for (double x : {0.0502, 0.08}) {
    SCOPED_TRACE(x);
    const std::vector<double> expected = DuctProfile(root_ / "duct" / "duct.fld", x);
    const std::vector<double> got = DuctProfile(root_ / "zoom" / "duct.fld", x);
    ASSERT_EQ(expected.size(), 6u);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 0.01 * kCentre) << i;
  }

  fs::create_directory(root_ / "inlet");
  fs::copy_file(root_ / "duct" / "duct.step", root_ / "inlet" / "duct.step");
  // The whole duct with its inlet's condition replaced, and a goal on
  // the inlet's flow.
  std::string project = ReadText(root_ / "duct" / "project.json");
  const size_t at = project.find(R"({"name": "Inlet Volume Flow 1")");
  const size_t end = project.find("}},", at);
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  project.replace(at, end + 2 - at,
                  R"({"name": "Inlet From Results", "type": "from_results", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "file": ")" + (root_ / "duct" / "duct.fld").string() + R"("})");
  project.replace(project.find(R"("goals": [)"), 10, R"("goals": [{"name": "SG Mass Flow Inlet", "type": "surface_mass_flow",
     "faces": [{"at": [0.001, 0.006, 0.004]}], "values": {"parameter": 3}},)");
  std::ofstream(root_ / "inlet" / "project.json") << project;
  const SCommand fed = Tevlor("run", "inlet");
  ASSERT_EQ(fed.exit_code, 0) << fed.output << project;
  const SCommand flow = Tevlor("integrate --face 0.001,0.006,0.004", "inlet");
  ASSERT_EQ(flow.exit_code, 0) << flow.output;
  EXPECT_NEAR(NumberAfter(flow.output, "Volume Flow Rate:", " value "), kFlow, 0.02 * kFlow) << flow.output;
  EXPECT_NEAR(LastGoalValue(ReadText(root_ / "inlet" / "duct.stdout"), "SG Mass Flow Inlet"), kRho * kFlow,
              0.02 * kRho * kFlow);
}

// A condition whose results file is missing, is no results file, or holds
// the field of another model that does not reach the condition's faces,
// stops the calculation with the reason, and the run fails.
TEST_F(TevlorSolve, AConditionFromResultsWithoutItsFieldStopsTheRun) {
  InstallMeshAndResultsLibraries();
  const SCommand pipe = Tevlor("run", "pipe");
  ASSERT_EQ(pipe.exit_code, 0) << pipe.output;
  fs::create_directory(root_ / "zoom");
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "examples/duct/duct.step", root_ / "zoom" / "duct.step");
  std::ofstream(root_ / "not_results.fld") << "these are no results\n";
  const struct {
    const char* file;
    const char* message;
  } cases[] = {{"missing.fld", "missing.fld doesn't exist"},
               {"not_results.fld", "cannot load flowfield data"},
               {"pipe/pipe.fld", "faces of the condition 'Upstream' lie outside the results of"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(root_ / "zoom" / "project.json") << ZoomedDuctProject((root_ / c.file).string());
    const SCommand run = Tevlor("run", "zoom");
    EXPECT_NE(run.exit_code, 0) << run.output;
    const std::string log = ReadText(root_ / "zoom" / "duct.stdout");
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(root_ / "zoom" / "duct.fld"));
  }
}

// The bundled plug: the plane duct with a porous plug of the database's
// "Sintered plate" (a drop of B u per metre, B = 1e6 Pa s/m^2) from 40 to
// 60 mm. Water at 0.01 m/s loses B u L = 200 Pa across it, within 5 %
// between points 5 mm before and after it, and as steadily inside it; the
// plug carries the whole flow.
TEST_F(TevlorSolve, APorousPlugTakesItsMediumsPressureDrop) {
  InstallMeshAndResultsLibraries();
  fs::copy(fs::path(QV_SOURCE_DIR) / "examples/plug", root_ / "plug");
  const SCommand run = Tevlor("run", "plug");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  constexpr double B = 1e6, U = 0.01, L = 0.02;
  const fs::path results = root_ / "plug" / "plug.fld";
  const std::vector<double> p = ProbeValues(
      results, {{0.035, 0.006, 0.004}, {0.045, 0.006, 0.004}, {0.055, 0.006, 0.004}, {0.065, 0.006, 0.004}},
      "Pressure");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_NEAR(p[0] - p[3], B * U * L, 0.05 * B * U * L);
  EXPECT_NEAR((p[1] - p[2]) / 0.01, B * U, 0.05 * B * U);
  const std::vector<double> inside = ProbeValues(results, {{0.05, 0.006, 0.004}, {0.05, 0.002, 0.002}}, "X-velocity");
  ASSERT_EQ(inside.size(), 2u);
  for (double u : inside) EXPECT_NEAR(u, U, 0.05 * U);
}

// The plug of "Aligned fibres" (axisymmetric: B = 1e6 Pa s/m^2 along its
// axis, 100 times that across it) whose axis follows the edges given with
// it. Water at 0.01 m/s: a straight edge along x gives the plug's B U L =
// 200 Pa; one along y turns the plug across the flow, 100 B U L = 20 kPa
// within 5 % (the pressure must build up through the large resistance
// before the goals settle); an edge bent from x to y at the plug's middle
// puts half the plug across the flow, about half of that.
class TevlorSolvePlug : public TevlorSolve {
 protected:
  static constexpr double kPlugDrop = 1e6 * 0.01 * 0.02;
  // The pressure drop across the plug whose axis follows `edges`. The
  // inlet pressure takes a criterion of a per cent of the drop the plug
  // should give: the automatic one, a thousandth of the domain's pressure
  // range, carries the run well past what is checked.
  void Drop(const char* edges, const char* criterion, double* drop) {
    InstallMeshAndResultsLibraries();
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/plug", root_ / "plug");
    std::string text = ReadText(root_ / "plug" / "project.json");
    const std::string plug = R"("item": "Sintered plate"})";
    ASSERT_NE(text.find(plug), std::string::npos);
    text.replace(text.find(plug), plug.size(), std::string(R"("item": "Aligned fibres", "axis_edges": )") + edges + "}");
    const std::string travels = "\"max_travels\": 4";
    ASSERT_NE(text.find(travels), std::string::npos);
    text.insert(text.find(travels) + travels.size(),
                std::string(R"(, "goal_criteria": {"SG Av Static Pressure Inlet": )") + criterion + "}");
    std::ofstream(root_ / "plug" / "project.json") << text;
    const SCommand run = Tevlor("run", "plug");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<double> p =
        ProbeValues(root_ / "plug" / "plug.fld", {{0.035, 0.006, 0.004}, {0.065, 0.006, 0.004}}, "Pressure");
    ASSERT_EQ(p.size(), 2u);
    *drop = p[0] - p[1];
  }
};

TEST_F(TevlorSolvePlug, AnAxisAlongTheFlowGivesTheAxialResistance) {
  double drop = 0.0;
  ASSERT_NO_FATAL_FAILURE(Drop("[[[0.03, 0.006, 0.004], [0.07, 0.006, 0.004]]]", "2", &drop));
  EXPECT_NEAR(drop, kPlugDrop, 0.05 * kPlugDrop);
}

TEST_F(TevlorSolvePlug, AnAxisAcrossTheFlowGivesTheTransverseResistance) {
  double drop = 0.0;
  ASSERT_NO_FATAL_FAILURE(Drop("[[[0.05, -0.01, 0.004], [0.05, 0.02, 0.004]]]", "200", &drop));
  EXPECT_NEAR(drop, 100.0 * kPlugDrop, 0.05 * 100.0 * kPlugDrop);
}

TEST_F(TevlorSolvePlug, AnAxisBentAtTheMiddlePutsHalfThePlugAcrossTheFlow) {
  double drop = 0.0;
  ASSERT_NO_FATAL_FAILURE(Drop("[[[0.03, 0.006, 0.004], [0.05, 0.006, 0.004], [0.05, 0.5, 0.004]]]", "100", &drop));
  EXPECT_GT(drop, 0.4 * 100.0 * kPlugDrop);
  EXPECT_LT(drop, 0.6 * 100.0 * kPlugDrop);
}

// A porous medium the engineering database does not hold is named in the
// log and its region skipped: the run goes on without it rather than with a
// medium of no resistance read from nothing.
TEST_F(TevlorSolve, APorousMediumMissingFromTheDatabaseIsNamedAndSkipped) {
  InstallMeshAndResultsLibraries();
  fs::copy(fs::path(QV_SOURCE_DIR) / "examples/plug", root_ / "plug");
  std::string text = ReadText(root_ / "plug" / "project.json");
  const size_t at = text.find("\"Sintered plate\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("\"Sintered plate\"").size(), "\"No such medium\"");
  std::ofstream(root_ / "plug" / "project.json") << text;
  const SCommand run = Tevlor("run", "plug");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("porous medium \"No such medium\" is not in the engineering database; its region is "
                            "skipped"),
            std::string::npos)
      << run.output;
}

// The bundled duct as a two-dimensional task flat along z (laminar), with
// the given goals and finishing conditions (keys ending in a comma).
std::string PlaneDuctProject(const std::string& goalsAndCalculation) {
  return R"({
  "version": 1, "model": "duct.step", "plane": 3, "fluid": "Water",
  "domain": {"min": [-0.0005, -0.0005, -0.0005], "max": [0.1025, 0.0125, 0.0085]},
  "mesh": {"base_cells": [103, 13, 1]},
  "conditions": [
    {"name": "Real Wall 1", "type": "real_wall",
     "faces": [{"at": [0.05, 0.001, 0.004]}, {"at": [0.05, 0.011, 0.004]}]},
    {"name": "Inlet Volume Flow 1", "type": "inlet_volume_flow",
     "faces": [{"at": [0.001, 0.006, 0.004]}], "values": {"volume_flow": 9e-7, "temperature": 293.2}},
    {"name": "Environment Pressure 1", "type": "outlet_environment_pressure",
     "faces": [{"at": [0.101, 0.006, 0.004]}], "values": {"pressure": 101325.0, "temperature": 293.2}}
  ],
  )" + goalsAndCalculation + R"(
  "settings": {"a": {"115": -1}}
})";
}

// The same duct as a two-dimensional task flat along z: one base cell
// across a domain 9 mm thick that takes in the duct's side walls. The
// geometry is the duct's section in the middle of the domain, the domain's
// z sides are the task's flat sides, and 9e-7 m^3/s over the 10 mm x 9 mm
// section is again a mean 0.01 m/s: the developed flow is the one between
// infinite plates, as in three dimensions.
TEST_F(TevlorSolve, ThePlaneDuctAsATwoDimensionalTaskReachesTheLaminarPressureSlope) {
  InstallMeshAndResultsLibraries();
  const SCommand mesh = MeshDuct("duct", PlaneDuctProject(R"(
  "calculation": {"max_iterations": 400, "max_travels": 4},)"));
  ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
  EXPECT_NE(mesh.output.find("Check for symmetry in 2D plane...OK\n"), std::string::npos) << mesh.output;
  const SCommand run = Solve("duct");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  constexpr double U = 0.01, h = 0.01, mu = 1.0012e-3;
  const double slope = 12.0 * mu * U / (h * h);
  const fs::path results = root_ / "duct" / "duct.fld";
  // Off the middle plane too: the task is the same at every z.
  const std::vector<double> p =
      ProbeValues(results, {{0.061, 0.006, 0.004}, {0.091, 0.006, 0.004}, {0.091, 0.006, 0.0}}, "Pressure");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR((p[0] - p[1]) / 0.03, slope, 0.05 * slope);
  EXPECT_NEAR(p[2], p[1], 1e-9 * p[1]);
  const std::vector<double> centre = ProbeValues(results, {{0.08, 0.006, 0.004}}, "X-velocity");
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_NEAR(centre[0], 1.5 * U, 0.05 * 1.5 * U);
}

// The values of every fluid cell of a results file, in cell order.
std::vector<double> FluidCellValues(const fs::path& file) {
  std::vector<double> values;
  if (read_results_file(file.string()) != 1) return b_io_2005_reset(), values;
  for (int32_t i = 0; CV_arr != nullptr && i < nCV_fluid; ++i) {
    const CV* cv = CV_arr[i];
    if (cv != nullptr && cv->U != nullptr) values.insert(values.end(), cv->U, cv->U + cv_value_count(cv));
  }
  b_io_2005_reset();
  return values;
}

// The rows of a goal table without the CPU-time column (the second).
std::vector<std::string> GoalRowsWithoutCpuTime(const fs::path& table) {
  std::istringstream text(ReadText(table));
  std::vector<std::string> rows;
  for (std::string row; std::getline(text, row);) {
    const size_t first = row.find('\t'), second = row.find('\t', first + 1);
    rows.push_back(first == std::string::npos || second == std::string::npos ? row
                                                                             : row.substr(0, first) + row.substr(second));
  }
  return rows;
}

// The step's loops that run on several threads sum what their items give
// in item order: the two-dimensional duct solved on one thread and on four
// stores the same values in every cell to the last bit, and the same goal
// tables but for the CPU time. Laminar, and turbulent at a hundred times
// the flow: only a turbulent flow takes the friction of the wall layer,
// whose streamlines march on separate threads, and only after the tenth
// iteration.
TEST_F(TevlorSolve, TheResultsDoNotDependOnTheThreadCount) {
  InstallMeshAndResultsLibraries();
  struct SCase {
    const char* name;
    const char* volume_flow;
    bool laminar;
    const char* iterations;
  };
  for (const SCase& c : {SCase{"laminar", "9e-7", true, "8"}, SCase{"turbulent", "9e-5", false, "12"}}) {
    SCOPED_TRACE(c.name);
    const fs::path one_dir = root_ / c.name, four_dir = root_ / (std::string(c.name) + "4");
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/duct", one_dir);
    std::string project = PlaneDuctProject(R"(
  "goals": [
    {"name": "SG Av Static Pressure Inlet", "type": "surface_average",
     "faces": [{"at": [0.001, 0.006, 0.004]}], "values": {"parameter": 0}}
  ],
  "calculation": {"max_iterations": 8, "max_travels": 4},)");
    const auto replace = [&project](const std::string& from, const std::string& to) {
      const size_t at = project.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      project.replace(at, from.size(), to);
    };
    replace(R"("volume_flow": 9e-7)", std::string(R"("volume_flow": )") + c.volume_flow);
    replace(R"("max_iterations": 8)", std::string(R"("max_iterations": )") + c.iterations);
    if (!c.laminar) replace(R"("settings": {"a": {"115": -1}})", R"("settings": {})");
    std::ofstream(one_dir / "project.json") << project;
    const SCommand mesh = Tevlor("mesh", c.name);
    ASSERT_EQ(mesh.exit_code, 0) << mesh.output;
    fs::copy(one_dir, four_dir, fs::copy_options::recursive);
    const SCommand one = Tevlor("solve", c.name, "TEVLOR_THREADS=1");
    ASSERT_EQ(one.exit_code, 0) << one.output;
    const SCommand four = Tevlor("solve", four_dir.filename().string(), "TEVLOR_THREADS=4");
    ASSERT_EQ(four.exit_code, 0) << four.output;
    EXPECT_NE(ReadText(one_dir / "duct.stdout").find(c.laminar ? "Laminar flow\t\t\t\t\t\tOn"
                                                                 : "Laminar flow\t\t\t\t\t\tOff"),
              std::string::npos);
    const std::vector<double> a = FluidCellValues(one_dir / "duct.fld");
    const std::vector<double> b = FluidCellValues(four_dir / "duct.fld");
    ASSERT_GT(a.size(), 1000u);
    ASSERT_EQ(a.size(), b.size());
    size_t differing = 0, first = a.size();
    for (size_t k = 0; k < a.size(); ++k)
      if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) first = std::min(first, k), ++differing;
    EXPECT_EQ(differing, 0u) << "first at value " << first << ": " << a[std::min(first, a.size() - 1)] << " and "
                             << b[std::min(first, b.size() - 1)];
    const fs::path tables[2] = {one_dir / "Goals.DAT", four_dir / "Goals.DAT"};
    ASSERT_TRUE(fs::exists(tables[0] / "SG Av Static Pressure Inlet.txt"));
    for (const auto& entry : fs::directory_iterator(tables[0])) {
      const std::vector<std::string> rows = GoalRowsWithoutCpuTime(entry.path());
      EXPECT_GT(rows.size(), 1u) << entry.path().filename();
      EXPECT_EQ(rows, GoalRowsWithoutCpuTime(tables[1] / entry.path().filename())) << entry.path().filename();
    }
  }
}

// `tevlor run` meshes and solves in one go: the run ends normally, the
// progress toward the finishing conditions reaches 100 %, and the results,
// the goal tables and the run log are in the project folder. The water
// entering at 0.5 m/s through the 10 mm radius passes rho 0.5 pi 0.01^2 =
// 0.1568 kg/s: the inlet's mass-flow goal holds it from the first
// iteration, and the outlet's passes it out by the end, each within 0.5 %.
TEST_F(TevlorSolve, RunMeshesAndSolvesThePipe) {
  InstallMeshAndResultsLibraries();
  const SCommand run = Tevlor("run", "pipe");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const size_t first_row = run.output.find("Iteration 1\t");
  ASSERT_NE(first_row, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("] 100%\n", first_row), std::string::npos) << "the finishing progress\n" << run.output;
  const fs::path folder = root_ / "pipe";
  for (const char* file : {"pipe.cpt", "pipe.fld", "pipe.stdout", "Goals.DAT/SG Av Static Pressure 1.txt"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  EXPECT_NE(Log().find("Solver finished at"), std::string::npos);
  const double flow = 998.2 * 0.5 * M_PI * 0.01 * 0.01;
  const std::vector<double> inlet = GoalTableValues(folder / "Goals.DAT/SG Mass Flow Rate Inlet.txt");
  const std::vector<double> outlet = GoalTableValues(folder / "Goals.DAT/SG Mass Flow Rate Outlet.txt");
  ASSERT_GE(inlet.size(), 2u);
  ASSERT_EQ(outlet.size(), inlet.size());
  for (size_t row = 0; row < inlet.size(); ++row) EXPECT_NEAR(inlet[row], flow, 0.005 * flow) << "row " << row;
  EXPECT_NEAR(-outlet.back(), flow, 0.005 * flow);
  // The surface plot of the walls covers the bore, openings included (100
  // mm of a 10 mm radius and both ends), not the tube's outside.
  EXPECT_NEAR(WallSectionArea(folder / "pipe.fld"), 6.9115e-3, 0.01 * 6.9115e-3);
}

// The pipe's water (Re = U D / nu = 9970) loses pressure as a turbulent
// flow does. Developed, the Blasius factor f = 0.316 Re^-0.25 gives a slope
// f rho U^2 / (2 D) = 197 Pa/m and a wall stress tau = f rho U^2 / 8, with
// k = tau / (rho sqrt(C_mu)) in the cells along the wall. The uniform inflow
// develops over the 5 diameters, so the figures hold within a band; a
// laminar pipe would lose a fifth of that and a wall treatment that
// over-rates the stress ten times as much.
TEST_F(TevlorSolve, ThePipeLosesPressureAsATurbulentFlow) {
  InstallMeshAndResultsLibraries();
  const SCommand run = Tevlor("run", "pipe");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  constexpr double U = 0.5, D = 0.02, L = 0.1, rho = 998.2, mu = 1.0012e-3, Cmu = 0.09;
  const double f = 0.316 * std::pow(rho * U * D / mu, -0.25);
  const double slope = f * rho * U * U / (2.0 * D), tau = f * rho * U * U / 8.0;
  const fs::path results = root_ / "pipe" / "pipe.fld";
  // On the axis past the first diameter and short of the outlet.
  const std::vector<double> p = ProbeValues(results, {{0.0, 0.0, 0.03}, {0.0, 0.0, 0.09}}, "Pressure");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR((p[0] - p[1]) / 0.06, slope, 0.3 * slope);
  // The inlet's average static pressure over the outlet's 101325 Pa.
  const double drop = LastGoalValue(Log(), "SG Av Static Pressure 1") - 101325.0;
  EXPECT_GT(drop, 0.5 * slope * L) << Log();
  EXPECT_LT(drop, 2.5 * slope * L) << Log();
  // The cells along the wall half way down, on four sides.
  const double k = tau / (rho * std::sqrt(Cmu));
  const std::vector<std::array<double, 3>> along_wall = {
      {0.0095, 0.0, 0.05}, {-0.0095, 0.0, 0.05}, {0.0, 0.0095, 0.05}, {0.0, -0.0095, 0.05}};
  const std::vector<double> wall = ProbeValues(results, along_wall, "Turbulent Energy");
  ASSERT_EQ(wall.size(), 4u);
  for (double value : wall) {
    EXPECT_GT(value, k / 3.0);
    EXPECT_LT(value, 3.0 * k);
  }
  // The turbulent viscosity rho C_mu f_mu k^2 / eps of those cells: positive,
  // its damping factor f_mu at most 1.
  const std::vector<double> eps = ProbeValues(results, along_wall, "Turbulent Dissipation");
  const std::vector<double> mu_t = ProbeValues(results, along_wall, "Turbulent Viscosity");
  ASSERT_EQ(eps.size(), 4u);
  ASSERT_EQ(mu_t.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_GT(eps[i], 0.0) << i;
    EXPECT_GT(mu_t[i], 0.0) << i;
    EXPECT_LE(mu_t[i], (1.0 + 1e-9) * rho * Cmu * wall[i] * wall[i] / eps[i]) << i;
  }
}

// The two plates of the slot example in a domain that cuts through them,
// its x and y sides marked as symmetry planes by the project's domain-side
// mask (integer setting 95) or not, each plate held at its temperature by
// a volume temperature source: the run keeps the slot's scope closed only
// with the mask, traces no bad ray, leaves no stored ray set behind (they
// live in the run's private folder), each source reaches the 48 control
// volumes of its plate in the domain (32 whole cells, 16 cut; on 6 layers
// the plates' faces lie on base planes and the Lower plate reaches 32, 16
// of them cut by a hair), and the results file carries the net flux of the 16 faces of each plate toward
// the slot. Between plates that see only each other it is
// sigma (T1^4 - T2^4) / (1/e1 + 1/e2 - 1): 0 at one temperature, 992.18
// W/m^2 from black plates at 400 K to 300 K, 119.75 W/m^2 between
// oxidized aluminium plates; with the sides open (into a void environment)
// a loss below their emission.
TEST_F(TevlorSolve, PlatesRadiateInARunWithTheProjectsSymmetrySides) {
  InstallMeshAndResultsLibraries();
  const char* inner = "begin statistic for scope 0 (inner)\n";
  // Oxidized aluminium's emissivity runs linearly from 0.2 at 300 K to 0.3
  // at 600 K in the engineering database.
  const struct {
    int mask;
    double lower, upper;
    const char* surface;
    double lowerEmissivity, upperEmissivity;
    const char* scope;
    int layers, lowerCells, upperCells;
  } cases[] = {{15, 350.0, 350.0, "Blackbody wall", 1.0, 1.0, inner, 7, 48, 48},
               {0, 350.0, 350.0, "Blackbody wall", 1.0, 1.0, "begin statistic for scope 0 (outer bound)\n", 7, 48, 48},
               {15, 400.0, 300.0, "Blackbody wall", 1.0, 1.0, inner, 7, 48, 48},
               {15, 400.0, 300.0, "Oxidized aluminium", 0.2 + 0.1 / 3.0, 0.2, inner, 7, 48, 48},
               {15, 400.0, 300.0, "Blackbody wall", 1.0, 1.0, inner, 6, 32, 48}};
  constexpr double kSigma = 5.66961e-8;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " " << c.lower << " " << c.upper << " " << c.surface << " "
                                    << c.layers);
    const fs::path folder = root_ / "plates", temp = root_ / "tmp";
    fs::remove_all(folder);
    fs::remove_all(temp);
    fs::create_directories(temp);
    fs::create_directories(folder);
    fs::copy_file(fs::path(QV_SOURCE_DIR) / "examples/slot/slot.step", folder / "slot.step");
    std::ofstream(folder / "project.json")
        << R"({"version": 1, "model": "slot.step", "problem": "external", "fluid": "Air",
  "heat_conduction_in_solids": true,
  "solids": [{"body": "Lower", "material": "Aluminum"}, {"body": "Upper", "material": "Aluminum"}],
  "domain": {"min": [0.01, 0.01, 0.005], "max": [0.05, 0.05, 0.035]},
  "mesh": {"base_cells": [4, 4, )"
        << c.layers << R"(]},
  "initial": {"solid_temperature": )"
        << c.lower << R"(},
  "sources": [{"name": "Lower plate", "type": "temperature", "bodies": ["Lower"], "values": {"value": )"
        << c.lower << R"(}},
              {"name": "Upper plate", "type": "temperature", "bodies": ["Upper"], "values": {"value": )"
        << c.upper << R"(}}],
  "radiation": {"default_surface": ")"
        << c.surface << R"("},
  "settings": {"I": {"95": )"
        << c.mask << R"(}},
  "goals": [{"name": "SG Av Net Radiant Flux Lower", "type": "surface_average",
             "faces": [{"at": [0.03, 0.03, 0.015]}], "values": {"parameter": 36}}],
  "calculation": {"max_iterations": 3}})";
    const SCommand run = Tevlor("run", "plates", "TMPDIR=" + temp.string());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string log = ReadText(folder / "slot.stdout");
    EXPECT_NE(log.find(c.scope), std::string::npos) << log;
    EXPECT_NE(log.find("RADIATION: Tracing rays... "), std::string::npos) << log;
    EXPECT_EQ(log.find("bad_ray_count"), std::string::npos) << log;
    for (const std::string& line : {"Volume Source 'Lower plate' is in " + std::to_string(c.lowerCells) + " CVs\n",
                                   "Volume Source 'Upper plate' is in " + std::to_string(c.upperCells) + " CVs\n"})
      EXPECT_NE(log.find(line), std::string::npos) << line << log;
    for (const auto& entry : fs::recursive_directory_iterator(temp))
      EXPECT_NE(entry.path().filename().string().rfind("~rd", 0), 0u) << entry.path();
    const SPlateFluxes q = plate_fluxes((folder / "slot.fld").string());
    EXPECT_EQ(q.faces[0], 16);
    EXPECT_EQ(q.faces[1], 16);
    const double emission = kSigma * std::pow(c.lower, 4);
    // A goal on the lower plate's radiating face reads the run's net flux.
    EXPECT_NEAR(LastGoalValue(log, "SG Av Net Radiant Flux Lower"), q.mean[0], 1e-3 * emission) << log;
    if (c.mask != 0) {
      const double exchange = kSigma * (std::pow(c.lower, 4) - std::pow(c.upper, 4)) /
                              (1.0 / c.lowerEmissivity + 1.0 / c.upperEmissivity - 1.0);
      EXPECT_NEAR(q.mean[0], exchange, 0.03 * exchange + 1e-9 * emission);
      EXPECT_NEAR(q.mean[1], -exchange, 0.03 * exchange + 1e-9 * emission);
    } else {
      // What a plate does not see of the other leaves through the open
      // sides: on the mean of the two plates, emission x (1 - F) with the
      // view factor of the 40 mm squares 10 mm apart; the default ray sets
      // sample the open sides too coarsely to hold each plate to that.
      const double loss = emission * (1.0 - AlignedSquaresViewFactor(0.040, 0.010));
      for (double plate : q.mean) {
        EXPECT_GT(plate, 0.1 * emission);
        EXPECT_LT(plate, emission);
      }
      EXPECT_NEAR(0.5 * (q.mean[0] + q.mean[1]), loss, 0.03 * loss);
    }
  }
}

// A volume initial condition on the lower plate starts it at its own
// temperature while the upper plate takes the project's default for solids.
TEST_F(TevlorSolve, ASolidBodyStartsAtItsOwnInitialTemperature) {
  InstallMeshAndResultsLibraries();
  const fs::path folder = root_ / "plates", temp = root_ / "tmp";
  fs::create_directories(temp);
  fs::create_directories(folder);
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "examples/slot/slot.step", folder / "slot.step");
  std::ofstream(folder / "project.json") << R"({"version": 1, "model": "slot.step", "problem": "external",
  "fluid": "Air", "heat_conduction_in_solids": true,
  "solids": [{"body": "Lower", "material": "Aluminum"}, {"body": "Upper", "material": "Aluminum"}],
  "domain": {"min": [0.01, 0.01, 0.005], "max": [0.05, 0.05, 0.035]},
  "mesh": {"base_cells": [4, 4, 7]},
  "initial": {"solid_temperature": 300},
  "conditions": [{"name": "Hot lower plate", "type": "initial_condition", "bodies": ["Lower"],
                  "values": {"solid_temperature": 400}}],
  "calculation": {"max_iterations": 1}})";
  const SCommand run = Tevlor("run", "plates", "TMPDIR=" + temp.string());
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadText(folder / "slot.stdout");
  EXPECT_EQ(log.find("not available"), std::string::npos) << log;
  EXPECT_NE(log.find("Initial Condition 'Hot lower plate' is in 48 CVs\n"), std::string::npos) << log;
  // One iteration moves the aluminium plates by far less than a kelvin: one
  // solid subdomain (the lower plate) stays at 400 K, the other at 300 K.
  std::vector<std::pair<double, double>> ranges = SolidTemperatureRanges(log);
  ASSERT_EQ(ranges.size(), 2u) << log;
  std::sort(ranges.begin(), ranges.end());
  EXPECT_NEAR(ranges[0].first, 300.0, 0.5);
  EXPECT_NEAR(ranges[0].second, 300.0, 0.5);
  EXPECT_NEAR(ranges[1].first, 400.0, 0.5);
  EXPECT_NEAR(ranges[1].second, 400.0, 0.5);
}

TEST_F(TevlorSolve, BadUsageAndMissingProject) {
  for (const char* arguments : {"solve", "solve a b", "solve a --stop-after-ms x", "run", "run a b"})
    EXPECT_EQ(RunCommand(std::string(QV_TEST_BIN_DIR) + "/tevlor " + arguments).exit_code, 2) << arguments;
  for (const char* command : {"solve", "run"})
    EXPECT_EQ(RunCommand(std::string(QV_TEST_BIN_DIR) + "/tevlor " + command + " " + (root_ / "nothing").string())
                  .exit_code,
              2)
        << command;
}

}  // namespace
