// The post document's results access methods: loading the latest results
// or goals, unloading, what is loaded, the library's objects and data.
#include "common/results/fieldviewer_objects.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/ParamCollectionItem.h"
#include "post/core/ResultsLoader.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/document/cdoc_load_steps.h"
#include "post/render/ModelView.h"

namespace {

// The out pointer of an object factory of the library: its IDispatch, the
// factory's own reference released. 1 when there is none.
HRESULT HandOutDispatch(int32_t (*factory)(IUnknown**), IDispatch** out) {
  // A library that lacks the entry is an ordinary case here: the caller gets S_FALSE, not an
  // error.
  if (factory == nullptr) return S_FALSE;
  IUnknown* object = nullptr;
  // The factory reports success with a nonzero value, the reverse of an HRESULT, so 0 means
  // failure. The object is checked as well, because it is used right after.
  if (factory(&object) == 0 || object == nullptr) return S_FALSE;
  const HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
  // This runs whether or not QueryInterface succeeded: on success the caller holds the reference
  // QueryInterface took, on failure nothing is left held.
  object->Release();
  return hr;
}

// Builds a zero-based string array of exactly `count` elements, whatever the size of `texts`:
// missing entries become empty strings and surplus ones are dropped. With 2 texts and a count of
// 3, element 2 is empty. Returns null when the array cannot be created.
SAFEARRAY* TextArray(const std::vector<std::wstring>& texts, size_t count) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count));
  for (size_t i = 0; array != nullptr && i < count; ++i) {
    const LONG at = static_cast<LONG>(i);
    qv::Bstr text(i < texts.size() ? texts[i] : std::wstring());
    // For a VT_BSTR array SafeArrayPutElement stores its own copy of the string, so the array does
    // not depend on the local one.
    SafeArrayPutElement(array, &at, text.get());
  }
  return array;
}

// VariantInit overwrites the variant without freeing what it held, so `out` must come in empty.
// The array then belongs to the variant, and the receiver frees it with VariantClear.
void PutTexts(VARIANT* out, const std::vector<std::wstring>& texts, size_t count) {
  VariantInit(out);
  out->vt = VT_ARRAY | VT_BSTR;
  out->parray = TextArray(texts, count);
}

}  // namespace

// The loader's outcome travels only in `done`; the return value is S_OK even when nothing was
// loaded, so callers must look at both.
HRESULT CDoc::LoadLatestGoals(VARIANT_BOOL* done) {  // slot 23
  if (done == nullptr) return E_POINTER;
  CResultsLoader loader(this, CResultsLoader::kTargetGoals);
  *done = static_cast<VARIANT_BOOL>(loader.Load(CResultsLoader::kModeWorkListOnly));
  return S_OK;
}

// Differs from the goals variant in the loader's target and in that the caller picks the mode,
// which is passed on unchecked. Here too a failed load shows in `done`, not in the return value.
HRESULT CDoc::LoadLatestResults(LONG mode, VARIANT_BOOL* done) {  // slot 25
  if (done == nullptr) return E_POINTER;
  CResultsLoader loader(this, CResultsLoader::kTargetField);
  *done = static_cast<VARIANT_BOOL>(loader.Load(mode));
  return S_OK;
}

// Teardown runs from the users of the results down to the data: sheets and dialogs first, then
// interfaces and caches, then the library's memory, and last the views, which are rebuilt from the
// emptied state. It does not ask whether results are loaded, so it also runs on a document without
// them.
HRESULT CDoc::UnloadResults() {  // slot 26
  ClosePalSheets();
  CloseDialogs();
  ReleaseResultsInterfaces();
  m_tess.ReleaseAll();  // the plot-geometry caches follow the results
  ReleaseFacesDB();
  if (m_fieldLink != nullptr) {
    // Frees what the link holds but keeps the link itself: it is used on the next line, and
    // m_fieldLink stays set. A non-null link therefore does not mean that results are loaded; the
    // flags below tell that.
    FieldLinkFreeMemory(m_fieldLink);
    if (m_fieldLink->InitParamsList != nullptr) m_fieldLink->InitParamsList(1);
  }
  // Both flags drop before the views are touched, so whatever asks the document during the
  // rebuild, GetParameterCount for one, is told that nothing is loaded.
  m_resultsLoaded = 0;
  m_resultsDataLoaded = 0;
  ResetGeometryPlotMedias();
  ShowResultsInHost(this, 0, false);
  // The current view's settings are stored before the loop below resets the views.
  if (CModelView* view = GetModelView()) view->StoreViewSettings();
  for (CModelView* view : GetViews()) {
    view->ResetView(0);
    view->RebuildAll();
    view->UpdateResultsState();
  }
  m_mem_status(__FILE__, __LINE__);
  if (IHostModelDoc* doc = GetModelDoc()) doc->HostCall100();
  return S_OK;
}

HRESULT CDoc::GetGoalsManager(IDispatch** manager) {  // slot 27
  if (manager == nullptr) return E_POINTER;
  *manager = nullptr;
  // Needs only the link, not loaded results, unlike GetPostGoals. A failed QueryInterface is
  // passed on as it is.
  return m_fieldLink != nullptr ? HandOutDispatch(m_fieldLink->IGetGoalsManager, manager) : S_FALSE;
}

HRESULT CDoc::IsResultsLoaded(VARIANT_BOOL* loaded) {  // slot 28
  if (loaded == nullptr) return E_POINTER;
  *loaded = m_resultsLoaded != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CDoc::GetResultsKind(LONG* kind) {  // slot 29
  if (kind == nullptr) return E_POINTER;
  *kind = GetLoadedKind();
  return S_OK;
}

HRESULT CDoc::GetLoadedIteration(LONG* iteration) {  // slot 30
  if (iteration == nullptr) return E_POINTER;
  // On S_FALSE the output is left untouched, so the caller must test for S_OK exactly; SUCCEEDED
  // would accept S_FALSE too.
  if (!m_resultsLoaded || IsLimitedResults() || m_fieldLink == nullptr) return S_FALSE;
  *iteration = m_fieldLink->loadedIteration;
  return S_OK;
}

HRESULT CDoc::GetLoadedTime(double* time) {  // slot 31
  if (time == nullptr) return E_POINTER;
  if (!m_resultsLoaded || IsLimitedResults() || m_fieldLink == nullptr) return S_FALSE;
  *time = m_fieldLink->loadedTime;
  return S_OK;
}

HRESULT CDoc::GetWarningsText(BSTR* text) {  // slot 32
  if (text == nullptr) return E_POINTER;
  // S_FALSE means no results and leaves `text` alone; S_OK with a null string means results
  // without warnings.
  if (!m_resultsLoaded) return S_FALSE;
  const std::wstring warnings = GetWarningsTextValue();
  *text = warnings.empty() ? nullptr : qv::bstr_from_wstring(warnings);
  return S_OK;
}

HRESULT CDoc::GetMeshDims(LONG* nx, LONG* ny, LONG* nz) {  // slot 33
  if (nx == nullptr || ny == nullptr || nz == nullptr) return E_POINTER;
  if (!m_resultsLoaded || m_fieldLink == nullptr || m_fieldLink->get_MESH_DIM == nullptr) return S_FALSE;
  // The library fills local integers first, and the caller's three values are written together
  // afterwards.
  int32_t n[3] = {0, 0, 0};
  m_fieldLink->get_MESH_DIM(&n[0], &n[1], &n[2]);
  *nx = n[0];
  *ny = n[1];
  *nz = n[2];
  return S_OK;
}

namespace {

// Shared body of the numbered getters below: each one only picks an index into the library's
// integer array. The link is passed in because this is a free function, not a member.
HRESULT ResultsInt(const CDoc& doc, CFieldLink* link, int32_t index, LONG* value) {
  if (value == nullptr) return E_POINTER;
  if (!doc.AreResultsLoaded() || link == nullptr || link->get_v_int_arr == nullptr) return S_FALSE;
  *value = link->get_v_int_arr(index);
  return S_OK;
}

}  // namespace

HRESULT CDoc::GetResultsInt81(LONG* value) { return ResultsInt(*this, m_fieldLink, 81, value); }  // slot 34
HRESULT CDoc::GetResultsInt83(LONG* value) { return ResultsInt(*this, m_fieldLink, 83, value); }  // slot 35
HRESULT CDoc::GetResultsInt84(LONG* value) { return ResultsInt(*this, m_fieldLink, 84, value); }  // slot 36
HRESULT CDoc::GetResultsInt82(LONG* value) { return ResultsInt(*this, m_fieldLink, 82, value); }  // slot 37
HRESULT CDoc::GetResultsInt88(LONG* value) { return ResultsInt(*this, m_fieldLink, 88, value); }  // slot 38
HRESULT CDoc::GetResultsInt85(LONG* value) { return ResultsInt(*this, m_fieldLink, 85, value); }  // slot 39

HRESULT CDoc::GetParameterRanges(VARIANT* names, VARIANT* minimums, VARIANT* maximums,
                                 VARIANT_BOOL* done) {  // slot 40
  if (names == nullptr || minimums == nullptr || maximums == nullptr || done == nullptr) return E_POINTER;
  // Here not even `done` is written; it is set only on the S_OK paths.
  if (!m_resultsLoaded || IsLimitedResults()) return S_FALSE;
  const int32_t n = GetParameterCount();
  std::vector<SParameterRange> ranges;
  // With nothing to list, the call still succeeds: `done` is 0 and the three variants stay as the
  // caller passed them.
  if (n <= 0 || !CollectParameterRanges(&ranges)) {
    *done = 0;
    return S_OK;
  }
  std::vector<std::wstring> texts[3];
  for (const SParameterRange& r : ranges) {
    texts[0].push_back(r.name);
    texts[1].push_back(r.minimum);
    texts[2].push_back(r.maximum);
  }
  // All three arrays get the visible count n as their length, not the number of ranges collected,
  // so they stay parallel. If n is 5 and collecting stopped after 3, elements 3 and 4 are empty
  // strings in each.
  PutTexts(names, texts[0], static_cast<size_t>(n));
  PutTexts(minimums, texts[1], static_cast<size_t>(n));
  PutTexts(maximums, texts[2], static_cast<size_t>(n));
  *done = 1;
  return S_OK;
}

HRESULT CDoc::GetPostGoals(IDispatch** goals) {  // slot 43
  if (goals == nullptr) return E_POINTER;
  *goals = nullptr;
  if (!m_resultsDataLoaded || IsLimitedResults() || m_fieldLink == nullptr) return S_FALSE;
  // Any failure, including a failed QueryInterface, is folded into S_FALSE.
  return HandOutDispatch(m_fieldLink->IGetPostGoals, goals) == S_OK ? S_OK : S_FALSE;
}

HRESULT CDoc::GetVisualizationParameters(IDispatch** parameters) {  // slot 47
  if (parameters == nullptr) return E_POINTER;
  *parameters = nullptr;
  return m_fieldLink != nullptr ? HandOutDispatch(m_fieldLink->IGetVisualizationParameters, parameters) : S_FALSE;
}

// ---------------------------------------------------------------------------
// The loaded state as the document's other operations read it.

int32_t CDoc::GetLoadedIterationValue() const { return m_fieldLink != nullptr ? m_fieldLink->loadedIteration : 0; }

// Like its neighbours, this checks only the link, not the loaded flags; GetResultsState applies
// the flags itself before calling them.
double CDoc::GetLoadedTimeValue() const { return m_fieldLink != nullptr ? m_fieldLink->loadedTime : 0.0; }

std::wstring CDoc::GetLoadedPath() const { return m_fieldLink != nullptr ? m_fieldLink->loadedFile : std::wstring(); }

std::wstring CDoc::GetLoadedMeshUuid() const {
  return m_fieldLink != nullptr ? m_fieldLink->meshUuid : std::wstring();
}

std::wstring CDoc::GetWarningsTextValue() const {
  if (!m_resultsLoaded || m_fieldLink == nullptr || m_fieldLink->GetWarnings == nullptr) return {};
  const FLD_WARNINGS* warnings = m_fieldLink->GetWarnings();
  std::wstring text;
  for (int32_t i = 0; warnings != nullptr && warnings->items != nullptr && i < warnings->count; ++i) {
    const FLD_WARNING& w = warnings->items[i];
    // A warning "A" with arguments "x" and "y" becomes "A", a tab, then "x" and "y" each on a new
    // line behind two tabs, and a closing line break. Null texts count as empty.
    text += (w.text != nullptr ? qv::from_utf16(w.text) : std::wstring()) + L"\t";
    for (int32_t k = 0; w.args != nullptr && k < w.arg_count; ++k)
      text += L"\n\t\t" + (w.args[k] != nullptr ? qv::from_utf16(w.args[k]) : std::wstring());
    text += L"\n";
  }
  return text;
}

int32_t CDoc::GetParameterCount() const {
  if (!m_resultsLoaded || m_visualizationParameters == nullptr) return 0;
  LONG count = 0;
  // A failed query counts as no parameters, which callers treat as nothing to list.
  if (FAILED(m_visualizationParameters->GetVisibleCount(&count))) return 0;
  return count;
}

// The list is cleared first, so a false return leaves it empty. True does not promise a full list:
// a parameter that cannot be read ends the loop, and those gathered before it are kept.
bool CDoc::CollectParameterRanges(std::vector<SParameterRange>* ranges) {
  ranges->clear();
  if (m_visualizationParameters == nullptr) return false;
  const int32_t n = GetParameterCount();
  qv::ComPtr<IParamCollection> collection;
  LONG m = 0;
  if (n <= 0 || FAILED(m_visualizationParameters->GetParameters(collection.out())) || !collection ||
      FAILED(collection->Count(&m)) || m < 1)
    return false;
  // The collection counts from 1 and includes hidden parameters, while n counts visible ones,
  // hence two limits. With m = 5, n = 3 and item 2 hidden, items 1, 3 and 4 are taken and the loop
  // ends before item 5.
  for (LONG i = 1; i <= m && static_cast<int32_t>(ranges->size()) < n; ++i) {
    qv::ComPtr<IVisualizationParameter> parameter = ParamCollectionItem(collection.get(), i);
    VARIANT_BOOL hidden = 0;
    if (!parameter || FAILED(parameter->GetHidden(&hidden))) break;
    if (hidden != 0) continue;
    qv::Bstr name;
    LONG unit = 0;
    double minimum = 0.0, maximum = 0.0;
    if (FAILED(parameter->GetName(name.out())) || FAILED(parameter->GetUnitKind(&unit)) ||
        FAILED(parameter->GetMinMax(&minimum, &maximum)))
      break;
    ranges->push_back({name.str() + L" [" + GetUnitNameText(unit) + L"]", FormatValueText(minimum, unit, true),
                       FormatValueText(maximum, unit, true)});
  }
  return true;
}

// A snapshot that answers S_OK even with nothing loaded, using zeros and empty strings instead of
// S_FALSE. Iteration, time, kind and path depend on the data flag, the mesh identifier on the
// loaded flag. The caller owns both strings.
HRESULT CDoc::GetResultsState(LONG* loaded, LONG* dataLoaded, LONG* kind, LONG* iteration, double* time, BSTR* path,
                              BSTR* meshUuid, LONG* parameters) {
  if (loaded == nullptr || dataLoaded == nullptr || kind == nullptr || iteration == nullptr || time == nullptr ||
      path == nullptr || meshUuid == nullptr || parameters == nullptr)
    return E_POINTER;
  *loaded = m_resultsLoaded != 0 ? 1 : 0;
  *dataLoaded = m_resultsDataLoaded != 0 ? 1 : 0;
  *kind = m_resultsDataLoaded != 0 ? m_resultsKind : 0;
  *iteration = m_resultsDataLoaded != 0 ? GetLoadedIterationValue() : 0;
  *time = m_resultsDataLoaded != 0 ? GetLoadedTimeValue() : 0.0;
  *path = qv::bstr_from_wstring(m_resultsDataLoaded != 0 ? GetLoadedPath() : std::wstring());
  *meshUuid = qv::bstr_from_wstring(m_resultsLoaded != 0 ? GetLoadedMeshUuid() : std::wstring());
  *parameters = GetParameterCount();
  return S_OK;
}
