/*
 * Keeps a button's style and pushed state, asks for a repaint when either is set, and turns them
 * into owner-draw state when painting.
 */
#include "platform/ui/buttons.h"

namespace qv::ui {

CButton::CButton(int32_t id, ControlKind kind, const RECT& position) : CControl(id, kind, position) {}

void CButton::SetButtonStyle(uint32_t style) {
  m_style = style;
  Invalidate();
}

void CButton::SetPushed(bool pushed) {
  m_pushed = pushed;
  Invalidate();
}

void CButton::OnPaint(HDC dc) {
  if (!IsOwnerDraw()) {
    CControl::OnPaint(dc);
    return;
  }
  DRAWITEMSTRUCT item;
  item.CtlID = static_cast<UINT>(Id());
  item.hwndItem = Window();
  item.hDC = dc;
  item.rcItem = ClientRect();
  // The flags combine, so a focused button held down passes 0x0010 | 0x0001 = 0x0011.
  if (!Enabled()) item.itemState |= ODS_DISABLED;
  if (HasFocus()) item.itemState |= ODS_FOCUS;
  if (m_pushed) item.itemState |= ODS_SELECTED;
  DrawItem(item);
}

}  // namespace qv::ui
