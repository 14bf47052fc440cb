// Reading, writing and interpreting the project file.
#include "host/addin/project_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "common/settings/run_slots.h"
#include "host/addin/closest_names.h"
#include "host/addin/project_conditions.h"
#include "platform/win/regular_file.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// Read into sorted objects, so that an object of many keys is read in
// n log n; no reading depends on the order of keys. The writer keeps the
// order of insertion, so that written files list their fields as the
// documentation does.
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Largest project file read; a project file is a few kilobytes.
constexpr size_t kMaxProjectBytes = 16 << 20;

// Thrown by the readers below and turned into message text by ParseProjectFile and
// ParseFaceRefList. It does not derive from std::exception, so both functions need a catch of
// their own for it; a handler for std::exception alone would let it through.
struct ProjectError {
  std::string field;
  std::string what;
};

// The values an integer field may take, with the settings entry it fills.
struct IntRange {
  // INT32_MIN and INT32_MAX double as "no limit on this side": RangeText tests for exactly these
  // two values to choose its wording.
  int64_t lo = INT32_MIN;
  int64_t hi = INT32_MAX;
};
constexpr IntRange kAnyInt{};
constexpr IntRange kNotNegative{0, INT32_MAX};
// Refinement levels: at most 7 below the base level (the composite key of
// the mesh settings keeps three bits a level).
constexpr IntRange kLevel{0, 7};
// The channel refinement level: a negative value means no limit.
constexpr IntRange kChannelLevel{INT32_MIN, 7};
// Cells of a base-mesh axis and of one interval between control planes.
constexpr IntRange kAxisCells{1, 1000};
constexpr IntRange kPlane{0, 3};
constexpr IntRange kSwitch{0, 1};

// Entries of the integer settings array that named fields fill: a raw
// override of one of them must keep to the field's range.
struct IntEntry {
  // Position in the integer array "I". OverrideRange searches the table by it, and an index
  // without a row there may take any 32-bit value.
  int32_t index;
  IntRange range;
};
// Each row repeats the range of the named field that fills the entry. Entries 0 to 2 are the base
// mesh counts, so an override of 1001 for one of them is refused just as 1001 in "base_cells" is.
// When the range of a named field changes, its row here has to change with it.
constexpr IntEntry kIntEntries[] = {
    {0, kAxisCells}, {1, kAxisCells}, {2, kAxisCells}, {10, kLevel},      {13, kNotNegative},
    {14, kLevel},    {20, kLevel},    {32, kSwitch},   {46, kNotNegative}, {93, kPlane},
    {98, kSwitch},
};

// kLevel reads "must be between 0 and 7", kNotNegative "must not be negative" and kChannelLevel
// "must be at most 7". The wording for a full 32-bit range is not reached from AsInt, which
// refuses a number outside 32 bits before it looks at the field's range.
std::string RangeText(const IntRange& r) {
  if (r.lo == INT32_MIN) return "must be at most " + std::to_string(r.hi);
  if (r.hi == INT32_MAX) return r.lo == 0 ? "must not be negative" : "must be at least " + std::to_string(r.lo);
  return "must be between " + std::to_string(r.lo) + " and " + std::to_string(r.hi);
}

// Texts end up in messages and in names handed to C interfaces, where a
// NUL would cut them short.
std::string CheckedText(const json& v, const std::string& label) {
  if (!v.is_string()) throw ProjectError{label, "must be a text"};
  std::string text = v.get<std::string>();
  if (text.find('\0') != std::string::npos) throw ProjectError{label, "must not hold a NUL character"};
  return text;
}

// Follows the parser through the document, so that a value the parser
// refuses (a syntax error, a number beyond the range of a double) is
// reported with the field it belongs to, in the form Fields::Label uses.
class FieldTracker {
 public:
  // Keeps one frame for each object or array that is still open. The end of a container is also
  // the end of one element in the frame around it, so object_end and array_end first pop their own
  // frame and then call ElementDone for the outer one. Returning true keeps every parsed value in
  // the document.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: m_frames.push_back({false, {}, 0, {}}); break;
      case json::parse_event_t::array_start: m_frames.push_back({true, {}, 0, {}}); break;
      case json::parse_event_t::key:
        m_frames.back().key = parsed.get<std::string>();
        // The parser keeps the last of two equal keys; a project file that
        // says one thing twice is refused instead.
        if (!m_frames.back().seen.insert(m_frames.back().key).second && m_duplicate.empty()) m_duplicate = Label();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        m_frames.pop_back();
        ElementDone();
        break;
      case json::parse_event_t::value: ElementDone(); break;
    }
    return true;
  }
  // Joins the open frames from the outside in. Inside the second condition at its key "name", the
  // frames hold "conditions", index 1 and "name", which gives "conditions[1].name". A frame whose
  // key was cleared adds nothing, so a syntax error between two fields is labelled with the object
  // that holds them.
  std::string Label() const {
    std::string label;
    for (const Frame& f : m_frames) {
      if (f.array) label += "[" + std::to_string(f.index) + "]";
      else if (!f.key.empty()) label += (label.empty() ? "" : ".") + f.key;
    }
    return label.empty() ? "(top level)" : label;
  }
  // The first key that appeared twice in its object, as a label; empty
  // when there was none.
  const std::string& Duplicate() const { return m_duplicate; }

 private:
  struct Frame {
    bool array;
    std::string key;
    size_t index;
    // Keys met so far in this one object. Each frame has its own set, so the same key in two
    // different objects is no duplicate.
    std::set<std::string> seen = {};
  };
  // Moves the innermost frame past the value just finished: an array goes on to its next index, an
  // object forgets its key. With no frame open, the value was the whole document and nothing is
  // left to move.
  void ElementDone() {
    if (m_frames.empty()) return;
    if (m_frames.back().array) ++m_frames.back().index;
    else m_frames.back().key.clear();
  }
  std::vector<Frame> m_frames;
  // Only the first duplicate is kept, and the parse goes on to its end. ParseProjectFile looks
  // here afterwards and refuses the document, so a syntax error later in the text is reported
  // ahead of the duplicate.
  std::string m_duplicate;
};

// Walks one JSON object, takes its fields by name with type checks, and
// refuses names it was not asked for (a misspelt field would otherwise be
// silently ignored).
class Fields {
 public:
  // Keeps a reference to the object and not a copy, so the document must outlive the reader. The
  // path is the prefix of every label; the top level passes an empty one, and its labels are then
  // the bare keys.
  Fields(const json& object, std::string path) : m_object(object), m_path(std::move(path)) {
    if (!object.is_object()) throw ProjectError{Label(""), "must be an object"};
  }
  // The check for unknown names runs when the reader goes out of scope, so all known fields must
  // have been asked for by then. It needs noexcept(false) to be able to throw. While another
  // exception is on its way it does nothing, since a second one would end the program; a bad value
  // is therefore reported ahead of an unknown field in the same object.
  ~Fields() noexcept(false) {
    if (std::uncaught_exceptions()) return;
    for (const auto& [key, value] : m_object.items())
      if (!m_taken.count(key)) throw ProjectError{Label(key), "unknown field"};
  }

  // Marks the name as known even when the object does not have it; that is how a reader declares
  // an optional field. The pointer leads into the document. A JSON null counts as found, so it is
  // not taken for a missing field and fails the type check that follows.
  const json* Find(const std::string& key) {
    m_taken.insert(key);
    auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
  }
  std::string Label(const std::string& key) const {
    if (key.empty()) return m_path.empty() ? "(top level)" : m_path;
    return m_path.empty() ? key : m_path + "." + key;
  }

  // An absent optional field leaves *out untouched, so the default that the structure was built
  // with stands. The other field readers of this class work the same way.
  void Int(const std::string& key, int32_t* out, IntRange range = kAnyInt, bool required = false) {
    if (const json* v = Need(key, required)) *out = AsInt(*v, Label(key), range);
  }
  void Real(const std::string& key, double* out) {
    if (const json* v = Find(key)) *out = AsReal(*v, Label(key));
  }
  void Bool(const std::string& key, bool* out) {
    if (const json* v = Find(key)) {
      if (!v->is_boolean()) throw ProjectError{Label(key), "must be true or false"};
      *out = v->get<bool>();
    }
  }
  void Text(const std::string& key, std::string* out, bool required = false) {
    if (const json* v = Need(key, required)) *out = CheckedText(*v, Label(key));
  }
  template <size_t N>
  void Reals(const std::string& key, std::array<double, N>* out) {
    if (const json* v = Find(key)) {
      if (!v->is_array() || v->size() != N)
        throw ProjectError{Label(key), "must be a list of " + std::to_string(N) + " numbers"};
      for (size_t i = 0; i < N; ++i) (*out)[i] = AsReal((*v)[i], Label(key) + Index(i));
    }
  }
  template <size_t N>
  void Ints(const std::string& key, std::array<int32_t, N>* out, IntRange range) {
    if (const json* v = Find(key)) {
      if (!v->is_array() || v->size() != N)
        throw ProjectError{Label(key), "must be a list of " + std::to_string(N) + " integers"};
      for (size_t i = 0; i < N; ++i) (*out)[i] = AsInt((*v)[i], Label(key) + Index(i), range);
    }
  }
  // Appends to *out without clearing it, so the caller passes an empty list. IntList and TextList
  // do the same.
  void RealList(const std::string& key, std::vector<double>* out) {
    if (const json* v = List(key))
      for (size_t i = 0; i < v->size(); ++i) out->push_back(AsReal((*v)[i], Label(key) + Index(i)));
  }
  void IntList(const std::string& key, std::vector<int32_t>* out, IntRange range = kAnyInt) {
    if (const json* v = List(key))
      for (size_t i = 0; i < v->size(); ++i) out->push_back(AsInt((*v)[i], Label(key) + Index(i), range));
  }
  void TextList(const std::string& key, std::vector<std::string>* out) {
    if (const json* v = List(key))
      for (size_t i = 0; i < v->size(); ++i) out->push_back(CheckedText((*v)[i], Label(key) + Index(i)));
  }
  const json* List(const std::string& key) {
    const json* v = Find(key);
    if (v && !v->is_array()) throw ProjectError{Label(key), "must be a list"};
    return v;
  }
  const json* Object(const std::string& key) {
    const json* v = Find(key);
    if (v && !v->is_object()) throw ProjectError{Label(key), "must be an object"};
    return v;
  }

  static std::string Index(size_t i) { return "[" + std::to_string(i) + "]"; }

  // A number written with a fraction or an exponent, such as 3.0 or 1e2, is a float to the parser
  // and is refused even though its value is whole. The 32-bit check comes before the field's own
  // range: for a level, 5000000000 "is out of the 32-bit range" while 8 "must be between 0 and 7".
  static int32_t AsInt(const json& v, const std::string& label, IntRange range = kAnyInt) {
    if (!v.is_number_integer()) throw ProjectError{label, "must be an integer"};
    // Above INT64_MAX the parser keeps the value unsigned; read as signed it
    // would wrap negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() > INT32_MAX)
      throw ProjectError{label, "is out of the 32-bit range"};
    const int64_t x = v.get<int64_t>();
    if (x < INT32_MIN || x > INT32_MAX) throw ProjectError{label, "is out of the 32-bit range"};
    if (x < range.lo || x > range.hi) throw ProjectError{label, RangeText(range)};
    return static_cast<int32_t>(x);
  }
  // Takes integers as well as floats, so a length may be written as 2 or 2.0.
  static double AsReal(const json& v, const std::string& label) {
    if (!v.is_number()) throw ProjectError{label, "must be a number"};
    double x = v.get<double>();
    if (!std::isfinite(x)) throw ProjectError{label, "must be finite"};
    return x;
  }

 private:
  // Required means present and no more: an empty text passes. Readers that need some content test
  // for it themselves, as ReadSketches does for a name.
  const json* Need(const std::string& key, bool required) {
    const json* v = Find(key);
    if (!v && required) throw ProjectError{Label(key), "is missing"};
    return v;
  }

  const json& m_object;
  std::string m_path;
  std::set<std::string> m_taken;
};

// An id of 0 stands for "not given", so "id": 0 without "at" is refused like an empty reference.
// Whether a point was given is kept in hasAt and not read from the coordinates, because (0, 0, 0)
// is a valid point. An id and a point may stand together.
void ReadFaceRef(const json& j, const std::string& path, SFaceRef* face) {
  Fields f(j, path);
  f.Int("id", &face->id);
  if (f.Find("at")) {
    face->hasAt = true;
    f.Reals("at", &face->at);
  }
  f.Text("body", &face->body);
  if (face->id == 0 && !face->hasAt) throw ProjectError{path, "needs \"id\" or \"at\""};
  if (face->id < 0) throw ProjectError{f.Label("id"), "must be positive"};
}

void ReadFaceRefs(Fields& f, const std::string& key, std::vector<SFaceRef>* faces) {
  if (const json* list = f.List(key))
    for (size_t i = 0; i < list->size(); ++i) {
      SFaceRef face;
      ReadFaceRef((*list)[i], f.Label(key) + Fields::Index(i), &face);
      faces->push_back(face);
    }
}

// The values of the project's initial state.
constexpr const char* kInitialValues[] = {"pressure",   "temperature", "density",
                                          "velocity_x", "velocity_y",  "velocity_z",
                                          "turbulence_intensity", "turbulence_length", "solid_temperature"};

// The same check as Fields::Reals, for a value that the caller already holds: ReadFeatures walks
// the members of "values" itself and has no reader for that object.
template <size_t N>
std::array<double, N> ReadVector(const json& v, const std::string& label) {
  if (!v.is_array() || v.size() != N)
    throw ProjectError{label, "must be a list of " + std::to_string(N) + " numbers"};
  std::array<double, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = Fields::AsReal(v[i], label + Fields::Index(i));
  return out;
}

// The flag records that the field was given, even with the velocity [0, 0, 0]. CheckFeatureValues
// and FeatureJson go by the flag and not by the numbers.
void ReadWallVelocity(const json& v, const std::string& label, SWallMotion* motion) {
  motion->translates = true;
  motion->velocity = ReadVector<3>(v, label);
}

// The three fields are looked for together first, so that a missing one is an error of the
// rotation and does not silently keep its default. The axis is kept as given and need not have
// unit length: [0, 0, 5] passes, only three zeros are refused.
void ReadWallRotation(const json& v, const std::string& label, SWallMotion* motion) {
  Fields r(v, label);
  motion->rotates = true;
  if (!r.Find("axis_point") || !r.Find("axis") || !r.Find("omega"))
    throw ProjectError{label, "needs \"axis_point\", \"axis\" and \"omega\""};
  r.Reals("axis_point", &motion->axisPoint);
  r.Reals("axis", &motion->axis);
  r.Real("omega", &motion->omega);
  const auto& a = motion->axis;
  if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0) throw ProjectError{r.Label("axis"), "must not be zero"};
}

// "rotating_regions": per region its body and frame, as a wall's rotation.
void ReadRotatingRegions(Fields& f, std::vector<SRotatingRegion>* regions) {
  const json* list = f.List("rotating_regions");
  if (list == nullptr) return;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string label = "rotating_regions" + Fields::Index(i);
    Fields r((*list)[i], label);
    SRotatingRegion region;
    r.Text("name", &region.name);
    r.Text("body", &region.body, true);
    if (!r.Find("axis_point") || !r.Find("axis") || !r.Find("omega"))
      throw ProjectError{label, "needs \"axis_point\", \"axis\" and \"omega\""};
    r.Reals("axis_point", &region.axisPoint);
    r.Reals("axis", &region.axis);
    r.Real("omega", &region.omega);
    const auto& a = region.axis;
    if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0) throw ProjectError{r.Label("axis"), "must not be zero"};
    // Compares with the regions already accepted, so that no body gets two rotating frames. The
    // region's own name is optional and may repeat.
    for (const SRotatingRegion& other : *regions)
      if (other.body == region.body)
        throw ProjectError{r.Label("body"), "\"" + region.body + "\" is the body of another rotating region"};
    regions->push_back(region);
  }
}

// A goal's "parameter" by name: the goal type codes whose quantity has a
// name of its own. A code that evaluates a catalogue parameter (the
// solver's parameter number `slot`) takes the catalogue's full and short
// names; the flow rates, forces and masses of faces and bodies take the
// names the surface and volume parameters carry.
struct SGoalParameterName {
  int32_t code;
  int32_t slot;      // catalogue slot, or -1
  const char* name;  // when slot is -1
};
// A row takes its name from one of two places. Code 5 has slot 129 and takes the names of that
// catalogue row; code 3 has slot -1 and carries "Mass Flow Rate" itself. A code without a row here
// can still be given as a number in "parameter", but GoalQuantityName has no name for it.
constexpr SGoalParameterName kGoalParameterNames[] = {
    {0, 0, nullptr},    {1, 3, nullptr},    {2, 4, nullptr},
    {3, -1, "Mass Flow Rate"},  {4, -1, "Liquid Mass"},  {5, 129, nullptr},
    {6, -1, "Heat Transfer Rate"},  {7, -1, "Normal Force"},  {11, 75, nullptr},
    {16, -1, "Volume Flow Rate"},  {17, 1, nullptr},  {18, 2, nullptr},
    {19, -1, "Shear Force"},  {20, 5, nullptr},  {28, 9, nullptr},
    {33, -1, "Leaving Radiation Rate"},  {34, -1, "Net Radiation Rate"},  {35, 55, nullptr},
    {36, 54, nullptr},  {40, -1, "Force"},  {44, 6, nullptr},
    {45, 7, nullptr},   {46, 8, nullptr},   {47, -1, "Total Enthalpy Rate"},
    {48, 122, nullptr}, {49, 123, nullptr}, {50, 124, nullptr},
    {51, 125, nullptr}, {52, 10, nullptr},  {53, 11, nullptr},
    {54, 12, nullptr},  {55, 13, nullptr},  {56, 14, nullptr},
    {57, 15, nullptr},  {58, 130, nullptr}, {59, 131, nullptr},
    {60, 132, nullptr},
};

struct SNamedGoalCode {
  std::string name;  // full name
  std::string shortName;
  int32_t code;
};

// Looks the slots up in FparScalarTable, whose end is a row with a null name. A slot that the
// catalogue does not hold gives no entry, so its code cannot be given by name. The names fixed in
// the table above have an empty short name, which the caller has to skip when it compares.
std::vector<SNamedGoalCode> GoalParameterNames() {
  std::vector<SNamedGoalCode> names;
  for (const SGoalParameterName& g : kGoalParameterNames) {
    if (g.slot < 0) {
      names.push_back({g.name, std::string(), g.code});
      continue;
    }
    for (const SFparDesc* row = FparScalarTable; row->name != nullptr; ++row)
      if (row->slot == g.slot) {
        names.push_back({qv::to_utf8(row->name), qv::to_utf8(row->shortName), g.code});
        break;
      }
  }
  return names;
}

// The sizes are compared first, so std::equal never runs past the end of b. The casts are needed
// because std::tolower is undefined for negative values, and the bytes of a non-ASCII letter are
// negative where char is signed.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The goal type code of a parameter name, full or short in any case; an
// unknown name is refused with the closest full names.
int32_t GoalParameterCode(const std::string& given, const std::string& label) {
  const std::vector<SNamedGoalCode> names = GoalParameterNames();
  // The two lists grow in step: candidates[i] is a full or a short name, and full[i] is the full
  // name of the same parameter. A near miss on a short name can so be offered by its full name.
  std::vector<std::string> candidates, full;
  for (const SNamedGoalCode& n : names) {
    // The first match in table order wins. Without the test for an empty short name, an empty text
    // would match the first parameter that has none.
    if (SameName(given, n.name) || (!n.shortName.empty() && SameName(given, n.shortName))) return n.code;
    for (const std::string& c : {n.name, n.shortName})
      if (!c.empty()) {
        candidates.push_back(c);
        full.push_back(n.name);
      }
  }
  std::string closest;
  std::vector<std::string> offered;
  // All candidates are asked for in order of closeness, because the full and the short name of one
  // parameter can both rank high. The second of them is skipped, and the loop ends at three
  // different names. The lookup in full relies on ClosestNames returning texts out of candidates.
  for (const std::string& c : ClosestNames(given, candidates, candidates.size())) {
    const std::string& f = full[size_t(std::find(candidates.begin(), candidates.end(), c) - candidates.begin())];
    if (std::find(offered.begin(), offered.end(), f) != offered.end()) continue;
    offered.push_back(f);
    closest += (closest.empty() ? "" : ", ") + ("\"" + f + "\"");
    if (offered.size() == 3) break;
  }
  throw ProjectError{label, "is not a goal parameter: \"" + given + "\" (the closest names: " + closest + ")"};
}

// A goal's "parameter": its type code, or its name.
double GoalParameter(const json& value, const std::string& label) {
  // Both spellings end as the same number: "mass flow rate" and 3 each give 3.0. A number is taken
  // without a look at the name table. The code is returned as a double because SFeature::values
  // holds doubles, so the project is written back with the code and not with the name.
  if (value.is_string()) return GoalParameterCode(value.get<std::string>(), label);
  return Fields::AsReal(value, label);
}

// The names that "values" may hold, by list and type: the openings take
// their own flow quantity and what the fluid brings in, a real wall its
// roughness, temperature and motion, a source its value. Null for a type
// the list does not know.
const std::set<std::string>* ValueNames(const std::string& list, const std::string& type) {
  // The sets are static, so they are built once and the returned pointers stay valid. A known type
  // that takes no values, such as "ideal_wall", gives a pointer to an empty set, while null means
  // that the type is unknown; the caller must keep the two apart.
  static const std::set<std::string> none, value = {"value"}, rate = {"value", "power"},
      goal = {"parameter", "unit", "sub_index", "use_for_convergence"}, equation = {"unit"},
      fluid = {"temperature", "turbulence_intensity", "turbulence_length"},
      wall = {"roughness", "wall_temperature", "wall_velocity", "rotation", "heat_transfer_coefficient",
              "external_temperature", "heat_flux"},
      resistance = {"resistance"},
      profile = {"developed_profile", "profile_diameter", "profile_width", "profile_height"},
      initial(std::begin(kInitialValues), std::end(kInitialValues));
  static const std::map<std::string, std::set<std::string>> conditions = [] {
    std::map<std::string, std::set<std::string>> m;
    const std::pair<const char*, std::set<std::string>> flows[] = {
        {"mass_flow", {"mass_flow"}},
        {"volume_flow", {"volume_flow"}},
        {"velocity", {"velocity", "velocity_x", "velocity_y", "velocity_z"}},
        {"mach", {"mach"}}};
    // An inlet takes its flow quantity, the state of the entering fluid and a developed profile;
    // the outlet of the same kind takes the flow quantity alone. "temperature" is so accepted on
    // "inlet_velocity" and refused on "outlet_velocity".
    for (const auto& [kind, names] : flows) {
      m["outlet_" + std::string(kind)] = names;
      m["inlet_" + std::string(kind)] = names;
      m["inlet_" + std::string(kind)].insert(fluid.begin(), fluid.end());
      m["inlet_" + std::string(kind)].insert(profile.begin(), profile.end());
    }
    for (const char* pressure : {"total_pressure", "outlet_environment_pressure", "environment_pressure",
                                 "static_pressure"}) {
      m[pressure] = fluid;
      m[pressure].insert("pressure");
    }
    m["external_inlet_fan"] = m["external_outlet_fan"] = fluid;
    m["real_wall"] = wall;
    m["initial_condition"] = initial;
    m["thermal_resistance"] = resistance;
    m[kFromResultsType] = {"kind"};
    for (const char* plain : {"ideal_wall", "porous_medium", "peltier", "radiative_surface"}) m[plain] = none;
    return m;
  }();
  static const std::map<std::string, std::set<std::string>> sources = {
      {"temperature", value}, {"heat_density", value}, {"heat_rate", rate},
      {"volume_heat_generation_rate", rate}, {"heat_flux", value}};
  if (list == "goals") {
    if (type == "equation") return &equation;
    // Goal types are known by their prefix and need at least one character after it: "surface_"
    // alone is refused. What follows the prefix is not looked at here.
    for (const char* prefix : {"global_", "surface_", "volume_"})
      if (type.rfind(prefix, 0) == 0 && type.size() > std::strlen(prefix)) return &goal;
    return nullptr;
  }
  const auto& table = list == "conditions" ? conditions : sources;
  const auto it = table.find(type);
  return it != table.end() ? &it->second : nullptr;
}

// An inflow's developed profile: the switch is 0 or 1; its sizes are
// positive, given only with the switch on, and either a diameter or a
// width with a height.
void CheckDevelopedProfile(const SFeature& feature, const std::string& label) {
  // Null means that the value was not given, which is not the same as a given 0: a diameter of 0
  // must be refused, a missing one must not.
  const auto find = [&](const char* name) {
    const auto v = feature.values.find(name);
    return v != feature.values.end() ? &v->second : nullptr;
  };
  const double* on = find("developed_profile");
  if (on != nullptr && *on != 0.0 && *on != 1.0) throw ProjectError{label + "developed_profile", "must be 0 or 1"};
  const double* diameter = find("profile_diameter");
  const double* width = find("profile_width");
  const double* height = find("profile_height");
  // The sign is tested before the switch. A profile_diameter of 0.05 is refused without
  // "developed_profile" and also with "developed_profile": 0, so a size never stands in the file
  // without effect.
  for (const auto& [name, value] : {std::pair{"profile_diameter", diameter}, std::pair{"profile_width", width},
                                    std::pair{"profile_height", height}}) {
    if (value == nullptr) continue;
    if (!(*value > 0.0)) throw ProjectError{label + name, "must be positive"};
    if (on == nullptr || *on != 1.0) throw ProjectError{label + name, "needs \"developed_profile\": 1"};
  }
  // The error is put on the size that was given, and its text names the pair.
  if ((width != nullptr) != (height != nullptr))
    throw ProjectError{label + (width != nullptr ? "profile_width" : "profile_height"),
                       "needs both \"profile_width\" and \"profile_height\""};
  // After the check above, width and height are either both given or both absent, so looking at
  // the width alone is enough here.
  if (diameter != nullptr && width != nullptr)
    throw ProjectError{label + "profile_diameter", "takes a diameter or a width and a height, not both"};
}

// A type the list does not know, or a value its type does not take, is
// refused: a misspelt name would otherwise be dropped without a word.
void CheckFeatureValues(const std::string& list, const SFeature& feature, const std::string& path) {
  const std::set<std::string>* names = ValueNames(list, feature.type);
  // Drops the plural "s" for the messages: "conditions" becomes "condition". The list names passed
  // in must therefore end in one.
  const std::string singular = list.substr(0, list.size() - 1);
  if (names == nullptr) throw ProjectError{path + ".type", "unknown " + singular + " type \"" + feature.type + "\""};
  const auto refuse = [&](const std::string& name) {
    throw ProjectError{path + ".values." + name, "is not a value of a \"" + feature.type + "\" " + singular};
  };
  for (const auto& [name, value] : feature.values)
    if (!names->count(name)) refuse(name);
  // A wall's motion is kept in feature.motion and not in values, so the loop above does not see
  // it. A rotation given on an inlet is refused here in the same words as any other value its type
  // does not take.
  if (feature.motion.translates && !names->count("wall_velocity")) refuse("wall_velocity");
  if (feature.motion.rotates && !names->count("rotation")) refuse("rotation");
  if (feature.motion.translates && feature.motion.rotates)
    throw ProjectError{path + ".values", "takes \"wall_velocity\" or \"rotation\", not both"};
  CheckDevelopedProfile(feature, path + ".values.");
}

// A porous medium's axis edges: each a polyline of two points or more,
// no two neighbours equal, so that every piece has a direction.
void ReadAxisEdges(Fields& f, const SFeature& feature, std::vector<std::vector<std::array<double, 3>>>* out) {
  const json* list = f.List("axis_edges");
  if (list == nullptr) return;
  const std::string label = f.Label("axis_edges");
  // The field is asked for before the type is looked at, so a condition of another type gets this
  // message and not "unknown field".
  if (feature.type != "porous_medium") throw ProjectError{label, "is taken by a \"porous_medium\" condition only"};
  for (size_t e = 0; e < list->size(); ++e) {
    const std::string edge = label + Fields::Index(e);
    const json& points = (*list)[e];
    if (!points.is_array() || points.size() < 2) throw ProjectError{edge, "must be a list of 2 points or more"};
    std::vector<std::array<double, 3>> line;
    for (size_t i = 0; i < points.size(); ++i) {
      const std::string at = edge + Fields::Index(i);
      if (!points[i].is_array() || points[i].size() != 3) throw ProjectError{at, "must be a list of 3 numbers"};
      std::array<double, 3> p{};
      for (size_t k = 0; k < 3; ++k) p[k] = Fields::AsReal(points[i][k], at + Fields::Index(k));
      // Only the point directly before is compared, and exactly. With points A and B, the closed
      // line A, B, A is accepted, while A, A, B is refused because its first piece would have no
      // direction.
      if (!line.empty() && p == line.back()) throw ProjectError{at, "repeats the point before it"};
      line.push_back(p);
    }
    out->push_back(std::move(line));
  }
}

// A condition from another calculation's results: its results file,
// the kind of values it takes (a whole number 0 to 4) and the domain
// sides it holds besides its faces, each named once. Other conditions
// take neither field.
void ReadResultsSource(Fields& f, SFeature* feature) {
  const bool fromResults = feature->type == kFromResultsType;
  // Asking for both names on every condition gives a misplaced field a message that says where it
  // belongs. ReadFeatures calls this for conditions only; in a source or a goal the two names are
  // plain unknown fields.
  for (const char* field : {"file", "sides"})
    if (!fromResults && f.Find(field) != nullptr)
      throw ProjectError{f.Label(field), "is taken by a \"" + std::string(kFromResultsType) + "\" condition only"};
  if (!fromResults) return;
  // Relies on the bodies being read already, and the test of "kind" below on the values, so
  // ReadFeatures calls this function after both.
  if (!feature->bodies.empty()) throw ProjectError{f.Label("bodies"), "a condition from results takes faces or sides"};
  f.Text("file", &feature->resultsFile, true);
  if (feature->resultsFile.empty()) throw ProjectError{f.Label("file"), "must name a results file"};
  f.TextList("sides", &feature->sides);
  for (size_t i = 0; i < feature->sides.size(); ++i) {
    const std::string& side = feature->sides[i];
    const std::string label = f.Label("sides") + Fields::Index(i);
    if (std::find(std::begin(kDomainSideNames), std::end(kDomainSideNames), side) == std::end(kDomainSideNames))
      throw ProjectError{label, "unknown side \"" + side + "\" (x_min, x_max, y_min, y_max, z_min or z_max)"};
    // Searches only the sides before this one, so the second of two equal names is the one
    // reported.
    if (std::find(feature->sides.begin(), feature->sides.begin() + static_cast<std::ptrdiff_t>(i), side) !=
        feature->sides.begin() + static_cast<std::ptrdiff_t>(i))
      throw ProjectError{label, "names the side \"" + side + "\" twice"};
  }
  // The kind may be left out. It arrives as a double like every other value, so being whole is
  // tested here: 2 passes, 2.5 fails against its floor and 5 is out of range.
  const auto kind = feature->values.find("kind");
  if (kind != feature->values.end() &&
      !(kind->second >= 0.0 && kind->second <= 4.0 && kind->second == std::floor(kind->second)))
    throw ProjectError{f.Label("values") + ".kind", "must be 0, 1, 2, 3 or 4"};
}

// Names of conditions, sources and goals: goal tables, messages and the
// solver's records know a feature by its name, so it is given, unique in
// its list, and of at most 255 characters (UTF-8 continuation bytes are
// not counted).
constexpr size_t kMostNameCharacters = 255;

void CheckFeatureName(const std::vector<SFeature>& before, const std::string& name, const std::string& key,
                      const std::string& label) {
  if (name.empty()) throw ProjectError{label, "must not be empty"};
  // A UTF-8 continuation byte starts with the bits 10, so masking with 0xC0 leaves 0x80 for these
  // bytes and for no others. A letter stored as the two bytes C3 A9 counts once: C3 gives C0 and
  // is counted, A9 gives 80 and is not.
  const size_t characters = static_cast<size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (characters > kMostNameCharacters)
    throw ProjectError{label, "must be at most " + std::to_string(kMostNameCharacters) + " characters long"};
  // The list holds the features read so far under the same key, so two conditions cannot share a
  // name but a condition and a goal can.
  for (size_t k = 0; k < before.size(); ++k)
    if (before[k].name == name)
      throw ProjectError{label, "\"" + name + "\" is the name of " + key + Fields::Index(k) + " too"};
}

// One reader serves conditions, sources and goals. The key is the name of the list in the file and
// also picks the special cases: wall motion and the results fields belong to conditions, a
// parameter given by name to goals. The order inside matters, since CheckFeatureValues needs the
// type, values and motion, and ReadResultsSource the bodies and values.
void ReadFeatures(Fields& top, const std::string& key, std::vector<SFeature>* out) {
  const json* list = top.List(key);
  if (!list) return;
  for (size_t i = 0; i < list->size(); ++i) {
    std::string path = key + Fields::Index(i);
    Fields f((*list)[i], path);
    SFeature feature;
    f.Text("name", &feature.name, true);
    CheckFeatureName(*out, feature.name, key, f.Label("name"));
    f.Text("type", &feature.type, true);
    ReadFaceRefs(f, "faces", &feature.faces);
    // A feature without "faces" passes here, but a given list must name something; otherwise an
    // empty list would read the same as no list.
    if (f.Find("faces") != nullptr && feature.faces.empty())
      throw ProjectError{f.Label("faces"), "must name at least one face"};
    f.TextList("bodies", &feature.bodies);
    f.Text("item", &feature.item);
    f.Text("formula", &feature.formula);
    // The members are walked instead of being asked for by name, because which names are allowed
    // depends on the feature's type. CheckFeatureValues then does the work that the destructor of
    // Fields does elsewhere.
    if (const json* values = f.Object("values"))
      for (const auto& [name, value] : values->items()) {
        const std::string label = path + ".values." + name;
        if (key == "conditions" && name == "wall_velocity") ReadWallVelocity(value, label, &feature.motion);
        else if (key == "conditions" && name == "rotation") ReadWallRotation(value, label, &feature.motion);
        else if (key == "goals" && name == "parameter") feature.values[name] = GoalParameter(value, label);
        else feature.values[name] = Fields::AsReal(value, label);
      }
    CheckFeatureValues(key, feature, path);
    ReadAxisEdges(f, feature, &feature.axisEdges);
    if (key == "conditions") ReadResultsSource(f, &feature);
    out->push_back(std::move(feature));
  }
}

// A real wall's heat: a temperature, an exchange with the outside (a
// heat-transfer coefficient with the temperature outside) or a heat flux.
// The flux takes no other; it heats the solid behind the wall, or the
// fluid beside it where no solid conducts. With heat conduction in solids
// the exchange stands instead of a temperature, and without it the
// exchange is that of the given wall temperature with the outside, so it
// needs one.
void CheckWallHeat(const std::vector<SFeature>& conditions, bool heatConductionInSolids) {
  for (size_t i = 0; i < conditions.size(); ++i) {
    const SFeature& c = conditions[i];
    if (c.type != "real_wall") continue;
    const std::string path = "conditions" + Fields::Index(i) + ".values.";
    // Only the presence of a value counts in most of these rules; its size matters for the
    // coefficient alone, which must be positive.
    const auto given = [&](const char* name) { return c.values.count(name) != 0; };
    const bool temperature = given("wall_temperature"), coefficient = given("heat_transfer_coefficient");
    // The two are accepted only as a pair, and the error is put on the one that was given. From
    // here on, coefficient stands for both.
    if (coefficient != given("external_temperature"))
      throw ProjectError{path + (coefficient ? "heat_transfer_coefficient" : "external_temperature"),
                         "needs both \"heat_transfer_coefficient\" and \"external_temperature\""};
    if (coefficient && !(c.values.at("heat_transfer_coefficient") > 0.0))
      throw ProjectError{path + "heat_transfer_coefficient", "must be positive"};
    if (given("heat_flux") && (temperature || coefficient))
      throw ProjectError{path + "heat_flux", "takes no \"wall_temperature\" or \"heat_transfer_coefficient\" beside it"};
    // The two tests are opposites. A coefficient with an outside temperature and nothing else is
    // accepted with heat conduction in solids and refused without it. Once "wall_temperature"
    // stands beside them, it is the other way round.
    if (coefficient && heatConductionInSolids && temperature)
      throw ProjectError{path + "heat_transfer_coefficient",
                         "takes no \"wall_temperature\" beside it with heat conduction in solids"};
    if (coefficient && !heatConductionInSolids && !temperature)
      throw ProjectError{path + "heat_transfer_coefficient",
                         "needs \"wall_temperature\" without heat conduction in solids"};
  }
}

// An opening: a flow or pressure condition on faces, by its type's prefix.
bool IsOpening(const std::string& type) {
  // rfind with position 0 tests the start of the text only. The size is tested before compare,
  // since for a type shorter than the suffix the unsigned difference would wrap and compare would
  // throw. "inlet_mach" matches by its start and "static_pressure" by its end; "real_wall" matches
  // neither.
  const std::string suffix = "_pressure";
  return type.rfind("inlet_", 0) == 0 || type.rfind("outlet_", 0) == 0 ||
         (type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// What the conditions' own fields cannot say alone: each condition applies
// somewhere, no face is two openings at once, and absolute temperatures and
// pressures are above zero.
void CheckConditions(const std::vector<SFeature>& conditions, const json& list) {
  // The raw list and the features share their index: ReadFeatures adds one feature for each entry,
  // in the order of the file.
  for (size_t i = 0; i < conditions.size(); ++i) {
    const SFeature& c = conditions[i];
    const std::string path = "conditions" + Fields::Index(i);
    if (list[i].contains("faces") && c.faces.empty()) throw ProjectError{path + ".faces", "must name at least one face"};
    if (c.faces.empty() && c.bodies.empty() && c.sides.empty())
      throw ProjectError{path, c.type == kFromResultsType ? "needs \"faces\" or \"sides\"" : "needs \"faces\" or \"bodies\""};
    for (const auto& [name, value] : c.values) {
      // Searching for a part of the name covers "wall_temperature", "external_temperature" and
      // "solid_temperature" along with plain "temperature". A temperature of -20 or 0 is refused,
      // so values in degrees Celsius do not slip in below zero.
      const bool absolute = name == "pressure" || name.find("temperature") != std::string::npos;
      if (absolute && !(value > 0.0)) throw ProjectError{path + ".values." + name, "must be above zero"};
    }
    if (!IsOpening(c.type)) continue;
    // Each opening is compared with the openings before it, so a pair is looked at once and the
    // later condition gets the error. Two faces are the same when SFaceRef's own comparison says
    // so. Conditions that are not openings are skipped and may share a face with one.
    for (size_t k = 0; k < i; ++k) {
      if (!IsOpening(conditions[k].type)) continue;
      for (const SFaceRef& face : c.faces)
        if (std::find(conditions[k].faces.begin(), conditions[k].faces.end(), face) != conditions[k].faces.end())
          throw ProjectError{path + ".faces",
                             "names a face that \"" + conditions[k].name + "\" (conditions" + Fields::Index(k) +
                                 ") already opens"};
    }
  }
}

// Serves the global mesh and each local mesh. The reader passed in is the one of the enclosing
// object, so these fields count as known there and stand beside its other fields. What the file
// does not give keeps the default in *m.
void ReadLevels(Fields& f, SMeshLevels* m) {
  f.Int("capture_level", &m->captureLevel, kLevel);
  f.Int("triangulation_level", &m->triangulationLevel, kLevel);
  f.Real("triangulation_criterion", &m->triangulationCriterion);
  // The order fixes the indices of refineCells and cellLevels: 0 all cells, 1 fluid, 2 partial, 3
  // solid. PutLevels repeats the same list and BuildSettingsArrays takes cellLevels[0], so the
  // three places change together.
  static const char* kCells[4] = {"all_cells", "fluid_cells", "partial_cells", "solid_cells"};
  for (int k = 0; k < 4; ++k) {
    if (const json* cells = f.Object(kCells[k])) {
      Fields c(*cells, f.Label(kCells[k]));
      c.Bool("refine", &m->refineCells[k]);
      c.Int("level", &m->cellLevels[k], kLevel);
    }
  }
  if (const json* channel = f.Object("channels")) {
    Fields c(*channel, f.Label("channels"));
    c.Bool("refine", &m->channelRefinement);
    c.Int("cells_per_channel", &m->channelCellsPerChannel, kNotNegative);
    c.Int("level", &m->channelLevel, kChannelLevel);
    // Giving the height is what switches the limit on. The flag tells a given 0 from no limit at
    // all, and PutLevels writes the height only when the flag is set. The same holds for the
    // maximum.
    if (c.Find("min_height")) {
      m->channelMinHeightOn = true;
      c.Real("min_height", &m->channelMinHeight);
    }
    if (c.Find("max_height")) {
      m->channelMaxHeightOn = true;
      c.Real("max_height", &m->channelMaxHeight);
    }
  }
  f.Int("tolerance_level", &m->toleranceRefLevel, kLevel);
  f.Real("tolerance_criterion", &m->toleranceCriterion);
}

// The base mesh places the cells of an axis's intervals: a ratio is the
// size of the first cell over the last and must be positive, and the fixed
// counts plus one cell for each free interval must fit the 1000 cells of an
// axis.
void CheckIntervals(const SPlaneAxis& axis, const std::string& path) {
  // Needs ratios, cells and fixed of equal length, which ReadMesh has made sure of. A free
  // interval counts as one cell whatever its own count says: fixed counts of 600 and 390 with ten
  // free intervals make 1000 and pass, an eleventh free interval is too many.
  int64_t cells = 0;
  for (size_t i = 0; i < axis.ratios.size(); ++i) {
    if (!(axis.ratios[i] > 0.0)) throw ProjectError{path + ".ratios" + Fields::Index(i), "must be above 0"};
    cells += axis.fixed[i] ? axis.cells[i] : 1;
  }
  if (cells > kAxisCells.hi)
    throw ProjectError{path + ".cells", "the fixed counts and one cell per free interval exceed 1000 cells"};
}

void ReadMesh(const json& j, SMeshSettings* mesh) {
  Fields f(j, "mesh");
  f.Ints("base_cells", &mesh->baseCells, kAxisCells);
  ReadLevels(f, &mesh->levels);
  f.Real("tessellation_tolerance", &mesh->tessellationTolerance);
  if (mesh->tessellationTolerance < 0.0) throw ProjectError{"mesh.tessellation_tolerance", "must not be negative"};
  f.Real("min_wall_thickness", &mesh->minWallThickness);
  f.Real("min_gap_size", &mesh->minGapSize);
  f.Bool("optimize_thin_walls", &mesh->optimizeThinWalls);
  f.Bool("thin_walls_permission", &mesh->thinWallsPermission);
  if (const json* planes = f.Object("control_planes")) {
    Fields p(*planes, "mesh.control_planes");
    static const char* kAxes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
      const json* axis = p.Object(kAxes[k]);
      if (!axis) continue;
      std::string path = p.Label(kAxes[k]);
      Fields a(*axis, path);
      SPlaneAxis& out = mesh->controlPlanes[k];
      a.RealList("planes", &out.planes);
      a.IntList("cells", &out.cells, kAxisCells);
      a.RealList("ratios", &out.ratios);
      std::vector<int32_t> fixed;
      a.IntList("fixed", &fixed);
      // Any number other than 0 means fixed and is stored as 1, so a 5 in the file is written back
      // as 1.
      for (int32_t v : fixed) out.fixed.push_back(v ? 1 : 0);
      // n planes bound n - 1 intervals; the test for zero keeps the unsigned subtraction from
      // wrapping. Planes at 0, 1 and 3 need two cell counts. With one plane or none there is no
      // interval, and the other lists must be empty.
      const size_t n = out.planes.size(), intervals = n ? n - 1 : 0;
      if (n > 1001) throw ProjectError{path + ".planes", "holds more than 1001 planes"};
      if (out.cells.size() != intervals) throw ProjectError{path + ".cells", "needs one count per interval"};
      // Missing ratios and switches are filled in before their lengths are compared: ratio 1.0,
      // which makes the first and last cell equal, and switch 0, a free interval. After the checks
      // below, the lists have one entry per interval, as CheckIntervals expects.
      if (out.ratios.empty()) out.ratios.assign(intervals, 1.0);
      if (out.fixed.empty()) out.fixed.assign(intervals, 0);
      if (out.ratios.size() != intervals) throw ProjectError{path + ".ratios", "needs one ratio per interval"};
      if (out.fixed.size() != intervals) throw ProjectError{path + ".fixed", "needs one switch per interval"};
      // Strict growth also refuses two equal planes, between which an interval would have no
      // width. Written with a negation, the test passes only when the comparison is true.
      for (size_t i = 1; i < n; ++i)
        if (!(out.planes[i] > out.planes[i - 1])) throw ProjectError{path + ".planes", "must increase"};
      CheckIntervals(out, path);
    }
  }
}

void ReadLocalMesh(Fields& top, std::vector<SLocalMesh>* out) {
  const json* list = top.List("local_mesh");
  if (!list) return;
  for (size_t i = 0; i < list->size(); ++i) {
    std::string path = "local_mesh" + Fields::Index(i);
    Fields f((*list)[i], path);
    SLocalMesh local;
    f.Text("name", &local.name, true);
    f.Bool("automatic", &local.automatic);
    f.Int("auto_refinement_level", &local.autoRefinementLevel, kLevel);
    f.Real("auto_gap_size", &local.autoGapSize);
    f.Real("auto_wall_thickness", &local.autoWallThickness);
    f.Bool("auto_advanced_channel_refinement", &local.autoAdvancedChannelRefinement);
    ReadLevels(f, &local.levels);
    f.TextList("volume_bodies", &local.volumeBodies);
    f.TextList("surface_bodies", &local.surfaceBodies);
    ReadFaceRefs(f, "faces", &local.faces);
    f.RealList("points", &local.points);
    // The points are one flat list x, y, z, x, y, z: six numbers are two points, seven are
    // refused.
    if (local.points.size() % 3) throw ProjectError{path + ".points", "needs three coordinates per point"};
    out->push_back(std::move(local));
  }
}

// An index of a settings array: decimal digits only, below `size`.
int32_t OverrideIndex(const std::string& name, size_t size, const std::string& label) {
  // With three digits at most, std::stoul cannot overflow. A name that is no number takes the
  // value of size, which the next test refuses, so both kinds of error share one message. With
  // size 100, "99" is accepted, while "100", "-1" and "1e1" are refused.
  const bool digits = !name.empty() && name.size() <= 3 &&
                      std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  const size_t index = digits ? std::stoul(name) : size;
  if (index >= size) throw ProjectError{label, "is not an index from 0 to " + std::to_string(size - 1)};
  return static_cast<int32_t>(index);
}

IntRange OverrideRange(int32_t index) {
  // BuildSettingsArrays stores the raw overrides after the named fields. Without this range, an
  // override could bring in a number that the named field would have refused.
  for (const IntEntry& e : kIntEntries)
    if (e.index == index) return e.range;
  return kAnyInt;
}

// T decides how the values are read: integers keep to the range of their entry, doubles only have
// to be finite. The keys are indices written as text, so the object gets no Fields reader of its
// own, and OverrideIndex refuses what is not an index.
template <class T>
void ReadOverrides(Fields& f, const std::string& key, size_t size, std::map<int32_t, T>* out) {
  const json* object = f.Object(key);
  if (!object) return;
  for (const auto& [name, value] : object->items()) {
    const std::string label = f.Label(key) + "." + name;
    const int32_t index = OverrideIndex(name, size, label);
    if constexpr (std::is_same_v<T, int32_t>)
      (*out)[index] = Fields::AsInt(value, label, OverrideRange(index));
    else
      (*out)[index] = Fields::AsReal(value, label);
  }
}

void ReadUnits(Fields& top, std::vector<SUnitEntry>* out) {
  const json* list = top.List("units");
  if (list == nullptr) return;
  for (size_t i = 0; i < list->size(); ++i) {
    Fields u((*list)[i], "units" + Fields::Index(i));
    SUnitEntry e;
    // The slot and the code must be given; the rest may stay at its default. The two conversion
    // texts are stored as they are and not evaluated here.
    u.Int("slot", &e.slot, IntRange{0, 99}, true);
    u.Int("code", &e.code, kAnyInt, true);
    u.Int("digits", &e.digits, kNotNegative);
    u.Text("name", &e.name);
    u.Text("si_to_unit", &e.siToUnit);
    u.Text("unit_to_si", &e.unitToSi);
    out->push_back(e);
  }
}

void ReadReference(Fields& top, SReferenceValues* out) {
  const json* object = top.Object("reference");
  if (object == nullptr) return;
  Fields r(*object, "reference");
  // Set for an empty object as well, so that "reference": {} survives reading and writing. A value
  // that is not given stays without one, and PutReference leaves it out.
  out->present = true;
  for (auto [key, value] : {std::pair{"pressure", &out->pressure}, std::pair{"wall_value", &out->wallValue},
                            std::pair{"density", &out->density}, std::pair{"face_value", &out->faceValue}}) {
    if (const json* v = r.Find(key)) *value = Fields::AsReal(*v, r.Label(key));
  }
}


// Table arguments by name, and the kind each gives.
constexpr std::pair<const char*, int32_t> kDependencyArguments[] = {
    {"x", 2}, {"y", 3}, {"z", 4}, {"r", 5}, {"time", 6}, {"phi", 8}, {"theta", 9}, {"goal", 17}};

// Called only once "table" has been found, so the pointer is not null here; Object still throws
// when the value is no object.
void ReadDependencyTable(Fields& d, SDependencyRecord* out) {
  Fields t(*d.Object("table"), d.Label("table"));
  std::string by;
  t.Text("by", &by, true);
  // No argument has a negative kind, so -1 after the loop means that the name is unknown. Kinds 0
  // and 7 do not appear among the arguments because PutDependencies takes them for a constant and
  // a formula.
  out->kind = -1;
  for (const auto& [name, kind] : kDependencyArguments)
    if (by == name) out->kind = kind;
  if (out->kind < 0) throw ProjectError{t.Label("by"), "must be x, y, z, r, time, phi, theta or goal"};
  if (out->kind == 17) t.Text("goal", &out->goal, true);
  const json* rows = t.List("rows");
  if (rows == nullptr || rows->empty()) throw ProjectError{t.Label("rows"), "needs at least one row"};
  for (size_t i = 0; i < rows->size(); ++i) {
    const std::string label = t.Label("rows") + Fields::Index(i);
    const json& row = (*rows)[i];
    if (!row.is_array() || row.size() != 2) throw ProjectError{label, "must be a pair [argument, value]"};
    // Both lists grow by one entry for each row and stay equally long; the writer runs through
    // them with one counter. One row is enough, and [1, 5] followed by [1, 6] is refused because
    // the argument does not grow.
    out->arguments.push_back(Fields::AsReal(row[0], label + "[0]"));
    out->values.push_back(Fields::AsReal(row[1], label + "[1]"));
    // Interpolation divides by the step between arguments.
    if (i > 0 && !(out->arguments[i] > out->arguments[i - 1])) throw ProjectError{label, "must follow a smaller argument"};
  }
}

void ReadDependencies(Fields& top, std::vector<SDependencyRecord>* out) {
  const json* list = top.List("dependencies");
  if (list == nullptr) return;
  for (size_t i = 0; i < list->size(); ++i) {
    Fields d((*list)[i], "dependencies" + Fields::Index(i));
    SDependencyRecord record;
    d.Text("name", &record.name, true);
    d.Int("id", &record.identifier);
    d.Int("unit", &record.unitKind, IntRange{0, 99});
    d.Text("reference", &record.reference);
    // All three are looked for, so that each counts as a known field whichever one is used.
    // Exactly one may be present: none is refused, and so is a table beside a constant. A constant
    // leaves the record's kind at its default, a formula sets 7 and a table sets the kind of its
    // argument.
    const bool hasTable = d.Find("table") != nullptr, hasFormula = d.Find("formula") != nullptr,
               hasConstant = d.Find("constant") != nullptr;
    if (int(hasTable) + int(hasFormula) + int(hasConstant) != 1)
      throw ProjectError{d.Label(""), "needs exactly one of \"constant\", \"table\" and \"formula\""};
    if (hasConstant) d.Real("constant", &record.constant);
    if (hasFormula) {
      d.Text("formula", &record.formula, true);
      record.kind = 7;
    }
    if (hasTable) ReadDependencyTable(d, &record);
    out->push_back(std::move(record));
  }
}

// The principal directions of an anisotropic solid: 1 to 3 vectors that are
// not zero, and optionally the three weights.
void ReadDirections(Fields& s, SMaterial* m) {
  const json* object = s.Object("directions");
  if (object == nullptr) return;
  Fields d(*object, s.Label("directions"));
  const json* vectors = d.List("vectors");
  if (vectors == nullptr || vectors->empty() || vectors->size() > 3)
    throw ProjectError{d.Label("vectors"), "needs 1 to 3 directions"};
  for (size_t i = 0; i < vectors->size(); ++i) {
    const std::string label = d.Label("vectors") + Fields::Index(i);
    const json& v = (*vectors)[i];
    if (!v.is_array() || v.size() != 3) throw ProjectError{label, "must be a list of 3 numbers"};
    // The vectors are stored one after the other, three numbers each, so two directions give six
    // entries; WriteProjectFile cuts them apart again in steps of three. The squared length is
    // enough to find a zero vector, and the vector itself is kept without being scaled.
    double length = 0.0;
    for (size_t k = 0; k < 3; ++k) {
      const double x = Fields::AsReal(v[k], label + Fields::Index(k));
      m->directions.push_back(x);
      length += x * x;
    }
    if (!(length > 0.0)) throw ProjectError{label, "must not be zero"};
  }
  d.Reals("weights", &m->weights);
}

// A relative path that stays inside the project folder.
void CheckModelPath(const std::string& model) {
  if (model.empty()) throw ProjectError{"model", "is empty"};
  const std::filesystem::path path(model);
  // The parts of the path are compared whole. A folder called "a..b" therefore passes, while
  // "parts/../box" is refused although it would end up inside the project folder.
  if (path.has_root_path()) throw ProjectError{"model", "must be a path relative to the project folder"};
  for (const auto& part : path)
    if (part == "..") throw ProjectError{"model", "must lie inside the project folder"};
}

// "analysis": the analysis settings by name; "formula_parameters": the
// user's formula parameters.
void ReadResultsEntries(Fields& f, SProjectFile* p) {
  if (const json* analysis = f.Object("analysis")) {
    Fields a(*analysis, "analysis");
    // Only the names in kAnalysisSettingNames are asked for, so any other is refused as unknown
    // when the reader goes out of scope. A setting that is absent gets no entry in the map, which
    // keeps "not set" apart from 0.
    for (const char* name : kAnalysisSettingNames) {
      int32_t value = 0;
      if (a.Find(name) == nullptr) continue;
      a.Int(name, &value);
      p->analysis[name] = value;
    }
  }
  if (const json* list = f.List("formula_parameters"))
    for (size_t i = 0; i < list->size(); ++i) {
      Fields g((*list)[i], "formula_parameters" + Fields::Index(i));
      SFormulaParameter fp;
      g.Text("id", &fp.id, true);
      g.Text("name", &fp.name, true);
      g.Int("unit", &fp.unitKind);
      g.TextList("formulas", &fp.formulas);
      // One formula or three are taken; a missing list counts as zero formulas and is refused here
      // too.
      if (fp.formulas.size() != 1 && fp.formulas.size() != 3)
        throw ProjectError{g.Label("formulas"), "must be a list of one formula or of three"};
      p->formulaParameters.push_back(fp);
    }
}

// "configurations": the names of the model's configurations, each once.
void ReadConfigurations(Fields& f, std::vector<std::string>* out) {
  const json* list = f.List("configurations");
  if (list == nullptr) return;
  // Leaving the field out is allowed and keeps the list empty, but an empty list in the file is
  // refused.
  if (list->empty()) throw ProjectError{f.Label("configurations"), "must name one configuration or more"};
  f.TextList("configurations", out);
  for (size_t i = 0; i < out->size(); ++i) {
    const std::string label = f.Label("configurations") + Fields::Index(i);
    if ((*out)[i].empty()) throw ProjectError{label, "must not be empty"};
    // The search stops before entry i, so the first use of a name passes and the error falls on
    // its repeat.
    if (std::find(out->begin(), out->begin() + i, (*out)[i]) != out->begin() + i)
      throw ProjectError{label, "names \"" + (*out)[i] + "\" twice"};
  }
}

// "previews": the preview pictures the host asks the run for.
void ReadPreviews(Fields& f, std::vector<SPreviewSpec>* out) {
  const json* list = f.List("previews");
  if (list == nullptr) return;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string path = "previews" + Fields::Index(i);
    Fields g((*list)[i], path);
    SPreviewSpec v;
    g.Text("name", &v.name, true);
    // Both separators are refused whatever the platform, along with the two names that stand for
    // folders and not for files.
    if (v.name.empty() || v.name.find_first_of("/\\") != std::string::npos || v.name == "." || v.name == "..")
      throw ProjectError{g.Label("name"), "must be a file name without folders"};
    const json* plane = g.Object("plane");
    // The plane has one member whose key is the axis, so {"y": 0.5} gives axis 1 and position 0.5.
    // It is read without a Fields reader: the count of one and the test of the key take its place.
    // The count also makes sure that begin() has something to point at.
    if (plane == nullptr || plane->size() != 1) throw ProjectError{g.Label("plane"), "needs one of x, y, z with its value"};
    const std::string axis = plane->begin().key();
    if (axis != "x" && axis != "y" && axis != "z") throw ProjectError{g.Label("plane"), "needs one of x, y, z with its value"};
    v.axis = axis[0] - 'x';
    v.position = Fields::AsReal(plane->begin().value(), g.Label("plane") + "." + axis);
    g.Text("parameter", &v.parameter, true);
    g.Text("kind", &v.kind);
    // Tested whether or not the file gives a kind, so the default in SPreviewSpec has to be one of
    // the three as well.
    if (v.kind != "contours" && v.kind != "isolines" && v.kind != "vectors")
      throw ProjectError{g.Label("kind"), "must be contours, isolines or vectors"};
    g.Int("width", &v.width, IntRange{1, 8192});
    g.Int("height", &v.height, IntRange{1, 8192});
    g.Bool("fit", &v.fit);
    g.Bool("mesh", &v.mesh);
    g.Bool("interpolate", &v.interpolate);
    // Either the word "table" or two numbers. Only the second form fills minimum and maximum, and
    // without the field tableRange keeps its default.
    if (const json* range = g.Find("range")) {
      if (range->is_string() && range->get<std::string>() == "table") {
        v.tableRange = true;
      } else if (range->is_array() && range->size() == 2) {
        v.tableRange = false;
        v.minimum = Fields::AsReal((*range)[0], g.Label("range") + "[0]");
        v.maximum = Fields::AsReal((*range)[1], g.Label("range") + "[1]");
      } else {
        throw ProjectError{g.Label("range"), "must be \"table\" or a list [MIN, MAX]"};
      }
    }
    g.Real("vector_density", &v.vectorDensity);
    if (!(v.vectorDensity >= 0.0 && v.vectorDensity <= 1.0))
      throw ProjectError{g.Label("vector_density"), "must lie from 0 to 1"};
    g.Bool("on_demand", &v.onDemand);
    out->push_back(std::move(v));
  }
}

void ReadRadiation(Fields& f, SRadiationSettings* r) {
  const json* entry = f.Object("radiation");
  if (entry == nullptr) return;
  Fields g(*entry, "radiation");
  // The object switches radiation on by being there, even when it is empty. The environment and
  // the sun inside it work the same way.
  r->on = true;
  g.Text("default_surface", &r->defaultSurface);
  g.Text("default_external_surface", &r->defaultExternalSurface);
  if (const json* environment = g.Object("environment")) {
    Fields e(*environment, "radiation.environment");
    r->environment = true;
    e.Real("temperature", &r->environmentTemperature);
    e.Text("surface", &r->environmentSurface, true);
    // The temperature may be left out, unlike the surface, and the test then looks at the default.
    // Its unit has an absolute zero, so 0 and below are refused.
    if (!(r->environmentTemperature > 0.0)) throw ProjectError{e.Label("temperature"), "must be above 0"};
  }
  if (const json* sun = g.Object("sun")) {
    Fields s(*sun, "radiation.sun");
    r->sun = true;
    s.Real("intensity", &r->sunIntensity);
    s.Reals("direction", &r->sunDirection);
    if (!(r->sunIntensity >= 0.0)) throw ProjectError{s.Label("intensity"), "must not be negative"};
  }
}

// ---- "sketches": the model's sketches, their planes and segments ----
// [{"name", "plane": {"origin", "x", "y"}, "3d", "segments": [{"line":
// [A, B]}, {"arc": {"centre", "start", "end", "direction"}}, {"ellipse":
// {"centre", "major", "minor", "start", "end", "direction"}}, {"parabola":
// {"focus", "apex", "start", "end"}}, {"spline": {"degree", "knots",
// "points"}}]}]; points are [x, y] or [x, y, z] in the sketch's plane.

std::array<double, 3> SketchPoint(const json& v, const std::string& label) {
  if (!v.is_array() || v.size() < 2 || v.size() > 3) throw ProjectError{label, "must be a point [x, y] or [x, y, z]"};
  // The point starts as zeros, so with two coordinates the third stays 0: [1, 2] reads as (1, 2,
  // 0).
  std::array<double, 3> p{};
  for (size_t i = 0; i < v.size(); ++i) p[i] = Fields::AsReal(v[i], label + Fields::Index(i));
  return p;
}

std::array<double, 3> SketchPointField(Fields& f, const std::string& key) {
  const json* v = f.Find(key);
  if (v == nullptr) throw ProjectError{f.Label(key), "is required"};
  return SketchPoint(*v, f.Label(key));
}

void ReadSketchSpline(const json& j, const std::string& label, SSketchSegment* s) {
  Fields g(j, label);
  g.Int("degree", &s->degree, IntRange{1, 25});
  g.RealList("knots", &s->knots);
  const json* points = g.List("points");
  // This also protects the count of inner knots below, which is an unsigned difference and would
  // wrap with fewer than degree + 1 points.
  if (points == nullptr || points->size() < static_cast<size_t>(s->degree) + 1)
    throw ProjectError{g.Label("points"), "needs degree + 1 control points or more"};
  for (size_t i = 0; i < points->size(); ++i) s->points.push_back(SketchPoint((*points)[i], g.Label("points") + Fields::Index(i)));
  const size_t knots = s->points.size() + static_cast<size_t>(s->degree) + 1;
  if (s->knots.empty()) {
    // Clamped and uniform: degree + 1 zeros, the inner knots, degree + 1 ones.
    const size_t inner = s->points.size() - static_cast<size_t>(s->degree) - 1;
    // With degree 2 and 4 points there are 4 + 2 + 1 = 7 knots, one of them inner. Positions 0 to
    // 2 give 0, position 3 gives (3 - 2) / (1 + 1) = 0.5 and positions 4 to 6 give 1. The list is
    // 0, 0, 0, 0.5, 1, 1, 1.
    for (size_t i = 0; i < knots; ++i)
      s->knots.push_back(i <= static_cast<size_t>(s->degree) ? 0.0
                         : i >= knots - static_cast<size_t>(s->degree) - 1
                             ? 1.0
                             : static_cast<double>(i - static_cast<size_t>(s->degree)) / static_cast<double>(inner + 1));
  }
  // Knots made above have the right count already; this is for a list from the file.
  if (s->knots.size() != knots) throw ProjectError{g.Label("knots"), "must hold points + degree + 1 values"};
  // Equal neighbours are allowed, since the clamped ends consist of them. Only a step down is
  // refused.
  for (size_t i = 1; i < s->knots.size(); ++i)
    if (s->knots[i] < s->knots[i - 1]) throw ProjectError{g.Label("knots"), "must not decrease"};
}

SSketchSegment ReadSketchSegment(const json& j, const std::string& label) {
  // The one key of a segment names its kind. With exactly one member, begin() is valid and no
  // second key can go unnoticed.
  if (!j.is_object() || j.size() != 1)
    throw ProjectError{label, "must be one of line, arc, ellipse, parabola, spline"};
  const std::string kind = j.begin().key();
  const json& v = j.begin().value();
  const std::string at = label + "." + kind;
  SSketchSegment s;
  // A line is handled before the Fields reader is made because its value is a list, which the
  // reader would refuse. It keeps the kind that a new SSketchSegment has. The spline also returns
  // early, since ReadSketchSpline makes a reader of its own.
  if (kind == "line") {
    if (!v.is_array() || v.size() != 2) throw ProjectError{at, "must be two points [A, B]"};
    s.start = SketchPoint(v[0], at + "[0]");
    s.end = SketchPoint(v[1], at + "[1]");
    return s;
  }
  if (kind == "spline") {
    s.kind = SSketchSegment::EKind::kSpline;
    ReadSketchSpline(v, at, &s);
    return s;
  }
  Fields g(v, at);
  if (kind == "arc" || kind == "ellipse") {
    s.kind = kind == "arc" ? SSketchSegment::EKind::kArc : SSketchSegment::EKind::kEllipse;
    s.centre = SketchPointField(g, "centre");
    s.start = SketchPointField(g, "start");
    s.end = SketchPointField(g, "end");
    // Only the ellipse asks for the two axes, so "major" on an arc is left over and refused as an
    // unknown field when g goes out of scope.
    if (s.kind == SSketchSegment::EKind::kEllipse) {
      s.major = SketchPointField(g, "major");
      s.minor = SketchPointField(g, "minor");
    }
    g.Real("direction", &s.direction);
    if (!(s.direction != 0.0)) throw ProjectError{g.Label("direction"), "must not be 0"};
  } else if (kind == "parabola") {
    s.kind = SSketchSegment::EKind::kParabola;
    s.focus = SketchPointField(g, "focus");
    s.apex = SketchPointField(g, "apex");
    s.start = SketchPointField(g, "start");
    s.end = SketchPointField(g, "end");
  } else {
    throw ProjectError{label, "must be one of line, arc, ellipse, parabola, spline"};
  }
  return s;
}

// ---- "features": the model's declared features (fillets) ----
void ReadModelFeatures(Fields& f, std::vector<SModelFeature>* out) {
  const json* list = f.List("features");
  if (list == nullptr) return;
  for (size_t i = 0; i < list->size(); ++i) {
    Fields g((*list)[i], "features" + Fields::Index(i));
    SModelFeature feature;
    g.Text("name", &feature.name, true);
    if (feature.name.empty()) throw ProjectError{g.Label("name"), "must not be empty"};
    // Names are unique among the declared features, compared exactly, and the later one gets the
    // error.
    for (const SModelFeature& before : *out)
      if (before.name == feature.name) throw ProjectError{g.Label("name"), "names \"" + feature.name + "\" twice"};
    g.Text("type", &feature.type, true);
    if (feature.type != "fillet") throw ProjectError{g.Label("type"), "must be \"fillet\""};
    // Fields::Real cannot demand a field, so its presence is tested first. Otherwise a missing
    // radius would be judged by its default.
    if (!g.Find("radius")) throw ProjectError{g.Label("radius"), "is missing"};
    g.Real("radius", &feature.radius);
    if (!(feature.radius > 0.0)) throw ProjectError{g.Label("radius"), "must be above 0"};
    g.IntList("faces", &feature.faces, IntRange{1, INT32_MAX});
    out->push_back(feature);
  }
}

void ReadSketches(Fields& f, std::vector<SSketch>* out) {
  const json* list = f.List("sketches");
  if (list == nullptr) return;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string path = "sketches" + Fields::Index(i);
    Fields g((*list)[i], path);
    SSketch sketch;
    g.Text("name", &sketch.name, true);
    if (sketch.name.empty()) throw ProjectError{g.Label("name"), "must not be empty"};
    for (const SSketch& before : *out)
      if (before.name == sketch.name) throw ProjectError{g.Label("name"), "names \"" + sketch.name + "\" twice"};
    if (const json* plane = g.Object("plane")) {
      Fields p(*plane, g.Label("plane"));
      p.Reals("origin", &sketch.origin);
      p.Reals("x", &sketch.xAxis);
      p.Reals("y", &sketch.yAxis);
      const auto& a = sketch.xAxis;
      const auto& b = sketch.yAxis;
      // The cross product of the two axes is zero when they are parallel or when one of them is
      // zero. x = (1, 0, 0) with y = (1, 1, 0) gives (0, 0, 1) and is accepted; y = (2, 0, 0)
      // gives zeros and is refused. The axes need not be of unit length or at right angles.
      const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      if (!(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) > 0.0))
        throw ProjectError{g.Label("plane"), "needs two axes x and y that are not parallel"};
    }
    g.Bool("3d", &sketch.in3d);
    const json* segments = g.List("segments");
    // The list must be there but may be empty, which gives a sketch without segments.
    if (segments == nullptr) throw ProjectError{g.Label("segments"), "is required"};
    for (size_t k = 0; k < segments->size(); ++k)
      sketch.segments.push_back(ReadSketchSegment((*segments)[k], g.Label("segments") + Fields::Index(k)));
    out->push_back(std::move(sketch));
  }
}

// An entry the file does not give leaves the default in *p. Some steps rest on earlier ones: the
// check of "solids_only" and CheckWallHeat need the heat conduction switch, and the goal criteria
// need the goals. Unknown names at the top level are refused only when f goes out of scope at the
// end, so other errors are reported first.
void ReadProject(const json& root, SProjectFile* p) {
  Fields f(root, "");
  f.Int("version", &p->version, kAnyInt, true);
  // Tested before the other fields, so that a file of another version gets this message and not a
  // complaint about one of its fields.
  if (p->version != kProjectFileVersion)
    throw ProjectError{"version", "is " + std::to_string(p->version) + ", this program reads version " +
                                      std::to_string(kProjectFileVersion)};
  f.Text("name", &p->name);
  f.Text("model", &p->model, true);
  CheckModelPath(p->model);
  f.Text("problem", &p->problem);
  if (p->problem != "internal" && p->problem != "external")
    throw ProjectError{"problem", "must be \"internal\" or \"external\""};
  f.Int("plane", &p->plane, kPlane);
  f.Bool("heat_conduction_in_solids", &p->heatConductionInSolids);
  f.Bool("transient", &p->transient);
  // The field itself is the switch: a given [0, 0, 0] still counts as gravity being on, and is
  // written back.
  if (f.Find("gravity")) {
    p->gravity = true;
    f.Reals("gravity", &p->gravityVector);
  }
  f.Text("fluid", &p->fluid);
  f.Text("flow", &p->flow);
  // FlowRegimeOf is the one place that knows the flow names. BuildSettingsArrays calls it again
  // for the number, so a text that passes here has a regime there.
  if (FlowRegimeOf(p->flow) == kUnknownFlow)
    throw ProjectError{"flow", "must be \"laminar\", \"turbulent\" or \"laminar_and_turbulent\""};
  f.Bool("solids_only", &p->solidsOnly);
  if (p->solidsOnly && !p->heatConductionInSolids)
    throw ProjectError{"solids_only", "needs \"heat_conduction_in_solids\": true"};
  if (const json* domain = f.Object("domain")) {
    Fields d(*domain, "domain");
    std::array<double, 3> lo{}, hi{};
    if (!d.Find("min") || !d.Find("max")) throw ProjectError{"domain", "needs \"min\" and \"max\""};
    d.Reals("min", &lo);
    d.Reals("max", &hi);
    // The file gives two corners, the project keeps a pair for each axis: min [0, 1, 2] with max
    // [3, 4, 5] becomes 0, 3, 1, 4, 2, 5. WriteProjectFile turns this back.
    for (int k = 0; k < 3; ++k) {
      if (!(hi[k] > lo[k])) throw ProjectError{"domain.max", "must exceed domain.min on every axis"};
      p->domain[2 * k] = lo[k];
      p->domain[2 * k + 1] = hi[k];
    }
    p->hasDomain = true;
  }
  if (const json* mesh = f.Object("mesh")) ReadMesh(*mesh, &p->mesh);
  ReadLocalMesh(f, &p->localMesh);
  if (const json* solids = f.List("solids"))
    for (size_t i = 0; i < solids->size(); ++i) {
      Fields s((*solids)[i], "solids" + Fields::Index(i));
      SMaterial m;
      s.Text("body", &m.body, true);
      s.Text("material", &m.material, true);
      ReadDirections(s, &m);
      p->solids.push_back(m);
    }
  ReadRotatingRegions(f, &p->rotatingRegions);
  ReadFeatures(f, "conditions", &p->conditions);
  if (const json* conditions = f.Find("conditions")) CheckConditions(p->conditions, *conditions);
  // Works on the whole list and needs the heat conduction switch, so it cannot be part of reading
  // a single condition.
  CheckWallHeat(p->conditions, p->heatConductionInSolids);
  ReadFeatures(f, "sources", &p->sources);
  ReadFeatures(f, "goals", &p->goals);
  if (const json* calc = f.Object("calculation")) {
    Fields c(*calc, "calculation");
    c.Int("max_iterations", &p->calculation.maxIterations, kNotNegative);
    c.Real("max_travels", &p->calculation.maxTravels);
    if (!(p->calculation.maxTravels > 0.0)) throw ProjectError{"calculation.max_travels", "must be above 0"};
    c.Int("refinement_level", &p->calculation.refinementLevel);
    c.Int("save_period", &p->calculation.savePeriod);
    c.Int("backup_period", &p->calculation.backupPeriod);
    c.Real("analysis_interval", &p->calculation.analysisInterval);
    if (!(p->calculation.analysisInterval >= 0.0))
      throw ProjectError{"calculation.analysis_interval", "must not be negative"};
    // The keys are names of goals and not fixed fields, so the object is walked without a reader.
    // Whether each name belongs to a goal is tested after this block.
    if (const json* criteria = c.Object("goal_criteria"))
      for (const auto& [goal, value] : criteria->items()) {
        const std::string label = "calculation.goal_criteria." + goal;
        const double criterion = Fields::AsReal(value, label);
        if (!(criterion > 0.0)) throw ProjectError{label, "must be above 0"};
        p->calculation.goalCriteria[goal] = criterion;
      }
  }
  // Needs both the goals and the criteria to be read. A misspelt goal would otherwise leave its
  // criterion without effect.
  for (const auto& entry : p->calculation.goalCriteria) {
    const auto& goal = entry.first;  // not a structured binding: clang 14 lambdas cannot capture one
    if (std::none_of(p->goals.begin(), p->goals.end(), [&](const SFeature& g) { return g.name == goal; }))
      throw ProjectError{"calculation.goal_criteria." + goal, "names no goal of the project"};
  }
  if (const json* settings = f.Object("settings")) {
    Fields s(*settings, "settings");
    // The sizes must match the lengths that BuildSettingsArrays gives its arrays, because it
    // stores the overrides by index without testing them again.
    ReadOverrides(s, "I", 100, &p->overridesI);
    ReadOverrides(s, "D", 100, &p->overridesD);
    ReadOverrides(s, "a", 320, &p->overridesA);
  }
  ReadUnits(f, &p->units);
  ReadReference(f, &p->reference);
  ReadDependencies(f, &p->dependencies);
  if (const json* initial = f.Object("initial")) {
    Fields i(*initial, "initial");
    // Only given values enter the map, so a missing entry means "not given" and must not be taken
    // for 0.
    for (const char* name : kInitialValues)
      if (const json* v = i.Find(name)) p->initial[name] = Fields::AsReal(*v, i.Label(name));
    i.Text("file", &p->initialFile);
  }
  ReadResultsEntries(f, p);
  ReadRadiation(f, &p->radiation);
  ReadPreviews(f, &p->previews);
  ReadConfigurations(f, &p->configurations);
  ReadSketches(f, &p->sketches);
  ReadModelFeatures(f, &p->modelFeatures);
}

// Counterpart of ReadFaceRef. An id of 0 means that none was given and is left out, and a point is
// written only when hasAt is set, so (0, 0, 0) does not appear by itself.
ordered_json FaceRefJson(const SFaceRef& face) {
  ordered_json j = ordered_json::object();
  if (face.id) j["id"] = face.id;
  if (face.hasAt) j["at"] = face.at;
  if (!face.body.empty()) j["body"] = face.body;
  return j;
}

// Counterpart of ReadFeatures. Empty parts are left out because the reader would not take them
// back: it refuses an empty "faces", and it refuses "axis_edges", "file" and "sides" on types that
// do not own them, even as empty lists.
ordered_json FeatureJson(const SFeature& feature) {
  ordered_json j = {{"name", feature.name}, {"type", feature.type}};
  if (!feature.faces.empty()) {
    j["faces"] = ordered_json::array();
    for (const auto& face : feature.faces) j["faces"].push_back(FaceRefJson(face));
  }
  if (!feature.bodies.empty()) j["bodies"] = feature.bodies;
  if (!feature.item.empty()) j["item"] = feature.item;
  if (!feature.formula.empty()) j["formula"] = feature.formula;
  if (!feature.axisEdges.empty()) j["axis_edges"] = feature.axisEdges;
  if (!feature.resultsFile.empty()) j["file"] = feature.resultsFile;
  if (!feature.sides.empty()) j["sides"] = feature.sides;
  // The motion is tested beside the values, since a wall that only moves has an empty value map
  // but still needs the "values" object.
  if (!feature.values.empty() || feature.motion.translates || feature.motion.rotates) {
    j["values"] = ordered_json::object();
    for (const auto& [name, value] : feature.values) j["values"][name] = value;
    if (feature.motion.translates) j["values"]["wall_velocity"] = feature.motion.velocity;
    if (feature.motion.rotates)
      j["values"]["rotation"] = {{"axis_point", feature.motion.axisPoint}, {"axis", feature.motion.axis},
                                 {"omega", feature.motion.omega}};
  }
  return j;
}

// Must use the names and the order of ReadLevels, or a written project would not read back. It
// adds to the object it is given, which may already hold other fields.
void PutLevels(ordered_json& j, const SMeshLevels& m) {
  j["capture_level"] = m.captureLevel;
  j["triangulation_level"] = m.triangulationLevel;
  j["triangulation_criterion"] = m.triangulationCriterion;
  static const char* kCells[4] = {"all_cells", "fluid_cells", "partial_cells", "solid_cells"};
  for (int k = 0; k < 4; ++k) j[kCells[k]] = {{"refine", m.refineCells[k]}, {"level", m.cellLevels[k]}};
  ordered_json channel = {{"refine", m.channelRefinement},
                  {"cells_per_channel", m.channelCellsPerChannel},
                  {"level", m.channelLevel}};
  // Written only when the limit is on, because its mere presence switches it on when the file is
  // read.
  if (m.channelMinHeightOn) channel["min_height"] = m.channelMinHeight;
  if (m.channelMaxHeightOn) channel["max_height"] = m.channelMaxHeight;
  j["channels"] = channel;
  j["tolerance_level"] = m.toleranceRefLevel;
  j["tolerance_criterion"] = m.toleranceCriterion;
}

// The indices become text keys, as OverrideIndex reads them: entry 7 is written under "7". Without
// overrides the result is an empty object and not null.
template <class T>
ordered_json OverridesJson(const std::map<int32_t, T>& values) {
  ordered_json j = ordered_json::object();
  for (const auto& [index, value] : values) j[std::to_string(index)] = value;
  return j;
}

}  // namespace

std::wstring GoalQuantityName(int32_t code) {
  // The way back from a code to its full name. The name list is built anew on every call, and a
  // code without a name gives an empty text.
  for (const SNamedGoalCode& g : GoalParameterNames())
    if (g.code == code) return qv::from_utf8(g.name);
  return std::wstring();
}

bool ParseProjectFile(const std::string& text, const std::string& fileLabel, SProjectFile* project,
                      std::string* error) {
  json root;
  FieldTracker tracker;
  try {
    // The parser takes its callback by value, so a plain tracker would be copied and the one here
    // would stay empty. The reference keeps Label and Duplicate usable afterwards. When the parse
    // throws, the open frames still show where it stopped. The handler for out_of_range has to
    // stand before the one for its base class.
    root = json::parse(text, std::ref(tracker));
  } catch (const json::out_of_range&) {
    *error = fileLabel + ": " + tracker.Label() + ": is a number beyond the range of a double";
    return false;
  } catch (const json::exception& e) {
    *error = fileLabel + ": " + tracker.Label() + ": not valid JSON (" + e.what() + ")";
    return false;
  }
  // The parser has dropped the earlier of the two values by now, so only the tracker still knows
  // of the duplicate.
  if (!tracker.Duplicate().empty()) {
    *error = fileLabel + ": " + tracker.Duplicate() + ": is given twice";
    return false;
  }
  // Everything is read into a local project and moved out at the end, so on any failure *project
  // stays as it was and only *error is written.
  SProjectFile parsed;
  try {
    ReadProject(root, &parsed);
  } catch (const ProjectError& e) {
    *error = fileLabel + ": " + e.field + ": " + e.what;
    return false;
  } catch (const std::exception& e) {
    *error = fileLabel + ": " + e.what();
    return false;
  }
  *project = std::move(parsed);
  return true;
}

bool ParseFaceRefList(const std::string& text, const std::string& label, std::vector<SFaceRef>* faces,
                      std::string* error) {
  // Reads a list of faces that comes on its own and not in a project file. No tracker is used, so
  // a syntax error is reported with the label alone. The result replaces *faces only after every
  // entry was read, and both handlers lead to the return of false at the end.
  try {
    const json list = json::parse(text);
    if (!list.is_array() || list.empty()) throw ProjectError{label, "must be a list of at least one face"};
    std::vector<SFaceRef> read;
    for (size_t i = 0; i < list.size(); ++i) {
      SFaceRef face;
      ReadFaceRef(list[i], label + Fields::Index(i), &face);
      read.push_back(face);
    }
    *faces = std::move(read);
    return true;
  } catch (const ProjectError& e) {
    *error = e.field + ": " + e.what;
  } catch (const json::exception& e) {
    *error = label + ": not valid JSON (" + e.what() + ")";
  }
  return false;
}

bool ReadProjectFile(const std::string& path, SProjectFile* project, std::string* error) {
  std::string text;
  // A file larger than the limit or one that cannot be read ends here with the reader's own
  // message. The path serves as the label of every later error.
  const qv::FileReadResult read = qv::read_regular_file(path, kMaxProjectBytes, text);
  if (!read.ok()) {
    *error = path + ": " + read.message(kMaxProjectBytes);
    return false;
  }
  return ParseProjectFile(text, path, project, error);
}

static void PutUnits(ordered_json& j, const std::vector<SUnitEntry>& units) {
  // Like the other Put functions here, it adds nothing for an empty list, so the written file has
  // no entry for it. Empty texts inside an item are left out in the same way.
  if (units.empty()) return;
  ordered_json list = ordered_json::array();
  for (const auto& u : units) {
    ordered_json item = {{"slot", u.slot}, {"code", u.code}, {"digits", u.digits}};
    if (!u.name.empty()) item["name"] = u.name;
    if (!u.siToUnit.empty()) item["si_to_unit"] = u.siToUnit;
    if (!u.unitToSi.empty()) item["unit_to_si"] = u.unitToSi;
    list.push_back(item);
  }
  j["units"] = list;
}

static void PutResultsEntries(ordered_json& j, const SProjectFile& p) {
  if (!p.analysis.empty()) {
    ordered_json analysis = ordered_json::object();
    // Goes through the fixed list of names and not through the map, which gives the written
    // entries a fixed order. A name outside that list is not written.
    for (const char* name : kAnalysisSettingNames)
      if (const auto it = p.analysis.find(name); it != p.analysis.end()) analysis[name] = it->second;
    j["analysis"] = analysis;
  }
  // Only the formula parameters are left at this point, so returning early skips nothing else.
  if (p.formulaParameters.empty()) return;
  ordered_json list = ordered_json::array();
  for (const SFormulaParameter& fp : p.formulaParameters)
    list.push_back({{"id", fp.id}, {"name", fp.name}, {"unit", fp.unitKind}, {"formulas", fp.formulas}});
  j["formula_parameters"] = list;
}

static void PutDependencies(ordered_json& j, const std::vector<SDependencyRecord>& list) {
  if (list.empty()) return;
  ordered_json out = ordered_json::array();
  for (const SDependencyRecord& d : list) {
    ordered_json item = {{"name", d.name}, {"id", d.identifier}, {"unit", d.unitKind}};
    if (!d.reference.empty()) item["reference"] = d.reference;
    // The kind decides which of "constant", "formula" and "table" is written, so the file holds
    // one of them, as ReadDependencies demands.
    if (d.kind == 0) item["constant"] = d.constant;
    if (d.kind == 7) item["formula"] = d.formula;
    // The kinds in the argument table all differ, so at most one entry matches. For a constant or
    // a formula none does, and no table is written.
    for (const auto& [name, kind] : kDependencyArguments) {
      if (kind != d.kind) continue;
      ordered_json table = {{"by", name}};
      if (kind == 17) table["goal"] = d.goal;
      table["rows"] = ordered_json::array();
      for (size_t r = 0; r < d.arguments.size(); ++r) table["rows"].push_back({d.arguments[r], d.values[r]});
      item["table"] = table;
    }
    out.push_back(item);
  }
  j["dependencies"] = out;
}

static void PutPreviews(ordered_json& j, const std::vector<SPreviewSpec>& previews) {
  if (previews.empty()) return;
  ordered_json list = ordered_json::array();
  for (const SPreviewSpec& v : previews) {
    ordered_json e;
    e["name"] = v.name;
    // The axis number turns back into its letter: 'x' + 1 is "y", so axis 1 at 0.5 is written as
    // {"y": 0.5}. Axes outside 0 to 2 would give a key that ReadPreviews refuses.
    e["plane"] = {{std::string(1, char('x' + v.axis)), v.position}};
    e["parameter"] = v.parameter;
    e["kind"] = v.kind;
    e["width"] = v.width;
    e["height"] = v.height;
    e["fit"] = v.fit;
    e["mesh"] = v.mesh;
    e["interpolate"] = v.interpolate;
    // Writes one of the two forms that ReadPreviews knows. With the table range, minimum and
    // maximum are not written.
    if (v.tableRange)
      e["range"] = "table";
    else
      e["range"] = {v.minimum, v.maximum};
    e["vector_density"] = v.vectorDensity;
    e["on_demand"] = v.onDemand;
    list.push_back(e);
  }
  j["previews"] = list;
}

static void PutRadiation(ordered_json& j, const SRadiationSettings& r) {
  // Settings with radiation off are not written at all, whatever else they hold, since the object
  // alone would switch it on again. The environment and the sun follow their own flags for the
  // same reason.
  if (!r.on) return;
  ordered_json item = ordered_json::object();
  if (!r.defaultSurface.empty()) item["default_surface"] = r.defaultSurface;
  if (!r.defaultExternalSurface.empty()) item["default_external_surface"] = r.defaultExternalSurface;
  if (r.environment)
    item["environment"] = {{"temperature", r.environmentTemperature}, {"surface", r.environmentSurface}};
  if (r.sun) item["sun"] = {{"intensity", r.sunIntensity}, {"direction", r.sunDirection}};
  j["radiation"] = item;
}

static void PutReference(ordered_json& j, const SReferenceValues& r) {
  if (!r.present) return;
  ordered_json item = ordered_json::object();
  for (auto [key, value] : {std::pair{"pressure", &r.pressure}, std::pair{"wall_value", &r.wallValue},
                            std::pair{"density", &r.density}, std::pair{"face_value", &r.faceValue}}) {
    // The first star follows the pointer, the second takes the number out of the optional, which
    // holds one once has_value has been tested.
    if (value->has_value()) item[key] = **value;
  }
  j["reference"] = item;
}

// Always writes three coordinates, so a point given as [1, 2] comes back as [1, 2, 0]. Both forms
// read as the same point.
static ordered_json SketchPointJson(const std::array<double, 3>& p) { return ordered_json::array({p[0], p[1], p[2]}); }

static ordered_json SketchSegmentJson(const SSketchSegment& s) {
  using EKind = SSketchSegment::EKind;
  ordered_json v;
  // Each case gives an object with one key, the segment's kind, which is the form
  // ReadSketchSegment expects. The arc and the ellipse share their fields and differ in the axes
  // and the key.
  switch (s.kind) {
    case EKind::kLine: return ordered_json{{"line", {SketchPointJson(s.start), SketchPointJson(s.end)}}};
    case EKind::kArc:
    case EKind::kEllipse:
      v["centre"] = SketchPointJson(s.centre);
      v["start"] = SketchPointJson(s.start);
      v["end"] = SketchPointJson(s.end);
      if (s.kind == EKind::kEllipse) {
        v["major"] = SketchPointJson(s.major);
        v["minor"] = SketchPointJson(s.minor);
      }
      v["direction"] = s.direction;
      return ordered_json{{s.kind == EKind::kArc ? "arc" : "ellipse", v}};
    case EKind::kParabola:
      v["focus"] = SketchPointJson(s.focus);
      v["apex"] = SketchPointJson(s.apex);
      v["start"] = SketchPointJson(s.start);
      v["end"] = SketchPointJson(s.end);
      return ordered_json{{"parabola", v}};
    case EKind::kSpline: {
      // The knots are written even when the reader made them up, so after one round the file holds
      // them in full.
      v["degree"] = s.degree;
      v["knots"] = s.knots;
      ordered_json points = ordered_json::array();
      for (const auto& p : s.points) points.push_back(SketchPointJson(p));
      v["points"] = points;
      return ordered_json{{"spline", v}};
    }
  }
  // Reached only for a kind that the switch does not know; v is then still null.
  return v;
}

static void PutSketches(ordered_json& j, const std::vector<SSketch>& sketches) {
  if (sketches.empty()) return;
  ordered_json list = ordered_json::array();
  for (const SSketch& s : sketches) {
    ordered_json e;
    e["name"] = s.name;
    e["plane"] = {{"origin", SketchPointJson(s.origin)}, {"x", SketchPointJson(s.xAxis)}, {"y", SketchPointJson(s.yAxis)}};
    // Written only when set, unlike the plane, which is written for every sketch.
    if (s.in3d) e["3d"] = true;
    ordered_json segments = ordered_json::array();
    for (const SSketchSegment& segment : s.segments) segments.push_back(SketchSegmentJson(segment));
    e["segments"] = segments;
    list.push_back(e);
  }
  j["sketches"] = list;
}

static void PutModelFeatures(ordered_json& j, const std::vector<SModelFeature>& features) {
  if (features.empty()) return;
  ordered_json list = ordered_json::array();
  for (const SModelFeature& f : features)
    list.push_back({{"name", f.name}, {"type", f.type}, {"radius", f.radius}, {"faces", f.faces}});
  j["features"] = list;
}

std::string WriteProjectFile(const SProjectFile& p) {
  // The fields appear in the file in the order in which they are added here. Optional entries are
  // written only when they hold something, often because their presence alone has a meaning to the
  // reader.
  ordered_json j;
  j["version"] = p.version;
  if (!p.name.empty()) j["name"] = p.name;
  j["model"] = p.model;
  j["problem"] = p.problem;
  j["plane"] = p.plane;
  j["heat_conduction_in_solids"] = p.heatConductionInSolids;
  j["transient"] = p.transient;
  if (p.gravity) j["gravity"] = p.gravityVector;
  j["fluid"] = p.fluid;
  j["flow"] = p.flow;
  if (p.solidsOnly) j["solids_only"] = true;
  // Turns the pairs for each axis back into two corners: the even entries are the minima, the odd
  // ones the maxima.
  if (p.hasDomain)
    j["domain"] = {{"min", {p.domain[0], p.domain[2], p.domain[4]}}, {"max", {p.domain[1], p.domain[3], p.domain[5]}}};
  ordered_json mesh;
  mesh["base_cells"] = p.mesh.baseCells;
  PutLevels(mesh, p.mesh.levels);
  mesh["tessellation_tolerance"] = p.mesh.tessellationTolerance;
  mesh["min_wall_thickness"] = p.mesh.minWallThickness;
  mesh["min_gap_size"] = p.mesh.minGapSize;
  mesh["optimize_thin_walls"] = p.mesh.optimizeThinWalls;
  mesh["thin_walls_permission"] = p.mesh.thinWallsPermission;
  ordered_json planes = ordered_json::object();
  static const char* kAxes[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    const SPlaneAxis& a = p.mesh.controlPlanes[k];
    // An axis without planes has no intervals, so nothing is lost by leaving it out.
    if (a.planes.empty()) continue;
    // Copied into 32-bit integers, the form in which the reader takes the switches.
    std::vector<int32_t> fixed(a.fixed.begin(), a.fixed.end());
    planes[kAxes[k]] = {{"planes", a.planes}, {"cells", a.cells}, {"ratios", a.ratios}, {"fixed", fixed}};
  }
  if (!planes.empty()) mesh["control_planes"] = planes;
  j["mesh"] = mesh;
  if (!p.localMesh.empty()) {
    ordered_json list = ordered_json::array();
    for (const auto& l : p.localMesh) {
      ordered_json item = {{"name", l.name},
                   {"automatic", l.automatic},
                   {"auto_refinement_level", l.autoRefinementLevel},
                   {"auto_gap_size", l.autoGapSize},
                   {"auto_wall_thickness", l.autoWallThickness},
                   {"auto_advanced_channel_refinement", l.autoAdvancedChannelRefinement}};
      PutLevels(item, l.levels);
      if (!l.volumeBodies.empty()) item["volume_bodies"] = l.volumeBodies;
      if (!l.surfaceBodies.empty()) item["surface_bodies"] = l.surfaceBodies;
      if (!l.faces.empty()) {
        item["faces"] = ordered_json::array();
        for (const auto& face : l.faces) item["faces"].push_back(FaceRefJson(face));
      }
      if (!l.points.empty()) item["points"] = l.points;
      list.push_back(item);
    }
    j["local_mesh"] = list;
  }
  if (!p.solids.empty()) {
    j["solids"] = ordered_json::array();
    for (const auto& s : p.solids) {
      ordered_json item = {{"body", s.body}, {"material", s.material}};
      if (!s.directions.empty()) {
        ordered_json vectors = ordered_json::array();
        // Takes the flat list in steps of three. The test on i + 2 keeps an incomplete last group
        // from being read past the end.
        for (size_t i = 0; i + 2 < s.directions.size(); i += 3)
          vectors.push_back({s.directions[i], s.directions[i + 1], s.directions[i + 2]});
        item["directions"] = {{"vectors", vectors}, {"weights", s.weights}};
      }
      j["solids"].push_back(item);
    }
  }
  if (!p.rotatingRegions.empty()) {
    j["rotating_regions"] = ordered_json::array();
    for (const auto& r : p.rotatingRegions)
      j["rotating_regions"].push_back({{"name", r.name}, {"body", r.body}, {"axis_point", r.axisPoint},
                                       {"axis", r.axis}, {"omega", r.omega}});
  }
  // The three lists share FeatureJson, and empty ones are left out.
  for (auto [key, list] : {std::pair{"conditions", &p.conditions}, std::pair{"sources", &p.sources},
                           std::pair{"goals", &p.goals}}) {
    if (list->empty()) continue;
    j[key] = ordered_json::array();
    for (const auto& feature : *list) j[key].push_back(FeatureJson(feature));
  }
  j["calculation"] = {{"max_iterations", p.calculation.maxIterations},
                      {"max_travels", p.calculation.maxTravels},
                      {"refinement_level", p.calculation.refinementLevel},
                      {"save_period", p.calculation.savePeriod},
                      {"backup_period", p.calculation.backupPeriod}};
  // 0 is left out here; ReadProject accepts 0 or more.
  if (p.calculation.analysisInterval > 0.0) j["calculation"]["analysis_interval"] = p.calculation.analysisInterval;
  if (!p.calculation.goalCriteria.empty()) j["calculation"]["goal_criteria"] = p.calculation.goalCriteria;
  // With overrides in any of the arrays all three objects are written, the others as {}, which
  // ReadOverrides takes as no entries.
  if (!p.overridesI.empty() || !p.overridesD.empty() || !p.overridesA.empty())
    j["settings"] = {{"I", OverridesJson(p.overridesI)}, {"D", OverridesJson(p.overridesD)},
                     {"a", OverridesJson(p.overridesA)}};
  PutUnits(j, p.units);
  PutReference(j, p.reference);
  if (!p.initial.empty() || !p.initialFile.empty()) {
    ordered_json initial = ordered_json::object();
    for (const auto& [name, value] : p.initial) initial[name] = value;
    if (!p.initialFile.empty()) initial["file"] = p.initialFile;
    j["initial"] = initial;
  }
  PutDependencies(j, p.dependencies);
  PutResultsEntries(j, p);
  PutRadiation(j, p.radiation);
  PutPreviews(j, p.previews);
  if (!p.configurations.empty()) j["configurations"] = p.configurations;
  PutSketches(j, p.sketches);
  PutModelFeatures(j, p.modelFeatures);
  // Indented by two spaces and ended with a line break. dump throws when one of the texts is not
  // valid UTF-8.
  return j.dump(2) + "\n";
}

std::array<double, 6> ComputationalDomain(const SProjectFile& project, const std::array<double, 6>& box) {
  // A domain given in the project wins, and the box is then not looked at.
  if (project.hasDomain) return project.domain;
  std::array<double, 6> domain{};
  // The share of the box's extent added on each side: the whole extent around an external problem,
  // one hundredth for an internal one.
  const double grow = project.problem == "external" ? 1.0 : 0.01;
  for (int k = 0; k < 3; ++k) {
    // The two arrays are ordered differently: box holds the three minima and then the three
    // maxima, domain holds a pair for each axis. A box from 0 to 2 along x gives -0.02 to 2.02 for
    // an internal problem and -2 to 4 for an external one. The smallest margin of 1e-6 keeps a
    // flat box from giving a domain without thickness.
    const double extent = box[k + 3] - box[k];
    const double margin = std::max(grow * extent, 1e-6);
    domain[2 * k] = box[k] - margin;
    domain[2 * k + 1] = box[k + 3] + margin;
  }
  return domain;
}

// Defaults of the settings arrays, then the values the project sets by
// name, then the raw overrides of "settings". The slots are named in
// common/settings/run_slots.h.
SSettingsArrays BuildSettingsArrays(const SProjectFile& p, const std::array<double, 6>& domain) {
  SSettingsArrays s;
  // The lengths have to match the sizes that ReadProject passes to ReadOverrides. Entries that
  // nothing below sets stay 0.
  s.I.assign(100, 0);
  s.D.assign(100, 0.0);
  s.a.assign(320, 0.0);
  for (int k = 0; k < 3; ++k) s.I[k] = p.mesh.baseCells[k];   // base mesh cells along x, y, z
  s.I[i_slot::kCaptureLevel] = p.mesh.levels.captureLevel;                        // capture level
  s.I[i_slot::kCellsPerGap] = p.mesh.levels.channelCellsPerChannel;              // cells per gap size
  s.I[i_slot::kMaxVolumeLevel] = p.mesh.levels.cellLevels[0];                       // max. volume refinement level
  // The capture level fills two entries, this one and kCaptureLevel above. An override of one of
  // them leaves the other as it is.
  s.I[i_slot::kBodyBoundaryLevel] = p.mesh.levels.captureLevel;                        // body boundary refinement level
  s.I[i_slot::kTransient] = p.transient ? 1 : 0;                               // transient run
  s.I[i_slot::kMaxIterations] = p.calculation.maxIterations;                       // iteration limit
  s.I[i_slot::kRefinementLevel] = p.calculation.refinementLevel;                     // solver refinement level
  s.I[i_slot::kStlSave] = 2;                                                 // STL-save switch
  s.I[i_slot::kSavePeriod] = p.calculation.savePeriod;                          // save period
  s.I[i_slot::kBackupPeriod] = p.calculation.backupPeriod;                        // backup period
  s.I[i_slot::kPlane] = p.plane;                                           // 2-D task axis
  s.I[i_slot::kSolidOnly] = p.solidsOnly ? 1 : 0;                              // heat conduction in solids only
  s.I[i_slot::kGravitySwitch] = p.gravity ? 1 : 0;                                 // gravity switch
  // D and a each get their own copy of the domain. An override in "D" does not reach "a", so
  // changing the domain by overrides takes an entry in both.
  for (int k = 0; k < 6; ++k) s.D[k] = s.a[k] = domain[k];     // computational domain
  // One porous medium among the conditions is enough to switch the model on; there is no field of
  // its own for it.
  const bool porous = std::any_of(p.conditions.begin(), p.conditions.end(),
                                  [](const SFeature& c) { return c.type == kPorousMediumType; });
  s.a[a_slot::kPorous] = porous ? 1.0 : 0.0;                               // porous media
  s.a[a_slot::kExternal] = p.problem == "external" ? 1.0 : 0.0;              // external problem
  // The text is one that ReadProject has accepted, so the value is -1, 0 or 1. A project filled in
  // by code must keep to the same names.
  s.a[a_slot::kTurbulence] = FlowRegimeOf(p.flow);                             // -1 laminar, 0 turbulent, 1 both
  s.a[a_slot::kHeatConduction] = p.heatConductionInSolids ? 1.0 : 0.0;             // heat conduction in solids
  s.a[a_slot::kTurbulentViscosity] = 0.09;                                             // turbulent viscosity constant
  s.a[a_slot::kMinWallThickness] = p.mesh.minWallThickness;                          // minimum wall thickness
  s.a[a_slot::kMinGapSize] = p.mesh.minGapSize;                                // minimum gap size
  s.a[a_slot::kTolerance] = 0.006;                                            // run tolerance
  if (p.gravity)
    for (int k = 0; k < 3; ++k) s.a[a_slot::kGravitySlot + k] = p.gravityVector[k];  // gravity vector
  // The overrides come last, so they win over both the defaults and the named fields. The indices
  // are used as they are: reading a project has limited them to the array lengths, and a project
  // filled in by code must do the same.
  for (const auto& [i, v] : p.overridesI) s.I[i] = v;
  for (const auto& [i, v] : p.overridesD) s.D[i] = v;
  for (const auto& [i, v] : p.overridesA) s.a[i] = v;
  return s;
}

int32_t FlowRegimeOf(const std::string& flow) {
  // The comparison is exact, so "Laminar" is unknown. ReadProject uses the unknown value to refuse
  // the text.
  if (flow == "laminar") return -1;
  if (flow == "turbulent") return 0;
  if (flow == "laminar_and_turbulent") return 1;
  return kUnknownFlow;
}

}  // namespace qvhost
