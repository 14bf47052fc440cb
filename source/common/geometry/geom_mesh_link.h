// What the geometry tools read of the mesh core and the run: the base cell
// counts, the computational domain box, the base coordinate lines per axis,
// the 2D plane setting and the current geometry index (all kept by the mesh
// core, 3d_mesh.h), and the project's run flag (set by model intake).
#pragma once

#include <cstdint>

// Base cells along the axis; 1 when the mesh has none.
int32_t geom_base_cells(int axis);
// The computational domain {xmin, xmax, ymin, ymax, zmin, zmax}; zeros
// when the mesh has no base grid.
void geom_domain(double box[6]);
// The base coordinate lines of the axis and their number (null, 0 without
// a base grid).
const double* geom_grid_lines(int axis, int32_t* count);
// 0 for a 3D project; 1..3 when the x, y or z axis is normal to the plane
// of a 2D project.
int32_t geom_plane_setting();
// The geometry index the mesh core works on.
int32_t geom_current_geometry();

// The project's run flag read at the start of a run: when set, the
// geometry records hash nothing.
extern int32_t GeometryRunFlag;
