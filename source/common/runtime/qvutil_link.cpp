// Project link line, identifiers and network computers (see qvutil_link.h).
#include "common/runtime/qvutil_link.h"

#include <cwctype>
#include <mutex>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "platform/win/sysinfo.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

// The id after the brace must stay equal to kLinkId, or ParseProjectLinkLine would not recognise
// the lines MakeProjectLinkLine builds.
const wchar_t* const kLinkHead =
    L"NEVER EDIT THIS LINE!{2673b97b-d2d8-11d2-a829-00105a2e353f:path to Tevlor project file !";
const wchar_t* const kLinkId = L"2673b97b-d2d8-11d2-a829-00105a2e353f";
constexpr size_t kLinkIdChars = 36;
const wchar_t* const kNetComputers = L"NetComputers";
constexpr size_t kMaxComputerName = 259;  // characters of a picked computer's name

// Guards g_browser, which is replaced and copied under it but called without it.
std::mutex g_browser_lock;
ComputerBrowser g_browser;

// Cuts text to what follows its first `c`; false (text unchanged) without one.
bool cut_after(std::wstring& text, wchar_t c) {
  const size_t pos = text.find(c);
  if (pos == std::wstring::npos) return false;
  text.erase(0, pos + 1);
  return true;
}

std::wstring net_computers_key() { return std::wstring(SoftName()) + L"\\" + kNetComputers; }

}  // namespace

std::wstring MakeProjectLinkLine(const std::wstring& project_path) {
  // The path goes in unescaped. Parsing stops at the first '}' and at the next '!', so only a path
  // without either comes back whole.
  return std::wstring(kLinkHead) + project_path + L"!}";
}

// Works by cutting `text` in place. With "...{<id>:path to Tevlor project file !C:\a.prj!}" the
// text is cut after '{', then from '}' on, then after the first '!', leaving "C:\a.prj!", and last
// from the remaining '!', leaving "C:\a.prj".
int ParseProjectLinkLine(std::wstring& text) {
  if (text.find(L'{') == std::wstring::npos) return 1;
  while (true) {
    // A '{' is certain here, from the test above or the one at the loop's end. Each pass removes
    // at least that brace, so the loop ends. The cut also drops the '!' of the heading, which
    // would otherwise be taken for the one before the path.
    cut_after(text, L'{');
    if (text.size() >= kLinkIdChars && qv::wcsicmp_qv(text.substr(0, kLinkIdChars), kLinkId) == 0) {
      const size_t close = text.find(L'}');
      // Without a closing brace the whole text is erased, so the search for '!' fails and the link
      // counts as broken.
      text.erase(close == std::wstring::npos ? 0 : close);
      if (!cut_after(text, L'!')) return 0;
      const size_t end = text.find(L'!');
      if (end == std::wstring::npos) return 0;
      text.erase(end);
      return 1;
    }
    if (text.find(L'{') == std::wstring::npos) return 1;
  }
}

std::wstring CreateUuidString() {
  GUID uuid{};
  // Only this status counts as failure; an identifier that is unique just on this computer is
  // accepted.
  if (UuidCreate(&uuid) == RPC_S_UUID_NO_ADDRESS) {
    MessageBoxFW(L"Can't create UUID");
    return std::wstring();
  }
  return UuidToCString(uuid);
}

BSTR CreateUuidBSTR() { return qv::bstr_from_wstring(CreateUuidString()); }

std::wstring UuidToCString(const GUID& uuid) { return qv::uuid_to_text(uuid); }

GUID UuidFromCString(const std::wstring& text) {
  GUID uuid{};
  // Clears whatever a failed conversion may have left, so the caller can test for all zero.
  if (UuidFromStringW(text.c_str(), &uuid) != RPC_S_OK) uuid = GUID{};
  return uuid;
}

HKEY OpenRegKeyOnComputer(const wchar_t* computer, HKEY hive, const wchar_t* subkey, REGSAM access) {
  HKEY root = hive;
  HKEY remote = nullptr;
  const std::wstring local = qv::computer_name();
  // This computer's own name is treated like no name, so it needs no remote connection.
  if (computer != nullptr && computer[0] != L'\0' && qv::wcsicmp_qv(computer, local) != 0) {
    if (RegConnectRegistryW(computer, hive, &remote) != ERROR_SUCCESS) return nullptr;
    root = remote;
  }
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExW(root, subkey, 0, access, &key);
  // The opened key stays usable after the connection is closed. The caller's hive is not closed
  // here.
  if (remote != nullptr && remote != hive) RegCloseKey(remote);
  return status == ERROR_SUCCESS ? key : nullptr;
}

int EnumRegValueName(HKEY hive, const wchar_t* subkey, const wchar_t* computer, std::wstring& name, DWORD index) {
  HKEY key = OpenRegKeyOnComputer(computer, hive, subkey, KEY_ALL_ACCESS);
  // Full access may be refused where reading is allowed, and listing values needs only the query
  // right.
  if (key == nullptr) key = OpenRegKeyOnComputer(computer, hive, subkey, KEY_QUERY_VALUE);
  if (key == nullptr) return 0;
  wchar_t buffer[kMaxComputerName + 1] = {};
  // Goes in as the room including the terminator and comes back as the length without it. A name
  // over 259 characters fails and gives 0, like the end of the values.
  DWORD chars = kMaxComputerName + 1;
  const LONG status = RegEnumValueW(key, index, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 0;
  name.assign(buffer, chars);
  return 1;
}

void GetNetComputers(std::vector<std::wstring>& list) {
  list.clear();
  const std::wstring key = net_computers_key();
  std::wstring name;
  for (DWORD index = 0; EnumRegValueName(HKEY_CURRENT_USER, key.c_str(), nullptr, name, index) == 1; ++index) {
    // The key's default value has an empty name and is no computer.
    if (!name.empty()) list.push_back(name);
  }
  const std::wstring local = qv::computer_name();
  bool listed = false;
  for (const std::wstring& entry : list)
    if (entry == local) listed = true;
  if (!listed) list.push_back(local);
}

LONG DeleteNetComputers(HKEY hive, const wchar_t* computer) {
  const std::wstring path = net_computers_key();
  HKEY key = OpenRegKeyOnComputer(computer, hive, path.c_str(), KEY_ALL_ACCESS);
  if (key == nullptr) key = OpenRegKeyOnComputer(computer, hive, path.c_str(), KEY_ENUMERATE_SUB_KEYS);
  if (key == nullptr) return 0;
  // Without a subkey name this empties the key but leaves the key itself, which is then deleted by
  // name through its parent.
  LONG status = RegDeleteTreeW(key, nullptr);
  const LONG closed = RegCloseKey(key);
  if (status == ERROR_SUCCESS) {
    HKEY parent = OpenRegKeyOnComputer(computer, hive, SoftName(), KEY_ALL_ACCESS);
    if (parent == nullptr) return ERROR_ACCESS_DENIED;
    status = RegDeleteKeyW(parent, kNetComputers);
    RegCloseKey(parent);
  }
  if (status != ERROR_SUCCESS) return status;
  // ERROR_SUCCESS is 0, the result used for a key that could not be opened, so success is turned
  // into 1.
  return closed == ERROR_SUCCESS ? 1 : closed;
}

size_t AppendBackslash(std::wstring& text) {
  if (text.empty() || text.back() != L'\\') text.push_back(L'\\');
  return text.size();
}

void SetComputerBrowser(ComputerBrowser browser) {
  std::lock_guard<std::mutex> lock(g_browser_lock);
  g_browser = std::move(browser);
}

void BrowseForComputer(HWND parent, std::wstring& name) {
  ComputerBrowser browser;
  {
    std::lock_guard<std::mutex> lock(g_browser_lock);
    // Works on a copy so that the lock is not held while the user chooses; a browser that called
    // SetComputerBrowser would otherwise block on this non-recursive lock.
    browser = g_browser;
  }
  std::wstring picked;
  if (!browser || !browser(parent, picked)) return;
  name = picked.substr(0, kMaxComputerName);
}
