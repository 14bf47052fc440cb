// The `tevlor` command as the tests of its results verbs run it, and a
// private folder holding the shared cube field file for them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "support/field_fixture.h"

namespace hosttest {

inline SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return run_program(args);
}

// folder_ holds the cube field file `file_` under the given name; the
// folder goes with the test.
class FieldFileFolder : public ::testing::Test {
 protected:
  explicit FieldFileFolder(std::string name = "fixture.fld") : name_(std::move(name)) {}
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvffXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    file_ = testsupport::write_field_file((folder_ / name_).string());
    ASSERT_FALSE(file_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::string file_;

 private:
  std::string name_;
};

}  // namespace hosttest
