// Initial conditions given on bodies: the cells they cover and the initial
// state of those cells. With several fluid subdomains an initial condition
// of a whole body applies to one subdomain only: the one that holds most
// of the body's volume.
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_solid_materials.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"

namespace {

constexpr int32_t kInitialDataMessage = 7;

int32_t cell_count() { return nCV_fluid + nCV_solid; }

// The entry of `body` in a cell's list, or null.
double* entry_of(VOLUME_ID* record, int32_t body) {
  for (int32_t e = 0; record != nullptr && e < record->count; ++e)
    if (record->body_id[e] == body) return &record->v[e];
  return nullptr;
}

// Appends (body, volume) to a cell's list, growing its arrays by one.
bool add_entry(VOLUME_ID** slot, int32_t body, double volume) {
  if (*slot == nullptr)
    *slot = static_cast<VOLUME_ID*>(m_calloc(1, sizeof(VOLUME_ID), mem__sw_bcscan__pVolID_vid_pFCV_cvid));
  VOLUME_ID* r = *slot;
  if (r == nullptr) return false;
  const uint32_t n = static_cast<uint32_t>(r->count) + 1;
  auto* ids = static_cast<int32_t*>(m_realloc(r->body_id, n * sizeof(int32_t), mem__sw_bcscan__pVolID_body_id));
  if (ids == nullptr) return false;
  r->body_id = ids;
  auto* values = static_cast<double*>(m_realloc(r->v, n * sizeof(double), mem__sw_bcscan__pVolID_v));
  if (values == nullptr) return false;
  r->v = values;
  r->body_id[r->count] = body;
  r->v[r->count] = volume;
  ++r->count;
  return true;
}

int32_t subdomain_index(const CV* cv) { return cv->subdomain != nullptr ? cv->subdomain->index : -1; }

// The fluid subdomain holding most of the body's volume (a later one wins a
// tie); -1 when the body lies in no fluid cell.
int32_t subdomain_of_body(VOLUME_ID* const* records, int32_t body) {
  std::vector<double> volume(static_cast<size_t>(nSubdom), 0.0);
  for (int32_t c = 0; c < nFCV; ++c) {
    const int32_t s = subdomain_index(pFCV[c]);
    const double* v = entry_of(records[pFCV[c]->number], body);
    if (v != nullptr && s >= 0 && s < nSubdom) volume[static_cast<size_t>(s)] += *v;
  }
  int32_t best = 0;
  for (int32_t s = 1; s < nSubdom; ++s)
    if (volume[static_cast<size_t>(s)] >= volume[static_cast<size_t>(best)]) best = s;
  return volume[static_cast<size_t>(best)] > 0.0 ? best : -1;
}

// The body's condition covers the whole of subdomain `chosen` and nothing
// outside it.
bool restrict_body(VOLUME_ID** records, int32_t body, int32_t chosen) {
  for (int32_t c = 0; c < nFCV; ++c) {
    CV* cv = pFCV[c];
    double* v = entry_of(records[cv->number], body);
    if (subdomain_index(cv) != chosen) {
      if (v != nullptr) *v = 0.0;
    } else if (v == nullptr && !add_entry(&records[cv->number], body, cv->get_volume())) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool restrict_to_one_subdomain(CVolumeIdMap* map) {
  const int32_t n = cell_count();
  VOLUME_ID** records = map->ToVolumeArray(n);
  if (records == nullptr) return map->VolumeCount() == 0;
  bool ok = true;
  for (int32_t b = 0; b < InitialConditionBodies.count && ok; ++b) {
    if (InitialConditionBodies[b].value == 0) continue;
    const int32_t chosen = subdomain_of_body(records, b);
    if (chosen >= 0) ok = restrict_body(records, b, chosen);
  }
  if (ok) ok = map->Build(records, n, false);
  free_VOLUME_ID_array(records, n);
  return ok;
}

int ApplyVolumeInitialData(CV* cv) {
  const int32_t* ids = nullptr;
  const double* values = nullptr;
  if (g_pProjectData->initialConditionMap.GetCellRange(cv->number, &ids, &values, nullptr, false) == 0) return 1;
  set_cell_initial_state(cv, CompressibleRun == 0 && !cv->is_solid());
  return 1;
}

int CollectVolumeInitialData(IGeometryDB** db) {
  if (DetachedRun || InitialConditionBodies.count == 0) return 1;
  slv_printf("Collect volumetric initial data ...");
  TerminalMessage(kInitialDataMessage);
  if (CurrentIteration != 0) return 1;
  CVolumeIdMap& map = g_pProjectData->initialConditionMap;
  // Without the map the cells keep the project's default initial state.
  if (!MapBodiesToCells(db, InitialConditionBodies.items.get(), InitialConditionBodies.count,
                        kVolumeFeatureStatusMask, &map, false) ||
      (nSubdom > 1 && !restrict_to_one_subdomain(&map))) {
    slv_printf("failure.\n");
    return 1;
  }
  slv_printf("Ok\n");
  if (I_arr[i_slot::kSolidOnly] != 0) return 1;
  for (int32_t c = 0; c < cell_count() && CV_arr != nullptr; ++c)
    if (!CV_arr[c]->is_solid() || CHTRun != 0) ApplyVolumeInitialData(CV_arr[c]);
  return 1;
}
