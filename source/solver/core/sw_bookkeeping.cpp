// Manual time step and iteration bookkeeping (see sw_bookkeeping.h).
#include "solver/core/sw_bookkeeping.h"

#include "common/flowpar/s_commonstruct.h"
#include "common/flowpar/v_ub.h"
#include "common/results/rt_interpolator_time_test.h"
#include "common/results/rt_nb_min_max_test.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "solver/core/sw_goal_conv.h"
#include "solver/core/sw_goals.h"
#include "solver/core/sw_schedules.h"
#include "solver/dll/s_util.h"

// Stays null when no project or time step object could be read; evaluate_manual_time_step then
// leaves ManualTimeStep at the value it already holds.
CDependency* TimeStepDependency = nullptr;
double ManualTimeStep = 0.0;
double RunTimeStep = 0.0;
SCellCounts IterationCellCounts;

namespace {

constexpr int32_t kTimeStepObject = 1077;
constexpr double kFallbackStep = 1e-5;

bool manual_step_run() { return GoalRun.transient && manual_step_on(); }

}  // namespace

void free_manual_time_step() {
  delete TimeStepDependency;
  TimeStepDependency = nullptr;
}

void evaluate_manual_time_step() {
  if (!manual_step_run()) return;
  if (TimeStepDependency != nullptr) {
    double dt = 0.0;
    EvaluateDependency(TimeStepDependency, nullptr, GoalRun.physical_time, &dt);
    // The negated test also catches a NaN from the dependency, which dt <= 0.0 would let through.
    if (!(dt > 0.0)) {
      slv_printf("ERROR: Manual time step is less or equal to zero. Ignoring.\n");
      // Falls back to the last usable step: if the previous evaluation gave 0.01 and this one
      // gives -1, the run goes on with 0.01. The constant serves only when ManualTimeStep is not
      // positive either.
      dt = ManualTimeStep > 0.0 ? ManualTimeStep : kFallbackStep;
    }
    // Overwriting the configured value is what makes the last usable step available as the next
    // fallback.
    ManualTimeStep = dt;
  }
  RunTimeStep = ManualTimeStep;
}

void init_manual_time_step() {
  if (!manual_step_run()) return;
  // Frees the dependency of an earlier initialisation, which would otherwise leak or stay in force
  // when the project has no description.
  free_manual_time_step();
  // Without the project's description the step stays the configured value.
  IQVProject* project = Terminal.GetProject();
  IQVDependency* description = nullptr;
  if (project != nullptr && SUCCEEDED(project->GetDataObject(kTimeStepObject, &description)) && description) {
    TimeStepDependency = new CDependency;
    TimeStepDependency->ReadFromHost(description);
    description->Release();
  }
  evaluate_manual_time_step();
}

void begin_step_banners() {
  update_travels(1);
  goals_step(1);
}

void send_iteration_status() {
  const SCellCounts& c = IterationCellCounts;
  Terminal.NotifyDouble(30, static_cast<double>(get_cpu_time()));
  Terminal.Notify(8, c.fluid);
  // Code 9 gets 0 solid cells when conduction is off, while code 3 below gets the unmasked count.
  Terminal.Notify(9, c.solid * (GoalRun.conduction ? 1 : 0));
  Terminal.Notify(10, c.partial);
  Terminal.Notify(1, c.total);
  Terminal.Notify(4, c.partial);
  Terminal.Notify(2, c.fluid);
  Terminal.Notify(3, c.solid);
  Terminal.Notify(5, c.kind2);
  Terminal.Notify(6, GoalRun.iteration);
}

void end_iteration_bookkeeping() {
  UbData.Update();
  refresh_convergence_options();
  schedule_saving();
  update_travels(0);
  schedule_refinement();
  // Iteration 0 is left out of the goal step even when goals are on.
  if (GoalRun.goals_on && GoalRun.iteration != 0) goals_step(0);
  send_iteration_status();
  evaluate_manual_time_step();
  rt_nb_min_max_test();
  rt_interpolator_time_test();
}
