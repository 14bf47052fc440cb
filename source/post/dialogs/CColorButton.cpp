/*
 * Draws a push button as a frame, a colour swatch, an etched separator and a small arrow, and runs
 * the colour dialog when it is clicked. Enter and a click both end in OnClicked, which stores the
 * chosen colour through SetColor and then sends the click command to the parent. SetColor alone
 * repaints without telling the parent, so code can set a colour without causing a command.
 */
#include "post/dialogs/CColorButton.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/prompts.h"
#include "platform/win/prompt.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr UINT kEdgeEtched = BDR_SUNKENOUTER | BDR_RAISEDINNER;

// A one-pixel black frame just inside `rect`.
void FrameBlack(HDC dc, const RECT& rect) {
  const RECT sides[] = {{rect.left, rect.top, rect.right, rect.top + 1},
                        {rect.left, rect.bottom - 1, rect.right, rect.bottom},
                        {rect.left, rect.top, rect.left + 1, rect.bottom},
                        {rect.right - 1, rect.top, rect.right, rect.bottom}};
  for (const RECT& side : sides) FillSolidRect(dc, &side, kBlack);
}

}  // namespace

CColorButton::CColorButton(int32_t id, const RECT& position)
    : qv::ui::CButton(id, qv::ui::ControlKind::kButton, position),
      m_color(qv::ui::GetSysColor(qv::ui::COLOR_APPWORKSPACE)) {
  // Called in a constructor, this runs the version of this class even for a derived one; it adds
  // the owner-draw style to the style bits already set.
  PreSubclassWindow();
}

void CColorButton::PreSubclassWindow() { SetButtonStyle(GetButtonStyle() | qv::ui::BS_OWNERDRAW); }

void CColorButton::SetColor(COLORREF colour) {
  m_color = colour;
  // Redrawn at once, as RDW_UPDATENOW does.
  Send(WM_PAINT);
}

BOOL CColorButton::PreTranslateMessage(MSG* msg) {
  if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == qv::ui::VK_RETURN) return OnClicked();
  return FALSE;
}

BOOL CColorButton::OnClicked() {
  qv::ui::CColorDialog dialog(m_color, qv::ui::CC_ANYCOLOR);
  // A cancelled dialog still consumes the click, but the colour stays and the parent gets no
  // command.
  if (dialog.DoModal() != IDOK) return TRUE;
  SetColor(dialog.GetColor());
  // As a plain click of the button, now that the colour is set.
  SendMessageW(ParentWindow(), WM_COMMAND, static_cast<WPARAM>(static_cast<uint16_t>(Id())), 0);
  return TRUE;
}

void CColorButton::DrawTriangle(HDC dc, const RECT& box, int direction, COLORREF colour) {
  const LONG l = box.left, t = box.top, r = box.right, b = box.bottom;
  POINT p[3];
  switch (direction) {
    case 1: p[0] = {l, b}; p[1] = {r, b}; p[2] = {(l + r) / 2, t}; break;
    case 2: p[0] = {r, t}; p[1] = {r, b}; p[2] = {l, (t + b) / 2}; break;
    case 3: p[0] = {l, t}; p[1] = {l, b}; p[2] = {r, (t + b) / 2}; break;
    default: p[0] = {l, t}; p[1] = {r, t}; p[2] = {(l + r) / 2, b}; break;
  }
  // Filled row by row between the edges, the outline included.
  const LONG top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
  // For the default direction and the box (0, 0, 4, 2) the rows cover x 0 to 4, then 1 to 3, then
  // 2 alone: five, three and one pixels.
  for (LONG y = top; y <= bottom; ++y) {
    double from = 1e9, to = -1e9;
    for (int i = 0; i < 3; ++i) {
      const POINT a = p[i], c = p[(i + 1) % 3];
      if (y < std::min(a.y, c.y) || y > std::max(a.y, c.y)) continue;
      // A level edge gives both its ends to the row; the interpolation below would divide by zero
      // on it.
      if (a.y == c.y) {
        from = std::min<double>({from, static_cast<double>(a.x), static_cast<double>(c.x)});
        to = std::max<double>({to, static_cast<double>(a.x), static_cast<double>(c.x)});
        continue;
      }
      const double x = a.x + static_cast<double>(c.x - a.x) * (y - a.y) / (c.y - a.y);
      from = std::min(from, x);
      to = std::max(to, x);
    }
    if (from > to) continue;
    // The right and bottom of a filled rectangle are exclusive, hence the + 1 that keeps the
    // outline pixels.
    const RECT row{static_cast<LONG>(std::lround(from)), y, static_cast<LONG>(std::lround(to)) + 1, y + 1};
    FillSolidRect(dc, &row, colour);
  }
}

void CColorButton::DrawItem(const qv::ui::DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool disabled = (item.itemState & qv::ui::ODS_DISABLED) != 0;
  const bool selected = (item.itemState & qv::ui::ODS_SELECTED) != 0;
  // The push-button frame; r becomes its inside.
  DrawEdge(dc, &r, selected ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  // DrawEdge without BF_ADJUST leaves r unchanged, so the two-pixel frame is taken off by hand.
  r = RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  // The pressed button shows its contents one pixel further right and down.
  if (selected) r = RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
  if ((item.itemState & qv::ui::ODS_FOCUS) != 0) {
    const RECT focus{r.left, r.top, r.right - 1, r.bottom};
    DrawFocusRect(dc, &focus);
  }
  const int e = qv::ui::GetSystemMetrics(qv::ui::SM_CXEDGE);
  const int ey = qv::ui::GetSystemMetrics(qv::ui::SM_CYEDGE);
  r = RECT{r.left + e, r.top + ey, r.right - e, r.bottom - ey};
  const LONG m = (r.top + r.bottom) / 2;
  const RECT arrow{r.right - e / 2 - 4, m - 1, r.right - e / 2, m + 1};
  DrawTriangle(dc, arrow, 0, disabled ? qv::ui::GetSysColor(qv::ui::COLOR_GRAYTEXT) : kBlack);
  r.right = arrow.left - e / 2;
  RECT separator = r;
  DrawEdge(dc, &separator, kEdgeEtched, BF_RIGHT);
  // With an edge width of 2 the swatch ends 5 pixels left of the rectangle that carries the
  // separator.
  r.right = r.right - 2 * e - 1;
  if (disabled) return;
  FillSolidRect(dc, &r, m_color);
  FrameBlack(dc, r);
}
