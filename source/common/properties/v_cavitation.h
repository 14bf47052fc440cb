// Water that can boil: the saturation-line correlations of condensable
// substances, the cavitation property table (one per liquid substance,
// built once from the correlations and then only interpolated) and the
// properties of a cavitating liquid, a homogeneous equilibrium mixture of
// liquid, vapour and a dissolved non-condensable gas.
//
// Per-cell evaluations use table interpolation only. The table is built
// lazily without a lock: a client that evaluates on several threads makes
// the first call before starting them.
#pragma once

#include <cstdint>

struct CV;
struct FLUID_SUBST;

// ---- saturation-line correlations ----
void sat_pressure_corr(const FLUID_SUBST* s, double T, double Tc, double* p, double* dp, double* d2p);
void sat_liquid_enthalpy_corr(const FLUID_SUBST* s, double T, double Tc, double* h, double* dh);
void sat_vapour_z_corr(const FLUID_SUBST* s, double T, double Tc, double* z, double* dz, double* d2z);
void cp1_corr(const FLUID_SUBST* s, double T, double Tc, double* cp, double* dcp);
void clust_size_corr(const FLUID_SUBST* s, double T, double Tc, double* L, double* dL, double* d2L);
void clust_number_corr(const FLUID_SUBST* s, double T, double Tc, double T0,
                       double* N, double* dN, double* d2N);
void water_liquid_volume(double T, double Tc, double* v, double* dv, double* d2v);
void water_tsat_approx(double p, double* T, double* dT);

// 1 when the record's saturation-line correlations can run (PS1Array_count
// is 7 and the pressure, enthalpy and vapour arrays hold 7 coefficients);
// otherwise logs the correlations' message, naming the array that is
// missing, once for the record and returns 0. The correlations themselves
// log it on every call.
int32_t sat_record_usable(const FLUID_SUBST* s);
// The same, and CP1Array holds 7 coefficients (the specific-heat
// polynomial, which only the condensation model reads).
int32_t sat_cp_record_usable(const FLUID_SUBST* s);

// Forgets which records were reported (the substance table is freed).
void cav_reset();

// ---- cavitation table ----
inline constexpr int32_t CAV_TAB_SIZE = 14020;

// Rows of the table (first index of each 1001-entry row).
enum ECavRow : int32_t {
  CAV_LNPS = 6, CAV_LNDPS = 1007, CAV_LND2PS = 2008,
  CAV_VL = 3009, CAV_DVL = 4010, CAV_D2VL = 5011,
  CAV_HL = 6012, CAV_DHL = 7013,
  CAV_ZS = 8014, CAV_DZS = 9015, CAV_D2ZS = 10016,
  CAV_TSAT_APPROX = 11017, CAV_TLO = 12018, CAV_TSAT_T90 = 13019
};

int32_t cav_build_table(FLUID_SUBST* s, double Y_g);
double cav_tab_value(const double* tab, int32_t row, double T);
double cav_tab_pvalue(const double* tab, int32_t row, double p);
double cav_vapour_pressure(FLUID_SUBST* s, double T, double Y_g);
double cav_tsat(const double* tab, double p, double* dTdp);
double cav_t_lo(const FLUID_SUBST* s, double p);
double cav_t90(const FLUID_SUBST* s, double p, double Y_g);

// Ensures the table of the substance exists (built with the dissolved-gas
// fraction of the first caller); 1 when it does, 0 when it cannot be built.
int32_t cav_ensure_table(FLUID_SUBST* s, double Y_g);
// The T_sat - T_90 row (1001 entries on the table's ln p nodes) for a
// dissolved-gas fraction: the table's own row for the fraction it was built
// with, else a row built once for that fraction; null without a table.
const double* cav_t90_rows(FLUID_SUBST* s, double Y_g);

// ---- cavitating-liquid properties (p absolute, Pa) ----
void cav_vapour_fraction(FLUID_SUBST* s, double p, double T, double Y_g,
                         double* x, double* dxdT, double* dxdp);
void cav_liquid_enthalpy(const FLUID_SUBST* s, double T, double p, double* h, double* cp);
void cav_vapour_enthalpy(const FLUID_SUBST* s, double T, double p, double* h, double* cp);
void cav_compressibility(const double* tab, double T, double p, double Tc, double* z, double* dzdT);
double cav_enthalpy(const CV* cv, double p, double T, double Y_g);
double cav_cp(const CV* cv, double p, double T, double Y_g);
double cav_density(const CV* cv, double p, double T, double Y_g);
double cav_gas_volume_fraction(FLUID_SUBST* s, double p, double T, double Y_g);
double cav_vapour_volume_fraction(FLUID_SUBST* s, double p, double T, double Y_g);
double cav_sound_speed(const CV* cv, double p, double T, double Y_g);
double cav_t_beta(const CV* cv, double p, double T, double Y_g);
double cav_viscosity(const CV* cv, double p, double T, double Y_g);
double cav_prandtl(const CV* cv, double p, double T, double Y_g);
void cav_t_from_h(const CV* cv, double p, double H, double a, double b, double Y_g,
                  double T_init, double* T, double* rho);

// Water tables shared with the condensation model.
double water_liquid_viscosity(double T);
double water_liquid_conductivity(double T);
double water_vapour_viscosity(double T);
double water_vapour_conductivity(double T);
