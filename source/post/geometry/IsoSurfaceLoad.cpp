// The view loaders: isosurfaces built by the results library for a view's
// settings, the map view's triangles, and the start points of stream lines.
// Each runs in the builders' timing frame and can be cancelled.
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
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"

namespace {

// The builders' timing frame: a log block and a profiler section under the
// builder's name, and the journal's timing line at every exit.
class CBuilderFrame {
 public:
  explicit CBuilderFrame(const char* name) : m_name(name), m_start(qv::clock_ms()) {
    slv_log_block_begin(name);
    rt_profile_begin(name);
  }
  ~CBuilderFrame() {
    PostJournal("%s %.2f\n", m_name, static_cast<double>(qv::clock_ms() - m_start) * 0.001f);
    rt_profile_end(m_name);
    slv_log_block_end();
  }
  CBuilderFrame(const CBuilderFrame&) = delete;
  CBuilderFrame& operator=(const CBuilderFrame&) = delete;

 private:
  const char* m_name;
  int64_t m_start;
};

}  // namespace

int32_t CComponent::LoadMapView(const wchar_t* /*name*/, CModelView* view) {
  CBuilderFrame frame("CCutAttr::LoadMapView");
  int32_t last = 1;
  if (!view) return 1;
  SViewPlotGeometry& record = m_viewGeometry.Of(view);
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
  auto* plot = dynamic_cast<CQVPostFlowTrajPlot*>(feature);
  return plot ? LoadStreamLines(plot) : 0;
}
