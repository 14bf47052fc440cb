// The column-data plot: reading tables, the ranges it plots over, the
// mapping to pixels, and the pictures it refuses.
#include "viewer/pictures/gb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

// Writes a small table to a file and reads it with column 1 selected against column 0. The process
// id in the name keeps test runs in parallel from sharing a file.
class ColumnPlot : public ::testing::Test {
 protected:
  void SetUp() override {
    v_int_arr[100] = 0;
    path_ = (std::filesystem::temp_directory_path() / ("gb_" + std::to_string(::getpid()) + ".txt")).string();
    selection_[1] = 1;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before Read
  // opens it.
  void Table(const std::string& text) { std::ofstream(path_) << text; }
  int32_t Read(int32_t x_column = 0) { return ReadColumnData(path_, x_column, selection_); }
  std::string path_;
  int32_t selection_[PLOT_CURVES] = {};
};

// The first row of numbers sets the width, and two columns are the least that counts. A row of
// another width stops the reading, so the 2 4 after it is lost, while a row with inf or nan is
// dropped and reading goes on.
TEST_F(ColumnPlot, TablesAndTheirRows) {
  struct Case {
    const char* id;
    const char* table;
    int32_t rows;
    const char* message;
  } cases[] = {
      {"only comments", "# a\n; b\n\n  7\n", 0, "Number of data rows in input = 0"},
      {"rows", "# head\n0 1\n1 2\n 2  4 \n", 3, ""},
      {"another width ends the table", "0 1\n1 2 3\n2 4\n", 1, ""},
      {"text ends a row", "0 1 x 5\n1 2\n", 2, ""},
      {"undefined numbers are skipped", "0 1\n1 inf\n2 nan\n3 4\n", 2, ""},
      {"too few columns", "0\n1\n", 0, "Number of data rows in input = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Table(c.table);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Read(), c.rows);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos);
  }
}

TEST_F(ColumnPlot, SelectedColumnsMustExist) {
  Table("0 1\n1 2\n");
  // The table has columns 0 and 1, so 2 is the first index past its end.
  for (int32_t x_column : {2, -1, 25}) {
    SCOPED_TRACE(x_column);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Read(x_column), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("less then required"), std::string::npos);
  }
  // The x column is valid again here; the selected curve column is the one missing.
  selection_[5] = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Read(), 0);
  testing::internal::GetCapturedStdout();
}

// A column with a single value would give a range of no width, so it grows by 5 % each way: 4
// becomes 3.8 to 4.2. For 0 that would still be nothing, so 0.05 is used instead.
TEST_F(ColumnPlot, ConstantColumnsAreWidened) {
  Table("0 4\n1 4\n");
  ASSERT_EQ(Read(), 2);
  // Holds the low and high of x, then of y, taken from the table read last.
  double r[4];
  plot_ranges(r);
  EXPECT_DOUBLE_EQ(r[2], 3.8);
  EXPECT_DOUBLE_EQ(r[3], 4.2);
  Table("5 0\n5 0\n");
  ASSERT_EQ(Read(), 2);
  plot_ranges(r);
  EXPECT_DOUBLE_EQ(r[0], 4.75);
  EXPECT_DOUBLE_EQ(r[2], -0.05);
  EXPECT_DOUBLE_EQ(r[3], 0.05);
}

TEST_F(ColumnPlot, PlotMapsItsRangesOntoTheDataArea) {
  Table("0 0\n3 7\n");
  ASSERT_EQ(Read(), 2);
  PictureSettings s;
  s.width = 400;
  s.height = 300;
  // The mapping is fixed by this call, so it comes before any PlotPixel call. The 2 is the number
  // of rows read.
  ASSERT_EQ(DrawColumnPlot(s, 2, selection_), 1);
  // The data area runs from column L + 70 to R and from row B - 10 up to T.
  EXPECT_EQ(PlotPixelX(0), 70 + 70);
  EXPECT_EQ(PlotPixelX(3), 70 + 210);
  EXPECT_EQ(PlotPixelY(0), 30 + 180 - 10);
  EXPECT_EQ(PlotPixelY(7), 30);
  // x = 4 lies beyond the plotted range of 0 to 3, so the point is refused.
  EXPECT_EQ(MarkPlotPoint(4, 0, 1), -1);
  EXPECT_EQ(CASGraphics::Close(s), 1);
  std::filesystem::remove(picture_work_path("outp.tif"));
}

TEST_F(ColumnPlot, SmallPicturesAndUnreadableTablesAreRefused) {
  Table("0 0\n1 1\n");
  PictureSettings s;
  s.width = 150;
  s.height = 300;
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlotColumnsFromFile(s, path_, 0, selection_), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't draw data"), std::string::npos);
  // The width is now large enough, which leaves the missing file as the only reason to refuse.
  s.width = 400;
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlotColumnsFromFile(s, path_ + ".missing", 0, selection_), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't read data from file"), std::string::npos);
}

// Labels keep the Part's four digits unless the ticks need more to read
// apart: a 24 Pa range around an atmosphere labelled every tick alike.
TEST(ColumnPlotTicks, LabelsTakeTheDigitsTheirStepNeeds) {
  const struct {
    double low, high, step;
    int digits;
  } cases[] = {
      {0, 7, 1, 4},                   // small numbers: the usual labels
      {-0.004, 0.004, 0.001, 4},
      {101322, 101346, 5, 6},         // 101325, 101330, ...
      {101322, 101346, 2.5, 7},       // 101322.5 needs its half
      {1e-7, 9e-7, 1e-7, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.low);
    // Four digits are the minimum asked for. With them 101325 and 101330 would both print as
    // 1.013E+05, so six are needed.
    const int digits = PlotTickPrecision(c.low, c.high, c.step, 4);
    EXPECT_EQ(digits, c.digits);
    std::string previous;
    // Starts at the first multiple of the step inside the range: for 101322 and a step of 5 that
    // is 101325. Neighbouring labels must then differ as text.
    for (double v = std::ceil(c.low / c.step) * c.step; v <= c.high; v += c.step) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*G", digits, v);
      EXPECT_NE(previous, text);
      previous = text;
    }
  }
}

}  // namespace
