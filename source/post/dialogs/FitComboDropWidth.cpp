/*
 * Measures each item in the combo's device context and sends the widest result back as the dropped
 * width, with room added for edges and perhaps a scroll bar.
 */
#include "post/dialogs/FitComboDropWidth.h"

#include <algorithm>

#include "platform/gfx/gdi_drawing.h"

int FitComboDropWidth(qv::ui::CComboBox* combo) {
  if (combo == nullptr) return 1;
  HDC dc = combo->PictureDC();
  // The font's average character width: the extent of "x", as the text
  // metrics give it.
  SIZE average{0, 0};
  GetTextExtentPoint32W(dc, L"x", 1, &average);
  // Starting from the client width keeps the minimum even for an empty list.
  int32_t width = combo->ClientRect().right;
  int32_t heights = 0;
  const auto& items = combo->Items();
  for (size_t i = items.size(); i-- > 0;) {
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, items[i].c_str(), static_cast<int>(items[i].size()), &extent);
    width = std::max<int32_t>(width, extent.cx + average.cx);
    heights += static_cast<int32_t>(combo->Send(qv::ui::CB_GETITEMHEIGHT));
  }
  width += 2 * qv::ui::GetSystemMetrics(qv::ui::SM_CXEDGE);
  RECT dropped{};
  combo->Send(qv::ui::CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  // Three items 16 high need 48, so a dropped rectangle 40 high adds the scroll bar's width.
  if (heights > dropped.bottom - dropped.top) width += qv::ui::GetSystemMetrics(qv::ui::SM_CXVSCROLL);
  combo->Send(qv::ui::CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width));
  return 1;
}
