// Internal fans (fans of type 2) and heat exchangers (slot-371 items): the
// mean state that leaves the fluid through a device's inlet condition is
// imposed on its outlet condition, with the flow rate that the device's
// curve gives for the pressure difference between the two sides, relaxed
// from call to call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_condens_model.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_main.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_bcscan";
constexpr int32_t kKindOutlet = 0, kKindInlet = 100;
constexpr int8_t kFluxOpeningCode = 3;
constexpr int32_t kParamTemperature = 1, kParamEpsilon = 203, kParamTurbEnergy = 204, kParamMassFlow = 108;
constexpr int32_t kParamHeat = 504;
constexpr int32_t kHumidityParams[3] = {1108, 1106, 1107};
constexpr int32_t kHeatExchangerWarmUp = 10;  // iterations without the heat

// RunCount of the last run whose outlet flows were seeded from the field.
int32_t SeededRun = -1;

// A device with its link and what its flow depends on.
struct SDevice {
  SDeviceLink* link;
  const std::wstring* name;
  const CFanCurve* curve;
  CSlot371Item* exchanger;  // null for a fan
};

// The constant that holds a parameter's current value, or null.
double* param(CFeatureParams* record, int32_t id) {
  CDependency* dependency = nullptr;
  return record != nullptr && record->GetParam(id, &dependency) ? &dependency->constant : nullptr;
}

void add_to(double* value, double amount) {
  if (value != nullptr) *value += amount;
}

std::vector<SDevice> gather_devices() {
  std::vector<SDevice> devices;
  ProjectData& data = *g_pProjectData;
  for (int32_t i = 0; i < data.slot371Items.count; ++i) {
    CSlot371Item& item = data.slot371Items[i];
    devices.push_back({&item.device, &item.name, &item.curve, &item});
  }
  for (int32_t i = 0; i < data.fans.count; ++i) {
    CFan& fan = data.fans[i];
    if (fan.fanType != 2) continue;
    const bool known = fan.curveIndex >= 0 && fan.curveIndex < data.fanCurves.count;
    devices.push_back({&fan.device, &fan.name, known ? &data.fanCurves[fan.curveIndex] : nullptr, nullptr});
  }
  return devices;
}

// The conditions of the device's name: bcKind 0 the outlet, 100 the inlet
// (the last of each); the exchanger's volume source of the same name.
void link_partners(const SDevice& device) {
  SDeviceLink& link = *device.link;
  RecordArray<CBoundaryCondition>& conditions = g_pProjectData->boundaryConditions;
  if (link.inlet == nullptr && link.outlet == nullptr)
    for (int32_t i = 0; i < conditions.count; ++i) {
      CBoundaryCondition& bc = conditions[i];
      if (bc.name != *device.name) continue;
      if (bc.bcKind == kKindOutlet) {
        link.outlet = &bc;
        reinterpret_cast<uint8_t*>(bc.scanWords)[0] = 1;
      }
      if (bc.bcKind == kKindInlet) link.inlet = &bc;
    }
  RecordArray<CSource>& sources = g_pProjectData->volumeSources;
  for (int32_t i = 0; device.exchanger != nullptr && device.exchanger->volumeSource == nullptr && i < sources.count; ++i)
    if (sources[i].name == *device.name) device.exchanger->volumeSource = &sources[i];
}

void clear_outlet(CBoundaryCondition* outlet) {
  if (outlet == nullptr) return;
  for (int32_t id : {kParamEpsilon, kParamTurbEnergy, kHumidityParams[0], kHumidityParams[1], kHumidityParams[2]})
    if (double* value = param(outlet, id)) *value = 0.0;
  for (int32_t k = 0; k < outlet->concentrationCount; ++k) outlet->concentrations[k].constant = 0.0;
}

// The faces of the devices: with openings, those whose code is a flux
// opening (3), the code the devices' inlet and outlet conditions give;
// every wall face when there are no openings.
void device_faces(std::vector<const FACE_W*>* faces) {
  if (Face_fo.count == 0) {
    for (int32_t f = 0; f < nFw_total; ++f) faces->push_back(&Fw_total[f]);
    return;
  }
  for (int32_t o = 0; o < Face_fo.count && Face_fo.faces != nullptr; ++o) {
    const FACE_W* face = Face_fo.faces[o];
    if (fw_WType != nullptr && fw_WType[face->fid] == kFluxOpeningCode) faces->push_back(face);
  }
}

// The first device whose outlet (or inlet) is the condition.
SDevice* device_of(std::vector<SDevice>& devices, const CBoundaryCondition* bc, bool outlet) {
  for (SDevice& d : devices)
    if ((outlet ? d.link->outlet : d.link->inlet) == bc) return &d;
  return nullptr;
}

double cell_pressure(const CV* cv) { return calc_P_abs(cv, cv->U[0]); }

// The mass fractions of the cell's species.
std::vector<double> mass_fractions(const CV* cv) {
  const SUBDOMAIN* sd = cv->subdomain;
  std::vector<double> y(static_cast<size_t>(sd->NC > 0 ? sd->NC : 0));
  for (size_t k = 0; k < y.size(); ++k) y[k] = cv->U[4] != 0.0 ? cv->U[sd->first_species + k] / cv->U[4] : 0.0;
  return y;
}

// The value the cell stores at the slot; 0 when it stores none there.
double stored(const CV* cv, int32_t slot) { return slot > 0 ? cv->U[slot] : 0.0; }

void add_outlet_face(SDeviceLink* link, const FACE_W* face, bool seed) {
  const CV* cv = face->r_cv;
  if (!is_small_volume_cv(cv)) {
    link->outletPressureSum += cell_pressure(cv) * face->area;
    link->outletArea += face->area;
  }
  if (!seed) return;
  const double flux = (cv->U[1] * face->normal[0] + cv->U[2] * face->normal[1] + cv->U[3] * face->normal[2]) * face->area;
  add_to(param(link->outlet, kParamMassFlow), flux);
  add_to(param(link->inlet, kParamMassFlow), flux);
}

void add_species(CBoundaryCondition* outlet, const CV* cv, double area) {
  const SUBDOMAIN* sd = cv->subdomain;
  const size_t s = static_cast<size_t>(sd->index);
  if (s < outlet->m_ppUsedSubst.size() && outlet->m_ppUsedSubst[s] != nullptr) {
    for (int32_t k = 0; k < sd->NC; ++k) outlet->m_ppUsedSubst[s][k] += cv->U[sd->first_species + k] / cv->U[4] * area;
    return;
  }
  if (sd->NC != outlet->concentrationCount)
    slv_printf("Error %s(%d), internal fan/ heat exchanger split fluid region with defferent number of substancies\n",
               kModule, __LINE__);
  const int32_t n = std::min(sd->NC, outlet->concentrationCount);
  for (int32_t k = 0; k < n; ++k) outlet->concentrations[k].constant += cv->U[sd->first_species + k] / cv->U[4] * area;
}

// Humid air carries its relative humidity across the device: the outlet
// sums it with the pressure (hydrostatic part included) and the stored
// temperature it was taken at, where the humidity is defined.
void add_humidity(CBoundaryCondition* outlet, const CV* cv, double A) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double p = cell_pressure(cv) + sd->rho_ref * calc_g_dot_r(cv);
  const double T = stored(cv, sd->slot_T);
  int32_t defined = 0;
  const double rh = cond_relative_humidity(cv, T, &defined);
  if (defined == 0) return;
  add_to(param(outlet, kHumidityParams[0]), rh * A);
  add_to(param(outlet, kHumidityParams[1]), p * A);
  add_to(param(outlet, kHumidityParams[2]), T * A);
}

void add_inlet_face(SDeviceLink* link, const FACE_W* face) {
  const CV* cv = face->r_cv;
  if (is_small_volume_cv(cv) || cv->U[4] == 0.0) return;
  const SUBDOMAIN* sd = cv->subdomain;
  const double A = face->area, rho = cv->U[4], P = cell_pressure(cv);
  const double T = stored(cv, sd->slot_T) != 0.0 ? stored(cv, sd->slot_T) : calc_T_cv(cv, cv->U);
  const std::vector<double> y = mass_fractions(cv);
  const double cp = stored(cv, sd->slot_Cp) != 0.0 ? stored(cv, sd->slot_Cp) : calc_Cp(cv, P, T, y.data());
  link->invDensitySum += A / rho;
  link->tempSum += T * A;
  link->cpSum += cp * A;
  link->inletPressureSum += P * A;
  link->inletArea += A;
  if (sd->turb_model >= 0) {
    add_to(param(link->outlet, kParamTurbEnergy), cv->U[sd->first_turb] / rho * A);
    add_to(param(link->outlet, kParamEpsilon), cv->U[sd->first_turb + 1] / rho * A);
    const double mu = stored(cv, sd->slot_visc) != 0.0 ? stored(cv, sd->slot_visc) : calc_DynVisc(cv, P, T, y.data());
    link->viscSum += mu * A;
  }
  if (sd->STEAM == 2) add_humidity(link->outlet, cv, A);
  add_species(link->outlet, cv, A);
}

// Step 8: the means of the sums and the pressure difference that drives
// the device.
void finish_sums(const SDevice& device) {
  SDeviceLink& link = *device.link;
  if (link.outletArea == 0.0) return;
  link.outletPressureSum /= link.outletArea;
  if (link.inletArea != 0.0) {
    link.inletPressureSum /= link.inletArea;
    const double* flow = param(link.outlet, kParamMassFlow);
    link.velocity = (flow != nullptr ? *flow : 0.0) * link.invDensitySum / (link.inletArea * link.inletArea);
  }
  link.pressureDrop = link.outletPressureSum - link.inletPressureSum;
  if (device.exchanger != nullptr) {
    const auto& table = device.exchanger->tables[1];
    if (!table.arguments.empty())
      link.pressureDrop += InterpolateTable(std::fabs(link.velocity), table.arguments.data(), table.values.data(),
                                            static_cast<int32_t>(table.arguments.size()));
  }
}

double curve_value(const CFanCurve* curve, double at) {
  if (curve == nullptr) return 0.0;
  if (curve->pointCount <= 0) return curve->constant;
  return InterpolateTable(at, curve->arguments.data(), curve->values.data(), curve->pointCount);
}

// Step 9: the device flow over its inlet faces.
void add_device_flow(const SDevice& device, const FACE_W* face) {
  SDeviceLink& link = *device.link;
  double J = std::max(curve_value(device.curve, link.pressureDrop), 0.0);
  // Curve kind 0 gives the mass flow, kind 1 the volume flow.
  if (device.curve != nullptr && device.curve->curveKind == 1) J *= face->r_cv->U[4];
  const double area = link.inletArea != 0.0 ? link.inletArea : link.inlet->scanValues[0];
  link.flow += area != 0.0 ? J / area * face->area : 0.0;
}

void divide(double* value, double by) {
  if (value != nullptr) *value /= by;
}

// Step 10.2: the inlet means on the outlet.
void impose_means(SDeviceLink* link) {
  CBoundaryCondition* outlet = link->outlet;
  const double A = link->inletArea;
  for (int32_t id : {kParamTurbEnergy, kParamEpsilon, kHumidityParams[0], kHumidityParams[1], kHumidityParams[2]})
    divide(param(outlet, id), A);
  for (int32_t k = 0; outlet != nullptr && k < outlet->concentrationCount; ++k) outlet->concentrations[k].constant /= A;
  link->invDensitySum = link->invDensitySum != 0.0 ? A / link->invDensitySum : 0.0;
  if (outlet != nullptr) std::memcpy(&outlet->scanWords[1], &link->invDensitySum, sizeof(double));
  link->tempSum /= A;
  link->cpSum /= A;
  link->viscSum /= A;
  const double* k = param(outlet, kParamTurbEnergy);
  const double* eps = param(outlet, kParamEpsilon);
  link->turbVisc = k != nullptr && eps != nullptr && *eps != 0.0 ? a_arr[a_slot::kTurbulentViscosity] * *k * *k / *eps : 0.0;
  if (link->viscSum != 0.0 && link->turbVisc / link->viscSum > 1000.0)
    *param(outlet, kParamTurbEnergy) *= std::sqrt(1000.0 * link->viscSum / link->turbVisc);
  if (double* T = param(outlet, kParamTemperature)) *T = link->tempSum;
}

// Step 10.3: the exchanger's heat on the outlet temperature and its source.
void add_exchanger_heat(const SDevice& device) {
  SDeviceLink& link = *device.link;
  CSlot371Item& item = *device.exchanger;
  const double* flow = param(link.outlet, kParamMassFlow);
  const double outletFlow = flow != nullptr ? *flow : 0.0;
  const double u = link.invDensitySum != 0.0 ? outletFlow / link.inletArea / link.invDensitySum : 0.0;
  double Q = 0.0;
  const double zeros[8] = {};
  EvaluateDependency(&item.value504, zeros, PhysicalTime, &Q);
  const double dT = outletFlow != 0.0 && link.cpSum != 0.0 && CurrentIteration >= kHeatExchangerWarmUp
                        ? Q / outletFlow / link.cpSum
                        : 0.0;
  if (double* T = param(link.outlet, kParamTemperature)) *T = link.tempSum + dT;
  const auto& table = item.tables[0];
  const double share = table.arguments.empty() ? 0.0
                                               : InterpolateTable(u, table.arguments.data(), table.values.data(),
                                                                  static_cast<int32_t>(table.arguments.size()));
  if (double* T = param(item.volumeSource, kParamTemperature)) *T = link.tempSum + Q * share;
}

void relax_and_impose(const SDevice& device) {
  SDeviceLink& link = *device.link;
  for (CBoundaryCondition* side : {link.outlet, link.inlet})
    if (double* flow = param(side, kParamMassFlow)) *flow = 0.1 * link.flow + 0.9 * *flow;
  if (link.inletArea == 0.0) return;
  impose_means(&link);
  if (device.exchanger != nullptr) add_exchanger_heat(device);
}

}  // namespace

int CoupleDevices() {
  std::vector<SDevice> devices = gather_devices();
  for (SDevice& device : devices) {
    link_partners(device);
    clear_outlet(device.link->outlet);
    device.link->ClearSums();
  }
  std::vector<const FACE_W*> faces;
  device_faces(&faces);
  const bool seed = CurrentIteration != 0 && SeededRun != RunCount;
  for (const FACE_W* face : faces) {
    const double* d = nullptr;
    const CBoundaryCondition* bc = face_first_condition(face, &d);
    if (bc == nullptr || face->r_cv == nullptr || face->r_cv->U == nullptr) continue;
    if (SDevice* device = device_of(devices, bc, true)) add_outlet_face(device->link, face, seed);
    else if (SDevice* device = device_of(devices, bc, false)) add_inlet_face(device->link, face);
  }
  SeededRun = RunCount;
  for (const SDevice& device : devices) finish_sums(device);
  for (const FACE_W* face : faces) {
    const double* d = nullptr;
    const CBoundaryCondition* bc = face_first_condition(face, &d);
    if (bc == nullptr || face->r_cv == nullptr || face->r_cv->U == nullptr) continue;
    if (SDevice* device = device_of(devices, bc, false)) add_device_flow(*device, face);
  }
  for (const SDevice& device : devices) relax_and_impose(device);
  return 1;
}
