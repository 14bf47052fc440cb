#include "post/tasks/CComWorkerThread.h"

#include "platform/com/class_registry.h"

BOOL CComWorkerThread::InitInstance() {
  m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
  return TRUE;
}

int CComWorkerThread::ExitInstance() {
  // Only the thread that entered the apartment leaves it; a thread that
  // never started answers the base's code without touching COM.
  if (m_comInitialised) CoUninitialize();
  return CWorkerThread::ExitInstance();
}
