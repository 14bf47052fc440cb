/*
 * Keeps controls at fixed distances from the edges of a dialog: AddControl records the distances
 * from the current layout, and OnSize recomputes each rectangle from them. SetParent must come
 * first, since AddControl ignores controls while there is no parent.
 */
#include "post/dialogs/CDlgResizer.h"

void CDlgResizer::AddControl(HWND control, BOOL left, BOOL top, BOOL right, BOOL bottom) {
  if (!left && !right) left = TRUE;
  if (!top && !bottom) top = TRUE;
  // Anchored left and top only: it never moves.
  if (left && top && !right && !bottom) return;
  if (control == nullptr || m_parent == nullptr) return;
  const qv::ui::CControl* item = m_parent->ControlFromWindow(control);
  if (item == nullptr) return;
  const RECT c = m_parent->GetClientRect();
  const RECT w = item->Position();
  SAnchor anchor;
  anchor.control = control;
  anchor.left = left ? 1 : 0;
  anchor.top = top ? 1 : 0;
  anchor.right = right ? 1 : 0;
  anchor.bottom = bottom ? 1 : 0;
  if (left) anchor.x = w.left;
  if (top) anchor.y = w.top;
  if (right) anchor.rightGap = c.right - w.right;
  if (bottom) anchor.bottomGap = c.bottom - w.bottom;
  anchor.width = w.right - w.left;
  anchor.height = w.bottom - w.top;
  m_anchors.push_back(anchor);
}

void CDlgResizer::OnSize(int cx, int cy) {
  if (m_parent == nullptr) return;
  for (const SAnchor& a : m_anchors) {
    // A control at x 200 to 280 in a client 300 wide has a right gap of 20. At width 400, right
    // anchored alone, it moves to 300; anchored on both sides, it stays at 200 and becomes 180
    // wide.
    const int x = a.left ? a.x : cx - a.rightGap - a.width;
    const int w = a.left && a.right ? cx - a.rightGap - x : a.width;
    const int y = a.top ? a.y : cy - a.bottomGap - a.height;
    const int h = a.top && a.bottom ? cy - a.bottomGap - y : a.height;
    if (qv::ui::CControl* item = m_parent->ControlFromWindow(a.control)) item->Move(RECT{x, y, x + w, y + h});
  }
}
