// The polygon and plane kernels of the mesh core that the anatomizer uses:
// polygon centres, the points where a plane meets a box's edges, ordering
// points around their mean, and the centre of a box's cut by a plane. In
// namespace geom, like geom_kernels.h, until the mesh core's own module of
// kernels takes the global names.
//
// Points are 3 doubles; a box is {xmin, xmax, ymin, ymax, zmin, zmax}; a
// plane is {nx, ny, nz, d} with n.x + d = 0.
#pragma once

#include <vector>

namespace geom {

// Centre and area of a planar polygon: 0 points give the origin and 0, 1
// the point, 2 the midpoint (area 0), 3 the vertex mean with the triangle's
// area, more the area-weighted centre of the fan around the vertex mean.
double calc_polygon_center(const double* points, int count, double centre[3]);

// The points where the plane meets the 12 edges of the box (at most 12).
int plane_box_edge_points(const double box[6], const double plane[4], double* points);

// Orders points by angle around their mean in the plane normal to `axis`
// and drops each point within `tol` of the last one kept; the new count.
int sort_polygon_points(double* points, int count, int axis, double tol);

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
