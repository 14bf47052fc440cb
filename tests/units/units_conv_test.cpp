/*
 * Checks the exported conversions of the unit library against published definitions, the unit
 * table's own factors, known temperature points and their own inverse. The fixture takes the
 * functions by name from the shared library copy, while unit_code_exists is called directly to
 * tell which codes are real. A code is a quantity times 100 plus a unit, so 1303 is unit 3 of
 * quantity 13. A wrong factor cancels out in a round trip, so the factor tests are needed beside
 * it.
 */
#include "units/units_conv.h"

#include <gtest/gtest.h>

#include <cmath>

#include "units/unit_table.h"
#include "units/unitconv_loader.h"

namespace {

using Convert = double (*)(double, int32_t);

class UnitsConv : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no test calls through a null
    // pointer when the library or an export is missing.
    ASSERT_TRUE(unitstest::Library().loaded()) << qv::last_load_error();
    to_unit = unitstest::Library().get<Convert>("si2unit");
    to_si = unitstest::Library().get<Convert>("unit2si");
    ratio = unitstest::Library().get<Convert>("si2unitRatio");
    ASSERT_TRUE(to_unit && to_si && ratio);
  }
  Convert to_unit = nullptr;
  Convert to_si = nullptr;
  // Scales a difference instead of a reading: 10 K becomes 18 in code 1303, without the scale's
  // zero point.
  Convert ratio = nullptr;
};

// One unit of the code in SI, against published definitions. The table
// holds its factors to 6 to 10 significant digits: 5e-6 relative, except
// where the unit table rounds the definition coarser (the minims, to six
// digits of microlitres).
TEST_F(UnitsConv, FactorsMatchPublishedValues) {
  // Building blocks for the compound units: the cubic foot is 0.3048 cubed, and an ounce per cubic
  // foot is then 0.028349523125 / 0.028316846592, about 1.00115 kg/m^3.
  constexpr double kPound = 0.45359237, kCubicFoot = 0.028316846592;
  const struct {
    const char* unit;
    int32_t code;
    double si;
    double tolerance = 5e-6;
  } cases[] = {
      {"foot", 10, 0.3048},
      {"inch", 8, 0.0254},
      {"statute mile", 20, 1609.344},
      {"nautical mile", 21, 1852.0},
      {"yard", 13, 0.9144},
      {"acre", 110, 4046.8564224},
      {"US gallon", 224, 3.785411784e-3},
      {"degree", 301, M_PI / 180.0},
      {"km/h", 701, 1.0 / 3.6},
      {"pound", 909, 0.45359237},
      {"pound-force", 1105, 4.4482216152605},
      {"psi", 1208, 6894.757293168},
      {"standard atmosphere", 1212, 101325.0},
      {"bar", 1220, 1e5},
      {"mmHg", 1214, 133.322387415},
      {"mechanical horsepower", 1905, 745.69987158227},
      {"BTU (IT)", 2104, 1055.05585262},
      {"calorie (IT)", 2111, 4.1868},
      {"revolution per minute", 3403, 2.0 * M_PI / 60.0},
      {"US gallon per minute", 3512, 3.785411784e-3 / 60.0},
      // Units whose names or factors were once at odds with their definition.
      {"ounce per cubic foot", 1407, 0.028349523125 / kCubicFoot},
      {"UK minim", 209, 4.54609e-3 / 76800.0, 1e-5},
      {"US minim", 210, 3.785411784e-3 / 61440.0, 1e-5},
      {"square millimetre", 2901, 1e-6},
      {"kilowatt per kilogram", 2201, 1000.0},
      {"foot pound-force per hour per pound", 2207, 1.3558179483314004 / 3600.0 / kPound},
      {"BTU per second per pound", 2214, 1055.05585262 / kPound},
      {"inch pound-force per second per pound", 2217, 0.1129848290276167 / kPound},
      {"horsepower per cubic foot", 2705, 745.69987158227 / kCubicFoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    // Scaled by the expected value, because a fixed 5e-6 would accept even 0 for a minim, which is
    // only about 6e-8.
    EXPECT_NEAR(to_si(1.0, c.code), c.si, c.tolerance * c.si);
    EXPECT_NEAR(to_unit(c.si, c.code), 1.0, c.tolerance);
  }
}

// The last unit of every quantity with more than its SI unit, with the
// factor the unit table gives it: a unit left out or put in twice anywhere
// in a quantity moves its last factor, and the next code must not exist.
TEST_F(UnitsConv, LastUnitOfEveryQuantity) {
  constexpr double kPi = 3.141592653589793;
  const struct {
    int32_t code;
    double factor;
  } cases[] = {
      {22, 0.2286},        {116, 1000000},       {242, 1e-9},          {304, kPi / 200},
      {405, 0.0254},       {502, 2.54e-08},      {604, 86400},         {709, 0.00508},
      {806, 0.01},         {921, 0.001},         {1028, 0.00012599788888888888},
      {1113, 1000},        {1224, 100},          {1411, 27679.90654092}, {1506, 0.44836},
      {1609, 74768.03149607}, {1707, 6894.757889516}, {1803, 0.4535924}, {1917, 0.1129848388},
      {2009, 175.1267716535}, {2111, 4.1868},    {2217, 0.24908893154441727}, {2305, 0.0254},
      {2411, 4186.8},      {2509, 0.0001},       {2604, 1.8},          {2717, 37259.02164184},
      {2901, 1e-6},        {3403, kPi / 30},     {3522, 1.0 / 3600000}, {3804, 26.25953877746091},
      {3904, 1.3558180656}, {4004, 52.55413554}, {4102, 16.0185},      {5304, 4.882427965},
      {10001, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Allows four units in the last place at most, so the factors above must be the table's own
    // digits and not the published definitions.
    EXPECT_DOUBLE_EQ(to_si(1.0, c.code), c.factor);
    EXPECT_FALSE(unit_code_exists(c.code + 1));
  }
}

// Each row is checked both ways. Code 1303 reads kelvin * 1.8 - 459.67, so 373.15 gives 671.67 -
// 459.67 = 212; code 1302 reads (kelvin - 273.15) * 0.8, so 0 K gives -218.52.
TEST_F(UnitsConv, TemperatureScales) {
  const struct {
    int32_t code;
    double kelvin;
    double reading;
  } cases[] = {
      {1301, 273.15, 0.0},   {1301, 373.15, 100.0},  {1303, 273.15, 32.0},   {1303, 373.15, 212.0},
      {1303, 233.15, -40.0}, {1302, 373.15, 80.0},   {1304, 373.15, 671.67}, {4301, 300.0, 26.85},
      {4303, 273.15, 32.0},  {1300, 300.0, 300.0},   {1302, 0.0, -218.52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_NEAR(to_unit(c.kelvin, c.code), c.reading, 1e-9);
    EXPECT_NEAR(to_si(c.reading, c.code), c.kelvin, 1e-9);
  }
}

TEST_F(UnitsConv, EdgeCasesOfTheCodeScheme) {
  EXPECT_NEAR(to_unit(300, 1301), 26.85, 1e-12);
  EXPECT_NEAR(to_si(26.85, 1301), 300.0, 1e-12);
  EXPECT_DOUBLE_EQ(ratio(10, 1301), 10.0);
  EXPECT_DOUBLE_EQ(ratio(10, 1303), 18.0);
  EXPECT_NEAR(ratio(10, 4301), -263.15, 1e-12);  // the offset applies in quantity 43
  EXPECT_DOUBLE_EQ(ratio(10, 1304), 18.0);
  EXPECT_DOUBLE_EQ(ratio(10, 1302), 8.0);
  EXPECT_DOUBLE_EQ(ratio(10, 10), to_unit(10, 10));
  EXPECT_DOUBLE_EQ(to_si(1, 116), 1e6);
  EXPECT_DOUBLE_EQ(to_unit(1e6, 116), 1.0);
  EXPECT_DOUBLE_EQ(to_si(1, 10), 0.3048);
  // Doubles between 2 and 4 are about 4.44e-16 apart, so the result may be off by one step at
  // most.
  EXPECT_NEAR(to_unit(1, 10), 3.280839895013123, 4.5e-16);
  // Empty quantities such as 31, a code just past a quantity's last unit such as 23, and codes
  // outside the scheme: each gives exactly 0, not the value unchanged.
  for (int32_t code : {3100, 23, -1, 3200, 4200, 5400, 9999, 10002, 10100, 1399}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(to_unit(5, code), 0.0);
    EXPECT_EQ(to_si(5, code), 0.0);
    EXPECT_EQ(ratio(5, code), 0.0);
  }
  // Unit 0 is a quantity's SI unit, so the value must pass through exactly.
  for (int32_t code : {0, 2800, 10000, 4400, 5300, 3000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(to_unit(5, code), 5.0);
    EXPECT_EQ(to_si(5, code), 5.0);
  }
}

TEST_F(UnitsConv, TableHas436CodesAndEveryCodeRoundTrips) {
  int codes = 0;
  for (int32_t q = 0; q < kUnitQuantityCount; ++q) {
    for (int32_t u = 0; u < 100; ++u) {
      const int32_t code = q * 100 + u;
      // Gaps must be skipped: they convert to 0 and would fail the round trip.
      if (!unit_code_exists(code)) continue;
      ++codes;
      SCOPED_TRACE(code);
      const double value = 123.456;
      EXPECT_NEAR(to_unit(to_si(value, code), code), value, 1e-12 * value);
    }
  }
  // The total catches a unit dropped from the table or added to it, so a deliberate change of the
  // table has to change this number too.
  EXPECT_EQ(codes, 436);
  for (int32_t q : {31, 32, 33, 42}) EXPECT_FALSE(unit_code_exists(q * 100));
}

}  // namespace
