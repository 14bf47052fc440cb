// Starting the system's own programs: only from the bin folder, by a plain
// program name, with an argument vector passed as it is (no shell, so no
// argument is ever interpreted). The handle is waited on with
// WaitForSingleObject and closed with CloseHandle; the exit is collected
// even when nobody waits for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);  // STILL_ACTIVE while running

namespace qv {

// `name` must be a plain file name (no separator, not "." or ".."); the
// program is bin_folder()/name. Returns null with GetLastError set
// (ERROR_INVALID_NAME, ERROR_FILE_NOT_FOUND, ...) when it cannot start.
// A program ended by a signal reports exit code 128 + the signal number.
HANDLE start_program(std::wstring_view name, const std::vector<std::wstring>& arguments,
                     DWORD* process_id = nullptr);

// Starts the bin folder's program `name` as start_program does and waits
// for its end. Returns its exit code, or -1 (GetLastError set) when it
// cannot start. No thread is left behind, so a library may call it and be
// unloaded right after.
int run_program(std::wstring_view name, const std::vector<std::wstring>& arguments);

}  // namespace qv
