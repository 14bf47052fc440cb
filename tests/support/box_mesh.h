// Box meshes for the mesh and solver tests: a uniform base grid over a box,
// the coordinate stack at a chosen level, one or more geometry slots, and
// solids cast into a geometry's rays from analytic shapes (spheres, boxes)
// or given crossing by crossing. Refinement goes through the mesh core's
// own split_brick.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct BRICK;

namespace testsupport {

struct SBoxMeshSetup {
  int32_t n[3] = {1, 1, 1};                      // base bricks per axis
  double box[6] = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};  // xmin, xmax, ymin, ymax, zmin, zmax
  int32_t level = 0;                              // coordinate stack level
  int32_t geometries = 1;                         // geometry slots
};

// Builds the mesh, clearing whatever mesh existed; false when the mesh core
// refuses the size. Geometry 0 is active afterwards.
bool build_box_mesh(const SBoxMeshSetup& setup);
// The same with unit base bricks from the origin: nx*ny*nz of them.
bool build_unit_box_mesh(int32_t nx, int32_t ny, int32_t nz, int32_t level);
// Releases the mesh, the coordinate stack and the geometry table.
void free_box_mesh();

// Sets the ray along `axis` through grid point `indices` of geometry g
// (the indices on the axis itself are ignored); an empty list clears it.
void set_ray(int32_t g, int axis, const int32_t indices[3], const std::vector<double>& crossings);
// Gives every grid line of geometry g that has no entry an empty one, so
// that nothing is cast for it later.
void know_every_line(int32_t g);

// Calls `cast` for every grid line of every axis with the line's indices
// and the coordinates of its point on the two other axes.
void for_each_line(const std::function<void(int axis, int32_t idx[3], double pj, double pl)>& cast);

// Solids cast into geometry g: every grid line that crosses the shape gets
// its entry and exit as crossings (lines only touching it get none).
void add_solid_sphere(int32_t g, const double centre[3], double radius);
void add_solid_box(int32_t g, const double box[6]);
// The cylinder of `radius` around the z line through (cx, cy), from z0 to z1.
void add_solid_cylinder_z(int32_t g, double cx, double cy, double radius, double z0, double z1);
// The slab d0 < n.x < d1; every component of n must be non-zero.
void add_solid_slab(int32_t g, const double n[3], double d0, double d1);

// Splits a leaf into its eight children (the box mesh's level must leave room)
// and renumbers the cells; false when the mesh core refuses.
bool refine(BRICK* leaf);

// The base brick (i, j, k) and the key of a leaf at its level.
BRICK* box_brick(int32_t i, int32_t j, int32_t k);
void brick_key(const BRICK* brick, int32_t key[24]);

}  // namespace testsupport
