/*
 * Stores the settings working copy in the document's view settings map, under the name typed in
 * the edit. The list is filled once at the start, and picking an entry copies its text into the
 * edit, so Save reads the name from one place only. OK and a double click in the list both go
 * through OnOK, which closes the dialog only when Save succeeds. Deletion works on the document's
 * records directly and leaves the dialog open.
 */
#include "post/dialogs/CSaveSettingsDialog.h"

#include <cwctype>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "platform/win/prompt.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/SavedSettingsList.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/post_automation.h"

namespace {

constexpr unsigned kEmptyNameText = 714;
constexpr unsigned kReplaceQuestionText = 375;

qv::ui::SDialogTemplate SaveTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = CSaveSettingsDialog::kTemplate;
  t.caption = L"Save View Settings";
  t.items = {{CSaveSettingsDialog::kNameEdit, ControlKind::kEdit, RECT{10, 10, 210, 32}, L"", 0.0},
             {CSaveSettingsDialog::kNameList, ControlKind::kListBox, RECT{10, 40, 210, 180}, L"", -1.0},
             {IDOK, ControlKind::kButton, RECT{220, 10, 295, 33}, L"Save", 0.0},
             {CSaveSettingsDialog::kDeleteButton, ControlKind::kButton, RECT{220, 40, 295, 63}, L"Delete", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{220, 70, 295, 93}, L"Cancel", 0.0},
             {CSaveSettingsDialog::kHelpButton, ControlKind::kButton, RECT{220, 100, 295, 123}, L"Help", 0.0}};
  return t;
}

// Strips blanks at the front only: "  Front " becomes "Front " with its trailing blank kept. A
// text of nothing but blanks becomes empty, which Save then refuses.
std::wstring WithoutLeadingBlanks(const std::wstring& text) {
  size_t at = 0;
  while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at]))) ++at;
  return text.substr(at);
}

}  // namespace

CSaveSettingsDialog::CSaveSettingsDialog(qv::ui::CDialog* sheet, CDoc* document, CModelView* view,
                                         CQVPostViewSettings* workingCopy)
    : CDialog(SaveTemplate()), m_doc(document), m_view(view), m_settings(workingCopy) {
  (void)sheet;
}

bool CSaveSettingsDialog::OnInitDialog() {
  saved_settings::FillNames(m_doc, ControlAs<qv::ui::CListBox>(kNameList));
  UpdateData(FALSE);
  return true;
}

// Each way of failing returns before m_settings->name is written, so a refused save leaves the
// working copy with its former name.
bool CSaveSettingsDialog::Save() {
  const qv::ui::CControl* edit = Control(kNameEdit);
  const auto* list = ControlAs<qv::ui::CListBox>(kNameList);
  if (edit == nullptr || list == nullptr || m_settings == nullptr || m_doc == nullptr) return false;
  const std::wstring name = WithoutLeadingBlanks(edit->GetWindowText());
  if (name.empty()) {
    ErrorBoxW(LoadPostString(kEmptyNameText).c_str());
    return false;
  }
  if (list->FindStringExact(name) >= 0) {
    const std::wstring question = L"'" + name + L"' " + LoadPostString(kReplaceQuestionText);
    // The second button, No, is the default, so pressing Enter at the question keeps the stored
    // record.
    if (MessageBoxW(nullptr, question.c_str(), PrjName(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
      return false;
    CQVPostViewSettings* record = nullptr;
    if (saved_settings::FindByName(m_doc, name, nullptr, &record)) {
      m_settings->name = name;
      // The record keeps the identifier its key gives it.
      const std::wstring identifier = record->identifier;
      *record = *m_settings;
      // The whole-record assignment also copies the working copy's identifier, so the record's own
      // is set aside first and put back here. Otherwise the identifier would no longer match the
      // record's key in the map.
      record->identifier = identifier;
      return true;
    }
    // Only a name differing in letter case is stored: a record of its own.
  }
  // Reached when the list has no such name, and also after a Yes when FindByName finds no record
  // of exactly that name.
  std::wstring key;
  if (CComponent::CreateUuid(key) == 0) return false;
  m_settings->name = name;
  auto* record = static_cast<CQVPostViewSettings*>(CreatePostFeature<CQVPostViewSettings>());
  *record = *m_settings;
  record->identifier = key;
  // The map key and the record's identifier are the same UUID string, which the replacing branch
  // above relies on.
  m_doc->ViewSettingsMap().SetAt(key, record);
  return true;
}

void CSaveSettingsDialog::DeleteSelected() { saved_settings::DeleteSelected(m_doc, ControlAs<qv::ui::CListBox>(kNameList)); }

void CSaveSettingsDialog::OnOK() {
  if (Save()) EndDialog(IDOK);
}

void CSaveSettingsDialog::OnCommand(int32_t id) {
  if (id == kDeleteButton) DeleteSelected();
  else if (id == kHelpButton) ShowPostHelp(kHelpTopic);
}

void CSaveSettingsDialog::OnControlNotify(int32_t id, int32_t code) {
  if (id == kNameList && code == qv::ui::LBN_DBLCLK) {
    OnOK();
    return;
  }
  if (id == kNameList && code == qv::ui::LBN_SELCHANGE) {
    const auto* list = ControlAs<qv::ui::CListBox>(kNameList);
    // Save looks at the edit and not at the list's selection, so the picked name has to be copied
    // over to count.
    if (qv::ui::CControl* edit = Control(kNameEdit); edit != nullptr && list != nullptr)
      edit->SetCaption(list->GetWindowText());
    return;
  }
  CDialog::OnControlNotify(id, code);
}

BOOL CSaveSettingsDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CSaveSettingsDialog::PreTranslateMessage(MSG* msg) {
  // Handled before the base class sees the message; returning TRUE ends its processing, so one key
  // press deletes once.
  if (saved_settings::IsDeleteOnList(msg, *this, kNameList)) {
    DeleteSelected();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}
