// The post features in the document: AddFeature, the single entry of a
// created or edited feature record, with its host tree item; the lookups
// by kind and key; the kinds' maps and their factories; the store and the
// duplicate of a feature; the feature counts; the editor flags of the
// outside post dialogs; the animation feature and the view control.
//
// Steps that belong to classes of later parts of the module (the colour
// bar, the palette sheet's control, the feature classes' own switches)
// are skipped, with a journal line where the step would act.
#include "post/document/cdoc_features.h"

#include <array>
#include <string>
#include <utility>

#include "common/runtime/qvutil_link.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IPostFeatureEditor.h"
#include "platform/com/bstr.h"
#include "platform/win/sysinfo.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc_host.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/plots/CQVPostIsosurfacePlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/CPostViewAutomation.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "postapi/IQVPostPlot.h"

std::wstring (*CDoc::s_makeFeatureKey)() = CreateUuidString;

namespace {

// Kinds whose new features make every model view rebuild their display
// data (the geometry plots).
bool RebuildsViews(int kind) {
  return kind == qvPostFeatureCutPlot || kind == qvPostFeatureSurfPlot || kind == qvPostFeatureFlowTraj ||
         kind == qvPostFeatureProfile3D;
}

bool IsDefaultWallTref(int kind, const std::wstring& uid) {
  return kind == qvPostFeatureWallTref && uid == L"Default";
}

// The module's object behind a feature interface pointer: the plot base of
// its IQVPostFeature part. Null for an object without that part.
CQVPostPlot* PlotBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) ||
      primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return plot;
}

HRESULT GenericInterface(CQVPostPlot* feature, IUnknown** out) {
  return feature->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(out));
}

}  // namespace

std::wstring FeatureAuthorName() {
  wchar_t buffer[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(buffer, &size)) return std::wstring();
  return buffer;
}

// ---- the kinds' maps ----

CMapStringToFeature* CDoc::MapOfKind(int kind) {
  switch (kind) {
    case qvPostFeatureCutPlot: return &m_cutPlots;
    case qvPostFeatureSurfPlot: return &m_surfacePlots;
    case qvPostFeatureSurfParams: return &m_surfaceParameters;
    case qvPostFeatureVolumeParams: return &m_volumeParameters;
    case qvPostFeatureFlowTraj: return &m_flowTrajectories;
    case qvPostFeatureXYPlot: return &m_xyPlots;
    case qvPostFeaturePointParams: return &m_pointParameters;
    case qvPostFeatureParticleStudy: return &m_particleStudies;
    case qvPostFeatureProfile3D: return &m_profiles3D;
    case qvPostFeatureWallTref: return &m_wallTrefs;
    case qvPostFeatureGoals: return &m_goals;
    case qvPostFeatureTransient: return &m_transientAnimations;
    default: return nullptr;
  }
}

// The feature classes of the map kinds: cut plots, surface plots, surface
// and volume parameters, trajectories, XY plots, point parameters, 3D
// profiles, wall reference temperature, goals, the particle study and the
// transient animation.
FeatureFactory CDoc::FactoryOfKind(int kind) {
  switch (kind) {
    // cut, surface and 3D-profile plots
    case qvPostFeatureCutPlot: return &NewPostFeature<CQVPostCutPlot>;
    case qvPostFeatureSurfPlot: return &NewPostFeature<CQVPostSurfacePlot>;
    case qvPostFeatureProfile3D: return &NewPostFeature<CQVPost3DProfilePlot>;
    case qvPostFeatureFlowTraj: return &NewPostFeature<CQVPostFlowTrajPlot>;
    case qvPostFeatureWallTref: return &NewPostFeature<CQVPostWallTref>;
    case qvPostFeatureGoals: return &NewPostFeature<CQVPostGoalsPlot>;
    // the parameter features and the XY plot
    case qvPostFeatureSurfParams: return &NewPostFeature<CQVPostParamsPlot>;
    case qvPostFeatureVolumeParams: return &NewVolumeParamsPlot;
    case qvPostFeatureXYPlot: return &NewPostFeature<CQVPostXYPlot>;
    case qvPostFeaturePointParams: return &NewPostFeature<CQVPostPointParamsPlot>;
    // the particle study
    case qvPostFeatureParticleStudy: return &NewPostFeature<CParticleStudy>;
    // the transient animation
    case qvPostFeatureTransient: return &NewPostFeature<CAnimationPlot>;
    default: return nullptr;
  }
}

void CDoc::ResetGeometryPlotMedias() {
  for (int kind : {qvPostFeatureCutPlot, qvPostFeatureProfile3D, qvPostFeatureSurfPlot})
    MapOfKind(kind)->ForEach([](const std::wstring&, CQVPostPlot* feature) {
      if (auto* plot = dynamic_cast<CQVPostGeomPlot*>(feature)) plot->ResetMedias();
    });
}

FeatureFactory CDoc::ViewSettingsFactory() { return &NewPostFeature<CQVPostViewSettings>; }

int32_t CDoc::NextFeatureId(const CMapStringToFeature& map) { return map.NextOrder(); }

void CDoc::ForEachFeatureInIdOrder(const CMapStringToFeature& map, CMapStringToFeature::Callback callback,
                                   void* context) {
  map.ForEachByOrder(callback, context);
}

// ---- records and kinds ----

// Stores with the assignment of the record's class where that class is
// built, so that an update copies every field; else the plot base's.
BOOL CDoc::StoreOfOwnClass(CQVPostPlot& record, CMapStringToFeature& map) {
  // cut, surface and 3D-profile plots
  if (auto* cut = dynamic_cast<CQVPostCutPlot*>(&record)) return StoreFeature(*cut, map);
  if (auto* surface = dynamic_cast<CQVPostSurfacePlot*>(&record)) return StoreFeature(*surface, map);
  if (auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(&record)) return StoreFeature(*profile, map);
  if (auto* trajectories = dynamic_cast<CQVPostFlowTrajPlot*>(&record)) return StoreFeature(*trajectories, map);
  if (auto* wallTref = dynamic_cast<CQVPostWallTref*>(&record)) return StoreFeature(*wallTref, map);
  if (auto* goals = dynamic_cast<CQVPostGoalsPlot*>(&record)) return StoreFeature(*goals, map);
  // the parameter features and the XY plot
  if (auto* params = dynamic_cast<CQVPostParamsPlot*>(&record)) return StoreFeature(*params, map);
  if (auto* xy = dynamic_cast<CQVPostXYPlot*>(&record)) return StoreFeature(*xy, map);
  if (auto* points = dynamic_cast<CQVPostPointParamsPlot*>(&record)) return StoreFeature(*points, map);
  // the particle study
  if (auto* study = dynamic_cast<CParticleStudy*>(&record)) return StoreFeature(*study, map);
  return StoreFeature(record, map);
}

void CDoc::AddFeature(int kind, CQVPostPlot* record) {
  if (record == nullptr) return;
  bool isNew = true;
  if (CMapStringToFeature* map = MapOfKind(kind)) {
    // Each kind stores through its class's routine; until the classes are
    // built, the record's own class makes new copies and the plot base's
    // assignment updates stored ones. The geometry plots' `stale` mark
    // comes with their class.
    isNew = StoreOfOwnClass(*record, *map) != FALSE;
    if (isNew && RebuildsViews(kind)) RebuildPlotInViews(record->identifier);
  }
  if (isNew && !m_quiet && !IsDefaultWallTref(kind, record->identifier))
    theApp.AddTreeMember(kind, record->identifier, record->name);
  OnActivateFeature(kind, qv::bstr_from_wstring(record->identifier));
}

void CDoc::RebuildPlotInViews(const std::wstring& uid) {
  for (CModelView* view : GetViews()) view->RebuildPlot(uid.c_str());
}

CQVPostPlot* CDoc::FindFeature(int kind, const wchar_t* uid) {
  // Kind 13 lives in the current particle study's own map; the study's
  // class comes with a later part, so no study is ever current.
  if (kind == qvPostFeatureWallTref || kind == qvPostFeatureParticleStudyItem) return nullptr;
  CMapStringToFeature* map = MapOfKind(kind);
  if (map == nullptr) return nullptr;
  CQVPostPlot* feature = nullptr;
  map->Lookup(uid != nullptr ? std::wstring(uid) : std::wstring(), &feature);
  return feature;
}

HRESULT CDoc::GetFeature(LONG kind, BSTR uid, IUnknown** feature) {  // slot 177
  if (feature == nullptr) return E_POINTER;
  *feature = nullptr;
  if (!IsPostFeatureKind(kind)) return E_INVALIDARG;
  if (kind == qvPostFeatureParticleStudyItem && m_currentParticleStudy == nullptr) return S_OK;
  const std::wstring key = qv::bstr_to_wstring(uid);
  CQVPostPlot* found = FindFeature(kind, key.c_str());
  if (found == nullptr) return S_FALSE;
  found->SetDoc(this);
  // Binding the feature's references to host entities by name comes with
  // the plot references.
  return GenericInterface(found, feature);
}

HRESULT CDoc::FindFeatureByUid(BSTR uid, IUnknown** feature, VARIANT_BOOL* found) {  // slot 178
  if (feature == nullptr || found == nullptr) return E_POINTER;
  *feature = nullptr;
  *found = VARIANT_FALSE;
  const std::wstring key = qv::bstr_to_wstring(uid);
  const std::array<CMapStringToFeature*, 11> searched = {
      &m_cutPlots,        &m_profiles3D,      &m_surfacePlots, &m_surfaceParameters,
      &m_volumeParameters, &m_flowTrajectories, &m_xyPlots,     &m_pointParameters,
      &m_particleStudies, &m_goals,           &m_transientAnimations};
  for (CMapStringToFeature* map : searched) {
    // The current particle study's items would follow the particle
    // studies; no study is current in this build.
    CQVPostPlot* hit = nullptr;
    if (map->Lookup(key, &hit) && hit != nullptr) {
      *found = VARIANT_TRUE;
      return GenericInterface(hit, feature);
    }
  }
  if (key == kMeshFeatureName && m_meshViewPlot != nullptr) {
    *found = VARIANT_TRUE;
    return GenericInterface(m_meshViewPlot, feature);
  }
  if (key == kIsosurfacesFeatureName) {
    CQVPostIsosurfacePlot* isosurfaces = CreatePostFeature<CQVPostIsosurfacePlot>();
    isosurfaces->identifier = kIsosurfacesFeatureName;
    *found = VARIANT_TRUE;
    const HRESULT hr = GenericInterface(isosurfaces, feature);
    isosurfaces->Release();
    return hr;
  }
  return S_OK;
}

HRESULT CDoc::GetFeatureCounts(LONG* counts) {  // slot 212
  if (counts == nullptr) return E_POINTER;
  for (int i = 0; i < 20; ++i) counts[i] = 0;
  const std::pair<int, const CMapStringToFeature*> slots[] = {
      {1, &m_cutPlots},         {2, &m_profiles3D},        {3, &m_surfacePlots},   {5, &m_flowTrajectories},
      {6, &m_particleStudies},  {7, &m_xyPlots},           {8, &m_surfaceParameters}, {9, &m_volumeParameters},
      {10, &m_pointParameters}, {11, &m_goals},            {13, &m_wallTrefs},     {14, &m_transientAnimations}};
  for (const auto& [slot, map] : slots) counts[slot] = static_cast<LONG>(map->GetCount());
  return S_OK;
}

// ---- factories ----

CQVPostPlot* CDoc::DuplicateFeature(CMapStringToFeature& map, CQVPostPlot* source, const std::wstring& prefix) {
  if (source == nullptr) return nullptr;
  std::wstring key = source->identifier;
  if (map.Lookup(key, nullptr)) {
    // A copy under the empty key would be replaced by the next failure:
    // without a new key nothing is stored (the maker said why).
    key = s_makeFeatureKey();
    if (key.empty()) return nullptr;
  }
  CQVPostPlot* copy = source->CreateCopy();
  copy->identifier = key;
  copy->modified = COleDateTime::GetCurrentTime();
  copy->created = COleDateTime::GetCurrentTime();
  copy->author = FeatureAuthorName();
  copy->order = m_quiet ? 0 : NextFeatureId(map);
  copy->name = prefix + L" " + std::to_wstring(copy->order);
  map.SetAt(key, copy);
  return copy;
}

// The default name of a kind's copies: a menu text of the application or
// a resource text; empty for kinds that are not duplicated.
std::wstring CDoc::DuplicatePrefix(int kind) {
  switch (kind) {
    case qvPostFeatureCutPlot: return theApp.menuStrings[36];
    case qvPostFeatureSurfPlot: return theApp.menuStrings[37];
    case qvPostFeatureSurfParams: return theApp.menuStrings[55];
    case qvPostFeatureVolumeParams: return PostResourceText(619);
    case qvPostFeatureFlowTraj: return theApp.menuStrings[38];
    case qvPostFeatureXYPlot: return theApp.menuStrings[39];
    case qvPostFeaturePointParams: return theApp.menuStrings[61];
    case qvPostFeatureParticleStudy: return PostResourceText(613);
    case qvPostFeatureProfile3D: return theApp.menuStrings[64];
    case qvPostFeatureGoals: return PostResourceText(638);
    case qvPostFeatureTransient: return PostResourceText(49);
    default: return std::wstring();
  }
}

HRESULT CDoc::DuplicateFeature(IUnknown* feature) {  // slot 176
  if (feature == nullptr) return E_POINTER;
  IQVPostPlot* generic = nullptr;
  if (FAILED(feature->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(&generic))) || generic == nullptr)
    return S_FALSE;
  LONG kind = -1;
  generic->GetKind(&kind);
  generic->Release();
  CQVPostPlot* source = PlotBehind(feature);
  CMapStringToFeature* map = MapOfKind(kind);
  if (source == nullptr || map == nullptr || kind == qvPostFeatureWallTref) return S_OK;
  CQVPostPlot* copy = DuplicateFeature(*map, source, DuplicatePrefix(kind));
  if (copy == nullptr) return E_FAIL;
  // The copy is bound to host entities again by name. (A cut plot's copy
  // also gets the plot mode (3, 1), a switch of its class.)
  if (kind != qvPostFeatureParticleStudy && kind != qvPostFeatureGoals && kind != qvPostFeatureTransient)
    copy->UnbindReferences();
  return S_OK;
}

HRESULT CDoc::AddAnimationFeature(IUnknown* feature) {  // slot 216
  if (feature == nullptr) return E_POINTER;
  CQVPostPlot* animation = PlotBehind(feature);
  if (animation == nullptr) return E_INVALIDARG;
  const int32_t busy = std::exchange(m_busy, 1);
  AddFeature(qvPostFeatureTransient, animation);
  m_busy = busy;
  return S_OK;
}

// A new view automation object of the document each call; the caller holds
// its only reference.
HRESULT CDoc::CreateViewControl(IUnknown** control) {
  if (control == nullptr) return E_POINTER;
  *control = nullptr;
  CPostViewAutomation* automation = CPostViewAutomation::Create(this);
  const HRESULT hr = automation->QueryInterface(IID_IPostViewAutomation, reinterpret_cast<void**>(control));
  automation->Release();
  return hr;
}

// ---- editor flags ----

void CDoc::SetFeatureEditor(IPostFeatureEditor* editor) {
  if (editor != nullptr) editor->AddRef();
  if (m_featureEditor != nullptr) m_featureEditor->Release();
  m_featureEditor = editor;
}

void CDoc::SkipNotBuilt(const char* method, const char* step) {
  PostJournal("IPostDoc::%s: %s is not available in this build\n", method, step);
}

void CDoc::RedrawHostDocument() {
  if (IHostModelDoc* doc = GetModelDoc()) doc->GraphicsRedraw();
}

HRESULT CDoc::BeginFeatureEdit(LONG editor) {  // slot 48
  if (!IsPostFeatureKind(editor)) return E_INVALIDARG;
  if (editor != 11 && m_featureEditor != nullptr) {
    const HRESULT hr = m_featureEditor->Begin();
    if (FAILED(hr)) return hr;
  }
  switch (editor) {
    case 0: case 1: case 2: case 7:
      m_editorOpen[editor] = 1;
      if (GetModelView() != nullptr) SkipNotBuilt("BeginFeatureEdit", "the colour bar");
      break;
    case 11:
      BeginBlocking();
      break;
    case 15:
      BeginBlocking();
      theApp.NotifyPostDialogs2(0);
      break;
    default:
      m_editorOpen[editor] = 1;
      break;
  }
  return S_OK;
}

HRESULT CDoc::EndFeatureEdit(LONG editor) {  // slot 67
  if (!IsPostFeatureKind(editor)) return E_INVALIDARG;
  const bool plotEditorOpen = m_editorOpen[0] || m_editorOpen[1] || m_editorOpen[2] || m_editorOpen[3] ||
                              m_editorOpen[4];
  if (editor != 11 && m_featureEditor != nullptr && !(editor == 15 && plotEditorOpen)) {
    const HRESULT hr = m_featureEditor->End();
    if (FAILED(hr)) return hr;
  }
  EndFeatureEditSteps(editor);
  return S_OK;
}

void CDoc::EndFeatureEditSteps(LONG editor) {
  CModelView* view = GetModelView();
  switch (editor) {
    case 0: case 1: case 2:
      RedrawHostDocument();
      if (view != nullptr) SkipNotBuilt("EndFeatureEdit", "the colour bar");
      m_editorOpen[editor] = 0;
      if (view != nullptr) view->RebuildAll();
      Redraw();
      break;
    case 3:
      m_editorOpen[3] = 0;
      if (view != nullptr) view->UpdatePalSheet();
      RedrawHostDocument();
      break;
    case 5:
      m_editorOpen[5] = 0;
      if (view != nullptr) view->RebuildAll();
      Redraw();
      break;
    case 7:
      RedrawHostDocument();
      if (view != nullptr) SkipNotBuilt("EndFeatureEdit", "the colour bar");
      m_editorOpen[7] = 0;
      break;
    case 10:
      m_editorOpen[10] = 0;
      if (view != nullptr) SkipNotBuilt("EndFeatureEdit", "the palette sheet's control");
      break;
    case 11:
      // The document's current animation, whose next frame would be
      // scheduled here, comes with the animation feature's class.
      if (m_featureEditor != nullptr) {
        EndBlocking();
        SkipNotBuilt("EndFeatureEdit", "handing the editor's text to the host model document");
        SetFeatureEditor(nullptr);
      }
      if (view != nullptr) SkipNotBuilt("EndFeatureEdit", "showing the palette sheet");
      break;
    case 13:
      m_editorOpen[13] = 0;
      if (m_statusSink != nullptr) std::exchange(m_statusSink, nullptr)->Release();
      break;
    case 14:
      m_editorOpen[14] = 0;
      if (!m_editorOpen[0] && !m_editorOpen[3]) EndBlocking();
      break;
    case 15:
      EndBlocking();
      theApp.NotifyPostDialogs2(1);
      break;
    default:  // 4, 6, 8, 9, 12
      m_editorOpen[editor] = 0;
      break;
  }
}

HRESULT CDoc::IsFeatureEditOpen(LONG editor, VARIANT_BOOL* open) {  // slot 221
  if (open == nullptr) return E_POINTER;
  *open = VARIANT_FALSE;
  if (!IsPostFeatureKind(editor)) return S_OK;
  bool set = false;
  if (editor == 11) set = m_featureEditor != nullptr;
  else if (editor == 15) set = IsAnyViewBusy();
  else set = m_editorOpen[editor] != 0;
  *open = set ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
