// The goal evaluation pass: the accumulators that take one element's value
// into a goal's sums, the finishers that turn the sums into the goal's
// value, and the table that gives every goal type its pair.
#pragma once

#include <cstdint>

#include "common/services/slv_run_state.h"

using GoalAccumulator = void (*)(SGoalRecord* goal, const SGoalElement* element, double value);
using GoalFinisher = void (*)(SGoalRecord* goal);

// Accumulators.
void acc_volume_mean(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_surface_mean(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_solid_mean(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_surface_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_flux_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_vector_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_moment_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_projected_surface(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_projected_volume(SGoalRecord* goal, const SGoalElement* e, double value);

// Finishers.
void finish_mean(SGoalRecord* goal);
void finish_integral(SGoalRecord* goal);
void finish_vector(SGoalRecord* goal);
void finish_mass_balance(SGoalRecord* goal);
void finish_time_per_cell(SGoalRecord* goal);
void finish_radiation_balance(SGoalRecord* goal);

// Component k (0 to 2) of a vector in the goal's axes.
double goal_component(const SGoalRecord& goal, const double v[3], int k);

// Sets `accumulate` and `finish` of every goal by its type and class.
void assign_goal_callbacks();
// Step 2 of the pass: every goal's sums and `invalid` cleared.
void clear_goal_accumulators();
// Step 6 of the pass: every goal's finisher.
void finish_goals();

// Run values the service finishers read, kept by the main loop.
struct SGoalFinishInputs {
  double balance[3] = {0.0, 0.0, 0.0};  // the energy mode's balance sums s1, s2, s3
  double mass_imbalance = 0.0;          // dm/m
  double time_increment = 0.0;          // calculation time of the last iteration, s
  int32_t fluid_cells = 0;
  int32_t no_flow_cells = 0;            // the cell count of the no-flow mode
  double radiation_net_power = 0.0;
};
extern SGoalFinishInputs GoalFinishInputs;
