// The boundary rows of the w-faces and the per-opening arrays that the
// boundary numerics build from the face conditions and refresh every step,
// indexed by fid (fw_U) or by the opening's slot in Face_fo (the others).
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// Per w-face a row of condition values: [0] pressure, [1..3] momentum.
extern double** fw_U;
// Slot `slot` of the face's row; 0 without a row or for a negative slot.
double fw_value(const FACE_W* face, int slot);
// Per opening: 1 when it acts as an inlet.
extern uint8_t* InletBC;
// Per opening: the opening coefficient.
extern double* hwn_fo;
// Per opening: normal mass flux density through the face, positive inward.
extern double* Uwn_fo;
// Per opening: the mass source of the pressure correction (allocated by
// the per-step driver).
extern double* rhs_d_BC;
// Per opening: its data row (flux magnitude along its direction; fans
// also pressure rise, last pressure, last flux and two smoothed changes).
extern double** p_fo;
// Per real wall (slot in Face_frw): its wall-layer row.
extern double** p_frw;
// Per opening: the code it was first given; 10 on a rotating-region
// interface.
extern int8_t* WType_fo_orig;
// Per opening: 1 when the fan direction does not point out of the fluid.
extern uint8_t* FanType_fo;
// Per opening: 1 when this step turned a zero-vector opening into code 4.
extern uint8_t* Replace_11_4;
// Per opening: p_fo[0] after the fan and correction steps.
extern double* Vnew_fo;
// Per opening: the velocity through a pressure opening.
extern double* V_AP_fo;
// Per opening, in the global time-step mode: the three velocity
// components through the opening (null otherwise).
extern double* Uw_AP_fo[3];
// Per fluid cell: the right-hand side and the solution vector of the
// pressure solves (allocated by the per-step driver).
extern double* rhs;
extern double* sol;

// The boundary-condition arrays of a calculation: the code and value row
// of every w-face, the opening and real-wall lists with their data rows and
// per-opening arrays, the opening and wall-layer set-up, the topology
// report, gap sizes and wall distances, and the check of the porous
// geometry. 1, or 0 on an allocation failure, a failed definition, an
// invalid mesh or a porous cell larger than its cell.
int init_bc_arrays();
// Releases what init_bc_arrays allocated.
void free_bc_arrays();

// The model kernel of the cell properties: the viscosity of a cell of a
// turbulent subdomain from its wall distance. Bound by the running
// deliverable; unbound, update_cell_properties fails on turbulent cells.
extern double (*turbulent_wall_viscosity)(const CV* cv, double laminar_viscosity);
// The derived entries of every fluid cell's state (temperature, specific
// heat, viscosity, Prandtl number, sound speed) from its primary values;
// the fluid cell count.
int32_t calc_derived_state_values();
// The stored temperature, specific heat, viscosity, Prandtl number and
// sound speed of every fluid cell from its flow variables. The cell count,
// or -1 when a turbulent subdomain needs the unbound wall-viscosity kernel.
int32_t update_cell_properties();

// Smooth initial pressure: the pressure equation of the openings that fix
// the pressure level, solved by the pressure multigrid, replaces the
// initial pressure of the cells of their subdomains (unless rotating or
// compressible). Needs rhs and sol. 1, or 0 on failure.
int def_smooth_init_pressure();

// Per fluid subdomain, the absolute tolerance of a solve of MatB (rows jB,
// kB, kDB) with starting values sol and right-hand side rhs.
void calc_EpsAbs_subdom(int32_t n, double* const* MatB, int32_t* const* jB, const uint16_t* kB,
                        const uint16_t* kDB, const double* sol, const double* rhs, double* EpsAbs);

// Solves MatB x = b (structure B) with the pressure multigrid and the
// per-subdomain tolerances eps: makes the fluid hierarchy when no set-up
// made it, the level matrices from MatB, and releases both afterwards.
// The finest visits, or -1 when the levels or the solve fail; res0 and res
// the first and last residual norms, finest and coarsest (when not null)
// the levels used.
int solve_MatB_by_multigrid(double* x, double* b, const double* eps, double* res0, double* res, int8_t* finest,
                            int8_t* coarsest);
