// Real air through an outside property library, loaded by name from the
// installation's bin folder at the first need: realgasdb (equilibrium air)
// or gastabdb (tabulated air of thirteen components with two data files).
// The wrappers turn the library's state into the cell's real-air property
// block (viscosity, temperature, Cp, Prandtl number, gamma, molar mass).
//
// A missing library or function is an error returned to the caller; the
// process goes on.
#pragma once

#include <cstdint>
#include <string>

struct CV;

// Binding record of the selected library.
struct SPgvBinding {
  uint8_t loaded;
  void* handle;
  std::string path;
  int32_t error;  // 0 bound, 1 library not found, 2.. first missing function
  // realgasdb: (two values, eight results); negative on failure.
  int32_t (*eq_rhoe)(double, double, double*);
  int32_t (*eq_rhop)(double, double, double*);
  int32_t (*eq_prest)(double, double, double*);
  // gastabdb: every argument by pointer (eleven for the two state functions).
  // _EQ_EV@44 (rho, rho e in/out, composition, P in/out, T, M, gamma, mode,
  //   component count, option, reserved): mode 0 takes rho e and gives P and
  //   T, mode 1 takes P and gives rho e (starting from the value passed) and T.
  // _EQ_PT@44 (P, T, composition, rho, rho e, M, gamma, reserved, component
  //   count, option, reserved).
  void (*ndhim)(int32_t*);
  void* roe_fun;
  int32_t (*eq_ev)(double*, double*, double*, double*, double*, double*, double*, int32_t*,
                   const int32_t*, const int32_t*, double*);
  int32_t (*eq_pt)(double*, double*, double*, double*, double*, double*, double*, double*,
                   const int32_t*, const int32_t*, double*);
  void* visc;
};

extern SPgvBinding PgvBinding;
extern int32_t PgvReady;

// Called when the real-air data files cannot be read (the solver ends its
// run abnormally); unbound, nothing happens beyond the failure result.
void pgv_set_end_program(void (*end_program)(int32_t abnormal));
void pgv_reset();

// 0 when bound; otherwise the binding's error code (1 library, 2.. function,
// 7 data files), with the message logged.
int32_t Init_PGV();
int32_t Eq_RoE(const CV* cv, const double* state, double* P, double* T, double* mu, double* Cp,
               double* Pr, double* M, double* gamma, double* c);
int32_t Eq_PT(double P, double T, double* rho, double* c, double* species, double* e);
int32_t Eq_Prho(double P, double rho, double* T, double* c, double* species, double* e);
int32_t Eq_PT_full(const CV* cv, double P, double T, const double* composition, double* rhoE,
                   double* rho, double* mu, double* Cp, double* Pr, double* M, double* gamma,
                   double* c);

// Sutherland's law of the gastabdb wrappers: 1.72e-5 Pa s at 273 K, S = 122 K.
double pgv_sutherland(double T);
