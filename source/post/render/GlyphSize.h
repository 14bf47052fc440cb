// The glyph size of the symbols that stand on a face or body: from the
// bounding box's shape, limited by the model size and kept visible against
// the box's largest extent.
#pragma once

#include <cstdint>

// 1 with *size and *length (5 x size) written, 0 for a box that is a line
// or a point (nothing written). The box is (x min, y min, z min, x max,
// y max, z max). `flag` doubles the size of a compact box that is not flat
// and selects the elongated rule for it.
int ComputeGlyphSize(bool flag, const double box[6], double modelSize, float* size, float* length);
// The extents along x, y and z (maximum minus minimum) in descending order
// by neighbour exchanges (equal extents keep their order); `axes`, filled
// by the caller with 0, 1, 2, receives the same permutation.
void SortBoxExtents(const double box[6], int axes[3], double extents[3]);
