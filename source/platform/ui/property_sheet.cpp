/*
 * Runs a dialog made of several pages, of which one is active. Opening the sheet sizes it to its
 * largest page, adds the standard buttons when modal, and activates the starting page. Page
 * changes go through ActivatePage, which asks the old page, creates the new one if needed and
 * restores the former index on failure. The buttons, Enter and Escape all lead to PressButton,
 * which consults the pages before it ends the dialog. Pages that were never activated have no
 * controls, so the loops that apply, reset or close pages skip them.
 */
#include "platform/ui/property_sheet.h"

#include <algorithm>
#include <memory>

#include "platform/ui/buttons.h"
#include "platform/ui/ui_driver.h"

namespace qv::ui {

namespace {

constexpr int32_t kTabHeight = 30;
constexpr int32_t kButtonRowHeight = 40;
constexpr int32_t kButtonWidth = 75;
constexpr int32_t kButtonHeight = 23;

SDialogTemplate SheetTemplate(const std::wstring& caption) {
  SDialogTemplate t;
  t.caption = caption;
  return t;
}

// A page's client size: its template's, or its items' extent plus 10.
SIZE PageSize(const SDialogTemplate& t) {
  // Width and height are decided separately. A template of width 300 and height 0 whose lowest
  // item ends at 90 gives 300 by 100; one with no items and no size gives 10 by 10.
  LONG right = 0, bottom = 0;
  for (const SDialogItem& item : t.items) {
    right = std::max(right, item.position.right);
    bottom = std::max(bottom, item.position.bottom);
  }
  return SIZE{t.width > 0 ? t.width : right + 10, t.height > 0 ? t.height : bottom + 10};
}

}  // namespace

// --- the page ---

CPropertyPage::CPropertyPage(SDialogTemplate pageTemplate) : CDialog(std::move(pageTemplate)) {}

void CPropertyPage::SetModified(BOOL changed) {
  m_modified = changed != FALSE;
  if (m_sheet != nullptr) m_sheet->UpdateApplyButton();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  // An override that does not call this default must clear the mark itself, or the Apply button
  // stays enabled after a successful apply.
  OnOK();
  m_modified = false;
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

CDialog* CPropertyPage::OuterDialog() const { return m_sheet; }

// --- the sheet ---

CPropertySheet::CPropertySheet(std::wstring caption, HWND parent, int32_t selectPage)
    : CDialog(SheetTemplate(caption)), m_title(std::move(caption)), m_active(std::max(0, selectPage)) {
  (void)parent;
}

// The pages may be gone already (a derived sheet's members): none is
// touched.
CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page) {
  // Refusing duplicates keeps one index per page, which GetPageIndex relies on.
  if (page == nullptr || GetPageIndex(page) >= 0) return;
  page->m_sheet = this;
  m_pages.push_back(page);
  // A sheet opened without pages left OnInitDialog with nothing to activate, so the first page
  // added later is activated here.
  if (IsOpen() && m_pages.size() == 1) ActivatePage(0, false);
}

CPropertyPage* CPropertySheet::GetPage(int32_t index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

int32_t CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  const auto found = std::find(m_pages.begin(), m_pages.end(), page);
  return found == m_pages.end() ? -1 : static_cast<int32_t>(found - m_pages.begin());
}

BOOL CPropertySheet::SetActivePage(int32_t index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  // Before the sheet opens only the index is noted and no page is asked; OnInitDialog activates it
  // later.
  if (!IsOpen()) {
    m_active = index;
    return TRUE;
  }
  return ActivatePage(index, false) ? TRUE : FALSE;
}

bool CPropertySheet::ActivatePage(int32_t index, bool byUser) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr || !IsOpen()) return false;
  CPropertyPage* old = GetPage(m_active);
  // m_active can name a page without controls, such as page 0 just added to an open, empty sheet.
  // Treating it as no page keeps the next test from returning before it is created.
  if (old != nullptr && !old->IsCreated()) old = nullptr;
  if (old == page) return true;
  if (old != nullptr) {
    // The old page is asked before anything changes, so a refusal needs no undoing.
    if (!old->OnKillActive()) return false;
    old->ShowWindow(SW_HIDE);
  }
  const int32_t previous = m_active;
  // The index moves before Create and OnSetActive, so page code run by them already sees itself as
  // the active page. Both failure paths below must put the old index back.
  m_active = index;
  // Created on its first activation: its OnInitDialog runs now.
  if (!page->IsCreated() && !page->Create(GetSafeHwnd())) {
    m_active = previous;
    if (old != nullptr) old->ShowWindow(SW_SHOW);
    return false;
  }
  if (!page->OnSetActive()) {
    // A page that refuses here is hidden but keeps its controls, so it still counts as created
    // when the sheet applies or resets its pages.
    page->ShowWindow(SW_HIDE);
    m_active = previous;
    if (old != nullptr) old->ShowWindow(SW_SHOW);
    return false;
  }
  page->ShowWindow(SW_SHOW);
  // Selecting the page that is already active returned earlier, so it sends no notification;
  // neither does a switch made by code.
  if (byUser) {
    NMHDR header{nullptr, static_cast<uintptr_t>(kSheetTabControlId), TCN_SELCHANGE};
    LRESULT result = 0;
    OnNotify(static_cast<WPARAM>(kSheetTabControlId), reinterpret_cast<LPARAM>(&header), &result);
  }
  return true;
}

int CPropertySheet::DoModal(HWND parent) {
  // Set before the base class opens the dialog, because OnInitDialog and FitToPages read it.
  m_withButtons = true;
  return CDialog::DoModal(parent);
}

BOOL CPropertySheet::Create(HWND parent, DWORD style, DWORD exStyle) {
  m_withButtons = false;
  m_style = style;
  m_exStyle = exStyle;
  return CDialog::Create(parent) ? TRUE : FALSE;
}

bool CPropertySheet::OnInitDialog() {
  // The size must be settled first, as AddStandardButtons places the buttons from the client
  // area's right and bottom edges.
  FitToPages();
  if (m_withButtons) AddStandardButtons();
  if (m_pages.empty()) return true;
  if (m_active >= GetPageCount()) m_active = 0;
  const int32_t first = m_active;
  // With -1 no page counts as active, so ActivatePage has no old page to ask or hide. If the first
  // page fails, the index is restored anyway, so the active page may lack controls; callers check
  // IsCreated for that.
  m_active = -1;
  if (!ActivatePage(first, false)) m_active = first;
  return true;
}

void CPropertySheet::FitToPages() {
  int32_t width = 0, height = 0;
  for (CPropertyPage* page : m_pages) {
    const SIZE size = PageSize(page->Template());
    width = std::max<int32_t>(width, size.cx);
    height = std::max<int32_t>(height, size.cy);
  }
  // With a largest page of 300 by 200, a modal sheet becomes 314 by 270 (200 + 30 + 40) and a
  // modeless one 314 by 237 (200 + 30 + 7).
  SetWindowSize(width + 14, height + kTabHeight + (m_withButtons ? kButtonRowHeight : 7));
}

void CPropertySheet::AddStandardButtons() {
  const RECT client = GetClientRect();
  const int32_t ids[] = {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
  const wchar_t* captions[] = {L"OK", L"Cancel", L"Apply", L"Help"};
  // Four buttons with their gaps take 4 * 81 = 324. In a client area 400 wide they start at 76,
  // 157, 238 and 319, and the last ends at 394, leaving a gap of 6.
  int32_t x = client.right - 4 * (kButtonWidth + 6);
  const LONG top = client.bottom - kButtonRowHeight + 8;
  for (int i = 0; i < 4; ++i, x += kButtonWidth + 6) {
    auto button = std::make_unique<CButton>(ids[i], ControlKind::kButton,
                                            RECT{x, top, x + kButtonWidth, top + kButtonHeight});
    button->SetCaption(captions[i]);
    if (ids[i] == ID_APPLY_NOW) button->Enable(false);
    AddControl(std::move(button));
  }
}

void CPropertySheet::UpdateApplyButton() {
  CControl* apply = Control(ID_APPLY_NOW);
  // In a modeless sheet a control with this id belongs to the owner, so its state is left alone.
  if (apply == nullptr || !m_withButtons) return;
  bool modified = false;
  for (CPropertyPage* page : m_pages) modified = modified || (page->IsCreated() && page->IsPageModified());
  apply->Enable(modified);
}

bool CPropertySheet::ApplyPages() {
  CPropertyPage* active = GetActivePage();
  // The active page can refuse before any page has applied.
  if (active != nullptr && active->IsCreated() && !active->OnKillActive()) return false;
  for (int32_t i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = m_pages[i];
    if (!page->IsCreated()) continue;
    if (!page->OnApply()) {
      // Brings the refusing page forward, which asks the active page's OnKillActive again if it is
      // a different one. Pages with lower indexes have already applied and are not rolled back.
      ActivatePage(i, false);
      return false;
    }
  }
  UpdateApplyButton();
  return true;
}

BOOL CPropertySheet::PressButton(int32_t button) {
  switch (button) {
    case PSBTN_OK:
      if (!ApplyPages()) return FALSE;
      EndDialog(IDOK);
      return TRUE;
    case PSBTN_APPLYNOW: return ApplyPages() ? TRUE : FALSE;
    case PSBTN_CANCEL: {
      CPropertyPage* active = GetActivePage();
      if (active != nullptr && active->IsCreated() && !active->OnQueryCancel()) return FALSE;
      // Pages are reset before EndDialog, while their controls still exist.
      for (CPropertyPage* page : m_pages)
        if (page->IsCreated()) page->OnReset();
      EndDialog(IDCANCEL);
      return TRUE;
    }
    case PSBTN_HELP: return Help(0) ? TRUE : FALSE;
    default: return FALSE;
  }
}

void CPropertySheet::OnOK() { PressButton(PSBTN_OK); }

void CPropertySheet::OnCancel() { PressButton(PSBTN_CANCEL); }

void CPropertySheet::OnCommand(int32_t id) {
  if (id == ID_APPLY_NOW) PressButton(PSBTN_APPLYNOW);
  else if (id == IDHELP) PressButton(PSBTN_HELP);
}

BOOL CPropertySheet::OnHelpInfo(HELPINFO* info) {
  CPropertyPage* page = GetActivePage();
  if (page == nullptr || !page->IsCreated()) return FALSE;
  return SendMessageW(page->GetSafeHwnd(), WM_HELP, 0, reinterpret_cast<LPARAM>(info)) != 0 ? TRUE : FALSE;
}

void CPropertySheet::OnDestroy() {
  // Closes the pages directly, without OnApply or OnReset; those have already run if PressButton
  // ended the sheet.
  for (CPropertyPage* page : m_pages)
    if (page->IsCreated()) page->EndDialog(IDCANCEL);
}

CDialog* CPropertySheet::DialogOf(int32_t id) {
  if (Control(id) != nullptr) return this;
  CPropertyPage* page = GetActivePage();
  return page != nullptr && page->Control(id) != nullptr ? page : nullptr;
}

CDialog* CPropertySheet::InnerDialog() const {
  CPropertyPage* page = GetActivePage();
  return page != nullptr && page->IsCreated() ? page : nullptr;
}

void CPropertySheet::Drive(const SUiRequest& request, SUiReply* reply) {
  if (request.verb != static_cast<int32_t>(EUiVerb::kPage)) {
    CDialog::Drive(request, reply);
    return;
  }
  if (GetPage(request.id) == nullptr) {
    reply->outcome = static_cast<int32_t>(EUiOutcome::kMissing);
    reply->Tell(L"the sheet has no page " + std::to_wstring(request.id));
    return;
  }
  // A disabled or hidden sheet is refused before ActivatePage runs, so no page is asked. Passing
  // true makes the request act like a click on the tab.
  const bool done = IsWindowEnabled() && IsVisible() && ActivatePage(request.id, true);
  reply->outcome = static_cast<int32_t>(done ? EUiOutcome::kDone : EUiOutcome::kRefused);
  if (!done) reply->Tell(L"page " + std::to_wstring(GetActiveIndex()) + L" kept the sheet on it");
}

CControl* CPropertySheet::FocusedControl(CDialog** holder) {
  if (CControl* own = CDialog::FocusedControl(holder)) return own;
  CPropertyPage* page = GetActivePage();
  return page != nullptr && page->IsCreated() ? page->FocusedControl(holder) : nullptr;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  if (msg->wParam == VK_RETURN) {
    CDialog* holder = nullptr;
    CControl* focused = FocusedControl(&holder);
    if (focused != nullptr && focused->Kind() == ControlKind::kButton) {
      // The focused button may belong to the page rather than the sheet, so the click goes to the
      // dialog that FocusedControl reported.
      holder->Click(focused->Id());
      return TRUE;
    }
    CControl* ok = Control(IDOK);
    // Enter is consumed even when OK is disabled or hidden. A sheet without an OK control, such as
    // a modeless one, still runs OnOK.
    if (ok == nullptr || (ok->Enabled() && ok->Visible())) OnOK();
    return TRUE;
  }
  if (msg->wParam == VK_ESCAPE) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

}  // namespace qv::ui
