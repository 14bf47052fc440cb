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

enum class ControlKind : int32_t { kStatic = 0, kButton, kCheckBox, kEdit, kTrackbar, kCustom, kListBox, kGrid };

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

// Trackbar messages of this model.
inline constexpr UINT TBM_GETNUMTICS = WM_USER + 16;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_GETCHANNELRECT = WM_USER + 26;  // lParam: RECT*
inline constexpr UINT TBM_GETTHUMBRECT = WM_USER + 25;    // lParam: RECT*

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

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  int32_t m_rangeMin = 0;
  int32_t m_rangeMax = 100;
  int32_t m_frequency = 1;
};

// --- common dialogs as scripted prompts ---
// The value dialog (its caption and the text it shows): the next scripted
// value (true, *value set), else cancelled (false).
bool PromptValue(const std::wstring& caption, const std::wstring& text, double* value);
void ScriptValue(double value);
// The colour dialog, in the same way.
bool PromptColor(COLORREF* colour);
void ScriptColor(COLORREF colour);
void ClearDialogScript();

// System colours the controls paint with (GetSysColor's indices).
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
int GetSystemMetrics(int index);
void SetScreenSize(int width, int height);

}  // namespace qv::ui
