// The flow's own scales for the linear solvers: per fluid subdomain the
// ranges of kinetic energy and temperature the flow spans, the velocity
// scale of the time step, and the absolute tolerances of the equations,
// scaled by the mean diagonal of the matrix being solved.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_paged_array.h"

// Per fluid subdomain (allocated by the solver's array allocation).
extern double* Var_KinE;      // kinetic-energy range times the least density
extern double* Var_KinE_GCS;  // the same relative to a rotating frame
extern double* Var_Tem;       // temperature range
extern double* MinRho;        // least density
extern double* MinCp;         // least specific heat
extern double* MWS;           // velocity scale of the local time step

void calc_variation_ranges(double* var_kine, double* var_kine_gcs, double* var_tem, double* min_rho,
                           double* min_cp);
void calc_velocity_scale();
// eps[s] = 1e-4 Var_KinE_GCS[s] times the mean |diagonal| of MatB over s.
void calc_pressure_tolerance(double* eps);
// eps[s] for variable v in every subdomain that solves it.
void calc_abs_tolerance(int32_t v, double* eps);
void scale_tolerance_by_diagonal(double* const* rows, const uint16_t* diag, double* eps);
void scale_momentum_tolerances(const CPagedArray& d1, const CPagedArray& d2, const CPagedArray& d3, double* eps1,
                               double* eps2, double* eps3);
