// Two geometric fields that the near-wall flow models need: the gap size at
// every fluid real-wall face (how wide the fluid passage in front of the
// face is, and across how many cells), measured by marching a ray along the
// face normal through the fluid cells, then repaired for small cells and
// smoothed; and the wall distance of every fluid cell, the exact distance to
// the nearest wall point, found through a tree of boxes over the points. Both are recomputed at the start of a run and after every mesh
// adaptation, from the real-wall list Face_frw, fw_WType and the domain box
// of a_arr.
#pragma once

#include <cstdint>

#include "common/results/b_io_2005.h"

extern double* gap_size;    // per Face_frw slot: width of the fluid gap, m
extern double* gap_size_n;  // per Face_frw slot: cells across the gap (level-weighted)
// The wall distance of every fluid cell (pFCV order) goes to `wall_dist` of
// the results file (block 113), which carries it between runs.

// 1, also without wall faces; 0 when an array cannot be allocated. In a
// conversion run each computes only what the older file lacked, and keeps
// what it held (take_older_gap_sizes, wall_dist as read).
int calc_gap_size();
int calc_wall_distance();

// The gap sizes a conversion run read from the older file, into gap_size
// and gap_size_n; 1 also when it read none, 0 when memory failed.
int take_older_gap_sizes();

// Releases the gap arrays.
void free_gap_arrays();
