// The cv records of a mesh laid out again in the solver's cell order: one
// block holds every leaf's cvs, the leaves one after another in the order
// the cells are numbered, so that the per-cell and per-face loops of a step
// reach the records in the order they lie in memory. The solver fills the
// block once the mesh is loaded (solver/core/flow/c_cv_repack.h).
//
// A brick whose cvs lie in the block forgets them when it drops them
// (free_brick_cvs); cvs made later (a refinement during the run) lie on the
// heap one array a brick, as before. The block goes when the mesh is freed.
#pragma once

#include <cstddef>

struct CV;

// True when `records` lie in the block.
bool cv_record_blocks_own(const CV* records);

// `count` cv records, not cleared, from a block of their own, or null when
// memory runs out (nothing is then taken). A count of 0 gives null.
CV* take_cv_records(size_t count);

// Gives back the block; every brick of the mesh's tree that still points
// into it forgets its cvs first.
void release_cv_record_blocks();
