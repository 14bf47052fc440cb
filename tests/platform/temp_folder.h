// A scratch folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvscratch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The folder in the stored (backslash) form.
  std::wstring stored(const std::string& name = "") const {
    std::wstring p = (name.empty() ? dir_ : dir_ / name).wstring();
    for (auto& c : p) {
      if (c == L'/') c = L'\\';
    }
    return p;
  }

  std::filesystem::path dir_;
};
