// W-face outlines and centres from the brick geometry and the cut data, the
// partner of a class-d face in the neighbouring cell, and the small polygon
// and plane kernels that the mesh code shares.
//
// A polygon is an array of points (3 doubles each) with room for one point
// beyond its count: sort_polygon_points may store the centre there. A plane
// is {n, d} with n·x + d = 0. The centres are computed once for every
// w-face after the mesh is converted.
#pragma once

#include <cstdint>

struct FACE_W;
struct CV;

// The processing mode of the mesh conversion (slot 8 of the solver's
// integer settings); 0 also recomputes side and bb-face centres.
extern int32_t fw_processing_mode;
// Non-zero after truncation: shift_point_into_box divides its distance by
// the point's y (slot 204 of the solver's real settings).
extern double fw_shift_setting;

// Most points an outline of a face in a brick can have, plus its centre.
inline constexpr int FW_POLYGON_ROOM = 14;

void calc_fw_crd(FACE_W* fw);
void calc_fw_crd_all();
bool calc_fw_polygon(const FACE_W* fw, double* points, int* count);
bool calc_cut_polygon(const FACE_W* fw, double* points, int* count);
int fw_intersection(const FACE_W* fw, double* points, int* count);
bool fw_side_edge_points(const FACE_W* fw, const double box[6], int side, int types[2], double fractions[2],
                         double* points, int* count);
void whole_side_polygon(const double box[6], int side, double* points);
int count_side_cut_edges(const FACE_W* fw, int side);
int get_point_side_of_fw(const FACE_W* fw, const double p[3], double tol);
bool intersect_line_fw(const FACE_W* fw, const double point[3], const double direction[3], double p[3]);
int fw_polygon_from_edges(const FACE_W* fw, const double box[6], double* points, int* edges, int* corner_flags);
FACE_W* find_fw_twin(const FACE_W* fw);
CV* get_twin_cv(const FACE_W* fw);
CV* get_fw_lower_geom_cv(const FACE_W* fw);

double calc_polygon_center(const double* points, int count, double c[3]);
double calc_polygon_area_center(const double* points, int count, double c[3]);
void sort_polygon_points(double* points, int* count, int axis, double tol);
void plane_box_edge_points(const double box[6], const double plane[4], double* points, int* count);
bool line_plane_point(const double plane[4], const double point[3], const double direction[3], double p[3]);
void orthogonal_unit_vector(const double v[3], double u[3]);
int get_max_abs_index(const double* a, int n);
int get_max_index(const double* a, int n);
int get_min_index(const double* a, int n);
void shift_point_into_box(const double p[3], double dist, const double n[3], const double xpair[2],
                          const double ypair[2], const double zpair[2], double q[3]);
