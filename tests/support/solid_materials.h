// Solid materials of cells as the solver finds them: through the cell's
// geometry (CV_geom), whose table entry holds the index of its material in
// SSubst. A fixture gives geometry slot m material m, and a cell without
// material the last geometry, which lies outside the table.
#pragma once

#include <cstdint>

#include "common/mesh/3d_mesh.h"

namespace testsupport {

// Every slot of the present table becomes a solid geometry of the material
// with its own index; the last geometry has none.
inline void give_geometries_materials() {
  for (int32_t g = 0; g < Geometries.count; ++g) {
    Geometries.pGeom[g].type = 1;
    Geometries.pGeom[g].solid_material = g;
  }
  Geometries.last_solid_material = -1;
}

// The geometry index that gives a cell `material` (-1: none).
inline int32_t geometry_of_material(int32_t material) { return material >= 0 ? material : Geometries.count; }

// A table of `count` such geometries for a fixture without a mesh; the
// fixture points CV_geom at its own cells' geometries.
class CMaterialGeometries {
 public:
  explicit CMaterialGeometries(int32_t count) {
    if (alloc_geometries(count, 0) == 1) give_geometries_materials();
  }
  ~CMaterialGeometries() { free_geometries_table(); }
  CMaterialGeometries(const CMaterialGeometries&) = delete;
  CMaterialGeometries& operator=(const CMaterialGeometries&) = delete;
};

}  // namespace testsupport
