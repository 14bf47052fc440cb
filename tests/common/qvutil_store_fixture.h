// A private settings store for each test: TEVLOR_SETTINGS_DIR points at a
// fresh folder, "Tevlorx" is unset, the prompt log and the message module
// start empty. Helpers write and read the store directly.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "platform/registry/registry.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"

// SetUp keeps the former values of both environment variables and TearDown puts them back, so a
// derived fixture that overrides either one has to call the version here too.
class QvutilStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvutil_store_XXXXXX";
    // mkdtemp writes the folder's real name over the X characters in place, so the pattern has to
    // be a writable array and is copied to folder_ only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Both old values are read before setenv and unsetenv; read later, they would be the test's
    // own settings.
    saved_settings_ = env("TEVLOR_SETTINGS_DIR");
    saved_root_ = env("Tevlorx");
    setenv("TEVLOR_SETTINGS_DIR", folder_.c_str(), 1);
    unsetenv("Tevlorx");
    qvutil_msg_reset();
    qv::prompt_clear_log();
    qv::prompt_clear_script();
  }

  void TearDown() override {
    restore("TEVLOR_SETTINGS_DIR", saved_settings_);
    restore("Tevlorx", saved_root_);
    qvutil_msg_reset();
    qv::prompt_clear_script();
    std::filesystem::remove_all(folder_);
  }

  // The subkey is appended with no separator, so the caller has to supply the backslash wherever
  // one is needed.
  static std::wstring product(const std::wstring& subkey = L"") { return std::wstring(SoftName()) + subkey; }

  // RegCreateKeyExW opens the key if it exists and creates it otherwise, so repeated calls can add
  // several values to one path. A failed ASSERT leaves only this helper, not the test that called
  // it.
  static void put_text(HKEY hive, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(qv::reg_set_string(key, name, text), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Type and bytes are stored as given, with no terminator added, so a test can plant a value
  // whose type and length do not fit each other.
  static void put_bytes(HKEY hive, const std::wstring& path, const wchar_t* name, DWORD type,
                        const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static void put_dword(HKEY hive, const std::wstring& path, const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(qv::reg_set_dword(key, name, value), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // A missing key and a failed query both give nullopt, which keeps an absent value apart from a
  // stored empty text.
  static std::optional<std::wstring> text_of(HKEY hive, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::wstring text;
    const LONG status = qv::reg_query_string(key, name, text);
    // The key is closed before the status is looked at, so both ways out release it.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return text;
  }

  // A stored 0 comes back as 0, while a missing key or value gives nullopt.
  static std::optional<DWORD> dword_of(HKEY hive, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0;
    const LONG status = qv::reg_query_dword(key, name, value);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
  }

  // Texts of the message boxes shown since the test began.
  static std::vector<std::wstring> prompts() {
    std::vector<std::wstring> texts;
    for (const auto& p : qv::prompt_log()) texts.push_back(p.text);
    return texts;
  }

  std::string folder_;

 private:
  // The text is copied because the pointer from getenv may not survive a later setenv; nullopt
  // means unset, which differs from set but empty.
  static std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  // A variable that was unset before the test is unset again, not left behind as an empty one.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> saved_settings_;
  std::optional<std::string> saved_root_;
};
