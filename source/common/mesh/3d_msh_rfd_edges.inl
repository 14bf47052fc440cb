// The edge-crossing walk of a brick. See 3d_msh_rfd.h.
#pragma once

#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"

inline const xs* brick_edge_line(const BRICK* brick, int e) {
  const int a = kEdgeAxis[e], c0 = kEdgeCorners[e][0];
  const int32_t size = brick->extent();
  int32_t idx[3];
  for (int k = 0; k < 3; ++k) idx[k] = brick->position(k) + (k == a ? 0 : ((c0 >> k) & 1) * size);
  return xsl_find_line(idx, a);
}

template <class Visit>
void for_each_edge_crossing(const BRICK* brick, Visit visit) {
  double box[6];
  brick->get_bounds(box);
  for (int e = 0; e < 12; ++e) {
    const int a = kEdgeAxis[e], c0 = kEdgeCorners[e][0];
    double point[3];
    for (int k = 0; k < 3; ++k) point[k] = box[2 * k + ((c0 >> k) & 1)];
    const xs* line = brick_edge_line(brick, e);
    if (line == nullptr) continue;
    for (int32_t i = 0; i < line->n; ++i) {
      if (line->x[i] < box[2 * a] || line->x[i] > box[2 * a + 1]) continue;
      point[a] = line->x[i];
      visit(static_cast<const double*>(point), a, line, i);
    }
  }
}
