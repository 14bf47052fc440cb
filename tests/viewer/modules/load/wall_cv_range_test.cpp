// The ranges of a wall quantity per cv of the wall cv list, on the fixture
// cube whose low x and low y sides are real walls.
#include <gtest/gtest.h>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/modules/eval/loaded_cube_in_process.h"

namespace {

constexpr int32_t kShearStressId = 19;

class WallCvRanges : public evaltest::CubeInProcess {
 protected:
  WallCvRanges() {
    setup_.side_wall_marker[0] = -1;  // x = 0
    setup_.side_wall_marker[2] = -1;  // y = 0
  }
  static CV* cv_at(double x, double y, double z) {
    const double p[3] = {x, y, z};
    return find_cv_by_point(p, nullptr, nullptr);
  }
};

TEST_F(WallCvRanges, TheWallCvListHoldsTheCvsOfTheRealWallFaces) {
  // 4 x 4 cells on each of the two sides, the 4 of their common edge once.
  EXPECT_EQ(wall_cv_count(), 28);
  EXPECT_GE(wall_cv_row(cv_at(0.1, 0.6, 0.6)), 0);
  EXPECT_GE(wall_cv_row(cv_at(0.6, 0.1, 0.6)), 0);
  EXPECT_EQ(wall_cv_row(cv_at(0.6, 0.6, 0.1)), -1);  // z = 0 is no real wall
  EXPECT_EQ(wall_cv_row(cv_at(0.9, 0.9, 0.9)), -1);
  EXPECT_EQ(wall_cv_row(nullptr), -1);
}

// The range of a wall cv spans the stored values of all its real-wall
// faces (the cv at the walls' common edge has two) and of their tops; cvs
// off the walls and parameters of other kinds have none. The cube's
// results hold no wall records, so the shear stress's stored values are
// set here: 1000 + 10 z on the x = 0 wall, 10 z on the y = 0 wall.
TEST_F(WallCvRanges, RangeSpansTheValuesOfTheCvsWallFaces) {
  SPointParameter shear;
  ASSERT_TRUE(find_set_parameter(kShearStressId, false, &shear));
  CVisualizationParameter& tau = *shear.object;
  ASSERT_EQ(tau.m_location, 5);
  ASSERT_EQ(request_parameter_values(&tau), 1);
  ASSERT_NE(tau.m_values[0], nullptr);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const double* c = Fw_total[f].crd;
    tau.m_values[0][f] = (c[0] == 0.0 ? 1000.0 : 0.0) + 10.0 * c[2];
  }
  ASSERT_EQ(tau.ComputeCellRanges(), 1);
  const struct {
    const char* id;
    double at[3];
    double below, above;  // the range reaches below the first and above the second
    double floor, ceiling;  // and stays within these
  } cases[] = {
      {"edge of the two walls", {0.1, 0.1, 0.6}, 6.25, 1006.25, 0.0, 1010.0},
      {"x = 0 wall only", {0.1, 0.9, 0.35}, 1003.75, 1003.75, 1000.0, 1010.0},
      {"y = 0 wall only, far from x = 0", {0.9, 0.1, 0.85}, 8.75, 8.75, 0.0, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double lo = -1.0, hi = -1.0;
    ASSERT_EQ(tau.GetWallCVRange(cv_at(c.at[0], c.at[1], c.at[2]), &lo, &hi), 1);
    EXPECT_LE(lo, c.below + 1e-9);
    EXPECT_GE(hi, c.above - 1e-9);
    EXPECT_GE(lo, c.floor - 1e-9);
    EXPECT_LE(hi, c.ceiling + 1e-9);
  }
  double lo = 0.0, hi = 0.0;
  EXPECT_EQ(tau.GetWallCVRange(cv_at(0.9, 0.9, 0.9), &lo, &hi), 0);
  EXPECT_EQ(tau.GetWallCVRange(nullptr, &lo, &hi), 0);
  SPointParameter vy;
  ASSERT_TRUE(find_set_parameter(7, false, &vy));
  EXPECT_EQ(vy.object->GetWallCVRange(cv_at(0.1, 0.1, 0.6), &lo, &hi), 0);
}

}  // namespace
