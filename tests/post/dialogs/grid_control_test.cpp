// The grid as the dialogs use it: Left and Right collapse and expand the
// current row's group in column 0 only; the name column refuses the cell
// editor by event 21; the whole grid goes to the clipboard with a tab
// after every cell, and a grid without text leaves the clipboard alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/clipboard.h"
#include "platform/ui/grid.h"
#include "post/dialogs/GridControl.h"

namespace {

using qv::ui::CGrid;

// A property grid: a group row and its two members, then a second group.
class GridControl : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.SetCols(2);
    grid_.PutTextMatrix(0, 0, L"Setting");
    grid_.PutTextMatrix(0, 1, L"Value");
    for (const wchar_t* row : {L"Box\t", L"x min\t0", L"x max\t1", L"Output\t"}) grid_.AddItem(row);
    for (int32_t row = 1; row <= 4; ++row) {
      grid_.PutRowNode(row, true);
      grid_.PutRowLevel(row, row == 2 || row == 3 ? 1 : 0);
    }
    grid_.SetEventHandler([this](qv::ui::SGridEvent& event) {
      RefuseNameColumnEdit(event);
      OutlineKeyDown(grid_, event);
    });
  }
  void Press(int32_t row, int32_t column, UINT key) {
    grid_.PutRow(row);
    grid_.PutCol(column);
    grid_.Send(WM_KEYDOWN, key, 0);
  }
  CGrid grid_{14147, RECT{0, 0, 300, 200}};
};

TEST_F(GridControl, LeftAndRightFoldAGroupOnlyInTheNameColumn) {
  struct Case {
    const char* what;
    int32_t column;
    UINT key;
    bool membersShown;
  } cases[] = {{"Left in column 0", 0, qv::ui::VK_LEFT, false},
               {"Left in column 1", 1, qv::ui::VK_LEFT, true},
               {"Right in column 0", 0, qv::ui::VK_RIGHT, true},
               {"another key in column 0", 0, qv::ui::VK_DOWN, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid_.PutIsCollapsed(1, c.key == qv::ui::VK_RIGHT ? qv::ui::kNodeCollapsed : qv::ui::kNodeExpanded);
    Press(1, c.column, c.key);
    EXPECT_EQ(grid_.IsRowShown(2), c.membersShown);
    EXPECT_EQ(grid_.IsRowShown(3), c.membersShown);
    EXPECT_TRUE(grid_.IsRowShown(4));
  }
}

TEST_F(GridControl, TheNameColumnRefusesTheEditor) {
  const std::wstring text = L"5";
  EXPECT_FALSE(grid_.UserEdit(2, 0, &text));
  EXPECT_EQ(grid_.GetTextMatrix(2, 0), L"x min");
  EXPECT_TRUE(grid_.UserEdit(2, 1, &text));
  EXPECT_EQ(grid_.GetTextMatrix(2, 1), L"5");
}

TEST_F(GridControl, CopyPutsEveryCellWithATabAfterIt) {
  qv::ui::set_clipboard_text(L"before");
  ASSERT_TRUE(CopyGridToClipboard(grid_));
  EXPECT_EQ(qv::ui::clipboard_text().value_or(L""),
            L"Setting\tValue\t\r\nBox\t\t\r\nx min\t0\t\r\nx max\t1\t\r\nOutput\t\t\r\n");
}

TEST_F(GridControl, AGridWithoutTextLeavesTheClipboardAlone) {
  CGrid empty(1, RECT{0, 0, 100, 100});
  empty.SetCols(3);
  empty.AddItem(L"\t\t");
  qv::ui::set_clipboard_text(L"before");
  EXPECT_FALSE(CopyGridToClipboard(empty));
  EXPECT_EQ(qv::ui::clipboard_text().value_or(L""), L"before");
}

}  // namespace
