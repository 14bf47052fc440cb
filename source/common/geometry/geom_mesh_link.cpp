// The mesh data the geometry tools read; see geom_mesh_link.h.
#include "common/geometry/geom_mesh_link.h"

#include "common/mesh/3d_mesh.h"

// Reads the mesh core's globals for the geometry tools and turns a missing base grid into
// defaults: one cell, a zero box, no lines.
int32_t GeometryRunFlag = 0;

int32_t geom_base_cells(int axis) { return nBase[axis] > 0 ? nBase[axis] : 1; }

void geom_domain(double box[6]) {
  for (int k = 0; k < 3; ++k) {
    const bool grid = BasePlanes[k] != nullptr && nBase[k] > 0;
    box[2 * k] = grid ? BasePlanes[k][0] : 0.0;
    // n cells have n + 1 lines, so index nBase[k] is the last line, not one past it.
    box[2 * k + 1] = grid ? BasePlanes[k][nBase[k]] : 0.0;
  }
}

const double* geom_grid_lines(int axis, int32_t* count) {
  if (BasePlanes[axis] == nullptr || nBase[axis] <= 0) {
    *count = 0;
    return nullptr;
  }
  *count = nBase[axis] + 1;
  return BasePlanes[axis];
}

int32_t geom_plane_setting() { return symmetry_2d_setting; }

int32_t geom_current_geometry() { return Geometries.current; }
