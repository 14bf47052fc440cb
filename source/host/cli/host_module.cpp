// The host module as `tevlor` loads it (see host_module.h).
#include "host/cli/host_module.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/win/dynlib.h"

namespace tevlor {

namespace {

constexpr const char* kModuleFile = "libhostcad.so";

// The module is a part of the program and of its build: it lies beside
// the running program, whichever bin folder the system's libraries come
// from (TEVLOR_BIN_DIR). Empty when the program's path cannot be read.
std::string ModulePath() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  const std::string path(exe, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + kModuleFile;
}

// The module's table, or the reason it cannot be had. The module stays
// loaded to the end of the process: its project objects and the kernel's
// static state live as long as the verb.
struct SLoaded {
  const SHostModule* table = nullptr;
  std::string error;
};

SLoaded LoadModule() {
  SLoaded loaded;
  const std::string path = ModulePath();
  const std::string named = path.empty() ? kModuleFile : path;
  HMODULE module = path.empty() ? nullptr : qv::load_library_path(path);
  if (module == nullptr) {
    loaded.error = "the host module " + named + " cannot be loaded: " +
                   (path.empty() ? "the program's own folder is not known" : qv::last_load_error());
    return loaded;
  }
  using Entry = const SHostModule* (*)();
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "tevlor_host_module"));
  const SHostModule* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->size != sizeof(SHostModule)) {
    loaded.error = "the host module " + named + " is not this program's (" +
                   (entry == nullptr ? "no tevlor_host_module" : "another build") + ")";
    return loaded;
  }
  loaded.table = table;
  return loaded;
}

}  // namespace

const SHostModule& HostModule() {
  static const SLoaded loaded = LoadModule();
  if (loaded.table == nullptr) throw std::runtime_error(loaded.error);
  return *loaded.table;
}

}  // namespace tevlor
