/*
 * Gives the palette pages their common plumbing: access to the sheet's data, creation of value
 * edits, and routing of notifications, Enter and help. MakePalTemplate installs a factory that
 * creates the value edits, AttachValueEdits then names the page's window as their parent, and from
 * there OnNotify sends their messages to OnValueChanged or OnInvalidValue. The accessors cope with
 * a page that has no sheet, returning null or false.
 */
#include "post/dialogs/CPalPage.h"

#include <memory>
#include <vector>

#include "common/runtime/qvutil_msg.h"
#include "post/core/HelpTopics.h"
#include "post/dialogs/CPalSheet.h"
#include "post/document/cdoc.h"
#include "post/tasks/CValueEdit.h"

qv::ui::SDialogTemplate MakePalTemplate(int32_t templateId, std::initializer_list<SPalItem> items,
                                        std::initializer_list<int32_t> valueEdits,
                                        std::initializer_list<int32_t> groupStarts) {
  qv::ui::SDialogTemplate t;
  t.id = templateId;
  for (const SPalItem& item : items)
    t.items.push_back({item.id, item.kind, item.position, item.caption != nullptr ? item.caption : L"", 0.0});
  t.groupStarts.assign(groupStarts.begin(), groupStarts.end());
  // A page has no OK or Cancel of its own: those are the sheet's.
  t.defaultButton = 0;
  t.cancelButton = 0;
  // The factory is called after this function has returned, when the array behind the initializer
  // list may be gone, so the ids are copied and captured by value.
  const std::vector<int32_t> edits(valueEdits.begin(), valueEdits.end());
  t.makeControl = [edits](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
    for (int32_t id : edits)
      if (id == item.id) return std::make_unique<CValueEdit>(item.id, item.position);
    return nullptr;
  };
  return t;
}

CPalPage::CPalPage(qv::ui::SDialogTemplate pageTemplate, int32_t tabIndex, int32_t helpContext)
    : CPropertyPage(std::move(pageTemplate)), m_tabIndex(tabIndex), m_helpContext(helpContext) {}

// Points into the sheet's own copy, so a write through it takes effect there at once; callers must
// test for null.
CQVPostViewSettings* CPalPage::Settings() const { return m_sheet != nullptr ? &m_sheet->WorkingCopy() : nullptr; }

CDoc* CPalPage::Doc() const { return m_sheet != nullptr ? m_sheet->GetDocument() : nullptr; }

bool CPalPage::PageInitialised() const { return m_sheet != nullptr && m_sheet->IsPageInitialised(m_tabIndex); }

void CPalPage::SetPageInitialised() {
  if (m_sheet != nullptr) m_sheet->SetPageInitialised(m_tabIndex);
}

// The returned function holds the page's address and must not be kept longer than the page.
CPalRangePair::FindControl CPalPage::Finder() const {
  return [this](int32_t id) { return Control(id); };
}

CValueEdit* CPalPage::Edit(int32_t id) const { return ControlAs<CValueEdit>(id); }

void CPalPage::SetLabel(int32_t id, const std::wstring& text) {
  if (qv::ui::CControl* label = Control(id)) label->SetCaption(text);
}

void CPalPage::SetLabelNumber(int32_t id, int32_t value) { SetLabel(id, std::to_wstring(value)); }

void CPalPage::EnableControls(std::initializer_list<int32_t> ids, bool on) {
  for (int32_t id : ids) {
    if (CValueEdit* edit = Edit(id)) edit->Enable(on ? TRUE : FALSE);
    else if (qv::ui::CControl* control = Control(id)) control->Enable(on);
  }
}

void CPalPage::AttachValueEdits() {
  for (qv::ui::CControl* control : ControlList())
    if (auto* edit = dynamic_cast<CValueEdit*>(control)) edit->PreSubclassWindow(GetSafeHwnd());
}

void CPalPage::OnInvalidValue(NMVALUEEDIT* record) {
  // Accepting while the sheet is being cancelled keeps bad text in an edit from holding up the
  // closing.
  const bool closing = m_sheet != nullptr && m_sheet->IsCancelled();
  record->accept = closing ? 1 : 0;
  if (!closing && Doc() != nullptr) MessageBoxFW(Doc()->GetInvalidValueText().c_str());
}

BOOL CPalPage::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  if (header == nullptr || (header->code != VEN_VALUECHANGED && header->code != VEN_INVALIDVALUE))
    return CPropertyPage::OnNotify(wparam, lparam, result);
  // This cast is valid only after the code test above, since other notifications carry a different
  // record behind the same header.
  auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
  const int32_t id = static_cast<int32_t>(header->idFrom);
  if (header->code == VEN_INVALIDVALUE) OnInvalidValue(record);
  else OnValueChanged(id, record->value);
  if (result != nullptr) *result = 0;
  return TRUE;
}

BOOL CPalPage::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(m_helpContext);
  return TRUE;
}

BOOL CPalPage::PreTranslateMessage(MSG* msg) {
  // Tested before the message is looked at, so under the lock everything that arrives here is
  // swallowed, whatever its type.
  if (m_sheet != nullptr && m_sheet->IsKeyboardLocked()) return TRUE;
  if (msg == nullptr || msg->message != WM_KEYDOWN || msg->wParam != qv::ui::VK_RETURN) return FALSE;
  if (m_sheet != nullptr) m_sheet->OnOK();
  return TRUE;
}
