/*
 * Adds the drop-down's geometry to a list box: messages and direct calls share the same width and
 * rectangle methods, and other messages go on to CListBox.
 */
#include "platform/ui/combo_box.h"

namespace qv::ui {

CComboBox::CComboBox(int32_t id, const RECT& position) : CListBox(id, ControlKind::kComboBox, position) {}

// Reads the selection back, so the caller learns what the list actually holds.
int32_t CComboBox::SetCurSel(int32_t index) {
  SetSelection(index);
  return Selection();
}

RECT CComboBox::GetDroppedControlRect() const {
  RECT rect = Position();
  rect.right = rect.left + GetDroppedWidth();
  return rect;
}

// Zero or less falls back to the control's width: left 10 and right 110 give 100.
int32_t CComboBox::GetDroppedWidth() const {
  return m_droppedWidth > 0 ? m_droppedWidth : static_cast<int32_t>(Position().right - Position().left);
}

LRESULT CComboBox::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case CB_GETITEMHEIGHT: return kItemHeight;
    case CB_GETDROPPEDCONTROLRECT:
      if (lparam != 0) *reinterpret_cast<RECT*>(lparam) = GetDroppedControlRect();
      return 1;
    case CB_SETDROPPEDWIDTH: m_droppedWidth = static_cast<int32_t>(wparam); return m_droppedWidth;
    case CB_GETDROPPEDWIDTH: return GetDroppedWidth();
    default: return CListBox::OnMessage(message, wparam, lparam);
  }
}

}  // namespace qv::ui
