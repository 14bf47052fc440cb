#include "common/geometry/geom_kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace geom;

TEST(GeomKernels, AnalyticSurfacesAgainstAnAxisLine) {
  const double p[3] = {0.3, 0.4, 0};
  double out[2];
  const double sphere[4] = {0, 0, 0, 1};
  ASSERT_EQ(intersect_axis_line_sphere(p, 2, sphere, out), 2);
  EXPECT_NEAR(out[0], -std::sqrt(0.75), 1e-15);
  EXPECT_NEAR(out[1], std::sqrt(0.75), 1e-15);
  const double tangent[3] = {1, 0, 0};
  EXPECT_EQ(intersect_axis_line_sphere(tangent, 2, sphere, out), 0);
  const double tiny[4] = {0, 0, 0, 1e-151};
  EXPECT_EQ(intersect_axis_line_sphere(p, 2, tiny, out), -1);
  const double huge[4] = {2e150, 0, 0, 1};
  EXPECT_EQ(intersect_axis_line_sphere(p, 2, huge, out), -1);

  const double plane[6] = {0, 0, 1, 0, 0, 5};
  ASSERT_EQ(intersect_axis_line_plane(p, 2, plane, out), 1);
  EXPECT_DOUBLE_EQ(out[0], 5);
  const double parallel[6] = {1, 0, 1e-13, 0, 0, 5};
  EXPECT_EQ(intersect_axis_line_plane(p, 2, parallel, out), 0);

  // Cylinder along y through the origin, line along x at z = d.
  const double cyl[7] = {0, 0, 0, 0, 1, 0, 1};
  const double q[3] = {0, 7, 0.6};
  ASSERT_EQ(intersect_axis_line_cylinder(q, 0, cyl, out), 2);
  EXPECT_NEAR(out[0], -0.8, 1e-15);
  EXPECT_NEAR(out[1], 0.8, 1e-15);
  const double along[3] = {0.2, 0, 0};
  EXPECT_EQ(intersect_axis_line_cylinder(along, 1, cyl, out), 0);
  // A slanted axis: the crossings lie on the cylinder.
  const double slanted[7] = {0, 0, 0, 1, 1, 0, 1};
  const double r[3] = {0, 0, 0.5};
  ASSERT_EQ(intersect_axis_line_cylinder(r, 0, slanted, out), 2);
  for (double x : {out[0], out[1]}) {
    const double w[3] = {x, 0, 0.5};
    const double a = (w[0] + w[1]) / std::sqrt(2.0);
    const double d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] - a * a;
    EXPECT_NEAR(d2, 1.0, 1e-12);
  }
  // Cone along z, radius 1 at z = 0, 45 degrees: apex at z = 1.
  const double cone[8] = {0, 0, 0, 0, 0, 1, 1, std::atan(1.0)};
  const double c[3] = {0.5, 0, 0};
  ASSERT_EQ(intersect_axis_line_cone(c, 2, cone, out), 2);
  EXPECT_NEAR(std::fmin(out[0], out[1]), 0.5, 1e-12);
  EXPECT_NEAR(std::fmax(out[0], out[1]), 1.5, 1e-12);
}

TEST(GeomKernels, DistancesAndTheSolve) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, p[3] = {2, 1, 0};
  EXPECT_DOUBLE_EQ(point_segment_distance(a, a, p), std::sqrt(5.0));
  EXPECT_NEAR(point_segment_distance(a, b, p), std::sqrt(2.0), 1e-15);
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const double above[3] = {0.2, 0.2, 3};
  EXPECT_DOUBLE_EQ(get_point_triangle_distance(t, above), 3.0);
  const double beside[3] = {2, 0, 0};
  EXPECT_DOUBLE_EQ(get_point_triangle_distance(t, beside), 1.0);
  double xy[2];
  EXPECT_EQ(solve_lin_2x2(1, 2, 3, 2, 4, 6, xy), 0);
  ASSERT_EQ(solve_lin_2x2(1, 0, -2, 0, 1, -3, xy), 1);
  EXPECT_DOUBLE_EQ(xy[0], 2);
  EXPECT_DOUBLE_EQ(xy[1], 3);
}

TEST(GeomKernels, TriangleAgainstLinesAndBoxes) {
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const double p[3] = {0.25, 0.25, -5};
  double hit[3];
  ASSERT_EQ(axis_line_hits_triangle(p, 2, t, hit), 1);
  EXPECT_DOUBLE_EQ(hit[2], 0.0);
  EXPECT_EQ(axis_line_hits_triangle(p, 0, t, hit), 0);  // edge-on
  const double inside[6] = {-1, 2, -1, 2, -1, 1};
  EXPECT_EQ(triangle_overlaps_box(inside, t), 1);
  const double away[6] = {5, 6, 5, 6, 5, 6};
  EXPECT_EQ(triangle_overlaps_box(away, t), 0);
  // A big triangle through a small box with no vertex inside it.
  const double big[9] = {-10, -10, 0.5, 10, -10, 0.5, 0, 10, 0.5};
  const double small[6] = {0, 1, 0, 1, 0, 1};
  EXPECT_EQ(triangle_overlaps_box(small, big), 1);
  EXPECT_DOUBLE_EQ(triangle_projected_area(t, 2), 0.5);
  EXPECT_DOUBLE_EQ(triangle_normals_dot(t, t), 1.0);
}

}  // namespace
