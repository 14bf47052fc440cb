// The clipboard as a scripted prompt; see clipboard.h.
#include "platform/ui/clipboard.h"

#include "platform/system/qvsystem.h"
#include "platform/win/sync.h"

namespace {

bool open_here() {
  const uint32_t owner = qvsys_clipboard_owner();
  return owner != 0 && owner == GetCurrentThreadId();
}

}  // namespace

BOOL OpenClipboard(HWND) { return qvsys_clipboard_open(GetCurrentThreadId()) ? TRUE : FALSE; }

BOOL CloseClipboard() { return qvsys_clipboard_close(GetCurrentThreadId()) ? TRUE : FALSE; }

BOOL EmptyClipboard() {
  if (!open_here()) return FALSE;
  qvsys_clipboard_set(nullptr, 0);
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT && format != CF_UNICODETEXT) return FALSE;
  return qvsys_clipboard_get(nullptr, 0) >= 0 ? TRUE : FALSE;
}

namespace qv::ui {

void set_clipboard_text(const std::wstring& text) { qvsys_clipboard_set(text.data(), text.size()); }

void clear_clipboard() { qvsys_clipboard_set(nullptr, 0); }

std::optional<std::wstring> clipboard_text() {
  std::wstring text;
  // The text may change between asking its length and copying it.
  for (;;) {
    const long length = qvsys_clipboard_get(nullptr, 0);
    if (length < 0) return std::nullopt;
    text.resize(static_cast<size_t>(length));
    const long copied = qvsys_clipboard_get(text.data(), text.size());
    if (copied == length) return text;
  }
}

std::optional<std::wstring> GetClipboardTextData(UINT format) {
  if (!open_here() || (format != CF_TEXT && format != CF_UNICODETEXT)) return std::nullopt;
  return clipboard_text();
}

BOOL SetClipboardTextData(const std::wstring& text) {
  if (!open_here()) return FALSE;
  set_clipboard_text(text);
  return TRUE;
}

}  // namespace qv::ui
