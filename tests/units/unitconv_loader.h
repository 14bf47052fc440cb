// Loads the unit library by name from the bin folder, as its clients do,
// with the settings store pointed at an empty private folder and the
// installation root at the build folder, whose language folder holds the
// resource tables.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win/wintypes.h"

namespace unitstest {

// A private folder that is removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "unitsXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the library at an installation root (the folder above "lang").
inline void UseInstallation(const std::filesystem::path& root, const std::filesystem::path& settings) {
  setenv("TEVLOR_SETTINGS_DIR", settings.c_str(), 1);
  setenv("Tevlorx", root.c_str(), 1);
}

inline std::filesystem::path BuildRoot() { return std::filesystem::path(QV_TEST_LANG_DIR).parent_path(); }

class CUnitLibrary {
 public:
  explicit CUnitLibrary(const std::string& path) { handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~CUnitLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  CUnitLibrary(const CUnitLibrary&) = delete;
  CUnitLibrary& operator=(const CUnitLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  template <class F>
  F get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  void* handle_ = nullptr;
};

// The library from the bin folder, loaded once for the whole test program.
inline CUnitLibrary& Library() {
  static TempFolder settings;
  static CUnitLibrary* library = [] {
    UseInstallation(BuildRoot(), settings.path());
    return new CUnitLibrary(std::string(QV_TEST_BIN_DIR) + "/libunitconv.so");
  }();
  return *library;
}

}  // namespace unitstest
