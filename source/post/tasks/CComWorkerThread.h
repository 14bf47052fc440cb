// CComWorkerThread: a worker thread with its own COM apartment and message
// loop. The owner hands it one argument at construction and reads it back
// from the thread; the thread initialises COM for itself, then runs the
// message loop of CWorkerThread until a WM_QUIT (or an empty queue) ends
// it. Ending and waiting are those of the base: `WaitForEndPumping` keeps
// the owner's messages moving, `WaitForEnd` waits plainly.
#pragma once

#include "post/tasks/CWorkerThread.h"

class CComWorkerThread : public CWorkerThread {
 public:
  explicit CComWorkerThread(void* argument = nullptr) : m_argument(argument) {}

  // The argument given at construction, for the owner's use.
  void* GetArgument() const { return m_argument; }

  // COM for the calling (new) thread; always TRUE, so the loop runs.
  BOOL InitInstance() override;
  // Leaves the thread's apartment, then the base's exit code.
  int ExitInstance() override;

  // Whether InitInstance's COM initialisation succeeded (read after the
  // thread ended, for the owner and tests).
  bool ComInitialised() const { return m_comInitialised; }

 private:
  void* m_argument;
  bool m_comInitialised = false;
};
