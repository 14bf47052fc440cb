// Messages, captions and help files: every deliverable shows its messages
// captioned with the product's full name, loads texts in which the product's
// name is a placeholder, and finds its help files in the language folder.
// Boxes go through the platform's prompt sink, which never blocks a worker
// thread (headless: logged, answered by script or by default).
//
// The caption and the cached names are module state, filled on first use;
// qvutil_msg_reset() empties them for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// Formatted boxes: at most 1023 characters of text. The boxes that ask
// return the button chosen (IDOK, IDCANCEL, IDYES, IDNO of
// platform/win/prompt.h).
void MessageBoxF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MessageBoxF2(const char* format, ...) __attribute__((format(printf, 1, 2)));
int MessageBoxOkCancelF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide format with the C library's wide conventions (%s takes narrow text,
// %ls wide text).
void MessageBoxFW(const wchar_t* format, ...);
void ErrorBoxW(const wchar_t* text);
int YesNoBoxW(const wchar_t* text);

void InitMessageCaption();
const std::wstring& GetMessageCaption();
const std::wstring& GetProductShortName();
const std::wstring& GetSPVersionText();
int GetProductLineIndex();

// The module's string table: a lookup of texts by resource id. The module
// binds it to the string table data file it loaded from the language folder.
using ProductStringSource = std::function<bool(uint32_t id, std::wstring& text)>;
void SetProductStringSource(ProductStringSource source);

// The text of string resource `id` with "__PRODUCT_NAME__" replaced by the
// caption, or (only when there was none) "__PRODUCT_NAME_SHORT__" by the
// short name. Empty when the module has no such string.
std::wstring LoadProductString(uint32_t id);

// Window texts as the window layer keeps them; the window layer binds them.
struct SWindowTextAccess {
  std::function<std::wstring(HWND)> get_text;
  std::function<void(HWND, const std::wstring&)> set_text;
  std::function<std::vector<HWND>(HWND)> direct_children;
};
void SetWindowTextAccess(SWindowTextAccess access);

// Puts the product's names into the texts of `window` and of its direct
// child windows.
void ApplyProductNameToWindow(HWND window);

// Help files.
std::wstring GetHelpFilePath();
std::wstring GetApiHelpFilePath();
std::wstring GetHostHelpFilePath();
void InitHelpFileName();

// The application object's help path, as SetAppHelpFile and
// RestoreAppHelpFile see it; the application layer binds it. Without one,
// both calls do nothing.
struct SAppHelpAccess {
  std::function<std::wstring()> get_help_path;
  std::function<void(const std::wstring&)> set_help_path;
};
void SetAppHelpAccess(SAppHelpAccess access);
void SetAppHelpFile();
void RestoreAppHelpFile();

// Empties the caption, the cached names and the bindings (tests).
void qvutil_msg_reset();
