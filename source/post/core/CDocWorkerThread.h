// CDocWorkerThread: a task that works for one post document. On a thread
// of its own it initialises COM for that thread first; run inline it is
// called on the document's thread and `InitInstance` is not used.
#pragma once

#include "platform/com/class_registry.h"
#include "post/tasks/CWorkerThread.h"

class CDoc;

class CDocWorkerThread : public CWorkerThread {
 public:
  explicit CDocWorkerThread(CDoc* doc) : m_pDoc(doc) {}

  // Initialises COM for the new thread; TRUE.
  BOOL InitInstance() override {
    CoInitialize(nullptr);
    return TRUE;
  }

  CDoc* m_pDoc;  // not owned
};
