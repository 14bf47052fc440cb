// The stop signals of a stand-alone run: a request to stop with saving
// while the scope lives, the previous handlers afterwards.
#include "solver/core/loop/b_main.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "solver/core/box_cells.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_form.h"

namespace {

std::atomic<int> g_caught{0};
void count_signal(int signal) { g_caught.store(signal); }

// As the host takes them: the first SIGINT asks for a stop with saving, a
// second one or SIGTERM for a stop without; the handlers from before come
// back when the scope ends.
TEST(BMain, StopSignalsAskForAStopAndComeBack) {
  const struct {
    int signal;
    int32_t first, second;
  } cases[] = {{SIGINT, kSolverStopAndSave, kSolverStopNoSave}, {SIGTERM, kSolverStopNoSave, kSolverStopNoSave}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    struct sigaction mine {}, before {};
    mine.sa_handler = count_signal;
    sigemptyset(&mine.sa_mask);
    sigaction(c.signal, &mine, &before);
    g_caught = 0;
    SolverStopState = kSolverRunning;
    {
      const CStopSignalScope scope;
      std::raise(c.signal);
      EXPECT_EQ(SolverStopState.load(), c.first);
      std::raise(c.signal);  // ends nothing
      EXPECT_EQ(SolverStopState.load(), c.second);
      EXPECT_EQ(g_caught.load(), 0);
    }
    SolverStopState = kSolverRunning;
    std::raise(c.signal);
    EXPECT_EQ(g_caught.load(), c.signal);
    EXPECT_EQ(SolverStopState.load(), kSolverRunning);
    sigaction(c.signal, &before, nullptr);
  }
}

namespace fs = std::filesystem;

std::string logged_subdomains(int32_t compressible, int32_t monotonicity) {
  std::string pattern = (fs::temp_directory_path() / "bmainXXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  slv_log_set_run_path((folder / "run.stdout").wstring());
  CompressibleRun = compressible;
  MonotonicityMode = monotonicity;
  log_fluid_subdomains();
  CompressibleRun = 0;
  MonotonicityMode = 1;
  slv_log_set_run_path(L"");
  std::ifstream in(folder / "run.stdout");
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(folder);
  return text.str();
}

// Three cells in two subdomains: a water-like one of one cell and a
// low-compressible rotating one of two.
TEST(BMain, FluidSubdomainsInTheLog) {
  coretest::SBoxCellsSetup setup;
  setup.n[0] = 3;
  setup.ff_plane = 1;
  coretest::BoxCells box(setup);
  box.record(1).LC = 1;
  box.record(1).rotating = 1;
  box.record(1).omega = 10.0;
  box.record(1).axis_dir[2] = 1.0;
  box.record(1).axis_origin[0] = 0.5;
  const struct {
    int32_t compressible, monotonicity;
    const char* text;
  } cases[] = {
      {0, 0,
       "\nThere are 2 isolated subdomains in fluid:\n"
       "subdomain 0: INCOMPRESSIBLE,   NON-MONOTONIC T, 1 control volumes\n"
       "subdomain 1: LOW COMPRESSIBLE, NON-MONOTONIC H, 2 control volumes\n"
       "             ROTATIONAL COORDINATES SYSTEM:\n"
       "             OMEGA=10;  AXIS: n=(0 0 1) X0=(0.5 0 0)\n"},
      {0, 3,
       "\nThere are 2 isolated subdomains in fluid:\n"
       "subdomain 0: INCOMPRESSIBLE,   MONOTONIC T(3), 1 control volumes\n"
       "subdomain 1: LOW COMPRESSIBLE, MONOTONIC H(3), 2 control volumes\n"
       "             ROTATIONAL COORDINATES SYSTEM:\n"
       "             OMEGA=10;  AXIS: n=(0 0 1) X0=(0.5 0 0)\n"},
      {1, 0,
       "\nThere are 2 isolated subdomains in fluid:\n"
       "             ROTATIONAL COORDINATES SYSTEM:\n"
       "             OMEGA=10;  AXIS: n=(0 0 1) X0=(0.5 0 0)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(logged_subdomains(c.compressible, c.monotonicity), c.text);
  }
  nSubdom = 1;
  EXPECT_EQ(logged_subdomains(0, 0),
            "\nThere is 1 isolated subdomain in fluid:\nsubdomain 0: INCOMPRESSIBLE,   NON-MONOTONIC T, 1 control volumes\n");
}

}  // namespace
