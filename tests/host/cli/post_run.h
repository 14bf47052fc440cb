// `tevlor post` as the tests run it: on a private copy of an example
// project, with private settings, and its JSON read back.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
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
  static void SetUpTestSuite() {
    project_ = new PostProject("pipe");
    project_->SetProjectKey("calculation", {{"max_iterations", Iterations}, {"max_travels", 1}});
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

}  // namespace posttest
