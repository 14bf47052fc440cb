// The face records that touch a brick, found through the triangles of the
// crossings on its edges, and whether those crossings lie on one face.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_kernels.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/sparse_x_stack.h"
#include "support/box_mesh.h"

namespace {

class BrickTriangles : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_format_ = xs_format;
    xs_format = 2;
    ASSERT_TRUE(testsupport::build_box_mesh({}));
    ASSERT_EQ(GeometrySet.Alloc(1), 1);
    CGeometryTriangles& item = GeometrySet.items[0];
    // Triangle t belongs to face t % 300.
    ASSERT_TRUE(item.m_Triangles.Alloc(9 * kTriangles, mem__c_geometry_triangles__m_Triangles));
    ASSERT_TRUE(item.m_FaceIndex.Alloc(kTriangles, mem__c_geometry_triangles__m_FaceIndex));
    ASSERT_TRUE(item.m_FaceInfo.Alloc(300, mem__c_geometry_triangles__m_FaceInfo));
    std::memset(item.m_FaceInfo.data, 0, 300 * sizeof(SFaceInfo));  // records without host surfaces
    for (int32_t t = 0; t < kTriangles; ++t) item.m_FaceIndex.data[t] = t % 300;
    item.m_bReady = 1;
  }
  void TearDown() override {
    GeometrySet.Free();
    testsupport::free_box_mesh();
    xs_format = saved_format_;
  }

  // A ray on edge 4 (x from corner 0) whose crossings name the triangles.
  static void edge_ray(const std::vector<int32_t>& triangles) {
    std::vector<double> x;
    for (size_t i = 0; i < triangles.size(); ++i) x.push_back(0.5 * (i + 1) / (triangles.size() + 1));
    const int32_t idx[3] = {0, 0, 0};
    testsupport::set_ray(0, 0, idx, x);
    xs* ray = xsl_find_line(idx, 0);
    ASSERT_TRUE(m_alloc_array_4a(static_cast<uint32_t>(triangles.size()), &ray->tind, mem__3d_ray__xs));
    for (size_t i = 0; i < triangles.size(); ++i) ray->tind[i] = triangles[i];
  }

  static constexpr int32_t kTriangles = 1000;
  int32_t saved_format_ = 0;
};

TEST_F(BrickTriangles, DistinctFacesInOrderAndBadIndicesPassedOver) {
  edge_ray({5, -1, 305, 7, 999999, 5, -7});
  int32_t faces[200], count = -1;
  get_brick_triangles(testsupport::box_brick(0, 0, 0), faces, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(faces[0], 5);
  EXPECT_EQ(faces[1], 7);
}

TEST_F(BrickTriangles, StopsAt200Faces) {
  std::vector<int32_t> triangles;
  for (int32_t t = 0; t < 250; ++t) triangles.push_back(t);
  edge_ray(triangles);
  int32_t faces[200], count = -1;
  get_brick_triangles(testsupport::box_brick(0, 0, 0), faces, &count);
  EXPECT_EQ(count, 200);
  EXPECT_EQ(faces[199], 199);
}

TEST_F(BrickTriangles, NoSurfaceDataNoFaces) {
  GeometrySet.items[0].m_bReady = 0;
  edge_ray({1, 2});
  int32_t faces[200], count = -1;
  get_brick_triangles(testsupport::box_brick(0, 0, 0), faces, &count);
  EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

// A cut brick is single-faced when every crossing on its edges lies on one
// model face (triangle t belongs to face t % 300); a crossing whose face is
// unknown counts as another face; an uncut brick is never single-faced.
TEST_F(BrickTriangles, SingleFaceWhenEveryEdgeCrossingLiesOnOneFace) {
  struct Case {
    const char* id;
    int8_t state;
    std::vector<int32_t> triangles;
    int32_t expected;
  } cases[] = {
      {"one face through two triangles", BRICK_PARTIAL, {5, 305}, 1},
      {"two faces", BRICK_PARTIAL, {5, 7}, 0},
      {"a crossing without its triangle", BRICK_PARTIAL, {5, -1}, 0},
      {"a bad brick of one face", 2, {8, 8}, 1},
      {"a fluid brick", BRICK_FLUID, {5, 305}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    BRICK* brick = testsupport::box_brick(0, 0, 0);
    brick->state = c.state;
    edge_ray(c.triangles);
    EXPECT_EQ(brick_single_face(brick), c.expected);
  }
}

}  // namespace
