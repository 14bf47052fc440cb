/*
 * Pins down the product's identity texts and the lookup of the program folder's name. The texts
 * are compared literally, since registry paths, the service name and class identifiers are among
 * them, and the composed ones must also come back in the same buffer on each call. The folder name
 * is read from the "BIN" value under the machine-wide settings key, with "binzqv" as the answer
 * when that value is absent or unusable. Its test changes one key step by step, so the order of
 * its steps matters.
 */
#include "common/runtime/prj_identity.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform/registry/registry.h"
#include "platform/win/wtext.h"
#include "settings_fixture.h"

namespace {

TEST(PrjIdentity, ComposedTextsKeepTheirBuffer) {
  const wchar_t* first = PrjNameEx();
  // A copy is taken before the second call, so the test would notice if that call changed the text
  // while returning the same pointer.
  const std::wstring text = first;
  const wchar_t* second = PrjNameEx();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::wstring(second), text);
  EXPECT_EQ(text, L"ZentarTevlor 2007");
  EXPECT_EQ(std::wstring(PrjNameHAbout()), text);
  EXPECT_EQ(std::wstring(PrjNameLM()), text);
  EXPECT_EQ(std::wstring(PrjSPVer()), L" SP0.0");
  EXPECT_EQ(PrjSPVer()[0], L' ');
}

TEST(PrjIdentity, ConstantTexts) {
  struct Case {
    const char* function;
    const wchar_t* actual;
    const wchar_t* expected;
  };
  // All the functions are called while the table is filled and compared only afterwards. A
  // function that overwrote a buffer still used by an earlier entry with a different text would
  // therefore show up as a mismatch.
  const Case cases[] = {
      {"SolverVersionNumber", SolverVersionNumber(), L"solver-1.4.5.5"},
      {"PrjName", PrjName(), L"ZentarTevlor"},
      {"PrjGSEPAR", PrjGSEPAR(), L" "},
      {"PrjSEPAR", PrjSEPAR(), L" "},
      {"PrjMAJOR", PrjMAJOR(), L"2007"},
      {"PrjMINOR", PrjMINOR(), L""},
      {"PrjADDI", PrjADDI(), L""},
      {"PrjADD", PrjADD(), L" SP0.0"},
      {"SoftName", SoftName(), L"SOFTWARE\\Dwal\\Zentar_Tevlor 2007"},
      {"SOFTNAMEZQV", SOFTNAMEZQV(), L"SOFTWARE\\Dwal\\Zentar_Tevlor 2007"},
      {"SoftNameBREX", SoftNameBREX(), L"SOFTWARE\\BREX"},
      {"SOFTNAMEOBR", SOFTNAMEOBR(), L"SOFTWARE\\BREX\\OBR.Lab 7"},
      {"SOFTNAMEOBRV5", SOFTNAMEOBRV5(), L"SOFTWARE\\BREX\\OBR.V5 7"},
      {"SOFTNAMEOBRPROE", SOFTNAMEOBRPROE(), L"SOFTWARE\\BREX\\OBR.Pro 7"},
      {"AppIDStandAloneSlv", AppIDStandAloneSlv(), L"{1F44C6FA-0D5A-4F8A-A4B7-129E7FD148B8}"},
      {"StandAloneSlvServiceName", StandAloneSlvServiceName(),
       L"Remote Solver for ZentarTevlor 2007"},
      {"AddInsDesc", AddInsDesc(), L"ZentarTevlor 2007 - Fluid Flow Analysis for SolidWorks"},
      {"AddInsGuid", AddInsGuid(), L"{C97287D8-F20D-4F2D-A28C-6054201A9234}"},
      {"AddIns_TITLE", AddIns_TITLE(), L"Title"},
      {"AddIns_DESC", AddIns_DESC(), L"Description"},
      // The host CAD system's roots, filled with its root word for edition 0.
      {"lm_SW_addins", lm_SW_addins(), L"SOFTWARE\\SolidWorks\\AddIns"},
      {"cu_SW_addins", cu_SW_addins(), L"SOFTWARE\\SolidWorks\\AddInsStartup"},
      {"cu_SW_security", cu_SW_security(), L"SOFTWARE\\SolidWorks\\Security"},
      {"SW_reg_root", SW_reg_root(), L"SOFTWARE\\SolidWorks"},
  };
  for (const auto& c : cases) {
    // Both sides become strings so that the contents are compared, not the pointers.
    EXPECT_EQ(std::wstring(c.actual), std::wstring(c.expected)) << c.function;
  }
  EXPECT_EQ(PrjAliasID(), 0);
  EXPECT_EQ(PrjDate365(), 259);
}

using GetBinFolderTest = SettingsFolderTest;

TEST_F(GetBinFolderTest, ReadsBinOrFallsBackToBinzqv) {
  EXPECT_EQ(std::wstring(GetBinFolder()), L"binzqv");  // no store at all

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SOFTNAMEZQV(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(GetBinFolder()), L"binzqv");  // key without "BIN"

  ASSERT_EQ(qv::reg_set_string(key, L"BIN", L"bin2"), ERROR_SUCCESS);
  // The pointer is kept to show that a repeated call returns the same buffer. The value is
  // nevertheless read anew on each call, as the steps below see every change at once.
  const wchar_t* first = GetBinFolder();
  EXPECT_EQ(std::wstring(first), L"bin2");
  EXPECT_EQ(GetBinFolder(), first);

  ASSERT_EQ(qv::reg_set_string(key, L"BIN", L""), ERROR_SUCCESS);  // 2 bytes: the terminator
  EXPECT_EQ(std::wstring(GetBinFolder()), L"binzqv");
  // A single byte cannot hold even one UTF-16 unit, so the value counts as missing although its
  // type is text.
  ASSERT_EQ(RegSetValueExW(key, L"BIN", 0, REG_SZ, reinterpret_cast<const BYTE*>("b"), 1),
            ERROR_SUCCESS);  // under 2 bytes
  EXPECT_EQ(std::wstring(GetBinFolder()), L"binzqv");
  ASSERT_EQ(qv::reg_set_dword(key, L"BIN", 7), ERROR_SUCCESS);  // not text
  EXPECT_EQ(std::wstring(GetBinFolder()), L"binzqv");

  // Text without a terminator still reads whole; an over-long one is cut
  // to the buffer.
  const std::vector<uint8_t> bare = qv::to_utf16le_bytes(L"bin3", false);
  // Four characters of 2 bytes give the 8 bytes stored, with no terminator among them; the reader
  // has to end the text itself.
  ASSERT_EQ(RegSetValueExW(key, L"BIN", 0, REG_SZ, bare.data(), 8), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(GetBinFolder()), L"bin3");
  ASSERT_EQ(qv::reg_set_string(key, L"BIN", std::wstring(400, L'b')), ERROR_SUCCESS);
  // Of the 400 letters 259 come back, still properly terminated, since wcslen stops there.
  EXPECT_EQ(std::wcslen(GetBinFolder()), 259u);
  RegCloseKey(key);

  // The user's hive does not count.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SOFTNAMEZQV(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  qv::reg_set_string(key, L"BIN", L"userbin");
  RegCloseKey(key);
  // With the machine's key gone only the user's value "userbin" is left, so the fallback proves
  // that the user's hive is not consulted.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, SOFTNAMEZQV());
  EXPECT_EQ(std::wstring(GetBinFolder()), L"binzqv");
}

}  // namespace
