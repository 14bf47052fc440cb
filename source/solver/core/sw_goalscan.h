// The surface-feature scan and the goal surfaces that are no model faces
// ("virtual faces"): their triangles walked through the mesh, giving per
// brick the area vector and centre of the surface inside it.
#pragma once

#include <cstdint>
#include <vector>

// One brick's piece of a virtual goal face; a list closes with brick -1.
struct SVFaceBrickInfo {
  int32_t brick;      // cell number of the leaf brick
  double area[3];     // sum of piece area x unit normal of its triangle, m^2
  double centre[3];   // centre of the pieces, weighted by their areas
};

// Walks the triangles (nine doubles each), from the last to the first,
// through the mesh and collects the pieces per brick, in brick order, closed
// by an entry with brick -1. Pieces below 2^-52 m^2 are left out. 0 when
// the per-brick records cannot be allocated (nothing collected), else 1.
int collect_virtual_face_bricks(const std::vector<double>& triangles, std::vector<SVFaceBrickInfo>* bricks);
