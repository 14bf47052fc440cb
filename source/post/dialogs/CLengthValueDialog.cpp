/*
 * Edits one length in a CValueEdit and hands it back through GetValue once the dialog has ended.
 * OnInitDialog loads the edit from m_dValue, the edit's notifications update m_dValue in between,
 * and OnOK validates the edit and reads it a last time. m_bClosing links OnCancel to OnNotify, so
 * that refused text raises no message when the user is leaving.
 */
#include "post/dialogs/CLengthValueDialog.h"

#include <memory>

#include "common/runtime/qvutil_msg.h"
#include "platform/win/prompt.h"
#include "post/core/HelpTopics.h"
#include "post/dialogs/DialogKeys.h"
#include "post/document/cdoc.h"
#include "post/tasks/CValueEdit.h"

CLengthValueDialog::CLengthValueDialog(CDoc* doc) : CDialog(MakeTemplate()), m_pDoc(doc) {}

qv::ui::SDialogTemplate CLengthValueDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Threshold";
  t.items = {{kValueEdit, ControlKind::kEdit, RECT{10, 10, 180, 32}, L"", 0.0},
             {IDOK, ControlKind::kButton, RECT{20, 44, 90, 66}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{100, 44, 170, 66}, L"Cancel", 0.0}};
  // Edit() asks for a CValueEdit, so this id has to be built as one; the other items get null
  // here.
  t.makeControl = [](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
    if (item.id != kValueEdit) return nullptr;
    return std::make_unique<CValueEdit>(item.id, item.position);
  };
  return t;
}

CValueEdit* CLengthValueDialog::Edit() const { return ControlAs<CValueEdit>(kValueEdit); }

bool CLengthValueDialog::OnInitDialog() {
  m_bClosing = false;
  CValueEdit* edit = Edit();
  if (edit == nullptr) return false;
  edit->PreSubclassWindow(GetSafeHwnd());
  // Bounds and unit go in before the value, so the edit already has them when it receives
  // m_dValue.
  edit->SetMin(kMinimum);
  edit->SetMax(kMaximum);
  edit->SetUnits(m_pDoc != nullptr ? static_cast<IPostDoc*>(m_pDoc) : nullptr, kLengthUnit);
  edit->SetValue(m_dValue);
  return true;
}

BOOL CLengthValueDialog::OnNotify(WPARAM, LPARAM lparam, LRESULT* result) {
  auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
  if (result != nullptr) *result = 0;
  if (record == nullptr || record->hdr.idFrom != static_cast<uintptr_t>(kValueEdit)) return FALSE;
  if (record->hdr.code == VEN_VALUECHANGED) {
    // Stored at once and not undone by OnCancel, so GetValue is the confirmed length only after
    // IDOK.
    m_dValue = record->value;
  } else if (record->hdr.code == VEN_INVALIDVALUE) {
    // The reply goes back in the record, not in *result, which stays 0.
    record->accept = m_bClosing ? 1 : 0;
    if (!m_bClosing) {
      const std::wstring text = m_pDoc != nullptr ? m_pDoc->GetInvalidValueText() : std::wstring();
      MessageBoxW(nullptr, text.c_str(), GetMessageCaption().c_str(), MB_OK);
    }
  }
  return TRUE;
}

void CLengthValueDialog::OnOK() {
  CValueEdit* edit = Edit();
  if (edit != nullptr && edit->Validate() == FALSE) return;
  if (edit != nullptr) m_dValue = edit->GetValue();
  EndDialog(IDOK);
}

void CLengthValueDialog::OnCancel() {
  m_bClosing = true;
  EndDialog(IDCANCEL);
}

BOOL CLengthValueDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CLengthValueDialog::PreTranslateMessage(MSG* msg) {
  return RouteReturnAndEscape(
      msg,
      [this] {
        if (FocusId() == IDCANCEL)
          OnCancel();
        else
          OnOK();
      },
      [this] { OnCancel(); });
}
