// Meshes cut by one plane, for the conversion tests: each leaf becomes
// fluid, solid (geometry 0) or cut by the solid with exact side fractions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"

namespace meshtest {

struct Plane {
  double n[3];
  double c;  // solid where n . x < c
  double side_of(const double p[3]) const { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - c; }
};

// Area of the part of a polygon (2-D points in the side's plane, 3-D
// positions alongside) on the solid side of the plane.
inline double clipped_area(const std::vector<std::array<double, 3>>& square, const Plane& pl, int axis) {
  std::vector<std::array<double, 3>> out;
  for (size_t i = 0; i < square.size(); ++i) {
    const auto& a = square[i];
    const auto& b = square[(i + 1) % square.size()];
    const double da = pl.side_of(a.data()), db = pl.side_of(b.data());
    if (da < 0) out.push_back(a);
    if ((da < 0) != (db < 0)) {
      const double t = da / (da - db);
      out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
    }
  }
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  double area = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& a = out[i];
    const auto& b = out[(i + 1) % out.size()];
    area += a[u] * b[v] - b[u] * a[v];
  }
  return std::fabs(area) / 2.0;
}

// Cuts one leaf by the plane: fluid, solid or one cut item of the solid.
inline void cut_leaf(BRICK* b, const Plane& pl) {
  double box[6];
  b->get_bounds(box);
  int below = 0;
  for (int c = 0; c < 8; ++c) {
    const double p[3] = {box[c & 1], box[2 + ((c >> 1) & 1)], box[4 + ((c >> 2) & 1)]};
    below += pl.side_of(p) < 0 ? 1 : 0;
  }
  b->free_md();
  if (below == 0 || below == 8) {
    b->state = below == 8 ? BRICK_SOLID : BRICK_FLUID;
    b->mb.set_index(below == 8 ? 0 : 1);
    return;
  }
  MFW item{};
  for (int s = 0; s < 6; ++s) {
    const int a = s / 2, u = (a + 1) % 3, v = (a + 2) % 3;
    std::vector<std::array<double, 3>> sq(4);
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      sq[k][a] = box[s];
      sq[k][u] = box[2 * u + order[k][0]];
      sq[k][v] = box[2 * v + order[k][1]];
    }
    const double full = (box[2 * u + 1] - box[2 * u]) * (box[2 * v + 1] - box[2 * v]);
    item.side[s] = clipped_area(sq, pl, a) / full;
  }
  for (int a = 0; a < 3; ++a) item.normal[a] = pl.n[a];
  // edges: the open part and which end is solid (1 none, 2 low, 3 high, 4 both)
  for (int e = 0; e < 12; ++e) {
    const int c0 = kEdgeCorners[e][0], c1 = kEdgeCorners[e][1];
    const double p0[3] = {box[c0 & 1], box[2 + ((c0 >> 1) & 1)], box[4 + ((c0 >> 2) & 1)]};
    const double p1[3] = {box[c1 & 1], box[2 + ((c1 >> 1) & 1)], box[4 + ((c1 >> 2) & 1)]};
    const double d0 = pl.side_of(p0), d1 = pl.side_of(p1);
    const bool s0 = d0 < 0, s1 = d1 < 0;
    item.edge_state[e] = static_cast<int8_t>(1 + (s0 ? 1 : 0) + (s1 ? 2 : 0));
    const double t = (s0 != s1) ? d0 / (d0 - d1) : 0.0;
    item.edge[e] = s0 && s1 ? 0.0 : (!s0 && !s1 ? 1.0 : (s0 ? 1.0 - t : t));
  }
  ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 0), 1);
  b->md->gi = 1;
  b->state = BRICK_PARTIAL;
}

inline int cut_all(BRICK* b, void* arg) {
  cut_leaf(b, *static_cast<const Plane*>(arg));
  return 1;
}

// Cuts every leaf of the mesh by the plane (normalised here).
inline void cut_mesh_by_plane(Plane plane) {
  const double len = std::sqrt(plane.n[0] * plane.n[0] + plane.n[1] * plane.n[1] + plane.n[2] * plane.n[2]);
  for (double& x : plane.n) x /= len;
  plane.c /= len;
  scan_mesh(cut_all, &plane, SCAN_LEAVES);
}

}  // namespace meshtest
