// The two large bodies of the axis-ray benchmark, loaded as geometry 0 of
// the solver's geometry set the way the geometry loader does it: hash sizing
// from a 20 x 20 x 20 base mesh, hash, connectivity. The tests cast the same
// rays through them, so a fast but wrong hash shows up in CI, not only in a
// benchmark checksum.
#pragma once

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_log.h"
#include "common/geometry/geom_mesh_link.h"
#include "common/mesh/3d_mesh.h"
#include "geom_fixtures.h"

namespace geomtest {

// 0: icosphere of 81,920 triangles; 1: box split 91 x 91 per side.
inline std::vector<double> bench_body(int which) {
  if (which == 0) {
    const double centre[3] = {0.1, -0.2, 0.3};
    return icosphere(centre, 1.0, 6);
  }
  const double lo[3] = {-1, -0.8, -1.2}, hi[3] = {1.1, 0.9, 1.0};
  return tessellated_box(lo, hi, 91);
}

// Makes the triangles geometry 0 of the set, on one planar face, hashed
// and connected over the base mesh that exists. The caller frees the set
// (GeometrySet.Free).
inline void load_bench_triangles(const std::vector<double>& tris) {
  Geometries.current = 0;
  GeometrySet.Alloc(1);
  CGeometryTriangles& g = GeometrySet.items[0];
  const int32_t n = int32_t(tris.size() / 9);
  g.m_Triangles.Alloc(int32_t(tris.size()), mem__c_geometry_triangles__m_Triangles);
  std::copy(tris.begin(), tris.end(), g.m_Triangles.data);
  g.m_FaceIndex.Alloc(n, mem__c_geometry_triangles__m_FaceIndex);
  g.m_FaceIndex.Zero();
  g.m_FaceInfo.Alloc(1, mem__c_geometry_triangles__m_FaceInfo);
  g.m_FaceInfo.Zero();
  g.m_FaceInfo[0].surfaceType = QV_SURFACE_PLANE;
  g.m_nFaces = 1;
  g.m_puvTri = static_cast<double***>(m_calloc(uint32_t(n), sizeof(double**), mem__c_geometry_triangles__m_puvTri));
  g.PrepareTriangles(g.m_Triangles, g.m_TriangleHash, g.m_Adjacency, 0);
  g.m_bReady = 1;
}

// Makes the body geometry 0 of the set over a 20 x 20 x 20 base grid
// around the bodies.
inline void load_bench_body(int which) {
  static std::vector<double> planes(21);
  for (int i = 0; i <= 20; ++i) planes[i] = -2.0 + 0.2 * i;
  for (int k = 0; k < 3; ++k) {
    nBase[k] = 20;
    BasePlanes[k] = planes.data();
  }
  load_bench_triangles(bench_body(which));
}

// The benchmark's batch of ray points: fixed random points of the hashed
// box; ray i runs along axis i % 3.
inline std::vector<std::array<double, 3>> bench_ray_points(const CHashTable& hash, int count) {
  std::mt19937 random(20261214);
  std::vector<std::array<double, 3>> points(static_cast<size_t>(count));
  for (auto& p : points)
    for (int k = 0; k < 3; ++k)
      p[k] = std::uniform_real_distribution<double>(hash.box[k][0], hash.box[k][1])(random);
  return points;
}

}  // namespace geomtest
