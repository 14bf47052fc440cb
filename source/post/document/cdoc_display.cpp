// Host display options and view services of the post document: hiding and
// restoring the host's own display items while post features are shown,
// redraws, and the host application, document and view the outside dialogs
// reach through the document. The palette sheet and the plot parameters of
// a model view come with the view's rendering; their slots say so.
#include <iterator>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"
#include "post/tasks/CModelBodies.h"

namespace {

// The host's display toggles the document handles, in the order of its
// saved values. Toggle 36 is also switched on while the items are hidden.
constexpr LONG kHostDisplayToggles[17] = {1, 2, 3, 4, 5, 11, 10, 59, 28, 14, 35, 13, 15, 36, 40, 38, 39};
constexpr LONG kHiddenItemsToggle = 36;

int16_t ReadToggle(IHostApp* app, LONG toggle) {
  VARIANT_BOOL on = 0;
  if (FAILED(app->GetUserPreferenceToggle(toggle, &on))) return 0;
  return on;
}

void SwitchToggle(IHostApp* app, LONG toggle, bool on) {
  app->SetUserPreferenceToggle(toggle, on ? VARIANT_TRUE : VARIANT_FALSE);
}

IHostModelView* CurrentHostView(const CModelView* view) { return view != nullptr ? view->GetHostView() : nullptr; }

}  // namespace

static_assert(std::size(kHostDisplayToggles) == 17);

HRESULT CDoc::SaveHostDisplayToggles() {  // slot 71
  IHostApp* app = theApp.hostApp();
  if (app == nullptr) return S_FALSE;
  for (size_t i = 0; i < std::size(kHostDisplayToggles); ++i)
    m_savedToggles[i] = ReadToggle(app, kHostDisplayToggles[i]);
  return S_OK;
}

// A hide while an earlier hide's toggles are still held keeps those: read
// again, the toggles would all be off and the restore could give back
// nothing of the user's own settings.
HRESULT CDoc::HideHostDisplayItems(VARIANT_BOOL hide) {  // slot 72
  IHostApp* app = theApp.hostApp();
  if (app == nullptr) return S_FALSE;
  if (hide != 0) {
    for (size_t i = 0; i < std::size(kHostDisplayToggles); ++i) {
      const int16_t on = ReadToggle(app, kHostDisplayToggles[i]);
      if (!m_hostTogglesHeld) m_savedToggles[i] = on;
      if (on != 0) SwitchToggle(app, kHostDisplayToggles[i], false);
    }
    m_hostTogglesHeld = true;
    SwitchToggle(app, kHiddenItemsToggle, true);
    return S_OK;
  }
  SwitchToggle(app, kHiddenItemsToggle, false);
  for (size_t i = 0; i < std::size(kHostDisplayToggles); ++i)
    if (m_savedToggles[i] != 0) SwitchToggle(app, kHostDisplayToggles[i], true);
  m_hostTogglesHeld = false;
  return S_OK;
}

HRESULT CDoc::RedrawHostView() {  // slot 61
  if (IHostModelView* view = CurrentHostView(GetModelView())) view->HostCall62();
  return S_OK;
}

HRESULT CDoc::HostDocumentCommand() {  // slot 83
  if (IHostModelDoc* doc = GetModelDoc()) doc->HostCall102();
  return S_OK;
}

HRESULT CDoc::SetActiveDocBlocking() {  // slot 100
  IHostApp* app = theApp.hostApp();
  IHostModelDoc* doc = nullptr;
  if (app == nullptr || FAILED(app->GetActiveDoc(&doc)) || doc == nullptr) return S_FALSE;
  doc->SetBlockingState(2);
  doc->Release();
  return S_OK;
}

HRESULT CDoc::ResetActiveDocBlocking() {  // slot 101
  IHostApp* app = theApp.hostApp();
  IHostModelDoc* doc = nullptr;
  if (app == nullptr || FAILED(app->GetActiveDoc(&doc)) || doc == nullptr) return S_FALSE;
  doc->ResetBlockingState();
  doc->Release();
  return S_OK;
}

HRESULT CDoc::GetCurrentView(void** view) {  // slot 8
  if (view == nullptr) return E_INVALIDARG;
  *view = nullptr;
  IHostModelView* host = CurrentHostView(GetModelView());
  if (host == nullptr) return E_FAIL;
  return host->QueryInterface(IID_IHostModelViewObject, view);
}

HRESULT CDoc::GetApplication(void** application) {  // slot 223
  if (application == nullptr) return E_POINTER;
  *application = nullptr;
  IHostApp* app = theApp.hostApp();
  if (app == nullptr) return E_FAIL;
  return app->QueryInterface(IID_IDispatch, application);
}

HRESULT CDoc::GetStatusSink(void** sink) {  // slot 194
  if (sink == nullptr) return E_POINTER;
  *sink = nullptr;
  if (m_statusSink == nullptr) return S_OK;
  return m_statusSink->QueryInterface(IID_IDispatch, sink);
}

HRESULT CDoc::GetViewFrameWindow(LONG* window) {  // slot 222
  if (window == nullptr) return E_POINTER;
  *window = 0;
  if (CurrentHostView(GetModelView()) == nullptr) return S_OK;
  // The view's top-level window comes with the view's window handling; a
  // window handle of this platform does not fit the 32-bit answer.
  return NotAvailable("GetViewFrameWindow");
}

// The palette sheet and the plot parameters belong to the view's display
// palette, which comes with the view's rendering.
HRESULT CDoc::ShowPalSheet() {  // slot 205
  CModelView* view = GetModelView();
  if (view == nullptr) return E_FAIL;
  view->ShowPalSheet(0, 0);
  return S_OK;
}

HRESULT CDoc::ResetPlotParameter(LONG kind, VARIANT_BOOL* ok) {  // slot 206
  if (ok == nullptr) return E_POINTER;
  if (GetModelView() == nullptr) return E_FAIL;
  return NotAvailable("ResetPlotParameter");
}

HRESULT CDoc::CreateModelBodies(void** bodies) {  // slot 215
  if (bodies == nullptr) return E_POINTER;
  *bodies = nullptr;
  CModelBodies* made = CModelBodies::Create(theApp.hostApp(), GetModelDoc());
  const HRESULT hr = made->QueryInterface(IID_IPostModelBodies, bodies);
  made->Release();
  return hr;
}
