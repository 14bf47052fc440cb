/*
 * Rebuilds the mesh in the middle of a run and moves the solution onto it.
 * change_mesh_and_transfer drives the phases in a fixed order: keep the old field, free what hangs
 * on the old mesh, read the geometry, merge and split cells, number the new ones, transfer the
 * field and collect the conditions again. The phases communicate through shared globals such as
 * the cell counts, nFCV, nSCV and g_pGeometryDb, so their order matters. A phase that fails
 * returns 0, which stops the chain and makes the main loop end the run.
 */
#include "solver/core/loop/b_main_adapt.h"

#include <cstring>
#include <vector>

#include "common/mesh/3c_consv.h"
#include "common/mesh/3c_proc.h"
#include "common/mesh/3d_RefUnref.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/flowpar/v_ub.h"
#include "common/runtime/m_alloc.h"
#include "common/properties/substance.h"
#include "common/properties/v_condens_model.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_swap_manager.h"
#include "common/results/interpolator2.h"
#include "common/results/slv_swap_files.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "hostapi/IGeometryDB.h"
#include "platform/win/uuid.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/3d_rs_rings.h"
#include "solver/core/loop/3d_trans_par.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/core/models/sw_bookkeeping.h"
#include "solver/dll/sw_form.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/v_refinement.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

namespace {

const char kModule[] = "source/SOLVER/solver/b_main";
// Printed in the termination message in place of __LINE__, so the logged text does not change when
// code above it moves.
constexpr int kProcessTerminatedLine = 574;
constexpr int32_t kMsgGeometryRead = 33;
constexpr int32_t kMsgUnrefinement = 44;
constexpr int32_t kMsgFlowRefinement = 15;
constexpr int32_t kMsgIrregular = 22;
constexpr int32_t kMsgConditions = 7;
constexpr int32_t kMsgRingsFailed = 67;
constexpr int32_t kFlagMeshTerminated = 17;
constexpr int32_t kStateRefinementFinished = 22;
constexpr int kMeshProcessed = 1;
constexpr int kMeshTerminated = 2;
constexpr int kMemStatusFreedLine = 442;

void log_ok() { slv_printf("OK\n"); }

// The mesh's processing and the cell matching read the cut cells'
// structures. Cells whose structures cannot be read back are left to be
// anatomized afresh.
void take_back_structures() {
  const bool held_out = swap_set_held_out(1);
  // The load is tried only when the call above returned true. A failed load is logged and nothing
  // more, so the adaptation goes on.
  if (held_out && SwapArrays1(SWAP_ARRAYS_LOAD) != 1)
    slv_printf("WARNING! The cells' structures could not be read back from their swap file\n");
}

// Every geometry from 1 to the last, then geometry 0 again.
void select_every_geometry(int32_t from) {
  // With three geometries, from = 1 selects 1, 2, 0 and from = 0 selects 0, 1, 2, 0. Either way
  // geometry 0 is the one left selected for the code that follows.
  for (int32_t g = from; g < Geometries.count; ++g) select_geometry(g);
  select_geometry(0);
}

// The mesh and the field get new identities, so that nothing derived from
// the old ones is taken for them.
void new_mesh_identities() {
  // The copy below takes its length from mesh_identity, so a size different from UUID's would read
  // past id or cut it short; the build stops instead.
  static_assert(sizeof(UUID) == sizeof mesh_identity);
  UUID id{};
  UuidCreate(&id);
  std::memcpy(mesh_identity, &id, sizeof mesh_identity);
  new_field_identity();
}

// The project's volume-id maps name cells of the old mesh.
void clear_volume_id_maps() {
  if (g_pProjectData == nullptr) return;
  // The list holds addresses, so Clear acts on the project's own maps and not on copies.
  for (CVolumeIdMap* map : {&g_pProjectData->initialConditionMap, &g_pProjectData->volumeSourceMap,
                            &g_pProjectData->volumeGoalMap, &g_pProjectData->porousMap,
                            &g_pProjectData->surfaceSourceMap})
    map->Clear();
}

// Clearing the pointer makes a second call harmless and lets the null test in collect_features
// load the database afresh at the next adaptation.
void release_geometry_db() {
  if (g_pGeometryDb != nullptr) g_pGeometryDb->Release();
  g_pGeometryDb = nullptr;
}

// The cell table exists again after the mesh processing: the final counts
// come from the numbered leaves.
void log_refined_cells() {
  // log_cells_line sends the iteration status itself. The transient branch prints its own line
  // instead and therefore has to send the status separately.
  if (TransientRun == 0) {
    log_cells_line();
    calc_slv_max_lev();
    return;
  }
  calc_slv_max_lev();
  slv_printf("\nREFINEMENT:  IT:%d  Time=%g Cells_Total:%d \n", CurrentIteration, PhysicalTime, TotalCellCount);
  send_iteration_status();
}

int fail_rings() {
  TerminalMessage(kMsgRingsFailed);
  return 0;
}

int collect_features() {
  ClearUnmeshedFeatures();
  TerminalMessage(kMsgConditions);
  slv_printf("%sMaterial Conditions...", "Redistribute Volumetric ");
  // Loaded only when none is held. On success it stays open past this function:
  // collect_boundary_conditions saves and releases it.
  if (g_pGeometryDb == nullptr) g_pGeometryDb = load_geometry_db(g_pProject);
  if (g_pGeometryDb == nullptr) {
    slv_printf("ERROR: %s(%d): the geometry database cannot be loaded\n", kModule, __LINE__);
    return 0;
  }
  if (!CollectVolumeSources(&g_pGeometryDb) || !CollectVolumeGoals(&g_pGeometryDb) ||
      !CollectPorousMedia(&g_pGeometryDb))
    return 0;
  // The surface features on the new faces are as necessary as they were
  // in the preparation: without them the run would go on without its
  // surface conditions.
  if (!CollectSurfaceFeatures()) {
    release_geometry_db();
    return 0;
  }
  CheckRemeshing();
  CollectRhoV2();
  CollectUnusedSurfaceArea();
  // A solid-only run has no fluid subdomains to list, as number_new_cells returns before building
  // them.
  if (SolidOnlyRun == 0) log_fluid_subdomains();
  return 1;
}

int collect_boundary_conditions() {
  // release_old_mesh_data freed UbData, so it is filled again before the conditions are collected.
  if (!UbData.Update() || !CollectBoundaryConditions(1)) return 0;
  if (CompressibleRun != 0) CollectRhoV2();
  // Saving has to come before the release, which sets the pointer to null.
  SaveGeometryDB(g_pGeometryDb);
  release_geometry_db();
  // The tables take the conditions just collected on the new faces, as in
  // the preparation.
  return build_boundary_face_tables();
}

int report_new_mesh() {
  if (CHTRun != 0) {
    // The subdomains are built first because the log below reads nSolidSubdom and each solid
    // cell's subdomain pointer.
    if (!build_solid_subdomains()) return 0;
    log_solid_subdomains();
    if (!build_Ts_fa_approx()) return 0;
  }
  slv_printf("\n");
  get_max_brick_level();
  // The main loop counts accumulations here and writes the number into the next refinement record,
  // so the count starts again with the new mesh.
  AccumulationCount = 0;
  CountFeatureCells();
  hand_over_solver_topology();
  int32_t counts[5];
  leaf_counters(counts);
  // Closes the record that adapt_mesh_now opened with the counts of the old mesh.
  refinement_table_end(counts);
  Terminal.NotifyState(kStateRefinementFinished);
  return 1;
}

int finish_adaptation() {
  select_every_geometry(0);
  SwapManager.FreeTriangles();
  // A failed restart leaves no scopes: the steps then report no energy.
  if (RadiationRun != 0) RadiationReinit();
  Store_Res(STORE_INTERMEDIATE);
  take_depository_stock();
  slv_printf("Refinement procedure is finished\n");
  return 1;
}

}  // namespace

void log_cells_line() {
  slv_printf("Cells: Total=%d,  Gas=%d,  Solid=%d, Partial+Irregular=%d / Irregular=%d\n", TotalCellCount,
             GasLeafCount, SolidLeafCount, PartialLeafCount, IrregularLeafCount);
  // The order here is gas, solid, partial, irregular, total. leaf_counters uses another one, with
  // the total first, so the two lists cannot be interchanged.
  IterationCellCounts = {GasLeafCount, SolidLeafCount, PartialLeafCount, IrregularLeafCount, TotalCellCount};
  send_iteration_status();
}

void log_solid_subdomains() {
  slv_printf(nSolidSubdom == 1 ? "\nThere is %ld isolated subdomain in solid:\n"
                               : "\nThere are %ld isolated subdomains in solid:\n",
             static_cast<long>(nSolidSubdom));
  // A negative count is taken as 0, as the cast to size_t would otherwise ask for an enormous
  // vector.
  std::vector<long> cells(static_cast<size_t>(nSolidSubdom > 0 ? nSolidSubdom : 0), 0);
  for (int32_t c = 0; c < nSCV; ++c) {
    const SUBDOMAIN* sd = pSCV[c]->subdomain;
    // Cells with no subdomain or an index out of range are left out, so the printed numbers can
    // add up to less than nSCV. Solid cells with indices 0, 0 and 1 give 2 volumes for subdomain 0
    // and 1 for subdomain 1.
    if (sd != nullptr && sd->index >= 0 && sd->index < nSolidSubdom) ++cells[static_cast<size_t>(sd->index)];
  }
  for (int32_t s = 0; s < nSolidSubdom; ++s)
    slv_printf("subdomain %ld: %ld control volumes\n", static_cast<long>(s), cells[static_cast<size_t>(s)]);
}

// Must run before release_old_mesh_data frees the solver arrays; TransferParamsField later carries
// the field to the new cells.
void memorize_old_field() {
  slv_printf("Calc_Ts_variation and MemorizeParamsField...");
  Calc_Ts_variation();
  MemorizeParamsField();
  log_ok();
}

int release_old_mesh_data() {
  slv_printf("Free memory...");
  free_subdom_substances();
  ReleaseScanTables();
  release_goal_scan();
  free_radiation_data();
  free_Ub_table();
  FreeSimpleInterpolator();
  free_SmallVolumeCV_arr();
  UbData.Free();
  clear_volume_id_maps();
  free_solver_arrays();
  // Stays set until the next step succeeds, when the main loop clears it. It is published at once
  // because other code reads the switches from the shared run state.
  Flag_ReMeshering = 1;
  publish_step_switches();
  m_mem_status(kModule, kMemStatusFreedLine);
  // Comes after the frees, so the structures return to memory once the old solver arrays are gone.
  take_back_structures();
  log_ok();
  return 1;
}

int read_geometry_again() {
  TerminalMessage(kMsgGeometryRead);
  slv_printf("GetGeometryFromSW...");
  if (!init_geometries(g_pProject, 1) || !sw_on_geometry_read()) return 0;
  log_ok();
  // log_cells_line only prints the global counters, so they have to be brought up to date first.
  tally_leaves(false);
  log_cells_line();
  slv_printf("Init geometries...");
  prepare_xsl_level();
  select_every_geometry(1);
  log_ok();
  return 1;
}

void unrefine_phase() {
  slv_printf("%s", kLogSeparator);
  slv_printf("Unrefinemnt.\n");
  TerminalMessage(kMsgUnrefinement);
  unrefinement();
  count_cells();
  log_cells_line();
}

void post_capture_phase() {
  slv_printf("\tPostCapture...\n");
  refunref::post_capture_step();
  count_cells();
  log_cells_line();
}

int irregular_refine_phase() {
  slv_printf("%s", kLogSeparator);
  slv_printf("Irregular bricks refinement.\n");
  TerminalMessage(kMsgIrregular);
  // On failure the run ends without the post-capture step. On success that step also covers the
  // leaves split by the flow refinement, which has no capture of its own.
  if (!refunref::refine_irregular_bricks()) {
    slv_printf("ERROR: %s(%d): an irregular brick could not be split\n", kModule, __LINE__);
    return 0;
  }
  post_capture_phase();
  return 1;
}

void flow_refine_phase(int32_t cell_budget) {
  slv_printf("%s", kLogSeparator);
  slv_printf("Flow Refinement.\n");
  TerminalMessage(kMsgFlowRefinement);
  // Zero or less means no limit; the default is -1. The test also protects the cast, which would
  // turn -1 into a budget of 4294967295.
  if (cell_budget > 0)
    flow_refinement_limited(static_cast<uint32_t>(cell_budget));
  else
    flow_refinement();
  count_cells();
  reset_refinement_indicators();
  log_cells_line();
}

int finish_new_mesh() {
  if (I_arr[i_slot::kThinWalls] == 0) conserve_geometry();
  count_cells();
  // Positions and mesh processing follow the renumbering, and its result replaces the total for
  // the rest of the adaptation.
  TotalCellCount = renumber_bricks();
  calc_brick_positions();
  // Three outcomes are told apart: processed, terminated (which also notifies the terminal), and
  // any other value, which is logged as an error.
  const int processed = process_mesh(I_arr[i_slot::kThinWalls]);
  if (processed == kMeshTerminated) {
    slv_printf("%s(%d): Mesh generation was terminated.\n", kModule, kProcessTerminatedLine);
    Terminal.NotifyFlag(kFlagMeshTerminated, 1);
    return 0;
  }
  // Any other failure of the processing leaves no usable mesh either.
  if (processed != kMeshProcessed) {
    slv_printf("ERROR: %s(%d): the new mesh could not be processed\n", kModule, __LINE__);
    return 0;
  }
  if (!make_Cells_Total()) return 0;
  if (SolidOnlyRun != 0) nFCV = 0;
  log_refined_cells();
  return 1;
}

int rebuild_rings() {
  // Without a fluid/fluid interface no rings are constructed, but the ring parameters are still
  // allocated.
  if (FluidFluidInterface == 0) return alloc_ring_parameters(1);
  if (!construct_rings_logged("WARNING! Can't resolve fluid/fluid interface No fluid/fluid faces.\n"))
    return fail_rings();
  return alloc_ring_parameters(1);
}

int construct_rings_logged(const char* no_faces_line) {
  int32_t pair[2] = {0, 0};
  const int code = construct_rings(pair);
  if (code == -1 || code == -2) slv_printf("%s", no_faces_line);
  if (code == 0)
    slv_printf("WARNING! Can't construct rings on fluid/fluid interface between subdomains %d and %d.\n", pair[0],
               pair[1]);
  // The raw code cannot serve as a truth value, since -1 and -2 are failures but not zero. Only 1
  // counts as success; 0 names the subdomain pair, and any other code fails without a line in the
  // log.
  return code == 1 ? 1 : 0;
}

int number_new_cells() {
  // Set before the numbering, from the new mesh's fluid cell count; a solid-only run keeps it at
  // 0.
  nFCV = SolidOnlyRun != 0 ? 0 : nCV_fluid;
  if (!numerate_fluid_cvs()) return 0;
  if (SolidOnlyRun != 0) return 1;
  if (!build_fluid_subdomains()) return 0;
  if (SolidOnlyRun != 0) return 1;
  return CollectRotatingRegions() && rebuild_rings();
}

int transfer_to_new_cells() {
  SwapArrays2(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
  make_Face_fs_fw();
  // The old substances were freed with the old mesh, so the new subdomains get theirs before the
  // field is transferred.
  if (!AssignSubdomainSubstances(g_pProject)) return 0;
  TransferParamsField();
  // The new mesh is captured: the geometries' triangles are no longer needed.
  GeometrySet.Free();
  // The steps read no cut cell's structure.
  SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
  if (g_pProjectData != nullptr) g_pProjectData->BuildMaterialDirections();
  condens_model_init(1);
  if (SolidOnlyRun == 0 && !EstimateVelocityScaleAfterAdaptation()) return 0;
  if (SolidOnlyRun != 0) nFCV = 0;
  if (CHTRun != 0) {
    // The solid list is made for the new mesh's solid cells.
    nSCV = nCV_solid;
    slv_printf("Numerate solid cv's:");
    if (!numerate_solid_cvs()) return 0;
    slv_printf(" %ld control volumes\n", static_cast<long>(nSCV));
    log_ok();
  }
  make_Face_sw_ss();
  make_SmallVolumeCV_arr();
  select_memory_scheme();
  if (RadiationRun != 0) make_RefFacesData_Rad();
  new_mesh_identities();
  return 1;
}

// The order is binding: the first call opens the geometry database, the second saves and releases
// it, and the third closes the refinement record only when both succeeded.
int collect_conditions_on_new_mesh() { return collect_features() && collect_boundary_conditions() && report_new_mesh(); }

int change_mesh_and_transfer() {
  memorize_old_field();
  if (!release_old_mesh_data() || !read_geometry_again()) return 0;
  unrefine_phase();
  post_capture_phase();
  flow_refine_phase(RefinementCellBudget);
  // Returning early is enough here, as adapt_mesh resets the terminal's busy state for either
  // result.
  if (!irregular_refine_phase()) return 0;
  return finish_new_mesh() && number_new_cells() && transfer_to_new_cells() && collect_conditions_on_new_mesh() &&
         finish_adaptation();
}
