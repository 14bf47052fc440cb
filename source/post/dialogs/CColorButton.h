// CColorButton: an owner-drawn push button showing a colour swatch and a
// drop-down arrow. A click (or Enter on it) opens the colour dialog; a
// chosen colour is stored and then reported to the parent dialog as the
// button's click command (to the window of the dialog holding it), so the
// parent sees the click only after the colour changed. A disabled button
// shows no swatch.
#pragma once

#include <cstdint>

#include "platform/ui/buttons.h"

class CColorButton : public qv::ui::CButton {
 public:
  CColorButton(int32_t id, const RECT& position);

  // Stores the colour and repaints at once.
  void SetColor(COLORREF colour);
  COLORREF GetColor() const { return m_color; }

  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // The colour dialog; TRUE: the click is consumed.
  BOOL OnClicked() override;

  // The three corner points of a triangle in the box by direction (0 down,
  // 1 up, 2 left, 3 right) filled in the colour.
  static void DrawTriangle(HDC dc, const RECT& box, int direction, COLORREF colour);

 protected:
  void DrawItem(const qv::ui::DRAWITEMSTRUCT& item) override;

 private:
  COLORREF m_color;
};
