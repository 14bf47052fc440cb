// The analysis window that the results library reads from the project's
// convergence options through QvConv: the options record's window when its
// flag is set, the default 0.5 on every failure on the way.
#include "viewer/load/c_convergence_lib.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/com/comobj.h"
#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"

namespace {

class Project : public qv::ComObject<IUnknown> {};

class ConvergenceOptionsBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = qv::bin_folder();
    for (const char* name : kVariables) unsetenv(name);
    project_ = new Project();
  }
  void TearDown() override {
    project_->Release();
    for (const char* name : kVariables) unsetenv(name);
    qv::set_bin_folder(saved_);
  }
  static constexpr const char* kVariables[] = {"QV_FAKE_CONV_FLAG", "QV_FAKE_CONV_WINDOW", "QV_FAKE_CONV_NONE",
                                               "QV_FAKE_CONV_KEEP"};
  std::string saved_;
  Project* project_ = nullptr;
};

TEST_F(ConvergenceOptionsBinding, TheOptionsWindowWhenItsFlagIsSet) {
  ASSERT_TRUE(qv::set_bin_folder(QV_TEST_FAKE_QVCONV_DIR));
  const struct {
    const char* flag;
    const char* window;
    double expected;
  } cases[] = {
      {"1", "2.5", 2.5},
      {"1", "-1", -1.0},        // taken as it is, also when negative
      {"1", "0", 0.0},
      {"0", "2.5", 0.5},        // no window set
      {"0xFF00", "2.5", 0.5},   // only the low byte of the flag counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " " + c.window);
    setenv("QV_FAKE_CONV_FLAG", c.flag, 1);
    setenv("QV_FAKE_CONV_WINDOW", c.window, 1);
    EXPECT_EQ(analysis_window_of(project_), c.expected);
  }
}

TEST_F(ConvergenceOptionsBinding, TheDefaultWhereTheOptionsCannotBeRead) {
  setenv("QV_FAKE_CONV_FLAG", "1", 1);
  setenv("QV_FAKE_CONV_WINDOW", "2.5", 1);
  ASSERT_TRUE(qv::set_bin_folder(QV_TEST_FAKE_QVCONV_DIR));
  EXPECT_EQ(analysis_window_of(nullptr), 0.5) << "no project bound";
  setenv("QV_FAKE_CONV_NONE", "1", 1);
  EXPECT_EQ(analysis_window_of(project_), 0.5) << "no options object";
  unsetenv("QV_FAKE_CONV_NONE");
  ASSERT_TRUE(qv::set_bin_folder(QV_TEST_BIN_DIR));
  EXPECT_EQ(analysis_window_of(project_), 0.5) << "no QvConv in the bin folder";
}

// A library whose CanUnload answers 0 stays loaded after the call; one that
// lets go is unloaded.
TEST_F(ConvergenceOptionsBinding, QvConvStaysLoadedOnlyWhenItAsksTo) {
  ASSERT_TRUE(qv::set_bin_folder(QV_TEST_FAKE_QVCONV_DIR));
  const std::string path = std::string(QV_TEST_FAKE_QVCONV_DIR) + "/" + qv::library_file_name(L"QvConv");
  setenv("QV_FAKE_CONV_FLAG", "1", 1);
  setenv("QV_FAKE_CONV_WINDOW", "3", 1);
  EXPECT_EQ(analysis_window_of(project_), 3.0);
  EXPECT_FALSE(qv::library_still_loaded(path));
  setenv("QV_FAKE_CONV_KEEP", "1", 1);
  EXPECT_EQ(analysis_window_of(project_), 3.0);
  EXPECT_TRUE(qv::library_still_loaded(path));
}

}  // namespace
