// The rays of the body surfaces over the mesh: the brick tables that relate
// corners, edges and sides to the rays, the verdict of a ray at a grid
// point, and the parity correction of a ray that disagrees with the two
// other rays through the same grid points. Also the check reporters of the
// whole mesh core and the two topology reports of the solver log.
#pragma once

#include <cstdint>

struct xs;

// ---- brick tables ----
// Edge e runs from corner kEdgeCorners[e][0] to kEdgeCorners[e][1] along kEdgeAxis[e].
extern const int kEdgeCorners[12][2];
extern const int kEdgeAxis[12];
// Edges of corner c along x, y, z.
extern const int kCornerEdges[8][3];
// Two pairs of parallel edges per side (p0, p1, q0, q1).
extern const int kSideEdges[6][4];
// The axis whose ray disagrees with the other two, by 3-bit corner code; -1 none.
extern const int kDissenter[8];

// ---- check reporters ----
// Logs a failed invariant and returns the condition; the caller carries on.
int report_assertion(int condition, const char* file, int line, const char* message);
void report_warning(int condition, const char* file, int line, const char* message);

// Index of the last crossing of `ray` at or before `x` (-1 for none or no
// ray). A point on the last crossing counts as before it, on any other as
// after it.
int32_t ray_verdict(const xs* ray, double x);

// ---- parity correction ----
void correct_ray_line(const double point[3], int axis, const int32_t indices[3], int32_t step);
bool correct_brick_corner_rays(const double corners[8][3], const int codes[8],
                               const int32_t edge_indices[12][3], int32_t step);

// ---- topology reports ----
// The mesh generator's statistics, kept with the mesh.
struct SMeshStatistics {
  int32_t g_total_cv = 0, g_fluid_cv = 0, g_solid_cv = 0;
  int32_t thin_fluid = 0, thin_solid = 0;  // thin-profile cvs
  int32_t bad_bricks = 0;
  int32_t fa_fluid = 0, fa_solid = 0;
  int32_t fa_fluid_partial[3] = {0, 0, 0};
  int32_t fa_solid_partial[3] = {0, 0, 0};
  int32_t fa_solid_second[3] = {0, 0, 0};
  double memory_bytes = 0;
};
extern SMeshStatistics MeshStats;

// Counts the statistics of the mesh as it stands.
void refresh_mesh_statistics();

int print_solver_topology_data();
void print_geometry_topology_data();
