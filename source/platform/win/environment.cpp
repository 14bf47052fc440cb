/*
 * Converts wide names and values to UTF-8 and reads or changes the process environment under one
 * mutex. The Windows-style calls wrap get_env and set_env, adding last-error codes and the
 * buffer-size protocol.
 */
#include "platform/win/environment.h"

#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "platform/win/lasterror.h"
#include "platform/win/wtext.h"

namespace {
// getenv/setenv are not safe against each other; calls through this layer
// at least do not race among themselves.
std::mutex environment_mutex;
}  // namespace

namespace qv {

std::optional<std::wstring> get_env(std::wstring_view name) {
  if (name.empty()) return std::nullopt;
  const std::string key = to_utf8(name);
  std::lock_guard<std::mutex> lock(environment_mutex);
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  // The text is converted before the lock is released, since a later setenv or unsetenv may
  // invalidate getenv's pointer.
  return from_utf8(value);
}

bool set_env(std::wstring_view name, const std::optional<std::wstring>& value) {
  if (name.empty() || name.find(L'=') != std::wstring_view::npos) return false;
  const std::string key = to_utf8(name);
  std::lock_guard<std::mutex> lock(environment_mutex);
  if (!value) return ::unsetenv(key.c_str()) == 0;
  return ::setenv(key.c_str(), to_utf8(*value).c_str(), 1) == 0;
}

}  // namespace qv

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD buffer_chars) {
  if (!name) return 0;
  const auto value = qv::get_env(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // For a three-character value, a buffer of 3 is left unwritten and the call returns 4; a buffer
  // of 4 is filled and it returns 3.
  if (!buffer || buffer_chars < value->size() + 1) return static_cast<DWORD>(value->size() + 1);
  std::wmemcpy(buffer, value->c_str(), value->size() + 1);
  // An empty value also returns 0, but without ERROR_ENVVAR_NOT_FOUND.
  return static_cast<DWORD>(value->size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name) return FALSE;
  const bool ok = value ? qv::set_env(name, std::wstring(value)) : qv::set_env(name, std::nullopt);
  if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
  return ok ? TRUE : FALSE;
}
