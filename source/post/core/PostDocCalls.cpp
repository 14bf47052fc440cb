#include "post/core/PostDocCalls.h"

#include <algorithm>
#include <utility>

#include "hostapi/IQVPostDialogs.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace qv::post::doccalls {

namespace {

// The application's post-dialogs server, with a reference; null when none.
IQVPostDialogs* PostDialogs() {
  IQVPostDialogs* dialogs = nullptr;
  if (!theApp.postDialogs ||
      FAILED(theApp.postDialogs->QueryInterface(IID_IQVPostDialogs,
                                                reinterpret_cast<void**>(&dialogs))))
    return nullptr;
  return dialogs;
}

}  // namespace

CDoc* CreateDoc() { return CDoc::CreateObject(); }

void InitDoc(CDoc* doc, CDocProjects* record, IHostConfiguration* configuration) {
  doc->Init(record, configuration);
}

void SetProject(CDoc* doc, IQVProject* project) { doc->SetProject(project); }

int CreateFieldLink(CDoc* doc, int /*active*/) { return doc->CreateFieldLink(); }

IPostDoc* QueryPostDoc(CDoc* doc) {
  IPostDoc* postDoc = nullptr;
  if (FAILED(doc->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&postDoc)))) return nullptr;
  return postDoc;
}

void CopyGeometry(CDoc* to, const CDoc* from) {
  to->m_modelSize = from->m_modelSize;
  std::copy(std::begin(from->m_siblingBox), std::end(from->m_siblingBox), to->m_siblingBox);
  to->m_boxDiagonal = from->m_boxDiagonal;
  to->m_siblingValue = from->m_siblingValue;
  std::copy(std::begin(from->m_domainBox), std::end(from->m_domainBox), to->m_domainBox);
}

void Redraw(CDoc* doc) { doc->Redraw(); }
void ReleaseDoc(CDoc* doc) { static_cast<IPostDoc*>(doc)->Release(); }
// The display sheets of a closing document go first: their value edits
// hold references to the document.
void DetachFromRecord(CDoc* doc) {
  doc->ClosePalSheets();
  doc->DetachFromRecord();
}

double ModelSize(const CDoc* doc) { return doc->m_modelSize; }
void UpdateModelSize(CDoc* doc) { doc->UpdateModelSize(); }
bool ResultsLoaded(const CDoc* doc) { return doc->m_resultsLoaded != 0; }
bool HasProject(const CDoc* doc) { return doc->GetProjectInterface() != nullptr; }
IQVProject* Project(const CDoc* doc) { return doc->GetProjectInterface(); }
bool HasFieldLink(const CDoc* doc) { return doc->GetFieldLink() != nullptr; }
bool IsBusy(const CDoc* doc) { return doc->m_busy != 0; }
bool AttributesUpdating(const CDoc* doc) { return doc->m_attributesUpdating != 0; }
bool Quiet(const CDoc* doc) { return doc->m_quiet != 0; }
void MarkReferencesStale(CDoc* doc) { doc->m_referencesStale = 1; }

// The reference-entity tables are rebuilt by the geometry base at its next
// use while the stale mark is set; this build has no tables to rebuild yet.
void CollectReferenceEntities(CDoc*) {}

void SetHostEventState(CDoc* doc, int32_t state) { doc->m_hostEventState = state; }

// The scene's update lock: nothing asks the host to redraw while it is set.
int32_t SetUpdateLock(CDoc* doc, int32_t lock) { return std::exchange(doc->m_scene.m_updateLock, lock); }

CModelView* FindModelView(CDoc* doc, IHostModelView* hostView) { return doc->FindView(hostView); }

CModelView* AddNewModelView(CDoc* doc, swViewEvents*, IHostModelView* hostView) {
  auto* view = new CModelView(doc, hostView);
  doc->AddView(hostView, view);
  return view;
}

bool SelectView(CDoc* doc, IHostModelView* hostView) { return doc->SelectView(hostView); }
bool RemoveModelView(CDoc* doc, IHostModelView* hostView) { return doc->RemoveView(hostView); }

void ApplyViewSettings(CDoc* doc, IHostModelView* hostView) {
  if (CModelView* view = doc->FindView(hostView)) view->ApplyViewSettings();
}

void FocusFirstModelView(CDoc* doc) {
  const std::vector<CModelView*> views = doc->GetViews();
  if (views.empty()) return;
  // Headless views take no keyboard focus; the view becomes current.
  doc->SelectView(views.front()->GetHostView());
}

void FreeViewDisplayLists(CDoc* doc) {
  for (CModelView* view : doc->GetViews()) view->ReleaseFonts();
}

void RefreshHostView(CDoc* doc) { doc->RedrawHostView(); }
void RefreshViews(CDoc* doc) { doc->RefreshViews(); }

void ClosePostDialogWindows() {
  if (IQVPostDialogs* dialogs = PostDialogs()) {
    dialogs->CloseWindows();
    dialogs->Release();
  }
}

void NotifyPostDialogsSelection() {
  if (IQVPostDialogs* dialogs = PostDialogs()) {
    dialogs->ProgressEnd();  // slot 9
    dialogs->Release();
  }
}

}  // namespace qv::post::doccalls
