// Feature highlighting (IPostDoc slot 10 by its own description): what a
// feature is made of is selected in the host model, and features drawn as
// planes or point sets get a highlight object over the scene of every view
// of the document. The document remembers which features carry such
// objects, so that the next call without `append` takes them away first.
#include <string>
#include <vector>

#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostSelectionMgr.h"
#include "platform/com/bstr.h"
#include "post/core/HostCalls.h"
#include "post/document/cdoc.h"
#include "post/geometry/PlotReferences.h"
#include "post/plots/CQVPostPointPlot.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/ModelView.h"

namespace {

using qv::post::host::Query;
using qv::post::host::SameTextNoCase;

// Overlay object types of the highlights.
constexpr int32_t kPlanarHighlight = 5;
constexpr int32_t kPointSetHighlight = 13;

// Kinds whose features may carry highlight objects.
bool HasHighlightObjects(int32_t kind) {
  return kind == qvPostFeatureCutPlot || kind == qvPostFeatureFlowTraj || kind == qvPostFeaturePointParams ||
         kind == qvPostFeatureProfile3D || kind == qvPostFeatureParticleStudyItem;
}

std::wstring TakeText(BSTR text) {
  std::wstring out = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return out;
}

// The host name of a selected component (slot 69) or body (slot 147);
// empty for anything else.
std::wstring SelectedItemName(IHostSelectionMgr* selection, LONG position, LONG type) {
  IDispatch* object = nullptr;
  if (selection->GetSelectedObject(position, &object) != S_OK || object == nullptr) return {};
  std::wstring name;
  BSTR text = nullptr;
  if (type == kHostSelComponent) {
    if (IHostComponent* component = Query<IHostComponent>(object, IID_IHostComponent)) {
      if (SUCCEEDED(component->GetName(&text))) name = TakeText(text);
      component->Release();
    }
  } else if (IHostModelerBody* body = Query<IHostModelerBody>(object, IID_IHostModelerBody)) {
    if (SUCCEEDED(body->GetName(&text))) name = TakeText(text);
    body->Release();
  }
  object->Release();
  return name;
}

bool NamesAReference(CQVPostRefPlot* plot, const std::wstring& name) {
  if (name.empty()) return false;
  for (int32_t k = 0; k < plot->references.GetSize(); ++k)
    if (SameTextNoCase(plot->references[k]->displayName, name)) return true;
  return false;
}

}  // namespace

void CDoc::RemoveHighlights() {
  const std::vector<CModelView*> views = GetViews();
  m_highlightedFeatures.ForEach([&](const std::wstring& name, int32_t kind) {
    if (!HasHighlightObjects(kind)) return;
    for (CModelView* view : views) {
      CVisualizationObject** found = view->m_overlayObjects.Lookup(name);
      if (found == nullptr || *found == nullptr) continue;
      CVisualizationObject* object = *found;
      // Out of the collection first: a client that still holds the object
      // keeps it, but no view draws it any more.
      view->m_overlayObjects.RemoveKey(name);
      object->Release();
    }
  });
  m_highlightedFeatures.RemoveAll();
}

void CDoc::PutHighlightObjects(const std::wstring& name, int32_t type, IUnknown* source) {
  for (CModelView* view : GetViews()) {
    CVisualizationObject* object = view->GetVisualizationObject(name, true);  // made and registered when new
    object->put_Kind(type);
    object->put_Object(source);
    object->Show();
    object->Release();
  }
}

void CDoc::DeselectNamedReferences(CQVPostRefPlot* plot) {
  IHostModelDoc* model = GetModelDoc();
  IHostSelectionMgr* selection = nullptr;
  if (model == nullptr || model->GetSelectionManager(&selection) != S_OK || selection == nullptr) return;
  LONG count = 0;
  if (selection->GetSelectedObjectCount(&count) != S_OK) count = 0;
  for (LONG position = 1; position <= count;) {
    LONG type = 0;
    if (selection->GetSelectedObjectType(position, &type) != S_OK) type = 0;
    const bool named = type == kHostSelComponent || type == kHostSelSolidBody;
    if (named && NamesAReference(plot, SelectedItemName(selection, position, type))) {
      // The item after it moves up to this position: look at it next.
      VARIANT_BOOL done = 0;
      selection->DeSelect(1, &position, &done);
      --count;
      continue;
    }
    ++position;
  }
  selection->Release();
}

HRESULT CDoc::HighlightFeature(LONG kind, BSTR name, VARIANT_BOOL append) {  // slot 10 (clash)
  if (append == 0) RemoveHighlights();
  if (name == nullptr) return S_OK;
  const std::wstring key = qv::bstr_to_wstring(name);
  CQVPostPlot* feature = nullptr;
  switch (kind) {
    case qvPostFeatureCutPlot: case qvPostFeatureProfile3D: case qvPostFeatureSurfPlot:
    case qvPostFeatureSurfParams: case qvPostFeatureXYPlot: case qvPostFeatureVolumeParams:
    case qvPostFeatureFlowTraj: case qvPostFeaturePointParams: case qvPostFeatureParticleStudyItem:
      feature = FindFeature(kind, key.c_str());
      break;
    default: return S_OK;
  }
  auto* plot = dynamic_cast<CQVPostRefPlot*>(feature);
  const bool planar = kind == qvPostFeatureCutPlot || kind == qvPostFeatureProfile3D;
  if (plot == nullptr) return planar ? S_FALSE : S_OK;
  plot->SetDoc(this);
  if (kind == qvPostFeatureVolumeParams) DeselectNamedReferences(plot);
  CRefList::BindReferences(this, plot, 1);
  if (planar) {
    IUnknown* source = nullptr;
    if (FAILED(plot->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&source))) || source == nullptr)
      return S_FALSE;
    PutHighlightObjects(key, kPlanarHighlight, source);
    source->Release();
    m_highlightedFeatures.SetAt(key, kind);
    return S_OK;
  }
  auto* points = dynamic_cast<CQVPostPointPlot*>(plot);
  LONG count = 0;
  if (points == nullptr || points->GetPointCount(&count) != S_OK || count <= 0) return S_OK;
  m_highlightedFeatures.SetAt(key, kind);
  PutHighlightObjects(key, kPointSetHighlight, static_cast<IQVPostPointPlot*>(points));
  return S_OK;
}
