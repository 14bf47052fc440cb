#include "common/geometry/geom_kernels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geom_fakes.h"

namespace {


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

TEST(GeomKernels, SmallHelpers) {
  const double t[9] = {0, 0, 0, 2, 0, 0, 0, 1, 3};
  double box[6];
  get_triangle_bounds(t, box);
  const double bounds[6] = {0, 2, 0, 1, 0, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], bounds[i]);
  const double flat[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_DOUBLE_EQ(triangle_axis_cosine(flat, 2), 1.0);
  const double line[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  EXPECT_EQ(triangle_axis_cosine(line, 2), 0.0);
  double v[3] = {3, 7, 4};
  normalize_in_plane(v, 1);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_EQ(v[1], 0.0);
  const double a[3] = {1, 1, 1}, b[3] = {1 + 5e-13, 1, 1}, c[3] = {1 + 3e-12, 1, 1};
  EXPECT_TRUE(points_equal(a, b));
  EXPECT_FALSE(points_equal(a, c));
  EXPECT_TRUE(points_equal_tol(a, c, 1e-11));
  EXPECT_NEAR(triangle_centroid_distance(flat, t), std::hypot(1.0 / 3, 1.0), 1e-15);
  double corners[8][3];
  get_box_corners(bounds, corners);
  EXPECT_EQ(corners[5][0], 2);
  EXPECT_EQ(corners[5][1], 0);
  EXPECT_EQ(corners[5][2], 3);
  // A point on a segment: the rounding of the squared distance may dip below 0.
  const double s0[3] = {0.1, 0.2, 0.3}, s1[3] = {0.7, 0.9, 1.3};
  const double on[3] = {0.1 + 0.37 * 0.6, 0.2 + 0.37 * 0.7, 0.3 + 0.37 * 1.0};
  EXPECT_LT(point_segment_distance(s0, s1, on), 1e-7);
  EXPECT_FALSE(std::isnan(point_segment_distance(s0, s1, on)));
}

TEST(GeomKernels, TriangleAgainstAnAxisPlaneRectangle) {
  const double wide[4] = {-1, 2, -1, 2};
  const double small[4] = {0.6, 0.9, 0.6, 0.9};
  const double slope[9] = {0, 0, 0, 1, 0, 1, 0, 1, 1};
  double points[6];
  ASSERT_EQ(triangle_plane_section(wide, slope, 2, 0.5, points), 1);
  EXPECT_DOUBLE_EQ(points[0], 0.5);  // edge T0-T1
  EXPECT_DOUBLE_EQ(points[4], 0.5);  // edge T2-T0
  EXPECT_EQ(triangle_plane_section(small, slope, 2, 0.5, points), 0);
  EXPECT_EQ(triangle_touches_rectangle(wide, slope, 2, 0.5), 1);
  EXPECT_EQ(triangle_touches_rectangle(small, slope, 2, 0.5), 0);
  EXPECT_EQ(triangle_touches_rectangle(wide, slope, 2, 1.5), 0);
  // A vertex on the plane: its crossing counts once.
  const double tip[9] = {0, 0, 0.5, 1, 0, 1, 0, 1, 0};
  ASSERT_EQ(triangle_plane_section(wide, tip, 2, 0.5, points), 1);
  EXPECT_DOUBLE_EQ(points[0], 0.0);
  EXPECT_DOUBLE_EQ(points[3], 0.5);
  EXPECT_DOUBLE_EQ(points[4], 0.5);
  int edges[3], count = 0;
  ASSERT_EQ(triangle_plane_section_edges(wide, slope, 2, 0.5, points, edges, &count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(edges[0], 1);  // T2-T0
  EXPECT_EQ(edges[1], 2);  // T0-T1
  // A big triangle through a small rectangle: the rectangle's edges pierce it.
  // On y = 0.5 the rectangle is z in [0, 1] (axis j), x in [0, 1] (axis l);
  // the triangle lies in z = x + 0.5.
  const double tilted[9] = {-10, -10, -9.5, 10, -10, 10.5, 0, 10, 0.5};
  const double unit[4] = {0, 1, 0, 1};
  ASSERT_EQ(triangle_plane_section(unit, tilted, 1, 0.5, points), 1);
  const double expected[6] = {0, 0.5, 0.5, 0.5, 0.5, 1};  // along z at x = 0, then along x at z = 1
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(points[i], expected[i], 1e-14) << i;
}

TEST(GeomKernels, TriangleBoxPoints) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  double corners[8][3];
  get_box_corners(box, corners);
  const double t[9] = {0.5, 0.5, 0.5, 3, 0.5, 0.5, 0.5, 3, 0.5};
  double points[99];
  int count = 0;
  EXPECT_EQ(triangle_box_points(corners, box, t, points, &count), 1);
  // The vertex inside, the box edge x = y = 1 piercing the triangle, then
  // the crossings of the faces x = 1 and y = 1.
  ASSERT_EQ(count, 4);
  const double expected[12] = {0.5, 0.5, 0.5, 1, 1, 0.5, 1, 0.5, 0.5, 0.5, 1, 0.5};
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(points[i], expected[i]) << i;
}

TEST(GeomKernels, SurfaceAxisPointByNewton) {
  geomtest::FakeSurface sphere;
  sphere.sphere = true;
  const double p[3] = {0.3, 0.4, 0};
  const double start[2] = {0.8, 0.7};
  double record[8];
  ASSERT_EQ(find_surface_axis_point(&sphere, p, 2, start, record), 1);
  EXPECT_NEAR(record[0], 0.3, 1e-12);
  EXPECT_NEAR(record[2], std::sqrt(0.75), 1e-9);
  EXPECT_NEAR(record[5], record[2], 1e-9);  // the normal of a unit sphere is the point
  geomtest::FakeSurface plane;            // the z = 0 plane seen along x: singular
  const double q[3] = {0, 0.5, 0.5};
  const double origin[2] = {0, 0};
  EXPECT_EQ(find_surface_axis_point(&plane, q, 0, origin, record), 3);
}

}  // namespace
