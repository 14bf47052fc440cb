// CWorkerThread: the base of the post-processor's tasks. A task carries its
// inputs in its members, does its work in `Run` and reports one exit code
// (0: done; anything else: failed or nothing to do). It is driven in one of
// four ways:
//   1. inline: the creator calls `Run` itself and deletes the task;
//   2. on a thread of its own (`CreateThread`) while the creator waits with
//      `WaitForEndPumping`, which keeps dispatching the creator's messages;
//      the task deletes itself when its thread ends (`m_bAutoDelete`);
//   3. long-lived: `m_bAutoDelete` FALSE, started once, stopped by its
//      owner, who waits with `WaitForEnd` and then deletes it;
//   4. a plain object whose members are used on the calling thread.
//
// A self-deleting task may end before its creator begins to wait. The
// creator therefore never reads the task once its thread may have ended:
// `CreateThread` takes a second handle of the thread before the thread
// may run, the first wait takes that handle over, and the task is deleted
// only when both its thread has ended and its creator has begun the wait
// (whichever comes last deletes it). The exit code lives in the platform's
// thread object behind that handle.
#pragma once

#include <atomic>

#include "platform/win/sync.h"
#include "platform/win/wintypes.h"

class CWorkerThread {
 public:
  CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;
  // Closes the thread's handles.
  virtual ~CWorkerThread();

  // Starts the thread: `InitInstance`, then `Run` when it answered TRUE,
  // else `ExitInstance`; that answer is the thread's exit code. Flags 0 run
  // at once, CREATE_SUSPENDED waits for `ResumeThread`. FALSE when no thread
  // could be made (the object is then the creator's to delete) or when
  // this object has a thread already.
  BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, void* security = nullptr);
  // The previous suspend count (0xFFFFFFFF without a thread).
  DWORD ResumeThread();

  // The thread's start-up: FALSE here, so that a thread of this base ends
  // at once with `ExitInstance`'s code. Tasks that run on a thread answer
  // TRUE (those that drive COM initialise it for the thread first).
  virtual BOOL InitInstance();
  // The thread body: this base dispatches the thread's queue until it is
  // empty or holds WM_QUIT, then answers `ExitInstance`.
  virtual int Run();
  // The code of the base's message loop: the wParam of the WM_QUIT that
  // ended it, else 0.
  virtual int ExitInstance();
  // Deletes the object when `m_bAutoDelete` is set.
  virtual void Delete();

  // Waits for the thread's end while dispatching the calling thread's
  // messages (in queue order, WM_QUIT like any other); the exit code, or 0
  // for an object that was never started. For a self-deleting task this is
  // the creator's last use of the object.
  DWORD WaitForEndPumping();
  // The same without dispatching anything.
  DWORD WaitForEnd();

  // What a COM entry point answers for a task's exit code: S_OK for 0,
  // S_FALSE otherwise.
  static HRESULT ExitCodeResult(DWORD exitCode) { return exitCode == 0 ? S_OK : S_FALSE; }

  // Dispatches the calling thread's messages until `object` is signalled
  // (the wait of `WaitForEndPumping`); the wait's last answer.
  static DWORD WaitPumping(HANDLE object);

  HANDLE m_hThread = nullptr;  // null while no thread was started
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;

 private:
  static DWORD ThreadEntry(void* self);
  // The handle a wait uses: the one taken at the start for a self-deleting
  // task (handed over to the caller), else a fresh duplicate; null without
  // a thread.
  HANDLE TakeWaitHandle();
  // Drops one of the two holds on a self-deleting task; the last deletes it.
  void ReleaseHold();

  HANDLE m_waitHandle = nullptr;  // taken by CreateThread, handed to the first wait
  std::atomic<int> m_holds{0};    // the running thread and its creator's coming wait
  int m_quitCode = 0;
};
