/*
 * Turns plain corner arrays into wall store records, fills the store and empties it again.
 */
#include "model_walls.h"

#include <algorithm>

#include "wall_store.h"

namespace evaltest {

void put_model_walls(const std::vector<std::array<float, 9>>& triangles) {
  // Only the corners are copied in; the class keeps its initial 0.
  std::vector<STestTriangle> list(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) std::copy(triangles[i].begin(), triangles[i].end(), list[i].corners);
  fill_wall_store(list);
}

void free_model_walls() { BLData.Free(); }

}  // namespace evaltest
