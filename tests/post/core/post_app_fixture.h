// The application object against the recording host: a private settings
// store, an installation root whose language folder holds the module's
// resource file (or not), the journal folder, and a fresh host per test.
// The application object is module state; each test starts it from its
// detached state and detaches it again.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_reg.h"
#include "common/runtime/qvutil_strtable.h"
#include "platform/framework/resources.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/PostResScope.h"
#include "post/core/fake_host_app.h"

namespace post_test {

class PostAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/post_app_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/settings");
    std::filesystem::create_directories(folder_ + "/root/lang");
    std::filesystem::create_directories(folder_ + "/journal");
    save("TEVLOR_SETTINGS_DIR", folder_ + "/settings");
    save("Tevlorx", folder_ + "/root");
    save("QVPOSTJOURNAL", folder_ + "/journal");
    qvutil_msg_reset();
    qv::prompt_clear_log();
    qv::prompt_clear_script();
    free_resources();
    reset_app();
    host_ = new FakeHostApp();
  }

  void TearDown() override {
    ExitUserDLL3();
    reset_app();
    free_resources();
    host_->Release();
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    qvutil_msg_reset();
    std::filesystem::remove_all(folder_);
  }

  // The module's own resource file in the test's language folder.
  void install_resources() const {
    std::filesystem::copy_file(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str",
                               folder_ + "/root/lang/RARIDU_vid.str",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The texts of the resource file, as the tests expect them.
  static const StringTable& texts() {
    static const auto table = read_string_table(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str");
    return *table;
  }
  static std::wstring S(int id) {
    auto it = texts().find(id);
    return it == texts().end() ? std::wstring() : it->second;
  }

  void put_toolbar_setting(const wchar_t* name, int32_t value) const {
    ASSERT_EQ(SetUserSetting(name, L"\\Results\\Toolbars", &value, QV_SETTING_DWORD), 1);
  }
  static std::optional<int32_t> dword_setting(const wchar_t* name, const wchar_t* subkey) {
    int32_t value = 0;
    if (!GetUserSetting(name, subkey, &value, QV_SETTING_DWORD)) return std::nullopt;
    return value;
  }

  static std::vector<std::wstring> prompt_texts() {
    std::vector<std::wstring> texts;
    for (const auto& p : qv::prompt_log()) texts.push_back(p.text);
    return texts;
  }

  std::string journal() const {
    std::ifstream in(folder_ + "/journal/global_qvpost.txt");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Attaches the recording host with an active document of `type` (0: none).
  int start(LONG type, int32_t cookie = 7) {
    if (type) {
      auto* doc = new FakeModelDoc(type, std::wstring(folder_.begin(), folder_.end()) + L"/model.step");
      host_->set_active(doc);
      doc->Release();
    }
    return InitUserDLL3(host_, cookie);
  }

  static void reset_app() {
    theApp.menusAdded = {};
    theApp.toolbarsAdded = 0;
    theApp.toolbarIds = {};
    theApp.productLine = 0;
    ForgetLastHookMessage();
  }

  static void free_resources() {
    if (HINSTANCE library = GetPostResourceLibrary()) {
      SetPostResourceLibrary(nullptr);
      qv::FreeResourceLibrary(library);
    }
  }

  std::string folder_;
  FakeHostApp* host_ = nullptr;

 private:
  void save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace post_test
