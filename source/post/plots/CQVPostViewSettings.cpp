/*
 * Holds the display settings of a results view: the parameter chosen for each kind of display, its
 * levels and options, the clip box, and blocks of raw 32-bit option words. User ranges and
 * isosurface levels sit in maps keyed by parameter name, so the accessors work on the entry of the
 * parameter currently chosen. A range getter returns the user's value when there is one and
 * otherwise asks the loaded results, inside the document's plot evaluation. Serialize, operator=
 * and AssignFromRecord go through the fields by hand, so a new field has to be considered in each
 * of them.
 */
#include "post/plots/CQVPostViewSettings.h"

#include <cmath>
#include <limits>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/com/safearray.h"
#include "post/core/ParamCollectionItem.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CVariantArray.h"
#include "post/render/ModelView.h"

namespace {

// The default of one 32-bit word. A double holds every 32-bit integer exactly, so one member
// serves both kinds.
struct Word {
  char kind;  // 'i' an int, 'f' a float
  double value;
};

// N is deduced from the block and from the table, so a table whose length differs from its block
// does not compile.
template <size_t N>
void SetWords(TRecordWords<N>& block, const Word (&init)[N]) {
  for (size_t i = 0; i < N; ++i) {
    // A float is stored through SetFloat, an integer as its plain value. The step through int64_t
    // keeps the conversion defined for negative and large values: -1 would become 0xFFFFFFFF.
    if (init[i].kind == 'f') block.SetFloat(i, static_cast<float>(init[i].value));
    else block.words[i] = static_cast<uint32_t>(static_cast<int64_t>(init[i].value));
  }
}

// The position in each table is the word's index in its block, and the kind letter matters as much
// as the number: {'i', 1} stores the integer 1, while {'f', 1.0} stores a float.
constexpr Word kDisplayOptions[11] = {{'i', 0}, {'i', 1}, {'i', 256}, {'f', 1.0}, {'i', 1}, {'i', 1},
                                      {'i', 0}, {'i', 1}, {'i', 0},   {'i', 1},   {'i', 0}};
constexpr Word kFirstFont[6] = {{'i', 256}, {'f', 0.4}, {'i', 0}, {'i', 0}, {'f', 1.0}, {'f', 10.0}};
constexpr Word kSecondFont[4] = {{'i', 0}, {'i', 256}, {'f', 1.0}, {'f', 10.0}};
constexpr Word kDisplayBlock[28] = {
    {'f', 1.0}, {'i', 0xFF0000}, {'f', 1.0}, {'i', 0x4C3333}, {'f', 0.3}, {'i', 0},   {'f', 1.0},
    {'f', 1.0}, {'f', 1.0},      {'f', 1.0}, {'f', 1.0},      {'i', 1},   {'i', 120}, {'i', 70},
    {'i', 25},  {'i', 50},       {'i', 10},  {'i', 10},       {'i', 15},  {'i', 0},   {'i', 150},
    {'i', 150}, {'i', 0xFFFFFF}, {'f', 0.8}, {'i', 0},        {'f', 0.8}, {'i', 255}, {'f', 1.0}};
// These are the defaults of the six mirrored view words; SetViewFields can overwrite them all,
// AssignFromRecord only the first and third.
constexpr Word kViewOptionValues[6] = {{'i', 0xFF00}, {'i', 0}, {'f', 1.0}, {'i', 0}, {'i', 0}, {'i', 11}};
// The option block's four range floats and the scale after them.
constexpr size_t kOptionRanges = 31;
// Follows directly on the four range floats, which take words 31 to 34.
constexpr size_t kOptionScale = 35;
constexpr size_t kOptionSwitch = 36;
// The mirrored words' stream order: first, third, second, fourth, fifth, sixth.
constexpr size_t kViewWordOrder[6] = {0, 2, 1, 3, 4, 5};

// The text handed out is a BSTR that the caller frees, as COM requires for output strings.
HRESULT GetText(const std::wstring& field, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(field);
  return S_OK;
}
HRESULT PutText(std::wstring& field, BSTR value) {
  field = qv::bstr_to_wstring(value);
  return S_OK;
}
// Shared by the plain getters; the cast brings the field to the interface's type, for example a
// 32-bit flag to VARIANT_BOOL.
template <class T, class Out>
HRESULT GetValue(T field, Out* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<Out>(field);
  return S_OK;
}
// The value is converted to the field's type and stored without clamping; the plain setters built
// on this report S_OK for any input.
template <class T, class In>
HRESULT PutValue(T& field, In value) {
  field = static_cast<T>(value);
  return S_OK;
}
// A range belongs to the parameter name it was set under, so switching to another parameter and
// back finds the earlier range again. Setting it a second time replaces the value.
HRESULT PutRange(CMapStringToValue& map, const std::wstring& param, double value) {
  map.SetAt(param, value);
  return S_OK;
}

// Emptied before loading so that ranges held earlier cannot mix with those from the stream.
void SerializeRange(CArchive& ar, CMapStringToValue& map) {
  if (ar.IsLoading()) map.RemoveAll();
  SerializeMap(ar, map);
}

}  // namespace

// Sets the defaults that need code. The clip box starts as wide as a double allows, so it cuts
// nothing off until PutClipBox, a stream or a record narrows it.
CQVPostViewSettings::CQVPostViewSettings() {
  for (int axis = 0; axis < 3; ++axis) {
    // Each axis takes two neighbouring entries, low then high: axis 1 uses entries 2 and 3. The
    // low end is the negated maximum because numeric_limits<double>::min() is the smallest
    // positive normal number.
    clipBox[2 * axis] = -std::numeric_limits<double>::max();
    clipBox[2 * axis + 1] = std::numeric_limits<double>::max();
  }
  SetWords(displayOptions, kDisplayOptions);
  SetWords(firstFont, kFirstFont);
  SetWords(secondFont, kSecondFont);
  // Gives words 31 to 34 the values -10, 10, -10, 10, that is two low and high pairs.
  for (size_t i = 0; i < 4; ++i) optionBlock.SetFloat(kOptionRanges + i, i % 2 == 0 ? -10.0f : 10.0f);
  optionBlock.SetFloat(kOptionScale, 1.0f);
  optionBlock.words[kOptionSwitch] = 1;
  // The value -1 marks "not set": a missing user setting and a stored -1 both give 0, and any
  // other number is taken as it is.
  const int32_t lighting = [] {
    int32_t value = -1;
    if (!GetUserSetting(L"ApplyLighting", L"\\Results", &value, QV_SETTING_DWORD) || value == -1) return 0;
    return value;
  }();
  applyLighting = lighting;
  SetWords(displayBlock, kDisplayBlock);
  SetWords(viewOptionValues, kViewOptionValues);
}

// The stored pointer is only compared with the views the document lists, never dereferenced, so a
// view that has gone yields null instead of a dangling pointer. Code that wants to use the view
// should get it here and not from modelView.
CModelView* CQVPostViewSettings::LiveModelView() const {
  if (modelView == nullptr || document == nullptr) return nullptr;
  for (CModelView* view : document->GetViews())
    if (view == modelView) return view;
  return nullptr;
}

// Binds to the view the document returns at this moment; a null document clears the view as well.
void CQVPostViewSettings::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  modelView = doc != nullptr ? doc->GetModelView() : nullptr;
}

// Expects six values in index order, which differs from the stream's order. A null pointer leaves
// the words as they are.
void CQVPostViewSettings::SetViewFields(const int32_t* values) {
  if (values == nullptr) return;
  for (size_t i = 0; i < 6; ++i) viewOptionValues.words[i] = static_cast<uint32_t>(values[i]);
}

// --- ranges ---

double CQVPostViewSettings::RangeValue(const CMapStringToValue& map, const std::wstring& param, bool maximum) {
  // The user's value wins even when it lies outside the results' range. Minimum and maximum are
  // looked up separately, so one can be the user's while the other comes from the results.
  if (const double* user = map.Lookup(param)) return *user;
  // These zeros are the answer when no results are loaded.
  double low = 0.0, high = 0.0;
  const qv::Bstr name(param);
  GetParameterRange(name.get(), &low, &high);
  return maximum ? high : low;
}

// The view's range query belongs to the rendering layer: the results'
// range of the parameter is asked of the loaded results directly, under
// the document's plot evaluation.
HRESULT CQVPostViewSettings::GetParameterRange(BSTR name, double* minimum, double* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  *minimum = 0.0;
  *maximum = 0.0;
  IVisualizationParameters* set = document != nullptr ? document->GetResultsParameters() : nullptr;
  // Without results the call succeeds with the range 0 to 0, so S_OK does not prove that a range
  // was found.
  if (set == nullptr) return S_OK;
  // Begin and End must stay paired around the query, with no return between them. The result of
  // GetMinMaxByGUID is not passed on.
  document->BeginPlotEvaluation(this);
  set->GetMinMaxByGUID(name, minimum, maximum);
  document->EndPlotEvaluation(this);
  return S_OK;
}

// The one list of all eight range maps that clearing and refreshing go through; a map added to the
// class has to be added here. The callback is a plain function pointer, so its lambdas cannot
// capture and get their data through context.
void CQVPostViewSettings::ForEachRangeMap(void (*fn)(CMapStringToValue&, void*), void* context) {
  for (CMapStringToValue* map : {&contoursMin, &contoursMax, &isolinesMin, &isolinesMax, &vectorsMin, &vectorsMax,
                                 &profile3DMin, &profile3DMax})
    fn(*map, context);
}

// Afterwards the range getters fall back to the results' range for every parameter, not just for
// the chosen ones.
HRESULT CQVPostViewSettings::ClearUserRanges() {
  ForEachRangeMap([](CMapStringToValue& map, void*) { map.RemoveAll(); }, nullptr);
  return S_OK;
}

// Unforced, the ranges are kept while the view's coordinate system is the
// settings' one; the view's coordinate-system name comes with the
// rendering layer, so without force nothing changes in this build.
HRESULT CQVPostViewSettings::RefreshParameterRanges(VARIANT_BOOL force) {
  if (force == 0) return S_OK;
  if (document == nullptr) return S_FALSE;
  IVisualizationParameters* set = document->GetResultsParameters();
  qv::ComPtr<IParamCollection> list;
  LONG count = 0;
  // The tests run in this order because each needs the one before it: the parameter set, then its
  // list, then a count above zero. They all come before BeginPlotEvaluation, so these early
  // returns leave no evaluation open.
  if (set == nullptr || FAILED(set->GetParameters(list.out())) || !list || FAILED(list->Count(&count)) ||
      count <= 0)
    return S_FALSE;
  document->BeginPlotEvaluation(this);
  // The collection counts from 1, hence the inclusive upper bound.
  for (LONG i = 1; i <= count; ++i) {
    qv::ComPtr<IVisualizationParameter> parameter = ParamCollectionItem(list.get(), i);
    VARIANT_BOOL hidden = 0, flag9 = 0;
    // A parameter that cannot be read is passed over and the refresh goes on with the next one.
    if (!parameter || FAILED(parameter->GetHidden(&hidden)) || FAILED(parameter->GetFlag(9, &flag9))) continue;
    // Only parameters that are not hidden and have flag 9 set get their range reset.
    if (hidden == 0 && flag9 != 0) parameter->ResetMinMax();
  }
  struct SContext {
    IVisualizationParameters* set;
  } context{set};
  ForEachRangeMap(
      [](CMapStringToValue& map, void* c) {
        auto* set = static_cast<SContext*>(c)->set;
        for (const std::wstring& key : map.Keys()) {
          const qv::Bstr name(key);
          VARIANT_BOOL flag9 = 0;
          // User ranges are dropped only for parameters with flag 9 set. If the flag cannot be
          // read, the user's range is kept.
          if (SUCCEEDED(set->GetFlagByGUID(name.get(), 9, &flag9)) && flag9 != 0) map.RemoveKey(key);
        }
      },
      &context);
  // Read while the evaluation is still open. A cancel does not cut the loops above short; it only
  // turns the result into S_FALSE.
  const bool stopped = document->IsCancelled();
  document->EndPlotEvaluation(this);
  return stopped ? S_FALSE : S_OK;
}

// --- accessors ---

HRESULT CQVPostViewSettings::GetContoursParam(BSTR* out) { return GetText(contoursParam, out); }
HRESULT CQVPostViewSettings::PutContoursParam(BSTR value) { return PutText(contoursParam, value); }
// The null test comes first because RangeValue is evaluated before GetValue could check the
// pointer, and it may start a query of the results.
HRESULT CQVPostViewSettings::GetContoursMin(double* out) {
  return out ? GetValue(RangeValue(contoursMin, contoursParam, false), out) : E_POINTER;
}
// The value is filed under the contours parameter chosen now, so PutContoursParam has to come
// first when both change; otherwise the range lands on the previous parameter.
HRESULT CQVPostViewSettings::PutContoursMin(double value) { return PutRange(contoursMin, contoursParam, value); }
HRESULT CQVPostViewSettings::GetContoursMax(double* out) {
  return out ? GetValue(RangeValue(contoursMax, contoursParam, true), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutContoursMax(double value) { return PutRange(contoursMax, contoursParam, value); }
HRESULT CQVPostViewSettings::GetContoursLevels(LONG* out) { return GetValue(contoursLevels, out); }
HRESULT CQVPostViewSettings::PutContoursLevels(LONG value) { return PutValue(contoursLevels, value); }
HRESULT CQVPostViewSettings::GetContoursOption(LONG* out) { return GetValue(contoursOption, out); }
HRESULT CQVPostViewSettings::PutContoursOption(LONG value) { return PutValue(contoursOption, value); }

HRESULT CQVPostViewSettings::GetIsolinesParam(BSTR* out) { return GetText(isolinesParam, out); }
HRESULT CQVPostViewSettings::PutIsolinesParam(BSTR value) { return PutText(isolinesParam, value); }
// Isolines have their own maps, so the same parameter can have one user range for contours and
// another for isolines.
HRESULT CQVPostViewSettings::GetIsolinesMin(double* out) {
  return out ? GetValue(RangeValue(isolinesMin, isolinesParam, false), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutIsolinesMin(double value) { return PutRange(isolinesMin, isolinesParam, value); }
HRESULT CQVPostViewSettings::GetIsolinesMax(double* out) {
  return out ? GetValue(RangeValue(isolinesMax, isolinesParam, true), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutIsolinesMax(double value) { return PutRange(isolinesMax, isolinesParam, value); }
HRESULT CQVPostViewSettings::GetIsolinesCount(LONG* out) { return GetValue(isolinesCount, out); }
HRESULT CQVPostViewSettings::PutIsolinesCount(LONG value) { return PutValue(isolinesCount, value); }
HRESULT CQVPostViewSettings::GetIsolinesFlag(VARIANT_BOOL* out) { return GetValue(isolinesFlag, out); }
HRESULT CQVPostViewSettings::PutIsolinesFlag(VARIANT_BOOL value) { return PutValue(isolinesFlag, value); }

HRESULT CQVPostViewSettings::GetVectorsParam(BSTR* out) { return GetText(vectorsParam, out); }
HRESULT CQVPostViewSettings::PutVectorsParam(BSTR value) { return PutText(vectorsParam, value); }
HRESULT CQVPostViewSettings::GetVectorsMin(double* out) {
  return out ? GetValue(RangeValue(vectorsMin, vectorsParam, false), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutVectorsMin(double value) { return PutRange(vectorsMin, vectorsParam, value); }
HRESULT CQVPostViewSettings::GetVectorsMax(double* out) {
  return out ? GetValue(RangeValue(vectorsMax, vectorsParam, true), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutVectorsMax(double value) { return PutRange(vectorsMax, vectorsParam, value); }
HRESULT CQVPostViewSettings::GetVectorsOption(LONG* out) { return GetValue(vectorsOption, out); }
HRESULT CQVPostViewSettings::PutVectorsOption(LONG value) { return PutValue(vectorsOption, value); }
HRESULT CQVPostViewSettings::GetVectorsFlag(VARIANT_BOOL* out) { return GetValue(vectorsFlag, out); }
HRESULT CQVPostViewSettings::PutVectorsFlag(VARIANT_BOOL value) { return PutValue(vectorsFlag, value); }
HRESULT CQVPostViewSettings::GetVectorsSize(double* out) { return GetValue(vectorsSize, out); }
HRESULT CQVPostViewSettings::PutVectorsSize(double value) { return PutValue(vectorsSize, value); }
HRESULT CQVPostViewSettings::GetFirstFlag(VARIANT_BOOL* out) { return GetValue(firstFlag, out); }
HRESULT CQVPostViewSettings::PutFirstFlag(VARIANT_BOOL value) { return PutValue(firstFlag, value); }

HRESULT CQVPostViewSettings::GetIsosurfaceParam(BSTR* out) { return GetText(isosurfaceParam, out); }
// Choosing another parameter also switches which stored list of levels GetIsosurfaceValues and
// PutIsosurfaceValues work on; the old parameter's list is kept.
HRESULT CQVPostViewSettings::PutIsosurfaceParam(BSTR value) { return PutText(isosurfaceParam, value); }
HRESULT CQVPostViewSettings::GetIsosurfaceFlag(VARIANT_BOOL* out) { return GetValue(isosurfaceFlag, out); }
HRESULT CQVPostViewSettings::PutIsosurfaceFlag(VARIANT_BOOL value) { return PutValue(isosurfaceFlag, value); }
HRESULT CQVPostViewSettings::GetIsosurfaceOption(LONG* out) { return GetValue(isosurfaceOption, out); }
HRESULT CQVPostViewSettings::PutIsosurfaceOption(LONG value) { return PutValue(isosurfaceOption, value); }

// Returns the box as six doubles in clipBox order, low and high for each axis. The array then
// belongs to the caller.
HRESULT CQVPostViewSettings::GetClipBox(VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 6);
  if (array == nullptr) return E_OUTOFMEMORY;
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  for (int i = 0; i < 6; ++i) static_cast<double*>(data)[i] = clipBox[i];
  SafeArrayUnaccessData(array);
  // VariantInit does not free what the VARIANT held, so the caller must pass an empty one.
  VariantInit(out);
  out->vt = VT_ARRAY | VT_R8;
  out->parray = array;
  return S_OK;
}

// Only an array of at least six doubles is taken; anything else would be
// read past its end.
HRESULT CQVPostViewSettings::PutClipBox(VARIANT value) {
  if (value.vt != (VT_ARRAY | VT_R8) || value.parray == nullptr) return E_INVALIDARG;
  // With these start values a failed bounds query gives -1 - 0 + 1 = 0 elements and is refused. An
  // array with bounds 1 to 6 counts 6 and passes.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(value.parray, 1, &lo);
  SafeArrayGetUBound(value.parray, 1, &hi);
  if (hi - lo + 1 < 6) return E_INVALIDARG;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(value.parray, &data))) return E_INVALIDARG;
  // The data pointer starts at the first element whatever the lower bound is, so indexing from 0
  // is right for an array that starts at 1 too. Elements after the sixth are ignored.
  for (int i = 0; i < 6; ++i) clipBox[i] = static_cast<const double*>(data)[i];
  SafeArrayUnaccessData(value.parray);
  return S_OK;
}

HRESULT CQVPostViewSettings::GetClipValue(double* out) { return GetValue(clipValue, out); }
HRESULT CQVPostViewSettings::PutClipValue(double value) { return PutValue(clipValue, value); }

HRESULT CQVPostViewSettings::GetIsosurfaceValues(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TIsosurfaceData record;
  if (const TIsosurfaceData* stored = isosurfaceValues.Lookup(isosurfaceParam)) record = *stored;
  // No entry and an entry without levels are treated alike: one level is made in the middle of the
  // results' range, so 10 to 30 gives 20.
  if (record.levelCount <= 0) {
    double low = 0.0, high = 0.0;
    const qv::Bstr name(isosurfaceParam);
    GetParameterRange(name.get(), &low, &high);
    record = TIsosurfaceData{};
    record.levels[0] = (low + high) * 0.5;
    record.levelCount = 1;
    // The made level is stored, so this getter changes the settings, and later calls return the
    // same level even if the results' range has moved.
    isosurfaceValues.SetAt(isosurfaceParam, record);
  }
  CVariantNumArray* values = CVariantNumArray::CreateObject();
  // The second test keeps the read within the limit even if a record states a larger count.
  for (int32_t i = 0; i < record.levelCount && i < kMaxIsosurfaceValues; ++i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = record.levels[i];
    values->Add(v);
  }
  return values->QueryInterface(IID_IQVVariantNumArray, reinterpret_cast<void**>(out));
}

// Values that are not finite would reach the isosurface builder as
// levels; they are left out.
HRESULT CQVPostViewSettings::PutIsosurfaceValues(IUnknown* values) {
  if (values == nullptr) return E_POINTER;
  qv::ComPtr<IQVVariantNumArray> list;
  if (FAILED(values->QueryInterface(IID_IQVVariantNumArray, reinterpret_cast<void**>(list.out()))) || !list)
    return E_INVALIDARG;
  LONG count = 0;
  list->get_Count(&count);
  // The limit applies to the entries looked at, before unusable ones are left out, so a skipped
  // entry is not made up for by one behind the limit.
  if (count > kMaxIsosurfaceValues) count = kMaxIsosurfaceValues;
  TIsosurfaceData record;
  for (LONG i = 1; i <= count; ++i) {
    // ItemByRef takes its index as a VARIANT holding a 32-bit integer, counted from 1.
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    double value = 0.0;
    if (FAILED(list->ItemByRef(&index, &value)) || !std::isfinite(value)) continue;
    // The levels stay packed: 1.0, NaN, 3.0 is stored as 1.0, 3.0 with a count of 2.
    record.levels[record.levelCount++] = value;
  }
  // Replaces the parameter's whole list. If no value was usable the record has no levels, and the
  // next GetIsosurfaceValues puts the middle of the range in its place.
  isosurfaceValues.SetAt(isosurfaceParam, record);
  return S_OK;
}

HRESULT CQVPostViewSettings::GetProfile3DParam(BSTR* out) { return GetText(profile3DParam, out); }
HRESULT CQVPostViewSettings::PutProfile3DParam(BSTR value) { return PutText(profile3DParam, value); }
// Follows the same rule as the other ranges: the user's value for profile3DParam first, then the
// results' range.
HRESULT CQVPostViewSettings::GetProfile3DMin(double* out) {
  return out ? GetValue(RangeValue(profile3DMin, profile3DParam, false), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutProfile3DMin(double value) { return PutRange(profile3DMin, profile3DParam, value); }
HRESULT CQVPostViewSettings::GetProfile3DMax(double* out) {
  return out ? GetValue(RangeValue(profile3DMax, profile3DParam, true), out) : E_POINTER;
}
HRESULT CQVPostViewSettings::PutProfile3DMax(double value) { return PutRange(profile3DMax, profile3DParam, value); }
HRESULT CQVPostViewSettings::GetProfile3DLevels(LONG* out) { return GetValue(profile3DLevels, out); }
HRESULT CQVPostViewSettings::PutProfile3DLevels(LONG value) { return PutValue(profile3DLevels, value); }
HRESULT CQVPostViewSettings::GetProfile3DScale(double* out) { return GetValue(profile3DScale, out); }
HRESULT CQVPostViewSettings::PutProfile3DScale(double value) { return PutValue(profile3DScale, value); }
HRESULT CQVPostViewSettings::GetProfile3DFlag(VARIANT_BOOL* out) { return GetValue(profile3DFlag, out); }
HRESULT CQVPostViewSettings::PutProfile3DFlag(VARIANT_BOOL value) { return PutValue(profile3DFlag, value); }

// The view's display-options object belongs to the rendering layer.
HRESULT CQVPostViewSettings::GetViewOptions(IUnknown** out, VARIANT_BOOL) {
  // S_FALSE passes a SUCCEEDED test, so a caller has to check the returned pointer for null before
  // using it.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  PostJournal("CQVPostViewSettings::GetViewOptions: the view's display options are not built\n");
  return S_FALSE;
}

// --- stream, copy, conversion ---

void CQVPostViewSettings::Serialize(CArchive& ar) {
  // The stream has no field names, so the order of the calls below is the format: moving, adding
  // or removing one breaks existing streams unless a version test guards it.
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  // Storing writes every section; loading takes a guarded section only if the version read is new
  // enough to contain it.
  const bool all = ar.IsStoring();
  ar.Exchange(firstFlag).Exchange(isolinesCount).Exchange(isolinesFlag).Exchange(isolinesParam);
  ar.Exchange(contoursOption).Exchange(contoursLevels).Exchange(contoursParam);
  ar.Exchange(vectorsOption).Exchange(vectorsFlag).Exchange(vectorsParam).Exchange(vectorsSize);
  // Cleared for the same reason as in SerializeRange: the loaded levels replace those held.
  if (ar.IsLoading()) isosurfaceValues.RemoveAll();
  SerializeMap(ar, isosurfaceValues);
  ar.Exchange(isosurfaceParam).Exchange(isosurfaceFlag).Exchange(isosurfaceOption);
  ar.Exchange(clipBox).Exchange(clipValue);
  // When an older stream lacks these fields, they keep the values they had before loading.
  if (all || version >= kProfileVersion)
    ar.Exchange(profile3DParam).Exchange(profile3DLevels).Exchange(profile3DScale).Exchange(profile3DFlag);
  displayOptions.Serialize(ar);
  firstFont.Serialize(ar);
  ar.Exchange(firstFontFace);
  secondFont.Serialize(ar);
  ar.Exchange(secondFontFace);
  optionBlock.Serialize(ar);
  // For an older stream the value stays as it was, which in a newly built object is the user
  // setting read by the constructor.
  if (all || version >= kLightingVersion) ar.Exchange(applyLighting);
  displayBlock.Serialize(ar);
  // Mirroring the live view's display options comes with the rendering
  // layer's display-options object (SetViewFields).
  if (all || version >= kAllViewWordsVersion) {
    for (size_t word : kViewWordOrder) ar.Exchange(viewOptionValues.words[word]);
  } else {
    // Older streams carry only these two words; words 1, 3, 4 and 5 keep the values they had.
    ar.Exchange(viewOptionValues.words[0]).Exchange(viewOptionValues.words[2]);
    viewOptionValues.SetFloat(2, 1.0f);
  }
  // Here each maximum precedes its minimum, while the profile maps below go minimum first. Both
  // orders are part of the format and must not be evened out.
  for (CMapStringToValue* map : {&isolinesMax, &isolinesMin, &contoursMax, &contoursMin, &vectorsMax, &vectorsMin})
    SerializeRange(ar, *map);
  if (all || version >= kProfileVersion) {
    SerializeRange(ar, profile3DMin);
    SerializeRange(ar, profile3DMax);
  }
  // The plot base's part closes the stream, after all the settings.
  CQVPostPlot::Serialize(ar);
}

// Copies the base and then each field, so both objects hold the same settings afterwards.
CQVPostViewSettings& CQVPostViewSettings::operator=(const CQVPostViewSettings& source) {
  if (this == &source) return *this;
  CQVPostPlot::operator=(source);
  // The copy points to the same view as the source; LiveModelView still checks it against the
  // copy's own document.
  modelView = source.modelView;
  contoursMin = source.contoursMin;
  contoursMax = source.contoursMax;
  contoursParam = source.contoursParam;
  contoursLevels = source.contoursLevels;
  contoursOption = source.contoursOption;
  isolinesMin = source.isolinesMin;
  isolinesMax = source.isolinesMax;
  isolinesParam = source.isolinesParam;
  isolinesCount = source.isolinesCount;
  isolinesFlag = source.isolinesFlag;
  vectorsMin = source.vectorsMin;
  vectorsMax = source.vectorsMax;
  vectorsParam = source.vectorsParam;
  vectorsOption = source.vectorsOption;
  vectorsFlag = source.vectorsFlag;
  vectorsSize = source.vectorsSize;
  firstFlag = source.firstFlag;
  isosurfaceValues = source.isosurfaceValues;
  isosurfaceParam = source.isosurfaceParam;
  isosurfaceFlag = source.isosurfaceFlag;
  isosurfaceOption = source.isosurfaceOption;
  for (int i = 0; i < 6; ++i) clipBox[i] = source.clipBox[i];
  clipValue = source.clipValue;
  profile3DMin = source.profile3DMin;
  profile3DMax = source.profile3DMax;
  profile3DParam = source.profile3DParam;
  profile3DLevels = source.profile3DLevels;
  profile3DScale = source.profile3DScale;
  profile3DFlag = source.profile3DFlag;
  displayOptions = source.displayOptions;
  firstFont = source.firstFont;
  firstFontFace = source.firstFontFace;
  secondFont = source.secondFont;
  secondFontFace = source.secondFontFace;
  optionBlock = source.optionBlock;
  applyLighting = source.applyLighting;
  displayBlock = source.displayBlock;
  viewOptionValues = source.viewOptionValues;
  coordSysName = source.coordSysName;
  for (int i = 0; i < 16; ++i) coordSysTransform[i] = source.coordSysTransform[i];
  return *this;
}

// The record's option block has one word more than the settings' (its
// last, always 0 in stored records): the first forty are taken over. Its
// first two view words become the first and the third mirrored word.
void CQVPostViewSettings::AssignFromRecord(const TViewSettingsData& record) {
  // Only what the record carries is set. The profile3D settings, applyLighting, modelView and
  // coordSysTransform keep their present values, so converting into a used object leaves those
  // from before.
  order = record.order;
  name = record.name;
  created = record.created;
  modified = record.modified;
  author = record.author;
  coordSysId = record.coordSysId;
  coordSysName = record.coordSysName;
  contoursMin = record.contoursMin;
  contoursMax = record.contoursMax;
  contoursParam = record.contoursParam;
  // The first of the two contour integers is the level count, the second the option.
  contoursLevels = record.contourInts[0];
  contoursOption = record.contourInts[1];
  isolinesMin = record.isolinesMin;
  isolinesMax = record.isolinesMax;
  isolinesParam = record.isolinesParam;
  isolinesCount = record.isolineInt;
  isolinesFlag = record.isolineFlag;
  vectorsMin = record.vectorsMin;
  vectorsMax = record.vectorsMax;
  vectorsParam = record.vectorsParam;
  vectorsOption = record.vectorInt;
  vectorsFlag = record.vectorFlag;
  vectorsSize = record.vectorDouble;
  // The record keeps this flag with the vector settings, as their second one.
  firstFlag = record.vectorSecondFlag;
  isosurfaceValues = record.isosurfaceValues;
  isosurfaceParam = record.isosurfaceParam;
  isosurfaceFlag = record.isosurfaceFlag;
  isosurfaceOption = record.isosurfaceInt;
  for (int i = 0; i < 6; ++i) clipBox[i] = record.clipBox[i];
  clipValue = record.clipDouble;
  displayOptions = record.displayOptions;
  firstFont = record.firstFont;
  firstFontFace = record.firstFontFace;
  secondFont = record.secondFont;
  secondFontFace = record.secondFontFace;
  // The words are copied as raw bits, so floats and integers in the block both arrive unchanged.
  for (size_t i = 0; i < 40; ++i) optionBlock.words[i] = record.item18Block.words[i];
  displayBlock = record.item20Block;
  // The same two words that older streams carry; the other four keep their values.
  viewOptionValues.words[0] = static_cast<uint32_t>(record.viewOptionWords[0]);
  viewOptionValues.words[2] = static_cast<uint32_t>(record.viewOptionWords[1]);
}
