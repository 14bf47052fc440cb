// The polygon and plane kernels: polygon centres and the centre of a box's
// cut by a plane.
#include <gtest/gtest.h>

#include "common/geometry/geom_polygon.h"
#include "common/mesh/3d_fw_crd.h"

namespace {

TEST(GeomPolygon, CutCentreOfAnAxisPlaneIsTheSideCentre) {
  const double box[6] = {0, 1, 0, 2, 0, 1};
  const double n[3] = {0, 0, 1};
  double c[3] = {0.1, 0.1, 0.3};
  // The plane z = 0.3 cuts the box in the rectangle [0, 1] x [0, 2], whose centre is (0.5, 1). The
  // point passed in c lies on the plane and is overwritten with that centre, so z has to stay
  // exactly 0.3.
  geom::correct_fw_center(box, n, c);
  EXPECT_NEAR(c[0], 0.5, 1e-15);
  EXPECT_NEAR(c[1], 1.0, 1e-15);
  EXPECT_EQ(c[2], 0.3);
}

TEST(GeomPolygon, PolygonCentreOfFewPoints) {
  const double two[6] = {0, 0, 0, 2, 0, 0};
  double c[3];
  // Two points enclose no area, hence 0, but the centre is still set, to their midpoint.
  EXPECT_EQ(calc_polygon_center(two, 2, c), 0);
  EXPECT_EQ(c[0], 1);
  const double square[12] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
  EXPECT_DOUBLE_EQ(calc_polygon_center(square, 4, c), 4);
  EXPECT_DOUBLE_EQ(c[1], 1);
}

TEST(GeomPolygon, TriangleClippedToABox) {
  const double box[6] = {0, 1, 0, 1, -1, 1};
  const double tri[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  // The slanted edge x + y = 2 meets the box only at the corner (1, 1), so the whole unit square
  // remains.
  std::vector<double> polygon = geom::clip_triangle_to_box(box, tri);
  double c[3];
  EXPECT_NEAR(calc_polygon_center(polygon.data(), static_cast<int>(polygon.size() / 3), c), 1.0, 1e-15);
  const double outside[9] = {2, 2, 0, 3, 2, 0, 2, 3, 0};
  EXPECT_TRUE(geom::clip_triangle_to_box(box, outside).empty());
}

}  // namespace
