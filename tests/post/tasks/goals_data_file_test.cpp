// The goals data file: the columns a header offers (the text before each
// tab), the rows, short lines whose missing fields stay blank, and the
// plot-data workbook with a line chart sheet per value column.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "post/tasks/CGoalsPlotThread.h"
#include "post/tasks/goals_fixture.h"

namespace {

using goalstest::CWorkbookReader;

// Each test writes a small tab-separated text to the test folder, has a CGoalsPlotThread read it,
// and checks the columns, rows and set flags it holds. Some then choose an x column and value
// columns, write the plot-data workbook and read its cells back through CWorkbookReader. The order
// matters: the file is read first, then the columns are chosen, then the workbook is written.
// Columns and rows count from 0 in the data, but from 1 in the sheet, whose first row holds the
// names.
const char kGoalHeader[] =
    "Iteration\tCPUTime\tPhysTime\tTravels\tValue\tAvValue\tMinValue\tMaxValue\tDelta\tCriteria\tProgress\tdGMaxMin\n";

class GoalsDataFileTest : public goalstest::GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    doc_ = MakeDoc();
  }
  // Writes `text` as the data file and reads it.
  int Read(CGoalsPlotThread& data, const std::string& text) {
    const std::string path = folder_ + "/goal.txt";
    // The temporary stream closes at the end of this statement, so the text is flushed to disk
    // before ReadDataFile opens the file.
    std::ofstream(path, std::ios::binary) << text;
    data.SetDataFile(qv::from_utf8(path));
    return data.ReadDataFile();
  }
  // Derives a whole row from two numbers so that a test can predict any cell: iteration 3 with
  // value 0.5 gives travels 0.03, average 1.5, minimum -0.5 and maximum 2.5. Each of the twelve
  // fields ends differently from the header only in the last one, which also has no tab after it.
  static std::string GoalRow(int iteration, double value) {
    char row[256];
    std::snprintf(row, sizeof row, "%d\t%d\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%g\t%g\n", iteration,
                  iteration / 10, 0.0, 0.01 * iteration, value, value + 1, value - 1, value + 2, 0.5, 0.25, 30.0,
                  1e-3);
    return row;
  }
};

// The header has twelve names, but dGMaxMin is followed by the line end and not by a tab, so
// eleven columns remain.
TEST_F(GoalsDataFileTest, TheSolversGoalTableOffersElevenColumns) {
  CGoalsPlotThread data(doc_);
  ASSERT_EQ(Read(data, std::string(kGoalHeader) + GoalRow(1, 0.125) + GoalRow(2, 0.25) + GoalRow(3, 0.5)), 1);
  const std::vector<std::wstring> expected = {L"Iteration", L"CPUTime", L"PhysTime", L"Travels",
                                              L"Value",     L"AvValue", L"MinValue", L"MaxValue",
                                              L"Delta",     L"Criteria", L"Progress"};
  EXPECT_EQ(data.ColumnNames(), expected);
  EXPECT_EQ(data.RowCount(), 3);
  // The column comes first and the row second: column 0, row 2 is the iteration of the third line.
  EXPECT_EQ(data.Value(0, 2), 3.0);
  EXPECT_EQ(data.Value(4, 1), 0.25);
  EXPECT_EQ(data.Value(10, 0), 30.0);
  EXPECT_TRUE(data.IsSet(10, 2));
}

TEST_F(GoalsDataFileTest, HeadersAndLines) {
  const struct {
    const char* what;
    std::string text;
    int read;
    std::vector<std::wstring> names;
    int32_t rows;
  } cases[] = {
      {"a trailing tab ends the last name", "a\tb\t\n1\t2\t\n", 1, {L"a", L"b"}, 1},
      {"text after the last tab names nothing", "a\tb\n1\t2\n", 1, {L"a"}, 1},
      {"a header only keeps its names", "a\tb\t\n", 0, {L"a", L"b"}, 0},
      {"an empty file", "", 0, {}, 0},
      {"a line of 600 characters is two lines", "a\t\n" + std::string(600, '7') + "\n", 1, {L"a"}, 2},
      {"no line end at the end", "a\t\n1\t\n2\t", 1, {L"a"}, 2},
  };
  // The return value tells whether rows were read, not whether the header was: a header alone
  // gives 0 and still leaves its names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CGoalsPlotThread data(doc_);
    EXPECT_EQ(Read(data, c.text), c.read);
    EXPECT_EQ(data.ColumnNames(), c.names);
    EXPECT_EQ(data.RowCount(), c.rows);
  }
  CGoalsPlotThread missing(doc_);
  missing.SetDataFile(qv::from_utf8(folder_ + "/none.txt"));
  EXPECT_EQ(missing.ReadDataFile(), 0);
}

// A short line stops at its first missing tab; its missing fields are
// unset and are written as blank cells, not as the line before's values.
TEST_F(GoalsDataFileTest, AShortLineLeavesBlankCells) {
  CGoalsPlotThread data(doc_);
  ASSERT_EQ(Read(data, "x\ty\tz\t\n1\t10\t100\t\n2\t20\n3\t30\t300\t\n"), 1);
  EXPECT_TRUE(data.IsSet(0, 1));
  EXPECT_FALSE(data.IsSet(1, 1));  // "20" follows the last tab of its line
  EXPECT_FALSE(data.IsSet(2, 1));
  data.SetXColumn(0);
  data.SetSelectedColumns({1, 2});
  ASSERT_EQ(data.WritePlotDataWorkbook(), 1);
  CWorkbookReader book;
  // The second data line lands in sheet row 3, below the names and the first line. Its x value 2
  // has a tab after it and is kept.
  EXPECT_EQ(book.Cell(3, 1), L"2");
  EXPECT_EQ(book.Cell(3, 2), L"");
  EXPECT_EQ(book.Cell(3, 3), L"");
  EXPECT_EQ(book.Cell(4, 3), L"300");
}

TEST_F(GoalsDataFileTest, ThePlotDataSheetAndAChartSheetPerValueColumn) {
  CGoalsPlotThread data(doc_);
  ASSERT_EQ(Read(data, std::string(kGoalHeader) + GoalRow(1, 0.125) + GoalRow(2, 0.25) + GoalRow(3, 0.5)), 1);
  data.SetXColumn(0);
  data.SetSelectedColumns({4, 5});
  ASSERT_EQ(data.WritePlotDataWorkbook(), 1);
  CWorkbookReader book;
  std::vector<std::string> sheets = book.SavedSheetNames(folder_ + "/plot.xlsx");
  // Sorting makes the comparison independent of where the chart sheets stand relative to the data
  // sheet.
  std::sort(sheets.begin(), sheets.end());
  EXPECT_EQ(sheets, (std::vector<std::string>{"AvValue", "Plot Data", "Value"}));
  EXPECT_EQ(book.Cell(1, 1), L"Iteration");
  EXPECT_EQ(book.Cell(1, 2), L"Value");
  EXPECT_EQ(book.Cell(1, 3), L"AvValue");
  EXPECT_EQ(book.Number(4, 1), 3.0);
  EXPECT_EQ(book.Number(4, 2), 0.5);
  // AvValue is the value plus 1 in GoalRow, so the third line gives 0.5 + 1.
  EXPECT_EQ(book.Number(4, 3), 1.5);
  EXPECT_EQ(book.Cell(5, 1), L"");
  // Each write makes a workbook of its own.
  const int32_t count = book.Count();
  ASSERT_EQ(data.WritePlotDataWorkbook(), 1);
  EXPECT_EQ(CWorkbookReader().Count(), count + 1);
}

TEST_F(GoalsDataFileTest, NothingIsWrittenWithoutAValidChoice) {
  CGoalsPlotThread data(doc_);
  ASSERT_EQ(Read(data, "a\tb\t\n1\t2\t\n"), 1);
  const int32_t before = CWorkbookReader().Count();
  const struct {
    int32_t x;
    std::vector<int32_t> selected;
  } cases[] = {{0, {}}, {0, {2}}, {-1, {1}}, {2, {1}}};
  for (const auto& c : cases) {
    data.SetXColumn(c.x);
    data.SetSelectedColumns(c.selected);
    EXPECT_EQ(data.WritePlotDataWorkbook(), 0);
  }
  CGoalsPlotThread unread(doc_);
  unread.SetSelectedColumns({0});
  EXPECT_EQ(unread.WritePlotDataWorkbook(), 0);
  EXPECT_EQ(CWorkbookReader().Count(), before);
}

}  // namespace
