/*
 * Shows the coordinate system selected in the host as a one-line list and has the sheet recompute
 * its ranges for it. The name and transform go from the document into the sheet's settings, and
 * the list is rebuilt from there. The sheet's keyboard lock is held around calls into the
 * document; while it is set, keys are swallowed and a nested refresh returns at once.
 */
#include "post/dialogs/CPalCoordSys.h"

#include <cwctype>

#include "post/core/PostResScope.h"
#include "post/dialogs/CPalSheet.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"

namespace {

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

}  // namespace

CPalCoordSys::CPalCoordSys(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) {
  m_sheet = sheet;
  CPostResScope scope;
  m_defaultName = LoadPostString(kDefaultNameText);
}

qv::ui::SDialogTemplate CPalCoordSys::MakeTemplate() {
  using qv::ui::ControlKind;
  return MakePalTemplate(kTemplateId,
                         {{kList, ControlKind::kListBox, {10, 10, 250, 60}, nullptr},
                          {kUpdateButton, ControlKind::kButton, {10, 70, 110, 93}, L"Update"}},
                         {});
}

bool CPalCoordSys::OnInitDialog() {
  ShowSelectedCoordSys();
  SetPageInitialised();
  return true;
}

void CPalCoordSys::ShowSelectedCoordSys() {
  if (m_sheet == nullptr || m_sheet->IsKeyboardLocked()) return;
  auto* list = ControlAs<qv::ui::CListBox>(kList);
  CQVPostViewSettings* s = Settings();
  if (list == nullptr || s == nullptr) return;
  m_sheet->SetKeyboardLock(1);
  list->ResetContent();
  if (CDoc* doc = Doc()) doc->GetSelectedCoordSys(s->coordSysName, s->coordSysTransform);
  // An empty name stands for the default system, so the settings keep it empty while the list
  // shows the default text.
  list->AddItem(s->coordSysName.empty() ? m_defaultName : s->coordSysName);
  list->SetSelection(0);
  m_sheet->SetKeyboardLock(0);
}

BOOL CPalCoordSys::OnKillActive() {
  if (m_sheet == nullptr) return TRUE;
  // The sheet's answer decides whether the page may be left.
  return m_sheet->UpdateRanges(TRUE);
}

BOOL CPalCoordSys::OnVKeyToItem(UINT key) {
  if (key != qv::ui::VK_DELETE) return FALSE;
  auto* list = ControlAs<qv::ui::CListBox>(kList);
  CDoc* doc = Doc();
  if (list == nullptr || doc == nullptr || m_sheet == nullptr) return FALSE;
  const int32_t at = list->Selection();
  if (at < 0 || at >= static_cast<int32_t>(list->Items().size())) return FALSE;
  // A copy, because the name is still needed for the document call and the list is rebuilt
  // afterwards.
  const std::wstring listed = list->Items()[static_cast<size_t>(at)];
  // The default entry is just a placeholder for an empty selection, so there is nothing to
  // deselect.
  if (SameNoCase(listed, m_defaultName)) return FALSE;
  m_sheet->SetKeyboardLock(1);
  doc->DeselectCoordSys(listed);
  // The lock must be released before the refresh, which does nothing while it is held and would
  // leave the old name listed.
  m_sheet->SetKeyboardLock(0);
  ShowSelectedCoordSys();
  return TRUE;
}

void CPalCoordSys::OnCommand(int32_t id) {
  // The result is dropped, as no page change depends on it here.
  if (id == kUpdateButton) OnKillActive();
}

BOOL CPalCoordSys::PreTranslateMessage(MSG* msg) {
  // Comes first so that no message gets through while a document call is running.
  if (m_sheet != nullptr && m_sheet->IsKeyboardLocked()) return TRUE;
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  // Delete on the default entry returns FALSE and so is not consumed.
  if (msg->wParam == qv::ui::VK_DELETE && FocusId() == kList) return OnVKeyToItem(qv::ui::VK_DELETE);
  if (msg->wParam == qv::ui::VK_RETURN && FocusId() == kUpdateButton) {
    OnKillActive();
    return TRUE;
  }
  return CPalPage::PreTranslateMessage(msg);
}
