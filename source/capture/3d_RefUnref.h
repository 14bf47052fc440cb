// Brick refinement of the capture: a leaf brick is split into eight
// children that start undetermined for the current geometry, and every
// split keeps the mesh 2:1 balanced by refining coarser face neighbours
// first. Also the 2-D symmetry check and the notice that publishes the
// cell counts to the host.
#pragma once

#include <cstdint>

struct BRICK;

// Raised while the cell-criteria refinement runs: new children then get a
// `mark_level` of 0.
extern int32_t cpt_cell_criteria_refinement;

// Splits a leaf brick into eight undetermined children; 1. A brick at the
// coordinate stack's deepest level stays a leaf. When the children cannot
// be allocated the brick stays a leaf and the run takes the out-of-memory
// path (std::bad_alloc).
int refine_brick(BRICK* brick, void* scan_data);
// Refines a brick marked with CPT_REFINE_MARK after its coarser face
// neighbours; 1. From outside an unmarked brick is left alone.
int refine_brick_balanced(BRICK* brick, void* scan_data);

// Copies the cell counts of geometry 0 and sends them to the host monitor.
void publish_cell_counts();
// In a two-dimensional task refines until both brick layers across the
// task's thickness are refined alike; nothing in a three-dimensional task.
void check_2d_symmetry();
