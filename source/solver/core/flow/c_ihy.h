// The implicit transport of the heat variable, the mixture components, the
// turbulence variables and further variables: the list of implicitly
// solved variables, the implicit right-hand side of every fluid cell, the
// convection-diffusion matrix of a group of variables on structure A and
// the group solve, member by member, with the multigrid engine, the
// conjugate temperature multigrid or the minimal-residual iteration.
//
// Matrix convention: MatAT is assembled as the negative of the outflow
// operator, its diagonal then negated, so row i reads a_ii x_i - sum a_ij
// x_j = b_i (the minimal-residual form); the multigrid solves flip the
// off-diagonal signs for their own form and back.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

struct CV;

// The group being solved (solve order) and the implicit list.
extern int32_t kG[FLOWPAR_MAX];
extern int32_t nG;
extern int32_t implPar[FLOWPAR_MAX];
extern int32_t nImplPar;

// The group's coefficient rows on structure A (jA, kA, kDA).
extern double** MatAT;
extern CRowArray MatAT_rows;
// Per variable and fluid-wall face (position in Face_fw): the wall
// coefficient added to the diagonal of the face's fluid cell.
extern double* MatA_d_BC[FLOWPAR_MAX];
// Per fluid subdomain: the absolute tolerance of the variable being solved.
extern double* EpsAbsCD;
// The preconditioner store of the minimal-residual solves.
extern CPagedArray preCndA;
// Per variable: the right-hand side set aside during a group solve.
extern CPagedArray RHS[FLOWPAR_MAX];

// The fluid side of the fluid-solid interface lists (conjugate runs),
// visited in the order of colF: part_F flags the fluid cells with
// fluid-solid faces, kfs holds the face count of each flagged cell, afs
// and ifs the coupling coefficient (-kappa) and the solid cell of each face.
extern uint8_t* part_F;
extern int8_t* kfs;
extern double* afs;
extern int32_t* ifs;
extern int32_t n_part_F;  // flagged cells
extern int32_t n_afs;      // interface faces

// The multigrid levels prepared for the group by the multigrid set-up.
// Without them the multigrid solves run on the finest level alone.
struct SImplMemberMg {
  double** mgas;          // coarse coefficients per level (MG_LEVELS entries)
  int32_t** j_imposed;    // pinned rows per level
  double* dR;             // diagonal additions
  int32_t* jdR;           // their rows
  int32_t length_dR;
};
struct SImplGroupMg {
  int32_t prepared;  // 1 when the set-up made levels for this step
  const MGLevelSet* set;
  uint8_t* state;
  int8_t low, finest;
  SImplMemberMg member[FLOWPAR_MAX];  // by member position j in kG
};
extern SImplGroupMg impl_group_mg;

// The run's pass count from I_arr[i_slot::kMonotonicity]: -1 gives 0, 2 to 5 that many, else 1.
int32_t group_pass_count();

int is_group_flowpar(int32_t v);
int is_T_or_spec_par(int32_t v);
// Fills the implicit list: further variables and mixture components
// ascending, the heat variable, the turbulence variables ascending.
int make_impl_par_list(int32_t* list);

// The heat state of a fluid cell: temperature, heat capacity, density and
// heat variable.
struct SFluidHeat {
  double T, c, rho, H;
};
SFluidHeat fluid_heat_state(const CV* cv);

// Flags the fluid cells with fluid-solid faces and sizes the interface
// lists; 1, or 0 on allocation failure.
int mark_part_F();
void free_part_F();
// Every fluid cell's implicit right-hand side into Us, the wall
// coefficients MatA_d_BC and, in a conjugate run, the interface lists.
// 1, or 0 on allocation failure.
int build_impl_rhs();

// Allocates MatAT on structure A (building it when absent); 1 or 0.
int alloc_MatAT();
void free_MatAT();
// Releases the preconditioner store, which the minimal-residual solves
// keep from step to step at the mesh's count of fluid cells: a changed
// mesh needs it made again at its own count.
void free_preCndA();
// Assembly of the first member's matrix: convection by the kernel of
// `mode` (0 limited, 1 first-order upwind, 2 upwind-biased), diffusion of
// v, and the opening terms.
void build_MatAT(int mode, int32_t v, double** A, int32_t** jA, const uint16_t* kA, const uint16_t* kDA);
// The mass-imbalance term of every fluid cell (divr: per fluid cell).
void add_divr_term(const double* divr, double** A, int32_t** jA, const uint16_t* kA, const uint16_t* kDA);
// Replaces the diffusion of `previous` by that of v.
void switch_MatAT_par(double** A, int32_t** jA, const uint16_t* kA, const uint16_t* kDA, int32_t v,
                      int32_t previous);
// The face lists build_MatAT and switch_MatAT_par keep from step to step
// while the mesh's structures are kept (MeshStructuresKept) go.
void drop_kept_row_face_lists();

// The turbulence sources of variable v (the kinetic energy or its
// dissipation) into the rows and b: V s0 into b, V s1 onto the diagonal;
// with porous media a row of blending weight a > 0 is drawn towards the
// target. Rows are not yet blended towards the wall values of the
// boundary layer, which the solver does not keep.
void add_turb_sources(int32_t v, double** A, const uint16_t* kA, const uint16_t* kDA, double* b);

// Cells under a volume condition that imposes a temperature keep it: their
// row becomes V/dt on the diagonal with sol and rhs at the imposed heat
// content, and their couplings move into the neighbours' rhs.
void fix_volume_temperature(double** A, int32_t* const* j, const uint16_t* k, const uint16_t* kD);
// Adds sign times the wall coefficients MatA_d_BC[v] of the fluid-wall
// faces to the diagonals of their fluid cells (group variables only).
void add_wall_diagonals(int32_t v, double** A, const uint16_t* kD, double sign);
// Releases the group's prepared levels and diagonal additions (every
// member record) and clears `prepared`.
void free_impl_group_levels();

// Solves the group kG/nG: 1 when every member converged, -1 when some did
// not, 0 on a fatal failure. Every array the solve takes is released on
// every return.
int ImplSolv_Group();

// Per fluid cell: the mass imbalance that add_divr_term adds (null: none).
extern const double* impl_divr;
