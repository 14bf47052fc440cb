#include "platform/win/binfolder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/win/environment.h"
#include "platform/win/wtext.h"

namespace qv {

std::string bin_folder() {
  if (auto dir = get_env(L"TEVLOR_BIN_DIR"); dir && !dir->empty() && (*dir)[0] == L'/') {
    std::string path = to_utf8(*dir);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {};
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool set_bin_folder(std::string_view absolute_path) {
  if (absolute_path.empty() || absolute_path[0] != '/') return false;
  return set_env(L"TEVLOR_BIN_DIR", from_utf8(absolute_path));
}

}  // namespace qv
