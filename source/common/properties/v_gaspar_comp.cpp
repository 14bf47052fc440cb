// Gas-mixture equation of state, the solver's small state functions and the
// rotating-frame kernels. See v_gaspar_comp.h.
#include "common/properties/v_gaspar_comp.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_diffc_inc.h"

// 0 is the ideal mixture and 1 the mixture-fraction model; with other values the four state
// functions return 0.
int32_t EosMode = 0;
double StoichRatio = 0.0;
double HeatValue = 0.0;
int32_t RealAirMode = 0;
// Nonzero makes calc_Csound_comp read its first argument in EosMode 0 as rhoE instead of pressure,
// and makes cp follow from gamma instead of the tables.
int32_t EnergyForm = 0;
int32_t GravityMode = 0;
double Gravity[3] = {0.0, 0.0, 0.0};
// turbulent_viscosity in the diffusion code reads this too, so a change shifts the viscosity as
// well as turb_eps_by_length.
double Cmu = 0.09;
int32_t RelativePressure = 0;
double DefaultRefDensity = 0.0;
int32_t IterationNumber = 0;
uint32_t RotationRampLength = 0;

namespace {

// Source position of the last checked square root, reported with a
// floating-point fault.
const char* g_sqrt_file = nullptr;
int g_sqrt_line = 0;

// Mixture constants of the species block: f = sum y_i/M_i and gamma.
struct SMix {
  double f;
  double gamma;
};

// S is cp/R of the mixture and f is 1/M, so S - f is cv/R and the quotient is gamma. With gamma
// 1.4 for each species S = 3.5 f, which gives 3.5 / 2.5 = 1.4. Each species needs gamma above 1,
// and fractions that are all zero give 0/0 when n is not 1.
SMix mixture_of(const double* y, int32_t n) {
  double f = 0.0, S = 0.0;
  if (n == 1) {
    // One species is the whole gas, whatever its stored partial density:
    // both sums take the mass fraction 1, so gamma stays the species' own.
    const FLUID_SUBST& s = FSubst[0];
    f = 1.0 / s.M;
    S = s.gamma / ((s.gamma - 1.0) * s.M);
    return {f, S / (S - f)};
  }
  for (int32_t i = 0; i < n; ++i) {
    const FLUID_SUBST& s = FSubst[i];
    f += y[i] / s.M;
    S += y[i] * s.gamma / ((s.gamma - 1.0) * s.M);
  }
  return {f, S / (S - f)};
}

// Ideal mixture of the state's partial densities (EosMode 0).
SMix mixture_of_block(double rho, const double* species) {
  double y[64];
  const int32_t n = nSpecies < 64 ? nSpecies : 64;
  for (int32_t i = 0; i < n; ++i) y[i] = species[i] / rho;
  return mixture_of(y, n);
}

// The three-species mixture-fraction model: fractions, constants and the
// product fraction.
SMix mixture_fraction_model(double rho, const double* species, double* y_prod) {
  // Here the first species slot carries rho times the mixture fraction, not a partial density of
  // one gas.
  const double Z = species[0] / rho;
  const double s = StoichRatio;
  double y[3];
  double m;
  // At 1/(s+1) fuel and oxidiser use each other up; above it fuel is left over, below it oxidiser.
  // With s = 4 the limit is 0.2: Z = 0.6 gives fuel (3 - 1)/4 = 0.5 and Z = 0.1 gives oxidiser 1 -
  // 0.5 = 0.5, the rest being product. StoichRatio must be set above its reset value of 0, as the
  // fuel branch divides by it.
  if (Z >= 1.0 / (s + 1.0)) {
    y[0] = (Z * (s + 1.0) - 1.0) / s;
    y[1] = 0.0;
    m = y[0];
  } else {
    y[0] = 0.0;
    y[1] = 1.0 - Z * (s + 1.0);
    m = y[1];
  }
  y[2] = 1.0 - m;
  *y_prod = y[2];
  // The constants come from FSubst[0], [1] and [2], so the substances must be listed as fuel,
  // oxidiser, product.
  return mixture_of(y, 3);
}

const SUBDOMAIN* sd_of(const CV* cv) { return cv->subdomain; }

}  // namespace

void gaspar_reset() {
  EosMode = 0;
  StoichRatio = 0.0;
  HeatValue = 0.0;
  RealAirMode = 0;
  EnergyForm = 0;
  GravityMode = 0;
  Gravity[0] = Gravity[1] = Gravity[2] = 0.0;
  Cmu = 0.09;
  RelativePressure = 0;
  DefaultRefDensity = 0.0;
  IterationNumber = 0;
  RotationRampLength = 0;
}

double checked_sqrt(double x, const char* file, int line) {
  // The position is stored before the root is taken, so that a fault raised by sqrt finds the
  // position of this call.
  g_sqrt_file = file;
  g_sqrt_line = line;
  return std::sqrt(x);
}

// ======================================================================
// The four state functions
// ======================================================================

namespace {
// A stored real-air value, or null outside the real-air mode or without a block.
const double* real_air_value(const double* real_air, RealAirValue v) {
  return RealAirMode != 0 && real_air != nullptr ? real_air + v : nullptr;
}
}  // namespace

double calc_T_comp(double rhoE, double rho, const double* species, const double* real_air) {
  // The stored temperature wins whatever EosMode is, whereas calc_P_comp and calc_Csound_comp look
  // at the real-air block in mode 0 alone.
  if (const double* T = real_air_value(real_air, kRealAirT)) return *T;
  if (EosMode == 0) {
    const SMix m = mixture_of_block(rho, species);
    return rhoE * (m.gamma - 1.0) / (rho * m.f * R_GAS);
  }
  if (EosMode == 1) {
    double yp;
    const SMix m = mixture_fraction_model(rho, species, &yp);
    // rhoE leaves out the heat already released, so HeatValue per kg of product is added before
    // the ideal-gas relation is applied. calc_E_comp subtracts the same term, which keeps it the
    // inverse of calc_P_comp.
    return (m.gamma - 1.0) * (rhoE + rho * HeatValue * yp) / (rho * m.f * R_GAS);
  }
  return 0.0;
}

double calc_E_comp(double P, double rho, const double* species, const double* real_air) {
  if (const double* g = real_air_value(real_air, kRealAirGamma)) return P / (*g - 1.0);
  if (EosMode == 0) return P / (mixture_of_block(rho, species).gamma - 1.0);
  if (EosMode == 1) {
    double yp;
    const SMix m = mixture_fraction_model(rho, species, &yp);
    return P / (m.gamma - 1.0) - rho * HeatValue * yp;
  }
  return 0.0;
}

double calc_P_comp(double rhoE, double rho, const double* species, const double* real_air) {
  if (EosMode == 0) {
    if (const double* g = real_air_value(real_air, kRealAirGamma)) return rhoE * (*g - 1.0);
    return rhoE * (mixture_of_block(rho, species).gamma - 1.0);
  }
  if (EosMode == 1) {
    double yp;
    const SMix m = mixture_fraction_model(rho, species, &yp);
    return (m.gamma - 1.0) * (rhoE + rho * HeatValue * yp);
  }
  return 0.0;
}

double calc_Csound_comp(double a, double rho, const double* species, const double* real_air) {
  static const char* const kFile = "source/common.src/v_gaspar_comp";
  if (EosMode == 0) {
    const double* stored = real_air_value(real_air, kRealAirGamma);
    const double g = stored != nullptr ? *stored : mixture_of_block(rho, species).gamma;
    // With p = (gamma - 1) rhoE both forms give the same speed: for gamma 1.4 and rho 1.25, rhoE =
    // 2.5e5 here and p = 1e5 below both give c^2 = 112000.
    if (EnergyForm != 0) return checked_sqrt(g * (g - 1.0) * a / rho, kFile, 222);
    return checked_sqrt(g * a / rho, kFile, 220);
  }
  if (EosMode == 1) {
    double yp;
    const SMix m = mixture_fraction_model(rho, species, &yp);
    return checked_sqrt(m.gamma * (m.gamma - 1.0) * (a + rho * HeatValue * yp) / rho, kFile, 231);
  }
  return 0.0;
}

// ======================================================================
// State functions of a cell
// ======================================================================

double calc_Cp_mix_from(const CV* cv, int32_t first, double T, const double* y) {
  // The sum runs from species first upwards without renormalising, so it is the share of those
  // species in the cp of one kg of the whole mixture. A region with no species from there on gives
  // 0.
  const SUBDOMAIN* sd = sd_of(cv);
  if (first >= sd->NC) return 0.0;
  FLUID_SUBST** species = FSubdomainSubst[sd->index];
  double sum = 0.0;
  // Constant-gamma gases have cp = R gamma / ((gamma - 1) M), so T plays no part in this branch.
  if (EnergyForm != 0) {
    for (int32_t i = first; i < sd->NC; ++i) {
      const FLUID_SUBST* s = species[i];
      sum += y[i] * s->gamma / ((s->gamma - 1.0) * s->M);
    }
    return R_GAS * sum;
  }
  for (int32_t i = first; i < sd->NC; ++i) {
    const FLUID_SUBST* s = species[i];
    sum += y[i] * interp_table(s->n_c, s->t_arr_c, s->c_arr, s->c0, T);
  }
  return sum;
}

double calc_P_ideal(const CV* cv, double rho, double T, const double* y) {
  // P is absolute here and in calc_rho_ideal, which inverts this with the same 1/M. In a STEAM
  // region with MolarMassFromState set, that 1/M comes from the cell's stored state and y is
  // ignored.
  return rho * T * R_GAS * calc_inv_molar_mass(cv, y);
}

double calc_rho_ideal(const CV* cv, double P, double T, const double* y) {
  return P / (calc_inv_molar_mass(cv, y) * T * R_GAS);
}

double get_rotation_omega(const CV* cv) {
  const SUBDOMAIN* sd = sd_of(cv);
  const uint32_t i = static_cast<uint32_t>(IterationNumber);
  // The ramp rises in equal steps and does not start from zero: with omega 100 and length 4,
  // iterations 0 to 3 give 20, 40, 60 and 80, and iteration 4 has the full 100. A negative
  // iteration number turns into a huge unsigned one and also gets full speed.
  if (sd->rotation_ramp != 0 && i < RotationRampLength)
    return sd->omega * (static_cast<double>(i) + 1.0) / (static_cast<double>(RotationRampLength) + 1.0);
  return sd->omega;
}

double calc_g_dot_r(const CV* cv) {
  if (GravityMode != 1) return 0.0;
  double r[3];
  cv->get_center(r);
  return Gravity[0] * r[0] + Gravity[1] * r[1] + Gravity[2] * r[2];
}

void get_gravity_vector(double out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = GravityMode == 1 ? Gravity[a] : 0.0;
}

double calc_abs_pressure(const CV* cv, const double* state) {
  const SUBDOMAIN* sd = sd_of(cv);
  // state[0] is the pressure left after the reference level and the hydrostatic part rho_ref g.r
  // at the cell centre are taken out; both are put back here.
  return state[0] + sd->P_ref + sd->rho_ref * calc_g_dot_r(cv);
}

double calc_Csound_state(const CV* cv, const double* state) {
  const SUBDOMAIN* sd = sd_of(cv);
  // In real-air mode the species and the block are read from the cell's own state, while pressure
  // and density still come from the state passed in.
  const double* species = (RealAirMode != 0 ? cv->U : state) + sd->first_species;
  // Outside the energy form state[0] may be relative to the reference
  // pressure; the sound speed needs the absolute one.
  const double a = EnergyForm != 0 ? state[0] : calc_abs_pressure(cv, state);
  return calc_Csound_comp(a, state[4], species, real_air_block(RealAirMode != 0 ? cv->U : state, sd));
}

double calc_Mach(const CV* cv, const double* state) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (state == nullptr) state = cv->U;
  // When LC is set the speed is taken from the state's own slot, so a caller's state must have
  // that slot filled.
  const double c = sd->LC != 0 ? state[sd->slot_sound] : calc_Csound_state(cv, state);
  const double m = std::sqrt(state[1] * state[1] + state[2] * state[2] + state[3] * state[3]);
  // state[1..3] are momentum components, hence the division by density as well as by c.
  return m / (c * state[4]);
}

double calc_rhoE_total(const CV* cv, const double* state) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double rho = state[4];
  double m[3] = {state[1], state[2], state[3]};
  if (sd->rotating != 0) {
    double u[3];
    calc_Urot(nullptr, cv, 1.0, u);
    // calc_Urot returns minus omega x d, so this subtraction adds rho (omega x d) to the momentum.
    for (int a = 0; a < 3; ++a) m[a] -= rho * u[a];
  }
  double y[64];
  for (int32_t i = 0; i < sd->NC && i < 64; ++i) y[i] = state[sd->first_species + i] / rho;
  // The energy slot is read as rho times temperature in this function. The result is rho h plus
  // the kinetic energy |m|^2 / (2 rho).
  const double T = state[sd->slot_energy] / rho;
  const double P = calc_abs_pressure(cv, state);
  return rho * calc_enthalpy(cv, P, T, y) + (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) / (2.0 * rho);
}

int32_t to_mass_fractions(const CV* cv, double T, double* out, const double* in) {
  const SUBDOMAIN* sd = sd_of(cv);
  FLUID_SUBST** species = FSubdomainSubst[sd->index];
  double sum = 0.0;
  for (int32_t i = 0; i < sd->NC; ++i) {
    const FLUID_SUBST* s = species[i];
    // The weight is density at T when fluid_kind is nonzero, so in holds volume fractions, and
    // otherwise molar mass, so in holds mole fractions. Equal mole fractions of gases with M = 2
    // and 32 give 1/17 and 16/17. The weighted sum must not be zero.
    const double a = sd->fluid_kind != 0.0
                         ? interp_table(s->n_rho, s->t_arr_rho, s->rho_arr, s->rho0, T)
                         : s->M;
    out[i] = a * in[i];
    sum += out[i];
  }
  for (int32_t i = 0; i < sd->NC; ++i) out[i] /= sum;
  return 1;
}

void normalize_mass_fractions(const CV* cv, const double* in, double* out) {
  const int32_t n = sd_of(cv)->NC;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = in[i] < 0.0 ? 0.0 : in[i];
    sum += out[i];
  }
  double first = 0.0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    out[i] /= sum;
    first += out[i];
  }
  // The last fraction closes the sum to 1 and absorbs the rounding. Input 0.5, -0.1, 0.7 is
  // clipped to a sum of 1.2 and gives 0.4167, 0 and 0.5833. A single species gets 1 whatever its
  // input, while several that are all zero or negative divide by zero.
  if (n > 0) out[n - 1] = 1.0 - first;
}

double turb_k_by_intensity(double I, double U) { return 1.5e-4 * I * I * U * U; }

double turb_eps_by_length(double k, double L) { return k * std::pow(Cmu, 0.75) * std::sqrt(k) / L; }

double isentropic_p0_ratio(const CV* cv, double M, double rho, const double* species) {
  double y[64];
  const int32_t n = nFSubst < 64 ? nFSubst : 64;
  // gamma_mix sums over nFSubst substances, so those beyond the transported species need an
  // explicit zero.
  for (int32_t i = 0; i < n; ++i) y[i] = i < nSpecies ? species[i] / rho : 0.0;
  const double g = gamma_mix(y);
  return std::pow(1.0 + (g - 1.0) * M * M / 2.0, g / (g - 1.0));
}

// ======================================================================
// Pressure helpers
// ======================================================================

double calc_P_abs(const CV* cv, double p) {
  // Only P_ref is added, without the hydrostatic part that calc_abs_pressure includes. calc_P_rel
  // undoes exactly this under the same conditions.
  if (RelativePressure != 0 && cv != nullptr && cv->subdomain != nullptr) return p + cv->subdomain->P_ref;
  return p;
}

double calc_P_rel(const CV* cv, double p) {
  if (RelativePressure != 0 && cv != nullptr && cv->subdomain != nullptr) return p - cv->subdomain->P_ref;
  return p;
}

double calc_rho_g_r(const CV* cv, const double x[3]) {
  if (GravityMode != 1 || cv == nullptr) return 0.0;
  // A cell without a region still gets a hydrostatic term, from the default density.
  const double rho_ref = cv->subdomain != nullptr ? cv->subdomain->rho_ref : DefaultRefDensity;
  return rho_ref * (Gravity[0] * x[0] + Gravity[1] * x[1] + Gravity[2] * x[2]);
}

// ======================================================================
// Rotating frame and body forces
// ======================================================================

void calc_Urot(const double* point, const CV* cv, double factor, double out[3]) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double s = factor * get_rotation_omega(cv);
  double r[3];
  if (point != nullptr) {
    r[0] = point[0];
    r[1] = point[1];
    r[2] = point[2];
  } else {
    cv->get_center(r);
  }
  const double d[3] = {r[0] - sd->axis_origin[0], r[1] - sd->axis_origin[1], r[2] - sd->axis_origin[2]};
  const double w[3] = {s * sd->axis_dir[0], s * sd->axis_dir[1], s * sd->axis_dir[2]};
  // This is minus omega x d, the velocity of a point at rest as seen from the rotating frame. With
  // the axis along z, speed 2 and d = (1,0,0) it is (0,-2,0).
  out[0] = -(w[1] * d[2] - w[2] * d[1]);
  out[1] = -(w[2] * d[0] - w[0] * d[2]);
  out[2] = -(w[0] * d[1] - w[1] * d[0]);
}

double gravity_along_dir(const double v[3]) {
  if (GravityMode <= 0) return 0.0;
  double g[3];
  get_gravity_vector(g);
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0.0) return 0.0;
  // Dividing by the length makes the result independent of the size of v; it is positive where v
  // points along gravity.
  return (g[0] * v[0] + g[1] * v[1] + g[2] * v[2]) / len;
}

double centrifugal_along_dir(const FACE_W* face, const double v[3]) {
  const CV* cv = face->r_cv;
  if (cv == nullptr || cv->subdomain == nullptr || cv->subdomain->rotating == 0) return 0.0;
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0.0) return 0.0;
  const SUBDOMAIN* sd = cv->subdomain;
  double d[3];
  for (int a = 0; a < 3; ++a) d[a] = face->crd[a] - sd->axis_origin[a];
  const double t = d[0] * sd->axis_dir[0] + d[1] * sd->axis_dir[1] + d[2] * sd->axis_dir[2];
  double radial[3];
  // Taking out the part along the axis leaves the vector from the axis to the face point, which
  // holds only if axis_dir has unit length.
  for (int a = 0; a < 3; ++a) radial[a] = d[a] - t * sd->axis_dir[a];
  const double w = get_rotation_omega(cv);
  // With w = 10, radial = (0.5,0,0) and v = (2,0,0) this is 100 * 1 / 2 = 50, positive away from
  // the axis.
  return w * w * (v[0] * radial[0] + v[1] * radial[1] + v[2] * radial[2]) / len;
}
