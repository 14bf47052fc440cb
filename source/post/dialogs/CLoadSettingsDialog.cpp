/*
 * Offers the document's saved view settings by name and copies the chosen one over the caller's
 * working copy. The saved_settings helpers fill the list, find a record and delete one. The OK
 * button and a double click both go through OnOK to LoadSelected, which calls the refresh callback
 * after the copy. The dialog ends with IDOK only when a record was loaded, while deleting leaves
 * it open.
 */
#include "post/dialogs/CLoadSettingsDialog.h"

#include <utility>

#include "post/core/HelpTopics.h"
#include "post/dialogs/SavedSettingsList.h"
#include "post/plots/CQVPostViewSettings.h"

namespace {

qv::ui::SDialogTemplate LoadTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = CLoadSettingsDialog::kTemplate;
  t.caption = L"Load View Settings";
  t.items = {{CLoadSettingsDialog::kNameList, ControlKind::kListBox, RECT{10, 10, 210, 160}, L"", -1.0},
             {IDOK, ControlKind::kButton, RECT{220, 10, 295, 33}, L"Load", 0.0},
             {CLoadSettingsDialog::kDeleteButton, ControlKind::kButton, RECT{220, 40, 295, 63}, L"Delete", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{220, 70, 295, 93}, L"Cancel", 0.0},
             {CLoadSettingsDialog::kHelpButton, ControlKind::kButton, RECT{220, 100, 295, 123}, L"Help", 0.0}};
  return t;
}

}  // namespace

// The pointers are kept but not owned, so the document and the working copy must outlive the
// dialog.
CLoadSettingsDialog::CLoadSettingsDialog(qv::ui::CDialog* sheet, CDoc* document, CModelView* view,
                                         CQVPostViewSettings* workingCopy, std::function<void()> refreshPages)
    : CDialog(LoadTemplate()), m_doc(document), m_view(view), m_settings(workingCopy), m_refresh(std::move(refreshPages)) {
  (void)sheet;
}

bool CLoadSettingsDialog::OnInitDialog() {
  saved_settings::FillNames(m_doc, ControlAs<qv::ui::CListBox>(kNameList));
  UpdateData(FALSE);
  return true;
}

bool CLoadSettingsDialog::LoadSelected() {
  UpdateData(TRUE);
  const auto* list = ControlAs<qv::ui::CListBox>(kNameList);
  if (list == nullptr || list->Selection() < 0 || m_settings == nullptr) return false;
  CQVPostViewSettings* record = nullptr;
  // The lookup goes by the list's text, not its index, and a name without a record stops here
  // before anything is copied.
  if (!saved_settings::FindByName(m_doc, list->GetWindowText(), nullptr, &record)) return false;
  // The working copy's owner survives the copy.
  record->SetDoc(m_doc);
  // The assignment below copies the whole object, so the record takes over the working copy's view
  // first; afterwards that pointer would already be overwritten.
  record->modelView = m_settings->modelView;
  *m_settings = *record;
  if (m_refresh) m_refresh();
  return true;
}

void CLoadSettingsDialog::DeleteSelected() { saved_settings::DeleteSelected(m_doc, ControlAs<qv::ui::CListBox>(kNameList)); }

void CLoadSettingsDialog::OnOK() {
  if (LoadSelected()) EndDialog(IDOK);
}

void CLoadSettingsDialog::OnCommand(int32_t id) {
  if (id == kDeleteButton) DeleteSelected();
  else if (id == kHelpButton) ShowPostHelp(kHelpTopic);
}

void CLoadSettingsDialog::OnControlNotify(int32_t id, int32_t code) {
  if (id == kNameList && code == qv::ui::LBN_DBLCLK) {
    OnOK();
    return;
  }
  CDialog::OnControlNotify(id, code);
}

BOOL CLoadSettingsDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

// Delete in the list deletes (the list takes keys: WM_VKEYTOITEM).
BOOL CLoadSettingsDialog::PreTranslateMessage(MSG* msg) {
  // Tested before the base class, which does not see this key press.
  if (saved_settings::IsDeleteOnList(msg, *this, kNameList)) {
    DeleteSelected();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}
