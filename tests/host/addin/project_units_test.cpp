// The project's unit settings and reference values: the "units" and
// "reference" entries of the project file and what the project hands out.
#include <gtest/gtest.h>

#include "host/addin/project_file.h"
#include "host/addin/project_units.h"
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
