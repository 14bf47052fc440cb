// Near-wall corrections: the profile by distance, blend and fade; the
// records of a cell without near-wall data; a cv's own value by side with
// the porosity factor; and the domain test.
#include "viewer/eval/near_wall.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "loaded_cube_in_process.h"
#include "viewer/eval/face_distance.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"

namespace {

struct ProfileCase {
  const char* id;
  float y, blend, fade;
  double expected;
};

// At half the layer the power law gives 0.5^(1/7) = 0.905724, and a blend of 0.5 averages it with
// sin(pi/4) = 0.707107 to 0.806415. The fade then scales the shortfall from 1 by about 0.71653 in
// both rows: 1 - 0.094276 * 0.71653 = 0.932448 and 1 - 0.193585 * 0.71653 = 0.861290.
TEST(NearWallProfile, BlendFadeAndTheEdgesOfTheLayer) {
  const ProfileCase cases[] = {
      {"power law", 0.5f, 0.0f, 4.0f, 0.93244805},
      {"half sine", 0.5f, 0.5f, 4.0f, 0.86129045},
      {"at the wall", 0.0f, 0.0f, 4.0f, 0.0},
      {"no fade", 0.5f, 0.0f, 0.0f, 1.0},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.id);
    // Filled by position, so the order must follow the record's slots; with an outer value of 1.0
    // the result is the profile factor itself.
    const float record[NW_RECORD] = {1.0f, c.blend, c.y, c.fade, 0.0f};
    EXPECT_NEAR(near_wall_value(1.0, record), c.expected, 1e-7);
  }
}

using NearWallOnCube = evaltest::CubeInProcess;

TEST_F(NearWallOnCube, ValuesAtAndBeyondTheLayerStayAsTheyAre) {
  // The cube has no near-wall data: records of zeros with no wall
  // distance, and values unchanged.
  CV* cv = find_cv_by_point(std::array<double, 3>{0.4, 0.6, 0.45}.data(), nullptr, nullptr);
  ASSERT_NE(cv, nullptr);
  CVisualizationParameter* T = VisParams->Special(SP_FLUID_TEMPERATURE);
  const double points[6] = {0.4, 0.6, 0.45, 0.3, 0.6, 0.45};
  float records[2 * NW_RECORD];
  // A return of 0 still means that both records were written, as the checks below rely on.
  EXPECT_EQ(get_near_wall_records(T, cv, points, 2, records), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(records[NW_RECORD * i + NW_WALL_DISTANCE], float(kNoDistance));
    EXPECT_EQ(records[NW_RECORD * i + NW_BL_THICKNESS], 0.0f);
  }
  // Takes one point, so only the first triple of the list counts here.
  EXPECT_EQ(near_wall_value_at_point(cv, points, 5.0, T), 5.0);
  double V[3] = {1, 2, 3};
  EXPECT_EQ(near_wall_vector(V, nullptr, points), 0);
}

TEST_F(NearWallOnCube, AWorkBufferThatCannotGrowGivesNoRecords) {
  // Drops any work buffer kept from earlier calls; one already large enough would need no
  // allocation and the forced failure would not be met.
  near_wall_release();
  CV* cv = find_cv_by_point(std::array<double, 3>{0.4, 0.6, 0.45}.data(), nullptr, nullptr);
  std::vector<double> points(3 * 1000, 0.5);
  // The 7s show whether a record was written; the last of the 1000 is checked, so a reset that
  // stops early is caught.
  std::vector<float> records(NW_RECORD * 1000, 7.0f);
  m_alloc_fail_after(0);
  const int32_t result = get_near_wall_records(VisParams->Special(SP_VELOCITY), cv, points.data(), 1000, records.data());
  // Switched off before the checks, so that a failing one cannot leave allocation broken for the
  // teardown.
  m_alloc_fail_after(-1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(records[NW_RECORD * 999 + NW_WALL_DISTANCE], float(kNoDistance));
  EXPECT_EQ(records[NW_RECORD * 999 + NW_WALL_VALUE], 0.0f);
}

TEST_F(NearWallOnCube, OwnValuesBySideAndThePorosityFactor) {
  const double p[3] = {0.4, 0.6, 0.45};
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  ASSERT_NE(cv, nullptr);
  CVisualizationParameter* vx = VisParams->Special(SP_VX);
  // Starts at 9 so that the refused side is seen to write 0 and not just to return 0.
  double value = 9.0;
  EXPECT_EQ(get_cell_param_value(cv, vx, 1, &value), 0);  // a fluid cv has no solid side
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(get_cell_param_value(cv, vx, 5, &value), 1);
  EXPECT_EQ(value, 0.0);
  ASSERT_EQ(get_cell_param_value(cv, vx, 0, &value), 1);
  double centre[3];
  cv->get_center(centre);
  const double plain = value;
  // The cell's own value belongs to its centre: vx is -3y there, not the -1.8 that the field has
  // at y = 0.6.
  EXPECT_NEAR(plain, -3.0 * centre[1], 1e-9);
  // Porosity 0.5 in a whole fluid cell doubles the velocities.
  std::vector<double> porosity(size_t(cv->id) + 1, 0.5);
  // The global is borrowed for one call and put back, since the vector behind it ends with this
  // test.
  double* kept = Porosity;
  Porosity = porosity.data();
  ASSERT_EQ(get_cell_param_value(cv, vx, 2, &value), 1);
  Porosity = kept;
  EXPECT_NEAR(value, 2.0 * plain, 1e-9);
}

TEST_F(NearWallOnCube, TheDomainBoxIncludesItsBounds) {
  // The comparison has no tolerance: 1 itself is in the domain, while 1 + 1e-12, still distinct
  // from 1 in a double, is out.
  const double on[3] = {1.0, 0.0, 0.5}, off[3] = {1.0 + 1e-12, 0.5, 0.5};
  EXPECT_EQ(is_point_in_domain(on), 1);
  EXPECT_EQ(is_point_in_domain(off), 0);
}

}  // namespace
