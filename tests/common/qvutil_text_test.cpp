/*
 * Checks the text and file helpers: narrowing, trimming, walking words, relative paths, number
 * pairs, name matching, capitals, copying and deleting files. Text tests call a helper on a
 * literal and compare the result. File tests work in a fresh folder under /tmp and pass names as
 * wide stored paths, while the checks look at the same files through std::filesystem. The
 * temporary-file test at the end uses the program's private folder and has to clear up after
 * itself.
 */
#include "common/runtime/qvutil_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/runtime/m_alloc.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace fs = std::filesystem;

namespace {

TEST(QvutilText, NarrowStringKeepsLowBytesInOneBuffer) {
  const char* first = NarrowString(L"a\u0141b");  // U+0141 has the low byte 0x41
  EXPECT_STREQ(first, "aAb");
  const char* second = NarrowString(L"xyz");
  // Both calls return the same address, so the first result now reads "xyz"; a caller that needs a
  // result past the next call has to copy it.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "xyz");
  const std::wstring long_text(3000, L'q');
  // A text of 3000 characters is cut to 1023, leaving room for the closing zero in 1024 bytes.
  EXPECT_EQ(std::strlen(NarrowString(long_text)), 1023u);
}

TEST(QvutilText, Trimming) {
  std::wstring text = L" \t a b \r\n";
  TrimText(text);
  EXPECT_EQ(text, L"a b");
  // This has to be an array and not a literal, since the word is moved to the front of the same
  // buffer.
  char narrow[] = "   word  ";
  TrimNarrowInPlace(narrow);
  EXPECT_STREQ(narrow, "word");
  EXPECT_EQ(CStringFromNarrow(nullptr), L"");
}

TEST(QvutilText, NextWord) {
  char word[16];
  const char* text = "abc def";
  // The word is copied out, and the returned pointer leads into the original text, past the blank,
  // ready to be passed to the next call.
  const char* next = NextWord(text, word, sizeof word);
  EXPECT_STREQ(word, "abc");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "def");
  // A line end finishes the walk: "xyz" on the second line is not offered as a next word.
  EXPECT_EQ(NextWord("abc\nxyz", word, sizeof word), nullptr);
  EXPECT_EQ(NextWord("last", word, sizeof word), nullptr);
  EXPECT_STREQ(word, "last");
  EXPECT_EQ(NextWord("", word, sizeof word), nullptr);
  // A word longer than the buffer is cut, and the next word is still found.
  char small[4];
  // The size counts the closing zero, so four bytes hold "abc".
  next = NextWord("abcdefgh ij", small, sizeof small);
  EXPECT_STREQ(small, "abc");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "ij");
}

// White space other than blanks before a word is passed over with the word,
// so a caller walking the words always moves on.
TEST(QvutilText, NextWordAlwaysMovesOn) {
  // A tab ends a word but is not skipped with the blanks after it, so the next text can start with
  // a tab; the first case shows that the following call passes over it. A form feed after the
  // blank gives no next word.
  struct {
    const char* id;
    const char* text;
    const char* word;
    const char* next;  // null: none
  } cases[] = {
      {"tab before the word", "\tabc def", "abc", "def"},
      {"line end before the word", "\n abc def", "abc", "def"},
      {"tab after the word", "abc\tdef", "abc", "\tdef"},
      {"form feed after the word", "abc \fdef", "abc", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    char word[16] = {};
    const char* next = NextWord(c.text, word, sizeof word);
    EXPECT_STREQ(word, c.word);
    if (c.next == nullptr) {
      EXPECT_EQ(next, nullptr);
    } else {
      ASSERT_NE(next, nullptr);
      EXPECT_STREQ(next, c.next);
    }
  }
  // Walking a line word by word ends.
  char word[16];
  int words = 0;
  // The limit of 10 stops the loop if the pointer ever fails to move on, so the count is wrong
  // instead of the test hanging.
  for (const char* p = "\tone\t two  three"; p != nullptr && words < 10; p = NextWord(p, word, sizeof word)) ++words;
  EXPECT_EQ(words, 3);  // the line itself, then one pointer per further word
}

struct SRelativeCase {
  const char* id;
  const wchar_t* base;
  const wchar_t* target;
  const wchar_t* relative;
};

// Each leading * stands for one folder up from the base. From C:\A\B\C to C:\A\X\f.txt the shared
// part is C:\A, two folders up, which gives **X\f.txt. Resolving that against the same base has to
// lead back to the target.
TEST(QvutilText, RelativePathsRoundTrip) {
  const SRelativeCase cases[] = {
      {"two up", L"C:\\A\\B\\C", L"C:\\A\\X\\f.txt", L"**X\\f.txt"},
      {"in the folder", L"C:\\A\\B", L"C:\\A\\B\\f.txt", L"f.txt"},
      {"sub-folder", L"C:\\A\\B", L"C:\\A\\B\\S\\f.txt", L"S\\f.txt"},
      {"one up", L"C:\\A\\B", L"C:\\A\\f.txt", L"*f.txt"},
      {"sibling", L"C:\\A\\B", L"C:\\A\\Y\\f.txt", L"*Y\\f.txt"},
      {"drive letter case", L"c:\\A\\B", L"C:\\A\\B\\f.txt", L"f.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(MakeRelativePath(c.base, c.target), c.relative);
    const std::wstring resolved = ResolveRelativePath(c.base, c.relative);
    // Case is ignored because the base may spell the drive c: while the target spells it C:.
    EXPECT_EQ(qv::wcsicmp_qv(resolved, c.target), 0) << qv::to_utf8(resolved);
  }
}

// With no common drive there is nothing to be relative to, so the full target is returned;
// resolving leaves drive and server paths alone as well.
TEST(QvutilText, OtherDrivesStayAsTheyAre) {
  EXPECT_EQ(MakeRelativePath(L"C:\\A\\B", L"D:\\A\\f.txt"), L"D:\\A\\f.txt");
  EXPECT_EQ(ResolveRelativePath(L"C:\\A\\B", L"D:\\A\\f.txt"), L"D:\\A\\f.txt");
  EXPECT_EQ(ResolveRelativePath(L"C:\\A\\B", L"\\\\server\\f.txt"), L"\\\\server\\f.txt");
}

// ParseNumberPairs hands over two arrays that the caller releases with m_free. The tests pass the
// same two pointers to several calls, and TearDown frees what the last one left.
class QvutilTextPairs : public ::testing::Test {
 protected:
  void TearDown() override {
    m_free(&first);
    m_free(&second);
  }
  double* first = nullptr;
  double* second = nullptr;
};

TEST_F(QvutilTextPairs, ReadsPairsWithCommaDecimals) {
  // The backslash separates items and the comma is a decimal point. Items go to the two arrays in
  // turn, so 1,5 and 3 land in first, 2 and 4 in second, and the result is the number of pairs,
  // not of items.
  ASSERT_EQ(ParseNumberPairs(L"1,5\\2\\3\\4", &first, &second), 2);
  EXPECT_DOUBLE_EQ(first[0], 1.5);
  EXPECT_DOUBLE_EQ(second[0], 2.0);
  EXPECT_DOUBLE_EQ(first[1], 3.0);
  EXPECT_DOUBLE_EQ(second[1], 4.0);
  // Leading and trailing separators are optional.
  ASSERT_EQ(ParseNumberPairs(L" \\10\\-2.5e1\\ ", &first, &second), 1);
  EXPECT_DOUBLE_EQ(first[0], 10.0);
  EXPECT_DOUBLE_EQ(second[0], -25.0);
  // An item that is not a number reads as 0.
  ASSERT_EQ(ParseNumberPairs(L"x\\1", &first, &second), 1);
  EXPECT_DOUBLE_EQ(first[0], 0.0);
}

TEST_F(QvutilTextPairs, OddOrEmptyTexts) {
  ASSERT_EQ(ParseNumberPairs(L"1\\2", &first, &second), 1);
  // Three items cannot be paired: the result is -1 and the pointer is null, so the array of the
  // call before is no longer reachable through it.
  EXPECT_EQ(ParseNumberPairs(L"1\\2\\3", &first, &second), -1);
  EXPECT_EQ(first, nullptr);
  ASSERT_EQ(ParseNumberPairs(L"1\\2", &first, &second), 1);
  // An empty text is no error: it gives 0 pairs and null pointers, unlike the -1 for an odd number
  // of items.
  EXPECT_EQ(ParseNumberPairs(L"", &first, &second), 0);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(ParseNumberPairs(L"\\", &first, &second), 0);
}

// In these cases which tells the longer name, 0 for a and 1 for b, with 0 for equal names and -1
// when neither contains the other. It is set even without a match: "user" and "username" give 0
// with which 1, as the shared part has to end at a separator such as / or @.
TEST(QvutilText, NamesMatch) {
  struct {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
    int which;
  } cases[] = {
      {L"user", L"user/extra", 1, 1}, {L"user", L"username", 0, 1}, {L"same", L"same", 1, 0},
      {L"a@host", L"host", 1, 0},     {L"abc", L"xyz", 0, -1},      {L"x", L"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::to_utf8(std::wstring(c.a) + L" | " + c.b));
    int which = -1;
    EXPECT_EQ(NamesMatch(c.a, c.b, &which), c.expected);
    EXPECT_EQ(which, c.which);
  }
}

// Digits at the end are dropped with either flag. Flag 1 also takes out SG and VG, even inside a
// name, so aVGb becomes ab, while flag 0 leaves SGFan whole.
TEST(QvutilText, NormaliseName) {
  std::wstring out;
  NormaliseName(0, L"Fan12", out);
  EXPECT_EQ(out, L"Fan");
  NormaliseName(1, L"SGFan3", out);
  EXPECT_EQ(out, L"Fan");
  NormaliseName(1, L"aVGb", out);
  EXPECT_EQ(out, L"ab");
  NormaliseName(0, L"SGFan", out);
  EXPECT_EQ(out, L"SGFan");
}

// An & before a letter does not keep it from being raised. A single letter at the end of a longer
// text stays small, as in "A b", although a text of one letter is raised.
TEST(QvutilText, CapitalizeWords) {
  struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"open &file and save", L"Open &File And Save"},
      {L"a b", L"A b"},
      {L"x", L"X"},
      {L"", L""},
      {L"one  two", L"One  Two"},
  };
  for (const auto& c : cases) {
    std::wstring text = c.in;
    CapitalizeWords(text);
    EXPECT_EQ(text, c.out);
  }
}

class QvutilTextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvutil_text_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::wstring stored(const std::string& name) const { return qv::from_utf8(dir + "/" + name); }
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
  std::string dir;
};

TEST_F(QvutilTextFiles, CopyFileByBytes) {
  {
    std::ofstream out(dir + "/src.bin", std::ios::binary);
    // Since 7 is odd, i * 7 runs through all 256 byte values, among them zero, line ends and 0xFF,
    // so a copy that treats the data as text would show. The inner block closes the stream, and so
    // flushes it, before the copy starts.
    for (int i = 0; i < 200000; ++i) out.put(static_cast<char>(i * 7));
  }
  ASSERT_EQ(CopyFileByBytes(stored("src.bin").c_str(), stored("dst.bin").c_str()), 1);
  EXPECT_EQ(fs::file_size(dir + "/dst.bin"), 200000u);
  std::ifstream a(dir + "/src.bin", std::ios::binary), b(dir + "/dst.bin", std::ios::binary);
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
  // A missing source gives 0 and must not leave an empty target behind.
  EXPECT_EQ(CopyFileByBytes(stored("missing").c_str(), stored("dst2.bin").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir + "/dst2.bin"));
}

TEST_F(QvutilTextFiles, StoredPathsUseBackslashes) {
  touch("f.txt");
  // The path is rebuilt with backslashes only, so the calls below succeed only if they turn it
  // back into a path of the file system.
  std::wstring path = qv::from_utf8(dir) + L"\\f.txt";
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  EXPECT_EQ(m_waccess(path.c_str(), F_OK), 0);
  FILE* f = m_wfopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(m_wunlink(path.c_str()), 0);
  EXPECT_NE(m_waccess(path.c_str(), F_OK), 0);
}

TEST_F(QvutilTextFiles, DeleteFilesByPattern) {
  touch("BRX1.tmp");
  // BRX2 has no dot and brx3.dat is in small letters, yet both have to match BRX*.* as they would
  // on Windows.
  touch("BRX2");
  touch("brx3.dat");
  touch("keep.txt");
  fs::create_directory(dir + "/BRXdir");
  touch("BRXdir/inner.txt");
  // A link to a folder outside is removed as a link; what it points to stays.
  const std::string outside = dir + "_outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/precious.txt") << "x";
  fs::create_directory_symlink(outside, dir + "/BRXlink");

  // The result 1 means success, not a count, as three files and the link go in this call.
  EXPECT_EQ(DeleteFilesByPattern(qv::from_utf8(dir), L"BRX*.*", 0), 1);
  EXPECT_FALSE(fs::exists(dir + "/BRX1.tmp"));
  EXPECT_FALSE(fs::exists(dir + "/BRX2"));
  EXPECT_FALSE(fs::exists(dir + "/brx3.dat"));
  EXPECT_TRUE(fs::exists(dir + "/keep.txt"));
  EXPECT_TRUE(fs::exists(dir + "/BRXdir/inner.txt"));  // no recursion
  EXPECT_FALSE(fs::is_symlink(dir + "/BRXlink"));
  EXPECT_TRUE(fs::exists(outside + "/precious.txt"));

  fs::create_directory_symlink(outside, dir + "/BRXlink");
  // With the last argument 1 the matching folder goes with its contents, but the link, made again
  // above, is still not followed.
  EXPECT_EQ(DeleteFilesByPattern(qv::from_utf8(dir), L"BRX*.*", 1), 1);
  EXPECT_FALSE(fs::exists(dir + "/BRXdir"));
  EXPECT_TRUE(fs::exists(outside + "/precious.txt"));
  // This folder lies beside dir, not in it, so TearDown would leave it behind.
  fs::remove_all(outside);
}

}  // namespace

namespace {

TEST(QvutilTextTemp, DeleteTempFilesActsOnlyInThePrivateFolder) {
  const std::string temp = qv::private_temp_folder();
  ASSERT_FALSE(temp.empty());
  // XBRX.tmp holds a known prefix, but not at its start, so it has to stay.
  for (const char* name : {"BRX1.tmp", "~CPT2", "~SLV3.swp", "~FIELD1.so", "keep.txt", "XBRX.tmp"})
    std::ofstream(temp + "/" + name) << "x";
  // A folder with a matching name has to stay too: only files are deleted here.
  fs::create_directory(temp + "/~CPTdir");
  // The same names beside the private folder belong to someone else.
  const std::string shared = fs::path(temp).parent_path().string() + "/BRX_not_ours_" + std::to_string(getpid());
  std::ofstream(shared) << "x";

  EXPECT_EQ(DeleteTempFiles(), 1);
  for (const char* gone : {"BRX1.tmp", "~CPT2", "~SLV3.swp", "~FIELD1.so"}) EXPECT_FALSE(fs::exists(temp + "/" + gone)) << gone;
  EXPECT_TRUE(fs::exists(temp + "/keep.txt"));
  EXPECT_TRUE(fs::exists(temp + "/XBRX.tmp"));
  EXPECT_TRUE(fs::is_directory(temp + "/~CPTdir"));
  EXPECT_TRUE(fs::exists(shared));
  fs::remove(shared);
  fs::remove(temp + "/keep.txt");
  fs::remove(temp + "/XBRX.tmp");
  fs::remove(temp + "/~CPTdir");
}

}  // namespace
