// Message windows: a sent message runs the window's callback on the sending
// thread, and a destroyed window receives nothing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/window.h"

namespace {

// Filled by record through the window's user data, so it must outlive the window's use. Both lists
// grow together, one entry for each message.
struct SSeen {
  std::vector<UINT> messages;
  std::vector<std::thread::id> threads;
};

LRESULT record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Used without a null check, so a window with this callback has to be created with an SSeen.
  auto* seen = static_cast<SSeen*>(GetWindowUserData(window));
  seen->messages.push_back(message);
  seen->threads.push_back(std::this_thread::get_id());
  return static_cast<LRESULT>(wparam) + lparam;
}

TEST(MessageWindow, SendRunsTheCallbackOnTheSendersThreadAndReturnsItsAnswer) {
  SSeen seen;
  HWND window = CreateMessageWindow(record, &seen);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageW(window, 0x6D81, 2, 3), 5);
  std::thread sender([&] { EXPECT_EQ(SendMessageW(window, 0x6D80, 7, 0), 7); });
  // Taken before the join, because a joined thread object no longer names a thread and would give
  // the empty id.
  const std::thread::id senderId = sender.get_id();
  sender.join();
  ASSERT_EQ(seen.messages, (std::vector<UINT>{0x6D81, 0x6D80}));
  EXPECT_EQ(seen.threads[0], std::this_thread::get_id());
  EXPECT_EQ(seen.threads[1], senderId);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(MessageWindow, DestroyedOrNullWindowsReceiveNothing) {
  SSeen seen;
  HWND window = CreateMessageWindow(record, &seen);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  // Had the callback run, the answer would be 1 + 1 = 2 and the message would be listed in seen.
  EXPECT_EQ(SendMessageW(window, 1, 1, 1), 0);
  EXPECT_EQ(SendMessageW(nullptr, 1, 1, 1), 0);
  EXPECT_EQ(GetWindowUserData(window), nullptr);
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(CreateMessageWindow(nullptr, &seen), nullptr);
}

}  // namespace
