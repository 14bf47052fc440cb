// `tevlor particles` and its pieces: the study file and its faults, the
// feature objects the results library reads (down to the dependency the
// library builds from a property), the key lists, the session with the
// manager (against a fake manager and study), the summaries and their
// output, and the command's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/s_commonstruct.h"
#include "field_file_folder.h"
#include "host/addin/qv_project.h"
#include "host/cli/particle_study_feature.h"
#include "host/cli/particles.h"
#include "host_fixtures.h"
#include "hostapi/IQVDependency.h"
#include "platform/com/safearray.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
using nlohmann::json;
namespace fs = std::filesystem;

// Input shared by the parser, feature and session tests, whose expectations repeat its numbers, so
// a change here has to be carried into them. It pairs the alternatives: a constant and a table,
// listed points and a face's seeds, a fixed temperature and an offset, a velocity and a relative
// speed. Its erosion part gives no diameter function and "Default" names no faces, and both gaps
// are checked further down.
const char kStudy[] = R"({
  "name": "Sand",
  "walls": "mesh",
  "region": {"min": [-1, -2, -3], "max": [1, 2, 3]},
  "max_length": 2.5, "max_time": 7, "max_steps": 5000,
  "gravity": [0, 0, -9.81],
  "values": ["Particle X-coord", "pZ", "particle time"],
  "erosion": {"coefficient": 2e-9, "angle_function": {"rows": [[0, 0], [0.5, 1], [1.5708, 0.4]]}},
  "accumulation": true,
  "wall_conditions": [
    {"name": "Default", "kind": "reflect"},
    {"name": "Plate", "kind": "restitution", "normal_restitution": 0.5, "tangential_restitution": 1,
     "wall_density": 7800, "faces": [{"at": [0, 0, 0.005]}, {"id": 3}]},
    {"name": "Sink", "kind": "absorb", "faces": [{"id": 4}]}
  ],
  "injections": [
    {"name": "Points", "points": [[0, 0, 0.02], [0.001, 0, 0.02]], "diameter": 1e-4,
     "density": 2650, "specific_heat": {"rows": [[250, 700], [350, 900]]},
     "temperature": 300, "velocity": [0, 0, 0.5], "mass_flow": 1e-4},
    {"name": "Face", "from_face": [0, 0, 0.005], "count": 12, "diameter": 2e-4,
     "density": 1000, "specific_heat": 4200, "temperature_offset": -5, "relative_speed": 0.1}
  ],
  "trajectory_file": "runs/sand.txt"
})";

// Returns a value, so it can't use ASSERT_TRUE, which needs a void function. A parse failure is
// recorded here and the calling test goes on with whatever the study then holds.
tevlor::SStudy ParsedStudy() {
  tevlor::SStudy s;
  std::string error;
  EXPECT_TRUE(tevlor::ParseStudy(kStudy, "study.json", &s, &error)) << error;
  return s;
}

// Checks the parsed structure against kStudy field by field, including the fields that stay unset
// because the text uses the other alternative.
TEST(ParticleStudyFile, ReadsEveryKey) {
  const tevlor::SStudy s = ParsedStudy();
  EXPECT_EQ(s.name, "Sand");
  EXPECT_FALSE(s.geometryWalls);
  EXPECT_TRUE(s.regionGiven);
  // The file gives two corners, while the structure keeps a minimum and a maximum per axis: min
  // [-1, -2, -3] and max [1, 2, 3] become -1, 1, -2, 2, -3, 3.
  EXPECT_EQ(s.region, (std::array<double, 6>{-1, 1, -2, 2, -3, 3}));
  EXPECT_EQ(s.maxLength, 2.5);
  EXPECT_EQ(s.maxTime, 7.0);
  EXPECT_EQ(s.maxSteps, 5000);
  EXPECT_TRUE(s.gravityGiven);
  EXPECT_EQ(s.gravity[2], -9.81);
  // The parser keeps the value names as written, in long, short or lower-case form. Matching them
  // to particle values is left to SelectParticleValues, which needs the list of known values.
  EXPECT_EQ(s.values, (std::vector<std::string>{"Particle X-coord", "pZ", "particle time"}));
  EXPECT_TRUE(s.erosion);
  EXPECT_EQ(s.erosionCoefficient.constant, 2e-9);
  EXPECT_FALSE(s.diameterFunction.given);
  EXPECT_EQ(s.angleFunction.arguments, (std::vector<double>{0, 0.5, 1.5708}));
  EXPECT_TRUE(s.accumulation);
  // The sizes are asserted rather than expected, since the lines after them index the vectors and
  // would read past the end of a shorter one.
  ASSERT_EQ(s.wallConditions.size(), 3u);
  EXPECT_EQ(s.wallConditions[0].kind, tevlor::kWallReflect);
  EXPECT_TRUE(s.wallConditions[0].faces.empty());
  EXPECT_EQ(s.wallConditions[1].kind, tevlor::kWallRestitution);
  EXPECT_EQ(s.wallConditions[1].normalRestitution.constant, 0.5);
  EXPECT_EQ(s.wallConditions[1].wallDensity.constant, 7800.0);
  // A condition's faces are kept as JSON text. Both sides are parsed before comparing, so spacing
  // and the order of keys don't matter.
  EXPECT_EQ(json::parse(s.wallConditions[1].faces), json::parse(R"([{"at": [0, 0, 0.005]}, {"id": 3}])"));
  EXPECT_EQ(s.wallConditions[2].kind, tevlor::kWallAbsorb);
  ASSERT_EQ(s.injections.size(), 2u);
  const tevlor::SStudyInjection& p = s.injections[0];
  EXPECT_FALSE(p.fromFace);
  EXPECT_EQ(p.points.size(), 2u);
  EXPECT_TRUE(p.temperatureGiven);
  EXPECT_TRUE(p.velocityGiven);
  EXPECT_EQ(p.massFlow, 1e-4);
  EXPECT_TRUE(p.specificHeat.table);
  const tevlor::SStudyInjection& f = s.injections[1];
  EXPECT_TRUE(f.fromFace);
  EXPECT_EQ(f.count, 12);
  // The second injection gives an offset instead of a temperature, so the flag stays false and the
  // -5 stands in its own field. The velocity and relative speed below work the same way.
  EXPECT_FALSE(f.temperatureGiven);
  EXPECT_EQ(f.temperatureOffset, -5.0);
  EXPECT_FALSE(f.velocityGiven);
  EXPECT_EQ(f.relativeSpeed, 0.1);
  // The "Face" injection has no mass_flow key, so this is the default.
  EXPECT_EQ(f.massFlow, 0.0);
  EXPECT_EQ(s.trajectoryFile, "runs/sand.txt");
}

// The ids come from the names, so that a later run finds the study's file.
TEST(ParticleStudyFile, IdsFollowTheNames) {
  // Two separate parses have to agree on the ids, which an id drawn at random on each parse would
  // fail.
  const tevlor::SStudy a = ParsedStudy(), b = ParsedStudy();
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.injections[0].id, b.injections[0].id);
  EXPECT_NE(a.injections[0].id, a.injections[1].id);
  EXPECT_NE(a.id, a.injections[0].id);
  GUID g{};
  // The ids must also be readable as GUID text, not merely be distinct strings.
  EXPECT_TRUE(qv::guid_from_string(qv::from_utf8(a.id), g)) << a.id;
  EXPECT_TRUE(qv::guid_from_string(qv::from_utf8(a.injections[1].id), g));
  tevlor::SStudy renamed;
  std::string error, text = kStudy;
  // Replaces six characters, the four letters and both quotes, at the first match, which is the
  // study's own name at the top of the text. The injections keep their names.
  text.replace(text.find("\"Sand\""), 6, "\"Dust\"");
  ASSERT_TRUE(tevlor::ParseStudy(text, "s", &renamed, &error)) << error;
  EXPECT_NE(renamed.id, a.id);
  // The injection "Points" has the same name in both texts, yet its id changes, so an injection's
  // id depends on the study's name as well as its own. Equally named injections of two studies
  // thus stay apart.
  EXPECT_NE(renamed.injections[0].id, a.injections[0].id);
}

// Runs one small study text per fault and checks that the message starts with the file name and
// the path of the key at fault, with list positions counted from zero.
TEST(ParticleStudyFile, FaultsNameTheirKey) {
  // Holds the material keys without a start, for the cases that try out the start themselves. The
  // text "good" below adds one point and makes a complete injection.
  const std::string injection = R"("diameter": 1e-4, "density": 2650, "specific_heat": 800)";
  const std::string good = R"("points": [[0, 0, 0]], )" + injection;
  // Puts "top" directly before the "injections" key, so a text passed there must end with a comma,
  // as in "walls": "both", while an empty one adds nothing.
  auto study = [](const std::string& top, const std::string& injectionKeys) {
    return "{\"name\": \"S\", " + top + "\"injections\": [{\"name\": \"I\", " + injectionKeys + "}]}";
  };
  // The error column holds the beginning of the message, not its whole text. Some rows also fix
  // the order of the checks: "empty name" lacks injections too, and "no name" has an empty list of
  // them, yet both must report the name.
  const struct {
    const char* id;
    std::string text;
    std::string error;
  } cases[] = {
      {"not JSON", "{", "s.json: not valid JSON"},
      {"no object", "[1]", "s.json: (top level): must be an object"},
      {"no name", R"({"injections": []})", "s.json: name: is missing"},
      {"empty name", R"({"name": ""})", "s.json: name: must not be empty"},
      {"no injections", R"({"name": "S"})", "s.json: injections: is missing"},
      {"no injection", R"({"name": "S", "injections": []})", "s.json: injections: must be a list of at least one"},
      {"unknown key", study(R"("colour": 1, )", good), "s.json: colour: unknown key"},
      {"walls", study(R"("walls": "both", )", good), "s.json: walls: must be \"mesh\" or \"geometry\""},
      {"region", study(R"("region": {"min": [0, 0, 0], "max": [1, 0, 1]}, )", good),
       "s.json: region.max[1]: must be above the minimum"},
      {"max_length", study(R"("max_length": 0, )", good), "s.json: max_length: must be above 0"},
      {"max_steps", study(R"("max_steps": 2.5, )", good), "s.json: max_steps: must be a whole number"},
      {"gravity", study(R"("gravity": [0, -9.81], )", good), "s.json: gravity: must be a list of 3 numbers"},
      {"values", study(R"("values": [], )", good), "s.json: values: must be a list of at least one"},
      {"erosion key", study(R"("erosion": {"k": 1}, )", good), "s.json: erosion.k: unknown key"},
      {"accumulation", study(R"("accumulation": 1, )", good), "s.json: accumulation: must be true or false"},
      {"wall kind", study(R"("wall_conditions": [{"name": "W", "kind": "bounce"}], )", good),
       "s.json: wall_conditions[0].kind: must be \"absorb\", \"reflect\" or \"restitution\""},
      {"restitution of a reflecting wall",
       study(R"("wall_conditions": [{"name": "W", "kind": "reflect", "normal_restitution": 0.5}], )", good),
       "s.json: wall_conditions[0].normal_restitution: goes with the kind \"restitution\""},
      {"one restitution",
       study(R"("wall_conditions": [{"name": "W", "kind": "restitution", "normal_restitution": 0.5}], )", good),
       "s.json: wall_conditions[0].tangential_restitution: is missing"},
      {"wall density", study(R"("wall_conditions": [{"name": "W", "kind": "absorb", "wall_density": 0}], )", good),
       "s.json: wall_conditions[0].wall_density: must be above 0"},
      {"two conditions of a name",
       study(R"("wall_conditions": [{"name": "W", "kind": "absorb"}, {"name": "W", "kind": "reflect"}], )", good),
       "s.json: wall_conditions[1].name: names another condition too"},
      {"no faces", study(R"("wall_conditions": [{"name": "W", "kind": "absorb", "faces": []}], )", good),
       "s.json: wall_conditions[0].faces: must be a list of at least one face"},
      {"a face without id or point",
       study(R"("wall_conditions": [{"name": "W", "kind": "absorb", "faces": [{"body": "B"}]}], )", good),
       "s.json: wall_conditions[0].faces[0]: needs \"id\" or \"at\""},
      {"points and a face", study("", R"("from_face": [0, 0, 0], "count": 2, )" + good),
       "s.json: injections[0].from_face: give either"},
      {"no start", study("", injection), "s.json: injections[0].points: give either"},
      {"a face without count", study("", R"("from_face": [0, 0, 0], )" + injection),
       "s.json: injections[0].count: is missing"},
      {"count 0", study("", R"("from_face": [0, 0, 0], "count": 0, )" + injection),
       "s.json: injections[0].count: must be a whole number from 1"},
      {"count with points", study("", R"("count": 3, )" + good), "s.json: injections[0].count: goes with"},
      {"a point of two numbers", study("", R"("points": [[0, 0]], )" + injection),
       "s.json: injections[0].points[0]: must be a list of 3 numbers"},
      {"no diameter", study("", R"("points": [[0, 0, 0]], "density": 1, "specific_heat": 1)"),
       "s.json: injections[0].diameter: is missing"},
      {"density 0", study("", R"("points": [[0, 0, 0]], "diameter": 1, "density": 0, "specific_heat": 1)"),
       "s.json: injections[0].density: must be above 0"},
      {"rows not ascending",
       study("", R"("points": [[0, 0, 0]], "diameter": 1, "density": {"rows": [[300, 1], [300, 2]]},
                    "specific_heat": 1)"),
       "s.json: injections[0].density.rows[1][0]: must be above the argument of the row before"},
      {"a row of three",
       study("", R"("points": [[0, 0, 0]], "diameter": 1, "density": {"rows": [[300, 1, 2]]}, "specific_heat": 1)"),
       "s.json: injections[0].density.rows[0]: must be a pair"},
      {"a table value 0",
       study("", R"("points": [[0, 0, 0]], "diameter": 1, "density": 1, "specific_heat": {"rows": [[1, 0]]})"),
       "s.json: injections[0].specific_heat.rows[0][1]: must be above 0"},
      {"a property of text", study("", R"("points": [[0, 0, 0]], "diameter": 1, "density": "x", "specific_heat": 1)"),
       "s.json: injections[0].density: must be a number or"},
      {"two temperatures", study("", good + R"(, "temperature": 300, "temperature_offset": 2)"),
       "s.json: injections[0].temperature_offset: excludes \"temperature\""},
      {"two velocities", study("", good + R"(, "velocity": [0, 0, 1], "relative_speed": 2)"),
       "s.json: injections[0].relative_speed: excludes \"velocity\""},
      {"mass flow", study("", good + R"(, "mass_flow": -1)"), "s.json: injections[0].mass_flow: must not be negative"},
      {"two injections of a name",
       R"({"name": "S", "injections": [{"name": "I", )" + good + R"(}, {"name": "I", )" + good + "}]}",
       "s.json: injections[1].name: names another injection too"},
      {"trajectory file", study(R"("trajectory_file": 3, )", good), "s.json: trajectory_file: must be a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    tevlor::SStudy s;
    // A marker set before the call. If it is still there afterwards, the failed parse has not
    // replaced the caller's study with a half-read one.
    s.name = "unchanged";
    std::string error;
    EXPECT_FALSE(tevlor::ParseStudy(c.text, "s.json", &s, &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and the message may say more after the expected part.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(s.name, "unchanged");
  }
}

const std::vector<tevlor::SParticleValueName> kValueList = {
    {"Particle Time", "pTime", "FCF692CF-885D-433f-8F40-0E2629F0B3EC"},
    {"Particle X-coord", "pX", "80BB91D8-944B-484e-8643-7D8836B75717"},
    {"Particle Z-coord", "pZ", "7C8CD2FB-54C6-4d82-8100-303AE1009345"},
};

TEST(ParticleStudyFile, ValuesAreFoundByEitherNameInTheStudysOrder) {
  std::vector<std::string> guids;
  std::string error;
  ASSERT_TRUE(tevlor::SelectParticleValues(ParsedStudy(), kValueList, "s.json", &guids, &error)) << error;
  // kStudy asks for "Particle X-coord", "pZ" and "particle time", which are entries 1, 2 and 0 of
  // the list. The last one also shows that case is ignored.
  EXPECT_EQ(guids, (std::vector<std::string>{kValueList[1].guid, kValueList[2].guid, kValueList[0].guid}));
  tevlor::SStudy every = ParsedStudy();
  every.values.clear();
  ASSERT_TRUE(tevlor::SelectParticleValues(every, kValueList, "s.json", &guids, &error));
  // With no values named, the whole list is chosen. The vector still held three GUIDs from the
  // call above, so a size of 3 also shows that the result is replaced and not appended to.
  EXPECT_EQ(guids.size(), kValueList.size());
  tevlor::SStudy bad = ParsedStudy();
  bad.values = {"pX", "Particle Colour"};
  EXPECT_FALSE(tevlor::SelectParticleValues(bad, kValueList, "s.json", &guids, &error));
  EXPECT_EQ(error, "s.json: values[1]: no particle value is named \"Particle Colour\"");
  // Duplicates are found by the value a name stands for, not by its spelling: "pX" and "particle
  // x-coord" are the same entry. The message quotes the name as the study wrote it.
  bad.values = {"pX", "particle x-coord"};
  EXPECT_FALSE(tevlor::SelectParticleValues(bad, kValueList, "s.json", &guids, &error));
  EXPECT_EQ(error, "s.json: values[1]: \"particle x-coord\" is named twice");
}

// Asks a COM object for another interface and returns it with a reference of its own, or an empty
// pointer if the object is null or lacks the interface. The caller's reference is untouched, so
// the tests still release the object they passed in.
template <class I>
qv::ComPtr<I> As(IUnknown* object) {
  qv::ComPtr<I> out;
  if (object != nullptr) object->QueryInterface(qv::InterfaceId<I>, reinterpret_cast<void**>(out.out()));
  return out;
}

// Takes over the string and frees it, so a BSTR may be passed here once and not used afterwards.
// The fake study and manager below rely on this to free the ids and paths they are handed.
std::string Text(BSTR text) {
  const std::string out = qv::to_utf8(qv::bstr_to_wstring(text));
  SysFreeString(text);
  return out;
}

// Makes the integer variant by which the lists are addressed. It owns no memory, so it can be
// passed as a temporary without VariantClear.
VARIANT Position(int32_t i) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = i;
  return v;
}

// The property as the library reads it: a dependency filled from the
// host's object.
struct SReadProperty {
  // The starting values differ from what a property read well gives: a constant has kind 0 and a
  // good call returns S_OK. A property that was not handed out therefore can't pass for a constant
  // of 0.
  HRESULT result = E_FAIL;
  bool read = false;
  int32_t kind = -1;
  double constant = 0.0;
  std::vector<double> arguments, values;
  // The value as the library evaluates a property: no point, the
  // argument given (temperature 300 K, angle 0.25 rad).
  double at300 = 0.0, atQuarter = 0.0;
};

// Fetches a property from a feature, an injection or a wall condition and lets the library's own
// CDependency read it, so the tests see what a calculation would see. If no object comes back, the
// result code is returned with the other fields at their defaults.
template <class Object>
SReadProperty ReadProperty(Object* object, int32_t number) {
  SReadProperty r;
  IUnknown* unknown = nullptr;
  r.result = object->GetProperty(number, &unknown);
  auto data = As<IQVDependency>(unknown);
  // The pointer "data" holds its own reference by now, so the one GetProperty handed out can be
  // given back before the property is read.
  if (unknown != nullptr) unknown->Release();
  if (!data) return r;
  CDependency d;
  r.read = d.ReadFromHost(data.get()) == 1;
  r.kind = d.kind;
  r.constant = d.constant;
  r.arguments.assign(d.m_pdblInput, d.m_pdblInput + d.count);
  r.values.assign(d.m_pdblOutput, d.m_pdblOutput + d.count);
  // Both arguments are tried on whatever property was read. A test looks at the one that suits its
  // table: 300 for a table over temperature, 0.25 for one over an angle.
  EvaluateDependency(&d, nullptr, 300.0, &r.at300);
  EvaluateDependency(&d, nullptr, 0.25, &r.atQuarter);
  return r;
}

// What the command works out besides the study: chosen values, start points for each injection in
// the study's order, the domain's bounds and the folder for relative paths. The second injection
// gets one start although kStudy asks for 12, which shows where the feature takes its particles
// from. The domain's diagonal is the root of 0.09 + 0.16 + 1.44, that is 1.3 m.
tevlor::SFeatureSetup FeatureSetup() {
  tevlor::SFeatureSetup setup;
  setup.valueGuids = {kValueList[1].guid, kValueList[2].guid};
  setup.starts = {{{0, 0, 0.02}, {0.001, 0, 0.02}}, {{0.1, 0.2, 0.3}}};
  setup.domain = {0, 0.3, 0, 0.4, 0, 1.2};
  setup.folder = "/results/here";
  return setup;
}

// Asks the feature object for its answers slot by slot and compares them with kStudy. The object
// is created with one reference, which attach takes over.
TEST(ParticleStudyFeature, AnswersTheRunsSlotsFromTheStudy) {
  auto feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(ParsedStudy(), FeatureSetup()));
  BSTR text = nullptr;
  ASSERT_EQ(feature->GetName(&text), S_OK);
  EXPECT_EQ(Text(text), "Sand");
  int16_t flag = -1;
  feature->GetGeometryWalls(&flag);
  EXPECT_EQ(flag, 0);
  double box[6] = {};
  feature->GetRegion(box);
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{-1, 1, -2, 2, -3, 3}));
  double v = 0;
  int32_t n = 0;
  feature->GetMaxLength(&v);
  EXPECT_EQ(v, 2.5);
  feature->GetMaxTime(&v);
  EXPECT_EQ(v, 7.0);
  feature->GetMaxSteps(&n);
  EXPECT_EQ(n, 5000);
  feature->GetGravityOn(&flag);
  EXPECT_EQ(flag, 1);
  double g[3] = {};
  feature->GetGravity(g);
  EXPECT_EQ(g[2], -9.81);
  feature->GetAccumulationWanted(&flag);
  EXPECT_EQ(flag, 1);
  feature->GetErosionWanted(&flag);
  EXPECT_EQ(flag, 1);
  feature->GetTrajectoryFileWanted(&flag);
  EXPECT_EQ(flag, 1);
  feature->GetTrajectoryFilePath(&text);
  // The study's relative path "runs/sand.txt" is joined to the setup's folder.
  EXPECT_EQ(Text(text), "/results/here/runs/sand.txt");

  // Particle values by GUID text, in any case, with or without braces.
  const struct {
    // The choice follows the setup's GUIDs, not the names in the study: kStudy names the particle
    // time as well, but the setup leaves its GUID out, so the answer for it is 0.
    const char* key;
    int16_t selected;
  } keys[] = {{"80BB91D8-944B-484e-8643-7D8836B75717", 1},
              {"{80bb91d8-944b-484e-8643-7d8836b75717}", 1},
              {"7C8CD2FB-54C6-4D82-8100-303AE1009345", 1},
              {"FCF692CF-885D-433f-8F40-0E2629F0B3EC", 0},
              {"", 0}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    qv::Bstr key(qv::from_utf8(k.key));
    // Reset before each question, because a call that wrote nothing would otherwise pass with the
    // flag of the row before.
    flag = -1;
    ASSERT_EQ(feature->IsParticleValueSelected(key.get(), &flag), S_OK);
    EXPECT_EQ(flag, k.selected);
  }
  flag = -1;
  feature->IsFieldSelected(qv::Bstr(L"Pressure").get(), &flag);
  EXPECT_EQ(flag, 0);

  // Erosion properties; the one the study leaves out is missing.
  const SReadProperty k = ReadProperty(feature.get(), PS_PROP_EROSION_COEFFICIENT);
  EXPECT_EQ(k.result, S_OK);
  EXPECT_TRUE(k.read);
  EXPECT_EQ(k.kind, 0);
  EXPECT_EQ(k.constant, 2e-9);
  const SReadProperty angle = ReadProperty(feature.get(), PS_PROP_EROSION_ANGLE_FUNCTION);
  EXPECT_TRUE(angle.read);
  // The table comes back as kind 11 and the constant above as kind 0. Its rows are split into a
  // list of arguments and a list of values of equal length.
  EXPECT_EQ(angle.kind, 11);
  EXPECT_EQ(angle.arguments, (std::vector<double>{0, 0.5, 1.5708}));
  EXPECT_EQ(angle.values, (std::vector<double>{0, 1, 0.4}));
  // The angle 0.25 lies halfway between the rows (0, 0) and (0.5, 1), so linear interpolation
  // gives 0.5. The constant coefficient ignores the argument.
  EXPECT_DOUBLE_EQ(angle.atQuarter, 0.5);
  EXPECT_EQ(k.atQuarter, 2e-9);
  // A property that is absent is answered with S_FALSE, not with an error. The particle density
  // below is absent too, since it belongs to an injection and not to the study.
  EXPECT_EQ(ReadProperty(feature.get(), PS_PROP_EROSION_DIAMETER_FUNCTION).result, S_FALSE);
  EXPECT_EQ(ReadProperty(feature.get(), PS_PROP_PARTICLE_DENSITY).result, S_FALSE);
}

// Parses a study with nothing but the required keys, so that every answer here comes from the
// setup's domain or from a built-in default.
TEST(ParticleStudyFeature, DefaultsComeFromTheDomain) {
  std::string error;
  tevlor::SStudy s;
  ASSERT_TRUE(tevlor::ParseStudy(R"({"name": "S", "injections": [{"name": "I", "points": [[0, 0, 0]],
      "diameter": 1e-4, "density": 2650, "specific_heat": 800}]})", "s", &s, &error)) << error;
  auto feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(s, FeatureSetup()));
  double box[6] = {}, v = 0;
  feature->GetRegion(box);
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 0.3, 0, 0.4, 0, 1.2}));
  // Ten diagonals of the 0.3 x 0.4 x 1.2 domain (13 m), to one digit.
  feature->GetMaxLength(&v);
  EXPECT_EQ(v, 10.0);
  int16_t flag = -1;
  // These slots share one signature, so they can be called through member pointers in a loop. Each
  // belongs to a key that this study leaves out and must answer 0, while the geometry walls after
  // the loop are on by default.
  for (auto slot : {&IParticleStudyFeature::GetGravityOn, &IParticleStudyFeature::GetAccumulationWanted,
                    &IParticleStudyFeature::GetErosionWanted, &IParticleStudyFeature::GetTrajectoryFileWanted}) {
    flag = -1;
    (feature.get()->*slot)(&flag);
    EXPECT_EQ(flag, 0);
  }
  feature->GetGeometryWalls(&flag);
  EXPECT_EQ(flag, 1);
  int32_t steps = 0;
  feature->GetMaxSteps(&steps);
  EXPECT_EQ(steps, 1000000);
  // Without erosion no erosion property is handed out.
  EXPECT_EQ(ReadProperty(feature.get(), PS_PROP_EROSION_COEFFICIENT).result, S_FALSE);
  VARIANT conditions, groups;
  VariantInit(&conditions);
  VariantInit(&groups);
  ASSERT_EQ(feature->GetWallConditionLists(&conditions, &groups), S_OK);
  // A study without wall conditions still gives two real arrays with no elements, so a reader can
  // ask for their bounds without first testing for an empty variant.
  EXPECT_EQ(V_VT(&conditions), VT_ARRAY | VT_UNKNOWN);
  EXPECT_EQ(V_ARRAY(&conditions)->rgsabound[0].cElements, 0u);
  EXPECT_EQ(V_ARRAY(&groups)->rgsabound[0].cElements, 0u);
  VariantClear(&conditions);
  VariantClear(&groups);
}

TEST(ParticleStudyFeature, InjectionsHandOutTheirParticlesAndMaterial) {
  auto feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(ParsedStudy(), FeatureSetup()));
  IUnknown* unknown = nullptr;
  ASSERT_EQ(feature->GetInjections(&unknown), S_OK);
  auto list = As<IParticleInjectionList>(unknown);
  unknown->Release();
  ASSERT_TRUE(list);
  int32_t count = 0;
  list->GetCount(&count);
  EXPECT_EQ(count, 2);
  // Positions count from 1, so with two injections 0 and 3 are the nearest ones outside the range.
  for (int32_t bad : {0, 3}) {
    // Preset to a value that is not null, to show that a refused call clears the output. A caller
    // that releases whatever it finds there would otherwise use a stale pointer.
    unknown = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(list->GetItem(Position(bad), &unknown), E_INVALIDARG) << bad;
    EXPECT_EQ(unknown, nullptr);
  }
  VARIANT text;
  VariantInit(&text);
  V_VT(&text) = VT_R8;
  EXPECT_EQ(list->GetItem(text, &unknown), E_INVALIDARG);

  // The second injection: its starts are the setup's (a face's seeds).
  ASSERT_EQ(list->GetItem(Position(2), &unknown), S_OK);
  auto face = As<IParticleInjection>(unknown);
  unknown->Release();
  ASSERT_TRUE(face);
  BSTR name = nullptr;
  face->GetName(&name);
  EXPECT_EQ(Text(name), "Face");
  face->GetId(&name);
  // The id is compared with that of a fresh parse, which works because ids are derived from names
  // and come out the same each time.
  EXPECT_EQ(Text(name), ParsedStudy().injections[1].id);
  face->GetParticleCount(&count);
  // One particle, from the single start in FeatureSetup, and not the count of 12 in the study: the
  // seeds on a face are worked out before the feature is created.
  EXPECT_EQ(count, 1);

  ASSERT_EQ(list->GetItem(Position(1), &unknown), S_OK);
  auto points = As<IParticleInjection>(unknown);
  unknown->Release();
  points->GetParticleCount(&count);
  EXPECT_EQ(count, 2);
  for (int32_t bad : {0, 3}) EXPECT_EQ(points->GetParticle(bad, &unknown), E_INVALIDARG) << bad;
  // Particles count from 1 as well, here through a plain integer instead of a variant. Number 2 is
  // the second listed point, at x = 0.001.
  ASSERT_EQ(points->GetParticle(2, &unknown), S_OK);
  auto particle = As<IParticleStart>(unknown);
  unknown->Release();
  ASSERT_TRUE(particle);
  double p[3] = {}, v = 0;
  int16_t flag = -1;
  particle->GetPosition(p);
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0.001, 0, 0.02}));
  particle->GetVelocity(p);
  EXPECT_EQ(p[2], 0.5);
  particle->GetVelocityGiven(&flag);
  EXPECT_EQ(flag, 1);
  particle->GetTemperatureGiven(&flag);
  EXPECT_EQ(flag, 1);
  particle->GetTemperature(&v);
  EXPECT_EQ(v, 300.0);
  particle->GetDiameter(&v);
  EXPECT_EQ(v, 1e-4);
  particle->GetMassFlow(&v);
  EXPECT_EQ(v, 1e-4);
  EXPECT_EQ(particle->GetPosition(nullptr), E_POINTER);

  const SReadProperty density = ReadProperty(points.get(), PS_PROP_PARTICLE_DENSITY);
  EXPECT_TRUE(density.read);
  EXPECT_EQ(density.kind, 0);
  EXPECT_EQ(density.constant, 2650.0);
  const SReadProperty heat = ReadProperty(points.get(), PS_PROP_PARTICLE_SPECIFIC_HEAT);
  EXPECT_TRUE(heat.read);
  EXPECT_EQ(heat.kind, 11);
  EXPECT_EQ(heat.arguments, (std::vector<double>{250, 350}));
  EXPECT_EQ(heat.values, (std::vector<double>{700, 900}));
  // Between the rows (250, 700) and (350, 900) the argument 300 is halfway, which gives 800. The
  // argument 0.25 used below lies under the first row.
  EXPECT_DOUBLE_EQ(heat.at300, 800.0);
  // Held at the table's ends.
  EXPECT_DOUBLE_EQ(heat.atQuarter, 700.0);
  EXPECT_EQ(density.at300, 2650.0);
  EXPECT_EQ(ReadProperty(points.get(), PS_PROP_WALL_DENSITY).result, S_FALSE);
}

// Reads both arrays the feature hands over: the conditions in the study's order, and the face
// groups that refer back to them.
TEST(ParticleStudyFeature, WallConditionsAndTheirFaceGroups) {
  auto feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(ParsedStudy(), FeatureSetup()));
  VARIANT conditions, groups;
  VariantInit(&conditions);
  VariantInit(&groups);
  ASSERT_EQ(feature->GetWallConditionLists(&conditions, &groups), S_OK);
  ASSERT_EQ(V_VT(&conditions), VT_ARRAY | VT_UNKNOWN);
  ASSERT_EQ(V_VT(&groups), VT_ARRAY | VT_UNKNOWN);
  ASSERT_EQ(V_ARRAY(&conditions)->rgsabound[0].cElements, 3u);
  // Points straight into the array, so these elements are borrowed and must not be released here.
  // They stay valid until VariantClear at the end of the test, which frees the array together with
  // its references.
  auto** items = static_cast<IUnknown**>(V_ARRAY(&conditions)->pvData);
  // The kinds are 1 for reflect, 2 for restitution and 0 for absorb. "Plate" alone has
  // restitutions and a wall density in kStudy, so the other two answer S_FALSE for both.
  const struct {
    const char* name;
    int32_t kind;
    HRESULT normal, density;
  } expected[] = {{"Default", 1, S_FALSE, S_FALSE}, {"Plate", 2, S_OK, S_OK}, {"Sink", 0, S_FALSE, S_FALSE}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    auto c = As<IParticleWallCondition>(items[i]);
    ASSERT_TRUE(c);
    BSTR name = nullptr;
    c->GetName(&name);
    EXPECT_EQ(Text(name), expected[i].name);
    int32_t kind = -1;
    c->GetKind(&kind);
    EXPECT_EQ(kind, expected[i].kind);
    EXPECT_EQ(ReadProperty(c.get(), PS_PROP_WALL_NORMAL_RESTITUTION).result, expected[i].normal);
    EXPECT_EQ(ReadProperty(c.get(), PS_PROP_WALL_DENSITY).result, expected[i].density);
  }
  EXPECT_EQ(ReadProperty(As<IParticleWallCondition>(items[1]).get(), PS_PROP_WALL_TANGENTIAL_RESTITUTION).constant,
            1.0);
  // One group per condition with faces, naming that condition; its key is
  // the condition's face references.
  ASSERT_EQ(V_ARRAY(&groups)->rgsabound[0].cElements, 2u);
  auto** group = static_cast<IUnknown**>(V_ARRAY(&groups)->pvData);
  // The condition index counts from zero into the array of conditions, unlike the positions used
  // with the lists: 1 is "Plate" and 2 is "Sink".
  const struct {
    int32_t condition;
    const char* faces;
  } groupCases[] = {{1, R"([{"at": [0, 0, 0.005]}, {"id": 3}])"}, {2, R"([{"id": 4}])"}};
  for (size_t i = 0; i < 2; ++i) {
    auto g = As<IParticleFaceGroup>(group[i]);
    ASSERT_TRUE(g);
    BSTR key = nullptr;
    g->GetKey(&key);
    EXPECT_EQ(json::parse(Text(key)), json::parse(groupCases[i].faces));
    std::vector<int32_t> indexes;
    g->GetConditionIndexes(&indexes);
    EXPECT_EQ(indexes, std::vector<int32_t>{groupCases[i].condition});
  }
  VariantClear(&conditions);
  VariantClear(&groups);
}

// The key list carries plain strings across the COM interface. Each item handed out is a new
// string that the caller has to free, which Text does here.
TEST(ParticleStudyFeature, KeyListsGiveTheirItemsByOneBasedPosition) {
  auto list = qv::ComPtr<IStringList>::attach(tevlor::CreateStringList({"a", "{B}"}));
  int32_t count = 0;
  list->GetCount(&count);
  EXPECT_EQ(count, 2);
  BSTR item = nullptr;
  ASSERT_EQ(list->GetItem(Position(2), &item), S_OK);
  EXPECT_EQ(Text(item), "{B}");
  ASSERT_EQ(list->GetItem(Position(1), &item), S_OK);
  EXPECT_EQ(Text(item), "a");
  for (int32_t bad : {0, 3, -1}) {
    item = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(list->GetItem(Position(bad), &item), E_INVALIDARG) << bad;
    EXPECT_EQ(item, nullptr);
  }
  EXPECT_EQ(list->GetItem(Position(1), nullptr), E_POINTER);
}

// Checks the faces of wall conditions against the model of the pipe example, opened from its
// folder, and then without a project.
TEST(ParticleStudyFeature, WallFacesAreCheckedInTheProjectsModel) {
  std::string error;
  auto project = qvhost::ComPtr<qvhost::CQVProject>::attach(
      qvhost::CQVProject::Open(qvhost::test::ExamplesDir() + "/pipe", nullptr, &error));
  ASSERT_TRUE(project) << error;
  tevlor::SStudy s = ParsedStudy();
  // Drops "Sink", whose face id belongs to no particular model, and leaves "Plate" as the one
  // condition with faces to look up.
  s.wallConditions.resize(2);
  s.wallConditions[1].faces = R"([{"at": [0, 0, 0.005]}, {"at": [0, 0, 0.105]}])";
  EXPECT_TRUE(tevlor::CheckWallFaces(project.get(), s, "s.json", &error)) << error;
  // The first point lies on a face, as the passing check above shows, and the second does not. The
  // message must therefore name faces[1] and not just the condition.
  s.wallConditions[1].faces = R"([{"at": [0, 0, 0.005]}, {"at": [1, 1, 1]}])";
  EXPECT_FALSE(tevlor::CheckWallFaces(project.get(), s, "s.json", &error));
  EXPECT_EQ(error.rfind("s.json: wall_conditions[1].faces[1]: the project's model has no face", 0), 0u) << error;
  EXPECT_FALSE(tevlor::CheckWallFaces(nullptr, s, "s.json", &error));
  EXPECT_EQ(error, "s.json: wall_conditions[1].faces: the faces need the project beside the results file");
  // With "Default" alone no faces are left to look up, so a missing project is no longer a fault.
  s.wallConditions.resize(1);
  EXPECT_TRUE(tevlor::CheckWallFaces(nullptr, s, "s.json", &error));
}

// ---- the session with the manager ----

// A stand-in for the library's study: trajectories per injection id, and
// what it was asked. It frees the strings it is given and releases the key
// lists it takes over, as the library's study does.
class CFakeStudy final : public qv::ComObject<IParticleStudy> {
 public:
  std::map<std::string, std::vector<PS_TRAJECTORY_TABLE>> injections;
  HRESULT calculateResult = S_OK;
  bool loaded = false;
  IUnknown* feature = nullptr;
  std::vector<std::string> calls;
  std::string exportedPath;
  std::vector<std::string> exportedKeys;

  // Keeps the bare pointer just to compare it later and takes no reference. Setting a feature
  // drops the loaded results, so a caller that set it after calculating would find nothing to
  // read.
  HRESULT SetFeature(IUnknown* f) override {
    calls.push_back("SetFeature");
    feature = f;
    loaded = false;
    return S_OK;
  }
  // Results count as loaded when the calculation returns S_OK. S_FALSE is not a failure code in
  // COM, so the caller has to compare with S_OK rather than use SUCCEEDED.
  HRESULT Calculate() override {
    calls.push_back("Calculate");
    loaded = calculateResult == S_OK;
    return calculateResult;
  }
  HRESULT LoadResults() override { return loaded ? S_OK : S_FALSE; }
  // For an unknown id the selection stays at the injection before. A caller that ignored S_FALSE
  // would read that one's trajectories a second time, which the "Empty" injection in the session
  // test would bring to light. The pointer into the map stays valid because map entries do not
  // move.
  HRESULT SelectInjection(BSTR id, IUnknown* keys) override {
    const std::string text = Text(id);
    if (!injections.count(text)) return S_FALSE;
    if (keys != nullptr) keys->Release();
    current = &injections[text];
    return S_OK;
  }
  // Indexes count from zero here. The caller gets a copy on the heap that it must give back
  // through FreeTrajectory, and an index past the end gives null and S_FALSE.
  HRESULT GetTrajectory(int32_t index, PS_TRAJECTORY_TABLE** table) override {
    *table = nullptr;
    if (current == nullptr || index < 0 || size_t(index) >= current->size()) return S_FALSE;
    *table = new PS_TRAJECTORY_TABLE((*current)[size_t(index)]);
    return S_OK;
  }
  HRESULT FreeTrajectory(PS_TRAJECTORY_TABLE* table) override {
    delete table;
    return S_OK;
  }
  HRESULT HasResults(int16_t* has) override {
    *has = loaded ? 1 : 0;
    return S_OK;
  }
  HRESULT HasInjection(BSTR id, int16_t* found) override {
    *found = injections.count(Text(id)) ? 1 : 0;
    return S_OK;
  }
  // Records what the export was asked for, even when the injection is unknown. The list is queried
  // before the handed-over reference is released, so it can still be read after that.
  HRESULT SaveFPFile(BSTR id, BSTR path, IUnknown* keys) override {
    const std::string injection = Text(id);
    exportedPath = Text(path);
    auto list = As<IStringList>(keys);
    if (keys != nullptr) keys->Release();
    int32_t n = 0;
    if (list) list->GetCount(&n);
    for (int32_t i = 1; i <= n; ++i) {
      BSTR item = nullptr;
      list->GetItem(Position(i), &item);
      exportedKeys.push_back(Text(item));
    }
    return injections.count(injection) ? S_OK : S_FALSE;
  }
  HRESULT HasParameter(BSTR, int16_t* carried) override {
    *carried = 0;
    return S_OK;
  }
  HRESULT GetTrajectoryCount(int32_t* count) override {
    *count = current != nullptr ? int32_t(current->size()) : 0;
    return S_OK;
  }

 private:
  std::vector<PS_TRAJECTORY_TABLE>* current = nullptr;
};

// Hands out the one fake study whatever id is asked for and records the ids. It shares ownership
// with the test, which can go on setting up and inspecting the study.
class CFakeManager final : public qv::ComObject<IParticleStudyManager> {
 public:
  explicit CFakeManager(CFakeStudy* study) : m_study(qv::ComPtr<CFakeStudy>::share(study)) {}
  std::vector<std::string> ids;
  // The study comes with a reference for the caller even if the result is S_FALSE. That code means
  // there are no results yet, and the object is still what a calculation is run on.
  HRESULT SelectStudy(BSTR id, IUnknown** out) override {
    ids.push_back(Text(id));
    *out = static_cast<IParticleStudy*>(m_study.get());
    (*out)->AddRef();
    return m_study->LoadResults();
  }
  HRESULT AddStudy(BSTR id) override {
    ids.push_back(Text(id));
    return S_OK;
  }
  HRESULT RemoveStudy(BSTR id) override {
    SysFreeString(id);
    return S_OK;
  }
  HRESULT PurgeStudyFiles() override { return S_OK; }

 private:
  qv::ComPtr<CFakeStudy> m_study;
};

PS_TRAJECTORY_TABLE Path(int32_t stop, int32_t rows, double time, double length) {
  PS_TRAJECTORY_TABLE t;
  t.stop_code = stop;
  t.row_count = rows;
  t.time = time;
  t.length = length;
  return t;
}

// Names three injections, of which "{C}" is given to no fake study, so it stands for an injection
// the results lack. The calculate flag keeps its default, and the first session test expects a
// calculation from that.
tevlor::SStudyRequest Request(IUnknown* feature) {
  tevlor::SStudyRequest r;
  r.studyId = "{S}";
  r.feature = feature;
  r.injections = {{"Sand", "{A}"}, {"Dust", "{B}"}, {"Empty", "{C}"}};
  return r;
}

TEST(ParticlesSession, CalculatesThenReadsEveryInjection) {
  auto study = qv::ComPtr<CFakeStudy>::attach(new CFakeStudy);
  study->injections["{A}"] = {Path(1, 10, 0.2, 0.1), Path(6, 4, 0.05, 0.03), Path(1, 12, 0.3, 0.11)};
  study->injections["{B}"] = {Path(3, 7, 1.0, 0.5)};
  auto manager = qv::ComPtr<CFakeManager>::attach(new CFakeManager(study.get()));
  auto feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(ParsedStudy(), FeatureSetup()));
  std::vector<tevlor::SInjectionSummary> out;
  ASSERT_EQ(tevlor::RunStudy(manager.get(), Request(feature.get()), &out), tevlor::EStudyOutcome::kDone);
  // The order matters: the calculation works on the feature set before it, and SetFeature discards
  // loaded results.
  EXPECT_EQ(study->calls, (std::vector<std::string>{"SetFeature", "Calculate"}));
  EXPECT_EQ(study->feature, feature.get());
  for (const std::string& id : manager->ids) EXPECT_EQ(id, "{S}");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "Sand");
  EXPECT_EQ(out[0].particles, 3);
  // Counts the paths by stop code: two ended with 1 and one with 6. The points are the sum of the
  // row counts, 10 + 4 + 12 = 26, and the time and length ranges span the three paths.
  EXPECT_EQ(out[0].stops, (std::map<int32_t, int32_t>{{1, 2}, {6, 1}}));
  EXPECT_EQ(out[0].points, 26);
  EXPECT_EQ(out[0].timeMin, 0.05);
  EXPECT_EQ(out[0].timeMax, 0.3);
  EXPECT_EQ(out[0].lengthMin, 0.03);
  EXPECT_EQ(out[0].lengthMax, 0.11);
  EXPECT_EQ(out[1].particles, 1);
  EXPECT_EQ(out[1].timeMin, 1.0);
  // An injection the results lack is listed with no particles.
  EXPECT_EQ(out[2].particles, 0);
  EXPECT_TRUE(out[2].stops.empty());
}

TEST(ParticlesSession, OutcomesOfFailuresAndTheExport) {
  auto feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(ParsedStudy(), FeatureSetup()));
  std::vector<tevlor::SInjectionSummary> out;
  {
    auto study = qv::ComPtr<CFakeStudy>::attach(new CFakeStudy);
    // The calculation ends without an error code but also without results, and that must not be
    // reported as done.
    study->calculateResult = S_FALSE;
    auto manager = qv::ComPtr<CFakeManager>::attach(new CFakeManager(study.get()));
    EXPECT_EQ(tevlor::RunStudy(manager.get(), Request(feature.get()), &out), tevlor::EStudyOutcome::kNotCalculated);
  }
  {
    // Only loading: no results file of the study.
    auto study = qv::ComPtr<CFakeStudy>::attach(new CFakeStudy);
    auto manager = qv::ComPtr<CFakeManager>::attach(new CFakeManager(study.get()));
    tevlor::SStudyRequest r = Request(nullptr);
    r.calculate = false;
    EXPECT_EQ(tevlor::RunStudy(manager.get(), r, &out), tevlor::EStudyOutcome::kNotLoaded);
    // When only loading, not even SetFeature may be called, because it would throw away the
    // results that are to be read. The request has no feature in this case.
    EXPECT_TRUE(study->calls.empty());
    // ... and with one: nothing is calculated.
    study->loaded = true;
    study->injections["{A}"] = {Path(1, 3, 1, 1)};
    EXPECT_EQ(tevlor::RunStudy(manager.get(), r, &out), tevlor::EStudyOutcome::kDone);
    EXPECT_TRUE(study->calls.empty());
    EXPECT_EQ(out[0].particles, 1);
    // The export names the injection, the path and the study's values.
    r.exportId = "{A}";
    r.exportPath = "/out/sand.txt";
    r.exportKeys = {"K1", "K2"};
    EXPECT_EQ(tevlor::RunStudy(manager.get(), r, &out), tevlor::EStudyOutcome::kDone);
    EXPECT_EQ(study->exportedPath, "/out/sand.txt");
    EXPECT_EQ(study->exportedKeys, (std::vector<std::string>{"K1", "K2"}));
    // The results load as before, but the fake answers S_FALSE for an unknown injection, so the
    // outcome must come from the export and not from the loading.
    r.exportId = "{Z}";
    EXPECT_EQ(tevlor::RunStudy(manager.get(), r, &out), tevlor::EStudyOutcome::kExportFailed);
  }
}

TEST(ParticlesSummary, WallTotalsAreValueTimesAreaSummedOverFaces) {
  SPsStudyResults r;
  // The outer index is the injection and the inner one the face. The values are per unit of area,
  // so they are multiplied by the areas, while the particle counts are added as they are.
  r.erosion_mass = {{1.0, 2.0, 3.0}, {10.0, 0.0, 0.0}};
  r.accumulation_mass = {{0.5, 0.0, 4.0}};
  r.particle_count = {{1, 0, 2}, {0, 5, 0}};
  const std::vector<double> areas = {0.1, 0.2, 0.3};
  const tevlor::SWallTotals first = tevlor::WallTotals(r, 0, areas);
  // By hand: 0.1 + 0.4 + 0.9 = 1.4 for the erosion, 0.05 + 1.2 = 1.25 for the accumulation, and 1
  // + 0 + 2 = 3 hits.
  EXPECT_DOUBLE_EQ(first.erosionMass, 1.0 * 0.1 + 2.0 * 0.2 + 3.0 * 0.3);
  EXPECT_DOUBLE_EQ(first.accumulatedMass, 0.5 * 0.1 + 4.0 * 0.3);
  EXPECT_EQ(first.particleHits, 3);
  // The second injection has no accumulation array; counts are not areas.
  const tevlor::SWallTotals second = tevlor::WallTotals(r, 1, areas);
  // Only the first face has a value here, 10 times 0.1. The missing accumulation row counts as
  // zero and is not read past the end of the array.
  EXPECT_DOUBLE_EQ(second.erosionMass, 1.0);
  EXPECT_EQ(second.accumulatedMass, 0.0);
  EXPECT_EQ(second.particleHits, 5);
  // Faces beyond the areas known add nothing; so does a missing injection.
  EXPECT_DOUBLE_EQ(tevlor::WallTotals(r, 0, {0.1}).erosionMass, 0.1);
  const tevlor::SWallTotals none = tevlor::WallTotals(r, 7, areas);
  EXPECT_EQ(none.erosionMass + none.accumulatedMass, 0.0);
  EXPECT_EQ(none.particleHits, 0);
}

TEST(ParticlesSummary, JsonAndTextCarryEveryFigure) {
  tevlor::SInjectionSummary s;
  s.name = "Sand";
  // Three paths build the summary one at a time: 5 + 7 + 2 = 14 points, times from 0.1 to 0.3,
  // lengths from 0.05 to 0.12. Neither the smallest nor the largest time comes first, so both
  // limits have to move.
  tevlor::AddTrajectory(Path(1, 5, 0.2, 0.1), &s);
  tevlor::AddTrajectory(Path(1, 7, 0.1, 0.12), &s);
  tevlor::AddTrajectory(Path(6, 2, 0.3, 0.05), &s);
  s.walls = {1.5e-9, 4.9e-3, 49};
  const json j = tevlor::SummaryJson("/p/particle_study/Sand - pipe.ps_data", {s});
  EXPECT_EQ(j, json::parse(R"({"file": "/p/particle_study/Sand - pipe.ps_data", "injections": [
      {"name": "Sand", "particles": 3, "stops": {"1": 2, "6": 1}, "points": 14,
       "time": {"min": 0.1, "max": 0.3}, "length": {"min": 0.05, "max": 0.12},
       "walls": {"erosion_mass": 1.5e-9, "accumulated_mass": 4.9e-3, "particle_hits": 49}}]})"));
  // An empty path means that no results file was found. JSON shows it as null and the text output
  // as "(not found)".
  EXPECT_TRUE(tevlor::SummaryJson("", {})["file"].is_null());

  char* text = nullptr;
  size_t size = 0;
  // Writes the text into memory. The buffer and its size are settled once the stream is closed, so
  // the copy is made after fclose, and the buffer itself must be released with free.
  std::FILE* out = open_memstream(&text, &size);
  tevlor::PrintSummary(out, "", {s});
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  for (const char* part : {"Sand: 3 particles, 14 points", "2 with stop 1, 1 with stop 6", "time 0.1 to 0.3 s",
                           "length 0.05 to 0.12 m", "accumulation 0.0049 kg/s", "49 particle hits",
                           "results: (not found)"})
    EXPECT_NE(printed.find(part), std::string::npos) << part << "\n" << printed;
}

TEST(ParticlesArgs, OptionsThatDoNotFitAreRefused) {
  // An empty reason marks the row that must be accepted. The value 4294967297 is 2^32 + 1, which
  // would turn into a valid 1 if it were cut to 32 bits before the range check.
  const struct {
    const char* id;
    std::map<std::string, std::vector<std::string>> options;
    const char* reason;
  } cases[] = {
      {"no study", {}, "give the study with --study STUDY.json"},
      {"threads 0", {{"--study", {"s"}}, {"--threads", {"0"}}}, "--threads takes a whole number from 1 to 1024, not \"0\""},
      {"threads 1.5", {{"--study", {"s"}}, {"--threads", {"1.5"}}},
       "--threads takes a whole number from 1 to 1024, not \"1.5\""},
      {"export alone", {{"--study", {"s"}}, {"--export", {"Sand"}}}, "--export INJECTION needs -o PATH"},
      {"output alone", {{"--study", {"s"}}, {"-o", {"x"}}}, "-o PATH goes with --export INJECTION"},
      {"threads 2^32 + 1", {{"--study", {"s"}}, {"--threads", {"4294967297"}}},
       "--threads takes a whole number from 1 to 1024, not \"4294967297\""},
      {"a picture for a path file", {{"--study", {"s"}}, {"--export", {"Sand"}}, {"-o", {"x.tif"}}},
       "-o takes a file of type flow-path text (.txt), not \"x.tif\""},
      {"fine", {{"--study", {"s"}}, {"--threads", {"8"}}, {"--export", {"Sand"}}, {"-o", {"x.txt"}}, {"--json", {}}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    tevlor::SArgs a;
    a.operand = "f.fld";
    a.options = c.options;
    tevlor::SParticlesArgs out;
    std::string reason;
    // The return value and the reason have to agree: true goes with an empty reason, false with
    // the exact message.
    EXPECT_EQ(tevlor::ParticlesArgs(a, &out, &reason), std::string(c.reason).empty());
    EXPECT_EQ(reason, c.reason);
    if (reason.empty()) {
      EXPECT_EQ(out.threads, 8);
      EXPECT_EQ(out.exportInjection, "Sand");
      EXPECT_TRUE(out.json);
      EXPECT_TRUE(out.calculate);
    }
  }
}

// ---- the command ----

using TevlorParticles = hosttest::FieldFileFolder;

TEST_F(TevlorParticles, BadUsageAndBadStudiesAreExitCodeTwo) {
  const std::string study = (folder_ / "study.json").string();
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // command opens it. The other study files here are written the same way.
  std::ofstream(study) << kStudy;
  const std::string bad = (folder_ / "bad.json").string();
  std::ofstream(bad) << R"({"name": "S", "injections": [{"name": "I", "points": [[0, 0, 0]], "diameter": -1,
      "density": 1, "specific_heat": 1}]})";
  const std::string particle = R"("diameter": 1e-4, "density": 2650, "specific_heat": 800)";
  const std::string seeds = (folder_ / "seeds.json").string();
  std::ofstream(seeds) << R"({"name": "S", "injections": [{"name": "I", "from_face": [0, 0, 0], "count": 3, )" +
                              particle + "}]}";
  // This study uses listed points and no wall faces, so it needs no project and gets as far as the
  // lookup of its value names.
  const std::string colour = (folder_ / "colour.json").string();
  std::ofstream(colour) << R"({"name": "S", "values": ["pX", "Particle Colour"],
      "injections": [{"name": "I", "points": [[0.1, 0.1, 0.1]], )" + particle + "}]}";
  // The messages are searched for anywhere in the error output. The row with "Gravel" uses the
  // study whose faces need a project, yet the unknown injection has to be reported.
  const struct {
    const char* id;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no study", {"particles", file_}, "give the study with --study"},
      {"no such file", {"particles", (folder_ / "none.fld").string(), "--study", study}, "no file"},
      {"no such study", {"particles", file_, "--study", (folder_ / "none.json").string()}, "none.json"},
      {"a bad study", {"particles", file_, "--study", bad}, "bad.json: injections[0].diameter: must be above 0"},
      {"an unknown injection to export",
       {"particles", file_, "--study", study, "--export", "Gravel", "-o", "x.txt"},
       "the study has no injection \"Gravel\""},
      // Faces need the project beside the file, and the cube has none.
      {"faces without a project", {"particles", file_, "--study", study},
       "wall_conditions[1].faces: the faces need the project beside the results file"},
      {"a face's seeds without a project", {"particles", file_, "--study", seeds}, "injections[0].from_face: "},
      // Particle values are looked up in the library's list once it is loaded.
      {"an unknown particle value", {"particles", file_, "--study", colour},
       "values[1]: no particle value is named \"Particle Colour\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The library's manager answers: a study that was never calculated has no
// results to load, and a run needs the project beside the file.
TEST_F(TevlorParticles, AStudyThatCannotBeLoadedOrCalculatedIsExitCodeOne) {
  // Without wall conditions or seeds on a face, the study passes the checks that end with code 2.
  // What fails is the loading or the calculation itself, and that is code 1.
  const std::string study = (folder_ / "study.json").string();
  std::ofstream(study) << R"({"name": "S", "injections": [{"name": "I", "points": [[0.5, 0.5, 0.5]],
      "diameter": 1e-4, "density": 2650, "specific_heat": 800}]})";
  const struct {
    const char* id;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no results to load", {"particles", file_, "--study", study, "--no-calculate"},
       "tevlor particles: no results of the study \"S\" for " },
      {"no project to run with", {"particles", file_, "--study", study}, "the study cannot be calculated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Nothing may go to standard output on failure, so a reader of the output doesn't take part of
    // a result for the whole.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// Looks for the command's usage line in the general help, and for the description of its output in
// the command's own help.
TEST_F(TevlorParticles, IsListedInTheHelp) {
  const SRun help = tevlor({"--help"});
  EXPECT_NE(help.out.find("tevlor particles FILE --study STUDY.json [--threads N] [--no-calculate] "
                          "[--export INJECTION -o PATHS.txt] [--json]"),
            std::string::npos)
      << help.out;
  const SRun verb = tevlor({"particles", "--help"});
  EXPECT_EQ(verb.code, 0);
  EXPECT_NE(verb.out.find("walls {erosion_mass, accumulated_mass, particle_hits}"), std::string::npos) << verb.out;
}

}  // namespace

namespace {

// The pipe after `tevlor run` with its sand study: 49 particles of 100 µm
// sand on a 7 x 7 grid at z = 20 mm, reflecting walls, accumulation on.
// Made once per process, by the first test that needs it.
class TevlorPipeParticles : public ::testing::Test {
 protected:
  // The folder exists only if some test called Solve, hence the null test. Clearing the pointer
  // lets a later round of the suite in the same process make a new folder.
  static void TearDownTestSuite() {
    if (root_ != nullptr) fs::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  // Must run before In or Particles, which use root_. The result is kept in a static, so if the
  // solve failed, each test reports it without solving again. The assertion leaves only this
  // function, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  static void Solve() {
    static SRun solved;
    if (root_ == nullptr) {
      std::string pattern = (fs::temp_directory_path() / "tvpartXXXXXX").string();
      // mkdtemp writes the final name over the six X characters, so it needs the string's own
      // writable buffer.
      root_ = new fs::path(mkdtemp(pattern.data()));
      // Copied without the recursive option, so just the files directly in the example's folder
      // come along and the source tree stays unchanged by the runs.
      fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", *root_ / "pipe");
      solved = tevlor({"run", (*root_ / "pipe").string()});
    }
    ASSERT_EQ(solved.code, 0) << solved.err;
  }
  // `tevlor particles` on the pipe with its study.
  static SRun Particles(std::vector<std::string> extra) {
    std::vector<std::string> args = {"particles", In("pipe/pipe.fld"), "--study", In("pipe/study.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    return tevlor(args);
  }
  static std::string In(const char* name) { return (*root_ / name).string(); }
  static fs::path* root_;
};

fs::path* TevlorPipeParticles::root_ = nullptr;

// Checks a complete run against values known beforehand, then repeats it by loading and with other
// thread counts, and finally compares the travel times with plain streamlines.
TEST_F(TevlorPipeParticles, TheSandLeavesThroughTheOutletAndAccumulatesThere) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const SRun run = Particles({"--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const json out = json::parse(run.out);
  ASSERT_EQ(out["injections"].size(), 1u);
  const json& sand = out["injections"][0];
  EXPECT_EQ(sand["name"], "Sand");
  EXPECT_EQ(sand["particles"], 49);
  EXPECT_EQ(sand["stops"], json::parse(R"({"1": 49})"));
  // The total of 4.9e-3 over 49 particles is 1e-4 for each. The tolerance is one part in 10^9,
  // enough for the rounding of the sum but not for a lost particle.
  EXPECT_NEAR(sand["walls"]["accumulated_mass"].get<double>(), 4.9e-3, 4.9e-12);
  EXPECT_EQ(sand["walls"]["particle_hits"], 49);
  EXPECT_EQ(sand["walls"]["erosion_mass"], 0.0);
  const fs::path file = out["file"].get<std::string>();
  EXPECT_EQ(file, fs::path(In("pipe")) / "particle_study" / "Sand - pipe.ps_data");
  EXPECT_TRUE(fs::is_regular_file(file));

  // The study's results load again as they were, and the workers change
  // nothing.
  const SRun again = Particles({"--no-calculate", "--json"});
  ASSERT_EQ(again.code, 0) << again.err;
  // Compares the whole output, so the wall totals and the file path must come back from the stored
  // file as well as the path figures.
  EXPECT_EQ(json::parse(again.out), out);
  const SRun one = Particles({"--threads", "1", "--json"}), eight = Particles({"--threads", "8", "--json"});
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(eight.code, 0) << eight.err;
  EXPECT_EQ(json::parse(one.out), out);
  EXPECT_EQ(json::parse(eight.out), out);
  EXPECT_EQ(fs::directory_iterator(fs::path(In("pipe")) / "particle_study")->path(), file);

  // The sand relaxes to the water within 1.5 ms: its travel times are
  // those of the streamlines from the same points within 5 %.
  std::vector<std::string> paths = {"trajectories", In("pipe/pipe.fld"), "--json"};
  // Builds the same 7 x 7 grid: x and y run from -0.0045 to 0.0045 in steps of 0.0015 at z = 0.02.
  // std::to_string writes six decimals, which is enough to give these coordinates exactly.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      for (const std::string& item : {std::string("--from"), std::to_string(-0.0045 + 0.0015 * i) + "," +
                                                                  std::to_string(-0.0045 + 0.0015 * j) + ",0.02"})
        paths.push_back(item);
  const SRun streamlines = tevlor(paths);
  ASSERT_EQ(streamlines.code, 0) << streamlines.err;
  // The starting limits lie beyond any travel time expected here, so the first streamline replaces
  // both.
  double fastest = 1e300, slowest = 0;
  // Kept whole: a range over a member of the parsed temporary would outlive it.
  const json lines = json::parse(streamlines.out);
  ASSERT_EQ(lines["trajectories"].size(), 49u);
  for (const json& t : lines["trajectories"]) {
    fastest = std::min(fastest, t["time"].get<double>());
    slowest = std::max(slowest, t["time"].get<double>());
  }
  EXPECT_NEAR(sand["time"]["min"].get<double>(), fastest, 0.05 * fastest);
  EXPECT_NEAR(sand["time"]["max"].get<double>(), slowest, 0.05 * slowest);
}

// Heavy sand under gravity hits the pipe's wall, where the mesh's plane
// wall and the model's curved one part: every reflected particle goes on
// from the fluid side (none ends for want of flow values) and leaves
// through the outlet; with restitution walls a particle that comes to rest
// on the wall ends there by the stall rule.
TEST_F(TevlorPipeParticles, HeavySandBouncesOnUnderGravity) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  std::ifstream in(In("pipe/study.json"));
  // The study is changed in memory and saved under new names below, so the study.json that the
  // other tests use stays as it is.
  json study = json::parse(in);
  study["gravity"] = {0, -9.81, 0};
  study["injections"][0]["diameter"] = 1e-3;
  // Each case holds its own copy of the wall conditions. The loop overwrites them in the study,
  // and the first case still keeps the original ones.
  struct Case {
    const char* id;
    json walls;
  } cases[] = {
      {"reflect", study["wall_conditions"]},
      {"restitution", json::parse(R"([{"name": "Walls", "kind": "restitution",
                                       "normal_restitution": 0.8, "tangential_restitution": 0.9}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    study["wall_conditions"] = c.walls;
    const std::string file = In((std::string("pipe/heavy_") + c.id + ".json").c_str());
    std::ofstream(file) << study.dump();
    const SRun run = tevlor({"particles", In("pipe/pipe.fld"), "--study", file, "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    const json stops = json::parse(run.out)["injections"][0]["stops"];
    int total = 0;
    for (const auto& [code, count] : stops.items()) {
      // Code 1 is the end at the outlet and 15 the end by the stall rule. Any other code would
      // mean a particle was lost on the way, for example after a bounce.
      EXPECT_TRUE(code == "1" || code == "15") << code;
      total += count.get<int>();
    }
    // The counts must add up to the 49 particles started, so that none is missing from the table
    // of stops. With reflecting walls no speed is lost to restitution, and the case below accepts
    // the outlet alone.
    EXPECT_EQ(total, 49);
    if (std::string(c.id) == "reflect") {
      EXPECT_EQ(stops, json::parse(R"({"1": 49})"));
    }
  }
}

// Calculates again instead of loading, so it doesn't depend on which test ran before it. It then
// reads the exported text back line by line.
TEST_F(TevlorPipeParticles, ExportWritesEveryPathWithTheStudysValues) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const std::string sand = In("sand.txt");
  const SRun run = Particles({"--export", "Sand", "-o", sand});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::ifstream in(sand);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Drops a carriage return at the end, so that the comparisons with whole lines hold for either
    // kind of line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[GENERAL]");
  size_t fields = 0, blocks = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Created", 0) == 0) {
      EXPECT_LT(i, 3u);
    }
    if (lines[i] == "[FIELDS]") fields = i;
    if (lines[i] == "[FP_DATA]") ++blocks;
  }
  ASSERT_GT(fields, 0u);
  const char* names[] = {"Particle X-coord", "Particle Y-coord", "Particle Z-coord", "Particle Time",
                         "Particle velocity"};
  // The names are compared as prefixes, so a line may carry more after the name. Their order also
  // fixes the columns of the point lines.
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(lines[fields + 1 + k].rfind(names[k], 0), 0u) << lines[fields + 1 + k];
  EXPECT_EQ(blocks, 49u);
  // Every point line: a tab, then the five values; each path ends past the
  // outlet's plane.
  std::vector<std::vector<std::vector<double>>> paths;
  // Starts after the heading and its five name lines, hence the 6. Each "[FP_DATA]" opens a new
  // path, and lines that don't begin with a tab are passed over.
  for (size_t i = fields + 6; i < lines.size(); ++i) {
    if (lines[i] == "[FP_DATA]") paths.emplace_back();
    if (lines[i].empty() || lines[i][0] != '\t' || paths.empty()) continue;
    std::istringstream values(lines[i]);
    std::vector<double> v;
    // Reads numbers until the line runs out, so the count of five checked next also catches a
    // missing or an extra column.
    for (double x; values >> x;) v.push_back(x);
    EXPECT_EQ(v.size(), 5u) << lines[i];
    paths.back().push_back(v);
  }
  ASSERT_EQ(paths.size(), 49u);
  for (size_t k = 0; k < paths.size(); ++k) {
    ASSERT_FALSE(paths[k].empty()) << "path " << k;
    ASSERT_EQ(paths[k].back().size(), 5u);
    // Column 2 is the Z-coord, the third of the names above. The size is asserted first because a
    // short line has no such column.
    EXPECT_GE(paths[k].back()[2], 0.1035) << "path " << k;
  }
}

}  // namespace
