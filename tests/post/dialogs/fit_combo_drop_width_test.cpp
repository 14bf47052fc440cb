// The combo box's drop-down width: its own width plus the edges when the
// items fit, the widest item plus the average character width otherwise,
// and the scroll bar when the items outgrow the dropped list.
#include "post/dialogs/FitComboDropWidth.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/gdi_drawing.h"

namespace {

int32_t Extent(qv::ui::CComboBox& combo, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(combo.PictureDC(), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

TEST(FitComboDropWidth, ItemsThatFitKeepTheWidthPlusTheEdges) {
  // 100 wide, the dropped list 100 high: room for six items of 16.
  qv::ui::CComboBox combo(9300, RECT{0, 0, 100, 100});
  combo.AddItem(L"a");
  combo.AddItem(L"b");
  EXPECT_EQ(FitComboDropWidth(&combo), 1);
  EXPECT_EQ(combo.GetDroppedWidth(), 100 + 2 * 2);
}

TEST(FitComboDropWidth, AWideItemAndManyItemsWidenTheList) {
  qv::ui::CComboBox combo(9300, RECT{0, 0, 60, 100});
  const std::wstring wide = L"Temperature of the fluid";
  for (int i = 0; i < 7; ++i) combo.AddItem(i == 3 ? wide : L"p");
  FitComboDropWidth(&combo);
  EXPECT_EQ(combo.GetDroppedWidth(), Extent(combo, wide) + Extent(combo, L"x") + 2 * 2 + 17);
}

}  // namespace
