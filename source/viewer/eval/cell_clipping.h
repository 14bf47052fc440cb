// The small geometry kernel of the plot builders: normals of polygons and
// triangles, ordering of polygon points by angle, linear interpolation over
// a triangle, the medium filter of control volumes and the clipping of a
// triangle by a brick's box. Everything works on the caller's arrays and
// keeps no state; no routine allocates.
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// Single-precision machine epsilon: bounds of segment parameters.
inline constexpr double kClipEps = 1.1920928955078125e-7;
// Two sorted points closer in angle than this are one point.
inline constexpr double kAngleTolerance = 1.1920928955078125e-3;
// Candidate points of a triangle clipped by a box: 3 vertices, 12 edge
// crossings and 18 side crossings.
inline constexpr int kClipMaxPoints = 33;

// Receives one triangle (nine doubles), its three vertex values (null when
// the caller gave none) and the caller's context.
using clip_triangle_fn = void (*)(const double* points, const double* values, void* context);
// Receives one triangle of a w-face (nine doubles) and the caller's context.
using wall_triangle_fn = void (*)(const double* points, void* context);
// Points of a w-face's polygon in its brick at most: 6 cut points, 18
// after the mid-lines of refined neighbours are inserted.
inline constexpr int kWallPolygonMax = 18;

// The unit normal of a polygon of n points; zero for a degenerate polygon.
void polygon_unit_normal(const double* points, int n, double normal[3]);
// (P1 - P0) x (P2 - P1) made unit: 1, or 0 with the normal left zero.
int triangle_unit_normal(const double* points, double normal[3]);
// Orders the points by angle about their centroid in the plane of `plane`
// (0: y-z, 1: z-x, 2: x-y); with `dedupe`, points within kAngleTolerance
// of the last kept one go. A polygon of more than 3 points gets its
// centroid at [count]: `points` needs room for one point more.
void sort_polygon_points_by_angle(double* points, int* count, int* indices, int plane, bool dedupe);
// The linear interpolation of three vertex values at a point of the
// triangle's plane. A triangle without area gives the vertex mean.
double interpolate_on_triangle(const double* points, const double values[3], const double x[3]);
// Mode 0 and 2: a cv that is not solid; mode 1: a solid cv with an index.
int cv_matches_medium(const CV* cv, const void* unused, int mode);
// Hands the part of the triangle inside the closed box to the callback, as
// one triangle or as a fan about the part's centroid; nothing when the
// triangle only touches the box.
void clip_triangle_by_box(clip_triangle_fn callback, const double* points, const double* normal, const double box[6],
                          const double* values, void* context);

// The polygon of a w-face in its brick (points on the brick's edges, in
// walking order); with `refine`, each polygon edge on a brick side whose
// neighbour is refined gains its crossings with the side's two mid-lines.
// The number of points, 0 for fewer than 3; `out` holds kWallPolygonMax.
int build_wall_face_polygon(const FACE_W* face, double* out, const double box[6], bool refine);
// The outline of a w-face in its own brick as the flow services hand it
// on (the wall reference parameters box a face by it): the polygon's
// points, 0 without a brick, with fewer than 3 points or with more than
// `max`.
int32_t wall_face_outline(const FACE_W* face, double (*points)[3], int32_t max);
// The unsigned distance of a point to a planar convex polygon of n points:
// to its plane where the foot of the perpendicular lies inside, else to
// its nearest edge. -1 for fewer than 3 points or a polygon without area.
double polygon_point_distance(const double* points, int n, const double p[3]);
// The w-face as one triangle or as a fan about its centroid.
void triangulate_wall_face(wall_triangle_fn callback, const FACE_W* face, const double box[6], void* context);
// Clips a section polygon of a brick (its points with their location
// codes: an edge e >= 0, or side s as -1 - s) by one w-face: the part on
// the side of the face's second cv stays (the first cv's with `flip`),
// points on the wall's trace stay on both. The section is re-ordered by
// angle in place; the result goes to `out`, `outCount`, `outCodes`.
void clip_section_by_wall_face(const FACE_W* face, const double box[6], double* points, int count, int* codes,
                               int plane, int flip, double* out, int* outCount, int* outCodes);

// The far side of a type-d face as a number that tells cvs apart (0 for
// none): consecutive type-d faces to the same cv clip a section once.
int32_t wall_face_across_key(const FACE_W* face, const CV* cv);

// The section polygon of a brick that a cut plot hands over: its points
// (room for kClipMaxPoints + 1), the polygon point on each brick edge (-1
// when none), the brick's box and the projection plane type of the cut.
struct SBrickSection {
  double points[3 * (kClipMaxPoints + 1)];
  int count;
  int edgePoint[12];
  double box[6];
  int plane;
};

// Clips a brick section by the walls of a cv: 0 when the cv is a whole
// brick or no wall of it applies (the caller keeps its section); else 1
// with the clipped polygon (and its centroid at [count] beyond 2 points),
// or with no points when the cv's group is the smaller beside a u-shaped
// wall.
int clip_section_by_cv_walls(const SBrickSection& section, double* out, int* outCount, const CV* cv);

// Cuts a convex polygon of n points (room for `max`) by the plane of each
// wall face of a partial cv (types 0 to 3) and keeps the part on the cv's
// side. The new point count; the order of the points is kept.
int clip_polygon_by_cv_faces(const CV* cv, double* points, int n, int max);

// Cuts a convex section polygon of a brick's one fluid cv by the fluid side
// of each model wall plane of the brick, where the model walls there lie on
// more than one plane and the fluid between them is convex (a corner where
// two walls meet, which one flat mesh wall would cut across). The fluid
// side of a plane is the side the cv's own walls face. The new point count
// (the order of the points is kept), or -1 when the model walls are one
// plane, bound concave fluid or cannot be used: the caller keeps the cut by
// the cv's own faces.
int clip_polygon_by_model_walls(const CV* cv, double* points, int n, int max);
