// Thermodynamic, turbulence and mixture evaluators: pressures, temperatures
// and stagnation values, density, enthalpies, the gas-dynamic numbers, the
// stored transport properties, the turbulence quantities, the species
// fractions and the humid-air and vapour quantities of a fluid cell.
//
// State positions: 0 the pressure (relative when the run keeps pressures
// relative; the volumetric internal energy in the energy form), 1..3 the
// momentum, 4 the density; k - 1, k, k + 1 the volumetric enthalpy, rho k
// and rho eps, with k = the region's energy slot + 1.
#include <cmath>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_cavitation.h"
#include "common/properties/v_condens_model.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"

int32_t CavitationRunSwitch = 0;

namespace {

// Most species a region's mixture sums take.
constexpr int32_t kMaxSpecies = 64;

// The state and region of a fluid place; U null when there is none.
struct SFluid {
  const double* U = nullptr;
  const SUBDOMAIN* sd = nullptr;
};

SFluid fluid_of(SFpInfo* p) {
  SFluid f;
  const double* U = p->get_U();
  if (U == nullptr || !fpar_is_fluid_cell(p->cv)) return f;
  f.U = U;
  f.sd = p->cv->subdomain;
  return f;
}

bool is_liquid_code(const SUBDOMAIN* sd) { return sd->fluid_kind == 100.0 || sd->fluid_kind == 400.0; }
bool turbulent(const SUBDOMAIN* sd) { return sd->turb_model >= 0; }
int32_t k_slot(const SUBDOMAIN* sd) { return sd->slot_energy + 1; }

// The gas properties a real-air run keeps in the state (gamma and the molar
// mass among them), or null when the run stores none or the region keeps
// no such block.
const double* stored_gas_props(const SFluid& f) {
  if (FlowSwitches.stored_props == 0 || !has_real_air_slots(*f.sd)) return nullptr;
  return f.U + f.sd->first_hyper;
}

int32_t mass_fractions(const SFluid& f, double Y[kMaxSpecies]) {
  const int32_t n = f.sd->NC < kMaxSpecies ? f.sd->NC : kMaxSpecies;
  for (int32_t i = 0; i < n; ++i) Y[i] = f.U[f.sd->first_species + i] / f.U[4];
  return n;
}

FLUID_SUBST* region_species(const SUBDOMAIN* sd, int32_t i) { return FSubdomainSubst[sd->index][i]; }

// A field loaded without its substances (an old file, or another run's
// field read by a zooming run) has no species table for its regions: what
// reads one has no value there. A region without species reads none.
bool species_held(const SUBDOMAIN* sd) {
  if (sd->NC <= 0) return true;
  return FSubdomainSubst != nullptr && sd->index >= 0 && FSubdomainSubst[sd->index] != nullptr;
}

// Sum of Y_i / M_i over the region's species from `first` on.
double inv_molar_sum(const SUBDOMAIN* sd, const double* Y, int32_t n, int32_t first) {
  double sum = 0.0;
  for (int32_t i = first; i < n; ++i) sum += Y[i] / region_species(sd, i)->M;
  return sum;
}

// Specific heat ratio of the region's ideal-gas mixture.
double gamma_of_mixture(const SUBDOMAIN* sd, const double* Y, int32_t n) {
  if (n == 1) return region_species(sd, 0)->gamma;
  double m = 0.0, S = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const FLUID_SUBST* s = region_species(sd, i);
    m += Y[i] / s->M;
    S += Y[i] * s->gamma / ((s->gamma - 1.0) * s->M);
  }
  return S / (S - m);
}

double inertial_speed(SFpInfo* p) { return fpar_VelVector(p) != 0.0 ? p->value : 0.0; }

// 1 + (gamma - 1)/2 M^2 of the place.
double stagnation_factor(SFpInfo* p, double gamma) {
  const double M = fpar_Mach(p);
  return 1.0 + (gamma - 1.0) / 2.0 * M * M;
}

// Besides the energy form and a stored sound speed, an ideal gas whose
// species are known has its heat ratio and Mach number, and so its
// stagnation state (0 K for air at rest was no answer).
bool stagnation_defined(const SUBDOMAIN* sd) {
  const bool ideal_gas = sd->fluid_kind == 0.0 && sd->NC > 0 && species_held(sd);
  return (EnergyForm != 0 || sd->stored_sound != 0 || ideal_gas) && sd->CAVITATION != 1;
}

// The hydrostatic term of a place: rho_ref (g . x) in gravity mode 1.
double hydrostatic(SFpInfo* p) {
  if (GravityMode != 1 || p->cv == nullptr) return 0.0;
  const double* x = p->GetPoint();
  return x != nullptr ? calc_rho_g_r(p->cv, x) : 0.0;
}

// The turbulent viscosity Cmu f (rho k)^2 / (rho eps); 0 for rho eps = 0.
double turbulent_viscosity(const SFluid& f) {
  const int32_t k = k_slot(f.sd);
  const double rho_eps = f.U[k + 1];
  if (rho_eps == 0.0) return 0.0;
  return f.U[k] * std::fabs(f.U[f.sd->slot_fmu]) * f.U[k] * Cmu / rho_eps;
}

// Position of catalogue substance c among the region's species, or -1.
int32_t species_position(const SUBDOMAIN* sd, int32_t c) {
  if (c < 0 || c >= nFSubst) return -1;
  // A loaded results field has no per-region species table: with one
  // fluid in the field and one in the region they are the same, anything
  // else is not known there.
  if (FSubdomainSubst == nullptr || sd->index < 0 || FSubdomainSubst[sd->index] == nullptr)
    return nFSubst == 1 && sd->NC == 1 ? 0 : -1;
  for (int32_t i = 0; i < sd->NC; ++i) {
    if (region_species(sd, i) == &FSubst[c]) return i;
  }
  return -1;
}

double heat_flux_component(SFpInfo* p, int i) { return fpar_HFvVector(p) != 0.0 ? p->vector[i] : 0.0; }

bool condensing(const SFluid& f) { return f.U != nullptr && f.sd->STEAM != 0; }
bool cavitating(const SFluid& f) { return f.U != nullptr && f.sd->CAVITATION != 0 && species_held(f.sd); }

double energy_form_enthalpy(SFpInfo* p, const SFluid& f) {
  const double E = FlowSwitches.stored_props != 0 ? f.U[k_slot(f.sd) - 1] : f.U[0];
  return ((fpar_CpCv(p) - 1.0) * f.U[0] + E) / f.U[4];
}

}  // namespace

// ======================================================================
// Operations called directly by the solver
// ======================================================================

double calc_centrifugal_energy(const CV* cv, const double x[3], double a) {
  if (cv == nullptr || cv->subdomain == nullptr || cv->subdomain->rotating == 0) return 0.0;
  const double omega = get_rotation_omega(cv);
  double w[3];
  region_frame_velocity(cv->subdomain, 1.0, x, w);  // |w| = |r_perp| for a unit rate
  return a * omega * omega * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) * 0.5;
}

int32_t any_cavitation_region() {
  if (CavitationRunSwitch != 0) return 1;
  for (int32_t i = 0; i < nSubdom; ++i) {
    if (Subdom[i].CAVITATION != 0) return 1;
  }
  return 0;
}

// ======================================================================
// Pressures, temperatures, density
// ======================================================================

double fpar_P(SFpInfo* p) {
  const double* U = p->get_U();
  if (U == nullptr) return 0.0;
  if (EnergyForm != 0) return (fpar_CpCv(p) - 1.0) * U[0];
  return calc_P_abs(p->cv, U[0]) + hydrostatic(p);
}

double fpar_Pdyn(SFpInfo* p) {
  const double* U = p->get_U();
  if (U == nullptr) return 0.0;
  const double V = inertial_speed(p);
  return 0.5 * U[4] * V * V;
}

double fpar_P0(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  const double V = inertial_speed(p);
  if ((f.sd->stored_sound == 0 && EnergyForm == 0) || f.sd->CAVITATION == 1) {
    const double P0 = calc_P_abs(p->cv, f.U[0]) + 0.5 * f.U[4] * V * V;
    return P0 + hydrostatic(p);
  }
  const double g = fpar_CpCv(p);
  const double M = is_liquid_code(f.sd) ? 0.0 : fpar_Mach(p);
  const double factor = std::pow(1.0 + (g - 1.0) / 2.0 * M * M, g / (g - 1.0));
  if (EnergyForm != 0) return factor * (g - 1.0) * f.U[0];
  const bool rotates = f.sd->rotating != 0;
  if (p->GetPoint() != nullptr && (GravityMode != 0 || rotates))
    return factor * (calc_P_abs(p->cv, f.U[0]) + calc_rho_g_r(p->cv, p->GetPoint()));
  return factor * calc_P_abs(p->cv, f.U[0]);
}

double fpar_T(SFpInfo* p) {
  const double* U = p->get_U();
  if (U == nullptr) return 0.0;
  if (fpar_is_fluid_cell(p->cv)) return U[p->cv->subdomain->slot_T];
  if (p->cv != nullptr && FlowSwitches.solid_state_size > 0 && p->cv->id >= 0) return U[0];
  return 0.0;
}

double fpar_Ts(SFpInfo* p) {
  if (FlowSwitches.solid_state_size == 0) return 0.0;
  const double* U = p->get_U();
  if (U == nullptr || p->cv == nullptr || !p->cv->is_solid() || p->cv->id < 0) return 0.0;
  return U[0];
}

double fpar_Rho(SFpInfo* p) {
  const double* U = p->get_U();
  return U != nullptr ? U[4] : 0.0;
}

double fpar_T0(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !stagnation_defined(f.sd)) return 0.0;
  return stagnation_factor(p, fpar_CpCv(p)) * fpar_T(p);
}

double fpar_Rho0(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !stagnation_defined(f.sd)) return 0.0;
  const double g = fpar_CpCv(p);
  return f.U[4] * std::pow(stagnation_factor(p, g), 1.0 / (g - 1.0));
}

double fpar_Enth(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  if (EnergyForm != 0) return energy_form_enthalpy(p, f);
  const double V = inertial_speed(p);
  return f.U[k_slot(f.sd) - 1] / f.U[4] - 0.5 * V * V;
}

double fpar_TotEnth(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  if (EnergyForm == 0) return f.U[k_slot(f.sd) - 1] / f.U[4];
  const double V = inertial_speed(p);
  return energy_form_enthalpy(p, f) + 0.5 * V * V;
}

// ======================================================================
// Gas dynamics
// ======================================================================

double fpar_CpCv(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || f.sd->CAVITATION == 1) return 0.0;
  if (const double* stored = stored_gas_props(f)) return stored[kRealAirGamma];
  if (!species_held(f.sd)) return 0.0;
  double Y[kMaxSpecies];
  const int32_t n = mass_fractions(f, Y);
  if (f.sd->stored_sound == 0) return gamma_of_mixture(f.sd, Y, n);
  const double Cp = f.U[f.sd->slot_Cp];
  if (Cp == 0.0) return 0.0;
  return 1.0 / (1.0 - R_GAS * inv_molar_sum(f.sd, Y, n, 0) / Cp);
}

double fpar_Mmix(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  if (const double* stored = stored_gas_props(f)) return stored[kRealAirM];
  if (f.sd->fluid_kind != 0.0 || !species_held(f.sd)) return 0.0;
  double Y[kMaxSpecies];
  const double s = inv_molar_sum(f.sd, Y, mass_fractions(f, Y), 0);
  return s != 0.0 ? 1.0 / s : 0.0;
}

double fpar_Sound(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  if (f.sd->stored_sound != 0) return f.U[f.sd->slot_sound];
  const double kind = f.sd->fluid_kind;
  if (kind != 0.0 && kind != 500.0 && kind != 600.0) return 0.0;
  return calc_Csound_state(p->cv, f.U);
}

double fpar_Mach(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || is_liquid_code(f.sd)) return 0.0;
  const double c = fpar_Sound(p);
  if (c == 0.0) return 0.0;
  return inertial_speed(p) / c;
}

double fpar_SupV(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  if ((f.sd->fluid_kind != 0.0 && EnergyForm == 0) || f.sd->CAVITATION == 1) return 0.0;
  const double g = fpar_CpCv(p);
  const double M = fpar_Mach(p);
  return std::sqrt((g + 1.0) / 2.0) * M / std::sqrt(1.0 + (g - 1.0) / 2.0 * M * M);
}

// ======================================================================
// Stored transport properties and turbulence
// ======================================================================

double fpar_HC(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  return f.U != nullptr ? f.U[f.sd->slot_Cp] : 0.0;
}

double fpar_LamV(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  return f.U != nullptr ? f.U[f.sd->slot_visc] : 0.0;
}

double fpar_Pr(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  return f.U != nullptr ? f.U[f.sd->slot_Pr] : 0.0;
}

double fpar_Fmju(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  return std::fabs(f.U[f.sd->slot_fmu]);
}

double fpar_T_visc(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr) return 0.0;
  const double mu_t = turbulent(f.sd) ? turbulent_viscosity(f) : 0.0;
  return f.U[f.sd->slot_visc] + mu_t;
}

double fpar_K(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  return f.U[k_slot(f.sd)] / f.U[4];
}

double fpar_E(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  return f.U[k_slot(f.sd) + 1] / f.U[4];
}

double fpar_Tturb(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  const int32_t k = k_slot(f.sd);
  return f.U[k + 1] != 0.0 ? f.U[k] / f.U[k + 1] : 0.0;
}

double fpar_Lturb(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  const int32_t k = k_slot(f.sd);
  if (f.U[k + 1] == 0.0) return 0.0;
  return std::sqrt(f.U[k] / f.U[4]) * std::pow(Cmu, 0.75) * f.U[k] / f.U[k + 1];
}

double fpar_mt(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  return turbulent_viscosity(f);
}

double fpar_Tu(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || !turbulent(f.sd)) return 0.0;
  const double* U = f.U;
  const double u = std::sqrt(U[1] * U[1] + U[2] * U[2] + U[3] * U[3]) / U[4];
  if (u == 0.0) return 1000.0;
  const double Tu = 100.0 * std::sqrt(U[k_slot(f.sd)] * 0.6666667 / U[4]) / u;
  return Tu < 1000.0 ? Tu : 1000.0;
}

// ======================================================================
// Solid heat flux
// ======================================================================

double fpar_HFvVector(SFpInfo* p) {
  const CV* cv = p->cv;
  const double* vectors = cv != nullptr && cv->is_solid() && cv->id >= 0 ? cell_solid_heat_flux() : nullptr;
  if (vectors != nullptr) {
    const double* h = vectors + 3 * static_cast<int64_t>(cv->id);
    for (int i = 0; i < 3; ++i) p->vector[i] = h[i];
    p->value = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    return 1.0;
  }
  p->vector[0] = p->vector[1] = p->vector[2] = 0.0;
  p->value = 0.0;
  return 0.0;
}

double fpar_HFv(SFpInfo* p) { return fpar_HFvVector(p) != 0.0 ? p->value : 0.0; }
double fpar_XHF(SFpInfo* p) { return heat_flux_component(p, 0); }
double fpar_YHF(SFpInfo* p) { return heat_flux_component(p, 1); }
double fpar_ZHF(SFpInfo* p) { return heat_flux_component(p, 2); }

// ======================================================================
// Species fractions
// ======================================================================

double fpar_MassFraction(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || f.sd->NC == 0) return 0.0;
  const int32_t i = species_position(f.sd, p->component);
  if (i < 0) return 0.0;
  return f.sd->NC == 1 ? 1.0 : f.U[f.sd->first_species + i] / f.U[4];
}

double fpar_VolumeFraction(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (f.U == nullptr || f.sd->NC == 0) return 0.0;
  const int32_t i = species_position(f.sd, p->component);
  if (i < 0) return 0.0;
  if (f.sd->NC == 1) return 1.0;
  double Y[kMaxSpecies];
  const int32_t n = mass_fractions(f, Y);
  if (f.sd->fluid_kind != 0.0) {
    double pure[kMaxSpecies] = {};
    pure[i] = 1.0;
    const double rho_i = calc_density(p->cv, calc_P_abs(p->cv, f.U[0]), fpar_T(p), pure);
    return rho_i != 0.0 ? Y[i] * f.U[4] / rho_i : 0.0;
  }
  const double S0 = inv_molar_sum(f.sd, Y, n, 0);
  if (S0 == 0.0) return 0.0;
  if (f.sd->STEAM == 0 || i != 0) return Y[i] / S0 / FSubst[p->component].M;
  return 1.0 - inv_molar_sum(f.sd, Y, n, 1) / S0;
}

// ======================================================================
// Humid gas and vapour
// ======================================================================

double fpar_Cond_MC(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!condensing(f)) return 0.0;
  int32_t flag = 0;
  return cond_condensate(p->cv, &flag);
}

double fpar_Cond_MFR(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!condensing(f)) return 0.0;
  int32_t flag = 0;
  return cond_condensate(p->cv, &flag) * f.U[f.sd->first_species] / f.U[4];
}

double fpar_Cond_Lim(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!condensing(f)) return 0.0;
  int32_t flag = 0;
  cond_condensate(p->cv, &flag);
  return flag;
}

double fpar_RelHum(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!condensing(f)) return 0.0;
  int32_t flag = 0;
  return cond_relative_humidity(p->cv, fpar_T(p), &flag);
}

double fpar_VapMFR(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!cavitating(f)) return 0.0;
  double x, dxdT, dxdp;
  cav_vapour_fraction(region_species(f.sd, 0), fpar_P(p), fpar_T(p), f.sd->cav_gas_fraction, &x, &dxdT, &dxdp);
  return x;
}

double fpar_VapVFR(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!cavitating(f)) return 0.0;
  return cav_vapour_volume_fraction(region_species(f.sd, 0), fpar_P(p), fpar_T(p), f.sd->cav_gas_fraction);
}

double fpar_VapP(SFpInfo* p) {
  const SFluid f = fluid_of(p);
  if (!cavitating(f)) return 0.0;
  return cav_vapour_pressure(region_species(f.sd, 0), fpar_T(p), f.sd->cav_gas_fraction);
}
