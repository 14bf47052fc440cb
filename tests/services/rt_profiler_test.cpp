/*
 * Checks the profiler from switching it on to the text of its report. A pass is a begin and an end
 * under one name; it counts for names that are registered, or for new names when registerMode is
 * 1, and a report writes the totals as a log block. The on switch and the timers are process-wide,
 * so each test starts from a reset and turns profiling on itself.
 */
#include "common/services/rt_profiler.h"

#include <gtest/gtest.h>

#include "services/log_capture.h"

namespace {

using rttest::Captured;

class RtProfiler : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_profiler_reset();
    rttest::CaptureLog();
  }
  void TearDown() override {
    rt_profiler_reset();
    rt_config_reset();
  }
  static void Pass(const char* name, int times) {
    for (int i = 0; i < times; ++i) {
      rt_profile_begin(name);
      rt_profile_end(name);
    }
  }
};

TEST_F(RtProfiler, OffMeansNoEffect) {
  // While profiling is off, Register answers 1 but creates no timer, as the empty map below shows.
  EXPECT_EQ(GetFuncProfiler()->Register("main_solver"), 1);
  Pass("main_solver", 2);
  EXPECT_TRUE(GetFuncProfiler()->timers.empty());
  EXPECT_EQ(rt_profile_report("main_solver", "", "", ""), 0);
  EXPECT_EQ(rt_profile_begin(""), 0);
  EXPECT_EQ(rt_profile_end(""), 0);
  EXPECT_EQ(Captured(), "");
}

TEST_F(RtProfiler, RegisterModeDecidesAboutUnlistedNames) {
  profilingOn = true;
  EXPECT_EQ(GetFuncProfiler()->Register(""), 0);
  GetFuncProfiler()->Register("listed");
  Pass("unlisted", 1);
  EXPECT_EQ(GetFuncProfiler()->timers.count("unlisted"), 0u);
  GetFuncProfiler()->registerMode = 1;
  Pass("unlisted", 1);
  EXPECT_EQ(GetFuncProfiler()->timers.at("unlisted").count, 1);
}

TEST_F(RtProfiler, ReportWritesTimeAndForSeveralPassesCountAndMean) {
  profilingOn = true;
  GetFuncProfiler()->Register("once");
  GetFuncProfiler()->Register("thrice");
  Pass("once", 1);
  Pass("thrice", 3);
  EXPECT_EQ(rt_profile_report("once", "", "", ""), 1);
  const std::string once = Captured();
  // rfind with position 0 tests that the log starts with this text; the measured time after it
  // varies and is left out.
  EXPECT_EQ(once.rfind("<RT_PROFILER(once)>\n!VALUE5:   time(once) = ", 0), 0u) << once;
  // Empty captions are replaced by the timer's name, here after the semicolon.
  EXPECT_NE(once.find(",  [sec]\t;once\n</>\n"), std::string::npos) << once;

  rttest::CaptureLog();
  EXPECT_EQ(rt_profile_report("thrice", "t", "c", "p"), 1);
  const std::string thrice = Captured();
  EXPECT_NE(thrice.find("\t;t\n!VALUE0:   count(thrice) = 3.0000\t;c\n!VALUE5:   time/count(thrice) = "),
            std::string::npos)
      << thrice;
  EXPECT_NE(thrice.find(",  [sec]\t;p\n</>\n"), std::string::npos) << thrice;

  // After a report the next pass starts a new total.
  Pass("thrice", 1);
  EXPECT_EQ(GetFuncProfiler()->timers.at("thrice").count, 1);
}

TEST_F(RtProfiler, StopWithoutStartDoesNothing) {
  profilingOn = true;
  GetFuncProfiler()->Register("n");
  rt_profile_end("n");
  // The timer exists from Register, and an end without a begin adds no pass to it.
  EXPECT_EQ(GetFuncProfiler()->timers.at("n").count, 0);
}

TEST_F(RtProfiler, ValueLineFormats) {
  rt_profiler_log_value("opt_calls", 12, "", "", 3);
  // The last argument picks the form of the line: 3 writes "VALUE" with three decimals, 5 writes
  // "VALUE5" with four.
  rt_profiler_log_value("opt_calls", 12, "", "", 5);
  EXPECT_EQ(Captured(), "!VALUE:   opt_calls = 12.000\n!VALUE5:   opt_calls = 12.0000\n");
}

}  // namespace
