// The interpolator overhead test writes its block of values at its iteration.
#include "common/results/rt_interpolator_time_test.h"

#include <gtest/gtest.h>

#include "common/results/interpolator2.h"
#include "common/services/rt_config.h"
#include "results/interp_fixture.h"
#include "services/log_capture.h"

namespace {

// Runs the interpolator timing on a uniform mesh one iteration before the configured one, where
// the log must stay empty, and then at iteration 4, where the whole block must appear. Both runs
// write to the same captured log, so the empty check has to come between them.
TEST(RtInterpolatorTimeTest, LogsTimesAndCacheStatisticsAtItsIteration) {
  rt_config_reset();
  rttest::CaptureLog();
  interptest::UniformMesh mesh(3, 1.0);
  mesh.Fill([](const double p[3]) { return p[0]; });
  RtTestSettings.interpTestOn = 1;
  RtTestSettings.interpIteration = 4;
  SolverRunState.iteration = 3;
  rt_interpolator_time_test();
  EXPECT_EQ(rttest::Captured(), "");
  SolverRunState.iteration = 4;
  rt_interpolator_time_test();
  const std::string& log = rttest::Captured();
  // Position 0 means nothing may precede the block. Measured times differ from run to run, so the
  // checks match the fixed text around them.
  EXPECT_EQ(log.find("<rt_interpolator_time>\n!MESSAGE:   /* Test of overhead interpolator */\n!VALUE6:   sizeof(CInterpolator2) = "), 0u) << log;
  EXPECT_NE(log.find(",  [sec]\t;Simple interpolator test time\n"), std::string::npos);
  EXPECT_NE(log.find("!VALUE5:   test_interpolator_time = "), std::string::npos);
  // 27 cells, two points each: the second point of a cell reuses its stencil.
  EXPECT_NE(log.find("<Interpolator cache:>\n!VALUE:   total_calls = 54.000\t;total calls\n"
                     "!VALUE:   opt_calls = 27.000\t;optimised calls\n"
                     "!VALUE:   proc_optimised = 50.000,  [%]\t;Procent of optimised calls\n</>\n</>\n"),
            std::string::npos)
      << log;
  // The settings are global and would otherwise stay switched on for later tests.
  rt_config_reset();
}

}  // namespace
