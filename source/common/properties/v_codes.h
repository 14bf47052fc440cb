// Codes and small utility functions shared by the flux, mesh-topology and
// goal code: neighbour codes, the brick corner and edge tables with the
// connectivity walk over uncut edges, interval searches in coordinate
// tables and the fixed tables keyed by goal parameter codes.
#pragma once

#include <cstdint>

#include "common/mesh/b_ray_parcon.h"

struct FACE_W;

// Corners c = x + 2y + 4z; edges 0-3 run along z, 4-7 along x, 8-11 along
// y. The corner pairs of the edges and the edges of each corner are the mesh
// core's tables (kEdgeCorners, kCornerEdges).

// The axis along which an edge runs.
inline constexpr int edge_axis(int edge) { return edge < 4 ? 2 : (edge < 8 ? 0 : 1); }

int32_t is_wall_nb_code(int32_t code);
int32_t is_cell_nb_code(int32_t code);

// -1 below values[0]; n-1 above values[n-1]; n-2 equal to values[n-1];
// otherwise the k with values[k] <= x < values[k+1].
int32_t bsearch_interval(double x, const double* values, int32_t n);

// Marks `corner` and every corner reachable from it over edges not cut.
void mark_connected_vertices(int corner, uint8_t visited[8], const uint8_t cut_edge[12]);

// For each of the 12 edges of the box given by its corners (8 points), the
// coordinate lines of the edge's axis (lines[axis], n[axis] ascending
// values) that lie on the edge: those c with s < c <= t for the edge's
// coordinates s < t, as a first index and a count (count 0: none).
void collect_edge_xstack_crossings(const double corners[8][3], const double* const lines[3],
                                   const int32_t n[3], int32_t count[12], int32_t first[12]);

// The laminar-turbulent weights Sigma and Sigma_T of a wall face, from the
// solver's boundary-layer blending settings and the face's boundary-layer
// record (Sigma_FE and the signed thickness). `neutral`: iteration 0 or a
// NONNEWTON subdomain, where both weights are 1. A zero width or height
// leaves the step value alone.
struct BlBlendSettings {
  double centre;      // m
  double half_width;  // o
  double width;       // w
  double low;         // L
  double high;        // H
};
void calc_bl_sigma_weights(const BlBlendSettings& s, double sigma_fe, double thickness, bool neutral,
                           double delta, double delta_T, double gap, double h, double* sigma, double* sigma_T);

// The slots of the solver's real settings (a_arr) that hold the blending
// settings, in the order of BlBlendSettings. The settings array travels
// with every results file, so a loaded field has the run's settings.
inline constexpr int32_t kBlBlendSlots[5] = {170, 212, 243, 244, 255};
// The blending settings held by a settings array of A_ARR_SIZE doubles.
BlBlendSettings bl_blend_settings(const double* a);

// The weights of wall face `face` at iteration `iteration` of the flow
// state, with the face's boundary-layer record (null when it has none:
// Sigma_FE 0 and no thickness). Both are 1 at iteration 0 and when the
// face's fluid cell lies in a NONNEWTON subdomain.
void calc_bl_sigma_at(const BlBlendSettings& s, const FACE_W* face, const double* record, int32_t iteration,
                      double delta, double delta_T, double gap, double h, double* sigma, double* sigma_T);

int32_t get_goal_param_flag(int32_t code);
double const_half(double any);
void get_constant_pair(int32_t flag, int32_t flag2, int32_t ignored, int32_t kind, double* d1,
                       double* d2);
bool is_goal_code_in_set(int32_t code);
