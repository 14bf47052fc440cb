// The commands of a kind's folder in the host's feature tree (IPostDoc
// slots 128 to 135): show, hide, clear and delete every feature of a kind.
// The state methods answer 1 or 0; the command methods act through the
// per-feature methods (show, hide, clear) or empty the kind's map and the
// views' records (delete). Kind 13 means the injections of the active
// particle study; deleting the particle studies deletes those first.
#include <new>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/render/CPlotDrawTarget.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"

namespace {

// Show, hide and clear handle the drawn kinds that have features.
bool IsShownKind(LONG kind) {
  return kind == qvPostFeatureCutPlot || kind == qvPostFeatureSurfPlot || kind == qvPostFeatureFlowTraj ||
         kind == qvPostFeatureProfile3D || kind == qvPostFeatureParticleStudyItem;
}

// Kinds whose delete-all an open editor 14 allows while the add-in blocks.
bool DeleteAllowedByEditor14(LONG kind) {
  return IsShownKind(kind) || kind == qvPostFeaturePointParams || kind == qvPostFeatureParticleStudy;
}

bool IsDeletedKind(LONG kind) {
  return DeleteAllowedByEditor14(kind) || kind == qvPostFeatureSurfParams || kind == qvPostFeatureVolumeParams ||
         kind == qvPostFeatureXYPlot || kind == qvPostFeatureGoals || kind == qvPostFeatureTransient;
}

// A per-feature state method asked with a new BSTR of the identifier,
// which the method frees: true when it answers a set state.
template <class State>
bool FeatureStateSet(CDoc* doc, HRESULT (CDoc::*method)(LONG, BSTR, State*), LONG kind, const std::wstring& id) {
  State state = 0;
  return SUCCEEDED((doc->*method)(kind, qv::bstr_from_wstring(id), &state)) && state != 0;
}

void RunFeatureCommand(CDoc* doc, HRESULT (CDoc::*method)(LONG, BSTR), LONG kind, const std::wstring& id) {
  (doc->*method)(kind, qv::bstr_from_wstring(id));
}

// A view's records of a kind whose features all went: their lists are
// deleted while the view's context can be made current, the records go in
// any case, then the view rebuilds its plots and the document redraws.
void ClearViewRecords(CModelView* view, int kind) {
  CMapStringToDisplayRec& records = *view->DisplayMapOfKind(kind);
  view->ResetDisplayLists(records);
  records.RemoveAll();
  view->RebuildPlots();
}

// A command whose walk ran out of memory stops there: what was done stays.
template <class Fn>
HRESULT Guarded(Fn&& fn) {
  try {
    fn();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

bool CDoc::KindCommandGate(bool editor10Counts) {
  if (m_busy != 0) return false;
  const bool editorLifts = m_editorOpen[14] != 0 || (editor10Counts && m_editorOpen[10] != 0);
  return (editorLifts || !IsHostBlocking()) && m_resultsLoaded != 0 && GetModelView() != nullptr;
}

std::vector<std::wstring> CDoc::CommandFeatureIds(int kind) {
  if (kind == qvPostFeatureParticleStudyItem) {
    std::vector<std::wstring> ids;
    for (CQVPostPlot* injection : ActiveInjectionsByOrder()) ids.push_back(injection->identifier);
    return ids;
  }
  CMapStringToFeature* map = CommandFeatures(kind);
  return map != nullptr ? map->Keys() : std::vector<std::wstring>();
}

// ---- show ----

HRESULT CDoc::On_ShowAllFeatures(LONG kind, LONG* state) {  // slot 128
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (!IsShownKind(kind) || !KindCommandGate(true)) return S_OK;
  if (kind == qvPostFeatureParticleStudyItem && (IsLimitedResults() || m_currentParticleStudy == nullptr))
    return S_OK;
  CModelView* view = GetModelView();
  return Guarded([&] {
    for (const std::wstring& id : CommandFeatureIds(kind)) {
      const qv::Bstr name(id);
      if (view->CanShowPlot(name.get(), kind) == 1) {
        *state = 1;
        return;
      }
    }
  });
}

HRESULT CDoc::OnShowAllFeatures(LONG kind) {  // slot 129
  if (!IsShownKind(kind)) return S_OK;
  return Guarded([&] {
    for (const std::wstring& id : CommandFeatureIds(kind))
      if (FeatureStateSet(this, &CDoc::On_ShowFeature, kind, id))
        RunFeatureCommand(this, &CDoc::OnShowFeature, kind, id);
  });
}

// ---- hide ----

HRESULT CDoc::On_HideAllFeatures(LONG kind, LONG* state) {  // slot 130
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (!IsShownKind(kind) || !KindCommandGate(true)) return S_OK;
  // What the view displays, not the document's features: kind 13 needs no
  // active particle study here.
  bool shown = false;
  GetModelView()->DisplayMapOfKind(kind)->ForEach(
      [&](const std::wstring&, const TFeatureDisplayRec& rec) { shown = shown || rec.hidden == 0; });
  *state = shown ? 1 : 0;
  return S_OK;
}

HRESULT CDoc::OnHideAllFeatures(LONG kind) {  // slot 131
  if (!IsShownKind(kind)) return S_OK;
  return Guarded([&] {
    for (const std::wstring& id : CommandFeatureIds(kind)) RunFeatureCommand(this, &CDoc::OnHideFeature, kind, id);
  });
}

// ---- clear ----

HRESULT CDoc::On_ClearAllFeatures(LONG kind, LONG* state) {  // slot 134
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (!IsShownKind(kind) || !KindCommandGate(false)) return S_OK;
  *state = HasNoDisplayLists(*GetModelView()->DisplayMapOfKind(kind)) ? 0 : 1;
  return S_OK;
}

HRESULT CDoc::OnClearAllFeatures(LONG kind) {  // slot 135
  if (!IsShownKind(kind)) return S_OK;
  return Guarded([&] {
    for (const std::wstring& id : CommandFeatureIds(kind))
      if (FeatureStateSet(this, &CDoc::On_ClearFeature, kind, id))
        RunFeatureCommand(this, &CDoc::OnClearFeature, kind, id);
  });
}

// ---- delete ----

HRESULT CDoc::On_DeleteAllFeatures(LONG kind, LONG* state) {  // slot 132
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0 || !IsDeletedKind(kind)) return S_OK;
  const bool editorLifts = DeleteAllowedByEditor14(kind) && m_editorOpen[14] != 0;
  if (!editorLifts && IsHostBlocking()) return S_OK;
  if (kind == qvPostFeatureParticleStudyItem) {
    *state = m_currentParticleStudy != nullptr && !m_currentParticleStudy->injections().IsEmpty() ? 1 : 0;
    return S_OK;
  }
  const CMapStringToFeature* features = CommandFeatures(kind);
  *state = features != nullptr && !features->IsEmpty() ? 1 : 0;
  return S_OK;
}

void CDoc::DeleteAllOfMap(int kind, bool clearViews) {
  CMapStringToFeature* map = MapOfKind(kind);
  for (const std::wstring& id : map->Keys()) theApp.DeleteTreeMember(id);
  map->RemoveAll();
  if (clearViews)
    for (CModelView* view : GetViews()) ClearViewRecords(view, kind);
  theApp.SetSaveFlag();
}

void CDoc::DeleteAllInjections() {
  // The active study's injections go with their tree items; the views'
  // injection records go whether or not a study is active.
  if (m_currentParticleStudy != nullptr) {
    for (CParticleInjection* injection : m_currentParticleStudy->Injections())
      theApp.DeleteTreeMember(injection->identifier);
    m_currentParticleStudy->injections().ReleaseAll();
  }
  for (CModelView* view : GetViews()) ClearViewRecords(view, qvPostFeatureParticleStudyItem);
  theApp.SetSaveFlag();
}

void CDoc::DeleteAllParticleStudies() {
  OnDeleteAllFeatures(qvPostFeatureParticleStudyItem);
  m_currentParticleStudy = nullptr;
  const std::vector<std::wstring> ids = m_particleStudies.Keys();
  for (const std::wstring& id : ids) {
    m_particleStudies.RemoveKey(id);
    if (m_particleStudyManager != nullptr) m_particleStudyManager->RemoveStudy(qv::bstr_from_wstring(id));
    theApp.DeleteTreeMember(id);
  }
  m_particleStudies.RemoveAll();
}

HRESULT CDoc::OnDeleteAllFeatures(LONG kind) {  // slot 133
  return Guarded([&] { DeleteAllOfKind(kind); });
}

void CDoc::DeleteAllOfKind(int kind) {
  switch (kind) {
    case qvPostFeatureCutPlot:
    case qvPostFeatureSurfPlot:
    case qvPostFeatureFlowTraj:
    case qvPostFeatureProfile3D:
      DeleteAllOfMap(kind, true);
      break;
    case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams:
    case qvPostFeatureXYPlot:
    case qvPostFeaturePointParams:
    case qvPostFeatureGoals:
    case qvPostFeatureTransient:
      DeleteAllOfMap(kind, false);
      break;
    case qvPostFeatureParticleStudyItem:
      DeleteAllInjections();
      break;
    case qvPostFeatureParticleStudy:
      DeleteAllParticleStudies();
      break;
    default:
      break;
  }
}
