// The tip window: a small borderless pop-up in the tool-tip colours that
// a model view shows next to the mouse with a few lines of text, and that
// never takes the focus. Lines are separated by "\n"; a line beginning
// with a carriage return has a separator above it; a line beginning with
// the bell character (7) and two digits starts with that image of the
// image list. One line is drawn centred, several left-aligned. With a
// shadow the window is 5 pixels wider and higher and darkens the screen
// in a halftone band at its right and bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class CTipWnd : public qv::ui::CControl {
 public:
  static constexpr int kShadow = 5;
  static constexpr int kSeparatorHeight = 5;
  static constexpr int kBottomMargin = 20;

  CTipWnd();
  ~CTipWnd() override;

  // The owner and the shadow; 1 (the window exists from construction).
  int Create(HWND parent, bool shadow);
  // Shows the text at a screen position, moved to fit on the screen;
  // nothing when text and position are the ones shown.
  void ShowAt(int x, int y, const std::wstring& text);
  void Hide();

  // Sets the window text and lays the window out for it.
  void SetWindowText(const std::wstring& text);

  // An image list: each image a square bitmap of `size` pixels. The
  // minimum line height becomes the image height.
  void SetImages(std::vector<HBITMAP> images, int size);

  const std::vector<std::wstring>& Lines() const { return m_lines; }
  bool SingleLine() const { return m_singleLine; }
  int LineHeight() const { return m_lineHeight; }
  // Where the window was shown last (screen pixels) and how often it was
  // painted.
  POINT ShownAt() const { return POINT{m_shownX, m_shownY}; }
  int PaintCount() const { return m_paints; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnPaint(HDC dc) override;

 private:
  void OnSetText(const std::wstring& text);
  int FontLineHeight() const;
  void PaintLine(HDC dc, const std::wstring& line, const RECT& client, int* y);
  void PaintShadow(HDC dc, const RECT& client);

  std::vector<std::wstring> m_lines;
  std::vector<HBITMAP> m_images;
  int m_lineHeight = 0;
  int m_textIndent = 0;
  int m_minLineHeight = 0;
  bool m_shadow = false;
  bool m_singleLine = true;
  std::wstring m_shownText;
  int m_shownX = 0;
  int m_shownY = 0;
  bool m_everShown = false;
  HWND m_owner = nullptr;
  int m_paints = 0;
};
