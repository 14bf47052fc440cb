// Registry settings and installation paths (see qvutil_reg.h).
#include "common/runtime/qvutil_reg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_text.h"
#include "platform/win/environment.h"
#include "platform/win/wtext.h"

namespace {

// Reads and writes the product's registry settings and builds the installation, language and bin
// folder paths from them. Text reads from either hive end in read_text_value, and typed writes go
// through set_setting, which creates the key when needed. The root getters ask the machine's hive
// first and the environment second. Nothing is cached: each call opens its own key and closes it
// on return. Asking for a language folder can also write, because language_name stores the user's
// "LangDir" when it is missing or holds a full path.
constexpr const wchar_t* kRootEnvironment = L"Tevlorx";

// Closes the key when the scope ends.
class CRegKey {
 public:
  CRegKey() = default;
  ~CRegKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  // Use this for one open per object: a second open would overwrite the first handle, which would
  // then stay open.
  PHKEY address() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// Plain concatenation, so a subkey has to bring its own leading backslash; null or empty means the
// product root itself.
std::wstring product_key(const wchar_t* subkey) {
  std::wstring path = SoftName();
  if (subkey != nullptr) path += subkey;
  return path;
}

// Reads a REG_SZ value of `key`. The stored bytes need not end with a
// terminator: the text ends at the first zero character or at the last whole
// character stored, never beyond the bytes read. False when the value is
// missing, not text, or shorter than one character.
bool read_text_value(HKEY key, const wchar_t* name, std::wstring& text) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  // Sizes count bytes of two-byte characters: "AB" with its terminator has size 6. Only REG_SZ
  // passes, so a REG_EXPAND_SZ value counts as not text.
  if (type != REG_SZ || size < 2) return false;
  auto* buffer = static_cast<BYTE*>(m_malloc(size + 2, mem__qvutil__TCHAR_pszKeyValue));
  if (buffer == nullptr) return false;
  // The first size is the limit for the second query, so a value that grew in between makes the
  // query fail instead of running past the buffer. The type is checked again because it may have
  // changed too.
  DWORD read = size;
  const LONG status = RegQueryValueExW(key, name, nullptr, &type, buffer, &read);
  const bool ok = status == ERROR_SUCCESS && type == REG_SZ && read <= size;
  // Decodes only the bytes this query delivered; a value that shrank in between leaves the rest of
  // the buffer unset.
  if (ok) text = qv::from_utf16le_bytes(buffer, read);
  m_free(&buffer);
  return ok;
}

// A missing key, a missing value, a value of another type and an empty text all come back as an
// empty string, so callers cannot tell them apart.
std::wstring read_text(HKEY hive, const std::wstring& path, const wchar_t* name) {
  CRegKey key;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.address()) != ERROR_SUCCESS) return std::wstring();
  std::wstring text;
  if (!read_text_value(key.get(), name, text)) return std::wstring();
  return text;
}

std::wstring environment_text(const wchar_t* name) { return qv::get_env(name).value_or(std::wstring()); }

// Takes off one backslash at most, so that callers can append "\\lang\\" and the like: "C:\\App\\"
// becomes "C:\\App".
void drop_trailing_backslash(std::wstring& text) {
  if (!text.empty() && text.back() == L'\\') text.pop_back();
}

// A root from the machine's value `name`, else from the environment. A value
// of blanks only counts as missing.
std::wstring root_from(const wchar_t* name) {
  std::wstring root = GetRegString(name, L"", HKEY_LOCAL_MACHINE);
  TrimText(root);
  if (root.empty()) {
    // Both root names share this one variable, so without registry values GetRootPath and
    // GetTopPath give the same folder.
    root = environment_text(kRootEnvironment);
    TrimText(root);
  }
  // Runs after the trimming, since a blank behind the backslash would otherwise hide it.
  drop_trailing_backslash(root);
  return root;
}

// The user's language folder name: the user's "LangDir", else the machine's
// (copied to the user); a full path is cut to its last component, and the
// user's value rewritten so.
std::wstring language_name() {
  std::wstring user = GetRegString(L"LangDir", L"", HKEY_CURRENT_USER);
  const std::wstring machine = GetRegString(L"LangDir", L"", HKEY_LOCAL_MACHINE);
  if (user.empty()) {
    user = machine;
    // The machine's text is stored as it stands; if it is a path, the step below stores it again
    // in its short form.
    if (!machine.empty()) SetResDir(machine);
  }
  // With "D:\\app\\lang\\english" the last separator stands before "english", so "english" is
  // returned and stored. A plain folder name has no separator and causes no write here.
  const size_t last = user.find_last_of(L"\\/");
  if (last != std::wstring::npos) {
    user = user.substr(last + 1);
    SetResDir(user);
  }
  return user;
}

// `type` alone decides how `source` is read, as an int32_t or as a std::wstring, so the two must
// agree. A null source or another type is turned away before the key is created, which leaves the
// registry untouched.
int set_setting(HKEY hive, const wchar_t* name, const wchar_t* subkey, const void* source, int type) {
  if (source == nullptr) return 0;
  if (type != QV_SETTING_DWORD && type != QV_SETTING_TEXT) return 0;
  CRegKey key;
  const std::wstring path = product_key(subkey);
  // Opens the key if it exists and creates it otherwise. It asks for full access, so an account
  // without that right on the machine's hive ends in the message and 0.
  if (RegCreateKeyExW(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      key.address(), nullptr) != ERROR_SUCCESS) {
    MessageBoxFW(L"%s(%d) error: cannot save user settings", __FILE_NAME__, __LINE__);
    return 0;
  }
  LONG status;
  if (type == QV_SETTING_DWORD) {
    // A null name becomes the empty name, which is the key's default value.
    status = qv::reg_set_dword(key.get(), name != nullptr ? name : L"",
                               static_cast<DWORD>(*static_cast<const int32_t*>(source)));
  } else {
    status = qv::reg_set_string(key.get(), name != nullptr ? name : L"", *static_cast<const std::wstring*>(source));
  }
  // A failed write shows no message; only the result tells the caller.
  return status == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

std::wstring GetRegString(const wchar_t* name, const wchar_t* subkey, HKEY hive) {
  return read_text(hive, product_key(subkey), name);
}

std::wstring GetMachineRegString(const wchar_t* name, const wchar_t* full_subkey) {
  return read_text(HKEY_LOCAL_MACHINE, full_subkey != nullptr ? full_subkey : L"", name);
}

int UserRegKeyExists(const wchar_t* full_subkey) {
  CRegKey key;
  return RegOpenKeyExW(HKEY_CURRENT_USER, full_subkey, 0, KEY_READ, key.address()) == ERROR_SUCCESS ? 1 : 0;
}

int GetUserSetting(const wchar_t* name, const wchar_t* subkey, void* destination, int type) {
  CRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, product_key(subkey).c_str(), 0, KEY_READ, key.address()) != ERROR_SUCCESS)
    return 0;
  if (destination == nullptr) return 0;
  if (type == QV_SETTING_DWORD) {
    DWORD value_type = REG_NONE;
    // Starts at zero because a shorter stored value fills only part of it. One longer than 4 bytes
    // makes the query fail, and the destination stays as it was.
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.get(), name, nullptr, &value_type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
      return 0;
    // Fewer than 4 stored bytes fill the low bytes only, as the original read did.
    std::memcpy(destination, &value, sizeof value);
    return 1;
  }
  if (type == QV_SETTING_TEXT) {
    std::wstring text;
    if (!read_text_value(key.get(), name, text)) return 0;
    // Counts the terminator: "abc" needs 4 characters, which is 16 bytes where wchar_t has 4. The
    // copy goes into a tracked buffer because the caller releases it with m_free.
    const uint32_t bytes = static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t));
    auto* buffer = static_cast<wchar_t*>(m_malloc(bytes, mem__qvutil__TCHAR_pszKeyValue));
    if (buffer == nullptr) return 0;
    std::memcpy(buffer, text.c_str(), bytes);
    *static_cast<wchar_t**>(destination) = buffer;
    return 1;
  }
  return 1;
}

int SetUserSetting(const wchar_t* name, const wchar_t* subkey, const void* source, int type) {
  return set_setting(HKEY_CURRENT_USER, name, subkey, source, type);
}

int SetMachineSetting(const wchar_t* name, const wchar_t* subkey, const void* source, int type) {
  return set_setting(HKEY_LOCAL_MACHINE, name, subkey, source, type);
}

std::wstring GetRootPath() { return root_from(L"Path"); }

std::wstring GetTopPath() { return root_from(L"TopPath"); }

std::wstring GetBinPath() {
  const std::wstring root = GetRootPath();
  // Without this check a missing root would give a path that starts at "\\".
  if (root.empty()) return std::wstring();
  return root + L"\\" + GetBinFolder();
}

std::wstring GetResDir() {
  const std::wstring language = language_name();
  const int edition = PrjAliasID();
  // Editions 3 to 9, both ends included, keep their language folder under "TopPath"; the others
  // use "Path".
  const std::wstring base = (edition >= 3 && edition <= 9) ? GetTopPath() : GetRootPath();
  std::wstring folder = base + L"\\lang\\" + language;
  TrimText(folder);
  // Matters when no language is set: root "C:\\App" gives "C:\\App\\lang\\", which is cut to
  // "C:\\App\\lang".
  drop_trailing_backslash(folder);
  return folder;
}

// Returns nothing, so a failure shows only in the message, and language_name carries on with the
// name it holds.
void SetResDir(const std::wstring& language) {
  CRegKey key;
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, SoftName(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, key.address(), nullptr);
  if (status == ERROR_SUCCESS) status = qv::reg_set_string(key.get(), L"LangDir", language);
  if (status != ERROR_SUCCESS) MessageBoxF("%s(%d) error: cannot set qvresdir", __FILE_NAME__, __LINE__);
}

std::wstring GetHostLangDir() {
  // Reads "Path" directly, so the environment fallback of GetRootPath does not apply here.
  const std::wstring path = GetRegString(L"Path", L"", HKEY_LOCAL_MACHINE);
  std::wstring folder = path + L"\\SolidWorks\\lang\\" + language_name();
  TrimText(folder);
  drop_trailing_backslash(folder);
  return folder;
}

BSTR GetRootPathBSTR() { return qv::bstr_from_wstring(GetRootPath()); }

BSTR GetResDirBSTR() { return qv::bstr_from_wstring(GetResDir()); }
