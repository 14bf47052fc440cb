// What the geometry tools read of the mesh: the computational domain box,
// the base cell counts, the mesh coordinate lines per axis, the x-stack
// format version and the project's plane setting. The mesh core fills this
// record when it reads or builds the mesh header; the geometry tools only
// read it. Tests set it directly.
#pragma once

#include <cstdint>

struct SGeomMeshLink {
  double domain[6] = {0, 0, 0, 0, 0, 0};  // {xmin, xmax, ymin, ymax, zmin, zmax}
  int32_t baseCells[3] = {1, 1, 1};       // nx, ny, nz of the base mesh
  const double* lines[3] = {nullptr, nullptr, nullptr};  // coordinate lines per axis
  int32_t lineCount[3] = {0, 0, 0};       // entries of each lines array
  int32_t xstackVersion = 1;              // 1 or 2 (2 keeps triangle and (u, v) per crossing)
  int32_t planeSetting = 0;               // 0: 3D; 1..3: 2D with x, y or z normal to the plane
  int32_t runFlag = 0;                    // the project's run flag: when set nothing is hashed
};

SGeomMeshLink& geom_mesh_link();
void geom_mesh_link_reset();
