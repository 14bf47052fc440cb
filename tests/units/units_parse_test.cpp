/*
 * Checks how typed text becomes an SI value and how a value becomes text again. The first tests
 * call EvaluateExpression directly for its result codes; the fixture tests go through the
 * library's exports, where a unit name may follow the number. That name is sought in the quantity
 * of the code passed in, and a text without one takes the code's own unit. Both layers keep one
 * rule: a refused text leaves the target untouched.
 */
#include "units/units_parse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "units/units_names.h"
#include "units/unitconv_loader.h"

namespace {

// Powers run from left to right: 2^3^2 is 8^2 = 64. The sign binds weaker than the power, so -2^2
// is -4, and a number after a closing bracket multiplies, so 2*(3)4 is 24. Of two errors the first
// counts: 1/0+log(0) gives -2. An overflow on the way is refused even if the end result would fit,
// as in 1e200*1e200*1e-300.
TEST(UnitsParseEvaluator, ValuesAndResultCodes) {
  const struct {
    const wchar_t* text;
    int32_t code;
    double value;
  } cases[] = {
      {L"2+3*4", 0, 14},          {L"1+(2)*3", 0, 7},        {L"1+sin(0)*3", 0, 1},
      {L"2*3^2", 0, 36},          {L"2^3^2", 0, 64},         {L"-2^2", 0, -4},
      {L"10-2-3", 0, 5},          {L"(1)2", 0, 2},           {L"1 2", 0, 12},
      {L"1.2.3", 0, 1.2},         {L"log10(100)", 0, 2},     {L"LOG(1)", 0, 0},
      {L"2*(3)4", 0, 24},         {L"", 0, 0},               {L"+5", 0, 5},
      {L"(-5)*2", 0, -10},        {L"1e3/4", 0, 250},        {L"2E+2", 0, 200},
      {L"ctan(1)", 0, std::cos(1.0) / std::sin(1.0)},        {L"arctan(0)", 0, 1.5707963},
      {L"atan(1)", 0, M_PI / 4}, {L"exp(0)", 0, 1},         {L"arcsin(1)", 0, M_PI / 2},
      {L"2*-3", -1, 0},           {L"10/0", -2, 0},          {L"log(0)", -4, 0},
      {L"log10(-1)", -4, 0},      {L"ctan(0)", -5, 0},       {L"arcsin(2)", -6, 0},
      {L"())(", -1, 0},           {L"sin(", -1, 0},          {L"sin 1", -1, 0},
      {L"*2", -1, 0},             {L"2+", -1, 0},            {L"2$", -1, 0},
      {L"(1", -1, 0},             {L"1/0+log(0)", -2, 0},    {L"acos(0)", -1, 0},
      {L"1e-400", 0, 0},          {L"2e-400+1", 0, 1},       {L"1e999", -1, 0},
      {L"2e", 0, 2},              {L"1e+", 0, 1},            {L".", -1, 0},
      // Results that are not finite numbers are refused, wherever they arise.
      {L"1e308*10", -3, 0},       {L"1e200*1e200*1e-300", -3, 0}, {L"exp(1000)", -3, 0},
      {L"1/(1e308*10)", -3, 0},   {L"1e308+1e308", -3, 0},   {L"(-8)^0.5", -3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << std::string(c.text, c.text + wcslen(c.text)) << "'");
    // A value no row expects, so that a write by a failed evaluation shows.
    double value = -12345.0;
    EXPECT_EQ(EvaluateExpression(c.text, &value), c.code);
    if (c.code == 0) EXPECT_NEAR(value, c.value, 1e-12);
    else EXPECT_EQ(value, -12345.0);
  }
}

TEST(UnitsParseEvaluator, NestingDeeperThanTheLimitIsASyntaxError) {
  const auto nested = [](int depth) {
    return std::wstring(depth, L'(') + L"2" + std::wstring(depth, L')');
  };
  double value = 0;
  // These are two bounds, not the limit itself: 150 levels have to work and 100000 have to be
  // refused, so the limit can move between them.
  EXPECT_EQ(EvaluateExpression(nested(150), &value), EVAL_OK);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(EvaluateExpression(nested(100000), &value), EVAL_SYNTAX);
}

// The double nearest to pi/2 has a finite tangent of about 1.6e16, so a check for infinite results
// cannot catch the pole and it needs a test of its own.
TEST(UnitsParseEvaluator, TangentPoleIsAnError) {
  double value = 0;
  EXPECT_EQ(EvaluateExpression(L"tan(1.5707963267948966)", &value), EVAL_TAN_POLE);
  EXPECT_EQ(EvaluateExpression(L"ctan(3.141592653589793)", &value), EVAL_TAN_POLE);
}

using Scan = int (*)(const WCHAR*, int32_t, double*);
using Print3 = std::wstring (*)(double, int32_t, int32_t, int32_t);
using Print = std::wstring (*)(double, int32_t, int32_t);
using PrintBS = BSTR (*)(double, int32_t, int32_t);
using PrintToBuffer = void (*)(double, int32_t, int32_t, WCHAR*, int32_t*);

class UnitsParse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unitstest::Library().loaded()) << qv::last_load_error();
    scan = unitstest::Library().get<Scan>("_stadvscanf");
    ASSERT_NE(scan, nullptr);
  }
  // The SI value, or NAN when the text is refused.
  double Parse(const wchar_t* text, int32_t code) {
    double value = -12345.0;
    if (scan(text, code, &value) == 0) {
      EXPECT_EQ(value, -12345.0) << "a refused text must leave the value alone";
      return NAN;
    }
    return value;
  }
  Scan scan = nullptr;
};

// A bare 12 with code 1301 is 12 + 273.15 = 285.15, while 12 F uses the named unit: (12 + 459.67)
// * 5 / 9, about 262.04. With code -1 the text after the number is ignored. 2^3 is refused here
// although the evaluator alone accepts it.
TEST_F(UnitsParse, TypedValuesWithUnits) {
  const struct {
    const wchar_t* text;
    int32_t code;
    double si;  // NAN: refused
  } cases[] = {
      {L"1,5", 0, 1.5},
      {L"  1,5  ", 0, 1.5},
      {L"12", 1301, 285.15},
      {L"12 \u00b0F", 1301, (12 + 459.67) * 5.0 / 9.0},
      {L"12 F", 1300, (12 + 459.67) * 5.0 / 9.0},
      {L"5 xyz", -1, 5},
      {L"2 ft", 0, 0.6096},
      {L"2*(3+4) mm", 0, 0.014},
      {L"3 ft", 1300, NAN},
      {L"50 %", 10000, 50},
      {L"50", 10000, 50},
      {L"50 kg", 10000, NAN},
      {L"m", 0, NAN},
      {L"sqrt(4) m", 0, NAN},
      {L"2^3", 0, NAN},
      {L"20 1/s", 0, NAN},  // no unit "1/s" in quantity 0
      {L"1/ ft", 0, NAN},
      {L"1/ft", 0, NAN},
      {L"1/\u00b0C", 2600, NAN},
      {L"2 1/\u00b0C", 2600, 2.0},
      {L"2 1/F", 2600, 3.6},
      {L"1 psi", 1200, 6894.758},
      {L"1 atm", 1212, 101325},
      {L"1 hp", 1900, 745.7},
      {L"2*-3 m", 0, NAN},
      {L"1e-400 m", 0, 0.0},
      {L"1e999 m", 0, NAN},
      {L"1e308*10 m", 0, NAN},
      {L"1e308 km", 0, NAN},  // finite as typed, infinite in SI
      {L"1e308", 7, NAN},
      {L"1.79e308 \u00b0F", 1301, NAN},
      {L"1e308 m", 0, 1e308},
      {L"3 erg", 2100, NAN},  // the "e" joins the number and "rg" is no unit
      {L"", 0, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << std::string(c.text, c.text + wcslen(c.text)) << "' code "
                                    << c.code);
    const double si = Parse(c.text, c.code);
    // NaN equals nothing, itself included, so refusals need their own check. The limit is relative
    // above 1 and absolute below, which suits both 1e308 and 0.
    if (std::isnan(c.si)) EXPECT_TRUE(std::isnan(si)) << si;
    else EXPECT_NEAR(si, c.si, 1e-9 * std::max(1.0, std::fabs(c.si)));
  }
}

TEST_F(UnitsParse, StringToValueAcceptsANullTarget) {
  auto to_value = unitstest::Library().get<Scan>("StringToValueW");
  ASSERT_NE(to_value, nullptr);
  // With no target the call only tells whether the text can be converted.
  EXPECT_EQ(to_value(L"3 ft", 0, nullptr), 1);
  double value = 0;
  EXPECT_EQ(to_value(L"3 ft", 0, &value), 1);
  EXPECT_NEAR(value, 0.9144, 1e-12);
  EXPECT_EQ(to_value(nullptr, 0, &value), 0);
}

// print_sc3 converts from SI before printing, while print_sc and print_sc2 print the number as
// given and add the name. So the unknown code 3100 gives 0 from print_sc3 but keeps 0.333333333 in
// print_sc. The second argument does not limit the digits: 2 still prints nine.
TEST_F(UnitsParse, PrintingWritesNineDigitsAndTheName) {
  auto print3 = unitstest::Library().get<Print3>("print_sc3");
  auto print = unitstest::Library().get<Print>("print_sc");
  auto print2 = unitstest::Library().get<Print>("print_sc2");
  ASSERT_TRUE(print3 && print && print2);
  EXPECT_EQ(print3(300, 4, 1301, 1), L"26.85 \u00b0C");
  EXPECT_EQ(print3(300, 0, 1301, 0), L"26.85");
  EXPECT_EQ(print(1.0 / 3.0, 2, 0), L"0.333333333 m");
  EXPECT_EQ(print(1.0 / 3.0, 2, 3100), L"0.333333333 UNKNOWN");
  EXPECT_EQ(print3(5, 2, 3100, 1), L"0 UNKNOWN");
  EXPECT_EQ(print2(2, 1, 10), L"2 ft");
  EXPECT_EQ(print3(1.5e-12, 1, 0, 0), L"1.5e-12");
  EXPECT_EQ(print3(1234567890123.0, 1, 0, 0), L"1.23456789e+12");
}

TEST_F(UnitsParse, SystemStringsAndBuffers) {
  auto as_bstr = unitstest::Library().get<PrintBS>("ValueToString");
  auto print_bs = unitstest::Library().get<PrintBS>("print_scBS");
  auto to_buffer = unitstest::Library().get<PrintToBuffer>("ValueToStringW");
  ASSERT_TRUE(as_bstr && print_bs && to_buffer);
  // The caller owns each returned string and has to free it before reusing the variable.
  // ValueToString converts 0.3048 to 1 ft, while print_scBS below only labels its 2.
  BSTR text = as_bstr(0.3048, 1, 10);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"1 ft");
  SysFreeString(text);
  text = print_bs(2, 1, 10);
  EXPECT_EQ(std::u16string(text), u"2 ft");
  SysFreeString(text);

  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  // One less than the text and its terminator need. The call then only reports the needed size, so
  // the same variable can go straight into a second call that fits.
  int32_t size = 4;
  to_buffer(0.3048, 1, 10, buffer, &size);
  EXPECT_EQ(size, 5);          // "1 ft" and its terminator
  EXPECT_EQ(buffer[0], L'#');  // untouched
  to_buffer(0.3048, 1, 10, buffer, &size);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::wstring(buffer), L"1 ft");
  to_buffer(0.3048, 1, 10, buffer, nullptr);  // nothing happens
}

}  // namespace
