// The clear, hide and delete pairs of the feature commands (IPostDoc slots
// 116, 117 and 120 to 123). Clear takes a feature off the current view and
// deletes its list there; hide takes it off and keeps the list; delete
// takes it out of the document, its tree item and every view's records.
// A feature's `hidden` flag says whether it is hidden in every view.
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_feature_commands.h"
#include "post/plots/CQVPostPlot.h"
#include "post/render/CPlotDrawTarget.h"
#include "post/tasks/CParticleStudy.h"
#include "viewer/particle_study_api.h"

using feature_commands::TakeId;

namespace {

// The plot kinds whose features have records in the views.
bool IsViewPlotKind(int kind) { return kind == 0 || kind == 1 || kind == 4 || kind == 9 || kind == 13; }

}  // namespace

// --- hidden everywhere ---

// Per feature: no view but at most one, or no view shows its record.
bool CDoc::HiddenEverywhereByFeature(int kind, const std::wstring& id) const {
  const std::vector<CModelView*> views = GetViews();
  if (views.size() < 2) return true;
  for (CModelView* view : views) {
    const TFeatureDisplayRec* record = view->DisplayMapOfKind(kind)->Lookup(id);
    if (record != nullptr && record->hidden == 0) return false;
  }
  return true;
}

// Per kind: no view but at most one, or no view shows any record of the kind.
bool CDoc::HiddenEverywhereByKind(int kind) const {
  const std::vector<CModelView*> views = GetViews();
  if (views.size() < 2) return true;
  bool shown = false;
  for (CModelView* view : views)
    view->DisplayMapOfKind(kind)->ForEach([&](const std::wstring&, const TFeatureDisplayRec& record) {
      shown = shown || record.hidden == 0;
    });
  return !shown;
}

// --- clear ---

bool CDoc::ClearStateOf(int kind, const std::wstring& id) {
  CModelView* view = GetModelView();
  switch (kind) {
    case 0: case 1: case 4: case 9: case 13: {
      if (IsEditorOpen(KindInfo(kind)->editorCode) && !IsEditorOpen(14)) return false;
      if (view == nullptr) return false;
      const TFeatureDisplayRec* record = view->DisplayMapOfKind(kind)->Lookup(id);
      return record != nullptr && record->list != 0;
    }
    case 7: return view != nullptr && HasNoDisplayLists(view->DisplayMap(kIsosurfaceMap)) == 0;
    case 10:
      return !IsEditorOpen(14) && !IsMeshEditorOpen() && view != nullptr &&
             HasNoDisplayLists(view->DisplayMap(kMeshMap)) == 0;
    default: return false;
  }
}

HRESULT CDoc::On_ClearFeature(LONG kind, BSTR key, LONG* state) {  // slot 116
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0) return S_OK;
  *state = ClearStateOf(kind, id) ? 1 : 0;
  return S_OK;
}

void CDoc::ClearPlot(int kind, const std::wstring& id) {
  CQVPostPlot* plot = FindFeature(kind, id.c_str());
  if (plot == nullptr) return;
  if (CModelView* view = GetModelView()) {
    view->DeletePlotLists(id.c_str(), *view->DisplayMapOfKind(kind), 0);
    view->RebuildPlots();
    view->UpdateResultsState();
  }
  if (HiddenEverywhereByFeature(kind, id)) plot->hidden = 1;
}

HRESULT CDoc::OnClearFeature(LONG kind, BSTR key) {  // slot 117
  const std::wstring id = TakeId(key);
  CModelView* view = GetModelView();
  switch (kind) {
    case 0: case 1: case 4: case 9: ClearPlot(kind, id); break;
    case 13:
      // Without the active study's item there is nothing to redraw either.
      if (FindFeature(kind, id.c_str()) == nullptr) return S_OK;
      ClearPlot(kind, id);
      break;
    case 7: case 10:
      if (view == nullptr && kind == 10) return S_OK;
      if (view != nullptr) {
        view->ClearDisplayMap(*view->DisplayMapOfKind(kind));
        view->RebuildPlots();
        Redraw();
        view->UpdateResultsState();
      }
      break;
    default: break;
  }
  m_scene.RedrawHostView();
  return S_OK;
}

// --- hide ---

bool CDoc::HideStateOf(int kind, const std::wstring& id) {
  CModelView* view = GetModelView();
  if (view == nullptr) return false;
  const bool lifted = IsEditorOpen(14);
  switch (kind) {
    case 0: case 1: case 4: case 9:
      if (IsEditorOpen(KindInfo(kind)->editorCode) && !lifted) return false;
      break;
    case 10:
      if (IsMeshEditorOpen() && !lifted) return false;
      break;
    case 13:
      if (IsEditorOpen(5)) return false;
      break;
    case 7: break;
    default: return false;
  }
  qv::Bstr name(id);
  return view->IsPlotShown(name.get(), kind) != 0;
}

HRESULT CDoc::On_HideFeature(LONG kind, BSTR key, LONG* state) {  // slot 122
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0) return S_OK;
  *state = HideStateOf(kind, id) ? 1 : 0;
  return S_OK;
}

void CDoc::HidePlot(int kind, const std::wstring& id) {
  CQVPostPlot* plot = FindFeature(kind, id.c_str());
  if (plot == nullptr) return;
  if (CModelView* view = GetModelView()) {
    if (TFeatureDisplayRec* record = view->DisplayMapOfKind(kind)->Lookup(id)) {
      record->hidden = 1;  // the list stays for a later show
      view->RebuildPlots();
      m_scene.RedrawHostView();
    }
    view->UpdateResultsState();
  }
  if (HiddenEverywhereByKind(kind)) plot->hidden = 1;
  if (kind == 1) m_scene.RedrawHostView();
}

HRESULT CDoc::OnHideFeature(LONG kind, BSTR key) {  // slot 123
  const std::wstring id = TakeId(key);
  CModelView* view = GetModelView();
  std::wstring first;
  TFeatureDisplayRec record;
  switch (kind) {
    case 0: case 1: case 4: case 9: case 13: HidePlot(kind, id); break;
    case 7:
      if (view == nullptr || !feature_commands::FirstRecord(view->DisplayMap(kIsosurfaceMap), &first, &record)) break;
      view->DisplayMap(kIsosurfaceMap)[first].hidden = 1;
      view->RebuildPlots();
      m_scene.RedrawHostView();
      view->UpdateResultsState();
      theApp.SetSaveFlag();
      break;
    case 10:
      if (view == nullptr || !feature_commands::FirstRecord(view->DisplayMap(kMeshMap), &first, &record)) break;
      view->DisplayMap(kMeshMap)[first].hidden = 1;
      Redraw();
      break;
    default: break;
  }
  return S_OK;
}

// --- delete ---

bool CDoc::DeleteStateOf(int kind, const std::wstring& id) {
  const bool lifted = IsEditorOpen(14);
  switch (kind) {
    case 0: case 1: case 4: case 6: case 9: {
      const int code = kind == 6 ? 8 : KindInfo(kind)->editorCode;
      if (IsEditorOpen(code) && !lifted) return false;
      break;
    }
    case 2: case 3:
      if (IsEditorOpen(9)) return false;
      break;
    case 5:
      if (IsEditorOpen(7)) return false;
      break;
    case 8:
      if (IsEditorOpen(4) || IsEditorOpen(6)) return false;
      break;
    case 12:
      if (IsGoalsEditorOpen()) return false;
      break;
    case 13:
      if (IsEditorOpen(5)) return false;
      break;
    case 15:
      if (IsAnimationEditorOpen()) return false;
      break;
    default: return false;  // 7, 10, 11, 14 and numbers outside 0 to 15
  }
  return FindFeature(kind, id.c_str()) != nullptr;
}

HRESULT CDoc::On_DeleteFeature(LONG kind, BSTR key, LONG* state) {  // slot 120
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0) return S_OK;
  *state = DeleteStateOf(kind, id) ? 1 : 0;
  return S_OK;
}

// A particle study leaves the document's map and the results library's
// manager; when it is the active one its injections go first.
void CDoc::DeleteParticleStudy(const std::wstring& id) {
  CQVPostPlot* study = FindFeature(8, id.c_str());
  if (study == nullptr) return;
  // The active study is one of the map's studies, held there by its plot
  // base.
  if (m_currentParticleStudy != nullptr &&
      static_cast<const void*>(m_currentParticleStudy) == static_cast<const void*>(study)) {
    OnDeleteAllFeatures(13);
    m_currentParticleStudy = nullptr;
  }
  m_particleStudies.RemoveKey(id);
  if (m_particleStudyManager != nullptr) m_particleStudyManager->RemoveStudy(qv::bstr_from_wstring(id));
}

void CDoc::DeletePlot(int kind, const std::wstring& id) {
  theApp.DeleteTreeMember(id);
  if (kind == 8) {
    DeleteParticleStudy(id);
  } else if (kind == 13) {
    if (m_currentParticleStudy != nullptr) m_currentParticleStudy->DeleteChild(13, qv::bstr_from_wstring(id));
  } else if (CMapStringToFeature* map = MapOfKind(kind)) {
    map->RemoveKey(id);
  }
  // Every view forgets the id, whether or not a feature had it.
  if (IsViewPlotKind(kind)) {
    for (CModelView* view : GetViews()) {
      view->DeletePlotLists(id.c_str(), *view->DisplayMapOfKind(kind), 1);
      view->RebuildPlots();
      m_scene.RedrawHostView();
    }
  }
  theApp.SetSaveFlag();
}

HRESULT CDoc::OnDeleteFeature(LONG kind, BSTR key) {  // slot 121
  const std::wstring id = TakeId(key);
  switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 12: case 13: case 15:
      DeletePlot(kind, id);
      break;
    default: break;  // 7, 10, 11, 14 and numbers outside 0 to 15
  }
  return S_OK;
}
