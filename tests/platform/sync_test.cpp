/*
 * Checks events, mutexes, threads and critical sections by running small thread functions against
 * them and reading the result from exit codes or shared counters. Each thread function gets a
 * pointer to an object on the test's stack or a plain number, so a test has to wait for its
 * threads before it returns. Most waits on threads are limited to five seconds, which turns a lost
 * wake-up into a failed check instead of a hang.
 */
#include "platform/win/sync.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/win/lasterror.h"

namespace {

// Shared by the test and its waiting threads; the counter is atomic because several threads may
// raise it.
struct Shared {
  HANDLE event = nullptr;
  std::atomic<int> woken{0};
};

// Counts only a real wake-up. A timeout ends the thread normally but leaves `woken` unchanged.
DWORD wait_once(void* argument) {
  auto* s = static_cast<Shared*>(argument);
  if (WaitForSingleObject(s->event, 5000) == WAIT_OBJECT_0) ++s->woken;
  return 0;
}

TEST(Sync, AutoResetEventReleasesOneWaiterPerSignal) {
  Shared s;
  s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(s.event, nullptr);
  EXPECT_EQ(WaitForSingleObject(s.event, 10), WAIT_TIMEOUT);
  HANDLE threads[2];
  for (auto& t : threads) t = CreateThread(nullptr, 0, wait_once, &s, 0, nullptr);
  // It does not matter if no thread is waiting yet: the event stays signalled until one wait
  // consumes it.
  SetEvent(s.event);
  // Exactly one waiter gets through; the second signal releases the other.
  EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, 5000) - WAIT_OBJECT_0 < 2, true);
  EXPECT_EQ(s.woken.load(), 1);
  SetEvent(s.event);
  // Waits for both threads, including the one that has already ended, so both increments are done
  // before the count is read.
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(s.woken.load(), 2);
  EXPECT_EQ(WaitForSingleObject(s.event, 0), WAIT_TIMEOUT);  // consumed
  for (auto t : threads) CloseHandle(t);
  CloseHandle(s.event);
}

// Waiting does not consume the signal; only ResetEvent clears it. After the close, every use of
// the handle is refused.
TEST(Sync, ManualResetEventStaysSignalled) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
}

TEST(Sync, NamedEventIsSharedWithinTheModule) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, L"qv_named_test");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The same name yields the existing event, reported through the last error, so a signal set
  // through one handle is seen through the other.
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, L"qv_named_test");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
}

// The exit code tells the outcome: 1 if another thread holds the mutex, 2 if it was taken but not
// released, 0 if both worked.
DWORD take_mutex(void* argument) {
  HANDLE m = *static_cast<HANDLE*>(argument);
  if (WaitForSingleObject(m, 0) == WAIT_TIMEOUT) return 1;  // held by the test
  if (!ReleaseMutex(m)) return 2;
  return 0;
}

TEST(Sync, MutexBelongsToItsOwner) {
  // Created already owned, so the wait below raises the count to 2. Two releases free it and a
  // third fails.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive
  HANDLE t = CreateThread(nullptr, 0, take_mutex, &m, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 1u);
  CloseHandle(t);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  t = CreateThread(nullptr, 0, take_mutex, &m, 0, nullptr);
  WaitForSingleObject(t, 5000);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(t);
  CloseHandle(m);
}

// The pointer is not followed; its value is the number to return.
DWORD return_argument(void* argument) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(argument));
}

DWORD throw_something(void*) { throw 42; }

TEST(Sync, ThreadsSuspendedStartAndExitCodes) {
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, return_argument, reinterpret_cast<void*>(uintptr_t{17}),
                          CREATE_SUSPENDED, &id);
  EXPECT_NE(id, 0u);
  // A suspended thread cannot finish, so this short wait has to time out.
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  // Returns the suspend count from before the call; going from 1 to 0 lets the thread run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 17u);
  CloseHandle(t);

  // An exception does not escape the thread.
  t = CreateThread(nullptr, 0, throw_something, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);
  CloseHandle(t);
}

// The total is deliberately plain, not atomic: the section alone protects it.
struct Counting {
  CRITICAL_SECTION section;
  int64_t total = 0;
};

DWORD add_many(void* argument) {
  auto* c = static_cast<Counting*>(argument);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&c->section);
    // Each enter needs its own leave; with one missing, the other threads would stay locked out.
    EnterCriticalSection(&c->section);  // re-entrant
    ++c->total;
    LeaveCriticalSection(&c->section);
    LeaveCriticalSection(&c->section);
  }
  return 0;
}

TEST(Sync, CriticalSectionSerialises) {
  Counting c;
  InitializeCriticalSection(&c.section);
  HANDLE threads[4];
  for (auto& t : threads) t = CreateThread(nullptr, 0, add_many, &c, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  // Four threads add 20000 each; unprotected increments could be lost and leave a smaller total.
  EXPECT_EQ(c.total, 80000);
  for (auto t : threads) CloseHandle(t);
  DeleteCriticalSection(&c.section);
}

}  // namespace
