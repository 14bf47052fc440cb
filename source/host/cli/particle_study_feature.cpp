// The particle-study feature objects (see particle_study_feature.h).
#include "host/cli/particle_study_feature.h"

#include <cmath>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "common/results/particle_face_group.h"
#include "host/addin/project_dependency.h"
#include "host/addin/project_file.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace tevlor {

namespace {

using nlohmann::json;

// The dependency kinds handed out: a constant, and a table of the argument
// given to the evaluation (not of a coordinate or the run's time), which is
// how the library evaluates a property: at the particle temperature, the
// diameter, the impact angle or the speed.
constexpr int32_t kConstantKind = 0;
constexpr int32_t kTableKind = 11;

// Builds the name of a list entry for messages, counting from 0: "wall_conditions" and 2 give
// "wall_conditions[2]".
std::string Index(const std::string& key, size_t i) { return key + "[" + std::to_string(i) + "]"; }

// ---- the objects ----

HRESULT GiveText(BSTR* out, const std::string& text) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(qv::from_utf8(text));
  // The only failure told to the caller is a null string from the allocation.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Common end of the scalar getters: a null out pointer is refused before anything is written.
template <class T>
HRESULT Give(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The caller's buffer must hold n doubles: 3 for a point or vector, 6 for a box.
HRESULT GiveArray(double* out, const double* values, size_t n) {
  if (out == nullptr) return E_POINTER;
  std::memcpy(out, values, n * sizeof(double));
  return S_OK;
}

// True is 1 here, not the -1 of VARIANT_TRUE, so callers should test for non-zero.
int16_t Bool16(bool on) { return on ? 1 : 0; }

// The property as the host's dependency object; S_FALSE with null when the
// study does not give it.
HRESULT GiveProperty(const SStudyProperty& p, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // S_FALSE is a success code, so FAILED() does not catch it. A caller has to look at the pointer
  // or compare with S_OK.
  if (!p.given) return S_FALSE;
  qvhost::SDependencyRecord record;
  // The constant and the table columns are both copied into the record, and the kind says which of
  // them counts.
  record.kind = p.table ? kTableKind : kConstantKind;
  record.constant = p.constant;
  record.arguments = p.arguments;
  record.values = p.values;
  *out = qvhost::CreateDependencyObject(record);
  return S_OK;
}

// Index of a 1-based 32-bit integer variant into n items; -1 when it is not one.
int64_t Position(const VARIANT& index, size_t n) {
  // Only VT_I4 is taken. Other integer variants are refused, not converted.
  if (V_VT(&index) != VT_I4) return -1;
  const int64_t i = V_I4(&index);
  // With n = 3, index 1 gives 0 and index 3 gives 2, while 0 and 4 give -1.
  return i >= 1 && i <= static_cast<int64_t>(n) ? i - 1 : -1;
}

// One start point of an injection. The particles of an injection share its velocity, temperature,
// diameter and mass flow, and differ only in position. The object holds copies, so it does not
// depend on the injection object that made it.
class CParticleStart final : public qv::ComObject<IParticleStart> {
 public:
  CParticleStart(const SStudyInjection& injection, const std::array<double, 3>& at)
      : m_injection(injection), m_at(at) {}
  HRESULT GetPosition(double position[3]) override { return GiveArray(position, m_at.data(), 3); }
  HRESULT GetVelocity(double velocity[3]) override { return GiveArray(velocity, m_injection.velocity.data(), 3); }
  HRESULT GetTemperature(double* kelvin) override { return Give(kelvin, m_injection.temperature); }
  HRESULT GetDiameter(double* metres) override { return Give(metres, m_injection.diameter); }
  HRESULT GetTemperatureOffset(double* kelvin) override { return Give(kelvin, m_injection.temperatureOffset); }
  HRESULT GetRelativeSpeed(double* speed) override { return Give(speed, m_injection.relativeSpeed); }
  HRESULT GetVelocityGiven(int16_t* given) override { return Give(given, Bool16(m_injection.velocityGiven)); }
  HRESULT GetTemperatureGiven(int16_t* given) override { return Give(given, Bool16(m_injection.temperatureGiven)); }
  HRESULT GetMassFlow(double* kg_per_s) override { return Give(kg_per_s, m_injection.massFlow); }

 private:
  const SStudyInjection m_injection;
  const std::array<double, 3> m_at;
};

// One injection with its resolved start points. The particle count is the number of those points,
// which need not equal the number of points written in the study.
class CInjection final : public qv::ComObject<IParticleInjection> {
 public:
  CInjection(const SStudyInjection& injection, std::vector<std::array<double, 3>> starts)
      : m_injection(injection), m_starts(std::move(starts)) {}
  HRESULT GetName(BSTR* name) override { return GiveText(name, m_injection.name); }
  HRESULT GetId(BSTR* id) override { return GiveText(id, m_injection.id); }
  HRESULT GetParticleCount(int32_t* count) override { return Give(count, static_cast<int32_t>(m_starts.size())); }
  HRESULT GetParticle(int32_t index, IUnknown** particle) override {
    if (particle == nullptr) return E_POINTER;
    *particle = nullptr;
    // The index is a plain 1-based integer here, not a variant as in the lists. The test for less
    // than 1 comes first, so a negative value never reaches the cast to size_t.
    if (index < 1 || static_cast<size_t>(index) > m_starts.size()) return E_INVALIDARG;
    *particle = new CParticleStart(m_injection, m_starts[static_cast<size_t>(index) - 1]);
    return S_OK;
  }
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    if (number == PS_PROP_PARTICLE_DENSITY) return GiveProperty(m_injection.density, property);
    if (number == PS_PROP_PARTICLE_SPECIFIC_HEAT) return GiveProperty(m_injection.specificHeat, property);
    // Any other number goes through GiveProperty with a default property, so the null check on the
    // out pointer applies here too.
    return GiveProperty(SStudyProperty{}, property);
  }

 private:
  const SStudyInjection m_injection;
  const std::vector<std::array<double, 3>> m_starts;
};

// Makes a new injection object on each GetItem, matching the study's injections to the start
// points in the setup by position.
class CInjectionList final : public qv::ComObject<IParticleInjectionList> {
 public:
  CInjectionList(const SStudy& study, const SFeatureSetup& setup) : m_study(study), m_setup(setup) {}
  HRESULT GetItem(const VARIANT& index, IUnknown** injection) override {
    if (injection == nullptr) return E_POINTER;
    *injection = nullptr;
    const int64_t i = Position(index, m_study.injections.size());
    if (i < 0) return E_INVALIDARG;
    // An injection without an entry in the setup's starts falls back to its own points: with three
    // injections and two entries, the third uses the points from the study. An entry that is
    // present but empty is used as it is and gives no particles.
    const size_t k = static_cast<size_t>(i);
    *injection = new CInjection(m_study.injections[k], k < m_setup.starts.size() ? m_setup.starts[k]
                                                                                : m_study.injections[k].points);
    return S_OK;
  }
  HRESULT GetCount(int32_t* count) override {
    return Give(count, static_cast<int32_t>(m_study.injections.size()));
  }

 private:
  const SStudy m_study;
  const SFeatureSetup m_setup;
};

// One wall condition. The faces it applies to are not offered here; they travel in the face groups
// of GetWallConditionLists.
class CWallCondition final : public qv::ComObject<IParticleWallCondition> {
 public:
  explicit CWallCondition(const SStudyWallCondition& condition) : m_condition(condition) {}
  HRESULT GetName(BSTR* name) override { return GiveText(name, m_condition.name); }
  HRESULT GetKind(int32_t* kind) override { return Give(kind, m_condition.kind); }
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    switch (number) {
      case PS_PROP_WALL_NORMAL_RESTITUTION: return GiveProperty(m_condition.normalRestitution, property);
      case PS_PROP_WALL_TANGENTIAL_RESTITUTION: return GiveProperty(m_condition.tangentialRestitution, property);
      case PS_PROP_WALL_DENSITY: return GiveProperty(m_condition.wallDensity, property);
      default: return GiveProperty(SStudyProperty{}, property);
    }
  }

 private:
  const SStudyWallCondition m_condition;
};

bool SameText(const std::wstring& a, const std::string& b) { return qv::wcsicmp_qv(a, qv::from_utf8(b)) == 0; }

// The root object the library reads a study from. It answers from its own copies of the study and
// the setup, so both may go away after creation. The setup fills in what the study leaves open,
// such as the region and the longest path, and also supplies the start points and the folder for
// relative paths.
class CStudyFeature final : public qv::ComObject<IParticleStudyFeature> {
 public:
  CStudyFeature(const SStudy& study, const SFeatureSetup& setup) : m_study(study), m_setup(setup) {}

  HRESULT GetName(BSTR* name) override { return GiveText(name, m_study.name); }
  HRESULT GetGeometryWalls(int16_t* on) override { return Give(on, Bool16(m_study.geometryWalls)); }
  HRESULT GetInjections(IUnknown** list) override {
    if (list == nullptr) return E_POINTER;
    *list = new CInjectionList(m_study, m_setup);
    return S_OK;
  }
  // The box is six doubles, from the study when it gives a region and otherwise the whole domain.
  HRESULT GetRegion(double box[6]) override {
    return GiveArray(box, m_study.regionGiven ? m_study.region.data() : m_setup.domain.data(), 6);
  }
  HRESULT GetWallConditionLists(VARIANT* conditions, VARIANT* groups) override {
    if (conditions == nullptr || groups == nullptr) return E_POINTER;
    // Clearing frees whatever the variants held, so the caller must pass initialized ones.
    VariantClear(conditions);
    VariantClear(groups);
    std::vector<IUnknown*> items, faceGroups;
    for (size_t i = 0; i < m_study.wallConditions.size(); ++i) {
      const SStudyWallCondition& c = m_study.wallConditions[i];
      items.push_back(new CWallCondition(c));
      // Each group carries the zero-based position of its condition, because the two arrays can
      // differ in length. If conditions 0 and 2 have faces and 1 has none, there are three
      // conditions but two groups, numbered 0 and 2.
      if (!c.faces.empty())
        faceGroups.push_back(NewParticleFaceGroup(qv::from_utf8(c.faces), static_cast<int32_t>(i)));
    }
    const HRESULT hr = PutUnknownArray(conditions, items);
    if (FAILED(hr)) {
      // The groups have not been passed to PutUnknownArray yet, so they are released here or they
      // would leak.
      for (IUnknown* g : faceGroups) g->Release();
      return hr;
    }
    return PutUnknownArray(groups, faceGroups);
  }
  HRESULT GetMaxLength(double* metres) override {
    // A length of zero or less means not set. The default is worked out from the whole domain,
    // even when the study gives a smaller region.
    return Give(metres, m_study.maxLength > 0.0 ? m_study.maxLength : DefaultMaxLength(m_setup.domain));
  }
  HRESULT GetMaxTime(double* seconds) override { return Give(seconds, m_study.maxTime); }
  HRESULT GetMaxSteps(int32_t* steps) override { return Give(steps, m_study.maxSteps); }
  // Gravity counts as on when the study gives a vector. GetGravity returns the stored vector
  // either way, so this flag has to be read with it.
  HRESULT GetGravityOn(int16_t* on) override { return Give(on, Bool16(m_study.gravityGiven)); }
  HRESULT GetGravity(double gravity[3]) override { return GiveArray(gravity, m_study.gravity.data(), 3); }
  // The study selects no flow fields.
  HRESULT IsFieldSelected(BSTR key, int16_t* selected) override {
    (void)key;
    return Give(selected, int16_t{0});
  }
  HRESULT IsParticleValueSelected(BSTR key, int16_t* selected) override {
    if (selected == nullptr) return E_POINTER;
    *selected = 0;
    // A null key is no error: it is answered as not selected.
    if (key == nullptr) return S_OK;
    // The library may give a value's GUID with or without braces.
    std::wstring text = qv::bstr_to_wstring(key);
    // A GUID has 36 characters, 38 with braces. Cutting to the inner 36 brings both spellings of
    // the key to one form.
    if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') text = text.substr(1, 36);
    // The setup's list may also hold either spelling, so the bare key is compared as it is and
    // again with braces put round it.
    for (const std::string& guid : m_setup.valueGuids)
      if (SameText(text, guid) || SameText(L"{" + text + L"}", guid)) *selected = 1;
    return S_OK;
  }
  HRESULT GetTrajectoryFileWanted(int16_t* wanted) override {
    return Give(wanted, Bool16(!m_study.trajectoryFile.empty()));
  }
  HRESULT GetTrajectoryFilePath(BSTR* path) override {
    // Without a trajectory file the path is an empty string and the call still succeeds. Returning
    // here also keeps front() below from being called on an empty string.
    if (m_study.trajectoryFile.empty()) return GiveText(path, "");
    std::string file = m_study.trajectoryFile;
    // A relative name is put under the setup's folder: "tracks.csv" with folder "/run" becomes
    // "/run/tracks.csv". An absolute name, or any name when no folder is set, is passed on
    // unchanged.
    if (file.front() != '/' && !m_setup.folder.empty()) file = m_setup.folder + "/" + file;
    return GiveText(path, file);
  }
  HRESULT GetAccumulationWanted(int16_t* wanted) override { return Give(wanted, Bool16(m_study.accumulation)); }
  HRESULT GetErosionWanted(int16_t* wanted) override { return Give(wanted, Bool16(m_study.erosion)); }
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    const SStudyProperty none;
    const SStudyProperty& p = number == PS_PROP_EROSION_COEFFICIENT         ? m_study.erosionCoefficient
                              : number == PS_PROP_EROSION_DIAMETER_FUNCTION ? m_study.diameterFunction
                              : number == PS_PROP_EROSION_ANGLE_FUNCTION    ? m_study.angleFunction
                              : number == PS_PROP_EROSION_VELOCITY_EXPONENT ? m_study.velocityExponent
                                                                            : none;
    // With erosion switched off, the four coefficients are answered like an unknown number, even
    // if the study gives them.
    return GiveProperty(m_study.erosion ? p : none, property);
  }

 private:
  const SStudy m_study;
  const SFeatureSetup m_setup;
};

// A fixed list of UTF-8 strings, converted on each GetItem and indexed from 1 by a VT_I4 variant
// like the injection list.
class CStringList final : public qv::ComObject<IStringList> {
 public:
  explicit CStringList(std::vector<std::string> items) : m_items(std::move(items)) {}
  HRESULT GetCount(int32_t* count) override { return Give(count, static_cast<int32_t>(m_items.size())); }
  HRESULT GetItem(const VARIANT& index, BSTR* item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    const int64_t i = Position(index, m_items.size());
    if (i < 0) return E_INVALIDARG;
    return GiveText(item, m_items[static_cast<size_t>(i)]);
  }

 private:
  const std::vector<std::string> m_items;
};

}  // namespace

// Checks that each face named by a wall condition exists in the project's model, and stops at the
// first that does not. *error then names the study, the condition and the entry.
bool CheckWallFaces(IQVProject* project, const SStudy& study, const std::string& label, std::string* error) {
  for (size_t i = 0; i < study.wallConditions.size(); ++i) {
    const std::string& key = study.wallConditions[i].faces;
    if (key.empty()) continue;
    const std::string faces = Index("wall_conditions", i) + ".faces";
    // A missing project matters only once some condition names faces. A study without them passes
    // with a null project.
    if (project == nullptr) {
      *error = label + ": " + faces + ": the faces need the project beside the results file";
      return false;
    }
    // The faces text must be a JSON array, as parse throws on malformed text.
    const json list = json::parse(key);
    for (size_t k = 0; k < list.size(); ++k) {
      std::vector<int32_t> ids;
      // Each entry is looked up alone, wrapped as a list of one, so that the message can point at
      // it. For the faces ["a","b"] of the first condition the second lookup is ["b"], and a
      // failure is reported at wall_conditions[0].faces[1].
      const std::string one = "[" + list[k].dump() + "]";
      // A lookup that succeeds but finds no faces counts as a missing face too.
      if (FAILED(project->GetFaceGroupFaces(qv::from_utf8(one), &ids)) || ids.empty()) {
        *error = label + ": " + Index(faces, k) + ": the project's model has no face " + list[k].dump();
        return false;
      }
    }
  }
  return true;
}

// Both arguments are copied into the new object, so the caller need not keep them. The faces are
// not checked here; CheckWallFaces does that separately.
IParticleStudyFeature* CreateStudyFeature(const SStudy& study, const SFeatureSetup& setup) {
  return new CStudyFeature(study, setup);
}

IStringList* CreateStringList(const std::vector<std::string>& items) { return new CStringList(items); }

}  // namespace tevlor
