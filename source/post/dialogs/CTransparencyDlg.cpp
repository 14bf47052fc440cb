/*
 * Keeps one fraction in m_value and mirrors it on a trackbar that counts whole hundredths.
 * OnInitDialog pushes the starting value to the slider and the label. After that OnCommand pulls
 * the slider's position back into m_value and ShowValue reprints it, so the label follows the
 * member and not the control.
 */
#include "post/dialogs/CTransparencyDlg.h"

#include <cwchar>

#include "post/core/HelpTopics.h"

CTransparencyDlg::CTransparencyDlg() : CDialog(MakeTemplate()) {}

qv::ui::SDialogTemplate CTransparencyDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Model Transparency";
  t.items = {{kSlider, ControlKind::kTrackbar, RECT{10, 10, 210, 36}, L"", 0.0},
             {kValueText, ControlKind::kStatic, RECT{220, 14, 260, 32}, L"", 0.0},
             {IDOK, ControlKind::kButton, RECT{10, 50, 80, 72}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{90, 50, 160, 72}, L"Cancel", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{170, 50, 240, 72}, L"Help", 0.0}};
  return t;
}

bool CTransparencyDlg::OnInitDialog() {
  if (qv::ui::CControl* slider = Control(kSlider)) {
    slider->Send(qv::ui::TBM_SETRANGEMIN, TRUE, 0);
    slider->Send(qv::ui::TBM_SETRANGEMAX, TRUE, 100);
    slider->SetValue(static_cast<int32_t>(m_value * 100.0));
  }
  ShowValue();
  return true;
}

void CTransparencyDlg::ShowValue() {
  wchar_t text[16];
  std::swprintf(text, 16, L"%.2f", m_value);
  if (qv::ui::CControl* label = Control(kValueText)) label->SetCaption(text);
}

void CTransparencyDlg::OnCommand(int32_t id) {
  if (id == kHelpButton) {
    ShowPostHelp(kHelpTopic);
    return;
  }
  if (id != kSlider) return;
  // The position counts hundredths, so 37 gives 0.37. Without a slider control the old value stays
  // and is printed again.
  if (const qv::ui::CControl* slider = Control(kSlider)) m_value = static_cast<int32_t>(slider->Value()) * 0.01;
  ShowValue();
}

BOOL CTransparencyDlg::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}
