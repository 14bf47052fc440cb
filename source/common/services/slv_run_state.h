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

struct CV;

// The cells of the run as the interpolator and the run-time tests read them;
// the solver core fills these when it lays out its arrays.
struct SSolverCells {
  CV** fluid = nullptr;           // fluid cvs by id
  int32_t fluidCount = 0;
  int32_t valueCount = 0;         // solved variables per fluid cell
  const double* volume = nullptr;  // per-cell volume by id, or null
  const double* porosity = nullptr;  // per cv number, or null (no porous media)
  const uint8_t* excluded = nullptr;  // one bit per cv number: left out of stencils
  uint32_t zeroNormalSides = 0;   // bit 2 * axis (+1 for the high side): no normal velocity
  uint8_t energy = 0;             // value 0 of a fluid cell is an energy density
  uint8_t porous = 0;             // the run has porous media
  CV** solid = nullptr;           // solid cvs
  int32_t solidCount = 0;
  const double* fluidTemperature = nullptr;  // by position in `fluid`, or null
  uint8_t flowFreezing = 0;       // flow freezing is active in this step
};
extern SSolverCells SolverCells;

// The run's computational domain: x min, x max, y min, y max, z min, z max.
extern double domain_box[6];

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
