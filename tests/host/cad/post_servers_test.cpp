// The stand-in post-dialogs and post-controls servers: created by class
// identifier through the process's class registry, the calls they record,
// the stop requests and pick answers of their scripts, and the progress
// bar they draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/cad/post_controls_server.h"
#include "host/cad/post_dialogs_server.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/safearray.h"

namespace {

using qv::host::SPostControlsScript;
using qv::host::SPostDialogsScript;

// COM on the test's thread and both servers registered, for one test.
class PostServers : public ::testing::Test {
 protected:
  // The servers' scripts and call lists live outside the fixture object and outlast a single test.
  // SetUp therefore empties the lists and TearDown puts the scripts back, so that each test can
  // compare a whole list exactly. A failed ASSERT here skips the test body, but gtest still runs
  // TearDown.
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_TRUE(qv::host::register_post_dialogs_server(&dialogs_));
    ASSERT_TRUE(qv::host::register_post_controls_server(&controls_));
    qv::host::clear_post_dialogs_calls();
    qv::host::clear_post_controls_calls();
  }
  void TearDown() override {
    qv::host::revoke_post_dialogs_server(dialogs_);
    qv::host::revoke_post_controls_server(controls_);
    // A stop count or terminal left in a script would reach the next test. The controls test has
    // closed its terminal by now, so the pointer must not stay in the script.
    qv::host::set_post_dialogs_script({});
    qv::host::set_post_controls_script({});
    CoUninitialize();
  }

  // Registration fills these in and revocation needs them back. They start at zero so that
  // TearDown has defined values even if SetUp ends early.
  DWORD dialogs_ = 0, controls_ = 0;
};

TEST_F(PostServers, DialogsRecordTheirCallsAndAnswerFromTheScript) {
  SPostDialogsScript script;
  // Queries count from one: the first ProgressStopQuery below answers 0 and the second answers 1.
  script.stopAtQuery = 2;
  script.rayPick = true;
  script.pickAccepted = false;
  qv::host::set_post_dialogs_script(script);
  IQVPostDialogs* dialogs = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QVPostDialogsX, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostDialogs,
                             reinterpret_cast<void**>(&dialogs)),
            S_OK);
  ASSERT_NE(dialogs, nullptr);
  // 7 is neither possible answer, so reading 0 after the first query proves that the server wrote
  // it.
  LONG stop = 7;
  EXPECT_EQ(dialogs->ProgressPosition(40), S_OK);
  EXPECT_EQ(dialogs->ProgressStopQuery(&stop), S_OK);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(dialogs->ProgressStopQuery(&stop), S_OK);
  EXPECT_EQ(stop, 1);
  // The refused call leaves no record: the expected list below has two ProgressStopQuery entries,
  // not three.
  EXPECT_EQ(dialogs->ProgressStopQuery(nullptr), E_POINTER);
  // Each start value is the opposite of the answer expected, so an output the server left
  // untouched would fail.
  VARIANT_BOOL ray = 0, tracking = -1, accepted = -1;
  EXPECT_EQ(dialogs->IsRayPick(&ray), S_OK);
  EXPECT_EQ(dialogs->IsTracking(&tracking), S_OK);
  EXPECT_EQ(ray, VARIANT_TRUE);
  EXPECT_EQ(tracking, VARIANT_FALSE);
  SAFEARRAY* point = SafeArrayCreateVector(VT_R8, 0, 3);
  ASSERT_NE(point, nullptr);
  // Only the first coordinate is set; the recorded (0.5,0,0) also relies on a new array being
  // zeroed.
  static_cast<double*>(point->pvData)[0] = 0.5;
  // The second variant stays empty and is recorded as "(no point)".
  VARIANT first{}, second{};
  first.vt = VT_ARRAY | VT_R8;
  first.parray = point;
  EXPECT_EQ(dialogs->PickedPoints(first, second, 1, &accepted), S_OK);
  EXPECT_EQ(accepted, VARIANT_FALSE);
  // The variant owns the array through its parray, so clearing it frees the array too; a separate
  // destroy would free it twice.
  VariantClear(&first);
  dialogs->SetPostDoc(nullptr);
  dialogs->CloseWindows();
  dialogs->Release();
  EXPECT_EQ(qv::host::post_dialogs_calls(),
            (std::vector<std::string>{"ProgressPosition 40", "ProgressStopQuery 0", "ProgressStopQuery 1",
                                      "IsRayPick 1", "IsTracking 0", "PickedPoints (0.5,0,0) (no point) 1 0",
                                      "SetPostDoc null", "CloseWindows"}));
}

TEST_F(PostServers, ControlsDrawTheBarAndCarryTheStopRequest) {
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  SPostControlsScript script;
  script.stopAtQuery = 2;
  script.terminal = terminal;
  qv::host::set_post_controls_script(script);
  IQVPostControls* controls = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QVPostControls, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostControls,
                             reinterpret_cast<void**>(&controls)),
            S_OK);
  controls->ProgressStart(nullptr);
  EXPECT_EQ(controls->ProgressPosition(50), S_OK);
  // The refused position is still recorded, but the bar keeps 50, as the drawn line checked below
  // shows.
  EXPECT_EQ(controls->ProgressPosition(101), S_FALSE);  // not taken
  BSTR text = qv::bstr_from_wstring(L"Cutting");
  controls->ProgressText(text, 0);
  SysFreeString(text);
  VARIANT_BOOL again = -1, stop = -1;
  controls->StopPending(&again);
  EXPECT_EQ(again, VARIANT_FALSE);
  controls->StopPending(&again);
  controls->StopRequested(&stop);
  EXPECT_EQ(again, VARIANT_TRUE);
  EXPECT_EQ(stop, VARIANT_TRUE);
  controls->SetProgressState(0);
  controls->ProgressEnd();
  controls->Release();
  EXPECT_EQ(qv::host::post_controls_calls(),
            (std::vector<std::string>{"ProgressStart", "ProgressPosition 50", "ProgressPosition 101",
                                      "ProgressText 0 Cutting", "StopPending 0", "StopPending 1",
                                      "StopRequested 1", "SetProgressState 0", "ProgressEnd"}));
  // A stream that was written needs repositioning before it is read, and the reading must start at
  // the first line drawn.
  std::rewind(terminal);
  std::string shown;
  for (int c; (c = std::fgetc(terminal)) != EOF;) shown += char(c);
  std::fclose(terminal);
  // 50 percent of twenty cells is ten. The text arrived after the position, so this line shows
  // that a new text redraws the bar with the position already held.
  EXPECT_NE(shown.find("\r[##########          ]  50 %  Cutting"), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), '\n');
}

// Each cell stands for 5 percent, so 7 percent fills one cell. Values below zero draw as zero, and
// an empty text adds nothing after the percent sign.
TEST(PostProgressBar, FillsTwentyCellsByThePercent) {
  EXPECT_EQ(qv::host::progress_bar_line(0, ""), "[                    ]   0 %");
  EXPECT_EQ(qv::host::progress_bar_line(100, "done"), "[####################] 100 %  done");
  EXPECT_EQ(qv::host::progress_bar_line(-5, ""), qv::host::progress_bar_line(0, ""));
  EXPECT_EQ(qv::host::progress_bar_line(7, ""), "[#                   ]   7 %");
}

// Without COM on the thread the class cannot be created.
TEST(PostServersUninitialised, CreationNeedsCom) {
  DWORD cookie = 0;
  ASSERT_TRUE(qv::host::register_post_dialogs_server(&cookie));
  // A non-null start value shows that the failing call itself clears the output pointer.
  IQVPostDialogs* dialogs = reinterpret_cast<IQVPostDialogs*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_QVPostDialogsX, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostDialogs,
                             reinterpret_cast<void**>(&dialogs)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(dialogs, nullptr);
  qv::host::revoke_post_dialogs_server(cookie);
}

}  // namespace
