// The grid as an outline: headings collapse their members without
// touching the members' own hidden flags; a typed cell edit runs the
// editor's events in order and can be refused; a cell's "..." button;
// cell pictures kept and painted.
#include "platform/ui/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::ui::CGrid;
using qv::ui::SGridEvent;

// A heading "Ruler" with members "Step", "Min", then a heading "Box" with
// the member "Colour".
class OutlineGrid : public ::testing::Test {
 protected:
  OutlineGrid() : grid_(14050, RECT{0, 0, 300, 200}) {
    for (const wchar_t* row : {L"Ruler", L"Step\t1", L"Min\t0", L"Box", L"Colour\tred"}) grid_.AddItem(row);
    for (int32_t heading : {1, 4}) {
      grid_.PutRowNode(heading, true);
      grid_.PutRowLevel(heading, 0);
    }
    for (int32_t member : {2, 3, 5}) grid_.PutRowLevel(member, 1);
    grid_.SetEventHandler([this](SGridEvent& e) {
      ids_.push_back(e.id);
      if (e.id == qv::ui::kGridBeforeEdit) grid_.PutComboList(comboList_);
      if (e.id == qv::ui::kGridValidateEdit) {
        validated_ = grid_.GetEditorText();
        e.cancel = refuse_ ? TRUE : FALSE;
      }
    });
  }

  CGrid grid_;
  std::vector<int32_t> ids_;
  std::wstring comboList_, validated_;
  bool refuse_ = false;
};

TEST_F(OutlineGrid, ACollapsedHeadingHidesItsMembersOnly) {
  grid_.PutRowHidden(3, true);
  ASSERT_TRUE(grid_.UserCollapse(1, true));
  EXPECT_EQ(ids_, (std::vector<int32_t>{qv::ui::kGridBeforeCollapse, qv::ui::kGridAfterCollapse}));
  EXPECT_EQ(grid_.GetIsCollapsed(1), qv::ui::kNodeCollapsed);
  EXPECT_FALSE(grid_.IsRowShown(2));
  EXPECT_TRUE(grid_.IsRowShown(4));
  EXPECT_TRUE(grid_.IsRowShown(5));
  EXPECT_EQ(grid_.FindRow(L"Step"), -1);
  EXPECT_FALSE(grid_.GetRowHidden(2));  // its own flag is untouched
  grid_.PutIsCollapsed(1, qv::ui::kNodeExpanded);
  EXPECT_TRUE(grid_.IsRowShown(2));
  EXPECT_FALSE(grid_.IsRowShown(3));  // hidden by its own flag
  EXPECT_FALSE(grid_.UserCollapse(2, true));  // no heading
}

TEST_F(OutlineGrid, ARefusedCollapseChangesNothing) {
  grid_.SetEventHandler([](SGridEvent& e) { e.cancel = e.id == qv::ui::kGridBeforeCollapse ? TRUE : FALSE; });
  EXPECT_FALSE(grid_.UserCollapse(4, true));
  EXPECT_TRUE(grid_.IsRowShown(5));
}

TEST_F(OutlineGrid, ATypedEditRunsTheEditorsEventsAndMayBeRefused) {
  const std::wstring five = L"5";
  ASSERT_TRUE(grid_.UserEdit(2, 1, &five));
  EXPECT_EQ(ids_, (std::vector<int32_t>{qv::ui::kGridBeforeEdit, qv::ui::kGridStartEdit, qv::ui::kGridChangeEdit,
                                        qv::ui::kGridValidateEdit, qv::ui::kGridAfterEdit}));
  EXPECT_EQ(validated_, L"5");
  EXPECT_EQ(grid_.GetTextMatrix(2, 1), L"5");
  EXPECT_EQ(grid_.GetRow(), 2);
  EXPECT_FALSE(grid_.IsEditing());

  ids_.clear();
  refuse_ = true;
  const std::wstring refused = L"-1";
  EXPECT_FALSE(grid_.UserEdit(2, 1, &refused));
  EXPECT_EQ(grid_.GetTextMatrix(2, 1), L"5");
  EXPECT_EQ(ids_.back(), qv::ui::kGridValidateEdit);
  // A row under a collapsed heading cannot be edited.
  grid_.PutIsCollapsed(1, qv::ui::kNodeCollapsed);
  refuse_ = false;
  EXPECT_FALSE(grid_.UserEdit(2, 1, &refused));
}

TEST_F(OutlineGrid, TheCellButtonClicksOnlyWhereTheEditorHasOne) {
  EXPECT_FALSE(grid_.UserButtonClick(5, 1));
  comboList_ = L"...";
  ids_.clear();
  EXPECT_TRUE(grid_.UserButtonClick(5, 1));
  EXPECT_EQ(ids_, (std::vector<int32_t>{qv::ui::kGridBeforeEdit, qv::ui::kGridCellButtonClick}));
  EXPECT_EQ(grid_.GetCol(), 1);
}

TEST_F(OutlineGrid, ACellPictureIsKeptAndPainted) {
  qv::ui::SCellPicture swatch;
  swatch.width = swatch.height = 10;
  swatch.pixels.assign(100, RGB(255, 0, 0));
  grid_.PutRow(5);
  grid_.PutCol(1);
  grid_.PutCellPicture(swatch);
  EXPECT_EQ(grid_.GetCellPicture(5, 1).width, 10);
  EXPECT_TRUE(grid_.GetCellPicture(4, 1).Empty());
  grid_.Send(WM_PAINT);
  // Column 1 starts at 64; the swatch sits 2 in and 4 down in row 5.
  EXPECT_EQ(grid_.PixelAt(64 + 2 + 5, 5 * 18 + 4 + 5), RGB(255, 0, 0));
}

}  // namespace
