// Plot creation and update: the outside editor hands the document a cut
// plot, surface plot, 3D profile or flow-trajectories plot it filled in;
// the document registers it as a feature, builds its display in every
// model view, stamps its references on the host model and keeps the result
// in its own copy.
//
// The plot base's `hidden` flag is the creation's stale mark: 1 in a new
// plot, cleared when the views built it (the regeneration skips hidden
// features), set again when they could not.
#include <algorithm>
#include <utility>

#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/ModelView.h"
#include "postapi/IQVPostPlot.h"

namespace {

// The module's plot behind a feature pointer, as class T; null for a null
// pointer, a foreign object or another class.
template <class T>
T* PlotOfClass(IUnknown* object) {
  if (object == nullptr) return nullptr;
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<T*>(plot);
}

// The assignment of the plot's own class onto the document's copy.
void CopyInto(CQVPostPlot& copy, const CQVPostPlot& plot) {
  if (auto* cut = dynamic_cast<CQVPostCutPlot*>(&copy)) {
    *cut = dynamic_cast<const CQVPostCutPlot&>(plot);
  } else if (auto* surface = dynamic_cast<CQVPostSurfacePlot*>(&copy)) {
    *surface = dynamic_cast<const CQVPostSurfacePlot&>(plot);
  } else if (auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(&copy)) {
    *profile = dynamic_cast<const CQVPost3DProfilePlot&>(plot);
  } else {
    copy = plot;
  }
}

}  // namespace

void CDoc::RebuildAllViews() {
  for (CModelView* view : GetViews()) view->RebuildAll();
}

int32_t CDoc::CenterPlotPlane(CQVPostPlot* plot) {
  auto* references = dynamic_cast<CQVPostRefPlot*>(plot);
  if (references == nullptr || references->references.GetSize() < 1) return 0;
  auto* plane = dynamic_cast<CRefItemEx*>(references->references[0]);
  return plane != nullptr ? CenterPlaneInDomain(plane) : 0;
}

void CDoc::RegisterDisplayRecord(CModelView* view, int kind, const std::wstring& key) {
  CMapStringToDisplayRec* map = view->DisplayMapOfKind(kind);
  if (map == nullptr) return;
  if (TFeatureDisplayRec* existing = map->Lookup(key)) {
    existing->rebuild = 1;
    return;
  }
  // A new record is shown, so that the regeneration builds it.
  TFeatureDisplayRec record;
  record.hidden = 0;
  (*map)[key] = record;
}

int CDoc::BuildInViews(CQVPostPlot* plot, int kind, CModelView* view) {
  CMapStringToFeature& map = *MapOfKind(kind);
  const std::wstring key = plot->identifier;
  AddFeature(kind, plot);
  // The views build from the caller's plot: it stands in the map in place
  // of the document's copy until the build is over.
  CQVPostPlot* copy = nullptr;
  map.Lookup(key, &copy);
  if (copy != nullptr) copy->AddRef();
  plot->AddRef();
  map.SetAt(key, plot);
  RebuildAllViews();
  RegisterDisplayRecord(view, kind, key);
  const int built = RegenerateViews();
  plot->hidden = built != 0 ? 0 : 1;
  if (copy == nullptr) {
    map.RemoveKey(key);
    return built;
  }
  if (built != 0) {
    if (auto* references = dynamic_cast<CQVPostRefPlot*>(plot)) SetReferenceAttributes(references);
    CopyInto(*copy, *plot);
  }
  copy->hidden = plot->hidden;
  // Back under the key, inserted when the key went meanwhile.
  map.SetAt(key, copy);
  return built;
}

HRESULT CDoc::CreateGeometryPlot(IUnknown* object, const SCreateRules& rules) {
  // A null pointer, a foreign object or a plot of another kind is a null
  // plot: it has no view of this document.
  auto* plot = PlotOfClass<CQVPostPlot>(object);
  auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot);
  if (plot != nullptr && plot->kind != rules.kind) geometry = nullptr;
  if (geometry != nullptr && rules.removesEmptyMedias) geometry->RemoveEmptyMedias();
  const std::vector<CModelView*> views = GetViews();
  CModelView* view = geometry != nullptr ? geometry->modelView : nullptr;
  if (view == nullptr || std::find(views.begin(), views.end(), view) == views.end()) {
    if (rules.journalsRefusal) PostJournal("ERROR in CDoc::%s\n", rules.method);
    return S_FALSE;
  }
  // The view's palette sheet is a window of the outside dialogs, which
  // this build does not show; it has nothing to disable meanwhile.
  const int32_t busy = std::exchange(m_busy, 1);
  const int built = BuildInViews(plot, rules.kind, view);
  m_busy = busy;
  if (built == 0) return S_FALSE;
  if (rules.refreshesPlots) {
    if (CModelView* current = GetModelView()) current->RebuildPlots();
  }
  Redraw();
  theApp.SetSaveFlag();
  view->UpdateResultsState();
  return S_OK;
}

HRESULT CDoc::CreateCutPlot(IUnknown* plot) {  // slot 104
  static constexpr SCreateRules kRules{qvPostFeatureCutPlot, "CreateCutPlot", true, true, false};
  return CreateGeometryPlot(plot, kRules);
}

HRESULT CDoc::CreateSurfacePlot(IUnknown* plot) {  // slot 90
  static constexpr SCreateRules kRules{qvPostFeatureSurfPlot, "CreateSurfacePlot", false, false, true};
  return CreateGeometryPlot(plot, kRules);
}

HRESULT CDoc::Create3DProfile(IUnknown* plot) {  // slot 159
  static constexpr SCreateRules kRules{qvPostFeatureProfile3D, "Create3DProfile", false, false, false};
  return CreateGeometryPlot(plot, kRules);
}

// The trajectories are traced and drawn while the views regenerate: the
// trajectory table beside the project is written then.
HRESULT CDoc::CreateFlowTrajectories(IUnknown* object) {  // slot 200, primary 13
  auto* plot = PlotOfClass<CQVPostFlowTrajPlot>(object);
  const std::vector<CModelView*> views = GetViews();
  CModelView* view = plot != nullptr ? plot->modelView : nullptr;
  if (view == nullptr || std::find(views.begin(), views.end(), view) == views.end()) return S_FALSE;
  const int32_t busy = std::exchange(m_busy, 1);
  const int built = BuildInViews(plot, qvPostFeatureFlowTraj, view);
  m_busy = busy;
  CComponent::EndProgress();
  if (built == 0) return S_FALSE;
  if (CModelView* current = GetModelView()) current->RebuildPlots();
  Redraw();
  theApp.SetSaveFlag();
  view->UpdateResultsState();
  return S_OK;
}
