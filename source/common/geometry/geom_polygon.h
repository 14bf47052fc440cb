// The plane and polygon helpers of the anatomizer beside the mesh core's
// polygon kernels (3d_fw_crd.h): the centre of a box's cut by a plane, and
// the clipping of polygons and triangles. In namespace geom.
//
// Points are 3 doubles; a box is {xmin, xmax, ymin, ymax, zmin, zmax}.
#pragma once

#include <vector>

namespace geom {

// The centre of the polygon in which the plane through `centre` with
// normal `normal` cuts the box; `centre` is left alone when the plane
// misses the box.
void correct_fw_center(const double box[6], const double normal[3], double centre[3]);

// The polygon (3 doubles per point, in order) clipped to the half-space
// m.(x - p) >= 0.
std::vector<double> clip_polygon_halfspace(const std::vector<double>& polygon, const double m[3],
                                           const double p[3]);

// The part of a triangle (9 doubles) inside the box.
std::vector<double> clip_triangle_to_box(const double box[6], const double* triangle);

}  // namespace geom
