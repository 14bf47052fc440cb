#include "common/runtime/qvutil_scan.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

wchar_t decimal_point_dot() { return L'.'; }
wchar_t decimal_comma() { return L','; }

// Every test runs under both decimal separators: the numbers must read the same.
class QvutilScan : public ::testing::TestWithParam<m_scan_decimal_point_query> {
 protected:
  void SetUp() override { m_scan_set_decimal_point_query(GetParam()); }
  void TearDown() override { m_scan_set_decimal_point_query(nullptr); }
};

struct SFloatCase {
  const char* id;
  const char* input;
  const char* format;
  int expected_count;
  double expected;
};

TEST_P(QvutilScan, FloatFieldsReadAlikeWithPointOrComma) {
  const SFloatCase cases[] = {
      {"comma", "1,5", "%lf", 1, 1.5},
      {"point", "1.5", "%lf", 1, 1.5},
      {"leading blanks", "  2,25", "%lg", 1, 2.25},
      {"only the first comma", "1,000,5", "%lf", 1, 1.0},
      {"exponent", "2,5e3", "%lg", 1, 2500.0},
      {"float", "-0,125", "%f", 1, -0.125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double value = -7.0;
    if (std::strcmp(c.format, "%f") == 0) {
      float f = -7.0f;
      EXPECT_EQ(m_sscanf(c.input, c.format, &f), c.expected_count);
      EXPECT_FLOAT_EQ(f, static_cast<float>(c.expected));
      continue;
    }
    EXPECT_EQ(m_sscanf(c.input, c.format, &value), c.expected_count);
    EXPECT_DOUBLE_EQ(value, c.expected);
  }
}

// A float conversion followed by literal text gets no rewrite: its field is
// read with the locale's own separator, as the C library would read it.
TEST_P(QvutilScan, FloatBeforeLiteralTextReadsTheLocaleSeparator) {
  const bool comma_locale = GetParam()() == L',';
  struct {
    const char* id;
    const char* input;
    const char* format;
    double with_point;  // expected under a decimal point
    double with_comma;  // expected under a decimal comma
  } cases[] = {
      {"comma before blank", "1,5 ", "%lf ", 1.0, 1.5},
      {"point before blank", "1.5 ", "%lf ", 1.5, 1.0},
      {"comma before semicolon", "2,5;", "%lf;", 2.0, 2.5},
      {"point before semicolon", "2.5;", "%lf;", 2.5, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double value = -7.0;
    EXPECT_EQ(m_sscanf(c.input, c.format, &value), 1);
    EXPECT_DOUBLE_EQ(value, comma_locale ? c.with_comma : c.with_point);
  }
  double a = -7.0, b = -7.0;
  EXPECT_EQ(m_swscanf(L"1,5 2,5", L"%lf %lf", &a, &b), 2);
  EXPECT_DOUBLE_EQ(a, comma_locale ? 1.5 : 1.0);
  EXPECT_DOUBLE_EQ(b, 2.5);  // the last piece ends with its conversion
}

TEST_P(QvutilScan, WideTextReadsAlike) {
  double a = 0, b = 0;
  EXPECT_EQ(m_swscanf(L"3,75", L"%lf", &a), 1);
  EXPECT_DOUBLE_EQ(a, 3.75);
  EXPECT_EQ(m_swscanf(L"1,5 2.5", L"%lf%lf", &a, &b), 2);
  EXPECT_DOUBLE_EQ(a, 1.5);
  EXPECT_DOUBLE_EQ(b, 2.5);
}

TEST_P(QvutilScan, EmptyInputOrFormatTouchesNothing) {
  double value = 42.0;
  EXPECT_EQ(m_sscanf("", "%lf", &value), 0);
  EXPECT_EQ(m_sscanf("1.5", "", &value), 0);
  EXPECT_EQ(m_swscanf(L"", L"%lf", &value), 0);
  EXPECT_EQ(m_sscanf(nullptr, "%lf", &value), 0);
  EXPECT_DOUBLE_EQ(value, 42.0);
}

TEST_P(QvutilScan, IntegersAndWords) {
  int i = 0;
  char word[32] = {};
  EXPECT_EQ(m_sscanf("7", "%d", &i), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(m_sscanf("abc", "%s", word), 1);
  EXPECT_STREQ(word, "abc");
  // A word holding its conversion letter is not cut at that letter.
  EXPECT_EQ(m_sscanf("class name", "%s", word), 1);
  EXPECT_STREQ(word, "class");
}

TEST_P(QvutilScan, ResultPointersStayAligned) {
  int i = -1, j = -1;
  double a = -1, b = -1;
  // A literal prefix takes no pointer.
  EXPECT_EQ(m_sscanf("x=3 y=2", "x=%lf y=%d", &a, &i), 2);
  EXPECT_DOUBLE_EQ(a, 3.0);
  EXPECT_EQ(i, 2);
  // "%%" is literal text.
  EXPECT_EQ(m_sscanf("50% 6", "%d%% %d", &i, &j), 2);
  EXPECT_EQ(i, 50);
  EXPECT_EQ(j, 6);
  // A suppressed conversion takes no pointer.
  EXPECT_EQ(m_sscanf("5 6 7", "%*d %d %d", &i, &j), 2);
  EXPECT_EQ(i, 6);
  EXPECT_EQ(j, 7);
  // Conversions written together read one after the other.
  EXPECT_EQ(m_sscanf("1,5 -2,5", "%lf%lf", &a, &b), 2);
  EXPECT_DOUBLE_EQ(a, 1.5);
  EXPECT_DOUBLE_EQ(b, -2.5);
  EXPECT_EQ(m_sscanf("4;5", "%d;%d", &i, &j), 2);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(j, 5);
}

// Literal text matches as in the C library: a blank matches any run of
// white space, none included, and never swallows the field after it.
TEST_P(QvutilScan, LiteralTextMatchesWhiteSpaceAsTheCLibraryDoes) {
  struct {
    const char* id;
    const char* input;
    const char* format;
    int expected_count;
    int i;
    int j;
  } cases[] = {
      {"leading blank, none in the input", "5", " %d", 1, 5, -1},
      {"leading blank, several in the input", "   5", " %d", 1, 5, -1},
      {"blank between, none in the input", "(4)(5)", "(%d) (%d)", 2, 4, 5},
      {"tab matched by a blank", "a=\t4 b=5", "a= %d b=%d", 2, 4, 5},
      {"literal that does not match is passed over", "x = 4", "x=%d", 1, 4, -1},
      {"literal prefix", "id:7,8", "id:%d,%d", 2, 7, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int i = -1, j = -1;
    EXPECT_EQ(m_sscanf(c.input, c.format, &i, &j), c.expected_count);
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(j, c.j);
  }
  int i = -1;
  EXPECT_EQ(m_swscanf(L"7", L" %d", &i), 1);
  EXPECT_EQ(i, 7);
}

TEST_P(QvutilScan, MismatchStopsWithoutCountingFailures) {
  int i = -1, j = -1;
  EXPECT_EQ(m_sscanf("x 5", "%d%d", &i, &j), 0);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(j, -1);
  EXPECT_EQ(m_sscanf("5   ", "%d %d", &i, &j), 1);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(j, -1);
}

INSTANTIATE_TEST_SUITE_P(DecimalSeparators, QvutilScan, ::testing::Values(&decimal_point_dot, &decimal_comma));

TEST(QvutilScanLocale, ProcessLocaleDoesNotChangeResults) {
  // Whatever the process locale, the C library is asked in the "C" locale.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  double a = 0;
  EXPECT_EQ(m_sscanf("1,5", "%lf", &a), 1);
  EXPECT_DOUBLE_EQ(a, 1.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
