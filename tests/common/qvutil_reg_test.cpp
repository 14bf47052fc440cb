/*
 * Checks how install folders and settings are read from and written to the registry store,
 * including stores that are damaged, missing or blocked. Tests put raw values in with the
 * fixture's helpers and read raw values back, so a getter and its setter cannot hide a shared
 * mistake. The store is a set of hive files in a folder named by an environment variable, which
 * some tests point elsewhere before their first call.
 */
#include "common/runtime/qvutil_reg.h"

#include <fstream>

#include "common/runtime/m_alloc.h"
#include "qvutil_store_fixture.h"

namespace {

using QvutilReg = QvutilStoreTest;

// The stored path is tried first, stripped of outer blanks and a trailing backslash. If nothing is
// left, the environment variable is taken and stripped the same way: four blanks in the store and
// " /env/root " in the environment give "/env/root". With neither, the result is empty.
TEST_F(QvutilReg, RootPathIsTrimmedAndFallsBackToTheEnvironment) {
  struct {
    const char* id;
    const wchar_t* path;  // null: no "Path" value
    const char* environment;
    const wchar_t* expected;
  } cases[] = {
      {"blanks and trailing backslash", L"  \\opt\\tevlor\\  ", nullptr, L"\\opt\\tevlor"},
      {"blanks only fall back", L"    ", " /env/root ", L"/env/root"},
      {"missing falls back", nullptr, "/env/root\\", L"/env/root"},
      {"neither", nullptr, nullptr, L""},
      {"value wins over environment", L"\\inst", "/env/root", L"\\inst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HKEY key = nullptr;
    // Creating the key also opens an existing one, so every row can start by removing the path.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, product().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // Drops the value left by the row before; otherwise the rows without a path would still find
    // one. The result is not checked, as there may be nothing to delete.
    RegDeleteValueW(key, L"Path");
    RegCloseKey(key);
    if (c.path) put_text(HKEY_LOCAL_MACHINE, product(), L"Path", c.path);
    if (c.environment)
      setenv("Tevlorx", c.environment, 1);
    else
      unsetenv("Tevlorx");
    EXPECT_EQ(GetRootPath(), c.expected);
  }
}

// Without a root path the result is empty, not a bare folder name. The folder defaults to binzqv,
// and a BIN value, kept under a different key from Path, overrides it.
TEST_F(QvutilReg, BinPathUsesTheBinFolderName) {
  EXPECT_EQ(GetBinPath(), L"");
  put_text(HKEY_LOCAL_MACHINE, product(), L"Path", L"\\inst\\");
  EXPECT_EQ(GetBinPath(), L"\\inst\\binzqv");
  put_text(HKEY_LOCAL_MACHINE, SOFTNAMEZQV(), L"BIN", L"bin2");
  EXPECT_EQ(GetBinPath(), L"\\inst\\bin2");
}

TEST_F(QvutilReg, ResDirShortensAndMigratesTheLanguage) {
  put_text(HKEY_LOCAL_MACHINE, product(), L"Path", L"\\inst");
  // A second path that must not show up in any result below; the folders are built on Path.
  put_text(HKEY_LOCAL_MACHINE, product(), L"TopPath", L"\\top");
  put_text(HKEY_LOCAL_MACHINE, product(), L"LangDir", L"german");
  // No user value: the machine's is copied to the user.
  EXPECT_EQ(GetResDir(), L"\\inst\\lang\\german");
  EXPECT_EQ(text_of(HKEY_CURRENT_USER, product(), L"LangDir"), L"german");
  // A full path is cut to its last component, in the store too.
  put_text(HKEY_CURRENT_USER, product(), L"LangDir", L"C:\\Program Files\\lang\\english");
  EXPECT_EQ(GetResDir(), L"\\inst\\lang\\english");
  EXPECT_EQ(text_of(HKEY_CURRENT_USER, product(), L"LangDir"), L"english");
  EXPECT_EQ(GetHostLangDir(), L"\\inst\\SolidWorks\\lang\\english");
  // The BSTR forms hand over a string that the caller frees.
  BSTR res = GetResDirBSTR();
  EXPECT_EQ(qv::bstr_to_wstring(res), L"\\inst\\lang\\english");
  SysFreeString(res);
  BSTR root = GetRootPathBSTR();
  EXPECT_EQ(qv::bstr_to_wstring(root), L"\\inst");
  SysFreeString(root);
}

// The data pointer depends on the kind: an int32_t for numbers in both directions, but for text a
// std::wstring when writing and a wchar_t pointer when reading.
TEST_F(QvutilReg, UserSettingsRoundTrip) {
  int32_t number = 0;
  EXPECT_EQ(GetUserSetting(L"Count", L"\\Results", &number, QV_SETTING_DWORD), 0);
  const int32_t stored = -17;
  ASSERT_EQ(SetUserSetting(L"Count", L"\\Results", &stored, QV_SETTING_DWORD), 1);
  EXPECT_EQ(GetUserSetting(L"Count", L"\\Results", &number, QV_SETTING_DWORD), 1);
  EXPECT_EQ(number, -17);

  // A character outside ASCII shows that text survives the trip through the file.
  const std::wstring text = L"Kelvin \u00b0";
  ASSERT_EQ(SetUserSetting(L"Name", L"", &text, QV_SETTING_TEXT), 1);
  // The getter allocates the text and stores its address here; it is released with m_free.
  wchar_t* read = nullptr;
  ASSERT_EQ(GetUserSetting(L"Name", L"", &read, QV_SETTING_TEXT), 1);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::wstring(read), text);
  m_free(&read);

  // A null data pointer is refused with 0 in both directions.
  EXPECT_EQ(SetUserSetting(L"Name", L"", nullptr, QV_SETTING_TEXT), 0);
  EXPECT_EQ(GetUserSetting(L"Name", L"", nullptr, QV_SETTING_TEXT), 0);
  ASSERT_EQ(SetMachineSetting(L"M", L"", &stored, QV_SETTING_DWORD), 1);
  // The sign survives as a bit pattern: -17 is stored as 0xFFFFFFEF.
  EXPECT_EQ(dword_of(HKEY_LOCAL_MACHINE, product(), L"M"), static_cast<DWORD>(-17));
}

TEST_F(QvutilReg, MissingAndShortValuesLeaveTheDestination) {
  // One byte is less than a single stored character of two bytes, so the value counts as
  // unreadable.
  put_bytes(HKEY_CURRENT_USER, product(), L"One", REG_SZ, {0x41});
  wchar_t* read = nullptr;
  EXPECT_EQ(GetUserSetting(L"One", L"", &read, QV_SETTING_TEXT), 0);
  EXPECT_EQ(GetUserSetting(L"Missing", L"", &read, QV_SETTING_TEXT), 0);
  EXPECT_EQ(read, nullptr);
  int32_t number = 5;
  EXPECT_EQ(GetUserSetting(L"Missing", L"", &number, QV_SETTING_DWORD), 0);
  EXPECT_EQ(number, 5);
  put_dword(HKEY_CURRENT_USER, product(), L"Number", 3);
  // A number is not converted to text; asking for it as a string gives an empty one.
  EXPECT_EQ(GetRegString(L"Number", L"", HKEY_CURRENT_USER), L"");
}

TEST_F(QvutilReg, TextWithoutTerminatorIsReadSafely) {
  // "abc" stored without its terminator, and with an odd byte at the end.
  put_bytes(HKEY_LOCAL_MACHINE, product(), L"Bare", REG_SZ, {'a', 0, 'b', 0, 'c', 0});
  put_bytes(HKEY_LOCAL_MACHINE, product(), L"Odd", REG_SZ, {'a', 0, 'b', 0, 'c', 0, 'd'});
  // Seven bytes hold three whole characters, so the odd last byte is dropped and both values read
  // as abc.
  EXPECT_EQ(GetRegString(L"Bare", L"", HKEY_LOCAL_MACHINE), L"abc");
  EXPECT_EQ(GetRegString(L"Odd", L"", HKEY_LOCAL_MACHINE), L"abc");
  EXPECT_EQ(GetMachineRegString(L"Bare", product().c_str()), L"abc");

  // The allocating getter must end the text itself as well, since the stored bytes carry no
  // terminator.
  put_bytes(HKEY_CURRENT_USER, product(), L"Bare", REG_SZ, {'x', 0, 'y', 0});
  wchar_t* read = nullptr;
  ASSERT_EQ(GetUserSetting(L"Bare", L"", &read, QV_SETTING_TEXT), 1);
  EXPECT_EQ(std::wstring(read), L"xy");
  m_free(&read);
}

TEST_F(QvutilReg, CorruptStoreReadsAsEmptyAndIsReplacedOnWrite) {
  { std::ofstream(folder_ + "/HKEY_LOCAL_MACHINE.hive") << "\x01garbage, not a hive"; }
  { std::ofstream(folder_ + "/HKEY_CURRENT_USER.hive") << "\xff\xfe\x00 broken"; }
  // With this set, the fallback result shows that the machine's damaged hive was read as having no
  // path.
  setenv("Tevlorx", "/env/root", 1);
  EXPECT_EQ(GetRootPath(), L"/env/root");
  int32_t number = 9;
  EXPECT_EQ(GetUserSetting(L"Count", L"", &number, QV_SETTING_DWORD), 0);
  EXPECT_EQ(number, 9);
  EXPECT_EQ(UserRegKeyExists(product().c_str()), 0);
  const int32_t stored = 4;
  // The write starts a new hive in place of the damaged one, so the product key exists afterwards.
  ASSERT_EQ(SetUserSetting(L"Count", L"", &stored, QV_SETTING_DWORD), 1);
  EXPECT_EQ(GetUserSetting(L"Count", L"", &number, QV_SETTING_DWORD), 1);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(UserRegKeyExists(product().c_str()), 1);
}

TEST_F(QvutilReg, MissingStoreReadsAsEmptyAndIsMadeOnWrite) {
  // Two folder levels are missing, so the first write has to create both.
  const std::string missing = folder_ + "/not/yet";
  setenv("TEVLOR_SETTINGS_DIR", missing.c_str(), 1);
  EXPECT_EQ(GetRootPath(), L"");
  EXPECT_EQ(GetRegString(L"LangDir", L"", HKEY_CURRENT_USER), L"");
  int32_t number = 9;
  EXPECT_EQ(GetUserSetting(L"Count", L"", &number, QV_SETTING_DWORD), 0);
  EXPECT_EQ(number, 9);
  const int32_t stored = 4;
  ASSERT_EQ(SetUserSetting(L"Count", L"", &stored, QV_SETTING_DWORD), 1);
  EXPECT_EQ(GetUserSetting(L"Count", L"", &number, QV_SETTING_DWORD), 1);
  EXPECT_EQ(number, 4);
  // A store that does not exist yet is a normal state and raises no message, neither on reading
  // nor on the first write.
  EXPECT_TRUE(prompts().empty());
}

TEST_F(QvutilReg, UnwritableStoreIsReportedAndNothingIsStored) {
  // The settings folder is a plain file: nothing can be created below it.
  const std::string blocked = folder_ + "/blocked";
  { std::ofstream(blocked) << "x"; }
  setenv("TEVLOR_SETTINGS_DIR", blocked.c_str(), 1);
  const int32_t stored = 1;
  EXPECT_EQ(SetUserSetting(L"Count", L"", &stored, QV_SETTING_DWORD), 0);
  // Taken before the next call, so the single message belongs to the failed write.
  const auto shown = prompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(L"error: cannot save user settings"), std::wstring::npos);
  // Neither a root nor a language can be read here, which leaves only the fixed part of the path.
  EXPECT_EQ(GetResDir(), L"\\lang");
}

}  // namespace
