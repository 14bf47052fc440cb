// The bodies of the geometry benchmarks and their loading as geometry 0 of
// the solver's geometry set, as the geometry loader does it: hash sizing
// from the triangle counts on the current base mesh, hash, connectivity.
#pragma once

#include <algorithm>
#include <vector>

#include "../tests/geometry/geom_fixtures.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/3d_mesh.h"

namespace benchbodies {

// 0: icosphere of radius 1 about (0.1, -0.2, 0.3), 81,920 triangles;
// 1: box split 91 x 91 per side, 99,372 triangles.
inline std::vector<double> body(int which) {
  if (which == 0) {
    const double centre[3] = {0.1, -0.2, 0.3};
    return geomtest::icosphere(centre, 1.0, 6);
  }
  const double lo[3] = {-1, -0.8, -1.2}, hi[3] = {1.1, 0.9, 1.0};
  return geomtest::tessellated_box(lo, hi, 91);
}

// Geometry 0 of the set: the triangles on one planar face, hashed and
// connected over the base mesh that exists.
inline void load_geometry_record(const std::vector<double>& tris) {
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

}  // namespace benchbodies
