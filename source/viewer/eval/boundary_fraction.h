// The edge of the reconstructed boundary layer along a straight piece: the
// fraction of the way from one point to another at which the wall
// distance equals the layer thickness interpolated between them, refined
// by a few looks at the true wall distance. The section builder splits its
// work triangles there and the XY plot its fluid pieces.
#pragma once

#include <cstdint>

// Points i and j of `points` (three doubles each) with their wall
// distances d and layer thicknesses t; `cell` the cell number whose wall
// triangles give the distance (WallDistanceInBrick). The result lies in
// 0 .. 1: a correction that cannot be computed (a zero divisor, no wall
// found at the trial point) keeps the fraction found so far.
double boundary_fraction(const double* points, const double* d, const double* t, int i, int j, int32_t cell);
