// Refinement of the solver's mesh: a leaf brick is split into eight
// children, a marked brick is refined after its coarser side neighbours
// (so neighbouring leaves stay within one level of each other), the new
// bricks get their rays and cut data for every geometry, and a 2-D task is
// refined until no brick has more than one leaf across the low side of
// the plane's normal axis.
//
// Runs on the calculation thread, from the solution-adaptive refinement
// and the mesh processing after reading. The mesh generator keeps its own
// refinement under some of the same names, and every deliverable links the
// common modules whole, so these live in namespace `refunref`.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"

namespace refunref {

// Nested refine_marked calls; 0 outside a refinement.
extern int32_t refine_depth;
// The state a new child carries until its cut data are computed.
inline constexpr int8_t NEW_BRICK_STATE = BRICK_TO_COMPUTE;
// The brick mark that asks for refinement.
inline constexpr int8_t REFINE_MARK = '2';

// (Re)initialises a brick: a fresh md list for `state`, mark, state, level
// and ctd; the position from the key. For a cut state (other than fluid 0,
// 5 and solid -1) the 10-double record (six side fractions, the plane's
// normal and distance), the 12 edge fractions and edge types go into the
// first cut item; a null record leaves the item zeroed.
void init_brick(BRICK* brick, const double* record, int level, const int32_t key[BRICK_KEY_SIZE], int8_t state,
                int8_t mark, const double* edge_fractions, const int8_t* edge_types, CTD* ctd);
// Splits a leaf into eight new children registered with the ray builder.
// 1 on success; 0, with the brick untouched, when it is not a leaf, lies
// at the deepest level or the children cannot be allocated.
int refine_brick(BRICK* brick);
// Refines a marked brick after its coarser side neighbours (which are
// refined whatever their mark); 1 on success or when there is nothing to
// do, 0 when a split failed.
int refine_marked(BRICK* brick);
// Scan callback: computes the cut data of a new brick; 1.
int update_new_brick_cut(BRICK* brick, void* unused);
// Casts the rays of the new bricks and computes their cut data for the
// geometries 1 .. G-1, switches back to geometry 0 and renumbers the cells.
void update_new_bricks();
// The 2-D symmetry check: nothing in a 3-D task.
void check_2d_symmetry();

// The geometry captured again in the leaves that a mesh change made: the
// new bricks get their rays and cut data for every geometry and the cells
// are numbered again. 1.
int post_capture_step();
// The 2-D symmetry check, then one pass that splits every irregular leaf
// (cut without a cut plane) above the deepest level, each after its
// coarser side neighbours; the new bricks get their cut data. 1, or 0 when
// a split failed.
int refine_irregular_bricks();

}  // namespace refunref
