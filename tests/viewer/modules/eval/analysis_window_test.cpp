// The analysis window read through a stand-in convergence-options library
// loaded from a bin folder of the test's own: the default without a
// project, the stored value, and the records that give the default.
#include "viewer/eval/analysis_window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/load/AdvancedField.h"

namespace {

namespace fs = std::filesystem;

const std::string kStandIn = std::string(QV_TEST_QVCONV_DIR) + "/libQvConv.so";

class AnalysisWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TEVLOR_BIN_DIR");
    // Copied into a string because the setenv below may invalidate the pointer from getenv;
    // had_bin_ separates an unset variable from an empty one.
    kept_bin_ = bin != nullptr ? bin : "";
    had_bin_ = bin != nullptr;
    setenv("TEVLOR_BIN_DIR", QV_TEST_QVCONV_DIR, 1);
    // The process id keeps test processes running side by side from sharing a log.
    log_ = fs::temp_directory_path() / ("qvconv_" + std::to_string(getpid()) + ".log");
    fs::remove(log_);
    setenv("QVCONV_STANDIN_LOG", log_.c_str(), 1);
    kept_project_ = FieldProject;
    // The library only hands the project on; the stand-in does not use it.
    FieldProject = reinterpret_cast<IQVProject*>(&project_stand_in_);
  }
  void TearDown() override {
    FieldProject = kept_project_;
    // Left set, these would steer the next test in the same process.
    for (const char* name : {"QVCONV_STANDIN_LOG", "QVCONV_STANDIN_FLAG", "QVCONV_STANDIN_WINDOW",
                             "QVCONV_STANDIN_BYTES", "QVCONV_STANDIN_CANUNLOAD"})
      unsetenv(name);
    if (had_bin_) setenv("TEVLOR_BIN_DIR", kept_bin_.c_str(), 1);
    else unsetenv("TEVLOR_BIN_DIR");
    fs::remove(log_);
  }
  // RTLD_NOLOAD yields a handle only if the library is already in memory, but it also adds a
  // reference. Without the dlclose, the check itself would keep the library loaded.
  bool LoadedNow() const {
    void* handle = dlopen(kStandIn.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

  fs::path log_;
  std::string kept_bin_;
  bool had_bin_ = false;
  IQVProject* kept_project_ = nullptr;
  int project_stand_in_ = 0;
};

TEST_F(AnalysisWindow, NoProjectGivesTheDefaultWithoutLoadingTheLibrary) {
  FieldProject = nullptr;
  setenv("QVCONV_STANDIN_FLAG", "1", 1);
  setenv("QVCONV_STANDIN_WINDOW", "0.3", 1);
  EXPECT_EQ(GetAnalysisWindow(), 0.5);
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(AnalysisWindow, RecordsAndTheirAnswers) {
  // Only a 272-byte record whose flag has a nonzero low byte yields its stored value. 0x100 has a
  // low byte of 0, so it counts as clear and gives 0.5.
  const struct {
    const char* what;
    const char* flag;
    const char* window;
    const char* bytes;
    double expected;
  } cases[] = {
      {"flag set", "1", "0.3", "272", 0.3},
      {"only the upper bytes of the flag word", "0x100", "0.3", "272", 0.5},
      {"flag clear", "0", "0.3", "272", 0.5},
      {"a stored 0 is returned", "1", "0", "272", 0.0},
      {"a stored negative value is returned", "1", "-2", "272", -2.0},
      {"a 100-byte record", "1", "0.3", "100", 0.5},
      {"a longer record", "1", "0.3", "300", 0.5},
  };
  for (const auto& c : cases) {
    setenv("QVCONV_STANDIN_FLAG", c.flag, 1);
    setenv("QVCONV_STANDIN_WINDOW", c.window, 1);
    setenv("QVCONV_STANDIN_BYTES", c.bytes, 1);
    EXPECT_EQ(GetAnalysisWindow(), c.expected) << c.what;
    // Each call has to unload what it loaded, so every row starts with a fresh load.
    EXPECT_FALSE(LoadedNow()) << c.what;
  }
  EXPECT_TRUE(fs::exists(log_));
}

TEST_F(AnalysisWindow, ALibraryThatRefusesToUnloadStaysLoaded) {
  setenv("QVCONV_STANDIN_FLAG", "1", 1);
  setenv("QVCONV_STANDIN_WINDOW", "0.3", 1);
  setenv("QVCONV_STANDIN_CANUNLOAD", "0", 1);
  EXPECT_EQ(GetAnalysisWindow(), 0.3);
  EXPECT_TRUE(LoadedNow());
  // The next call uses the library that stayed, and may unload it.
  setenv("QVCONV_STANDIN_CANUNLOAD", "1", 1);
  setenv("QVCONV_STANDIN_WINDOW", "0.25", 1);
  // Getting 0.25 rather than 0.3 shows that the value is read again and not kept from the first
  // call.
  EXPECT_EQ(GetAnalysisWindow(), 0.25);
  EXPECT_FALSE(LoadedNow());
}

}  // namespace
