// The goals of the loaded results (see postgoals.h).
#include "viewer/load/postgoals.h"

#include <new>
#include <string>

#include "platform/com/safearray.h"
#include "platform/export.h"

// Copies the global goals record once and serves it to automation clients through a collection
// object and per-goal item objects. The export makes the snapshot, wraps it in a collection, and
// the collection makes a new item for each lookup by number, name or identifier. Collection and
// items share the snapshot by shared_ptr, so an item stays usable after its collection is
// released. The getters only read that snapshot and write through the caller's pointers by way of
// a few small helpers, which reject null pointers with E_POINTER.
#define PG_ENTRY(name) {u## #name, qv::DispatchMethod<&IPostGoals::name>::invoke}
// The bound must equal the one declared in postgoals.h. With fewer entries than the bound the rest
// would be zero-filled without a compile error, so a new method means changing both numbers.
const qv::DispatchEntry PostGoalsDispatch[10] = {
    PG_ENTRY(GetCount),   PG_ENTRY(GetKindOneCount),  PG_ENTRY(GetIterationCount), PG_ENTRY(Item),
    PG_ENTRY(ItemByName), PG_ENTRY(ItemByIdentifier), PG_ENTRY(GetIterations),     PG_ENTRY(GetCPUTimes),
    PG_ENTRY(GetPhysTimes), PG_ENTRY(GetVolumes),
};
#undef PG_ENTRY

// The macro argument gives both the UTF-16 name and the member pointer, so the text a client looks
// up cannot drift from the method it reaches.
#define G_ENTRY(name) {u## #name, qv::DispatchMethod<&IPostGoal::name>::invoke}
const qv::DispatchEntry PostGoalDispatch[23] = {
    G_ENTRY(GetGoalWord0),   G_ENTRY(GetGoalWord1),    G_ENTRY(GetGoalCategory), G_ENTRY(IsWord3Zero),
    G_ENTRY(IsWord3One),     G_ENTRY(IsWord9Full),     G_ENTRY(GetWord9Tenth),   G_ENTRY(IsWord10One),
    G_ENTRY(GetName),        G_ENTRY(GetIdentifier),   G_ENTRY(GetFlaggedValue), G_ENTRY(GetExtraValue),
    G_ENTRY(GetGoalWord8),   G_ENTRY(GetLastValue),    G_ENTRY(GetValues),       G_ENTRY(GetLastAverage),
    G_ENTRY(GetAverages),    G_ENTRY(GetLastMinimum),  G_ENTRY(GetMinima),       G_ENTRY(GetLastMaximum),
    G_ENTRY(GetMaxima),      G_ENTRY(GetGoalWord5),    G_ENTRY(GetGoalWord4),
};
#undef G_ENTRY

namespace {

// The order is the storage order of each goal's four series in the snapshot; changing it means
// changing the loop in snapshot_goals too.
enum ESeries { kValues, kAverages, kMinima, kMaxima };

// A null source or a count of zero or less gives an empty vector, which later reads as a
// zero-length array or a last value of 0.
template <class T>
std::vector<T> copy_of(const T* values, int32_t n) {
  return values != nullptr && n > 0 ? std::vector<T>(values, values + n) : std::vector<T>();
}

// The N doubles as a zero-based VT_R8 SAFEARRAY in *out.
template <class T>
HRESULT put_array(const std::vector<T>& values, VARIANT* out, VARIANT_BOOL* done) {
  // The flag is cleared before anything can fail, so it ends as 1 only when *out holds an array.
  if (out == nullptr || done == nullptr) return E_POINTER;
  *done = 0;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  double* data = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
  // Each element is widened to double, so the int32_t iteration and CPU time series also arrive as
  // VT_R8.
  for (size_t i = 0; i < values.size(); ++i) data[i] = static_cast<double>(values[i]);
  SafeArrayUnaccessData(array);
  // VariantInit overwrites the variant without freeing earlier contents, so *out is treated as a
  // pure output. The array then belongs to the caller, who frees it with VariantClear.
  VariantInit(out);
  out->vt = VT_ARRAY | VT_R8;
  out->parray = array;
  *done = 1;
  return S_OK;
}

HRESULT put_long(LONG value, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT put_bool(bool value, VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value ? 1 : 0;
  return S_OK;
}

// The scan stops at the first zero or at the limit, so a field filled to its last character needs
// no terminator.
HRESULT put_text(const char16_t* text, size_t limit, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  *out = SysAllocStringLen(text, static_cast<UINT>(n));
  return S_OK;
}

// An exact, case-sensitive comparison of code units.
bool same_text(const char16_t* field, size_t limit, BSTR text) {
  const UINT n = SysStringLen(text);
  // Keeps every index, including the final field[n], inside the fixed-size field.
  if (n >= limit) return false;
  for (UINT i = 0; i < n; ++i)
    if (field[i] != text[i]) return false;
  // The field must end where the text ends; otherwise "Goal" would match a field holding "Goal 1".
  return field[n] == 0;
}

}  // namespace

std::shared_ptr<const SGoalsSnapshot> snapshot_goals(const GOALS_DATA& d) {
  try {
    auto s = std::make_shared<SGoalsSnapshot>();
    // A null goals pointer counts as zero goals, whatever n_goals says.
    const int32_t n = d.n_iterations, g = d.goals != nullptr ? d.n_goals : 0;
    s->data = d;
    s->goals.assign(d.goals, d.goals + g);
    for (GOAL_RECORD& r : s->goals) {
      // Appends four vectors for every goal, even when a source pointer is null, because series()
      // finds them by position alone.
      for (const double* a : {r.goal_Values, r.goal_AvValues, r.goal_MinValues, r.goal_MaxValues})
        s->series.push_back(copy_of(a, n));
      // The record was copied with the loader's pointers in it; once the arrays are copied they
      // are cleared, so that nothing in the snapshot refers to memory it does not own.
      r.goal_Values = r.goal_AvValues = r.goal_MinValues = r.goal_MaxValues = nullptr;
    }
    s->cpu_times = copy_of(d.Goals_CPUTimes, n);
    s->iterations = copy_of(d.Goals_Iterations, n);
    s->phys_times = copy_of(d.Goals_PhysTimes, n);
    s->volumes = copy_of(d.Goals_Volumes, n);
    s->data.goals = nullptr;
    s->data.Goals_CPUTimes = s->data.Goals_Iterations = nullptr;
    s->data.Goals_PhysTimes = s->data.Goals_Volumes = nullptr;
    return s;
  } catch (...) {
    // Any exception, such as a failed allocation, becomes null, which IGetPostGoals reports as 0.
    return nullptr;
  }
}

/* ============================ the collection ============================ */

HRESULT CPostGoals::GetCount(LONG* count) { return put_long(m_goals->data.n_goals, count); }
HRESULT CPostGoals::GetKindOneCount(LONG* count) { return put_long(m_goals->data.n_service_goals, count); }
HRESULT CPostGoals::GetIterationCount(LONG* count) { return put_long(m_goals->data.n_iterations, count); }

HRESULT CPostGoals::Item(LONG number, IPostGoal** goal) {
  if (goal == nullptr) return E_POINTER;
  *goal = nullptr;
  // Numbers start at 1: with three goals, 1 to 3 are accepted and become indexes 0 to 2, while 0
  // and 4 give S_FALSE and a null goal.
  if (number < 1 || number > static_cast<LONG>(m_goals->goals.size())) return S_FALSE;
  *goal = new CPostGoal(m_goals, number - 1);
  return S_OK;
}

// Searches in stored order, so the first of several equal names wins. No match is S_FALSE with
// *goal null, not an error code.
HRESULT CPostGoals::Find(BSTR text, bool by_name, IPostGoal** goal) {
  if (goal == nullptr || text == nullptr) return E_POINTER;
  *goal = nullptr;
  for (size_t i = 0; i < m_goals->goals.size(); ++i) {
    const GOAL_RECORD& r = m_goals->goals[i];
    const bool match = by_name ? same_text(r.name, GOAL_NAME_CHARS, text)
                               : same_text(r.identifier, GOAL_IDENTIFIER_CHARS, text);
    if (match) {
      *goal = new CPostGoal(m_goals, static_cast<int32_t>(i));
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CPostGoals::ItemByName(BSTR name, IPostGoal** goal) { return Find(name, true, goal); }
HRESULT CPostGoals::ItemByIdentifier(BSTR identifier, IPostGoal** goal) { return Find(identifier, false, goal); }
HRESULT CPostGoals::GetIterations(VARIANT* values, VARIANT_BOOL* done) {
  return put_array(m_goals->iterations, values, done);
}
HRESULT CPostGoals::GetCPUTimes(VARIANT* values, VARIANT_BOOL* done) {
  return put_array(m_goals->cpu_times, values, done);
}
HRESULT CPostGoals::GetPhysTimes(VARIANT* values, VARIANT_BOOL* done) {
  return put_array(m_goals->phys_times, values, done);
}
HRESULT CPostGoals::GetVolumes(VARIANT* values, VARIANT_BOOL* done) { return put_array(m_goals->volumes, values, done); }

/* ============================ one goal ============================ */

CPostGoal::CPostGoal(std::shared_ptr<const SGoalsSnapshot> goals, int32_t number)
    : m_goals(std::move(goals)), m_number(number) {}

const std::vector<double>& CPostGoal::series(int which) const {
  // For example, the minima (2) of the goal at index 3 are at 3 * 4 + 2 = 14.
  return m_goals->series[static_cast<size_t>(m_number) * 4 + static_cast<size_t>(which)];
}

// An empty series gives 0.0 with S_OK, so the result alone does not tell a missing series from a
// real zero.
HRESULT CPostGoal::Last(int which, double* value) const {
  if (value == nullptr) return E_POINTER;
  const std::vector<double>& s = series(which);
  *value = s.empty() ? 0.0 : s.back();
  return S_OK;
}

HRESULT CPostGoal::GetGoalWord0(LONG* value) { return put_long(goal().type, value); }
HRESULT CPostGoal::GetGoalWord1(LONG* value) { return put_long(goal().value_kind, value); }
HRESULT CPostGoal::GetGoalWord4(LONG* value) { return put_long(goal().subscript, value); }
HRESULT CPostGoal::GetGoalWord5(LONG* value) { return put_long(goal().project_flag, value); }
HRESULT CPostGoal::GetGoalWord8(LONG* value) { return put_long(goal().unit_kind, value); }

// Global, surface, volume and equation goals as the item kinds 2, 3, 4 and 13.
HRESULT CPostGoal::GetGoalCategory(LONG* category) {
  if (category == nullptr) return E_POINTER;
  constexpr LONG kinds[4] = {2, 3, 4, 13};
  const int32_t c = goal().goal_class;
  // A class outside 0 to 3 leaves *category unwritten, so the caller must check for S_FALSE before
  // using it.
  if (c < 0 || c > 3) return S_FALSE;
  *category = kinds[c];
  return S_OK;
}

// This and IsWord3One are not complements: a service value other than 0 or 1 makes both false.
HRESULT CPostGoal::IsWord3Zero(VARIANT_BOOL* value) { return put_bool(goal().service == 0, value); }
HRESULT CPostGoal::IsWord3One(VARIANT_BOOL* value) { return put_bool(goal().service == 1, value); }
HRESULT CPostGoal::IsWord9Full(VARIANT_BOOL* value) { return put_bool(goal().progress == 10000, value); }
HRESULT CPostGoal::IsWord10One(VARIANT_BOOL* value) { return put_bool(goal().use_for_convergence == 1, value); }

HRESULT CPostGoal::GetWord9Tenth(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = goal().progress * 0.1;
  return S_OK;
}

HRESULT CPostGoal::GetName(BSTR* name) { return put_text(goal().name, GOAL_NAME_CHARS, name); }
HRESULT CPostGoal::GetIdentifier(BSTR* identifier) {
  return put_text(goal().identifier, GOAL_IDENTIFIER_CHARS, identifier);
}

HRESULT CPostGoal::GetFlaggedValue(VARIANT_BOOL* flag, double* value) {
  // Both pointers are checked before either is written, so a failed call changes neither output.
  if (flag == nullptr || value == nullptr) return E_POINTER;
  *flag = goal().user_criterion != 0 ? 1 : 0;
  *value = goal().criterion;
  return S_OK;
}

HRESULT CPostGoal::GetExtraValue(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = goal().delta;
  return S_OK;
}

// Reads the value stored in the goal's record, not the end of the values series, unlike the last
// average, minimum and maximum, which go through Last.
HRESULT CPostGoal::GetLastValue(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = goal().value;
  return S_OK;
}

HRESULT CPostGoal::GetValues(VARIANT* values, VARIANT_BOOL* done) { return put_array(series(kValues), values, done); }
HRESULT CPostGoal::GetAverages(VARIANT* values, VARIANT_BOOL* done) {
  return put_array(series(kAverages), values, done);
}
HRESULT CPostGoal::GetMinima(VARIANT* values, VARIANT_BOOL* done) { return put_array(series(kMinima), values, done); }
HRESULT CPostGoal::GetMaxima(VARIANT* values, VARIANT_BOOL* done) { return put_array(series(kMaxima), values, done); }
HRESULT CPostGoal::GetLastAverage(double* value) { return Last(kAverages, value); }
HRESULT CPostGoal::GetLastMinimum(double* value) { return Last(kMinima, value); }
HRESULT CPostGoal::GetLastMaximum(double* value) { return Last(kMaxima, value); }

/* ============================ export ============================ */

// A collection only when some goal is not a service goal and rows exist;
// otherwise 1 with a null pointer.
QV_EXPORT int32_t IGetPostGoals(IUnknown** goals) {
  if (goals == nullptr) return 0;
  *goals = nullptr;
  // Keeps C++ exceptions from crossing the exported function's boundary.
  try {
    // Having nothing to show counts as success: 5 goals of which 5 are service goals return 1 with
    // a null pointer, while 0 means a failure.
    if (GoalsData.n_goals <= GoalsData.n_service_goals || GoalsData.n_iterations <= 0) return 1;
    std::shared_ptr<const SGoalsSnapshot> snapshot = snapshot_goals(GoalsData);
    if (snapshot == nullptr) return 0;
    auto* collection = new CPostGoals(std::move(snapshot));
    collection->QueryInterface(IID_IPostGoals, reinterpret_cast<void**>(goals));
    // QueryInterface has given the caller a reference of its own, so the one held since
    // construction is dropped here. If the query failed, this release destroys the collection.
    collection->Release();
    return *goals != nullptr ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
