/*
 * Finds the bin folder and builds paths inside it. The environment variable is read afresh on each
 * call, so a change through set_bin_folder takes effect at once.
 */
#include "platform/win/binfolder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/win/environment.h"
#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"

namespace qv {

std::string bin_folder() {
  if (auto dir = get_env(L"TEVLOR_BIN_DIR"); dir && !dir->empty() && (*dir)[0] == L'/') {
    std::string path = to_utf8(*dir);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  char exe[4096];
  // readlink writes no terminator, so the length comes from n. "/opt/q/app" gives "/opt/q", and
  // "/app" gives "/".
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {};
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool is_plain_name(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." && !has_path_separator(name) &&
         name.find(L'\0') == std::wstring_view::npos;
}

// Only name is checked; file_name is appended as it stands, so it must be derived from name.
std::string bin_folder_file(std::wstring_view name, const std::string& file_name) {
  if (!is_plain_name(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  const std::string folder = bin_folder();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  return folder + "/" + file_name;
}

// Stored as given: "/opt/q/" is trimmed to "/opt/q" only when bin_folder reads it.
bool set_bin_folder(std::string_view absolute_path) {
  if (absolute_path.empty() || absolute_path[0] != '/') return false;
  return set_env(L"TEVLOR_BIN_DIR", from_utf8(absolute_path));
}

}  // namespace qv
