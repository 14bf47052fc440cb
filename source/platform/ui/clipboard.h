// The clipboard as a scripted prompt: it holds one text, which a script
// line or a test sets and the system reads, and one device-independent
// bitmap (CF_DIB), which the system puts there and a test reads. It is held once per process.
// The Windows-shaped calls keep the open/close discipline: the clipboard
// is open for one thread at a time, and reading or changing it through
// them needs it open.
#pragma once

#include <optional>
#include <string>

#include <cstdint>
#include <vector>

#include "platform/win/global_memory.h"
#include "platform/win/window.h"
#include "platform/win/wintypes.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;

// TRUE when the calling thread has the clipboard open (again, if it had);
// FALSE while another thread holds it. The owner window is not kept.
BOOL OpenClipboard(HWND owner);
// FALSE unless the calling thread has it open.
BOOL CloseClipboard();
// Empties the clipboard; FALSE unless the calling thread has it open.
BOOL EmptyClipboard();
// TRUE for CF_TEXT and CF_UNICODETEXT while the clipboard holds a text,
// for CF_DIB while it holds a bitmap.
BOOL IsClipboardFormatAvailable(UINT format);
// While the calling thread has it open: CF_DIB takes a global-memory DIB,
// which belongs to the clipboard from then on (its bytes are kept, the
// block freed), and answers it; CF_TEXT and CF_UNICODETEXT take a block
// of the text's characters. Null (the block still the caller's) when the
// clipboard is not open here, the format is another or the data is
// refused (qv::ui::testing::RefuseClipboardData).
HANDLE SetClipboardData(UINT format, HANDLE data);

namespace qv::ui {

// The clipboard's text: what the script or a test put there (no need to
// open the clipboard for these).
void set_clipboard_text(const std::wstring& text);
void clear_clipboard();
// The text, or none when the clipboard is empty.
std::optional<std::wstring> clipboard_text();

// While the calling thread has the clipboard open: its text as CF_TEXT or
// CF_UNICODETEXT data (the same text either way); none when it is not
// open by this thread, holds no text or the format is another.
std::optional<std::wstring> GetClipboardTextData(UINT format);
// While open by this thread: replaces the text; FALSE otherwise.
BOOL SetClipboardTextData(const std::wstring& text);

// The clipboard's DIB bytes (no need to open it); none when it holds none.
std::optional<std::vector<uint8_t>> clipboard_dib();

namespace testing {
// The next `count` SetClipboardData calls are refused (0 switches it off).
void RefuseClipboardData(int32_t count);
}  // namespace testing

}  // namespace qv::ui
