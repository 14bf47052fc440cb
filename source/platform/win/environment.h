// Environment variables with wide names and values (UTF-8 underneath).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

// Returns the value's length without the terminator; when the buffer is
// too small, the size needed with the terminator; 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD buffer_chars);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

namespace qv {

std::optional<std::wstring> get_env(std::wstring_view name);
// std::nullopt removes the variable. False for a name with '=' or empty.
bool set_env(std::wstring_view name, const std::optional<std::wstring>& value);

}  // namespace qv
