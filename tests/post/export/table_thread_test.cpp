// The table export against the spreadsheet server, read back through
// Range.Value: the plain layout (title at the template's "Title", the
// subtitles, blocks one below the other, blanks for validity 0), the
// row-header layout (two blocks a band, seven columns apart for C = 5),
// cells outside a block refused, the macro only when named and its answer,
// the quiet save, and a block too large for a sheet.
#include "post/export/CTableThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/office/office_model.h"
#include "platform/office/office_templates.h"
#include "post/export/spreadsheet_fixture.h"

namespace {

using xltest::SpreadsheetTest;

// Reads cells of the table's sheet back through Range.Value.
class CTableProbe : public CTableThread {
 public:
  // Reaches the exporter's own m_sheet, so the tests read the sheet it wrote to; once the workbook
  // is closed the answer is "<no sheet>".
  std::wstring Cell(const std::wstring& name) { return xltest::CellText(m_sheet, name); }
};

class TableThreadTest : public SpreadsheetTest {
 protected:
  // A table of `blocks` blocks of C x R, values 10 i + j + 0.5.
  std::unique_ptr<CTableProbe> Table(int blocks, int32_t columns, int32_t rows) {
    auto table = std::make_unique<CTableProbe>();
    table->SetTitle(L"Pipe [Default]");
    for (int k = 0; k < blocks; ++k) {
      std::vector<std::wstring> headers;
      for (int32_t i = 0; i < columns; ++i) headers.push_back(L"h" + std::to_wstring(i));
      // The last argument is the block's orientation, which a macro later receives as its number.
      table->AddColumn(L"block" + std::to_wstring(k), headers, columns, rows, 0);
      for (int32_t i = 0; i < columns; ++i) {
        // The value names its cell: column 1, row 2 holds 10 + 2 + 0.5 = 12.5. The final 1 marks
        // it valid.
        for (int32_t j = 0; j < rows; ++j) table->SetCell(10.0 * i + j + 0.5, i, j, k, 1);
      }
    }
    return table;
  }
};

TEST_F(TableThreadTest, PlainBlockBelowTheTitle) {
  auto table = Table(1, 2, 3);
  // A cell with validity 0 is still accepted, hence the 1; the difference shows in the export,
  // which leaves the cell blank.
  ASSERT_EQ(table->SetCell(11.5, 1, 1, 0, 0), 1);  // C7 invalid
  ASSERT_NE(table->ExportToExcel(TemplatePath()), 0);
  // The title is at B2, the block name two rows below, the headers in row 5 and the data from row
  // 6, so column i and row j land in column B + i and row 6 + j. B9 and D6 check that nothing
  // spills past the 2 x 3 block.
  const std::pair<const wchar_t*, const wchar_t*> cells[] = {
      {L"B2", L"Pipe [Default]"}, {L"B3", L""}, {L"B4", L"block0"}, {L"B5", L"h0"}, {L"C5", L"h1"},
      {L"B6", L"0.5"}, {L"B7", L"1.5"}, {L"B8", L"2.5"}, {L"C6", L"10.5"}, {L"C7", L""}, {L"C8", L"12.5"},
      {L"B9", L""}, {L"D6", L""}};
  for (const auto& [cell, text] : cells) EXPECT_EQ(table->Cell(cell), text) << qv::to_utf8(cell);
}

TEST_F(TableThreadTest, SubtitlesMoveTheFirstBlock) {
  struct SCase {
    const wchar_t* subtitle;
    const wchar_t* subtitle2;
    const wchar_t* nameCell;
  };
  // A first subtitle moves the block name down three rows, from B4 to B7, whether or not a second
  // one is given. A second without a first moves nothing.
  for (const SCase& c : {SCase{L"Iteration 129", L"", L"B7"}, SCase{L"Iteration 129", L"Fluid", L"B7"},
                         SCase{L"", L"ignored", L"B4"}}) {
    auto table = Table(1, 2, 3);
    table->SetSubtitle(c.subtitle);
    table->SetSubtitle2(c.subtitle2);
    ASSERT_NE(table->ExportToExcel(TemplatePath()), 0);
    EXPECT_EQ(table->Cell(c.nameCell), L"block0") << qv::to_utf8(c.nameCell);
    EXPECT_EQ(table->Cell(L"B4"), *c.subtitle ? c.subtitle : L"block0");
    EXPECT_EQ(table->Cell(L"B5"), *c.subtitle ? c.subtitle2 : L"h0") << "subtitle 2 only under subtitle 1";
  }
}

TEST_F(TableThreadTest, SecondBlockFollowsBelowTheFirst) {
  auto table = Table(2, 2, 3);
  ASSERT_NE(table->ExportToExcel(TemplatePath()), 0);
  EXPECT_EQ(table->Cell(L"B4"), L"block0");
  EXPECT_EQ(table->Cell(L"C8"), L"12.5") << "the first block's last value stays";
  int nameRow = 0;
  // The gap between the blocks is searched for, not assumed: a name in rows 9 to 19 will do.
  for (int row = 9; row < 20 && nameRow == 0; ++row) {
    if (table->Cell(L"B" + std::to_wstring(row)) == L"block1") nameRow = row;
  }
  ASSERT_GT(nameRow, 8) << "the second block lies below the first block's data";
  EXPECT_EQ(table->Cell(L"C" + std::to_wstring(nameRow + 1)), L"h1");
  // Headers are one row below the name and data starts two below, so row j = 2 is four below.
  EXPECT_EQ(table->Cell(L"C" + std::to_wstring(nameRow + 4)), L"12.5");
}

TEST_F(TableThreadTest, CellsOutsideABlockAreRefused) {
  auto table = Table(1, 2, 3);
  struct SCase {
    int i, j, k;
    int stored;
  };
  // For 2 columns and 3 rows, i must be 0 or 1 and j 0 to 2. The pair (-1, 4) matters because a
  // flat offset of -1 * 3 + 4 = 1 would fall inside the block, so each index has to be checked by
  // itself.
  for (const SCase& c : {SCase{1, 2, 0, 1}, SCase{2, 0, 0, 0}, SCase{0, 6, 0, 0}, SCase{0, -1, 0, 0},
                         SCase{-1, 4, 0, 0}, SCase{0, 0, 1, 0}, SCase{0, 0, -1, 0}})
    EXPECT_EQ(table->SetCell(1.0, c.i, c.j, c.k, 1), c.stored) << c.i << "," << c.j << " of block " << c.k;
  CTableThread empty;
  EXPECT_EQ(empty.ExportToExcel(TemplatePath()), 0) << "a table without blocks exports nothing";
  CTableThread none;
  // A block of no columns and no rows can be added but has no cell, so even (0, 0) is refused.
  none.AddColumn(L"empty", {}, 0, 0, 0);
  EXPECT_EQ(none.SetCell(1.0, 0, 0, 0, 1), 0);
}

TEST_F(TableThreadTest, RowHeaderBlocksTwoABand) {
  CTableProbe table;
  table.SetTitle(L"Points");
  constexpr int32_t kColumns = 5, kRows = 2;
  for (int k = 0; k < 3; ++k) {
    std::vector<std::wstring> texts;
    for (int32_t i = 0; i < kRows; ++i) {
      // Texts go row by row, at index i * 5 + j: t014 is block 0, row 1, column 4, which the sheet
      // shows at G9.
      for (int32_t j = 0; j < kColumns; ++j) texts.push_back(L"t" + std::to_wstring(k) + std::to_wstring(i) + std::to_wstring(j));
    }
    // Six headers for five columns, as the first stands above the row headers.
    const std::vector<std::wstring> columnHeaders = {L"corner", L"c0", L"c1", L"c2", L"c3", L"c4"};
    const std::pair<std::wstring, std::wstring> label = {L"Set", L"k" + std::to_wstring(k)};
    table.AddTextColumn(L"block" + std::to_wstring(k), {L"r0", L"r1"}, kColumns, kRows, 1, &texts, &columnHeaders,
                        &label);
  }
  ASSERT_NE(table.ExportToExcelWithRowHeaders(TemplatePath()), 0);
  // Block 0 from B4, block 1 from I4 (C + 2 = 7 columns on), block 2
  // under block 0.
  const std::pair<const wchar_t*, const wchar_t*> cells[] = {
      {L"B4", L"Set"}, {L"C4", L"k0"}, {L"B6", L"block0"}, {L"B7", L"corner"}, {L"G7", L"c4"}, {L"B8", L"r0"},
      {L"B9", L"r1"}, {L"C8", L"t000"}, {L"G9", L"t014"}, {L"I4", L"Set"}, {L"J4", L"k1"}, {L"I6", L"block1"},
      {L"N9", L"t114"}, {L"B12", L"Set"}, {L"C12", L"k2"}, {L"B14", L"block2"}, {L"C16", L"t200"}};
  for (const auto& [cell, text] : cells) EXPECT_EQ(table.Cell(cell), text) << qv::to_utf8(cell);
}

TEST_F(TableThreadTest, TextsOnlyWhenThereAreCTimesROfThem) {
  CTableProbe table;
  const std::vector<std::wstring> three = {L"a", L"b", L"c"};
  // Neither label nor column headers are given, yet the name is still expected at B6, so the rows
  // above it stay reserved.
  table.AddTextColumn(L"block", {L"r0", L"r1"}, 2, 2, 1, &three, nullptr, nullptr);
  ASSERT_NE(table.ExportToExcelWithRowHeaders(TemplatePath()), 0);
  EXPECT_EQ(table.Cell(L"B6"), L"block");
  EXPECT_EQ(table.Cell(L"C8"), L"") << "three texts for four cells: none taken";
}

TEST_F(TableThreadTest, MacroOnlyWhenNamed) {
  for (const bool answer : {true, false}) {
    MacroAnswer(answer);
    auto table = Table(1, 2, 3);
    EXPECT_NE(table->ExportToExcel(TemplatePath()), 0) << "no macro named: none run";
    EXPECT_TRUE(MacroCalls().empty());
    auto second = Table(1, 2, 1);
    // Once a macro is named, its answer decides the export's result: false turns it into 0.
    EXPECT_EQ(second->ExportToExcel(TemplatePath(), L"Run1", L"/work/prj") != 0, answer);
    ASSERT_EQ(MacroCalls().size(), 1u);
    EXPECT_EQ(MacroCalls()[0].macro, L"Run1");
    EXPECT_EQ(MacroCalls()[0].text, L"/work/prj");
    EXPECT_EQ(MacroCalls()[0].number, 0) << "the first block's orientation";
    // Both rounds share the record, so it is emptied for the check that no macro ran in the next
    // one.
    ClearMacroCalls();
  }
}

TEST_F(TableThreadTest, QuietExportSavesAndClosesAfterTheMacro) {
  auto table = Table(1, 2, 3);
  table->SetQuiet(1);
  // The extension is replaced: points.txt is asked for and points.xlsx is written.
  const std::filesystem::path target = Folder() / "points.txt";
  table->SetSavePath(target.wstring());
  ASSERT_NE(table->ExportToExcel(TemplatePath(), L"Run", L""), 0);
  EXPECT_TRUE(std::filesystem::exists(Folder() / "points.xlsx"));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(Prompts().empty());
  EXPECT_EQ(table->Cell(L"B2"), L"<no sheet>") << "closed after the save";
}

TEST_F(TableThreadTest, BlockTooLargeIsLeftEmpty) {
  auto table = Table(0, 0, 0);
  table->AddColumn(L"huge", {L"x", L"y"}, 2, 65500, 0);
  // The size is no obstacle to adding the block or setting a cell; the export is what refuses it,
  // with the name already written and one prompt shown.
  ASSERT_EQ(table->SetCell(1.0, 0, 0, 0, 1), 1);
  EXPECT_EQ(table->ExportToExcel(TemplatePath()), 0);
  EXPECT_EQ(table->Cell(L"B4"), L"huge");
  EXPECT_EQ(table->Cell(L"B6"), L"") << "the block stays empty";
  ASSERT_EQ(Prompts().size(), 1u);
  EXPECT_EQ(Prompts()[0], LoadPostString(584));
}

}  // namespace
