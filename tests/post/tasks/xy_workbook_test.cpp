// The XY tasks' workbook blocks, written through the spreadsheet layer:
// a parameter's heading in its column pair, one block per piece of a
// curve's values (split after each break byte) with the curve's name and
// the piece's number, one empty row between blocks; a second parameter
// three columns on; the same parameter again below what is there.
#include "post/tasks/XYWorkbookBlocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "post/document/units_format.h"
#include "post/tasks/CParamTableThread.h"
#include "post/tasks/goals_fixture.h"

namespace {

// One evaluated request of one parameter: n points along x, a break after
// the points listed.
struct SAnswer {
  std::vector<double> points, lengths, values;
  std::vector<uint8_t> breaks;
  double* x[1];
  double* lx[1];
  double* v[1];
  uint8_t* b[1];
  int32_t n[1];

  SAnswer(int count, std::vector<int> breakAfter, SXYRequest* request) {
    for (int i = 0; i < count; ++i) {
      points.insert(points.end(), {0.1 * i, 0.0, 0.0});
      lengths.push_back(0.1 * i);
      values.push_back(100.0 + i);
      breaks.push_back(0);
    }
    for (int i : breakAfter) breaks[static_cast<size_t>(i)] = 1;
    x[0] = points.data(), lx[0] = lengths.data(), v[0] = values.data(), b[0] = breaks.data(), n[0] = count;
    XY_PLOT& xy = request->xy;
    xy.result_x = x, xy.result_lx = lx, xy.result_val = v, xy.result_break = b, xy.result_x_n = n;
    xy.n_params = 1;
  }
};

class XYWorkbook : public goalstest::GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    const std::string templates = qv::to_posix_path(GetResDir() + L"\\templates");
    std::ofstream(templates + "/xyplot.xlt") << "{\"template\": \"xyplot\"}\n";
    doc_ = MakeDoc();
    sheet_.SetQuiet(1);
    ASSERT_EQ(sheet_.Connect(), 1);
  }
  void TearDown() override {
    doc_->Release();
    GoalsTest::TearDown();
  }
  int Write(const std::wstring& heading, const SXYRequest& request) {
    if (StartXYParameter(sheet_, XYTemplatePath(), workbook_, L"model.step", heading) == 0) return 0;
    return WriteXYBlocks(sheet_, doc_, request, 0, 7, 0, [](const double*, double length) { return length; });
  }
  std::wstring Cell(int row, int column) { return reader_.Cell(row, column); }

  CDoc* doc_ = nullptr;
  CExcelThread sheet_;
  goalstest::CWorkbookReader reader_;
  std::wstring workbook_;
};

TEST_F(XYWorkbook, PiecesBecomeBlocksOneBelowTheOtherAndParametersTakeColumnPairs) {
  SXYRequest request;
  request.name = L"S@Line1";
  const SAnswer answer(10, {4}, &request);
  ASSERT_EQ(Write(L"Pressure (Pa)", request), 1);
  EXPECT_EQ(Cell(1, 1), L"model.step");
  EXPECT_EQ(Cell(2, 1), L"Pressure (Pa)");
  // Heading row 2, the first block's header in row 4, its five rows, one
  // empty row, then the second block.
  EXPECT_EQ(Cell(4, 2), L"S@Line1_1");
  EXPECT_EQ(Cell(4, 1), XYAbscissaCaption(7) + L" (" + doc_->GetUnitNameText(kUnitCategoryLength) + L")")
      << "the abscissa's caption and the length unit";
  EXPECT_EQ(reader_.Number(5, 2), 100.0);
  EXPECT_EQ(reader_.Number(9, 2), 104.0);
  EXPECT_EQ(Cell(10, 1), L"");
  EXPECT_EQ(Cell(11, 2), L"S@Line1_2");
  EXPECT_EQ(reader_.Number(12, 2), 105.0);
  EXPECT_DOUBLE_EQ(reader_.Number(16, 1), 0.9);
  EXPECT_EQ(Cell(17, 2), L"");

  ASSERT_EQ(Write(L"Temperature (K)", request), 1);
  EXPECT_EQ(Cell(2, 4), L"Temperature (K)") << "the next pair, three columns on";
  EXPECT_EQ(Cell(4, 5), L"S@Line1_1");

  ASSERT_EQ(Write(L"Pressure (Pa)", request), 1);
  int again = 0;
  for (int row = 17; row < 40 && again == 0; ++row)
    if (Cell(row, 2) == L"S@Line1_1") again = row;
  EXPECT_GT(again, 16) << "the same parameter again goes below its data";
  EXPECT_EQ(Cell(2, 7), L"") << "and takes no new pair";
}

}  // namespace
