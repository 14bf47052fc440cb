// Dynamic libraries. Code is loaded only by absolute path: a library asked
// for by name is looked up in the bin folder (binfolder.h) and nowhere
// else, never in the current folder or a search path.
//
// A private copy is a library copied into this process's private
// temporary folder (created exclusively, the copy checked against the
// original) and loaded from there: every copy is a separate load with its
// own module state. Unloading a private copy deletes the file.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

using FARPROC = void (*)();

// A plain name ("fieldviewer", "fieldviewer.dll" or "libfieldviewer.so")
// is taken from the bin folder; an absolute path is loaded as it is; any
// other text (a relative path) is refused with ERROR_INVALID_NAME.
HMODULE LoadLibraryW(LPCWSTR name);
// Null with ERROR_PROC_NOT_FOUND when the library has no such export.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

namespace qv {

// "fieldviewer" / "fieldviewer.dll" / "libfieldviewer.so" -> "libfieldviewer.so".
std::string library_file_name(std::wstring_view name);

// The library named `name` from the bin folder; a name with a path
// separator, "." or ".." is refused (ERROR_INVALID_NAME).
HMODULE load_library_from_bin(std::wstring_view name);
// Absolute POSIX path only.
HMODULE load_library_path(const std::string& absolute_path);
// A private copy of the bin folder's library `name`.
HMODULE load_private_copy(std::wstring_view name);

// Copies the library file at `source` (an absolute path) into the private
// temporary folder under exactly `file_name` (a plain name, created
// exclusively) and checks the copy against the original; the copy is not
// loaded (load_library_path does that) and belongs to the caller, who
// deletes it. 1 with the copy's path; 0 when a file of that name exists
// already (left untouched); -1 on any other failure, with nothing left
// behind.
int make_private_copy_as(const std::string& source, std::string_view file_name, std::string& copy_path);

// Whether a library is still mapped under this absolute path (a released
// library the loader could not unmap stays so, and a new load by the same
// path would return it).
bool library_still_loaded(const std::string& absolute_path);

// The file the module was loaded from (the copy, for a private copy).
std::string module_path(HMODULE module);
// The last loader message, for diagnostics.
std::string last_load_error();

}  // namespace qv
