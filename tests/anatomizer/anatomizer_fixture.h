// Small bricks cut by planes, for the anatomizer tests. Each geometry is a
// set of planes given by their triangles (two large triangles per plane,
// all on one planar face); the rays of every grid line of the coordinate
// stack carry the planes' crossings with their triangle indices, as the
// ray tools leave them (format 2). Along every line the stretch before the
// first crossing of a geometry lies in that geometry's region.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_main.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_kernels.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/properties/v_frame_utils.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace anatomtest {

// The plane n.x + d = 0.
struct SPlane {
  double n[3];
  double d;
};

inline std::string& captured_log() {
  static std::string log;
  return log;
}
inline void capture(const char* text) { captured_log() += text; }

class AnatomizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_reset();
    captured_log().clear();
    mesh_set_log_sink(capture);
  }
  void TearDown() override {
    anatomizer_free_instance();
    release_slots();
    GeometrySet.Free();
    mesh_reset();
    mesh_set_log_sink(nullptr);
  }

  // Every brick's structure, refined parents' included: a brick split after
  // it was anatomized keeps its structure for the cv matcher.
  static void release_slots() {
    if (BaseBricks == nullptr) return;
    scan_mesh(
        [](BRICK* b, void*) {
          brickstruct_release_slot(&b->mb, -2);
          return 1;
        },
        nullptr, SCAN_ALL);
  }

  // A base grid with the given planes per axis, `geometries` geometries,
  // and the coordinate stack (with its rays) at `level`.
  static void build_grid(const std::vector<double> planes[3], int geometries, int level = 0) {
    for (int a = 0; a < 3; ++a) nBase[a] = static_cast<int32_t>(planes[a].size()) - 1;
    MaxLevel = level;
    ASSERT_EQ(alloc_base_mesh(), 1);
    for (int a = 0; a < 3; ++a)
      for (size_t i = 0; i < planes[a].size(); ++i) BasePlanes[a][i] = planes[a][i];
    ASSERT_EQ(alloc_geometries(geometries, mem__sparse_x_stack__Geometries_pGeom), 1);
    xsl.level = level;
    ASSERT_EQ(xsl.BuildLines(), 1);
    xs_format = 2;
    ASSERT_EQ(GeometrySet.Alloc(geometries), 1);
    calc_brick_positions();
  }

  // Geometry g's surface: the planes, and the rays of every grid line.
  static void set_geometry_planes(int32_t g, const std::vector<SPlane>& planes) {
    CGeometryTriangles& t = GeometrySet.items[g];
    const int32_t n = 2 * static_cast<int32_t>(planes.size());
    ASSERT_TRUE(t.m_Triangles.Alloc(9 * n, mem__c_geometry_triangles__m_Triangles));
    ASSERT_TRUE(t.m_FaceIndex.Alloc(n, mem__c_geometry_triangles__m_FaceIndex));
    ASSERT_TRUE(t.m_FaceInfo.Alloc(static_cast<int32_t>(planes.size()), mem__c_geometry_triangles__m_Triangles));
    for (size_t p = 0; p < planes.size(); ++p) {
      plane_triangles(planes[p], &t.m_Triangles[static_cast<int32_t>(18 * p)]);
      t.m_FaceIndex[static_cast<int32_t>(2 * p)] = t.m_FaceIndex[static_cast<int32_t>(2 * p + 1)] = static_cast<int32_t>(p);
      SFaceInfo& info = t.m_FaceInfo[static_cast<int32_t>(p)];
      info = SFaceInfo{};
      info.surfaceType = 4001;
    }
    xsl_activate_geometry(g);
    for (int a = 0; a < 3; ++a) add_rays(g, a);
    xsl_activate_geometry(0);
  }

  // Geometry g's surface: the box [lo, hi] (two triangles a face, each
  // face its own), and the rays.
  static void set_geometry_box(int32_t g, const double lo[3], const double hi[3]) {
    CGeometryTriangles& t = GeometrySet.items[g];
    ASSERT_TRUE(t.m_Triangles.Alloc(9 * 12, mem__c_geometry_triangles__m_Triangles));
    ASSERT_TRUE(t.m_FaceIndex.Alloc(12, mem__c_geometry_triangles__m_FaceIndex));
    ASSERT_TRUE(t.m_FaceInfo.Alloc(6, mem__c_geometry_triangles__m_Triangles));
    for (int f = 0; f < 6; ++f) {
      const int a = f / 2, b = (a + 1) % 3, c = (a + 2) % 3;
      const bool high = f % 2 == 1;
      // the corners of the face, counter-clockwise seen from outside
      double q[4][3];
      const double ub[4] = {lo[b], hi[b], hi[b], lo[b]}, uc[4] = {lo[c], lo[c], hi[c], hi[c]};
      for (int v = 0; v < 4; ++v) {
        const int k = high ? v : 3 - v;
        q[v][a] = high ? hi[a] : lo[a];
        q[v][b] = ub[k];
        q[v][c] = uc[k];
      }
      const int order[6] = {0, 1, 2, 0, 2, 3};
      for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 3; ++k) t.m_Triangles[18 * f + 3 * v + k] = q[order[v]][k];
      t.m_FaceIndex[2 * f] = t.m_FaceIndex[2 * f + 1] = f;
      t.m_FaceInfo[f] = SFaceInfo{};
      t.m_FaceInfo[f].surfaceType = 4001;
    }
    ASSERT_EQ(t.PrepareTriangles(t.m_Triangles, t.m_TriangleHash, t.m_Adjacency, 0), 1);
    xsl_activate_geometry(g);
    for (int a = 0; a < 3; ++a) add_rays(g, a);
    xsl_activate_geometry(0);
  }

  // Geometry g's surface: a sphere as a latitude-longitude triangulation
  // of one face, with its triangle adjacency, and the rays.
  static void set_geometry_sphere(int32_t g, const double centre[3], double radius, int nlat, int nlon) {
    std::vector<double> tris;
    auto vertex = [&](int i, int j, std::vector<double>& out) {
      const double th = M_PI * i / nlat, ph = 2 * M_PI * j / nlon;
      out.push_back(centre[0] + radius * std::sin(th) * std::cos(ph));
      out.push_back(centre[1] + radius * std::sin(th) * std::sin(ph));
      out.push_back(centre[2] + radius * std::cos(th));
    };
    for (int i = 0; i < nlat; ++i) {
      for (int j = 0; j < nlon; ++j) {
        if (i > 0) {
          vertex(i, j, tris);
          vertex(i + 1, j, tris);
          vertex(i, j + 1, tris);
        }
        if (i + 1 < nlat) {
          vertex(i, j + 1, tris);
          vertex(i + 1, j, tris);
          vertex(i + 1, j + 1, tris);
        }
      }
    }
    CGeometryTriangles& t = GeometrySet.items[g];
    const int32_t n = static_cast<int32_t>(tris.size() / 9);
    ASSERT_TRUE(t.m_Triangles.Alloc(9 * n, mem__c_geometry_triangles__m_Triangles));
    ASSERT_TRUE(t.m_FaceIndex.Alloc(n, mem__c_geometry_triangles__m_FaceIndex));
    ASSERT_TRUE(t.m_FaceInfo.Alloc(1, mem__c_geometry_triangles__m_Triangles));
    for (int32_t i = 0; i < 9 * n; ++i) t.m_Triangles[i] = tris[static_cast<size_t>(i)];
    for (int32_t i = 0; i < n; ++i) t.m_FaceIndex[i] = 0;
    t.m_FaceInfo[0] = SFaceInfo{};
    t.m_FaceInfo[0].surfaceType = 4004;
    ASSERT_EQ(t.PrepareTriangles(t.m_Triangles, t.m_TriangleHash, t.m_Adjacency, 0), 1);
    xsl_activate_geometry(g);
    for (int a = 0; a < 3; ++a) add_rays(g, a);
    xsl_activate_geometry(0);
  }

  static void plane_triangles(const SPlane& p, double* tri) {
    double t1[3] = {1, 0, 0}, t2[3];
    make_orthonormal_basis(p.n, t1, t2, 1);
    const double big = 100;
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = -p.d * p.n[k];
    const double sx[6] = {-1, 1, 1, -1, 1, -1}, sy[6] = {-1, -1, 1, -1, 1, 1};
    for (int v = 0; v < 6; ++v)
      for (int k = 0; k < 3; ++k) tri[3 * v + k] = c[k] + big * (sx[v] * t1[k] + sy[v] * t2[k]);
  }

  static void add_rays(int32_t g, int a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const CGeometryTriangles& t = GeometrySet.items[g];
    for (int32_t j = 0; j < xsl.n[b]; ++j) {
      for (int32_t k = 0; k < xsl.n[c]; ++k) {
        double p[3];
        p[a] = 0;
        p[b] = xsl.H[b][j];
        p[c] = xsl.H[c][k];
        std::vector<std::pair<double, int32_t>> hits;
        for (int32_t tri = 0; tri < t.TriangleCount(); ++tri) {
          double hit[3];
          if (axis_line_hits_triangle(p, a, &t.m_Triangles[9 * tri], hit)) hits.emplace_back(hit[a], tri);
        }
        std::sort(hits.begin(), hits.end());
        // A line through an edge shared by two triangles of a face hits both.
        std::vector<std::pair<double, int32_t>> kept;
        for (const auto& h : hits) {
          if (!kept.empty() && h.first - kept.back().first < 1e-12 &&
              t.m_FaceIndex[h.second] == t.m_FaceIndex[kept.back().second]) {
            continue;
          }
          kept.push_back(h);
        }
        hits.swap(kept);
        if (hits.empty()) continue;
        std::sort(hits.begin(), hits.end());
        xs* ray = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__sparse_x_stack__x_stacks));
        ray->n = static_cast<int32_t>(hits.size());
        ray->x = static_cast<double*>(m_calloc(static_cast<uint32_t>(ray->n), 8, mem__Unknown));
        ray->tind = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(ray->n), 4, mem__Unknown));
        ray->uv = static_cast<double*>(m_calloc(static_cast<uint32_t>(2 * ray->n), 8, mem__Unknown));
        for (int32_t i = 0; i < ray->n; ++i) {
          ray->x[i] = hits[static_cast<size_t>(i)].first;
          ray->tind[i] = hits[static_cast<size_t>(i)].second;
        }
        int32_t at[3];
        at[a] = 0;
        at[b] = j;
        at[c] = k;
        xsl_add_line(at, a, ray);
      }
    }
  }

  static std::string log() { return captured_log(); }
};

}  // namespace anatomtest
