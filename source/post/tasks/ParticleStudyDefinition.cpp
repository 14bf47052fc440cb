// The results library's view of a particle study (see
// ParticleStudyDefinition.h). Every object reads the post's objects when it
// is asked, so a study changed between two runs is read afresh; the
// objects hold a reference of what they read.
#include "post/tasks/ParticleStudyDefinition.h"

#include <cstring>
#include <utility>

#include "common/results/particle_face_group.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IParticleStudyFeature.h"
#include "hostapi/IQVDependency.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/out_params.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/geometry/PlotReferences.h"
#include "post/plots/CRefItem.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particleclasses.h"

namespace {

// The kinds of a property as the engine reads it: a constant, and a table
// of the argument the engine evaluates it at.
constexpr int32_t kConstantKind = 0;
// A series whose mode is this number is handed on as a table, and GetKind reports the same number
// for it. A series of another mode is passed on by its constant, as kind 0.
constexpr int32_t kTableMode = 11;

using qv::Give;
using qv::GiveText;
using qv::GiveArray;

// On is 1, not the -1 of VARIANT_TRUE. Each non-zero value counts as on, so a stored -1 or 2 also
// gives 1.
int16_t Bool16(int32_t on) { return on != 0 ? 1 : 0; }

// Makes a zero-based, one-dimensional array of doubles and hands it to the caller, who frees it
// with VariantClear. The variant's earlier content is overwritten, not released, so it must own
// nothing on entry; on failure it is left as it was.
HRESULT PutDoubles(VARIANT* v, const std::vector<double>& items) {
  if (v == nullptr) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  // An empty vector still yields a valid array of no elements; only the copy is left out, since
  // data() may then be null.
  if (!items.empty()) std::memcpy(array->pvData, items.data(), items.size() * sizeof(double));
  V_VT(v) = VT_ARRAY | VT_R8;
  V_ARRAY(v) = array;
  return S_OK;
}

// Index of a 1-based 32-bit integer variant into n items; -1 when it is not one.
int64_t Position(const VARIANT& index, size_t n) {
  // Only VT_I4 is accepted: a short, a string or a by-reference index is not converted. With n =
  // 3, the index 3 gives 2, while 0 and 4 give -1.
  if (V_VT(&index) != VT_I4) return -1;
  const int64_t i = V_I4(&index);
  return i >= 1 && i <= static_cast<int64_t>(n) ? i - 1 : -1;
}

// A series' value as a property: its constant, or its table (the
// constant then its first value).
class CSeriesProperty final : public qv::ComObject<IQVDependency> {
 public:
  // Copies the values out of the series, so the property stays as it was when asked for, even if
  // the series is edited or freed later. A table without values falls back to the series'
  // constant.
  explicit CSeriesProperty(const CXYData& series)
      : m_table(series.mode == kTableMode),
        m_constant(m_table && !series.yValues.empty() ? series.yValues.front() : series.constant),
        m_arguments(m_table ? series.xValues : std::vector<double>()),
        m_values(m_table ? series.yValues : std::vector<double>()) {}
  HRESULT GetUnitKind(int32_t* kind) override { return Give(kind, int32_t{0}); }
  HRESULT GetTable(VARIANT* arguments, VARIANT* values) override {
    const HRESULT first = PutDoubles(arguments, m_arguments);
    return FAILED(first) ? first : PutDoubles(values, m_values);
  }
  HRESULT GetFormula(BSTR* text) override { return GiveText(text, std::wstring()); }
  HRESULT GetReferenceText(BSTR* text) override { return GiveText(text, std::wstring()); }
  HRESULT GetConstant(double* value) override { return Give(value, m_constant); }
  HRESULT GetKind(int32_t* kind) override { return Give(kind, m_table ? kTableMode : kConstantKind); }
  HRESULT GetIdentifier(int32_t* identifier) override { return Give(identifier, int32_t{-1}); }
  HRESULT GetName(BSTR* name) override { return GiveText(name, std::wstring()); }

 private:
  // Declared first because members are initialised in the order of their declaration and the three
  // below are chosen by it.
  const bool m_table;
  const double m_constant;
  const std::vector<double> m_arguments;
  const std::vector<double> m_values;
};

// The property of `id` in a parameter map; S_FALSE with null without one.
HRESULT GiveSeries(const CXYDataMap& map, int32_t id, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The range is tested before the number is narrowed to the map's 16-bit key; without it 65537
  // would wrap to 1 and find another parameter.
  const CXYData* series = id >= INT16_MIN && id <= INT16_MAX ? map.Lookup(static_cast<int16_t>(id)) : nullptr;
  // S_FALSE passes SUCCEEDED, so a caller has to test the pointer too before using it.
  if (series == nullptr) return S_FALSE;
  *out = CreateSeriesProperty(series);
  return S_OK;
}

// Holds one reference of a post object for as long as the view lives.
template <class T>
class CHeld {
 public:
  // The object must not be null, as it is used at once. The holder adds its own reference, so the
  // caller keeps the one it has.
  explicit CHeld(T* object) : m_object(object) { m_object->AddRef(); }
  // A copy would release the same reference twice.
  CHeld(const CHeld&) = delete;
  CHeld& operator=(const CHeld&) = delete;
  ~CHeld() { m_object->Release(); }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  T* get() const { return m_object; }

 private:
  T* m_object;
};

// Reads the start point at each call rather than copying it. Its reference keeps the point alive
// after the injection has dropped it in ClearStartPoints; the view then goes on giving the point's
// last values.
class CStartView final : public qv::ComObject<IParticleStart> {
 public:
  explicit CStartView(CParticleStartPoint* point) : m_point(point) {}
  HRESULT GetPosition(double position[3]) override { return GiveArray(position, m_point->m_Position, 3); }
  HRESULT GetVelocity(double velocity[3]) override { return GiveArray(velocity, m_point->m_Velocity, 3); }
  HRESULT GetTemperature(double* kelvin) override { return Give(kelvin, m_point->m_dTemperature); }
  HRESULT GetDiameter(double* metres) override { return Give(metres, m_point->m_dDiameter); }
  HRESULT GetTemperatureOffset(double* kelvin) override { return Give(kelvin, m_point->m_dTemperatureValue); }
  HRESULT GetRelativeSpeed(double* speed) override { return Give(speed, m_point->m_dVelocityValue); }
  HRESULT GetVelocityGiven(int16_t* given) override { return Give(given, Bool16(m_point->m_nVelocityMode)); }
  HRESULT GetTemperatureGiven(int16_t* given) override { return Give(given, Bool16(m_point->m_nTemperatureMode)); }
  HRESULT GetMassFlow(double* kg_per_s) override { return Give(kg_per_s, m_point->m_dMassFlowRate); }

 private:
  CHeld<CParticleStartPoint> m_point;
};

class CInjectionView final : public qv::ComObject<IParticleInjection> {
 public:
  explicit CInjectionView(CParticleInjection* injection) : m_injection(injection) {}
  HRESULT GetName(BSTR* name) override { return GiveText(name, m_injection->name); }
  HRESULT GetId(BSTR* id) override { return GiveText(id, m_injection->identifier); }
  HRESULT GetParticleCount(int32_t* count) override { return Give(count, m_injection->GetStartPointCount()); }
  // The engine counts particles from 1 and the injection from 0, so index 1 reads start point 0.
  // The count is asked for again at each call, as the points may have changed since
  // GetParticleCount.
  HRESULT GetParticle(int32_t index, IUnknown** particle) override {
    if (particle == nullptr) return E_POINTER;
    *particle = nullptr;
    if (index < 1 || index > m_injection->GetStartPointCount()) return E_INVALIDARG;
    *particle = static_cast<IParticleStart*>(new CStartView(m_injection->GetStartPoint(index - 1)));
    return S_OK;
  }
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    return GiveSeries(m_injection->m_Parameters, number, property);
  }

 private:
  CHeld<CParticleInjection> m_injection;
};

// Takes the study's injections once, when made: the list keeps its length and order if the study's
// own list changes, though each item still reads its injection live. The references added here are
// given back in the destructor.
class CInjectionListView final : public qv::ComObject<IParticleInjectionList> {
 public:
  explicit CInjectionListView(const CParticleStudy& study) {
    for (CParticleInjection* injection : study.Injections()) {
      injection->AddRef();
      m_injections.push_back(injection);
    }
  }
  ~CInjectionListView() override {
    for (CParticleInjection* injection : m_injections) injection->Release();
  }
  HRESULT GetItem(const VARIANT& index, IUnknown** injection) override {
    if (injection == nullptr) return E_POINTER;
    *injection = nullptr;
    const int64_t i = Position(index, m_injections.size());
    if (i < 0) return E_INVALIDARG;
    *injection = static_cast<IParticleInjection*>(new CInjectionView(m_injections[static_cast<size_t>(i)]));
    return S_OK;
  }
  HRESULT GetCount(int32_t* count) override { return Give(count, static_cast<int32_t>(m_injections.size())); }

 private:
  std::vector<CParticleInjection*> m_injections;
};

// The face list of a condition's face references as the project file
// gives one (by the faces' model ids), in JSON text; empty when none of
// them finds a face of the model. A copied condition's references are
// unbound: they are bound again here, where they are next used.
std::wstring FaceGroupKey(CDoc* doc, const CParticleWallCondition& condition) {
  std::wstring key;
  for (int32_t i = 0; i < condition.references.GetSize(); ++i) {
    CRefItem* item = condition.references[i];
    // References to anything but a face are passed over silently; only faces that cannot be found
    // reach the journal.
    if (item == nullptr || item->refType != qvRefFace) continue;
    if (!item->IsBound() && doc != nullptr) CRefList::ResolveItem(doc, item, true);
    // Starts at -1 so that a face that reports success without setting an id is turned away by the
    // test below as well.
    LONG id = -1;
    const qv::ComPtr<IHostFace> face =
        item->IsBound() ? qv::ComPtr<IUnknown>::share(item->boundEntity).as<IHostFace>() : qv::ComPtr<IHostFace>();
    if (!face || FAILED(face->GetFaceId(&id)) || id < 0) {
      PostJournal("CParticleStudy: a face of the face condition %ls is not in the model; it is left out\n",
                  condition.name.c_str());
      continue;
    }
    // Faces with the ids 12 and 15 give [{"id": 12}, {"id": 15}]: the bracket is opened by the
    // first face found, and later ones start with a comma.
    key += (key.empty() ? L"[" : L", ") + std::wstring(L"{\"id\": ") + std::to_wstring(id) + L"}";
  }
  // The closing bracket is added only after a face, so an empty text keeps meaning no faces, which
  // GetWallConditionLists tests.
  return key.empty() ? key : key + L"]";
}

class CWallConditionView final : public qv::ComObject<IParticleWallCondition> {
 public:
  explicit CWallConditionView(CParticleWallCondition* condition) : m_condition(condition) {}
  HRESULT GetName(BSTR* name) override { return GiveText(name, m_condition->name); }
  HRESULT GetKind(int32_t* kind) override { return Give(kind, m_condition->m_nType); }
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    return GiveSeries(m_condition->m_Parameters, number, property);
  }

 private:
  CHeld<CParticleWallCondition> m_condition;
};

// Whether `key` is one of `texts` without regard to case; a GUID text is
// found with or without its braces.
bool Holds(const std::vector<std::wstring>& texts, BSTR key) {
  // A null key counts as not selected rather than as an error.
  if (key == nullptr) return false;
  std::wstring text = qv::bstr_to_wstring(key);
  // 38 characters are the 36 of a GUID plus two braces. Only the key is stripped; the loop then
  // compares each stored text with the bare and the braced form, so either spelling on either side
  // matches.
  if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') text = text.substr(1, 36);
  for (const std::wstring& t : texts)
    if (qv::wcsicmp_qv(t, text) == 0 || qv::wcsicmp_qv(t, L"{" + text + L"}") == 0) return true;
  return false;
}

// The root of the objects handed to the engine: it holds the study, and injection lists,
// conditions and properties are made anew at each request. A view obtained earlier holds its own
// references or copies and does not depend on this object.
class CStudyDefinition final : public qv::ComObject<IParticleStudyFeature> {
 public:
  explicit CStudyDefinition(CParticleStudy* study) : m_study(study) {}

  HRESULT GetName(BSTR* name) override { return GiveText(name, m_study->name); }
  HRESULT GetGeometryWalls(int16_t* on) override { return Give(on, Bool16(m_study->useSWGeometry)); }
  HRESULT GetInjections(IUnknown** list) override {
    if (list == nullptr) return E_POINTER;
    *list = static_cast<IParticleInjectionList*>(new CInjectionListView(*m_study));
    return S_OK;
  }
  HRESULT GetRegion(double box[6]) override { return GiveArray(box, m_study->box.data(), 6); }
  // The conditions in run order (the current one first), and a face group
  // for each condition whose references have faces of the model.
  HRESULT GetWallConditionLists(VARIANT* conditions, VARIANT* groups) override {
    if (conditions == nullptr || groups == nullptr) return E_POINTER;
    // Both variants must be initialised, as VariantClear reads their type. Clearing them first
    // releases what the caller still had in them.
    VariantClear(conditions);
    VariantClear(groups);
    std::vector<IUnknown*> items, faceGroups;
    for (CParticleWallCondition* condition : RunOrder()) {
      const std::wstring key = FaceGroupKey(m_study->document, *condition);
      // The size before the push is the zero-based place of this condition in the conditions
      // array. If the first condition has no faces and the second has some, there is one group and
      // it carries 1.
      if (!key.empty()) faceGroups.push_back(NewParticleFaceGroup(key, static_cast<int32_t>(items.size())));
      items.push_back(static_cast<IParticleWallCondition*>(new CWallConditionView(condition)));
    }
    const HRESULT hr = PutUnknownArray(conditions, items);
    // The groups have not been handed to an array yet, so their references must be given back
    // here.
    if (FAILED(hr)) {
      for (IUnknown* g : faceGroups) g->Release();
      return hr;
    }
    return PutUnknownArray(groups, faceGroups);
  }
  HRESULT GetMaxLength(double* metres) override { return Give(metres, m_study->r1); }
  HRESULT GetMaxTime(double* seconds) override { return Give(seconds, m_study->r2); }
  HRESULT GetMaxSteps(int32_t* steps) override { return Give(steps, m_study->n1); }
  HRESULT GetGravityOn(int16_t* on) override { return Give(on, Bool16(m_study->gravityOn)); }
  HRESULT GetGravity(double gravity[3]) override { return GiveArray(gravity, m_study->gravity.data(), 3); }
  HRESULT IsFieldSelected(BSTR key, int16_t* selected) override {
    return Give(selected, Bool16(Holds(m_study->arrayA, key)));
  }
  HRESULT IsParticleValueSelected(BSTR key, int16_t* selected) override {
    return Give(selected, Bool16(Holds(m_study->arrayB, key)));
  }
  HRESULT GetTrajectoryFileWanted(int16_t* wanted) override { return Give(wanted, Bool16(m_study->flagF)); }
  HRESULT GetTrajectoryFilePath(BSTR* path) override { return GiveText(path, m_study->resultsFile); }
  HRESULT GetAccumulationWanted(int16_t* wanted) override { return Give(wanted, Bool16(m_study->v1)); }
  HRESULT GetErosionWanted(int16_t* wanted) override { return Give(wanted, Bool16(m_study->v2)); }
  // The erosion series count only while erosion is wanted.
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    if (property == nullptr) return E_POINTER;
    *property = nullptr;
    if (m_study->v2 == 0) return S_FALSE;
    return GiveSeries(m_study->series(), number, property);
  }

 private:
  // The current condition moves to the front and the others keep their order: A, B, C with C
  // current run as C, A, B. If no identifier matches, the study's order stands.
  std::vector<CParticleWallCondition*> RunOrder() const {
    std::vector<CParticleWallCondition*> order;
    for (CParticleWallCondition* condition : m_study->faceConditions()) {
      if (condition->identifier == m_study->currentFaceCondition) order.insert(order.begin(), condition);
      else order.push_back(condition);
    }
    return order;
  }

  CHeld<CParticleStudy> m_study;
};

class CKeyList final : public qv::ComObject<IStringList> {
 public:
  explicit CKeyList(std::vector<std::wstring> keys) : m_keys(std::move(keys)) {}
  HRESULT GetCount(int32_t* count) override { return Give(count, static_cast<int32_t>(m_keys.size())); }
  HRESULT GetItem(const VARIANT& index, BSTR* item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    const int64_t i = Position(index, m_keys.size());
    if (i < 0) return E_INVALIDARG;
    return GiveText(item, m_keys[static_cast<size_t>(i)]);
  }

 private:
  const std::vector<std::wstring> m_keys;
};

}  // namespace

IUnknown* CreateStudyDefinition(CParticleStudy* study) {
  return static_cast<IParticleStudyFeature*>(new CStudyDefinition(study));
}

IUnknown* CreateStudyKeyList(const std::vector<std::wstring>& keys) {
  return static_cast<IStringList*>(new CKeyList(keys));
}

IUnknown* CreateSeriesProperty(const CXYData* series) {
  if (series == nullptr) return nullptr;
  return static_cast<IQVDependency*>(new CSeriesProperty(*series));
}
