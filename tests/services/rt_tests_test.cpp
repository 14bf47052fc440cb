// The run-time tests switched on by the test configuration: the finite test
// through the allocator's free hook and the iteration-memory test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"
#include "common/services/rt_finite_test.h"
#include "common/services/rt_iter_mem_test.h"
#include "common/services/rt_profiler.h"
#include "common/services/slv_run_state.h"
#include "services/log_capture.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RtTestsTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    rt_finite_test_reset();
    rt_config_reset();
    rt_profiler_reset();
    m_alloc_reset();
    slv_run_state_reset();
    // Last, so that the test starts with an empty text whatever the resets before it wrote.
    rttest::CaptureLog();
  }
  void Configure(const std::string& text) {
    // rt_config takes its test blocks from this file name.
    folder_.Write("slv_config.txt", text);
    rt_config(folder_.path(), ints_, reals_);
  }
  // A block of `count` doubles of a tracked owner, one of them set to `bad`.
  static double* Block(int32_t tag, int32_t count, int32_t badIndex, double bad) {
    // Eight bytes for each double, so a block of 10 has 80 bytes.
    auto* block = static_cast<double*>(m_malloc(uint32_t(count) * 8, tag));
    // A badIndex of -1 matches no element and leaves the whole block at 1.0.
    for (int32_t i = 0; i < count; ++i) block[i] = i == badIndex ? bad : 1.0;
    return block;
  }

  rttest::ScratchFolder folder_;
  int32_t ints_[100] = {};
  double reals_[320] = {};
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(RtTestsTest, FiniteTestWarnsOnceAboutTheFirstBadValue) {
  Configure("Block_begin finite_test\n I[0]=1\n S[0]=\"mem__3d_brick__CV_arr\"\nBlock_end\n");
  double* bad = Block(mem__3d_brick__CV_arr, 10, 3, kNaN);
  // The check runs inside m_free, while the block still holds its values; it reports index 3 of
  // the 10 doubles.
  m_free(&bad);
  const std::string warning =
      "\nTest_Name: WARNING: [3] of [10]: finite_test. mem__3d_brick__CV_arr. /Search of INF's and NaN's/., "
      "rt_finite_test.cpp(";
  EXPECT_NE(rttest::Captured().find(warning), std::string::npos) << rttest::Captured();
  double* worse = Block(mem__3d_brick__CV_arr, 4, 0, kInf);
  m_free(&worse);
  // The infinity in the second block adds no further warning.
  EXPECT_EQ(Occurrences(rttest::Captured(), "WARNING"), 1u);
  rt_finite_test_report();
  EXPECT_EQ(rttest::Captured().find("Test_Name: OK"), std::string::npos);
  // The list of owner names is gone once the test has ended.
  EXPECT_EQ(RtTestSettings.finiteOwnerNames, nullptr);
}

TEST_F(RtTestsTest, FiniteTestChecksOnlyListedOwnersAndReportsClean) {
  Configure("Block_begin finite_test\n I[0]=1\n S[0]=\"mem__3d_brick__CV_arr\"\nBlock_end\n");
  // This owner is not in the configured list, so its NaN passes without a warning.
  double* other = Block(mem__c_arrays__arr, 10, 0, kNaN);
  m_free(&other);
  double* good = Block(mem__3d_brick__CV_arr, 10, -1, 0.0);
  m_free(&good);
  EXPECT_EQ(rttest::Captured().find("WARNING"), std::string::npos);
  rt_finite_test_report();
  EXPECT_NE(rttest::Captured().find("\nTest_Name: OK: finite_test. /Search of INF's and NaN's/.\n"), std::string::npos);
}

TEST_F(RtTestsTest, FiniteTestOffChecksNothing) {
  double* bad = Block(mem__3d_brick__CV_arr, 10, 3, kNaN);
  m_free(&bad);
  // With the test off, the direct call writes nothing either, even for a null block.
  rt_finite_test("mem__3d_brick__CV_arr", nullptr, 80);
  rt_finite_test_report();
  EXPECT_EQ(rttest::Captured(), "");
}

TEST_F(RtTestsTest, IterationMemoryTestFramesTheReportOfItsIterations) {
  // I[1] and I[2] are the first and second iterations to watch; -1 means that there is no second
  // one.
  Configure("Block_begin iter_mem_test\n I[0]=1\n I[1]=5\n I[2]=-1\nBlock_end\n");
  m_alloc_create_watcher();
  // The allocator's messages go into the same text as the log, so their order can be checked by
  // position.
  m_alloc_set_error_sink([](const char* text) { rttest::Captured() += text; });
  for (int32_t it = 0; it < 9; ++it) {
    SolverRunState.iteration = it;
    rt_iter_mem_test_begin();
    if (it == 5) {
      EXPECT_EQ(MemTrackingSwitch.load(), 1);
    }
    // The counter goes up between the two calls, so the end call sees a number one higher than its
    // begin call: the watched iteration 5 begins at 5 and ends at 6.
    SolverRunState.iteration = it + 1;
    rt_iter_mem_test();
  }
  const std::string& log = rttest::Captured();
  EXPECT_EQ(Occurrences(log, "Memory_iteration_1_begin\n"), 1u);
  EXPECT_EQ(Occurrences(log, "MEM_STATUS"), 1u) << log;
  // A text that is not found gives npos, the largest value, so a missing left side fails the
  // comparison.
  EXPECT_LT(log.find("\nTest_Begin: iter_mem_test\n"), log.find("MEM_STATUS"));
  EXPECT_LT(log.find("MEM_STATUS"), log.find("Memory_iteration_1_end\n"));
  // The closing line belongs to the second iteration, which this configuration does not have.
  EXPECT_EQ(log.find("Test_End"), std::string::npos);
  EXPECT_EQ(log.find("iteration_2"), std::string::npos);
}

TEST_F(RtTestsTest, IterationMemoryTestSecondIterationClosesTheTest) {
  Configure("Block_begin iter_mem_test\n I[0]=1\n I[1]=2\n I[2]=4\nBlock_end\n");
  m_alloc_create_watcher();
  m_alloc_set_error_sink([](const char* text) { rttest::Captured() += text; });
  // Read after Configure, so that it is the state the test has to bring back when it closes.
  const int32_t before = MemTrackingSwitch.load();
  // Iterations 0 to 5 cover both watched ones, 2 and 4, and one more after the test has closed.
  for (int32_t it = 0; it < 6; ++it) {
    SolverRunState.iteration = it;
    rt_iter_mem_test_begin();
    SolverRunState.iteration = it + 1;
    rt_iter_mem_test();
  }
  const std::string& log = rttest::Captured();
  EXPECT_LT(log.find("Memory_iteration_1_end\n"), log.find("Memory_iteration_2_begin\n"));
  EXPECT_NE(log.find("Memory_iteration_2_end\n\nTest_End: iter_mem_test\n"), std::string::npos);
  EXPECT_EQ(MemTrackingSwitch.load(), before);
}

}  // namespace
