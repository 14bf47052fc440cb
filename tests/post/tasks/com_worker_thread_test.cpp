// The COM worker thread: its thread enters a COM apartment of its own (the
// creator's state does not count), runs the message loop until its
// WM_QUIT, keeps its argument, and leaves the apartment as it ends.
#include "post/tasks/CComWorkerThread.h"

#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/ui/message_queue.h"

namespace {

// {5B8E0D2A-7C41-4E0B-9F3D-2A6C1E8B4D70}: registered nowhere.
constexpr CLSID kUnregistered = {0x5B8E0D2A, 0x7C41, 0x4E0B, {0x9F, 0x3D, 0x2A, 0x6C, 0x1E, 0x8B, 0x4D, 0x70}};

HRESULT AskForClass() {
  IUnknown* factory = nullptr;
  const HRESULT hr = CoGetClassObject(kUnregistered, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                      reinterpret_cast<void**>(&factory));
  if (factory != nullptr) factory->Release();
  return hr;
}

// Asks the class registry from inside its loop and after it.
class CProbe : public CComWorkerThread {
 public:
  using CComWorkerThread::CComWorkerThread;
  int Run() override {
    inLoop = AskForClass();
    return CComWorkerThread::Run();
  }
  int ExitInstance() override {
    const int code = CComWorkerThread::ExitInstance();
    afterExit = AskForClass();
    return code;
  }
  HRESULT inLoop = S_OK;
  HRESULT afterExit = S_OK;
};

TEST(ComWorkerThread, ItsThreadHasAnApartmentForTheLoopAndLeavesIt) {
  int owner = 7;
  CProbe task(&owner);
  task.m_bAutoDelete = FALSE;
  EXPECT_EQ(task.GetArgument(), &owner);
  ASSERT_TRUE(task.CreateThread(CREATE_SUSPENDED));
  // The loop runs until the thread's WM_QUIT, whose code ends the thread.
  PostThreadMessageW(task.m_nThreadID, WM_USER, 0, 0);
  PostThreadMessageW(task.m_nThreadID, WM_QUIT, 5, 0);
  task.ResumeThread();
  EXPECT_EQ(task.WaitForEndPumping(), 5u);
  EXPECT_TRUE(task.ComInitialised());
  EXPECT_EQ(task.inLoop, REGDB_E_CLASSNOTREG) << "COM is initialised on the task's thread";
  EXPECT_EQ(task.afterExit, CO_E_NOTINITIALIZED) << "the apartment is left when the thread ends";
}

TEST(ComWorkerThread, AnEmptyQueueEndsTheLoopWithCodeZero) {
  CComWorkerThread task;
  task.m_bAutoDelete = FALSE;
  EXPECT_EQ(task.GetArgument(), nullptr);
  ASSERT_TRUE(task.CreateThread());
  EXPECT_EQ(task.WaitForEnd(), 0u);
}

}  // namespace
