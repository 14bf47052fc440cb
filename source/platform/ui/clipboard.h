// The clipboard as a scripted prompt: it holds one text, which a script
// line or a test sets and the system reads. It is held once per process.
// The Windows-shaped calls keep the open/close discipline: the clipboard
// is open for one thread at a time, and reading or changing it through
// them needs it open.
#pragma once

#include <optional>
#include <string>

#include "platform/win/window.h"
#include "platform/win/wintypes.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;

// TRUE when the calling thread has the clipboard open (again, if it had);
// FALSE while another thread holds it. The owner window is not kept.
BOOL OpenClipboard(HWND owner);
// FALSE unless the calling thread has it open.
BOOL CloseClipboard();
// Empties the clipboard; FALSE unless the calling thread has it open.
BOOL EmptyClipboard();
// TRUE for CF_TEXT and CF_UNICODETEXT while the clipboard holds a text.
BOOL IsClipboardFormatAvailable(UINT format);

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

}  // namespace qv::ui
