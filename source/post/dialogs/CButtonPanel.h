// CButtonPanel: the column of command buttons along the right edge of the
// post-processor's modeless property sheets. The sheet makes the panel
// right after its window exists; the panel widens the sheet by its own
// width and takes its place at the sheet's right edge (control id 1234),
// and the sheet adds its buttons top to bottom. The buttons are controls
// of the sheet's window placed in the panel, so a click on one first
// takes the focus (a value field that had it commits or refuses its text)
// and then reaches the sheet as the button's command; WM_HELP on the
// panel goes to the sheet.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/ui/property_sheet.h"

class CButtonPanel {
 public:
  static constexpr int32_t kPanelId = 1234;

  // Makes the panel on the open sheet at once.
  explicit CButtonPanel(qv::ui::CPropertySheet* sheet);
  // Takes the buttons off the sheet.
  ~CButtonPanel();
  CButtonPanel(const CButtonPanel&) = delete;
  CButtonPanel& operator=(const CButtonPanel&) = delete;

  // Appends a push button at the bottom of the column; null when the sheet
  // is not open.
  qv::ui::CControl* AddButton(const std::wstring& caption, int32_t id, uint32_t style = 0);

  // The panel's place in the sheet's client area.
  RECT Position() const { return m_position; }
  int32_t ButtonCount() const { return m_nCount; }
  qv::ui::CControl* Button(int32_t index) const;
  int32_t ButtonWidth() const { return m_nButtonWidth; }
  // WM_HELP reaching the panel: passed to the sheet unchanged.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info);

 private:
  void Resize(int32_t width, int32_t height);
  int32_t CaptionWidth(qv::ui::CControl& button, const std::wstring& caption) const;

  qv::ui::CPropertySheet* m_sheet;
  int32_t m_nMarginX = 10;
  int32_t m_nMarginY = 20;
  int32_t m_nButtonWidth = 75;
  int32_t m_nButtonHeight = 23;
  int32_t m_nGap = 6;
  int32_t m_nCount = 0;
  RECT m_position{};
  // Button index -> the button's id on the sheet.
  std::map<int32_t, int32_t> m_mapButtons;
};
