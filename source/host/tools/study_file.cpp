// The study file of the particle studies (see study_file.h).
#include "host/tools/study_file.h"

#include <cmath>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "host/addin/project_file.h"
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
// Thrown by the readers below at the first fault, with the path of the key and what is wrong
// there. ParseStudy catches it and joins both into one line, so the readers need no error returns.
struct StudyError {
  std::string key;
  std::string what;
};

// Index("injections", 2) gives "injections[2]", the form in which messages name a list entry.
std::string Index(const std::string& key, size_t i) { return key + "[" + std::to_string(i) + "]"; }

// The fields of one object of the study: every key read is marked, and a
// key that nothing reads is refused when the object is done.
class Fields {
 public:
  // An empty path marks the top level, whose keys are then named without a prefix.
  Fields(const json& object, std::string path) : m_object(object), m_path(std::move(path)) {
    if (!object.is_object()) throw StudyError{m_path.empty() ? "(top level)" : m_path, "must be an object"};
  }
  // Call it after the last Find or Need on the object: a key not yet asked for counts as unknown,
  // even one that a later line would read.
  void Done() const {
    for (const auto& item : m_object.items())
      if (!m_taken.count(item.key())) throw StudyError{Label(item.key()), "unknown key"};
  }
  // The key is marked even when it is absent, which does no harm, as Done walks the object's own
  // keys. A key whose value is null is still found and then fails the type check of its reader.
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
  // Joins path and key with a dot: "injections[0]" and "name" give "injections[0].name".
  std::string Label(const std::string& key) const { return m_path.empty() ? key : m_path + "." + key; }

 private:
  // Held by reference, so the JSON value must outlive the Fields object.
  const json& m_object;
  std::string m_path;
  std::set<std::string> m_taken;
};

// Takes whole numbers as well as decimals. Text that looks like a number, such as "5", is refused.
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

// A bad component is reported by its own place, for example "gravity[1]".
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
  // A bare number is the constant form: table stays false and both row lists stay empty.
  if (v.is_number()) {
    p.constant = positive ? Positive(v, label) : Number(v, label);
    return p;
  }
  if (!v.is_object()) throw StudyError{label, "must be a number or {\"rows\": [[argument, value], ...]}"};
  Fields f(v, label);
  const json& rows = f.Need("rows");
  // "rows" is the one key allowed here, so the check for unknown keys can come at once.
  f.Done();
  const std::string rowsLabel = f.Label("rows");
  if (!rows.is_array() || rows.empty()) throw StudyError{rowsLabel, "must be a list of at least one row"};
  p.table = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string row = Index(rowsLabel, i);
    if (!rows[i].is_array() || rows[i].size() != 2) throw StudyError{row, "must be a pair [argument, value]"};
    p.arguments.push_back(Number(rows[i][0], Index(row, 0)));
    // Arguments may have any sign; the request for values above 0 touches the second column alone.
    // The two lists grow together, so entry i of one belongs to entry i of the other.
    p.values.push_back(positive ? Positive(rows[i][1], Index(row, 1)) : Number(rows[i][1], Index(row, 1)));
    // Interpolation divides by the step between arguments.
    if (i > 0 && !(p.arguments[i] > p.arguments[i - 1]))
      throw StudyError{Index(row, 0), "must be above the argument of the row before"};
  }
  // A table also fills constant, with its first value: rows [[300, 1000], [400, 1100]] give
  // arguments 300 and 400, values 1000 and 1100, and constant 1000.
  p.constant = p.values.front();
  return p;
}

// A GUID that a text always gives (two FNV-1a hashes), so that a study
// and its injections keep their ids from one run of the command to the
// next and the study finds its results file again.
std::string NameGuid(const std::string& text) {
  // The second hash starts from a different value, so the two halves of the GUID differ though
  // they come from the same text. Changing a start value changes the ids of existing studies.
  uint64_t h[2] = {14695981039346656037ull, 14695981039346656037ull ^ 0x9E3779B97F4A7C15ull};
  for (uint64_t& hash : h)
    for (unsigned char c : text) {
      // XOR before the multiplication is what makes this FNV-1a. The unsigned product wraps at 64
      // bits by design, and unsigned char keeps bytes above 127 the same on all platforms.
      hash ^= c;
      hash *= 1099511628211ull;
    }
  GUID g{};
  // The first hash fills Data1 to Data3: its top 32 bits, the next 16, then its lowest 12 bits
  // under the version digit 5. Bits 12 to 15 are dropped.
  g.Data1 = static_cast<uint32_t>(h[0] >> 32);
  g.Data2 = static_cast<uint16_t>(h[0] >> 16);
  g.Data3 = static_cast<uint16_t>((h[0] & 0x0FFF) | 0x5000);  // a name-based version
  // Writes the second hash from its highest byte down: k = 0 shifts by 56, k = 7 by 0.
  for (int k = 0; k < 8; ++k) g.Data4[k] = static_cast<uint8_t>(h[1] >> (8 * (7 - k)));
  // Sets the top two bits to binary 10, the standard GUID variant, and keeps the other six: 0xFF
  // becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return qv::to_utf8(qv::guid_to_string(g));
}

// Without "region" the study keeps its defaults and regionGiven stays as it was. With it, both
// corners are required.
void ReadRegion(Fields& top, SStudy* s) {
  const json* v = top.Find("region");
  if (v == nullptr) return;
  Fields r(*v, "region");
  const std::array<double, 3> lo = Vector(r.Need("min"), r.Label("min")), hi = Vector(r.Need("max"), r.Label("max"));
  r.Done();
  for (size_t k = 0; k < 3; ++k) {
    // Equal bounds are refused too, so an accepted region has a positive size along each axis.
    if (!(hi[k] > lo[k])) throw StudyError{Index(r.Label("max"), k), "must be above the minimum"};
    // Stores minimum and maximum side by side per axis: min [0, 1, 2] and max [3, 4, 5] become 0,
    // 3, 1, 4, 2, 5.
    s->region[2 * k] = lo[k];
    s->region[2 * k + 1] = hi[k];
  }
  s->regionGiven = true;
}

void ReadErosion(Fields& top, SStudy* s) {
  const json* v = top.Find("erosion");
  if (v == nullptr) return;
  Fields e(*v, "erosion");
  // The presence of the object turns erosion on, so "erosion": {} is enough; properties left out
  // keep their defaults.
  s->erosion = true;
  const struct {
    const char* key;
    SStudyProperty* out;
  } kProperties[] = {{"coefficient", &s->erosionCoefficient},
                     {"diameter_function", &s->diameterFunction},
                     {"angle_function", &s->angleFunction},
                     {"velocity_exponent", &s->velocityExponent}};
  // The values are read with positive false, so zero and negative numbers pass here.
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
  // Names are compared exactly, so "Inlet" and "inlet" are two conditions.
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
    // Both keys are asked for whatever the kind is. With "absorb" the user therefore reads that
    // the key goes with "restitution", not that it is unknown.
    for (const char* key : {"normal_restitution", "tangential_restitution"})
      if (const json* x = w.Find(key)) {
        if (c.kind != kWallRestitution) throw StudyError{w.Label(key), "goes with the kind \"restitution\""};
        (std::strcmp(key, "normal_restitution") == 0 ? c.normalRestitution : c.tangentialRestitution) =
            Property(*x, w.Label(key), false);
      }
    // Must follow the loop that fills both properties. When both are missing, the message names
    // normal_restitution.
    if (c.kind == kWallRestitution && !(c.normalRestitution.given && c.tangentialRestitution.given))
      throw StudyError{w.Label(c.normalRestitution.given ? "tangential_restitution" : "normal_restitution"),
                       "is missing (the kind \"restitution\" needs both restitutions)"};
    if (const json* x = w.Find("wall_density")) c.wallDensity = Property(*x, w.Label("wall_density"), true);
    if (const json* faces = w.Find("faces")) {
      // The references are checked here as project.json checks them; the
      // project resolves them in its model when the run asks.
      std::vector<qvhost::SFaceRef> refs;
      std::string error;
      // The list is kept as JSON text in the condition. The parsed refs serve the check alone and
      // are dropped.
      c.faces = faces->dump();
      if (!qvhost::ParseFaceRefList(c.faces, w.Label("faces"), &refs, &error)) {
        // The parser's message is cut at its first ": ", the part before becoming the key and the
        // part after the reason. Without a colon the whole message serves as both, since substr
        // then takes everything.
        const size_t colon = error.find(": ");
        throw StudyError{error.substr(0, colon), colon == std::string::npos ? error : error.substr(colon + 2)};
      }
    }
    w.Done();
    s->wallConditions.push_back(std::move(c));
  }
}

// Reads one injection in three parts: where the particles start, what they are made of, and their
// starting state. Pairs of keys that exclude each other are both fetched before the test, so the
// message can name the conflict.
void ReadInjection(const json& v, size_t i, const std::string& study, SStudyInjection* out) {
  Fields f(v, Index("injections", i));
  out->name = Text(f.Need("name"), f.Label("name"));
  // The study name is part of the hashed text, so injections of the same name in two studies get
  // different ids. Renaming the study changes the ids of its injections as well.
  out->id = NameGuid("injection\n" + study + "\n" + out->name);
  const json* points = f.Find("points");
  const json* face = f.Find("from_face");
  const json* count = f.Find("count");
  // The two tests are equal when both keys are given or neither is. With both, the message points
  // at from_face; with neither, at points.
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
    // A count of 5.0 is refused, as JSON reads it as a decimal. The upper limit also makes the
    // later cast to 32 bits lossless.
    if (!count->is_number_integer() || count->get<int64_t>() < 1 || count->get<int64_t>() > kMaxFaceCount)
      throw StudyError{f.Label("count"), "must be a whole number from 1 to " + std::to_string(kMaxFaceCount)};
    out->count = static_cast<int32_t>(count->get<int64_t>());
  }
  out->diameter = Positive(f.Need("diameter"), f.Label("diameter"));
  // Density and specific heat may be a number or a table with values above 0, while the diameter
  // must be a single number.
  out->density = Property(f.Need("density"), f.Label("density"), true);
  out->specificHeat = Property(f.Need("specific_heat"), f.Label("specific_heat"), true);
  const json* temperature = f.Find("temperature");
  const json* offset = f.Find("temperature_offset");
  if (temperature != nullptr && offset != nullptr)
    throw StudyError{f.Label("temperature_offset"), "excludes \"temperature\""};
  if (temperature != nullptr) {
    // The flag tells a given temperature from the default. When neither key is present, it stays
    // unset and the offset keeps its default.
    out->temperatureGiven = true;
    out->temperature = Positive(*temperature, f.Label("temperature"));
  }
  if (offset != nullptr) out->temperatureOffset = Number(*offset, f.Label("temperature_offset"));
  const json* velocity = f.Find("velocity");
  const json* relative = f.Find("relative_speed");
  if (velocity != nullptr && relative != nullptr) throw StudyError{f.Label("relative_speed"), "excludes \"velocity\""};
  if (velocity != nullptr) {
    // A velocity of [0, 0, 0] is a valid choice, and only the flag sets it apart from none given.
    out->velocityGiven = true;
    out->velocity = Vector(*velocity, f.Label("velocity"));
  }
  // May be negative, as Number checks no sign.
  if (relative != nullptr) out->relativeSpeed = Number(*relative, f.Label("relative_speed"));
  if (const json* m = f.Find("mass_flow")) {
    out->massFlow = Number(*m, f.Label("mass_flow"));
    // A mass flow of 0 is accepted.
    if (out->massFlow < 0.0) throw StudyError{f.Label("mass_flow"), "must not be negative"};
  }
  f.Done();
}

// Reads the name first, because the study's id and those of its injections are built from it. The
// other keys are optional apart from "injections".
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
    // The limit is checked on the 64-bit value before the cast: 2147483647 passes, and 2147483648
    // is refused rather than wrapped.
    if (!v->is_number_integer() || v->get<int64_t>() < 1 || v->get<int64_t>() > INT32_MAX)
      throw StudyError{"max_steps", "must be a whole number of 1 or more"};
    s->maxSteps = static_cast<int32_t>(v->get<int64_t>());
  }
  if (const json* v = top.Find("gravity")) {
    // Separates a gravity given as [0, 0, 0] from a study that does not mention gravity.
    s->gravityGiven = true;
    s->gravity = Vector(*v, "gravity");
  }
  if (const json* v = top.Find("values")) {
    // An empty list is refused because an empty values member has its own meaning:
    // SelectParticleValues then takes the whole list.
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
  // Names must differ because the injection id depends on study and name alone; two equal names
  // would share one id.
  std::set<std::string> names;
  for (size_t i = 0; i < injections->size(); ++i) {
    // A new object for each entry, so that optional fields of one injection do not carry over to
    // the next.
    SStudyInjection injection;
    ReadInjection((*injections)[i], i, s->name, &injection);
    if (!names.insert(injection.name).second)
      throw StudyError{Index("injections", i) + ".name", "names another injection too"};
    s->injections.push_back(std::move(injection));
  }
  if (const json* v = top.Find("trajectory_file")) s->trajectoryFile = Text(*v, "trajectory_file");
  // Stands last, after all top-level keys have been asked for. A new key must be read above this
  // line or it is refused as unknown.
  top.Done();
}

}  // namespace

// Works on a local study and moves it out at the end, so the caller's study is unchanged on
// failure. The messages have the form "label: key: reason".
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

// The path doubles as the label, so faults in the content are reported with the file's name in
// front.
bool ReadStudy(const std::string& path, SStudy* study, std::string* error) {
  std::string text;
  const qv::FileReadResult read = qv::read_regular_file(path, kMaxStudyBytes, text);
  if (!read.ok()) {
    *error = path + ": " + read.message(kMaxStudyBytes);
    return false;
  }
  return ParseStudy(text, path, study, error);
}

// Turns the value names of the study into GUIDs from the list, in the study's order. The caller's
// guids are replaced only on success.
bool SelectParticleValues(const SStudy& study, const std::vector<SParticleValueName>& list, const std::string& label,
                          std::vector<std::string>* guids, std::string* error) {
  std::vector<std::string> out;
  // No names means all values in list order; the loop below then has nothing to do.
  if (study.values.empty()) {
    for (const SParticleValueName& v : list) out.push_back(v.guid);
  }
  for (size_t i = 0; i < study.values.size(); ++i) {
    const std::wstring wanted = qv::from_utf8(study.values[i]);
    const SParticleValueName* found = nullptr;
    // Either the name or the short name may match, in any case. The loop does not stop at a match,
    // so the last matching entry wins.
    for (const SParticleValueName& v : list)
      if (qv::wcsicmp_qv(wanted, qv::from_utf8(v.name)) == 0 || qv::wcsicmp_qv(wanted, qv::from_utf8(v.shortName)) == 0)
        found = &v;
    if (found == nullptr) {
      *error = label + ": " + Index("values", i) + ": no particle value is named \"" + study.values[i] + "\"";
      return false;
    }
    // Compares GUIDs, not texts, so a value given once by its name and once by its short name is
    // also refused.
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

// Ten times the diagonal of the domain, rounded to one significant digit. A cube of side 1 has the
// diagonal 1.732, so the length is 17.32, the unit 10, and the result 20.
double DefaultMaxLength(const std::array<double, 6>& domain) {
  double square = 0;
  for (size_t k = 0; k < 3; ++k) square += (domain[2 * k + 1] - domain[2 * k]) * (domain[2 * k + 1] - domain[2 * k]);
  const double length = 10 * std::sqrt(square);
  // A domain without size would send 0 to log10. The negated test also catches a length that is
  // not a number.
  if (!(length > 0)) return 1.0;
  // The power of ten at or below the length: 17.32 gives 10, and 0.5 gives 0.1.
  const double unit = std::pow(10.0, std::floor(std::log10(length)));
  return std::round(length / unit) * unit;
}

}  // namespace tevlor
