// Post-feature creation and editing: the document prepares a feature (a new
// one with a numbered name and its kind's defaults, or a copy of a stored
// one) and hands it to the kind's editor of the post dialogs. The editor
// keeps the feature while it is open and commits it through IPostDoc;
// nothing is entered into the document here.
//
// The host blocking state pushed for the editor is popped by the editor
// when it closes; an editor that is never opened (the server has none, or
// the preparation failed) leaves nothing pushed.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_settings.h"
#include "hostapi/IQVPostDialogs.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"

// How one kind's routine differs from the common steps.
struct CDoc::SEditKind {
  int kind;
  int editor;               // the editor's flag (BeginFeatureEdit numbering)
  const char* method;       // the routine's name in journal lines
  bool needsView;           // returns without a current model view
  bool refreshesViewSheet;  // also refreshes the current view's sheet
  uint32_t caption;         // resource text of the caption; 0 for none
  // Hands the feature to the kind's editor (the plot editors are also
  // told whether it is shown).
  HRESULT (*hand)(IQVPostDialogs* dialogs, IDispatch* doc, IUnknown* feature, VARIANT_BOOL shown);
};

namespace {

using SEditKind = CDoc::SEditKind;

const SEditKind kCutPlot{qvPostFeatureCutPlot, 0, "EditCutPlot", true, true, 0,
                         [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL shown) {
                           return d->EditCutPlot(doc, f, shown);
                         }};
const SEditKind kSurfacePlot{qvPostFeatureSurfPlot, 2, "EditSurfacePlot", true, false, 0,
                             [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL shown) {
                               return d->EditSurfacePlot(doc, f, shown);
                             }};
const SEditKind kSurfaceParams{qvPostFeatureSurfParams, 9, "EditParamsPlot", true, false, 175,
                               [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL) {
                                 return d->EditParameters(doc, f);
                               }};
const SEditKind kVolumeParams{qvPostFeatureVolumeParams, 9, "EditParamsPlot", true, false, 617,
                              [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL) {
                                return d->EditParameters(doc, f);
                              }};
const SEditKind kTrajectories{qvPostFeatureFlowTraj, 3, "EditFlowTrajectories", true, true, 36,
                              [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL) {
                                return d->EditFlowTrajectories(doc, f);
                              }};
const SEditKind kXYPlot{qvPostFeatureXYPlot, 7, "EditXYPlot", false, false, 26,
                        [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL) {
                          return d->EditXYPlot(doc, f);
                        }};
const SEditKind kPointParams{qvPostFeaturePointParams, 8, "EditPointParams", true, false, 186,
                             [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL) {
                               return d->EditPointParameters(doc, f);
                             }};
const SEditKind kProfile3D{qvPostFeatureProfile3D, 1, "Edit3DProfile", true, false, 0,
                           [](IQVPostDialogs* d, IDispatch* doc, IUnknown* f, VARIANT_BOOL shown) {
                             return d->Edit3DProfile(doc, f, shown);
                           }};

// A display record as a new plot's defaults give it: on (PlotMode 1) in
// the given mode, the rest off, to be built.
CMediaData* NewRecord(int mode) {
  auto* media = new CMediaData();
  media->PlotMode[mode] = 1;
  media->needRebuild = true;
  return media;
}

// Without the advanced mesh settings no new plot shows its mesh.
void ClearMeshModesUnlessAdvanced(CQVPostGeomPlot* plot) {
  if (GetAdvancedMeshSettings() != 0) return;
  for (const auto& [key, media] : plot->medias.entries())
    if (media != nullptr) media->PlotMode[CMediaData::kMesh] = 0;
}

bool IsOn(CDoc* doc, HRESULT (CDoc::*query)(VARIANT_BOOL*)) {
  VARIANT_BOOL on = VARIANT_FALSE;
  return SUCCEEDED((doc->*query)(&on)) && on != 0;
}

// Removes from the XY plot's list every parameter that the loaded
// results' parameters do not report as available; an emptied list gives
// its storage back. False when asking the parameters failed (the list is
// then as it was).
bool KeepAvailableParameters(IVisualizationParameters* parameters, CQVPostXYPlot* plot) {
  if (parameters == nullptr) return true;
  std::vector<std::wstring> kept;
  try {
    for (const std::wstring& name : plot->parameterNames) {
      VARIANT_BOOL hidden = VARIANT_TRUE;
      if (FAILED(parameters->GetHiddenByGUID(qv::Bstr(name).get(), &hidden))) return false;
      if (hidden == 0) kept.push_back(name);
    }
  } catch (...) {
    return false;
  }
  if (kept.empty()) std::vector<std::wstring>().swap(plot->parameterNames);
  else plot->parameterNames = std::move(kept);
  return true;
}

}  // namespace

// ---- the routines ----

void CDoc::EditCutPlot(int edit, std::wstring id) { EditFeature(kCutPlot, edit, std::move(id)); }

void CDoc::EditSurfacePlot(int edit, std::wstring id) { EditFeature(kSurfacePlot, edit, std::move(id)); }

void CDoc::EditParamsPlot(int edit, std::wstring id, int kind) {
  if (kind == qvPostFeatureSurfParams) EditFeature(kSurfaceParams, edit, std::move(id));
  else if (kind == qvPostFeatureVolumeParams) EditFeature(kVolumeParams, edit, std::move(id));
}

void CDoc::EditFlowTrajectories(int edit, std::wstring id) { EditFeature(kTrajectories, edit, std::move(id)); }

void CDoc::EditXYPlot(int edit, std::wstring id) { EditFeature(kXYPlot, edit, std::move(id)); }

void CDoc::EditPointParams(int edit, std::wstring id) { EditFeature(kPointParams, edit, std::move(id)); }

void CDoc::Edit3DProfile(int edit, std::wstring id) { EditFeature(kProfile3D, edit, std::move(id)); }

// --- the particle study's editor ---
// A new study (a new key, the numbered name, the domain's box) or a copy
// of the stored one, attached to the document and handed to the post
// dialogs' study editor, which commits it with AddParticleStudy. No
// blocking state is pushed for this editor.
void CDoc::EditParticleStudy(int edit, std::wstring id) {
  if (m_editorOpen[4] != 0) return;
  HandStudyToEditor(edit, std::move(id), true, &IQVPostDialogs::EditParticleStudy, "CDoc::EditParticleStudy");
}

// The second study editor: the same study, without the defaults of a new
// one but its numbered name.
void CDoc::EditParticleStudySimple(int edit, std::wstring id) {
  if (m_editorOpen[6] != 0) return;
  HandStudyToEditor(edit, std::move(id), false, &IQVPostDialogs::EditParticleStudySimple,
                    "CDoc::EditParticleStudySimple");
}

void CDoc::HandStudyToEditor(int edit, std::wstring id, bool defaults,
                             HRESULT (IQVPostDialogs::*editor)(IDispatch*, IUnknown*), const char* caller) {
  theApp.UpdatePostDialogs();
  IQVPostDialogs* dialogs = theApp.postDialogs;
  if (dialogs == nullptr) return;
  if (edit == 0) id = s_makeFeatureKey();
  if (id.empty()) return;
  CQVPostPlot* stored = edit != 0 ? FindFeature(qvPostFeatureParticleStudy, id.c_str()) : nullptr;
  CQVPostPlot* feature = stored != nullptr ? stored->CreateCopy() : CreatePostFeature<CParticleStudy>();
  auto* study = dynamic_cast<CParticleStudy*>(feature);
  if (stored == nullptr && study != nullptr) {
    study->name = DuplicatePrefix(qvPostFeatureParticleStudy) + L" " + std::to_wstring(NextFeatureId(m_particleStudies));
    double box[6] = {};
    if (defaults && GetDomainBox(box) == S_OK) std::copy(box, box + 6, study->box.begin());
  }
  feature->identifier = id;
  feature->SetDoc(this);
  IUnknown* object = nullptr;
  HRESULT handed = E_NOINTERFACE;
  if (SUCCEEDED(feature->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object))) && object != nullptr) {
    handed = (dialogs->*editor)(static_cast<IPostDoc*>(this), object);
    object->Release();
  }
  if (FAILED(handed))
    PostJournal("%s: the post dialogs did not open the editor (0x%08X)\n", caller, static_cast<unsigned>(handed));
  feature->Release();
}

// The goals plot dialog for a new plot, or with edit 1 for the stored
// plot of that identifier.
void CDoc::ShowGoalsDialog(int edit, const std::wstring& id) { ShowGoals(edit != 0 ? id : std::wstring()); }

void CDoc::EditDefaultWallTref(int, std::wstring) {
  CQVPostWallTref* stored = GetDefaultWallTref();
  if (stored == nullptr) return;
  CQVPostPlot* copy = stored->CreateCopy();
  theApp.UpdatePostDialogs();
  if (IQVPostDialogs* dialogs = theApp.postDialogs) {
    IUnknown* feature = nullptr;
    if (SUCCEEDED(copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&feature))) && feature != nullptr) {
      dialogs->EditWallTref(static_cast<IPostDoc*>(this), feature);
      feature->Release();
    }
  }
  copy->Release();
}

// ---- the common steps ----

void CDoc::EditFeature(const SEditKind& rules, int edit, std::wstring id) {
  if (m_editorOpen[rules.editor] != 0) return;
  if (rules.needsView && GetModelView() == nullptr) return;
  theApp.UpdatePostDialogs();
  IQVPostDialogs* dialogs = theApp.postDialogs;
  if (dialogs == nullptr) return;
  // The editor pops this when it closes.
  BeginBlocking();
  if (edit == 0) id = s_makeFeatureKey();
  bool isCopy = false;
  CQVPostPlot* feature = id.empty() ? nullptr : PrepareFeature(rules, edit, id, &isCopy);
  if (feature == nullptr) {
    EndBlocking();
    return;
  }
  const VARIANT_BOOL shown = !isCopy || IsShownInCurrentView(rules.kind, id) ? 1 : 0;
  IUnknown* object = nullptr;
  HRESULT handed = E_NOINTERFACE;
  if (SUCCEEDED(feature->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object))) && object != nullptr) {
    handed = rules.hand(dialogs, static_cast<IPostDoc*>(this), object, shown);
    object->Release();
  }
  if (FAILED(handed)) {
    PostJournal("CDoc::%s: the post dialogs did not open the editor (0x%08X)\n", rules.method,
                static_cast<unsigned>(handed));
    EndBlocking();
  }
  feature->Release();
  RefreshPalSheets();
  if (CModelView* view = GetModelView(); view != nullptr && rules.refreshesViewSheet) view->UpdatePalSheet();
}

// Steps 5 to 8: the feature object, attached to the document; null (with
// nothing left behind) when it cannot be made or its copy extras failed.
CQVPostPlot* CDoc::PrepareFeature(const SEditKind& rules, int edit, const std::wstring& id, bool* isCopy) {
  CQVPostPlot* stored = edit != 0 ? FindFeature(rules.kind, id.c_str()) : nullptr;
  *isCopy = stored != nullptr;
  CQVPostPlot* feature = nullptr;
  if (stored != nullptr) {
    feature = stored->CreateCopy();
  } else if (FeatureFactory make = FactoryOfKind(rules.kind)) {
    feature = make();
  }
  if (feature == nullptr) return nullptr;
  if (!*isCopy) SetNewFeatureDefaults(rules, feature);
  feature->identifier = id;
  if (!SetCopyExtras(rules, feature)) {
    PostJournal("ERROR in CDoc::%s\n", rules.method);
    feature->Release();
    return nullptr;
  }
  feature->SetDoc(this);
  if (!*isCopy && (rules.kind == qvPostFeatureCutPlot || rules.kind == qvPostFeatureSurfPlot))
    ClearMeshModesUnlessAdvanced(dynamic_cast<CQVPostGeomPlot*>(feature));
  return feature;
}

// Step 7: the numbered name, the caption and the kind's defaults.
void CDoc::SetNewFeatureDefaults(const SEditKind& rules, CQVPostPlot* feature) {
  feature->name = DuplicatePrefix(rules.kind) + L" " + std::to_wstring(NextFeatureId(*MapOfKind(rules.kind)));
  if (rules.caption != 0) feature->title = PostResourceText(rules.caption);
  const double vectorLength = RoundToLeadingDigit(m_defaultVectorLength);
  double box[6] = {};
  if (auto* geometry = dynamic_cast<CQVPostGeomPlot*>(feature); geometry != nullptr && GetDomainBox(box) == S_OK)
    geometry->PutBox(box);
  switch (rules.kind) {
    case qvPostFeatureCutPlot:
      dynamic_cast<CQVPostCutPlot*>(feature)->spacing = vectorLength;
      AddCutPlotRecords(feature);
      break;
    case qvPostFeatureSurfPlot: {
      auto* surface = dynamic_cast<CQVPostSurfacePlot*>(feature);
      surface->surfaceOption = 0;
      surface->SetMedia(0, NewRecord(CMediaData::kContours));
      break;
    }
    case qvPostFeatureFlowTraj: {
      auto* trajectories = dynamic_cast<CQVPostFlowTrajPlot*>(feature);
      trajectories->drawStyle = 1;
      trajectories->scale = RoundToLeadingDigit(0.3 * m_defaultVectorLength);
      trajectories->trajValue1 = RoundToLeadingDigit(10.0 * m_modelDiagonal);
      break;
    }
    case qvPostFeatureXYPlot: {
      auto* xy = dynamic_cast<CQVPostXYPlot*>(feature);
      xy->xyFractionA = 0.5;
      xy->xyFractionB = 0.5;
      xy->interpolateResults = theApp.GetInterpolateResults();
      break;
    }
    case qvPostFeaturePointParams:
      dynamic_cast<CQVPostPointParamsPlot*>(feature)->PutPointSpacing(vectorLength);
      break;
    case qvPostFeatureProfile3D: {
      auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(feature);
      profile->spacing = vectorLength;
      profile->SetMedia(0, NewRecord(CMediaData::kContours));
      break;
    }
    default:  // the parameters: their class gives the kind
      break;
  }
}

// What runs on copies (and, for trajectories, on new features too): false
// when the feature cannot be handed on.
bool CDoc::SetCopyExtras(const SEditKind& rules, CQVPostPlot* feature) {
  if (auto* trajectories = dynamic_cast<CQVPostFlowTrajPlot*>(feature)) {
    if (trajectories->trajValue1 == 0.0) trajectories->trajValue1 = RoundToLeadingDigit(10.0 * m_modelDiagonal);
    if (trajectories->trajValue2 == 0.0) trajectories->trajValue2 = 3600.0;
    if (trajectories->outputFile.empty())
      trajectories->outputFile = GetProjectFolder() + L"\\" + trajectories->name + L".txt";
    trajectories->trajOption = 0;
    return true;
  }
  if (rules.kind == qvPostFeatureXYPlot)
    return KeepAvailableParameters(m_editParameters != nullptr ? m_editParameters : GetResultsParameters(),
                                   dynamic_cast<CQVPostXYPlot*>(feature));
  return true;
}

// A new cut plot's display records by region key (0 fluid, 1 solid,
// 2 porous), each entered only when the region can show the view's
// contours parameter; a key already present keeps its record.
void CDoc::AddCutPlotRecords(CQVPostPlot* feature) {
  auto* plot = dynamic_cast<CQVPostCutPlot*>(feature);
  CModelView* view = GetModelView();
  if (plot == nullptr || view == nullptr) return;
  const int mode = IsLimitedResults() ? CMediaData::kMesh : CMediaData::kContours;
  auto enter = [&](int32_t key) {
    if (plot->GetMedia(key) == nullptr) plot->SetMedia(key, NewRecord(mode));
  };
  const bool fluid = view->GetContoursParamAttr2() != 0;
  if (fluid && IsOn(this, &CDoc::GetIntFlag88)) enter(0);
  if (fluid && IsOn(this, &CDoc::GetRealFlag111)) enter(2);
  // The project is asked before the view's attribute.
  int32_t solids = 0;
  if (m_project != nullptr && FAILED(m_project->GetHeatTransfer(&solids))) solids = 0;
  if (solids != 0 && view->GetContoursParamAttr1() != 0) enter(1);
}

bool CDoc::IsShownInCurrentView(int kind, const std::wstring& id) {
  CModelView* view = GetModelView();
  CMapStringToDisplayRec* records = view != nullptr ? view->DisplayMapOfKind(kind) : nullptr;
  const TFeatureDisplayRec* record = records != nullptr ? records->Lookup(id) : nullptr;
  return record != nullptr && record->hidden == 0;
}
