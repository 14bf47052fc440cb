// The show pair of the feature commands (IPostDoc slots 124 and 125): a
// feature is drawn in the current model view. Its record there is marked
// shown (made when the view has none) and the view's lists are regenerated
// only when the record has no list or needs a rebuild, so that a hidden
// plot comes back with the list it kept. Other views are not touched.
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_feature_commands.h"
#include "post/plots/CQVPostPlot.h"

using feature_commands::TakeId;

namespace {

// The log caption and profiler name of the shows that carry them.
struct SShowCaptions {
  int kind;
  const char* caption;
  const char* profile;
};
constexpr SShowCaptions kCaptions[] = {
    {0, "OnShowFeature::qvPostFeatureCutPlot", "cutplot"},
    {1, "OnShowFeature::qvPostFeatureSurfPlot", "SurfPlot"},
    {4, "OnShowFeature::qvPostFeatureFlowTraj", "FlowPath"},
    {9, "OnShowFeature::qvPostFeatureProfile3D", "3d_profile"},
};

const SShowCaptions* CaptionsOf(int kind) {
  for (const SShowCaptions& c : kCaptions)
    if (c.kind == kind) return &c;
  return nullptr;
}

}  // namespace

bool CDoc::ShowStateOf(int kind, const std::wstring& id) {
  const bool loaded = m_resultsLoaded != 0;
  const bool mayShowWhileBlocking = IsEditorOpen(14) || IsEditorOpen(10) || !IsHostBlocking();
  bool allowed = false;
  switch (kind) {
    case 0: case 1: case 9: allowed = mayShowWhileBlocking && loaded; break;
    case 4: case 7: case 13:
      allowed = (IsEditorOpen(6) || mayShowWhileBlocking) && loaded && !IsLimitedResults();
      break;
    case 10: {
      allowed = mayShowWhileBlocking && loaded && !IsGoalsEditorOpen() && !IsGoals2EditorOpen() &&
                !IsMeshEditorOpen();
      for (int code : {7, 3, 14, 0, 2, 9, 8}) allowed = allowed && !IsEditorOpen(code);
      break;
    }
    default: return false;
  }
  CModelView* view = GetModelView();
  if (!allowed || view == nullptr) return false;
  qv::Bstr name(id);
  return view->CanShowPlot(name.get(), kind) != 0;
}

HRESULT CDoc::On_ShowFeature(LONG kind, BSTR key, LONG* state) {  // slot 124
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0) return S_OK;
  CSolverLogBlock block("On_ShowFeature");
  *state = ShowStateOf(kind, id) ? 1 : 0;
  return S_OK;
}

void CDoc::ShowRecord(CModelView* view, int kind, const std::wstring& key) {
  CMapStringToDisplayRec& map = *view->DisplayMapOfKind(kind);
  TFeatureDisplayRec record;
  if (const TFeatureDisplayRec* stored = map.Lookup(key)) record = *stored;
  record.hidden = 0;
  map[key] = record;
  if (record.list == 0 || record.rebuild != 0) m_scene.GLRegenerate6(view);
}

// Cut plots and 3D profiles (with the cancel test), surface plots (without).
void CDoc::ShowGeometryPlot(int kind, const std::wstring& id) {
  CModelView* view = GetModelView();
  if (view == nullptr) return;
  CQVPostPlot* plot = FindFeature(kind, id.c_str());
  if (plot == nullptr) return;
  if (kind != 1 && IsCancelled() != 0) {
    CComponent::SetProgressState(1);
    return;
  }
  plot->hidden = 0;
  ShowRecord(view, kind, id);
  view->RebuildPlots();
  if (kind == 1) Redraw();
  else m_scene.RedrawHostView();
  view->UpdateResultsState();
}

// The flag is cleared and the record read before the cancel test; a
// cancel leaves the record as it was. True when the show completed or no
// feature has the id (the profiler then reports).
bool CDoc::ShowTrajectories(const std::wstring& id) {
  CModelView* view = GetModelView();
  if (view == nullptr) return false;
  CQVPostPlot* plot = FindFeature(4, id.c_str());
  if (plot == nullptr) return true;
  plot->hidden = 0;
  if (IsCancelled() != 0) {
    CComponent::SetProgressState(1);
    return false;
  }
  ShowRecord(view, 4, id);
  view->RebuildPlots();
  m_scene.RedrawHostView();
  view->UpdateResultsState();
  return true;
}

// An injection of the active particle study, shown as flow trajectories
// are: the flag is cleared before the cancel test.
void CDoc::ShowInjection(const std::wstring& id) {
  CQVPostPlot* injection = FindFeature(13, id.c_str());
  CModelView* view = GetModelView();
  if (injection == nullptr || view == nullptr) return;
  injection->hidden = 0;
  if (IsCancelled() != 0) {
    CComponent::SetProgressState(1);
    return;
  }
  ShowRecord(view, 13, id);
  view->RebuildPlots();
  m_scene.RedrawHostView();
  view->UpdateResultsState();
}

// Isosurfaces (kind 7) and the mesh display (10): the view's first record,
// or a new one under a new key; the id is not used.
void CDoc::ShowSingleRecord(int kind) {
  CModelView* view = GetModelView();
  if (view == nullptr) return;
  CMapStringToDisplayRec& map = *view->DisplayMapOfKind(kind);
  std::wstring key;
  TFeatureDisplayRec record;
  if (!feature_commands::FirstRecord(map, &key, &record)) CreateUuid(key);
  record.hidden = 0;
  map[key] = record;
  if (kind == 7) {
    // A failed regeneration leaves a record that needs a rebuild hidden.
    if (m_scene.GLRegenerate6(view) == 0) {
      TFeatureDisplayRec& stored = map[key];
      stored.hidden = stored.rebuild;
    }
    view->RebuildPlots();
  } else if (record.list == 0 || record.rebuild != 0) {
    m_scene.GLRegenerate6(view);
  }
  Redraw();
}

HRESULT CDoc::OnShowFeature(LONG kind, BSTR key) {  // slot 125
  const std::wstring id = TakeId(key);
  if (const SShowCaptions* captions = CaptionsOf(kind)) {
    bool report = false;
    {
      CSolverLogBlock block(captions->caption);
      CProfileScope scope(captions->profile);
      if (kind == 4) report = ShowTrajectories(id);
      else ShowGeometryPlot(kind, id);
    }
    if (report) rt_profile_report(captions->profile, nullptr, nullptr, nullptr);
    return S_OK;
  }
  switch (kind) {
    case 7: case 10: ShowSingleRecord(kind); break;
    case 13: ShowInjection(id); break;
    default: break;
  }
  return S_OK;
}
