// Small dense linear solve and the triangle primitives shared by the geometry
// tools, the anatomizer, the triangle-brick scanner and the mesh core: the
// barycentric (edge-function) rows of a projected triangle with the
// point-in-triangle test built on them, unit normals, segment crossings with
// box faces and planes, box location in the mesh lines and the angular
// ordering of planar polygons.
//
// Points are three doubles, triangles nine (three vertices). A projection
// plane is named by the dropped axis: 0 drops x (u = y, v = z), 1 drops y
// (u = z, v = x), 2 drops z (u = x, v = y). Matrices are stored by columns:
// element (i, j), 1-based, of an n-row matrix lies at (j - 1) * n + (i - 1).
// Everything here is a pure function of its arguments, called per triangle
// in the hashing and anatomizing loops, so nothing allocates.
#pragma once

#include <cstdint>

// Gauss-Jordan elimination with partial pivoting of an n x (n + m) matrix
// whose last m columns are right-hand sides; on success they hold the
// solution. 1, or 0 when the matrix is singular (a zero pivot column).
int gauss_solve(double* a, int n, int m);

// The three edge-function rows (A, B, C) of the triangle projected on
// `plane`, row k at rows[3k]; A*u + B*v + C is the k-th barycentric
// coordinate. Returns the result of gauss_solve, 0 for a plane other than
// 0, 1 or 2 (rows untouched).
int calc_triangle_bary_coefs(const double* triangle, int plane, double* rows);

// True when the projection of the point lies inside the triangle whose rows
// are given, with the single-precision tolerance 2^-23 on every coordinate.
bool is_point_in_triangle(const double* point, const double* rows, int plane);

// The unit normal (P1 - P0) x (P2 - P0); null with `normal` untouched for a
// degenerate triangle.
double* calc_triangle_normal(const double* triangle, double* normal);

// Crossing of segment p0-p1 with the face `side` (0 min, 1 max) of the box
// (6 doubles, min/max per axis) normal to `axis`, strictly inside the face.
// The point is written as far as computed, even when the test fails.
bool segment_box_side_crossing(const double* box, int axis, int side, const double* p0,
                               const double* p1, double* point);

// Crossing of a segment that varies only along `axis` with the plane
// through planePoint with the given normal.
bool axis_segment_plane_crossing(const double* planePoint, const double* normal,
                                 const double* p0, const double* p1, int axis, double* point);

// Index of the base coordinate line of the mesh at or below each of
// x-min, x-max, y-min, y-max, z-min, z-max of the box; 0 below the first
// line or on an axis with fewer than two lines.
void locate_box_in_grid(const double* box, int32_t* indices);

// Orders `count` points (3 doubles each) by ascending angle around their
// centroid in the projection plane and drops repeated points; when more than
// 3 points remain the centroid is stored after the last one, so the array
// must have room for count + 1 points.
void sort_polygon_by_angle(double* points, int* count, int plane);
// The same, dropping a point within `tolerance` of the previous kept one.
void sort_polygon_by_angle_tol(double* points, int* count, int plane, double tolerance);

// ---- brick face contours ----
// The part of a brick inside a body is bounded by polygons cut from the
// body's triangles and by pieces of the brick's six faces. Polygons are kept
// as face records in two singly linked lists: the brick-face list (polygons
// lying in one of the brick's face planes) and the inner list (all others),
// new records pushed at the head. A brick box is x-min, x-max, y-min, y-max,
// z-min, z-max; brick face D lies on axis D / 2 at bound D, facing -1 for
// even D and +1 for odd D. Coordinates closer than the double epsilon are
// equal.

struct SFaceRecord {
  int32_t count;        // points
  double normal[3];     // outward; a brick-face polygon has +-1 on its axis
  double* points;       // count x 3, owned
  SFaceRecord* next;
  int32_t capacity;     // points the array has room for
};

struct SBrickFaceLists {
  SFaceRecord* brickFaces;
  SFaceRecord* inner;
};

// A chain of records that share points: first .. last through `next`.
struct SFaceChain {
  SFaceRecord* first;
  SFaceRecord* last;
};

struct SFaceChains {
  SFaceChain* data;  // grows by 10 chains
  int32_t count;
  int32_t capacity;
};

// Files a copy of the polygon: in the brick-face list when every point
// lies on one face plane of the box, else in the inner list. False (nothing
// filed) when the copy cannot be allocated.
bool new_face_record(const double box[6], int32_t count, const double* points, const double normal[3],
                     SBrickFaceLists* lists);
// Appends a point to the record in *slot (created when empty): 1 when the
// point equals the last one (nothing added) or was appended, 0 when it
// equals an earlier one (the polygon closes), -1 when memory runs out.
int32_t face_add_point(SFaceRecord** slot, const double point[3]);
// From *node on, the first point equal to `point` on the flagged
// coordinates, other than point `skipIndex` of `skipNode`: 1 with *node and
// *index set, 0 when there is none.
int32_t find_contour_point(const int compare[3], const double point[3], SFaceRecord** node, int32_t* index,
                           const SFaceRecord* skipNode, int32_t skipIndex);
// Closes the brick faces along the contours that the inner polygons leave
// on them and adds whole faces that the closed polygons reach; the new
// polygons go to the brick-face list. Always true.
bool triangulate_face_contours(const double box[6], SBrickFaceLists* lists);
// Empties the list into chains of records that share a point. False when
// the chain array cannot grow (the records not yet chained stay in *list).
bool clist_to_array(SFaceRecord** list, SFaceChains* chains);
void free_face_list(SFaceRecord** list);
void free_face_chains(SFaceChains* chains);
