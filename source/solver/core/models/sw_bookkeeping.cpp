// Manual time step and iteration bookkeeping (see sw_bookkeeping.h).
#include "solver/core/models/sw_bookkeeping.h"

#include <algorithm>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/flowpar/v_ub.h"
#include "common/results/rt_interpolator_time_test.h"
#include "common/results/rt_nb_min_max_test.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_schedules.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/models/v_indata.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

// Keeps a transient run's manual time step, the mesh's cell counts and the GoalRun values that
// goal code reads, and runs the closing steps of an iteration in a fixed order.
// init_manual_time_step builds TimeStepDependency from the project, and evaluate_manual_time_step
// turns it into RunTimeStep at GoalRun.physical_time. That time is only as fresh as the last
// take_goal_run_clock, so end_iteration_bookkeeping takes the clock first. Cell counts pass from
// count_iteration_cells through IterationCellCounts to send_iteration_status.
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
  // The pointer is cleared after the delete because evaluate_manual_time_step takes a non-null one
  // as usable, and a second call here would delete it again.
  delete TimeStepDependency;
  TimeStepDependency = nullptr;
}

void evaluate_manual_time_step() {
  if (!manual_step_run()) return;
  if (TimeStepDependency != nullptr) {
    double dt = 0.0;
    EvaluateDependency(TimeStepDependency, nullptr, GoalRun.physical_time, &dt);
    // Written as a negation so that NaN is refused too. After a step of 0.002 a result of -1 gives
    // 0.002 again; with no earlier step it gives 1e-5, which is then stored as the last valid one.
    if (!(dt > 0.0)) {
      slv_printf("ERROR: Manual time step is less or equal to zero. Ignoring.\n");
      dt = ManualTimeStep > 0.0 ? ManualTimeStep : kFallbackStep;
    }
    ManualTimeStep = dt;
  }
  RunTimeStep = ManualTimeStep;
}

void init_manual_time_step() {
  if (!manual_step_run()) return;
  // refresh_convergence_options comes here again during a run, so the old description must go
  // before a new one is read.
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

void count_iteration_cells() {
  int32_t c[5];  // total, fluid, solid, irregular (code 2), partial with irregular
  cell_counts(c);
  // The order differs from that of cell_counts: c[4] fills partial and c[3] fills kind2. Since
  // partial already includes the kind2 cells, adding the two would count those cells twice.
  IterationCellCounts = SCellCounts{c[1], c[2], c[4], c[3], c[0]};
  GoalRun.cells = std::max(TotalCellCount, c[0]);
}

void take_goal_run_settings() {
  GoalRun.radiation = RadiationRun != 0 ? 1 : 0;
  GoalRun.conduction = CHTRun != 0 ? 1 : 0;
  GoalRun.transient = TransientRun != 0 ? 1 : 0;
  // Kept at 1 or more because computed_scale_criterion compares a goal's subscript with it;
  // subscript 0 must stay valid.
  GoalRun.species_count = ParamNC > 0 ? ParamNC : 1;
  GoalRun.service_output = IntermediateResults;
  GoalRun.history_divisor = I_arr[i_slot::kMonitorPeriod];
  // The refinement keeps its own count only once it has refined; a mesh
  // read from its file is counted by its leaves.
  int32_t counts[5];
  cell_counts(counts);
  GoalRun.cells = std::max(TotalCellCount, counts[0]);
  std::copy(nBase, nBase + 3, GoalRun.base_cells);
  // A project that does not answer gives an internal gas problem.
  int32_t problem = 0, fluid = 0;
  if (g_pProject != nullptr) {
    g_pProject->GetProblemType(&problem);
    g_pProject->GetFluidType(&fluid);
  }
  GoalRun.problem_type = problem;
  GoalRun.fluid_type = fluid;
  GoalTablesDocument = g_DocumentPath;
  take_goal_run_clock();
}

void take_goal_run_clock() {
  GoalRun.iteration = CurrentIteration;
  GoalRun.physical_time = PhysicalTime;
}

void begin_step_banners() {
  take_goal_run_clock();
  update_travels(1);
  goals_step(1);
}

void send_iteration_status() {
  const SCellCounts& c = IterationCellCounts;
  Terminal.NotifyDouble(30, static_cast<double>(get_cpu_time()));
  Terminal.Notify(8, c.fluid);
  // The solid count goes out twice: here as 0 when conduction is off, and under notice 3 as
  // counted.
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
  take_goal_run_clock();
  UbData.Update();
  report_cells_porous_k_dt(a_arr[a_slot::kPorous], CurrentIteration, tau);
  // Served before goals_step, so criteria changed by the host already hold for this iteration's
  // goals.
  refresh_convergence_options();
  schedule_saving();
  update_travels(0);
  schedule_refinement();
  if (GoalRun.goals_on && GoalRun.iteration != 0) goals_step(0);
  count_iteration_cells();
  send_iteration_status();
  evaluate_manual_time_step();
  rt_nb_min_max_test();
  rt_interpolator_time_test();
}
