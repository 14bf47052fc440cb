// The options page of the display palette sheet, driven as a user drives
// its grid: the rows it builds from the working copy, the table of grid
// edits (clamped, refused silently, refused with the invalid-value
// message), the ruler placement showing and hiding its rows, the colour
// rows through the colour prompt, column 0 and its keys, Enter as the
// sheet's OK, and a failing grid leaving the page out of the sheet.
#include "post/dialogs/CPalOptions.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdlib.h>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/post_texts.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/gl_view_fixture.h"

namespace {

using paloptions::Row;
using paloptions::Word;

class PalOptionsPageTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    qv::prompt_clear_log();
    qv::ui::ClearDialogScript();
    view_->m_viewport = {0, 0, 1000, 800};
    Open();
  }
  void TearDown() override {
    qv::ui::testing::FailGridCallsAfter(-1);
    if (view_->m_palSheet != nullptr) view_->ClosePalSheet();
    qv::ui::ClearDialogScript();
    GLViewTest::TearDown();
  }
  void Open() {
    sheet_ = new CPalSheet(L" ", nullptr, 0, doc_, view_.get(), FALSE);
    view_->SetPalSheet(sheet_);
    ASSERT_TRUE(sheet_->SetActivePage(CPalOptions::kPageIndex));
    page_ = static_cast<CPalOptions*>(sheet_->GetPage(CPalOptions::kPageIndex));
    grid_ = page_->Grid();
  }
  CQVPostViewSettings& Copy() { return sheet_->WorkingCopy(); }
  void SetFloat(int32_t row, float v) { Word(Copy(), Row(row).field) = std::bit_cast<uint32_t>(v); }
  void SetInt(int32_t row, int32_t v) { Word(Copy(), Row(row).field) = static_cast<uint32_t>(v); }
  bool Edit(int32_t row, const std::wstring& text, int32_t column = 1) {
    return grid_->UserEdit(row, column, &text);
  }
  const std::wstring& Cell(int32_t row) { return grid_->GetTextMatrix(row, 1); }

  posttest::CPostTexts texts_;
  CPalSheet* sheet_ = nullptr;
  CPalOptions* page_ = nullptr;
  qv::ui::CGrid* grid_ = nullptr;
};

TEST_F(PalOptionsPageTest, TheGridShowsTheSeventyRowsOfTheCopy) {
  ASSERT_NE(grid_, nullptr);
  EXPECT_TRUE(sheet_->IsPageInitialised(CPalOptions::kPageIndex));
  ASSERT_EQ(grid_->GetRows(), 71);
  EXPECT_EQ(grid_->GetTextMatrix(0, 0), L"Option");
  EXPECT_EQ(grid_->GetTextMatrix(0, 1), L"Value");
  struct SCase {
    int32_t row;
    int32_t level;
    const wchar_t* caption;
    const wchar_t* value;
  };
  const SCase cases[] = {
      {1, 0, L"2D ruler", L"No"},
      {2, 1, L"Placement", L"View margins"},
      {3, 1, L"X minimum", L"-10000"},  // lengths in the project's millimetres
      {7, 1, L"Left", L"120"},
      {11, 1, L"Colour", L"(R = 0; G = 0; B = 255)"},
      {12, 1, L"Transparency", L"0"},
      {19, 1, L"Grid transparency", L"0.7"},
      {27, 2, L"Show while the view moves", L"No"},
      {63, 0, L"Sets the lighting of the results display", L"No"},
      {64, 0, L"Colour bar", L""},
      {65, 1, L"Font size", L"11"},
      {69, 1, L"Background transparency", L"1"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_TRUE(grid_->GetRowNode(c.row));
    EXPECT_EQ(grid_->GetRowLevel(c.row), c.level);
    EXPECT_EQ(grid_->GetTextMatrix(c.row, 0), c.caption);
    EXPECT_EQ(Cell(c.row), c.value);
  }
  // A colour row carries its swatch; loading ends on the last colour row.
  const qv::ui::SCellPicture& swatch = grid_->GetCellPicture(11, 1);
  ASSERT_EQ(swatch.width, 10);
  ASSERT_EQ(swatch.height, 10);
  EXPECT_EQ(swatch.pixels.front(), 0xFF0000u);
  EXPECT_EQ(grid_->GetRow(), 70);
  EXPECT_EQ(grid_->GetCol(), 1);
  // Loading hides no row.
  for (int32_t row = 1; row <= 70; ++row) EXPECT_FALSE(grid_->GetRowHidden(row)) << row;
  EXPECT_FALSE(page_->IsEdited());
}

TEST_F(PalOptionsPageTest, GridEditsPassTheRowRules) {
  struct SCase {
    const char* what;
    int32_t row;
    const wchar_t* text;
    bool accepted;
    const wchar_t* cell;  // what the cell shows afterwards
    bool message;
  };
  // The ruler's x range 8 .. 10 m with the x step 1 m, the right margin 70
  // in a 1000-pixel-wide view; lengths are entered in millimetres.
  const SCase cases[] = {
      {"x min above the maximum less the step", 3, L"12000", true, L"9000", false},
      {"x max below the minimum plus the step", 4, L"5000", true, L"9000", false},
      {"left margin beyond the view", 7, L"5000", true, L"910", false},
      {"negative margin", 7, L"-5", true, L"0", false},
      {"negative fraction truncated, then clamped", 7, L"-3.7", true, L"0", false},
      {"step 0", 13, L"0", false, L"1000", false},
      {"negative label height", 23, L"-1", false, L"1", false},
      {"box grid step 0", 38, L"0", false, L"1000", false},
      {"letters", 12, L"abc", false, L"0", true},
      {"transparency 0.25", 12, L"0.25", true, L"0.25", false},
      {"transparency 1.5 (0.25 stays)", 12, L"1.5", false, L"0.25", false},
      {"transparency -0.1", 19, L"-0.1", false, L"0.7", false},
      {"12.9 in an integer row", 15, L"12.9", true, L"12", false},
      {"divisions 1", 15, L"1", true, L"3", false},
      {"divisions 5000", 16, L"5000", true, L"1000", false},
      {"label pixels 500", 24, L"500", true, L"100", false},
      {"font size 1", 65, L"1", true, L"2", false},
      {"map width 5", 54, L"5", false, L"150", false},
      {"map height 20000", 55, L"20000", false, L"150", false},
      {"map width 10", 54, L"10", true, L"10", false},
      {"colour bar left beyond the screen", 66, L"5000", true, L"1920", false},
      {"colour bar transparency as entered", 69, L"0.25", true, L"0.25", false},
      {"the colour-bar heading", 64, L"1", false, L"", false},
      {"a yes/no row", 1, L"Yes", true, L"Yes", false},
      {"placement by its text", 2, L"Model range", true, L"Model range", false},
      {"a text the list does not hold", 25, L"Maybe", true, L"No", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetFloat(3, 8.0f);
    SetFloat(4, 10.0f);
    SetInt(8, 70);
    page_->LoadValues();
    qv::prompt_clear_log();
    EXPECT_EQ(Edit(c.row, c.text), c.accepted);
    EXPECT_EQ(Cell(c.row), c.cell);
    EXPECT_EQ(qv::prompt_log().size(), c.message ? 1u : 0u);
  }
  EXPECT_TRUE(page_->IsEdited());
  // The transparency row keeps the opacity; the colour bar's the entry.
  EXPECT_FLOAT_EQ(Copy().displayBlock.GetFloat(2), 0.75f);
  EXPECT_FLOAT_EQ(Copy().viewOptionValues.GetFloat(2), 0.25f);
}

TEST_F(PalOptionsPageTest, ThePlacementShowsTheRowsOfOneRulerKind) {
  const int32_t rangeRows[] = {3, 4, 5, 6, 13, 14, 23};
  const int32_t marginRows[] = {7, 8, 9, 10, 15, 16, 24};
  auto expect = [&](bool overView) {
    for (int32_t row : rangeRows) EXPECT_EQ(grid_->GetRowHidden(row), overView) << row;
    for (int32_t row : marginRows) EXPECT_EQ(grid_->GetRowHidden(row), !overView) << row;
    EXPECT_FALSE(grid_->GetRowHidden(11)) << "rows of both placements stay";
  };
  ASSERT_TRUE(Edit(2, L"View margins"));
  EXPECT_EQ(Word(Copy(), Row(2).field), 1u);
  expect(true);
  ASSERT_TRUE(Edit(2, L"Model range"));
  EXPECT_EQ(Word(Copy(), Row(2).field), 0u);
  expect(false);
  // Collapsing and expanding the ruler heading keeps the other kind hidden.
  ASSERT_TRUE(grid_->UserCollapse(1, true));
  ASSERT_TRUE(grid_->UserCollapse(1, false));
  expect(false);
  EXPECT_EQ(grid_->GetCol(), 0) << "a node's box moves the cursor to column 0";
}

TEST_F(PalOptionsPageTest, ColumnZeroNeverEditsAndItsArrowsFoldTheNode) {
  EXPECT_FALSE(Edit(7, L"5", 0));
  EXPECT_EQ(Cell(7), L"120");
  grid_->PutRow(25);
  grid_->PutCol(0);
  ASSERT_TRUE(page_->Key(CPalOptions::kGridId, qv::ui::VK_LEFT));
  EXPECT_EQ(grid_->GetIsCollapsed(25), qv::ui::kNodeCollapsed);
  EXPECT_FALSE(grid_->IsRowShown(26));
  ASSERT_TRUE(page_->Key(CPalOptions::kGridId, qv::ui::VK_RIGHT));
  EXPECT_EQ(grid_->GetIsCollapsed(25), qv::ui::kNodeExpanded);
  // In column 1 the arrows are only the grid's.
  grid_->PutCol(1);
  ASSERT_TRUE(page_->Key(CPalOptions::kGridId, qv::ui::VK_LEFT));
  EXPECT_EQ(grid_->GetIsCollapsed(25), qv::ui::kNodeExpanded);
}

TEST_F(PalOptionsPageTest, AColourRowTakesTheColourPromptsAnswer) {
  qv::ui::ScriptColor(RGB(255, 0, 0));
  EXPECT_FALSE(grid_->UserEdit(18, 1)) << "the grid's own editor never opens on a colour row";
  EXPECT_EQ(Cell(18), L"(R = 255; G = 0; B = 0)");
  EXPECT_EQ(Word(Copy(), Row(18).field), static_cast<uint32_t>(RGB(255, 0, 0)));
  const qv::ui::SCellPicture& swatch = grid_->GetCellPicture(18, 1);
  ASSERT_EQ(swatch.pixels.size(), 100u);
  EXPECT_EQ(swatch.pixels[55], static_cast<COLORREF>(RGB(255, 0, 0)));
  EXPECT_EQ(grid_->GetRow(), 18);
  EXPECT_EQ(grid_->GetCol(), 0);
  // Cancelled (no answer): nothing changes.
  EXPECT_FALSE(grid_->UserEdit(21, 1));
  EXPECT_EQ(Cell(21), L"(R = 0; G = 0; B = 0)");
  EXPECT_EQ(Word(Copy(), Row(21).field), 0u);
}

// Every change reaches the view only through the sheet: Enter on the
// grid applies it and closes the sheet; Cancel drops it.
TEST_F(PalOptionsPageTest, EnterAppliesTheSheetAndCancelDropsTheEdits) {
  ASSERT_TRUE(Edit(15, L"12"));
  EXPECT_EQ(view_->Settings().displayBlock.words[16], 10u);
  sheet_->OnCancelSheet();
  EXPECT_EQ(view_->m_palSheet, nullptr);
  EXPECT_EQ(view_->Settings().displayBlock.words[16], 10u);
  Open();
  ASSERT_TRUE(Edit(15, L"12"));
  EXPECT_TRUE(page_->Key(CPalOptions::kGridId, qv::ui::VK_RETURN));
  EXPECT_EQ(view_->m_palSheet, nullptr) << "the sheet closed";
  EXPECT_EQ(view_->Settings().displayBlock.words[16], 12u);
}

// Apply after an edit of the options rebuilds the view's map view from
// the switch just applied: on makes and compiles its record, off hides it.
TEST_F(PalOptionsPageTest, ApplyAfterAnEditRebuildsTheMapView) {
  const CMapStringToDisplayRec& map = view_->DisplayMap(kMapViewMap);
  ASSERT_TRUE(Edit(53, L"Yes"));
  ASSERT_TRUE(sheet_->ApplyNow());
  ASSERT_EQ(map.GetCount(), 1);
  const TFeatureDisplayRec* record = map.Lookup(map.Keys().front());
  EXPECT_EQ(record->hidden, 0);
  EXPECT_EQ(record->rebuild, 0);
  EXPECT_NE(record->list, 0u);
  ASSERT_TRUE(Edit(53, L"No"));
  ASSERT_TRUE(sheet_->ApplyNow());
  ASSERT_EQ(map.GetCount(), 1);
  EXPECT_EQ(map.Lookup(map.Keys().front())->hidden, 1);
}

TEST_F(PalOptionsPageTest, AFailingGridLeavesThePageOutOfTheSheet) {
  sheet_->OnCancelSheet();
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  qv::ui::testing::FailGridCallsAfter(5);
  Open();
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_FALSE(sheet_->IsPageInitialised(CPalOptions::kPageIndex));
  EXPECT_EQ(page_->Grid(), nullptr);
  EXPECT_NE(Read("global_qvpost.txt").find("options page: grid call failed in OnInitDialog (0x80004005)"),
            std::string::npos);
  // The sheet still applies without the page.
  EXPECT_EQ(sheet_->ApplyNow(), TRUE);
}

}  // namespace
