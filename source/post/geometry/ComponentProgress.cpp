// The progress operations of the model-geometry object. Four displays may
// show a long operation: the document monitor (exclusive while present),
// the post-controls progress bar, the mesh sheet's progress dialog and the
// application's post-dialogs object. The mesh sheet is not built in this
// build, so it never counts as open.
#include <new>

#include "hostapi/IMonitor.h"
#include "hostapi/IQVPostControls.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/com/bstr.h"
#include "platform/ui/message_queue.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"

namespace {

// The monitor's code for the post-processor's positions and texts.
constexpr LONG kProgressCode = 13;
// A position this much above the last one shown is shown again.
constexpr int32_t kProgressStep = 5;
// Command state words of the surface/volume-parameter and point-parameter
// commands (counted from 0).
constexpr int kSurfaceParameterCommand = 2;
constexpr int kPointParameterCommand = 3;

// Takes, translates and dispatches one message of the thread's queue.
void PumpOneMessage() {
  MSG message{};
  if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

IQVPostDialogs* PostDialogs() { return theApp.postDialogs; }

}  // namespace

void CComponent::StartProgress() {
  CDoc* doc = m_ownerDoc;
  if (doc != nullptr && (doc->m_progressSuppressed != 0 || doc->m_documentMonitor != nullptr)) return;
  if (m_postControls == nullptr) return;
  // The stand-in threads have no main window: the bar starts without one.
  m_postControls->ProgressStart(nullptr);
  m_progressShown = true;
}

void CComponent::SetProgressPos(int32_t percent) {
  if (percent > m_lastProgress && percent < m_lastProgress + kProgressStep) return;
  m_lastProgress = percent;
  CDoc* doc = m_ownerDoc;
  if (doc != nullptr && doc->m_documentMonitor != nullptr) {
    doc->m_documentMonitor->NotifyInt(kProgressCode, percent);
    return;
  }
  bool barRefused = true;
  if (m_postControls != nullptr) barRefused = m_postControls->ProgressPosition(percent) != S_OK;
  IQVPostDialogs* dialogs = PostDialogs();
  if (dialogs != nullptr && barRefused && m_serverProgressMute == 0) dialogs->ProgressPosition(percent);
}

void CComponent::SetProgressText(std::wstring text, int32_t endsStep) {
  CDoc* doc = m_ownerDoc;
  if (doc != nullptr && doc->m_documentMonitor != nullptr) {
    BSTR line = qv::bstr_from_wstring(text);
    if (line == nullptr) throw std::bad_alloc();
    doc->m_documentMonitor->LogText(kProgressCode, line);
    SysFreeString(line);
    return;
  }
  if (m_postControls == nullptr) return;
  BSTR line = qv::bstr_from_wstring(text);
  m_postControls->ProgressText(line, endsStep);
  SysFreeString(line);
}

int32_t CComponent::IsCancelled() {
  PumpOneMessage();
  if (m_postControls != nullptr) {
    VARIANT_BOOL askAgain = VARIANT_FALSE;
    m_postControls->StopPending(&askAgain);
    if (askAgain != VARIANT_FALSE) {
      VARIANT_BOOL stop = VARIANT_FALSE;
      m_postControls->StopRequested(&stop);
      return static_cast<int32_t>(stop);
    }
  }
  if (IQVPostDialogs* dialogs = PostDialogs()) {
    LONG stop = 0;
    dialogs->ProgressStopQuery(&stop);
    return stop != 0 ? 1 : 0;
  }
  return 0;
}

void CComponent::ProgressCallback(double fraction, int32_t* cancel) {
  m_progressFraction = fraction;
  PumpOneMessage();
  if (m_postControls != nullptr) {
    if (fraction != -1.0) SetProgressPos(static_cast<int32_t>(fraction * 100.0));
    if (cancel != nullptr) *cancel = IsCancelled();
  }
  IQVPostDialogs* dialogs = PostDialogs();
  const bool parameterCommand =
      m_commandState[kSurfaceParameterCommand] != 0 || m_commandState[kPointParameterCommand] != 0;
  if (dialogs != nullptr && parameterCommand) {
    LONG stop = 0;
    dialogs->ProgressStopQuery(&stop);
    if (cancel != nullptr) *cancel = stop != 0 ? 1 : 0;
  }
}

void CComponent::SetProgressState(int32_t state) {
  if (m_postControls != nullptr) m_postControls->SetProgressState(state);
}

void CComponent::EndProgress() {
  if (m_postControls != nullptr) m_postControls->ProgressEnd();
  m_progressShown = false;
  if (IQVPostDialogs* dialogs = PostDialogs()) dialogs->ProgressEnd();
}
