// The grid control: rows made from tab-separated texts, cells with check
// states, colours and data over blocks, hidden rows, the cursor and the
// copied selection, the edit and key events to one handler, failures as
// CGridError; and dialogs that hold a grid, driven by scripts, modeless
// ones playing theirs when first shown.
#include "platform/ui/grid.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_queue.h"

namespace {

using qv::ui::CGrid;
using qv::ui::CGridError;
using qv::ui::SGridEvent;

// Header row plus "alpha", "beta", "gamma", each with an unchecked box in
// column 0 and its name in column 1.
class GridTest : public ::testing::Test {
 protected:
  // Builds four rows: the header, row 0, and one row for each name. The handler is set last, so
  // that nothing raised while the rows are made could reach events_.
  GridTest() : grid_(14056, RECT{0, 0, 300, 200}) {
    grid_.PutTextMatrix(0, 1, L"Goal");
    for (const wchar_t* name : {L"alpha", L"beta", L"gamma"}) {
      // The leading tab leaves column 0 empty, for the box, and puts the name in column 1.
      grid_.AddItem(std::wstring(L"\t") + name);
      // GetRows() - 1 is the row just added, and an end of -1, -1 limits the setting to that one
      // cell.
      grid_.PutCell(qv::ui::kCellChecked, grid_.GetRows() - 1, 0, -1, -1, qv::ui::kUnchecked);
    }
    grid_.SetEventHandler([this](SGridEvent& e) {
      // The event is stored before onEvent_ sees it, so events_ keeps it as it was raised.
      // onEvent_ gets the original by reference, which is how its cancel reaches the grid.
      events_.push_back(e);
      if (onEvent_) onEvent_(e);
    });
  }
  // The fault hook is not tied to one grid, so it is switched off here in case a test stopped
  // before doing so itself.
  void TearDown() override { qv::ui::testing::FailGridCallsAfter(-1); }

  CGrid grid_;
  std::vector<SGridEvent> events_;
  std::function<void(SGridEvent&)> onEvent_;
};

TEST_F(GridTest, RowsAreMadeFromTabSeparatedTextsAtTheEndOrAtAPosition) {
  grid_.SetCols(3);
  grid_.AddItem(L"x\ty\tz\textra");
  // Inserting at row 1 moves the later rows down: alpha goes from 1 to 2, and the row added just
  // before goes from 4 to 5. With the four rows from the fixture that makes six.
  grid_.AddItem(L"first", 1);
  ASSERT_EQ(grid_.GetRows(), 6);
  EXPECT_EQ(grid_.GetTextMatrix(1, 0), L"first");
  EXPECT_EQ(grid_.GetTextMatrix(2, 1), L"alpha");
  EXPECT_EQ(grid_.GetTextMatrix(5, 2), L"z");  // a text beyond the columns is dropped
  grid_.RemoveItem(1);
  EXPECT_EQ(grid_.GetTextMatrix(1, 1), L"alpha");
  // Removing from the last row down to the header leaves the header.
  while (grid_.GetRows() > 1) grid_.RemoveItem(grid_.GetRows() - 1);
  EXPECT_EQ(grid_.GetTextMatrix(0, 1), L"Goal");
}

TEST_F(GridTest, EveryOperationOutsideTheGridFailsWithInvalidArgument) {
  // The grid has rows 0 to 3 and columns 0 and 1, so row 4 and column 2 are the first ones
  // outside. Every call must throw, the reading ones too.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"text of a row past the end", [&] { grid_.GetTextMatrix(4, 0); }},
      {"text of a negative column", [&] { grid_.PutTextMatrix(1, -1, L"x"); }},
      {"cell past the last column", [&] { grid_.GetCell(qv::ui::kCellChecked, 1, 2); }},
      {"unknown cell setting", [&] { grid_.GetCell(99, 1, 0); }},
      {"block ending outside", [&] { grid_.PutCell(qv::ui::kCellData, 1, 0, 9, 1, 5); }},
      {"row hidden past the end", [&] { grid_.PutRowHidden(4, true); }},
      {"remove a missing row", [&] { grid_.RemoveItem(4); }},
      {"insert past the end", [&] { grid_.AddItem(L"x", 9); }},
      {"autosize a missing column", [&] { grid_.AutoSize(0, 2); }},
      {"cursor on a missing row", [&] { grid_.PutRow(-1); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      // Reached only when the call did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const CGridError& error) {
      EXPECT_EQ(error.Error(), E_INVALIDARG);
    }
  }
  // Nothing changed on the way.
  EXPECT_EQ(grid_.GetRows(), 4);
  // The refused block began at this valid cell and ended at row 9. Still finding 0 here shows that
  // nothing is written before the whole block has been checked.
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellData, 1, 0), 0);
}

TEST_F(GridTest, CellSettingsAreSetOverABlockAndReadPerCell) {
  // The block covers rows 1 to 2 and columns 0 to 1, both ends included; cell (3, 0) lies outside
  // and still reads 0, the value of a setting never made.
  grid_.PutCell(qv::ui::kCellForeColor, 1, 0, 2, 1, 0x6D6D6D);
  grid_.PutCell(qv::ui::kCellData, 3, 1, -1, -1, 42);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellForeColor, 2, 1), 0x6D6D6D);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellForeColor, 3, 0), 0);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellData, 3, 1), 42);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellData, 3, 0), 0);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellChecked, 2, 0), qv::ui::kUnchecked);
}

TEST_F(GridTest, FindRowSkipsTheHeaderAndHiddenRows) {
  // "Goal" does stand in the grid, but in the header row, which the search leaves out.
  EXPECT_EQ(grid_.FindRow(L"Goal"), -1);
  EXPECT_EQ(grid_.FindRow(L"beta"), 2);
  grid_.PutRowHidden(2, true);
  EXPECT_TRUE(grid_.GetRowHidden(2));
  EXPECT_EQ(grid_.FindRow(L"beta"), -1);
  // The argument is a row: row 1 has its box in column 0, while the header row has none and gives
  // -1.
  EXPECT_EQ(grid_.CheckColumn(1), 0);
  EXPECT_EQ(grid_.CheckColumn(0), -1);
}

TEST_F(GridTest, AClickOnACheckBoxRaisesBeforeAndAfterEditAndToggles) {
  // Without a text the edit acts as a click on the box: before-edit, the toggle, then after-edit.
  ASSERT_TRUE(grid_.UserEdit(2, 0));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].id, qv::ui::kGridBeforeEdit);
  EXPECT_EQ(events_[1].id, qv::ui::kGridAfterEdit);
  EXPECT_EQ(events_[1].row, 2);
  EXPECT_EQ(events_[1].column, 0);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellChecked, 2, 0), qv::ui::kChecked);
  grid_.UserEdit(2, 0);
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellChecked, 2, 0), qv::ui::kUnchecked);
  // A cell without a box takes a text.
  const std::wstring text = L"renamed";
  // This cell has no box, so the text passed by address becomes its content.
  grid_.UserEdit(2, 1, &text);
  EXPECT_EQ(grid_.GetTextMatrix(2, 1), L"renamed");
}

TEST_F(GridTest, ACancelledEditChangesNothingAndRaisesNoAfterEdit) {
  onEvent_ = [](SGridEvent& e) {
    // Setting cancel in the before-edit event stops the edit, so the box keeps its state and no
    // after-edit follows.
    if (e.id == qv::ui::kGridBeforeEdit && e.column == 0) e.cancel = TRUE;
  };
  EXPECT_FALSE(grid_.UserEdit(1, 0));
  EXPECT_EQ(grid_.GetCell(qv::ui::kCellChecked, 1, 0), qv::ui::kUnchecked);
  ASSERT_EQ(events_.size(), 1u);
  // The header row is never edited: no event at all.
  events_.clear();
  EXPECT_FALSE(grid_.UserEdit(0, 1));
  EXPECT_TRUE(events_.empty());
}

TEST_F(GridTest, AKeyPostedToTheGridReachesTheHandlerThroughThePump) {
  PostMessageW(grid_.Window(), WM_KEYDOWN, 0x0D, 0);
  qv::ui::pump();
  ASSERT_FALSE(events_.empty());
  // The last event is looked at, not the number of events, so others raised before it do not
  // matter.
  EXPECT_EQ(events_.back().id, qv::ui::kGridKeyDown);
  EXPECT_EQ(events_.back().keyCode, 0x0D);
}

TEST_F(GridTest, TheSelectionIsCopiedAsTabSeparatedLinesWithoutHiddenRows) {
  grid_.PutTextMatrix(1, 0, L"1");
  grid_.PutTextMatrix(3, 0, L"3");
  grid_.PutRowHidden(2, true);
  // The corners (3, 1) and (1, 0) are put in order, giving rows 1 to 3 and columns 0 to 1. The
  // rectangle returned includes its right and bottom ends, unlike a drawing rectangle.
  grid_.Select(3, 1, 1, 0);  // the ends in any order
  const RECT block = grid_.Selection();
  EXPECT_EQ(block.left, 0);
  EXPECT_EQ(block.top, 1);
  EXPECT_EQ(block.right, 1);
  EXPECT_EQ(block.bottom, 3);
  grid_.CopySelection();
  // Hidden row 2 is left out although it lies inside the block. Cells are parted by a tab, and
  // each line ends with a line break, the last one too.
  EXPECT_EQ(qv::ui::clipboard_text().value_or(L"none"), L"1\talpha\r\n3\tgamma\r\n");
}

TEST_F(GridTest, AutoSizeWidensAColumnToItsLongestText) {
  // Sizes the column to the short names first, to have a width to compare with.
  grid_.AutoSize(1, 1);
  const int32_t narrow = grid_.GetColWidth(1);
  grid_.PutTextMatrix(2, 1, L"a much longer goal name than the others");
  grid_.AutoSize(0, 1);
  EXPECT_GT(grid_.GetColWidth(1), narrow);
  // Column 0 holds no text, so sizing it to its content makes it narrower than the column of names
  // was.
  EXPECT_LT(grid_.GetColWidth(0), narrow);
}

TEST_F(GridTest, TheOutsideControlsSettingsAreKeptAndChangeNothing) {
  grid_.PutSetting(312, 2, 1);
  grid_.PutSetting(258, 1);
  EXPECT_EQ(grid_.GetSetting(312), std::make_pair(2, 1));
  // A setting given with one number reads 0 for the second, and one never put reads as a pair of
  // zeros.
  EXPECT_EQ(grid_.GetSetting(258), std::make_pair(1, 0));
  EXPECT_EQ(grid_.GetSetting(302), std::make_pair(0, 0));
  EXPECT_EQ(grid_.GetRows(), 4);
}

TEST_F(GridTest, TheFaultHookFailsEveryCallAfterTheCount) {
  // One more call may succeed: hiding row 1 uses it up, and hiding row 2 fails with E_FAIL.
  qv::ui::testing::FailGridCallsAfter(1);
  EXPECT_NO_THROW(grid_.PutRowHidden(1, true));
  try {
    grid_.PutRowHidden(2, true);
    ADD_FAILURE() << "no error";
  } catch (const CGridError& error) {
    EXPECT_EQ(error.Error(), E_FAIL);
  }
  // Switched off before the checks, since the hook could make these reads fail as well.
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_TRUE(grid_.GetRowHidden(1));
  // The failing call threw before it changed the row.
  EXPECT_FALSE(grid_.GetRowHidden(2));
}

// --- dialogs that hold a grid ---

constexpr int32_t kTemplate = 7100, kGrid = 14056, kList = 9290;

// A modeless dialog: a grid of three names with boxes, a list, OK; it
// counts the checked rows after every grid edit.
class GridDialog : public qv::ui::CDialog {
 public:
  GridDialog() : CDialog(MakeTemplate()) {}
  // Stays -1 until OnOK runs, which tells "no OK" from an OK with no box checked.
  int32_t checkedAtOk = -1;
  int32_t afterEdits = 0;

 protected:
  // Runs during Create, when the controls already exist, so the rows are there before any script
  // or test drives the grid.
  bool OnInitDialog() override {
    auto* grid = static_cast<CGrid*>(Control(kGrid));
    for (const wchar_t* name : {L"alpha", L"beta", L"gamma"}) {
      grid->AddItem(std::wstring(L"\t") + name);
      grid->PutCell(qv::ui::kCellChecked, grid->GetRows() - 1, 0, -1, -1, qv::ui::kUnchecked);
    }
    grid->SetEventHandler([this](SGridEvent& e) {
      if (e.id == qv::ui::kGridAfterEdit) ++afterEdits;
    });
    return true;
  }
  // The count has to come before EndDialog, because the grid goes away with the dialog. It starts
  // at row 1 to pass over the header.
  void OnOK() override {
    auto* grid = static_cast<CGrid*>(Control(kGrid));
    checkedAtOk = 0;
    for (int32_t r = 1; r < grid->GetRows(); ++r)
      checkedAtOk += grid->GetCell(qv::ui::kCellChecked, r, 0) == qv::ui::kChecked ? 1 : 0;
    EndDialog(IDOK);
  }

 private:
  // Static because it is called for the base constructor's argument, before this object's own
  // members exist.
  static qv::ui::SDialogTemplate MakeTemplate() {
    qv::ui::SDialogTemplate t;
    t.id = kTemplate;
    t.items = {{kGrid, qv::ui::ControlKind::kGrid, RECT{0, 0, 200, 100}, L"", 0},
               {kList, qv::ui::ControlKind::kListBox, RECT{0, 100, 200, 120}, L"Iteration\nTravels\nCPU time", 1},
               {IDOK, qv::ui::ControlKind::kButton, RECT{0, 130, 40, 150}, L"OK", 0},
               {IDCANCEL, qv::ui::ControlKind::kButton, RECT{50, 130, 90, 150}, L"Cancel", 0}};
    return t;
  }
};

class GridDialogTest : public ::testing::Test {
 protected:
  // Some tests leave a script unused, and a later dialog with the same template id would take it.
  void TearDown() override { qv::ui::ClearDialogScripts(); }
};

TEST_F(GridDialogTest, CheckSetsABoxByItsRowsTextThroughTheEditEvents) {
  GridDialog dialog;
  ASSERT_TRUE(dialog.Create());
  // The row is found by its text, and the box is set as a user's edit, so the dialog's handler
  // sees an after-edit event.
  EXPECT_TRUE(dialog.Check(kGrid, L"beta", true));
  EXPECT_TRUE(dialog.Check(kGrid, L"beta", true));  // already on: no second edit
  EXPECT_EQ(dialog.afterEdits, 1);
  // No row has this text, so nothing can be set; the next call fails because the list box is not a
  // grid.
  EXPECT_FALSE(dialog.Check(kGrid, L"delta", true));
  EXPECT_FALSE(dialog.Check(kList, L"beta", true));
  auto* grid = static_cast<CGrid*>(dialog.Control(kGrid));
  EXPECT_EQ(grid->GetCell(qv::ui::kCellChecked, 2, 0), qv::ui::kChecked);
  EXPECT_TRUE(dialog.Check(kGrid, L"beta", false));
  EXPECT_EQ(grid->GetCell(qv::ui::kCellChecked, 2, 0), qv::ui::kUnchecked);
}

TEST_F(GridDialogTest, SelectTextTakesTheExactItemElseTheFirstThatBeginsSo) {
  GridDialog dialog;
  ASSERT_TRUE(dialog.Create());
  auto* list = static_cast<qv::ui::CListBox*>(dialog.Control(kList));
  // No item is exactly "CPU", so the first that begins with it is taken: "CPU time", index 2.
  EXPECT_TRUE(dialog.SelectText(kList, L"CPU"));
  EXPECT_EQ(list->Selection(), 2);
  EXPECT_TRUE(dialog.SelectText(kList, L"Iteration"));
  EXPECT_EQ(list->Selection(), 0);
  // "Time" matches no item in full or at its beginning, so the call fails and the earlier
  // selection stays.
  EXPECT_FALSE(dialog.SelectText(kList, L"Time"));
  EXPECT_EQ(list->Selection(), 0);
}

TEST_F(GridDialogTest, AModelessDialogPlaysItsScriptWhenFirstShown) {
  qv::ui::ScriptDialog(kTemplate, {qv::ui::SDialogStep::Check(kGrid, L"alpha"),
                                   qv::ui::SDialogStep::Check(kGrid, L"gamma"), qv::ui::SDialogStep::Ok()});
  GridDialog dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(qv::ui::ScriptedDialogCount(kTemplate), 1u);  // not before it is shown
  // The whole script plays inside this call, so the dialog has already ended when it returns, with
  // the two checked boxes counted.
  dialog.ShowWindow(qv::ui::SW_SHOW);
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_EQ(dialog.checkedAtOk, 2);
}

TEST_F(GridDialogTest, AScriptThatEndsTheDialogMayLetItsCloseHandlerDeleteIt) {
  // The step after Ok would act on the deleted dialog, so playing has to stop as soon as the
  // dialog has ended.
  qv::ui::ScriptDialog(kTemplate, {qv::ui::SDialogStep::Ok(), qv::ui::SDialogStep::Check(kGrid, L"alpha")});
  auto* dialog = new GridDialog();
  // Lives outside the dialog, so it can still be read after the handler has deleted it.
  bool closed = false;
  dialog->SetCloseHandler([&closed](qv::ui::CDialog& d, int) {
    closed = true;
    delete &d;
  });
  ASSERT_TRUE(dialog->Create());
  dialog->ShowWindow(qv::ui::SW_SHOW);  // the steps after OK are not played
  EXPECT_TRUE(closed);
}

TEST_F(GridDialogTest, AShownAgainModelessDialogDoesNotPlayAnotherScript) {
  GridDialog dialog;
  ASSERT_TRUE(dialog.Create());
  // This first showing finds no script and leaves the dialog open. It still counts as the first,
  // so the script registered next is not played when the dialog is shown again.
  dialog.ShowWindow(qv::ui::SW_SHOW);
  qv::ui::ScriptDialog(kTemplate, {qv::ui::SDialogStep::Cancel()});
  dialog.ShowWindow(qv::ui::SW_HIDE);
  dialog.ShowWindow(qv::ui::SW_SHOW);
  EXPECT_TRUE(dialog.IsOpen());
  // The script is still waiting and would go to the next dialog of this template that is shown for
  // the first time.
  EXPECT_EQ(qv::ui::ScriptedDialogCount(kTemplate), 1u);
}

}  // namespace
