// This computer's name and the current user's name.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// Copies the name with its terminator; *size is the buffer size in
// characters on entry and the name length on return. A buffer too small
// gives FALSE with ERROR_INSUFFICIENT_BUFFER and *size set to the size
// needed (with the terminator).
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// *size counts the terminator on return, as Windows does for this call.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

namespace qv {

// The host name up to its first dot; "localhost" when none is set.
std::wstring computer_name();
// The login name of the effective user; empty when it cannot be found.
std::wstring user_name();

}  // namespace qv
