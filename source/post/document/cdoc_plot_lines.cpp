// The module's exports for the host's `Plot` lines and the plots of
// `--json` (see post_plot_lines.h).
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/document/post_plot_lines.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostPlanePlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/ModelView.h"

namespace {

CDoc* DocOf(IPostDoc* doc) { return static_cast<CDoc*>(doc); }

void CopyText(const std::wstring& text, wchar_t* out, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  text.copy(out, n);
  out[n] = L'\0';
}

int32_t Refuse(const std::wstring& why, SPostPlotAnswer* answer) {
  CopyText(why, answer->message, std::size(answer->message));
  return 1;
}

bool IsPlotKind(int32_t kind) {
  return kind == qvPostFeatureCutPlot || kind == qvPostFeatureSurfPlot || kind == qvPostFeatureProfile3D;
}

// The plot the editor works on: a copy of the stored plot of the key, or
// a new one of the kind's class named by its key, over the whole
// computational domain, and for a plane plot the vectors' sample spacing
// (the plot's double value) of the model's default vector length, as the
// editors give a new plot.
CQVPostPlot* PlotToEdit(CDoc* doc, int32_t kind, const std::wstring& key) {
  CQVPostPlot* stored = nullptr;
  if (doc->MapOfKind(kind)->Lookup(key, &stored) && stored != nullptr) return stored->CreateCopy();
  CQVPostPlot* plot = CDoc::FactoryOfKind(kind)();
  plot->identifier = key;
  plot->name = key;
  double box[6] = {};
  if (auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot); geometry != nullptr && doc->GetDomainBox(box) == S_OK)
    geometry->PutBox(box);
  if (auto* plane = dynamic_cast<CQVPostPlanePlot*>(plot); plane != nullptr)
    plane->spacing = RoundToLeadingDigit(doc->m_defaultVectorLength);
  return plot;
}

template <class Plot>
HRESULT PutModes(CQVPostPlot* plot, const SPostPlotRequest& request) {
  auto* typed = dynamic_cast<Plot*>(plot);
  if (typed == nullptr) return E_INVALIDARG;
  // The module's editors switch a mode on with 1 (the drawing takes any
  // value but 0).
  auto flag = [](int32_t on) { return static_cast<VARIANT_BOOL>(on != 0 ? 1 : 0); };
  return typed->PutPlotMode(flag(request.contours), flag(request.isolines), flag(request.vectors), flag(request.mesh),
                            3);
}

HRESULT PutPlotModes(CQVPostPlot* plot, const SPostPlotRequest& request) {
  switch (request.kind) {
    case qvPostFeatureCutPlot: return PutModes<CQVPostCutPlot>(plot, request);
    case qvPostFeatureSurfPlot: return PutModes<CQVPostSurfacePlot>(plot, request);
    default: return PutModes<CQVPost3DProfilePlot>(plot, request);
  }
}

HRESULT CreateOfKind(CDoc* doc, int32_t kind, IUnknown* plot) {
  switch (kind) {
    case qvPostFeatureCutPlot: return doc->CreateCutPlot(plot);
    case qvPostFeatureSurfPlot: return doc->CreateSurfacePlot(plot);
    default: return doc->Create3DProfile(plot);
  }
}

CRefItemEx* FirstPlane(CQVPostPlot* plot) {
  auto* references = dynamic_cast<CQVPostRefPlot*>(plot);
  if (references == nullptr || references->references.GetSize() < 1) return nullptr;
  return dynamic_cast<CRefItemEx*>(references->references[0]);
}

// Puts the plane at `offset` along its unit normal from the coordinate
// origin, then into the domain; the answer tells where it ended.
bool PlacePlane(CDoc* doc, CQVPostPlot* plot, double offset, SPostPlotAnswer* answer) {
  CRefItemEx* plane = FirstPlane(plot);
  if (plane == nullptr) return false;
  const double* n = plane->normal;
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.0)) return false;
  double along = 0.0;
  for (int i = 0; i < 3; ++i) along += plane->origin[i] * n[i] / length;
  plane->offset = (offset - along) / plane->scale;
  const double asked = plane->offset;
  doc->CenterPlotPlane(plot);
  answer->moved = plane->offset != asked ? 1 : 0;
  answer->offset = along + plane->offset * plane->scale;
  return true;
}

// The view the plot is drawn in takes the contours parameter and levels,
// and for isolines and vectors the parameters they need when it names none.
void SetViewContours(CModelView* view, const SPostPlotRequest& request) {
  CQVPostViewSettings& settings = view->Settings();
  settings.contoursParam = request.param;
  if (request.levels > 0) settings.contoursLevels = request.levels;
  if (request.isolines != 0 && settings.isolinesParam.empty()) settings.isolinesParam = request.param;
  if (request.vectors != 0 && settings.vectorsParam.empty() && request.vectorsParam != nullptr)
    settings.vectorsParam = request.vectorsParam;
}

// The editor's steps on the plot: 0 when done, else 1 with the reason.
int32_t FillPlot(CDoc* doc, CQVPostPlot* plot, const SPostPlotRequest& request, SPostPlotAnswer* answer) {
  plot->SetDoc(doc);
  const int32_t kind = request.kind;
  // The references come from the host selection, as the editor's
  // selection box takes them.
  VARIANT_BOOL changed = VARIANT_FALSE;
  if (FAILED(doc->TakeSelectionForSection(plot->GetMainUnknown(), &changed)))
    return Refuse(L"the plot takes no references from the host selection", answer);
  auto* references = dynamic_cast<CQVPostRefPlot*>(plot);
  if (references == nullptr || references->references.GetSize() < 1)
    return Refuse(kind == qvPostFeatureSurfPlot ? L"the host selection holds no face for the plot"
                                                : L"the host selection holds no plane for the plot",
                  answer);
  if (kind != qvPostFeatureSurfPlot && !PlacePlane(doc, plot, request.offset, answer))
    return Refuse(L"the plot's first reference is no plane", answer);
  SetViewContours(doc->GetModelView(), request);
  if (FAILED(PutPlotModes(plot, request))) return Refuse(L"the plot refused its plot modes", answer);
  return 0;
}

// The editor's steps, then the document's creation method.
int32_t FillAndCreate(CDoc* doc, CQVPostPlot* plot, const SPostPlotRequest& request, SPostPlotAnswer* answer) {
  if (FillPlot(doc, plot, request, answer) != 0) return 1;
  answer->result = CreateOfKind(doc, request.kind, plot->GetMainUnknown());
  return 0;
}

// The module's plot behind a feature pointer; null for a foreign object.
CQVPostPlot* PlotBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) ||
      primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return plot;
}

}  // namespace

int32_t PostPlotCreate(IPostDoc* postDoc, const SPostPlotRequest* request, SPostPlotAnswer* answer) {
  if (answer == nullptr) return 1;
  *answer = SPostPlotAnswer{};
  answer->result = 1;
  if (postDoc == nullptr || request == nullptr || request->key == nullptr || request->param == nullptr)
    return Refuse(L"no document or request", answer);
  if (!IsPlotKind(request->kind)) return Refuse(L"kind " + std::to_wstring(request->kind) + L" is no plot kind here", answer);
  CDoc* doc = DocOf(postDoc);
  if (doc->GetModelView() == nullptr) return Refuse(L"the document has no model view", answer);
  CQVPostPlot* plot = PlotToEdit(doc, request->kind, request->key);
  const int32_t made = FillAndCreate(doc, plot, *request, answer);
  plot->Release();
  return made;
}

int32_t PostPlotFill(IPostDoc* postDoc, IUnknown* object, const SPostPlotRequest* request, SPostPlotAnswer* answer) {
  if (answer == nullptr) return 1;
  *answer = SPostPlotAnswer{};
  answer->result = 1;
  if (postDoc == nullptr || request == nullptr || request->param == nullptr)
    return Refuse(L"no document or request", answer);
  CQVPostPlot* plot = PlotBehind(object);
  if (plot == nullptr || plot->kind != request->kind || !IsPlotKind(request->kind))
    return Refuse(L"the editor's feature is no plot of kind " + std::to_wstring(request->kind), answer);
  CDoc* doc = DocOf(postDoc);
  if (doc->GetModelView() == nullptr) return Refuse(L"the document has no model view", answer);
  return FillPlot(doc, plot, *request, answer);
}

namespace {

constexpr int32_t kPlotKinds[] = {qvPostFeatureCutPlot, qvPostFeatureSurfPlot, qvPostFeatureProfile3D};

}  // namespace

int32_t PostPlotCount(IPostDoc* postDoc) {
  if (postDoc == nullptr) return 0;
  size_t count = 0;
  for (int32_t kind : kPlotKinds) count += DocOf(postDoc)->MapOfKind(kind)->GetCount();
  return static_cast<int32_t>(count);
}

int32_t PostPlotEntry(IPostDoc* postDoc, int32_t index, SPostPlotEntry* entry) {
  if (postDoc == nullptr || entry == nullptr || index < 0) return 0;
  CDoc* doc = DocOf(postDoc);
  int32_t at = 0;
  for (int32_t kind : kPlotKinds) {
    for (const std::wstring& key : doc->MapOfKind(kind)->Keys()) {
      if (at++ != index) continue;
      CQVPostPlot* plot = nullptr;
      doc->MapOfKind(kind)->Lookup(key, &plot);
      *entry = SPostPlotEntry{};
      entry->kind = kind;
      entry->stale = plot != nullptr ? plot->hidden : 1;
      // The drawing counts a plot under its display name.
      const auto stats = doc->m_scene.m_drawStats.find(plot != nullptr ? plot->name : key);
      if (stats != doc->m_scene.m_drawStats.end()) {
        entry->portions = stats->second.portions;
        entry->triangles = stats->second.triangles;
        entry->vectors = stats->second.vectors;
        entry->isolineSegments = stats->second.isolineSegments;
        entry->longestArrow = stats->second.longestArrow;
      }
      if (CModelView* view = doc->GetModelView(); view != nullptr) entry->arrowLength = view->Settings().vectorsSize;
      CopyText(key, entry->key, std::size(entry->key));
      return 1;
    }
  }
  return 0;
}
