// String tables of the language folder: the line form, and files that are
// missing or damaged are refused whole.
#include "common/runtime/qvutil_strtable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Holds a table text in a temporary file that lives as long as the object, so the path is good
// only within its scope.
struct TableFile {
  std::string path;
  explicit TableFile(const std::string& text) {
    char pattern[] = "/tmp/strtableXXXXXX";
    // mkstemp creates the file and completes the name; the descriptor is closed at once because
    // the text is written by path.
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    path = pattern;
    // Binary mode keeps the CR bytes as given, and the unnamed stream is closed at the end of the
    // statement, before the table is read.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TableFile() { std::remove(path.c_str()); }
};

TEST(QvutilStrtable, LinesCommentsAndNumbers) {
  // The literal is split before the C because C is a hex digit and would be taken into the \xb0
  // escape.
  TableFile f("# comment\n\n801\tMass flow rate of \r\n-5\tminus\n7\t\xc2\xb0" "C\n");
  const auto table = read_string_table(f.path);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size(), 3u);
  EXPECT_EQ(table->at(801), L"Mass flow rate of ");  // trailing blank kept, CR dropped
  EXPECT_EQ(table->at(-5), L"minus");
  EXPECT_EQ(table->at(7), L"\u00b0C");
}

TEST(QvutilStrtable, MissingAndDamagedFilesGiveNoTable) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"no tab", "801 text\n"},
      {"letter in the number", "8a1\ttext\n"},
      {"no number", "\ttext\n"},
      {"number too long", "12345678901\ttext\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first line is well formed, so a null table has to come from the second.
    TableFile f(std::string("1\tgood\n") + c.text);
    EXPECT_EQ(read_string_table(f.path), nullptr);
  }
  EXPECT_EQ(read_string_table("/nonexistent/glossa.str"), nullptr);
}

}  // namespace
