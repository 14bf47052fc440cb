/*
 * Turns the records of the calculation objects into the items and texts of a parameter table.
 * BuildParameterLists reads one object, chosen by ResultsSource, and splits its records into local
 * and integral items; it has to run again after the results change. The count, title and value
 * calls work on those lists, with items addressed by 1-based index. The value calls go back to the
 * records through the item's key pair, in the calculation object the caller names, and return
 * formatted texts in a CVariantArray. The kind decides whether a measure is formatted as an area
 * or a volume.
 */
#include "post/plots/CQVPostParamsPlot.h"

#include <cmath>
#include <cwchar>

#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/plots/CVariantArray.h"
#include "post/plots/plot_records.h"

namespace {

// The labels of a vector's three components in column titles.
constexpr const wchar_t* kComponentLabels[3] = {L"X", L"Y", L"Z"};

// Tests the magnitude, so -0.5 passes as well as 0.5; values within the tolerance of zero fail,
// and so does NaN.
bool AboveZero(double value) { return std::fabs(value) > CQVPostParamsPlot::kZeroTolerance; }

HRESULT HandOut(CVariantArray* array, IDispatch** out) {
  return array->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(out));
}

// Index 1 gives items[0]; 0 and size + 1 give null. The list keeps ownership, so the pointer lasts
// until BuildParameterLists clears the lists.
template <class Items>
const CParamItem* ItemAt(const Items& items, LONG index) {
  if (index < 1 || index > static_cast<LONG>(items.size())) return nullptr;
  return items[static_cast<size_t>(index - 1)].get();
}

// Formats with two texts leave c unused, since swprintf ignores surplus arguments. A text that
// does not fit the buffer makes swprintf return a negative number and comes out empty.
std::wstring Printed(const wchar_t* format, const std::wstring& a, const std::wstring& b,
                     const std::wstring& c = {}) {
  wchar_t buffer[1024];
  const int n = std::swprintf(buffer, 1024, format, a.c_str(), b.c_str(), c.c_str());
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

}  // namespace

// The constructor sets the surface kind, so the volume kind is written over it here.
CQVPostPlot* NewVolumeParamsPlot() {
  CQVPostParamsPlot* plot = CreatePostFeature<CQVPostParamsPlot>();
  plot->kind = CQVPostParamsPlot::kVolumeKind;
  return plot;
}

CNamedDataObject* CQVPostParamsPlot::CreateCalculator() { return CParamsDataView::CreateObject(); }

// ---------------------------------------------------------------- results

const CParamsDataView* CQVPostParamsPlot::ResultsSource() const {
  // An object with hasResults set but no records does not end the search. If no object qualifies,
  // the last one is returned even without results, which is why BuildParameterLists tests
  // hasResults again.
  const CParamsDataView* last = nullptr;
  for (const CNamedDataObject* object : calculators) {
    const auto* view = dynamic_cast<const CParamsDataView*>(object);
    if (view == nullptr) continue;
    if (view->hasResults && !view->results.empty()) return view;
    last = view;
  }
  return last;
}

// The item's keys come from one calculation object, but the lookup runs in the one asked for, so
// the same parameter can be read across several calculations. Null covers a bad index, an object
// of another type, missing results and keys that match no record.
const SParamResultRecord* CQVPostParamsPlot::FindRecord(LONG calculator, const CParamItem& item) const {
  if (calculator < 1 || calculator > static_cast<LONG>(calculators.size())) return nullptr;
  const auto* view = dynamic_cast<const CParamsDataView*>(calculators[static_cast<size_t>(calculator - 1)]);
  if (view == nullptr || !view->hasResults) return nullptr;
  for (const SParamResultRecord& record : view->results)
    if (record.keyA == item.keyA && record.keyB == item.keyB) return &record;
  return nullptr;
}

std::wstring CQVPostParamsPlot::FormatIn(double value, int32_t category) const {
  if (document != nullptr) return document->FormatValueText(value, category, true);
  // Without a document the number has six decimals and no unit: 0.5 becomes 0.500000.
  return std::to_wstring(value);
}

// A local parameter is kept when its area or volume is not zero; an
// integral one when either its area or volume is not zero or its value is
// above zero. A vector local parameter takes four columns (its magnitude
// and three components), any other one.
void CQVPostParamsPlot::BuildParameterLists() {
  localItems.clear();
  integralItems.clear();
  localColumnCount = 0;
  const CParamsDataView* source = ResultsSource();
  if (source == nullptr || !source->hasResults) return;
  for (const SParamResultRecord& record : source->results) {
    auto item = std::make_unique<CParamItem>();
    item->keyA = record.keyA;
    item->keyB = record.keyB;
    item->isIntegral = record.isLocal != 0 ? 0 : 1;
    item->unitCategory = record.unitCategory;
    if (document != nullptr) item->unitName = document->GetUnitNameText(record.unitCategory);
    item->paramName = record.paramName;
    const double measure = record.Scalar(4);
    if (record.isLocal != 0) {
      if (!AboveZero(measure)) continue;
      // Two kept scalars and one kept vector give 1 + 1 + 4 = 6 columns.
      localColumnCount += record.isVector != 0 ? 4 : 1;
      localItems.push_back(std::move(item));
    } else if (AboveZero(measure) || record.Scalar(3) > kZeroTolerance) {
      // An integral with zero area or volume still gets here when its value is positive; this
      // second test is signed, unlike AboveZero.
      integralItems.push_back(std::move(item));
    }
  }
}

// ------------------------------------------------------------- the table

HRESULT CQVPostParamsPlot::GetLocalColumns(LONG item, LONG* columns) {
  if (columns == nullptr) return E_POINTER;
  *columns = 1;
  const CParamItem* local = ItemAt(localItems, item);
  if (local == nullptr || calculators.empty()) return S_FALSE;
  const CParamsDataView* source = ResultsSource();
  if (source == nullptr) return S_FALSE;
  for (const SParamResultRecord& record : source->results) {
    if (record.keyA != local->keyA || record.keyB != local->keyB) continue;
    if (record.valid == 0) return S_FALSE;
    *columns = record.isVector != 0 ? 4 : 1;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CQVPostParamsPlot::GetListSizes(LONG* items, LONG* columns) {
  if (items == nullptr || columns == nullptr) return E_POINTER;
  *items = static_cast<LONG>(localItems.size());
  *columns = localColumnCount;
  return S_OK;
}

HRESULT CQVPostParamsPlot::GetIntegralCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(integralItems.size());
  return S_OK;
}

HRESULT CQVPostParamsPlot::GetColumnTitle(LONG item, LONG component, BSTR* title) {
  if (title == nullptr) return E_POINTER;
  *title = nullptr;
  const CParamItem* local = ItemAt(localItems, item);
  if (local == nullptr || component < 0 || component > 3) return S_FALSE;
  // Component 0 gives the plain title, and 1 to 3 put X, Y or Z in front: component 2 of a
  // parameter Force in N reads "Y Force [N]".
  const std::wstring text = component == 0 ? Printed(L"%ls [%ls]", local->paramName, local->unitName)
                                           : Printed(L"%ls %ls [%ls]", kComponentLabels[component - 1],
                                                     local->paramName, local->unitName);
  *title = qv::bstr_from_wstring(text);
  return S_OK;
}

HRESULT CQVPostParamsPlot::GetIntegralTitle(LONG item, BSTR* title) {
  if (title == nullptr) return E_POINTER;
  *title = nullptr;
  const CParamItem* integral = ItemAt(integralItems, item);
  if (integral == nullptr) return S_FALSE;
  *title = qv::bstr_from_wstring(Printed(L"%ls [%ls]", integral->paramName, integral->unitName));
  return S_OK;
}

// The value, its three components (empty for a scalar) and the area or
// volume (empty when it is zero).
HRESULT CQVPostParamsPlot::GetIntegralValues(LONG calculator, LONG item, IDispatch** values) {
  if (values == nullptr) return E_POINTER;
  const CParamItem* integral = ItemAt(integralItems, item);
  const SParamResultRecord* record = integral != nullptr ? FindRecord(calculator, *integral) : nullptr;
  if (record == nullptr || record->valid == 0) return S_FALSE;
  CVariantArray* array = CVariantArray::CreateObject();
  // The array gets five texts in a fixed order, so a scalar still adds three empty component texts
  // and the area or volume stays in fifth place.
  array->AddText(FormatIn(record->Scalar(3), integral->unitCategory));
  for (int i = 0; i < 3; ++i)
    array->AddText(record->isVector != 0 ? FormatIn(record->Group(3)[i], integral->unitCategory) : std::wstring());
  const double measure = record->Scalar(4);
  const int32_t measureCategory = kind == kVolumeKind ? kVolumeCategory : kAreaCategory;
  array->AddText(AboveZero(measure) ? FormatIn(measure, measureCategory) : std::wstring());
  return HandOut(array, values);
}

// One text per value kind 1 to 6: the scalar, or for a vector the asked
// component of the kinds that have components; the area or volume (kind
// 4) in its own unit.
HRESULT CQVPostParamsPlot::GetLocalValues(LONG calculator, LONG item, LONG component, IDispatch** values) {
  if (values == nullptr) return E_POINTER;
  const CParamItem* local = ItemAt(localItems, item);
  const SParamResultRecord* record = local != nullptr ? FindRecord(calculator, *local) : nullptr;
  if (record == nullptr || record->valid == 0) return S_FALSE;
  const bool ofComponent = record->isVector != 0 && component >= 1 && component <= 3;
  const int32_t measureCategory = kind == kVolumeKind ? kVolumeCategory : kAreaCategory;
  CVariantArray* array = CVariantArray::CreateObject();
  for (int valueKind = 1; valueKind <= 6; ++valueKind) {
    const double* group = record->Group(valueKind);
    // Component 0 or one out of range falls back to the scalar, and so does a value kind whose
    // group is null. For component 2 of a vector, group[1] is used.
    const double value = ofComponent && group != nullptr ? group[component - 1] : record->Scalar(valueKind);
    array->AddText(FormatIn(value, valueKind == 4 ? measureCategory : local->unitCategory));
  }
  return HandOut(array, values);
}

HRESULT CQVPostParamsPlot::GetShowTable(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<VARIANT_BOOL>(showTable);
  return S_OK;
}

HRESULT CQVPostParamsPlot::PutShowTable(VARIANT_BOOL value) {
  showTable = static_cast<int32_t>(value);
  return S_OK;
}

// --------------------------------------------------------------- storage

void CQVPostParamsPlot::Serialize(CArchive& ar) {
  // Only the first version word steers the tests below; the second just keeps its place in the
  // stream. A stream of version 150 has the data part but no showTable, which then keeps its
  // value.
  int32_t version = CQVPostPlot::kStreamVersion;
  ar.Exchange(version);
  const bool all = ar.IsStoring();
  int32_t second = CQVPostPlot::kStreamVersion;
  ar.Exchange(second);
  CQVPostPlot::Serialize(ar);
  references.Serialize(ar);
  // Set after the plot base has been read, so this value stands over whatever kind held before.
  if (!all && version < kKindVersion) kind = kSurfaceKind;
  if (all || version >= kDataViewVersion) SerializeDataPart(ar);
  if (all || version >= kShowTableVersion) ar.Exchange(showTable);
}

CQVPostParamsPlot& CQVPostParamsPlot::operator=(const CQVPostParamsPlot& source) {
  if (this == &source) return *this;
  CQVPostRefPlot::operator=(source);
  localColumnCount = source.localColumnCount;
  showTable = source.showTable;
  return *this;
}

void CQVPostParamsPlot::AssignFromRecord(const TSurfaceParametersData& record) {
  AssignPlotBaseFromRecord(*this, record, record.title);
  AssignPlotScalesFromRecord(*this, record);
  RemoveAllReferences();
  // The references go straight into the list, so OnReferencesChanged is called once after the loop
  // instead of once per surface. The entity key is set after AssignFromRecord so that the map's
  // key is the one that stays.
  record.surfaces.ForEach([this](const std::wstring& key, const TSurfaceData& surface) {
    CRefItem* item = CRefItem::CreateObject();
    item->AssignFromRecord(surface);
    item->entityKey = key;
    references.Add(item);
  });
  OnReferencesChanged();
  showTable = 0;
}
