// The nb-bricks min/max test on a row of three bricks.
#include "common/results/rt_nb_min_max_test.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"
#include "common/services/slv_run_state.h"
#include "services/log_capture.h"

namespace {

// Checks the search for a minimum and a maximum in neighbouring bricks, using three bricks in a
// row with one fluid cell each. SetUp resets the globals and points them at cells and values held
// by the fixture, so a test only edits values_ and runs the check. The outcome is read from the
// captured log. TearDown detaches the subdomain and resets the state again.
class RtNbMinMaxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_config_reset();
    rt_nb_min_max_reset();
    mesh_reset();
    slv_run_state_reset();
    rttest::CaptureLog();
    nBase[0] = 3;
    nBase[1] = nBase[2] = 1;
    ASSERT_EQ(alloc_base_mesh(), 1);
    region_ = SUBDOMAIN{};
    // Index 5 matches the place of the temperature in the state array below.
    region_.slot_T = 5;
    Subdom = &region_;
    nSubdom = 1;
    for (int i = 0; i < 3; ++i) {
      cvs_[i] = CV{};
      cvs_[i].number = cvs_[i].id = i;
      cvs_[i].brick = base_brick(i, 0, 0);
      cvs_[i].subdomain = &region_;
      // The cell reads straight from values_, so later writes to that array change the mesh state.
      cvs_[i].U = values_[i];
      fluid_[i] = &cvs_[i];
      // pressure, momentum, density, temperature
      const double state[6] = {100.0, 1.0, 0.0, 0.0, 1.0, 300.0};
      std::copy(state, state + 6, values_[i]);
    }
    SolverCells.fluid = fluid_;
    SolverCells.fluidCount = 3;
    RtTestSettings.nbMinMaxTestOn = 1;
    SolverRunState.iteration = 30;
  }
  void TearDown() override {
    // region_ dies with the fixture, so the global pointer to it is cleared.
    Subdom = nullptr;
    nSubdom = 0;
    rt_nb_min_max_reset();
    rt_config_reset();
    slv_run_state_reset();
    mesh_reset();
  }

  SUBDOMAIN region_{};
  CV cvs_[3];
  CV* fluid_[3];
  double values_[3][6];
};

TEST_F(RtNbMinMaxTest, ExtremesInNeighbourBricksWarnOnce) {
  values_[0][5] = 290.0;
  values_[1][5] = 310.0;
  rt_nb_min_max_test();
  const std::string warning =
      "WARNING!!! Min, Max in neighbour bricks.\n\nTest_Name: WARNING: nb_min_max_test. Min,Max T subd0: "
      "min(0)=290.00000000      , max(1)=310.00000000      . /Search of Min, Max in nb-bricks/, "
      "rt_nb_min_max_test.cpp(";
  EXPECT_EQ(rttest::Captured().find(warning), 0u) << rttest::Captured();
  values_[0][0] = 0.0;  // a pressure finding as well: nothing more is written
  rt_nb_min_max_test();
  // The search starts at 1 to step past the warning at position 0; any further one would be found.
  EXPECT_EQ(rttest::Captured().find("WARNING!!!", 1), std::string::npos);
  rt_nb_min_max_report();
  EXPECT_EQ(rttest::Captured().find("OK"), std::string::npos);
}

TEST_F(RtNbMinMaxTest, FlatValuesDistantExtremesAndQuietIterationsGiveNothing) {
  // In the second case the spread is 1e-5 degrees, which is above 1e-6 as it stands but about
  // 3.3e-8 of 300, so the limit is relative. The last case has neighbouring extremes and is silent
  // because of its iteration alone.
  const struct { const char* id; int32_t iteration; double t0, t1, t2; } cases[] = {
      {"all equal", 30, 300, 300, 300},
      {"spread below 1e-6", 30, 300, 300 + 1e-5, 300},
      {"extremes two bricks apart", 30, 290, 300, 310},
      {"settling iterations", 21, 290, 310, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SolverRunState.iteration = c.iteration;
    values_[0][5] = c.t0;
    values_[1][5] = c.t1;
    values_[2][5] = c.t2;
    rt_nb_min_max_test();
    EXPECT_EQ(rttest::Captured().find("WARNING"), std::string::npos);
  }
  // Two reports must give one OK line.
  rt_nb_min_max_report();
  rt_nb_min_max_report();
  EXPECT_EQ(rttest::Captured(), "\nTest_Name: OK: nb_min_max_test. /Search of Min, Max in nb-bricks/\n");
}

TEST_F(RtNbMinMaxTest, FreezingSkipsTheTemperatureAndSpeedIsMomentumOverDensity) {
  SolverCells.flowFreezing = 1;
  values_[0][5] = 290.0;
  values_[1][5] = 310.0;
  rt_nb_min_max_test();
  // The same temperatures give a warning in the first test; here freezing suppresses it.
  EXPECT_EQ(rttest::Captured(), "");
  values_[1][1] = 4.0;  // speed 4 beside speed 1
  rt_nb_min_max_test();
  EXPECT_NE(rttest::Captured().find("Min,Max V subd0: min(0)"), std::string::npos) << rttest::Captured();
}

}  // namespace
