// The solver's numbering of its cells: the fluid cells of every leaf brick,
// brick after brick in octree order, become pFCV (a cell's id is its
// position there); the solid cells that conduct heat become pSCV the same
// way. The order depends only on the octree, so every per-cell
// array, matrix row and multigrid level built after a mesh change sees the
// cells in the same order on every run.
//
// The base bricks are visited in Z order over the smallest power-of-two
// cube that holds the base grid (children c = x + 2y + 4z, x fastest);
// inside a base brick the leaves are reached depth first, children in
// array order. Called by the preparation and the main loop after every
// mesh change.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"

// Numbering modes of the walk.
inline constexpr int NUMBER_FLUID = 0;
inline constexpr int NUMBER_SOLID = -1;

// The state of one numbering walk.
struct SNumberingWalk {
  int32_t last = -1;     // the last number given; -1 before the walk
  int32_t limit = 0;     // entries of the table being filled
  CV** table = nullptr;  // pFCV or pSCV
};

// Frees and remakes pFCV with nFCV entries and numbers the fluid cells
// (skipped in solid-only runs), pFCV becoming the cell table by number
// (CellTable); logs the count. 1, or 0 when the table cannot be had or the
// walk fails.
int numerate_fluid_cvs();

// Solid cells left out of pSCV because no face of theirs passes heat
// (their id is -1).
extern int32_t nSCV_excluded;

// Frees and remakes pSCV with nSCV entries and numbers the conducting solid
// cells; nSCV becomes their count, so that no entry of the table is empty.
// 1, or 0 when the table cannot be had or the walk fails.
int numerate_solid_cvs();

// 1 when heat passes the w-face: its resistance is at most 1e20 and both
// sides conduct across it (area times conductivity at least 1e-40, or
// 1e-16 for a directional material, whose solid-solid face must also have
// a nonzero projection).
int solid_wface_conducts(const FACE_W* face);
// Whether heat passes any face of the solid cell: an a-face or a w-face
// between two cells. A cell through none is left out of the numbering.
bool solid_cv_conducts(const CV* cv);
// solid_wface_conducts for a face of type b between two valid cells, else 0.
int solid_wface_link(const FACE_W* face);
// 1 when heat passes the a-face: area times its conductivity along the
// axis at least the threshold above; 0 for a face with one side only.
int solid_aface_conducts(const FACE_A* face);

// Walks the base grid in octree order numbering every leaf in `mode`;
// 1, or 0 when set_nCell_mg fails.
int numerate_base_grid(int mode);

// Numbers the leaves under `brick` in depth-first child order; `depth`
// counts the levels descended (restored on return). 1, or 0 for an
// invalid mode or more cells than the table holds.
int set_nCell_mg(BRICK* brick, SNumberingWalk* walk, int mode, int* depth);

// Calls visit(brick, m) for every base brick in Z order, m being its index
// in the Z order of the power-of-two cube (cells outside the grid count
// but are not visited). Subtrees wholly outside the grid are skipped.
template <class Visit>
void walk_base_grid_octree(Visit&& visit) {
  int32_t side = 1;
  while (side < nBase[0] || side < nBase[1] || side < nBase[2]) side *= 2;
  struct Walker {
    Visit& visit;
    void Node(int32_t x, int32_t y, int32_t z, int32_t size, uint64_t first) {
      if (x >= nBase[0] || y >= nBase[1] || z >= nBase[2]) return;
      if (size == 1) {
        visit(base_brick(x, y, z), first);
        return;
      }
      const int32_t half = size / 2;
      const uint64_t cells = uint64_t(half) * half * half;
      for (int c = 0; c < 8; ++c)
        Node(x + half * (c & 1), y + half * (c >> 1 & 1), z + half * (c >> 2), half, first + c * cells);
    }
  } walker{visit};
  walker.Node(0, 0, 0, side, 0);
}
