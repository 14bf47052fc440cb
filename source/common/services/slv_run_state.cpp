// The main loop's run variables (see slv_run_state.h).
#include "common/services/slv_run_state.h"

SSolverRunState SolverRunState;
SGoalRecord* GoalRecords = nullptr;
int32_t GoalCount = 0;

void slv_run_state_reset() {
  SolverRunState = SSolverRunState{};
  GoalRecords = nullptr;
  GoalCount = 0;
}
