// Property sheets and pages on the dialog model (dialogs.h), shaped as the
// framework's. A sheet is a dialog holding pages, one of them active. A
// page is a dialog of its own template whose controls are made when it is
// first activated (its OnInitDialog runs then, which is where a page marks
// itself initialised); until then it has no controls and IsCreated answers
// false. Leaving a page hides it: its controls stay until the sheet ends.
//
// Activation: the active page's OnKillActive may refuse (it stays); the
// new page is created when it has no controls yet, shown, and asked
// OnSetActive; the sheet then receives TCN_SELCHANGE through OnNotify.
//
// Buttons: a modal sheet (DoModal) has OK (1), Cancel (2), Apply (14006)
// and Help (9); Apply is disabled until a page calls SetModified. A
// modeless sheet (Create) has none: its owner adds its own (AddControl).
// OK: the active page's OnKillActive, then OnApply of every created page;
// the sheet ends with IDOK when all accept. Apply does the same and stays
// open. Cancel: OnQueryCancel of the active page, then OnReset of every
// created page, and the sheet ends with IDCANCEL.
//
// Keys: a key on a page's control runs the control's filter, then the
// page's PreTranslateMessage, then the sheet's; the sheet's default turns
// Enter into OK (or a click of the focused push button) and Escape into
// Cancel. WM_HELP goes to the active page first, then to the sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"

namespace qv::ui {

class CPropertySheet;

inline constexpr int32_t ID_APPLY_NOW = 14006;
inline constexpr int32_t IDHELP = 9;
// The tab control's selection change (NMHDR::code of WM_NOTIFY), and the
// id the sheet's tab control sends it from.
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr int32_t kSheetTabControlId = 0x3020;
// PressButton's buttons.
inline constexpr int32_t PSBTN_OK = 1;
inline constexpr int32_t PSBTN_CANCEL = 2;
inline constexpr int32_t PSBTN_APPLYNOW = 3;
inline constexpr int32_t PSBTN_HELP = 5;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(SDialogTemplate pageTemplate);

  CPropertySheet* GetSheet() const { return m_sheet; }
  // The page's controls exist: it was activated once while the sheet is
  // open.
  bool IsCreated() const { return IsOpen(); }
  // Marks the page changed (or not); the sheet's Apply button follows.
  void SetModified(BOOL changed = TRUE);
  bool IsPageModified() const { return m_modified; }

  // Asked when the page becomes active; FALSE keeps it from showing (the
  // sheet stays on the page it had). The default answers TRUE.
  virtual BOOL OnSetActive();
  // Asked when the page is left or the sheet's OK or Apply runs; FALSE
  // keeps the page active. The default is UpdateData (TRUE).
  virtual BOOL OnKillActive();
  // The sheet's OK or Apply reached the page: OnOK, the modified mark
  // cleared, TRUE. FALSE stops the sheet's OK or Apply.
  virtual BOOL OnApply();
  // The sheet was cancelled: OnCancel here.
  virtual void OnReset();
  // Asked before the sheet's Cancel; FALSE keeps the sheet open.
  virtual BOOL OnQueryCancel() { return TRUE; }

  CDialog* OuterDialog() const override;
  // A page passes keys on to its sheet.
  BOOL PreTranslateMessage(MSG* msg) override { (void)msg; return FALSE; }

 protected:
  // A page ends only with its sheet: the sheet's OK reaches it as OnApply
  // and its Cancel as OnReset, which call these.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  friend class CPropertySheet;
  CPropertySheet* m_sheet = nullptr;
  bool m_modified = false;
};

class CPropertySheet : public CDialog {
 public:
  explicit CPropertySheet(std::wstring caption, HWND parent = nullptr, int32_t selectPage = 0);
  ~CPropertySheet() override;

  // Adds a page (not owned; it must outlive the sheet's window). A page
  // added to an open sheet is created on its first activation as any.
  void AddPage(CPropertyPage* page);
  int32_t GetPageCount() const { return static_cast<int32_t>(m_pages.size()); }
  CPropertyPage* GetPage(int32_t index) const;
  int32_t GetPageIndex(const CPropertyPage* page) const;
  // The active page's index: the page to start on until the sheet opens.
  int32_t GetActiveIndex() const { return m_active; }
  CPropertyPage* GetActivePage() const { return GetPage(m_active); }
  // FALSE when the index is outside the pages or a page refused.
  BOOL SetActivePage(int32_t index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

  void SetTitle(const std::wstring& title) { m_title = title; }
  const std::wstring& GetTitle() const { return m_title; }

  // Modal, with the standard buttons; answers IDOK or IDCANCEL (-1 when it
  // could not open).
  int DoModal(HWND parent = nullptr);
  // Modeless, hidden until ShowWindow, without standard buttons; the
  // styles are kept for the owner to read.
  BOOL Create(HWND parent = nullptr, DWORD style = 0, DWORD exStyle = 0);
  DWORD GetStyle() const { return m_style; }
  DWORD GetExStyle() const { return m_exStyle; }
  void ModifyStyleEx(DWORD remove, DWORD add) { m_exStyle = (m_exStyle & ~remove) | add; }

  // The standard buttons' actions by PSBTN_ number; FALSE when the action
  // was refused (a page kept itself active, say).
  BOOL PressButton(int32_t button);
  // The Apply button enabled while a created page is modified.
  void UpdateApplyButton();

  // The sheet's own controls first, then the active page's.
  CDialog* DialogOf(int32_t id) override;
  int32_t DumpPageIndex() const override { return m_active; }
  CDialog* InnerDialog() const override;
  // The sheet's default key filter (see above).
  BOOL PreTranslateMessage(MSG* msg) override;
  void Drive(const SUiRequest& request, SUiReply* reply) override;

 protected:
  // Makes the first page (the one selected at construction).
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // Apply (14006) and Help (9) of the sheet's own buttons.
  void OnCommand(int32_t id) override;
  // The active page's help first; then this sheet's (declines here).
  BOOL OnHelpInfo(HELPINFO* info) override;
  // Ends the created pages with the sheet.
  void OnDestroy() override;
  CControl* FocusedControl(CDialog** holder) override;

 private:
  // `byUser`: a click on the tab, which the sheet hears as TCN_SELCHANGE.
  bool ActivatePage(int32_t index, bool byUser);
  bool ApplyPages();
  void EndPages();
  void AddStandardButtons();
  void FitToPages();

  std::vector<CPropertyPage*> m_pages;
  std::wstring m_title;
  int32_t m_active = 0;
  DWORD m_style = 0;
  DWORD m_exStyle = 0;
  bool m_withButtons = false;
};

}  // namespace qv::ui
