// Substance tables, fluid property functions and the temperature solves.
// See substance.h for the module's place in the solver.
#include "common/properties/substance.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/properties/b_pgv.h"
#include "common/properties/v_cavitation.h"
#include "common/properties/v_condens_model.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"

// Largest species count of a region that the per-cell functions handle on
// the stack (the solver's state vector holds far fewer).
static constexpr int32_t kMaxSpecies = 64;

FLUID_SUBST* FSubst = nullptr;
int32_t nFSubst = 0;
SOLID_SUBST* SSubst = nullptr;
int32_t nSSubst = 0;
int32_t nSpecies = 0;
// Indexed by region, then by species. The entries point into FSubst and own nothing, so they must
// not outlive that table.
FLUID_SUBST*** FSubdomainSubst = nullptr;
// The length of FSubdomainSubst when set_region_substances made it; -1 for
// the solver's intake, which makes it for nSubdom regions.
static int32_t SubdomSubstRegions = -1;
// One flag per region, 1 where no species has a heat-capacity table. While it is null, cp_const
// answers false and the general routes are used.
uint8_t* Subdom_CP_CONST = nullptr;

namespace {

subst_log_sink g_log_sink = nullptr;

// ---- cell helpers ----
inline const SUBDOMAIN* sd_of(const CV* cv) { return cv->subdomain; }
inline FLUID_SUBST* species_of(const CV* cv, int32_t i) {
  return FSubdomainSubst[cv->subdomain->index][i];
}
// The value selects the density law: 0 is the ideal gas, 600 the Tait liquid, and any other value
// a liquid whose density depends on temperature alone.
inline double kind_of(const CV* cv) { return cv->subdomain->fluid_kind; }
inline bool cp_const(const CV* cv) {
  return Subdom_CP_CONST != nullptr && Subdom_CP_CONST[cv->subdomain->index] == 1;
}
inline double cp_of(const FLUID_SUBST* s, double T) {
  return interp_table(s->n_c, s->t_arr_c, s->c_arr, s->c0, T);
}
inline double rho_of(const FLUID_SUBST* s, double T) {
  return interp_table(s->n_rho, s->t_arr_rho, s->rho_arr, s->rho0, T);
}
inline double mu_of(const FLUID_SUBST* s, double T) {
  return interp_table(s->n_mju, s->t_arr_mju, s->mju_arr, s->mju0, T);
}
// The substance database gives fluids their Prandtl number, not their
// conductivity: without a conductivity of its own a fluid conducts
// mu cp / Pr, so that its Prandtl number comes out as given (a zero
// conductivity made every derived Prandtl number infinite).
inline double lambda_of(const FLUID_SUBST* s, double T) {
  // A conductivity of the fluid's own wins. Otherwise mu = 1.8e-5, cp = 1005 and Pr = 0.71 give
  // about 0.0255.
  if (s->n_ltf > 0 || s->ltf0 > 0.0) return interp_table(s->n_ltf, s->t_arr_ltf, s->ltf_arr, s->ltf0, T);
  const double Pr = interp_table(s->n_pr, s->t_arr_pr, s->pr_arr, s->pr0, T);
  return Pr > 0.0 ? mu_of(s, T) * cp_of(s, T) / Pr : 0.0;
}
inline double tab_of(const SSubstTable& t, double T) { return interp_table(t.n, t.x, t.y, t.c, T); }
inline double tab_slope(const SSubstTable& t, double T, double* slope) {
  // A table without points is a constant, so its slope is zero.
  if (t.n <= 0) {
    *slope = 0.0;
    return t.c;
  }
  return lerp_with_slope(T, t.x, t.y, t.n, slope);
}

// Which model routine a region's properties go to.
enum class EModel { none, condensation, cavitation };
// The order matters only for a region with both STEAM and CAVITATION set: this one picks
// condensation, cavitation_first picks cavitation.
EModel condensation_first(const CV* cv) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (sd->STEAM != 0) return EModel::condensation;
  if (sd->CAVITATION != 0) return EModel::cavitation;
  return EModel::none;
}
EModel cavitation_first(const CV* cv) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (sd->CAVITATION != 0) return EModel::cavitation;
  if (sd->STEAM != 0) return EModel::condensation;
  return EModel::none;
}

void free_array(double** a) { m_free(a); }
void free_table(SSubstTable* t) {
  m_free(&t->x);
  m_free(&t->y);
}

void free_fluid_record(FLUID_SUBST* s) {
  // The two strings come from new, the arrays from the m_ allocator, so each kind needs its own
  // release.
  delete s->name;
  delete s->id;
  s->name = s->id = nullptr;
  // An array added to FLUID_SUBST must be listed here too, or it leaks each time the table is
  // freed.
  double** arrays[] = {&s->t_arr_ltf, &s->ltf_arr, &s->t_arr_mju, &s->mju_arr, &s->t_arr_c,
                       &s->c_arr, &s->t_arr_pr, &s->pr_arr, &s->h_arr, &s->h_a_arr,
                       &s->p_arr_bpoint, &s->bpoint_arr, &s->p_arr_fpoint, &s->fpoint_arr,
                       &s->pr2_x, &s->pr2_y, &s->t_arr_rho, &s->rho_arr, &s->PS1Array.a,
                       &s->PS2Array.a, &s->HI1Array.a, &s->HI2Array.a, &s->K1Array.a,
                       &s->K2Array.a, &s->CP1Array.a, &s->L_clust1Array.a, &s->S_c_tab,
                       &s->Cav_tab};
  for (double** a : arrays) free_array(a);
  free_table(&s->tait_B);
  free_table(&s->tait_C);
  free_table(&s->tait_N);
  for (SSubstTable& t : s->real_tab) free_table(&t);
  free_table(&s->real_tab5);
}

// Brent's root finder on [a, b]; `tol_abs` is the absolute part of the
// tolerance on half the bracket width, `ftol` stops at a small residual.
template <class F>
double brent(F f, double a, double b, double tol_abs, double ftol) {
  // f(a) and f(b) must have opposite signs; this is not checked. In the loop b is the best
  // estimate, a the previous one, and c the end that brackets the root with b.
  double fa = f(a), fb = f(b);
  if (std::fabs(fa) < std::fabs(fb)) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  double c = a, fc = fa, d = b - a, e = d;
  for (int it = 0; it < 1000; ++it) {
    // b and c no longer enclose the root, so the previous point a, which lies on the other side,
    // becomes c.
    if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    // Keeps the smaller residual at b, since b is what gets returned.
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b; b = c; c = a;
      fa = fb; fb = fc; fc = fa;
    }
    const double tol = 4.440892e-16 * std::fabs(b) + tol_abs;
    const double m = 0.5 * (c - b);
    if (std::fabs(m) <= tol || std::fabs(fb) <= ftol) return b;
    // Interpolation is tried only if the step before last was not tiny and the residual is
    // shrinking; otherwise the bracket is halved.
    if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
      double p, q, r;
      const double s = fb / fa;
      // With two distinct points the step is a secant; with three it is inverse quadratic
      // interpolation.
      if (a == c) {
        p = 2.0 * m * s;
        q = 1.0 - s;
      } else {
        q = fa / fc;
        r = fb / fc;
        p = s * (2.0 * m * q * (q - r) - (b - a) * (r - 1.0));
        q = (q - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0) q = -q; else p = -p;
      // The step p/q is accepted only if it stays within three quarters of the way to c and is
      // shorter than half the step before last. This keeps convergence no worse than steady
      // halving.
      if (2.0 * p < std::min(3.0 * m * q - std::fabs(tol * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = m;
        e = m;
      }
    } else {
      d = m;
      e = m;
    }
    a = b;
    fa = fb;
    // Moves by at least tol towards c, so that a minute step cannot stall the search.
    b += std::fabs(d) > tol ? d : (m > 0 ? tol : -tol);
    fb = f(b);
  }
  // After 1000 rounds the best estimate is returned without any sign of failure.
  return b;
}

}  // namespace

// ======================================================================
// Log channel
// ======================================================================

void substance_set_log_sink(subst_log_sink sink) { g_log_sink = sink; }

void subst_log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters plus the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_log_sink != nullptr) g_log_sink(line);
  else std::fputs(line, stdout);
}

void substance_reset() {
  // The region tables point into FSubst, so they go before the records do.
  free_subdom_substances();
  free_fluid_substances();
  free_solid_substances();
  nSpecies = 0;
}

// ======================================================================
// Records and tables
// ======================================================================

namespace {

// A zeroed table of `count` records; null, logged with the source line of
// the routine that asked, when it cannot be allocated.
template <class T>
T* alloc_records(int32_t count, int32_t tag, int32_t line) {
  if (count <= 0) return nullptr;
  auto* table = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  if (table == nullptr) subst_log("ERROR: %s(%d): memory allocation failed\n", "source/common.src/substance", line);
  return table;
}

}  // namespace

// Returns the table without storing it: free_fluid_substances works from FSubst and nFSubst, which
// the caller must set. The strings are made separately because zeroed memory runs no constructors.
FLUID_SUBST* alloc_fluid_substances(int32_t count) {
  auto* table = alloc_records<FLUID_SUBST>(count, mem__substance__fluid_sub, 114);
  for (int32_t i = 0; table != nullptr && i < count; ++i) {
    table[i].name = new (std::nothrow) std::wstring();
    table[i].id = new (std::nothrow) std::wstring();
  }
  return table;
}

void free_fluid_substances() {
  for (int32_t i = 0; i < nFSubst && FSubst != nullptr; ++i) free_fluid_record(&FSubst[i]);
  m_free(&FSubst);
  nFSubst = 0;
  // The cavitation state is reset together with the substances.
  cav_reset();
}

SOLID_SUBST* alloc_solid_substances(int32_t count) {
  auto* table = alloc_records<SOLID_SUBST>(count, mem__substance__sol_sub, 143);
  for (int32_t i = 0; table != nullptr && i < count; ++i) table[i].name = new (std::nothrow) std::wstring();
  return table;
}

void free_solid_substances() {
  for (int32_t i = 0; i < nSSubst && SSubst != nullptr; ++i) {
    SOLID_SUBST* s = &SSubst[i];
    delete s->name;
    s->name = nullptr;
    double** arrays[] = {&s->t_arr_ltf, &s->ltf_arr, &s->t_arr_spheat, &s->spheat_arr,
                         &s->t_arr_ltf2, &s->ltf_arr2, &s->t_arr_ltf3, &s->ltf_arr3};
    for (double** a : arrays) free_array(a);
  }
  m_free(&SSubst);
  nSSubst = 0;
}

int32_t free_subdom_substances() {
  m_free(&SteamMaxCons_Subdom);
  // Uses the count the table was built with, because nSubdom may differ from it when
  // set_region_substances was called with another number.
  const int32_t regions = SubdomSubstRegions >= 0 ? SubdomSubstRegions : nSubdom;
  SubdomSubstRegions = -1;
  if (FSubdomainSubst == nullptr) return 1;
  for (int32_t i = 0; i < regions; ++i) m_free(&FSubdomainSubst[i]);
  m_free(&FSubdomainSubst);
  m_free(&Subdom_CP_CONST);
  return 1;
}

int32_t set_subdomain_substances(int32_t count) { return set_region_substances(nSubdom, count); }

// Gives each region the first `count` records of FSubst in the same order. A zero or negative
// count is no error: it returns 1 and leaves the present tables alone.
int32_t set_region_substances(int32_t regions, int32_t count) {
  if (count <= 0 || regions <= 0) return 1;
  if (FSubst == nullptr || count > nFSubst) return 0;  // pointers past the records
  free_subdom_substances();
  FSubdomainSubst = static_cast<FLUID_SUBST***>(
      m_calloc(static_cast<uint32_t>(regions), sizeof(FLUID_SUBST**), mem__substance__FSubdomainSubst));
  if (FSubdomainSubst == nullptr) return 0;
  // Stored before the rows are filled, so that cleanup after a failed row walks the right number
  // of regions; rows not yet reached are null from the zeroed allocation.
  SubdomSubstRegions = regions;
  for (int32_t r = 0; r < regions; ++r) {
    FSubdomainSubst[r] = static_cast<FLUID_SUBST**>(
        m_malloc(static_cast<uint32_t>(count) * sizeof(FLUID_SUBST*), mem__substance__FSubdomainSubst));
    // A region without its table would be read as one with species.
    if (FSubdomainSubst[r] == nullptr) {
      free_subdom_substances();
      return 0;
    }
    for (int32_t i = 0; i < count; ++i) FSubdomainSubst[r][i] = &FSubst[i];
  }
  return 1;
}

// Call it once the region tables and the species' n_c are set, as the flags are a snapshot of
// both. The handle is tested for null but not otherwise used.
int32_t set_subdom_cp_const(const void* projectHandle) {
  m_free(&Subdom_CP_CONST);
  if (projectHandle == nullptr) return 1;
  if (nSubdom <= 0) return 1;
  Subdom_CP_CONST = static_cast<uint8_t*>(
      m_malloc(static_cast<uint32_t>(nSubdom), mem__substance__Subdom_CP_CONST));
  // Without the flags the properties still work, through the general routes, so this does not
  // count as a failure.
  if (Subdom_CP_CONST == nullptr) return 1;
  for (int32_t i = 0; i < nSubdom; ++i) {
    // The flag stays 1 for a region that has no species or no table.
    uint8_t flag = 1;
    const int32_t nc = Subdom[i].NC;
    if (nc > 0 && FSubdomainSubst != nullptr && FSubdomainSubst[i] != nullptr) {
      for (int32_t k = 0; k < nc; ++k)
        if (FSubdomainSubst[i][k]->n_c != 0) flag = 0;
    }
    Subdom_CP_CONST[i] = flag;
  }
  return 1;
}

// Integrates the piecewise linear heat capacity exactly, so the enthalpy is a quadratic in each
// interval. Call it again whenever the table changes. The temperatures must rise strictly, since
// their differences are divisors.
int32_t subst_fill_enthalpy(FLUID_SUBST* s) {
  m_free(&s->h_arr);
  m_free(&s->h_a_arr);
  const int32_t n = s->n_c;
  if (n <= 0) return 1;
  if (!m_alloc_array_8(static_cast<uint32_t>(n), &s->h_arr, mem__w_input2__FSubst_h_arr) ||
      !m_alloc_array_8(static_cast<uint32_t>(n), &s->h_a_arr, mem__w_input2__FSubst_h_a_arr))
    return 0;
  const double* T = s->t_arr_c;
  const double* c = s->c_arr;
  // Below the first point the heat capacity counts as constant down to T = 0. Points (300, 1000)
  // and (400, 1100) give h = 300000, then a = 0.5 and h = 300000 + 100 * (1000 + 50) = 405000.
  s->h_arr[0] = c[0] * T[0];
  for (int32_t k = 0; k + 1 < n; ++k) {
    const double dT = T[k + 1] - T[k];
    const double a = (c[k + 1] - c[k]) * 0.5 / dT;
    s->h_a_arr[k] = a;
    s->h_arr[k + 1] = s->h_arr[k] + dT * (c[k] + a * dT);
  }
  return 1;
}

// Per volume, not per mass: the tabulated heat capacity is multiplied by the density. A material
// index out of range gives 0.
double get_solid_heat_capacity(const CV* cv, double T) {
  const int32_t m = cv->get_solid_material();
  if (m < 0 || m >= nSSubst) return 0.0;
  const SOLID_SUBST* s = &SSubst[m];
  return s->rho * interp_table(s->n_spheat, s->t_arr_spheat, s->spheat_arr, s->c0, T);
}

double get_cv_solid_heat_capacity(const CV* cv) {
  if (cv->U == nullptr) return 0.0;
  // In a solid cell U[0] is the temperature.
  return get_solid_heat_capacity(cv, cv->U[0]);
}

double get_cv_solid_value(const CV* cv) {
  const int32_t m = cv->get_solid_material();
  if (m < 0 || m >= nSSubst) return 0.0;
  return SSubst[m].rho;
}

// ======================================================================
// Fluid property functions
// ======================================================================

double lerp_with_slope(double t, const double* x, const double* y, int32_t n, double* slope) {
  // Outside the table the end value is held with slope 0, so derivatives vanish there. An empty
  // table gives 0.
  if (n <= 1) {
    *slope = 0.0;
    return n == 1 ? y[0] : 0.0;
  }
  if (t > x[n - 1]) {
    *slope = 0.0;
    return y[n - 1];
  }
  if (t < x[0]) {
    *slope = 0.0;
    return y[0];
  }
  int32_t lo = 0, hi = n;
  // Keeps x[lo] <= t < x[hi], where hi = n stands for a point beyond the last.
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (t >= x[mid]) lo = mid; else hi = mid;
  }
  if (lo == n - 1) lo = n - 2;  // t at the last point: slope of the last interval
  *slope = (y[lo + 1] - y[lo]) / (x[lo + 1] - x[lo]);
  return y[lo] + *slope * (t - x[lo]);
}

// A smooth switch centred on x = 0.7, where it is 0.5. It is about 0.00006 at x = 0 and 0.985 at x
// = 1.
double tanh_blend_07(double x) { return (std::tanh(7.0 * (x - 0.7)) + 1.0) / 2.0; }

double calc_Cp_tables(const CV* cv, int32_t first, double P, double T, const double* y) {
  const int32_t nc = sd_of(cv)->NC;
  // A single species counts as the whole fluid, whatever y and `first` say.
  if (nc == 1) return cp_of(species_of(cv, 0), T);
  if (first >= nc) return 0.0;
  double cp = 0.0;
  for (int32_t i = first; i < nc; ++i) cp += y[i] * cp_of(species_of(cv, i), T);
  return cp;
}

// Takes the solver's own pressure and makes it absolute for the two models; calc_Cp passes its P
// on to them as it is. The tables do not depend on pressure.
double calc_Cp_T(const CV* cv, double P, double T, const double* y) {
  switch (condensation_first(cv)) {
    case EModel::condensation: return cond_cp(cv, calc_P_abs(cv, P), T, y);
    case EModel::cavitation:
      return cav_cp(cv, calc_P_abs(cv, P), T, sd_of(cv)->cav_gas_fraction);
    case EModel::none: break;
  }
  return calc_Cp_tables(cv, 0, P, T, y);
}

double calc_Cp(const CV* cv, double P, double T, const double* y) {
  if (EosMode == 1) {
    double comp[3];
    // In this mode y[0] is split into three parts that weight the first three species; the other
    // entries of y are not read.
    burnt_mixture_split(y[0], &comp[0], &comp[1], &comp[2]);
    double cp = 0.0;
    for (int32_t i = 0; i < 3 && i < sd_of(cv)->NC; ++i) cp += cp_of(species_of(cv, i), T) * comp[i];
    return cp;
  }
  if (EosMode >= 2) return 0.0;
  switch (condensation_first(cv)) {
    case EModel::condensation: return cond_cp(cv, P, T, y);
    case EModel::cavitation: return cav_cp(cv, P, T, sd_of(cv)->cav_gas_fraction);
    case EModel::none: break;
  }
  const SUBDOMAIN* sd = sd_of(cv);
  if (sd->NC != 1) return calc_Cp_mix_from(cv, 0, T, y);
  const FLUID_SUBST* s = species_of(cv, 0);
  if (sd->LC != 0) return cp_const(cv) ? s->c0 : calc_Cp_T(cv, P, T, y);
  if (kind_of(cv) != 0.0) return cp_of(s, T);
  // A gas without the LC flag takes Cp from its gamma and molar mass, not from its heat-capacity
  // table.
  return s->gamma * R_GAS / ((s->gamma - 1.0) * s->M);
}

// Scales the tabulated density at T from the reference pressure P0 to P; at P = P0 both forms
// return the table value. With form 0, rT = 1000, C = 0.1 and (B + P) / (B + P0) = 1.1, the result
// is about 1009.6.
double calc_tait_density(const CV* cv, const FLUID_SUBST* s, double P, double T) {
  const double rT = rho_of(s, T);
  const double B = tab_of(s->tait_B, T);
  const double P0 = s->tait_P0;
  if (s->tait_form == 1) {
    const double N = tab_of(s->tait_N, T);
    return rT * std::pow((P + B) / (B + P0), 1.0 / N);
  }
  if (s->tait_form == 0) {
    const double C = tab_of(s->tait_C, T);
    return rT / (1.0 - C * std::log((B + P) / (B + P0)));
  }
  return 0.0;
}

double calc_density(const CV* cv, double P, double T, const double* y) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double kind = kind_of(cv);
  if (kind == 0.0) {
    switch (condensation_first(cv)) {
      case EModel::condensation: return cond_density(cv, P, T, y);
      case EModel::cavitation: return cav_density(cv, P, T, sd->cav_gas_fraction);
      case EModel::none: break;
    }
    // The ideal gas law, so P must be absolute and T above zero.
    return P / (calc_inv_molar_mass(cv, y) * T * R_GAS);
  }
  // Liquids mix by adding volumes. Equal masses at densities 1000 and 800 give 1 / (0.0005 +
  // 0.000625), about 889.
  double inv = 0.0;
  if (kind == 600.0) {
    for (int32_t i = 0; i < sd->NC; ++i) inv += y[i] / calc_tait_density(cv, species_of(cv, i), P, T);
  } else {
    for (int32_t i = 0; i < sd->NC; ++i) inv += y[i] / rho_of(species_of(cv, i), T);
  }
  return 1.0 / inv;
}

// Specific enthalpy of one species from its heat-capacity table.
double subst_enthalpy(const FLUID_SUBST* s, double T) {
  const int32_t n = s->n_c;
  // Also covers a table whose enthalpy has not been filled in yet; the heat capacity is then the
  // constant c0.
  if (n <= 0 || s->h_arr == nullptr) return T * s->c0;
  const double* x = s->t_arr_c;
  // Continues the constant heat capacity that subst_fill_enthalpy assumed below the first point,
  // so the curve has no jump there.
  if (T <= x[0]) return T * s->c_arr[0];
  if (T >= x[n - 1]) return s->h_arr[n - 1] + (T - x[n - 1]) * s->c_arr[n - 1];
  int32_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (T >= x[mid]) lo = mid; else hi = mid;
  }
  const double d = T - x[lo];
  // With the points (300, 1000) and (400, 1100), T = 350 gives 300000 + 50 * (1000 + 0.5 * 50) =
  // 351250.
  return s->h_arr[lo] + d * (s->c_arr[lo] + s->h_a_arr[lo] * d);
}

// The pressure part of the enthalpy: the integral of v - T dv/dT from P0 to P. It is 0 at P = P0.
double calc_tait_enthalpy(const FLUID_SUBST* s, double P, double T) {
  double drT, dB;
  const double rT = (s->n_rho > 0) ? lerp_with_slope(T, s->t_arr_rho, s->rho_arr, s->n_rho, &drT)
                                   : (drT = 0.0, s->rho0);
  const double vT = 1.0 / rT;
  const double dvT = -drT / (rT * rT);
  const double B = tab_slope(s->tait_B, T, &dB);
  const double P0 = s->tait_P0;
  const double r = (B + P) / (B + P0);
  const double ln_r = std::log(r);
  double Iv = 0.0, dIv = 0.0;  // integral of v over [P0, P] and its temperature derivative
  if (s->tait_form == 0) {
    double dC;
    const double C = tab_slope(s->tait_C, T, &dC);
    const double dP = P - P0;
    // G is the integral over pressure of 1 - C ln((B + p) / (B + P0)), the factor by which form 0
    // scales the volume.
    const double G = dP * (1.0 + C) - C * (B + P) * ln_r;
    // (B + P) times the temperature derivative of ln r.
    const double BPdlnr = dB * (P0 - P) / (B + P0);
    const double dG = dC * dP - dC * (B + P) * ln_r - C * (dB * ln_r + BPdlnr);
    Iv = vT * G;
    dIv = dvT * G + vT * dG;
  } else if (s->tait_form == 1) {
    double dN;
    const double N = tab_slope(s->tait_N, T, &dN);
    // Form 1 scales the volume by r^(-1/N); its integral holds r^m / m, which is why m near zero
    // needs a branch of its own.
    const double m = 1.0 - 1.0 / N;
    const double dm = dN / (N * N);
    const double rm = std::pow(r, m);
    const double dr = dB * (P0 - P) / ((B + P0) * (B + P0));
    double F, dF;
    if (std::fabs(m) < 1e-12) {  // N = 1: the integral is logarithmic
      F = (B + P0) * ln_r;
      dF = dB * ln_r + (B + P0) * dr / r;
    } else {
      F = (B + P0) * (rm - 1.0) / m;
      dF = dB * (rm - 1.0) / m +
           (B + P0) * (rm * (dm * ln_r + m * dr / r) / m - (rm - 1.0) * dm / (m * m));
    }
    Iv = vT * F;
    dIv = dvT * F + vT * dF;
  } else {
    return 0.0;
  }
  // Iv and dIv share the limits P0 and P, so this one line completes the integral for both forms.
  return Iv - T * dIv;
}

double calc_enthalpy_from(const CV* cv, int32_t first, double P, double T, const double* y) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double kind = kind_of(cv);
  // Must agree with the constant-Cp branch of CpT, which inverts exactly this product.
  if (cp_const(cv) && kind != 600.0) return T * calc_Cp_tables(cv, first, P, T, y);
  // A single non-Tait species skips the sum and so ignores y, which keeps a partial density that
  // is slightly off from changing the enthalpy.
  if (sd->NC != 1 || first != 0 || kind == 600.0) {
    double h = 0.0;
    for (int32_t i = first; i < sd->NC; ++i) {
      const FLUID_SUBST* s = species_of(cv, i);
      h += y[i] * subst_enthalpy(s, T);
      // The difference of two integrals removes P0 as reference: at 101325 Pa, one standard
      // atmosphere, the liquid has just its table enthalpy.
      if (kind == 600.0)
        h += y[i] * (calc_tait_enthalpy(s, P, T) - calc_tait_enthalpy(s, 101325.0, T));
    }
    return h;
  }
  return subst_enthalpy(species_of(cv, 0), T);
}

double calc_enthalpy(const CV* cv, double P, double T, const double* y) {
  switch (condensation_first(cv)) {
    case EModel::condensation: return cond_enthalpy(cv, P, T, y);
    case EModel::cavitation: return cav_enthalpy(cv, P, T, sd_of(cv)->cav_gas_fraction);
    case EModel::none: break;
  }
  return calc_enthalpy_from(cv, 0, P, T, y);
}

double calc_DynVisc_mix_from(const CV* cv, int32_t first, double P, double T, const double* y) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double kind = kind_of(cv);
  double sum = 0.0;
  // For liquids each viscosity is weighted by y (rho_mix / rho_i)^2; one species with y = 1 gets
  // back its own viscosity.
  if (kind != 0.0) {
    const double rho_mix = calc_density(cv, P, T, y);
    for (int32_t i = first; i < sd->NC; ++i) {
      const FLUID_SUBST* s = species_of(cv, i);
      const double rho_i = kind == 600.0 ? calc_tait_density(cv, s, P, T) : rho_of(s, T);
      sum += mu_of(s, T) * y[i] / (rho_i * rho_i);
    }
    return rho_mix * rho_mix * sum;
  }
  // For gases the weight y / M over the mixture's inverse molar mass is the mole fraction.
  for (int32_t i = first; i < sd->NC; ++i) {
    const FLUID_SUBST* s = species_of(cv, i);
    sum += mu_of(s, T) * y[i] / s->M;
  }
  return sum / calc_inv_molar_mass(cv, y);
}

double calc_DynVisc(const CV* cv, double P, double T, const double* y) {
  const SUBDOMAIN* sd = sd_of(cv);
  // A non-Newtonian cell keeps the viscosity its shear rate gave it; until
  // the first one is worked out its liquid's plain viscosity stands.
  if (sd->NONNEWTON != 0 && cv->U != nullptr && cv->U[sd->slot_visc] > 0.0) return cv->U[sd->slot_visc];
  // Unlike the other properties, viscosity asks the cavitation model first when both models are
  // on.
  switch (cavitation_first(cv)) {
    case EModel::cavitation: return cav_viscosity(cv, P, T, sd->cav_gas_fraction);
    case EModel::condensation: return cond_viscosity(cv, P, T, y);
    case EModel::none: break;
  }
  if (sd->NC != 1) {
    // The mixing rules need fractions that add up to 1. The buffer sets the limit: NC must not
    // exceed kMaxSpecies.
    double yn[kMaxSpecies];
    normalize_mass_fractions(cv, y, yn);
    return calc_DynVisc_mix_from(cv, 0, P, T, yn);
  }
  return mu_of(species_of(cv, 0), T);
}

double get_DynVisc_cv(const CV* cv, double P, double T, const double* y) {
  return calc_DynVisc(cv, P, T, y);
}

double calc_HeatCon_mix_from(const CV* cv, int32_t first, double P, double T, const double* y) {
  const SUBDOMAIN* sd = sd_of(cv);
  double sum = 0.0;
  // For liquids the inverse squares are averaged, which favours the poorer conductor: equal masses
  // with conductivities 0.6 and 0.15 give about 0.21.
  if (kind_of(cv) != 0.0) {
    for (int32_t i = first; i < sd->NC; ++i) {
      const double l = lambda_of(species_of(cv, i), T);
      sum += y[i] / (l * l);
    }
    return 1.0 / std::sqrt(sum);
  }
  for (int32_t i = first; i < sd->NC; ++i) {
    const FLUID_SUBST* s = species_of(cv, i);
    sum += lambda_of(s, T) * y[i] / s->M;
  }
  return sum / calc_inv_molar_mass(cv, y);
}

double calc_HeatCon(const CV* cv, double P, double T, const double* y) {
  if (sd_of(cv)->NC != 1) {
    double yn[kMaxSpecies];
    normalize_mass_fractions(cv, y, yn);
    return calc_HeatCon_mix_from(cv, 0, P, T, yn);
  }
  return lambda_of(species_of(cv, 0), T);
}

double calc_Prandtl(const CV* cv, double P, double T, const double* y) {
  switch (condensation_first(cv)) {
    case EModel::condensation: return cond_prandtl(cv, P, T, y);
    case EModel::cavitation: return cav_prandtl(cv, P, T, sd_of(cv)->cav_gas_fraction);
    case EModel::none: break;
  }
  return calc_DynVisc(cv, P, T, y) * calc_Cp_tables(cv, 0, P, T, y) / calc_HeatCon(cv, P, T, y);
}

// Applies the three mixing rules from species `first` on; y keeps its full indexing, so entry i
// still belongs to species i.
double calc_Prandtl_mix_from(const CV* cv, int32_t first, double P, double T, const double* y) {
  return calc_DynVisc_mix_from(cv, first, P, T, y) * calc_Cp_tables(cv, first, P, T, y) /
         calc_HeatCon_mix_from(cv, first, P, T, y);
}

namespace {

// Temperature and pressure derivatives of the Tait specific volume.
void tait_volume_derivatives(const FLUID_SUBST* s, double P, double T, double* dvdP, double* dvdT) {
  double drT, dB;
  const double rT = (s->n_rho > 0) ? lerp_with_slope(T, s->t_arr_rho, s->rho_arr, s->n_rho, &drT)
                                   : (drT = 0.0, s->rho0);
  const double vT = 1.0 / rT;
  const double dvT = -drT / (rT * rT);
  const double B = tab_slope(s->tait_B, T, &dB);
  const double P0 = s->tait_P0;
  const double r = (B + P) / (B + P0);
  // B stands in both parts of r, so the temperature derivative of r is dB * q.
  const double q = (P0 - P) / ((B + P0) * (B + P0));
  if (s->tait_form == 0) {
    double dC;
    const double C = tab_slope(s->tait_C, T, &dC);
    const double ln_r = std::log(r);
    *dvdP = -C * vT / (B + P);
    *dvdT = dvT * (1.0 - C * ln_r) - dC * vT * ln_r - C * vT * dB * q;
  } else {
    const double N = tab_of(s->tait_N, T);
    *dvdP = -(1.0 / N) * vT * std::pow(r, -1.0 / N - 1.0) / (B + P0);
    *dvdT = dvT * std::pow(r, -1.0 / N) - (1.0 / N) * vT * dB * std::pow(r, -1.0 / N - 1.0) * q;
  }
}

}  // namespace

double calc_sound_speed(const CV* cv, const double* state) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (state == nullptr) state = cv->U;
  const double P = calc_abs_pressure(cv, state);
  const double T = state[sd->slot_T];
  const double rho = state[4];
  double y[kMaxSpecies];
  for (int32_t i = 0; i < sd->NC && i < kMaxSpecies; ++i) y[i] = state[sd->first_species + i] / rho;
  switch (condensation_first(cv)) {
    case EModel::condensation: return cond_sound_speed(cv, P, T, y);
    case EModel::cavitation: return cav_sound_speed(cv, P, T, sd->cav_gas_fraction);
    case EModel::none: break;
  }
  const double kind = kind_of(cv);
  // The density of these liquids does not depend on pressure here, so there is no finite sound
  // speed to give. Callers must be ready for 0 before dividing.
  if (kind != 0.0 && kind != 600.0) return 0.0;
  const double Cp = calc_Cp_tables(cv, 0, P, T, y);
  if (kind == 600.0) {
    double c = 0.0;
    for (int32_t i = 0; i < sd->NC; ++i) {
      double dvdP, dvdT;
      tait_volume_derivatives(species_of(cv, i), P, T, &dvdP, &dvdT);
      // The speed of each Tait species is worked out from its volume derivatives, then averaged by
      // mass fraction. dvdP is negative, which makes the root real.
      c += y[i] * std::sqrt(-(1.0 / (rho * rho)) * Cp / (T * dvdT * dvdT + Cp * dvdP));
    }
    return c;
  }
  // This is sqrt(gamma P / rho) with gamma = 1 / (1 - R / (M Cp)); R / (M Cp) = 2/7 gives gamma =
  // 1.4.
  return std::sqrt((P / rho) / (1.0 - R_GAS * calc_inv_molar_mass(cv, y) / Cp));
}

// The product of thermal expansion and temperature, -T / rho * drho/dT, which is exactly 1 for an
// ideal gas.
double calc_betaT(const CV* cv, double P, double T, const double* y) {
  if (EnergyForm != 0) return 1.0;
  switch (condensation_first(cv)) {
    case EModel::condensation: return cond_t_beta(cv, P, T, y);
    case EModel::cavitation: return cav_t_beta(cv, P, T, sd_of(cv)->cav_gas_fraction);
    case EModel::none: break;
  }
  if (kind_of(cv) == 0.0) return 1.0;
  const double r1 = calc_density(cv, P, T, y);
  // The slope is a forward difference over one degree: a density falling from 1000 to 999.7 at T =
  // 300 gives 0.09.
  const double r2 = calc_density(cv, P, T + 1.0, y);
  return -(r2 - r1) * T / r1;
}

double calc_inv_c2_blend(const CV* cv, const double* state, int32_t flag) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (sd->LC == 0) return 0.0;
  const double c = state[sd->slot_sound];
  if (flag == 0) return 1.0 / (c * c);
  const double m = std::sqrt(state[1] * state[1] + state[2] * state[2] + state[3] * state[3]);
  // Momentum over density and sound speed is the Mach number; 1/c^2 fades in around Mach 0.7,
  // where half of it is returned.
  return tanh_blend_07(m / (c * state[4])) / (c * c);
}

// ======================================================================
// Temperature from enthalpy
// ======================================================================

namespace {

// Momentum of the state relative to the rotating frame of the cell's region.
void relative_momentum(const CV* cv, const double* state, double m[3]) {
  for (int a = 0; a < 3; ++a) m[a] = state[1 + a];
  if (sd_of(cv)->rotating != 0) {
    double u[3];
    calc_Urot(nullptr, cv, 1.0, u);
    // Momentum is density times velocity, so the frame's velocity is scaled by state[4] before it
    // is taken off.
    for (int a = 0; a < 3; ++a) m[a] -= state[4] * u[a];
  }
}

void mass_fractions(const CV* cv, const double* state, double* y) {
  const SUBDOMAIN* sd = sd_of(cv);
  for (int32_t i = 0; i < sd->NC && i < kMaxSpecies; ++i) y[i] = state[sd->first_species + i] / state[4];
}

}  // namespace

// Returns Cp for what == 1 and the temperature otherwise. Four routes lead there: division by a
// constant Cp, inversion of one species' enthalpy table, a Newton search, and Brent's method for
// Tait liquids.
double CpT(const CV* cv, const double* state, int32_t what) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double rho = state[4];
  double m[3];
  relative_momentum(cv, state, m);
  double y[kMaxSpecies];
  mass_fractions(cv, state, y);
  // Takes the kinetic part out of the energy slot. With rho = 1.2, momentum 120 and slot value
  // 366000, the kinetic part is 6000 and h = 300000.
  const double h = (state[sd->slot_energy] - (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) / (2.0 * rho)) / rho;
  const double kind = kind_of(cv);
  double T = 0.0, Cp = 0.0;
  bool solved = false;
  if (cp_const(cv) && kind != 600.0) {
    // One species is the whole fluid whatever its stored partial density,
    // as in the enthalpy this inverts.
    if (sd->NC == 1) Cp = species_of(cv, 0)->c0;
    else
      for (int32_t i = 0; i < sd->NC; ++i) Cp += y[i] * species_of(cv, i)->c0;
    T = h / Cp;
    solved = true;
  } else if (sd->NC == 1 && kind != 600.0) {
    const FLUID_SUBST* s = species_of(cv, 0);
    const int32_t n = s->n_c;
    const double* Tt = s->t_arr_c;
    if (n > 0 && s->h_arr != nullptr) {
      // This branch and the next mirror the constant-Cp ends of subst_enthalpy, so that
      // temperature and enthalpy invert each other outside the table too.
      if (h <= s->h_arr[0]) {
        Cp = calc_Cp_T(cv, state[0], Tt[0], y);
        T = h / Cp;
        solved = true;
      } else if (h >= s->h_arr[n - 1]) {
        Cp = calc_Cp_T(cv, state[0], Tt[n - 1], y);
        T = Tt[n - 1] + (h - s->h_arr[n - 1]) / Cp;
        solved = true;
      } else {
        int32_t lo = 0, hi = n;
        while (hi - lo > 1) {
          const int32_t mid = (lo + hi) / 2;
          // The search runs on enthalpy, which rises with the index as long as the heat capacities
          // are positive.
          if (h >= s->h_arr[mid]) lo = mid; else hi = mid;
        }
        const double a = s->h_a_arr[lo], c = s->c_arr[lo], d = s->h_arr[lo] - h;
        // Solves a x^2 + c x + d = 0 for the distance x from the lower table point.
        const double disc = c * c - 4.0 * a * d;
        if (disc >= 0.0) {
          // This form avoids subtracting nearly equal numbers and still works for a = 0. In the
          // table above, h = 351250 gives d = -51250, a root of 1050, q = -1025 and x = 50, hence
          // T = 350.
          const double q = -(c + std::sqrt(disc)) / 2.0;
          const double cand[2] = {Tt[lo] + d / q, a != 0.0 ? Tt[lo] + q / a : -1.0};
          for (double t : cand) {
            // Only a root inside the interval counts; if neither fits, `solved` stays false and
            // the Newton search takes over.
            if (t >= Tt[lo] && t <= Tt[lo + 1]) {
              T = t;
              Cp = calc_Cp_T(cv, state[0], T, y);
              solved = true;
              break;
            }
          }
        }
      }
    }
  }
  if (!solved && kind != 600.0) {
    const double P = state[0];
    double Told = 300.0;
    T = 300.0;
    int it = 0;
    for (;;) {
      // The slope of enthalpy in temperature is Cp, so this is a Newton step; it starts at 300 and
      // stops when the change is at most 0.001.
      T = Told + (h - calc_enthalpy(cv, P, Told, y)) / calc_Cp_T(cv, P, Told, y);
      if (std::fabs(T - Told) <= 0.001) break;
      if (++it > 100) {
        subst_log("Function CpT(): Newton procedure has not converged: T=300K is used as a solution\n");
        T = 300.0;
        break;
      }
      Told = T;
    }
    Cp = calc_Cp_T(cv, P, T, y);
  } else if (!solved) {
    const double P = state[0];
    // The root must lie between 0 and 5000, the fixed bracket given to brent.
    T = brent([&](double t) { return calc_enthalpy(cv, P, t, y) - h; }, 0.0, 5000.0, 5e-7,
              1.1920929e-7);
    Cp = calc_Cp_T(cv, P, T, y);
  }
  return what == 1 ? Cp : T;
}

double calc_T_or_Cp(const CV* cv, const double* state, int32_t what) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (sd->STEAM == 0 && sd->CAVITATION == 0) return CpT(cv, state, what);
  // Restores the hydrostatic part rho_ref * g.r before the pressure is made absolute, since the
  // two phase models need the true local pressure.
  const double p = calc_P_abs(cv, state[0] + sd->rho_ref * calc_g_dot_r(cv));
  double y[kMaxSpecies];
  mass_fractions(cv, state, y);
  const double rho = state[4];
  // Unlike in CpT the kinetic part stays in H; the squared relative momentum `a` is handed to the
  // model solvers beside it.
  const double H = state[sd->slot_energy] / rho;
  double m[3];
  relative_momentum(cv, state, m);
  const double a = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
  const double T_init = state[sd->slot_T];
  double T = 0.0, r = 0.0, Cp = 0.0;
  if (sd->CAVITATION != 0) {
    cav_t_from_h(cv, p, H, a, 0.0, sd->cav_gas_fraction, T_init, &T, &r);
    if (what == 1) Cp = cav_cp(cv, p, T, sd->cav_gas_fraction);
  } else {
    double yy;
    cond_t_from_h(cv, p, H, a, 0.0, T_init, y, &T, &r, &yy, &Cp);
  }
  return what == 1 ? Cp : T;
}

double calc_T_cv(const CV* cv, const double* state) { return calc_T_or_Cp(cv, state, 2); }

// Finds T and rho together, so that static enthalpy plus kinetic energy at mass flux squared G2
// equals H at pressure P. The result goes to *rho and *T; the returned pointer is `rho` itself.
double* calc_rho_T_from_H(const CV* cv, double H, double P, const double* y, double G2,
                          double rho_fallback, double T_guess, double* rho, double* T) {
  const SUBDOMAIN* sd = sd_of(cv);
  const double P_abs = calc_P_abs(cv, P);
  const double R_m = R_GAS * calc_inv_molar_mass(cv, y);
  const double W = G2 / 2.0;
  const bool rotating = sd->rotating != 0;
  // In a rotating region the relative kinetic energy |m/rho - U|^2 / 2 expands to W/rho^2 + E/rho
  // + u, with E = -m.U and u = U^2/2. Without rotation both stay 0.
  double E = 0.0, u = 0.0;
  if (rotating) {
    double U[3];
    calc_Urot(nullptr, cv, 1.0, U);
    const double* m = cv->Us != nullptr ? cv->Us : cv->U;
    E = -(m[1] * U[0] + m[2] * U[1] + m[3] * U[2]);
    u = (U[0] * U[0] + U[1] * U[1] + U[2] * U[2]) / 2.0;
  }
  const double kind = kind_of(cv);
  double t = T_guess;
  if (kind == 600.0 && !rotating) {
    t = brent(
        [&](double x) {
          const double r = calc_density(cv, P_abs, x, y);
          return calc_enthalpy(cv, P_abs, x, y) + W / (r * r) - H;
        },
        0.0, 5000.0, 0.0005, 1.1920929e-7);
  } else if (kind != 0.0) {
    for (int it = 0;; ++it) {
      if (it > 100) {
        if (rotating) subst_log("Warning 3002: Inconsistent physical parameters!\n");
        else
          subst_log("Warning 3002: Liquid: Inconsistent physical parameters, Subdomain=%3d,nCV=%d\n",
                    sd->index, cv->number);
        t = T_guess;
        break;
      }
      const double r = calc_density(cv, P_abs, t, y);
      const double f = calc_enthalpy(cv, P_abs, t, y) + W / (r * r) + E / r - H + u;
      // The step divides by Cp alone and leaves out the change of density with temperature, which
      // is small for a liquid; this affects the speed, not the solution.
      const double tn = t - f / calc_Cp_T(cv, P, t, y);
      const bool done = std::fabs(t - tn) <= 1e-5 * t;
      t = tn;
      if (done) break;
    }
  } else {
    const double Cp = calc_Cp_T(cv, P, T_guess, y);
    // With constant Cp and the gas law the energy balance becomes C rho^2 + J rho - W = 0, whose
    // root with the plus sign is the density.
    const double J = -Cp * P_abs / R_m - E;
    const double C = H - u;
    const double disc = J * J + 4.0 * C * W;
    double rho_q;
    if (disc >= 0.0) {
      rho_q = (std::sqrt(disc) - J) / (2.0 * C);
    } else {
      subst_log("Warning 3000: Inconsistent physical parameters!\n");
      rho_q = rho_fallback;
    }
    const double rho_g = calc_density(cv, P_abs, T_guess, y);
    // If the guess already satisfies the balance to ten digits it is returned at once; otherwise
    // rho_q is dropped and the iteration starts from T_guess.
    if (std::fabs(rho_g - rho_q) <= 1e-10 * rho_g) {
      *T = T_guess;
      *rho = rotating ? rho_g : rho_q;
      return rho;
    }
    // With rho = P / (R T) the kinetic term W / rho^2 becomes K T^2 and E / rho becomes tt T. For
    // R = 287, P = 100000, W = 7200 and T = 300 both forms give about 5337.
    const double K = R_m * R_m * W / (P_abs * P_abs);
    const double tt = R_m * E / P_abs;
    for (int it = 0;; ++it) {
      if (it > 100) {
        subst_log("Warning 3002: Inconsistent physical parameters!\n");
        t = T_guess;
        break;
      }
      const double f = calc_enthalpy(cv, P_abs, t, y) + K * t * t + tt * t + u - H;
      // The derivative holds all temperature terms, so this Newton search, unlike the liquid one,
      // uses the full slope.
      const double fp = calc_Cp_T(cv, P, t, y) + 2.0 * K * t + tt;
      const double tn = t - f / fp;
      const bool done = std::fabs(tn - t) <= 1e-5 * t;
      t = tn;
      if (done) break;
    }
  }
  *T = t;
  *rho = calc_density(cv, P_abs, t, y);
  return rho;
}

double* calc_T_by_H(const CV* cv, double H, double P, const double* y, double G2,
                    double rho_fallback, double T_guess, double* rho, double* T) {
  const SUBDOMAIN* sd = sd_of(cv);
  if (sd->CAVITATION == 0 && sd->STEAM == 0)
    return calc_rho_T_from_H(cv, H, P, y, G2, rho_fallback, T_guess, rho, T);
  double b = 0.0;
  if (sd->rotating != 0) {
    double U[3];
    calc_Urot(nullptr, cv, 1.0, U);
    // The same expansion as in calc_rho_T_from_H: U^2/2 moves into H, and b carries the -m.U term.
    H -= (U[0] * U[0] + U[1] * U[1] + U[2] * U[2]) / 2.0;
    const double* m = cv->Us != nullptr ? cv->Us : cv->U;
    b = -(m[1] * U[0] + m[2] * U[1] + m[3] * U[2]);
  }
  const double p = calc_P_abs(cv, P);
  if (sd->CAVITATION != 0) {
    cav_t_from_h(cv, p, H, G2, b, sd->cav_gas_fraction, T_guess, T, rho);
  } else {
    double yy, cp;
    cond_t_from_h(cv, p, H, G2, b, T_guess, y, T, rho, &yy, &cp);
  }
  return rho;
}

// A Newton search for T kept inside a shrinking bracket. It returns 0 only when Eq_PT_full fails,
// with the last temperature tried in *T_out.
int32_t calc_T_from_h_realair(const CV* cv, const double* composition, double P, double h,
                              double T_guess, double* T_out) {
  double lo = 1.0, hi = 20000.0;
  double T = std::min(std::max(T_guess, lo), hi);
  // seen_pos and seen_neg tell whether hi and lo come from real residuals or are still the
  // starting limits.
  bool seen_pos = false, seen_neg = false, moved_lo = false, moved_hi = false;
  for (int it = 0; it < 100; ++it) {
    double rhoE, rho, mu, Cp, Pr, M, g, c;
    if (!Eq_PT_full(cv, P, T, composition, &rhoE, &rho, &mu, &Cp, &Pr, &M, &g, &c)) {
      *T_out = T;
      return 0;
    }
    // The library gives energy per volume, so (rhoE + P) / rho is the enthalpy.
    const double f = (rhoE + P) / rho - h;
    if (f > 0) {
      hi = T;
      seen_pos = true;
    } else {
      lo = T;
      seen_neg = true;
    }
    double Tn = T - f / Cp;
    // A step out of the bracket is replaced, and from the eleventh round on the Newton step is
    // dropped altogether, so a cycling search still ends.
    if (Tn <= lo || Tn >= hi || it >= 10) {
      // Halving is sure to close in only when both ends are proven; before that the limit itself
      // is tried once, then the midpoint.
      if (seen_pos && seen_neg) {
        Tn = 0.5 * (lo + hi);
      } else if (Tn <= lo && !moved_lo) {
        Tn = lo;
        moved_lo = true;
      } else if (Tn >= hi && !moved_hi) {
        Tn = hi;
        moved_hi = true;
      } else {
        Tn = 0.5 * (lo + hi);
      }
    }
    // The tolerance is relative: 0.1 degrees at T = 1000.
    if (std::fabs(Tn - T) / T < 1e-4) {
      *T_out = Tn;
      return 1;
    }
    T = Tn;
  }
  // Running out of rounds still counts as a result: the last temperature is returned with 1, and
  // the log line is the only sign.
  subst_log("Warning 3002: Inconsistent physical parameters!\n");
  *T_out = T;
  return 1;
}
