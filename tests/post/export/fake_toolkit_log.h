// The recording stand-in of the 3-D viewer toolkit (fixtures/fake_toolkit.cc),
// loaded by path as the product loads the real one from its bin folder:
// the calls it logged, one line each, and its switches.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "post/export/EModelToolkitBinding.h"

namespace toolkittest {

inline const std::string kFakeToolkit = std::string(POST_FIXTURE_DIR) + "/libfake_emodel_toolkit.so";

class FakeToolkit {
 public:
  // Binds the stand-in for the export and opens it for its log.
  void Load() {
    qv::testing::UseEModelToolkitLibrary(kFakeToolkit);
    m_handle = dlopen(kFakeToolkit.c_str(), RTLD_NOW);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    m_log = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "FakeToolkit_Log"));
    m_clear = reinterpret_cast<void (*)()>(dlsym(m_handle, "FakeToolkit_Clear"));
    m_fail = reinterpret_cast<void (*)(int)>(dlsym(m_handle, "FakeToolkit_FailSerialize"));
    ASSERT_TRUE(m_log && m_clear && m_fail);
    m_clear();
    m_fail(0);
  }
  void Unload() {
    qv::testing::UseEModelToolkitLibrary("");
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
  }
  std::string Log() const { return m_log(); }
  void Clear() const { m_clear(); }
  void FailSerialize(bool fail) const { m_fail(fail ? 1 : 0); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(m_log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> lines = Lines();
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(prefix, 0) != 0; });
    return lines;
  }
  // The position of the first line that starts with `prefix` (-1: none).
  int Find(const std::string& prefix) const {
    const std::vector<std::string> lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }

 private:
  void* m_handle = nullptr;
  const char* (*m_log)() = nullptr;
  void (*m_clear)() = nullptr;
  void (*m_fail)(int) = nullptr;
};

}  // namespace toolkittest
