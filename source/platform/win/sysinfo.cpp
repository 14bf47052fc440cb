/*
 * Supplies the machine and user names as wide strings, and wraps them in the Windows calls that
 * fill a caller's buffer. Both wrappers go through copy_out, which settles the buffer size with
 * the caller and sets the last error.
 */
#include "platform/win/sysinfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/lasterror.h"
#include "platform/win/wtext.h"

namespace {

BOOL copy_out(const std::wstring& text, LPWSTR buffer, LPDWORD size, bool count_terminator) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Counts the terminator. For "ab" it is 3: a smaller buffer gets 3 back as the size to provide,
  // while success reports 3 or 2 depending on count_terminator.
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(wchar_t));
  *size = count_terminator ? needed : needed - 1;
  return TRUE;
}

}  // namespace

namespace qv {

std::wstring computer_name() {
  char host[256] = {};
  // One byte is held back so that the zero-filled array stays terminated even if the name is cut.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return L"localhost";
  std::string name(host);
  // Keeps the part before the first dot: box.lan becomes box.
  if (const auto dot = name.find('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return from_utf8(name);
}

std::wstring user_name() {
  const uid_t uid = geteuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name) {
    return from_utf8(found->pw_name);
  }
  if (const char* user = std::getenv("USER"); user && *user) return from_utf8(user);
  return {};
}

}  // namespace qv

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  return copy_out(qv::computer_name(), buffer, size, false);
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  const std::wstring name = qv::user_name();
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return copy_out(name, buffer, size, true);
}
