// The divergence-gradient matrix of the pressure correction: the
// divergence of the interpolated cell gradient over every a-face, blended
// with the two-point difference where the n-point coefficients would spoil
// diagonal dominance. It yields the right-hand side rhs, the wide matrix
// (jc, c, kcc: diagonal first, then the other cells in listing order) and
// the compact two-point matrix MatB over structure B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_paged_array.h"

// The per-axis gradient rows, aligned with jGr (allocated by the step
// driver with the gradient structure): Gr[a][i] is cell i's row along axis
// a, of kGr[a][i] coefficients. A cell's three rows lie back to back in one
// row of the store, so that one pointer per cell finds them all (the rows
// live through most of the step, and a table per axis cost three); reading
// a row takes kGr.
extern double** GrCells;  // per fluid cell: its rows along axes 0, 1 and 2
extern CRowArray Gr_rows;

class CGradientAxisRows {
 public:
  explicit constexpr CGradientAxisRows(int axis) : axis_(axis) {}
  double* operator[](int32_t i) const {
    double* row = GrCells[i];
    if (axis_ > 0) row += kGr[0][i];
    if (axis_ > 1) row += kGr[1][i];
    return row;
  }
  // Null while the rows are not made.
  bool operator==(std::nullptr_t) const { return GrCells == nullptr; }

 private:
  int axis_;
};
inline constexpr CGradientAxisRows Gr[3] = {CGradientAxisRows(0), CGradientAxisRows(1), CGradientAxisRows(2)};

// The wide matrix, rebuilt by every def_DvGr.
extern int32_t** jc;
extern double** c;
extern uint16_t* kcc;
extern CRowArray jc_rows, c_rows;

// Per fluid a-face one bit (64 faces a word), set once the pressure
// assembly has met the face; allocated by the step driver.
extern uint64_t* fa_done;
inline int32_t face_mark_words(int32_t faces) { return faces > 0 ? (faces + 63) / 64 : 0; }
// The limiter mode of the face stencils of the gradient stages (0 fixed),
// kept by the step driver.
extern int32_t GrStencilLimited;

// Per axis and cell, allocated by the step driver: the cell volume as the
// gradient operator sees it, and the centrifugal term of rotating cells.
extern CPagedArray dV_Gr[3];
extern CPagedArray W2r_dV[3];  // held only while a subdomain rotates
// Stencil points used by the last calc_Gr_terms (sum of the second-row
// counts of the face stencils).
extern int64_t GrStencilPoints;

// Builds the gradient rows of every cell and from them the pressure force
// in Us[1..3], dV_Gr and, in rotating regions, W2r_dV. 1, or 0 when the
// work arrays (the cell centres, the face lists) cannot be had (nothing is
// changed then).
int calc_Gr_terms();

// Writes the listed cells of a dense accumulator as row `row` of the wide
// matrix (the row's own cell first) and clears what it wrote; at most
// `capacity` entries.
void store_DvGr_row(int32_t count, const CPagedArray& acc, uint8_t* marks, const int32_t* list, int32_t row,
                    uint16_t capacity, uint16_t* lengths, double** coefficients, int32_t** columns);

// Builds rhs, the wide matrix and MatB from the gradient rows (scaling
// them by tau / (cell volume x dt) on the way) and logs the statistics of
// the blending. 1, or 0 when an allocation fails or a needed stage is
// missing.
int def_DvGr();
// Releases the wide rows' capacities and the face lists that the pressure
// rows keep between steps (MeshStructuresKept).
void drop_kept_pressure_lists();
// Releases the wide rows' capacities alone: they are counted from the
// gradient structure and kept with it, on any number of threads.
void drop_kept_row_capacities();
