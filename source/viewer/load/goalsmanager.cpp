// The goals manager (see goalsmanager.h).
#include "viewer/load/goalsmanager.h"

#include <new>

#include "hostapi/IQVCollection.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVResultsQueries.h"
#include "platform/com/safearray.h"
#include "platform/export.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/w_paramslist.h"

// Answers which goal kinds the bound project offers in each of three lists, and which resource
// string names a kind. The three list methods differ only in the number they pass to List, which
// has build_goal_list collect codes, item numbers and names, then copies each column into a
// caller's VARIANT as a safe array. Built-in kinds come first, picked by the analysis settings,
// and then goals tied to the project's items. The single manager lives in GoalsManager:
// create_goals_manager must run before IGetGoalsManager can hand it out.
CGoalsManager* GoalsManager = nullptr;

// Name string and member pointer come from the same token, so an entry cannot pair a name with
// another method.
#define GM_ENTRY(name) {u## #name, qv::DispatchMethod<&IGoalsManager::name>::invoke}
const qv::DispatchEntry GoalsManagerDispatch[4] = {GM_ENTRY(GetGlobalGoalTypes), GM_ENTRY(GetSurfaceGoalTypes),
                                                    GM_ENTRY(GetVolumeGoalTypes), GM_ENTRY(GetGoalTypeName)};
#undef GM_ENTRY

namespace {

// Goal kind -> resource string number; kinds not listed have no name.
constexpr int32_t kGoalNames[][2] = {
    {-1, 10006}, {0, 10007},  {1, 10008},  {2, 10009},  {3, 10010},  {4, 10011},  {5, 10012},  {6, 10017},
    {7, 10019},  {8, 10024},  {9, 10025},  {10, 10026}, {11, 10027}, {12, 10028}, {13, 10029}, {14, 10030},
    {15, 10031}, {16, 10032}, {17, 10033}, {18, 10034}, {19, 10035}, {20, 10039}, {21, 10044}, {22, 10045},
    {23, 10046}, {28, 10043}, {32, 10017}, {33, 10016}, {34, 10015}, {35, 10013}, {36, 10014}, {37, 10020},
    {38, 10021}, {39, 10022}, {40, 10023}, {41, 10036}, {42, 10037}, {43, 10038}, {44, 10040}, {45, 10041},
    {46, 10042}, {47, 10018}, {48, 10047}, {49, 10048}, {50, 10049}, {51, 10050}, {52, 10051}, {53, 10052},
    {54, 10053}, {55, 10054}, {56, 10055}, {57, 10056}, {58, 10058}, {59, 10059}, {60, 10060}, {61, 10062},
    {62, 10063}, {63, 10064}};

// Item-goal passes: kind code, the name's leading resource string, surface list only.
constexpr struct {
  int32_t code;
  int32_t text;
  bool surface_only;
} kItemPasses[4] = {{12, 10002, false}, {14, 10003, false}, {13, 10004, true}, {15, 10005, true}};

// The resource library with the texts of these strings is not bundled with
// this build: every text is empty, as with a missing resource library.
std::wstring resource_text(int32_t) { return std::wstring(); }

// Appends codes only; append_builtin fills the other two columns at its end.
void append(SGoalList* list, std::initializer_list<int32_t> codes) {
  for (int32_t c : codes) list->codes.push_back(c);
}

// The order of the appends is the order the caller receives. For list 2 with fluid, rotating 0,
// gas_second 1, gas_first 0, turbulence -1 and solids_present 0 the codes are 0, 17, 18, 1, 2, 4,
// 20, 44, 45, 46.
void append_builtin(int list, const SAnalysisSettings& q, SGoalList* out) {
  const bool fluid = q.solids_only == 0;
  if (fluid) {
    append(out, {0, 17, 18, 1, 2});
    if (list == 2) append(out, {4});
    else append(out, {3});
    if (list == 1) append(out, {16});
    append(out, {20, 44, 45, 46});
    if (q.rotating != 0) append(out, {48, 49, 50, 51});
    // Code 28 is left out only when gas_second is set and gas_first is not.
    if (q.gas_second == 0 || q.gas_first != 0) append(out, {28});
    if (q.turbulence != -1) append(out, {52, 53, 54, 55, 56, 57});
  }
  if (list != 2) {
    append(out, {5, 58, 59, 60, 6, 61, 62, 63});
    if (q.diagnostics != 0 && fluid) append(out, {47});
    if (fluid) append(out, {7, 37, 38, 39, 40, 8, 9, 10, 19, 41, 42, 43, 21, 22, 23});
    if (q.radiation != 0) append(out, {33, 34, 35, 36});
  }
  if (q.solids_present != 0) append(out, {11});
  // Runs over the whole of codes, so the list must come in empty and append_items must run
  // afterwards; otherwise the three columns would lose step.
  for (int32_t c : out->codes) {
    out->items.push_back(0);
    out->names.push_back(resource_text(goal_type_string(c)));
  }
}

// The ok flag keeps an item that cannot be read apart from one whose name is empty.
std::wstring item_name(IQVCollection* items, int32_t number, bool* ok) {
  IUnknown* item = nullptr;
  *ok = false;
  if (FAILED(items->GetItem(number, &item)) || item == nullptr) return std::wstring();
  auto held = qv::ComPtr<IUnknown>::attach(item);
  auto named = held.as<IQVNamedItem>();
  BSTR name = nullptr;
  if (!named || FAILED(named->GetName(&name))) return std::wstring();
  std::wstring text = qv::bstr_to_wstring(name);
  SysFreeString(name);
  *ok = true;
  return text;
}

// Goes pass by pass, not item by item: two readable items give list 1 the codes 12, 12, 14, 14,
// 13, 13, 15, 15, and the other lists only the first four.
void append_items(int list, IQVResultsQueries* project, SGoalList* out) {
  IQVCollection* items = nullptr;
  if (FAILED(project->GetItemCollection(&items)) || items == nullptr) return;
  auto held = qv::ComPtr<IQVCollection>::attach(items);
  int32_t count = 0;
  if (FAILED(items->GetCount(&count))) return;
  for (const auto& pass : kItemPasses) {
    if (pass.surface_only && list != 1) continue;
    for (int32_t n = 1; n <= count; ++n) {
      bool ok = false;
      const std::wstring name = item_name(items, n, &ok);
      if (!ok) continue;
      out->codes.push_back(pass.code);
      // The collection counts from 1, the result from 0. Skipped items leave a gap: if the second
      // of three has no name, the numbers are 0 and 2. Built-in goals also carry 0, so only the
      // code tells them from the first item.
      out->items.push_back(n - 1);
      out->names.push_back(resource_text(pass.text) + name);
    }
  }
}

template <class T>
HRESULT put_vector(VARTYPE vt, const std::vector<T>& values, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    if constexpr (std::is_same_v<T, std::wstring>) {
      // SafeArrayPutElement stores its own copy of a BSTR, so the local one is freed each time.
      BSTR text = qv::bstr_from_wstring(values[static_cast<size_t>(i)]);
      SafeArrayPutElement(array, &i, text);
      SysFreeString(text);
    } else {
      SafeArrayPutElement(array, &i, &values[static_cast<size_t>(i)]);
    }
  }
  // Clearing releases what the VARIANT held, so callers must pass initialised ones. It happens
  // only once the array is filled, so a failed allocation leaves the old value in place.
  VariantClear(out);
  out->vt = VT_ARRAY | vt;
  out->parray = array;
  return S_OK;
}

}  // namespace

// 0 can mean "no name" because no row uses it as a string number; code 24, for example, has no
// row. Different kinds may share a string, as 6 and 32 do.
int32_t goal_type_string(int32_t code) {
  for (const auto& row : kGoalNames)
    if (row[0] == code) return row[1];
  return 0;
}

bool build_goal_list(int list, SGoalList* out) {
  IQVResultsQueries* project = nullptr;
  if (FieldProject == nullptr ||
      FAILED(FieldProject->QueryInterface(IID_IQVResultsQueries, reinterpret_cast<void**>(&project))))
    return false;
  auto held = qv::ComPtr<IQVResultsQueries>::attach(project);
  SAnalysisSettings q;
  if (!ask_settings(&q)) return false;
  append_builtin(list, q, out);
  // Item goals are offered only when the analysis includes fluid.
  if (q.solids_only == 0) append_items(list, project, out);
  return true;
}

HRESULT CGoalsManager::List(int list, VARIANT* codes, VARIANT* items, VARIANT* names) {
  if (codes == nullptr || items == nullptr || names == nullptr) return E_POINTER;
  SGoalList built;
  // S_FALSE passes SUCCEEDED, yet the three outputs are untouched, as they are for an empty list,
  // which answers S_OK.
  if (!build_goal_list(list, &built)) return S_FALSE;
  if (built.codes.empty()) return S_OK;
  HRESULT hr = put_vector(VT_I4, built.codes, codes);
  if (SUCCEEDED(hr)) hr = put_vector(VT_I4, built.items, items);
  if (SUCCEEDED(hr)) hr = put_vector(VT_BSTR, built.names, names);
  return hr;
}

HRESULT CGoalsManager::GetGlobalGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) {
  return List(0, codes, items, names);
}
HRESULT CGoalsManager::GetSurfaceGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) {
  return List(1, codes, items, names);
}
HRESULT CGoalsManager::GetVolumeGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) {
  return List(2, codes, items, names);
}

HRESULT CGoalsManager::GetGoalTypeName(LONG code, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  // A code without a name is no error: the call still returns S_OK.
  const int32_t string = goal_type_string(code);
  *name = qv::bstr_from_wstring(string != 0 ? resource_text(string) : std::wstring());
  return S_OK;
}

bool create_goals_manager() {
  if (GoalsManager == nullptr) GoalsManager = new (std::nothrow) CGoalsManager;
  return GoalsManager != nullptr;
}

void release_goals_manager() {
  // Gives up the module's own reference only; a client that still holds one keeps the object
  // alive.
  if (GoalsManager != nullptr) GoalsManager->Release();
  GoalsManager = nullptr;
}

QV_EXPORT int32_t IGetGoalsManager(IUnknown** manager) {
  if (manager == nullptr) return 0;
  *manager = nullptr;
  if (GoalsManager == nullptr) return 0;
  // QueryInterface adds the reference that the caller must release; the outcome is read from the
  // pointer, which was nulled beforehand.
  GoalsManager->QueryInterface(IID_IGoalsManager, reinterpret_cast<void**>(manager));
  return *manager != nullptr ? 1 : 0;
}
