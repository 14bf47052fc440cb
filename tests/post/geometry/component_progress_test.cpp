// The progress displays of the geometry object: the stand-in post-controls
// bar and post-dialogs object record what they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/cad/post_controls_server.h"
#include "host/cad/post_dialogs_server.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/quiet_monitor.h"
#include "post/geometry/Component.h"
#include "hostapi/IMonitor.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"

namespace {

using qv::host::post_controls_calls;
using qv::host::post_dialogs_calls;

// The calls of a recorder that start with `prefix`.
std::vector<std::string> Calls(const std::vector<std::string>& calls, const std::string& prefix) {
  // Calling rfind with position 0 can match only at index 0, so this is a starts-with test.
  // Matches keep the recorded order and their repeats, which the exact comparisons below depend
  // on.
  std::vector<std::string> found;
  for (const std::string& call : calls)
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  return found;
}

// Writes percents the way both recorders log them, so {0, 5} becomes "ProgressPosition 0",
// "ProgressPosition 5". Comparing whole vectors then checks order, repeats and the absence of
// extra calls together.
std::vector<std::string> Positions(const std::vector<int>& percents) {
  std::vector<std::string> lines;
  for (int p : percents) lines.push_back("ProgressPosition " + std::to_string(p));
  return lines;
}

// Gives each test a component with no display at all; WithBar and WithDialogs add the displays a
// case needs. Scripts and call logs belong to the process, not to the fixture, so SetUp resets
// them all and TearDown clears the scripts again for later tests.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::host::set_post_controls_script({});
    qv::host::set_post_dialogs_script({});
    qv::host::clear_post_controls_calls();
    qv::host::clear_post_dialogs_calls();
    // theApp is global, so its object is set aside and replaced by null. Without this, a test that
    // never calls WithDialogs could still reach a display left there.
    savedDialogs_ = theApp.postDialogs;
    theApp.postDialogs = nullptr;
  }
  void TearDown() override {
    // Releases only the object made by WithDialogs. The saved pointer was moved aside without
    // touching its count, so it goes back as it was.
    if (theApp.postDialogs != nullptr) theApp.postDialogs->Release();
    theApp.postDialogs = savedDialogs_;
    qv::host::set_post_controls_script({});
    qv::host::set_post_dialogs_script({});
  }
  void WithBar() { component_.m_postControls = qv::host::create_post_controls(); }
  void WithDialogs() { theApp.postDialogs = qv::host::create_post_dialogs(); }
  std::vector<std::string> BarPositions() { return Calls(post_controls_calls(), "ProgressPosition"); }
  std::vector<std::string> DialogPositions() { return Calls(post_dialogs_calls(), "ProgressPosition"); }

  // GoogleTest builds a new fixture for each test, so the thinning state starts afresh at
  // m_lastProgress 100 and no position leaks from one test into another.
  CComponent component_;
  IQVPostDialogs* savedDialogs_ = nullptr;
};

struct ThinningCase {
  const char* name;
  std::vector<int> given;
  std::vector<int> shown;
};

class Thinning : public Progress, public ::testing::WithParamInterface<ThinningCase> {};

// A position is dropped when it is 1 to 4 above the last one shown. A jump of 5 or more, a repeat
// and any step down pass.
TEST_P(Thinning, ShowsOnlyStepsOfFiveOrMoreAboveTheLastOne) {
  WithBar();
  for (int p : GetParam().given) component_.SetProgressPos(p);
  EXPECT_EQ(BarPositions(), Positions(GetParam().shown));
  // The reference point is the last position shown, not the last one given. If dropped positions
  // moved it, a run of small steps would never show anything.
  EXPECT_EQ(component_.m_lastProgress, GetParam().shown.back());
}

// In SmallSteps, 0 passes as a step down from the initial 100; 3 and 4 are too close to 0; 5
// passes; 6 and 9 are too close to 5; 10 passes. The 99 case also passes only because it lies
// below that initial 100.
INSTANTIATE_TEST_SUITE_P(
    Positions, Thinning,
    ::testing::Values(ThinningCase{"SmallSteps", {0, 3, 4, 5, 6, 9, 10}, {0, 5, 10}},
                      ThinningCase{"ALowerPositionPasses", {50, 20}, {50, 20}},
                      ThinningCase{"TheSamePositionTwice", {30, 30}, {30, 30}},
                      ThinningCase{"FirstPositionAfterConstruction", {99}, {99}}),
    [](const ::testing::TestParamInfo<ThinningCase>& info) { return std::string(info.param.name); });

// Neither EndProgress nor StartProgress resets m_lastProgress. A new operation is therefore
// thinned against the old one's 40: 42 is dropped, while 10 shows because it is lower.
TEST_F(Progress, TheLastPositionCarriesOverToTheNextOperation) {
  WithBar();
  component_.SetProgressPos(40);
  component_.EndProgress();
  component_.StartProgress();
  component_.SetProgressPos(42);  // within 5 of the last operation's 40
  component_.SetProgressPos(10);
  EXPECT_EQ(BarPositions(), Positions({40, 10}));
}

// The post-dialogs object shows positions only where the bar is missing or
// refused them (the stand-in bar refuses a percent above 100), and never
// while the server-progress mute is set.
TEST_F(Progress, PostDialogsSeePositionsTheBarDidNotTake) {
  WithBar();
  WithDialogs();
  component_.SetProgressPos(0);
  // The bar logs 150 before refusing it, so the value appears in both logs, whereas the accepted 0
  // stays out of the dialogs' log.
  component_.SetProgressPos(150);
  EXPECT_EQ(BarPositions(), Positions({0, 150}));
  EXPECT_EQ(DialogPositions(), Positions({150}));
  component_.m_serverProgressMute = 1;
  // 200 is 50 above the last position, so thinning cannot be what keeps it from the dialogs; only
  // the mute can.
  component_.SetProgressPos(200);
  EXPECT_EQ(DialogPositions(), Positions({150}));
}

// Only positions fall back to the post-dialogs object. Texts do not, and StartProgress without a
// bar leaves IsProgressShown false.
TEST_F(Progress, WithoutABarThePostDialogsGetEveryPosition) {
  WithDialogs();
  component_.StartProgress();
  component_.SetProgressPos(0);
  component_.SetProgressPos(7);
  component_.SetProgressText(L"Cutting", 0);
  EXPECT_EQ(DialogPositions(), Positions({0, 7}));
  EXPECT_FALSE(component_.IsProgressShown());
  EXPECT_TRUE(Calls(post_dialogs_calls(), "ProgressText").empty());
}

TEST_F(Progress, TheBarGetsStartTextStateAndEnd) {
  WithBar();
  WithDialogs();
  component_.StartProgress();
  EXPECT_TRUE(component_.IsProgressShown());
  component_.SetProgressText(L"Cutting bodies", 0);
  component_.SetProgressText(L"   done.", 1);
  component_.SetProgressState(1);
  component_.EndProgress();
  EXPECT_FALSE(component_.IsProgressShown());
  const std::vector<std::string> expected = {"ProgressStart", "ProgressText 0 Cutting bodies", "ProgressText 1    done.",
                                             "SetProgressState 1", "ProgressEnd"};
  EXPECT_EQ(post_controls_calls(), expected);
  // ProgressEnd reaches the dialogs even though the bar took it too, unlike positions, which go on
  // only when the bar fails to take them.
  EXPECT_EQ(Calls(post_dialogs_calls(), "ProgressEnd").size(), 1u);
}

// The stop request is asked of the bar, then of the post-dialogs object: a
// first stop answer of 0 from the bar goes on to the next display.
struct StopCase {
  // The stopAt numbers count queries from 1: with 1 the first query already answers stop, with 2
  // the first says no and the second says stop.
  const char* name;
  bool bar;
  int32_t barStopAt;      // 0: the bar never asks to stop
  bool dialogs;
  int32_t dialogsStopAt;
  bool cancelled;
  bool dialogsAsked;
};

class StopQuery : public Progress, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopQuery, AsksTheDisplaysInOrder) {
  const StopCase& c = GetParam();
  qv::host::set_post_controls_script({c.barStopAt, nullptr});
  qv::host::SPostDialogsScript dialogs;
  dialogs.stopAtQuery = c.dialogsStopAt;
  qv::host::set_post_dialogs_script(dialogs);
  if (c.bar) WithBar();
  if (c.dialogs) WithDialogs();
  // Compared with 0 because the displays answer stop with different nonzero values; the bar's is
  // -1.
  EXPECT_EQ(component_.IsCancelled() != 0, c.cancelled);
  EXPECT_EQ(!Calls(post_dialogs_calls(), "ProgressStopQuery").empty(), c.dialogsAsked);
}

// BarStops scripts the dialogs to stop as well, so only dialogsAsked false shows that the bar's
// answer ended the search.
INSTANTIATE_TEST_SUITE_P(
    Displays, StopQuery,
    ::testing::Values(StopCase{"NoDisplay", false, 0, false, 0, false, false},
                      StopCase{"BarStops", true, 1, true, 1, true, false},
                      StopCase{"BarSaysNoThenDialogsStop", true, 0, true, 1, true, true},
                      StopCase{"BarSaysNoDialogsSayNo", true, 0, true, 0, false, true},
                      StopCase{"OnlyDialogsStop", false, 0, true, 1, true, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Pins the exact value: a caller that tests the result against 1 would miss the bar's request.
TEST_F(Progress, TheBarsStopRequestIsItsSignExtendedAnswer) {
  qv::host::set_post_controls_script({1, nullptr});
  WithBar();
  EXPECT_EQ(component_.IsCancelled(), -1);
}

TEST_F(Progress, CallbackPositionsAndStopRequests) {
  qv::host::set_post_controls_script({2, nullptr});
  WithBar();
  int32_t cancel = 7;
  // The fraction becomes a percent by truncation: 0.999 gives 99, where rounding would give 100.
  // The bar's first query says no, and that answer overwrites the 7 already in cancel.
  component_.ProgressCallback(0.999, &cancel);
  EXPECT_EQ(BarPositions(), Positions({99}));
  EXPECT_EQ(cancel, 0);
  component_.ProgressCallback(-1.0, &cancel);  // no position, still a stop query
  EXPECT_EQ(BarPositions(), Positions({99}));
  EXPECT_NE(cancel, 0);
}

// With no bar and every command state 0, the callback neither shows 50 percent nor writes to
// cancel, although the dialogs are scripted to stop at the first query.
TEST_F(Progress, CallbackWithoutABarOutsideTheParameterCommandsLeavesCancelAlone) {
  qv::host::SPostDialogsScript dialogs;
  dialogs.stopAtQuery = 1;
  qv::host::set_post_dialogs_script(dialogs);
  WithDialogs();
  int32_t cancel = 5;
  component_.ProgressCallback(0.5, &cancel);
  EXPECT_EQ(cancel, 5);
  EXPECT_TRUE(DialogPositions().empty());
  // While the point-parameter command runs, the post-dialogs object's stop
  // query decides.
  component_.m_commandState[3] = 1;
  component_.ProgressCallback(0.5, &cancel);
  EXPECT_EQ(cancel, 1);
}

// The bar alone would leave cancel at 0. The 1 is the dialogs' answer, taken because command state
// 2 is set.
TEST_F(Progress, TheParameterCommandsStopQueryOverridesTheBar) {
  WithBar();  // never asks to stop
  qv::host::SPostDialogsScript dialogs;
  dialogs.stopAtQuery = 1;
  qv::host::set_post_dialogs_script(dialogs);
  WithDialogs();
  component_.m_commandState[2] = 1;
  int32_t cancel = 0;
  component_.ProgressCallback(0.25, &cancel);
  EXPECT_EQ(cancel, 1);
}

// Records the progress positions (code, percent) and texts it is given.
class ProgressMonitor : public qvtest::QuietMonitor {
 public:
  std::vector<std::string> calls;
  HRESULT LogText(LONG code, BSTR text) override {
    calls.push_back("text " + std::to_string(code) + " " + qv::to_utf8(qv::bstr_to_wstring(text)));
    return S_OK;
  }
  HRESULT NotifyInt(LONG kind, LONG value) override {
    calls.push_back("position " + std::to_string(kind) + " " + std::to_string(value));
    return S_OK;
  }
};

// With a document monitor, positions and texts go to it alone; the stop
// query still asks the bar.
class MonitoredProgress : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    qv::host::set_post_controls_script({});
    qv::host::clear_post_controls_calls();
    doc_ = MakeDoc();
    // MakeDoc may already have supplied a bar, so one is created only if it is missing. The log is
    // cleared again afterwards to drop any calls made while the document was set up.
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    qv::host::clear_post_controls_calls();
  }
  void TearDown() override {
    // The monitor is a local of the test body and is gone by the time TearDown runs, so the
    // document's pointer must be cleared before the base class tears the document down.
    if (doc_ != nullptr) doc_->m_documentMonitor = nullptr;
    DocTest::TearDown();
  }
};

TEST_F(MonitoredProgress, TheMonitorTakesPositionsAndTextsExclusively) {
  ProgressMonitor monitor;
  doc_->m_documentMonitor = &monitor;
  // The qualified name calls CComponent's own function without virtual dispatch, so an override in
  // the document class cannot stand in for it.
  doc_->CComponent::StartProgress();
  doc_->CComponent::SetProgressPos(0);
  doc_->CComponent::SetProgressPos(60);
  doc_->CComponent::SetProgressText(L"Loading", 0);
  EXPECT_EQ(doc_->CComponent::IsCancelled(), 0);
  const std::vector<std::string> bar = post_controls_calls();
  EXPECT_TRUE(Calls(bar, "ProgressPosition").empty());
  EXPECT_TRUE(Calls(bar, "ProgressText").empty());
  EXPECT_TRUE(Calls(bar, "ProgressStart").empty());
  EXPECT_EQ(Calls(bar, "StopPending").size(), 1u);
  // Both kinds arrive under code 13. The 0 passed to SetProgressText does not appear, so the
  // monitor cannot tell the bar's text lines apart.
  const std::vector<std::string> expected = {"position 13 0", "position 13 60", "text 13 Loading"};
  EXPECT_EQ(monitor.calls, expected);
}

// The flag is read at each StartProgress, so clearing it is enough for the next start to reach the
// bar.
TEST_F(MonitoredProgress, TheSuppressionFlagKeepsTheBarClosed) {
  doc_->m_progressSuppressed = 1;
  doc_->CComponent::StartProgress();
  EXPECT_TRUE(Calls(post_controls_calls(), "ProgressStart").empty());
  doc_->m_progressSuppressed = 0;
  doc_->CComponent::StartProgress();
  EXPECT_EQ(Calls(post_controls_calls(), "ProgressStart").size(), 1u);
}

}  // namespace
