// Heat conduction in solid bodies: the conductivity of a solid cell seen
// across a face or along a direction, and the conductances of the faces of
// solid cells (between two solid cells, against a fluid, at a wall, across
// a contact resistance). The solid temperature matrix, the face stencils of
// solid a-faces and the heat-flux vectors are built on them; the cell
// numbering asks them whether a face passes heat.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "solver/core/flow/c_matrix.h"

// Room of an expanded flux stencil.
inline constexpr int FLUX_STENCIL_MAX = 320;

// Position of a solid cell's temperature in its value array.
inline constexpr int SOLID_TEMPERATURE_SLOT = 0;

// Boundary kinds of the w-faces of solid cells (fw_WType).
inline constexpr int8_t TS_WALL_TEMPERATURE = -1;  // given wall temperature
inline constexpr int8_t TS_FLUID_SOLID = -2;       // fluid-solid interface
inline constexpr int8_t TS_WALL_FLUX = -3;         // given heat flux
inline constexpr int8_t TS_WALL_EXCHANGE = -4;     // wall-layer heat exchange to a given temperature
inline constexpr int8_t TS_CONTACT = -10;          // solid-solid face with contact resistance

// The kind byte of a w-face (0 when no kinds are set).
int8_t ts_face_kind(const FACE_W* face);

// Conductivity of the cell on `side` (0: l_cv, 1: r_cv) across the face:
// sum of lambda_m (n.e_m)^2 over its principal components.
double lambda_wface(const FACE_W* face, int side);
// The same for a given cell; 0 without a face.
double lambda_cell_face(const CV* cell, const FACE_W* face);
// Conductivity along the a-face's axis, the two cells combined by distance.
double lambda_aface(const FACE_A* face);
// out[0]: along d; out[1]: along the face axis's part perpendicular to d.
void lambda_dir(const FACE_A* face, const double d[3], double out[2]);
// out[0]: the first principal value whose direction is within 60 degrees of
// n; out[1]: the first other one (0 when none).
void lambda_cell_axes(const CV* cell, const double n[3], double out[2]);

// Conductance term delta/(R + delta/lambda) of a face of a solid cell.
double get_h_dc(const FACE_W* face);
// 1/(R + delta0/lambda0) of a wall face, 0 when it conducts nothing.
double wall_conductance(const FACE_W* face);
// A/(R + delta1/lambda1 + delta0/lambda0) of a contact face (kind -10).
double ss_contact_coeff(const FACE_W* face);
// lambda0 A/delta0 of a wall with a given temperature (kind -1).
double wall_coeff(const FACE_W* face);
// True when both cells of the a-face are valid and in one subdomain.
bool aface_conducts_inside(const FACE_A* face);
// lambda_a A/d of an interior a-face: its heat flow along the axis is this
// times (T0 - T1). Faces use this two-point form until multi-point stencils
// are stored for them.
double aface_two_point_conductance(const FACE_A* face);

// ---- the solid temperature system ----
// Rows are solid cells (pSCV order): the cell itself first (kDT = 0), then
// the columns below it, then those above, each in the order first met.
extern int32_t** jT;
extern CRowArray jT_rows;
extern uint16_t* kT;
extern uint16_t* kDT;
// Per solid cell: the row's coefficients on fluid cells (on their heat
// variable), from flux stencils that reach across a fluid-solid face.
extern double** MatTsf;
extern CRowArray MatTsf_rows;
extern int32_t** jTsf;
extern CRowArray jTsf_rows;
extern uint16_t* kTsf;
extern double* rhs_solid;   // right-hand side per solid cell
// 1 once the step driver has set up a steady run with heat conduction in
// solids; 0 at load.
extern uint8_t SteadyCHTFlag;
extern double* Temp_solid;  // the unknown per solid cell, starting at the cell temperatures
extern double* RefMatTS;    // per solid subdomain: mean |a_ii| of its rows, the scale of a pinned row
extern int32_t nRefMatTS;   // solid subdomains covered by RefMatTS
// Per solid cell: the diagonal and the right-hand side of its row before
// the pseudo-time term, the steady balance that the Neumann treatment
// judges.
extern double* diag_unsteady_term;
extern double* rhs_unsteady_term;

// The column lists of every solid row from the stencil cells of each
// interior a-face and the far cells of contact faces; 1, or 0 on
// allocation failure. Mode 1: the faces' own stencils (jT, kT, kDT, and
// the fluid columns); mode 0: two-point stencils only, into the names of
// MatT2 (jT2, kT2, kDT2), without coefficients: the rows the solid
// multigrid levels are built on.
int alloc_MatT_structure(int mode = 1);
// Adds the two-point conduction of every interior a-face once to the rows
// of both cells.
void add_aface_conduction();
// Assembles MatT and rhs_solid for one step: the structure (kept from the
// step before while the solid cells and their stencils are the same; a new
// one is classified again by the Neumann treatment), a-face conduction,
// wall and contact terms, volume sources, the pseudo-time term C/dt
// (local and growing in steady runs, the time step in transient ones),
// RefMatTS, and the statistics at the first
// assembly of a run. 1, or 0 on allocation failure or a boundary kind whose
// law is not available.
int build_MatT();
// Per solid a-face: the share k of its two-point flux in the blend of the
// last correction (0: the face's own stencil alone).
extern double* fa_coeffs;
// The same system with two-point face stencils only, for the coarse
// levels of the solid multigrid (structure jT2/kT2/kDT2); and per solid
// subdomain 1 while every a-face of it has the two-point stencil.
extern double** MatT2;
extern CRowArray MatT2_rows;
extern int32_t** jT2;
extern CRowArray jT2_rows;
extern uint16_t* kT2;
extern uint16_t* kDT2;
extern uint8_t* T_S_2point_Mat_mg;
// Assembles MatT2 and T_S_2point_Mat_mg from the cells' temperatures; 1,
// or 0 on allocation failure or a missing boundary law.
int build_MatT2();
// Releases the coefficients of MatT2 and keeps its structure for the next
// step; free_MatT2 releases both.
void free_MatT2_rows();
void free_MatT2();
// Blends the faces of every badly conditioned row (a_ii <= 0.67 sum |a_ij|)
// towards their two-point fluxes so that the row is at the bound, writes
// "Making MatT" with the shares corrected. 1, or 0 on allocation failure.
int correct_MatT(int mode);
// The rows of solid cells under a volume condition with an imposed
// temperature keep only their diagonal and hold that temperature.
void fix_solid_temperature();
// Releases the system and the structure; the next build writes the
// statistics again.
void free_MatT_system();

// ---- the solid temperature step ----
// Assembles the solid system; in a run of heat conduction only, solves it
// on the solid levels of the multigrid set-up (set up again when missing
// or made for another cell count), whose coarse rows and couplings it
// restricts anew when stale, on every 51st iteration and after a failed
// pass; logs "mgT=n", keeps the heat content
// of Neumann subdomains and writes the new temperatures into the cells. In
// a conjugate run the system stays in MatT, rhs_solid and Temp_solid for
// the temperature group solve. 1, or 0 on allocation failure or a solve
// that was stopped or had nothing to solve.
int solid_T_step();
// Releases the engine's work arrays and the coarse rows and couplings the
// step made (end of run, structure rebuild); the levels themselves belong
// to the multigrid set-up.
void free_solid_levels();

// ---- Neumann subdomains and tolerances of the solid solve ----
extern int32_t* Neumann_Subdom_S;     // per solid subdomain: 1 when no boundary fixes its temperature level
extern uint8_t neumann_check_pending;  // set by the driver: classify at the next treatment
extern double* RefValue_Subdom_S;      // per solid subdomain: heat content sum(rho c V T) before the solve

// Per solid subdomain: Var_TemS the temperature range of T over its cells,
// EpsAbsTS the absolute tolerance 0.001 Var_TemS RefMatTS (0.001 RefMatTS
// for a range up to 1). Subdomains without cells keep 0 range.
void solid_tolerances(const double* T, const double* ref, double* EpsAbsTS, double* Var_TemS);
// Makes the system of every Neumann subdomain solvable: its right-hand
// side is shifted by its mean (with a warning when that mean is not
// negligible) and its first cell is pinned at its current temperature with
// the subdomain's row scale. Classifies the subdomains first when the
// check is pending; stores each Neumann subdomain's heat content. 1, or 0
// on allocation failure.
int neumann_subdomains(const double* T, double* rhs);
// Shifts the new temperatures T of every Neumann subdomain so that its heat
// content is the one stored before the solve (a subdomain without heat
// capacity is left alone). 1.
int restore_heat_content(double* T);

// ---- coupling of solid cells with the fluid ----
// Per real-wall face: the wall heat-transfer coefficient and the extra wall
// heat flux the wall kernel left (0 for a face that is not a real wall).
double wall_heat_transfer(const FACE_W* face);
double wall_heat_source(const FACE_W* face);
// The coefficient h_f of a face's far side: the wall kernel's, but on a
// wall-layer exchange face (kind -4) with no fluid beyond (a solid's outer
// wall) for which the kernel gives none, the coefficient its condition
// gives, its first stored value.
double exchange_heat_transfer(const FACE_W* face);
// kappa = A/(1/e + 1/h_f) of a fluid-solid face (kind -2) or a wall-layer
// exchange face (kind -4), e the wall conductance of the solid side and h_f
// the face's `exchange_heat_transfer`; 0 when either
// side conducts nothing. Other kinds log an error and give 0.
double fs_face_coeff(const FACE_W* face);
// kappa times the temperature of the face's solid cell: the explicit heat
// that reaches the fluid side.
double fs_face_solid_flux(const FACE_W* face);

// The couplings of solid rows to fluid cells (unknown: the fluid's heat
// variable). part_S flags the solid cells with fluid-solid faces; for the
// flagged cells in storage order ksf holds their face counts, and asf/isf
// one coefficient and fluid cell per face, the faces of consecutive cells
// following one another. The second set (part_S2, asf2, isf2, ksf2) is
// the full coupling; it equals the first while no face stencil of a solid
// row reaches fluid cells.
extern uint8_t* part_S;
extern int8_t* ksf;
extern double* asf;
extern int32_t* isf;
extern int32_t n_asf;  // interface faces listed
extern uint8_t* part_S2;
extern int8_t* ksf2;
extern double* asf2;
extern int32_t* isf2;
// Flags the solid cells with fluid-solid faces and sizes the lists; 1, or
// 0 on allocation failure (nothing left allocated).
int mark_part_S();
// The terms of fluid-solid face `face` in the row of solid cell i: kappa
// on the diagonal, kappa T_f - kappa/(rho_f c_f) H_f and (outside a
// solid-only run) -A q_w into the right-hand side, the coupling
// -kappa/(rho_f c_f) appended to the lists.
void add_fluid_solid_face(int32_t i, const FACE_W* face);
// Copies the first set of lists into the second; 1, or 0 on allocation
// failure.
int merge_part_S2();
void free_part_S();
// The couplings of solid rows to solid cells of other solid regions across
// contact faces (their conductances are on the rows' diagonals): part_SS
// flags the rows, kss holds their counts in storage order, iss/ass the
// cell and coefficient (-kappa) of each face.
extern uint8_t* part_SS;
extern int8_t* kss;
extern double* ass;
extern int32_t* iss;
extern int32_t n_ass;
// Flags the rows and sizes the lists; 1, or 0 on allocation failure.
int alloc_part_SS();
void free_part_SS();
// A contact face of row i to another region: kappa on the diagonal, the
// coupling -kappa to the cell across into the lists (when they exist).
void add_region_contact(int32_t i, const FACE_W* face);
// Zeroes the couplings of solid cell i in both sets of lists.
void zero_solid_couplings(int32_t i);

// ---- heat-flux stencils of solid a-faces ----
// Per solid a-face (FACE_A::get_index): TS_FA_NOT_INTERIOR when the face is
// not inside one solid region, 0 for the two-point form, k > 0 for record
// k - 1 of Ts_fa_records. The table is absent while every face uses the
// two-point form.
inline constexpr int32_t TS_FA_NOT_INTERIOR = -1;
struct STsFaRecord {
  uint8_t n_cell;  // cell points
  uint8_t n_wall;  // n_cell + simple boundary points
  uint8_t n_pair;  // n_wall + paired boundary points
  uint8_t thin;    // built by the thin-profile rule
  // Cell numbers, w-face ids, then per paired point (w-face, its cell, the
  // cell across the face or -1).
  int32_t* points;
  // One weight per cell and simple point, (weight, h) per paired point,
  // then the thin direction.
  double* coeffs;
};
extern int32_t* Ts_fa_approx;
extern STsFaRecord* Ts_fa_records;
extern int32_t nTs_fa_records;

struct CApproxStats;
void print_Ts_fa_mode();
// Rebuilds the table from the face-derivative approximations and prints
// their statistics; 1, or 0 when the table cannot be had.
int build_Ts_fa_approx();
void free_Ts_fa_approx();
// The stencil of one interior face; 1 when a record was stored.
int build_Ts_fa_record(const FACE_A* face, CApproxStats* stats);
int Ts_fa_is_thin(const FACE_A* face);
// 1 with the face's record, 0 for the two-point form, TS_FA_NOT_INTERIOR.
int Ts_fa_entry(const FACE_A* face, const STsFaRecord** out);

// A boundary face's temperature as c_cell T_cell + c_other X_other +
// constant, X_other the temperature of a solid cell across a contact face
// or the heat variable of a fluid cell.
struct STsWallLaw {
  double c_cell, c_other, constant;
  const CV* other;
};
// The law of `face` seen from solid `cell` at distance delta from it.
STsWallLaw wface_temperature(const FACE_W* face, const CV* cell, double delta);

// The flux across a solid a-face from its cv0 to its cv1 as sum c_k T_k
// over solid cells, plus sum fluid_c_k H_k over fluid cells, plus q0.
struct STsFluxStencil {
  int n = 0;
  int32_t cells[FLUX_STENCIL_MAX];
  double c[FLUX_STENCIL_MAX];
  int n_fluid = 0;
  int32_t fluid_cells[FLUX_STENCIL_MAX];
  double fluid_c[FLUX_STENCIL_MAX];
  double q0 = 0.0;
};
// The column cells of a face's stencil (solid and fluid); true when they
// are the face's two cells (or none for a face that conducts nothing).
bool Ts_fa_stencil_cells(const FACE_A* face, int mode, std::vector<int32_t>* cells, std::vector<int32_t>* fluid);
// The expanded flux stencil; mode 0 asks for the two-point form. 1 when
// the stencil is the two-point one, 0 otherwise.
int Ts_fa_flux_stencil(const FACE_A* face, int mode, STsFluxStencil* out);
