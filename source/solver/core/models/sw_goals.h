// The goals of a run: one SGoalRecord per user goal and per service goal,
// their per-iteration history, the goal set-up at the start of a run and
// the per-iteration goal step that evaluates, judges, tabulates and
// reports them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/services/slv_run_state.h"
#include "common/settings/run_slots.h"

// A goal of the project as the model intake hands it over.
struct SProjectGoal {
  std::wstring name, identifier;
  int32_t type = 0, value_kind = 0, subscript = 0, unit_kind = 0;
  int16_t use_for_convergence = 0;
  int16_t project_flag = 0;
  double matrix[9] = {};       // the goal frame's 3 x 3 matrix M
  double translation[3] = {};  // and its vector t
  std::wstring expression;     // equation goals: the formula text
};

// The project's four goal lists: global, surface, volume, equation.
extern std::vector<SProjectGoal> ProjectGoals[4];

// Run settings of the settings arrays that the goals read.
inline int32_t no_flow_mode() { return I_arr[i_slot::kSolidOnly]; }
inline int32_t energy_mode() { return static_cast<int32_t>(a_arr[a_slot::kCompressible]); }
inline int32_t history_step() { return I_arr[i_slot::kMaxIterations]; }
inline int32_t fixed_criterion_factor() { return I_arr[i_slot::kPlane]; }
inline int32_t manual_step_on() { return I_arr[i_slot::kManualTimeStep]; }
inline int32_t manual_step_requested() { return I_arr[i_slot::kTransient]; }
inline double total_fluid_measure() { return a_arr[a_slot::kFluidVolume]; }
inline int32_t run_first_iteration() { return static_cast<int32_t>(a_arr[a_slot::kIteration]); }

// The run settings the goals read; the run configuration fills them.
struct SGoalRunSettings {
  int32_t radiation = 0, conduction = 0, transient = 0;
  int32_t species_count = 1;
  int32_t special_fluid = 0;      // special_fluid_present
  int32_t service_output = 0;     // the project's service-output flag
  int32_t history_divisor = 1;    // I_arr[i_slot::kMonitorPeriod]; 0 is taken as 30 rows
  int32_t cells = 0;              // cells of the mesh
  int32_t base_cells[3] = {0, 0, 0};
  int32_t problem_type = 0;       // project slot 10
  int32_t fluid_type = 0;         // project slot 38
  int32_t iteration = 0;
  double physical_time = 0.0;     // s
  int32_t refinements_done = 0;
  double manual_step = 0.0;       // the manual time step (a_arr entry 334), s
  double step_estimate = 0.0;     // the flow numerics' time-step estimate, s
  double mass_imbalance = 0.0;    // dm/m of the last pass
  int32_t periodic_refinement_test = 0;
  int32_t goals_on = 1;           // the run records goals  // the main loop refines every N iterations itself
};
extern SGoalRunSettings GoalRun;

// The goals and their shared history (the solver's goal module).
struct SGoalsData {
  int32_t n_rows = 0;             // rows written, index of the next one
  int32_t capacity = 0;           // rows allocated in every history array
  int32_t n_goals = 0;
  std::vector<SGoalRecord> goals;
  std::vector<int32_t> CPUTimes, Iterations;
  std::vector<double> PhysTimes, Volumes;
  int32_t n_window_rows = -1;
  int32_t last_refinement_iteration = 0;
  int32_t n_service_goals = 0;
  int32_t reserved_ints[16] = {};
  double reserved_doubles[16] = {};
  int32_t progress = 0;           // overall progress of the finishing conditions
};
extern SGoalsData SolverGoals;

// Run values of the goals and schedules.
extern double Travels;
extern double TravelBase;         // energy mode: iterations per travel
extern int32_t GoalsFinished;     // a finishing test reported a finish
extern double MinimumTravels;     // 1.0
extern double AnalysisWindow;     // 0.5, or the options' interval

// One row of the service-goal table.
struct SServiceGoal {
  int32_t type, subscript, unit_kind;
  const char* name;
  const char* identifier;
};
// The service goals, in table order (dm/m first).
const std::vector<SServiceGoal>& service_goal_table();
bool service_goal_available(const SServiceGoal& row);

// Limits a project text to 127 characters.
std::wstring goal_text(const std::wstring& text);
// The domain statistics record whose range a goal's rows carry; false for
// types without one.
bool goal_range_key(const SGoalRecord& goal, int32_t* param, int32_t* sub);
// Group of a goal type (density depends on the species count).
int32_t goal_group(int32_t type, int32_t species_count);

struct GoalDefinition;
// A goal of the intake as the goal set-up takes it: the item's parameter is
// the goal type, its second name the identifier, and the first twelve
// doubles of its coordinate block the frame's matrix and translation.
SProjectGoal project_goal_of(const GoalDefinition& definition);
// Takes the intake's four goal lists and the equation-goal formulas into
// ProjectGoals, which init_goals and the goal loading of a continued run
// build the goal records from.
void take_project_goals();

int init_goals(int32_t capacity);
void setup_goal(SGoalRecord* goal, const SProjectGoal& source, int32_t goal_class);
// Service goals take part in convergence only when no user goal does.
void apply_convergence_default();
// Reallocates every history array for `capacity` rows, keeping the rows.
// 0 (and the old history untouched) when memory runs out.
int grow_goal_history(int32_t capacity);
void free_goals();

// The per-iteration goal step: 1, or 0 when there is no goal.
int goals_step(int first);

// The evaluation pass that goals_step runs: scan_goals unless a caller
// installs another. Without one the step reports the missing stage and
// goes on with the values held.
using GoalEvaluator = int (*)(int first);
extern GoalEvaluator GoalEvaluation;
