/*
 * Checks path conversion, wildcard matching and the Win32-style and wide-character file calls, the
 * latter against real files in a scratch folder. The path tests are pure string checks. The others
 * work from two sides: they write and read files through dir_ with standard streams, and call the
 * functions under test with stored(), which names the same folder in backslash form. Effects on
 * disk can so be seen without relying on the calls that made them. Steps within a test build on
 * each other, since later checks count or reuse files made earlier.
 */
#include "platform/win/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next call looks at it.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so a check against a non-empty text also
// proves that the file exists.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Paths, StoredAndPosixForms) {
  EXPECT_EQ(qv::to_posix_path(L"\\proj\\run 1\\a.fld"), "/proj/run 1/a.fld");
  EXPECT_EQ(qv::to_posix_path(L"/already/posix"), "/already/posix");
  // The bytes c3 a9 are UTF-8 for one character, U+00E9, so two bytes become one wide character.
  EXPECT_EQ(qv::to_stored_path("/proj/\xc3\xa9t\xc3\xa9/a.fld"), L"\\proj\\\u00e9t\u00e9\\a.fld");
  EXPECT_EQ(qv::path_folder(L"\\proj\\a.fld"), L"\\proj");
  EXPECT_EQ(qv::path_name(L"\\proj\\a.fld"), L"a.fld");
  EXPECT_EQ(qv::path_folder(L"a.fld"), L"");
  EXPECT_TRUE(qv::has_path_separator(L"a/b"));
  EXPECT_TRUE(qv::has_path_separator(L"a\\b"));
  EXPECT_FALSE(qv::has_path_separator(L"ab"));
}

TEST(Paths, WildcardsIgnoreCase) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  };
  // A pattern has to match the whole name, so *.fld refuses r.fld-bak. Each ? takes exactly one
  // character: six of them fit 000010 but not 10. As on Windows, *.* also matches a name without a
  // dot.
  const Case cases[] = {
      {L"*.fld", L"R_000010.FLD", true}, {L"*.fld", L"r.fld-bak", false},
      {L"*.*", L"noext", true},          {L"r_??????.fld", L"r_000010.fld", true},
      {L"r_??????.fld", L"r_10.fld", false}, {L"*", L"", true},
      {L"a*b*c", L"aXXbYYc", true},      {L"a*b*c", L"aXXbYY", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::wildcard_match(c.pattern, c.name), c.match)
        << qv::to_posix_path(c.pattern) << " ~ " << qv::to_posix_path(c.name);
  }
}

using FilesTest = ScratchFolderTest;

TEST_F(FilesTest, FoldersAndFinding) {
  EXPECT_TRUE(qv::create_folder_tree(stored("a\\b\\c")));
  EXPECT_TRUE(qv::folder_exists(stored("a\\b\\c")));
  EXPECT_FALSE(CreateDirectoryW(stored("a").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  write_text(dir_ / "r_000010.fld", "x");
  write_text(dir_ / "r_000020.FLD", "y");
  write_text(dir_ / "notes.txt", "z");
  EXPECT_TRUE(qv::file_exists(stored("notes.txt")));
  EXPECT_FALSE(qv::file_exists(stored("a")));

  EXPECT_EQ(qv::find_files(stored(), L"*.fld"),
            (std::vector<std::wstring>{L"r_000010.fld", L"r_000020.FLD"}));
  // The folders b and c lie deeper and are not listed: the search covers one level.
  EXPECT_EQ(qv::find_files(stored(), L"*", qv::FindKind::folders),
            (std::vector<std::wstring>{L"a"}));
  EXPECT_EQ(qv::find_files(stored(), L"*.*", qv::FindKind::files).size(), 3u);

  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((stored() + L"\\*.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(data.cFileName), L"notes.txt");
  EXPECT_EQ(data.nFileSizeLow, 1u);
  // FindFirstFileW already delivered the one match, so this step fails, and ERROR_NO_MORE_FILES
  // marks it as the normal end of the list.
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(FindFirstFileW((stored() + L"\\*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  // A bare pattern would search the current folder: refused.
  EXPECT_EQ(FindFirstFileW(L"*.txt", &data), INVALID_HANDLE_VALUE);

  EXPECT_FALSE(RemoveDirectoryW(stored("a").c_str()));  // not empty
  EXPECT_TRUE(qv::remove_folder_tree(stored("a")));
  EXPECT_FALSE(qv::folder_exists(stored("a")));
}

TEST_F(FilesTest, CopyMoveAndDelete) {
  write_text(dir_ / "src.txt", "source");
  write_text(dir_ / "old.txt", "old");
  // 0640 differs from the usual 0644 of a new file, so finding it on new.txt shows that the copy
  // takes the source's mode.
  chmod((dir_ / "src.txt").c_str(), 0640);

  // TRUE as the last argument forbids overwriting, so old.txt must keep its text; the same copy
  // with FALSE replaces it.
  EXPECT_FALSE(CopyFileW(stored("src.txt").c_str(), stored("old.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(read_text(dir_ / "old.txt"), "old");
  EXPECT_TRUE(CopyFileW(stored("src.txt").c_str(), stored("old.txt").c_str(), FALSE));
  EXPECT_EQ(read_text(dir_ / "old.txt"), "source");
  EXPECT_TRUE(CopyFileW(stored("src.txt").c_str(), stored("new.txt").c_str(), TRUE));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(CopyFileW(stored("missing").c_str(), stored("x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // No temporary copies are left behind.
  EXPECT_EQ(qv::find_files(stored(), L"*copy*").size(), 0u);

  write_text(dir_ / "moving.txt", "m");
  // MoveFileW refuses a taken target and must leave both files as they were; replacing it needs
  // the flag passed to MoveFileExW below.
  EXPECT_FALSE(MoveFileW(stored("moving.txt").c_str(), stored("new.txt").c_str()));
  EXPECT_EQ(read_text(dir_ / "new.txt"), "source");
  EXPECT_TRUE(qv::file_exists(stored("moving.txt")));
  EXPECT_TRUE(MoveFileExW(stored("moving.txt").c_str(), stored("new.txt").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(read_text(dir_ / "new.txt"), "m");
  EXPECT_FALSE(qv::file_exists(stored("moving.txt")));
  EXPECT_TRUE(MoveFileW(stored("new.txt").c_str(), stored("renamed.txt").c_str()));

  EXPECT_TRUE(DeleteFileW(stored("renamed.txt").c_str()));
  EXPECT_FALSE(DeleteFileW(stored("renamed.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, WideFopenMapsTheStoredPath) {
  FILE* f = _wfopen(stored("w.txt").c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  std::fclose(f);
  EXPECT_EQ(read_text(dir_ / "w.txt"), "abc");
  EXPECT_EQ(_wfopen(stored("absent.txt").c_str(), L"rb"), nullptr);
  // Mode 0 asks just whether the file exists.
  EXPECT_EQ(_waccess(stored("w.txt").c_str(), 0), 0);
  EXPECT_EQ(_waccess(stored("absent.txt").c_str(), 0), -1);
  EXPECT_EQ(_wrename(stored("w.txt").c_str(), stored("v.txt").c_str()), 0);
  EXPECT_EQ(_wunlink(stored("v.txt").c_str()), 0);
  EXPECT_EQ(_wremove(stored("v.txt").c_str()), -1);
}

}  // namespace
