// Display-list regeneration of one model view: the stale lists go, then
// every plot group in its fixed order has its marked plots loaded and
// compiled on the view's render thread.
#include <GL/gl.h>

#include <ctime>
#include <exception>

#include "platform/gfx/gfx.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/COpenGL.h"
#include "post/render/CPlotDrawTarget.h"
#include "post/render/PlotLoaders.h"
#include "post/tasks/particleclasses.h"

namespace {

// Rebuilds the OpenGL display lists of a model view from a table of group rules. GLRegenerate6
// sets the busy flags and hands over to RegenerateSteps, which makes the view's context current,
// drops stale lists and walks the table in order. For each rule RebuildGroup picks the records
// that pass the test, and RebuildRecord loads the geometry and passes a drawing callback to
// GLRender, which has it run through the view's render thread. A false from one record travels
// back up and ends the whole pass. Loaders and drawers sit in one static table that PlotGroupSteps
// exposes and the two setters change.
struct SGroupRule {
  EPlotGroup group;
  int map;            // the view's display map
  int docKind;        // the document's plots of this kind; -1: the map's own records
  bool needsAvailable;
  const wchar_t* text;  // progress text; null: the plot's name; empty: none
};

// The row order is the rebuild order, and a row's position is the ruleIndex that RebuildGroup and
// RebuildRecord take. It is independent of the EPlotGroup values, which index the table in
// PlotGroupSteps instead. Rows with kind -1 pass a null plot to their loader.
constexpr SGroupRule kGroupRules[] = {
    {EPlotGroup::kSurface, kSurfacePlotMap, 1, true, nullptr},
    {EPlotGroup::kMesh, kMeshMap, -1, false, L""},
    {EPlotGroup::kCut, kCutPlotMap, 0, true, nullptr},
    {EPlotGroup::kProfile3D, kProfile3DMap, 9, true, nullptr},
    {EPlotGroup::kParticleStudy, kParticleStudyMap, 13, true, nullptr},
    {EPlotGroup::kIsosurface, kIsosurfaceMap, -1, true, L"Isosurface"},
    {EPlotGroup::kMapView, kMapViewMap, -1, true, L"MapView"},
    {EPlotGroup::kTrajectory, kTrajectoryMap, 4, false, nullptr},
};

// A hidden record is skipped even when it is marked. Mesh and trajectory rows do not ask for
// availability, so their records pass with available still 0.
bool PassesTest(const TFeatureDisplayRec& rec, bool needsAvailable) {
  return rec.hidden == 0 && rec.rebuild != 0 && (!needsAvailable || rec.available != 0);
}

// The document's plot of the kind (for kind 13 the active particle
// study's injection).
CQVPostPlot* DocPlot(CDoc* doc, int kind, const std::wstring& name) { return doc->FindFeature(kind, name.c_str()); }

// The pass of a trajectory or injection record from the plot's display
// size and style: style 0 the first pass, 1 and 2 the second, 3 to 5 by
// threshold (style 5 with a threshold half as large again).
void SetTrajectoryPass(TFeatureDisplayRec& rec, double size, int32_t style) {
  // With size 0.01 the threshold is 2.0, and style 5 raises it to 3.0 below. It is written for
  // every style, also for those whose selector does not depend on it.
  rec.passThreshold = static_cast<float>(size * 200.0);
  switch (style) {
    case 0: rec.passSelector = 0; break;
    case 1:
    case 2: rec.passSelector = 1; break;
    case 3:
    case 4: rec.passSelector = -1; break;
    case 5:
      rec.passSelector = -1;
      rec.passThreshold *= 1.5f;
      break;
    // An unlisted style keeps the selector the record already had; the new threshold stays.
    default: break;
  }
}

void NotAvailable(const char* step) {
  PostJournal("COpenGL::GLRegenerate6: %s is not available in this build\n", step);
}

}  // namespace

// --- the loader table: the plot-geometry builders of the document ---

namespace {

// The cast yields null for a missing plot as well as for one of another class, and both return 0.
// RebuildRecord takes that as a failed load, hides the record and ends the pass. The cut, profile
// and trajectory loaders follow the same pattern.
int32_t LoadSurface(CDoc* doc, CQVPostPlot* plot, const std::wstring&, CModelView*) {
  auto* surface = dynamic_cast<CQVPostSurfacePlot*>(plot);
  return surface != nullptr ? doc->LoadSurfPlot4(surface) : 0;
}
int32_t LoadCut(CDoc* doc, CQVPostPlot* plot, const std::wstring&, CModelView*) {
  auto* cut = dynamic_cast<CQVPostCutPlot*>(plot);
  return cut != nullptr ? doc->LoadCutPlot4(cut) : 0;
}
int32_t LoadProfile(CDoc* doc, CQVPostPlot* plot, const std::wstring&, CModelView* view) {
  auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(plot);
  return profile != nullptr ? doc->LoadProfile3D(profile, view) : 0;
}
// Isosurface records have no document plot behind them, so the plot argument is ignored and the
// name alone selects what is loaded. The map-view loader works the same way.
int32_t LoadIsosurfaces(CDoc* doc, CQVPostPlot*, const std::wstring& name, CModelView* view) {
  return doc->LoadIsoSurface(name.c_str(), view);
}

int32_t LoadOverview(CDoc* doc, CQVPostPlot*, const std::wstring& name, CModelView* view) {
  return doc->LoadMapView(name.c_str(), view);
}
// The map view's triangles, compiled by the scene.
int DrawOverview(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.ColorMapView(name, view) ? 1 : 0;
}
int32_t LoadTrajectory(CDoc* doc, CQVPostPlot* plot, const std::wstring&, CModelView*) {
  auto* trajectory = dynamic_cast<CQVPostFlowTrajPlot*>(plot);
  return trajectory != nullptr ? doc->LoadStreamLines(trajectory) : 0;
}

// --- sect: the drawings of the cut plots, surface plots and 3D profiles ---
int DrawSurface(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.SetSurfPlotCoordinates(name, view);
}
int DrawCut(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.SetCutPlotCoordinates(name, view);
}
int DrawProfile(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.SetProfile3DCoordinates(name, view);
}

// --- iso: the drawings of the isosurfaces and the visualization objects ---
int DrawIsosurfaces(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.SetIsoSurfaceCoordinates(name, view);
}
// Each object compiles its own list; one that cannot draw keeps its
// rebuild mark and does not stop the plots after it.
int RenderVisualizationObjects(CDoc*, const std::wstring&, CModelView* view) {
  view->RenderSceneObjects();
  return 1;
}

// --- the drawing of the active particle study's injections ---
int DrawInjection(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.SetParticleStudyCoordinates(name, view);
}

// --- traj: the drawing of the flow trajectories ---
int DrawTrajectories(CDoc* doc, const std::wstring& name, CModelView* view) {
  return doc->m_scene.SetStreamCoordinates4(name, view);
}

}  // namespace

// Hands out a reference into a function-local static table, so a change made through it is seen by
// all later callers. The rows have to stand in the order of the EPlotGroup values, because the
// enum value is the index. A null loaderName means the group has nothing to load, whereas a name
// with a null loader counts as a failure in RebuildRecord.
SPlotGroupSteps& PlotGroupSteps(EPlotGroup group) {
  static SPlotGroupSteps table[static_cast<int>(EPlotGroup::kCount)] = {
      {"the surface-plot loader", "COpenGL::SetSurfPlotCoordinates", LoadSurface, DrawSurface},
      {nullptr, "CVisualizationObject::Render", nullptr, RenderVisualizationObjects},
      {nullptr, "COpenGL::DrawMeshCells"},
      {"the cut-plot loader", "COpenGL::SetCutPlotCoordinates", LoadCut, DrawCut},
      {"the 3D-profile loader", "COpenGL::SetProfile3DCoordinates", LoadProfile, DrawProfile},
      {nullptr, "COpenGL::SetParticleStudyCoordinates", nullptr, DrawInjection},
      {"the isosurface loader", "COpenGL::SetIsoSurfaceCoordinates", LoadIsosurfaces, DrawIsosurfaces},
      {"the map-view loader", "COpenGL::ColorMapView", LoadOverview, DrawOverview},
      {"the trajectory loader", "COpenGL::SetStreamCoordinates4", LoadTrajectory, DrawTrajectories},
  };
  return table[static_cast<int>(group)];
}

// Takes effect from the next record on. RebuildRecord consults loaderName first, so a loader set
// for a group without that name is not called.
void SetPlotLoader(EPlotGroup group, PlotLoader loader) { PlotGroupSteps(group).loader = loader; }
// The mesh group draws through DrawMeshCells whatever drawer is set here, since RebuildRecord
// tests for it before looking at the drawer.
void SetPlotDrawer(EPlotGroup group, PlotDrawer drawer) { PlotGroupSteps(group).drawer = drawer; }

// --- regeneration ---

int32_t COpenGL::GLRegenerate6(CModelView* view) {
  if (view == nullptr || m_doc == nullptr) return 0;
  ++m_regenerations;
  const std::clock_t start = std::clock();
  CDoc* doc = m_doc;
  // The old values are kept and put back at the end instead of being cleared, so a call made while
  // a flag is already set leaves it set for the outer operation.
  const int32_t busy = doc->m_busy, drawing = m_drawingInProgress, suspended = view->m_treeIconsSuspended;
  doc->m_busy = 1;
  m_drawingInProgress = 1;
  view->m_treeIconsSuspended = 1;
  doc->StartProgress();
  bool done = false;
  // A std::exception from a loader or from the steps is turned into a failed result here, so that
  // the progress display is closed and the three flags are restored below.
  try {
    done = RegenerateSteps(view);
  } catch (const std::exception&) {
    PostJournal("ERROR exception in COpenGL::GLRegenerate6\n");
    done = false;
  }
  if (done) {
    doc->SetProgressState(1);
  } else {
    doc->SetProgressState(0);
    doc->Journal("COpenGL::GLRegenerate6 finishing Failed\n");
  }
  // Runs after success and failure alike: the calling thread leaves without a current context,
  // whatever it had before.
  wglMakeCurrent(nullptr, nullptr);
  doc->EndProgress();
  doc->m_busy = busy;
  m_drawingInProgress = drawing;
  view->m_treeIconsSuspended = suspended;
  PostJournal("%s %.2f\n", "GLRegenerate6", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  return done ? 1 : 0;
}

bool COpenGL::RegenerateSteps(CModelView* view) {
  if (view->m_glContext == nullptr ||
      !wglMakeCurrent(static_cast<HDC>(view->m_glDeviceContext), static_cast<HGLRC>(view->m_glContext))) {
    m_doc->Journal("COpenGL::GLRegenerate6 wglMakeCurrent Failed\n");
    return false;
  }
  // Cancellation is tested before the first list is deleted, so a pass cancelled by then leaves
  // the view's lists as they were.
  if (m_doc->IsCancelled() != 0) return false;
  DropStaleLists(view);
  for (const SGroupRule& rule : kGroupRules) {
    // The rule is bound by reference, so its address minus the start of the array is its index. A
    // copy in the loop would break this subtraction.
    if (!RebuildGroup(view, static_cast<int>(&rule - kGroupRules))) return false;
    // Reached only after the whole group went through. When a record fails, the return above skips
    // this call for its map and for the maps of the later rows.
    ClearRebuildFlags(view->DisplayMap(rule.map));
    // The visualization objects come right after the surface plots.
    if (rule.group == EPlotGroup::kSurface) {
      const SPlotGroupSteps& objects = PlotGroupSteps(EPlotGroup::kVisualizationObjects);
      if (objects.drawer != nullptr) objects.drawer(m_doc, std::wstring(), view);
      else NotAvailable(objects.drawerName);
    }
  }
  return true;
}

// Needs the view's context current, because glDeleteLists acts on the current context. A list goes
// when its plot no longer exists in the document or its record is marked for rebuilding; the
// record itself is removed only in the first case.
void COpenGL::DropStaleLists(CModelView* view) {
  static constexpr std::pair<int, int> kPlotMaps[] = {
      {kCutPlotMap, 0}, {kSurfacePlotMap, 1}, {kTrajectoryMap, 4}, {kProfile3DMap, 9}, {kParticleStudyMap, 13}};
  const bool studyActive = m_doc->ActiveParticleStudy() != nullptr;
  for (const auto& [index, kind] : kPlotMaps) {
    // Without an active study the injection map is cleared as a whole after the loop, so its names
    // are not looked up one by one.
    if (kind == 13 && !studyActive) continue;
    CMapStringToDisplayRec& map = view->DisplayMap(index);
    for (const std::wstring& name : map.Keys()) {
      TFeatureDisplayRec* rec = map.Lookup(name);
      const bool exists = DocPlot(m_doc, kind, name) != nullptr;
      if (exists && rec->rebuild == 0) continue;
      if (rec->list != 0) glDeleteLists(rec->list, 1);
      // Zero is not a valid list name, so it marks the record as having no list. A stale number
      // could later belong to another list, since OpenGL may hand deleted names out again.
      rec->list = 0;
      if (!exists) map.RemoveKey(name);
    }
  }
  // Without an active particle study the injection records go.
  if (!studyActive) view->ClearDisplayMap(view->DisplayMap(kParticleStudyMap));
  // These maps have no document plot to look up, so there is no existence test as in the loop
  // above.
  for (int index : {kIsosurfaceMap, kMeshMap, kMapViewMap}) DeleteDirtyDisplayLists(view->DisplayMap(index));
}

// Skipping and failing differ here: records that fail the test or have no document plot are passed
// over, while a record that cannot be rebuilt returns false and leaves the rest of the group
// undone.
bool COpenGL::RebuildGroup(CModelView* view, int ruleIndex) {
  const SGroupRule& rule = kGroupRules[ruleIndex];
  CMapStringToDisplayRec& map = view->DisplayMap(rule.map);
  for (const std::wstring& name : map.Keys()) {
    const TFeatureDisplayRec* rec = map.Lookup(name);
    if (rec == nullptr || !PassesTest(*rec, rule.needsAvailable)) continue;
    CQVPostPlot* plot = nullptr;
    if (rule.docKind >= 0) {
      plot = DocPlot(m_doc, rule.docKind, name);
      if (plot == nullptr) continue;
    }
    if (!RebuildRecord(view, ruleIndex, name, plot)) return false;
  }
  return true;
}

// Works in a fixed order: progress text, loader, choice of drawer, compilation, and last the pass
// settings of trajectories and injections. The drawers take only the name and view, so the
// geometry has to be loaded before they run.
bool COpenGL::RebuildRecord(CModelView* view, int ruleIndex, const std::wstring& name, CQVPostPlot* plot) {
  const SGroupRule& rule = kGroupRules[ruleIndex];
  CMapStringToDisplayRec& map = view->DisplayMap(rule.map);
  const SPlotGroupSteps& steps = PlotGroupSteps(rule.group);
  if (rule.text == nullptr || rule.text[0] != L'\0') {
    m_doc->CComponent::SetProgressText(rule.text != nullptr ? rule.text : name, 0);
    m_doc->CComponent::SetProgressText(L"  ", 0);
  }
  if (steps.loaderName != nullptr) {
    const int32_t loaded = steps.loader != nullptr ? steps.loader(m_doc, plot, name, view) : 0;
    if (steps.loader == nullptr) NotAvailable(steps.loaderName);
    if (loaded == 0) {
      // Hiding the record makes PassesTest skip it next time, so one plot that cannot be loaded
      // does not stop every later pass. The current pass still ends here.
      if (TFeatureDisplayRec* rec = map.Lookup(name)) rec->hidden = 1;
      return false;
    }
  }
  CompileCallback draw;
  if (rule.group == EPlotGroup::kMesh) {
    // The mesh is drawn by a member of this class, which needs the object, so it is wrapped here
    // instead of standing in the step table.
    draw = [this](const std::wstring& n, CModelView* v) { return DrawMeshCells(n, v); };
  } else if (steps.drawer != nullptr) {
    draw = [this, drawer = steps.drawer](const std::wstring& n, CModelView* v) { return drawer(m_doc, n, v); };
  } else {
    NotAvailable(steps.drawerName);
    if (TFeatureDisplayRec* rec = map.Lookup(name)) rec->hidden = 1;
    return false;
  }
  // Unlike a failed load, a failed compilation ends the pass without hiding the record.
  if (GLRender(&map, name, view, draw) == 0) return false;
  if (rule.group == EPlotGroup::kTrajectory) {
    if (auto* trajectory = dynamic_cast<CQVPostFlowTrajPlot*>(plot))
      SetTrajectoryPass(map[name], trajectory->scale, trajectory->drawStyle);
  } else if (rule.group == EPlotGroup::kParticleStudy) {
    if (auto* injection = dynamic_cast<CParticleInjection*>(plot))
      SetTrajectoryPass(map[name], injection->m_dSizeValue, injection->m_nStyleIndex);
  }
  return true;
}

// --- every view of the document ---

int CComponent::RegenerateViews() {
  CDoc* doc = GetOwner();
  // A component without a document has nothing to regenerate, which counts as success.
  if (doc == nullptr) return 1;
  // Stops at the first view that fails; the views after it are not regenerated.
  for (CModelView* view : doc->GetViews())
    if (m_scene.GLRegenerate6(view) == 0) return 0;
  return 1;
}

// --- compiling one list ---

int32_t COpenGL::GLRender(CMapStringToDisplayRec* map, const std::wstring& name, CModelView* view,
                          CompileCallback callback) {
  // The thread is started with the first list of the view and kept in the view for the following
  // ones. If it is still null after Start, the list counts as failed.
  if (view->m_renderThread == nullptr)
    CGLRenderThread::Start(view, static_cast<HDC>(view->m_glDeviceContext), static_cast<HGLRC>(view->m_glContext),
                           &view->m_renderThread);
  if (view->m_renderThread == nullptr) return 0;
  // The lambda holds the callback by reference, so Request has to be finished with it before
  // GLRender returns.
  return view->m_renderThread->Request(
      map, name, [&callback](std::wstring plotName, CModelView* v) -> int32_t { return callback(plotName, v); });
}
