// Buttons of the control model: push buttons, check boxes and radio
// buttons (kinds kButton, kCheckBox, kRadio). A check box's or radio
// button's value is its check state (0 or 1). A push button may be
// owner-drawn: it then paints through DrawItem with the state a real
// button passes (disabled, focused, pushed).
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"

namespace qv::ui {

// Button styles of this model.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
inline constexpr uint32_t BS_TYPEMASK = 0xF;

// Owner-draw states (DRAWITEMSTRUCT::itemState).
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
  UINT CtlType = 4;  // ODT_BUTTON
  UINT CtlID = 0;
  UINT itemAction = 1;  // ODA_DRAWENTIRE
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem{};
};

class CButton : public CControl {
 public:
  CButton(int32_t id, ControlKind kind, const RECT& position);

  // BST_UNCHECKED 0, BST_CHECKED 1.
  int32_t GetCheck() const { return Value() != 0.0 ? 1 : 0; }
  void SetCheck(int32_t state) { SetValue(state != 0 ? 1.0 : 0.0); }
  uint32_t GetButtonStyle() const { return m_style; }
  void SetButtonStyle(uint32_t style);
  bool IsOwnerDraw() const { return (m_style & BS_TYPEMASK) == BS_OWNERDRAW; }
  // The button is held down (between a press and its release).
  bool IsPushed() const { return m_pushed; }
  void SetPushed(bool pushed);

  // The framework's set-up when the button is bound to its dialog item.
  virtual void PreSubclassWindow() {}
  // A user's click as the button itself sees it (the reflected BN_CLICKED):
  // TRUE when the button consumed it, so its parent sees no click.
  virtual BOOL OnClicked() { return FALSE; }

 protected:
  // An owner-drawn button's painting.
  virtual void DrawItem(const DRAWITEMSTRUCT& item) { (void)item; }
  void OnPaint(HDC dc) override;

 private:
  uint32_t m_style = BS_PUSHBUTTON;
  bool m_pushed = false;
};

}  // namespace qv::ui
