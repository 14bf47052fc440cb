// Lays out a box fixture: the box mesh of n cells of `size` per axis with the
// domain bounds and periodicity the solver reads; the cell pairs of each axis become
// the a-faces of a face set (x first, then y, then z), and every cell gets
// its a-face list grouped by side and its w-face list. Cells are indexed by
// their `number`.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "support/box_mesh.h"

namespace coretest {

using SCellPairs = std::vector<std::pair<CV*, CV*>>;  // low cell, high cell

// The box mesh from the origin with `geometries` slots; false when the
// mesh core refuses it.
inline bool build_box_domain(const int32_t n[3], const double size[3], const int32_t periodic[3],
                             int32_t geometries = 1) {
  testsupport::SBoxMeshSetup mesh;
  mesh.geometries = geometries;
  for (int a = 0; a < 3; ++a) {
    mesh.n[a] = n[a];
    mesh.box[2 * a] = 0.0;
    mesh.box[2 * a + 1] = n[a] * size[a];
  }
  if (!testsupport::build_box_mesh(mesh)) return false;
  for (int a = 0; a < 3; ++a) {
    Periodic[a] = periodic[a];
    a_arr[2 * a] = mesh.box[2 * a];
    a_arr[2 * a + 1] = mesh.box[2 * a + 1];
  }
  return true;
}

// fn(i, j, k, brick) for every base brick, i fastest.
template <class Fn>
void for_each_base_brick(Fn fn) {
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) fn(i, j, k, base_brick(i, j, k));
}

inline void make_aface_set(SFaceASet* set, const SCellPairs pairs[3], const std::vector<CV*>& cells) {
  const size_t total = pairs[0].size() + pairs[1].size() + pairs[2].size();
  if (total > 0)
    set->faces = static_cast<FACE_A*>(m_calloc(static_cast<uint32_t>(total), sizeof(FACE_A), mem__3d_brick__brick_cv));
  set->count = static_cast<int32_t>(total);
  // Cells of one medium may carry numbers beyond their own count.
  size_t span = 0;
  for (const CV* cv : cells) span = std::max(span, static_cast<size_t>(cv->number) + 1);
  std::vector<std::vector<FACE_A*>> by_side(span * 6);
  int32_t f = 0;
  for (int a = 0; a < 3; ++a) {
    set->start[a] = f;
    for (auto [low, high] : pairs[a]) {
      FACE_A* face = &set->faces[f++];
      face->cv0 = low;
      face->cv1 = high;
      by_side[low->number * 6 + 2 * a + 1].push_back(face);
      by_side[high->number * 6 + 2 * a].push_back(face);
    }
  }
  for (CV* cv : cells) {
    std::vector<FACE_A*> list;
    for (int s = 0; s < 6; ++s) {
      cv->side_start[s] = static_cast<uint8_t>(list.size());
      for (FACE_A* face : by_side[cv->number * 6 + s]) list.push_back(face);
    }
    cv->side_start[6] = static_cast<uint8_t>(list.size());
    cv->fa = static_cast<FACE_A**>(m_calloc(static_cast<uint32_t>(list.size()) + 1, sizeof(FACE_A*), mem__3d_brick__brick_cv));
    std::copy(list.begin(), list.end(), cv->fa);
  }
}

// Gives every cell its w-faces: of_cell[number] in the order listed. As
// the mesh loader lays them out, a cell without w-faces has no list.
inline void attach_wface_lists(const std::vector<CV*>& cells, const std::vector<std::vector<FACE_W*>>& of_cell) {
  for (CV* cv : cells) {
    const auto& list = of_cell[cv->number];
    cv->n_fw = static_cast<uint8_t>(list.size());
    cv->fw = nullptr;
    if (list.empty()) continue;
    cv->fw = static_cast<FACE_W**>(m_calloc(static_cast<uint32_t>(list.size()), sizeof(FACE_W*), mem__3d_brick__FACE_W_cv_fw));
    std::copy(list.begin(), list.end(), cv->fw);
  }
}

}  // namespace coretest
