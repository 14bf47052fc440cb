// The geometric kernels of the mesh core, which the geometry tools call
// too: the 2x2 solve, point-segment and point-triangle distances, the axis
// line against a triangle, a box and the analytic surfaces (plane, sphere,
// cylinder, cone) and the host's parametric surfaces, triangles against
// axis planes, rectangles and boxes, and the face records that touch a
// brick.
//
// Points are 3 doubles, triangles 9, boxes 6 {xmin, xmax, ymin, ymax, zmin,
// zmax}. For an axis k the two other axes are j = (k + 1) % 3 and
// l = (k + 2) % 3. Nothing here allocates.
#pragma once

#include <cstdint>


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


// ---- small helpers ----
// Per axis the smallest and largest vertex coordinate: {xmin, xmax, ...}.
void get_triangle_bounds(const double* triangle, double* box);
// n_k / |n| of the triangle's normal n = (T1 - T0) x (T2 - T0); 0 for a
// triangle without area.
double triangle_axis_cosine(const double* triangle, int axis);
// Component `axis` set to 0 and the two others scaled to unit length
// unless both are 0.
void normalize_in_plane(double* v, int axis);
bool points_equal(const double* a, const double* b);  // within 1e-12 per coordinate
bool points_equal_tol(const double* a, const double* b, double tolerance);
double triangle_centroid_distance(const double* a, const double* b);
// The 8 corners of a box in corner order x + 2y + 4z.
void get_box_corners(const double* box, double corners[8][3]);

// ---- axis planes and rectangles ----
// A rectangle on the plane x_k = c: {min_j, max_j, min_l, max_l}.
// 1 when the segment crosses x_k = c inside the closed rectangle; the
// point is written as far as it was computed.
int segment_cross_axis_plane(const double* rect, int k, double c, const double* a, const double* b, double* point);
// The two points where the triangle meets the plane inside the rectangle.
int triangle_plane_section(const double* rect, const double* triangle, int k, double c, double points[6]);
// As triangle_plane_section, with the crossed triangle edges (edge i runs
// from vertex i+1 to vertex i+2) and their count.
int triangle_plane_section_edges(const double* rect, const double* triangle, int k, double c, double points[6],
                                 int edges[3], int* edge_count);
int triangle_touches_rectangle(const double* rect, const double* triangle, int k, double c);
// Appends the vertices inside the box, the box-edge piercing points and the
// triangle-edge face crossings; `points` holds 33 points. Always 1.
int triangle_box_points(const double corners[8][3], const double* box, const double* triangle, double* points,
                        int* count);

struct IQVSurface;
// Newton search for the surface point whose j and l coordinates are P's:
// 1 converged, 2 after 30 steps, 3 at a singular step. `record` (8
// doubles) holds the last point, normal and (u, v).
int find_surface_axis_point(IQVSurface* surface, const double* p, int k, const double* uv, double* record);

struct BRICK;
// The face records of the active geometry whose triangles cross the
// brick's 12 edges: indices into the geometry record's faces, distinct, in
// order of first appearance, at most 200. Crossings name their triangle;
// at most 500 are looked at, and a triangle index outside the record's
// triangles is passed over. A geometry without surface data gives 0.
void get_brick_triangles(const BRICK* brick, int32_t* faces, int32_t* count);
