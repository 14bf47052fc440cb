// Allocation and release of the solver's matrix arrays: the pressure
// matrix MatB over structure B, and the releases of the structures that
// c_matrix builds. Every release leaves its pointers null, so it may be
// called again.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_paged_array.h"

// The pressure matrix: one coefficient row per fluid cell, aligned with jB.
extern double** MatB;
extern CRowArray MatB_rows;

// Allocates MatB's table and zero-filled rows of lengths kB; 1 at once when
// MatB exists, 0 on failure (nothing left allocated).
int alloc_MatB();
// As alloc_MatB, but new rows are not zero-filled: for a builder that
// writes every entry of every row before any is read (rows that exist
// already are left as they are).
int alloc_MatB_unfilled();
void free_MatB();
// Frees kB, kDB and structure B's rows and table, unless the mesh's
// structures or structure B alone are kept (keep_mesh_structures,
// keep_structure_B).
void free_kB_kDB();
// Frees kA, kDA and structure A's rows and table.
void free_kA_kDA();
// Frees structure A's rows and table only: the lengths, which only the
// mesh changes, stay for the next build of the rows.
void free_jA();
// Frees the three gradient row stores and tables; the _all form also the
// three length tables. Both leave them while the mesh's structures are kept.
void free_jGr();
void free_jGr_all();
// Whether structures B and Gr and the wide rows' capacities, which the
// mesh alone decides, stay from one step to the next (see
// MeshStructuresKept); turning it off releases what was kept.
void keep_mesh_structures(bool keep);
// Whether structure B stays from one step to the next whatever the other
// structures do; turning it off releases it unless the mesh's structures
// are kept.
void keep_structure_B(bool keep);
// Releases them, kept or not.
void drop_kept_mesh_structures();
// The gradient rows Gr (c_dvgr), zero-filled, of the lengths kGr; 1 at
// once when they exist, 0 when kGr is missing, a cell's three rows together
// are longer than a row of the store may be (logged) or an allocation
// failed (nothing is left made then).
int alloc_Gr();
void free_Gr();
// Frees the wide divergence-gradient matrix (c, jc, kcc and their row
// stores).
void free_dvgr_matrices();

// The cell order of the fine multigrid sweeps (one int per fluid cell),
// allocated by the step driver and rebuilt by the flow-ordered sequence.
extern int32_t* colF;

// Frees sol and rhs, then allocates both zero-filled: one double per fluid
// cell, per solid cell in a compressible conjugate run, else per cell of
// the larger medium of a conjugate run. 1, or 0 when an allocation failed.
int alloc_sol_rhs();
void free_sol_rhs();

// Per fluid cell, allocated by the step driver: the strain term of the
// explicit step (Conv[0]) and the diffusion of the kinetic energy
// (Conv[1]), both read by the heat variable's right-hand side.
extern CPagedArray Conv[2];
// Free the per-cell Conv arrays and the per-wall Conv_fw arrays (made on
// first use for the mesh of the time).
void free_Conv();
void free_Conv_fw();

// Per real-wall face (slot in Face_frw), filled by the wall kernel each
// step: [0] the wall heat-transfer coefficient, [1] the wall friction
// coefficient; and an extra wall heat flux per face.
extern double* alpha_frw[2];
extern double* BL_source_frw;
// The wall values of the turbulence rows per real-wall face: the near-wall
// rho k and rho eps of the wall functions. sigma_frw (c_im_solver) is made
// with them.
extern double* K_frw;
extern double* E_frw;
// Allocates them zero-filled, one entry per Face_frw face (nothing when
// there are none); 1 at once when they exist for the current count, 0 when
// memory runs out (nothing then kept).
int alloc_frw_BL();
// The four FlowU arrays sized for the current face lists (FlowU_stride
// values per opening and real wall, FlowU_srw_stride per solid wall,
// FlowU_ss_layout per solid-solid face), zero-filled. When every array
// already has its size (read with the results) they keep their values.
// 1, or 0 when memory runs out.
int alloc_FlowU();
// Frees what alloc_frw_BL made and leaves those pointers null.
void free_frw_BL();

// The tolerance of the pressure solve, one per fluid subdomain.
extern double* EpsAbsPr;
// Frees, then allocates zero-filled, one entry per fluid subdomain (at least one): the
// tolerances EpsAbsPr and EpsAbsCD, the accuracy scales, mass_delta and
// Neumann_Subdom; 1, or 0 when an allocation failed (what was made stays
// for free_Subdom_arrays). The subdomain records themselves belong to the
// subdomain builder.
int alloc_Subdom_arrays();
void free_Subdom_arrays();

// The solid temperature matrix: one coefficient row per solid cell, aligned
// with jT (lengths kT).
extern double** MatT;
extern CRowArray MatT_rows;
// Allocates MatT's table and zero-filled rows of lengths `lengths`; 1 at
// once when MatT exists, 0 on failure (nothing left allocated).
int alloc_MatT(const uint16_t* lengths, int32_t n);
void free_MatT();

// Frees every solver array of the numerical modules that depends on the
// mesh: the cell lists, matrices, per-subdomain, per-face and boundary
// arrays. Every pointer ends null and every count it owns 0, so a second
// call frees nothing. The adaptation calls it before the mesh changes.
void free_solver_arrays();
// The end of a run: the solver arrays, the scan and goal tables, the
// boundary-value data, the substances, the mesh, and the memory report
// when tracking is on.
void release_solver_memory();
