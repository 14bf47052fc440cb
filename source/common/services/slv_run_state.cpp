// The main loop's run variables (see slv_run_state.h).
#include "common/services/slv_run_state.h"

SSolverRunState SolverRunState;
SSolverCells SolverCells;
double domain_box[6] = {};
SGoalRecord* GoalRecords = nullptr;
int32_t GoalCount = 0;

void slv_run_state_reset() {
  SolverRunState = SSolverRunState{};
  SolverCells = SSolverCells{};
  for (double& v : domain_box) v = 0.0;
  // The records belong to the goal monitor, so the pointer is only dropped here and nothing is
  // freed.
  GoalRecords = nullptr;
  GoalCount = 0;
}
