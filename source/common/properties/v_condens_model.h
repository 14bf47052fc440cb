// The condensation model of a humid gas: a gas region whose STEAM flag is
// set carries water (species 0) in a mixture of non-condensing gases. The
// water part follows from one table per water substance, built once from
// the saturation-line correlations and then interpolated; the dry part is
// the ordinary ideal-gas mixture of species 1 and up.
#pragma once

#include <cstdint>

struct CV;
struct FLUID_SUBST;

inline constexpr int32_t COND_TAB_SIZE = 28044;
inline constexpr int32_t COND_POINT_SIZE = 29;

// The eight outputs of the core state of the water part.
struct SCondCore {
  double y;      // association level; above 1.2 the water counts as condensed
  double v_w;    // specific volume, m^3/kg
  double h_w;    // specific enthalpy, J/kg
  double v_T;    // dv_w/dT
  double v_p;    // dv_w/dp
  double cp_w;   // J/(kg K)
  double h_p;    // dh_w/dp
  double X;      // molar volume over that of an ideal gas
};

extern double* SteamMaxCons_Subdom;  // per region: 1e-5 of the largest water fraction
extern int32_t CondensInitDisabled;  // solver-wide mode flag: condens_model_init does nothing
extern int32_t CondTFromHSteps;      // step count of the last cond_t_from_h (diagnostics)

void condens_reset();

int32_t condens_model_init(int32_t reset);
void cond_fractions(const CV* cv, const double* in, double* out);
int32_t cond_build_table(FLUID_SUBST* s);
int32_t cond_ensure_table(FLUID_SUBST* s);
void cond_point(const FLUID_SUBST* s, double T, double* rec);
int32_t cond_region(const FLUID_SUBST* s, double n_g, double n_w, double p, double T);
void cond_core(const FLUID_SUBST* s, int32_t region, double n_g, double n_w, double p, double T,
               SCondCore* out);
double cond_assoc_solve(double c, double b, double L, double N);
double cond_density(const CV* cv, double p, double T, const double* Y);
double cond_enthalpy(const CV* cv, double p, double T, const double* Y);
double cond_cp(const CV* cv, double p, double T, const double* Y);
double cond_t_beta(const CV* cv, double p, double T, const double* Y);
double cond_sound_speed(const CV* cv, double p, double T, const double* Y);
double cond_viscosity(const CV* cv, double p, double T, const double* Y);
double cond_prandtl(const CV* cv, double p, double T, const double* Y);
void cond_t_from_h(const CV* cv, double p, double H, double a, double b, double T_init,
                   const double* Y, double* T, double* rho, double* y, double* cp);
double cond_condensate(const CV* cv, int32_t* flag);
double cond_relative_humidity(const CV* cv, double T, int32_t* flag);
double cond_water_from_rh(FLUID_SUBST* s, double g, double p, double T, double RH, int32_t* flag);
