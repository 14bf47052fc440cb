// The blocks that a read of the results file carves the many small arrays
// of the mesh and of its values from: the cv records of every cell, the
// face lists of every cv, the neighbour lists of the w-faces, the cut
// cells' structure records and their arrays, and the values of every cv.
//
// A loaded mesh whose arrays lie in blocks is only read afterwards (the
// results library's field); a reader whose mesh is changed later (the
// solver refines and regrows it) keeps its arrays on the heap one by one,
// where the mesh code frees and resizes them. The reader's release forgets
// every array that lies in a block before the mesh is freed, then frees
// the blocks.
#pragma once

#include "common/runtime/load_blocks.h"

// The blocks of the mesh (cv records, face and neighbour lists) and of the
// cv values, which a read of the values alone replaces without the mesh.
extern CLoadBlocks& MeshLoadBlocks;
extern CLoadBlocks& ValueLoadBlocks;
// The blocks of the cut cells' structures of a reader that keeps its mesh
// on the heap: each structure's arrays lie in one piece of them, which the
// structure's free only forgets (refinement frees structures one by one),
// and the blocks go once every structure is released.
extern CLoadBlocks& StructureLoadBlocks;

// Whether this module's reads put the mesh's arrays in blocks; off unless
// the deliverable holds its loaded mesh read-only (see above).
void results_reader_use_blocks(bool on);
bool results_reader_blocks_on();
