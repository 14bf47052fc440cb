// CPalCoordSys: tab 6 of the display palette sheet (template 14026, help
// 6212): the coordinate system the view's results are given in, which is
// the one selected in the host model or else the document's default one
// (resource text 265). The list (14356) holds that one name; the page
// follows the host's selection when the tab is shown, Delete on the list
// takes a listed system out of the host's selection, and leaving the page
// or its update button (14369) recomputes the ranges of the working copy
// for the system (a cancelled update keeps the user on the page).
#pragma once

#include <cstdint>
#include <string>

#include "post/dialogs/CPalPage.h"

class CPalCoordSys : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 14026;
  static constexpr int32_t kHelpContext = 6212;
  static constexpr int32_t kPageIndex = 6;
  static constexpr int32_t kList = 14356;
  static constexpr int32_t kUpdateButton = 14369;
  // The list's background colour.
  static constexpr COLORREF kListColour = 0x008C8CFA;  // RGB(250, 140, 140)
  static constexpr unsigned kDefaultNameText = 265;

  explicit CPalCoordSys(CPalSheet* sheet = nullptr);

  // Reads the host's selected coordinate system into the working copy and
  // lists it; nothing while the sheet holds its keyboard lock.
  void ShowSelectedCoordSys();
  // The range update for the listed system; FALSE keeps the page active.
  BOOL OnKillActive() override;
  // Delete on the list: a listed system other than the default one leaves
  // the host's selection. TRUE when the key was taken.
  BOOL OnVKeyToItem(UINT key);
  // Enter on the update button runs the update; elsewhere the sheet's OK.
  BOOL PreTranslateMessage(MSG* msg) override;
  const std::wstring& DefaultName() const { return m_defaultName; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();

  std::wstring m_defaultName;
};
