// Wall interpolation in cut cells: a value at a point inside a partial
// control volume is interpolated linearly inside one tetrahedron of a star
// around the control volume's centre, whose bases cover the fluid part's
// cell sides and wall polygons, with the wall's own values at wall
// vertices. Anything that does not fit answers 0, and the caller then
// interpolates between the cell's tops as usual.
#pragma once

#include <cstdint>
#include <vector>

struct CV;
struct FACE_W;

// The values of a parameter at points, as the point evaluator gives them:
// at a point of a wall face (the evaluator aimed at the face), and at
// points inside a control volume's cell (one batch). Each answers 1 when
// every value was computed. The point evaluator binds them; unbound, the
// wall interpolation answers 0.
using wall_point_values_fn = int32_t (*)(const FACE_W* face, const double point[3], const void* parameter,
                                         double* values, int32_t count);
using cell_point_values_fn = int32_t (*)(const CV* cv, const double* points, int32_t n, const void* parameter,
                                         double* values, int32_t count);
extern wall_point_values_fn WallPointValues;
extern cell_point_values_fn CellPointValues;
// The control volume's own values (the parameter evaluated for the cv at
// its centre); 1 when every value was computed. The star's apex is the
// cv's centre, where the cv's own value is the best estimate there is:
// interpolating between the cell's tops at that point would smear the
// values of the cells around into it. Unbound or failing, the apex is
// interpolated between tops with the other inner vertices.
using cv_own_values_fn = int32_t (*)(const CV* cv, const void* parameter, double* values, int32_t count);
extern cv_own_values_fn CvOwnValues;

// `count` values of `parameter` at `point` in control volume `cv`; 1 when
// the wall interpolation gave them, 0 when the caller must interpolate.
int32_t wall_interpolate(const CV* cv, const double point[3], double* values, int32_t count, const void* parameter);

// 1 when, for every wall face of types 4 to 7 of `cv`, the side area of
// the cv's group is at least that of the group across the face.
int32_t check_wall_face_side_areas(const CV* cv);

// One vertex of the polygon in which a wall face cuts its cell.
struct SCutVertex {
  double point[3];
  int32_t edge;  // the cell edge it lies on
};
// The polygon in which the plane of `face` (its centre and unit normal)
// cuts the box of its cell, in boundary order, and per cell corner 1 when
// the corner lies on the side of the face's second control volume. A
// planar face that spans its cell gives exactly its own cut.
std::vector<SCutVertex> wface_cut_polygon(const FACE_W* face, const double box[6], int32_t cornerFlags[8]);
