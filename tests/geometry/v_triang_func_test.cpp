/*
 * Checks the small geometry kernels on inputs whose results can be worked out by hand: linear
 * solving, barycentric rows, normals, segment crossings, grid lookup and polygon ordering. Most
 * cases pair a regular input with a degenerate one, and several check what happens to the output
 * when a kernel declines. The point-in-triangle test depends on rows computed beforehand for the
 * same axis, and the grid lookup on mesh lines set up first.
 */
#include "common/geometry/v_triang_func.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geom_mesh_state.h"

namespace {

TEST(VTriangFunc, GaussSolveSwapsRowsForAZeroPivot) {
  // [[0, 1], [1, 0]] | I, stored by columns.
  double a[8] = {0, 1, 1, 0, 1, 0, 0, 1};
  ASSERT_EQ(gauss_solve(a, 2, 2), 1);
  // The solution replaces the right-hand sides, which follow the n * n matrix values: from a[4]
  // for n = 2. The swap matrix is its own inverse, hence 0, 1, 1, 0.
  EXPECT_DOUBLE_EQ(a[4], 0.0);
  EXPECT_DOUBLE_EQ(a[5], 1.0);
  EXPECT_DOUBLE_EQ(a[6], 1.0);
  EXPECT_DOUBLE_EQ(a[7], 0.0);
}

TEST(VTriangFunc, GaussSolveRejectsASingularMatrix) {
  double a[6] = {0, 0, 1, 2, 5, 6};  // first column zero
  EXPECT_EQ(gauss_solve(a, 2, 1), 0);
  double none[1] = {0};
  // A system of size zero counts as solved.
  EXPECT_EQ(gauss_solve(none, 0, 1), 1);
}

TEST(VTriangFunc, GaussSolveMatchesAKnownSolution) {
  // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3 -> (2, 3, -1)
  double a[12] = {2, -3, -2, 1, -1, 1, -1, 2, 2, 8, -11, -3};
  // Storage is by columns, so the first three values are the factors of x, and the right-hand side
  // starts at a[9].
  ASSERT_EQ(gauss_solve(a, 3, 1), 1);
  EXPECT_NEAR(a[9], 2.0, 1e-12);
  EXPECT_NEAR(a[10], 3.0, 1e-12);
  EXPECT_NEAR(a[11], -1.0, 1e-12);
}

TEST(VTriangFunc, BarycentricRowsGiveTheVertexWeights) {
  const double t[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  double rows[9];
  ASSERT_EQ(calc_triangle_bary_coefs(t, 2, rows), 1);
  // Vertex k gets weight 1 at vertex k and 0 at the others.
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 3; ++v) {
      // With axis 2 dropped, a row gives the weight r0 * x + r1 * y + r2. Row 1 is (0.5, 0, 0) for
      // this triangle: 1 at vertex (2, 0) and 0 at the other two.
      const double w = rows[3 * k] * t[3 * v] + rows[3 * k + 1] * t[3 * v + 1] + rows[3 * k + 2];
      EXPECT_NEAR(w, k == v ? 1.0 : 0.0, 1e-15);
    }
  double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(calc_triangle_bary_coefs(t, 3, untouched), 0);
  EXPECT_EQ(untouched[0], 7);
  // Seen edge-on from x the triangle has no rows.
  EXPECT_EQ(calc_triangle_bary_coefs(t, 0, rows), 0);
}

TEST(VTriangFunc, PointInTriangleAdmitsTheEdges) {
  const double t[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  double rows[9];
  ASSERT_EQ(calc_triangle_bary_coefs(t, 2, rows), 1);
  // The first point's z of 9 makes no difference, because the rows for axis 2 use x and y only.
  struct Case {
    const char* id;
    double p[3];
    bool inside;
  } cases[] = {
      {"interior", {0.5, 0.5, 9}, true},     {"on edge", {1.0, 0.0, 0}, true},
      {"on vertex", {2.0, 0.0, 0}, true},    {"on hypotenuse", {1.0, 1.0, 0}, true},
      {"outside", {1.5, 1.5, 0}, false},     {"below", {0.5, -1e-3, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_point_in_triangle(c.p, rows, 2), c.inside);
  }
}

TEST(VTriangFunc, NormalOfCollinearPointsIsNull) {
  const double line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  double n[3] = {5, 5, 5};
  // Without a normal the result is null and the output keeps its old values.
  EXPECT_EQ(calc_triangle_normal(line, n), nullptr);
  EXPECT_EQ(n[0], 5);
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  ASSERT_EQ(calc_triangle_normal(t, n), n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
}

TEST(VTriangFunc, SegmentBoxSideCrossing) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double p0[3] = {-1, 0.5, 0.5}, p1[3] = {2, 0.5, 0.5};
  double q[3];
  EXPECT_TRUE(segment_box_side_crossing(box, 0, 1, p0, p1, q));
  EXPECT_DOUBLE_EQ(q[0], 1.0);
  // On the face's border: not strictly inside, but the point is written.
  const double e0[3] = {-1, 1.0, 0.5}, e1[3] = {2, 1.0, 0.5};
  q[1] = -9;
  EXPECT_FALSE(segment_box_side_crossing(box, 0, 0, e0, e1, q));
  EXPECT_DOUBLE_EQ(q[1], 1.0);
  const double s0[3] = {0.5, 0.5, 0.5};
  EXPECT_FALSE(segment_box_side_crossing(box, 0, 0, s0, s0, q));
}

TEST(VTriangFunc, AxisSegmentPlaneCrossing) {
  const double point[3] = {0, 0, 1}, normal[3] = {0, 0, 1};
  const double p0[3] = {3, 4, 0}, p1[3] = {3, 4, 2};
  double q[3];
  ASSERT_TRUE(axis_segment_plane_crossing(point, normal, p0, p1, 2, q));
  EXPECT_DOUBLE_EQ(q[0], 3);
  EXPECT_DOUBLE_EQ(q[2], 1);
  // This segment ends at z = 0.5, short of the plane z = 1.
  const double far[3] = {3, 4, 0.5};
  EXPECT_FALSE(axis_segment_plane_crossing(point, normal, p0, far, 2, q));
  // A normal at right angles to the segment means a plane parallel to it, so there is no single
  // crossing.
  const double side[3] = {0, 1, 0};
  EXPECT_FALSE(axis_segment_plane_crossing(point, side, p0, p1, 2, q));
}

TEST(VTriangFunc, LocateBoxInGridFindsTheLineAtOrBelow) {
  // The lookup receives only the box; the grid lines come from state that this object fills, so it
  // must be set up before the call.
  geomtest::MeshState mesh;
  mesh.lines(0, {0, 1, 2, 3});
  mesh.lines(1, {0});
  const double box[6] = {1.0, 2.5, 5, 6, 0, 0};
  int32_t idx[6];
  locate_box_in_grid(box, idx);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(idx[2], 0);  // one line only
  EXPECT_EQ(idx[4], 0);  // no lines
  const double below[6] = {-5, 99, 0, 0, 0, 0};
  locate_box_in_grid(below, idx);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 3);
}

TEST(VTriangFunc, SquareComesBackCounterClockwiseWithItsCentroid) {
  // A unit square in z = 0, vertices shuffled, one repeated.
  double pts[6 * 3] = {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  // The array has room for one point more than the input, since the centroid is written after the
  // last remaining vertex, here at pts[12].
  int count = 5;
  sort_polygon_by_angle(pts, &count, 2);
  ASSERT_EQ(count, 4);
  const double expected[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(pts[3 * i], expected[i][0]) << i;
    EXPECT_DOUBLE_EQ(pts[3 * i + 1], expected[i][1]) << i;
  }
  EXPECT_DOUBLE_EQ(pts[12], 0.5);
  EXPECT_DOUBLE_EQ(pts[13], 0.5);
}

TEST(VTriangFunc, ToleranceOrderingDropsNearPoints) {
  double pts[5 * 3] = {0, 0, 0, 1, 0, 0, 1, 1e-9, 0, 0, 1, 0};
  int count = 4;
  // (1, 0) and (1, 1e-9) are closer than 1e-6 and become one, leaving three points.
  sort_polygon_by_angle_tol(pts, &count, 2, 1e-6);
  EXPECT_EQ(count, 3);
}

}  // namespace
