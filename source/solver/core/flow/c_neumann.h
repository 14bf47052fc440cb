// Subdomains whose pressure level no boundary and no compressibility fixes
// (Neumann subdomains): their flags, one fix cell per subdomain whose
// equation is pinned for the pressure solve, the restore of the fix cell's
// value afterwards and the removal of the undetermined constant.
#pragma once

#include <cstdint>

struct CV;

// Per fluid subdomain: 1 for a Neumann subdomain (allocated by the
// solver's array allocation, filled by find_neumann_subdomains).
extern int32_t* Neumann_Subdom;
// Per fluid subdomain: its fix cell, -1 when the subdomain has no cell.
extern int32_t* ncv_fix;
// Per fluid subdomain: the fix cell's row as assembled followed by its
// right-hand side, from neumann_mark_matrix to neumann_restore_fix.
extern double** cFix;
// Per fluid subdomain, from neumann_fix_rhs of the step's pressure
// correction: the change of its pressure level and the matching enthalpy
// change (allocated with the other per-subdomain arrays).
extern double* dp_aver_Subdom;
extern double* dH_aver_Subdom;

// Fills (allocating when null) the fix cell of every fluid subdomain: its
// first cell whose a-face area is more than half of its brick's surface,
// else its cell with the largest such ratio. 1, or 0 when the allocation
// fails.
int find_fix_cells(int32_t** table);

// Sets flags[s] to 1 for every fluid subdomain whose cells have no term
// fixing the pressure level above 1e-6 of the subdomain's mean pressure
// diagonal (ref_MatB, made when absent), else 0.
void find_neumann_subdomains(int32_t* flags);

// Moves the mean mass imbalance of every flagged subdomain into a uniform
// change of its pressure level: dp_out[s] (times the global step with
// `scale_by_step`) and the matching enthalpy change dH_out[s], and takes
// the level's share out of rhs. 1, or 0 when an allocation fails (rhs
// unchanged).
int neumann_fix_rhs(const int32_t* flags, int scale_by_step, double* rhs, double* dp_out, double* dH_out);

// Pins the fix cell of every flagged subdomain in a row-wise matrix
// (coefficients, columns, lengths; diagonal positions or null when the
// diagonal comes first): its diagonal becomes 1, its other entries and
// their mirrors in the neighbours' rows 0, and its right-hand side (when
// given) 0. With `save` the row and right-hand side are first kept in
// *saved (allocated when null). 1, or 0 when an allocation fails.
int neumann_mark_matrix(const int32_t* flags, const int32_t* fix, double*** saved, int save, double** coef,
                        int32_t** columns, const uint16_t* lengths, const uint16_t* diagonal, double* rhs);

// After the solve: gives every flagged subdomain's fix cell the value its
// saved equation asks for and frees the saved rows. With simple_matrix the
// values are `solution`; otherwise they are each cell's Us[0], and the
// subdomain's mean is then subtracted from them.
void neumann_restore_fix(const int32_t* flags, int simple_matrix, const int32_t* fix, double*** saved,
                         int32_t** columns, const uint16_t* lengths, const uint16_t* diagonal, double* solution);

// Frees the saved rows of a solve that ended before neumann_restore_fix.
void free_fix_rows(double*** saved);

// The porous resistance of the step: in every porous cell of a
// unidirectional medium the momentum Us[1..3] keeps only its part along the
// medium's weak direction (a zero direction is reported as solver warning
// 6 and leaves the cell). Returns 1.
int project_porous_momentum();

// Adds the porous volume times the cell's resistance tensor to the lower
// triangle of fluid cell i's 3x3 momentum block (block[row][column][i]);
// nothing for a cell outside porous media.
void add_porous_resistance(const CV* cv, int32_t i, double*** block);

// The part of the local step tau by which the cell's momentum answers a
// pressure gradient along each axis when its momentum row holds the porous
// resistance, beyond the weakest resistance that tau already takes in: the
// diagonal of (1 + tau P/V k_min) (I + tau P/V K)^-1, with K the cell's
// resistance tensor, k_min its smallest principal value, P the cell's
// porous volume and V its brick's volume. All 1 in an isotropic medium,
// outside porous media and for a step of zero.
void porous_step_shares(const CV* cv, double tau, double share[3]);
