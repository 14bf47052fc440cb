// The feature-command family's shared ground: the sixteen kinds with where
// each lives, the gate the state methods read, and the insert pair (IPostDoc
// slots 112 and 113). Insertion opens the kind's editor for a new feature
// (order 0, empty identifier); isosurfaces, which have no document map, are
// inserted straight into the current view's record map.
#include "common/runtime/qvutil_msg.h"
#include "platform/com/bstr.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/CommandGate.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_feature_commands.h"
#include "post/render/ModelView.h"
#include "hostapi/IQVProject.h"
#include "post/tasks/CParticleStudy.h"

namespace {

// Decides whether a feature of a given kind can be inserted now, and starts the insertion. The
// kind number is the index into this table, so the order of the rows must match the kinds.
// GetInsertFeatureState answers from loaded results, host blocking, open editors and checks
// particular to the kind. InsertFeature repeats only the busy test, so a caller that wants the
// other conditions respected must ask for the state first.
const CDoc::SFeatureKindInfo kKinds[kFeatureKindCount] = {
    {"qvPostFeatureCutPlot", true, kCutPlotMap, 0},
    {"qvPostFeatureSurfPlot", true, kSurfacePlotMap, 2},
    {"qvPostFeatureSurfParams", true, -1, 9},
    {"qvPostFeatureVolumeParams", true, -1, 9},
    {"qvPostFeatureFlowTraj", true, kTrajectoryMap, 3},
    {"qvPostFeatureXYPlot", true, -1, 7},
    {"qvPostFeaturePointParams", true, -1, 8},
    {"qvPostFeatureIsosurface", false, kIsosurfaceMap, -1},
    {"qvPostFeatureParticleStudy", true, -1, 4},
    {"qvPostFeatureProfile3D", true, kProfile3DMap, 1},
    {"qvPostFeatureMesh", false, kMeshMap, -1},
    {"qvPostFeatureWallTref", true, -1, -1},
    {"qvPostFeatureGoals", true, -1, -1},
    {"qvPostFeatureInjection", false, kParticleStudyMap, 5},
    {"qvPostFeatureReport", false, -1, -1},
    {"qvPostFeatureTransient", true, -1, -1},
};

// The editor codes whose open editor closes the plot gate.
constexpr int kGateEditors[] = {0, 1, 2, 3, 12};

}  // namespace

// Gives null for a number that is no kind; callers that use the result directly must pass a known
// kind.
const CDoc::SFeatureKindInfo* CDoc::KindInfo(int kind) {
  return IsPostFeatureKind(kind) ? &kKinds[kind] : nullptr;
}

bool CDoc::IsHostBlocking() const {
  CAddInLink* link = theApp.addInLink();
  // A missing add-in link counts as blocking, so commands that need a free host stay disabled
  // without it.
  return link == nullptr || link->GetBlockingState() != 0;
}

bool CDoc::IsPlotGateOpen() {
  if (m_resultsLoaded == 0) return false;
  CModelView* view = GetModelView();
  if (view == nullptr) return false;
  // A blocking host is tolerated while editor 10 or the view's own sheet is open. The tests below
  // still apply: with editors 10 and 2 both open, the gate is closed.
  if (IsHostBlocking() && !IsEditorOpen(10) && !view->IsPalSheetOpen()) return false;
  for (int code : kGateEditors)
    if (IsEditorOpen(code)) return false;
  return view->m_colorBar.rangeEditActive == 0;
}

bool CDoc::IsGoalsEditorOpen() { return IsDocWindowOpen(this, EDocWindow::kGoalsWindow); }
bool CDoc::IsGoals2EditorOpen() { return IsDocWindowOpen(this, EDocWindow::kGoals2Window); }
bool CDoc::IsMeshEditorOpen() { return IsDocWindowOpen(this, EDocWindow::kMeshWindow); }
bool CDoc::IsAnimationEditorOpen() { return IsDocWindowOpen(this, EDocWindow::kAnimationEditor); }

HRESULT CDoc::GetParticleStudyAvailable(VARIANT_BOOL* available) {
  if (available == nullptr) return E_POINTER;
  *available = VARIANT_FALSE;
  // Loaded results answer through the field link, and only without them is the project asked. A
  // missing link is then an error, not a reason to fall back on the project.
  if (m_resultsLoaded != 0) return m_fieldLink != nullptr ? m_fieldLink->GetIntFlag88(available) : E_FAIL;
  if (m_project == nullptr) return S_FALSE;
  int16_t flag = 0;
  const HRESULT hr = m_project->GetFlag283(&flag);
  // The project's flag has the opposite sense: 0 means available. If the call fails, the answer
  // stays false.
  if (SUCCEEDED(hr)) *available = flag == 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

bool CDoc::InsertStateOf(int kind) {
  CModelView* view = GetModelView();
  // Full is the opposite of limited results; of the kinds answered below, 0, 1, 12 and 15 don't
  // test it here.
  const bool loaded = m_resultsLoaded != 0, full = !IsLimitedResults();
  switch (kind) {
    case 0: case 1: return IsPlotGateOpen();
    case 9: return full && IsPlotGateOpen();
    case 4: {
      if (!loaded || !full || !IsPlotGateOpen()) return false;
      qv::Bstr none(L"  ");  // no feature exists yet
      return view->CanShowPlot(none.get(), 4) != 0;
    }
    case 8: case 13: {
      if (!loaded || !full || !IsPlotGateOpen()) return false;
      VARIANT_BOOL available = VARIANT_FALSE;
      // Success alone is not enough, since the query can succeed and still answer false.
      return SUCCEEDED(GetParticleStudyAvailable(&available)) && available != 0;
    }
    // These kinds skip the plot gate, so an open cut plot editor (code 0) does not by itself
    // disable them.
    case 2: case 3: case 6: return !IsHostBlocking() && loaded && full && view != nullptr;
    // Needs neither loaded results nor a current view, unlike the kinds above.
    case 5: return !IsHostBlocking() && full;
    case 7: {
      // An open editor 10 lifts the host blocking here, but loaded, full results and a view are
      // still required.
      if (!(IsEditorOpen(10) || !IsHostBlocking()) || !loaded || !full || view == nullptr) return false;
      qv::Bstr none(L"");
      return view->CanShowPlot(none.get(), 7) != 0;
    }
    // The goals and animation commands' own update answers.
    case 12: return !IsHostBlocking() && view != nullptr && UpdateExportAnswer(EUpdate::kGoals) != 0;
    case 15: return !IsHostBlocking() && view != nullptr && UpdateExportAnswer(EUpdate::kTransient) != 0;
    default: return false;  // 10, 11, 14 and numbers outside 0 to 15
  }
}

HRESULT CDoc::GetInsertFeatureState(LONG kind, LONG* state) {  // slot 112
  if (state == nullptr) return E_POINTER;
  *state = 0;
  // Busy is reported as a disabled command with a success code, not as an error.
  if (m_busy != 0) return S_OK;
  *state = InsertStateOf(kind) ? 1 : 0;
  return S_OK;
}

// The first isosurface record of the view (a new one under a new key when
// it has none) is shown and the view's lists regenerated.
void CDoc::InsertIsosurfaces() {
  CModelView* view = GetModelView();
  if (view == nullptr) return;
  CMapStringToDisplayRec& map = view->DisplayMap(kIsosurfaceMap);
  std::wstring key;
  TFeatureDisplayRec record;
  // A new key is made only when the view has no record, because the second test runs only if the
  // first finds none. CreateUuid returns 0 on failure; the user is told, and the record goes in
  // under an empty key.
  if (!feature_commands::FirstRecord(map, &key, &record) && CreateUuid(key) == 0) {
    MessageBoxFW(L"Can't create UUID");
    key.clear();
  }
  record.hidden = 0;
  // The record is a local copy, so clearing its hidden flag has no effect on the view until it is
  // written back.
  map[key] = record;
  m_scene.GLRegenerate6(view);
  view->RebuildPlots();
  Redraw();
}

HRESULT CDoc::InsertFeature(LONG kind) {  // slot 113
  if (m_busy != 0) return S_OK;
  // No exception leaves this interface method. A failure goes only to the journal and the result
  // is still S_OK, so the caller cannot see it.
  try {
    switch (kind) {
      case 0:
        // The plane is selected before the editor opens, so the selection is already there when
        // the editor starts.
        SelectFirstPlane(1);
        EditCutPlot(0, std::wstring());
        break;
      case 9:
        SelectFirstPlane(1);
        Edit3DProfile(0, std::wstring());
        break;
      case 1: EditSurfacePlot(0, std::wstring()); break;
      // Both kinds share one editor, which is told by the last argument which of the two to
      // create.
      case 2: case 3: EditParamsPlot(0, std::wstring(), kind); break;
      case 4: EditFlowTrajectories(0, std::wstring()); break;
      case 5: EditXYPlot(0, std::wstring()); break;
      case 6: EditPointParams(0, std::wstring()); break;
      case 8: EditParticleStudy(0, std::wstring()); break;
      case 12: ShowGoalsDialog(0); break;
      case 7: InsertIsosurfaces(); break;
      case 13:
        // An injection belongs to the active study, so without one the command does nothing.
        if (m_currentParticleStudy != nullptr) m_currentParticleStudy->EditInjection(0, std::wstring());
        break;
      case 14:
        if (GetModelView() != nullptr) RunReport();
        break;
      case 15: InsertAnimation(nullptr, 0, 0, nullptr); break;
      default: break;  // 10, 11 and numbers outside 0 to 15
    }
  } catch (...) {
    PostJournal("ERROR in CDoc::InsertFeature\n");
  }
  return S_OK;
}
