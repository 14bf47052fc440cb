// The headless control model: a control has an id, a kind, a caption, a
// value, enabled and visible states and a position in its parent's
// pixels. Each control owns a message window, so mouse, key, focus, timer
// and paint messages posted to it are delivered by the thread's pump
// (message_queue.h) to its handler; it paints into its own memory bitmap
// (a gfx memory context), which stands for what the screen would show and
// which tests read back pixel by pixel.
//
// A trackbar (slider) control carries the range, tick frequency, channel
// and thumb geometry that the trackbar messages report.
//
// Common dialogs a control opens (a value, a colour) are scripted prompts:
// headless they take the next scripted answer, else they are cancelled.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/ui/message_queue.h"

namespace qv::ui {

// Radio buttons form groups (dialogs.h); a combo box is a list box with a
// drop-down (combo_box.h).
enum class ControlKind : int32_t { kStatic = 0, kButton, kCheckBox, kEdit, kTrackbar, kCustom, kListBox, kGrid, kRadio, kComboBox };

// The name `Ui dump` gives a kind ("static", "button", ...).
const char* ControlKindName(ControlKind kind);

// Mouse messages carry the point as two signed 16-bit halves.
inline LPARAM PointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                             static_cast<uint16_t>(x));
}
inline int PointX(LPARAM l) { return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF); }
inline int PointY(LPARAM l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF); }
inline bool PointInRect(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class CControl {
 public:
  CControl(int32_t id, ControlKind kind, const RECT& position);
  virtual ~CControl();
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;

  int32_t Id() const { return m_id; }
  ControlKind Kind() const { return m_kind; }
  HWND Window() const { return m_window; }
  // The window of the dialog that holds the control (set by the dialog).
  HWND ParentWindow() const { return m_parentWindow; }
  void SetParentWindow(HWND parent) { m_parentWindow = parent; }
  const std::wstring& Caption() const { return m_caption; }
  void SetCaption(const std::wstring& caption);
  double Value() const { return m_value; }
  void SetValue(double value);
  bool Enabled() const { return m_enabled; }
  void Enable(bool on);
  bool Visible() const { return m_visible; }
  void Show(bool on);
  const RECT& Position() const { return m_position; }
  // Moves and resizes; the picture is made anew at the new size.
  void Move(const RECT& position);
  // (0, 0) to the control's width and height.
  RECT ClientRect() const;

  // Delivers one message at once, as a sent message does. Input messages
  // (mouse and keys) reach a disabled or hidden control's handler not at
  // all; WM_PAINT paints into the picture.
  LRESULT Send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // Asks for a paint: one WM_PAINT is posted until it is delivered.
  void Invalidate();
  bool PaintPending() const { return m_paintPending; }

  // The picture: a memory context holding a 24-bit bitmap of the
  // control's size.
  HDC PictureDC() const { return m_picture; }
  COLORREF PixelAt(int x, int y) const;

  // The text a user sees in the control: its caption here; controls that
  // keep their own text (a value edit) answer that.
  virtual std::wstring GetWindowText() const { return m_caption; }
  // A user's typing replaces the text (an edit's): the caption here.
  virtual void UserType(const std::wstring& text) { SetCaption(text); }
  // The framework's key filter, run on a key before the dialogs that hold
  // the control see it (dialogs.h); TRUE when the control consumed it.
  virtual BOOL PreTranslateMessage(MSG* msg) { (void)msg; return FALSE; }

  bool HasFocus() const { return m_focused; }
  bool HasCapture() const { return m_captured; }
  void SetCapture() { m_captured = true; }
  void ReleaseCapture() { m_captured = false; }

 protected:
  // The control's own handling; the default paints the face colour.
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  virtual void OnPaint(HDC dc);

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void MakePicture();
  void DropPicture();

  int32_t m_id;
  ControlKind m_kind;
  HWND m_window = nullptr;
  HWND m_parentWindow = nullptr;
  std::wstring m_caption;
  double m_value = 0.0;
  bool m_enabled = true;
  bool m_visible = true;
  RECT m_position{};
  HDC m_picture = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_previousBitmap = nullptr;
  bool m_paintPending = false;
  bool m_focused = false;
  bool m_captured = false;
};

// Virtual keys the dialogs read.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;

// The notification codes of WM_COMMAND's high word that the dialogs use.
inline constexpr int32_t BN_CLICKED = 0;
inline constexpr int32_t LBN_SELCHANGE = 1;
inline constexpr int32_t LBN_DBLCLK = 2;
inline constexpr int32_t CBN_SELCHANGE = 1;
inline constexpr int32_t EN_KILLFOCUS = 0x0200;
inline constexpr int32_t EN_CHANGE = 0x0300;

// Trackbar messages of this model.
inline constexpr UINT TBM_GETNUMTICS = WM_USER + 16;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_GETCHANNELRECT = WM_USER + 26;  // lParam: RECT*
inline constexpr UINT TBM_GETTHUMBRECT = WM_USER + 25;    // lParam: RECT*
inline constexpr UINT TBM_GETPOS = WM_USER + 0;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;  // lParam: the position, clamped to the range

// A horizontal trackbar: integer range (0 to 100 at first), a tick every
// `frequency` units counted from the minimum plus one at each end, the
// channel 8 pixels in from the sides on rows 8 to 16, the thumb on rows
// 2 to 24.
class CTrackbar : public CControl {
 public:
  CTrackbar(int32_t id, const RECT& position);

  int32_t RangeMin() const { return m_rangeMin; }
  int32_t RangeMax() const { return m_rangeMax; }
  int32_t TickFrequency() const { return m_frequency; }
  int32_t TickCount() const;
  RECT ChannelRect() const;
  RECT ThumbRect() const;
  // The framework's slider calls; a position outside the range is clamped.
  void SetRange(int32_t minimum, int32_t maximum);
  int32_t GetPos() const { return static_cast<int32_t>(Value()); }
  void SetPos(int32_t position);

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  int32_t m_rangeMin = 0;
  int32_t m_rangeMax = 100;
  int32_t m_frequency = 1;
};

// --- common dialogs as scripted prompts ---
// The value dialog (its caption and the text it shows): the next scripted
// value (true, *value set), else cancelled (false). The colour dialog in
// the same way (prompts.h: CColorDialog). Both scripts are held once per
// process (libqvsystem.so), so the host answers every module's dialogs;
// every showing is named in the prompt log.
bool PromptValue(const std::wstring& caption, const std::wstring& text, double* value);
void ScriptValue(double value);
bool PromptColor(COLORREF* colour);
void ScriptColor(COLORREF colour);
void ClearDialogScript();
// Names a common dialog's showing in the prompt log and on stderr: OK
// when answered by the script, else cancelled "(default)".
void LogDialogPrompt(const std::wstring& caption, const std::wstring& text, bool answered);

// System colours the controls paint with (GetSysColor's indices).
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_3DFACE = 15;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DHILIGHT = 20;
inline constexpr int COLOR_3DSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
COLORREF GetSysColor(int index);

// Screen and border metrics (GetSystemMetrics' indices). The screen is
// 1920 x 1080 unless a test sets another size.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
int GetSystemMetrics(int index);
void SetScreenSize(int width, int height);

}  // namespace qv::ui
