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
void free_bricks_parameters(BRICKS_PARAMETERS* request);
int32_t get_CELL_by_key(CELL_INFO* record);
}
