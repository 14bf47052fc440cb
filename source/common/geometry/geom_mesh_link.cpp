// The mesh data the geometry tools read; see geom_mesh_link.h.
#include "common/geometry/geom_mesh_link.h"

namespace {
SGeomMeshLink mesh_link;  // filled by the mesh core
}  // namespace

SGeomMeshLink& geom_mesh_link() { return mesh_link; }
void geom_mesh_link_reset() { mesh_link = SGeomMeshLink(); }
