// Feature registration and display refresh: plots that automation clients
// made enter the document, the features of a kind are listed, result items
// are looked up by name, and the views' display records of plots follow a
// change of the parameters or of the contour and isoline settings.
#include <cwctype>
#include <utility>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/CVariantArray.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"
#include "postapi/IQVPostPlot.h"
#include "viewer/particle_study_api.h"

namespace {

constexpr int32_t kFieldResults = 2;
// The visualization parameters whose names the change flags concern:
// bit 0 parameter 18, bits 2 and 3 parameters 16 and 17.
constexpr LONG kParameterOfBit0 = 18;
constexpr LONG kParametersOfBits2And3[] = {16, 17};
// The geometry plots, listed by name; the other kinds by their objects.
constexpr int kNamedKinds[] = {qvPostFeatureCutPlot, qvPostFeatureSurfPlot, qvPostFeatureProfile3D};

// The module's feature behind an automation pointer; null for a foreign
// object.
CQVPostPlot* FeatureBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (object == nullptr ||
      FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return plot;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

bool IsNamedKind(LONG kind) {
  for (int named : kNamedKinds)
    if (named == kind) return true;
  return false;
}

// Whether the view shows parameter `number` as its contours or isolines;
// the parameter's name then goes back to the set.
bool ParameterShownInView(IVisualizationParameters* set, LONG number, CModelView* view) {
  IVisualizationParameter* parameter = nullptr;
  if (FAILED(set->GetParameterByID(number, &parameter)) || parameter == nullptr) return false;
  BSTR name = nullptr;
  const HRESULT named = parameter->GetName(&name);
  parameter->Release();
  if (FAILED(named)) return false;
  const std::wstring text = qv::bstr_to_wstring(name);
  bool shown = false;
  if (view != nullptr) {
    const CQVPostViewSettings& settings = view->Settings();
    shown = SameText(settings.contoursParam, text) || SameText(settings.isolinesParam, text);
  }
  set->ResetMinMaxByGUID(name);
  SysFreeString(name);
  return shown;
}

// Marks a stored display record for rebuilding; false when the view has
// none of that key.
bool MarkForRebuild(CMapStringToDisplayRec* map, const std::wstring& key) {
  if (map == nullptr) return false;
  TFeatureDisplayRec* record = map->Lookup(key);
  if (record == nullptr) return false;
  record->rebuild = 1;
  return true;
}

// Whether one of the plot's three region records draws contours (while
// they are active) or isolines (likewise).
bool UsesActiveModes(const CQVPostSurfacePlot& plot, bool contours, bool isolines) {
  for (int32_t key = 0; key < 3; ++key) {
    const CMediaData* media = plot.GetMedia(key);
    if (media == nullptr) continue;
    if ((contours && media->PlotMode[CMediaData::kContours] != 0) ||
        (isolines && media->PlotMode[CMediaData::kIsolines] != 0))
      return true;
  }
  return false;
}

}  // namespace

HRESULT CDoc::AddXYPlot(IUnknown* plot) {  // slot 57
  if (plot == nullptr) return E_POINTER;
  auto* xy = dynamic_cast<CQVPostXYPlot*>(FeatureBehind(plot));
  if (xy == nullptr) return E_INVALIDARG;
  AddFeature(qvPostFeatureXYPlot, xy);
  // With results the plot is evaluated at once; the object the client
  // handed in is the plot's automation object, so there is none to make.
  HRESULT hr = S_OK;
  if (GetLoadedKind() != 0) hr = ExportXYPlot(plot);
  theApp.SetSaveFlag();
  return hr;
}

HRESULT CDoc::AddParticleStudy(IUnknown* study) {  // slot 95
  if (study == nullptr) return E_POINTER;
  CQVPostPlot* feature = FeatureBehind(study);
  if (feature == nullptr || feature->kind != qvPostFeatureParticleStudy) return E_INVALIDARG;
  const int32_t busy = std::exchange(m_busy, 1);
  AddFeature(qvPostFeatureParticleStudy, feature);
  // The manager frees the identifier it is given.
  if (m_particleStudyManager != nullptr) m_particleStudyManager->AddStudy(qv::bstr_from_wstring(feature->identifier));
  theApp.SetSaveFlag();
  m_busy = busy;
  return S_OK;
}

HRESULT CDoc::HasResultsItem(BSTR name, VARIANT_BOOL* has) {  // slot 173
  if (has == nullptr || name == nullptr) return E_POINTER;
  *has = VARIANT_FALSE;
  // The list of results tree items belongs to the particle-study feature,
  // whose class is not in this build: no document holds one, so no name
  // is found.
  return S_OK;
}

HRESULT CDoc::GetFeatureList(LONG kind, IUnknown** list) {  // slot 198
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  if (!IsPostFeatureKind(kind)) return E_INVALIDARG;
  CVariantArray* items = CVariantArray::CreateObject();
  IQVVariantArray* handle = nullptr;
  HRESULT hr = items->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(&handle));
  if (FAILED(hr)) return hr;
  if (CMapStringToFeature* map = MapOfKind(kind)) {
    const bool byName = IsNamedKind(kind);
    map->ForEach([&](const std::wstring&, CQVPostPlot* feature) {
      if (FAILED(hr) || feature == nullptr) return;
      if (byName) {
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = qv::bstr_from_wstring(feature->name);
        hr = text.bstrVal != nullptr ? items->Add(text) : E_OUTOFMEMORY;
        VariantClear(&text);
        return;
      }
      feature->SetDoc(this);
      IDispatch* object = nullptr;
      hr = feature->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
      if (SUCCEEDED(hr)) {
        hr = items->AddObject(object);
        object->Release();
      }
    });
  }
  if (FAILED(hr)) {
    handle->Release();
    return hr;
  }
  *list = handle;
  return hr;
}

HRESULT CDoc::RefreshParameterDisplays(LONG changes) {  // slot 46
  if (m_fieldLink == nullptr || !m_resultsLoaded || m_resultsKind != kFieldResults || changes == 0) return S_OK;
  if (m_fieldLink->CollectRefParams != nullptr) m_fieldLink->CollectRefParams(changes);
  CModelView* view = GetModelView();
  bool shown = false;
  if (IVisualizationParameters* set = m_visualizationParameters) {
    if ((changes & 1) != 0) shown = ParameterShownInView(set, kParameterOfBit0, view) || shown;
    if ((changes & 0xC) != 0)
      for (LONG number : kParametersOfBits2And3) shown = ParameterShownInView(set, number, view) || shown;
  }
  LoadParticleParameters();
  if (shown && view != nullptr) {
    CMapStringToDisplayRec* records = view->DisplayMapOfKind(qvPostFeatureCutPlot);
    m_cutPlots.ForEach([&](const std::wstring& key, CQVPostPlot*) { MarkForRebuild(records, key); });
  }
  RegenerateViews();
  Redraw();
  return S_OK;
}

HRESULT CDoc::RefreshSurfaceDisplays(LONG mode) {  // slot 175
  CModelView* view = GetModelView();
  if (view == nullptr) return S_FALSE;
  const CQVPostViewSettings& settings = view->Settings();
  const bool contours = !settings.contoursParam.empty() && view->GetContoursParamAttr3() != 0;
  const bool isolines = !settings.isolinesParam.empty() && view->GetIsolinesParamAttr3() != 0;
  if (mode == 1 && (contours || isolines)) {
    CMapStringToDisplayRec* records = view->DisplayMapOfKind(qvPostFeatureSurfPlot);
    m_surfacePlots.ForEach([&](const std::wstring& key, CQVPostPlot* feature) {
      auto* plot = dynamic_cast<CQVPostSurfacePlot*>(feature);
      if (plot != nullptr && UsesActiveModes(*plot, contours, isolines)) MarkForRebuild(records, key);
    });
  }
  RegenerateViews();
  Redraw();
  return S_OK;
}
