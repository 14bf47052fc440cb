// The cv records of the loaded mesh laid out in the solver's cell order.
//
// The results reader gives every leaf brick an array of its own for its
// cvs, in the order the file lists the leaves (base bricks x fastest),
// while the solver numbers and visits its cells in the octree order of
// cv_geom_init.h: consecutive cells' records lay tens of kB apart, and
// every per-cell and per-face loop of a step waited on them. Once the mesh
// is loaded and before anything else keeps a cv's address, the records are
// copied into one block, leaf after leaf in the numbering walk's order (a
// leaf's fluid cvs, then its solid ones, as in its own array), and every
// pointer to a cv the mesh holds is rewritten through one map by cv
// number: the bricks' arrays, the cv table (CV_arr), both sides of every
// a-face and the two cells and the owner of every w-face. No field of a
// record changes. A mesh changed during the run keeps this placement for
// the cells it keeps; new cells lie on the heap.
#pragma once

// Lays the records out as above. True when they were moved; false when
// they were left where they lie, with nothing changed: no mesh, records
// already in the block, leaves that do not hold exactly the numbered cvs,
// a face pointing to a cv the cv table does not hold, or no memory for the
// block.
bool repack_cvs_in_cell_order();
