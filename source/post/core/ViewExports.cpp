/*
 * Answers host calls on the active post document: two find the model view that belongs to a host
 * view and read from it, the third copies the document's mesh settings into its views and
 * regenerates them. The document is looked up afresh in each call, so no state is kept here
 * between calls. A missing document or view gives 0.
 */
#include "post/core/ViewExports.h"

#include "post/core/DocMap.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/ModelView.h"

namespace {

CDoc* ActiveDoc() {
  CDocMap* map = CDocMap::Module();
  return map != nullptr ? map->GetActiveDoc() : nullptr;
}

bool AnyMeshSwitch(const CQVPostMeshPlot& mesh) {
  return mesh.cellSwitch0 != 0 || mesh.cellSwitch1 != 0 || mesh.cellSwitch2 != 0 || mesh.cellSwitch3 != 0 ||
         mesh.cellSwitch4 != 0;
}

}  // namespace

int ViewScreenToModel(IHostModelView* hostView, int x, int y, double* nearPoint, double* farPoint) {
  CDoc* doc = ActiveDoc();
  CModelView* view = doc != nullptr ? doc->FindView(hostView) : nullptr;
  if (view == nullptr || nearPoint == nullptr || farPoint == nullptr) return 0;
  return view->ScreenToModel(x, y, nearPoint, farPoint);
}

int ViewRenderThreadCounts(IHostModelView* hostView, int32_t* out) {
  CDoc* doc = ActiveDoc();
  CModelView* view = doc != nullptr ? doc->FindView(hostView) : nullptr;
  // The caller's array must hold four values; on 0 it is left untouched.
  if (view == nullptr || out == nullptr) return 0;
  const SRenderThreadCounters counts =
      view->m_renderThread != nullptr ? view->m_renderThread->Counters() : SRenderThreadCounters{};
  out[0] = counts.started;
  out[1] = counts.shared ? 1 : 0;
  out[2] = counts.compiled;
  out[3] = counts.on_caller;
  return 1;
}

int ApplyMeshDisplayToViews() {
  CDoc* doc = ActiveDoc();
  if (doc == nullptr || doc->m_meshViewPlot == nullptr) return 0;
  const bool shown = AnyMeshSwitch(*doc->m_meshViewPlot);
  for (CModelView* view : doc->GetViews()) {
    CQVPostMeshPlot& mesh = view->MeshDisplay();
    // The copy comes first because the box test below judges the copied settings.
    mesh = *doc->m_meshViewPlot;
    const double* box = mesh.domainBox;
    // One axis without a positive extent, such as x from 0 to 0, makes the view's mesh take the
    // document's domain box.
    if (!(box[0] < box[1] && box[2] < box[3] && box[4] < box[5])) mesh.TakeDomainBox(doc);
    CMapStringToDisplayRec& map = view->DisplayMap(kMeshMap);
    if (shown) {
      TFeatureDisplayRec& rec = map[kMeshFeatureName];
      rec.hidden = 0;
      rec.rebuild = 1;
      rec.available = 1;
    } else {
      view->DeletePlotLists(kMeshFeatureName, map, 0);
    }
  }
  const int done = doc->RegenerateViews();
  // The redraw follows even when regeneration failed.
  doc->Redraw();
  return done;
}
