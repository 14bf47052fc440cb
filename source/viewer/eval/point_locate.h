// Where a point lies in the loaded mesh, for the point evaluations: the
// fluid-solid wall face around a point, the control volume across a
// type-d face, and the values of many points of one cell in the
// evaluation modes of the point queries.
#pragma once

#include <cstdint>

struct BRICK;
struct CV;
struct FACE_W;
struct SPointParameter;

// The fluid-solid wall face at the point among the wall faces of the brick
// and of its adjacent bricks (and theirs), or null; `bounds` may be null.
FACE_W* locate_point_from_cell(BRICK* brick, const double* bounds, const double point[3]);
// True when the point lies well inside a solid cv of the brick: behind
// every fluid-solid wall face of that cv by more than a tenth of the
// brick's smallest edge, so that the faceted cv faces of a curved wall
// cannot put a fluid point there. A brick without fluid cvs holds no fluid.
// The wall triangles' normals alone put a point past a body's outer face
// (where an internal problem has no fluid) in the fluid; this check
// against the mesh tells the two apart.
bool solid_by_mesh(BRICK* brick, const double point[3]);
// The control volume on the far side of a type-d face (through the
// neighbouring brick or its children), or null.
CV* get_cv_across_fw(const FACE_W* face);
// Values at `count` points of one cell, in the modes of the point queries:
// 1 and 2 the parameter's interpolated value (three doubles for a vector
// parameter), 5 and 6 the six near-wall values of the velocity or the
// thermal table. The cell is the cv's (or `brick`'s); non-zero when every
// point got a value. Other modes give 0.
int evaluate_points(BRICK* brick, CV* cv, FACE_W* face, const double* points, int32_t count, double* values,
                    int32_t mode, const SPointParameter* param, int32_t option);
