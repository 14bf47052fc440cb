// WH_GETMESSAGE thread hooks over the pump.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/hooks.h"
#include "platform/ui/message_queue.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace {

// Messages that reached the window, in order. It is a global because a window procedure is a plain
// function with no fixture to write to; SetUp empties it before each test.
std::vector<UINT> delivered;
LRESULT window_proc(HWND, UINT message, WPARAM, LPARAM) {
  delivered.push_back(message);
  return 0;
}

// One run of a hook procedure. `hook` tells who ran: 1 is `first`, 2 is `swallow_moves`, 3 is
// `remove_self`. `message` is copied on entry, so emptying the message later does not change the
// record.
struct HookCall {
  int hook;
  int code;
  WPARAM remove;
  UINT message;
};
std::vector<HookCall> calls;
// Each procedure hands its own handle to CallNextHookEx, so the handles must be reachable from
// plain functions. A test that unhooks one itself sets it to null, which keeps TearDown from
// unhooking it again.
HHOOK first_hook = nullptr;
HHOOK second_hook = nullptr;

LRESULT first(int code, WPARAM wparam, LPARAM lparam) {
  calls.push_back({1, code, wparam, reinterpret_cast<MSG*>(lparam)->message});
  return CallNextHookEx(first_hook, code, wparam, lparam);
}

// Swallows mouse moves as a view filter does: every word of the message
// is set to 0, so that the thread gets an empty message.
LRESULT swallow_moves(int code, WPARAM wparam, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  calls.push_back({2, code, wparam, msg->message});
  // A peek with PM_NOREMOVE leaves the message queued, so only the removing take empties it. A
  // negative code has to be passed on untouched.
  if (code >= 0 && wparam == PM_REMOVE && msg->message == WM_MOUSEMOVE) {
    *msg = MSG{};
    // Returning without CallNextHookEx ends the chain here: hooks installed earlier do not see the
    // message.
    return 0;
  }
  return CallNextHookEx(second_hook, code, wparam, lparam);
}

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ui::clear_queue();
    delivered.clear();
    calls.clear();
    window_ = CreateMessageWindow(window_proc, nullptr);
  }
  void TearDown() override {
    // A hook left installed would go on recording into `calls` during the next test.
    for (HHOOK* h : {&first_hook, &second_hook}) {
      if (*h) UnhookWindowsHookEx(*h);
      *h = nullptr;
    }
    DestroyWindow(window_);
    qv::ui::clear_queue();
  }
  HWND window_ = nullptr;
};

TEST_F(HookTest, HooksSeeEveryTakenMessageNewestFirst) {
  first_hook = SetWindowsHookExW(WH_GETMESSAGE, first, nullptr, GetCurrentThreadId());
  second_hook = SetWindowsHookExW(WH_GETMESSAGE, swallow_moves, nullptr, 0);
  ASSERT_NE(first_hook, nullptr);
  ASSERT_NE(second_hook, nullptr);
  PostMessageW(window_, WM_KEYUP, 0, 0);
  MSG msg{};
  // The peek leaves WM_KEYUP in the queue, so the pump meets it again: two passes through two
  // hooks give the four calls checked below.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  qv::ui::pump();
  ASSERT_EQ(calls.size(), 4u);
  // The peek without removing, then the pump's take; the newest hook first.
  EXPECT_EQ(calls[0].hook, 2);
  EXPECT_EQ(calls[0].remove, static_cast<WPARAM>(PM_NOREMOVE));
  EXPECT_EQ(calls[1].hook, 1);
  EXPECT_EQ(calls[2].hook, 2);
  EXPECT_EQ(calls[2].remove, static_cast<WPARAM>(PM_REMOVE));
  EXPECT_EQ(calls[2].code, HC_ACTION);
  EXPECT_EQ(calls[3].hook, 1);
  EXPECT_EQ(calls[3].message, WM_KEYUP);
  EXPECT_EQ(delivered, std::vector<UINT>{WM_KEYUP});
}

TEST_F(HookTest, ASwallowedMessageReachesNoWindow) {
  second_hook = SetWindowsHookExW(WH_GETMESSAGE, swallow_moves, nullptr, 0);
  PostMessageW(window_, WM_MOUSEMOVE, 0, 0x00100020);
  PostMessageW(window_, WM_LBUTTONDOWN, 1, 0x00100020);
  // Both messages count as taken, the emptied move included, although only the button press
  // reaches window_proc.
  EXPECT_EQ(qv::ui::pump(), 2);
  EXPECT_EQ(delivered, std::vector<UINT>{WM_LBUTTONDOWN});

  PostMessageW(window_, WM_MOUSEMOVE, 0, 0);
  MSG msg{};
  // GetMessageW returns FALSE for WM_QUIT alone, so a message emptied to WM_NULL still gives TRUE.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);  // taken, though emptied
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, WM_NULL);
  EXPECT_EQ(msg.lParam, 0);
}

TEST_F(HookTest, UnhookedHooksStopAndTheChainSkipsThem) {
  first_hook = SetWindowsHookExW(WH_GETMESSAGE, first, nullptr, 0);
  second_hook = SetWindowsHookExW(WH_GETMESSAGE, swallow_moves, nullptr, 0);
  EXPECT_TRUE(UnhookWindowsHookEx(first_hook));
  EXPECT_FALSE(UnhookWindowsHookEx(first_hook));
  first_hook = nullptr;
  PostMessageW(window_, WM_KEYUP, 0, 0);
  qv::ui::pump();
  // `swallow_moves` passes WM_KEYUP on, so a single call shows that the chain no longer holds
  // `first`.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].hook, 2);
  EXPECT_EQ(CallNextHookEx(nullptr, 0, 0, 0), 0);
  EXPECT_TRUE(UnhookWindowsHookEx(second_hook));
  second_hook = nullptr;
  PostMessageW(window_, WM_KEYUP, 0, 0);
  qv::ui::pump();
  // The second key-up adds no call but is still delivered: 1 call against 2 deliveries.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(delivered.size(), 2u);
}

// Removes itself while it runs, then passes on: the chain goes on from
// where the removed hook stood.
LRESULT remove_self(int code, WPARAM wparam, LPARAM lparam) {
  calls.push_back({3, code, wparam, reinterpret_cast<MSG*>(lparam)->message});
  UnhookWindowsHookEx(second_hook);
  // The global is cleared so that TearDown skips it, but CallNextHookEx still needs the removed
  // handle to find its place in the chain; hence the local copy.
  const HHOOK self = second_hook;
  second_hook = nullptr;
  return CallNextHookEx(self, code, wparam, lparam);
}

TEST_F(HookTest, AHookRemovedWhileRunningStillPassesOn) {
  first_hook = SetWindowsHookExW(WH_GETMESSAGE, first, nullptr, 0);
  second_hook = SetWindowsHookExW(WH_GETMESSAGE, remove_self, nullptr, 0);
  PostMessageW(window_, WM_VSCROLL, 0, 0);
  qv::ui::pump();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].hook, 3);
  EXPECT_EQ(calls[1].hook, 1);
}

TEST_F(HookTest, HooksAreForOneThreadAndTypeOnly) {
  // Clears any earlier error code, so the value checked below comes from the refused call.
  SetLastError(0);
  EXPECT_EQ(SetWindowsHookExW(2 /* WH_KEYBOARD */, first, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SetWindowsHookExW(WH_GETMESSAGE, nullptr, nullptr, 0), nullptr);

  // Installed from another thread for this one: it runs on this thread's
  // pump and not on the installer's.
  const DWORD here = GetCurrentThreadId();
  // The installer posts to its own queue and pumps it. Were the hook bound to the installing
  // thread, that WM_USER would show up in `calls`.
  std::thread installer([&] {
    first_hook = SetWindowsHookExW(WH_GETMESSAGE, first, nullptr, here);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    qv::ui::pump();
  });
  // `calls` and `first_hook` have no lock; the join must come before this thread reads them.
  installer.join();
  EXPECT_TRUE(calls.empty());
  PostMessageW(window_, WM_KEYUP, 0, 0);
  qv::ui::pump();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, WM_KEYUP);
}

}  // namespace
