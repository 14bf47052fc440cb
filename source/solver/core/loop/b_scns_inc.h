// The per-step driver: one iteration (time step) of the flow and heat
// solution. It orders the numerical stages, runs the Courant-factor control
// with its pull-backs and keeps the step's figures for the iteration report.
//
// Called by the main loop once per iteration on the run thread. The Courant
// factor itself (CourantFactor, maxCourantFactor) lives with the time steps
// in c_dt.
#pragma once

#include <cstdint>

extern int32_t CFStepCount;      // steps since the Courant factor last fell
extern int32_t MomentumStatus;   // last coupled momentum solve: 1 good, 0 failed, -1 stagnation
extern int32_t DtControlStatus;  // last mass-change control: 1 good, -1 pull-back
extern int32_t MonitorDue;       // 1 when this iteration samples the probe history

// Figures of the last step, read by the iteration report.
struct SStepFigures {
  double dm_m = 0.0;    // mass residual
  double dM = 0.0;      // momentum-change measure
  double cpu_3M = 0.0;  // s, coupled momentum solve
  double cpu_PS = 0.0;  // s, pressure phase
  double s_step = 0.0;  // s, whole step
  double min_dt_ratio = 0.0;  // least local over global time step
  double max_dt_ratio = 0.0;
};
extern SStepFigures StepFigures;

// Courant factor control.
inline constexpr double CF_INCREASE = 1.5;
inline constexpr double CF_DECREASE = 0.5;
inline constexpr int32_t CF_RAISE_PERIOD = 5;     // iterations between raises
inline constexpr int32_t CF_RAISE_MIN_STEPS = 10;  // good steps before a raise
// Pull-backs one step may take before it is given up.
inline constexpr int32_t MAX_STEP_PULLBACKS = 10;

// The upper limit of the Courant factor for this step (incompressible runs;
// 1e40 while the goals freeze the flow).
void set_courant_factor_max();
// The Courant factor of the first step of a run: fresh (iteration 0) or
// continued from the values saved in a_arr[a_slot::kCourantFactor] and a_arr[a_slot::kCourantSteps].
void init_courant_factor(bool fresh);
// Raises the Courant factor by 1.5 on every 5th iteration once 10 steps
// went without a decrease; logs the raise.
void raise_courant_factor();
// The end of a good step: one more step without a decrease (unless frozen)
// and the factor saved with the settings.
void end_step_courant();

// The parts of one pass of the momentum and pressure solution, from the
// convolutions to the mass-change control.
struct SFlowPasses {
  int (*momentum)();    // 1 good, -1 stagnation (pull back), 0 failure
  int (*pressure)();    // 1 good, 0 failure
  int (*correction)();  // 1 good, -1 pull back, 0 failure
};
// One momentum pass of the pressure-based step: the diffusion stores
// (filled anew on the first pass of a step),
// the convolutions (on a retry after the local time step of the current
// Courant factor), the wall boundary layer, the pressure force and the
// coupled momentum rows, and their multigrid solve. The new momentum is
// left in Us slots 1..3 (the old one where the solve did not update it)
// and the gradient rows Gr are kept for the pressure stages; the tables of
// the momentum system are released. 1 good, -1 stagnation, 0 failure
// (nothing the pass made is kept).
int momentum_pass();

// Runs the passes until one is neither stagnant nor pulled back. A
// stagnation halves the Courant factor here; the correction halves it
// itself. MomentumStatus and DtControlStatus keep the mark of a pull-back
// for the repeated momentum pass. After MAX_STEP_PULLBACKS pull-backs the
// step ends: 0 with a line in the log. 1 when a pass went through.
int run_flow_passes(const SFlowPasses& passes);

// Initial and final L2 residual of the last pressure solve.
extern double rr0;
extern double rr1;
// 1 blends the pressure-correction matrix with 0.02 of the two-point
// matrix before its multigrid levels are made.
extern int32_t RelaxPressureMatrix;

// The divergence-gradient system of the pressure increment (from the
// gradient rows Gr, the time steps tau and the new momentum in Us[1..3])
// and its multigrid solve: on return Us[0] of every fluid cell holds the
// increment, U[0] the old pressure, and the pass's matrices and levels are
// released. 1, or 0 when the step must end (everything released).
int pressure_pass();
// dM of the step, the momentum correction and the new pressure from the
// increment (the gradient rows are released), then the dM control of the
// time step: 1 good, -1 pull back (the Courant factor halved), 0 failure.
int correction_pass();

// The stages after the flow passes: the face momentum of the new state,
// the heat and species group, the variables solved alone (turbulence)
// with the filter of partial cells, then the densities, the boundary
// fluxes and the print-outs. Takes and releases sol, rhs, MatAT, MatB and
// the group steps dt_H_y, dt_ke. 1, or 0 when the step must end.
int transport_stages();
// One step: 1 done, 0 the run must end.
int Calculate_inc();
// The start of a step before its branch: the set-up of a run when due,
// then the pre-calculations of every step (densities, accuracy scales,
// boundary stages, local time steps, Neumann marks). 1, or 0 when the step
// must end.
int prepare_step();
// The first stage of a pressure-based step, after the boundary stages: on
// the set-up steps matrix B, the smooth initial pressure of a fresh steady
// run and the face momentum interpolated from the cells; on every step the
// face tables, the pressure correction that takes the divergence out of the
// face momentum Mf (the openings' fluxes with it), on a fresh steady run
// the cells' momentum from their faces, the face cases and the flow-ordered
// cell sequence colF. sol, rhs and MatB are released on return. 1, or 0
// when the step must end.
int background_momentum();
// Keeps the history of the monitored quantities at the probe point; sample
// 1 takes a sample of this iteration. 1.
int record_probe_history(int sample);
// After a good step: the new cell states become the old ones, the rings
// take them and the derived values of the fluid cells are refreshed. 1, or
// 0 with the message of a missing stage.
int shift_cell_states();
// Frees what the steps keep for the next one and nothing after the last
// step reads (the kept mesh structures, structure B, the gradient rows and
// their structure, the diffusion store, the kept face geometry) and gives
// the step scratch store's idle blocks back to the heap: the results are
// stored and the post-processing data is made without them.
void release_kept_step_structures();
// Frees the step's time-step, Neumann and wall-function arrays, the
// gradient rows, the diffusion stores and the rotating frame's tables (the
// end of a run).
void free_step_arrays();
// Clears the driver's state (tests and a new run).
void scns_inc_reset();

// The porous heat test: a third medium of the conjugate temperature system
// on the fluid cells, each porous unknown alone in its row (2 on the
// diagonal, right-hand side 4) and without interface couplings. Only tests
// switch it on; no project setting names it.
extern bool heat_porous_test;
// Porous rows in structure-A form (one entry: the cell itself) and their
// two-point copy, which the porous levels are built on and summed from.
extern double** MatP;
extern double** MatP2;
extern int32_t** jP;
extern int32_t** jP2;
extern uint16_t* kP;
extern uint16_t* kP2;
extern uint16_t* kDP;
extern uint16_t* kDP2;
extern double* Temp_porous;  // per fluid cell
extern double* rhs_porous;
extern double* EpsAbsTP;  // per fluid subdomain
// Interface lists of the pairs with the porous medium (fluid-porous serves
// both directions): flags per cell of the source medium, none set.
extern uint8_t* part_FP;
extern uint8_t* part_SP;
extern uint8_t* part_PS;
extern int8_t* kfp;
extern int8_t* ksp;
extern int8_t* kps;
extern int32_t* ifp;
extern int32_t* isp;
extern int32_t* ips;
extern double* afp;
extern double* asp;
extern double* aps;

// Allocates and fills the arrays above; every failed allocation logs
// "heat_porous_test INITIALIZATION ERROR" and the set-up goes on (the
// porous medium joins the solve only when its rows are complete).
void heat_porous_test_init();
void free_heat_porous_test();
// True when the porous rows and their two-point structure exist.
bool porous_matrix_exists();
