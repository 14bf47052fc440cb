// An installation for a document's own results binding: the bin folder of
// a private root holds the stub results library (or the library named),
// and the settings store is empty so that the bin folder comes from the
// environment. The variables are restored at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

class StubLibraryInstall {
 public:
  explicit StubLibraryInstall(const std::string& root,
                              const std::filesystem::path& library = std::filesystem::path(POST_FIXTURE_DIR) /
                                                                     "libfieldstub_none.so") {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/root/binzqv");
    fs::create_directories(root + "/settings");
    fs::copy_file(library, root + "/root/binzqv/libfieldviewer.so", fs::copy_options::overwrite_existing);
    Save("TEVLOR_SETTINGS_DIR", root + "/settings");
    Save("Tevlorx", root + "/root");
  }
  ~StubLibraryInstall() {
    for (auto& [name, value] : saved_)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  }
  StubLibraryInstall(const StubLibraryInstall&) = delete;
  StubLibraryInstall& operator=(const StubLibraryInstall&) = delete;

 private:
  void Save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? old : "");
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace qvtest
