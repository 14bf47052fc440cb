// CDlgResizer: keeps controls of a resizable dialog anchored to the
// dialog's edges. Each registered control remembers its distance to the
// edges it is anchored to and is moved or stretched when the dialog's
// client size changes (OnSize, from the dialog's size handler).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialogs.h"

class CDlgResizer {
 public:
  struct SAnchor {
    HWND control = nullptr;
    uint8_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t x = 0;        // left, when left anchored
    int32_t y = 0;        // top, when top anchored
    int32_t rightGap = 0;   // client width minus the control's right
    int32_t bottomGap = 0;  // client height minus the control's bottom
    int32_t width = 0, height = 0;
  };

  CDlgResizer() = default;
  virtual ~CDlgResizer() = default;

  void SetParent(qv::ui::CDialog* dialog) { m_parent = dialog; }
  void AddControl(HWND control, BOOL left, BOOL top, BOOL right, BOOL bottom);
  void OnSize(int cx, int cy);
  const std::vector<SAnchor>& Anchors() const { return m_anchors; }

 private:
  qv::ui::CDialog* m_parent = nullptr;
  std::vector<SAnchor> m_anchors;
};
