// `tevlor post` as the tests run it: on a private copy of an example
// project, with private settings, and its JSON read back.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/run_program.h"

namespace posttest {

namespace fs = std::filesystem;

// A private folder with a copy of an example project and a settings
// folder of its own; both go with the object.
class PostProject {
 public:
  explicit PostProject(const std::string& example = "pipe") {
    std::string pattern = (fs::temp_directory_path() / "tvpostXXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples" / example, Project(), fs::copy_options::recursive);
    fs::create_directories(Settings());
  }
  ~PostProject() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  PostProject(const PostProject&) = delete;
  PostProject& operator=(const PostProject&) = delete;

  fs::path Root() const { return root_; }
  fs::path Project() const { return root_ / "project"; }
  fs::path Settings() const { return root_ / "settings"; }

  // Sets a key of the copy's project.json.
  void SetProjectKey(const std::string& key, const nlohmann::json& value) const {
    nlohmann::json project;
    std::ifstream(Project() / "project.json") >> project;
    project[key] = value;
    std::ofstream(Project() / "project.json") << project.dump(2);
  }

 private:
  fs::path root_;
};

struct SPostRun {
  hosttest::SRun run;
  nlohmann::json json;  // null when the output held none
};

// Runs `tevlor post FOLDER ARGS...` with the settings folder given (and
// the environment's other values).
inline SPostRun RunPost(const std::string& folder, const fs::path& settings, std::vector<std::string> args) {
  setenv("TEVLOR_SETTINGS_DIR", settings.c_str(), 1);
  unsetenv("QVPOSTJOURNAL");
  args.insert(args.begin(), {std::string(QV_TEST_BIN_DIR) + "/tevlor", "post", folder});
  SPostRun out;
  out.run = hosttest::run_program(args);
  // With --json standard output is the JSON object alone: anything else
  // written there (a library's own report) leaves the run without JSON.
  out.json = nlohmann::json::parse(out.run.out, nullptr, false);
  if (out.json.is_discarded()) out.json = nullptr;
  return out;
}

// A suite whose tests share one copy of examples/pipe, solved by `tevlor
// run` (with `Iterations` iterations and one travel) before the first test.
// `Suite` keeps each suite's copy its own.
template <class Suite, int Iterations = 5>
class SolvedPipeSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Solve(false); }
  // The copy solved; `transient`: time-dependent, four iterations with the
  // results saved every second one.
  static void Solve(bool transient) {
    project_ = new PostProject("pipe");
    if (transient) {
      project_->SetProjectKey("transient", true);
      project_->SetProjectKey("calculation", {{"max_iterations", 4}, {"max_travels", 1}, {"save_period", 2}});
    } else {
      project_->SetProjectKey("calculation", {{"max_iterations", Iterations}, {"max_travels", 1}});
    }
    setenv("TEVLOR_SETTINGS_DIR", project_->Settings().c_str(), 1);
    run_ = new hosttest::SRun(
        hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "run", project_->Project().string()}));
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
    delete project_;
    project_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(run_->code, 0) << run_->out << run_->err; }

  // `tevlor post` on the solved copy with `args` and --json.
  static SPostRun Post(std::vector<std::string> args) {
    args.push_back("--json");
    return RunPost(project_->Project().string(), project_->Settings(), args);
  }

  static inline PostProject* project_ = nullptr;
  static inline hosttest::SRun* run_ = nullptr;
};

// A 24-bit bottom-up BMP read back: its size and its pixels (B, G, R);
// empty when the file is no BMP.
struct SBitmap {
  int32_t width = 0, height = 0, bits = 0, xPels = 0, yPels = 0;
  uint32_t offset = 0, rowBytes = 0;
  std::string bytes;
  // Pixel (x, y) with y down from the top.
  const uint8_t* At(int x, int y) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + offset + rowBytes * (height - 1 - y) + 3 * x;
  }
};

// The little-endian 32-bit word of `bytes` at `at`.
inline uint32_t BitmapWord(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

inline SBitmap ReadBitmap(const fs::path& path) {
  SBitmap b;
  std::ifstream in(path, std::ios::binary);
  b.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (b.bytes.size() < 54 || b.bytes.compare(0, 2, "BM") != 0) return b;
  b.offset = BitmapWord(b.bytes, 10);
  b.width = static_cast<int32_t>(BitmapWord(b.bytes, 18));
  b.height = static_cast<int32_t>(BitmapWord(b.bytes, 22));
  b.bits = static_cast<int32_t>(BitmapWord(b.bytes, 28) & 0xFFFF);
  b.xPels = static_cast<int32_t>(BitmapWord(b.bytes, 38));
  b.yPels = static_cast<int32_t>(BitmapWord(b.bytes, 42));
  b.rowBytes = (static_cast<uint32_t>(b.width) * 3 + 3) & ~3u;
  return b;
}

}  // namespace posttest

