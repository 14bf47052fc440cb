// Waiting for objects or for queued input, and second handles of one
// object: a signalled object wins over waiting input, input ends a wait
// only while the wake mask asks for it, a timeout and a bad handle end it
// too; a duplicate keeps the object alive after the first handle closes.
#include <gtest/gtest.h>

#include "platform/ui/message_queue.h"
#include "platform/win/sync.h"

namespace {

// Leftover input would end any wait that has a wake mask, so the queue is emptied on both sides of
// each test.
class MessageWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { qv::ui::clear_queue(); }
  void TearDown() override { qv::ui::clear_queue(); }
};

TEST_F(MessageWaitTest, ObjectsFirstThenInputThenTimeout) {
  // Both events are manual-reset: a satisfied wait does not unset them. Only this one starts
  // signalled.
  HANDLE set = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  const HANDLE both[] = {unset, set};
  // Here 1 is the index of `set` in the array, though a message is waiting too.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // Input is reported as WAIT_OBJECT_0 plus the number of handles: with one handle it is 1, with
  // none, as in the next call, 0.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &unset, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &unset, FALSE, 5, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "input is not waited for without a wake mask";
  EXPECT_EQ(qv::ui::queued_messages(), 1u) << "the wait takes nothing from the queue";
  qv::ui::clear_queue();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &unset, FALSE, 5, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(set);
  CloseHandle(unset);
  // The handle was closed just above, so even an INFINITE wait fails at once.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &unset, FALSE, INFINITE, QS_ALLINPUT), WAIT_FAILED);
}

TEST_F(MessageWaitTest, InputPostedByAnotherThreadEndsTheWait) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Static, because only a lambda without captures converts to a thread function. It must be set
  // before the thread starts.
  static DWORD waiter = 0;
  waiter = GetCurrentThreadId();
  HANDLE poster = CreateThread(nullptr, 0, [](void*) -> DWORD {
    PostThreadMessageW(waiter, WM_USER + 5, 0, 0);
    return 0;
  }, nullptr, 0, nullptr);
  // Nothing signals `never`, so only the posted message can end this wait, whether it arrives
  // before or during it.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 5);
  WaitForSingleObject(poster, INFINITE);
  CloseHandle(poster);
  CloseHandle(never);
}

TEST(DuplicateHandle, SecondHandleOutlivesTheFirst) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(copy, event);
  // Signalled through the first handle and read through the second after the first is closed,
  // which shows shared state and lifetime together.
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0) << "one object behind both handles";
  HANDLE moved = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE, DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(CloseHandle(copy)) << "closed by the duplication";
  EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);

  // Starts non-null so that the null check below proves the failed call cleared it. It is only an
  // alias; `moved` is the handle closed at the end.
  HANDLE refused = moved;
  const HANDLE otherProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));
  EXPECT_FALSE(DuplicateHandle(otherProcess, moved, GetCurrentProcess(), &refused, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(refused, nullptr);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &refused, 0, FALSE, 0))
      << "a closed handle";
  CloseHandle(moved);
}

}  // namespace
