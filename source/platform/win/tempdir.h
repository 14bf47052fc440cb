// The per-process private temporary folder. It is made on first use with
// mkdtemp (mode 0700) below $TMPDIR or /tmp and removed with its contents
// when the module that made it is unloaded or the process ends. Every
// temporary file and private library copy goes here, created exclusively,
// so nothing is ever taken from a shared folder by a predictable name.
//
// Each deliverable carries its own copy of this layer and so its own
// private folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

namespace qv {

// POSIX path of the folder; empty when it cannot be made.
std::string private_temp_folder();

// Creates a new file in the private folder named prefix + unique part +
// suffix, opened for reading and writing with O_EXCL (mode 0600). Returns
// the descriptor (close-on-exec) and its path, or -1.
int create_private_temp_file(std::string_view prefix, std::string_view suffix, std::string& path);

}  // namespace qv

// The private folder in stored form, with a trailing backslash. Returns the
// length without the terminator, or the size needed when the buffer is too
// small; 0 on failure.
DWORD GetTempPathW(DWORD buffer_chars, LPWSTR buffer);

// Creates "<folder>\\<first 3 letters of prefix><4 hex digits>.tmp" with
// O_EXCL (unique 0: the digits are chosen until a new file is made; non-zero:
// the name is only formed, not created). Returns the number used, 0 on
// failure. `name` must hold MAX_PATH characters.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);
