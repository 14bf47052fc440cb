// The clipboard as a scripted prompt; see clipboard.h.
#include "platform/ui/clipboard.h"

#include <cstring>

#include "platform/system/qvsystem.h"
#include "platform/win/sync.h"

namespace {

// The owner is a thread id, with 0 for a clipboard nobody has open. Testing for 0 keeps "no owner"
// from passing as a match.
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

// A null buffer of size 0 asks only for the length. A negative answer means there is nothing, so
// an empty text (length 0) still counts as available.
BOOL IsClipboardFormatAvailable(UINT format) {
  if (format == CF_DIB) return qvsys_clipboard_get_dib(nullptr, 0) >= 0 ? TRUE : FALSE;
  if (format != CF_TEXT && format != CF_UNICODETEXT) return FALSE;
  return qvsys_clipboard_get(nullptr, 0) >= 0 ? TRUE : FALSE;
}

// On success the block is already freed when its handle comes back, so callers may only compare
// the result with null.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!open_here() || data == nullptr) return nullptr;
  if (format != CF_DIB && format != CF_TEXT && format != CF_UNICODETEXT) return nullptr;
  // Asked after the checks above, so a call with a wrong format or an unopened clipboard does not
  // reach a scripted refusal.
  if (qvsys_clipboard_take_refusal() != 0) return nullptr;
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return nullptr;
  const size_t size = GlobalSize(data);
  if (format == CF_DIB) {
    qvsys_clipboard_set_dib(bytes, size);
  } else {
    // A text block: characters up to the first terminator.
    const auto* text = static_cast<const wchar_t*>(bytes);
    // Both text formats are read as wchar_t. The capacity bounds the scan when the block has no
    // terminator: with a 4-byte wchar_t, 10 bytes give 2 characters and the odd bytes are ignored.
    const size_t capacity = size / sizeof(wchar_t);
    size_t length = 0;
    while (length < capacity && text[length] != L'\0') ++length;
    qvsys_clipboard_set(text, length);
  }
  GlobalUnlock(data);
  GlobalFree(data);
  return data;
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
    // A differing count means the text changed between the two calls, so the loop asks for the
    // length again. An empty text returns an empty string, not nullopt.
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

std::optional<std::vector<uint8_t>> clipboard_dib() {
  // The DIB may change between asking its size and copying it.
  for (;;) {
    const long size = qvsys_clipboard_get_dib(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Same retry as in clipboard_text, with a fresh buffer sized on each pass.
    if (qvsys_clipboard_get_dib(bytes.data(), bytes.size()) == size) return bytes;
  }
}

namespace testing {

void RefuseClipboardData(int32_t count) { qvsys_clipboard_refuse_next(count); }

}  // namespace testing

}  // namespace qv::ui
