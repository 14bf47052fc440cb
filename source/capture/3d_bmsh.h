// Base mesh lines from control planes: turns one axis's control planes, the
// settings of the intervals between them and the requested number of cells
// into the ascending line coordinates of the base mesh along that axis.
//
// Called once per axis by the base-mesh reader (3c_clc4) at the start of a
// capture run; all working storage is fixed-size and held for the call.
#pragma once

#include <cstdint>

// Control planes and cells of one axis.
inline constexpr int32_t BMSH_MAX_PLANES = 1001;
inline constexpr int32_t BMSH_MAX_CELLS = 1000;

// Places the lines of one axis. `ratios` (n - 1, first cell over last cell
// of each interval) are written back with the realised ratios; `total` is
// the requested cell count on entry and the placed count on return; `lines`
// holds BMSH_MAX_PLANES doubles, entries 0 .. total valid on return.
// Returns 1 smooth placement, 2 plain placement, 3 single-cell fallback, 0
// failure (bad arguments, coincident planes, too many cells, non-finite or
// non-positive ratios).
int make_base_mesh_axis(int32_t n, const double* planes, double* ratios, const uint8_t* fixed,
                        int32_t* total, const int32_t* counts, double* lines);

// One attempt of the smooth (smooth = 1) or plain (0) placement; 1 on
// success, -1 when no placement with the requested total was found.
int fit_axis_cells(int32_t n, const double* planes, double* ratios, int32_t* total, double* lines,
                   int smooth, const uint8_t* fixed, const int32_t* counts);

// Fixed intervals by their counts, every free interval one cell; 1 on
// success, 0 when the cells would exceed BMSH_MAX_CELLS.
int place_axis_cells_simple(int32_t n, const double* planes, double* ratios, int32_t* total,
                            double* lines, const uint8_t* fixed, const int32_t* counts);

// The q > 0 with 1 + q + ... + q^(m-1) = s (Newton steps).
double solve_progression_ratio(int32_t m, double s);
