// The solver for the implicit transport equations of the fluid cells,
// ORTHOMIN with one previous direction on the system preconditioned by a
// diagonal incomplete factorisation (D-ILU, in the form that needs one
// matrix pass per iteration), and the small kernels that the flow numerics
// and the physical models share: matrix bandwidth, copying one variable
// between the cells and a vector, blending and sign flipping of sparse
// matrices, a 3x3 solve and the Jacobi eigen solver of symmetric 3x3
// matrices.
//
// Matrices are stored row-wise: row i holds kA[i] coefficients A[i][k] at
// columns jA[i][k], the lower ones first, the diagonal at position kD[i],
// then the upper ones. Row i stands for a_ii x_i - sum a_ij x_j = b_i. Rows
// are the fluid cells of pFCV; each fluid subdomain iterates and converges
// on its own, and subdomains excluded for the current variable (the
// skip_domain row picked by the last gather_flowpar or scatter_flowpar)
// take no part.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_paged_array.h"


// orthomin results.
inline constexpr int ORTHOMIN_CONVERGED = 1;
inline constexpr int ORTHOMIN_NOT_CONVERGED = -2;
inline constexpr int ORTHOMIN_FAILED = -1;  // no memory, zero pivot or no cell list

// Solves A x = b, b given in r. x: initial guess in, solution out. On return
// r holds the last preconditioned residual of the rows that took part, D
// the factorised diagonal. eps_abs: one absolute tolerance per fluid
// subdomain. With `restore` set the matrix gets its own diagonal back;
// otherwise it keeps the modified one. Returns 1 when every subdomain
// converged, -2 when the iterations stopped without convergence, -1 on
// failure.
int orthomin(uint32_t n, int32_t bandwidth, double** A, int32_t** jA, const uint16_t* kA,
             const uint16_t* kD, double* x, double* r, CPagedArray* D, const double* eps_abs,
             double eps_rel, int32_t maxit, double* R_out, double* ratio_out, int32_t* it_out,
             double stag, int32_t restore);

// The largest |i - column| over all stored coefficients; 0 for an empty matrix.
int32_t get_matrix_bandwidth(uint32_t n, int32_t** jA, const uint16_t* kA);

// Picks the exclusion row of variable k, then copies the variable of every
// fluid cell of a subdomain that solves it into vec (gather) or back
// (scatter), from the new (new_values != 0) or old value arrays.
void gather_flowpar(int32_t new_values, int32_t k, double* vec);
void scatter_flowpar(int32_t new_values, int32_t k, const double* vec);
// Writes vec[i] into element k of every solid cell's new or old values.
void scatter_solid_par(int32_t new_values, int32_t k, const double* vec);

// A1 = (1 - w) A1 + w A2 over A1's pattern; coefficients of A2 outside it
// are dropped. 1, or 0 without memory (A1 unchanged).
int relax_matrix(uint32_t n, double w, double** A1, int32_t** jA1, const uint16_t* kA1,
                 double** A2, int32_t** jA2, const uint16_t* kA2);

// Negates every off-diagonal coefficient.
void flip_offdiag_sign(uint32_t n, double** A, const uint16_t* kA, const uint16_t* kD);

// Gaussian elimination with the pivot order of the flow numerics; M
// row-major. 1, or 0 when a pivot is zero (x is then zero).
int solve_3x3(const double M[9], const double b[3], double x[3]);

// The rotation (c, s) that annihilates M[p][q] of a symmetric 3x3 matrix.
void jacobi_rotation_3x3(const double M[9], int p, int q, double* c_out, double* s_out);

// Eigenvalues (unsorted) and unit eigenvectors (column j of V for eig[j])
// of a symmetric 3x3 matrix; returns the number of rotations done.
int eign_Jackob_3x3(const double M[9], double eig[3], double V[9]);
