// The settings store reads a hive file once and answers later reads from
// memory while the file stays as it was: a file changed, replaced or
// removed behind our back is read again, and our own writes are seen by
// the next read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "settings_fixture.h"

namespace fs = std::filesystem;

namespace {

const wchar_t* kKey = L"SOFTWARE\\Cache";

class RegistryCacheTest : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    SettingsFolderTest::TearDown();
  }
  fs::path Hive() const { return root_ / "HKEY_CURRENT_USER.hive"; }
  std::string Bytes() const {
    std::ifstream in(Hive(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes `bytes` into the hive file's own inode, as an editor would.
  void RewriteInPlace(const std::string& bytes) const {
    std::ofstream out(Hive(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::wstring Read(const wchar_t* name) const {
    std::wstring text;
    const LONG rc = qv::reg_query_string(key_, name, text);
    return rc == ERROR_SUCCESS ? text : L"<" + std::to_wstring(rc) + L">";
  }

  HKEY key_ = nullptr;
};

TEST_F(RegistryCacheTest, AWriteIsSeenByTheNextRead) {
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"english"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"Lang"), L"english");
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"german"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"Lang"), L"german");
  ASSERT_EQ(RegDeleteValueW(key_, L"Lang"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"Lang"), L"<2>");  // ERROR_FILE_NOT_FOUND
}

TEST_F(RegistryCacheTest, AFileReplacedBehindOurBackIsReadAgain) {
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"old"), ERROR_SUCCESS);
  const std::string before = Bytes();
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"newer text"), ERROR_SUCCESS);
  const std::string after = Bytes();
  EXPECT_EQ(Read(L"Lang"), L"newer text");
  // Another process puts the older file into place under the same name.
  const fs::path other = sandbox_ / "other.hive";
  { std::ofstream(other, std::ios::binary) << before; }
  fs::rename(other, Hive());
  EXPECT_EQ(Read(L"Lang"), L"old");
  // An editor rewrites it in place with a different length.
  RewriteInPlace(after);
  EXPECT_EQ(Read(L"Lang"), L"newer text");
}

TEST_F(RegistryCacheTest, ARewriteOfTheSameLengthIsFoundByItsTime) {
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"aaaa"), ERROR_SUCCESS);
  const std::string first = Bytes();
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"bbbb"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"Lang"), L"bbbb");
  ASSERT_EQ(first.size(), Bytes().size());
  RewriteInPlace(first);
  // The same inode and length: only the modification time tells. Set it
  // apart from the write's, which may share its clock tick.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Hive().c_str(), times, 0), 0);
  EXPECT_EQ(Read(L"Lang"), L"aaaa");
}

TEST_F(RegistryCacheTest, AFileRemovedOrDamagedBehindOurBackReadsAsAbsent) {
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"english"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"Lang"), L"english");
  fs::remove(Hive());
  EXPECT_EQ(Read(L"Lang"), L"<1018>");  // ERROR_KEY_DELETED: the key went with the file
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"english"), ERROR_KEY_DELETED);
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(qv::reg_set_string(again, L"Lang", L"english"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"Lang"), L"english");
  RewriteInPlace("not a hive");
  EXPECT_EQ(Read(L"Lang"), L"<1018>");
  RegCloseKey(again);
}

// Key and value names are found and ordered without regard to case.
TEST_F(RegistryCacheTest, NamesOfKeysAndValuesIgnoreCase) {
  for (const wchar_t* name : {L"b", L"A", L"c", L"\u00c4rger"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\CACHE\\B", 0, KEY_READ, &same), ERROR_SUCCESS);
  RegCloseKey(same);
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[32];
    DWORD chars = 32;
    if (RegEnumKeyExW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"b", L"c", L"\u00c4rger"}));
  ASSERT_EQ(qv::reg_set_string(key_, L"Lang", L"english"), ERROR_SUCCESS);
  ASSERT_EQ(qv::reg_set_string(key_, L"LANG", L"german"), ERROR_SUCCESS);
  EXPECT_EQ(Read(L"lang"), L"german");
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 1u);
}

}  // namespace
