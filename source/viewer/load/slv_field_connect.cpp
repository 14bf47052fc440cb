// The field lent by a running solver or by another copy of this library
// (FLD_FROM_SOLVER): taking it over, refreshing its small blocks, dropping
// it, and handing this instance's field out in the same record.
#include <cstring>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/fld_from_solver.h"
#include "common/services/c_solver_log.h"
#include "common/services/v_model_constants.h"
#include "common/settings/run_slots.h"
#include "platform/export.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/w_input2.h"
#include "viewer/load/w_main.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_paramslist.h"
#include "viewer/pictures/force_table.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

constexpr const char* kSource = "source/viewer/slv_field_connect";

// The name the solver gives its field, kept for its preview pictures.
uint8_t SolverPath[LOAD_PATH_BYTES];

void keep_solver_path(const void* path) {
  std::memset(SolverPath, 0, sizeof SolverPath);
  uint8_t held[LOAD_PATH_BYTES];
  std::memcpy(held, LoadPath, sizeof held);
  if (path != nullptr && store_load_path(path)) std::memcpy(SolverPath, LoadPath, sizeof SolverPath);
  std::memcpy(LoadPath, held, sizeof held);
  // The pseudo file name also names the section the preview pictures go to.
  SolverPreviewSection.clear();
  if (path == nullptr) return;
  if (v_int_arr[106] == 1) {
    for (const auto* c = static_cast<const char16_t*>(path); *c != 0 && SolverPreviewSection.size() < 4096; ++c)
      SolverPreviewSection.push_back(*c);
  } else {
    for (const auto* c = static_cast<const char*>(path); *c != 0 && SolverPreviewSection.size() < 4096; ++c)
      SolverPreviewSection.push_back(static_cast<unsigned char>(*c));
  }
}

void take_statistics(const FLD_FROM_SOLVER* record) {
  CellStatistics.NC_Total = record->nc_total;
  CellStatistics.NC_Part = record->nc_part;
  CellStatistics.NC_Ingas = record->nc_ingas;
  CellStatistics.NC_Inbod = record->nc_inbod;
  CellStatistics.NC_Unres = record->nc_unres;
  CellStatistics.NC_Flow = record->nc_flow;
  v_int_arr[85] = record->nc_flow;
}

// What the header reader derives from the settings of a file.
void derive_header_values() {
  init_model_constants(a_arr);
  if (a_arr[99] == 0.0) a_arr[99] = 1.0;
  FieldTimeAxisLabel = stored_int32(a_arr[a_slot::kTransientFlag]) != 0 ? "Time" : "Conv. F.";
  select_real_air_mode();
  bind_species_count();
}

}  // namespace

QV_EXPORT void free_mem_2();

// 1 when the field of the record was taken over, 0 when the record is not
// one of this build or lacks its base mesh: the field held before is then
// released and nothing is borrowed.
QV_EXPORT int32_t LoadFldFromSolver(const void* path, FLD_FROM_SOLVER* record) {
  try {
    release_field();
    if (!fld_record_check(record)) {
      slv_printf("ERROR: %s(%d): the field record handed over is not valid\n", kSource, __LINE__);
      return 0;
    }
    create_field_depository();
    fld_record_take(record);
    FieldBorrowed = true;
    // The record lends no grid lines; the cells' geometry needs the
    // instance's own, made from the lent planes.
    xsl.level = MaxLevel;
    if (xsl.BuildLines() != 1) {
      release_field();
      return 0;
    }
    compute_mesh_tolerances();
    FlowFileType = 2;
    FieldRadiation = record->radiation;
    take_statistics(record);
    TakeForceDistribution(record->force_totals, record->layer_forces, record->flow_areas);
    derive_header_values();
    apply_load_defaults();
    settings_to_viewer_state();
    derive_view_data();
    viewer_state_to_settings();
    // After the defaults, which would clear the origin marker again.
    v_int_arr[100] = 1;
    v_int_arr[118] = 1;
    keep_solver_path(path);
    if (InitParamsList(0) != 1) {
      free_mem_2();
      return 0;
    }
    return 1;
  } catch (...) {
    release_field();
    slv_printf("Error in LoadFldFromSolver() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

// Copies the small blocks of the update; 0 when no lent field is held or
// the record is not one of this build.
QV_EXPORT int32_t UpdateSolverData(SOLVER_DATA_UPDATE* update) {
  if (!FieldBorrowed || update == nullptr || update->size != sizeof *update ||
      update->version != FLD_FROM_SOLVER_VERSION) {
    slv_printf("ERROR: %s(%d): no valid field update for this instance\n", kSource, __LINE__);
    return 0;
  }
  if (update->a_arr != nullptr) std::memcpy(a_arr, update->a_arr, sizeof a_arr);
  if (update->I_arr != nullptr) std::memcpy(I_arr, update->I_arr, sizeof I_arr);
  RunState.time = update->run_time;
  std::memcpy(FieldMeshUuid, update->mesh_uuid, 16);
  std::memcpy(FieldResultsUuid, update->results_uuid, 16);
  if (VisParams != nullptr) VisParams->ForgetRanges();
  return 1;
}

// Drops a lent field: the kind goes to -1, a_arr to zero, and every
// borrowed pointer is forgotten; the lender's arrays are never touched. A
// field loaded from a file is not this call's to release.
QV_EXPORT void free_mem_2() {
  try {
    if (FieldBorrowed) release_field();
  } catch (...) {
    slv_printf("Error in free_mem_2() %s(%d)\n", kSource, __LINE__);
  }
}

// Fills the caller's record with this instance's field; the addresses point
// into this instance and stay valid until its next load or FreeMemory.
QV_EXPORT FLD_FROM_SOLVER* GetFldFromViewer(FLD_FROM_SOLVER* record) {
  if (record == nullptr) return nullptr;
  fld_record_fill(record);
  record->kind = FlowFileType;
  record->radiation = FieldRadiation;
  record->nc_total = CellStatistics.NC_Total;
  record->nc_part = CellStatistics.NC_Part;
  record->nc_ingas = CellStatistics.NC_Ingas;
  record->nc_inbod = CellStatistics.NC_Inbod;
  record->nc_unres = CellStatistics.NC_Unres;
  record->nc_flow = CellStatistics.NC_Flow;
  return record;
}

namespace {

// The special parameters whose ranges are computed ahead, over the field
// and in the cell of the first fluid wall face: the first six of the set's
// special parameters (the temperatures and the velocities).
constexpr ESpecialParam kWarmedSpecials[6] = {SP_FLUID_TEMPERATURE, SP_SOLID_TEMPERATURE, SP_VELOCITY,
                                              SP_VX,                SP_VY,                SP_VZ};

// Computes once, before the solver's pictures ask, the ranges of the
// warmed special parameters; only for a field with fluid and wall faces.
void warm_special_ranges() {
  if (I_arr[i_slot::kSolidOnly] != 0 || Face_fw.count == 0 || Face_fw.faces == nullptr || VisParams == nullptr) return;
  const FACE_W* first = Face_fw.faces[0];
  const CV* cv = first != nullptr ? (first->r_cv != nullptr && !first->r_cv->is_solid() ? first->r_cv : first->l_cv)
                                  : nullptr;
  for (ESpecialParam which : kWarmedSpecials) {
    CVisualizationParameter* p = VisParams->Special(which);
    if (p == nullptr) continue;
    double lo = 0.0, hi = 0.0;
    p->GetRange(&lo, &hi);
    if (cv != nullptr) p->GetCVRange(cv, &lo, &hi);
  }
}

}  // namespace

// Makes the interpolator caches of the field held present (from the
// depository or built now) and computes the ranges of the special
// parameters ahead. The caller's pointer gets this instance's data object,
// the control-volume neighbourhood of the caches. 1 when the caches the
// field calls for are present.
QV_EXPORT int32_t create_params_val_and_cv_intrp(void** parameters) {
  static SPostprocessorData data{sizeof data, FLD_FROM_SOLVER_VERSION, cv_interp_neighbour_numbers};
  try {
    if (parameters != nullptr) *parameters = nullptr;
    if (FlowFileType < 2 || request_field_interpolators() != 1) return 0;
    warm_special_ranges();
    if (parameters != nullptr) *parameters = &data;
    return 1;
  } catch (...) {
    slv_printf("Error in create_params_val_and_cv_intrp() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}
