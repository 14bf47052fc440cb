// The render thread; see CGLRenderThread.h.
#include "post/render/CGLRenderThread.h"

#include "platform/ui/message_queue.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace {

// How long the thread tries to make its context current and to share lists.
constexpr DWORD kShareTimeoutMs = 1000;
// Messages dispatched per wake before the done event is looked at again.
constexpr int kMessagesPerWake = 1001;

// Tries at least once, even with a zero limit. The unsigned subtraction stays right when the tick
// count wraps: from 0xFFFFFFF0 to 0x10 it gives 32 ms.
template <class Try>
bool RetryFor(DWORD milliseconds, Try attempt) {
  const DWORD first = GetTickCount();
  for (;;) {
    if (attempt()) return true;
    if (GetTickCount() - first >= milliseconds) return false;
    Sleep(1);
  }
}

}  // namespace

CGLRenderThread::CGLRenderThread(CModelView* view, HDC viewDc, HGLRC viewContext, CGLRenderThread** slot)
    : m_view(view), m_slot(slot) {
  // The caller's current contexts win over the view's. All that InitInstance and Run read, the
  // events included, must be set before CreateThread, because the thread may run at once.
  m_dc = wglGetCurrentDC();
  m_sharedContext = wglGetCurrentContext();
  const bool callerHadContext = m_sharedContext != nullptr;
  if (m_dc == nullptr) m_dc = viewDc;
  if (m_sharedContext == nullptr) m_sharedContext = viewContext;
  // Manual-reset events keep their signal until reset, so a done event set before the caller
  // starts waiting is not lost.
  m_startEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (callerHadContext) glFinish();
  // A context is current on one thread at a time, and sharing needs it free.
  if (m_dc != nullptr && m_sharedContext != nullptr) wglMakeCurrent(nullptr, nullptr);
  m_bAutoDelete = FALSE;
  if (!CreateThread()) {
    FailSharing();
  } else {
    ++m_counters.started;
  }
}

CGLRenderThread::~CGLRenderThread() {
  // Cleared only while it still points here, so another thread object stored in the slot is left
  // alone.
  if (m_slot != nullptr && *m_slot == this) *m_slot = nullptr;
  for (HANDLE h : {m_startEvent, m_doneEvent, m_quitEvent}) {
    if (h != nullptr) CloseHandle(h);
  }
}

CGLRenderThread* CGLRenderThread::Start(CModelView* view, HDC viewDc, HGLRC viewContext, CGLRenderThread** slot) {
  auto* thread = new CGLRenderThread(view, viewDc, viewContext, slot);
  if (slot != nullptr) *slot = thread;
  return thread;
}

// Every way the thread can fail to get a shared context ends the same way:
// the requests are carried out by their callers. Setting the done event
// releases a request that is already waiting.
void CGLRenderThread::FailSharing() {
  // The state goes first: a caller woken by the event must already read kShareFailed.
  m_state.store(kShareFailed);
  SetEvent(m_doneEvent);
}

bool CGLRenderThread::MakeOwnContextCurrent() {
  return RetryFor(kShareTimeoutMs, [&] { return wglMakeCurrent(m_dc, m_ownContext) != FALSE; });
}

bool CGLRenderThread::ShareWithView() {
  return RetryFor(kShareTimeoutMs, [&] { return wglShareLists(m_sharedContext, m_ownContext) != FALSE; });
}

BOOL CGLRenderThread::InitInstance() {
  if (m_dc != nullptr && m_sharedContext != nullptr) m_ownContext = wglCreateContext(m_dc);
  // The first step that fails skips the rest. The context is released and deleted before
  // FailSharing, which may wake the caller to draw on the same device context.
  if (m_ownContext == nullptr || !MakeOwnContextCurrent() || !ShareWithView()) {
    if (m_ownContext != nullptr) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(m_ownContext);
      m_ownContext = nullptr;
    }
    FailSharing();
    return FALSE;
  }
  m_state.store(kShared);
  return TRUE;
}

int CGLRenderThread::Run() {
  const HANDLE events[2] = {m_startEvent, m_quitEvent};
  for (;;) {
    // With both events signalled the wait reports the lower index, so a pending request is served
    // before a quit.
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) {
      ResetEvent(m_startEvent);
      m_result = PerformRendering();
      // Set last, so the caller reads m_result and the counters only after they are written.
      SetEvent(m_doneEvent);
    } else if (woke == WAIT_OBJECT_0 + 1) {
      break;
    }
  }
  ResetEvent(m_quitEvent);
  glFinish();
  wglMakeCurrent(nullptr, nullptr);
  if (m_ownContext != nullptr) wglDeleteContext(m_ownContext);
  m_ownContext = nullptr;
  return 0;
}

void CGLRenderThread::WaitPumpingMessages() {
  while (MsgWaitForMultipleObjects(1, &m_doneEvent, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    for (int dispatched = 0; dispatched < kMessagesPerWake && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
         ++dispatched) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

int32_t CGLRenderThread::Request(IListMap& map, const std::wstring& plotName, CompileCallback callback) {
  // One request is pending at a time, held in members. The map is kept by address and must live
  // until this returns; blocking here makes an adapter on the caller's stack sufficient.
  m_map = &map;
  m_plotName = plotName;
  m_callback = std::move(callback);
  if (m_state.load() != kShareFailed) {
    SetEvent(m_startEvent);
    WaitPumpingMessages();
    ResetEvent(m_doneEvent);
    // If sharing failed during the wait, nothing was compiled and the request falls through to the
    // calling thread.
    if (m_state.load() != kShareFailed) return m_result;
  }
  ++m_counters.on_caller;
  // The constructor released the caller's context for sharing; the caller
  // draws in the view's context again.
  if (wglGetCurrentContext() == nullptr && m_dc != nullptr && m_sharedContext != nullptr) {
    wglMakeCurrent(m_dc, m_sharedContext);
  }
  m_result = PerformRendering();
  return m_result;
}

int32_t CGLRenderThread::PerformRendering() {
  glFinish();
  uint32_t list = 0;
  if (!m_map->Find(m_plotName, &list) || list != 0) return 1;
  list = glGenLists(1);
  if (list == 0) {
    if (m_view != nullptr && m_view->GetDoc() != nullptr) {
      m_view->GetDoc()->Journal("COpenGL::GLRender glGenLists Failed\n");
    }
    return 1;
  }
  m_map->SetList(m_plotName, list);
  int32_t result = 0;
  glNewList(list, GL_COMPILE);
  try {
    result = m_callback ? m_callback(m_plotName, m_view) : 0;
  } catch (...) {
    PostJournal("ERROR in CGLRenderThread::PerformRendering\n");
    result = 0;
  }
  // Reached after a throw as well, since the catch swallows it; otherwise the context would stay
  // in list compilation.
  glEndList();
  // Finishes the commands before the done event lets the other context use the list.
  glFinish();
  if (result == 0) {
    // The name goes along with the list, so a further request for it returns 1 without compiling
    // until the map holds it again.
    glDeleteLists(list, 1);
    m_map->Remove(m_plotName);
  } else {
    ++m_counters.compiled;
  }
  return result;
}

void CGLRenderThread::Stop() {
  // Run looks at this event only between requests, so a compilation under way is completed first.
  SetEvent(m_quitEvent);
  WaitForEnd();
  delete this;
}
