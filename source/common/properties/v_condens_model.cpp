// The condensation model of a humid gas. See v_condens_model.h.
#include "common/properties/v_condens_model.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/properties/substance.h"
#include "common/properties/v_cavitation.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"

// Computes the properties of a gas mixture whose first species is water that can condense, with a
// model in which the vapour associates into clusters. The saturation correlations are tabulated
// once per substance and then interpolated. A property call reduces the cell to moles per unit
// mass, picks a region from the temperature and the water's partial pressure, solves for the state
// of the water there and adds the dry gas. The inversion from enthalpy repeats that chain inside a
// bracketed Newton search. Thresholds set by condens_model_init decide when a trace of water is
// dropped.
double* SteamMaxCons_Subdom = nullptr;
// While this is nonzero, condens_model_init returns at once and leaves the thresholds as they are.
int32_t CondensInitDisabled = 0;
// Step count of the latest cond_t_from_h search; 101 means that it ran out of steps.
int32_t CondTFromHSteps = 0;

namespace {

constexpr int32_t kNodes = 1001;   // slots per array; the last one stays unfilled
// Nodes are 0.001 (Tc - T_lo) apart, so node 999, the last filled one, lies one step below Tc.
constexpr int32_t kFilled = 1000;  // filled nodes

// Header slots of S_c_tab.
enum : int32_t {
  H_MW = 0, H_TLO = 1, H_TC = 2, H_KA = 3, H_C19 = 4, H_1000 = 5, H_TA = 6, H_TB = 7,
  H_PSCALE = 8, H_PC = 9, H_DH0 = 10, H_CP_TB = 11, H_DCP_TB = 12, H_CP_TA = 13, H_N = 14,
  H_DT = 15, H_ARRAYS = 16
};

// Slots of the point record: M_w, T, then arrays 1..27.
enum : int32_t {
  // Array j of the table lands in slot j + 1: array 11 is read as P_KT = 12. A change to the array
  // order in cond_build_table has to be repeated here.
  P_MW = 0, P_T = 1, P_PS = 2, P_DPS = 3, P_D2PS = 4, P_HL = 5, P_DHL = 6, P_VL = 7, P_DVL = 8,
  P_ZS = 9, P_DZS = 10, P_D2ZS = 11, P_KT = 12, P_DKT = 13, P_D2KT = 14, P_A = 15, P_DA = 16,
  P_D2A = 17, P_B = 18, P_DB = 19, P_D2B = 20, P_DK = 21, P_D2K = 22, P_DPA = 23, P_D2PA = 24,
  P_DPB = 25, P_D2PB = 26, P_L = 27, P_NN = 28
};

inline double* arr(double* tab, int j) { return tab + H_ARRAYS + kNodes * j; }

// The condensable substance has to be the subdomain's first one, matching its mass fraction in
// Y[0].
FLUID_SUBST* subst_of(const CV* cv) { return FSubdomainSubst[cv->subdomain->index][0]; }

// Per-cell inputs of the water part.
struct SCondCell {
  // n_w and n_g are moles of water and of dry gas per unit mass of mixture, Yw the mass fraction
  // of water.
  FLUID_SUBST* s;
  double Y[64];
  double Yw, n_w, n_g;
};

// On false only the substance pointer is set, so callers must not read the other fields.
bool cell_inputs(const CV* cv, const double* Yin, SCondCell* c) {
  c->s = subst_of(cv);
  if (!cond_ensure_table(c->s)) return false;
  cond_fractions(cv, Yin, c->Y);
  c->Yw = c->Y[0];
  c->n_w = c->Yw / c->s->S_c_tab[H_MW];
  c->n_g = calc_inv_molar_mass_from(cv, 1, c->Y);
  return true;
}

// The core state at the evaluation point (T_e, p_e), steps 2 to 6.
void core_at(const FLUID_SUBST* s, double n_g, double n_w, double pe, double Te, SCondCore* o) {
  double r[COND_POINT_SIZE];
  cond_point(s, Te, r);
  const double Mw = r[P_MW];
  const double n = n_g + n_w;
  const double ps = r[P_PS], dps = r[P_DPS];
  const double Kt = r[P_KT], dKt = r[P_DKT];
  const double A = r[P_A], dA = r[P_DA], B = r[P_B], dB = r[P_DB];
  const double L = r[P_L], N = r[P_NN];
  const double K1 = r[P_DK], K2 = r[P_D2K];
  const double vid = R_GAS * Te / (Mw * pe);
  const double nL = n_w + L * n_g, nN = n_w + N * n_g;
  // The balance solved is n Kt y + nL A y^L + nN B y^N = n_w p_e / ps. Writing y as sc times a new
  // unknown, with this sc, makes the coefficient of the N-th power 1. That leaves the
  // two-parameter equation of cond_assoc_solve.
  const double sc = std::pow((n / nN) * Kt / B, 1.0 / (N - 1.0));
  const double c = n_w * pe / (n * ps * Kt * sc);
  const double b = std::pow(sc, L - 1.0) * (nL / n) * A / Kt;
  const double y = sc * cond_assoc_solve(c, b, L, N);
  const double Q = R_GAS * Te * Te / (Mw * ps);
  const double dQ = Q * (2.0 / Te - dps / ps);
  if (!(y > 0.0)) {  // only at p_e = 0: an ideal vapour
    o->y = 0.0;
    o->X = 1.0;
    o->v_w = vid;
    o->v_T = vid / Te;
    o->v_p = -vid / pe;
    // The limit of H/G for y -> 0 is K'/K~: the Clausius-Clapeyron latent heat.
    o->h_w = r[P_HL] + Q * K1 / Kt;
    o->cp_w = r[P_DHL] + dQ * K1 / Kt + Q * (K2 * Kt - K1 * dKt) / (Kt * Kt);
    o->h_p = 0.0;
    return;
  }
  const double yL = std::pow(y, L), yN = std::pow(y, N);
  // D is y times the derivative of the balance, multiplied by ps, with respect to y. Both dy/dT
  // and dy/dp follow from it by implicit differentiation, with the exponents L and N held fixed.
  const double D = (N * nN * yN * B + L * nL * yL * A + y * n * Kt) * ps;
  const double dyT = -y * (nN * yN * r[P_DPB] + nL * yL * r[P_DPA] + y * n * K1) / D;
  const double dyp = y * n_w / D;
  const double P = y * Kt + A * yL + B * yN;
  const double G = y * Kt + L * A * yL + N * B * yN;
  // P counts the clusters and G the single molecules in them, so X is the factor on the ideal-gas
  // volume. At y = 1 the table's A and B give P = 1 and G = Z, hence X = 1/Z.
  const double X = P / G;
  const double Gy = Kt + L * L * A * yL / y + N * N * B * yN / y;
  // Uses y dP/dy = G, which holds because each term of P is a power of y.
  const double Xy = (1.0 - X * y * Gy / G) / y;
  const double PT = y * dKt + dA * yL + dB * yN;
  const double GT = y * dKt + L * dA * yL + N * dB * yN;
  const double dXT = (PT - X * GT) / G + Xy * dyT;
  o->y = y;
  o->X = X;
  o->v_w = X * vid;
  o->v_T = vid * dXT + o->v_w / Te;
  o->v_p = vid * Xy * dyp - o->v_w / pe;
  // H is the temperature derivative of ps P at fixed y. At y = 1 it equals dps/dT, and Q H / G
  // becomes the Clausius-Clapeyron latent heat of the saturated vapour.
  const double H = y * K1 + yL * r[P_DPA] + yN * r[P_DPB];
  const double Hy = K1 + L * yL / y * r[P_DPA] + N * yN / y * r[P_DPB];
  const double HT = y * K2 + yL * r[P_D2PA] + yN * r[P_D2PB];
  const double Hd = HT + Hy * dyT;
  const double Gd = GT + Gy * dyT;
  o->h_w = r[P_HL] + Q * H / G;
  o->cp_w = r[P_DHL] + dQ * H / G + Q * (Hd * G - H * Gd) / (G * G);
  o->h_p = Q * (Hy / G - (H / G) * Gy / G) * dyp;
  // Well above saturation the water takes the enthalpy and heat capacity of the liquid. Between
  // 1.1 and 1.2 they are blended; y = 1.15 gives equal weights.
  if (y >= 1.2) {
    o->h_w = r[P_HL];
    o->cp_w = r[P_DHL];
    o->h_p = 0.0;
  } else if (y > 1.1) {
    const double w = (y - 1.1) / (1.2 - 1.1);
    // Taken before cp_w is overwritten: v_p is later recomputed from this sum, so the blend of
    // heat capacities leaves the isentropic compressibility unchanged.
    const double keep = o->v_p + Te * o->v_T * o->v_T / o->cp_w;
    o->h_w = (1.0 - w) * o->h_w + w * r[P_HL];
    o->cp_w = (1.0 - w) * o->cp_w + w * r[P_DHL];
    o->h_p = (1.0 - w) * o->h_p;
    o->v_p = keep - Te * o->v_T * o->v_T / o->cp_w;
  }
}

// Both volumes are taken at the total pressure p and add up to the volume per unit mass of
// mixture.
double mix_volume(const SCondCell& c, const SCondCore& k, double p, double T) {
  return c.Yw * k.v_w + c.n_g * R_GAS * T / p;
}

}  // namespace

void condens_reset() {
  m_free(&SteamMaxCons_Subdom);
  CondensInitDisabled = 0;
  CondTFromHSteps = 0;
}

// Scans the cells for the largest water mass fraction of each STEAM subdomain and turns it into
// the threshold below which cond_fractions drops the water. The result is 1 on every path,
// including a failed allocation, so it says nothing about success.
int32_t condens_model_init(int32_t reset) {
  if (CondensInitDisabled != 0) return 1;
  if (reset != 0) {
    m_free(&SteamMaxCons_Subdom);
    bool any = false;
    for (int32_t i = 0; i < nSubdom; ++i) any = any || Subdom[i].STEAM != 0;
    if (any && !m_alloc_array_8(static_cast<uint32_t>(nSubdom), &SteamMaxCons_Subdom,
                                mem__v_condens_model__SteamMaxCons_Subdom))
      return 1;
  }
  if (SteamMaxCons_Subdom == nullptr) return 1;
  const int32_t n = nCV_fluid + nCV_solid;
  for (int32_t i = 0; i < n && CV_arr != nullptr; ++i) {
    const CV* cv = CV_arr[i];
    if (cv == nullptr || cv->subdomain == nullptr || cv->U == nullptr) continue;
    const SUBDOMAIN* sd = cv->subdomain;
    if (sd->STEAM == 0) continue;
    const double Yw = cv->U[sd->first_species] / cv->U[4];
    double& e = SteamMaxCons_Subdom[sd->index];
    e = std::max(e, Yw);
  }
  // With a largest fraction of 0.01 the threshold is 1e-7.
  for (int32_t i = 0; i < nSubdom; ++i) SteamMaxCons_Subdom[i] *= 1e-5;
  return 1;
}

void cond_fractions(const CV* cv, const double* in, double* out) {
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t m = std::min(sd->NC, 64);
  for (int32_t i = 0; i < m; ++i) out[i] = in[i];
  // Without thresholds, or with a single species, the fractions pass unchanged: there would be no
  // other species to take over the water's share.
  if (SteamMaxCons_Subdom == nullptr || m < 2) return;
  if (!(out[0] < SteamMaxCons_Subdom[sd->index])) return;
  out[0] = 0.0;
  double S = 0.0;
  for (int32_t i = 1; i < m; ++i) S += in[i];
  double sum = 0.0;
  for (int32_t i = 1; i + 1 < m; ++i) {
    out[i] = in[i] / S;
    sum += out[i];
  }
  // The last species takes the remainder, so the fractions sum to 1 despite rounding. With two
  // species the loop does not run and this one gets 1.
  out[m - 1] = 1.0 - sum;
}

int32_t cond_build_table(FLUID_SUBST* s) {
  // Checked before the old table is freed, so an unusable record keeps the table it has.
  if (!sat_cp_record_usable(s)) return 0;
  m_free(&s->S_c_tab);
  s->S_c_tab = static_cast<double*>(
      m_calloc(COND_TAB_SIZE, sizeof(double), mem__v_condens_model__pSubst_S_c_tab));
  if (s->S_c_tab == nullptr) return 0;
  double* t = s->S_c_tab;
  const double* k = s->cond_model;
  const double Tc = s->cond3[1];
  const double Tlo = k[COND_T_LO];
  t[H_MW] = s->M;
  t[H_TLO] = Tlo;
  t[H_TC] = Tc;
  t[H_KA] = k[COND_K_A];
  t[H_C19] = s->cond3[0];
  t[H_1000] = 1000.0;
  t[H_TA] = k[COND_T_A];
  t[H_TB] = k[COND_T_B];
  t[H_PSCALE] = k[COND_P_SCALE];
  t[H_PC] = k[COND_P_C];
  t[H_DH0] = k[COND_DH0];
  // The heat capacities at T_b and T_a carry cond_core beyond the range in which the tabulated
  // state is used directly.
  cp1_corr(s, k[COND_T_B], Tc, &t[H_CP_TB], &t[H_DCP_TB]);
  double unused;
  cp1_corr(s, k[COND_T_A], Tc, &t[H_CP_TA], &unused);
  t[H_N] = k[COND_N_DECAY];
  const double dT = 0.001 * (Tc - Tlo);
  t[H_DT] = dT;
  const double Mw = s->M, dH0 = k[COND_DH0];
  double I1 = 0.0, I2 = 0.0, prev_g = 0.0, prev_I1_T2 = 0.0;
  for (int i = 0; i < kFilled; ++i) {
    const double T = Tlo + i * dT;
    double ps, dps, d2ps, hl, dhl, vl, dvl, d2vl, Z, dZ, d2Z, L, dL, d2L, N, dN, d2N, cp, dcp;
    sat_pressure_corr(s, T, Tc, &ps, &dps, &d2ps);
    sat_liquid_enthalpy_corr(s, T, Tc, &hl, &dhl);
    water_liquid_volume(T, Tc, &vl, &dvl, &d2vl);
    sat_vapour_z_corr(s, T, Tc, &Z, &dZ, &d2Z);
    clust_size_corr(s, T, Tc, &L, &dL, &d2L);
    clust_number_corr(s, T, Tc, Tlo, &N, &dN, &d2N);
    cp1_corr(s, T, Tc, &cp, &dcp);
    arr(t, 0)[i] = T;
    arr(t, 1)[i] = ps;
    arr(t, 2)[i] = dps;
    arr(t, 3)[i] = d2ps;
    arr(t, 4)[i] = hl;
    arr(t, 5)[i] = dhl;
    arr(t, 6)[i] = vl;
    arr(t, 7)[i] = dvl;
    arr(t, 8)[i] = Z;
    arr(t, 9)[i] = dZ;
    arr(t, 10)[i] = d2Z;
    arr(t, 26)[i] = L;
    arr(t, 27)[i] = N;
    // Association constant by the trapezoidal rule over the nodes.
    const double g = cp - dhl;
    if (i > 0) {
      I1 += 0.5 * (prev_g + g) * dT;
      I2 += 0.5 * (prev_I1_T2 + I1 / (T * T)) * dT;
    }
    prev_g = g;
    prev_I1_T2 = I1 / (T * T);
    // The van 't Hoff relation integrated from T_lo: the exponent is 0 at the first node, where K
    // is COND_K_A times COND_K_B.
    const double K = std::exp((Mw / R_GAS) * (I2 - (1.0 / T - 1.0 / Tlo) * dH0)) * k[COND_K_A] * k[COND_K_B];
    // q is d(ln K)/dT, hence dK = K q and d2K = K (dq/dT + q^2).
    const double q = Mw * (dH0 + I1) / (R_GAS * T * T);
    const double dK = K * q;
    const double d2K = K * ((Mw / R_GAS) * g / (T * T) - 2.0 * q / T + q * q);
    const double Kt = K / ps;
    // Found by differentiating Kt ps = K and solving for the newest derivative. A and B below are
    // treated the same way with their divisor G.
    const double dKt = (dK - Kt * dps) / ps;
    const double d2Kt = (d2K - 2.0 * dKt * dps - Kt * d2ps) / ps;
    arr(t, 11)[i] = Kt;
    arr(t, 12)[i] = dKt;
    arr(t, 13)[i] = d2Kt;
    arr(t, 20)[i] = dK;
    arr(t, 21)[i] = d2K;
    // A and B solve two conditions at y = 1: Kt + A + B = 1 and Kt + L A + N B = Z. The model
    // therefore reproduces the saturation pressure and vapour density of the correlations. N and L
    // must differ at every node.
    const double G = N - L, dG = dN - dL, d2G = d2N - d2L;
    const double nA = (1.0 - Kt) * (N - 1.0) - (Z - 1.0);
    const double dnA = -dKt * (N - 1.0) + (1.0 - Kt) * dN - dZ;
    const double d2nA = -d2Kt * (N - 1.0) - 2.0 * dKt * dN + (1.0 - Kt) * d2N - d2Z;
    const double nB = (Z - 1.0) - (1.0 - Kt) * (L - 1.0);
    const double dnB = dZ + dKt * (L - 1.0) - (1.0 - Kt) * dL;
    const double d2nB = d2Z + d2Kt * (L - 1.0) + 2.0 * dKt * dL - (1.0 - Kt) * d2L;
    const double A = nA / G, dA = (dnA - A * dG) / G, d2A = (d2nA - 2.0 * dA * dG - A * d2G) / G;
    const double B = nB / G, dB = (dnB - B * dG) / G, d2B = (d2nB - 2.0 * dB * dG - B * d2G) / G;
    arr(t, 14)[i] = A;
    arr(t, 15)[i] = dA;
    arr(t, 16)[i] = d2A;
    arr(t, 17)[i] = B;
    arr(t, 18)[i] = dB;
    arr(t, 19)[i] = d2B;
    // Arrays 22 to 25 hold the first and second derivatives of ps A and ps B, which core_at needs
    // for the enthalpy and heat capacity.
    arr(t, 22)[i] = dps * A + ps * dA;
    arr(t, 23)[i] = d2ps * A + 2.0 * dps * dA + ps * d2A;
    arr(t, 24)[i] = dps * B + ps * dB;
    arr(t, 25)[i] = d2ps * B + 2.0 * dps * dB + ps * d2B;
  }
  return 1;
}

// The pointer is set before the arrays are filled, so the first call for a substance has to finish
// before another thread asks for its table.
int32_t cond_ensure_table(FLUID_SUBST* s) {
  if (s->S_c_tab != nullptr) return 1;
  return cond_build_table(s);
}

void cond_point(const FLUID_SUBST* s, double T, double* rec) {
  const double* t = s->S_c_tab;
  // The interval stays among the filled nodes: above the last one the last
  // interval extrapolates instead of reaching into the unfilled slot.
  // Limited before the conversion, so that no argument (huge or NaN) gives
  // an undefined index.
  const double node = std::floor((T - t[H_TLO]) / t[H_DT]);
  // T at 2.25 steps above T_lo gives i = 2 and w = 0.25. Below T_lo i stays 0 and w turns
  // negative, which extrapolates the first interval.
  const int i = node >= kFilled - 2 ? kFilled - 2 : (node > 0.0 ? static_cast<int>(node) : 0);
  const double Ti = t[H_TLO] + i * t[H_DT];
  const double w = (T - Ti) / t[H_DT];
  rec[P_MW] = t[H_MW];
  rec[P_T] = T;
  for (int j = 1; j <= 27; ++j) {
    const double* a = t + H_ARRAYS + kNodes * j;
    rec[1 + j] = (1.0 - w) * a[i] + w * a[i + 1];
  }
}

// The temperature is compared with T_a and T_b, the water's partial pressure with p_c. For
// example, T between them gives 0 at low and 3 at high pressure. n_g + n_w must not be 0.
int32_t cond_region(const FLUID_SUBST* s, double n_g, double n_w, double p, double T) {
  const double* t = s->S_c_tab;
  const double pw = n_w * p / (n_g + n_w);
  const bool high = pw > t[H_PC];
  if (T < t[H_TA]) return high ? 2 : 1;
  if (T > t[H_TB]) return high ? 4 : 5;
  return high ? 3 : 0;
}

void cond_core(const FLUID_SUBST* s, int32_t region, double n_g, double n_w, double p, double T,
               SCondCore* o) {
  *o = SCondCore{0, 0, 0, 0, 0, 0, 0, 1.0};
  if (n_w <= 0.0) return;
  const double* t = s->S_c_tab;
  const double n = n_g + n_w;
  const double Ta = t[H_TA], Tb = t[H_TB], pc = t[H_PC], Mw = t[H_MW];
  // The total pressure at which the water's partial pressure equals p_c; the high-pressure regions
  // are evaluated there and not at p.
  const double p_cap = n * pc / n_w;
  switch (region) {
    case 0: core_at(s, n_g, n_w, p, T, o); return;
    case 3: core_at(s, n_g, n_w, p_cap, T, o); return;
    case 1: {
      // Below T_a the state is computed at T_a with a pressure scaled by the van 't Hoff factor
      // for a constant dH0, again limited to the cap.
      double pe = p * std::exp((1.0 / T - 1.0 / Ta) * t[H_DH0] * Mw / R_GAS);
      if (n_w * pe / n > pc) pe = p_cap;
      core_at(s, n_g, n_w, pe, Ta, o);
      o->h_w += (T - Ta) * t[H_CP_TA];
      if (o->y > 1.2) o->cp_w = t[H_CP_TA];
      // An ideal volume goes as T/p, so these factors carry the volume and its derivatives from
      // (T_a, p_e) back to (T, p).
      o->v_w *= (pe / p) * (T / Ta);
      o->v_T *= pe / p;
      o->v_p *= (pe / p) * (pe / p) * (T / Ta);
      return;
    }
    case 2:
      core_at(s, n_g, n_w, p_cap, Ta, o);
      o->h_w += (T - Ta) * t[H_CP_TA];
      if (o->y > 1.2) o->cp_w = t[H_CP_TA];
      return;
    default: break;
  }
  // Regions 4 and 5: the state at T_b fades towards the ideal gas.
  SCondCore b;
  core_at(s, n_g, n_w, region == 4 ? p_cap : p, Tb, &b);
  const double nexp = t[H_N];
  const double dT = T - Tb;
  // f is 1 at T_b, so the heat capacity, enthalpy and y join the state there without a jump. With
  // an exponent of 2 it has dropped to 0.25 at twice T_b.
  const double f = std::pow(Tb / T, nexp);
  const double c0 = t[H_CP_TB], c1 = t[H_DCP_TB];
  o->cp_w = c0 + dT * c1 + (b.cp_w - c0) * f;
  // The enthalpy integrates the heat capacity above: the faded part
  // (cp_b - c0) (T_b/T)^n integrates to (cp_b - c0) T_b (1 - (T_b/T)^(n-1))/(n - 1),
  // to (cp_b - c0) T_b ln(T/T_b) for n = 1.
  const double fade_integral = std::fabs(nexp - 1.0) < 1e-12
                                   ? Tb * std::log(T / Tb)
                                   : Tb * (1.0 - std::pow(Tb / T, nexp - 1.0)) / (nexp - 1.0);
  o->h_w = b.h_w + (c0 + c1 * dT / 2.0) * dT + (b.cp_w - c0) * fade_integral;
  o->y = b.y * f;
  if (o->y > 0.0) {
    double r[COND_POINT_SIZE];
    // The faded y is combined with the constants of T_b, not of T.
    cond_point(s, Tb, r);
    const double yL = std::pow(o->y, r[P_L]), yN = std::pow(o->y, r[P_NN]);
    const double P = o->y * r[P_KT] + r[P_A] * yL + r[P_B] * yN;
    const double G = o->y * r[P_KT] + r[P_L] * r[P_A] * yL + r[P_NN] * r[P_B] * yN;
    o->X = P / G;
  } else {
    o->X = 1.0;
  }
  const double pw = n_w * p / n;
  const double rr = R_GAS / (Mw * pw);
  o->v_w = rr * T + (b.v_w - rr * Tb) * f;
  o->v_T = rr + (b.v_T - rr) * f;
  o->h_p = b.h_p;
  // The isentropic compressibility moves from its value at T_b to the ideal gas's.
  const double kb = b.v_p + Tb * b.v_T * b.v_T / b.cp_w;
  const double kid = -o->v_w / p + T * o->v_T * o->v_T / o->cp_w;
  // Has to come last, because it solves for v_p from the volume, its temperature derivative and
  // the heat capacity set above.
  o->v_p = f * kb + (1.0 - f) * kid - T * o->v_T * o->v_T / o->cp_w;
}

// Solves y + b y^L + y^N = c by Halley's iteration. For b = 1, L = 2, N = 3 and c = 14 the start
// is 13^(1/3) = 2.35, and the first step gives about 2.004; the root is 2. Without convergence the
// result is 1.
double cond_assoc_solve(double c, double b, double L, double N) {
  if (c == 0.0) return 0.0;
  // y = 1 solves the equation exactly when c = 2 + b.
  if (c == b + 2.0) return 1.0;
  double y;
  if (c <= 1.0) y = c / (b + 2.0);
  else if (c <= b + 2.0) y = 1.0;
  else y = std::pow(c - 1.0, 1.0 / N);
  for (int it = 0; it < 10; ++it) {
    const double yL = std::pow(y, L), yN = std::pow(y, N);
    const double F = y + b * yL + yN - c;
    if (std::fabs(F) / c < 1e-8) return y;
    const double F1 = 1.0 + b * L * yL / y + N * yN / y;
    const double F2 = b * L * (L - 1.0) * yL / (y * y) + N * (N - 1.0) * yN / (y * y);
    double yn = y - 2.0 * F * F1 / (2.0 * F1 * F1 - F * F2);
    // For c below b + 2 the root lies under 1, so a larger estimate is rejected. The replacement
    // factors y out of the equation and stays positive.
    if (yn < 0.0 || (yn > 1.0 && c < b + 2.0))
      yn = c / (1.0 + b * std::pow(y, L - 1.0) + std::pow(y, N - 1.0));
    y = yn;
  }
  const double F = y + b * std::pow(y, L) + std::pow(y, N) - c;
  return std::fabs(F) / c < 1e-8 ? y : 1.0;
}

double cond_density(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  // A density of 0 means that the substance's table could not be built; the other property
  // functions signal it the same way.
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  SCondCore k;
  cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
  return 1.0 / mix_volume(c, k, p, T);
}

double cond_enthalpy(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  SCondCore k;
  cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
  // The argument 1 starts the gas sum at the second species, since the water is already counted
  // through h_w.
  return c.Yw * k.h_w + calc_enthalpy_from(cv, 1, p, T, c.Y);
}

double cond_cp(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  SCondCore k;
  cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
  return c.Yw * k.cp_w + calc_Cp_tables(cv, 1, p, T, c.Y);
}

double cond_t_beta(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  SCondCore k;
  cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
  // T times the thermal expansion coefficient, from the temperature derivative of the mixture
  // volume divided by that volume.
  return T * (c.Yw * k.v_T + c.n_g * R_GAS / p) / mix_volume(c, k, p, T);
}

double cond_sound_speed(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  SCondCore k;
  cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
  const double v = mix_volume(c, k, p, T);
  const double vp = c.Yw * k.v_p - c.n_g * R_GAS * T / (p * p);
  const double vT = c.Yw * k.v_T + c.n_g * R_GAS / p;
  const double cp = c.Yw * k.cp_w + calc_Cp_tables(cv, 1, p, T, c.Y);
  const double hp = c.Yw * k.h_p;
  // On an isentrope dh = v dp, so dT/dp = (v - h_p)/cp. Inserting this into dv/dp gives the
  // expression for c2.
  double c2 = -v * v * cp / (vp * cp + vT * (v - hp));
  // Keeps the sound speed at 10 or more; the negated test also catches NaN.
  if (!(c2 >= 100.0)) c2 = 100.0;
  return std::sqrt(c2);
}

namespace {

// Shares of vapour, dry gas and condensate of the cell's volume.
struct SCondShares {
  double phi, alpha_g, vap;
};

SCondShares shares(const CV* cv, const SCondCell& c, double p, double T) {
  SCondShares r;
  int32_t flag;
  // This share comes from the state stored in the cell, whereas the rest uses the arguments, so p
  // and T should be the cell's own.
  r.phi = cond_condensate(cv, &flag);
  SCondCore k;
  cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
  const double rho = 1.0 / mix_volume(c, k, p, T);
  r.alpha_g = c.n_g < 1e-10 ? 0.0 : c.n_g * R_GAS * T / p * rho;
  double rec[COND_POINT_SIZE];
  cond_point(c.s, T, rec);
  // Vapour takes the volume left by condensate and dry gas. The clamp holds it in 0..1 when the
  // separately computed shares do not add up.
  r.vap = std::clamp(1.0 - r.phi * rho * c.Yw * rec[P_VL] - r.alpha_g, 0.0, 1.0);
  return r;
}

}  // namespace

double cond_viscosity(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  const SCondShares s = shares(cv, c, p, T);
  const double mu_gas = calc_DynVisc_mix_from(cv, 1, p, T, c.Y);
  return water_vapour_viscosity(T) * s.vap + mu_gas * s.alpha_g + water_liquid_viscosity(T) * s.phi;
}

double cond_prandtl(const CV* cv, double p, double T, const double* Y) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) return 0.0;
  const SCondShares s = shares(cv, c, p, T);
  const SUBDOMAIN* sd = cv->subdomain;
  // The heat capacity and viscosity of the mixture are read from the cell, so both slots must be
  // up to date before this call.
  const double cp = cv->U[sd->slot_Cp];
  const double mu = cv->U[sd->slot_visc];
  const double mu_gas = calc_DynVisc_mix_from(cv, 1, p, T, c.Y);
  // Recovers the conductivity of the dry gas from its Prandtl number, k = cp mu / Pr.
  const double k_gas = calc_Cp_tables(cv, 1, p, T, c.Y) * mu_gas / calc_Prandtl_mix_from(cv, 1, p, T, c.Y);
  return cp * mu /
         (water_vapour_conductivity(T) * s.vap + k_gas * s.alpha_g + water_liquid_conductivity(T) * s.phi);
}

// Finds the T at which h + (a v / 2 + b) v equals H. The bounds close in by the sign of the
// residual, and Newton steps are used while they stay inside.
void cond_t_from_h(const CV* cv, double p, double H, double a, double b, double T_init,
                   const double* Y, double* T_out, double* rho, double* y_out, double* cp_out) {
  SCondCell c;
  if (!cell_inputs(cv, Y, &c)) {
    *T_out = T_init;
    *rho = *y_out = *cp_out = 0.0;
    return;
  }
  const double* t = c.s->S_c_tab;
  double lo = c.Yw < 0.99 ? t[H_TA] / 2.0 : t[H_TLO];
  double hi = 10.0 * t[H_TB];
  bool lo_moved = false, hi_moved = false;
  double T = std::clamp(T_init, lo, hi);
  double v = 0.0, cp = 0.0, y = 0.0, change = 1.0;
  int steps = 0;
  for (steps = 1; steps <= 100; ++steps) {
    SCondCore k;
    cond_core(c.s, cond_region(c.s, c.n_g, c.n_w, p, T), c.n_g, c.n_w, p, T, &k);
    v = mix_volume(c, k, p, T);
    const double vT = c.Yw * k.v_T + c.n_g * R_GAS / p;
    const double h = c.Yw * k.h_w + calc_enthalpy_from(cv, 1, p, T, c.Y);
    cp = c.Yw * k.cp_w + calc_Cp_tables(cv, 1, p, T, c.Y);
    y = k.y;
    const double F = h + (a * v / 2.0 + b) * v - H;
    const double Fp = cp + (a * v + b) * vT;
    // A total of 0 cannot scale the residual, so cp times T_a stands in for it.
    const double scale = H != 0.0 ? std::fabs(H) : cp * t[H_TA];
    // change starts at 1, so at least two evaluations are made. Leaving here, before T moves,
    // keeps v, cp and y consistent with the returned T.
    if (std::fabs(F) / scale < 1e-4 && change < 1e-4) break;
    if (F > 0.0) {
      hi = T;
      hi_moved = true;
    } else {
      lo = T;
      lo_moved = true;
    }
    double Tn = T - F / Fp;
    if (!(Tn > lo && Tn < hi) || steps >= 11) {
      // Bisection needs both ends to have been reached. Until then a step outside is replaced by
      // the bound it crossed, while a step inside is kept even after step 11.
      if (lo_moved && hi_moved) {
        Tn = 0.5 * (lo + hi);
      } else if (!(Tn > lo)) {
        Tn = lo;
        lo_moved = true;
      } else if (!(Tn < hi)) {
        Tn = hi;
        hi_moved = true;
      }
    }
    change = std::fabs(Tn - T) / T;
    T = Tn;
  }
  CondTFromHSteps = steps;
  *T_out = T;
  *rho = 1.0 / v;
  *y_out = y;
  *cp_out = cp;
}

double cond_condensate(const CV* cv, int32_t* flag) {
  *flag = 0;
  const SUBDOMAIN* sd = cv->subdomain;
  const double* U = cv->U;
  if (U == nullptr) return 0.0;
  const double p = calc_abs_pressure(cv, U);
  const double T = U[sd->slot_T];
  double Yin[64];
  for (int32_t i = 0; i < sd->NC && i < 64; ++i) Yin[i] = U[sd->first_species + i] / U[4];
  SCondCell c;
  if (!cell_inputs(cv, Yin, &c)) return 0.0;
  // Must precede ps_star, which divides by n_w.
  if (c.Yw <= 0.0) return 0.0;
  const int32_t region = cond_region(c.s, c.n_g, c.n_w, p, T);
  SCondCore k;
  cond_core(c.s, region, c.n_g, c.n_w, p, T, &k);
  const double h = k.h_w;
  double r[COND_POINT_SIZE];
  cond_point(c.s, T, r);
  // The balance of core_at with y set to 1, solved for the pressure: the total pressure at which
  // the water is just saturated at T.
  const double ps_star = (r[P_PS] / c.n_w) * ((c.n_g + c.n_w) * r[P_KT] + (r[P_NN] * c.n_g + c.n_w) * r[P_B] +
                                              (r[P_L] * c.n_g + c.n_w) * r[P_A]);
  SCondCore ks;
  // Region 0 is forced so that the saturated state is evaluated at exactly ps_star and T, without
  // a cap.
  cond_core(c.s, 0, c.n_g, c.n_w, ps_star, T, &ks);
  const double hs = ks.h_w;
  const double D = hs - (c.Yw * r[P_HL] + calc_enthalpy_from(cv, 1, p, T, c.Y));
  double phi = 0.0;
  if (D / hs > 1e-10 && (hs - h) / D >= 0.0) phi = std::min((hs - h) / D, 1.0);
  switch (region) {
    // The product is the condensate's share of the volume. A liquid volume of 0.001, a density of
    // 100 and phi Yw = 0.6 give 0.06, which sets the flag.
    case 0: *flag = r[P_VL] * U[4] * phi * c.Yw > 0.05 ? 1 : 0; break;
    case 1: *flag = 2; break;
    case 2: case 3: case 4: *flag = 3; break;
    default: *flag = 0; break;
  }
  return phi;
}

double cond_relative_humidity(const CV* cv, double T, int32_t* flag) {
  *flag = 0;
  FLUID_SUBST* s = subst_of(cv);
  if (!cond_ensure_table(s) || cv->U == nullptr) return 0.0;
  const double* t = s->S_c_tab;
  if (T < t[H_TLO] || T > t[H_TC]) return 0.0;
  *flag = 1;
  double r[COND_POINT_SIZE];
  cond_point(s, T, r);
  const double rho_w = cv->U[cv->subdomain->first_species];
  // Water density over saturated vapour density ps Mw Z / (R T), in percent. Supersaturated cells
  // report 100.
  const double RH = 100.0 * rho_w * R_GAS * T / (r[P_PS] * r[P_MW] * r[P_ZS]);
  return std::min(RH, 100.0);
}

double cond_water_from_rh(FLUID_SUBST* s, double g, double p, double T, double RH, int32_t* flag) {
  *flag = 0;
  if (!cond_ensure_table(s)) return 0.0;
  const double* t = s->S_c_tab;
  // Written as a negated conjunction so that NaN arguments are refused too.
  if (!(T >= t[H_TLO] && T <= t[H_TC] && RH >= 0.0 && RH <= 100.0)) return 0.0;
  *flag = 1;
  if (RH == 0.0) return 0.0;
  const double target = RH / 100.0;
  double r[COND_POINT_SIZE];
  cond_point(s, T, r);
  const double Mw = r[P_MW];
  const double rho_sat = r[P_PS] * Mw * r[P_ZS] / (R_GAS * T);
  // Bisection on the water mass fraction, starting with pure water. If even that is too dry for
  // the target, no fraction can reach it, and the flag is 0 with a result of 1.
  double lo = 0.0, hi = 1.0, Yw = 1.0;
  for (int it = 0; it < 20; ++it) {
    const double n_w = Yw / Mw, n_g = (1.0 - Yw) * g;
    SCondCore k;
    cond_core(s, cond_region(s, n_g, n_w, p, T), n_g, n_w, p, T, &k);
    const double hum = Yw / (Yw * k.v_w + n_g * R_GAS * T / p) / rho_sat;
    if (it == 0 && hum < target) {
      *flag = 0;
      return 1.0;
    }
    if (std::fabs(hum - target) / target < 1e-4) return Yw;
    if (hum < target) lo = Yw; else hi = Yw;
    Yw = 0.5 * (lo + hi);
  }
  *flag = 0;
  // Reached when 20 trials miss the relative tolerance of 1e-4; the last midpoint is returned with
  // the flag at 0.
  return Yw;
}
