// The run variables of the solver's main loop that the run-time services
// read: the iteration counter, the physical time and the run's goals. The
// main loop writes them; the services only read them, on the worker thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// What one mesh element hands to a goal's accumulator: its measure (fluid
// volume of a cell part, area of a face part), the factor of the
// accumulator's kind (volume, face or solid factor), the mass flux through
// a face, the density that weights a mass mean, the element's vector and
// its point.
struct SGoalElement {
  double measure = 0.0;
  double factor = 1.0;
  double mass_flux = 0.0;
  double density = 0.0;
  double vector[3] = {0.0, 0.0, 0.0};
  double point[3] = {0.0, 0.0, 0.0};
};

// One goal of the run. The formula tables look goals up by identifier
// (compared without regard to case) and read `value` (SI); the goal module
// keeps the rest: what the goal watches, its history and its convergence.
struct SGoalRecord {
  SGoalRecord() = default;
  SGoalRecord(std::wstring id, double v) : identifier(std::move(id)), value(v) {}

  std::wstring identifier;      // a GUID text, at most 127 characters
  double value = 0.0;           // current value, SI
  int32_t type = 0;             // 0 to 63, -1 none
  int32_t value_kind = 0;       // 0 mean or total, 1 minimum, 10 service, 100 maximum, 1000 bulk mean
  int32_t goal_class = 0;       // 0 global, 1 surface, 2 volume, 3 equation
  int32_t service = 0;          // 1 for a service goal
  int32_t subscript = 0;        // species or component index
  int32_t project_flag = 0;     // stored and reloaded only; -1 for service goals
  int32_t invalid = 0;          // the last evaluation found nothing to accumulate
  int32_t group = 0;            // 0 flow, 1 thermal, -1 other
  int32_t unit_kind = 0;
  int32_t progress = 0;         // permille; 10000 for an invalid convergence goal
  int32_t use_for_convergence = 0;
  std::wstring name;            // display and table name, at most 127 characters
  uint8_t user_criterion = 0;   // the criterion is the user's
  double value_user = 0.0;      // value in the user's unit
  double delta = 0.0;           // dispersion over the analysis window
  double converge_travels = 0.0;
  double criterion = 0.0;       // SI
  // One entry per history row each.
  std::vector<double> goals_Values, goals_AvValues, goals_MinValues, goals_MaxValues, goals_dGMaxMin;
  // Accumulators, cleared before every evaluation.
  double sum_weight = 0.0, acc_min = 0.0, acc_max = 0.0, sum_value_weight = 0.0;
  double sum_vector[3] = {0.0, 0.0, 0.0};
  double sum_mass = 0.0, sum_value_mass = 0.0;
  int32_t param_id = 0;         // flow parameter requested, -1 none
  int32_t param_index = 0;      // its request in the goal query list, -1 none
  double axes[9] = {};          // rows of the goal's frame
  double origin[3] = {0.0, 0.0, 0.0};
  void (*accumulate)(SGoalRecord* goal, const SGoalElement* element, double value) = nullptr;
  void (*finish)(SGoalRecord* goal) = nullptr;
  int32_t status = 0;           // 0 before the minimum travels, 1 progressing, 2 travels met, 7 not judged
};
extern SGoalRecord* GoalRecords;  // owned by the goal monitor
extern int32_t GoalCount;

// Restores the defaults and forgets the goals (tests).
void slv_run_state_reset();
