// The gas-mixture equation of state: temperature, pressure, internal energy
// and sound speed of a cell state for a mixture of ideal gases with constant
// gamma and molar mass, the three-species mixture-fraction model and the
// real-air mode; the small state functions of the solver (absolute pressure
// with its hydrostatic part, Mach number, total enthalpy, fraction
// conversions, turbulence inlet values) and the rotating-frame and
// body-force kernels. Called per cell from the solver's inner loops; nothing
// here allocates.
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// ---- run settings (set by the model intake) ----
extern int32_t EosMode;        // 0 ideal-gas mixture, 1 mixture-fraction model
extern double StoichRatio;     // s of the mixture-fraction model
extern double HeatValue;       // q, J/kg
extern int32_t RealAirMode;    // 0 off, 1 realgasdb, 2 gastabdb
extern int32_t EnergyForm;     // energy variable is the internal energy per volume
extern int32_t GravityMode;    // 1: Gravity applies
extern double Gravity[3];      // m/s^2
extern double Cmu;             // turbulence constant C_mu
extern int32_t RelativePressure;  // state pressures are relative to the region's reference
extern double DefaultRefDensity;  // reference density of cells without a region
extern int32_t IterationNumber;   // 0 at the first iteration
extern uint32_t RotationRampLength;

// Restores the settings above to their defaults (tests).
void gaspar_reset();

// Floating-point context of the last checked square root.
double checked_sqrt(double x, const char* file, int line);

// ---- the four state functions: (a, rho, species block, real-air block) ----
// In the real-air mode T and gamma are read from `real_air`, the six
// real-air values of the state (`real_air_block`); a state without them
// (null) is evaluated as the ideal-gas mixture.
double calc_T_comp(double rhoE, double rho, const double* species, const double* real_air);
double calc_E_comp(double P, double rho, const double* species, const double* real_air);
double calc_P_comp(double rhoE, double rho, const double* species, const double* real_air);
double calc_Csound_comp(double a, double rho, const double* species, const double* real_air);

// ---- state functions of a cell ----
double calc_Cp_mix_from(const CV* cv, int32_t first, double T, const double* y);
double calc_P_ideal(const CV* cv, double rho, double T, const double* y);
double calc_rho_ideal(const CV* cv, double P, double T, const double* y);
double get_rotation_omega(const CV* cv);
double calc_g_dot_r(const CV* cv);
void get_gravity_vector(double out[3]);
double calc_abs_pressure(const CV* cv, const double* state);
// Ideal-gas sound speed of a state from its energy density or absolute pressure.
double calc_Csound_state(const CV* cv, const double* state);
double calc_Mach(const CV* cv, const double* state);
double calc_rhoE_total(const CV* cv, const double* state);
int32_t to_mass_fractions(const CV* cv, double T, double* out, const double* in);
void normalize_mass_fractions(const CV* cv, const double* in, double* out);
double turb_k_by_intensity(double I, double U);
double turb_eps_by_length(double k, double L);
double isentropic_p0_ratio(const CV* cv, double M, double rho, const double* species);

// ---- pressure helpers of the evaluators ----
double calc_P_abs(const CV* cv, double p);
double calc_P_rel(const CV* cv, double p);
double calc_rho_g_r(const CV* cv, const double x[3]);

// ---- rotating frame and body forces ----
void calc_Urot(const double* point, const CV* cv, double factor, double out[3]);
double gravity_along_dir(const double v[3]);
double centrifugal_along_dir(const FACE_W* face, const double v[3]);
