#include "post/dialogs/CLengthValueDialog.h"

#include "common/runtime/qvutil_msg.h"
#include "platform/win/prompt.h"
#include "post/core/HelpTopics.h"
#include "post/document/cdoc.h"
#include "post/tasks/CValueEdit.h"

namespace {

constexpr WPARAM kReturnKey = 0x0D;  // VK_RETURN
constexpr WPARAM kEscapeKey = 0x1B;  // VK_ESCAPE

}  // namespace

CLengthValueDialog::CLengthValueDialog(CDoc* doc) : CDialog(MakeTemplate()), m_pDoc(doc) {
  m_window = CreateMessageWindow(&CLengthValueDialog::Procedure, this);
}

CLengthValueDialog::~CLengthValueDialog() {
  m_edit.reset();
  if (m_window != nullptr) ::DestroyWindow(m_window);
}

qv::ui::SDialogTemplate CLengthValueDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Threshold";
  t.items = {{IDOK, ControlKind::kButton, RECT{20, 44, 90, 66}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{100, 44, 170, 66}, L"Cancel", 0.0}};
  return t;
}

bool CLengthValueDialog::OnInitDialog() {
  m_bClosing = false;
  m_edit = std::make_unique<CValueEdit>(kValueEdit, RECT{10, 10, 180, 32});
  m_edit->PreSubclassWindow(m_window);
  m_edit->SetMin(kMinimum);
  m_edit->SetMax(kMaximum);
  m_edit->SetUnits(m_pDoc != nullptr ? static_cast<IPostDoc*>(m_pDoc) : nullptr, kLengthUnit);
  m_edit->SetValue(m_dValue);
  return true;
}

LRESULT CLengthValueDialog::Procedure(HWND window, UINT message, WPARAM, LPARAM lparam) {
  auto* dialog = static_cast<CLengthValueDialog*>(GetWindowUserData(window));
  if (dialog == nullptr || message != WM_NOTIFY) return 0;
  return dialog->OnNotify(lparam);
}

LRESULT CLengthValueDialog::OnNotify(LPARAM lparam) {
  auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
  if (record == nullptr || record->hdr.idFrom != static_cast<uintptr_t>(kValueEdit)) return 0;
  if (record->hdr.code == VEN_VALUECHANGED) {
    m_dValue = record->value;
  } else if (record->hdr.code == VEN_INVALIDVALUE) {
    record->accept = m_bClosing ? 1 : 0;
    if (!m_bClosing) {
      const std::wstring text = m_pDoc != nullptr ? m_pDoc->GetInvalidValueText() : std::wstring();
      MessageBoxW(nullptr, text.c_str(), GetMessageCaption().c_str(), MB_OK);
    }
  }
  return 0;
}

void CLengthValueDialog::OnOK() {
  if (m_edit != nullptr && m_edit->Validate() == FALSE) return;
  if (m_edit != nullptr) m_dValue = m_edit->GetValue();
  m_edit.reset();
  EndDialog(IDOK);
}

void CLengthValueDialog::OnCancel() {
  m_bClosing = true;
  m_edit.reset();
  EndDialog(IDCANCEL);
}

LRESULT CLengthValueDialog::OnHelp() {
  ShowPostHelp(kHelpTopic);
  return 1;
}

BOOL CLengthValueDialog::PreTranslateMessage(const MSG& message) {
  if (message.message != WM_KEYDOWN) return FALSE;
  if (message.wParam == kReturnKey) {
    if (FocusId() == IDCANCEL)
      OnCancel();
    else
      OnOK();
    return TRUE;
  }
  if (message.wParam == kEscapeKey) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}
