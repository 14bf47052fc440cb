// Effective diffusion coefficients and the mixture functions. See v_diffc_inc.h.
#include "common/properties/v_diffc_inc.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"

double* store_mju_lv = nullptr;
double* store_mju_lt = nullptr;
double* store_mju_tv = nullptr;
double* store_mju_tt = nullptr;
double PrTurb = 0.9;
int32_t MolarMassFromState = 0;
int32_t ZeroDiffusionSwitch = 0;
double* ZeroDiffusionCells = nullptr;

void diffc_reset() {
  diffc_store_free();
  PrTurb = 0.9;
  MolarMassFromState = 0;
  ZeroDiffusionSwitch = 0;
  ZeroDiffusionCells = nullptr;
}

namespace {

// Turbulent viscosity C_mu f_mu (rho k)^2 / (rho eps) of a state; 0 for
// laminar flow and for a state without dissipation (a cell whose
// turbulence is not set yet must not turn the diffusion into inf or NaN).
double turbulent_viscosity(const SUBDOMAIN* sd, const double* s) {
  if (sd->turb_model < 0) return 0.0;
  const int32_t e = sd->slot_energy;
  const double mu_t = Cmu * s[sd->slot_fmu] * s[e + 1] * s[e + 1] / s[e + 2];
  return std::isfinite(mu_t) && mu_t > 0.0 ? mu_t : 0.0;
}

// Turbulence slots that have a model constant: the region record holds four.
int32_t turb_slots(const SUBDOMAIN* sd) {
  constexpr int32_t kSigmas = static_cast<int32_t>(sizeof(sd->sigma) / sizeof(sd->sigma[0]));
  return sd->n_turb < kSigmas ? sd->n_turb : kSigmas;
}

}  // namespace

void diffc_cell_values(const CV* cv, double out[4]) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double* s = cv->U;
  const double mu = s[sd->slot_visc];
  out[0] = mu;
  out[1] = mu / s[sd->slot_Pr];
  out[2] = turbulent_viscosity(sd, s);
  out[3] = out[2] / PrTurb;
}

namespace {

// Cells of the stores held (the cell table's count when they were made).
uint32_t StoreCells = 0;

uint32_t table_cells() { return nCellTable > 0 ? static_cast<uint32_t>(nCellTable) : 0u; }

// Whether any cell of the table has a turbulence model: without one every
// turbulent coefficient is zero, and the turbulent stores are not made.
bool table_has_turbulence(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const CV* cv = CellTable[i];
    if (cv != nullptr && cv->U != nullptr && cv->subdomain != nullptr && cv->subdomain->turb_model >= 0) return true;
  }
  return false;
}

// Every cell's values into the stores; cells without a state get zeros.
void store_values(uint32_t n) {
  const bool turbulent = store_mju_tv != nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    const CV* cv = CellTable[i];
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    if (cv != nullptr && cv->U != nullptr && cv->subdomain != nullptr) diffc_cell_values(cv, v);
    store_mju_lv[i] = v[0];
    store_mju_lt[i] = v[1];
    if (!turbulent) continue;
    store_mju_tv[i] = v[2];
    store_mju_tt[i] = v[3];
  }
}

// A cell's turbulent coefficients: zero where no turbulent store is held.
double turbulent_viscosity_of(int32_t id) { return store_mju_tv != nullptr ? store_mju_tv[id] : 0.0; }
double turbulent_thermal_of(int32_t id) { return store_mju_tt != nullptr ? store_mju_tt[id] : 0.0; }

}  // namespace

int32_t diffc_store_fill() {
  if (store_mju_lv != nullptr) return 1;
  const uint32_t n = table_cells();
  int ok = m_alloc_array_8(n, &store_mju_lv, mem__v_diffc_inc__store_mju_lv);
  if (ok) ok = m_alloc_array_8(n, &store_mju_lt, mem__v_diffc_inc__store_mju_lt);
  if (ok && table_has_turbulence(n)) {
    ok = m_alloc_array_8(n, &store_mju_tv, mem__v_diffc_inc__store_mju_tv);
    if (ok) ok = m_alloc_array_8(n, &store_mju_tt, mem__v_diffc_inc__store_mju_tt);
  }
  if (!ok) return diffc_store_free(), ok;
  StoreCells = n;
  store_values(n);
  return 1;
}

int32_t diffc_store_refill() {
  const uint32_t n = table_cells();
  const bool turbulent = table_has_turbulence(n);
  const bool held = store_mju_lv != nullptr && store_mju_lt != nullptr && StoreCells == n &&
                    (store_mju_tv != nullptr && store_mju_tt != nullptr) == turbulent;
  if (!held) {
    diffc_store_free();
    return diffc_store_fill();
  }
  store_values(n);
  return 1;
}

void DiffInc_pick(const CV* cv, double* out) {
  const SUBDOMAIN* sd = cv->subdomain;
  if (store_mju_lv == nullptr) {
    subst_log("ERROR: Invalid place of calling DiffInc_pick()\n");
    for (int32_t i = 0; i < sd->n_total; ++i) out[i] = 0.0;
    return;
  }
  const int32_t id = cv->id;
  const double lv = store_mju_lv[id], lt = store_mju_lt[id];
  const double tv = turbulent_viscosity_of(id), tt = turbulent_thermal_of(id);
  const int32_t e = sd->slot_energy;
  out[0] = 0.0;
  out[4] = 0.0;
  out[1] = out[2] = out[3] = lv + tv;
  out[e] = lt + tt;
  for (int32_t i = 0; i < turb_slots(sd); ++i) out[e + 1 + i] = lv + tv / sd->sigma[i];
  for (int32_t j = 0; j < sd->NC; ++j) out[sd->first_species + j] = out[e];
  for (int32_t i = sd->n_active; i < sd->n_total; ++i) out[i] = 0.0;
}

SDiffSlotChoice DiffInc_slot_choice(const SUBDOMAIN* sd, int32_t slot, int32_t room) {
  // The writes of DiffInc_pick in its order, each kept only where it hits
  // `slot`, so that the later ones win as they do there.
  SDiffSlotChoice c;
  if (slot < 0 || slot >= room) return c;
  const int32_t e = sd->slot_energy;
  if (slot >= 1 && slot <= 3) c.kind = SDiffSlotChoice::kViscous;
  if (slot == e) c.kind = SDiffSlotChoice::kThermal;
  const int32_t turb = slot - e - 1;
  if (turb >= 0 && turb < turb_slots(sd)) c.kind = SDiffSlotChoice::kTurbulent, c.sigma = sd->sigma[turb];
  const int32_t species = slot - sd->first_species;
  if (species >= 0 && species < sd->NC) c.kind = SDiffSlotChoice::kThermal;  // the energy slot's value, as copied there
  if (slot >= sd->n_active && slot < sd->n_total) c.kind = SDiffSlotChoice::kZero;
  return c;
}

double DiffInc_pick_slot(const CV* cv, int32_t slot, int32_t room) {
  return DiffInc_slot_value(DiffInc_slot_choice(cv->subdomain, slot, room), cv->id);
}

void diffc_store_free() {
  StoreCells = 0;
  m_free(&store_mju_lv);
  m_free(&store_mju_lt);
  m_free(&store_mju_tv);
  m_free(&store_mju_tt);
}

void diffc_direct(const CV* cv, const double* state, double* out) {
  const SUBDOMAIN* sd = cv->subdomain;
  if (state == nullptr) state = cv->U;
  const double rho = state[4];
  const int32_t e = sd->slot_energy;
  const double* species = state + sd->first_species;
  double Y[64];
  for (int32_t j = 0; j < sd->NC && j < 64; ++j) Y[j] = species[j] / rho;
  const double* real_air = real_air_block(state, sd);
  const double T = calc_T_comp(state[e], rho, species, real_air);
  const double p = calc_P_comp(state[e], rho, species, real_air);
  double mu = 0.0, mu_pr = 0.0, mu_t = 0.0;
  const bool switched_off = ZeroDiffusionSwitch != 0 && ZeroDiffusionCells != nullptr &&
                            cv->id >= 0 && ZeroDiffusionCells[cv->id] > 0.0;
  if (!switched_off) {
    mu = get_DynVisc_cv(cv, p, T, Y);
    mu_pr = mu / calc_Prandtl(cv, p, T, Y);
    mu_t = turbulent_viscosity(sd, state);
  }
  out[0] = out[e] = mu_t / PrTurb + mu_pr;
  out[1] = out[2] = out[3] = mu + mu_t;
  out[4] = 0.0;
  for (int32_t i = 0; i < turb_slots(sd); ++i) out[e + 1 + i] = mu + mu_t / sd->sigma[i];
  for (int32_t j = 0; j < sd->NC; ++j) out[sd->first_species + j] = out[e];
  for (int32_t i = sd->n_active; i < sd->n_total; ++i) out[i] = 0.0;
}

double calc_inv_molar_mass_from(const CV* cv, int32_t a, const double* Y) {
  const SUBDOMAIN* sd = cv->subdomain;
  if (sd->STEAM != 0 && a <= 0 && MolarMassFromState != 0 && cv->U != nullptr) {
    const double* s = cv->U;
    return calc_abs_pressure(cv, s) / (s[4] * R_GAS * s[sd->slot_T]);
  }
  if (a >= sd->NC) return 0.0;
  FLUID_SUBST** species = FSubdomainSubst[sd->index];
  double sum = 0.0;
  for (int32_t i = a; i < sd->NC; ++i) sum += Y[i] / species[i]->M;
  return sum;
}

double calc_inv_molar_mass(const CV* cv, const double* Y) {
  const SUBDOMAIN* sd = cv->subdomain;
  if (sd->NC == 1 && sd->STEAM == 0) return 1.0 / FSubdomainSubst[sd->index][0]->M;
  return calc_inv_molar_mass_from(cv, 0, Y);
}

double inv_molar_mass_global(const double* Y) {
  if (nFSubst == 1) return 1.0 / FSubst[0].M;
  if (nFSubst <= 0) return 0.0;
  double sum = 0.0;
  for (int32_t i = 0; i < nFSubst; ++i) sum += Y[i] / FSubst[i].M;
  return sum;
}

double gamma_mix(const double* Y) {
  // One species is the whole gas whatever its stored fraction: both sums
  // take the fraction 1, so gamma stays the species' own.
  if (nFSubst == 1) return FSubst[0].gamma;
  double m = 0.0, S = 0.0;
  for (int32_t i = 0; i < nFSubst; ++i) {
    const FLUID_SUBST& s = FSubst[i];
    m += Y[i] / s.M;
    S += Y[i] * s.gamma / ((s.gamma - 1.0) * s.M);
  }
  return S / (S - m);
}

void burnt_mixture_split(double f, double* fuel, double* oxidiser, double* product) {
  const double s = StoichRatio;
  if (f < 1.0 / (s + 1.0)) {
    *fuel = 0.0;
    *oxidiser = 1.0 - (s + 1.0) * f;
    *product = (s + 1.0) * f;
  } else {
    *fuel = ((s + 1.0) * f - 1.0) / s;
    *oxidiser = 0.0;
    *product = 1.0 - *fuel;
  }
}
