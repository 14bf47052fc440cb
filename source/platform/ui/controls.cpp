/*
 * Runs controls without a screen: each one receives messages through its own window and paints
 * into a bitmap it owns. State changes call Invalidate, which posts one WM_PAINT; the window
 * procedure hands it to Send, which filters input, tracks focus and calls the virtual OnPaint or
 * OnMessage. The trackbar builds on this, keeping its position in the base value. The prompts take
 * their answers from a script queue outside this code, while the screen size lives in two
 * variables here.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/system/qvsystem.h"

namespace qv::ui {

namespace {

// Both ranges are inclusive. Paint and focus messages lie outside them, so disabled and hidden
// controls still handle those.
bool IsInput(UINT message) {
  return (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || (message >= WM_KEYDOWN && message <= WM_CHAR);
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kStatic: return "static";
    case ControlKind::kButton: return "button";
    case ControlKind::kCheckBox: return "check";
    case ControlKind::kEdit: return "edit";
    case ControlKind::kTrackbar: return "slider";
    case ControlKind::kCustom: return "custom";
    case ControlKind::kListBox: return "list";
    case ControlKind::kGrid: return "grid";
    case ControlKind::kRadio: return "radio";
    case ControlKind::kComboBox: return "combo";
  }
  // Reached only by a number cast to ControlKind that matches no enumerator.
  return "custom";
}

CControl::CControl(int32_t id, ControlKind kind, const RECT& position) : m_id(id), m_kind(kind), m_position(position) {
  // The window carries this object as its user data, which is how the static Procedure finds the
  // control again. The object must therefore stay at one address, and copying is deleted.
  m_window = CreateMessageWindow(&CControl::Procedure, this);
  MakePicture();
}

CControl::~CControl() {
  DestroyWindow(m_window);
  DropPicture();
}

LRESULT CControl::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* control = static_cast<CControl*>(GetWindowUserData(window));
  return control != nullptr ? control->Send(message, wparam, lparam) : 0;
}

void CControl::SetCaption(const std::wstring& caption) {
  m_caption = caption;
  Invalidate();
}

void CControl::SetValue(double value) {
  m_value = value;
  Invalidate();
}

void CControl::Enable(bool on) {
  m_enabled = on;
  Invalidate();
}

void CControl::Show(bool on) {
  m_visible = on;
  // A hidden control gives up the capture; the focus flag is left as it is.
  if (!on) m_captured = false;
  Invalidate();
}

// The old context and bitmap are destroyed even if only the place changes, so a handle from
// PictureDC must not be kept across a move. The new picture has no content of the control until
// the posted paint is delivered.
void CControl::Move(const RECT& position) {
  m_position = position;
  DropPicture();
  MakePicture();
  Invalidate();
}

RECT CControl::ClientRect() const {
  return RECT{0, 0, m_position.right - m_position.left, m_position.bottom - m_position.top};
}

LRESULT CControl::Send(UINT message, WPARAM wparam, LPARAM lparam) {
  if (IsInput(message) && (!m_enabled || !m_visible)) return 0;
  switch (message) {
    case WM_PAINT:
      // Cleared before OnPaint, so an Invalidate made while painting can post another WM_PAINT.
      m_paintPending = false;
      if (m_picture != nullptr) OnPaint(m_picture);
      return 0;
    // Focus messages update the flag and then still go on to OnMessage, unlike WM_PAINT, which
    // ends above.
    case WM_SETFOCUS: m_focused = true; break;
    case WM_KILLFOCUS: m_focused = false; break;
    default: break;
  }
  return OnMessage(message, wparam, lparam);
}

void CControl::Invalidate() {
  if (m_paintPending) return;
  // The flag stays false when posting fails, so the next Invalidate tries again instead of waiting
  // for a paint that will not come.
  m_paintPending = PostMessageW(m_window, WM_PAINT, 0, 0) != FALSE;
}

COLORREF CControl::PixelAt(int x, int y) const { return GetPixel(m_picture, x, y); }

LRESULT CControl::OnMessage(UINT, WPARAM, LPARAM) { return 0; }

void CControl::OnPaint(HDC dc) {
  const RECT client = ClientRect();
  FillSolidRect(dc, &client, GetSysColor(COLOR_3DFACE));
}

void CControl::MakePicture() {
  const RECT client = ClientRect();
  // An empty or inverted rectangle still gets a bitmap of at least 1 x 1.
  const int w = std::max<int>(1, client.right), h = std::max<int>(1, client.bottom);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = w;
  // A negative height makes the rows run from the top down.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  m_picture = CreateCompatibleDC(nullptr);
  m_bitmap = CreateDIBSection(m_picture, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (m_bitmap != nullptr) m_previousBitmap = SelectObject(m_picture, m_bitmap);
}

void CControl::DropPicture() {
  // GDI does not delete a bitmap properly while it is selected into a context, so the previous one
  // goes back first, then the bitmap and the context are deleted.
  if (m_picture != nullptr && m_previousBitmap != nullptr) SelectObject(m_picture, m_previousBitmap);
  if (m_bitmap != nullptr) DeleteObject(m_bitmap);
  if (m_picture != nullptr) DeleteDC(m_picture);
  m_picture = nullptr;
  m_bitmap = nullptr;
  m_previousBitmap = nullptr;
}

// --- the trackbar ---

CTrackbar::CTrackbar(int32_t id, const RECT& position) : CControl(id, ControlKind::kTrackbar, position) {}

// Taking span - 1 keeps a tick that falls on the maximum from being counted twice. For 0 to 100, a
// frequency of 10 gives 99 / 10 + 2 = 11, and 30 gives 3 + 2 = 5.
int32_t CTrackbar::TickCount() const {
  const int32_t span = m_rangeMax - m_rangeMin;
  if (span <= 0 || m_frequency <= 0) return 2;
  // A tick at each end and one every `frequency` units strictly inside.
  return (span - 1) / m_frequency + 2;
}

RECT CTrackbar::ChannelRect() const {
  const RECT client = ClientRect();
  // The right edge is at least 9, so the channel stays one pixel wide in a very narrow control.
  return RECT{8, 8, std::max<LONG>(9, client.right - 8), 16};
}

RECT CTrackbar::ThumbRect() const {
  const RECT channel = ChannelRect();
  // At least 1, to avoid dividing by zero. In a control 116 wide the channel runs from 8 to 108;
  // position 50 of 0 to 100 puts x at 58 and the thumb from 53 to 64.
  const int32_t span = std::max(1, m_rangeMax - m_rangeMin);
  const LONG x = channel.left + static_cast<LONG>((Value() - m_rangeMin) * (channel.right - channel.left) / span);
  return RECT{x - 5, 2, x + 6, 24};
}

void CTrackbar::SetRange(int32_t minimum, int32_t maximum) {
  m_rangeMin = minimum;
  m_rangeMax = maximum;
  // Setting the position again clamps it to the new range and asks for a repaint.
  SetPos(GetPos());
}

void CTrackbar::SetPos(int32_t position) {
  // std::clamp needs its lower bound not above its upper one. With a minimum of 10 and a maximum
  // of 5, the position becomes 10.
  SetValue(std::clamp(position, m_rangeMin, std::max(m_rangeMin, m_rangeMax)));
}

LRESULT CTrackbar::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case TBM_GETPOS: return GetPos();
    case TBM_GETRANGEMIN: return m_rangeMin;
    case TBM_GETRANGEMAX: return m_rangeMax;
    case TBM_SETPOS: SetPos(static_cast<int32_t>(lparam)); return 0;
    case TBM_GETNUMTICS: return TickCount();
    case TBM_SETTICFREQ: m_frequency = static_cast<int32_t>(wparam); Invalidate(); return 0;
    case TBM_SETRANGEMIN: m_rangeMin = static_cast<int32_t>(lparam); Invalidate(); return 0;
    case TBM_SETRANGEMAX: m_rangeMax = static_cast<int32_t>(lparam); Invalidate(); return 0;
    case TBM_GETCHANNELRECT:
      if (lparam != 0) *reinterpret_cast<RECT*>(lparam) = ChannelRect();
      return 0;
    case TBM_GETTHUMBRECT:
      if (lparam != 0) *reinterpret_cast<RECT*>(lparam) = ThumbRect();
      return 0;
    default: return 0;
  }
}

// --- common dialogs as scripted prompts ---
// (their logging is in prompts.cpp)

bool PromptValue(const std::wstring& caption, const std::wstring& text, double* value) {
  double scripted = 0.0;
  // The scripted answer is taken even when value is null; the call then returns false although the
  // log shows it as answered.
  const bool answered = qvsys_prompt_value_pop(&scripted) != 0;
  LogDialogPrompt(caption.empty() ? L"Value" : caption, text, answered);
  if (answered && value != nullptr) *value = scripted;
  return answered && value != nullptr;
}

void ScriptValue(double value) { qvsys_prompt_value_push(value); }

bool PromptColor(COLORREF* colour) {
  uint32_t scripted = 0;
  const bool answered = qvsys_prompt_color_pop(&scripted) != 0;
  // The log text shows the old colour before the new one, so it is built before *colour is
  // overwritten.
  const COLORREF shown = colour != nullptr ? *colour : 0;
  std::wstring text = L"R = " + std::to_wstring(GetRValue(shown)) + L"; G = " + std::to_wstring(GetGValue(shown)) +
                      L"; B = " + std::to_wstring(GetBValue(shown));
  if (answered)
    text += L" -> R = " + std::to_wstring(GetRValue(scripted)) + L"; G = " + std::to_wstring(GetGValue(scripted)) +
            L"; B = " + std::to_wstring(GetBValue(scripted));
  LogDialogPrompt(L"Color", text, answered);
  if (answered && colour != nullptr) *colour = static_cast<COLORREF>(scripted);
  return answered && colour != nullptr;
}

void ScriptColor(COLORREF colour) { qvsys_prompt_color_push(static_cast<uint32_t>(colour)); }

void ClearDialogScript() { qvsys_prompt_values_clear(); }

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_3DFACE: return RGB(240, 240, 240);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DHILIGHT: return RGB(255, 255, 255);
    case COLOR_3DSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    // An index without a case above is black.
    default: return RGB(0, 0, 0);
  }
}

namespace {
// A size set through SetScreenSize stays for later callers until it is set again.
int g_screenWidth = 1920;
int g_screenHeight = 1080;
}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return g_screenWidth;
    case SM_CYSCREEN: return g_screenHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXVSCROLL: return 17;
    default: return 0;
  }
}

void SetScreenSize(int width, int height) {
  g_screenWidth = width;
  g_screenHeight = height;
}

}  // namespace qv::ui
