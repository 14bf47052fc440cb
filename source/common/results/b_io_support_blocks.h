// Blocks of a results file that the results library reads only in its
// diagnostic mode: the region byte of every cell (block 303), the five
// floats per real-wall face of block 130, and one gap size per real-wall
// face (block 112). Each is optional; a damaged block leaves its array
// empty.
//
// Block 303, plain: one byte per cell of the mesh held.
// Block 130, through the compressed stream: version 3, a count c, c x 5
// floats, read into the curvature records RR of the real-wall faces
// (3d_rr.h) when c is the mesh's count of real-wall faces.
// Block 112, plain: one double per real-wall face (Face_frw), no count.
#pragma once

#include <cstdint>

class CFldFile;

extern uint8_t* regions_info;  // nCells bytes, or null
extern double* gap_sizes;      // Face_frw.count values, or null

int ReadRegionsInfo(CFldFile* file);
int ReadRR(CFldFile* file);
int ReadGapSizes(CFldFile* file);

// The region bytes belong to the mesh, the other two arrays to the values.
void free_regions_info();
void free_support_values();
