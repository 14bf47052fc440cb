// Points the settings store at a fresh temporary folder for one test and
// removes it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvsettings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    sandbox_ = pattern;
    root_ = sandbox_ / "settings";
    setenv("TEVLOR_SETTINGS_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TEVLOR_SETTINGS_DIR");
    std::error_code ec;
    std::filesystem::remove_all(sandbox_, ec);
  }

  std::filesystem::path sandbox_;
  std::filesystem::path root_;
};
