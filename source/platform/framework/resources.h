// A module's resources. Resources are data, never code: a "resource
// library" is a string file ("number<TAB>text" lines, read with
// read_string_table) in the language folder, loaded as a handle that
// LoadStringW reads. Each module (program or library, private copies
// included) has one current resource handle, at first the module's own
// instance handle, which holds no strings; a module switches it to a
// resource library to take its texts from there.
//
// The file reading and the language folder belong to the common runtime,
// which sits above this layer: the loaders that use them are inline here,
// compiled into the calling module (which links the common runtime).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/runtime/qvutil_reg.h"
#include "common/runtime/qvutil_strtable.h"
#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "platform/win/wintypes.h"

// The module's own instance handle (distinct in every module).
HINSTANCE AfxGetInstanceHandle();
// The module's current resource handle, and its switch.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);

namespace qv {

// A resource library over a string table (null for a null table).
HINSTANCE resource_library_from_table(std::unique_ptr<StringTable> table);

// The file name of resource library `name`: a ".dll" or ".str" ending is
// replaced by ".str", and ".str" is added to a name without either.
std::wstring resource_file_name(const std::wstring& name);

// The path of resource library `name` in the language folder:
// GetResDir() + "\" + its file name, in the system's backslash form.
inline std::wstring resource_library_path(const std::wstring& name) {
  return GetResDir() + L"\\" + resource_file_name(name);
}

// Loads the string file at `path` (backslash or POSIX form) as a resource
// library; null with ERROR_FILE_NOT_FOUND when it is missing and
// ERROR_BAD_FORMAT when a line is not a numbered text.
inline HINSTANCE LoadResourceLibrary(const std::wstring& path) {
  const std::string file = to_posix_path(path);
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::unique_ptr<StringTable> table = read_string_table(file);
  if (!table) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  return resource_library_from_table(std::move(table));
}
// Frees a resource library: its handle reads no strings any more. FALSE
// for a handle that is not a loaded resource library.
BOOL FreeResourceLibrary(HINSTANCE library);
// Whether the handle is a loaded resource library.
bool is_resource_library(HINSTANCE handle);

// The text of string `id` of the library (a null handle: the module's
// current resource handle); none when it has no such string.
bool load_resource_string(HINSTANCE library, UINT id, std::wstring& text);

// CString-style loading from the module's current resource handle: the
// text of string `id` into `text` (emptied when there is none); TRUE when
// the string exists.
BOOL LoadString(std::wstring& text, UINT id);

}  // namespace qv

// Windows' call: copies at most max - 1 characters of string `id` and a
// terminator into `buffer` and answers the characters copied; 0 when the
// string does not exist (or for a null buffer or max <= 0; a max of 0 on
// Windows returns a read-only pointer, which is not offered here). A null
// handle reads the module's current resource handle.
int LoadStringW(HINSTANCE library, UINT id, LPWSTR buffer, int max);
