// The iterator over the leaf bricks of the mesh: base bricks inside a box
// with i fastest, then j, then k, each descended depth-first over its
// children in octant order (x + 2y + 4z). When the cell table exists the
// iterator walks it in cell-number order instead, which is the same order
// for a numbered mesh. The calculation-control object is polled before
// every step.
#pragma once

#include <cstdint>

struct BRICK;

class CBrickIterator {
 public:
  CBrickIterator() = default;

  // The box of base indices, inclusive: i_min, i_max, j_min, j_max, k_min, k_max.
  void SetBox(const int32_t box[6]);
  void InitWholeMesh();
  void Restart();
  // The next base brick of the box, or null at the end.
  BRICK* NextBaseBrick();
  // The next leaf, or null at the end.
  BRICK* NextLeaf();

 private:
  bool use_cells() const;

  int32_t m_box[6] = {0, -1, 0, -1, 0, -1};
  int32_t m_ijk[3] = {0, 0, 0};
  bool m_started = false;
  int32_t m_next_cell = 0;
  // The path from the current base brick down to the current leaf.
  BRICK* m_stack[8] = {};
  int m_child[8] = {};
  int m_depth = -1;
};
