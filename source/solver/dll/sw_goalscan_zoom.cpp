// Conditions taken from another calculation's results: the faces and
// domain sides they hold, and the state each such face takes from the
// other field (see sw_goalscan.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"
#include "solver/dll/sw_goalscan.h"
#include "viewer/fieldviewer_api.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_goalscan";

// Keys of the results library's flow parameters and entries of its run
// settings that the conditions read.
constexpr int32_t kFparPressure = 0, kFparTemperature = 74;
// The values a face's entry holds behind the state: its code, the
// boundary-layer answer and the layer's seven values.
constexpr int32_t kEntryTail = 9;
// Room for the most values the library hands for a point.
constexpr int32_t kFieldValues = 32;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

template <class Function>
Function entry(const StartViewerDll& binding, const char* name) {
  return reinterpret_cast<Function>(binding.Entry(name));
}

// The results file of a condition must be there and readable before a
// binding of the library is spent on it.
bool results_file_usable(const std::wstring& file) {
  const std::string path = qv::to_utf8(file);
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    slv_printf("Error %s(%d), file %s doesn't exist\n", kModule, __LINE__, path.c_str());
    return false;
  }
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    slv_printf("Error %s(%d), file %s doesn't have read permission\n", kModule, __LINE__, path.c_str());
    return false;
  }
  std::fclose(stream);
  return true;
}

// Each condition's own binding of the results library with the field of
// its results file, made the first time one of its faces asks for it.
class CZoomFields {
 public:
  explicit CZoomFields(int32_t count) : m_fields(static_cast<size_t>(count)) {}
  CZoomFields(const CZoomFields&) = delete;
  CZoomFields& operator=(const CZoomFields&) = delete;
  ~CZoomFields() { Release(); }

  // The binding holding condition k's field; null after the message when
  // the file is missing or unreadable, the library cannot be bound or the
  // field cannot be loaded even with the other conditions' fields freed.
  const StartViewerDll* Field(int32_t k, const std::wstring& file) {
    SField& f = m_fields[static_cast<size_t>(k)];
    if (f.loaded) return f.binding.get();
    if (f.binding == nullptr) {
      if (!results_file_usable(file)) return nullptr;
      f.binding = std::make_unique<StartViewerDll>(g_pProject);
    }
    if (f.binding->m_bState != 1) {
      f.binding->ReportError(kModule, __LINE__);
      return nullptr;
    }
    if (!Load(f, file)) {
      FreeFieldsBut(k);
      if (!Load(f, file)) {
        slv_printf("Error %s(%d), cannot load flowfield data\n", kModule, __LINE__);
        return nullptr;
      }
    }
    return f.binding.get();
  }

  // Frees every loaded field, then every binding with its library copy.
  void Release() {
    FreeFieldsBut(-1);
    m_fields.clear();
  }

 private:
  struct SField {
    std::unique_ptr<StartViewerDll> binding;
    bool loaded = false;
  };
  static bool Load(SField& f, const std::wstring& file) {
    const std::u16string path = qv::to_utf16(file);
    f.loaded = entry<PFN_LoadFlowField>(*f.binding, "LoadFlowField")(path.c_str()) != 0;
    return f.loaded;
  }
  void FreeFieldsBut(int32_t keep) {
    for (size_t k = 0; k < m_fields.size(); ++k) {
      SField& f = m_fields[k];
      if (static_cast<int32_t>(k) == keep || !f.loaded) continue;
      entry<PFN_FreeMemory>(*f.binding, "FreeMemory")();
      f.loaded = false;
    }
  }
  std::vector<SField> m_fields;
};

// Each side face of the domain takes the last condition that holds its
// side.
void assign_domain_sides() {
  RecordArray<CZoomCondition>& conditions = g_pProjectData->zoomConditions;
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W& face = Fw_total[f];
    if (!face.is_side_of_cv0() && !face.is_side_of_cv1()) continue;
    const int side = face.get_brick_side();
    int32_t chosen = -1;
    for (int32_t k = 0; k < conditions.count; ++k)
      if (conditions[k].index >= 0 && side >= 0 && ((conditions[k].slot22Value >> side) & 1) != 0) chosen = k;
    if (chosen < 0) continue;
    double data[6];
    std::copy_n(face.crd, 3, data);
    std::copy_n(face.normal, 3, data + 3);
    AssignFaceCondition(&face, kScanZoomConditions, chosen, true, data, &conditions[chosen], 1.0);
  }
}

int32_t position_of(const CFeatureParams* record) {
  RecordArray<CZoomCondition>& conditions = g_pProjectData->zoomConditions;
  for (int32_t k = 0; k < conditions.count; ++k)
    if (&conditions[k] == record) return k;
  return -1;
}

// A face between a fluid and a conducting solid takes the solid's
// temperature of the other field there, or -1 where that field has none.
void take_wall_temperature(const FACE_W& face, const StartViewerDll& field, double* values) {
  const double* a = entry<PFN_get_a_arr>(field, "get_a_arr")();
  double T = 0.0;
  const bool conducting = a != nullptr && static_cast<int32_t>(a[a_slot::kHeatConduction]) != 0;
  values[0] = conducting && entry<PFN_Evaluate_Us>(field, "Evaluate_Us")(face.crd, &T) != 0 ? T : -1.0;
}

// A face of the flow takes the other field's state in the cell behind it
// with the pressure and temperature at the face, as the condition's kind
// makes it, then the boundary layer there. False when the other field does
// not hold the cell.
bool take_flow_state(const FACE_W& face, const CZoomCondition& zoom, const StartViewerDll& field, double* values) {
  const CV* cell = face.r_cv;
  const SUBDOMAIN* sd = cell->subdomain;
  const int32_t n = sd->state_size;
  double centre[3];
  cell->get_center(centre);
  double V[kFieldValues] = {};
  const CV* located = nullptr;
  if (entry<PFN_Evaluate_U>(field, "Evaluate_U")(centre, V, &located) == 0) return false;
  const auto fpar = entry<PFN_Evaluate_fpar>(field, "Evaluate_fpar");
  const double p = fpar(V, face.crd, located, kFparPressure);
  const double T = fpar(V, face.crd, located, kFparTemperature);
  V[0] = CompressibleRun != 0 ? calc_E_comp(p, V[4], V + sd->first_species, nullptr) : p;
  if (sd->slot_energy > 0 && sd->slot_energy < n) V[sd->slot_energy] = T * V[4];
  values[n] = zoom_face_state(zoom.slot25Value, V, n, face.normal, cell, values);
  BL_PARAMS layer{};
  values[n + 1] = entry<PFN_Evaluate_BL>(field, "Evaluate_BL")(face.crd, &layer);
  std::copy_n(layer.b, 7, values + n + 2);
  return true;
}

// The faces of each condition that its field does not hold are named
// once more at the end: such faces would take no condition, so the
// calculation does not go on with them. 0 when there are any.
int report_faces_outside(const std::vector<int32_t>& outside) {
  RecordArray<CZoomCondition>& conditions = g_pProjectData->zoomConditions;
  int result = 1;
  for (size_t k = 0; k < outside.size(); ++k) {
    if (outside[k] == 0) continue;
    const CZoomCondition& zoom = conditions[static_cast<int32_t>(k)];
    slv_printf("Error %s(%d), %d faces of the condition '%s' lie outside the results of %s\n", kModule, __LINE__,
               outside[k], qv::to_utf8(zoom.name).c_str(), qv::to_utf8(zoom.resultsFile).c_str());
    result = 0;
  }
  return result;
}

// Every face holding a condition takes its values; 0 when a condition's
// field cannot be had or does not hold all of its faces.
int fill_zoom_faces(CZoomFields* fields) {
  RecordArray<CZoomCondition>& conditions = g_pProjectData->zoomConditions;
  std::vector<int32_t> outside(static_cast<size_t>(conditions.count), 0);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& face = Fw_total[f];
    const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face.fid);
    const int32_t k = first_condition_entry(list, RK_ZOOM);
    if (k < 0) continue;
    const int32_t position = position_of(list->entries[k].feature);
    double* values = list->Values(k);
    if (position < 0 || values == nullptr) continue;
    const CZoomCondition& zoom = conditions[position];
    const StartViewerDll* field = fields->Field(position, zoom.resultsFile);
    if (field == nullptr) return 0;
    if (face.is_subdom_interface() || face.is_side_of_cv1()) {
      take_wall_temperature(face, *field, values);
      continue;
    }
    const CV* cell = face.r_cv;
    if (!cv_valid(cell) || cell->subdomain == nullptr || cell->subdomain->state_size > kFieldValues ||
        list->entries[k].valueCount < cell->subdomain->state_size + kEntryTail)
      continue;
    if (take_flow_state(face, zoom, *field, values)) continue;
    slv_printf("Error %s(%d), cannot interpolate results\n", qv::to_utf8(zoom.resultsFile).c_str(), __LINE__);
    ++outside[static_cast<size_t>(position)];
  }
  return report_faces_outside(outside);
}

}  // namespace

int32_t zoom_face_state(int32_t kind, const double* V, int32_t n, const double normal[3], const CV* cell,
                        double* out) {
  const double rho = V[4];
  const double* m = V + 1;
  const bool inflow = dot3(m, normal) > 0.0;
  const bool compressible = CompressibleRun != 0;
  const double dynamic = rho > 0.0 ? dot3(m, m) / (2.0 * rho) : 0.0;
  const double* species = V + cell->subdomain->first_species;
  std::copy_n(V, n, out);
  // Only the values `first` to `last` of the state.
  const auto only = [&](int32_t first, int32_t last) {
    std::fill_n(out, n, 0.0);
    std::copy(V + first, V + std::min(last + 1, n), out + first);
  };
  switch (kind) {
    case 0: return 111;
    case 1:
    case 2:
      if (compressible) {
        if (!inflow) only(1, 4);
        return kind == 1 ? 3 : 30;
      }
      if (inflow) out[0] = 0.0;
      else only(1, 3);
      return 3;
    case 3:
      if (compressible) {
        if (inflow) return 111;
        out[0] = calc_P_comp(V[0], rho, species, nullptr);
        return 4;
      }
      if (inflow) out[0] += dynamic;
      return 4;
    case 4: {
      if (!compressible) {
        if (!inflow) out[0] += dynamic;
        return 4;
      }
      const double p = calc_P_comp(V[0], rho, species, nullptr);
      const double c = calc_Csound_comp(V[0], rho, species, nullptr);
      const double M = rho > 0.0 && c > 0.0 ? std::sqrt(dot3(m, m)) / rho / c : 0.0;
      const double R = isentropic_p0_ratio(cell, M, rho, species);
      if (inflow) {
        if (R != 0.0) out[0] = calc_E_comp(p / R, rho, species, nullptr);
        return 111;
      }
      out[0] = R != 0.0 ? p / R : p;
      return 4;
    }
    default: return 0;
  }
}

int CollectOBRZoomingBCs(IGeometryDB* db) {
  if (g_pProjectData == nullptr || g_pProjectData->zoomConditions.count == 0) return 1;
  slv_printf("Collect CollectOBRZoomingBCs...");
  if (ZoomConditionSurfaces.count > 0 && !ScanFaceFeatures(db, kScanZoomConditions)) return 0;
  assign_domain_sides();
  CZoomFields fields(g_pProjectData->zoomConditions.count);
  if (!fill_zoom_faces(&fields)) return 0;
  fields.Release();
  slv_printf("OK\n");
  return 1;
}
