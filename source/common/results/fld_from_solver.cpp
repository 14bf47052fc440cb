// The lending and borrowing of a field (see fld_from_solver.h).
#include "common/results/fld_from_solver.h"

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"

namespace {

// The w-face kind lists in the record's order.
SFaceList* const kFaceLists[7] = {&Face_fs, &Face_fw, &Face_sw, &Face_ss, &Face_fo, &Face_frw, &Face_srw};

// Every record field that mirrors one item of the mesh-module state, paired
// with that item: filling copies item to field, taking field to item, and
// dropping clears the item. One list keeps the three directions in step.
template <class Visit>
void each_mesh_item(FLD_FROM_SOLVER* record, Visit visit) {
  for (int a = 0; a < 3; ++a) {
    visit(record->n[a], nBase[a]);
    visit(record->planes[a], BasePlanes[a]);
    visit(record->periodic[a], Periodic[a]);
  }
  visit(record->max_level, MaxLevel);
  visit(record->base_bricks, BaseBricks);
  visit(record->n_cells, nCells);
  visit(record->cells, Cells);
  visit(record->cv_arr, CV_arr);
  visit(record->n_cv_fluid, nCV_fluid);
  visit(record->n_cv_solid, nCV_solid);
  visit(record->n_cv, nCV);
  visit(record->n_cv_s, nCV_s);
  visit(record->fw_total, Fw_total);
  visit(record->n_fw_total, nFw_total);
  for (int k = 0; k < 7; ++k) visit(record->fw_lists[k], *kFaceLists[k]);
  for (int k = 0; k < FW_TABLE_SIZE; ++k) visit(record->fw_table[k], Fw_table[k]);
  visit(record->fw_wtype, fw_WType);
  visit(record->subdomains, Subdom);
  visit(record->n_subdomains, nSubdom);
}

}  // namespace

void fld_record_fill(FLD_FROM_SOLVER* record) {
  *record = FLD_FROM_SOLVER{};
  record->size = sizeof *record;
  record->version = FLD_FROM_SOLVER_VERSION;
  each_mesh_item(record, [](auto& field, auto& item) { field = item; });
  record->a_arr = a_arr;
  record->I_arr = I_arr;
  record->run_time = RunState.time;
  record->radiation = RunState.radiation;
  record->relative_pressure = RelativePressure;
  if (SectionHistory.flow_centres != nullptr && SectionHistory.flow_areas != nullptr) {
    record->force_totals = SectionHistory.totals;
    record->layer_forces = SectionHistory.flow_centres;
    record->flow_areas = SectionHistory.flow_areas;
  }
}

bool fld_record_check(const FLD_FROM_SOLVER* record) {
  if (record == nullptr || record->size != sizeof *record || record->version != FLD_FROM_SOLVER_VERSION)
    return false;
  for (int a = 0; a < 3; ++a)
    if (record->n[a] <= 0 || record->planes[a] == nullptr) return false;
  if (record->a_arr == nullptr || record->I_arr == nullptr || record->base_bricks == nullptr) return false;
  if (record->n_cells < 0 || (record->n_cells > 0 && record->cells == nullptr)) return false;
  if (record->n_cv_fluid < 0 || record->n_cv_solid < 0) return false;
  if (record->n_cv_fluid + record->n_cv_solid > 0 && record->cv_arr == nullptr) return false;
  if (record->n_fw_total < 0 || (record->n_fw_total > 0 && record->fw_total == nullptr)) return false;
  for (const SFaceList& list : record->fw_lists)
    if (list.count < 0 || list.count > record->n_fw_total || (list.count > 0 && list.faces == nullptr)) return false;
  return record->n_subdomains >= 0 && (record->n_subdomains == 0 || record->subdomains != nullptr);
}

void fld_record_take(const FLD_FROM_SOLVER* record) {
  FLD_FROM_SOLVER taken = *record;
  each_mesh_item(&taken, [](auto& field, auto& item) { item = field; });
  if (record->a_arr != a_arr) std::memcpy(a_arr, record->a_arr, sizeof a_arr);
  if (record->I_arr != I_arr) std::memcpy(I_arr, record->I_arr, sizeof I_arr);
  RunState.time = record->run_time;
  RunState.radiation = record->radiation;
  // Pressures stored relative to the regions' reference pressures read
  // back absolute in the taker as in the producer.
  RelativePressure = record->relative_pressure != 0 ? 1 : 0;
}

void fld_record_drop() {
  FLD_FROM_SOLVER unused{};
  each_mesh_item(&unused, [](auto&, auto& item) { item = {}; });
}
