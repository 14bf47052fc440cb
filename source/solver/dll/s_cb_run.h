// The solver library's entry points and its run thread.
#pragma once

#include <cstdint>
#include <string>

// Reports the run's outcome to the project (3 when `result` is 1, else 2)
// and releases every interface of the run.
void finish_slv_run(int result);
// The name of the completion signal: "<computer>_solver_is_finished".
std::wstring solver_signal_name();
// Waits for the last run's worker to end (tests, library unload).
void slv_join_worker();
