// Small service methods of the document: the reserved slot, the plot
// manager of the post-dialogs object, the tessellation object's section
// of a host body, and the host model's shading switch.
#include "hostapi/IHostModeler.h"
#include "hostapi/IQVPostDialogs.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"

namespace {

constexpr int kCutPlotEditor = 0;
constexpr int kSurfacePlotEditor = 3;
constexpr int kPlotManagerEditor = 14;

}  // namespace

HRESULT CDoc::NotImplementedMethod(LONG) {  // slot 22
  return E_NOTIMPL;
}

HRESULT CDoc::ShowPlotManager() {  // slot 185
  if (IsEditorOpen(kPlotManagerEditor)) return S_OK;
  if (GetModelView() == nullptr) return S_FALSE;
  if (!IsEditorOpen(kCutPlotEditor) && !IsEditorOpen(kSurfacePlotEditor)) BeginBlocking();
  if (theApp.postDialogs == nullptr) theApp.UpdatePostDialogs();
  // Without a post-dialogs object there is no plot manager to show.
  if (theApp.postDialogs == nullptr) return S_FALSE;
  IUnknown* self = nullptr;
  QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
  const HRESULT shown = theApp.postDialogs->ShowPlotManager(self);
  if (self != nullptr) self->Release();
  (void)shown;
  return S_OK;
}

HRESULT CDoc::SectionBody(IUnknown* body, LONG first, LONG second) {  // slot 172 (clash)
  IHostModelerBody* modelerBody = nullptr;
  if (body != nullptr) body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&modelerBody));
  const int32_t done = m_tess.SectionBody(modelerBody, first, second);
  if (modelerBody != nullptr) modelerBody->Release();
  return done != 0 ? S_OK : S_FALSE;
}

void CDoc::ToggleShaded() {
  if (m_busy != 0) return;
  m_scene.SetShaded(m_scene.m_hostModelFlag == 0 ? TRUE : FALSE, TRUE);
  Redraw();
}

int CDoc::ShadedUpdateState() {
  if (m_busy != 0 || IsAnimationPlaying() != 0) return 0;
  return m_scene.m_hostModelFlag != 0 ? 3 : 1;
}
