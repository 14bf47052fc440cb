#include "units/units_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "units/unit_table.h"
#include "platform/win/lasterror.h"
#include "units/unitconv_loader.h"

namespace {

using NameOf = std::wstring (*)(int32_t);
using PrecisionOf = int32_t (*)(int32_t);

class UnitsNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unitstest::Library().loaded()) << qv::last_load_error();
    name = unitstest::Library().get<NameOf>("unit_name2");
    full_name = unitstest::Library().get<NameOf>("full_unit_name2");
    precision = unitstest::Library().get<PrecisionOf>("recomended_precision");
    ASSERT_TRUE(name && full_name && precision);
  }
  NameOf name = nullptr;
  NameOf full_name = nullptr;
  PrecisionOf precision = nullptr;
};

TEST_F(UnitsNames, NamesComeFromTheLanguageFolder) {
  EXPECT_EQ(name(10), L"ft");
  EXPECT_EQ(full_name(10), L"foot");
  EXPECT_EQ(name(1301), L"\u00b0C");
  EXPECT_EQ(name(1208), L"psi");
  EXPECT_EQ(name(3100), L"UNKNOWN");
  EXPECT_EQ(full_name(-1), L"UNKNOWN");
}

// Names that say what the factor of their code is: a name of another unit
// or quantity would make a typed value convert with the wrong factor.
TEST_F(UnitsNames, NamesAgreeWithTheirFactors) {
  const struct {
    int32_t code;
    const wchar_t* name;
  } cases[] = {
      {209, L"minim (UK)"}, {210, L"minim"},  {2901, L"mm^2"},         {2200, L"W/kg"},
      {2201, L"kW/kg"},     {2205, L"hp/kg"}, {2213, L"hp (metric)/kg"}, {2700, L"W/m^3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(name(c.code), c.name);
    EXPECT_EQ(full_name(c.code), c.name);
  }
}

TEST_F(UnitsNames, EveryCodeHasANameAndNoOtherCodeHasOne) {
  for (int32_t code = -1; code < kUnitQuantityCount * 100; ++code) {
    SCOPED_TRACE(code);
    if (unit_code_exists(code)) {
      EXPECT_NE(name(code), L"UNKNOWN");
      EXPECT_NE(full_name(code), L"UNKNOWN");
    } else {
      EXPECT_EQ(name(code), L"UNKNOWN");
    }
  }
}

TEST_F(UnitsNames, PrecisionTable) {
  const struct {
    int32_t code;
    int32_t digits;
  } cases[] = {{0, 3},    {3, 0},    {2, 1},    {7, 6},    {2202, 8},    {3100, 1},  {-1, 1},
               {1100, 0}, {1104, 0}, {1105, 1}, {10001, 2}, {5300, 4},   {5304, 4},  {1700, 7},
               {1707, 7}, {2604, 7}, {1301, 1}, {1609, 3}, {3522, 0},    {3402, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(precision(c.code), c.digits);
  }
}

// The name lookup of the parser, on the library's own tables.
class UnitsNamesLookup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(units_load_resources(QV_TEST_LANG_DIR)); }
  void TearDown() override { units_unload_resources(); }
};

TEST_F(UnitsNamesLookup, FindsTheUnitOfTheSameQuantity) {
  EXPECT_EQ(UnitCodeFromName(L"ft", 0), 10);
  EXPECT_EQ(UnitCodeFromName(L"FT", 7), 10);  // any code of the quantity, any case
  EXPECT_EQ(UnitCodeFromName(L"ft", 1300), -1);
  EXPECT_EQ(UnitCodeFromName(L"psi", 1200), 1208);
  EXPECT_EQ(UnitCodeFromName(L"C", 1300), 1301);  // typed without the degree sign
  EXPECT_EQ(UnitCodeFromName(L"\u00b0c", 1300), 1301);
  EXPECT_EQ(UnitCodeFromName(L"F", 4301), 4303);
  EXPECT_EQ(UnitCodeFromName(L"\u00b0", 300), 301);
  EXPECT_EQ(UnitCodeFromName(L"", 300), -1);  // no degree sign dropped in quantity 3
  EXPECT_EQ(UnitCodeFromName(L"unknown", 0), -1);
  EXPECT_EQ(UnitCodeFromName(L"-", 4400), 4400);
}

TEST_F(UnitsNamesLookup, SharedNameGivesTheHigherCode) {
  // Quantity 18 has no shared names in the shipped tables: use a table of
  // our own where two units of quantity 0 share one.
  unitstest::TempFolder folder;
  for (const char* file : {"unitconv_res.str", "unitconv_res_sn.str"})
    std::filesystem::copy_file(std::filesystem::path(QV_TEST_LANG_DIR) / file, folder.path() / file);
  std::ofstream(folder.path() / "unitconv_res_ln.str") << "0\tm\n3\tmm\n5\tmm\n";
  ASSERT_TRUE(units_load_resources(folder.path()));
  EXPECT_EQ(UnitCodeFromName(L"mm", 0), 5);
  EXPECT_EQ(unit_name2(10), L"UNKNOWN");
}

TEST_F(UnitsNamesLookup, DamagedOrMissingTableIsRefused) {
  unitstest::TempFolder folder;
  std::filesystem::copy_file(std::filesystem::path(QV_TEST_LANG_DIR) / "unitconv_res.str",
                             folder.path() / "unitconv_res.str");
  std::ofstream(folder.path() / "unitconv_res_ln.str") << "0\tm\n";
  std::ofstream(folder.path() / "unitconv_res_sn.str") << "0\tmeter\nnot a line\n";
  EXPECT_FALSE(units_load_resources(folder.path()));
  EXPECT_EQ(unit_name2(0), L"m");  // the tables that loaded are kept
  EXPECT_EQ(full_unit_name2(0), L"load error");
  units_unload_resources();
  EXPECT_EQ(unit_name2(0), L"load error");
}

// A private copy of the library attaches on its own; without its full-name
// table in the language folder it refuses with its message and the load fails.
TEST(UnitsLoad, MissingResourceTableFailsTheAttachWithAMessage) {
  unitstest::Library();  // keep the shared environment of the other tests
  unitstest::TempFolder root;
  unitstest::TempFolder settings;
  std::filesystem::create_directory(root.path() / "lang");
  for (const char* file : {"unitconv_res.str", "unitconv_res_ln.str"})
    std::filesystem::copy_file(std::filesystem::path(QV_TEST_LANG_DIR) / file, root.path() / "lang" / file);

  const char* old_root = getenv("Tevlorx");
  const std::string saved_root = old_root ? old_root : "";
  const char* old_settings = getenv("TEVLOR_SETTINGS_DIR");
  const std::string saved_settings = old_settings ? old_settings : "";
  unitstest::UseInstallation(root.path(), settings.path());
  testing::internal::CaptureStderr();
  // The loader runs the library's entry, whose FALSE fails the load.
  EXPECT_EQ(qv::load_private_copy(L"unitconv"), nullptr);
  EXPECT_EQ(GetLastError(), 1114);
  const std::string messages = testing::internal::GetCapturedStderr();
  const std::string message = "UnitsDLL: some of resource dll can't be loaded.";
  const size_t first = messages.find(message);
  EXPECT_NE(first, std::string::npos) << messages;
  EXPECT_EQ(messages.find(message, first + 1), std::string::npos) << "shown once per load attempt\n" << messages;
  setenv("Tevlorx", saved_root.c_str(), 1);
  setenv("TEVLOR_SETTINGS_DIR", saved_settings.c_str(), 1);
}

}  // namespace
