// The heat flux vectors of solid cells (below), and dense linear algebra on
// small column-major matrices: Householder QR with optional column
// pivoting, the application of Q and Q^T, the explicit Q, triangular
// solves and the pivot permutations.
//
// Every matrix has m rows per column (leading dimension m). A factorised
// matrix keeps R in and above the diagonal and, below the diagonal of column
// k, the tail of the Householder vector v_k = (1, v_tail); the reflection is
// H_k = I - (2 / (1 + |v_tail|^2)) v_k v_k^T. A pivot list holds, for step k,
// the column swapped into position k (a sequence of swaps, not a
// permutation). The routines work in place on the caller's arrays and
// allocate nothing; the constrained least-squares solver and the heat-flux
// vectors of solid cells call them once per face or cell.
#pragma once

#include <cstdint>

// Factorises the m x n matrix `a` in place. With a pivot list (n entries,
// set to the identity first) each step takes the remaining column of largest
// squared norm below the current row, ties to the first; without one the
// columns are taken in order. Stops when the rows or the columns are used up
// or when the next pivot column's squared norm below the current row is not
// above `tol`. `work` holds m doubles. Returns the number of reflections
// made, which is the rank.
int qr_householder_pivot(double* a, int m, int n, double tol, double* work, int32_t* piv);

// B <- H_{k-1} ... H_0 B (Q^T B) for the `cols` columns of B.
void qr_apply_qt(const double* f, int m, int k, double* b, int cols);

// B <- H_0 ... H_{k-1} B (Q B) for the `cols` columns of B.
void qr_apply_q(const double* f, int m, int k, double* b, int cols);

// out (m x m) <- Q.
void qr_form_q(const double* f, int m, int k, double* out);

// Multiplies every row of P (`rows` rows, m columns, leading dimension
// `rows`) from the right by H_0, H_1, ..., H_{k-1}: P <- P Q.
void qr_apply_right(double* p, int rows, const double* f, int m, int k);

// Back substitution R x = b over the leading n x n upper triangle of R.
void solve_upper(const double* r, int m, int n, const double* b, double* x);

// Forward substitution R^T y = b over the leading n x n upper triangle of R.
void solve_upper_transposed(const double* r, int m, int n, const double* b, double* y);

// For every column of the m x n matrix, row r is swapped with row piv[r],
// r = 0 ... m-1.
void apply_row_swaps(const int32_t* piv, double* a, int m, int n);

// The same swaps last first, on the transposed layout: the array is the
// n x m transpose (leading dimension n) and its columns r and piv[r] are
// swapped, r = m-1 ... 0. On a vector (n = 1) this undoes apply_row_swaps.
void apply_row_swaps_reverse(const int32_t* piv, double* a, int m, int n);

// Column i of the m x n matrix is swapped with column piv[i], i = 0 ... n-1.
void apply_column_swaps(const int32_t* piv, double* a, int m, int n);

// ---- heat flux vectors of solid cells ----
struct CV;
struct CLSWorkspace;

// The flux vectors live in Heat_flux_U (3 per solid cell, x, y, z, in pSCV
// order, W/m^2) with its value count nHeat_flux_U, shared with the results
// files (common/results/b_io_utils3.h).

// Recomputes Heat_flux_U after an iteration: nothing without solid cells or
// at iteration 0; the array is (re)made whenever the solid cell count
// differs from the one it was made for (a refinement may add cells).
void calc_solid_heat_fluxes();
// The heat flux vector of one solid cell; 1, or 0 (q = 0) for a cell that
// is not a valid solid cell. An ordinary cell takes the area-weighted mean
// of the flux-stencil values of its a-faces and the boundary fluxes of its
// contact and boundary faces. A cell crossed by a thin wall with a
// thin-profile stencil on one of its faces (and a workspace) combines the
// flux across the wall from those stencils, the wall's own boundary fluxes
// and, along the wall, -lambda times the gradient fitted to temperature
// samples on the wall plane of the cell and its neighbours.
int calc_cell_heat_flux(const CV* cell, double q[3], CLSWorkspace* ws);

// ---- the wall samples of the thin-wall path ----
struct FACE_W;
struct FACE_A;
// A point on the wall plane of a cell and its value weights: w0 on the
// cell's temperature, w1 on the temperature of `face`.
struct SWallProjection {
  double p[3];
  double w0, w1;
  const FACE_W* face;
};
// The cell centre moved towards the first of `walls` that lies at least
// mu/2 from it, to mu/2 from that wall's plane; without one the centre
// itself, (1, 0) and the first wall.
SWallProjection project_to_thin_wall(const CV* cell, const FACE_W* const* walls, int n_walls, double mu);
// w0 T_cell + w1 T_wall, the wall's temperature from its boundary law (a
// fluid-solid face: the cell's temperature; the cell across a contact face
// only when it is in the cell's region).
double thin_wall_sample_value(const CV* cell, const FACE_W* face, double w0, double w1);
// Places the neighbour's sample p_nb across a-face `face` of `cell` on the
// wall plane through p0 (wall normal d; the neighbour's d_nb): at the
// in-plane distance of the two points from the face along the face axis,
// towards the neighbour. False when a wall is nearly normal to the axis or
// the sample falls too close to p0.
bool place_wall_sample(const FACE_A* face, const CV* cell, const double p0[3], const double d[3],
                       const double d_nb[3], const double p_nb[3], double out[3]);
// The magnitude of the net heat flow of one solid cell (0 for others):
// its a-face stencil values over the face conductivities, its boundary
// fluxes over their conductances, and its contact-face fluxes blended
// between conductance and conductivity by the size of the face's
// surroundings.
double calc_solid_heat_imbalance(const CV* cell);
