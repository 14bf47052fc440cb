// The message hook's rule: only input messages being removed from the
// queue for a registered view window reach the filter; a message equal to
// the last one is filtered once, and swallowed again when that one was.
#include <gtest/gtest.h>

#include <vector>

#include "post/core/App.h"
#include "post/core/HandleEvents.h"
#include "platform/ui/hooks.h"

namespace {

// Feeds hand-built messages to FilterHookMessage and checks which ones reach the filter and which
// are swallowed. The recording filter notes message numbers in `filtered` and replies with
// `filterAnswer`; both are globals because the filter is a plain function with no context
// argument. The fixture registers one view window and forgets the last message around each test,
// since the comparison with the previous message is state that outlives a call. The last test goes
// through an installed hook instead of calling the rule directly.
std::vector<UINT> filtered;
// 1 lets a message pass; 0 has FilterHookMessage return true and clear the message.
int filterAnswer = 1;

int recording_filter(HWND, UINT message, WPARAM, LPARAM) {
  filtered.push_back(message);
  return filterAnswer;
}

HWND view_window() { return reinterpret_cast<HWND>(0x5150); }

// The default lParam packs the default point: 0x0010 is y = 16 in the high word, 0x0020 is x = 32
// in the low word.
MSG message(UINT number, WPARAM wParam = 0, LPARAM lParam = 0x00100020, LONG x = 32, LONG y = 16) {
  MSG m{};
  m.hwnd = view_window();
  m.message = number;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = 100;
  m.pt = {x, y};
  return m;
}

class PostHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewWindows.set(view_window(), nullptr);
    ForgetLastHookMessage();
    filtered.clear();
    filterAnswer = 1;
  }
  void TearDown() override {
    viewWindows.remove(view_window());
    ForgetLastHookMessage();
  }
  // Takes a copy, so the caller cannot see a swallowed message being cleared.
  static bool run(MSG m) { return FilterHookMessage(&m, recording_filter); }
};

TEST_F(PostHookTest, TwoEqualMouseMovesReachTheFilterOnce) {
  EXPECT_FALSE(run(message(WM_MOUSEMOVE)));
  MSG later = message(WM_MOUSEMOVE);
  later.time = 900;  // the time is not compared
  EXPECT_FALSE(run(later));
  EXPECT_EQ(filtered, (std::vector<UINT>{WM_MOUSEMOVE}));
}

TEST_F(PostHookTest, TheRepeatOfASwallowedMessageIsSwallowedToo) {
  filterAnswer = 0;
  MSG first = message(WM_MOUSEMOVE);
  EXPECT_TRUE(FilterHookMessage(&first, recording_filter));
  EXPECT_EQ(first.hwnd, nullptr);
  EXPECT_EQ(first.message, 0u);
  EXPECT_EQ(first.pt.x, 0);
  // The filter would now let the message pass, so a true answer below can come just from the
  // remembered verdict.
  filterAnswer = 1;
  EXPECT_TRUE(run(message(WM_MOUSEMOVE)));
  EXPECT_EQ(filtered.size(), 1u);
}

TEST_F(PostHookTest, LeftButtonMessagesDifferingOnlyInWParamAreTheSame) {
  run(message(WM_LBUTTONDOWN, 1));
  run(message(WM_LBUTTONDOWN, 9));
  run(message(WM_LBUTTONUP, 1));
  run(message(WM_LBUTTONUP, 9));
  EXPECT_EQ(filtered, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(PostHookTest, OtherMessagesDifferingInWParamAreNew) {
  run(message(WM_MOUSEMOVE, 1));
  run(message(WM_MOUSEMOVE, 2));
  run(message(WM_RBUTTONDOWN, 2));
  run(message(WM_RBUTTONDOWN, 2, 0x00100020, 33, 16));  // another point
  EXPECT_EQ(filtered, (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONDOWN}));
}

TEST_F(PostHookTest, OnlyTheInputMessagesOfViewWindowsAreFiltered) {
  for (UINT number : {WM_KEYUP, WM_HSCROLL, WM_VSCROLL, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                      WM_RBUTTONDOWN, WM_MOUSEWHEEL})
    run(message(number));
  EXPECT_EQ(filtered.size(), 9u);
  filtered.clear();
  for (UINT number : {WM_KEYDOWN, WM_CHAR, WM_RBUTTONUP, WM_TIMER, WM_PAINT}) run(message(number));
  // This handle is not registered, and the message is no repeat of the mouse wheel filtered last,
  // so the window alone keeps it out.
  MSG elsewhere = message(WM_MOUSEMOVE, 5);
  elsewhere.hwnd = reinterpret_cast<HWND>(0x7777);
  run(elsewhere);
  EXPECT_TRUE(filtered.empty());
}

TEST_F(PostHookTest, TheInstalledHookPassesMessagesOnInThisBuild) {
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, PostMessageHook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  MSG m = message(WM_MOUSEMOVE);
  qv::ui::run_getmessage_hooks(&m, PM_REMOVE);
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  EXPECT_EQ(m.hwnd, view_window());
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
}

}  // namespace
