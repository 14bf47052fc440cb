// What the plot tests share: a private settings store (the \Results
// switches the plot base reads), the module's resource texts, and a
// document whose project folder is a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/runtime/qvutil_reg.h"
#include "platform/framework/resources.h"
#include "post/core/PostResScope.h"
#include "post/document/doc_fixture.h"

namespace qvtest {

class PlotTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    std::filesystem::create_directories(folder_ + "/settings");
    const char* old = getenv("TEVLOR_SETTINGS_DIR");
    saved_settings_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TEVLOR_SETTINGS_DIR", (folder_ + "/settings").c_str(), 1);
  }
  void TearDown() override {
    if (library_) {
      SetPostResourceLibrary(saved_library_);
      qv::FreeResourceLibrary(library_);
    }
    if (saved_settings_) setenv("TEVLOR_SETTINGS_DIR", saved_settings_->c_str(), 1);
    else unsetenv("TEVLOR_SETTINGS_DIR");
    DocTest::TearDown();
  }

  static void PutResultsSetting(const wchar_t* name, int32_t value) {
    ASSERT_EQ(SetUserSetting(name, L"\\Results", &value, QV_SETTING_DWORD), 1);
  }
  // The module's own resource file as the module's resource library.
  void LoadModuleTexts() {
    const std::string path = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    library_ = qv::LoadResourceLibrary(std::wstring(path.begin(), path.end()));
    ASSERT_NE(library_, nullptr);
    saved_library_ = GetPostResourceLibrary();
    SetPostResourceLibrary(library_);
  }
  // A document whose project folder is `folder` (the test's own when empty).
  CDoc* MakeDocInFolder(const std::wstring& folder = {}) {
    CDoc* doc = MakeDoc();
    FakeProject* project = MakeProject();
    if (!folder.empty()) project->folder = folder;
    doc->SetProject(project);
    return doc;
  }

 private:
  std::optional<std::string> saved_settings_;
  HINSTANCE library_ = nullptr;
  HINSTANCE saved_library_ = nullptr;
};

}  // namespace qvtest
