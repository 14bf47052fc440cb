// Results display options and user settings (see qvutil_settings.h).
#include "common/runtime/qvutil_settings.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/registry/registry.h"
#include "platform/win/wtext.h"

namespace {

// Keeps the user's display options, mesh options, results font and IDI settings in the registry,
// with a default for each option that is missing. Single options go through GetUserSetting and
// SetUserSetting. The IDI settings open their key themselves, because they need to know whether it
// was just created. Some reads also write: mesh_option stores a missing default, and
// GetIDISettings fills a new key from the caller's values. Nothing is cached, so each getter sees
// what the registry holds at that moment.
const wchar_t* const kResults = L"\\Results";
const wchar_t* const kResultsFont = L"\\Results\\Font";
const wchar_t* const kIdiSettings = L"\\IDISettings";
const wchar_t* const kMsAccess = L"MSACCESS";
// A full path below HKEY_CURRENT_USER, outside the product root, so it is opened directly and not
// through GetUserSetting.
const wchar_t* const kFaceAveragingKey = L"Software\\VB and VBA Program Settings\\BREX build\\OTHER";
constexpr int32_t kUnset = -1;  // 0xFFFFFFFF: a value that was never really set

// Value names of SIDISettings, in field order.
const wchar_t* const kIdiNames[7] = {L"StopGoalsConv", L"CheckOnPhaseTrans", L"CheckMaxVelLiq", L"CheckHighSpeed",
                                     L"FCExp",         L"APD",               L"REBUILD"};

// Entry i here and entry i of kIdiNames must mean the same field: index 4 is FCExp in both. `i`
// has to be 0 to 6 and is not checked. A new field needs a place in both arrays and a higher count
// in the loops that read and write them.
int32_t* idi_field(SIDISettings* s, int i) {
  int32_t* fields[7] = {&s->StopGoalsConv, &s->CheckOnPhaseTrans, &s->CheckMaxVelLiq, &s->CheckHighSpeed,
                        &s->FCExp,         &s->APD,               &s->REBUILD};
  return fields[i];
}

// Closes the key when the scope ends.
class CRegKey {
 public:
  CRegKey() = default;
  ~CRegKey() { close(); }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  PHKEY address() { return &m_key; }
  HKEY get() const { return m_key; }
  // Clears the handle, so the destructor does not close it a second time. Without an open key it
  // does nothing and reports success.
  LONG close() {
    LONG status = ERROR_SUCCESS;
    if (m_key != nullptr) status = RegCloseKey(m_key);
    m_key = nullptr;
    return status;
  }

 private:
  HKEY m_key = nullptr;
};

// Creates or opens HKEY_CURRENT_USER\SoftName()`subkey` with full access.
LONG create_user_key(const wchar_t* subkey, CRegKey& key, DWORD* disposition) {
  const std::wstring path = std::wstring(SoftName()) + subkey;
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, key.address(), disposition);
}

// GetUserSetting leaves `value` alone when it fails, so the default survives and the result needs
// no check. Unlike mesh_option, this writes nothing back and returns a stored -1 as it is.
int32_t results_option(const wchar_t* name, int32_t default_value) {
  int32_t value = default_value;
  GetUserSetting(name, kResults, &value, QV_SETTING_DWORD);
  return value;
}

int set_option(const wchar_t* name, const wchar_t* subkey, int32_t value) {
  return SetUserSetting(name, subkey, &value, QV_SETTING_DWORD);
}

// Mesh options write their default back when it is missing or unset.
int32_t mesh_option(const wchar_t* name, int32_t default_value) {
  int32_t value = kUnset;
  // Both a failed read and a stored 0xFFFFFFFF lead to the default. With "CheckBasicMesh" missing,
  // the first call stores and returns 1, and later calls find that 1.
  if (GetUserSetting(name, L"", &value, QV_SETTING_DWORD) == 1 && value != kUnset) return value;
  // The result is ignored on purpose of the return value: the caller gets the default even if it
  // could not be stored.
  set_option(name, L"", default_value);
  return default_value;
}

// Limits to 1 through 100: 0 becomes 1 and 250 becomes 100.
int32_t clamp_glyph_resolution(int32_t value) { return std::clamp<int32_t>(value, 1, 100); }

}  // namespace

int32_t GetAdvancedMeshSettings() { return mesh_option(L"AdvancedMeshSettings", 0); }
int SetAdvancedMeshSettings(int32_t value) { return set_option(L"AdvancedMeshSettings", L"", value); }
int32_t GetCheckBasicMesh() { return mesh_option(L"CheckBasicMesh", 1); }
int SetCheckBasicMesh(int32_t value) { return set_option(L"CheckBasicMesh", L"", value); }

int32_t GetDisplayWhileDynamic() { return results_option(L"DisplayWhileDynamic", 1); }
int SetDisplayWhileDynamic(int32_t value) { return set_option(L"DisplayWhileDynamic", kResults, value); }
int32_t GetDisplayBoundaryLayer() { return results_option(L"DisplayBoundaryLayer", 0); }
int SetDisplayBoundaryLayer(int32_t value) { return set_option(L"DisplayBoundaryLayer", kResults, value); }
int32_t GetUseSWGeometry() { return results_option(L"UseSWGeometry", 1); }
int SetUseSWGeometry(int32_t value) { return set_option(L"UseSWGeometry", kResults, value); }
int32_t GetProcessResults() { return results_option(L"ProcessResults", 0); }
int SetProcessResults(int32_t value) { return set_option(L"ProcessResults", kResults, value); }
int32_t GetHideGeomForSolidPlots() { return results_option(L"HideGeomForSolidPlots", 1); }
int SetHideGeomForSolidPlots(int32_t value) { return set_option(L"HideGeomForSolidPlots", kResults, value); }
int32_t GetInterpolateResults() { return results_option(L"InterpolateResults", 1); }
int SetInterpolateResults(int32_t value) { return set_option(L"InterpolateResults", kResults, value); }
int32_t GetApplyLighting() { return results_option(L"ApplyLighting", 0); }
int SetApplyLighting(int32_t value) { return set_option(L"ApplyLighting", kResults, value); }
int32_t GetAdvancedLighting() { return results_option(L"AdvancedLighting", 1); }
int SetAdvancedLighting(int32_t value) { return set_option(L"AdvancedLighting", kResults, value); }

// Limits on reading as well as on writing, since the registry value can be changed without
// SetGlyphResolution.
int32_t GetGlyphResolution() { return clamp_glyph_resolution(results_option(L"GlyphResolution", 10)); }
int SetGlyphResolution(int32_t value) {
  return set_option(L"GlyphResolution", kResults, clamp_glyph_resolution(value));
}

// `font` is both input and output: a part with no stored value keeps what the caller put there, so
// fill it with defaults first. The result is 1 even when nothing was stored.
int GetResultsFont(LOGFONTW* font) {
  if (font == nullptr) return 0;
  int32_t number = kUnset;
  // A stored -1 equals kUnset and so leaves the caller's height in place.
  if (GetUserSetting(L"lfHeight", kResultsFont, &number, QV_SETTING_DWORD) == 1 && number != kUnset)
    font->lfHeight = number;
  number = kUnset;
  if (GetUserSetting(L"lfWeight", kResultsFont, &number, QV_SETTING_DWORD) == 1 && number != kUnset)
    font->lfWeight = number;
  wchar_t* face = nullptr;
  if (GetUserSetting(L"lfFaceName", kResultsFont, &face, QV_SETTING_TEXT) == 1 && face != nullptr) {
    // An empty stored name keeps the caller's face.
    if (face[0] != L'\0') {
      // wcsncpy adds no terminator when the name fills its limit. Clearing the array first and
      // copying at most LF_FACESIZE - 1 characters keeps the last one zero, so a 40-character name
      // is cut to 31.
      std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
      std::wcsncpy(font->lfFaceName, face, LF_FACESIZE - 1);
    }
    // Stands outside the check for an empty name, because GetUserSetting hands over a buffer in
    // that case too.
    m_free(&face);
  }
  return 1;
}

int SetResultsFont(const LOGFONTW* font) {
  if (font == nullptr) return 0;
  // The DWORD setting reads its source as an int32_t, so the fields are copied into variables of
  // exactly that type.
  const int32_t height = font->lfHeight;
  const int32_t weight = font->lfWeight;
  // The length is bounded because a name may fill the whole array without a terminator.
  const std::wstring face(font->lfFaceName, wcsnlen(font->lfFaceName, LF_FACESIZE));
  SetUserSetting(L"lfHeight", kResultsFont, &height, QV_SETTING_DWORD);
  SetUserSetting(L"lfWeight", kResultsFont, &weight, QV_SETTING_DWORD);
  SetUserSetting(L"lfFaceName", kResultsFont, &face, QV_SETTING_TEXT);
  return 1;
}

int GetIDISettings(SIDISettings* settings, std::wstring* text) {
  if (settings == nullptr) return 0;
  CRegKey key;
  DWORD disposition = 0;
  if (create_user_key(kIdiSettings, key, &disposition) != ERROR_SUCCESS) {
    MessageBoxF("%s(%d) error: cannot save user settings", __FILE_NAME__, __LINE__);
    return 0;
  }
  // A new key holds no values yet, so the caller's settings, and the text if given, are stored as
  // the first ones. The caller therefore has to fill `settings` before the call.
  if (disposition == REG_CREATED_NEW_KEY) {
    key.close();
    return SetIDISettings(settings, text);
  }
  // Fields are replaced one by one: if the read at index 3 fails, the first three already hold
  // registry values and the rest keep the caller's.
  for (int i = 0; i < 7; ++i) {
    DWORD value = 0;
    if (qv::reg_query_dword(key.get(), kIdiNames[i], value) != ERROR_SUCCESS) {
      MessageBoxF("%s(%d) error: cannot get user settings", __FILE_NAME__, __LINE__);
      return 0;
    }
    *idi_field(settings, i) = static_cast<int32_t>(value);
  }
  key.close();

  wchar_t* stored = nullptr;
  // This text lies directly under the product root, not in the IDI key. It is read even when
  // `text` is null, and without it the result is 0 although the seven fields are already filled.
  if (GetUserSetting(kMsAccess, L"", &stored, QV_SETTING_TEXT) != 1 || stored == nullptr) return 0;
  // The assignment copies the characters, so the buffer can be released right after.
  if (text != nullptr) *text = stored;
  m_free(&stored);
  return 1;
}

int SetIDISettings(const SIDISettings* settings, const std::wstring* text) {
  if (settings == nullptr) return 0;
  CRegKey key;
  if (create_user_key(kIdiSettings, key, nullptr) != ERROR_SUCCESS) {
    MessageBoxFW(L"%s(%d) error: cannot save user settings", __FILE_NAME__, __LINE__);
    return 0;
  }
  // idi_field takes a pointer to non-const settings, so the loop reads from a copy.
  SIDISettings copy = *settings;
  for (int i = 0; i < 7; ++i) {
    // Stops at the first failure; values written before it stay in the registry.
    if (qv::reg_set_dword(key.get(), kIdiNames[i], static_cast<DWORD>(*idi_field(&copy, i))) != ERROR_SUCCESS) {
      MessageBoxFW(L"%s(%d) error: cannot save user settings", __FILE_NAME__, __LINE__);
      return 0;
    }
  }
  key.close();
  CRegKey root;
  // A null `text` leaves the stored MSACCESS value as it is.
  if (create_user_key(L"", root, nullptr) != ERROR_SUCCESS ||
      (text != nullptr && qv::reg_set_string(root.get(), kMsAccess, *text) != ERROR_SUCCESS)) {
    MessageBoxFW(L"%s(%d) error: cannot save user settings", __FILE_NAME__, __LINE__);
    return 0;
  }
  return 1;
}

int LoadIDISettings(SIDISettings* settings) { return GetIDISettings(settings, nullptr); }

// A missing key means on (1), while a key without the value means off (0).
int GetFaceAveraging() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kFaceAveragingKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  // Four bytes hold exactly the text "1" with its terminator: 31 00 00 00 in hexadecimal. The text
  // "10" needs six, so the query fails and the result is 0. A DWORD of 1 is stored as 01 00 00 00
  // and gives 0 too.
  BYTE buffer[4] = {0, 0, 0, 0};
  DWORD size = sizeof buffer;
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, L"FaceAveraging", nullptr, &type, buffer, &size) != ERROR_SUCCESS)
    std::memset(buffer, 0, sizeof buffer);
  if (RegCloseKey(key) != ERROR_SUCCESS) return 1;
  // The wide text "1": the character '1' followed by a zero character.
  return (buffer[0] == '1' && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0) ? 1 : 0;
}
