// A combo box: a list box (dialogs.h: texts, item data, the selected
// index as the value) with a drop-down list. The template's height of the
// control is the height of the dropped list (as a dialog template gives a
// combo box); the list's items are `ItemHeight` pixels high and the
// dropped list is as wide as the control until the program widens it.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"

namespace qv::ui {

// Combo box messages of this model.
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;  // lParam: RECT*
inline constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;
inline constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;

class CComboBox : public CListBox {
 public:
  static constexpr int32_t kItemHeight = 16;

  CComboBox(int32_t id, const RECT& position);

  int32_t GetCount() const { return static_cast<int32_t>(Items().size()); }
  int32_t GetCurSel() const { return Selection(); }
  int32_t SetCurSel(int32_t index);
  int32_t GetItemHeight() const { return kItemHeight; }
  // The dropped list's rectangle in the parent's coordinates.
  RECT GetDroppedControlRect() const;
  int32_t GetDroppedWidth() const;
  void SetDroppedWidth(int32_t width) { m_droppedWidth = width; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  int32_t m_droppedWidth = 0;  // 0: the control's width
};

}  // namespace qv::ui
