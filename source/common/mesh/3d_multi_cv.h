// The multi-CV pass: before the conversion into the boundary-cell-face
// structure, each brick's per-geometry copies of its cut data are merged
// into the brick's single list of cut items, one item per geometry whose
// surface crosses the brick, and the list is cleaned of items that repeat
// their predecessor. Also the per-brick count report and the release of the
// per-brick cut data once the face structure exists.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"

// Items whose side fractions differ by more than this differ on that side.
inline constexpr double MULTI_CV_SIDE_TOL = 0.0001;

// Compares the first items of two consecutive copies and appends the
// current one to the brick's list when they differ on more than one side.
// 1 when an item was appended, -1 when it could not be (no memory).
int multi_cv_merge_copy(BRICK* brick, const MR_LIST* previous, const MR_LIST* current,
                        int8_t previous_state, int8_t current_state, int32_t g);

// The pass over all bricks, with its log block.
void multi_cv_constructor();
// Cleans one merged list; returns the closed wrong points and removed items.
void multi_cv_clean_list(MR_LIST* list, int32_t* closed, int32_t* removed);

void count_bricks_by_cv();
void release_md_lists(BRICK* brick);
void release_all_partial_data();
