// Editing and copying one post feature (IPostDoc slots 114, 115, 118 and
// 119): the edit gate, the editors of the existing feature, the copy gate
// and the copy itself: a second feature of the kind with its own
// identifier, the next order number of the kind, the kind's default name
// and a host tree item.
//
// Kinds without a class or editor in this build (particle injections,
// animations, the mesh display editor, the display property sheet) say so
// in the journal and change nothing.
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_feature_commands.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlot.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "viewer/particle_study_api.h"

namespace {

bool InMap(const CMapStringToFeature* map, const std::wstring& id) {
  return map != nullptr && map->Lookup(id, nullptr);
}

// The largest order number of the map, 0 when none is positive.
int32_t LargestOrder(const CMapStringToFeature& map) {
  int32_t best = 0;
  map.ForEach([&](const std::wstring&, CQVPostPlot* f) {
    if (f != nullptr && f->order > best) best = f->order;
  });
  return best;
}

// Region keys 0 to 2 of a geometry plot: the copy draws its own display
// data, so the copied ones are emptied and marked for rebuilding.
void ClearCopiedMedias(CQVPostPlot* copy) {
  auto* geometry = dynamic_cast<CQVPostGeomPlot*>(copy);
  if (geometry == nullptr) return;
  for (int32_t region = 0; region <= 2; ++region) {
    CMediaData* media = geometry->GetMedia(region);
    if (media == nullptr) continue;
    media->Clear();
    geometry->SetNeedRebuild(region, VARIANT_TRUE);
  }
}

// Releases the feature unless the map took it over.
struct FeatureHold {
  CQVPostPlot* feature;
  ~FeatureHold() {
    if (feature != nullptr) feature->Release();
  }
};

}  // namespace

CMapStringToFeature* CDoc::CommandFeatures(int kind) {
  // The injections of kind 13 are in the active particle study's own map
  // (FindFeature), not in a map of the document.
  if (kind == qvPostFeatureParticleStudyItem || kind == qvPostFeatureWallTref) return nullptr;
  return MapOfKind(kind);
}

// ---- edit ----

bool CDoc::EditBlockingTestHolds() {
  CModelView* view = GetModelView();
  return !IsHostBlocking() || IsAnimationEditorOpen() || m_editorOpen[10] != 0 ||
         (view != nullptr && view->IsPalSheetOpen());
}

bool CDoc::EditState(int kind, const std::wstring& id) {
  CModelView* view = GetModelView();
  const bool loaded = m_resultsLoaded != 0;
  const bool full = loaded && !IsLimitedResults();
  switch (kind) {
    case qvPostFeatureCutPlot:
    case qvPostFeatureSurfPlot:
      return loaded && view != nullptr && EditBlockingTestHolds() && InMap(MapOfKind(kind), id);
    case qvPostFeatureProfile3D:
      return full && view != nullptr && EditBlockingTestHolds() && InMap(CommandFeatures(kind), id);
    case qvPostFeatureParticleStudyItem:
      return full && view != nullptr && EditBlockingTestHolds() && FindFeature(kind, id.c_str()) != nullptr;
    case qvPostFeatureFlowTraj: {
      if (!full || view == nullptr || !EditBlockingTestHolds()) return false;
      const qv::Bstr name(id);
      return view->CanShowPlot(name.get(), kind) != 0 && InMap(MapOfKind(kind), id);
    }
    case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams:
    case qvPostFeatureParticleStudy:
    case qvPostFeatureTransient:
      return !IsHostBlocking() && full && view != nullptr && InMap(MapOfKind(kind), id);
    case qvPostFeaturePointParams:
      return (m_editorOpen[10] != 0 || !IsHostBlocking()) && full && view != nullptr && InMap(MapOfKind(kind), id);
    case qvPostFeatureXYPlot:
    case qvPostFeatureGoals:
      return !IsHostBlocking() && view != nullptr && InMap(MapOfKind(kind), id);
    case qvPostFeatureIsosurface:
    case qvPostFeatureMesh:
      return (!IsHostBlocking() || IsAnimationEditorOpen()) && full && view != nullptr;
    default:  // 11, 14 and numbers outside the kinds
      return false;
  }
}

void CDoc::EditExisting(int kind, const std::wstring& id) {
  switch (kind) {
    case qvPostFeatureIsosurface:
      if (GetModelView() != nullptr) SkipNotBuilt("OnEditFeature", "the display property sheet");
      return;
    case qvPostFeatureMesh:
      SkipNotBuilt("OnEditFeature", "the mesh display editor");
      return;
    case qvPostFeatureParticleStudyItem:
      // The active particle study edits its own injections.
      if (m_currentParticleStudy != nullptr) {
        m_currentParticleStudy->SetDoc(this);
        m_currentParticleStudy->EditChild(kind, qv::bstr_from_wstring(id));
      }
      return;
    case qvPostFeatureWallTref:
    case qvPostFeatureReport:
      return;
    default:
      break;
  }
  if (!InMap(MapOfKind(kind), id)) return;
  // The editors of an existing feature: edit flag 1, without choosing a
  // default plane.
  switch (kind) {
    case qvPostFeatureCutPlot: EditCutPlot(1, id); break;
    case qvPostFeatureSurfPlot: EditSurfacePlot(1, id); break;
    case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams: EditParamsPlot(1, id, kind); break;
    case qvPostFeatureFlowTraj: EditFlowTrajectories(1, id); break;
    case qvPostFeatureXYPlot: EditXYPlot(1, id); break;
    case qvPostFeaturePointParams: EditPointParams(1, id); break;
    case qvPostFeatureParticleStudy: EditParticleStudy(1, id); break;
    case qvPostFeatureProfile3D: Edit3DProfile(1, id); break;
    case qvPostFeatureGoals: ShowGoalsDialog(1, id); break;
    case qvPostFeatureTransient: SkipNotBuilt("OnEditFeature", "the animation editor"); break;
    default: break;
  }
}

HRESULT CDoc::AnswerFeatureState(bool (CDoc::*test)(int, const std::wstring&), LONG kind, BSTR key, LONG* state) {
  try {
    const std::wstring id = feature_commands::TakeId(key);
    if (state == nullptr) return E_POINTER;
    *state = 0;
    if (m_busy != 0) return S_OK;
    *state = (this->*test)(kind, id) ? 1 : 0;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDoc::On_EditFeature(LONG kind, BSTR key, LONG* state) {  // slot 114
  return AnswerFeatureState(&CDoc::EditState, kind, key, state);
}

HRESULT CDoc::OnEditFeature(LONG kind, BSTR key) {  // slot 115
  try {
    EditExisting(kind, feature_commands::TakeId(key));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---- copy ----

bool CDoc::CopyState(int kind, const std::wstring& id) {
  int editor = -1;
  switch (kind) {
    case qvPostFeatureCutPlot: editor = 0; break;
    case qvPostFeatureSurfPlot: editor = 2; break;
    case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams: editor = 9; break;
    case qvPostFeatureFlowTraj: editor = 3; break;
    case qvPostFeatureXYPlot: editor = 7; break;
    case qvPostFeaturePointParams: editor = 8; break;
    case qvPostFeatureParticleStudy:
      if (m_editorOpen[6] != 0) return false;
      editor = 4;
      break;
    case qvPostFeatureProfile3D: editor = 1; break;
    case qvPostFeatureParticleStudyItem: editor = 5; break;
    case qvPostFeatureGoals:
      if (IsGoalsEditorOpen()) return false;
      break;
    case qvPostFeatureTransient:
      if (IsAnimationEditorOpen()) return false;
      break;
    default: return false;               // 7, 10, 11, 14 and numbers outside the kinds
  }
  if (editor >= 0 && m_editorOpen[editor] != 0) return false;
  if (kind == qvPostFeatureParticleStudyItem) return FindFeature(kind, id.c_str()) != nullptr;
  return InMap(CommandFeatures(kind), id);
}

HRESULT CDoc::On_CopyFeature(LONG kind, BSTR key, LONG* state) {  // slot 118
  return AnswerFeatureState(&CDoc::CopyState, kind, key, state);
}

HRESULT CDoc::StoreCopy(int kind, CMapStringToFeature& map, CQVPostPlot* source) {
  const int32_t largest = LargestOrder(map);
  if (largest == INT32_MAX) {
    // One more would wrap to a negative order, which listings skip.
    PostJournal("IPostDoc::OnCopyFeature: kind %d has used up its order numbers; no copy made\n", kind);
    return S_FALSE;
  }
  try {
    FeatureHold copy{source->CreateCopy()};
    if (kind == qvPostFeatureCutPlot || kind == qvPostFeatureSurfPlot || kind == qvPostFeatureProfile3D)
      ClearCopiedMedias(copy.feature);
    copy.feature->order = largest + 1;
    std::wstring key = s_makeFeatureKey();
    // A copy under the empty key would take the place of an earlier one
    // made without a key: without a new key nothing is stored (the maker
    // said why).
    if (key.empty()) return S_FALSE;
    copy.feature->identifier = key;
    copy.feature->name = DuplicatePrefix(kind) + L" " + std::to_wstring(copy.feature->order);
    qv::Bstr studyKey;
    if (kind == qvPostFeatureParticleStudy && m_particleStudyManager != nullptr) {
      studyKey = qv::Bstr(key);
      if (studyKey.get() == nullptr) throw std::bad_alloc();
    }
    map.SetAt(key, copy.feature);
    CQVPostPlot* stored = std::exchange(copy.feature, nullptr);
    theApp.AddTreeMember(kind, stored->identifier, stored->name);
    if (studyKey.get() != nullptr) m_particleStudyManager->AddStudy(studyKey.release());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDoc::CopyExisting(int kind, const std::wstring& id) {
  HRESULT hr = S_OK;
  if (kind == qvPostFeatureParticleStudyItem) {
    // The active particle study copies its own injections.
    if (m_currentParticleStudy != nullptr) m_currentParticleStudy->CopyChild(kind, qv::bstr_from_wstring(id));
  } else if (CMapStringToFeature* map = CommandFeatures(kind)) {
    CQVPostPlot* source = nullptr;
    if (map->Lookup(id, &source) && source != nullptr) hr = StoreCopy(kind, *map, source);
  } else if (!IsPostFeatureKind(kind)) {
    return S_OK;
  }
  RefreshCurrentViewResults();
  return hr == E_OUTOFMEMORY ? hr : S_OK;
}

// A refresh that runs out of memory leaves the view's captions as they
// were; the copy, made or not, stands.
void CDoc::RefreshCurrentViewResults() {
  try {
    if (CModelView* view = GetModelView()) view->UpdateResultsState();
  } catch (const std::bad_alloc&) {
  }
}

HRESULT CDoc::OnCopyFeature(LONG kind, BSTR key) {  // slot 119
  try {
    return CopyExisting(kind, feature_commands::TakeId(key));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
