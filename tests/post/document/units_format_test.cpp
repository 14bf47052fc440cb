// Units and number formats of the post document: the step functions, and
// conversion, formatting and parsing through the project's units.
#include "post/document/units_format.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "host/addin/qv_project.h"

namespace {

namespace fs = std::filesystem;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_same(double got, double want, const char* what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else {
    EXPECT_DOUBLE_EQ(got, want) << what;
  }
}

TEST(UnitSteps, RoundToLeadingDigit) {
  const struct {
    double v, want;
  } cases[] = {
      {10.0, 10.0}, {9.99, 9.0}, {0.0347, 0.03}, {4980.0, 4000.0}, {1.0, 1.0}, {1e-300, 1e-300},
      // The mend: 0 gives 0, a negative value the negated answer for its
      // magnitude, a value that is not finite comes back as it is.
      {0.0, 0.0}, {-3.0, -3.0}, {-0.0347, -0.03}, {kInf, kInf}, {-kInf, -kInf}, {kNaN, kNaN},
  };
  for (const auto& c : cases) expect_same(RoundToLeadingDigit(c.v), c.want, std::to_string(c.v).c_str());
}

TEST(UnitSteps, ChooseTickStep) {
  const struct {
    double v, want;
  } cases[] = {
      {3.0, 0.1}, {4.0, 1.0}, {10.0, 1.0}, {39.0, 1.0}, {40.0, 10.0}, {0.25, 0.01},
      {0.0, 0.0}, {-3.0, -0.1}, {kInf, kInf}, {kNaN, kNaN},
  };
  for (const auto& c : cases) expect_same(ChooseTickStep(c.v), c.want, std::to_string(c.v).c_str());
}

TEST(UnitSteps, ChooseStep) {
  const struct {
    double v;
    int32_t k;
    double want;
  } cases[] = {
      {10.0, 5, 2.0},  {100.0, 10, 10.0}, {100.0, 5, 20.0}, {1.0, 4, 0.2},
      {0.37, 3, 0.1},  {10.0, 0, 10.0},   {10.0, -3, 10.0},  // fewer than one part: as one
      {0.0, 5, 0.0},   {-10.0, 5, -2.0},  {kInf, 5, kInf},   {kNaN, 5, kNaN},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.v) + " into " + std::to_string(c.k);
    const double got = ChooseStep(c.v, c.k);
    if (std::isnan(c.want) || std::isinf(c.want))
      expect_same(got, c.want, what.c_str());
    else
      EXPECT_NEAR(got, c.want, 1e-12 * std::fabs(c.want)) << what;
  }
}

TEST(UnitSteps, BinIndex) {
  const struct {
    double minimum, maximum, value;
    int32_t n, want;
  } cases[] = {
      {0.0, 10.0, 10.0, 5, 5},   // at the maximum: n
      {0.0, 10.0, 12.0, 5, 5},   {0.0, 10.0, 0.0, 5, 0},  // at the minimum: 0
      {0.0, 10.0, -1.0, 5, 0},   {0.0, 10.0, 4.9, 5, 2},  {0.0, 10.0, 9.99, 5, 4},
      {-1.0, 1.0, 0.0, 4, 2},
      {1.0, 1.0 + 1e-13, 1.0 + 0.5e-13, 10, 0},  // a range of (nearly) zero width
      {0.0, 10.0, kNaN, 5, 0},   {0.0, kInf, 3.0, 5, 0},  {-kInf, 10.0, 3.0, 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BinIndex(c.minimum, c.maximum, c.value, c.n), c.want)
        << c.minimum << " " << c.maximum << " " << c.value;
}

// The stand-in project of the pipe example with lengths in millimetres
// (one decimal), temperatures in degrees Celsius (two decimals) and time
// in a unit of the user's (minutes).
class ProjectUnitsTest : public ::testing::Test {
 protected:
  static constexpr int32_t kTemperature = 20;
  static constexpr int32_t kTime = 22;
  static constexpr int32_t kVelocity = 19;  // not listed: SI

  void SetUp() override {
    char pattern[] = "/tmp/qvpost_units_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::copy_file(std::string(QV_SOURCE_DIR) + "/examples/pipe/pipe.step", folder_ / "pipe.step");
    std::ofstream(folder_ / "project.json") << R"({"version": 1, "model": "pipe.step", "problem": "internal",
      "units": [{"slot": 10, "code": 3, "digits": 1, "name": "mm"},
                {"slot": 20, "code": 1301, "digits": 2, "name": "\u00b0C"},
                {"slot": 22, "code": 9999, "name": "min", "si_to_unit": "{SI}/60", "unit_to_si": "{Unit}*60"}]})";
    std::string error;
    project_ = qvhost::CQVProject::Open(folder_.string(), nullptr, &error);
    ASSERT_NE(project_, nullptr) << error;
  }
  void TearDown() override {
    if (project_) project_->Release();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
  qvhost::CQVProject* project_ = nullptr;
};

TEST_F(ProjectUnitsTest, ConversionsAndNames) {
  EXPECT_NEAR(UnitFromSI(project_, 0.25, kUnitCategoryLength), 250.0, 1e-12);
  EXPECT_NEAR(UnitToSI(project_, 250.0, kUnitCategoryLength), 0.25, 1e-15);
  EXPECT_NEAR(UnitFromSI(project_, 300.0, kTemperature), 26.85, 1e-12);
  EXPECT_NEAR(UnitFromSI(project_, 120.0, kTime), 2.0, 1e-12);
  EXPECT_EQ(UnitFromSI(project_, 3.5, kVelocity), 3.5);
  EXPECT_EQ(UnitFromSI(project_, 3.5, 100), 3.5);  // a category the project refuses: unchanged
  EXPECT_EQ(UnitName(project_, kUnitCategoryLength), L"mm");
  EXPECT_EQ(UnitName(project_, kTemperature), L"\u00b0C");
  EXPECT_EQ(UnitName(project_, kVelocity), L"m/s");
  EXPECT_EQ(UnitPrecision(project_, kTemperature), 2);
  // Without a project values stay SI and have no unit name.
  EXPECT_EQ(UnitFromSI(nullptr, 0.25, kUnitCategoryLength), 0.25);
  EXPECT_EQ(UnitName(nullptr, kUnitCategoryLength), L"");
}

TEST_F(ProjectUnitsTest, Formatting) {
  const struct {
    const char* what;
    double si;
    int32_t category;
    bool byProject;
    const wchar_t* want;
  } cases[] = {
      {"1 mm: six significant digits, zeros dropped", 0.001, kUnitCategoryLength, false, L"1"},
      {"a temperature with its offset", 10.0, kTemperature, false, L"-263.15"},
      {"a small length", 1.2345678e-9, kUnitCategoryLength, false, L"1.23457e-06"},
      {"the project's own text, its decimals", 0.00126, kUnitCategoryLength, true, L"1.3"},
      {"the project's own text of a temperature", 300.0, kTemperature, true, L"26.85"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatUnitValue(project_, c.si, c.category, c.byProject), c.want) << c.what;
}

TEST_F(ProjectUnitsTest, ADifferenceOfTenKelvinIsTenDegreesCelsius) {
  EXPECT_EQ(FormatUnitDifference(project_, 10.0, kTemperature, false), L"10");
  EXPECT_EQ(FormatUnitDifference(project_, 10.0, kTemperature, true), L"10 \u00b0C");
  EXPECT_EQ(FormatUnitDifference(project_, 0.0123456789012, kUnitCategoryLength, true), L"12.3456789 mm");
}

TEST_F(ProjectUnitsTest, Parsing) {
  double si = -1.0;
  EXPECT_TRUE(ParseUnitValue(project_, L"2,5", kUnitCategoryLength, &si));  // in the project's unit
  EXPECT_NEAR(si, 0.0025, 1e-15);
  EXPECT_TRUE(ParseUnitValue(project_, L"20", kTemperature, &si));
  EXPECT_NEAR(si, 293.15, 1e-12);
  EXPECT_TRUE(ParseUnitValue(project_, L"2*1.5", kTime, &si));
  EXPECT_NEAR(si, 180.0, 1e-12);
  si = -1.0;
  EXPECT_FALSE(ParseUnitValue(project_, L"twenty", kTemperature, &si));
  EXPECT_FALSE(ParseUnitValue(project_, L"", kUnitCategoryLength, &si));
  EXPECT_FALSE(ParseUnitValue(nullptr, L"1", kUnitCategoryLength, &si));
  EXPECT_EQ(si, -1.0);  // untouched by a failed parse
}

TEST_F(ProjectUnitsTest, StepsInTheProjectsUnits) {
  // One unit in the last decimal: 0.1 mm; 0.01 degree, measured from the
  // unit's zero; category 42 is fixed whatever the project says.
  EXPECT_NEAR(UnitStep(project_, kUnitCategoryLength), 1e-4, 1e-18);
  EXPECT_NEAR(UnitStep(project_, kTemperature), 0.01, 1e-9);
  EXPECT_EQ(UnitStep(project_, kUnitCategoryFixedStep), 1e-6);
  EXPECT_EQ(UnitStep(nullptr, kUnitCategoryFixedStep), 1e-6);
  // 0.1 m is 100 mm: five parts of 20 mm.
  EXPECT_NEAR(ChooseLengthStep(project_, 0.1, 5), 0.02, 1e-15);
  EXPECT_NEAR(ChooseLengthStep(nullptr, 0.1, 5), 0.02, 1e-15);
  EXPECT_EQ(ChooseLengthStep(project_, 0.0, 5), 0.0);
}

}  // namespace
