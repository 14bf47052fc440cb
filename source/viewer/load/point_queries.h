// Point queries of the results library: values at one point or at many
// points of one control volume, the nearest wall face and the nearest solid
// control volume of a point, and the three exported point functions
// (Evaluate_U, Evaluate_Us, get_brick_is_inflow). Each value query takes the
// control-volume interpolator cache when it serves the request and a point
// evaluator on the stack otherwise. Called from the client's thread and from
// worker threads; nothing here keeps state.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct BRICK;
struct CV;
struct FACE_W;
struct SPointParameter;
struct SPointLookup;
struct SCvInterpCursor;

// Values at a point: the point is wrapped on periodic axes and refused
// outside the domain; 1 with the values, 0 otherwise.
int interpolate_at_point(const double point[3], double* out, int32_t mode, const SPointParameter* param,
                         int32_t number, int32_t options);
// Values at `count` points of one cv (no domain test), point after point in
// `out`; 1 when every point succeeded.
int interpolate_points_in_cell(BRICK* cell, CV* cv, FACE_W* face, const double* points, int32_t count, double* out,
                               int32_t mode, const SPointParameter* param, int32_t number, int32_t options);
// Values at one point of a cv through the interpolator cache that serves
// the request, by the caller's cursor (which keeps the cv's tops and the
// point's weights for the next query at that cv): 1 with the values, 0
// when the point gives none, -1 when no cache serves the request.
int interpolate_point_by_cursor(SCvInterpCursor* cursor, CV* cv, const double point[3], double* out, int32_t mode,
                                const SPointParameter* param, int32_t number, int32_t options);
// A point lookup that keeps the leaf of its last answer: a point within
// that leaf's bounds as the descent splits them (low sides in, high sides
// out) lands in the same leaf, so only the leaf's cvs are asked. Answers
// as find_cv_by_point does.
struct SCvLookupCursor {
  BRICK* leaf = nullptr;
  double bounds[6] = {};
};
CV* find_cv_by_cursor(SCvLookupCursor* cursor, const double point[3]);
// The wall face nearest to the point (null: the brick's centre) in the
// brick, else in its neighbour bricks, else in theirs.
FACE_W* find_nearest_wall_face(BRICK* brick, const double* point, bool skipOpenings, bool typeAOnly);
// The same search by the distance of each face's polygon to the nearer of
// two points (`second` may be null); with `ownBrickOnly` only the brick's
// own faces count.
FACE_W* find_nearest_wall_face_to_points(BRICK* brick, const double* first, const double* second, bool skipOpenings,
                                         bool typeAOnly, bool ownBrickOnly);
// Kind 1: the nearest solid cv of the neighbour bricks (of geometry
// `geometry` unless it is -1).
CV* find_nearest_cv(BRICK* brick, const double* point, int32_t kind, int32_t geometry);
// 1 when the ray from the position along the direction leaves the fluid
// through the first type-a wall face of the position's cell within that
// cell; `hit` gets the crossing moved 1 % beyond the face.
int ray_hits_wall_face(const float position[3], double hit[3], const float direction[3]);
// The current parameter as a cv evaluates it: "Temperature" as the
// temperature of the cv's medium; false without a cv or a parameter.
bool current_parameter_of_cv(const CV* cv, SPointParameter* param);
// The eight values of an octant's tops in the order of its box corners,
// from a cell's corner, edge, side and centre values.
void get_octant_values(int octant, const double corners[8], const double edges[12], const double sides[6],
                       double centre, double out[8]);
// The first value of every present corner, edge and side top of the cv's
// cell for the library's current parameter (Temperature as Fluid or Solid
// Temperature by the cv's medium), from its stored values; the outputs are
// zeroed first. 0 without a current parameter or usable values.
int get_cell_top_values(CV* cv, double corners[8], double edges[12], double sides[6]);
// 1 when the point lies in a fluid cv, 0 in a solid one, -1 outside the
// field (or in a dummy cv of a field with heat conduction in solids).
QV_EXPORT int32_t get_brick_is_inflow(const double* point, SPointLookup* record);
// Heat conduction in solids is part of the loaded calculation.
bool field_has_cht();
