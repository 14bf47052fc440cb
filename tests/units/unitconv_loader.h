// Loads the unit library by name from the bin folder, as its clients do,
// with the settings store pointed at an empty private folder and the
// installation root at the build folder, whose language folder holds the
// resource tables.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"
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

// A loaded copy of the library, released at the end of its scope.
class CUnitLibrary {
 public:
  explicit CUnitLibrary(HMODULE module) : module_(module) {}
  ~CUnitLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  CUnitLibrary(const CUnitLibrary&) = delete;
  CUnitLibrary& operator=(const CUnitLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  template <class F>
  F get(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_ = nullptr;
};

// The library "unitconv" from the bin folder, loaded once for the whole
// test program.
inline CUnitLibrary& Library() {
  static TempFolder settings;
  static CUnitLibrary* library = [] {
    qv::set_bin_folder(QV_TEST_BIN_DIR);
    UseInstallation(BuildRoot(), settings.path());
    return new CUnitLibrary(LoadLibraryW(L"unitconv"));
  }();
  return *library;
}

}  // namespace unitstest
