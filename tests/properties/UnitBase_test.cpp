// The unit base: conversion and printing through the unit library loaded by
// name, user-defined units by formula, and the project's unit settings.
#include "common/properties/UnitBase.h"

#include <gtest/gtest.h>

#include <string>

#include "common/formula/c_calc_parser.h"
#include "common/formula/c_calc_stck_slv.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "services/fake_host.h"
#include "units/unitconv_loader.h"

namespace {

// Pascal to bar: quantity 12, unit 20 (1 bar = 1e5 Pa).
constexpr int32_t kBar = 1220;

class UnitBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(unitstest::Library().loaded()); }
  // The formula parser and solver keep state outside the settings object, so it is cleared before
  // the next test.
  void TearDown() override {
    c_calc_parser_reset();
    c_calc_stck_slv_reset();
  }
  // Only fills in the slot's texts and code; the formulas are compiled later, when a conversion
  // needs them.
  static void set_user_unit(CUnitSettings& s, int slot, const wchar_t* to_unit, const wchar_t* to_si) {
    s.code[slot] = UNIT_USER_DEFINED;
    s.unitName[slot] = L"degF";
    s.siToUnitText[slot] = to_unit;
    s.unitToSiText[slot] = to_si;
  }
};

TEST_F(UnitBaseTest, ConvertsAndPrintsThroughTheLibrary) {
  CUnitSettings s;
  ASSERT_EQ(s.binding->loaded, 1);
  // A new object has usable defaults for its slots before any project is loaded.
  EXPECT_EQ(s.code[26], 200);
  EXPECT_EQ(s.digits[26], 6);
  EXPECT_EQ(s.code[42], 10001);
  s.code[14] = kBar;
  double v = 250000.0;
  ASSERT_EQ(s.SiToUnit(14, &v), 1);
  EXPECT_DOUBLE_EQ(v, 2.5);
  ASSERT_EQ(s.UnitToSi(14, &v), 1);
  EXPECT_DOUBLE_EQ(v, 250000.0);
  std::wstring text;
  ASSERT_EQ(s.FormatValue(14, 250000.0, &text), 1);
  // FormatValue takes the SI value and converts it itself, so the expected text is made from 2.5
  // and not from 250000.
  EXPECT_EQ(text, s.binding->print_sc(2.5, 0, kBar));
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(text.rfind(L"2.5 ", 0), 0u) << qv::to_utf8(text);
}

TEST_F(UnitBaseTest, SlotsOutsideTheRangeDoNothing) {
  CUnitSettings s;
  // The valid slots are 0 to 99, so these are the nearest indices outside on either side.
  for (int32_t slot : {-1, 100}) {
    double v = 3.0;
    std::wstring text = L"kept";
    EXPECT_EQ(s.SiToUnit(slot, &v), 0);
    EXPECT_EQ(s.UnitToSi(slot, &v), 0);
    EXPECT_EQ(s.FormatValue(slot, 1.0, &text), 0);
    EXPECT_EQ(s.FormatUnitValue(slot, 1.0, &text), 0);
    // A refused call must leave the caller's number and text as they were, not zeroed.
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(text, L"kept");
  }
}

TEST_F(UnitBaseTest, UserDefinedUnitByFormula) {
  CUnitSettings s;
  s.digits[20] = 2;  // the formula unit prints nine digits whatever the slot's digits
  // 300 * 1.8 - 459.67 = 80.33, and (80.33 + 459.67) / 1.8 leads back to 300. Each formula names
  // its input differently, {SI} one way and {Unit} the other.
  set_user_unit(s, 20, L"{SI}*1.8-459.67", L"({Unit}+459.67)/1.8");
  double v = 300.0;
  ASSERT_EQ(s.SiToUnit(20, &v), 1);
  EXPECT_NEAR(v, 80.33, 1e-9);
  ASSERT_EQ(s.UnitToSi(20, &v), 1);
  EXPECT_NEAR(v, 300.0, 1e-9);
  std::wstring text;
  // FormatUnitValue gets a value already in the unit and does not convert it. Nine significant
  // digits of 1234.567890123 are 1234.56789.
  ASSERT_EQ(s.FormatUnitValue(20, 1234.567890123, &text), 1);
  EXPECT_EQ(text, L"1234.56789 degF");
}

TEST_F(UnitBaseTest, UserDefinedUnitWithoutUsableFormulaConvertsNothing) {
  CUnitSettings s;
  set_user_unit(s, 21, L"", L"");
  set_user_unit(s, 22, L"{SI} $ 2", L"{Unit} $ 2");
  for (int32_t slot : {21, 22}) {
    double v = 5.0;
    EXPECT_EQ(s.SiToUnit(slot, &v), 0);
    EXPECT_EQ(s.UnitToSi(slot, &v), 0);
    EXPECT_EQ(v, 5.0);
    // The slot counts as compiled even though its formula was unusable, so the flag alone does not
    // say that a conversion is possible.
    EXPECT_EQ(s.compiled[slot], 1);
  }
}

// Without the library the settings convert nothing rather than calling
// through missing functions.
TEST_F(UnitBaseTest, UnboundLibraryConvertsNothing) {
  unitstest::TempFolder empty;
  // The library is looked for when the settings are constructed, so the empty folder is needed
  // only around that line and is put back at once for the later tests.
  qv::set_bin_folder(empty.path().string());
  CUnitSettings s;
  qv::set_bin_folder(QV_TEST_BIN_DIR);
  EXPECT_EQ(s.binding->loaded, 0);
  s.code[14] = kBar;
  double v = 1.0;
  std::wstring text;
  EXPECT_EQ(s.SiToUnit(14, &v), 0);
  EXPECT_EQ(s.FormatValue(14, 1.0, &text), 0);
  EXPECT_EQ(v, 1.0);
  set_user_unit(s, 20, L"{SI}*2", L"{Unit}/2");
  EXPECT_EQ(s.SiToUnit(20, &v), 1);  // formula units need no library
  EXPECT_EQ(v, 2.0);
}

// A project that hands out unit settings of its own making.
class UnitProject : public fake::Project {
 public:
  UnitProject() : fake::Project(nullptr) {}
  // The two fields let a test choose the element type of the digits and an array longer than the
  // 100 slots.
  VARTYPE digits_type = VT_I4;
  ULONG count = 150;
  HRESULT GetUnitSettings(VARIANT* codes, VARIANT* digits, VARIANT* names, VARIANT* toUnit,
                          VARIANT* toSi) override {
    // Element i holds the start value plus i, so code 99 must be 7 + 99 = 106.
    fill_words(codes, VT_I4, 7);
    fill_words(digits, digits_type, 3);
    fill_texts(names, L"u");
    fill_texts(toUnit, L"{SI}");
    // No array at all for this setting, so the texts already in the object have to stay.
    V_VT(toSi) = VT_EMPTY;
    return S_OK;
  }

 private:
  void fill_words(VARIANT* v, VARTYPE vt, int32_t value) {
    SAFEARRAY* a = SafeArrayCreateVector(vt, 0, count);
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
      const int32_t word = value + i;
      const double real = value + i;
      // SafeArrayPutElement copies as many raw bytes as the array's element type has, so the
      // pointer must lead to a variable of that very type.
      SafeArrayPutElement(a, &i, vt == VT_I4 ? static_cast<const void*>(&word) : static_cast<const void*>(&real));
    }
    V_VT(v) = VT_ARRAY | vt;
    V_ARRAY(v) = a;
  }
  void fill_texts(VARIANT* v, const wchar_t* text) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, count);
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
      BSTR b = qv::bstr_from_wstring(text);
      SafeArrayPutElement(a, &i, b);
      // The array has made its own copy of the string, so this one is freed here.
      SysFreeString(b);
    }
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = a;
  }
};

TEST_F(UnitBaseTest, ProjectSettingsAreCopiedAtMostOneHundredAndByType) {
  UnitProject project;
  project.digits_type = VT_R8;  // not the 32-bit words the slot holds: ignored
  CUnitSettings s;
  s.unitToSiText[5] = L"kept";
  ASSERT_EQ(s.LoadFromProject(&project), 1);
  EXPECT_EQ(s.code[0], 7);
  EXPECT_EQ(s.code[99], 106);
  // Still the default. Had the doubles been taken over, slot 26 would hold 3 + 26 = 29.
  EXPECT_EQ(s.digits[26], 6);
  EXPECT_EQ(s.unitName[99], L"u");
  EXPECT_EQ(s.siToUnitText[0], L"{SI}");
  EXPECT_EQ(s.unitToSiText[5], L"kept");
  EXPECT_EQ(s.LoadFromProject(nullptr), 0);
}

}  // namespace
