// The headless message queue and pump: posting, taking, dispatching.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/message_queue.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace {

struct Received {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// Global so that record can reach it without any window user data; SetUp empties it so that
// entries do not carry over from one test to the next.
std::vector<Received> received;

LRESULT record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  received.push_back({window, message, wparam, lparam});
  // The answer differs from the input, so a test can see that a dispatch hands back the
  // procedure's own result: wparam 1 gives 2.
  return static_cast<LRESULT>(wparam) + 1;
}

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queue is emptied before and after a test, because a leftover message would change the
    // counts the next one checks.
    qv::ui::clear_queue();
    received.clear();
    window_ = CreateMessageWindow(record, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    qv::ui::clear_queue();
  }
  HWND window_ = nullptr;
};

TEST_F(PumpTest, PumpDeliversPostedMessagesInOrderToTheirWindows) {
  HWND other = CreateMessageWindow(record, nullptr);
  ASSERT_TRUE(PostMessageW(window_, WM_USER + 1, 10, 20));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0));  // no window: taken only
  ASSERT_TRUE(PostMessageW(other, WM_MOUSEMOVE, 1, 2));
  EXPECT_EQ(qv::ui::queued_messages(), 3u);
  EXPECT_TRUE(received.empty());  // nothing happens before the pump

  // The pump counts messages taken, not messages delivered: 3 leave the queue, but only the 2 that
  // name a window reach record.
  EXPECT_EQ(qv::ui::pump(), 3);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].window, window_);
  EXPECT_EQ(received[0].message, WM_USER + 1u);
  EXPECT_EQ(received[0].wparam, 10u);
  EXPECT_EQ(received[0].lparam, 20);
  EXPECT_EQ(received[1].window, other);
  EXPECT_EQ(received[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(qv::ui::queued_messages(), 0u);
  EXPECT_EQ(qv::ui::pump(), 0);
  DestroyWindow(other);
}

TEST_F(PumpTest, PeekFiltersAndKeepsUnlessRemoving) {
  // This is 0x113 + 0x10 = 0x123, below WM_MOUSEMOVE (0x200), so the range filter passes over it
  // although it was posted first.
  PostMessageW(window_, WM_TIMER + 0x10, 1, 0);
  PostMessageW(window_, WM_LBUTTONDOWN, 2, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEWHEEL, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
  EXPECT_EQ(qv::ui::queued_messages(), 2u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_KEYUP, WM_KEYUP, PM_REMOVE));
  HWND other = CreateMessageWindow(record, nullptr);
  EXPECT_FALSE(PeekMessageW(&msg, other, 0, 0, PM_REMOVE));
  // With 0, 0 there is no message range, so the window's oldest message comes first, the one with
  // wparam 1. Its dispatch answers 1 + 1 = 2, and the button message stays queued.
  ASSERT_TRUE(PeekMessageW(&msg, window_, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(DispatchMessageW(&msg), 2);  // the procedure's answer
  EXPECT_EQ(qv::ui::queued_messages(), 1u);
  DestroyWindow(other);
}

TEST_F(PumpTest, GetMessageEndsOnAnEmptyQueueAndOnQuit) {
  MSG msg{};
  // Set beforehand so that finding WM_NULL below proves the call writes the message even when the
  // queue is empty.
  msg.message = WM_PAINT;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);  // empty: as if told to quit
  EXPECT_EQ(msg.message, WM_NULL);
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);

  PostMessageW(window_, WM_CLOSE, 0, 0);
  PostQuitMessage(3);
  int loops = 0;
  // The test is > 0 because GetMessageW can also return -1, which a plain truth test would accept.
  // WM_CLOSE is taken first and dispatched; the quit then ends the loop with its exit code 3 in
  // wParam.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
    ++loops;
  }
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_CLOSE);
}

TEST_F(PumpTest, DeadWindowsAndThreadZeroAreRefused) {
  HWND dead = CreateMessageWindow(record, nullptr);
  DestroyWindow(dead);
  // Reset so that the error checked below has to come from the refused post.
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(dead, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
  EXPECT_EQ(qv::ui::queued_messages(), 0u);
  // A message queued for a window that has gone since is dropped.
  HWND going = CreateMessageWindow(record, nullptr);
  PostMessageW(going, WM_USER, 0, 0);
  PostMessageW(window_, WM_USER + 1, 0, 0);
  DestroyWindow(going);
  MSG msg{};
  // The message for the destroyed window was first in line, so the peek has to pass over it. The
  // pump does not count it either and takes 1.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, window_);
  EXPECT_EQ(qv::ui::pump(), 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].window, window_);
}

TEST_F(PumpTest, MessagesFromOtherThreadsReachTheWindowsThread) {
  const DWORD here = GetCurrentThreadId();
  // A window belongs to the thread that created it, here the test's own thread, which ran SetUp.
  EXPECT_EQ(GetWindowThreadProcessId(window_, nullptr), here);
  std::thread worker([&] {
    PostMessageW(window_, WM_USER + 5, 1, 0);  // the window's thread, not the worker's
    PostThreadMessageW(here, WM_USER + 6, 2, 0);
    EXPECT_EQ(qv::ui::pump(), 0);  // the worker's own queue stays empty
  });
  // Joined before pumping so that both posts are certain to be queued. The pump takes 2, and the
  // one without a window never reaches record.
  worker.join();
  EXPECT_EQ(qv::ui::pump(), 2);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_USER + 5u);
}

// A procedure that posts a new message for every message it gets.
LRESULT repost(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  PostMessageW(window, message, wparam + 1, lparam);
  return 0;
}

TEST_F(PumpTest, APumpEndsEvenWhenHandlersKeepPosting) {
  HWND echo = CreateMessageWindow(repost, nullptr);
  PostMessageW(echo, WM_USER, 0, 0);
  // Each dispatch queues one more message, so the queue never runs dry. The pump stops after
  // 100000, and the message posted by the last dispatch is left over.
  EXPECT_EQ(qv::ui::pump(), 100000);
  EXPECT_EQ(qv::ui::queued_messages(), 1u);
  DestroyWindow(echo);
}

TEST_F(PumpTest, MessageTimeIsTheVirtualClock) {
  qv::ui::advance_clock(7);
  // Read back rather than taken to be 7, so the test does not depend on where the clock stood
  // before.
  const uint64_t now = qv::ui::clock_now();
  PostMessageW(window_, WM_USER, 0, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.time, static_cast<DWORD>(now));
  EXPECT_EQ(GetMessageTime(), static_cast<LONG>(now));
}

}  // namespace
