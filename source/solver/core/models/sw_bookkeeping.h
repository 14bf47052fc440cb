// The manual time step of a transient run and the fixed sequence of
// bookkeeping at the end of every iteration: schedules, goals, status
// notices to the host, the manual time step and the run-time tests.
#pragma once

#include <cstdint>

class CDependency;

// The project's time-step description, rebuilt by init_manual_time_step.
extern CDependency* TimeStepDependency;
extern double ManualTimeStep;  // the last valid manual step, s
extern double RunTimeStep;     // the run's current time step, s

// Leaf cells of the mesh by type code, as the mesh reader counted them.
struct SCellCounts {
  int32_t fluid = 0;    // type code 0
  int32_t solid = 0;    // type code 255
  int32_t partial = 0;  // other type codes
  int32_t kind2 = 0;    // type code 2
  int32_t total = 0;
};
extern SCellCounts IterationCellCounts;
// Counts the mesh's leaf cells by type code into IterationCellCounts.
void count_iteration_cells();

// Reads the time-step description from the project (slot 340, 1077) and
// evaluates it; nothing unless the run is transient with a manual step.
void init_manual_time_step();
// The step at the current physical time; a value of 0 or below keeps the
// last valid one (1e-5 s when there is none) and is logged.
void evaluate_manual_time_step();
// The goal module's view of the run (GoalRun): the run's switches, the
// mesh's cell counts, the project's problem and fluid types and the
// service-output switch, at the goal set-up; the goal tables go beside the
// model document.
void take_goal_run_settings();
// The iteration number and physical time of the run, before a goal step.
void take_goal_run_clock();
void begin_step_banners();
void end_iteration_bookkeeping();
void send_iteration_status();
// Frees the dependency (the end of a run).
void free_manual_time_step();
