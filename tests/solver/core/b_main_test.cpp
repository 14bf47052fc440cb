// The stop signals of a stand-alone run: a request to stop with saving
// while the scope lives, the previous handlers afterwards.
#include "solver/core/b_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "solver/core/sw_form.h"

namespace {

std::atomic<int> g_caught{0};
void count_signal(int signal) { g_caught.store(signal); }

TEST(BMain, StopSignalsAskForAStopWithSavingAndComeBack) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    struct sigaction mine {}, before {};
    mine.sa_handler = count_signal;
    sigemptyset(&mine.sa_mask);
    sigaction(signal, &mine, &before);
    g_caught = 0;
    SolverStopState = kSolverRunning;
    {
      const CStopSignalScope scope;
      std::raise(signal);
      EXPECT_EQ(SolverStopState.load(), kSolverStopAndSave);
      std::raise(signal);  // a second one changes nothing and ends nothing
      EXPECT_EQ(SolverStopState.load(), kSolverStopAndSave);
      EXPECT_EQ(g_caught.load(), 0);
    }
    SolverStopState = kSolverRunning;
    std::raise(signal);
    EXPECT_EQ(g_caught.load(), signal);
    EXPECT_EQ(SolverStopState.load(), kSolverRunning);
    sigaction(signal, &before, nullptr);
  }
}

}  // namespace
