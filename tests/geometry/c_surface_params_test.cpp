/*
 * Checks the helpers that adjust (u, v) surface parameters at a period, a pole or the end of a
 * range, and the symmetry axis test of a 2D project. The surface tests start from the same
 * sphere-like face record and hand small arrays to the helpers, which rewrite them in place. The
 * fold test first edits its record, because a periodic u would hide the effect it looks for.
 */
#include "common/geometry/c_surface_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/geom_mesh_state.h"
#include "hostapi/IQVSurface.h"

namespace {

// A face record with u periodic over [0, 2 pi], v over [-pi/2, pi/2] with
// poles at both v sides, like a sphere.
SFaceInfo sphere_face() {
  SFaceInfo f;
  std::memset(&f, 0, sizeof f);
  SSurfaceData d{};
  d.values[0] = 0;
  d.values[1] = 2 * M_PI;
  d.values[2] = -M_PI / 2;
  d.values[3] = M_PI / 2;
  // The codes go into d.values, so they must be set before the copy into f.surfaceData below.
  SetSurfaceCode(d, 4, 2, QV_SIDE_DEGENERATE);
  SetSurfaceCode(d, 4, 3, QV_SIDE_DEGENERATE);
  SetSurfaceCode(d, 6, 0, QV_DIRECTION_PERIODIC);
  SetSurfaceCode(d, 10, 0, 1);
  std::memcpy(f.surfaceData, d.values, sizeof f.surfaceData);
  f.uvRange[0] = 0;
  f.uvRange[1] = 2 * M_PI;
  f.uvRange[2] = -M_PI / 2;
  f.uvRange[3] = M_PI / 2;
  f.surfaceType = QV_SURFACE_SPHERE;
  return f;
}

TEST(CSurfaceParams, SeamTrianglesAreUnwrapped) {
  const SFaceInfo f = sphere_face();
  EXPECT_TRUE(IsPeriodicU(f));
  EXPECT_FALSE(IsPeriodicV(f));
  // u spans 6.1 here, more than half the period, so the low 0.1 is raised by 2 pi to about 6.383,
  // next to 6.2 and 6.1.
  double across[3][2] = {{0.1, 0.2}, {6.2, 0.2}, {6.1, 0.3}};
  UnwrapTriangle(f, across);
  EXPECT_NEAR(across[0][0], 0.1 + 2 * M_PI, 1e-15);
  EXPECT_EQ(across[1][0], 6.2);
  double small[3][2] = {{1.0, 0.2}, {2.0, 0.2}, {1.5, 0.3}};
  UnwrapTriangle(f, small);
  EXPECT_EQ(small[0][0], 1.0);
  double segment[2][2] = {{0.1, 0}, {6.2, 0}};
  UnwrapSegment(f, segment);
  EXPECT_NEAR(segment[0][0], 0.1 + 2 * M_PI, 1e-15);
}

TEST(CSurfaceParams, PolePointTakesTheMeanOfTheOthers) {
  const SFaceInfo f = sphere_face();
  // Vertex 0 lies on the pole, where u has no meaning: its 0.7 is replaced by (1.0 + 2.0) / 2 =
  // 1.5.
  double tri[3][2] = {{0.7, M_PI / 2}, {1.0, 1.2}, {2.0, 1.3}};
  UnwrapTriangle(f, tri);
  EXPECT_DOUBLE_EQ(tri[0][0], 1.5);
}

TEST(CSurfaceParams, ParameterBox) {
  const SFaceInfo f = sphere_face();
  struct Case {
    const char* id;
    double uv[2];
    bool inside;
    double wrappedU;
  } cases[] = {
      {"inside", {1, 0}, true, 1},
      {"periodic far outside", {1 + 6 * M_PI, 0}, true, 1},
      {"periodic below", {1 - 4 * M_PI, 0}, true, 1},
      {"v just outside within 1e-10 of the range", {1, M_PI / 2 + 1e-11}, true, 1},
      {"v outside", {1, M_PI / 2 + 1e-6}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double uv[2] = {c.uv[0], c.uv[1]};
    EXPECT_EQ(IsInParameterBox(f, uv, 1), c.inside);
    EXPECT_NEAR(uv[0], c.wrappedU, 1e-12);
    // With 0 as the last argument the point is only tested, and u keeps its unwrapped value.
    double kept[2] = {c.uv[0], c.uv[1]};
    IsInParameterBox(f, kept, 0);
    EXPECT_EQ(kept[0], c.uv[0]);
  }
}

TEST(CSurfaceParams, SphereFoldsOverThePole) {
  SFaceInfo f = sphere_face();
  // Make u non-periodic to see the fold of v.
  SSurfaceData d;
  std::memcpy(d.values, f.surfaceData, sizeof f.surfaceData);
  SetSurfaceCode(d, 6, 0, 0);
  std::memcpy(f.surfaceData, d.values, sizeof f.surfaceData);
  // v = 2.0 is past pi / 2 (about 1.571) and folds back to pi - 2.0, about 1.142.
  double uv[2] = {7.0, 2.0};  // v beyond the north pole, u outside its range
  FoldSphereParameters(f, uv);
  EXPECT_NEAR(uv[1], M_PI - 2.0, 1e-15);
  double inRange[2] = {1.0, 2.0};  // u in range: nothing written
  FoldSphereParameters(f, inRange);
  EXPECT_EQ(inRange[1], 2.0);
}

TEST(CSurfaceParams, SymmetryAxisOfA2DProject) {
  geomtest::MeshState mesh;
  EXPECT_FALSE(is_symmetry_axis(2));
  // Setting 3 pairs with the zero-based axis 2. Index 3 is past the last axis and gives false.
  symmetry_2d_setting = 3;
  EXPECT_TRUE(is_symmetry_axis(2));
  EXPECT_FALSE(is_symmetry_axis(0));
  EXPECT_FALSE(is_symmetry_axis(3));
}

}  // namespace
