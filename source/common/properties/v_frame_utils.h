// Frame and orientation utilities: completing a direction to an
// orthonormal frame, local-frame points, 3x3 tensor products and rotations,
// and the orientation of a geometry read from the mesh's geometry table.
//
// Vectors are 3 doubles, tensors 9 doubles row-major, a local frame 12
// doubles (axes a0, a1, a2, then the origin). Pure functions on caller
// arrays, except the two geometry queries.
#pragma once

#include <cstdint>

void make_orthonormal_basis(const double n[3], double t1[3], double t2[3], int flag);
void transform_point(const double frame[12], const double q[3], double out[3]);
void tensor_product(const double a[9], const double b[9], double out[9]);
// A * B * transpose(A).
void tensor_rotate(const double a[9], const double b[9], double out[9]);

// The geometry's inverted flag (its type slot); indices outside the table,
// negative ones included, give the table's default flag.
int32_t get_geometry_inverted(int32_t g);
// -1 for an inverted (solid) geometry, +1 otherwise.
int32_t get_geometry_sign(int32_t g);
