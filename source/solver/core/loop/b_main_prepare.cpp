// The preparation of a run between the load of the mesh and the first
// iteration, step by step in the order the main routine runs them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_condens_model.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/results/c_preview.h"
#include "common/results/slv_swap_files.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/prj_file_names.h"
#include "common/settings/run_slots.h"
#include "hostapi/IGeometryDB.h"
#include "platform/win/uuid.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/3d_rs_rings.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_io2_forces.h"
#include "solver/core/loop/b_io_old_media.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_adapt.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_cv_repack.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/dll/sw_form.h"
#include "solver/core/models/sw_bookkeeping.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

namespace {

const char kModule[] = "source/SOLVER/solver/b_main";
constexpr int32_t kHostMessageRingsFailed = 67;
constexpr int32_t kHostMessageInitialState = 40;
constexpr int32_t kStateRunEnded = 12;
constexpr int32_t kNoticeSurfaceScan = 24;
constexpr int32_t kGoalCapacity = 100;
constexpr int32_t kFlagCalculationStarted = 2;
constexpr int32_t kFlagRunFinished = 3;
constexpr int32_t kHostMessageFinished = 37;
constexpr int32_t kDepositWallItems = 3;
constexpr int32_t kDepositSimpleInterpolator = 7;
constexpr int kOlderValuesLine = 1166;  // the line the conversion's failure names

bool fresh_start() { return LoadedFileKind == 1; }

void log_time_line(const char* text) {
  slv_printf("%s", text);
  log_date_time();
  slv_printf("\n");
}

void log_cpu_total() { slv_printf("Total CPU time %d s\n", static_cast<int>(get_cpu_time())); }

// Step 6: the run's clock and the values that travel with the settings.
void mark_preparation_start() {
  if (fresh_start()) PhysicalTime = 0.0;
  a_arr[a_slot::kTransientFlag] = TransientRun;
  RefinementActive = I_arr[i_slot::kRefinementLevel];
  a_arr[a_slot::kRelease] = 1000.0;
  log_time_line("Preparing for calculations started at\t");
}

}  // namespace

// Step 8: the deepest level and the numbering of the fluid cells, whose
// tables take the counts of the mesh just loaded.
int number_cells() {
  nFCV = SolidOnlyRun != 0 ? 0 : nCV_fluid;
  // The solid cells are listed only when they conduct heat (step 15);
  // until then, and in every other run, there is no solid list to count.
  nSCV = 0;
  // Nothing but the mesh keeps a cv's address yet, so the records can move,
  // unless a conversion run noted older states by cv (they are completed
  // below, once the substances are assigned).
  if (old_states_pending() == 0) repack_cvs_in_cell_order();
  calc_slv_max_lev();
  return numerate_fluid_cvs();
}

namespace {

int fail_rings() {
  TerminalMessage(kHostMessageRingsFailed);
  Terminal.NotifyState(kStateRunEnded);
  free_solver_data();
  return 0;
}

// The rings of a fresh run with fluid/fluid interfaces between rotating
// and fixed subdomains.
int build_interface_rings() {
  if (!fresh_start() || FluidFluidInterface == 0) return alloc_ring_parameters(fresh_start() ? 1 : 0);
  // The rings need the faces' edge cut data; a set that was never written
  // out is still in memory.
  SwapArrays2(SWAP_ARRAYS_LOAD);
  if (!construct_rings_logged("WARNING! Can't resolve fluid/fluid interface. No fluid/fluid faces.\n"))
    return fail_rings();
  // A set that cannot be written out stays in memory.
  SwapArrays2(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
  return alloc_ring_parameters(1);
}

// Step 9: the fluid subdomains, the rotating regions and the rings.
int prepare_fluid_subdomains() {
  if (SolidOnlyRun != 0) return 1;
  // A continued run takes its subdomains back from the results it loaded.
  if (!DetachedRun && !(fresh_start() ? build_fluid_subdomains() : restore_fluid_subdomains())) return 0;
  if (SolidOnlyRun == 0 && !CollectRotatingRegions()) return 0;
  return build_interface_rings();
}

// Step 10: the wall-face lists, the substances and the condensation model.
int assign_substances() {
  make_Face_fs_fw();
  if (!AssignSubdomainSubstances(g_pProject)) return 0;
  condens_model_init(1);
  return 1;
}

// Steps 11 and 12: the goals, and whether anything is left to do.
int prepare_goals() {
  take_goal_run_settings();
  take_project_goals();
  if (CurrentIteration == 0 && !init_goals(kGoalCapacity)) {
    slv_printf("ERROR: %s(%d): the goals cannot be set up\n", kModule, __LINE__);
    return PREPARE_FAILED;
  }
  if (DetachedRun || recheck_finish() == 0) return PREPARE_DONE;
  TerminalMessage(kHostMessageFinished);
  Terminal.NotifyState(kStateRunEnded);
  Terminal.NotifyFlag(kFlagRunFinished, 1);
  log_time_line("Solver finished at\t");
  free_solver_data();
  return PREPARE_NOTHING_LEFT;
}

// Step 13: the geometry database and the initial state of a fresh run.
int prepare_initial_state() {
  if (g_pGeometryDb == nullptr) g_pGeometryDb = load_geometry_db(g_pProject);
  if (!fresh_start()) return 1;
  if (!set_initial_state()) return 0;
  CollectVolumeInitialData(&g_pGeometryDb);
  condens_model_init(0);
  return 1;
}

}  // namespace

// Steps 14 to 16: conversion runs, the solid cells and the dummy check.
int number_solid_cells() {
  if (DetachedRun && !prepare_old_format_results()) return 0;
  if (CHTRun != 0 && !DetachedRun) {
    slv_printf("Numerate solid cv's:");
    nSCV = nCV_solid;
    if (!numerate_solid_cvs()) return 0;
    slv_printf(" %ld control volumes\n", static_cast<long>(nSCV));
  }
  if (nFCV == 0 && nSCV == 0) {
    slv_printf("\nERROR: all CV's are dummy!!! Nothing to calculate.\n\n");
    free_solver_data();
    return 0;
  }
  return 1;
}

namespace {

// Step 17: the solid wall-face lists, the small cells and the row memory.
int prepare_wall_lists() {
  make_Face_sw_ss();
  make_SmallVolumeCV_arr();
  select_memory_scheme();
  if (RadiationRun != 0 && (fresh_start() || DetachedRun)) make_RefFacesData_Rad();
  return 1;
}

void release_geometry_db() {
  if (g_pGeometryDb != nullptr) g_pGeometryDb->Release();
  g_pGeometryDb = nullptr;
}

// Steps 18 and 19: volume and surface features on the cells and faces.
int collect_features() {
  if (!CollectVolumeSources(&g_pGeometryDb) || !CollectVolumeGoals(&g_pGeometryDb)) return 0;
  if (!CollectPorousMedia(&g_pGeometryDb)) return 0;
  ClearUnmeshedFeatures();
  if (!LoadInitialFieldFromResults()) return 0;
  Terminal.Notify(kNoticeSurfaceScan, 0);
  if (!CollectSurfaceFeatures()) {
    release_geometry_db();
    return 0;
  }
  log_cpu_total();
  Terminal.Notify(kNoticeSurfaceScan, 1);
  return 1;
}

// Steps 20 and 21: the boundary conditions, the velocity scale and the
// geometry database written back.
int collect_conditions() {
  CheckRemeshing();
  CollectRhoV2();
  CollectUnusedSurfaceArea();
  if (!CollectBoundaryConditions(1) || !EstimateVelocityScale()) return 0;
  if (CompressibleRun != 0) CollectRhoV2();
  SaveGeometryDB(g_pGeometryDb);
  release_geometry_db();
  return 1;
}

// Step 24: a conversion run's older values, or else the boundary-face
// tables and the diagonal neighbours of the real-wall faces. Tables that
// could not be built end the preparation: the iterations would read faces
// without codes or values.
int prepare_face_tables() {
  if (DetachedRun) {
    if (Load_Res2005_step2()) return 1;
    slv_printf("%s(%d) ERROR in Load_Res2005_step2\n", kModule, kOlderValuesLine);
    return 0;
  }
  return build_boundary_face_tables();
}

// Steps 22 to 24 (step 22 lends the mesh and field to the results
// library): topology, subdomain densities, the log and the boundary faces.
int prepare_boundary_faces() {
  if (!DetachedRun) hand_over_solver_topology();
  if (DetachedRun) Terminal.SetProgress(80);
  if (SolidOnlyRun == 0 && fresh_start()) {
    calc_subdom_initial_density();
    std::vector<double> change(static_cast<size_t>(nSubdom > 0 ? nSubdom : 0));
    if (!calc_subdom_mean_density(1, change.data())) return 0;
  }
  if (SolidOnlyRun == 0) log_fluid_subdomains();
  slv_printf("\n");
  return prepare_face_tables();
}

// Step 25: the solid subdomains with their cell counts, and the heat-flux
// stencils of the solid faces with their statistics.
int prepare_solid_subdomains() {
  if (CHTRun == 0) return 1;
  if (fresh_start() && !DetachedRun && !build_solid_subdomains()) return 0;
  log_solid_subdomains();
  return DetachedRun || build_Ts_fa_approx();
}

// Step 26's first part: the derived values of the fluid cells, and the
// secondary values of the fluid cells of the cell table from their states.
void derive_fluid_states() {
  calc_derived_state_values();
  for (int32_t i = 0; CV_arr != nullptr && i < nCV_fluid; ++i) {
    CV* cv = CV_arr[i];
    if (cv_valid(cv) && cv->subdomain != nullptr && cv->U != nullptr) calc_cv_secondary_params(cv->U, cv, nullptr, 0);
  }
}

// Step 26: the stored initial state.
int store_initial_state() {
  if (!prepare_solid_subdomains()) return 0;
  if (!fresh_start()) return 1;
  if (SolidOnlyRun == 0) derive_fluid_states();
  TerminalMessage(kHostMessageInitialState);
  new_field_identity();
  Store_Res(STORE_NUMBERED);
  delete_intermediate_results();
  return CV_arr != nullptr || make_CV_arr() != 0;
}

// The run's results depository, made at its first stock-taking.
std::unique_ptr<CDepository> RunDepository;

// Steps 27 to 29 (step 27 stores the depository's kinds): the feature counts
// and the start of the calculation.
int start_calculation() {
  if (!DetachedRun) {
    take_depository_stock();
    CountFeatureCells();
  }
  // The initial conditions are in the cells now.
  if (g_pProjectData != nullptr) g_pProjectData->initialConditionMap.Clear();
  if (!DetachedRun) PreparePreviews(&Terminal);
  Terminal.NotifyFlag(kFlagCalculationStarted, 1);
  log_time_line("Calculation started at\t");
  log_cpu_total();
  if (!DetachedRun) MakePreviewImage(&Terminal, -1);
  return 1;
}

int prepare_features() {
  return prepare_initial_state() && number_solid_cells() && prepare_wall_lists() && collect_features() &&
         collect_conditions() && prepare_boundary_faces() && store_initial_state() && start_calculation();
}

}  // namespace

void release_run_depository() { RunDepository.reset(); }

int prepare_old_format_results() { return CHTRun == 0 || init_missing_solid_values(); }

// The results reader converts an older file's values together with its
// mesh (ReadOldMesh, then ReadOldValues), since every step of the
// preparation reads the cells' values in the run's layout. What is left
// here is to make sure that the file the conversion run loaded was one of
// an older release and that its values were taken, and to give the
// converted mesh the gap sizes and wall distances: those the older file
// held stay as they were, those it lacked are computed.
int Load_Res2005_step2() {
  if (!OldConversion.values_started) {
    slv_printf("ERROR: %s(%d): the results file of the conversion run is not of an older release\n", kModule,
               __LINE__);
    return 0;
  }
  if (SolidOnlyRun != 0) return 1;
  return take_older_gap_sizes() && calc_gap_size() && calc_wall_distance();
}

void new_field_identity() {
  static_assert(sizeof(UUID) == sizeof solution_identity);
  UUID id{};
  UuidCreate(&id);
  std::memcpy(solution_identity, &id, sizeof solution_identity);
}

void take_depository_stock() {
  RegisterDepositKinds(kSolverWallKinds);
  if (RunDepository == nullptr) RunDepository = std::make_unique<CDepository>(g_pProject);
  for (const int32_t kind : {kDepositWallItems, kDepositSimpleInterpolator}) RunDepository->EnsureStored(kind, nullptr);
}

int build_boundary_face_tables() {
  if (!init_bc_arrays()) {
    slv_printf("ERROR: %s(%d): the boundary-face tables could not be built\n", kModule, __LINE__);
    return 0;
  }
  collect_diagonal_nb_faces();
  return 1;
}

void hand_over_solver_topology() {
  const CProjectFileNames names(g_DocumentPath);
  // The field is lent with the force distribution of its present state;
  // without memory for it the library holds none.
  fill_force_distribution();
  if (LoadSolverField(names.folder, IntermediateResults) == 0) {
    slv_printf("The results library did not take the solver's field: no previews\n");
    return;
  }
  UpdateSolverField();
}

int prepare_calculation() {
  mark_preparation_start();
  if (CHTRun != 0) sw_on_geometry_read();
  if (!number_cells() || !prepare_fluid_subdomains() || !assign_substances()) return PREPARE_FAILED;
  // The values an older file's records did not hold come from the media now.
  complete_old_states();
  const int goals = prepare_goals();
  if (goals != PREPARE_DONE) return goals;
  if (!prepare_features()) return PREPARE_FAILED;
  // No step reads the cut cells' structures or the faces' edge cut data:
  // they wait in their swap files for the results writes and the
  // adaptation, which take them back. A set that cannot be written out
  // stays in memory; edge data the rings sent out are out already.
  if (!DetachedRun) {
    SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
    if (!swap_set_held_out(2)) SwapArrays2(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
  }
  return PREPARE_DONE;
}
