/*
 * Turns a radio pair, lines or ribbons, into the firstFlag of the sheet's working copy and back. A
 * click is stored at once, but reaches the view only when the sheet applies.
 */
#include "post/dialogs/CPalStream.h"

#include "post/dialogs/CPalSheet.h"
#include "post/plots/CQVPostViewSettings.h"

CPalStream::CPalStream(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) { m_sheet = sheet; }

qv::ui::SDialogTemplate CPalStream::MakeTemplate() {
  using qv::ui::ControlKind;
  return MakePalTemplate(kTemplateId,
                         {{kFirstRadio, ControlKind::kRadio, {10, 10, 200, 26}, L"Lines"},
                          {kSecondRadio, ControlKind::kRadio, {10, 30, 200, 46}, L"Ribbons"}},
                         {}, {kFirstRadio});
}

// The stream mode is the settings' first stored switch.
bool CPalStream::OnInitDialog() {
  if (Settings() == nullptr) return false;
  // CheckRadio takes a position within the pair: a nonzero flag gives 0, the first radio, and a
  // zero flag gives 1, the second.
  CheckRadio(kFirstRadio, Settings()->firstFlag != 0 ? 0 : 1);
  SetPageInitialised();
  return true;
}

void CPalStream::OnCommand(int32_t id) {
  if (Settings() == nullptr) return;
  if (id == kFirstRadio) Settings()->firstFlag = 1;
  else if (id == kSecondRadio) Settings()->firstFlag = 0;
}

void CPalStream::RefreshFromCopy() {
  if (Settings() != nullptr) CheckRadio(kFirstRadio, Settings()->firstFlag != 0 ? 0 : 1);
}
