// A test-only particle-study feature: injections of particle starts with
// constant material properties, wall conditions and face groups, and the
// run's settings, all plain fields that a test sets before binding it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "hostapi/IParticleStudyFeature.h"
#include "hostapi/IQVDependency.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/wtext.h"

namespace pstest {

// A property number and its constant, or a formula (in the project's units
// of `unit_kind`) when `formula` is given; NaN-free by the test's choice.
struct SProperty {
  // Looked up by hand_out(); if a list holds the same number twice, the first entry wins.
  int32_t number;
  double value;
  // Decides the kind: when empty, the property reports DEP_CONSTANT and a null formula text;
  // otherwise it reports DEP_FORMULA, and GetConstant() still answers `value`.
  std::u16string formula = u"";
  int32_t unit_kind = 0;
};

// A constant or formula property.
class FakeProperty final : public qv::ComObject<IQVDependency> {
 public:
  explicit FakeProperty(const SProperty& p) : p_(p) {}
  HRESULT GetUnitKind(int32_t* kind) override { return *kind = p_.unit_kind, S_OK; }
  // No table is ever offered, which agrees with GetKind() reporting just constants and formulas.
  HRESULT GetTable(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetFormula(BSTR* text) override {
    // The assignment binds tighter than the comma, so the out value is stored first and S_OK is
    // what gets returned; the other one-line getters work the same way. The caller owns the
    // allocated string.
    return *text = p_.formula.empty() ? nullptr : SysAllocString(p_.formula.c_str()), S_OK;
  }
  HRESULT GetReferenceText(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetConstant(double* value) override { return *value = p_.value, S_OK; }
  HRESULT GetKind(int32_t* kind) override { return *kind = p_.formula.empty() ? DEP_CONSTANT : DEP_FORMULA, S_OK; }
  HRESULT GetIdentifier(int32_t* identifier) override { return *identifier = 0, S_OK; }
  HRESULT GetName(BSTR* name) override { return *name = nullptr, S_OK; }

 private:
  // A copy, so the property stays valid after the list it came from is changed or destroyed.
  SProperty p_;
};

// Linear search that hands out a new object, whose single reference passes to the caller.
// FakeProperty copies the entry, so `list` may be a temporary.
inline HRESULT hand_out(const std::vector<SProperty>& list, int32_t number, IUnknown** out) {
  *out = nullptr;
  for (const SProperty& p : list)
    if (p.number == number) {
      *out = static_cast<IQVDependency*>(new FakeProperty(p));
      return S_OK;
    }
  // S_FALSE passes a SUCCEEDED() check, so a caller must look at the null pointer, or compare with
  // S_OK, to notice a missing property.
  return S_FALSE;
}

// One particle start. The defaults give a usable particle, so a test usually needs to set just the
// position.
struct SStart {
  std::array<double, 3> position{};
  double diameter = 1e-4;
  double temperature = 300.0;
  double mass_flow = 1e-3;
};

class FakeStart final : public qv::ComObject<IParticleStart> {
 public:
  explicit FakeStart(const SStart& s) : s_(s) {}
  HRESULT GetPosition(double p[3]) override {
    for (int a = 0; a < 3; ++a) p[a] = s_.position[size_t(a)];
    return S_OK;
  }
  // Together with GetVelocityGiven() this means a start explicitly at rest, not one whose velocity
  // is left open.
  HRESULT GetVelocity(double v[3]) override { return v[0] = v[1] = v[2] = 0.0, S_OK; }
  HRESULT GetTemperature(double* t) override { return *t = s_.temperature, S_OK; }
  HRESULT GetDiameter(double* d) override { return *d = s_.diameter, S_OK; }
  HRESULT GetTemperatureOffset(double* t) override { return *t = 0.0, S_OK; }
  HRESULT GetRelativeSpeed(double* s) override { return *s = 0.0, S_OK; }
  // -1 is COM's VARIANT_TRUE, while the flags of FakeFeature answer 1 for true; readers have to
  // test for nonzero.
  HRESULT GetVelocityGiven(int16_t* g) override { return *g = -1, S_OK; }
  HRESULT GetTemperatureGiven(int16_t* g) override { return *g = -1, S_OK; }
  HRESULT GetMassFlow(double* m) override { return *m = s_.mass_flow, S_OK; }

 private:
  SStart s_;
};

struct SFakeInjection {
  std::u16string id;
  std::u16string name;
  std::vector<SStart> starts;
  // Density and specific heat are present by default. Assigning a new list replaces both, and a
  // number left out then makes GetProperty() answer S_FALSE with a null object.
  std::vector<SProperty> properties = {{PS_PROP_PARTICLE_DENSITY, 1000.0}, {PS_PROP_PARTICLE_SPECIFIC_HEAT, 1000.0}};
};

class FakeInjection final : public qv::ComObject<IParticleInjection> {
 public:
  explicit FakeInjection(const SFakeInjection& i) : i_(i) {}
  HRESULT GetName(BSTR* name) override { return *name = SysAllocString(i_.name.c_str()), S_OK; }
  HRESULT GetId(BSTR* id) override { return *id = SysAllocString(i_.id.c_str()), S_OK; }
  HRESULT GetParticleCount(int32_t* count) override { return *count = int32_t(i_.starts.size()), S_OK; }
  HRESULT GetParticle(int32_t index, IUnknown** particle) override {
    *particle = nullptr;
    // Indexes count from 1: with three starts, index 3 reads starts[2], while 0 and 4 fail and
    // leave the out pointer null.
    if (index < 1 || size_t(index) > i_.starts.size()) return E_INVALIDARG;
    *particle = static_cast<IParticleStart*>(new FakeStart(i_.starts[size_t(index - 1)]));
    return S_OK;
  }
  HRESULT GetProperty(int32_t number, IUnknown** property) override { return hand_out(i_.properties, number, property); }

 private:
  // A snapshot taken when the object is made; later edits to the feature's injections do not reach
  // it.
  SFakeInjection i_;
};

// Borrows the feature's vector instead of copying it, so the feature must outlive the list. Count
// and items follow later changes to the vector, whereas injections already handed out keep their
// copy.
class FakeInjectionList final : public qv::ComObject<IParticleInjectionList> {
 public:
  explicit FakeInjectionList(const std::vector<SFakeInjection>* list) : list_(list) {}
  HRESULT GetItem(const VARIANT& index, IUnknown** injection) override {
    *injection = nullptr;
    // Accepts a VT_I4 index alone, counted from 1; another integer type such as VT_I2 is refused
    // even if its value is in range.
    if (index.vt != VT_I4 || index.lVal < 1 || size_t(index.lVal) > list_->size()) return E_INVALIDARG;
    *injection = static_cast<IParticleInjection*>(new FakeInjection((*list_)[size_t(index.lVal - 1)]));
    return S_OK;
  }
  HRESULT GetCount(int32_t* count) override { return *count = int32_t(list_->size()), S_OK; }

 private:
  const std::vector<SFakeInjection>* list_;
};

struct SCondition {
  std::u16string name;
  int32_t kind = 1;
};

class FakeCondition final : public qv::ComObject<IParticleWallCondition> {
 public:
  explicit FakeCondition(SCondition c) : c_(std::move(c)) {}
  HRESULT GetName(BSTR* name) override { return *name = SysAllocString(c_.name.c_str()), S_OK; }
  HRESULT GetKind(int32_t* kind) override { return *kind = c_.kind, S_OK; }
  // Every condition answers the same three constants whatever its kind. The braced list lives just
  // for this call, which is enough because hand_out() copies the match.
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    return hand_out({{PS_PROP_WALL_NORMAL_RESTITUTION, 0.5}, {PS_PROP_WALL_TANGENTIAL_RESTITUTION, 1.0},
                     {PS_PROP_WALL_DENSITY, 7800.0}},
                    number, property);
  }

 private:
  SCondition c_;
};

struct SGroup {
  std::wstring key;
  std::vector<int32_t> conditions;
};

class FakeGroup final : public qv::ComObject<IParticleFaceGroup> {
 public:
  explicit FakeGroup(SGroup g) : g_(std::move(g)) {}
  HRESULT GetKey(BSTR* key) override { return *key = qv::bstr_from_wstring(g_.key), S_OK; }
  HRESULT GetConditionIndexes(std::vector<int32_t>* indexes) override { return *indexes = g_.conditions, S_OK; }

 private:
  SGroup g_;
};

// A VT_ARRAY | VT_UNKNOWN variant of new objects.
template <class Make>
void object_array(VARIANT* out, size_t count, Make make) {
  // Leaves the variant VT_EMPTY until the array is filled and attached below. A count of 0 still
  // ends as an array, with no elements.
  VariantInit(out);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, ULONG(count));
  for (size_t i = 0; i < count; ++i) {
    IUnknown* object = make(i);
    const LONG at = LONG(i);
    SafeArrayPutElement(array, &at, object);
    // SafeArrayPutElement takes its own reference to an interface pointer, so the creation
    // reference is dropped here and the array is left as the sole owner. `make` must therefore
    // return a new, non-null object.
    object->Release();
  }
  out->vt = VT_ARRAY | VT_UNKNOWN;
  out->parray = array;
}

// The getters read the fields at call time, so a change made after binding shows up in the next
// call.
class FakeFeature final : public qv::ComObject<IParticleStudyFeature> {
 public:
  std::u16string name = u"Sand";
  std::vector<SFakeInjection> injections;
  std::vector<SCondition> conditions = {{u"walls", 1}};
  std::vector<SGroup> groups;
  size_t extra_conditions = 0;  // further plain conditions, for the limit
  // When false, GetWallConditionLists() fails with E_FAIL before it touches either variant.
  bool has_lists = true;
  // Low and high bound for each axis in turn; the default is the unit cube.
  double region[6] = {0, 1, 0, 1, 0, 1};
  double max_length = 10.0, max_time = 0.05;
  int32_t max_steps = 2000;
  std::vector<std::u16string> values;  // GUID texts of the selected particle values
  std::vector<std::wstring> fields;    // keys of the selected flow fields
  bool accumulation = false, erosion = false;
  // Also serves as the switch: an empty path means that no trajectory file is wanted.
  std::wstring trajectory_file;
  // Empty by default, so each number asked of the feature itself gives S_FALSE until a test adds
  // entries.
  std::vector<SProperty> properties;

  HRESULT GetName(BSTR* out) override { return *out = SysAllocString(name.c_str()), S_OK; }
  HRESULT GetGeometryWalls(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetInjections(IUnknown** list) override {
    *list = static_cast<IParticleInjectionList*>(new FakeInjectionList(&injections));
    return S_OK;
  }
  HRESULT GetRegion(double box[6]) override {
    for (int i = 0; i < 6; ++i) box[i] = region[i];
    return S_OK;
  }
  HRESULT GetWallConditionLists(VARIANT* c, VARIANT* g) override {
    if (!has_lists) return E_FAIL;
    // The named conditions come first, then the fillers: one condition with extra_conditions = 3
    // gives "walls" followed by three called "more". Capturing by reference is fine because
    // object_array() calls the lambda before it returns.
    object_array(c, conditions.size() + extra_conditions, [&](size_t i) -> IUnknown* {
      return static_cast<IParticleWallCondition*>(
          new FakeCondition(i < conditions.size() ? conditions[i] : SCondition{u"more", 1}));
    });
    object_array(g, groups.size(),
                 [&](size_t i) -> IUnknown* { return static_cast<IParticleFaceGroup*>(new FakeGroup(groups[i])); });
    return S_OK;
  }
  HRESULT GetMaxLength(double* m) override { return *m = max_length, S_OK; }
  HRESULT GetMaxTime(double* s) override { return *s = max_time, S_OK; }
  HRESULT GetMaxSteps(int32_t* s) override { return *s = max_steps, S_OK; }
  HRESULT GetGravityOn(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetGravity(double g[3]) override { return g[0] = g[1] = g[2] = 0.0, S_OK; }
  HRESULT IsFieldSelected(BSTR key, int16_t* selected) override {
    *selected = 0;
    // OR-ing keeps an earlier match when later keys differ. The comparison is exact, so letter
    // case and braces in the key matter.
    for (const std::wstring& f : fields) *selected |= qv::bstr_to_wstring(key) == f ? 1 : 0;
    return S_OK;
  }
  HRESULT IsParticleValueSelected(BSTR key, int16_t* selected) override {
    *selected = 0;
    // Here the key is compared as UTF-16 without conversion, which is why `values` holds u16string
    // and `fields` wstring. The key must not be null, since a string is built from it.
    for (const std::u16string& v : values) *selected |= std::u16string(key) == v ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTrajectoryFileWanted(int16_t* wanted) override { return *wanted = trajectory_file.empty() ? 0 : 1, S_OK; }
  HRESULT GetTrajectoryFilePath(BSTR* path) override { return *path = qv::bstr_from_wstring(trajectory_file), S_OK; }
  HRESULT GetAccumulationWanted(int16_t* wanted) override { return *wanted = accumulation ? 1 : 0, S_OK; }
  HRESULT GetErosionWanted(int16_t* wanted) override { return *wanted = erosion ? 1 : 0, S_OK; }
  HRESULT GetProperty(int32_t number, IUnknown** property) override { return hand_out(properties, number, property); }
};

}  // namespace pstest
