// Travels and the schedules of a run that the convergence options carry:
// mesh refinement, intermediate saving and flow freezing; the run values
// sent to the monitor and the remaining-time estimate.
#pragma once

#include <cstdint>

extern double PreviousMoment;     // travels or physical time at the last schedule call
extern int32_t RefineNow;         // a refinement moment was reached in this iteration
extern int32_t RefinePending;     // inside the relaxation interval before a moment
extern int32_t PendingCount;
extern int32_t Frozen;            // the flow is frozen in this iteration
extern int32_t FreezingActive;    // a freezing mode has started

// The freezing state the caller keeps across iterations.
struct SFreezingState {
  int32_t start_iteration = -1;   // -1: not started
  int32_t flow_count = 0;
  int32_t frozen_count = 0;
  int32_t reported = 0;           // the last frozen state logged
};

// The travel count after the current iteration.
double next_travels();
// The per-iteration travel update (first = 1 at the start of a run).
void update_travels(int first);
void schedule_refinement();
// 1 when this iteration is a saving moment of the iteration-based schedules.
int saving_due();
// Writes an intermediate results file at a saving moment.
void schedule_saving();
// Sets Frozen for this iteration.
void update_freezing(SFreezingState* state);
// The project's data as the task banners read them. Isothermal: outside the
// energy mode, every source (none changing in time), volume initial
// condition, boundary condition, fan (but a two-sided fan that passes the
// temperature through) and the initial state give one and the same
// constant temperature; with heat conduction in solids so do the solid
// temperatures of the initial conditions; the default walls are adiabatic
// or at that temperature.
bool is_isothermal();
// Whether the flow may enter or leave: the settings allow it, or the
// project has a fan, an inflow, an outflow or a pressure opening.
bool openings_present();
// No flow passes through the domain: an internal problem without openings,
// fans, conditions from other results or periodic sides.
bool closed_domain();
// Seconds still needed to reach the finishing conditions, or -1.
double estimate_remaining_time();
void send_run_values();
// Back to the start of a run (the estimator included).
void reset_schedules();

// Writes a results file of the given store mode at a saving moment
// (Store_Res; tests may put another writer in its place).
using ResultsWriter = int (*)(int kind);
extern ResultsWriter WriteIntermediateResults;
