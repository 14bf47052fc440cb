// The study file and the particle-study feature objects (see
// particle_study_feature.h).
#include "host/cli/particle_study_feature.h"

#include <cmath>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "host/addin/project_dependency.h"
#include "host/addin/project_file.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/win/regular_file.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace tevlor {

namespace {

using nlohmann::json;

// Largest study file read; a study is a few kilobytes.
constexpr size_t kMaxStudyBytes = 16 << 20;
// Most wall conditions a run can tell apart (a 16-bit index per wall face).
constexpr size_t kMaxWallConditions = 65535;
// Most particles of one injection given by a face and a count.
constexpr int64_t kMaxFaceCount = 1000000;
// The dependency kinds handed out: a constant, and a table of the argument
// given to the evaluation (not of a coordinate or the run's time), which is
// how the library evaluates a property: at the particle temperature, the
// diameter, the impact angle or the speed.
constexpr int32_t kConstantKind = 0;
constexpr int32_t kTableKind = 11;

struct StudyError {
  std::string key;
  std::string what;
};

std::string Index(const std::string& key, size_t i) { return key + "[" + std::to_string(i) + "]"; }

// The fields of one object of the study: every key read is marked, and a
// key that nothing reads is refused when the object is done.
class Fields {
 public:
  Fields(const json& object, std::string path) : m_object(object), m_path(std::move(path)) {
    if (!object.is_object()) throw StudyError{m_path.empty() ? "(top level)" : m_path, "must be an object"};
  }
  void Done() const {
    for (const auto& item : m_object.items())
      if (!m_taken.count(item.key())) throw StudyError{Label(item.key()), "unknown key"};
  }
  const json* Find(const std::string& key) {
    m_taken.insert(key);
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
  }
  const json& Need(const std::string& key) {
    const json* v = Find(key);
    if (v == nullptr) throw StudyError{Label(key), "is missing"};
    return *v;
  }
  std::string Label(const std::string& key) const { return m_path.empty() ? key : m_path + "." + key; }

 private:
  const json& m_object;
  std::string m_path;
  std::set<std::string> m_taken;
};

double Number(const json& v, const std::string& label) {
  if (!v.is_number()) throw StudyError{label, "must be a number"};
  const double x = v.get<double>();
  if (!std::isfinite(x)) throw StudyError{label, "must be a finite number"};
  return x;
}

double Positive(const json& v, const std::string& label) {
  const double x = Number(v, label);
  if (!(x > 0.0)) throw StudyError{label, "must be above 0"};
  return x;
}

std::string Text(const json& v, const std::string& label) {
  if (!v.is_string()) throw StudyError{label, "must be a text"};
  std::string text = v.get<std::string>();
  if (text.empty()) throw StudyError{label, "must not be empty"};
  // Names end up in file names and in strings handed to C interfaces.
  if (text.find('\0') != std::string::npos) throw StudyError{label, "must not hold a NUL character"};
  return text;
}

std::array<double, 3> Vector(const json& v, const std::string& label) {
  if (!v.is_array() || v.size() != 3) throw StudyError{label, "must be a list of 3 numbers"};
  std::array<double, 3> out{};
  for (size_t k = 0; k < 3; ++k) out[k] = Number(v[k], Index(label, k));
  return out;
}

bool Flag(const json& v, const std::string& label) {
  if (!v.is_boolean()) throw StudyError{label, "must be true or false"};
  return v.get<bool>();
}

// A number or {"rows": [[argument, value], ...]} with ascending arguments;
// `positive` asks every value to be above 0.
SStudyProperty Property(const json& v, const std::string& label, bool positive) {
  SStudyProperty p;
  p.given = true;
  if (v.is_number()) {
    p.constant = positive ? Positive(v, label) : Number(v, label);
    return p;
  }
  if (!v.is_object()) throw StudyError{label, "must be a number or {\"rows\": [[argument, value], ...]}"};
  Fields f(v, label);
  const json& rows = f.Need("rows");
  f.Done();
  const std::string rowsLabel = f.Label("rows");
  if (!rows.is_array() || rows.empty()) throw StudyError{rowsLabel, "must be a list of at least one row"};
  p.table = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string row = Index(rowsLabel, i);
    if (!rows[i].is_array() || rows[i].size() != 2) throw StudyError{row, "must be a pair [argument, value]"};
    p.arguments.push_back(Number(rows[i][0], Index(row, 0)));
    p.values.push_back(positive ? Positive(rows[i][1], Index(row, 1)) : Number(rows[i][1], Index(row, 1)));
    // Interpolation divides by the step between arguments.
    if (i > 0 && !(p.arguments[i] > p.arguments[i - 1]))
      throw StudyError{Index(row, 0), "must be above the argument of the row before"};
  }
  p.constant = p.values.front();
  return p;
}

// A GUID that a text always gives (two FNV-1a hashes), so that a study
// and its injections keep their ids from one run of the command to the
// next and the study finds its results file again.
std::string NameGuid(const std::string& text) {
  uint64_t h[2] = {14695981039346656037ull, 14695981039346656037ull ^ 0x9E3779B97F4A7C15ull};
  for (uint64_t& hash : h)
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  GUID g{};
  g.Data1 = static_cast<uint32_t>(h[0] >> 32);
  g.Data2 = static_cast<uint16_t>(h[0] >> 16);
  g.Data3 = static_cast<uint16_t>((h[0] & 0x0FFF) | 0x5000);  // a name-based version
  for (int k = 0; k < 8; ++k) g.Data4[k] = static_cast<uint8_t>(h[1] >> (8 * (7 - k)));
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return qv::to_utf8(qv::guid_to_string(g));
}

void ReadRegion(Fields& top, SStudy* s) {
  const json* v = top.Find("region");
  if (v == nullptr) return;
  Fields r(*v, "region");
  const std::array<double, 3> lo = Vector(r.Need("min"), r.Label("min")), hi = Vector(r.Need("max"), r.Label("max"));
  r.Done();
  for (size_t k = 0; k < 3; ++k) {
    if (!(hi[k] > lo[k])) throw StudyError{Index(r.Label("max"), k), "must be above the minimum"};
    s->region[2 * k] = lo[k];
    s->region[2 * k + 1] = hi[k];
  }
  s->regionGiven = true;
}

void ReadErosion(Fields& top, SStudy* s) {
  const json* v = top.Find("erosion");
  if (v == nullptr) return;
  Fields e(*v, "erosion");
  s->erosion = true;
  const struct {
    const char* key;
    SStudyProperty* out;
  } kProperties[] = {{"coefficient", &s->erosionCoefficient},
                     {"diameter_function", &s->diameterFunction},
                     {"angle_function", &s->angleFunction},
                     {"velocity_exponent", &s->velocityExponent}};
  for (const auto& p : kProperties)
    if (const json* x = e.Find(p.key)) *p.out = Property(*x, e.Label(p.key), false);
  e.Done();
}

void ReadWallConditions(Fields& top, SStudy* s) {
  const json* list = top.Find("wall_conditions");
  if (list == nullptr) return;
  if (!list->is_array()) throw StudyError{"wall_conditions", "must be a list"};
  if (list->size() > kMaxWallConditions)
    throw StudyError{"wall_conditions", "must hold at most " + std::to_string(kMaxWallConditions) + " conditions"};
  std::set<std::string> names;
  for (size_t i = 0; i < list->size(); ++i) {
    Fields w((*list)[i], Index("wall_conditions", i));
    SStudyWallCondition c;
    c.name = Text(w.Need("name"), w.Label("name"));
    if (!names.insert(c.name).second) throw StudyError{w.Label("name"), "names another condition too"};
    const std::string kind = Text(w.Need("kind"), w.Label("kind"));
    if (kind == "absorb") c.kind = kWallAbsorb;
    else if (kind == "reflect") c.kind = kWallReflect;
    else if (kind == "restitution") c.kind = kWallRestitution;
    else throw StudyError{w.Label("kind"), "must be \"absorb\", \"reflect\" or \"restitution\""};
    for (const char* key : {"normal_restitution", "tangential_restitution"})
      if (const json* x = w.Find(key)) {
        if (c.kind != kWallRestitution) throw StudyError{w.Label(key), "goes with the kind \"restitution\""};
        (std::strcmp(key, "normal_restitution") == 0 ? c.normalRestitution : c.tangentialRestitution) =
            Property(*x, w.Label(key), false);
      }
    if (c.kind == kWallRestitution && !(c.normalRestitution.given && c.tangentialRestitution.given))
      throw StudyError{w.Label(c.normalRestitution.given ? "tangential_restitution" : "normal_restitution"),
                       "is missing (the kind \"restitution\" needs both restitutions)"};
    if (const json* x = w.Find("wall_density")) c.wallDensity = Property(*x, w.Label("wall_density"), true);
    if (const json* faces = w.Find("faces")) {
      // The references are checked here as project.json checks them; the
      // project resolves them in its model when the run asks.
      std::vector<qvhost::SFaceRef> refs;
      std::string error;
      c.faces = faces->dump();
      if (!qvhost::ParseFaceRefList(c.faces, w.Label("faces"), &refs, &error)) {
        const size_t colon = error.find(": ");
        throw StudyError{error.substr(0, colon), colon == std::string::npos ? error : error.substr(colon + 2)};
      }
    }
    w.Done();
    s->wallConditions.push_back(std::move(c));
  }
}

void ReadInjection(const json& v, size_t i, const std::string& study, SStudyInjection* out) {
  Fields f(v, Index("injections", i));
  out->name = Text(f.Need("name"), f.Label("name"));
  out->id = NameGuid("injection\n" + study + "\n" + out->name);
  const json* points = f.Find("points");
  const json* face = f.Find("from_face");
  const json* count = f.Find("count");
  if ((points == nullptr) == (face == nullptr))
    throw StudyError{f.Label(points ? "from_face" : "points"), "give either \"points\" or \"from_face\" with \"count\""};
  if (points != nullptr) {
    if (count != nullptr) throw StudyError{f.Label("count"), "goes with \"from_face\""};
    if (!points->is_array() || points->empty()) throw StudyError{f.Label("points"), "must be a list of at least one point"};
    for (size_t k = 0; k < points->size(); ++k) out->points.push_back(Vector((*points)[k], Index(f.Label("points"), k)));
  } else {
    out->fromFace = true;
    out->face = Vector(*face, f.Label("from_face"));
    if (count == nullptr) throw StudyError{f.Label("count"), "is missing (\"from_face\" needs a count)"};
    if (!count->is_number_integer() || count->get<int64_t>() < 1 || count->get<int64_t>() > kMaxFaceCount)
      throw StudyError{f.Label("count"), "must be a whole number from 1 to " + std::to_string(kMaxFaceCount)};
    out->count = static_cast<int32_t>(count->get<int64_t>());
  }
  out->diameter = Positive(f.Need("diameter"), f.Label("diameter"));
  out->density = Property(f.Need("density"), f.Label("density"), true);
  out->specificHeat = Property(f.Need("specific_heat"), f.Label("specific_heat"), true);
  const json* temperature = f.Find("temperature");
  const json* offset = f.Find("temperature_offset");
  if (temperature != nullptr && offset != nullptr)
    throw StudyError{f.Label("temperature_offset"), "excludes \"temperature\""};
  if (temperature != nullptr) {
    out->temperatureGiven = true;
    out->temperature = Positive(*temperature, f.Label("temperature"));
  }
  if (offset != nullptr) out->temperatureOffset = Number(*offset, f.Label("temperature_offset"));
  const json* velocity = f.Find("velocity");
  const json* relative = f.Find("relative_speed");
  if (velocity != nullptr && relative != nullptr) throw StudyError{f.Label("relative_speed"), "excludes \"velocity\""};
  if (velocity != nullptr) {
    out->velocityGiven = true;
    out->velocity = Vector(*velocity, f.Label("velocity"));
  }
  if (relative != nullptr) out->relativeSpeed = Number(*relative, f.Label("relative_speed"));
  if (const json* m = f.Find("mass_flow")) {
    out->massFlow = Number(*m, f.Label("mass_flow"));
    if (out->massFlow < 0.0) throw StudyError{f.Label("mass_flow"), "must not be negative"};
  }
  f.Done();
}

void ReadStudyObject(const json& root, SStudy* s) {
  Fields top(root, "");
  s->name = Text(top.Need("name"), "name");
  s->id = NameGuid("study\n" + s->name);
  if (const json* v = top.Find("walls")) {
    const std::string walls = Text(*v, "walls");
    if (walls != "mesh" && walls != "geometry") throw StudyError{"walls", "must be \"mesh\" or \"geometry\""};
    s->geometryWalls = walls == "geometry";
  }
  ReadRegion(top, s);
  if (const json* v = top.Find("max_length")) s->maxLength = Positive(*v, "max_length");
  if (const json* v = top.Find("max_time")) s->maxTime = Positive(*v, "max_time");
  if (const json* v = top.Find("max_steps")) {
    if (!v->is_number_integer() || v->get<int64_t>() < 1 || v->get<int64_t>() > INT32_MAX)
      throw StudyError{"max_steps", "must be a whole number of 1 or more"};
    s->maxSteps = static_cast<int32_t>(v->get<int64_t>());
  }
  if (const json* v = top.Find("gravity")) {
    s->gravityGiven = true;
    s->gravity = Vector(*v, "gravity");
  }
  if (const json* v = top.Find("values")) {
    if (!v->is_array() || v->empty()) throw StudyError{"values", "must be a list of at least one particle value"};
    for (size_t i = 0; i < v->size(); ++i) s->values.push_back(Text((*v)[i], Index("values", i)));
  }
  ReadErosion(top, s);
  if (const json* v = top.Find("accumulation")) s->accumulation = Flag(*v, "accumulation");
  ReadWallConditions(top, s);
  const json* injections = top.Find("injections");
  if (injections == nullptr) throw StudyError{"injections", "is missing"};
  if (!injections->is_array() || injections->empty())
    throw StudyError{"injections", "must be a list of at least one injection"};
  std::set<std::string> names;
  for (size_t i = 0; i < injections->size(); ++i) {
    SStudyInjection injection;
    ReadInjection((*injections)[i], i, s->name, &injection);
    if (!names.insert(injection.name).second)
      throw StudyError{Index("injections", i) + ".name", "names another injection too"};
    s->injections.push_back(std::move(injection));
  }
  if (const json* v = top.Find("trajectory_file")) s->trajectoryFile = Text(*v, "trajectory_file");
  top.Done();
}

// ---- the objects ----

HRESULT GiveText(BSTR* out, const std::string& text) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(qv::from_utf8(text));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT Give(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT GiveArray(double* out, const double* values, size_t n) {
  if (out == nullptr) return E_POINTER;
  std::memcpy(out, values, n * sizeof(double));
  return S_OK;
}

int16_t Bool16(bool on) { return on ? 1 : 0; }

// The property as the host's dependency object; S_FALSE with null when the
// study does not give it.
HRESULT GiveProperty(const SStudyProperty& p, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!p.given) return S_FALSE;
  qvhost::SDependencyRecord record;
  record.kind = p.table ? kTableKind : kConstantKind;
  record.constant = p.constant;
  record.arguments = p.arguments;
  record.values = p.values;
  *out = qvhost::CreateDependencyObject(record);
  return S_OK;
}

// Index of a 1-based 32-bit integer variant into n items; -1 when it is not one.
int64_t Position(const VARIANT& index, size_t n) {
  if (V_VT(&index) != VT_I4) return -1;
  const int64_t i = V_I4(&index);
  return i >= 1 && i <= static_cast<int64_t>(n) ? i - 1 : -1;
}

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
    if (index < 1 || static_cast<size_t>(index) > m_starts.size()) return E_INVALIDARG;
    *particle = new CParticleStart(m_injection, m_starts[static_cast<size_t>(index) - 1]);
    return S_OK;
  }
  HRESULT GetProperty(int32_t number, IUnknown** property) override {
    if (number == PS_PROP_PARTICLE_DENSITY) return GiveProperty(m_injection.density, property);
    if (number == PS_PROP_PARTICLE_SPECIFIC_HEAT) return GiveProperty(m_injection.specificHeat, property);
    return GiveProperty(SStudyProperty{}, property);
  }

 private:
  const SStudyInjection m_injection;
  const std::vector<std::array<double, 3>> m_starts;
};

class CInjectionList final : public qv::ComObject<IParticleInjectionList> {
 public:
  CInjectionList(const SStudy& study, const SFeatureSetup& setup) : m_study(study), m_setup(setup) {}
  HRESULT GetItem(const VARIANT& index, IUnknown** injection) override {
    if (injection == nullptr) return E_POINTER;
    *injection = nullptr;
    const int64_t i = Position(index, m_study.injections.size());
    if (i < 0) return E_INVALIDARG;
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

class CFaceGroup final : public qv::ComObject<IParticleFaceGroup> {
 public:
  CFaceGroup(std::string key, int32_t condition) : m_key(std::move(key)), m_condition(condition) {}
  HRESULT GetKey(BSTR* key) override { return GiveText(key, m_key); }
  HRESULT GetConditionIndexes(std::vector<int32_t>* indexes) override {
    if (indexes == nullptr) return E_POINTER;
    *indexes = {m_condition};
    return S_OK;
  }

 private:
  const std::string m_key;
  const int32_t m_condition;
};

HRESULT PutUnknowns(VARIANT* v, const std::vector<IUnknown*>& items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) {
    for (IUnknown* item : items) item->Release();
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    SafeArrayPutElement(array, &i, items[static_cast<size_t>(i)]);
    items[static_cast<size_t>(i)]->Release();
  }
  V_VT(v) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(v) = array;
  return S_OK;
}

bool SameText(const std::wstring& a, const std::string& b) { return qv::wcsicmp_qv(a, qv::from_utf8(b)) == 0; }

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
  HRESULT GetRegion(double box[6]) override {
    return GiveArray(box, m_study.regionGiven ? m_study.region.data() : m_setup.domain.data(), 6);
  }
  HRESULT GetWallConditionLists(VARIANT* conditions, VARIANT* groups) override {
    if (conditions == nullptr || groups == nullptr) return E_POINTER;
    VariantClear(conditions);
    VariantClear(groups);
    std::vector<IUnknown*> items, faceGroups;
    for (size_t i = 0; i < m_study.wallConditions.size(); ++i) {
      const SStudyWallCondition& c = m_study.wallConditions[i];
      items.push_back(new CWallCondition(c));
      if (!c.faces.empty()) faceGroups.push_back(new CFaceGroup(c.faces, static_cast<int32_t>(i)));
    }
    const HRESULT hr = PutUnknowns(conditions, items);
    if (FAILED(hr)) {
      for (IUnknown* g : faceGroups) g->Release();
      return hr;
    }
    return PutUnknowns(groups, faceGroups);
  }
  HRESULT GetMaxLength(double* metres) override {
    return Give(metres, m_study.maxLength > 0.0 ? m_study.maxLength : DefaultMaxLength(m_setup.domain));
  }
  HRESULT GetMaxTime(double* seconds) override { return Give(seconds, m_study.maxTime); }
  HRESULT GetMaxSteps(int32_t* steps) override { return Give(steps, m_study.maxSteps); }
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
    if (key == nullptr) return S_OK;
    // The library may give a value's GUID with or without braces.
    std::wstring text = qv::bstr_to_wstring(key);
    if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') text = text.substr(1, 36);
    for (const std::string& guid : m_setup.valueGuids)
      if (SameText(text, guid) || SameText(L"{" + text + L"}", guid)) *selected = 1;
    return S_OK;
  }
  HRESULT GetTrajectoryFileWanted(int16_t* wanted) override {
    return Give(wanted, Bool16(!m_study.trajectoryFile.empty()));
  }
  HRESULT GetTrajectoryFilePath(BSTR* path) override {
    if (m_study.trajectoryFile.empty()) return GiveText(path, "");
    std::string file = m_study.trajectoryFile;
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
    return GiveProperty(m_study.erosion ? p : none, property);
  }

 private:
  const SStudy m_study;
  const SFeatureSetup m_setup;
};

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

bool ParseStudy(const std::string& text, const std::string& label, SStudy* study, std::string* error) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    *error = label + ": not valid JSON (" + e.what() + ")";
    return false;
  }
  SStudy parsed;
  try {
    ReadStudyObject(root, &parsed);
  } catch (const StudyError& e) {
    *error = label + ": " + e.key + ": " + e.what;
    return false;
  } catch (const json::exception& e) {
    *error = label + ": " + e.what();
    return false;
  }
  *study = std::move(parsed);
  return true;
}

bool ReadStudy(const std::string& path, SStudy* study, std::string* error) {
  std::string text;
  const qv::FileReadResult read = qv::read_regular_file(path, kMaxStudyBytes, text);
  if (!read.ok()) {
    *error = path + ": " + read.message(kMaxStudyBytes);
    return false;
  }
  return ParseStudy(text, path, study, error);
}

bool SelectParticleValues(const SStudy& study, const std::vector<SParticleValueName>& list, const std::string& label,
                          std::vector<std::string>* guids, std::string* error) {
  std::vector<std::string> out;
  if (study.values.empty()) {
    for (const SParticleValueName& v : list) out.push_back(v.guid);
  }
  for (size_t i = 0; i < study.values.size(); ++i) {
    const std::wstring wanted = qv::from_utf8(study.values[i]);
    const SParticleValueName* found = nullptr;
    for (const SParticleValueName& v : list)
      if (qv::wcsicmp_qv(wanted, qv::from_utf8(v.name)) == 0 || qv::wcsicmp_qv(wanted, qv::from_utf8(v.shortName)) == 0)
        found = &v;
    if (found == nullptr) {
      *error = label + ": " + Index("values", i) + ": no particle value is named \"" + study.values[i] + "\"";
      return false;
    }
    for (const std::string& g : out)
      if (g == found->guid) {
        *error = label + ": " + Index("values", i) + ": \"" + study.values[i] + "\" is named twice";
        return false;
      }
    out.push_back(found->guid);
  }
  *guids = std::move(out);
  return true;
}

bool CheckWallFaces(IQVProject* project, const SStudy& study, const std::string& label, std::string* error) {
  for (size_t i = 0; i < study.wallConditions.size(); ++i) {
    const std::string& key = study.wallConditions[i].faces;
    if (key.empty()) continue;
    const std::string faces = Index("wall_conditions", i) + ".faces";
    if (project == nullptr) {
      *error = label + ": " + faces + ": the faces need the project beside the results file";
      return false;
    }
    const json list = json::parse(key);
    for (size_t k = 0; k < list.size(); ++k) {
      std::vector<int32_t> ids;
      const std::string one = "[" + list[k].dump() + "]";
      if (FAILED(project->GetFaceGroupFaces(qv::from_utf8(one), &ids)) || ids.empty()) {
        *error = label + ": " + Index(faces, k) + ": the project's model has no face " + list[k].dump();
        return false;
      }
    }
  }
  return true;
}

double DefaultMaxLength(const std::array<double, 6>& domain) {
  double square = 0;
  for (size_t k = 0; k < 3; ++k) square += (domain[2 * k + 1] - domain[2 * k]) * (domain[2 * k + 1] - domain[2 * k]);
  const double length = 10 * std::sqrt(square);
  if (!(length > 0)) return 1.0;
  const double unit = std::pow(10.0, std::floor(std::log10(length)));
  return std::round(length / unit) * unit;
}

IParticleStudyFeature* CreateStudyFeature(const SStudy& study, const SFeatureSetup& setup) {
  return new CStudyFeature(study, setup);
}

IStringList* CreateStringList(const std::vector<std::string>& items) { return new CStringList(items); }

}  // namespace tevlor
