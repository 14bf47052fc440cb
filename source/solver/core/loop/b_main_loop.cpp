#include "solver/core/loop/b_main_loop.h"

#include <malloc.h>

#include <algorithm>

#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/v_condens_model.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/results/c_preview.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/mem_reserve.h"
#include "common/services/rt_profiler.h"
#include "common/services/slv_run_state.h"
#include "common/settings/run_slots.h"
#include "platform/win/clock.h"
#include "platform/win/files.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main_adapt.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_q_vect.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/core/models/sw_bookkeeping.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/dll/sw_form.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_schedules.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/v_indata.h"
#include "solver/core/models/v_refinement.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

int32_t RefinementActive = 0;
int32_t AccumulationCount = 0;
uint8_t BackupBeforeRefinement = 1;
int32_t RefinementCellBudget = -1;
double StepCPU = 0.0;
double IterationCPU = 0.0;

namespace {

const char kModule[] = "source/SOLVER/solver/b_main";
const char kStarLine[] = "/**************************************************************************/\n";
constexpr int32_t kStopWithoutSaving = 2;

// Host messages and notices of the loop.
constexpr int32_t kMsgIteration = 3;
constexpr int32_t kMsgRefinementStarted = 34;
constexpr int32_t kMsgFailed = 36;
constexpr int32_t kMsgFinished = 37;
constexpr int32_t kMsgSaveRequested = 47;
constexpr int32_t kFlagFinished = 3;
constexpr int32_t kFlagSavedOnRequest = 4;
constexpr int32_t kFlagRefinementStarted = 5;
constexpr int32_t kStateRunEnd = 12;
constexpr int32_t kStateStoppedOrConverged = 21;
constexpr int32_t kStateRefinementFinished = 22;
constexpr int32_t kDetachedPassProgress = 90;
constexpr int32_t kDetachedEndProgress = 100;

int64_t IterationTick = 0;
SFreezingState FreezingState;

// "Multiple of" with the unsigned division the periods use; a period of 0
// is never due.
bool multiple_of(int32_t value, int32_t period) {
  return period != 0 && static_cast<uint32_t>(value) % static_cast<uint32_t>(period) == 0;
}

bool stored_iteration() { return CurrentIteration == static_cast<int32_t>(a_arr[a_slot::kIteration]); }

void log_finished_at() {
  slv_printf("Solver finished at\t");
  log_date_time();
  slv_printf("\n");
}

void log_total_cpu() { slv_printf("Total CPU time %d s\n", static_cast<int>(get_cpu_time())); }

// A step that failed on an abnormal cell named a dump file for its field:
// the field goes there, and the project's results file keeps the last
// sound state instead of being overwritten with the abnormal one.
// 1 when the project's results file was stored.
int store_final_results() {
  if (fld_output_name.empty()) return Store_Res(STORE_PROJECT);
  const std::wstring project = ProjectResultsFile;
  ProjectResultsFile = fld_output_name;
  Store_Res(STORE_PROJECT);
  ProjectResultsFile = project;
  fld_output_name.clear();
  return 0;
}

// The goal module's extreme-value report: the K*dT extremes of the porous
// cells, printed only in the first iteration of a run with porous media.
void report_porous_extremes() {
  if (static_cast<int32_t>(a_arr[a_slot::kPorous]) != 0) report_cells_porous_k_dt(a_arr[a_slot::kPorous], CurrentIteration, tau);
}

void save_numbered() {
  Store_Res(STORE_NUMBERED);
  delete_intermediate_results();
}

void reset_indicators_if_fresh_accumulation() {
  if (RefinePending != 0) return;
  reset_refinement_indicators();
  RefinePending = 1;
  ++AccumulationCount;
}

void end_refinement_record_now() {
  int32_t counts[5];
  leaf_counters(counts);
  refinement_table_end(counts);
}

int skip_adaptation() {
  slv_printf("%s", kStarLine);
  slv_printf("\n No refinement-unrefinement criteria were satisfied. Skipping refinement.\n\n");
  slv_printf("%s", kStarLine);
  reset_refinement_indicators();
  end_refinement_record_now();
  Terminal.NotifyState(kStateRefinementFinished);
  return 1;
}

// The mesh change of a due adaptation.
int adapt_mesh() {
  Terminal.SetBusy(1);
  // The x-stack is never written out to a swap file in this solver, so
  // there is nothing to bring back before the mesh changes.
  slv_printf("LoadMiskData...");
  slv_printf("OK\n");
  slv_printf("BackupBeforeRef...");
  if (BackupBeforeRefinement != 0) save_numbered();
  if (CV_arr == nullptr && make_CV_arr() == 0) {
    slv_printf("ERROR: %s(%d): no memory for the cell table\n", kModule, __LINE__);
    return 0;
  }
  slv_printf("OK\n");
  const int changed = change_mesh_and_transfer();
  Terminal.SetBusy(0);
  return changed;
}

}  // namespace

int adapt_mesh_now() {
  ++AdaptationCycleCount;
  report_porous_extremes();
  SolverGoals.last_refinement_iteration = CurrentIteration;
  TerminalMessage(kMsgRefinementStarted);
  slv_printf("%s", kLogSeparator);
  slv_printf("MESH Refinement\t");
  log_date_time();
  slv_printf("\n");
  Terminal.NotifyFlag(kFlagRefinementStarted, 1);
  tally_leaves(false);
  int32_t counts[5];
  leaf_counters(counts);
  refinement_table_begin(AccumulationCount, counts);
  if (!refinement_criteria_satisfied()) return skip_adaptation();
  return adapt_mesh();
}

namespace {

void end_of_run_notices() {
  TerminalMessage(kMsgFinished);
  Terminal.NotifyFlag(kFlagFinished, 1);
  Terminal.NotifyState(kStateRunEnd);
  log_finished_at();
  log_total_cpu();
}

// The end of a run that a step or the adaptation ended; 0.
int terminate_run(int line, bool by_user) {
  slv_printf(by_user ? "ERROR: %s(%d): SOLVER TERMINATED BY USER\n" : "ERROR: %s(%d): SOLVER ABNORMALLY TERMINATED\n",
             kModule, line);
  TerminalMessage(by_user ? kMsgFinished : kMsgFailed);
  Terminal.NotifyState(kStateRunEnd);
  free_solver_data();
  return 0;
}

int step_failed() {
  const bool by_user = SolverStopState.load() == kStopWithoutSaving;
  end_program(1);
  return terminate_run(by_user ? 1334 : 1330, by_user);
}

void report_cpu_lines() {
  if (!multiple_of(CurrentIteration, ReportPeriod) || stored_iteration() || SolidOnlyRun != 0) return;
  const double fluid = static_cast<double>(nFCV), total = static_cast<double>(TotalCellCount);
  slv_printf("1: Per Calculate_inc: CPU=%lgs;   CPU/NC_%s=%g;   CPU/NC_Total=%g\n", StepCPU, "Fluid", StepCPU / fluid,
             StepCPU / total);
  slv_printf("2: Per Iteration:     CPU=%lgs;   CPU/NC_%s=%g;   CPU/NC_Total=%g\n", IterationCPU, "Fluid",
             IterationCPU / fluid, IterationCPU / total);
}

double seconds_since(int64_t tick) { return static_cast<double>(qv::clock_ms() - tick) * 0.001; }

// The run-time services (time-dependent conditions, previews, run-time
// tests) read the loop's clock from the shared run state.
void publish_run_clock() {
  SolverRunState.iteration = CurrentIteration;
  SolverRunState.physicalTime = PhysicalTime;
  publish_step_switches();
}

// After a good step: the new states become the old ones, the clocks move
// on and the heat fluxes of the new state are taken.
int end_of_step_update() {
  if (!shift_cell_states()) return 0;
  if (TransientRun != 0) PhysicalTime += TimeStep;
  ++CurrentIteration;
  publish_run_clock();
  calc_FlowU_0();
  // Solid cells carry temperatures only when heat conducts in solids.
  if (solid_conduction_flag != 0) calc_solid_heat_fluxes();
  return 1;
}

void flow_evolution() {
  slv_log_block_begin("TreatFlowEvolution");
  {
    const CProfileScope scope("TreatFlowEvolution");
    end_iteration_bookkeeping();
    // The pictures asked for each iteration; the library first takes the
    // solver's current settings and identities.
    MakePreviewImage(&Terminal, 0);
  }
  slv_log_block_end();
}

// One pass of the loop up to the finishing test: 1 to go on, 0 when the
// step failed (the run is then ended).
int iterate_once() {
  TerminalMessage(kMsgIteration);
  if (DetachedRun == 0 && CurrentIteration == 0) UbData.Update();
  // A collection this solver cannot finish has said why: the step would
  // run without those conditions.
  if (!CollectBoundaryConditions(0)) return 0;
  if (RadiationRun != 0 && DetachedRun == 0) RadiationStep();
  if (DetachedRun == 0) free_Ub_table();
  IterationCPU = seconds_since(IterationTick);
  report_cpu_lines();
  IterationTick = qv::clock_ms();
  update_freezing(&FreezingState);
  if (CurrentIteration == 0) begin_step_banners();
  const int result = DetachedRun == 0 ? Calculate_inc() : 1;
  StepCPU = seconds_since(IterationTick);
  if (result == 0) return 0;
  Flag_ReMeshering = 0;
  publish_step_switches();
  print_iteration_report();
  if (DetachedRun == 0 && !end_of_step_update()) return 0;
  new_field_identity();
  condens_model_init(0);
  if (DetachedRun == 0) flow_evolution();
  return 1;
}

}  // namespace

void leaf_counters(int32_t counts[5]) {
  const int32_t values[5] = {TotalCellCount, PartialLeafCount, GasLeafCount, SolidLeafCount, IrregularLeafCount};
  std::copy(values, values + 5, counts);
}

int TreatMeshRefinement() {
  const CProfileScope scope("Test_Refinement");
  if (CurrentIteration == 1) {
    AdaptationCycleCount = 0;
    reset_refinement_indicators();
  }
  if (!(CurrentIteration < MaxIterations || MaxIterations == 0) || RefinementActive == 0) return 1;
  if (Terminal.GetRefineRequest() != 0) {
    RefineNow = 1;
    Terminal.SetRefineRequest(0);
    reset_indicators_if_fresh_accumulation();
  }
  const bool due =
      (CurrentIteration != 0 && multiple_of(CurrentIteration, RefinementPeriod) && RefinementActive != 0) ||
      RefineNow != 0;
  RefineNow = 0;
  m_reserve_heap();
  if (RefinePending != 0 || RefinementPeriod != 0) {
    Calc_Ts_variation();
    if (!calc_refinement_indicators()) return 0;
  }
  if (!due) return 1;
  return adapt_mesh_now();
}

int check_run_finished(int* result) {
  const bool finished = (MaxIterations != 0 && CurrentIteration > MaxIterations) || SolverStopState.load() != 0 ||
                        GoalsFinished != 0;
  if (!finished && DetachedRun == 0) return 0;
  if (finished && DetachedRun == 0) MakePreviewImage(&Terminal, -1);
  if (!finished) {
    log_finished_at();
  } else if (SolverStopState.load() == kStopWithoutSaving) {
    // Stopped before its results were stored: the stopped outcome, never
    // the success of a run whose results are in the project's file.
    SolverStopState.store(0);
    delete_intermediate_results();
    end_of_run_notices();
    slv_printf("The run was stopped before its results were stored.\n");
    *result = 0;
    return 1;
  } else if (SolverStopState.load() == 0) {
    log_finished_at();
  }
  if (DetachedRun == 0) report_porous_extremes();
  if (SolverStopState.load() == kSolverStopAndSave || GoalsFinished != 0)
    Terminal.NotifyState(kStateStoppedOrConverged);
  const int stored = end_program(0);
  end_of_run_notices();
  if (!stored) slv_printf("ERROR: %s(%d): the results were not stored: the run failed\n", kModule, __LINE__);
  *result = stored;
  return 1;
}

void process_save_requests() {
  const bool not_stored = !stored_iteration() && CurrentIteration != 0;
  if (I_arr[i_slot::kNumberedAt] > 0 && CurrentIteration >= I_arr[i_slot::kNumberedAt]) save_numbered();
  if (Terminal.GetSaveRequest() != 0) {
    TerminalMessage(kMsgSaveRequested);
    save_numbered();
    Terminal.NotifyFlag(kFlagSavedOnRequest, 1);
    Terminal.SetSaveRequest(0);
  }
  // Saving at physical-time events needs the time-step control's events,
  // which this solver does not signal: such a run saves nothing by time.
  const bool by_time = TransientRun != 0 && I_arr[i_slot::kOutputTimes] != 0 && SavePeriod == 0;
  const bool period_due =
      multiple_of(CurrentIteration, SavePeriod) || (CurrentIteration == 1 && IntermediateResults != 0);
  if (!by_time && SavePeriod != 0 && not_stored && period_due) save_numbered();
  if (multiple_of(CurrentIteration, BackupPeriod) && CurrentIteration != 0 && !stored_iteration()) {
    Store_Res(STORE_BACKUP);
    delete_intermediate_results();
  }
}

void print_iteration_report() {
  if (!multiple_of(CurrentIteration, ReportPeriod) || stored_iteration()) return;
  const SStepFigures& f = StepFigures;
  const double cf = SolverCells.flowFreezing != 0 ? maxCourantFactor : CourantFactor;
  if (TransientRun != 0)
    slv_printf("IT:%d Time:%g CF=%g dm/m=%lg dM=%lg dK=%lg\n", CurrentIteration, PhysicalTime, cf, f.dm_m, f.dM,
               a_arr[a_slot::kResidualK]);
  else
    slv_printf("IT:%d dm/m=%lg dM=%lg dK=%lg\n", CurrentIteration, f.dm_m, f.dM, a_arr[a_slot::kResidualK]);
  const double cells = SolidOnlyRun != 0 ? static_cast<double>(nSCV) : static_cast<double>(nFCV);
  slv_printf("      CPU: s/step:%g run:%g s/step/cv:%.3e", f.s_step, IterationCPU, f.s_step / cells);
  if (SolidOnlyRun == 0) {
    const double fluid = static_cast<double>(nFCV);
    slv_printf(" 3M:%-.3lg(%-.3lg/cv) PS:%-.3lg(%-.3lg/cv)\n", f.cpu_3M, f.cpu_3M / fluid, f.cpu_PS, f.cpu_PS / fluid);
  }
  if (TransientRun == 0)
    slv_printf("      CF=%-5.2e min dt/dtG=%-5.2f, max dt/dtG=%-7.1f, dtG=%lg\n", cf, f.min_dt_ratio, f.max_dt_ratio,
               TimeStep);
}

int end_program(int a) {
  slv_printf("ENDING PROGRAM...\n");
  close_goal_tables();
  const int stored = SolverStopState.load() != kStopWithoutSaving ? store_final_results() : 0;
  delete_intermediate_results();
  if (a == 0) {
    qv::delete_file(BackupResultsFile);
    // The run is over: the post-processing data takes the room of what
    // the steps kept rather than adding to it. That room lies in holes
    // between blocks still held, which its requests fill only in part:
    // the holes' pages go back to the system first, or the process would
    // hold them beside the arena's growth past the steps' most.
    release_kept_step_structures();
    malloc_trim(0);
    create_postprocesor_data();
  }
  SolverStopState.store(0);
  return stored;
}

namespace {

int iterate_until_done() {
  for (;;) {
    slv_log_block_begin("iteration");
    const CProfileScope scope("iteration");
    const int went_on = iterate_once();
    if (went_on == 0) {
      slv_log_block_end();
      return step_failed();
    }
    if (DetachedRun != 0) Terminal.SetProgress(kDetachedPassProgress);
    int result = 0;
    if (check_run_finished(&result) != 0) {
      if (DetachedRun != 0) Terminal.SetProgress(kDetachedEndProgress);
      slv_log_block_end();
      return result;
    }
    process_save_requests();
    if (TreatMeshRefinement() == 0) {
      end_program(1);
      slv_log_block_end();
      return terminate_run(1387, false);
    }
    slv_log_block_end();
  }
}

// The steps' large blocks get mappings of their own (kStepHeapMappedFrom)
// while the scope lasts; the process's own limit is back after it, however
// the steps end.
struct SStepHeapScope {
  SStepHeapScope() { m_heap_mapped_from(kStepHeapMappedFrom); }
  ~SStepHeapScope() { m_heap_mapped_from(kHeapMappedFrom); }
  SStepHeapScope(const SStepHeapScope&) = delete;
  SStepHeapScope& operator=(const SStepHeapScope&) = delete;
};

}  // namespace

int run_iterations() {
  const SStepHeapScope heap;
  RefinementActive = I_arr[i_slot::kRefinementLevel];
  RefinementThreshold = RunBlock[d_slot::kRefinementThreshold];
  UnrefinementThreshold = RunBlock[d_slot::kUnrefinementThreshold];
  IterationTick = qv::clock_ms();
  publish_run_clock();
  if (RadiationRun != 0 && DetachedRun == 0) RadiationStartup();
  const int result = iterate_until_done();
  // A run stopped without saving ends without end_program.
  close_goal_tables();
  free_step_arrays();
  return result;
}

void main_loop_reset() {
  RefinementActive = 0;
  AccumulationCount = 0;
  BackupBeforeRefinement = 1;
  RefinementCellBudget = -1;
  StepCPU = IterationCPU = 0.0;
  refinement_table_free();
  FreezingState = SFreezingState{};
  fld_output_name.clear();
}
