// Shared helpers of the results tests: a private temporary folder and a
// capture of the solver log into a file in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/services/c_solver_log.h"
#include "common/blockfile/zstream.h"

namespace testsupport {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvresXXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every test starts with a clean log that writes to <temp>/run.stdout.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slv_log_reset();
    zstream_reset();
    log_path_ = dir_.file("run.stdout");
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
  }
  void TearDown() override {
    zstream_reset();
    slv_log_reset();
  }
  std::string log_text() const { return read_file(log_path_); }
  // A clean log again, with the log file removed.
  void restart() {
    slv_log_reset();
    std::filesystem::remove(log_path_);
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
  }

  TempDir dir_;
  std::string log_path_;
};

}  // namespace testsupport
