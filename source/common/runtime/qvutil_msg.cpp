// Messages, captions and help files (see qvutil_msg.h).
#include "common/runtime/qvutil_msg.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"

namespace {

constexpr size_t kMessageChars = 1024;  // formatted text: at most 1023 characters

// Neither placeholder contains the other, so replacing one cannot damage the other.
const wchar_t* const kProductName = L"__PRODUCT_NAME__";
const wchar_t* const kProductNameShort = L"__PRODUCT_NAME_SHORT__";
const wchar_t* const kApiHelpFile = L"ZQVAPI.chm";
const wchar_t* const kHostHelpFile = L"sldworks.chm";

// Module state: filled on first use, emptied by qvutil_msg_reset.
std::recursive_mutex g_lock;
// An empty text means not yet computed, for this and the cached names below.
std::wstring g_caption;          // PrjNameEx()
std::wstring g_short_name;       // PrjName()
std::wstring g_sp_version;       // PrjSPVer()
std::wstring g_help_file_name;   // by edition
// Needs -1 as its mark because 0 is a real product line.
int g_product_line = -1;         // by edition; -1 not yet computed
std::wstring g_saved_help_path;  // the application's help path before SetAppHelpFile
ProductStringSource g_strings;
SWindowTextAccess g_windows;
SAppHelpAccess g_app_help;

int show_box(const std::wstring& text, UINT style) {
  // The caption is copied and g_lock released before the box opens, so a waiting box does not hold
  // up other threads that use this module.
  const std::wstring caption = GetMessageCaption();
  return MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
}

std::wstring format_narrow(const char* format, va_list args) {
  if (format == nullptr) return std::wstring();
  char buffer[kMessageChars];
  // A text that is too long gives its full length, not a negative result: of 2000 bytes the first
  // 1023 are kept and shown. A negative result means the formatting itself failed, and the text is
  // then empty.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::wstring();
  return qv::from_utf8(buffer);
}

std::wstring format_wide(const wchar_t* format, va_list args) {
  if (format == nullptr) return std::wstring();
  wchar_t buffer[kMessageChars];
  const int n = std::vswprintf(buffer, kMessageChars, format, args);
  // vswprintf reports a text that did not fit as -1 and leaves the buffer
  // terminated: show what fitted.
  if (n < 0) buffer[kMessageChars - 1] = L'\0';
  return buffer;
}

// Replaces every `from` in `text`; the number of replacements.
int replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  int count = 0;
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again without end. `from` must not be empty, since an empty text is found everywhere.
  for (size_t pos = text.find(from); pos != std::wstring::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
    ++count;
  }
  return count;
}

// The edition groups must match those of product_line_for_edition: 1 alone, 3 to 9 together, 20
// alone, and everything else, including 0 and 2, as the default.
std::wstring help_file_for_edition(int edition) {
  if (edition == 1) return L"obrlab.chm";
  if (edition >= 3 && edition <= 9) return L"obrv5.chm";
  if (edition == 20) return L"OBRPro.chm";
  return L"Tevlor.chm";
}

// Edition 5, for example, gives 2, and edition 0 gives 0.
int product_line_for_edition(int edition) {
  if (edition == 1) return 1;
  if (edition >= 3 && edition <= 9) return 2;
  if (edition == 20) return 3;
  return 0;
}

}  // namespace

void MessageBoxF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = format_narrow(format, args);
  va_end(args);
  show_box(text, MB_OK);
}

void MessageBoxF2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = format_narrow(format, args);
  va_end(args);
  show_box(text, MB_OK);
}

int MessageBoxOkCancelF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = format_narrow(format, args);
  va_end(args);
  // Returns the button from MessageBoxW, IDOK or IDCANCEL, or 0 if the box could not be shown, so
  // callers should compare with IDOK and not test for non-zero.
  return show_box(text, MB_OKCANCEL | MB_SYSTEMMODAL);
}

void MessageBoxFW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = format_wide(format, args);
  va_end(args);
  show_box(text, MB_OK);
}

// Null becomes an empty text, because a std::wstring cannot be built from a null pointer.
void ErrorBoxW(const wchar_t* text) { show_box(text != nullptr ? text : L"", MB_OK | MB_ICONERROR); }

// The answer is IDYES or IDNO, both non-zero, so it cannot be used as a truth value.
int YesNoBoxW(const wchar_t* text) { return show_box(text != nullptr ? text : L"", MB_YESNO); }

void InitMessageCaption() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_caption.empty()) g_caption = PrjNameEx();
}

// Returns a reference to the cached text itself. qvutil_msg_reset empties it, so a caller that
// needs the text beyond that must copy it; the short name and service pack getters work the same
// way.
const std::wstring& GetMessageCaption() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // InitMessageCaption takes g_lock again on the same thread, which works only because the lock is
  // recursive.
  if (g_caption.empty()) InitMessageCaption();
  return g_caption;
}

const std::wstring& GetProductShortName() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_short_name.empty()) g_short_name = PrjName();
  return g_short_name;
}

const std::wstring& GetSPVersionText() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_sp_version.empty()) g_sp_version = PrjSPVer();
  return g_sp_version;
}

int GetProductLineIndex() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_product_line < 0) g_product_line = product_line_for_edition(PrjAliasID());
  return g_product_line;
}

void SetProductStringSource(ProductStringSource source) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_strings = std::move(source);
}

std::wstring LoadProductString(uint32_t id) {
  ProductStringSource source;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // The source is copied and then called without this function's lock, so a slow source does not
    // block the module.
    source = g_strings;
  }
  std::wstring text;
  // No source and an id the source does not know both give an empty text.
  if (!source || !source(id, text)) return std::wstring();
  if (replace_all(text, kProductName, GetMessageCaption()) == 0)
    replace_all(text, kProductNameShort, GetProductShortName());
  return text;
}

void SetWindowTextAccess(SWindowTextAccess access) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_windows = std::move(access);
}

void ApplyProductNameToWindow(HWND window) {
  if (window == nullptr) return;
  SWindowTextAccess access;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    access = g_windows;
  }
  // Both reading and writing are required; listing the children is optional, and without it only
  // the window itself is handled.
  if (!access.get_text || !access.set_text) return;
  std::vector<HWND> windows{window};
  if (access.direct_children) {
    const std::vector<HWND> children = access.direct_children(window);
    windows.insert(windows.end(), children.begin(), children.end());
  }
  // Two passes over the window and its direct children: short names first,
  // then full names.
  for (const auto& [placeholder, name] : {std::pair{kProductNameShort, GetProductShortName()},
                                          std::pair{kProductName, GetMessageCaption()}}) {
    for (HWND w : windows) {
      // The text is read afresh in each pass, so the second pass builds on what the first one
      // wrote. A window without the placeholder is not written to.
      std::wstring text = access.get_text(w);
      if (replace_all(text, placeholder, name) > 0) access.set_text(w, text);
    }
  }
}

void InitHelpFileName() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_help_file_name.empty()) g_help_file_name = help_file_for_edition(PrjAliasID());
}

std::wstring GetHelpFilePath() {
  InitHelpFileName();
  std::wstring name;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Copied under the lock because qvutil_msg_reset may clear the name from another thread while
    // the path is being built.
    name = g_help_file_name;
  }
  return GetResDir() + L"\\" + name;
}

std::wstring GetApiHelpFilePath() { return GetResDir() + L"\\" + kApiHelpFile; }

std::wstring GetHostHelpFilePath() { return GetHostLangDir() + L"\\" + kHostHelpFile; }

void SetAppHelpAccess(SAppHelpAccess access) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_app_help = std::move(access);
}

void SetAppHelpFile() {
  // Held across both callbacks and GetHelpFilePath, which locks again on this thread.
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_app_help.get_help_path || !g_app_help.set_help_path) return;
  // Once a non-empty path is saved, repeated calls keep it, so the application's own path is not
  // overwritten by the one set below.
  if (g_saved_help_path.empty()) g_saved_help_path = g_app_help.get_help_path();
  g_app_help.set_help_path(GetHelpFilePath());
}

void RestoreAppHelpFile() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Does nothing unless SetAppHelpFile has saved a path. The saved path is kept afterwards, so
  // switching and restoring can be repeated.
  if (g_saved_help_path.empty() || !g_app_help.set_help_path) return;
  g_app_help.set_help_path(g_saved_help_path);
}

// Returns the module to its state before first use: cached names are computed again on demand, but
// the string source and both access sets must be installed anew. It drops the saved help path
// without putting it back, so RestoreAppHelpFile has to be called first if the application should
// get its own path again.
void qvutil_msg_reset() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_caption.clear();
  g_short_name.clear();
  g_sp_version.clear();
  g_help_file_name.clear();
  g_product_line = -1;
  g_saved_help_path.clear();
  g_strings = nullptr;
  g_windows = SWindowTextAccess{};
  g_app_help = SAppHelpAccess{};
}
