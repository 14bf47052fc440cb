// The cell listing and the cell inspector: the boxes of the leaf cells that
// pass a filter (the post-processor's mesh display), their centres,
// volumes and parameter values, and one cell found by point, position,
// key, index, w-face or where a parameter is smallest or largest.
#pragma once

#include <cstdint>

#include "viewer/cell_records.h"

// 1 when the cell passes every enabled test of the filter.
bool cell_passes_filter(const BRICK_FILTER& filter, const struct BRICK* cell);

extern "C" {
int32_t Get_bricks(GET_BRICKS* request);
void free_Get_bricks(GET_BRICKS* request);
int32_t Get_bricks_parameters(BRICKS_PARAMETERS* request);
// As Get_bricks_parameters for the first parameter found, with its gradient
// in place of its value: three doubles per cell (x, y, z, per metre), the
// least-squares fit over the fluid cells that share interpolation tops
// with the cell's first fluid cv; NaN for a cell without fluid or without
// enough neighbours. 0 when no parameter is named or the field has no fluid
// interpolator. Released with free_bricks_parameters.
int32_t Get_bricks_gradient(BRICKS_PARAMETERS* request);
void free_bricks_parameters(BRICKS_PARAMETERS* request);
int32_t get_CELL_by_key(CELL_INFO* record);
}
