// The project's unit settings and reference values: the "units" and
// "reference" entries of the project file and what the project hands out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/addin/project_file.h"
#include "host/addin/project_units.h"
#include "host/addin/qv_project.h"
#include "host_fixtures.h"
#include "hostapi/IQVConditionItem.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace qvhost {
namespace {

SProjectFile UnitsProject() {
  SProjectFile p;
  p.model = "m.step";
  p.units.push_back({14, 1220, 4, "", "", ""});
  p.units.push_back({20, 9999, 0, "degF", "{SI}*1.8-459.67", "({Unit}+459.67)/1.8"});
  p.reference.present = true;
  p.reference.density = 1.2;
  p.reference.faceValue = 3.0;
  return p;
}

// The unit names that the run's monitor shows beside the goals of the
// project in the folder: every goal's unit kind, in the order of the
// global, surface and volume goal lists, named by the project's units.
std::vector<std::string> GoalUnitNames(const std::filesystem::path& folder) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder.string(), nullptr, &error));
  EXPECT_TRUE(project) << error;
  if (!project) return {};
  const std::vector<std::string> names = UnitNamesBySlot(project->File().units);
  qv::Variant plain, surface, surfaces, volume, bodies;
  EXPECT_EQ(project->GetPlainGoals(plain.get()), S_OK);
  EXPECT_EQ(project->GetSurfaceGoals(surface.get(), surfaces.get()), S_OK);
  EXPECT_EQ(project->GetVolumeGoals(volume.get(), bodies.get()), S_OK);
  std::vector<std::string> units;
  for (const VARIANT* list : {plain.get(), surface.get(), volume.get()}) {
    if (V_VT(list) != (VT_ARRAY | VT_UNKNOWN)) continue;
    IUnknown** items = static_cast<IUnknown**>(V_ARRAY(list)->pvData);
    for (ULONG i = 0; i < V_ARRAY(list)->rgsabound[0].cElements; ++i) {
      ComPtr<IQVGoalItem> goal;
      EXPECT_EQ(items[i]->QueryInterface(IID_IQVGoalItem, reinterpret_cast<void**>(goal.out())), S_OK);
      int32_t kind = -1;
      if (goal) goal->GetUnitKind(&kind);
      units.push_back(kind >= 0 && static_cast<size_t>(kind) < names.size() ? names[static_cast<size_t>(kind)]
                                                                            : "kind " + std::to_string(kind));
    }
  }
  return units;
}

TEST(ProjectUnits, EntriesReadBackUnchanged) {
  const SProjectFile original = UnitsProject();
  std::string text = WriteProjectFile(original), error;
  SProjectFile read;
  ASSERT_TRUE(ParseProjectFile(text, "project.json", &read, &error)) << error << "\n" << text;
  EXPECT_TRUE(read == original) << text;
  EXPECT_FALSE(read.reference.pressure.has_value());
}

TEST(ProjectUnits, FaultsNameTheField) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"version": 1, "model": "m", "units": [{"slot": 100, "code": 1}]})", "p.json: units[0].slot: must be between 0 and 99"},
      {R"({"version": 1, "model": "m", "units": [{"slot": 1}]})", "p.json: units[0].code: is missing"},
      {R"({"version": 1, "model": "m", "units": {}})", "p.json: units: must be a list"},
      {R"({"version": 1, "model": "m", "reference": {"density": "x"}})", "p.json: reference.density: must be a number"},
      {R"({"version": 1, "model": "m", "reference": {"speed": 1}})", "p.json: reference.speed: unknown field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SProjectFile p;
    std::string error;
    EXPECT_FALSE(ParseProjectFile(c.text, "p.json", &p, &error));
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

TEST(ProjectUnits, UnitSettingsAreHandedOutWhole) {
  qv::Variant codes, digits, names, toUnit, toSi;
  ASSERT_EQ(FillUnitSettings(UnitsProject().units, codes.get(), digits.get(), names.get(), toUnit.get(), toSi.get()),
            S_OK);
  ASSERT_EQ(V_VT(codes.get()), VT_ARRAY | VT_I4);
  ASSERT_EQ(V_VT(names.get()), VT_ARRAY | VT_BSTR);
  SAFEARRAY* c = V_ARRAY(codes.get());
  ASSERT_EQ(c->rgsabound[0].cElements, 100u);
  EXPECT_EQ(static_cast<const int32_t*>(c->pvData)[14], 1220);
  // A quantity the host does not know is a pure number, not code 0 (the
  // metre): a goal of it printed as metres.
  EXPECT_EQ(static_cast<const int32_t*>(c->pvData)[15], 10001);
  EXPECT_EQ(static_cast<const int32_t*>(V_ARRAY(digits.get())->pvData)[14], 4);
  EXPECT_EQ(qv::bstr_to_wstring(static_cast<const BSTR*>(V_ARRAY(names.get())->pvData)[20]), L"degF");
  EXPECT_EQ(qv::bstr_to_wstring(static_cast<const BSTR*>(V_ARRAY(toSi.get())->pvData)[20]), L"({Unit}+459.67)/1.8");
}

// Without unit entries the project's unit system is SI: every slot whose
// quantity is known answers that quantity's SI unit, whose factor is 1.
TEST(ProjectUnits, UnlistedSlotsAnswerTheSiUnitOfTheirQuantity) {
  qv::Variant codes, digits, names, toUnit, toSi;
  ASSERT_EQ(FillUnitSettings({}, codes.get(), digits.get(), names.get(), toUnit.get(), toSi.get()), S_OK);
  const int32_t* code = static_cast<const int32_t*>(V_ARRAY(codes.get())->pvData);
  const struct {
    int32_t slot, code;
    const char* quantity;
  } cases[] = {
      {14, 1200, "pressure, Pa"},  {12, 1000, "mass flow, kg/s"}, {20, 1300, "temperature, K"},
      {4, 1400, "density, kg/m^3"}, {8, 1900, "heat flow, W"},    {19, 700, "velocity, m/s"},
      {10, 0, "length, m"},        {22, 600, "time, s"},          {26, 200, "volume, m^3"},
      {42, 10001, "dimensionless"}, {32, 10001, "fraction"},      {30, 10000, "percent"},
      {7, 1100, "force, N"},       {35, 3500, "volume flow, m^3/s"}, {39, 3900, "torque, N*m"},
      {11, 900, "mass, kg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    EXPECT_EQ(code[c.slot], c.code);
  }
  // A listed slot keeps the project's own unit.
  ASSERT_EQ(FillUnitSettings({{14, 1220, 4, "", "", ""}}, codes.get(), digits.get(), names.get(), toUnit.get(),
                             toSi.get()),
            S_OK);
  EXPECT_EQ(static_cast<const int32_t*>(V_ARRAY(codes.get())->pvData)[14], 1220);
  EXPECT_EQ(static_cast<const int32_t*>(V_ARRAY(codes.get())->pvData)[12], 1000);
}

// Every goal of the bundled examples prints with the SI unit of what it
// measures (the slot's largest velocity once came out as a heat flux).
TEST(ProjectUnits, TheExamplesGoalsCarryTheSiUnitOfTheirQuantity) {
  const struct {
    const char* example;
    std::vector<std::string> units;
  } cases[] = {{"pipe", {"Pa", "kg/s", "kg/s"}}, {"channel", {"K"}}, {"slot", {"m/s"}},
               {"duct", {"Pa", "Pa"}},          {"plug", {"Pa", "Pa"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    test::TempFolder folder;
    std::filesystem::copy(test::ExamplesDir() + "/" + c.example, folder.Path());
    EXPECT_EQ(GoalUnitNames(folder.Path()), c.units);
  }
}

// A goal without its own "unit" takes the SI unit of its type's quantity;
// a quantity without a dimension prints as a pure number.
TEST(ProjectUnits, EachGoalQuantityPrintsItsSiUnit) {
  const struct {
    int32_t type;
    const char* unit;
  } cases[] = {{0, "Pa"},      {1, "K"},     {2, "kg/m^3"},    {3, "kg/s"}, {4, "kg"},      {5, "W/m^2"},
               {6, "W"},       {7, "N"},     {11, "K"},        {12, ""},    {16, "m^3/s"},  {17, "Pa"},
               {18, "Pa"},     {19, "N"},    {20, "m/s"},      {21, "N*m"}, {28, ""},       {33, "W"},
               {35, "W/m^2"},  {40, "N"},    {44, "m/s"},      {47, "W"},   {48, "m/s"},    {52, "Pa*s"},
               {53, "s"},      {54, "m"},    {55, "%"},        {56, "J/kg"}, {57, "W/kg"},  {58, "W/m^2"},
               {61, "W"}};
  std::string goals;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    goals += std::string(goals.empty() ? "" : ", ") + R"({"name": "G)" + std::to_string(c.type) +
             R"(", "type": "global_average", "values": {"parameter": )" + std::to_string(c.type) + "}}";
    expected.push_back(c.unit);
  }
  test::TempFolder folder;
  std::filesystem::copy_file(test::ExamplesDir() + "/channel/channel.step", folder.Path() / "channel.step");
  folder.Write("project.json", R"({"version": 1, "model": "channel.step", "goals": [)" + goals + "]}");
  const std::vector<std::string> units = GoalUnitNames(folder.Path());
  ASSERT_EQ(units.size(), expected.size());
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], expected[i]) << "goal type " << cases[i].type;
}

TEST(ProjectUnits, ReferenceObjectGivesWhatTheProjectSets) {
  EXPECT_EQ(NewReferenceParams(SReferenceValues{}), nullptr);
  IQVRefParams* ref = NewReferenceParams(UnitsProject().reference);
  ASSERT_NE(ref, nullptr);
  int16_t defined = -1;
  double value = -1.0;
  EXPECT_EQ(ref->GetParameter(QV_REF_DENSITY, &defined, &value), S_OK);
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(value, 1.2);
  EXPECT_EQ(ref->GetParameter(QV_REF_WALL_VALUE, &defined, &value), S_OK);
  EXPECT_EQ(defined, 0);
  EXPECT_EQ(value, 0.0);
  const double box[6] = {0, 1, 0, 1, 0, 1}, centroid[3] = {0.5, 0.5, 0.5};
  EXPECT_EQ(ref->EvaluateFace(box, centroid, &value), S_OK);
  EXPECT_EQ(value, 3.0);
  ref->Release();
}

}  // namespace
}  // namespace qvhost
