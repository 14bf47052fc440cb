// The view loaders: isosurfaces built by the results library for a view's
// settings, the map view's triangles, and the start points of stream lines.
// Each runs in the builders' timing frame and can be cancelled.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "platform/win/clock.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/stored_records.h"
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"
#include "viewer/fieldviewer_api.h"

namespace {

// The builders' timing frame: a log block and a profiler section under the
// builder's name, and the journal's timing line at every exit.
class CBuilderFrame {
 public:
  // Keeps the pointer and not a copy of the text, so the name must outlive the frame; the loaders
  // pass string literals.
  explicit CBuilderFrame(const char* name) : m_name(name), m_start(qv::clock_ms()) {
    slv_log_block_begin(name);
    rt_profile_begin(name);
  }
  // Runs at each return of a loader, so none of them has to end the timing itself. The sections
  // close in the reverse of their opening order. A run of 1500 ms is written as 1.50.
  ~CBuilderFrame() {
    PostJournal("%s %.2f\n", m_name, static_cast<double>(qv::clock_ms() - m_start) * 0.001f);
    rt_profile_end(m_name);
    slv_log_block_end();
  }
  // A copy would end the same log block and profiler section a second time.
  CBuilderFrame(const CBuilderFrame&) = delete;
  CBuilderFrame& operator=(const CBuilderFrame&) = delete;

 private:
  const char* m_name;
  int64_t m_start;
};

}  // namespace

// Returns 0 only when cancelled. A null view or a failed geometry call still gives 1, and
// record.mapView is replaced only after a successful, uncancelled build.
int32_t CComponent::LoadMapView(const wchar_t* /*name*/, CModelView* view) {
  CBuilderFrame frame("CCutAttr::LoadMapView");
  int32_t last = 1;
  if (!view) return 1;
  SViewPlotGeometry& record = m_viewGeometry.Of(view);
  // The previous array is dropped before the work starts, so a cancelled load does not leave it
  // behind.
  m_free(&record.mapViewArray);
  record.mapViewCount = 0;
  CHostBodyList bodies;
  GetModelBodyCopies(&bodies);
  TrimBodiesFor2D(&bodies);
  if (IsCancelled()) {
    CTess::ReleaseList(&bodies);
  } else {
    CTessData tess;
    tess.normalsSwitch = 1;
    CIndexList list;
    // The list holds the same pointers as bodies without a reference of its own being taken here;
    // they are released once, through bodies, after the geometry call.
    for (IHostModelerBody* body : bodies) list.AddTailPointer(body);
    last = GetBodyListGeometry2(list, &tess, 0);
    CTess::ReleaseList(&bodies);
    if (last && !IsCancelled()) record.mapView = tess;
  }
  if (IsCancelled()) {
    SetProgressState(last);
    return 0;
  }
  return 1;
}

// Returns 1 when the plot has at least one start point. The document is set before the points are
// asked for.
int32_t CComponent::LoadStreamLines(CQVPostFlowTrajPlot* plot) {
  CBuilderFrame frame("CCutAttr::LoadStreamLines");
  if (IsCancelled()) {
    SetProgressState(1);
    return 0;
  }
  if (!plot) return 0;
  plot->SetDoc(GetOwner());
  int count = 0;
  float* points = nullptr;
  plot->GetPoints(&count, &points);
  return count > 0 ? 1 : 0;
}

int32_t CComponent::LoadStreamLinesByName(const wchar_t* name) {
  CDoc* doc = GetOwner();
  CMapStringToFeature* map = doc && name ? doc->MapOfKind(CQVPostFlowTrajPlot::kKind) : nullptr;
  CQVPostPlot* feature = nullptr;
  if (!map || !map->Lookup(name, &feature)) return 0;
  // The map holds general plots, so the cast rejects an entry of another type and the result is 0.
  auto* plot = dynamic_cast<CQVPostFlowTrajPlot*>(feature);
  return plot ? LoadStreamLines(plot) : 0;
}

namespace {

// Copies unit by unit, which keeps UTF-16 text intact where wchar_t has 16 bits, as on Windows.
std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// Fills a new request from the view's settings; the caller owns it. The request points into the
// two strings stored in record, so record must outlive it and the strings must not change while it
// is in use.
ISO_SURFACE* MakeIsoRequest(CModelView* view, SViewPlotGeometry* record) {
  const CQVPostViewSettings& s = view->Settings();
  auto* request = new ISO_SURFACE{};
  record->isoParam = Utf16(s.isosurfaceParam);
  record->colourParam = Utf16(s.contoursParam);
  request->param_guid = record->isoParam.c_str();
  if (const TIsosurfaceData* values = s.isosurfaceValues.Lookup(s.isosurfaceParam)) {
    // Limits the count to 0 to 16 before levels are copied, so 20 becomes 16 and -1 becomes 0.
    // Without stored values the count stays 0 from the zero initialisation.
    request->level_count = std::clamp(values->levelCount, 0, 16);
    for (int32_t i = 0; i < request->level_count; ++i) request->levels[i] = values->levels[i];
  }
  request->colour_per_vertex = s.isosurfaceOption;
  request->clip_to_box = 1;
  for (int i = 0; i < 6; ++i) request->box[i] = static_cast<float>(s.clipBox[i]);
  // Colouring by parameter is switched off when it would be the surface's own parameter, as that
  // is constant over each level.
  request->colour_by_param = s.contoursParam == s.isosurfaceParam ? 0 : s.isosurfaceFlag;
  request->band_count = s.contoursLevels;
  request->colour_guid = record->colourParam.c_str();
  request->colour_min = view->GetContoursMin();
  request->colour_max = view->GetContoursMax();
  request->draw_lines = 1;
  request->lines_by_spacing = 1;
  request->line_spacing = static_cast<float>(s.clipValue);
  request->results = nullptr;
  request->solid_pass = 0;
  return request;
}

// Prepares the surface in the results library, runs its n steps and stores the request in the
// record. Returns 0 only when cancelled; a missing link or zero steps gives 1 with no new surface
// stored.
int32_t CComponent::LoadIsoSurface(const wchar_t* /*name*/, CModelView* view) {
  CBuilderFrame frame("CCutAttr::LoadIsoSurface");
  if (!view) return 1;
  CDoc* doc = GetOwner();
  CFieldLink* link = doc ? doc->GetFieldLink() : nullptr;
  SViewPlotGeometry& record = m_viewGeometry.Of(view);
  ISO_SURFACE* request = MakeIsoRequest(view, &record);
  CViewPlotGeometry::ReleaseIsoRequest(record, link);
  // The library frees its part while the request still exists, and then the request is deleted.
  // Setting it to null tells the code after the loop that it is already gone.
  auto discard = [&] {
    if (link && link->FREE_isosurface) link->FREE_isosurface(request);
    delete request;
    request = nullptr;
  };
  // No path returns between here and UnlockResults, so each lock is matched by an unlock.
  view->LockResults();
  const int32_t n = link && link->get_isosurface_prepare ? link->get_isosurface_prepare(request) : 0;
  if (n > 0) {
    for (int32_t i = 0; i < n; ++i) {
      if (link->get_isosurface_loop) link->get_isosurface_loop(i);
      SetProgressPos(static_cast<int32_t>(static_cast<float>(i) * 100.0f / static_cast<float>(n)));
      if (IsCancelled()) {
        discard();
        break;
      }
    }
    // A cancel can also arrive after the last step's check, so it is tested again. On success the
    // record keeps the request for ReleaseIsoRequest to free at the next load.
    if (request && !IsCancelled()) record.isoRequest = request;
    else if (request) discard();
  } else {
    discard();
  }
  view->UnlockResults();
  if (IsCancelled()) {
    SetProgressState(1);
    return 0;
  }
  return 1;
}
