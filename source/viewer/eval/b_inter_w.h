// Where a straight piece meets the model's walls inside one cut brick, and
// the nearest wall of a point in such a brick, over the wall triangles of
// the geometry cache (three classes: 0 a free wall, 1 and 2 faces with a
// condition).
#pragma once

#include <cstdint>

// The crossings of the piece A-B with the wall triangles listed for leaf
// brick `cell` (cell number), sorted by the parameter t along the piece (0
// at A, 1 at B): Pos the t, Dir 1 when A lies behind the triangle (against
// its normal) else 0, Par the triangle's class. Two crossings of the same
// direction closer than 5.96e-6 in t count once. The arrays are the
// caller's to release (null with n = 0 when nothing crosses). 1, or 0 when
// the arrays cannot be allocated (nothing is returned then).
int32_t IntersectSegmentWithWalls(const double A[3], const double B[3], int32_t cell, double** Pos, int32_t** Dir,
                                  uint8_t** Par, int32_t* n);

// The nearest wall of a point in a brick: the class chosen (-1 when the
// brick lists no triangle), its signed distance (negative behind the wall,
// 1e10 without), the nearest point, and the signed distance of each class
// (1e10 for a class the brick does not list).
struct SNearestWall {
  int32_t cls = -1;
  double distance = 1e10;
  double nearest[3] = {0.0, 0.0, 0.0};
  double by_class[3] = {1e10, 1e10, 1e10};
};
// Looks at the triangles of leaf brick `cell`; returns out->cls.
int32_t NearestWallInCell(const double P[3], int32_t cell, SNearestWall* out);
