// The solver's pause-and-stop poll and the ray-crossing stack.
#pragma once

#include <atomic>
#include <cstdint>

// 0 the calculation runs; 1 stop and save the results; 2 stop without
// saving. Set by the poll on the worker and by the interrupt handler.
extern std::atomic<int32_t> SolverStopState;

inline constexpr int32_t kSolverRunning = 0;
inline constexpr int32_t kSolverStopAndSave = 1;
inline constexpr int32_t kSolverStopNoSave = 2;

// The poll of the host's calculation control: holds the run while it is
// paused (waking every 50 ms), and turns a stop request into the stop
// state. The mesh core's sw_check_pause_stop calls it during a run. When
// nothing is requested it only reads the control fields. Returns the stop
// state.
int slv_check_pause_stop();

// Builds the ordered entry/exit coordinates along `axis` from `count` ray
// hits of nine doubles each (the third holds the hit-type bits, the fourth
// to sixth the point). `out` takes at least `count` doubles; returns the
// number written, an even number.
int32_t sw_build_crossing_stack(const double* hits, int32_t count, int32_t axis, double* out);

// After the geometry was read, once per run: geometry 0 becomes the
// current one and, when I_arr[i_slot::kStlSave] is 1, the STL file is checked. 1 when it
// had been done in this run already, else the check's result.
int sw_on_geometry_read();
// The project's STL file must be readable: one that is not is deleted and
// reported to the host and in a message box. Returns 0.
int sw_check_stl_file();
