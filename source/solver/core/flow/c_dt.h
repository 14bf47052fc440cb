// The local time steps of the fluid cells (a Courant condition with
// viscous and turbulence limits), the global step as the least step of the
// coarsest cells, the mass limit, the statistics line and the Courant
// factor with its automatic decrease. The global step is TimeStep.
#pragma once

#include <cstdint>

struct CV;

// Per fluid cell: the local steps of momentum and pressure, of the heat
// and species group, and of the turbulence group (allocated by the
// per-step driver; the last two may be tau itself).
extern double* tau;
extern double* dt_H_y;
extern double* dt_ke;
extern double CourantFactor;
extern double maxCourantFactor;
// 1 when every cell of a steady run takes the global step.
extern int32_t GlobalStepMode;

// Groups of the local steps.
inline constexpr int DT_GROUP_TAU = 0;
inline constexpr int DT_GROUP_H_Y = 1;
inline constexpr int DT_GROUP_KE = 2;

double local_time_step_of_cell(const CV* cell, const double* U, const double v[3], const double h[3], int group);
// One pass of the global-step search; *global the least step of the cells
// that take part. 1 when none took part (another pass is needed), 0 when
// one did, -1 when a cell's step cannot be had.
int local_time_step_pass(double* dt, double* global, int group);
// The steps of the array's group; for tau also the global step. 1 when the
// global step was aligned with a moment, else 0; -1 for an unknown array or
// when no cell has a finite step.
int def_local_time_step(double* dt);
// Limits each step so that the cell's net outflow cannot empty it; the
// number of cells limited.
int32_t limit_dt(double* dt);
// def_local_time_step, limit_dt, the overrides and the statistics line; the
// number of cells limited, or -1.
int32_t define_time_steps(double* dt);
// define_time_steps on the local steps that def_local_time_step has already
// left in dt (with TimeStep), for a caller that knows none of their inputs
// has changed since.
int32_t limit_local_time_steps(double* dt);
void max_momentum_squares(double* old_max, double* new_max);
// 1 to go on, -1 to repeat the step with half the Courant factor (the
// count of good steps then 0). dM is the mass-change measure of the step.
int auto_dt_control(double dM, int32_t* good_steps);
// Forgets the pull-backs counted so far: a new run starts with none used.
void reset_pullbacks();
void scale_CFL(double x);
int increase_CFL(double x);
