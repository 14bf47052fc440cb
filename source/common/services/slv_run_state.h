// The run variables of the solver's main loop that the run-time services
// read: the iteration counter, the physical time and the run's goals. The
// main loop writes them; the services only read them, on the worker thread.
#pragma once

#include <cstdint>
#include <string>

struct SSolverRunState {
  int32_t iteration = 0;        // advanced before the end-of-step hooks run
  double physicalTime = 0.0;    // s
  double firstIteration = 0.0;  // a continued run starts later than 0
  int32_t reportPeriod = 1;     // the log's reporting period, iterations
};
extern SSolverRunState SolverRunState;

// One goal of the run: its identifier (compared without regard to case) and
// its current value in SI.
struct SGoalRecord {
  std::wstring identifier;
  double value = 0.0;
};
extern SGoalRecord* GoalRecords;  // owned by the goal monitor
extern int32_t GoalCount;

// Restores the defaults and forgets the goals (tests).
void slv_run_state_reset();
