// The coupled momentum system of a time step: the right-hand side and the
// cell blocks (im_rhs_ME), and the face rows, per-component diagonals and
// off-diagonal magnitude sums (def_MatAC) that the coupled momentum
// multigrid sweeps. The face rows are stored back to back in the order in
// which the sweeps meet the faces: cells in the given order, axes 0..2,
// low side then high side, each a-face once, as [cv0, cv1, g_1 .. g_m]
// with g the cells that get_neighbour_cells lists for the face. Built once
// per step by the step driver; released by free_ME_arrays.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_paged_array.h"

struct CV;

// Per component: the face rows, the diagonal of each fluid cell's
// equation and the sum of the magnitudes of its off-diagonal couplings
// (the multigrid overwrites the sums with relaxation factors).
extern CPagedArray face_rows[3];
extern CPagedArray D_MatAC[3];
extern CPagedArray OD_MatAC[3];
// Per component, one value per fluid cell: the Coriolis term of the cells
// of rotating subdomains; lives only during im_rhs_ME.
extern CPagedArray Cr_dV[3];
// Per fluid cell: 1 when the cell's block could not be factorised.
extern uint8_t* no_LU;
// Entries of the face rows of the step (set by def_MatAC).
extern int64_t face_rows_count;

// The right-hand side of the momentum components into Us slots 1..3 of
// every fluid cell, (V / tau) U + the explicit part already there + the
// wall terms + the volume sources (+ Cr_dV + W2r_dV in rotating
// subdomains), and the wall blocks added into add_3 (upper entries
// mirrored from the lower ones for full blocks, then the Coriolis block of
// rotating cells). 1, or 0 when the Coriolis term cannot be had or the run
// needs a stage this solver lacks (porous media; logged).
int im_rhs_ME();

// Cells listed per side of a face row.
inline constexpr int ME_SIDE_CELLS = 10;
// Entries of the longest face row.
inline constexpr int ME_ROW_MAX = 2 + 2 * ME_SIDE_CELLS;

// The ids of the cells across the cell's high side of `axis` (the cv1 of
// its a-faces there) when `high`, else across its low side (their cv0), in
// face-list order; at most `capacity` are written. Returns how many.
int get_side_neighbours(const CV* cell, int axis, bool high, int32_t* cells, int capacity);

// The cells of the face row of the a-face (cv0, cv1) on axis axis2 / 2:
// cells[0] = cv0, cells[1] = cv1, then for a direction > 0 or -11 up to 10
// cells across cv0's low side, then for a direction < 0 or 11 up to 10
// across cv1's high side. Returns n (= *n), at most ME_ROW_MAX.
int get_neighbour_cells(const CV* cv0, const CV* cv1, int axis2, int8_t direction, int32_t* cells, int* n);

// n of get_neighbour_cells for the same face, without listing the cells.
int neighbour_cell_count(const CV* cv0, const CV* cv1, int axis2, int8_t direction);

// The entries of the face rows for the cells in `order` (nFCV of them),
// the exact size def_MatAC stores; -1 when the work array cannot be had.
int64_t count_face_row_entries(const int32_t* order);

// Builds the face rows, D_MatAC, OD_MatAC and a zeroed no_LU for the fluid
// cells visited in `order` (position -> cell id), and sums the flow
// through the openings into OpeningFlowTotal; the rows are sized exactly by
// count_face_row_entries. Returns the number of entries, or 0 when an
// allocation failed or a face's stencil names a cell outside its row (the
// message is logged); nothing of this call is kept then.
int64_t def_MatAC(const int32_t* order);
// The face lists def_MatAC keeps from step to step while the mesh's
// structures are kept (MeshStructuresKept) go.
void drop_kept_momentum_row_faces();

// The opening terms of the cell's diagonals (flag 0); any other flag
// changes nothing.
void get_MatAC_diag_at_opening(int flag, const CV* cell, CPagedArray* d);
