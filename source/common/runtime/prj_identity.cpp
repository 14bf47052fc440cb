/*
 * Supplies the product's identity as constants and builds the longer texts and registry paths out
 * of them. The edition number from PrjAliasID selects the host's root word, which goes into the
 * four host registry paths. A composed text is formatted on the first call into a buffer of its
 * own function and returned by address from then on, so callers need no set-up and no order of
 * calls. GetBinFolder differs: it reads the registry each time, copies the result into one buffer
 * under a lock, and falls back to a constant name when there is no usable text.
 */
#include "common/runtime/prj_identity.h"

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win/wintypes.h"
#include "platform/win/wtext.h"

namespace {

// Counts the terminator, so a buffer holds at most 259 characters of text.
constexpr size_t kBufferChars = 260;
constexpr const wchar_t* kDefaultBinFolder = L"binzqv";

// The host CAD system's root word in its registry paths, by edition.
const wchar_t* host_root_word() {
  // Editions 0 and 2 share the first word and all others take the second, which holds a backslash
  // itself and so adds two levels to a path instead of one.
  const int edition = PrjAliasID();
  return (edition == 0 || edition == 2) ? L"SolidWorks" : L"BREX\\OBR.Lab.7";
}

// The composed texts depend only on constants, so each buffer is filled
// once (thread-safe) and keeps its address and text for the process.
template <class... Parts>
void compose(wchar_t (&buffer)[kBufferChars], const wchar_t* format, Parts... parts) {
  // The size passed includes the terminator, which keeps the write inside the buffer. Each part
  // must be a wide string, since the formats use %ls.
  std::swprintf(buffer, kBufferChars, format, parts...);
}

}  // namespace

QV_EXPORT int PrjAliasID() { return 0; }
QV_EXPORT int PrjDate365() { return 259; }
QV_EXPORT const wchar_t* SolverVersionNumber() { return L"solver-1.4.5.5"; }
QV_EXPORT const wchar_t* PrjName() { return L"ZentarTevlor"; }
QV_EXPORT const wchar_t* PrjGSEPAR() { return L" "; }
QV_EXPORT const wchar_t* PrjSEPAR() { return L" "; }
QV_EXPORT const wchar_t* PrjMAJOR() { return L"2007"; }
QV_EXPORT const wchar_t* PrjMINOR() { return L""; }
QV_EXPORT const wchar_t* PrjADDI() { return L""; }
QV_EXPORT const wchar_t* PrjADD() { return L" SP0.0"; }

QV_EXPORT const wchar_t* PrjNameEx() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  std::call_once(once, [] {
    // 12 + 1 + 4 + 0 characters: the minor part is empty here, so the text equals the one
    // PrjNameHAbout and PrjNameLM build without it.
    compose(buffer, L"%ls%ls%ls%ls", PrjName(), PrjSEPAR(), PrjMAJOR(), PrjMINOR());
  });
  return buffer;
}

QV_EXPORT const wchar_t* PrjNameHAbout() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  std::call_once(once, [] { compose(buffer, L"%ls%ls%ls", PrjName(), PrjSEPAR(), PrjMAJOR()); });
  return buffer;
}

QV_EXPORT const wchar_t* PrjNameLM() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  std::call_once(once, [] { compose(buffer, L"%ls%ls%ls", PrjName(), PrjSEPAR(), PrjMAJOR()); });
  return buffer;
}

QV_EXPORT const wchar_t* PrjSPVer() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  // The separating blank is part of PrjADD, so with PrjADDI empty the text starts with a blank.
  std::call_once(once, [] { compose(buffer, L"%ls%ls", PrjADDI(), PrjADD()); });
  return buffer;
}

QV_EXPORT const wchar_t* SoftName() { return L"SOFTWARE\\Dwal\\Zentar_Tevlor 2007"; }
QV_EXPORT const wchar_t* SOFTNAMEZQV() { return L"SOFTWARE\\Dwal\\Zentar_Tevlor 2007"; }
QV_EXPORT const wchar_t* SoftNameBREX() { return L"SOFTWARE\\BREX"; }
QV_EXPORT const wchar_t* SOFTNAMEOBR() { return L"SOFTWARE\\BREX\\OBR.Lab 7"; }
QV_EXPORT const wchar_t* SOFTNAMEOBRV5() { return L"SOFTWARE\\BREX\\OBR.V5 7"; }
QV_EXPORT const wchar_t* SOFTNAMEOBRPROE() { return L"SOFTWARE\\BREX\\OBR.Pro 7"; }
QV_EXPORT const wchar_t* AppIDStandAloneSlv() { return L"{1F44C6FA-0D5A-4F8A-A4B7-129E7FD148B8}"; }
QV_EXPORT const wchar_t* StandAloneSlvServiceName() {
  return L"Remote Solver for ZentarTevlor 2007";
}
QV_EXPORT const wchar_t* AddInsDesc() {
  return L"ZentarTevlor 2007 - Fluid Flow Analysis for SolidWorks";
}
QV_EXPORT const wchar_t* AddInsGuid() { return L"{C97287D8-F20D-4F2D-A28C-6054201A9234}"; }
QV_EXPORT const wchar_t* AddIns_TITLE() { return L"Title"; }
QV_EXPORT const wchar_t* AddIns_DESC() { return L"Description"; }

QV_EXPORT const wchar_t* lm_SW_addins() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  // The hive is not part of the text; the caller has to open the path under the right one.
  std::call_once(once, [] { compose(buffer, L"SOFTWARE\\%ls\\AddIns", host_root_word()); });
  return buffer;
}

QV_EXPORT const wchar_t* cu_SW_addins() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  std::call_once(once, [] { compose(buffer, L"SOFTWARE\\%ls\\AddInsStartup", host_root_word()); });
  return buffer;
}

QV_EXPORT const wchar_t* cu_SW_security() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  std::call_once(once, [] { compose(buffer, L"SOFTWARE\\%ls\\Security", host_root_word()); });
  return buffer;
}

QV_EXPORT const wchar_t* SW_reg_root() {
  static wchar_t buffer[kBufferChars];
  static std::once_flag once;
  std::call_once(once, [] { compose(buffer, L"SOFTWARE\\%ls", host_root_word()); });
  return buffer;
}

namespace {

// The "BIN" text, or empty when missing, not text or shorter than 2 bytes.
std::wstring read_bin_value() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SOFTNAMEZQV(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring text;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns the type and size, so a value of another type
  // is never read.
  if (RegQueryValueExW(key, L"BIN", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2) {
    std::vector<uint8_t> bytes(size);
    // This call sets size to the bytes actually stored, so a value that shrank in between is
    // converted at its new length. One that grew fails here and leaves the text empty.
    if (RegQueryValueExW(key, L"BIN", nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
      text = qv::from_utf16le_bytes(bytes.data(), size);
    }
  }
  RegCloseKey(key);
  return text;
}

}  // namespace

// The result is either the constant default or the function's buffer. A later call can rewrite
// that buffer, so a caller that keeps the text should copy it.
QV_EXPORT const wchar_t* GetBinFolder() {
  static wchar_t buffer[kBufferChars];
  static std::mutex buffer_mutex;
  try {
    std::wstring text = read_bin_value();
    if (text.empty()) return kDefaultBinFolder;
    // Leaves room for the terminator: 300 characters are cut to 259, and the copy below then moves
    // 260.
    if (text.size() >= kBufferChars) text.resize(kBufferChars - 1);
    std::lock_guard<std::mutex> lock(buffer_mutex);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
  } catch (...) {
    // An exception, such as a failed allocation, must not leave this exported function, so it ends
    // in the default name too.
    return kDefaultBinFolder;
  }
}
