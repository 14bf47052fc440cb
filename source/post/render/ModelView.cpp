/*
 * Creates and tears down one host view of a post document and keeps its display records, which
 * hold for each plot whether it is hidden, whether it must be compiled again, and the name of its
 * OpenGL list. Code that deletes lists first makes the view's context current with MakeViewCurrent
 * and ends with ReleaseIfSwitched, so it can run outside the host's draw. The rebuild calls only
 * set marks, and compiling is left to a later regeneration. Teardown goes through the same
 * ResetView and depends on its order of steps.
 */
#include "post/render/ModelView.h"

#include "hostapi/IHostModelView.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/CPlotDrawTarget.h"
#include "post/render/CVisualizationObject.h"

// m_settings has to be made in the initialiser list: m_showBox, m_show2DRuler and m_mapView are
// declared after it and bind, through SettingsSwitch, to words inside that object before the body
// runs.
CModelView::CModelView(CDoc* doc, IHostModelView* hostView)
    : m_bitmapBuilt(std::make_unique<uint8_t[]>(kGlyphCount)),
      m_outlineBuilt(std::make_unique<uint8_t[]>(kGlyphCount)),
      m_doc(doc),
      m_hostView(hostView),
      m_settings(CreatePostFeature<CQVPostViewSettings>()) {
  m_meshDisplay = CreatePostFeature<CQVPostMeshPlot>();
}

// A failed query leaves m_hostWindow null, so the next call asks the host again; a handle once
// found is kept.
void* CModelView::HostWindow() {
  HWND window = nullptr;
  if (m_hostWindow == nullptr && m_hostView != nullptr && SUCCEEDED(m_hostView->GetWindowHandle(&window)))
    m_hostWindow = window;
  return m_hostWindow;
}

// Virtual calls made from here, such as ResetView, run this class's versions, because any derived
// part is already gone.
CModelView::~CModelView() {
  if (m_renderThread != nullptr) m_renderThread->Stop();
  // An open display palette sheet goes with its view, applying nothing.
  ClosePalSheet();
  // So does a mesh sheet made for it, through its Cancel.
  CMeshSheet::ViewDestroyed(this);
  // Must be set before ResetView: HandOverObjects reads it to detach objects that a client still
  // holds and no view takes.
  m_closing = true;
  // The document is told while its scene does not redraw.
  if (m_doc != nullptr) {
    const int32_t lock = m_doc->m_scene.m_updateLock;
    m_doc->m_scene.m_updateLock = 1;
    m_doc->OnViewClosing(this);
    m_doc->m_scene.m_updateLock = lock;
  }
  ResetView(1);
  HandOverObjects(false);  // what ResetView left when the context was not to be had
  DeleteFontLists();
  FreeFeedback();
  if (m_meshDisplay != nullptr) m_meshDisplay->Release();
  if (m_settings != nullptr) m_settings->Release();
  if (m_isosurfaceExportOptions != nullptr) m_isosurfaceExportOptions->Release();
}

void CModelView::FreeFeedback() {
  delete[] m_feedbackBuffer;
  m_feedbackBuffer = nullptr;
  m_feedbackSize = 0;
}

// A plot kind is not a map index: kind 4 gives the trajectory map at index 2, while index 4 is the
// map view, which has no kind. Callers must expect null for other kinds.
CMapStringToDisplayRec* CModelView::DisplayMapOfKind(int kind) {
  switch (kind) {
    case 0: return &DisplayMap(kCutPlotMap);
    case 1: return &DisplayMap(kSurfacePlotMap);
    case 4: return &DisplayMap(kTrajectoryMap);
    case 7: return &DisplayMap(kIsosurfaceMap);
    case 9: return &DisplayMap(kProfile3DMap);
    case 10: return &DisplayMap(kMeshMap);
    case 13: return &DisplayMap(kParticleStudyMap);
    default: return nullptr;
  }
}

// --- display lists ---

void CModelView::ClearDisplayMap(CMapStringToDisplayRec& map) { DeleteAllDisplayLists(map); }

// Without the context nothing is touched, so the records and their list names stay as they were.
void CModelView::ResetView(int handOver) {
  bool switched = false;
  if (!MakeViewCurrent(&switched)) return;
  static constexpr int kOrder[] = {kCutPlotMap,   kProfile3DMap, kSurfacePlotMap,   kTrajectoryMap,
                                   kIsosurfaceMap, kMeshMap,      kParticleStudyMap, kMapViewMap};
  for (int index : kOrder) ClearDisplayMap(DisplayMap(index));
  // Runs before the context is released because passing true lets HandOverObjects call
  // glDeleteLists.
  if (handOver != 0) HandOverObjects(true);
  ReleaseIfSwitched(switched);
}

void CModelView::ResetDisplayLists(CMapStringToDisplayRec& map) {
  bool switched = false;
  if (MakeViewCurrent(&switched)) {
    ClearDisplayMap(map);
    ReleaseIfSwitched(switched);
  }
  if (m_doc != nullptr) m_doc->Redraw();
}

// Edits a copy and writes it back only when the record stays. A shown record with list 12 ends
// hidden, marked for rebuild and with list 0; if the context cannot be made current, the 12 stays.
// A null name looks up the empty key.
int CModelView::DeletePlotLists(const wchar_t* name, CMapStringToDisplayRec& map, int remove) {
  const std::wstring key = name != nullptr ? name : L"";
  TFeatureDisplayRec* found = map.Lookup(key);
  if (found == nullptr) return 0;
  TFeatureDisplayRec rec = *found;
  rec.hidden = 1;
  rec.rebuild = 1;  // a later show compiles a new list
  bool switched = false;
  if (MakeViewCurrent(&switched)) {
    if (rec.list != 0) DeleteList(rec.list);
    rec.list = 0;
    ReleaseIfSwitched(switched);
  }
  if (remove != 0) map.RemoveKey(key);
  else *found = rec;
  return 1;
}

// Stops at the first map where SetRebuildFlag succeeds; the mesh and map-view maps are not
// searched.
void CModelView::MarkPlotForRebuild(const std::wstring& name) {
  static constexpr int kOrder[] = {kCutPlotMap,    kProfile3DMap,  kSurfacePlotMap,
                                   kIsosurfaceMap, kTrajectoryMap, kParticleStudyMap};
  for (int index : kOrder)
    if (SetRebuildFlag(DisplayMap(index), name, 1)) return;
}

// One record with a clear rebuild flag is enough for 0. A name found in none of these four maps
// gives 1.
int CModelView::NeedsCompile(const std::wstring& name) const {
  static constexpr int kOrder[] = {kCutPlotMap, kProfile3DMap, kSurfacePlotMap, kTrajectoryMap};
  for (int index : kOrder) {
    const TFeatureDisplayRec* rec = DisplayMap(index).Lookup(name);
    if (rec != nullptr && rec->rebuild == 0) return 0;
  }
  return 1;
}

// The display records keep their lists: a plot shown again after a hide
// draws the list it kept.
void CModelView::RebuildPlots() {
  m_sceneObjects.ForEach([](const std::wstring&, CVisualizationObject* object) {
    if (object != nullptr) object->MarkForRebuild();
  });
}

void CModelView::RebuildAll() {
  for (CMapStringToDisplayRec& map : m_displayMaps) SetAllRebuildFlags(map, 1);
  RebuildPlots();
}

void CModelView::RebuildPlot(const wchar_t* name) {
  if (name != nullptr) MarkPlotForRebuild(name);
}

// --- results lock ---

void CModelView::LockResults() {
  // m_resultsHeld is a flag, not a count, and is set even without a document.
  if (m_doc != nullptr) m_doc->BeginPlotEvaluation(m_settings);
  m_resultsHeld = 1;
}

void CModelView::UnlockResults() {
  if (m_doc != nullptr) m_doc->EndPlotEvaluation(m_settings);
  m_resultsHeld = 0;
}

bool CModelView::HasResults() const { return m_doc != nullptr && m_doc->AreResultsLoaded(); }
bool CModelView::LimitedResults() const { return m_doc != nullptr && m_doc->IsLimitedResults(); }
