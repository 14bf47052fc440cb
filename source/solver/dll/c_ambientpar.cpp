/*
 * Forms the state vector a control volume starts from, and the default thermal condition for walls
 * and interfaces. CInitialData and CInitialCondition first read their choices and parameters from
 * the project. For each cell Indata then evaluates the default state, lets a loaded results field
 * replace it, corrects it for rotating frames and gravity, and averages the volume conditions
 * covering the cell. Both classes share the evaluate helpers, whose order matters because each
 * step reads what the earlier ones set. The project data, the body lists and the global run
 * switches must be filled before any cell is evaluated.
 */
#include "solver/dll/c_ambientpar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/flowpar/fpar_eval.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"
#include "viewer/fieldviewer_api.h"

// The time param_at hands to EvaluateDependency, so a time-dependent initial parameter takes its
// value at this moment.
double PhysicalTime = 0.0;

namespace {

const char kModule[] = "source/SOLVER/slv-dll/c_ambientpar";

// Compared against the mass flux times this value, so the accepted error scales with the flow
// instead of being an absolute limit.
constexpr double kConversionTolerance = 1.1920929e-7;  // relative, of the mass flux
// Field parameter slots of Evaluate_fpar.
constexpr int32_t kFparPressure = 0, kFparDensity = 4, kFparVelocityX = 6, kFparTemperature = 74;
constexpr int32_t kFparEnergy = 14, kFparDissipation = 15;
// Wall choices of the initial conditions (ids of their parameters below).
constexpr int32_t kWallTemperature = 100, kWallHeatFlow = 200, kWallHeatFlux = 300, kWallCoefficient = 400;
constexpr int32_t kInitialFieldKind = 999;
// Identity rotation with a zero origin: the default state has an axis for its cylindrical
// coordinates but no coordinate system of its own, unlike a volume condition.
constexpr double kIdentityBlock[kCoordinateBlockSize] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

// What a record of the initial state says about the choices of its groups.
struct SChoices {
  // slot25 matters to the thermodynamics only for the pressure-density choice, where it decides
  // whether the gravity term enters the pressure from which the temperature is found.
  int32_t thermo, velocity, turbulence, slot25;
  bool isCondition;  // a volume condition: no velocity scale of the subdomain
};

// Evaluates a parameter at the point and at PhysicalTime. When the id was not filed it returns
// false and leaves out untouched, so a caller's preset value survives.
bool param_at(const CFeatureParams& record, int32_t id, const double* point, double* out) {
  CDependency* value = nullptr;
  if (!record.GetParam(id, &value)) return false;
  double v = 0.0;
  EvaluateDependency(value, point, PhysicalTime, &v);
  *out = v;
  return true;
}

// Makes an absent parameter indistinguishable from a given 0; code that must tell the two apart
// calls param_at instead.
double param_or_zero(const CFeatureParams& record, int32_t id, const double* point) {
  double v = 0.0;
  param_at(record, id, point, &v);
  return v;
}

// The number of unknowns of the cell's state vector.
int32_t unknowns_of(const CV* cv) {
  // A cell without a subdomain gets the full kStateSize. The clamp keeps copies within the fixed
  // state arrays whatever n_active says; CacheState and GetDefaultState must use this same count
  // for a cached block.
  const int32_t n = cv->subdomain != nullptr ? cv->subdomain->n_active : kStateSize;
  return std::clamp(n, 1, kStateSize);
}

bool solves_turbulence(const SUBDOMAIN* sd) { return sd->turb_model >= 0 && sd->first_turb > 0; }

// Completes p, T and rho from the two the project gives. It needs s->y and Rinv beforehand,
// because the missing third quantity depends on the mixture. A choice without a case leaves the
// three as they were.
void evaluate_thermodynamics(const CFeatureParams& r, const SChoices& c, const CV* cv, const double* point,
                             SInitialState* s, double Rinv) {
  const bool gravity = I_arr[i_slot::kGravitySwitch] != 0;
  switch (c.thermo) {
    case kGivenPressureTemperature:
      s->p = param_or_zero(r, PID_PRESSURE, point);
      s->T = param_or_zero(r, PID_TEMPERATURE, point);
      s->rho = calc_density(cv, s->p, s->T, s->y);
      break;
    case kGivenPressureDensity: {
      s->p = param_or_zero(r, PID_PRESSURE, point);
      s->rho = param_or_zero(r, PID_DENSITY, point);
      // With gravity on and slot25 set, the temperature comes from p plus the gravity term while
      // s->p keeps the given value: a g.r of 10 at density 1.2 adds 12 to pe only.
      const double pe = gravity && c.slot25 != 0 ? s->p + calc_g_dot_r(cv) * s->rho : s->p;
      s->T = calc_T_ideal(pe, s->rho, Rinv);
      break;
    }
    case kGivenTemperatureDensity:
      s->T = param_or_zero(r, PID_TEMPERATURE, point);
      s->rho = param_or_zero(r, PID_DENSITY, point);
      s->p = calc_p_ideal(s->T, s->rho, Rinv);
      if (gravity) s->p -= calc_g_dot_r(cv) * s->rho;
      break;
    default:
      break;
  }
}

// The speed of sound of the state, for velocities given as Mach numbers;
// 0 for a liquid, whose sound speed the ideal-gas relations do not give.
double sound_speed(const CV* cv, const SInitialState& s, double Rinv) {
  // Without a positive density the quotient p / rho has no meaning; the 0 returned turns Mach
  // numbers into zero velocity.
  if (s.rho <= 0.0) return 0.0;
  if (CompressibleRun != 0) {
    double species[kStateSize];
    // The compressible routine takes partial densities, not mass fractions, hence the factor rho.
    for (int32_t i = 0; i < cv->subdomain->NC && i < kStateSize; ++i) species[i] = s.rho * s.y[i];
    return calc_Csound_comp(calc_E_comp(s.p, 1.0, s.y, nullptr), s.rho, species, nullptr);
  }
  const double Cp = calc_Cp(cv, s.p, s.T, s.y);
  // kGasConstant * Rinv is the specific gas constant. With 287 and Cp = 1005 J/(kg K), gamma = 1 /
  // (1 - 0.2856) = 1.40; at 101325 Pa and 1.2 kg/m3 the speed is then about 344 m/s.
  const double gamma = 1.0 / (1.0 - kGasConstant * Rinv / Cp);
  return std::sqrt(gamma * s.p / s.rho);
}

// Runs after the thermodynamics because Mach numbers are scaled by the sound speed of p, rho and
// T. A state with neither velocity nor Mach parameters keeps the velocity it came with.
void evaluate_velocity(const CFeatureParams& r, const SChoices& c, const CV* cv, const double* point,
                       SInitialState* s, double Rinv) {
  if (c.velocity == kGivenVelocity) {
    for (int i = 0; i < 3; ++i) s->V[i] = param_or_zero(r, PID_VELOCITY_X + i, point);
    return;
  }
  double mach[3] = {};
  bool given = false;
  // param_at stands left of the || so that it runs for all three components; with the operands
  // swapped, the first one found would keep the others from being read.
  for (int i = 0; i < 3; ++i) given = param_at(r, PID_MACH_X + i, point, &mach[i]) || given;
  if (!given) return;
  if (cv->subdomain->fluid_kind != 0.0) {
    slv_printf("%s(%d): \"%s\": a Mach number is given for a liquid; the initial velocity is taken as 0\n",
               kModule, __LINE__, qv::to_utf8(r.name).c_str());
    return;
  }
  const double a = sound_speed(cv, *s, Rinv);
  for (int i = 0; i < 3; ++i) s->V[i] = a * mach[i];
}

void evaluate_turbulence(const CFlowCondition& r, const SChoices& c, const CV* cv, const double* point,
                         SInitialState* s) {
  if (c.turbulence != kTurbulenceIntensityLength) {
    s->eps = param_or_zero(r, PID_DISSIPATION, point);
    s->k = param_or_zero(r, PID_ENERGY, point);
    return;
  }
  // The velocity must already be set, since intensity is relative to the speed: V = (3, 4, 0)
  // gives 5. For a fluid at rest the default state falls back on the subdomain's MWS, a volume
  // condition does not, and 1 is the last resort so that k does not vanish with the speed.
  double speed = std::sqrt(s->V[0] * s->V[0] + s->V[1] * s->V[1] + s->V[2] * s->V[2]);
  if (speed == 0.0 && !c.isCondition) speed = cv->subdomain->MWS;
  if (speed == 0.0) speed = 1.0;
  double value = 0.0;
  // k has to come first, as the dissipation is derived from the length and this k. An absent
  // intensity or length leaves its quantity unchanged.
  if (param_at(r, PID_INTENSITY, point, &value)) s->k = turb_k_by_intensity(value, speed);
  if (param_at(r, PID_LENGTH, point, &value)) s->eps = turb_eps_by_length(s->k, value);
}

// Steps of the default state and of a condition's state for a fluid cell.
void evaluate_fluid(const CFlowCondition& r, const SChoices& c, const CV* cv, const double* point,
                    SInitialState* s) {
  // The mass fractions lead because density, molar mass, heat capacity and sound speed below all
  // read s->y.
  calc_condition_mass_fractions(&r, cv, point, s->y);
  const double Rinv = calc_inv_molar_mass(cv, s->y);
  evaluate_thermodynamics(r, c, cv, point, s, Rinv);
  evaluate_velocity(r, c, cv, point, s, Rinv);
  evaluate_turbulence(r, c, cv, point, s);
}

// Turns primitive values into the solver's unknowns. At rho = 1.2, V = (10, 0, 0) and T = 300 it
// writes D[1] = 12, D[4] = 1.2 and D[5] = 360. A solid cell gets its temperature in D[0] alone.
// Entries it does not write keep the caller's values, so callers clear the array first.
void pack_state(const CV* cv, const SInitialState& s, double* D) {
  if (cv->is_solid()) {
    D[0] = s.Ts;
    return;
  }
  const SUBDOMAIN* sd = cv->subdomain;
  // The first unknown is an energy in a compressible run and the pressure otherwise; code that
  // adds pressure terms to entry 0 must therefore check CompressibleRun.
  D[0] = CompressibleRun != 0 ? calc_E_comp(s.p, 1.0, s.y, nullptr) : s.p;
  for (int i = 0; i < 3; ++i) D[1 + i] = s.rho * s.V[i];
  D[4] = s.rho;
  D[5] = s.rho * s.T;
  if (solves_turbulence(sd) && sd->first_turb + 1 < kStateSize) {
    D[sd->first_turb] = s.rho * s.k;
    D[sd->first_turb + 1] = s.rho * s.eps;
  }
  for (int32_t i = 0; i < sd->NC && sd->first_species + i < kStateSize; ++i)
    D[sd->first_species + i] = s.rho * s.y[i];
}

double speed_of(const double V[3]) { return std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]); }

// The static state of the field's total pressure and mass flux at speed K.
double static_density(const CV* cv, SInitialState* s, double K, double P0, double Rinv) {
  // The kinetic energy is taken out of the temperature: K = 100 m/s and Cp = 1005 J/(kg K) lower
  // it by 5000 / 1005, about 4.98 K.
  double Ts = s->T - (K * K / 2.0) / calc_Cp(cv, s->p, s->T, s->y);
  // Written as a negated comparison so that a NaN is replaced as well as a zero or negative
  // temperature, either of which would break the square root below.
  if (!(Ts > 0.0)) Ts = s->T;
  const double M = K / std::sqrt(gamma_mix(s->y) * Rinv * Ts * kGasConstant);
  double species[kStateSize];
  for (int32_t i = 0; i < cv->subdomain->NC && i < kStateSize; ++i) species[i] = s->y[i];
  // The ratio is that of total to static pressure: the static one is below.
  s->p = P0 / isentropic_p0_ratio(cv, M, 1.0, species);
  return calc_density(cv, s->p, Ts, s->y);
}

}  // namespace

double calc_T_ideal(double p, double rho, double Rinv) {
  // Rinv * kGasConstant is the specific gas constant: at 287 J/(kg K), 1.2 kg/m3 and 101325 Pa the
  // result is 101325 / 344.4, about 294 K. A zero density or Rinv gives 0 instead of a division by
  // zero.
  const double divisor = Rinv * rho * kGasConstant;
  return divisor != 0.0 ? p / divisor : 0.0;
}

double calc_p_ideal(double T, double rho, double Rinv) { return Rinv * T * rho * kGasConstant; }

// Finds by fixed-point iteration the speed K whose static density carries the field's mass flux at
// the field's total pressure. Returns 1 when converged or when there is no flow to convert, and 0
// after restoring the input state.
int convert_to_compressible(const CV* cv, SInitialState* s) {
  const double speed = speed_of(s->V);
  if (speed == 0.0 || s->rho <= 0.0) return 1;
  // static_density overwrites s->p on every pass, so this copy is what a failed iteration returns
  // to.
  const SInitialState field = *s;
  const double h = speed * s->rho;
  const double P0 = s->p + s->rho * speed * speed / 2.0;
  const double Rinv = calc_inv_molar_mass(cv, s->y);
  double K = speed;
  for (int i = 0; i < kConversionIterations; ++i) {
    const double rhoS = static_density(cv, s, K, P0, Rinv);
    if (std::fabs(rhoS * K - h) <= kConversionTolerance * h) {
      // Since h = speed * field.rho, the factor equals K / speed: the velocity keeps its direction
      // and takes the length K.
      for (double& v : s->V) v *= K * field.rho / h;
      s->rho = rhoS;
      return 1;
    }
    // The next guess carries the same flux at the density just found: h = 120 with rhoS = 1.18
    // gives K = 101.7.
    K = h / rhoS;
  }
  slv_printf("%s(%d): WARNING: the incompressible initial field does not convert at p = %g Pa, V = %g m/s; "
             "its values are kept\n", kModule, __LINE__, field.p, speed);
  *s = field;
  return 0;
}

// ======================================================================
// CInitialData
// ======================================================================

namespace {

// AddParam takes over each reference, so nothing is released here. A parameter the project does
// not give arrives as null and is simply not filed; evaluation then sees it as absent.
void ask_initial_params(CFeatureParams* record, IQVInitialConditions* c, const std::vector<int32_t>& ids) {
  for (int32_t id : ids) {
    IQVDependency* parameter = nullptr;
    c->GetParameter(id, std::wstring(), &parameter);
    record->AddParam(parameter);
  }
}

// Unlike ask_initial_params this reads into a field outside the parameter map, so the reference
// stays here and must be released. A missing parameter leaves out as it was.
void read_dependency(IQVInitialConditions* c, int32_t id, CDependency* out) {
  IQVDependency* parameter = nullptr;
  c->GetParameter(id, std::wstring(), &parameter);
  if (parameter == nullptr) return;
  out->ReadFromHost(parameter);
  parameter->Release();
}

std::vector<int32_t> thermo_params(int32_t choice) {
  switch (choice) {
    case kGivenPressureTemperature: return {PID_PRESSURE, PID_TEMPERATURE};
    case kGivenPressureDensity: return {PID_PRESSURE, PID_DENSITY};
    case kGivenTemperatureDensity: return {PID_TEMPERATURE, PID_DENSITY};
    default: return {};
  }
}

// The ids must match those the default wall and interface methods read: 401 for a temperature, 500
// for a total heat flow, 501 for a flux, 700 and 403 for a coefficient.
std::vector<int32_t> wall_params(int32_t choice) {
  switch (choice) {
    case kWallTemperature: return {401};
    case kWallHeatFlow: return {500};
    case kWallHeatFlux: return {501};
    case kWallCoefficient: return {700, 403};
    default: return {};
  }
}

// Calls a 16-bit flag getter through a member pointer. The flag starts at 0, so a getter that
// writes nothing reads as off.
bool flag_of(HRESULT (IQVInitialConditions::*slot)(int16_t*), IQVInitialConditions* c) {
  int16_t flag = 0;
  (c->*slot)(&flag);
  return flag != 0;
}

}  // namespace

CInitialData::CInitialData() : CFlowCondition(RK_INITIAL_DATA) {}

CInitialData::~CInitialData() {
  ClearCache();
  UnloadInitialField();
}

// Each group's choice is read before its parameters, because the choice decides which ids are
// asked for. The heat-transfer switch must also be known before the solid temperature, the wall
// condition and the default solid. Always returns 1; parameters that are missing show up only as
// absent ids.
int CInitialData::Read(IQVInitialConditions* c, IQVProject* project) {
  slot22Flag = flag_of(&IQVInitialConditions::GetSlot22Flag, c);
  int16_t flag = 0;
  c->GetCavitation(project, &flag);
  cavitation = flag != 0;
  flag = 0;
  c->GetExtraSpecies(project, &flag);
  extra_species = flag != 0;
  if (cavitation != 0) {
    IQVDependency* parameter = nullptr;
    c->GetParameter(1103, std::wstring(), &parameter);
    // Read as a plain constant and not filed in the map; without the parameter cavitationParameter
    // keeps its earlier value.
    if (parameter != nullptr) parameter->GetConstant(&cavitationParameter), parameter->Release();
  }
  c->GetSlot32Value(&slot32Value);
  slot25Flag = flag_of(&IQVInitialConditions::GetSlot25Flag, c);
  c->GetAxis(&axis);
  c->GetChoice(100, &velocityChoice);
  if (velocityChoice == kGivenVelocity) ask_initial_params(this, c, {100, 101, 102});
  if (velocityChoice == kGivenMach) ask_initial_params(this, c, {103, 104, 105});
  c->GetChoice(0, &thermoChoice);
  int32_t conduction = 0;
  project->GetHeatTransfer(&conduction);
  ask_initial_params(this, c, thermo_params(thermoChoice));
  if (conduction != 0) ask_initial_params(this, c, {PID_SOLID_TEMPERATURE});
  c->GetChoice(200, &turbulenceChoice);
  if (turbulenceChoice == kTurbulenceIntensityLength) ask_initial_params(this, c, {201, 202});
  if (turbulenceChoice == kTurbulenceDissipationEnergy) ask_initial_params(this, c, {203, 204});
  if (conduction != 0) {
    // Conduction in solids selects which getter supplies the wall choice, and the ids asked for
    // below follow from that choice.
    c->GetSolidWallCondition(&wallChoice);
  } else {
    c->GetDefaultWallCondition(&wallChoice);
  }
  slot46Flag = 0;
  if (wallChoice == kWallCoefficient && conduction != 0) c->GetSlot46Flag(&slot46Flag);
  ask_initial_params(this, c, wall_params(wallChoice));
  if (wallChoice == kWallCoefficient && slot46Flag != 0) ask_initial_params(this, c, {502});
  ask_initial_params(this, c, {600});
  if (conduction != 0) {
    qv::Variant keys;
    std::wstring defaultKey;
    project->GetSolidKeys(keys.get());
    project->GetDefaultSolidKey(&defaultKey);
    // The default solid is matched by key, ignoring case, to its position in the project's list;
    // -1 marks a key that is not there.
    defaultSolidIndex = find_name_index(variant_texts(keys.get()), defaultKey);
  }
  ReadConcentrations(
      [c](const std::wstring& substance) {
        IQVDependency* parameter = nullptr;
        c->GetParameter(PID_CONCENTRATION, substance, &parameter);
        return parameter;
      },
      project, true, true);
  c->GetInitialFieldFile(&initialFieldFile);
  for (int i = 0; i < 3; ++i) read_dependency(c, 1033 + i, &gravity[i]);
  for (int i = 0; i < 3; ++i) read_dependency(c, 1095 + i, &wallFriction[i]);
  int16_t ensure = 0;
  project->GetEnsureSubstanceSwitch(&ensure);
  if (ensure != 0) ask_initial_params(this, c, {1108});
  return 1;
}

// Does nothing without a file name or when a field is already bound. Failure is only logged:
// fieldBinding stays null, the local binding is destroyed on return, and cells start from the
// computed default state.
void CInitialData::LoadInitialField() {
  if (initialFieldFile.empty() || fieldBinding != nullptr) return;
  auto binding = std::make_unique<StartViewerDll>(nullptr);
  slv_printf("Loading: %s ... ", qv::to_utf8(initialFieldFile).c_str());
  if (binding->m_bState != 1) {
    slv_printf("FAILED\n");
    binding->ReportError(kModule, __LINE__);
    return;
  }
  const std::u16string path = qv::to_utf16(initialFieldFile);
  const auto load = reinterpret_cast<PFN_LoadFlowField>(binding->Entry("LoadFlowField"));
  if (load(path.c_str()) == 0) {
    slv_printf("FAILED\n");
    return;
  }
  slv_printf("OK\n");
  // Ownership passes to the raw member only after a successful load; UnloadInitialField deletes
  // it.
  fieldBinding = binding.release();
}

void CInitialData::UnloadInitialField() {
  if (fieldBinding == nullptr) return;
  // The field's memory is released through the binding's own entry, so this call has to precede
  // the delete.
  reinterpret_cast<PFN_FreeMemory>(fieldBinding->Entry("FreeMemory"))();
  delete fieldBinding;
  fieldBinding = nullptr;
}

void CInitialData::ClearCache() {
  // The blocks come from m_malloc and the vector holds bare pointers, so clearing it alone would
  // leak them.
  for (double*& block : stateCache) m_free(&block);
  stateCache.clear();
}

// Stores a cell's state under its number, growing the table with null entries for cells not yet
// seen. The first stored state stays until ClearCache. A negative number or a failed allocation
// just means the cell is not cached.
void CInitialData::CacheState(const CV* cv, const double* D) {
  if (cv->number < 0) return;
  const size_t at = static_cast<size_t>(cv->number);
  if (stateCache.size() <= at) stateCache.resize(at + 1, nullptr);
  if (stateCache[at] != nullptr) return;
  const int32_t n = unknowns_of(cv);
  double* block = static_cast<double*>(m_malloc(static_cast<uint32_t>(n * sizeof(double)), mem__c_ambientpar__Uf));
  if (block == nullptr) return;
  std::memcpy(block, D, static_cast<size_t>(n) * sizeof(double));
  stateCache[at] = block;
}

// The state of the loaded field at the cell's centre; false when the field
// does not hold the cell (the state stays as computed).
bool CInitialData::StateFromField(const CV* cv, SInitialState* s, int* F) {
  const auto* a = reinterpret_cast<PFN_get_a_arr>(fieldBinding->Entry("get_a_arr"))();
  const auto* I = reinterpret_cast<PFN_get_I_arr>(fieldBinding->Entry("get_I_arr"))();
  double x[3];
  cv->get_center(x);
  if (cv->is_solid()) {
    // A solid temperature is taken only if both the run that wrote the field and the present run
    // conduct heat in solids.
    if (a == nullptr || a[a_slot::kHeatConduction] == 0.0 || CHTRun == 0) return false;
    double value[kStateSize] = {};
    if (reinterpret_cast<PFN_Evaluate_Us>(fieldBinding->Entry("Evaluate_Us"))(x, value) == 0) return false;
    s->Ts = value[0];
    *F = 1;
    return true;
  }
  if ((I != nullptr && I[i_slot::kSolidOnly] != 0) || SolidOnlyRun != 0) return false;
  double W[kStateSize * 4] = {};
  const CV* located = nullptr;
  if (reinterpret_cast<PFN_Evaluate_U>(fieldBinding->Entry("Evaluate_U"))(x, W, &located) == 0) return false;
  const auto fpar = reinterpret_cast<PFN_Evaluate_fpar>(fieldBinding->Entry("Evaluate_fpar"));
  s->p = fpar(W, x, located, kFparPressure);
  s->rho = fpar(W, x, located, kFparDensity);
  for (int i = 0; i < 3; ++i) s->V[i] = fpar(W, x, located, kFparVelocityX + i);
  s->T = fpar(W, x, located, kFparTemperature);
  const double k = fpar(W, x, located, kFparEnergy), eps = fpar(W, x, located, kFparDissipation);
  // A zero from the field does not replace the turbulence values already computed from the
  // parameters.
  if (k != 0.0) s->k = k;
  if (eps != 0.0) s->eps = eps;
  const SUBDOMAIN* sd = cv->subdomain;
  for (int32_t i = 0; i < sd->NC && i < kStateSize; ++i)
    s->y[i] = s->rho != 0.0 ? W[sd->first_species + i] / s->rho : 0.0;
  *F = 1;
  // Needed only when an incompressible field starts a compressible run. The mass fractions above
  // must be filled first, since the conversion reads s->y.
  if (a != nullptr && a[a_slot::kCompressible] == 0.0 && CompressibleRun != 0) convert_to_compressible(cv, s);
  return true;
}

// Gives the state before frame and gravity corrections, which Indata applies afterwards. F becomes
// 1 when the state comes from the loaded field, directly or through the cache, and decides which
// volume conditions still count.
int CInitialData::GetDefaultState(const CV* cv, double* D, int* F) {
  *F = 0;
  const bool fluid = !cv->is_solid();
  // Only states located in the field are cached, so a hit may report F = 1 without asking the
  // field again.
  if (fluid && cv->number >= 0 && static_cast<size_t>(cv->number) < stateCache.size() &&
      stateCache[cv->number] != nullptr) {
    std::memcpy(D, stateCache[cv->number], static_cast<size_t>(unknowns_of(cv)) * sizeof(double));
    *F = 1;
    return 1;
  }
  double c[3], point[6];
  // Parameters are evaluated at the brick's centre, whereas StateFromField samples the field at
  // the cell's own centre.
  cv->brick->get_center(c);
  to_cylindrical_coords(axis, kIdentityBlock, c, point);
  SInitialState s;
  const SChoices choices{thermoChoice, velocityChoice, turbulenceChoice, slot25Flag, false};
  if (!fluid) {
    s.Ts = param_or_zero(*this, PID_SOLID_TEMPERATURE, point);
  } else if (SolidOnlyRun == 0) {
    evaluate_fluid(*this, choices, cv, point, &s);
  }
  bool located = false;
  if (fieldBinding != nullptr) {
    ProjectInitialState = 0;
    located = StateFromField(cv, &s, F);
  }
  pack_state(cv, s, D);
  // The cached copy is the uncorrected state; caching it after the corrections in Indata would
  // apply them twice on the next call.
  if (fluid && cacheSwitch == 1 && located) CacheState(cv, D);
  return 1;
}

// ======================================================================
// Default thermal conditions of walls
// ======================================================================

namespace {

constexpr int kKindTemperature = -1, kKindConducting = -2, kKindHeatFlux = -3, kKindCoefficient = -4;

// A side of a face counts when its control volume exists with an id.
bool side_counts(const CV* cv) { return cv != nullptr && cv->id >= 0; }

}  // namespace

// Spreads a total heat flow evenly over an area: 50 W on 2 m2 gives 25 W/m2. The caller's area
// must already be summed over the faces concerned, as a partial sum would raise the flux.
double CInitialData::HeatFlowPerArea(const double* point, double area) const {
  CDependency* heat = nullptr;
  if (!GetParam(500, &heat)) return 0.0;
  if (area <= 0.0) {
    slv_printf("%s(%d): WARNING: a heat flow of the walls without conditions has no wall area to go to; "
               "taken as 0\n", kModule, __LINE__);
    return 0.0;
  }
  return heat->Evaluate(point) / area;
}

// Writes only what it decides: combinations without a branch leave value and kind as the caller
// set them, so both need presets. With conduction in solids the project's wall choice is not
// consulted; the sides of the face decide.
void CInitialData::GetDefaultWallCondition(const FACE_W* face, double* value, int* kind) {
  if (CHTRun != 0) {
    if (SolidOnlyRun != 0) {
      *kind = kKindHeatFlux;
      *value = 0.0;
      return;
    }
    const bool first = side_counts(face->l_cv), second = side_counts(face->r_cv);
    // With a counted cell on both sides heat passes through the wall, so there is no value to set.
    if (first && second) *kind = kKindConducting;
    if (!first && second) *kind = kKindHeatFlux, *value = 0.0;
    return;
  }
  // The adiabatic default reads no value at the face's point.
  if (wallChoice == 0) {
    *kind = kKindHeatFlux, *value = 0.0;
    return;
  }
  double point[6];
  to_cylindrical_coords(axis, kIdentityBlock, face->crd, point);
  CDependency* flux = nullptr;
  switch (wallChoice) {
    case kWallTemperature:
      *kind = kKindTemperature;
      param_at(*this, 401, point, value);
      break;
    case kWallHeatFlow:
      *kind = kKindHeatFlux;
      *value = HeatFlowPerArea(point, UnusedFluidSolidArea);
      break;
    case kWallHeatFlux:
      *kind = kKindHeatFlux, *value = 0.0;
      if (GetParam(501, &flux)) *value = flux->Evaluate(point);
      break;
    default:
      break;
  }
}

// Follows the wall choice whatever the conduction switch. value[1] is written only for a
// coefficient, which needs two numbers: parameter 700 goes to value[0] and 403 to value[1].
void CInitialData::GetDefaultInterfaceCondition(const FACE_W* face, double value[2], int* kind) {
  if (wallChoice == 0) {
    *kind = kKindHeatFlux, value[0] = 0.0;
    return;
  }
  double point[6];
  to_cylindrical_coords(axis, kIdentityBlock, face->crd, point);
  CDependency* flux = nullptr;
  switch (wallChoice) {
    case kWallTemperature:
      *kind = kKindTemperature;
      param_at(*this, 401, point, &value[0]);
      break;
    case kWallHeatFlow:
      *kind = kKindHeatFlux;
      value[0] = HeatFlowPerArea(point, UnusedInterfaceArea);
      break;
    case kWallHeatFlux:
      *kind = kKindHeatFlux, value[0] = 0.0;
      if (GetParam(501, &flux)) value[0] = flux->Evaluate(point);
      break;
    case kWallCoefficient:
      *kind = kKindCoefficient, value[0] = 0.0, value[1] = 0.0;
      param_at(*this, 700, point, &value[0]);
      param_at(*this, 403, point, &value[1]);
      break;
    default:
      break;
  }
}

// ======================================================================
// CInitialCondition
// ======================================================================

int CInitialCondition::Read(IQVInitialConditionItem* item, IQVProject* project) {
  item->GetName(&name);
  item->GetAxis(&axis);
  item->GetSlot32Value(&slot32Value);
  // Starts at 1, so a getter that writes nothing leaves the flag set and no frame velocity is
  // added in correct_condition_state.
  int16_t flag = 1;
  item->GetSlot22Flag(&flag);
  slot22Flag = flag != 0;
  flag = 0;
  item->GetSlot25Flag(&flag);
  slot25Flag = flag != 0;
  item->GetChoice(100, &velocityChoice);
  std::wstring system;
  item->GetCoordinateSystemName(&system);
  read_coordinate_block(project, system, coordinates);
  if (velocityChoice == kGivenVelocity) ask_params_of(item, {100, 101, 102});
  if (velocityChoice == kGivenMach) ask_params_of(item, {103, 104, 105});
  item->GetChoice(0, &thermoChoice);
  int32_t conduction = 0;
  project->GetHeatTransfer(&conduction);
  ask_params_of(item, thermo_params(thermoChoice));
  if (conduction != 0) AskParam(item, PID_SOLID_TEMPERATURE);
  ReadTurbulence(item);
  ReadConcentrations(item, project, true, true);
  int16_t ensure = 0;
  project->GetEnsureSubstanceSwitch(&ensure);
  if (ensure != 0) AskParam(item, 1108);
  return 1;
}

void CInitialCondition::ask_params_of(IQVFeatureItem* item, const std::vector<int32_t>& ids) {
  for (int32_t id : ids) AskParam(item, id);
}

// Evaluates the condition for one cell, with S the corrected default state. A body acts only on
// cells of its own kind: a solid body on solid cells, any other on fluid cells; in a mismatch T[0]
// falls back to S[0]. Some paths write T[0] or nothing, so the caller must preload T with S.
void CInitialCondition::Evaluate(const CV* cv, const double* point, const double* S, double* T, int solidBody) {
  const bool solid = cv->is_solid();
  if (solid) {
    if (CHTRun == 0) return;
    T[0] = solidBody != 0 ? param_or_zero(*this, PID_SOLID_TEMPERATURE, point) : S[0];
    return;
  }
  if (solidBody != 0) {
    T[0] = S[0];
    return;
  }
  SInitialState s;
  if (SolidOnlyRun == 0) {
    const SChoices choices{thermoChoice, velocityChoice, turbulenceChoice, slot25Flag, true};
    evaluate_fluid(*this, choices, cv, point, &s);
    double v[3];
    std::memcpy(v, s.V, sizeof v);
    // The velocity is given along the condition's own axes and is turned by its coordinate block.
    // Turbulence was computed before this, which is harmless because a rotation keeps the speed.
    apply_coord_rotation(coordinates, v, s.V);
  }
  std::fill(T, T + kStateSize, 0.0);
  pack_state(cv, s, T);
}

// ======================================================================
// Indata
// ======================================================================

namespace {

constexpr double kCoveringEpsilon = 2.220446e-16;

bool rotates(const CV* cv) { return cv->subdomain != nullptr && cv->subdomain->rotating != 0; }

// The frame's velocity at the cell's own centre, where the solver takes it
// for the cell's relative velocity: at the brick's centre a cut cell would
// start with a relative velocity of the frame's turning between the two
// points, which crosses the cell's faces on the region's surface.
void add_frame_velocity(const CV* cv, double* state) {
  double u[3];
  calc_Urot(nullptr, cv, 1.0, u);
  // Entries 1 to 3 are momenta, hence the density factor: a frame velocity of 5 along y at density
  // 1.2 adds 6 to state[2].
  for (int i = 0; i < 3; ++i) state[1 + i] += state[4] * u[i];
}

void correct_default_state(const CV* cv, const CInitialData& d, const double c[3], double* S) {
  if (SolidOnlyRun != 0 || cv->is_solid()) return;
  if (rotates(cv) && d.slot22Flag == 0) add_frame_velocity(cv, S);
  // The pressure terms are limited to incompressible runs because only there does S[0] hold a
  // pressure.
  if (I_arr[i_slot::kGravitySwitch] == 1 && CompressibleRun == 0 && d.slot25Flag == 0) S[0] -= calc_rho_g_r(cv, c);
  if (rotates(cv) && CompressibleRun == 0 && d.slot25Flag != 0) S[0] += calc_centrifugal_energy(cv, c, S[4]);
}

// One covering condition's state T, corrected for the frame and gravity.
void correct_condition_state(const CV* cv, const CInitialCondition& ic, const double c[3], double* T) {
  if (rotates(cv) && ic.slot22Flag == 0) add_frame_velocity(cv, T);
  if ((rotates(cv) || I_arr[i_slot::kGravitySwitch] == 1) && CompressibleRun == 0 && ic.slot25Flag != 0)
    T[0] = T[0] - calc_rho_g_r(cv, c) + calc_centrifugal_energy(cv, c, T[4]);
}

// The covering entries of the cell that count: the body list's value set
// while the state came from the field leaves an entry out of the weights
// and of the average alike.
struct SCover {
  const CBodyList* list;
  double volume;
};

// Collects the body lists that overlap the cell, skipping indices outside the lists or the
// conditions. Only the first condition of a body is used. The result points into
// InitialConditionBodies, so it must not outlive a rebuild of that list.
std::vector<SCover> covering_conditions(const CV* cv, int F) {
  std::vector<SCover> cover;
  const int32_t* ids = nullptr;
  const double* volumes = nullptr;
  const int32_t n = g_pProjectData->initialConditionMap.GetCellRange(cv->number, &ids, &volumes, nullptr, false);
  for (int32_t i = 0; i < n; ++i) {
    if (ids[i] < 0 || ids[i] >= InitialConditionBodies.count) continue;
    const CBodyList& list = InitialConditionBodies[ids[i]];
    if (F != 0 && list.value != 0) continue;
    if (list.count < 1 || list.id[0] < 0 || list.id[0] >= g_pProjectData->initialConditions.count) continue;
    cover.push_back({&list, volumes[i]});
  }
  return cover;
}

}  // namespace

// Writes the start state of a cell into dst. On a covered cell the contributions are added to what
// dst holds, so it must be zero on entry; on an uncovered cell it is overwritten.
void Indata(const CV* cv, double* dst) {
  CInitialData& defaults = *g_pProjectData->initialData;
  double S[kStateSize] = {};
  int F = 0;
  defaults.GetDefaultState(cv, S, &F);
  double c[3];
  cv->brick->get_center(c);
  correct_default_state(cv, defaults, c, S);
  const int32_t n = unknowns_of(cv);
  const bool solidCell = SolidOnlyRun != 0 || cv->is_solid();
  const std::vector<SCover> cover = covering_conditions(cv, F);
  double G = 0.0;
  for (const SCover& entry : cover) G += entry.volume;
  // Without a covering volume the default state is used, which also keeps the weights below from
  // dividing by zero. A solid cell copies one entry and leaves the rest of dst alone.
  if (G <= kCoveringEpsilon) {
    std::copy(S, S + (cv->is_solid() ? 1 : n), dst);
    return;
  }
  for (const SCover& entry : cover) {
    CInitialCondition& ic = g_pProjectData->initialConditions[entry.list->id[0]];
    // Counts the covering entries in which this condition took part, so a cell can add more than
    // one.
    ++ic.count;
    double T[kStateSize], point[6];
    std::copy(S, S + kStateSize, T);
    to_cylindrical_coords(ic.axis, ic.coordinates, c, point);
    ic.Evaluate(cv, point, S, T, entry.list->flag);
    // Weights are relative to the covered volume, not the cell's, so they sum to 1 and the default
    // state has no share in a partly covered cell. Volumes 0.3 and 0.1 give 0.75 and 0.25; solid
    // temperatures of 300 and 400 then average to 325.
    const double w = entry.volume / G;
    if (solidCell) {
      dst[0] += T[0] * w;
      continue;
    }
    correct_condition_state(cv, ic, c, T);
    for (int32_t i = 0; i < n; ++i) dst[i] += T[i] * w;
  }
}
