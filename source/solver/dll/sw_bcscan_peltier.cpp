// Peltier devices: the heat that the cold side takes through the faces of
// the device's boundary condition and the temperature of its hot side on
// the faces of its surface source give the cold-side temperature of the
// condition and the heat that the source releases.
#include <algorithm>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/dll/c_ProjectStructFunc.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_bcscan";
constexpr int32_t kParamCurrent = 1109, kParamColdTemperature = 401, kParamHeat = 504;
enum { kHotTemperatureSum = 0, kHeatSum = 1, kAreaSum = 2 };

template <class Record>
Record* named(RecordArray<Record>& records, const std::wstring& name) {
  for (int32_t i = 0; i < records.count; ++i)
    if (records[i].name == name) return &records[i];
  return nullptr;
}

// Links the partners of the device's name; false when it has no condition.
bool link_partners(CPeltierDevice* device) {
  ProjectData& data = *g_pProjectData;
  if (device->condition == nullptr) device->condition = named(data.boundaryConditions, device->name);
  if (device->condition == nullptr) {
    slv_printf("Error %s(%d): cannot find boundary condition\n", kModule, __LINE__);
    return false;
  }
  if (device->source == nullptr) device->source = named(data.surfaceSources, device->name);
  if (device->source == nullptr) {
    slv_printf("Error %s(%d): cannot find source\n", kModule, __LINE__);
    return true;
  }
  std::fill(device->sums, device->sums + 3, 0.0);
  return true;
}

// The first value of the face's row in a flux array, 0 when it has none.
double first_flux(const FACE_W* face, const SFaceList& list, EFlowUArray which, const double* values, int32_t stride) {
  if (list.fid_map == nullptr || values == nullptr || face->fid < 0 || face->fid >= nFw_total) return 0.0;
  const int64_t at = static_cast<int64_t>(list.fid_map[face->fid]) * stride;
  return at >= 0 && at < FlowU_count[which] ? values[at] : 0.0;
}

void add_condition_face(std::vector<CPeltierDevice*>& devices, const FACE_W* face, const CBoundaryCondition* bc) {
  for (CPeltierDevice* d : devices)
    if (d->condition == bc) {
      const double heat = first_flux(face, Face_srw, FLOWU_SRW, FlowU_srw, FlowU_srw_stride) -
                          first_flux(face, Face_frw, FLOWU_FRW, FlowU_frw, FlowU_stride);
      d->sums[kHeatSum] += heat * face->area;
      return;
    }
}

void add_source_faces(std::vector<CPeltierDevice*>& devices, const FACE_W* face, const SFaceConditionList& list) {
  for (int32_t k = 0; k < list.count; ++k) {
    const CFeatureParams* feature = list.entries[k].feature;
    if (feature == nullptr || feature->kind != RK_SOURCE) continue;
    for (CPeltierDevice* d : devices)
      if (d->source == feature) {
        double T = 0.0;
        UbData.GetWallT(face, 0, &T);
        d->sums[kAreaSum] += face->area;
        d->sums[kHotTemperatureSum] += T * face->area;
      }
  }
}

void set_value(CFeatureParams* record, int32_t id, double value) {
  CDependency* dependency = nullptr;
  if (record != nullptr && record->GetParam(id, &dependency)) dependency->constant = value;
}

// The cold-side temperature Tc = (Q + du + K Th) / (S I + K) and the heat of
// the hot side S I Th + du - K (Th - Tc): what the cold side takes plus the
// electric power, so that the device keeps its energy balance.
void apply_device(CPeltierDevice* d) {
  const SPeltierConstants& c = d->constants;
  if (d->sums[kAreaSum] == 0.0) return;
  const double Th = d->sums[kHotTemperatureSum] / d->sums[kAreaSum];
  CDependency* current = nullptr;
  const double zeros[8] = {};
  const double I = d->GetParam(kParamCurrent, &current) ? current->Evaluate(zeros) : 0.0;
  const double L = c.lastTableValue;
  const double Q = d->sums[kHeatSum] = std::clamp(d->sums[kHeatSum], -L, L);
  const double dv = I * c.seebeck + c.conductance;
  const double du = 0.5 * I * I * c.resistance;
  if (dv == 0.0) return;
  const double Tc = Th - (I * Th * c.seebeck - du - Q) / dv;
  set_value(d->condition, kParamColdTemperature, Tc);
  set_value(d->source, kParamHeat, c.seebeck * I * Th + du - c.conductance * (Th - Tc));
}

}  // namespace

int PlacePeltierDevices() {
  RecordArray<CPeltierDevice>& list = g_pProjectData->peltierDevices;
  std::vector<CPeltierDevice*> devices;
  for (int32_t i = 0; i < list.count; ++i)
    if (link_partners(&list[i])) devices.push_back(&list[i]);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W* face = &Fw_total[f];
    const SFaceConditionList* conditions = g_pProjectData->faceConditions.Find(face->fid);
    if (conditions == nullptr) continue;
    const double* d = nullptr;
    if (const CBoundaryCondition* bc = face_first_condition(face, &d))
      add_condition_face(devices, face, bc);
    else
      add_source_faces(devices, face, *conditions);
  }
  for (CPeltierDevice* device : devices)
    if (device->source != nullptr) apply_device(device);
  return 1;
}
