// The geometric kernels of the mesh core that the geometry tools call:
// the 2x2 solve, point-segment and point-triangle distances, the axis line
// against a triangle, a box and the analytic surfaces (plane, sphere,
// cylinder, cone). They live in namespace geom so that the mesh core's own
// module of kernels can take the global names; until it does, the geometry
// tools use these.
//
// Points are 3 doubles, triangles 9, boxes 6 {xmin, xmax, ymin, ymax, zmin,
// zmax}. For an axis k the two other axes are j = (k + 1) % 3 and
// l = (k + 2) % 3. Nothing here allocates.
#pragma once

namespace geom {

// Solves a*x + b*y + c = 0, d*x + e*y + f = 0 by Cramer's rule; 0 when
// b*d - a*e is exactly 0, else 1 with out[0] = x, out[1] = y.
int solve_lin_2x2(double a, double b, double c, double d, double e, double f, double* out);

double point_segment_distance(const double* a, const double* b, const double* p);
double get_point_triangle_distance(const double* triangle, const double* p);

// The line through p parallel to axis k against the triangle: 1 with the
// piercing point, else 0 (edge-on triangles miss).
int axis_line_hits_triangle(const double* p, int k, const double* triangle, double* point);

// 1 when the triangle touches the closed box.
int triangle_overlaps_box(const double* box, const double* triangle);

// Dot product of the unit normals of two triangles (0 when either is
// degenerate).
double triangle_normals_dot(const double* a, const double* b);

// Signed area of the triangle projected along the axis.
double triangle_projected_area(const double* triangle, int axis);

// The axis line through p along k against the analytic surfaces, given as
// the host hands them over: plane {normal, point}, sphere {centre, radius},
// cylinder {axis point, axis direction, radius}, cone {origin, axis
// direction, radius at origin, half-angle}. The number of k-coordinates
// written to out (0 to 2), or -1 for unusable parameters.
int intersect_axis_line_plane(const double* p, int k, const double* surface, double* out);
int intersect_axis_line_sphere(const double* p, int k, const double* surface, double* out);
int intersect_axis_line_cylinder(const double* p, int k, const double* surface, double* out);
int intersect_axis_line_cone(const double* p, int k, const double* surface, double* out);

}  // namespace geom
