// Codes and small utility functions shared by the flux, mesh-topology and
// goal code: neighbour codes, the brick corner and edge tables with the
// connectivity walk over uncut edges, interval searches in coordinate
// tables and the fixed tables keyed by goal parameter codes.
#pragma once

#include <cstdint>

// Corners c = x + 2y + 4z; edges 0-3 run along z, 4-7 along x, 8-11 along y.
//                                    edge:  0       1       2       3       4       5       6       7       8       9       10      11
inline constexpr int kEdgeCorners[12][2] = {{0, 4}, {2, 6}, {1, 5}, {3, 7}, {0, 1}, {4, 5}, {2, 3}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}};
// The three edges at each corner.
inline constexpr int kCornerEdges[8][3] = {{4, 8, 0}, {4, 9, 2}, {6, 8, 1}, {6, 9, 3},
                                           {5, 10, 0}, {5, 11, 2}, {7, 10, 1}, {7, 11, 3}};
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

int32_t get_goal_param_flag(int32_t code);
double const_half(double any);
void get_constant_pair(int32_t flag, int32_t flag2, int32_t ignored, int32_t kind, double* d1,
                       double* d2);
bool is_goal_code_in_set(int32_t code);
