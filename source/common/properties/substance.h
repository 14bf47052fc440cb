// Substances of the project and the thermophysical properties of the fluid
// in a cell.
//
// The solver keeps every substance in two global tables of fixed-layout
// records: FSubst (fluids) and SSubst (solids), filled by the model intake.
// Each fluid region sees its species through FSubdomainSubst. This module
// owns the records, their allocation and release, the table-lookup rule
// used by every property function, the fluid property functions (heat
// capacity, density, enthalpy, viscosity, conductivity, Prandtl number,
// sound speed, thermal expansion) and the temperature solves from the
// energy variable or a total enthalpy. The property functions are called
// per cell in the solver's inner loops: they allocate nothing.
#pragma once

#include <cstdint>
#include <string>

struct CV;

// A temperature table of the Tait-shaped blocks: count first.
struct SSubstTable {
  int32_t n;       // 0: the constant applies
  double c;        // constant
  double* x;       // argument column, strictly increasing
  double* y;       // value column
};

// A coefficient array of the saturation-line correlations.
struct SCoefArray {
  int32_t count;
  double* a;
};

// Indices into FLUID_SUBST::cond_model, the constants of the condensation model.
enum ECondConst : int32_t {
  COND_T_LO = 0,       // first node of the condensation table, K
  COND_K_A = 1,        // K_a; K_a*K_b is the association constant at T_lo
  COND_K_B = 2,
  COND_T_A = 3,        // lower end of the directly tabulated range, K
  COND_T_B = 4,        // upper end of the directly tabulated range, K
  COND_P_SCALE = 5,    // pressure scale of the low-temperature mapping, Pa
  COND_P_C = 6,        // upper limit of the water partial pressure, Pa
  COND_DH0 = 7,        // latent heat at T_lo, J/kg
  COND_N_DECAY = 8,    // exponent of the decay to the ideal gas above T_b
  COND_CLUST_FLOOR = 9 // reduced temperature below which L is held constant
};

// One fluid substance. Tables are argument column plus value column, owned
// by the record and allocated through the tracked allocator.
struct FLUID_SUBST {
  std::wstring* name;            // 1 display name
  int32_t kind;                  // 2 0 gas, 100 liquid, 400 non-Newtonian, 500 real fluid, 600 compressible liquid
  uint8_t predefined;            // 3
  std::wstring* id;              // 4 GUID text
  double ltf0;                   // 5 conductivity constant, W/(m K)
  int32_t n_ltf;                 // 6
  double* t_arr_ltf;
  double* ltf_arr;
  double mju0;                   // 7 viscosity constant, Pa s
  int32_t n_mju;                 // 8
  double* t_arr_mju;
  double* mju_arr;
  double c0;                     // 9 heat-capacity constant, J/(kg K)
  int32_t n_c;                   // 10
  double* t_arr_c;
  double* c_arr;
  double pr0;                    // 11 Prandtl constant
  int32_t n_pr;                  // 12
  double* t_arr_pr;
  double* pr_arr;
  double* h_arr;                 // 13 enthalpy at t_arr_c
  double* h_a_arr;               // 14 quadratic coefficient per interval
  double gamma;                  // 15
  double M;                      // 16 molar mass, kg/mol
  double bpoint0;                // 17 boiling point against pressure
  int32_t n_bpoint;
  double* p_arr_bpoint;
  double* bpoint_arr;
  double fpoint0;                // 18 freezing point against pressure
  int32_t n_fpoint;
  double* p_arr_fpoint;
  double* fpoint_arr;
  double cond3[3];               // 19 condensation constants; [1] is Tc
  double pr2_c;                  // 20 a second Prandtl-kind table
  int32_t pr2_n;
  double* pr2_x;
  double* pr2_y;
  double rho0;                   // 21 density constant, kg/m^3
  int32_t n_rho;                 // 22
  double* t_arr_rho;
  double* rho_arr;
  int32_t tait_form;             // 23 0 C-form, 1 N-form
  double tait_P0;                // 24 reference pressure, Pa
  SSubstTable tait_B;            // 25 B(T), Pa
  SSubstTable tait_C;            // 26 C(T)
  SSubstTable tait_N;            // 27 N(T)
  SSubstTable real_tab[4];       // 28
  SSubstTable real_tab5;         // 29
  double cond_model[12];         // 30 see ECondConst
  SCoefArray PS1Array;           // 31 coefficient arrays of the saturation line
  SCoefArray PS2Array;
  SCoefArray HI1Array;
  SCoefArray HI2Array;
  SCoefArray K1Array;
  SCoefArray K2Array;
  SCoefArray CP1Array;
  SCoefArray L_clust1Array;
  double* S_c_tab;               // 32 condensation table, built lazily
  double crit[3];                // 33 Tc, vapour molar mass, dissolved-gas molar mass
  double* Cav_tab;               // 34 cavitation table, built lazily
};

// One solid material.
struct SOLID_SUBST {
  std::wstring* name;
  uint8_t id[16];
  double rho;
  double ltf0;
  int32_t n_ltf;
  double* t_arr_ltf;
  double* ltf_arr;
  double c0;
  int32_t n_spheat;
  double* t_arr_spheat;
  double* spheat_arr;
  double ltf0_2;
  int32_t n_ltf2;
  double* t_arr_ltf2;
  double* ltf_arr2;
  double ltf0_3;
  int32_t n_ltf3;
  double* t_arr_ltf3;
  double* ltf_arr3;
  int32_t anisotropy;
};

// ---- module state ----
extern FLUID_SUBST* FSubst;
extern int32_t nFSubst;
extern SOLID_SUBST* SSubst;
extern int32_t nSSubst;
extern int32_t nSpecies;
extern FLUID_SUBST*** FSubdomainSubst;  // per region: NC species pointers
extern uint8_t* Subdom_CP_CONST;       // per region: 1 when no species has a Cp table

// The universal gas constant of every property function, J/(mol K).
inline constexpr double R_GAS = 8.3144;

// ---- log channel ----
// The property modules are linked into several deliverables; each binds its
// own log (the solver its solver log). Unbound, lines go to standard output.
using subst_log_sink = void (*)(const char* line);
void substance_set_log_sink(subst_log_sink sink);
void subst_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears every table and setting of this module (tests).
void substance_reset();

// ---- records and tables ----
FLUID_SUBST* alloc_fluid_substances(int32_t count);
void free_fluid_substances();
// n zeroed solid records, each with an empty name; null (logged) when the
// table cannot be allocated.
SOLID_SUBST* alloc_solid_substances(int32_t count);
void free_solid_substances();
int32_t free_subdom_substances();
// Gives every region of Subdom the fluid records 0 .. n-1 as its species,
// in place of the tables it had; a count of 0 or no regions leaves them as
// they are. 1; 0 for more records than there are (tables unchanged), or
// when they cannot be allocated (tables released).
int32_t set_subdomain_substances(int32_t count);
// The same for `regions` regions that are not the solver's Subdom (the
// fluid regions of a loaded results field); free_subdom_substances then
// releases that many.
int32_t set_region_substances(int32_t regions, int32_t count);
int32_t set_subdom_cp_const(const void* projectHandle);

// Fills h_arr and h_a_arr of a record from its heat-capacity table (the
// intake's rule); 1, or 0 when the arrays cannot be allocated.
int32_t subst_fill_enthalpy(FLUID_SUBST* s);

// Piecewise linear between the points, end values outside, constant when empty.
inline double interp_table(int32_t n, const double* x, const double* y, double constant, double t) {
  if (n <= 0) return constant;
  if (!(t > x[0])) return y[0];
  if (t >= x[n - 1]) return y[n - 1];
  int32_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (t >= x[mid]) lo = mid; else hi = mid;
  }
  return y[lo] + (y[lo + 1] - y[lo]) / (x[lo + 1] - x[lo]) * (t - x[lo]);
}

double get_solid_heat_capacity(const CV* cv, double T);
double get_cv_solid_heat_capacity(const CV* cv);
double get_cv_solid_value(const CV* cv);

// ---- fluid property functions ----
double calc_Cp(const CV* cv, double P, double T, const double* y);
double calc_Cp_T(const CV* cv, double P, double T, const double* y);
double calc_Cp_tables(const CV* cv, int32_t first, double P, double T, const double* y);
double calc_density(const CV* cv, double P, double T, const double* y);
double calc_tait_density(const CV* cv, const FLUID_SUBST* s, double P, double T);
double calc_enthalpy(const CV* cv, double P, double T, const double* y);
double calc_enthalpy_from(const CV* cv, int32_t first, double P, double T, const double* y);
double calc_tait_enthalpy(const FLUID_SUBST* s, double P, double T);
double subst_enthalpy(const FLUID_SUBST* s, double T);
double calc_DynVisc(const CV* cv, double P, double T, const double* y);
double get_DynVisc_cv(const CV* cv, double P, double T, const double* y);
double calc_DynVisc_mix_from(const CV* cv, int32_t first, double P, double T, const double* y);
double calc_HeatCon(const CV* cv, double P, double T, const double* y);
double calc_HeatCon_mix_from(const CV* cv, int32_t first, double P, double T, const double* y);
double calc_Prandtl(const CV* cv, double P, double T, const double* y);
double calc_Prandtl_mix_from(const CV* cv, int32_t first, double P, double T, const double* y);
double calc_sound_speed(const CV* cv, const double* state);
double calc_betaT(const CV* cv, double P, double T, const double* y);
double lerp_with_slope(double t, const double* x, const double* y, int32_t n, double* slope);
double calc_inv_c2_blend(const CV* cv, const double* state, int32_t flag);
double tanh_blend_07(double x);

// ---- temperature from enthalpy ----
double CpT(const CV* cv, const double* state, int32_t what);
double calc_T_or_Cp(const CV* cv, const double* state, int32_t what);
double calc_T_cv(const CV* cv, const double* state);
double* calc_rho_T_from_H(const CV* cv, double H, double P, const double* y, double G2,
                          double rho_fallback, double T_guess, double* rho, double* T);
double* calc_T_by_H(const CV* cv, double H, double P, const double* y, double G2,
                    double rho_fallback, double T_guess, double* rho, double* T);
int32_t calc_T_from_h_realair(const CV* cv, const double* composition, double P, double h,
                              double T_guess, double* T);
