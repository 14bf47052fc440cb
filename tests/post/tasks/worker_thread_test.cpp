// The worker-thread base: waits on tasks never started, already ended, or
// still running while messages arrive; the exit code of `Run` (and of the
// base's start-up and message loop) through both waits; a long-lived task
// waited for twice; many self-deleting tasks, each deleted once, after
// their thread ended and after their creator began to wait.
#include "post/tasks/CWorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/ui/message_queue.h"
#include "platform/win/window.h"

namespace {

std::atomic<int> g_deleted{0};

// A task whose body returns a given code, optionally after a hook.
class CCodeTask : public CWorkerThread {
 public:
  explicit CCodeTask(int code) : m_code(code) {}
  ~CCodeTask() override { ++g_deleted; }
  BOOL InitInstance() override { return TRUE; }
  int Run() override {
    if (m_body) m_body();
    return m_code;
  }
  void (*m_body)() = nullptr;

 private:
  int m_code;
};

class WorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_deleted = 0;
    qv::ui::clear_queue();
  }
  void TearDown() override { qv::ui::clear_queue(); }
};

TEST_F(WorkerThreadTest, NeverStartedAnswersZeroAtOnce) {
  CCodeTask task(9);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(task.WaitForEndPumping(), 0u);
  EXPECT_EQ(task.WaitForEnd(), 0u);
  EXPECT_EQ(qv::ui::queued_messages(), 1u) << "nothing may be dispatched for a task without a thread";
}

// Run's code through each wait; the base's start-up ends a thread at once
// with the loop's code, and the base loop answers its WM_QUIT's code.
TEST_F(WorkerThreadTest, ExitCodesReachBothWaits) {
  struct SCase {
    int code;
    HRESULT result;
  };
  for (const SCase c : {SCase{0, S_OK}, SCase{1, S_FALSE}, SCase{7, S_FALSE}}) {
    for (const bool pumping : {true, false}) {
      auto* task = new CCodeTask(c.code);
      ASSERT_TRUE(task->CreateThread());
      const DWORD code = pumping ? task->WaitForEndPumping() : task->WaitForEnd();
      EXPECT_EQ(code, static_cast<DWORD>(c.code)) << "pumping " << pumping;
      EXPECT_EQ(CWorkerThread::ExitCodeResult(code), c.result);
    }
  }
  EXPECT_EQ(g_deleted.load(), 6);

  auto* base = new CWorkerThread;  // InitInstance FALSE: no Run
  ASSERT_TRUE(base->CreateThread());
  EXPECT_EQ(base->WaitForEndPumping(), 0u);

  class CLoopTask : public CWorkerThread {
    BOOL InitInstance() override {
      PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
      PostQuitMessage(5);
      return TRUE;
    }
  };
  auto* loop = new CLoopTask;
  ASSERT_TRUE(loop->CreateThread());
  EXPECT_EQ(loop->WaitForEnd(), 5u);
}

// The thread has ended (and would have deleted itself) before the creator
// waits: the wait still finds the code, dispatches nothing, and the task
// is deleted exactly once.
TEST_F(WorkerThreadTest, TaskEndedBeforeTheWaitIsWaitedForSafely) {
  auto* task = new CCodeTask(3);
  ASSERT_TRUE(task->CreateThread());
  HANDLE watch = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), task->m_hThread, GetCurrentProcess(), &watch, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ASSERT_EQ(WaitForSingleObject(watch, INFINITE), WAIT_OBJECT_0);
  CloseHandle(watch);
  EXPECT_EQ(g_deleted.load(), 0) << "a task is not deleted before its creator waited";

  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(task->WaitForEndPumping(), 3u);
  EXPECT_EQ(g_deleted.load(), 1);
  EXPECT_EQ(qv::ui::queued_messages(), 1u) << "an ended thread's wait dispatches nothing";
}

// Messages arriving while the task runs are dispatched in order, WM_QUIT
// like any other, and none is posted again.
std::vector<UINT> g_seen;
HANDLE g_lastSeen = nullptr;
HWND g_window = nullptr;

LRESULT RecordMessage(HWND, UINT message, WPARAM, LPARAM) {
  g_seen.push_back(message);
  if (message == WM_USER + 4) SetEvent(g_lastSeen);
  return 0;
}

TEST_F(WorkerThreadTest, MessagesDuringTheWaitAreDispatchedInOrder) {
  g_seen.clear();
  g_lastSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_window = CreateMessageWindow(&RecordMessage, nullptr);
  auto* task = new CCodeTask(0);
  task->m_body = [] {
    for (const UINT m : {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT, WM_USER + 4})
      PostMessageW(g_window, m, 0, 0);
    // The task ends only once its creator has dispatched everything.
    WaitForSingleObject(g_lastSeen, INFINITE);
  };
  ASSERT_TRUE(task->CreateThread());
  EXPECT_EQ(task->WaitForEndPumping(), 0u);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT, WM_USER + 4}));
  EXPECT_EQ(qv::ui::queued_messages(), 0u);
  DestroyWindow(g_window);
  CloseHandle(g_lastSeen);
}

// Long-lived: not self-deleting; its owner stops it, may wait again and
// deletes it.
TEST_F(WorkerThreadTest, LongLivedTaskOutlivesItsThread) {
  static HANDLE quit = nullptr;
  quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* task = new CCodeTask(4);
  task->m_bAutoDelete = FALSE;
  task->m_body = [] { WaitForSingleObject(quit, INFINITE); };
  ASSERT_TRUE(task->CreateThread());
  EXPECT_FALSE(task->CreateThread()) << "one thread per task";
  SetEvent(quit);
  EXPECT_EQ(task->WaitForEnd(), 4u);
  EXPECT_EQ(task->WaitForEnd(), 4u);
  EXPECT_EQ(g_deleted.load(), 0);
  delete task;
  EXPECT_EQ(g_deleted.load(), 1);
  CloseHandle(quit);
}

TEST_F(WorkerThreadTest, SuspendedTaskRunsWhenResumed) {
  static std::atomic<bool> ran{false};
  ran = false;
  auto* task = new CCodeTask(2);
  task->m_body = [] { ran = true; };
  ASSERT_TRUE(task->CreateThread(CREATE_SUSPENDED));
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(task->ResumeThread(), 1u);
  EXPECT_EQ(task->WaitForEndPumping(), 2u);
  EXPECT_TRUE(ran.load());
}

// Many short self-deleting tasks, each waited for while pumping: every
// code arrives and every task is deleted once (the sanitizer builds see
// any read of a task after its deletion). Every other task posts to its
// creator while it ends, so the wait dispatches as the task deletes itself.
std::atomic<int> g_pumped{0};
HWND g_creatorWindow = nullptr;

LRESULT CountMessage(HWND, UINT, WPARAM, LPARAM) {
  ++g_pumped;
  return 0;
}

TEST_F(WorkerThreadTest, ManyShortTasksWithPumpingWaits) {
  constexpr int kTasks = 1000;
  g_pumped = 0;
  g_creatorWindow = CreateMessageWindow(&CountMessage, nullptr);
  DWORD sum = 0;
  DWORD expected = 0;
  for (int i = 0; i < kTasks; ++i) {
    auto* task = new CCodeTask(i % 5);
    if (i % 2 == 1) task->m_body = [] { PostMessageW(g_creatorWindow, WM_USER, 0, 0); };
    ASSERT_TRUE(task->CreateThread());
    sum += task->WaitForEndPumping();
    expected += static_cast<DWORD>(i % 5);
  }
  qv::ui::pump();  // a message posted just before its task ended may wait for the next look
  EXPECT_EQ(sum, expected);
  EXPECT_EQ(g_deleted.load(), kTasks);
  EXPECT_EQ(g_pumped.load(), kTasks / 2);
  DestroyWindow(g_creatorWindow);
}

}  // namespace
