// Saturation-line correlations, the cavitation table and the properties of
// a cavitating liquid. See v_cavitation.h.
#include "common/properties/v_cavitation.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/properties/substance.h"

namespace {

// The temperature grid has 1001 equally spaced nodes between these two ends. The step is (600.15 -
// 273.15) / 1000 = 0.327 K, so node 500 lies at 436.65 K.
constexpr double kT0 = 273.15;       // first temperature node, K
constexpr double kT1 = 600.15;       // last temperature node, K
constexpr double kPmin = 800.0;      // lowest pressure of the model, Pa
constexpr double kPtriple = 610.8;   // below this the water is vapour, Pa
constexpr double kPhigh = 2.0e6;     // above this the lower limit of vapour formation applies
constexpr double kCpGas = 1000.0;    // specific heat of the dissolved gas, J/(kg K)
// Slot after the table's layout that keeps the dissolved-gas fraction its
// 90 % vapour rows were built with.
constexpr int32_t kCavYgSlot = CAV_TAB_SIZE;

// Records refused for a table, so that each is reported once there.
constexpr int kMaxRefused = 32;
// Held by address and compared by address; the records are not owned here. cav_reset empties the
// list by setting the count to 0.
const FLUID_SUBST* g_refused[kMaxRefused];
int g_n_refused = 0;

// Weight of the low-range polynomial; the high-range one takes 1 - w. Between Tr 0.7 and 0.8 the
// weight falls linearly, so Tr = 0.75 gives 0.5 and the two fits meet without a jump.
double range_weight(double Tr) {
  if (Tr < 0.7) return 1.0;
  if (Tr >= 0.8) return 0.0;
  return (0.8 - Tr) * 10.0;
}

// a[0] + a[1] x + ... + a[n-1] x^(n-1) with its first two derivatives.
void horner(const double* a, int n, double x, double* p, double* dp, double* d2p) {
  // The second derivative is updated first, then the first, then the value, because each needs the
  // previous step's value of the next one. For a = {1, 2, 3} and x = 2 the passes end with v = 17,
  // d = 14 and dd = 6, matching 1 + 2x + 3x^2. Null dp or d2p skips that output.
  double v = 0.0, d = 0.0, dd = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    dd = dd * x + 2.0 * d;
    d = d * x + v;
    v = v * x + a[i];
  }
  *p = v;
  if (dp) *dp = d;
  if (d2p) *d2p = dd;
}

bool array_ok(const SCoefArray& a, int32_t need) { return a.a != nullptr && a.count >= need; }

const double* tab_of(const FLUID_SUBST* s) { return s->Cav_tab; }
// crit holds the critical temperature, then the molar masses of the vapour and of the dissolved
// gas. Both masses divide R_GAS, so their unit must match it.
double Tc_of(const FLUID_SUBST* s) { return s->crit[0]; }
double Mv_of(const FLUID_SUBST* s) { return s->crit[1]; }
double Mg_of(const FLUID_SUBST* s) { return s->crit[2]; }

// Takes the first substance of the subdomain; any further entries are ignored here.
FLUID_SUBST* subst_of(const CV* cv) { return FSubdomainSubst[cv->subdomain->index][0]; }

// Interpolates a 1001-entry row at the fractional node s.
double row_at(const double* row, double s) {
  if (!(s > 0.0)) return row[0];  // also a NaN argument: never an index from it
  if (s >= 1000.0) return row[1000];
  // Truncation gives the node at or below s, and the remainder weights the next one: s = 2.25
  // takes three quarters of row[2] and one quarter of row[3].
  int k = static_cast<int>(s);
  if (k > 999) k = 999;
  return row[k] + (row[k + 1] - row[k]) * (s - k);
}

}  // namespace

namespace {

// The 90 % vapour rows depend on the dissolved-gas fraction. The table
// holds them for the fraction it was built with; a region of the same
// substance with another fraction gets its own rows here, built once, so
// that regions evaluated in turn never rebuild anything.
struct SCavT90Rows {
  // A set is found again by the record's address and an exactly equal fraction. rows is owned by
  // the set and released in drop_t90_sets.
  const FLUID_SUBST* s;
  double Yg;
  double* rows;  // 1001 entries, laid out as the table's row
};
constexpr int kMaxT90Sets = 16;
SCavT90Rows g_t90_sets[kMaxT90Sets];
int g_n_t90_sets = 0;

// Frees the sets of one record, or every set when s is null, and closes the gaps in place. With
// sets A, B, A and s = A, B moves to slot 0 and the count becomes 1. Pointers handed out earlier
// for the freed sets are dead afterwards.
void drop_t90_sets(const FLUID_SUBST* s) {
  int kept = 0;
  for (int i = 0; i < g_n_t90_sets; ++i) {
    if (s == nullptr || g_t90_sets[i].s == s) m_free(&g_t90_sets[i].rows);
    else g_t90_sets[kept++] = g_t90_sets[i];
  }
  g_n_t90_sets = kept;
}

}  // namespace

// Lets refused records be reported again and frees the extra row sets. The tables held by the
// records themselves stay as they are.
void cav_reset() {
  g_n_refused = 0;
  drop_t90_sets(nullptr);
}

namespace {

// The two coefficient arrays, low and high range, of one correlation.
struct SCorrArrays {
  // Pointers to members let one check serve every record and every correlation; the names are
  // carried along for the log line.
  const SCoefArray FLUID_SUBST::*low;
  const char* lowName;
  const SCoefArray FLUID_SUBST::*high;
  const char* highName;
};
constexpr SCorrArrays kPressureArrays = {&FLUID_SUBST::PS1Array, "PS1Array", &FLUID_SUBST::PS2Array, "PS2Array"};
constexpr SCorrArrays kEnthalpyArrays = {&FLUID_SUBST::HI1Array, "HI1Array", &FLUID_SUBST::HI2Array, "HI2Array"};
constexpr SCorrArrays kVapourArrays = {&FLUID_SUBST::K1Array, "K1Array", &FLUID_SUBST::K2Array, "K2Array"};
// This correlation has a single range, so the same array stands in both places and the shared
// check still applies.
constexpr SCorrArrays kCpArrays = {&FLUID_SUBST::CP1Array, "CP1Array", &FLUID_SUBST::CP1Array, "CP1Array"};

// The name of the first array that keeps a correlation from running: every
// correlation needs PS1Array_count to be 7, then its own arrays of 7
// coefficients. Null when it can run.
const char* missing_array(const FLUID_SUBST* s, const SCorrArrays& arrays) {
  // PS1Array must have exactly 7 entries, while array_ok accepts 7 or more. A null PS1Array
  // pointer is caught in the next test when the pressure pair is being checked; the other
  // correlations do not read that array.
  if (s->PS1Array.count != 7) return "PS1Array";
  if (!array_ok(s->*arrays.low, 7)) return arrays.lowName;
  if (!array_ok(s->*arrays.high, 7)) return arrays.highName;
  return nullptr;
}

void report_missing(const char* array_name) {
  // The path and the number are fixed text of the message, not the place of the call. The same
  // wording is used when the array pointer is null.
  subst_log("Error %s(%d)pSubst->%s_count != 7\n", "source/common.src/v_cavitation", 61, array_name);
}

// Whether the correlation can run; when not, says why, on every call.
bool correlation_runs(const FLUID_SUBST* s, const SCorrArrays& arrays) {
  const char* missing = missing_array(s, arrays);
  if (missing != nullptr) report_missing(missing);
  return missing == nullptr;
}

// Refuses a record for a table, reporting it once so that per-cell calls
// that find no table do not repeat the line; returns 0.
int32_t refuse_record(const FLUID_SUBST* s, const char* array_name) {
  // The list is keyed by record, not by array, so a record has one line whichever array was found
  // missing. Once 32 records are listed a further one is still refused, but is reported on each
  // call.
  for (int i = 0; i < g_n_refused; ++i)
    if (g_refused[i] == s) return 0;
  if (g_n_refused < kMaxRefused) g_refused[g_n_refused++] = s;
  report_missing(array_name);
  return 0;
}

}  // namespace

int32_t sat_record_usable(const FLUID_SUBST* s) {
  // The order decides which array is named: the first missing one ends the check. All three pairs
  // are needed because the table builder calls all three correlations, and these leave their
  // outputs unset when they cannot run.
  for (const SCorrArrays* arrays : {&kPressureArrays, &kEnthalpyArrays, &kVapourArrays})
    if (const char* missing = missing_array(s, *arrays)) return refuse_record(s, missing);
  return 1;
}

int32_t sat_cp_record_usable(const FLUID_SUBST* s) {
  // The saturation arrays are tested first, so a record lacking those and CP1Array is reported for
  // the saturation array.
  if (!sat_record_usable(s)) return 0;
  const char* missing = missing_array(s, kCpArrays);
  return missing == nullptr ? 1 : refuse_record(s, missing);
}

// ======================================================================
// Saturation-line correlations
// ======================================================================

void sat_pressure_corr(const FLUID_SUBST* s, double T, double Tc, double* p, double* dp, double* d2p) {
  // On a bad record the outputs are left untouched, so a caller must check the record beforehand,
  // as cav_build_table does through sat_record_usable. The other correlations guarded by
  // correlation_runs behave the same way.
  if (!correlation_runs(s, kPressureArrays)) return;
  const double x = T / Tc, w = range_weight(x);
  double a, a1, a2, b, b1, b2;
  horner(s->PS1Array.a, 7, x, &a, &a1, &a2);
  horner(s->PS2Array.a, 7, x, &b, &b1, &b2);
  // The polynomials give ln p, and the two ranges are blended in the logarithm. At w = 0.5 the
  // result is therefore the geometric mean of the two fitted pressures.
  const double ps = std::exp(w * a + (1.0 - w) * b);
  // With u = ln p, p' = p u' and p'' = p u'' + p'^2 / p. Each derivative by x = T / Tc brings a
  // factor 1 / Tc.
  const double d1 = ps * (w * a1 + (1.0 - w) * b1) / Tc;
  *p = ps;
  *dp = d1;
  *d2p = ps * (w * a2 + (1.0 - w) * b2) / (Tc * Tc) + d1 * d1 / ps;
}

void sat_liquid_enthalpy_corr(const FLUID_SUBST* s, double T, double Tc, double* h, double* dh) {
  if (!correlation_runs(s, kEnthalpyArrays)) return;
  const double Tr = T / Tc, w = range_weight(Tr);
  // The polynomial variable is the seventh root of 1 - Tr, so T must stay below Tc: at Tc the
  // derivative divides by zero, and above it the root of a negative number is NaN.
  const double tau = std::pow(1.0 - Tr, 1.0 / 7.0);
  double a, a1, b, b1;
  horner(s->HI1Array.a, 7, tau, &a, &a1, nullptr);
  horner(s->HI2Array.a, 7, tau, &b, &b1, nullptr);
  // Derivative of (1 - T/Tc)^(1/7), written with tau itself to save a second call of pow. It is
  // negative, since tau shrinks as T approaches Tc.
  const double dtau = -tau / (7.0 * Tc * (1.0 - Tr));
  *h = w * a + (1.0 - w) * b;
  *dh = (w * a1 + (1.0 - w) * b1) * dtau;
}

// The polynomials give the departure from 1. The result is used as a divisor of the ideal-gas
// volume, so the saturated vapour volume is R T / (z p), and a value above 1 means a vapour denser
// than the ideal gas.
void sat_vapour_z_corr(const FLUID_SUBST* s, double T, double Tc, double* z, double* dz, double* d2z) {
  if (!correlation_runs(s, kVapourArrays)) return;
  const double Tr = T / Tc, w = range_weight(Tr);
  const double tau = std::pow(1.0 - Tr, 1.0 / 7.0);
  double a, a1, a2, b, b1, b2;
  horner(s->K1Array.a, 7, tau, &a, &a1, &a2);
  horner(s->K2Array.a, 7, tau, &b, &b1, &b2);
  const double dtau = -tau / (7.0 * Tc * (1.0 - Tr));
  // The factor is (1/7)(1/7 - 1) = -6/49. The second derivative of z needs this term as well as
  // the squared first one, because tau is not linear in T.
  const double d2tau = -(6.0 / 49.0) * tau / (Tc * Tc * (1.0 - Tr) * (1.0 - Tr));
  const double P1 = w * a1 + (1.0 - w) * b1;
  const double P2 = w * a2 + (1.0 - w) * b2;
  *z = 1.0 + w * a + (1.0 - w) * b;
  *dz = P1 * dtau;
  *d2z = P2 * dtau * dtau + P1 * d2tau;
}

void cp1_corr(const FLUID_SUBST* s, double T, double Tc, double* cp, double* dcp) {
  if (!correlation_runs(s, kCpArrays)) return;
  double a, a1;
  // One polynomial covers the whole range, so no blend weight is needed; the derivative is
  // converted from Tr to T by 1 / Tc.
  horner(s->CP1Array.a, 7, T / Tc, &a, &a1, nullptr);
  *cp = a;
  *dcp = a1 / Tc;
}

void clust_size_corr(const FLUID_SUBST* s, double T, double Tc, double* L, double* dL, double* d2L) {
  // A record without these coefficients is legal here: size and derivatives become zero and
  // nothing is logged.
  if (!array_ok(s->L_clust1Array, 3)) {
    *L = *dL = *d2L = 0.0;
    return;
  }
  const double* b = s->L_clust1Array.a;
  const double cf = s->cond_model[COND_CLUST_FLOOR];
  const double Tr = T / Tc;
  // Below the floor cf the size is frozen at its value for Tr = cf, and the derivatives are set to
  // zero to agree with that constant.
  const double m = std::max(Tr, cf);
  *L = 0.98 * (b[0] + b[1] * m + b[2] * m * m);
  if (Tr > cf) {
    *dL = 0.98 * (b[1] + 2.0 * b[2] * Tr) / Tc;
    *d2L = 0.98 * 2.0 * b[2] / (Tc * Tc);
  } else {
    *dL = *d2L = 0.0;
  }
}

void clust_number_corr(const FLUID_SUBST* s, double T, double Tc, double T0,
                       double* N, double* dN, double* d2N) {
  double Lc, L0, L, dL, d2L, u1, u2;
  clust_size_corr(s, Tc, Tc, &Lc, &u1, &u2);
  clust_size_corr(s, T0, Tc, &L0, &u1, &u2);
  clust_size_corr(s, T, Tc, &L, &dL, &d2L);
  // The number is a linear function of the size: 20 Lc where L = L0, at T = T0, and 3 Lc where L =
  // Lc, at T = Tc. Halfway between the two sizes it is 11.5 Lc. The sizes at Tc and T0 must
  // differ, as G is a divisor.
  const double G = Lc - L0;
  *N = 20.0 * Lc - 17.0 * Lc * (L - L0) / G;
  *dN = -17.0 * Lc * dL / G;
  *d2N = -17.0 * Lc * d2L / G;
}

void water_liquid_volume(double T, double Tc, double* v, double* dv, double* d2v) {
  static const double A[7] = {45.9622216625614, -231.907133070872, 487.45110407427,
                              -546.324750337009, 344.343695897674, -115.724088378126,
                              16.2005352675914};
  static const double B[6] = {-0.000830122964156983, 0.000742540342259786, 0.00182276298744507,
                              -0.00121329235154135, 0.000300806837196573, -2.73860147057547e-05};
  // theta grows without bound towards Tc and is undefined above it, so a supercritical temperature
  // is evaluated 1 K below Tc.
  if (T > Tc) T = Tc - 1.0;
  const double Tr = T / Tc, w = range_weight(Tr);
  const double theta = std::pow(1.0 - Tr, -1.0 / 7.0);
  double a, a1, a2, b, b1, b2;
  horner(A, 7, theta, &a, &a1, &a2);
  horner(B, 6, theta, &b, &b1, &b2);
  // The exponent here is -1/7, so theta rises with T and this derivative is positive, unlike dtau
  // in the correlations above. A second differentiation gives the factor (1/7)(8/7) = 8/49.
  const double dth = theta / (7.0 * Tc * (1.0 - Tr));
  const double P1 = w * a1 + (1.0 - w) * b1;
  const double P2 = w * a2 + (1.0 - w) * b2;
  *v = w * a + (1.0 - w) * b;
  *dv = P1 * dth;
  *d2v = P2 * dth * dth + P1 * (8.0 / 49.0) * theta / (Tc * Tc * (1.0 - Tr) * (1.0 - Tr));
}

void water_tsat_approx(double p, double* T, double* dT) {
  static const double d[5] = {321.031213492278, -42.7270730983995, 8.64650255739971,
                              -0.608926153342086, 0.0185985178333112};
  // A quartic in ln p, so p must be positive; dividing the derivative by p turns d/d(ln p) into
  // d/dp. The result serves as a first guess that cav_tsat corrects against the pressure row.
  const double L = std::log(p);
  *T = d[0] + L * (d[1] + L * (d[2] + L * (d[3] + L * d[4])));
  *dT = (d[1] + L * (2.0 * d[2] + L * (3.0 * d[3] + L * 4.0 * d[4]))) / p;
}

// ======================================================================
// Cavitation table
// ======================================================================

double cav_tab_value(const double* tab, int32_t row, double T) {
  const double* R = tab + row;
  const double s = (T - tab[0]) / tab[2];
  double v;
  // Outside the grid the end value is held, not extrapolated.
  if (T < tab[0]) v = R[0];
  else if (T > tab[1]) v = R[1000];
  else v = row_at(R, s);
  // These three rows are stored as logarithms, and the interpolation is done on them before the
  // exponential. Callers receive the pressure or its derivative, while code that reads the rows
  // directly gets logarithms.
  if (row == CAV_LNPS || row == CAV_LNDPS || row == CAV_LND2PS) return std::exp(v);
  return v;
}

namespace {

// Pressure lookup of a 1001-entry row laid out on the table's ln p nodes.
double pvalue_of_row(const double* tab, const double* R, double p) {
  // The pressure nodes are equally spaced in ln p and separate from the temperature nodes, so
  // index k means a different state in the two kinds of row. Outside the range the end entry is
  // returned.
  const double L = std::log(p);
  if (L < tab[3]) return R[0];
  if (L > tab[4]) return R[1000];
  return row_at(R, (L - tab[3]) / tab[5]);
}

}  // namespace

// Suited to the rows filled on pressure nodes: CAV_TSAT_APPROX, CAV_TLO and CAV_TSAT_T90. Used on
// a temperature row it would read the wrong nodes.
double cav_tab_pvalue(const double* tab, int32_t row, double p) {
  return pvalue_of_row(tab, tab + row, p);
}

double cav_tsat(const double* tab, double p, double* dTdp) {
  // Inverts the stored ln p row, so the result agrees with cav_tab_value for the same table. A
  // pressure of 0 gives minus infinity and falls into the lower-end case; cav_t_from_h relies on
  // this when no vapour is present.
  const double L = std::log(p);
  const double T0 = tab[0], dT = tab[2];
  if (L <= tab[3]) {
    *dTdp = std::exp(-tab[CAV_LNDPS]);
    return T0;
  }
  if (L >= tab[4]) {
    *dTdp = std::exp(-tab[CAV_LNDPS + 1000]);
    return tab[1];
  }
  // The approximate temperature gives a starting interval close to the right one, which keeps the
  // search that follows short.
  const double Tg = cav_tab_pvalue(tab, CAV_TSAT_APPROX, p);
  int k = static_cast<int>(std::floor((Tg - T0) / dT));
  // The clamp keeps both k and k + 1 inside the row, whatever the guess was.
  k = std::clamp(k, 0, 999);
  // The walk steps down or up until ln p lies between nodes k and k + 1; the limits 0 and 999 stop
  // it at the ends. It depends on the pressure row rising with temperature.
  const double* r6 = tab + CAV_LNPS;
  while (k > 0 && L < r6[k]) --k;
  while (k < 999 && L > r6[k + 1]) ++k;
  const double T = T0 + dT * k + dT * (L - r6[k]) / (r6[k + 1] - r6[k]);
  // dT/dp is the reciprocal of dp/dT, obtained by negating the interpolated logarithm before the
  // exponential.
  const double* rd = tab + CAV_LNDPS;
  const double f = (Tg - T0) / dT - k;
  *dTdp = std::exp(-(rd[k] + (rd[k + 1] - rd[k]) * f));
  return T;
}

namespace {

// Bisection of the table builder: F at the lower end first, then midpoints.
template <class F>
double bisect(F f, double lo, double hi) {
  // The sign at the lower end decides which half is kept. A sign change is not checked: if F keeps
  // one sign, the lower end moves up and the result is hi to within the tolerance.
  double f_lo = f(lo);
  double mid = 0.5 * (lo + hi);
  for (int it = 0; it < 9999; ++it) {
    const double fm = f(mid);
    if (fm == 0.0) return mid;
    if (fm * f_lo >= 0.0) {
      lo = mid;
      f_lo = fm;
    } else {
      hi = mid;
    }
    // A 2 K bracket reaches this width after 28 halvings, and the one from 273.15 to 600 after 35,
    // so the limit of 9999 passes is a mere backstop.
    if (hi - lo < 1e-8) return 0.5 * (lo + hi);
    mid = 0.5 * (lo + hi);
  }
  return mid;
}

// Vapour compressibility and its temperature derivative at T' = min(T, 0.99 Tc).
void compressibility_at(const double* tab, double T, double p, double Tc, double* z, double* dz) {
  // Staying 1 % below the critical temperature keeps the saturation values away from the region
  // where the correlations' derivatives blow up.
  const double Tp = std::min(T, 0.99 * Tc);
  const double ps = cav_tab_value(tab, CAV_LNPS, Tp);
  const double dps = cav_tab_value(tab, CAV_LNDPS, Tp);
  const double Zs = cav_tab_value(tab, CAV_ZS, Tp);
  const double dZs = cav_tab_value(tab, CAV_DZS, Tp);
  // z falls linearly from 1 at zero pressure to 1 / Zs at saturation and is held there above ps.
  // With Zs = 1.25 and p = ps / 2 it is 1 - 0.2 * 0.5 = 0.9.
  const double m = std::min(p, ps);
  *z = 1.0 - (1.0 - 1.0 / Zs) * m / ps;
  *dz = ((1.0 - 1.0 / Zs) * dps - dZs * ps / (Zs * Zs)) * m / (ps * ps);
}

// Equilibrium vapour mass fraction without the lower pressure limit.
void vapour_fraction_core(const FLUID_SUBST* s, double p, double T, double Yg,
                          double* x, double* dxdT, double* dxdp) {
  const double* tab = tab_of(s);
  const double Mv = Mv_of(s), Mg = Mg_of(s);
  *dxdT = *dxdp = 0.0;
  bool high = false;
  double Tlo = 0.0;
  // Above this pressure no vapour forms at or below Tlo, even with dissolved gas present.
  if (p >= kPhigh) {
    Tlo = cav_tab_pvalue(tab, CAV_TLO, p);
    high = true;
  }
  // Partial pressure of the water vapour once all the water has evaporated. With Yg = 0.1, Mv = 18
  // and Mg = 28 it is p / 1.0714, or 93333 Pa for 100000 Pa. Yg must be below 1; with Yg = 0 it
  // equals p.
  const double pstar = p / (1.0 + Yg * Mv / ((1.0 - Yg) * Mg));
  double dTs;
  // At or above Ts all the water is vapour, so x is 1 - Yg. The derivatives stay zero in each
  // branch where x is constant.
  const double Ts = cav_tsat(tab, pstar, &dTs);
  if (pstar <= kPtriple) {
    *x = 1.0 - Yg;
  } else if (high && T <= Tlo) {
    *x = 0.0;
  } else if (T >= Ts) {
    *x = 1.0 - Yg;
  } else {
    // Between the limits the vapour's partial pressure equals ps, so the mole ratio of vapour to
    // gas is ps / (p - ps). T < Ts keeps ps below p, hence q positive. With Yg = 0 this gives x =
    // 0, and the vapour appears in one step at Ts.
    const double ps = cav_tab_value(tab, CAV_LNPS, T);
    const double dps = cav_tab_value(tab, CAV_LNDPS, T);
    const double q = p - ps;
    *x = Yg * Mv * ps / (Mg * q);
    *dxdT = Yg * Mv * p * dps / (Mg * q * q);
    *dxdp = -Yg * Mv * ps / (Mg * q * q);
  }
}

}  // namespace

double cav_t_lo(const FLUID_SUBST* s, double p) {
  // Reads the table's pressure and Zs rows, so the temperature loop of cav_build_table has to be
  // finished before this is called.
  const double* tab = tab_of(s);
  const double Tc = Tc_of(s), Mv = Mv_of(s);
  auto F = [&](double T) {
    double vl, d1, d2, ps, dps, d2ps;
    water_liquid_volume(T, Tc, &vl, &d1, &d2);
    sat_pressure_corr(s, T, Tc, &ps, &dps, &d2ps);
    const double Tp = std::min(T, 0.99 * Tc);
    const double psp = cav_tab_value(tab, CAV_LNPS, Tp);
    const double Zsp = cav_tab_value(tab, CAV_ZS, Tp);
    return p * (vl * ps * Mv / (R_GAS * T) + (1.0 - 1.0 / Zsp) * std::min(psp, ps) / psp) - ps;
  };
  return bisect(F, 273.15, 600.0);
}

double cav_t90(const FLUID_SUBST* s, double p, double Yg) {
  const double* tab = tab_of(s);
  const double Tc = Tc_of(s), Mv = Mv_of(s), Mg = Mg_of(s);
  double dTs;
  // The root is sought in the 2 K below the saturation temperature at the full pressure p.
  const double Ts = cav_tsat(tab, p, &dTs);
  auto F = [&](double T) {
    double x, dxT, dxp, z, dz;
    vapour_fraction_core(s, p, T, Yg, &x, &dxT, &dxp);
    compressibility_at(tab, T, p, Tc, &z, &dz);
    const double vl = cav_tab_value(tab, CAV_VL, T);
    const double vv = z * R_GAS * T / (p * Mv);
    // Zero where gas and liquid together fill one ninth of the vapour's volume, which makes the
    // vapour 90 % of the total. With Yg = 0 and p above kPtriple no vapour exists below Ts, the
    // function keeps the sign of the liquid volume, and the search ends at Ts.
    return Yg * R_GAS * T / (p * Mg) + (1.0 - Yg - x) * vl - x * vv * (1.0 / 0.9 - 1.0);
  };
  return bisect(F, Ts - 2.0, Ts);
}

namespace {

void fill_t90_rows(const FLUID_SUBST* s, double Yg, double* rows) {
  const double* tab = s->Cav_tab;
  for (int k = 0; k <= 1000; ++k) {
    const double p = std::exp(tab[3] + k * tab[5]);
    double dTs;
    // The entry is the distance in kelvin below the saturation temperature, not a temperature;
    // cav_t_from_h subtracts it. Under 700 Pa a fixed 1 K is stored and no root is sought.
    rows[k] = p < 700.0 ? 1.0 : cav_tsat(tab, p, &dTs) - cav_t90(s, p, Yg);
  }
}

}  // namespace

int32_t cav_build_table(FLUID_SUBST* s, double Yg) {
  // Tested before the old table is freed, so a refused record keeps what it had.
  if (!sat_record_usable(s)) return 0;
  m_free(&s->Cav_tab);
  // One element more than the layout, for the fraction stored at kCavYgSlot.
  s->Cav_tab = static_cast<double*>(
      m_calloc(CAV_TAB_SIZE + 1, sizeof(double), mem__v_cavitation__pSubst_Cav_tab));
  if (s->Cav_tab == nullptr) return 0;
  double* tab = s->Cav_tab;
  const double Tc = Tc_of(s);
  tab[0] = kT0;
  tab[1] = kT1;
  tab[2] = 0.001 * (kT1 - kT0);
  double p, dp, d2p;
  // The ends of the pressure grid are the saturation pressures at the ends of the temperature
  // grid, so both grids cover the same stretch of the saturation line.
  sat_pressure_corr(s, kT0, Tc, &p, &dp, &d2p);
  tab[3] = std::log(p);
  sat_pressure_corr(s, kT1, Tc, &p, &dp, &d2p);
  tab[4] = std::log(p);
  tab[5] = 0.001 * (tab[4] - tab[3]);
  for (int k = 0; k <= 1000; ++k) {
    const double T = kT0 + k * tab[2];
    sat_pressure_corr(s, T, Tc, &p, &dp, &d2p);
    tab[CAV_LNPS + k] = std::log(p);
    // Taking logarithms requires the first and second derivative of the pressure to be positive at
    // each node.
    tab[CAV_LNDPS + k] = std::log(dp);
    tab[CAV_LND2PS + k] = std::log(d2p);
    water_liquid_volume(T, Tc, &tab[CAV_VL + k], &tab[CAV_DVL + k], &tab[CAV_D2VL + k]);
    sat_liquid_enthalpy_corr(s, T, Tc, &tab[CAV_HL + k], &tab[CAV_DHL + k]);
    sat_vapour_z_corr(s, T, Tc, &tab[CAV_ZS + k], &tab[CAV_DZS + k], &tab[CAV_D2ZS + k]);
  }
  // A second loop on the pressure nodes; it must come after the first because cav_t_lo looks up
  // the rows filled there.
  for (int k = 0; k <= 1000; ++k) {
    const double pk = std::exp(tab[3] + k * tab[5]);
    double dT;
    water_tsat_approx(pk, &tab[CAV_TSAT_APPROX + k], &dT);
    // Real roots start at 1.9e6 Pa, somewhat below kPhigh, so that a lookup at or just above
    // kPhigh does not interpolate towards the 273.15 filler.
    tab[CAV_TLO + k] = pk >= 1.9e6 ? cav_t_lo(s, pk) : 273.15;
  }
  // The extra sets of this record were computed from the previous table and would no longer match
  // it.
  drop_t90_sets(s);
  // Comes last because cav_t90 uses the saturation rows, the first-guess row and, at high
  // pressure, the CAV_TLO row.
  fill_t90_rows(s, Yg, tab + CAV_TSAT_T90);
  tab[kCavYgSlot] = Yg;
  return 1;
}

int32_t cav_ensure_table(FLUID_SUBST* s, double Yg) {
  // Yg matters here for the first build alone. An existing table is kept for any other fraction,
  // since just the 90 % vapour rows depend on it; cav_t90_rows supplies those.
  if (s->Cav_tab == nullptr) return cav_build_table(s, Yg);
  return 1;
}

const double* cav_t90_rows(FLUID_SUBST* s, double Yg) {
  if (!cav_ensure_table(s, Yg)) return nullptr;
  double* tab = s->Cav_tab;
  // The fractions are compared for exact equality, so values differing in the last bit count as
  // two fractions and get separate rows.
  if (tab[kCavYgSlot] == Yg) return tab + CAV_TSAT_T90;
  for (int i = 0; i < g_n_t90_sets; ++i)
    if (g_t90_sets[i].s == s && g_t90_sets[i].Yg == Yg) return g_t90_sets[i].rows;
  double* rows = nullptr;
  if (g_n_t90_sets < kMaxT90Sets &&
      m_alloc_array_8(1001, &rows, mem__v_cavitation__pSubst_Cav_tab)) {
    fill_t90_rows(s, Yg, rows);
    // The set keeps ownership. A caller may read the returned rows until the record's table is
    // rebuilt or cav_reset runs.
    g_t90_sets[g_n_t90_sets++] = {s, Yg, rows};
    return rows;
  }
  // No room for another set: the table's own rows take this fraction.
  fill_t90_rows(s, Yg, tab + CAV_TSAT_T90);
  // The slot must follow the rows, otherwise the next call would take them for the old fraction. A
  // pointer returned earlier to the table's own row now shows the new values.
  tab[kCavYgSlot] = Yg;
  return tab + CAV_TSAT_T90;
}

double cav_vapour_pressure(FLUID_SUBST* s, double T, double Yg) {
  // The result does not depend on Yg, which is passed on for a possible first build. Without a
  // table the pressure is reported as 0.
  if (!cav_ensure_table(s, Yg)) return 0.0;
  return cav_tab_value(s->Cav_tab, CAV_LNPS, T);
}

// ======================================================================
// Cavitating-liquid properties
// ======================================================================

void cav_vapour_fraction(FLUID_SUBST* s, double p, double T, double Yg,
                         double* x, double* dxdT, double* dxdp) {
  *x = *dxdT = *dxdp = 0.0;
  if (!cav_ensure_table(s, Yg)) return;
  // The pressure is raised to the model's minimum before the lookup. Without a table the zeros set
  // above remain, meaning no vapour.
  vapour_fraction_core(s, std::max(p, kPmin), T, Yg, x, dxdT, dxdp);
}

void cav_compressibility(const double* tab, double T, double p, double Tc, double* z, double* dzdT) {
  compressibility_at(tab, T, p, Tc, z, dzdT);
}

void cav_liquid_enthalpy(const FLUID_SUBST* s, double T, double p, double* h, double* cp) {
  // Needs an existing table. It starts from the saturated liquid at T and moves to p along the
  // isotherm, using dh/dp = v - T dv/dT with the liquid volume taken as independent of pressure.
  // cp is the exact T derivative of that expression, in which the two dvl terms cancel.
  const double* tab = tab_of(s);
  const double Tc = Tc_of(s);
  if (T > Tc) T = Tc - 1.0;
  const double ps = cav_tab_value(tab, CAV_LNPS, T);
  const double dps = cav_tab_value(tab, CAV_LNDPS, T);
  const double vl = cav_tab_value(tab, CAV_VL, T);
  const double dvl = cav_tab_value(tab, CAV_DVL, T);
  const double d2vl = cav_tab_value(tab, CAV_D2VL, T);
  const double hl = cav_tab_value(tab, CAV_HL, T);
  const double dhl = cav_tab_value(tab, CAV_DHL, T);
  *h = hl + (vl - T * dvl) * (p - ps);
  *cp = dhl - (vl - T * dvl) * dps - (p - ps) * T * d2vl;
}

void cav_vapour_enthalpy(const FLUID_SUBST* s, double T, double p, double* h, double* cp) {
  const double* tab = tab_of(s);
  const double Mv = Mv_of(s);
  double Te, pe;
  double dTs;
  // The formulas are evaluated at a state (Te, pe) close to saturation, and the actual temperature
  // is reached linearly at the end. For T = Ts + 80 the state is taken at Ts + 50 and h gains 30 *
  // cpe. Below Ts the same line extends downwards, so h stays continuous in T.
  if (p < kPtriple) {
    pe = kPtriple;
    Te = std::clamp(T, 273.15, 323.15);
  } else {
    pe = p <= 1.0e7 ? p : 1.0e7;
    const double Ts = cav_tsat(tab, pe, &dTs);
    Te = std::clamp(T, Ts, Ts + 50.0);
  }
  const double ps = cav_tab_value(tab, CAV_LNPS, Te);
  const double p1 = cav_tab_value(tab, CAV_LNDPS, Te);
  const double p2 = cav_tab_value(tab, CAV_LND2PS, Te);
  const double vl = cav_tab_value(tab, CAV_VL, Te);
  const double vl1 = cav_tab_value(tab, CAV_DVL, Te);
  const double Z = cav_tab_value(tab, CAV_ZS, Te);
  const double Z1 = cav_tab_value(tab, CAV_DZS, Te);
  const double Z2 = cav_tab_value(tab, CAV_D2ZS, Te);
  const double hl = cav_tab_value(tab, CAV_HL, Te);
  const double hl1 = cav_tab_value(tab, CAV_DHL, Te);
  const double Rv = R_GAS / Mv;
  const double t = Te;
  // Vapour volume minus liquid volume at saturation. Multiplied by T dp/dT it is the latent heat
  // by the Clapeyron relation, which lifts hl to the saturated vapour.
  const double A = Rv * t / (Z * ps) - vl;
  const double A1 = Rv / (Z * ps) - Rv * t * (Z1 * ps + Z * p1) / ((Z * ps) * (Z * ps)) - vl1;
  // Minus the temperature derivative of z / p. For the vapour, dh/dp = R T^2 g1 / Mv, and since g1
  // does not contain p the step from ps to pe is a plain product. g2 is the temperature derivative
  // of g1 and is needed for cpe.
  const double g1 = (Z1 / (Z * Z)) / ps - (1.0 - 1.0 / Z) * p1 / (ps * ps);
  const double g2 = (Z2 / (Z * Z) - 2.0 * Z1 * Z1 / (Z * Z * Z)) / ps - (Z1 / (Z * Z)) * p1 / (ps * ps) -
                    ((Z1 / (Z * Z)) * p1 / (ps * ps) +
                     (1.0 - 1.0 / Z) * (p2 / (ps * ps) - 2.0 * p1 * p1 / (ps * ps * ps)));
  const double he = hl + t * A * p1 + (pe - ps) * Rv * t * t * g1;
  const double cpe = hl1 + A * p1 + t * A1 * p1 + t * A * p2 - p1 * Rv * t * t * g1 +
                     (pe - ps) * Rv * (2.0 * t * g1 + t * t * g2);
  *h = he + (T - Te) * cpe;
  *cp = cpe;
}

namespace {

// Phase volumes of the mixture at (p, T) for a vapour fraction x.
struct SCavVolumes {
  double vl, dvl, vg, vv, z, dz, v;
};

// All volumes are per kilogram of their own phase, weighted by the mass fractions 1 - Yg - x, Yg
// and x. p is a divisor, so callers pass it already raised to kPmin.
SCavVolumes volumes(const FLUID_SUBST* s, double p, double T, double Yg, double x) {
  SCavVolumes r;
  const double* tab = tab_of(s);
  r.vl = cav_tab_value(tab, CAV_VL, T);
  r.dvl = cav_tab_value(tab, CAV_DVL, T);
  r.vg = R_GAS * T / (p * Mg_of(s));
  compressibility_at(tab, T, p, Tc_of(s), &r.z, &r.dz);
  r.vv = r.z * R_GAS * T / (p * Mv_of(s));
  r.v = (1.0 - Yg - x) * r.vl + Yg * r.vg + x * r.vv;
  return r;
}

// Mixture enthalpy and specific heat for a given vapour fraction.
void mixture_h(const FLUID_SUBST* s, double p, double T, double Yg, double x, double* h, double* cp) {
  double hl, cpl, hv, cpv;
  // The specific heat holds x fixed: heat spent on evaporation is not in it. cav_sound_speed adds
  // that part itself as dh * dxdT.
  cav_liquid_enthalpy(s, T, p, &hl, &cpl);
  cav_vapour_enthalpy(s, T, p, &hv, &cpv);
  *h = x * hv + kCpGas * Yg * T + (1.0 - Yg - x) * hl;
  *cp = kCpGas * Yg + x * cpv + (1.0 - Yg - x) * cpl;
}

// Linear interpolation in a table of rows every 10 degC from `t0`.
double table_10c(const double* v, int n, double t0, double t) {
  // Beyond either end the first or last entry is held. In the liquid viscosity table 25 degC gives
  // s = 2.5, halfway between 999.3 and 797.1, hence 898.2.
  const double s = (t - t0) / 10.0;
  if (!(s > 0.0)) return v[0];  // also a NaN argument
  if (s >= n - 1) return v[n - 1];
  const int i = static_cast<int>(std::floor(s));
  return v[i] + (v[i + 1] - v[i]) * (s - i);
}

// Looks up the region's substance, builds its table and limits the pressure.
FLUID_SUBST* prepare(const CV* cv, double Yg, double* p) {
  // Raises the caller's pressure in place, so what follows uses the limited value. On failure it
  // returns null and leaves the pressure alone; the property functions then return 0.
  FLUID_SUBST* s = subst_of(cv);
  if (!cav_ensure_table(s, Yg)) return nullptr;
  *p = std::max(*p, kPmin);
  return s;
}

}  // namespace

double water_liquid_viscosity(double T) {
  static const double mu[32] = {1770, 1298, 999.3, 797.1, 654.0, 548.8, 469.0, 406.9,
                                357.6, 317.7, 284.9, 257.8, 234.7, 215.3, 198.7, 184.4,
                                172.0, 161.2, 151.6, 143.2, 135.7, 129.0, 122.9, 117.4,
                                112.3, 107.5, 103.1, 98.8, 94.6, 90.5, 86.4, 82.1};
  // The 32 entries run from 0 to 310 degC in units of 1e-6.
  return table_10c(mu, 32, 0.0, T - 273.15) * 1e-6;
}

double water_liquid_conductivity(double T) {
  static const double k[32] = {566.4, 584.9, 603.1, 620.0, 635.2, 648.2, 659.1, 668.0,
                               675.1, 680.4, 684.3, 687.1, 688.8, 689.5, 689.3, 688.3,
                               686.5, 683.8, 680.3, 676.0, 670.8, 664.6, 657.5, 649.2,
                               639.8, 629.1, 617.0, 603.3, 587.8, 570.3, 550.8, 529.1};
  return table_10c(k, 32, 0.0, T - 273.15) * 1e-3;
}

double water_vapour_viscosity(double T) {
  static const double mu[28] = {12.27, 12.65, 13.02, 13.41, 13.79, 14.18, 14.58, 14.97, 15.37, 15.77,
                                16.18, 16.58, 16.99, 17.4,  17.81, 18.22, 18.63, 19.04, 19.46, 19.87,
                                20.29, 20.7,  21.12, 21.53, 21.95, 22.37, 22.78, 23.2};
  // The 28 entries start at 100 degC and end at 370 degC; colder vapour gets the 100 degC value.
  return table_10c(mu, 28, 100.0, T - 273.15) * 1e-6;
}

double water_vapour_conductivity(double T) { return 0.015119 * std::pow(T / 273.15, 1.48); }

double cav_enthalpy(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  double x, dxT, dxp, h, cp;
  vapour_fraction_core(s, p, T, Yg, &x, &dxT, &dxp);
  mixture_h(s, p, T, Yg, x, &h, &cp);
  return h;
}

double cav_cp(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  double x, dxT, dxp, h, cp;
  vapour_fraction_core(s, p, T, Yg, &x, &dxT, &dxp);
  // As mixture_h holds the composition fixed, no latent-heat peak shows up in this value where
  // vapour forms.
  mixture_h(s, p, T, Yg, x, &h, &cp);
  return cp;
}

double cav_density(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  double x, dxT, dxp;
  vapour_fraction_core(s, p, T, Yg, &x, &dxT, &dxp);
  return 1.0 / volumes(s, p, T, Yg, x).v;
}

namespace {
// The volume fractions of the gas phase (vapour and dissolved gas) and of
// the vapour alone; both 0 without a table.
void phase_volume_fractions(FLUID_SUBST* s, double p, double T, double Yg, double* gas, double* vapour) {
  *gas = *vapour = 0.0;
  if (!cav_ensure_table(s, Yg)) return;
  p = std::max(p, kPmin);
  double x, dxT, dxp;
  vapour_fraction_core(s, p, T, Yg, &x, &dxT, &dxp);
  // Both fractions come from one evaluation and share the total volume, so their difference is
  // exactly the dissolved gas's share.
  const SCavVolumes r = volumes(s, p, T, Yg, x);
  *gas = (Yg * r.vg + x * r.vv) / r.v;
  *vapour = x * r.vv / r.v;
}
}  // namespace

double cav_gas_volume_fraction(FLUID_SUBST* s, double p, double T, double Yg) {
  double gas, vapour;
  phase_volume_fractions(s, p, T, Yg, &gas, &vapour);
  return gas;
}

double cav_vapour_volume_fraction(FLUID_SUBST* s, double p, double T, double Yg) {
  double gas, vapour;
  phase_volume_fractions(s, p, T, Yg, &gas, &vapour);
  return vapour;
}

namespace {

// Fixed-composition derivatives of the mixture volume.
struct SCavDerivs {
  // vx, vT and vp each hold the other two variables fixed. The equilibrium derivative by T is vT +
  // vx * dxT, and the one by p is vp + vx * dxp.
  double x, dxT, dxp, v, vx, vT, vp, alpha_v;
};

SCavDerivs derivs(const FLUID_SUBST* s, double p, double T, double Yg) {
  SCavDerivs d;
  vapour_fraction_core(s, p, T, Yg, &d.x, &d.dxT, &d.dxp);
  const SCavVolumes r = volumes(s, p, T, Yg, d.x);
  const double Mv = Mv_of(s), Mg = Mg_of(s);
  const double* tab = tab_of(s);
  d.v = r.v;
  d.vx = r.z * R_GAS * T / (p * Mv) - r.vl;
  const double Zs = cav_tab_value(tab, CAV_ZS, T);
  const double ps = cav_tab_value(tab, CAV_LNPS, T);
  const double dzdp = -(1.0 - 1.0 / Zs) / ps;
  // Vapour and gas contribute; the liquid volume is a function of T alone in this model and has no
  // pressure term.
  d.vp = d.x * (R_GAS * T / Mv) * (p * dzdp - r.z) / (p * p) - Yg * R_GAS * T / (p * p * Mg);
  d.vT = (1.0 - Yg - d.x) * r.dvl + Yg * R_GAS / (p * Mg) + d.x * (R_GAS / (p * Mv)) * (r.z + T * r.dz);
  d.alpha_v = d.x * r.vv / r.v;
  return d;
}

}  // namespace

double cav_sound_speed(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  const SCavDerivs d = derivs(s, p, T, Yg);
  double h, cp, hl, cpl, hv, cpv;
  mixture_h(s, p, T, Yg, d.x, &h, &cp);
  cav_liquid_enthalpy(s, T, p, &hl, &cpl);
  cav_vapour_enthalpy(s, T, p, &hv, &cpv);
  const double dh = hv - hl;
  // Compressibility with the vapour fraction following equilibrium; aT is the matching derivative
  // by temperature, with its sign reversed.
  const double ap = -(d.vp + d.vx * d.dxp) / d.v;
  const double aT = -(d.vT + d.vx * d.dxT) / d.v;
  // Along an isentrope dh = v dp, which gives dT/dp = -(dh * dxp - T vT) / (dh * dxT + cp).
  // Putting this into the volume change yields the isentropic compressibility in the divisor, and
  // c^2 is v over it.
  const double c2 = d.v / (ap - aT * (dh * d.dxp - T * d.vT) / (dh * d.dxT + cp));
  if (c2 >= 0.0 && c2 <= 4.0e6) return std::sqrt(c2);
  if (c2 > 4.0e6) return 2000.0;
  // Reached when c2 is negative or NaN. More than 5 % vapour by volume gives 1 m/s, less gives the
  // 2000 m/s that also caps large results.
  return d.alpha_v > 0.05 ? 1.0 : 2000.0;
}

double cav_t_beta(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  const SCavDerivs d = derivs(s, p, T, Yg);
  // Temperature times the expansion coefficient, a pure number; the vx term includes the volume
  // gained by evaporation.
  return T * (d.vT + d.vx * d.dxT) / d.v;
}

double cav_viscosity(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  const SCavDerivs d = derivs(s, p, T, Yg);
  // Weighted by volume with the vapour fraction alone, so the space taken by dissolved gas counts
  // with the liquid value.
  return d.alpha_v * water_vapour_viscosity(T) + (1.0 - d.alpha_v) * water_liquid_viscosity(T);
}

double cav_prandtl(const CV* cv, double p, double T, double Yg) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  if (s == nullptr) return 0.0;
  const SCavDerivs d = derivs(s, p, T, Yg);
  double h, cp;
  mixture_h(s, p, T, Yg, d.x, &h, &cp);
  const double mu = d.alpha_v * water_vapour_viscosity(T) + (1.0 - d.alpha_v) * water_liquid_viscosity(T);
  const double k = (1.0 - d.alpha_v) * water_liquid_conductivity(T) + d.alpha_v * water_vapour_conductivity(T);
  return cp * mu / k;
}

void cav_t_from_h(const CV* cv, double p, double H, double a, double b, double Yg,
                  double T_init, double* T_out, double* rho_out) {
  FLUID_SUBST* s = prepare(cv, Yg, &p);
  // Without a table the starting temperature is handed back with density 0, which a caller can use
  // to recognise the case.
  if (s == nullptr) {
    *T_out = T_init;
    *rho_out = 0.0;
    return;
  }
  const double* tab = tab_of(s);
  const double Mv = Mv_of(s), Mg = Mg_of(s);
  // F at T for the vapour fraction x, with its fixed-x temperature derivative.
  auto F_at = [&](double T, double x, double* dFdT, double* dFdx) {
    double h, cp;
    mixture_h(s, p, T, Yg, x, &h, &cp);
    const SCavVolumes r = volumes(s, p, T, Yg, x);
    const double vT = (1.0 - Yg - x) * r.dvl + Yg * R_GAS / (p * Mg) +
                      x * (R_GAS / (p * Mv)) * (r.z + T * r.dz);
    // The kinetic-like term (a v / 2 + b) v has the derivative a v + b by v, multiplied here by
    // the change of v with T and below by its change with x.
    if (dFdT) *dFdT = cp + (a * r.v + b) * vT;
    if (dFdx) {
      double hl, cpl, hv, cpv;
      cav_liquid_enthalpy(s, T, p, &hl, &cpl);
      cav_vapour_enthalpy(s, T, p, &hv, &cpv);
      *dFdx = hv - hl + (a * r.v + b) * (r.vv - r.vl);
    }
    return h + (a * r.v / 2.0 + b) * r.v - H;
  };
  double Tlo = 0.0, Hlo = 0.0;
  const bool high = p >= kPhigh;
  if (high) {
    Tlo = cav_tab_pvalue(tab, CAV_TLO, p);
    // F_at subtracts H, so adding it back gives the value of H for which Tlo, without vapour, is
    // the solution. H90 below is formed the same way at T90.
    Hlo = F_at(Tlo, 0.0, nullptr, nullptr) + H;
  }
  double dTs;
  const double T90 = cav_tsat(tab, p, &dTs) - pvalue_of_row(tab, cav_t90_rows(s, Yg), p);
  double x90, dxT, dxp;
  vapour_fraction_core(s, p, T90, Yg, &x90, &dxT, &dxp);
  const double H90 = F_at(T90, x90, nullptr, nullptr) + H;

  // This result stands when H is at or above H90: the temperature is then limited to T90.
  double T = T90, x_final = x90;
  if (H < H90 && (!high || H > Hlo)) {
    // Two-phase: iterate on x; the temperature is the saturation temperature
    // of the vapour's partial pressure.
    auto T_of_x = [&](double x, double* dTdx) {
      const double nv = x / Mv, ng = Yg / Mg;
      // The vapour's mole fraction times p. Pure water has pv = p for any x, so its temperature
      // stays constant. With gas present, x = 0 gives pv = 0, and cav_tsat returns its lower end.
      const double pv = (Yg == 0.0) ? p : (nv + ng > 0.0 ? p * nv / (nv + ng) : 0.0);
      double dTdp;
      const double t = cav_tsat(tab, pv, &dTdp);
      const double dpv = (Yg == 0.0 || nv + ng <= 0.0) ? 0.0 : p * ng / Mv / ((nv + ng) * (nv + ng));
      *dTdx = dTdp * dpv;
      return t;
    };
    auto G = [&](double x, double* dG) {
      double dTdx, dFdT, dFdx;
      const double t = T_of_x(x, &dTdx);
      const double f = F_at(t, x, &dFdT, &dFdx);
      *dG = dFdx + dFdT * dTdx;
      return f;
    };
    double lo = 0.0, hi = 1.0 - Yg;
    double dG;
    double F_hi = G(hi, &dG);
    double x = hi;
    // A positive T_init starts the iteration from the equilibrium fraction there; otherwise it
    // starts from full evaporation.
    if (T_init > 0.0) vapour_fraction_core(s, p, T_init, Yg, &x, &dxT, &dxp);
    for (int it = 0; it < 21; ++it) {
      const double f = G(x, &dG);
      // Newton step, replaced by the bracket's midpoint when the slope is zero.
      double xn = dG != 0.0 ? x - f / dG : 0.5 * (lo + hi);
      // A step leaving the bracket is discarded: x becomes the new end on its own side, judged by
      // the sign of F at the upper end, and the midpoint is tried next. Steps that stay inside
      // leave the bracket unchanged.
      if (xn < lo || xn > hi) {
        if ((f > 0) == (F_hi > 0)) {
          hi = x;
          F_hi = f;
        } else {
          lo = x;
        }
        xn = 0.5 * (lo + hi);
      }
      // Relative test, so x = 0.02 is accepted after a change below 2e-6. The test for zero comes
      // first because xn is the divisor.
      const bool done = xn != 0.0 && std::fabs(xn - x) / xn < 1e-4;
      x = xn;
      if (done) break;
    }
    double dTdx;
    T = T_of_x(x, &dTdx);
    x_final = x;
  } else if (high && H <= Hlo) {
    // Pure liquid below the lower limit: x is fixed at 0 and T is the unknown. F at Tlo is Hlo -
    // H, which is not negative here, so it gives the sign at the upper end without another
    // evaluation.
    double lo = 273.15, hi = Tlo;
    double F_hi = Hlo - H;
    T = Tlo;
    for (int it = 0; it < 21; ++it) {
      double dFdT;
      const double f = F_at(T, 0.0, &dFdT, nullptr);
      double Tn = T - f / dFdT;
      if (Tn < lo || Tn > hi) {
        if ((f > 0) == (F_hi > 0)) {
          hi = T;
          F_hi = f;
        } else {
          lo = T;
        }
        Tn = 0.5 * (lo + hi);
      }
      // At 400 K this stops at a change below 0.04 K. The density is then computed from the final
      // T with the same x.
      const bool done = std::fabs(Tn - T) / Tn < 1e-4;
      T = Tn;
      if (done) break;
    }
    x_final = 0.0;
  }
  *T_out = T;
  *rho_out = 1.0 / volumes(s, p, T, Yg, x_final).v;
}
