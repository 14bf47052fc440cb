/*
 * Checks the typed settings built on the registry store: mesh options, result display options, the
 * results font, the IDI settings and face averaging. Most tests seed or remove raw values, call
 * the getter, and then check both what it returns and what it left in the store. The second check
 * matters because some getters write their default back while others only return it.
 */
#include "common/runtime/qvutil_settings.h"

#include <cwchar>

#include "qvutil_store_fixture.h"

namespace {

using QvutilSettings = QvutilStoreTest;

// The two mesh getters store the default they return. The result getters below return theirs
// without storing it.
TEST_F(QvutilSettings, FreshUserGetsDefaults) {
  EXPECT_EQ(GetAdvancedMeshSettings(), 0);
  EXPECT_EQ(dword_of(HKEY_CURRENT_USER, product(), L"AdvancedMeshSettings"), 0u);
  EXPECT_EQ(GetCheckBasicMesh(), 1);
  EXPECT_EQ(dword_of(HKEY_CURRENT_USER, product(), L"CheckBasicMesh"), 1u);

  // Pairs each value name with its getter, so that the same name can be looked up in the store
  // after the call.
  struct {
    const wchar_t* name;
    int32_t (*get)();
    int32_t expected;
  } results[] = {
      {L"DisplayWhileDynamic", &GetDisplayWhileDynamic, 1},   {L"DisplayBoundaryLayer", &GetDisplayBoundaryLayer, 0},
      {L"UseSWGeometry", &GetUseSWGeometry, 1},               {L"ProcessResults", &GetProcessResults, 0},
      {L"HideGeomForSolidPlots", &GetHideGeomForSolidPlots, 1}, {L"InterpolateResults", &GetInterpolateResults, 1},
      {L"ApplyLighting", &GetApplyLighting, 0},               {L"AdvancedLighting", &GetAdvancedLighting, 1},
      {L"GlyphResolution", &GetGlyphResolution, 10},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(qv::to_utf8(r.name));
    EXPECT_EQ(r.get(), r.expected);
    // Still missing after the read, so a default is not frozen into the user's store.
    EXPECT_FALSE(dword_of(HKEY_CURRENT_USER, product(L"\\Results"), r.name).has_value());
  }
}

TEST_F(QvutilSettings, StoredValuesAreReturned) {
  // The default here is 1, so a stored 0 must be told apart from a missing value.
  ASSERT_EQ(SetDisplayWhileDynamic(0), 1);
  EXPECT_EQ(GetDisplayWhileDynamic(), 0);
  ASSERT_EQ(SetApplyLighting(1), 1);
  EXPECT_EQ(GetApplyLighting(), 1);
  // All bits set reads back as -1. A result option passes it on as it is, while a mesh option
  // takes it as unset.
  put_dword(HKEY_CURRENT_USER, product(L"\\Results"), L"UseSWGeometry", 0xFFFFFFFFu);
  EXPECT_EQ(GetUseSWGeometry(), -1);
  // An unset mesh option is replaced by its default.
  put_dword(HKEY_CURRENT_USER, product(), L"CheckBasicMesh", 0xFFFFFFFFu);
  EXPECT_EQ(GetCheckBasicMesh(), 1);
  EXPECT_EQ(dword_of(HKEY_CURRENT_USER, product(), L"CheckBasicMesh"), 1u);
}

// The range is 1 to 100 and is kept on both sides: a stored 0 reads as 1 and 250 as 100, and
// setting -5 stores 1.
TEST_F(QvutilSettings, GlyphResolutionIsLimited) {
  put_dword(HKEY_CURRENT_USER, product(L"\\Results"), L"GlyphResolution", 0);
  EXPECT_EQ(GetGlyphResolution(), 1);
  put_dword(HKEY_CURRENT_USER, product(L"\\Results"), L"GlyphResolution", 250);
  EXPECT_EQ(GetGlyphResolution(), 100);
  ASSERT_EQ(SetGlyphResolution(-5), 1);
  EXPECT_EQ(dword_of(HKEY_CURRENT_USER, product(L"\\Results"), L"GlyphResolution"), 1u);
}

// The font is both input and output: a field with no stored value keeps what the caller put in,
// and the call still returns 1.
TEST_F(QvutilSettings, ResultsFont) {
  LOGFONTW font;
  font.lfHeight = -12;
  font.lfWeight = 400;
  std::wcscpy(font.lfFaceName, L"Arial");
  EXPECT_EQ(GetResultsFont(&font), 1);  // nothing stored: unchanged
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_STREQ(font.lfFaceName, L"Arial");

  LOGFONTW stored;
  stored.lfHeight = 20;
  stored.lfWeight = 700;
  std::wcscpy(stored.lfFaceName, L"Courier");
  ASSERT_EQ(SetResultsFont(&stored), 1);
  EXPECT_EQ(GetResultsFont(&font), 1);
  EXPECT_EQ(font.lfHeight, 20);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_STREQ(font.lfFaceName, L"Courier");

  // A stored height of -1 counts as not set, so the caller's 33 below must survive.
  put_dword(HKEY_CURRENT_USER, product(L"\\Results\\Font"), L"lfHeight", 0xFFFFFFFFu);
  put_text(HKEY_CURRENT_USER, product(L"\\Results\\Font"), L"lfFaceName", std::wstring(40, L'W'));
  font.lfHeight = 33;
  EXPECT_EQ(GetResultsFont(&font), 1);
  EXPECT_EQ(font.lfHeight, 33);
  // The face name array holds 32 characters with the terminator, so 31 of the 40 remain.
  EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(31, L'W'));

  EXPECT_EQ(GetResultsFont(nullptr), 0);
  EXPECT_EQ(SetResultsFont(nullptr), 0);
}

// On the first call nothing is stored, so the values passed in act as defaults and are written
// out. Later calls overwrite the caller's fields with the stored ones.
TEST_F(QvutilSettings, IdiSettingsDefaultsThenReadBack) {
  SIDISettings defaults;
  defaults.StopGoalsConv = 1;
  defaults.FCExp = 3;
  defaults.REBUILD = 7;
  std::wstring text = L"db.mdb";
  ASSERT_EQ(GetIDISettings(&defaults, &text), 1);
  EXPECT_EQ(dword_of(HKEY_CURRENT_USER, product(L"\\IDISettings"), L"REBUILD"), 7u);
  // The text goes under the product key itself, not under the IDISettings subkey.
  EXPECT_EQ(text_of(HKEY_CURRENT_USER, product(), L"MSACCESS"), L"db.mdb");

  // A new object, so the values checked below can only have come from the store.
  SIDISettings read;
  std::wstring read_text;
  ASSERT_EQ(GetIDISettings(&read, &read_text), 1);
  EXPECT_EQ(read.StopGoalsConv, 1);
  EXPECT_EQ(read.FCExp, 3);
  EXPECT_EQ(read.REBUILD, 7);
  EXPECT_EQ(read_text, L"db.mdb");
  SIDISettings loaded;
  EXPECT_EQ(LoadIDISettings(&loaded), 1);
  EXPECT_EQ(loaded.REBUILD, 7);
}

TEST_F(QvutilSettings, IdiSettingsWithAMissingValueAreReported) {
  SIDISettings defaults;
  std::wstring text = L"x";
  // Writes the full set first, so that the key exists and lacks just one value after the delete.
  ASSERT_EQ(GetIDISettings(&defaults, &text), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product(L"\\IDISettings").c_str(), 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  RegDeleteValueW(key, L"APD");
  RegCloseKey(key);
  SIDISettings read;
  read.APD = 99;
  // A missing value in an existing set is an error and is not filled from the caller's fields: the
  // call returns 0, shows one message and leaves APD at 99. The text pointer may be null.
  EXPECT_EQ(GetIDISettings(&read, nullptr), 0);
  EXPECT_EQ(read.APD, 99);
  const auto shown = prompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(L"error: cannot get user settings"), std::wstring::npos);
}

// Averaging is on if the key does not exist at all. Once it exists, only the exact text 1 turns it
// on, so 10 and a missing value both give 0.
TEST_F(QvutilSettings, FaceAveraging) {
  EXPECT_EQ(GetFaceAveraging(), 1);  // no key at all
  const std::wstring key = L"Software\\VB and VBA Program Settings\\BREX build\\OTHER";
  struct {
    const wchar_t* text;
    int expected;
  } cases[] = {{L"1", 1}, {L"0", 0}, {L"10", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // Clears the value of the row before, while the key stays. The null row therefore tests a
    // missing value, not a missing key.
    RegDeleteValueW(k, L"FaceAveraging");
    if (c.text) qv::reg_set_string(k, L"FaceAveraging", c.text);
    RegCloseKey(k);
    EXPECT_EQ(GetFaceAveraging(), c.expected) << (c.text ? qv::to_utf8(c.text) : "missing");
  }
}

}  // namespace
