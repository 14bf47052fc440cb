/*
 * Splits the tip's text into lines, sizes the window to them and paints them with their
 * separators, images and shadow. ShowAt drives it: the text goes through WM_SETTEXT to OnSetText,
 * which fills the lines and resizes the window; ShowAt then shifts it onto the screen and sends
 * WM_PAINT. Layout and painting share the line height, the indent and the marks, so a change in
 * one needs the same in the other. Layout reads the shadow flag and the image size, so Create and
 * SetImages belong before the text.
 */
#include "post/core/CTipWnd.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "platform/gfx/gdi_drawing.h"

namespace {

constexpr wchar_t kSeparatorMark = L'\r';
constexpr wchar_t kImageMark = L'\a';
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The shadow's halftone: an 8 x 8 pattern of rows 0xAA and 0x55.
bool HalftoneBit(int x, int y) {
  const unsigned row = (y & 1) == 0 ? 0xAAu : 0x55u;
  // The leftmost pixel is the highest bit, so the bit is set where x + y is even: a chequerboard.
  return ((row >> (7 - (x & 7))) & 1u) != 0;
}

bool HasImageMark(const std::wstring& line) {
  return line.size() >= 3 && line[0] == kImageMark && std::iswdigit(line[1]) && std::iswdigit(line[2]);
}

// The line as drawn: without its separator and image marks.
std::wstring ShownText(std::wstring line) {
  // The separator mark goes first, as in PaintLine: a line with both marks before "Text" is
  // measured as "Text".
  if (!line.empty() && line[0] == kSeparatorMark) line.erase(0, 1);
  if (HasImageMark(line)) line.erase(0, 3);
  return line;
}

}  // namespace

CTipWnd::CTipWnd() : CControl(0, qv::ui::ControlKind::kCustom, RECT{0, 0, 0, 0}) { Show(false); }

CTipWnd::~CTipWnd() = default;

// Headless there is no window class to register: the control's message
// window is the tip's window, hidden until ShowAt.
int CTipWnd::Create(HWND parent, bool shadow) {
  m_owner = parent;
  m_shadow = shadow;
  return 1;
}

// Only the handles are kept and the destructor deletes no bitmap, so the images must stay valid
// while the tip paints. Size 16 gives an indent of 19, because an image is drawn 3 pixels from the
// left edge.
void CTipWnd::SetImages(std::vector<HBITMAP> images, int size) {
  m_images = std::move(images);
  m_minLineHeight = size;
  m_textIndent = m_images.empty() ? 0 : size + 3;
}

void CTipWnd::SetWindowText(const std::wstring& text) {
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

LRESULT CTipWnd::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const wchar_t*>(lparam);
      OnSetText(text != nullptr ? text : L"");
      return 1;
    }
    default: return CControl::OnMessage(message, wparam, lparam);
  }
}

int CTipWnd::FontLineHeight() const {
  SIZE size{};
  GetTextExtentPoint32W(PictureDC(), L"Ag", 2, &size);
  return size.cy;
}

void CTipWnd::OnSetText(const std::wstring& text) {
  m_singleLine = true;
  m_lines.clear();
  m_lineHeight = std::max(FontLineHeight(), m_minLineHeight);
  const int separators = static_cast<int>(std::count(text.begin(), text.end(), kSeparatorMark));
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L'\n', start);
    m_lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  if (m_lines.size() > 1) m_singleLine = false;
  if (text.empty()) m_lines = {L" "};
  int width = 0;
  for (const std::wstring& line : m_lines) {
    const std::wstring shown = ShownText(line);
    SIZE size{};
    if (!shown.empty()) GetTextExtentPoint32W(PictureDC(), shown.c_str(), static_cast<int>(shown.size()), &size);
    width = std::max<int>(width, size.cx);
  }
  width += m_textIndent;
  const int bx = qv::ui::GetSystemMetrics(qv::ui::SM_CXBORDER), by = qv::ui::GetSystemMetrics(qv::ui::SM_CYBORDER);
  // The 10 is the 5-pixel text margin on both sides. With 1-pixel borders, two lines of height 16,
  // a widest text of 80 and no images or separators, the window is 96 x 38, or 101 x 43 with the
  // shadow.
  int w = width + 6 * bx + 10;
  int h = separators * kSeparatorHeight + 6 * by + static_cast<int>(m_lines.size()) * m_lineHeight;
  if (m_shadow) {
    w += kShadow;
    h += kShadow;
  }
  const RECT at = Position();
  Move(RECT{at.left, at.top, at.left + w, at.top + h});
  SetCaption(text);
}

void CTipWnd::ShowAt(int x, int y, const std::wstring& text) {
  // The flag is needed because the remembered values start as an empty text at 0, 0, which a first
  // request could match.
  if (m_everShown && text == m_shownText && x == m_shownX && y == m_shownY) return;
  SetWindowText(text);
  const RECT size = ClientRect();
  const int screenWidth = qv::ui::GetSystemMetrics(qv::ui::SM_CXSCREEN);
  const int screenHeight = qv::ui::GetSystemMetrics(qv::ui::SM_CYSCREEN);
  if (x + size.right > screenWidth) x = screenWidth - size.right;
  // On a screen 1080 pixels high, a 40-pixel tip asked for at 1050 would pass the limit of 1060
  // and moves up to 1020.
  if (y + size.bottom > screenHeight - kBottomMargin) y = screenHeight - kBottomMargin - size.bottom;
  Move(RECT{x, y, x + size.right, y + size.bottom});
  Show(true);
  Send(WM_PAINT);
  m_shownText = text;
  m_shownX = x;
  m_shownY = y;
  m_everShown = true;
}

void CTipWnd::Hide() {
  Show(false);
  m_shownText.clear();
  // Without this, the same text at the same place would count as still shown and not appear again.
  m_everShown = false;
}

void CTipWnd::OnPaint(HDC dc) {
  ++m_paints;
  RECT client = ClientRect();
  if (m_shadow) {
    client.right -= kShadow;
    client.bottom -= kShadow;
  }
  FillSolidRect(dc, &client, qv::ui::GetSysColor(qv::ui::COLOR_INFOBK));
  HPEN light = CreatePen(PS_SOLID, 1, qv::ui::GetSysColor(qv::ui::COLOR_3DSHADOW));
  HGDIOBJ previous = SelectObject(dc, light);
  MoveToEx(dc, client.left, client.bottom - 1, nullptr);
  LineTo(dc, client.left, client.top);
  LineTo(dc, client.right, client.top);
  HPEN dark = CreatePen(PS_SOLID, 1, qv::ui::GetSysColor(qv::ui::COLOR_3DDKSHADOW));
  SelectObject(dc, dark);
  MoveToEx(dc, client.right - 1, client.top, nullptr);
  LineTo(dc, client.right - 1, client.bottom - 1);
  // LineTo leaves out its end point, so the line runs one pixel past the left edge to cover the
  // corner.
  LineTo(dc, client.left - 1, client.bottom - 1);
  // A pen must not be deleted while it is selected into a DC, so the former one goes back first.
  SelectObject(dc, previous);
  DeleteObject(light);
  DeleteObject(dark);
  SetTextColor(dc, qv::ui::GetSysColor(qv::ui::COLOR_INFOTEXT));
  // Half of the 6 border heights that OnSetText added; PaintLine then moves y on past each line.
  int y = client.top + 3 * qv::ui::GetSystemMetrics(qv::ui::SM_CYBORDER);
  for (const std::wstring& line : m_lines) PaintLine(dc, line, client, &y);
  if (m_shadow) PaintShadow(dc, ClientRect());
}

void CTipWnd::PaintLine(HDC dc, const std::wstring& line, const RECT& client, int* y) {
  // A copy, since the marks cut off here are needed in m_lines at the next paint.
  std::wstring text = line;
  if (!text.empty() && text[0] == kSeparatorMark) {
    const int left = m_textIndent + 5;
    HPEN white = CreatePen(PS_SOLID, 1, kWhite), black = CreatePen(PS_SOLID, 1, kBlack);
    HGDIOBJ previous = SelectObject(dc, white);
    MoveToEx(dc, left, *y, nullptr);
    LineTo(dc, client.right - left, *y);
    SelectObject(dc, black);
    MoveToEx(dc, left, *y + 1, nullptr);
    LineTo(dc, client.right - 5, *y + 1);
    SelectObject(dc, previous);
    DeleteObject(white);
    DeleteObject(black);
    text.erase(0, 1);
    *y += kSeparatorHeight;
  }
  if (HasImageMark(text)) {
    // The digits "07" mean image 7. A number beyond the list draws nothing, but its mark is still
    // cut off and the text keeps its indent.
    const size_t image = static_cast<size_t>((text[1] - L'0') * 10 + (text[2] - L'0'));
    if (image < m_images.size()) {
      HDC source = CreateCompatibleDC(nullptr);
      HGDIOBJ kept = SelectObject(source, m_images[image]);
      BitBlt(dc, 3, *y, m_minLineHeight, m_minLineHeight, source, 0, 0, SRCCOPY);
      SelectObject(source, kept);
      DeleteDC(source);
    }
    text.erase(0, 3);
  }
  const int fontHeight = FontLineHeight();
  const int left = m_textIndent + 5;
  if (!text.empty()) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // A lone 80-pixel text in a 96-pixel client area without indent starts at 5 + 11 / 2 = 10.
    const int x = m_singleLine ? left + (client.right - left - size.cx) / 2 : left;
    TextOutW(dc, x, *y + (fontHeight - size.cy) / 2, text.c_str(), static_cast<int>(text.size()));
  }
  *y += m_lineHeight;
}

// Pattern AND destination: where the halftone bit is clear the pixel goes
// black, in a band below the tip and one at its right. Headless the screen
// under the bands reads as the window colour.
void CTipWnd::PaintShadow(HDC dc, const RECT& whole) {
  // The right band stops where the lower one begins, so no pixel is in both; the lower one has the
  // shared corner.
  const RECT bands[2] = {{whole.left + kShadow, whole.bottom - kShadow, whole.right, whole.bottom},
                         {whole.right - kShadow, whole.top + kShadow, whole.right, whole.bottom - kShadow}};
  const RECT corners[2] = {{whole.left, whole.bottom - kShadow, whole.left + kShadow, whole.bottom},
                           {whole.right - kShadow, whole.top, whole.right, whole.top + kShadow}};
  for (const RECT& corner : corners) FillSolidRect(dc, &corner, qv::ui::GetSysColor(qv::ui::COLOR_WINDOW));
  for (const RECT& band : bands) {
    FillSolidRect(dc, &band, qv::ui::GetSysColor(qv::ui::COLOR_WINDOW));
    for (LONG y = band.top; y < band.bottom; ++y) {
      for (LONG x = band.left; x < band.right; ++x) {
        if (HalftoneBit(x, y)) continue;
        const RECT pixel{x, y, x + 1, y + 1};
        FillSolidRect(dc, &pixel, kBlack);
      }
    }
  }
}
