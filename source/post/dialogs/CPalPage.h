// CPalPage: what the pages of the display palette sheet share (CPalSheet):
// the back pointer to the sheet, through which a page reaches the
// sheet's working copy of the view settings, the document and the
// page-initialised flags; the value edits of a page's template made as
// CValueEdit controls that notify the page; the value edits' refusal
// answered by the document's invalid-value message unless the sheet is
// closing; Enter as the sheet's OK (swallowed while the sheet holds its
// keyboard lock); and WM_HELP answered with the page's help topic.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/ui/property_sheet.h"
#include "post/dialogs/PalRangePair.h"

class CDoc;
class CPalSheet;
class CQVPostViewSettings;
class CValueEdit;
struct NMVALUEEDIT;

class CPalPage : public qv::ui::CPropertyPage {
 public:
  CPalPage(qv::ui::SDialogTemplate pageTemplate, int32_t tabIndex, int32_t helpContext);

  // The sheet's back pointer (the sheet sets it after adding the page).
  CPalSheet* m_sheet = nullptr;

  // Enter is the sheet's OK (TRUE: handled); while the sheet holds its
  // keyboard lock every key is swallowed.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  CQVPostViewSettings* Settings() const;
  CDoc* Doc() const;
  bool PageInitialised() const;
  void SetPageInitialised();
  // Controls of the page by id, for the range pairs.
  CPalRangePair::FindControl Finder() const;
  CValueEdit* Edit(int32_t id) const;
  void SetLabel(int32_t id, const std::wstring& text);
  void SetLabelNumber(int32_t id, int32_t value);
  void EnableControls(std::initializer_list<int32_t> ids, bool on);
  // Value edits notify their page: set their parent to the page's window
  // (the first step of a page's dialog initialisation).
  void AttachValueEdits();
  // The value edits' notifications (WM_NOTIFY with codes 1234 and 1235).
  virtual void OnValueChanged(int32_t id, double value) { (void)id, (void)value; }
  // The refusal of typed text: accepted silently while the sheet closes,
  // else the document's invalid-value message (the edit keeps the focus).
  void OnInvalidValue(NMVALUEEDIT* record);
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;

  int32_t m_tabIndex;
  int32_t m_helpContext;
};

// Makes the template of a page from its items; the items of `valueEdits`
// become value edits (CValueEdit).
struct SPalItem {
  int32_t id;
  qv::ui::ControlKind kind;
  RECT position;
  const wchar_t* caption;
};
qv::ui::SDialogTemplate MakePalTemplate(int32_t templateId, std::initializer_list<SPalItem> items,
                                        std::initializer_list<int32_t> valueEdits,
                                        std::initializer_list<int32_t> groupStarts = {});
