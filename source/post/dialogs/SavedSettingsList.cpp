/*
 * Manages the document's saved view settings through the names in a list box. The list holds names
 * and not keys, so DeleteSelected turns the selected name back into a key with FindByName, checks
 * it against the protected key, asks, and then removes the entry from both list and map. FillNames
 * should have filled the list from the same document.
 */
#include "post/dialogs/SavedSettingsList.h"

#include <string>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"

namespace saved_settings {

namespace {

constexpr unsigned kProtectedKeyText = 73;  // the protected entry's key
constexpr unsigned kDeleteQuestionText = 106;
constexpr unsigned kProtectedText = 537;

}  // namespace

void FillNames(CDoc* doc, qv::ui::CListBox* list) {
  if (list == nullptr) return;
  list->ResetContent();
  if (doc != nullptr)
    doc->ViewSettingsMap().ForEach([&](const std::wstring&, CQVPostPlot* record) {
      // Null records are left out, so a list position need not match a position in the map.
      if (record != nullptr) list->AddItem(record->name);
    });
  list->SetSelection(0);
}

bool FindByName(CDoc* doc, const std::wstring& name, std::wstring* key, CQVPostViewSettings** record) {
  if (doc == nullptr) return false;
  bool found = false;
  doc->ViewSettingsMap().ForEach([&](const std::wstring& entryKey, CQVPostPlot* entry) {
    // The walk goes on after a match, so `found` makes the first of several equal names win.
    if (found || entry == nullptr || entry->name != name) return;
    auto* settings = dynamic_cast<CQVPostViewSettings*>(entry);
    // A record of another type with the same name does not end the search.
    if (settings == nullptr) return;
    found = true;
    if (key != nullptr) *key = entryKey;
    if (record != nullptr) *record = settings;
  });
  return found;
}

void DeleteSelected(CDoc* doc, qv::ui::CListBox* list) {
  if (doc == nullptr || list == nullptr) return;
  const int32_t selected = list->Selection();
  if (selected < 0) return;
  const std::wstring name = list->GetWindowText();
  std::wstring key;
  if (!FindByName(doc, name, &key, nullptr)) return;
  const std::wstring protectedKey = LoadPostString(kProtectedKeyText);
  // Protection goes by the key, so renaming the record does not lift it.
  if (key == protectedKey) {
    MessageBoxFW(L"'%ls' %ls!", protectedKey.c_str(), LoadPostString(kProtectedText).c_str());
    return;
  }
  const std::wstring question = LoadPostString(kDeleteQuestionText) + L" '" + name + L"'?";
  // The second button, No, is the default, so pressing Enter at once keeps the record.
  if (MessageBoxW(nullptr, question.c_str(), PrjName(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
    return;
  list->DeleteItem(selected);
  doc->ViewSettingsMap().RemoveKey(key);
  theApp.SetSaveFlag();
  list->SetSelection(0);
}

bool IsDeleteOnList(const MSG* msg, const qv::ui::CDialog& dialog, int32_t listId) {
  // The window test leaves Delete in the dialog's other controls, such as a text field, to them.
  return msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == qv::ui::VK_DELETE &&
         dialog.ControlFromWindow(msg->hwnd) == dialog.Control(listId);
}

}  // namespace saved_settings
