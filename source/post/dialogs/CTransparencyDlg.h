// The model transparency dialog (template 14025), run modally: a slider
// (14344) from 0 to 100 and the value it picks (14345, "%.2f"), between
// 0.00 and 1.00 in steps of 0.01. It always opens at 0.50. The caller
// reads Value() after IDOK; Cancel leaves nothing to apply. Help (9) and
// F1 show help 6219.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"

class CTransparencyDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 14025;
  static constexpr int32_t kSlider = 14344;
  static constexpr int32_t kValueText = 14345;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 6219;

  CTransparencyDlg();
  double Value() const { return m_value; }

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  bool OnInitDialog() override;
  // The slider moved (WM_HSCROLL of 14344), or Help.
  void OnCommand(int32_t id) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void ShowValue();

  double m_value = 0.5;
};
