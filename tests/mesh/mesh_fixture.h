// Small synthetic meshes for the mesh tests: a base grid with chosen
// planes, optional refinement, and a log captured from the mesh core.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/mem_owners.h"

namespace meshtest {

inline std::string& captured_log() {
  static std::string log;
  return log;
}

inline void capture(const char* text) { captured_log() += text; }

// Starts every test from an empty mesh with the log captured.
class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_reset();
    captured_log().clear();
    mesh_set_log_sink(capture);
  }
  void TearDown() override {
    mesh_reset();
    mesh_set_log_sink(nullptr);
  }

  // A base grid of n[0] x n[1] x n[2] bricks with planes at i*spacing[a]
  // and the coordinate stack at `level`, one geometry.
  static void build_grid(int nx, int ny, int nz, int level = 0, double sx = 1.0, double sy = 1.0,
                         double sz = 1.0) {
    nBase[0] = nx;
    nBase[1] = ny;
    nBase[2] = nz;
    MaxLevel = level;
    ASSERT_EQ(alloc_base_mesh(), 1);
    const double s[3] = {sx, sy, sz};
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i <= nBase[a]; ++i) BasePlanes[a][i] = i * s[a];
    ASSERT_EQ(alloc_geometries(1, mem__3d_sw_mgeo__Geometries_pGeom), 1);
    xsl.level = level;
    ASSERT_EQ(xsl.BuildLines(), 1);
    xsl_activate_geometry(0);
  }

  static std::string log() { return captured_log(); }
};

}  // namespace meshtest
