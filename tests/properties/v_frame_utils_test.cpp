// Frame and orientation utilities.
#include <gtest/gtest.h>

#include "common/mesh/3d_mesh.h"
#include "common/properties/v_frame_utils.h"

namespace {

TEST(VFrameUtils, BasisOfTheXAxis) {
  const double n[3] = {1, 0, 0};
  // t1 starts with fives, so the zeros checked below must have been written by the call. The basis
  // is right-handed: t2 = n x t1 = (0, 0, 1).
  double t1[3] = {5, 5, 5}, t2[3];
  make_orthonormal_basis(n, t1, t2, 1);
  EXPECT_EQ(t1[0], 0);
  EXPECT_EQ(t1[1], 1);
  EXPECT_EQ(t1[2], 0);
  EXPECT_EQ(t2[2], 1);
}

TEST(VFrameUtils, TensorRotationByAQuarterTurn) {
  // A quarter turn about z swaps the x and y entries of a diagonal tensor, 2 and 3, and leaves the
  // z entry 4.
  const double a[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const double b[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
  double out[9];
  tensor_rotate(a, b, out);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[4], 2);
  EXPECT_EQ(out[8], 4);
}

// Indices outside the table, negative ones included, take the default.
TEST(VFrameUtils, GeometrySignOutsideTheTableTakesTheDefault) {
  mesh_reset();
  ASSERT_EQ(alloc_geometries(2, 0), 1);
  Geometries.pGeom[0].type = 0;
  Geometries.pGeom[1].type = 1;
  EXPECT_EQ(get_geometry_sign(0), 1);
  EXPECT_EQ(get_geometry_sign(1), -1);
  // Only indices 0 and 1 exist; 2 and -1 fall to default_type, which gives -1 until it is set to 0
  // below.
  EXPECT_EQ(get_geometry_sign(2), -1);
  EXPECT_EQ(get_geometry_sign(-1), -1);
  Geometries.default_type = 0;
  EXPECT_EQ(get_geometry_sign(-7), 1);
  mesh_reset();
}

}  // namespace
