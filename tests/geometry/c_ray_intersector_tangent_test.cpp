// Lines beside a grid line tangent to a curved face: the surface bulges
// past its chords by up to the tessellation's tolerance, and a line through
// that sliver crosses the surface twice without touching a triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/geometry/c_ray_intersector.h"
#include "geometry/geom_model.h"

namespace {

using geomtest::Model;

std::vector<SRayCrossing> cast(const double* point, int axis, int mode) {
  CRayIntersector ray;
  ray.mode = mode;
  int32_t count = 0;
  EXPECT_EQ(ray.Intersect(point, axis, &count), 1);
  std::vector<SRayCrossing> out;
  for (int32_t i = 0; i < count; ++i) out.push_back(ray.Accepted(i));
  return out;
}

// A unit cylinder round z of ten segments: its vertices lie at -pi + k pi/5,
// so the chords nearest y = +-1 lie at |y| = cos(pi/10) = 0.951, and the
// lines along x at 0.951 < |y| < 1 pass between the chord and the surface.
class TangentLines : public ::testing::Test {
 protected:
  void SetUp() override {
    model.add_cylinder_z(0, 0, 1.0, 0, 1, 10);
    ASSERT_EQ(model.build(), 1) << geomtest::model_log();
    GeometrySet.items[0].m_Tolerance = 1.0 - std::cos(M_PI / 10);  // the chords' sag
  }
  Model model;
};

TEST_F(TangentLines, LineThroughTheSliverCrossesTheSurfaceTwiceInEveryMode) {
  const struct {
    const char* id;
    double y;
    size_t crossings;
  } cases[] = {
      {"through the chords", 0.5, 2},
      {"between chord and surface", 0.9515, 2},
      {"between chord and surface, below the axis", -0.96, 2},
      {"just beyond the surface", 1.002, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const double point[3] = {-5, c.y, 0.5};
    const double half = std::sqrt(std::fmax(0.0, 1 - c.y * c.y));
    for (int mode : {0, 1}) {
      const std::vector<SRayCrossing> r = cast(point, 0, mode);
      ASSERT_EQ(r.size(), c.crossings) << "mode " << mode;
      if (r.empty()) continue;
      EXPECT_NEAR(r[0].t, -half, 1e-9);
      EXPECT_NEAR(r[1].t, half, 1e-9);
      EXPECT_EQ(r[0].outward, 0);
      EXPECT_EQ(r[1].outward, 1);
    }
  }
}

// The threads' half of the ray casting must not take "no crossing" for
// such a line: it goes to RayAtPoint, which places both crossings.
TEST_F(TangentLines, LineThroughTheSliverIsLeftToTheOrderedCast) {
  const double point[3] = {-5, 0.9515, 0.5};
  CRayIntersector own;
  EXPECT_EQ(RayCrossingsOnPlanes(&own, point, 0), kRayInOrder);
  xs* line = nullptr;
  ASSERT_EQ(RayAtPoint(point, 0, &line), 1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->n, 2);
  xs_destroy(line);
}

}  // namespace
