#include "common/geometry/c_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> reports;
int32_t stopAnswer = 0;
void record(intptr_t, double value, int32_t* answer) {
  reports.push_back(value);
  *answer = stopAnswer;
}

// The solver's instance over 0..100 with the recording callback.
struct Recorded {
  CProgress progress{0.0, 100.0};
  Recorded() {
    reports.clear();
    stopAnswer = 0;
    progress.SetCallback(record, 7);
    progress.Reset();
    reports.clear();
  }
};

TEST(CProgress, ThousandStepsOverTheWholeRangeReportFiftyTimes) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.0, 0, 1000);
  for (int32_t i = 0; i < 1000; ++i) progress.Step(i);
  ASSERT_EQ(reports.size(), 50u);
  EXPECT_DOUBLE_EQ(reports.front(), 0.0);
  EXPECT_DOUBLE_EQ(reports.back(), 100.0);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
}

TEST(CProgress, OneStepRangeReportsItsStart) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.5, 0, 1);
  EXPECT_EQ(progress.Current()->checkpoints, 2);
  progress.Step(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0], 0.0);
}

TEST(CProgress, TenthOfTheRangeGetsFiveCheckpoints) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.1, 0, 100);
  EXPECT_EQ(progress.Current()->checkpoints, 5);
  EXPECT_DOUBLE_EQ(progress.Current()->end, 10.0);
  for (int32_t i = 0; i < 100; ++i) progress.Step(i);
  EXPECT_EQ(reports.size(), 5u);
  EXPECT_DOUBLE_EQ(reports.back(), 10.0);
}

TEST(CProgress, PopAdvancesTheParentToTheRangeEnd) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.25, 0, 10);
  progress.Step(0);
  reports.clear();
  progress.Pop();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0], 25.0);
  // The next share starts where the closed range ended, and a share never
  // reaches beyond the whole range.
  progress.Push(2.0, 0, 10);
  EXPECT_DOUBLE_EQ(progress.Current()->start, 25.0);
  EXPECT_DOUBLE_EQ(progress.Current()->end, 100.0);
  progress.Pop();
  // A whole-range range leaves its parent's value.
  reports.clear();
  progress.Push(0.0, 0, 10);
  progress.Pop();
  EXPECT_DOUBLE_EQ(reports[0], 100.0);
}

TEST(CProgress, NestedRangesAndTheStopAnswer) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.5, 0, 2);
  progress.Push(0.5, 0, 4);
  EXPECT_DOUBLE_EQ(progress.Current()->end, 25.0);
  stopAnswer = 1;
  EXPECT_EQ(progress.Step(0), 1);
  EXPECT_EQ(progress.Step(0), 0);  // nothing due
  progress.Pop();
  progress.Pop();
  EXPECT_EQ(progress.Pop(), progress.Current());  // the top stays
}

// A range opened inside a range that has not reported yet starts where
// that range starts, not at 0: progress never runs backwards.
TEST(CProgress, ShareOfARangeThatHasNotReportedStartsAtItsStart) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.4, 0, 10);
  for (int32_t i = 0; i < 10; ++i) progress.Step(i);
  progress.Pop();
  progress.Push(0.5, 1, 0);  // 40 .. 90, no steps of its own
  progress.Push(0.2, 0, 5);
  EXPECT_DOUBLE_EQ(progress.Current()->start, 40.0);
  EXPECT_DOUBLE_EQ(progress.Current()->end, 50.0);
  reports.clear();
  progress.Step(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0], 40.0);
}

TEST(CProgress, WithoutCallbackNothingIsReported) {
  CProgress progress(0.0, 1.0);
  EXPECT_EQ(progress.Report(0.5), 0);
  progress.Push(0.0, 0, 3);
  EXPECT_EQ(progress.Step(0), 0);
}

// Closed ranges are kept and opened again: a range opened after others
// carries nothing of them (checkpoints, the whole-range flag, a child).
TEST(CProgress, ARangeOpenedAfterClosedOnesStartsFresh) {
  Recorded recorded;
  CProgress& progress = recorded.progress;
  progress.Push(0.0, 0, 1000);
  progress.Push(0.5, 0, 10);
  for (int32_t i = 0; i < 10; ++i) progress.Step(i);
  progress.Pop();
  for (int32_t i = 0; i < 600; ++i) progress.Step(i);
  progress.Pop();
  progress.Reset();
  EXPECT_EQ(progress.Current()->parent, nullptr);
  EXPECT_DOUBLE_EQ(progress.Current()->value, 0.0);
  progress.Push(0.25, 1, 0);
  const CProgress::Range* range = progress.Current();
  EXPECT_EQ(range->whole, 0);
  EXPECT_EQ(range->checkpoints, 0);
  EXPECT_EQ(range->next, 0);
  EXPECT_EQ(range->child, nullptr);
  EXPECT_EQ(progress.Step(5), 0);  // no checkpoints: nothing is due
  reports.clear();
  progress.Pop();  // a share moves its parent on, unlike the whole range before
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0], 25.0);
  progress.Push(0.1, 0, 100);
  EXPECT_EQ(progress.Current()->checkpoints, 5);
  EXPECT_DOUBLE_EQ(progress.Current()->start, 25.0);
  EXPECT_DOUBLE_EQ(progress.Current()->end, 35.0);
}

}  // namespace
