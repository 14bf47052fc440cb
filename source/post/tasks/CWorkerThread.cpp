/*
 * Runs a task object on a thread and settles who deletes it. CreateThread sets up both handles and
 * the holds while the thread is still suspended; ThreadEntry then runs InitInstance and Run. For a
 * self-deleting task the thread's end and the creator's first wait drop one hold apiece, and the
 * later one deletes the object. The waits work on a handle of their own, so they can read the exit
 * code after that.
 */
#include "post/tasks/CWorkerThread.h"

#include "platform/ui/message_queue.h"

CWorkerThread::CWorkerThread() = default;

CWorkerThread::~CWorkerThread() {
  if (m_waitHandle) CloseHandle(m_waitHandle);
  if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWorkerThread::CreateThread(DWORD flags, UINT stackSize, void* security) {
  if (m_hThread) return FALSE;
  // Suspended whatever the flags say, because ThreadEntry reads m_hThread and m_holds, which are
  // filled in below.
  HANDLE thread = ::CreateThread(security, stackSize, &CWorkerThread::ThreadEntry, this,
                                 flags | CREATE_SUSPENDED, &m_nThreadID);
  if (!thread) return FALSE;
  HANDLE waitHandle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &waitHandle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    // The thread never ran: it is let go with nothing to do.
    m_hThread = nullptr;
    ::ResumeThread(thread);
    CloseHandle(thread);
    return FALSE;
  }
  m_hThread = thread;
  m_waitHandle = waitHandle;
  m_holds.store(m_bAutoDelete ? 2 : 0);
  if ((flags & CREATE_SUSPENDED) == 0) ::ResumeThread(thread);
  return TRUE;
}

DWORD CWorkerThread::ResumeThread() { return m_hThread ? ::ResumeThread(m_hThread) : 0xFFFFFFFF; }

DWORD CWorkerThread::ThreadEntry(void* argument) {
  auto* self = static_cast<CWorkerThread*>(argument);
  // A thread that never got its wait handle has no task to run.
  if (!self->m_hThread) return 0;
  const int code = self->InitInstance() ? self->Run() : self->ExitInstance();
  // The code is in a local by now, since ReleaseHold may delete the object.
  if (self->m_holds.load() > 0) self->ReleaseHold();
  return static_cast<DWORD>(code);
}

BOOL CWorkerThread::InitInstance() { return FALSE; }

int CWorkerThread::Run() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (msg.message == WM_QUIT) m_quitCode = static_cast<int>(msg.wParam);
  return ExitInstance();
}

int CWorkerThread::ExitInstance() { return m_quitCode; }

void CWorkerThread::Delete() {
  if (m_bAutoDelete) delete this;
}

void CWorkerThread::ReleaseHold() {
  // fetch_sub answers the count before the subtraction, so 1 marks the last hold and just one of
  // the two callers deletes.
  if (m_holds.fetch_sub(1) == 1) Delete();
}

HANDLE CWorkerThread::TakeWaitHandle() {
  if (!m_hThread) return nullptr;
  if (m_holds.load() > 0 && m_waitHandle) {
    HANDLE handle = m_waitHandle;
    // Nulled so that the destructor does not close the handle the caller now owns.
    m_waitHandle = nullptr;
    ReleaseHold();  // from here on the object may be gone
    return handle;
  }
  HANDLE handle = nullptr;
  DuplicateHandle(GetCurrentProcess(), m_hThread, GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return handle;
}

DWORD CWorkerThread::WaitPumping(HANDLE object) {
  DWORD answer = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT);
  // With one object waited for, this answer means messages came in; the queue is emptied before
  // the next wait, which wakes for new input.
  while (answer == WAIT_OBJECT_0 + 1) {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    answer = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT);
  }
  return answer;
}

DWORD CWorkerThread::WaitForEndPumping() {
  HANDLE handle = TakeWaitHandle();
  if (!handle) return 0;
  WaitPumping(handle);
  DWORD code = 0;
  GetExitCodeThread(handle, &code);
  CloseHandle(handle);
  return code;
}

DWORD CWorkerThread::WaitForEnd() {
  HANDLE handle = TakeWaitHandle();
  if (!handle) return 0;
  WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(handle, &code);
  CloseHandle(handle);
  return code;
}
