/*
 * Runs the life of the working settings: the constructor copies them from the view and replaces
 * parameter names the results lack, the pages change them, and Apply hands them back. A page
 * counts only once its slot in m_pageInitialised is set, and the checks, refreshes and list
 * refills pass over the others. Apply first lets the pages and the range update refuse, and only
 * then changes the view, with the document marked busy and the sheet disabled during the rebuild.
 * A sheet with a window ends in PostNcDestroy, which tells the view and the document and then
 * deletes it.
 */
#include "post/dialogs/CPalSheet.h"

#include "post/core/App.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CButtonPanel.h"
#include "post/dialogs/CLoadSettingsDialog.h"
#include "post/dialogs/CPalIsoSurface.h"
#include "post/dialogs/CPalOptions.h"
#include "post/dialogs/CSaveSettingsDialog.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/post_automation.h"
#include "post/render/ModelView.h"

namespace {

// The window styles of the sheet: a hidden modeless pop-up with caption,
// system menu, modal frame, centred, context help.
constexpr DWORD kWsPopup = 0x80000000, kWsCaption = 0x00C00000, kWsSysMenu = 0x00080000;
constexpr DWORD kDsModalFrame = 0x80, kDsCenter = 0x800, kDsContextHelp = 0x2000;
constexpr DWORD kWsExControlParent = 0x10000, kWsExContextHelp = 0x400, kWsExDlgModalFrame = 0x1;

// The button panel's buttons, top to bottom: caption text, command.
struct SPanelButton {
  // Id of a string resource; the text is loaded only when AddButtonPanel runs.
  unsigned caption;
  int32_t command;
};
constexpr SPanelButton kPanelButtons[] = {
    {19, IDOK},
    {20, qv::ui::ID_APPLY_NOW},
    {38, CPalSheet::kLoadSettings},
    {41, CPalSheet::kSaveSettings},
    {42, CPalSheet::kResetRanges},
    {632, CPalSheet::kCustomParameters},
    {21, IDCANCEL},
    {18, qv::ui::IDHELP},
};
constexpr unsigned kSheetTitle = 95;

}  // namespace

// The settings are copied from the view first and tied to the document and view afterwards, so the
// assignment cannot overwrite those links. Names are checked before the early return, so a sheet
// without window gets valid parameters too. Such a sheet leaves m_isoSurface and m_options null.
CPalSheet::CPalSheet(const std::wstring& caption, HWND parent, int32_t firstPage, CDoc* document, CModelView* view,
                     BOOL noWindow)
    : CPropertySheet(caption, parent, 0),
      m_pDoc(document),
      m_pView(view),
      m_palette(this),
      m_isoline(this),
      m_vector(this),
      m_stream(this),
      m_coordSys(this),
      m_profile(this),
      m_noWindow(noWindow) {
  (void)firstPage;
  PostObjectCreated();
  m_settings = CreatePostFeature<CQVPostViewSettings>();
  if (view != nullptr) *m_settings = view->Settings();
  m_settings->SetDoc(document);
  m_settings->modelView = view;
  CheckParameterNames();
  if (noWindow != FALSE) return;
  MakeOptionPages();
  // The order here sets the tab order and has to match each page's kPageIndex, because the help
  // topics and the initialised flags are looked up by that number. MakeOptionPages must have run,
  // as two of the pointers come from it.
  for (qv::ui::CPropertyPage* page : {static_cast<qv::ui::CPropertyPage*>(&m_palette),
                                      static_cast<qv::ui::CPropertyPage*>(&m_isoline),
                                      static_cast<qv::ui::CPropertyPage*>(&m_vector),
                                      static_cast<qv::ui::CPropertyPage*>(&m_stream), m_isoSurface.get(),
                                      m_options.get(), static_cast<qv::ui::CPropertyPage*>(&m_coordSys),
                                      static_cast<qv::ui::CPropertyPage*>(&m_profile)})
    AddPage(page);
  Create(parent, kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsCenter | kDsContextHelp,
         kWsExControlParent | kWsExContextHelp | kWsExDlgModalFrame);
}

CPalSheet::~CPalSheet() {
  m_pButtonPanel.reset();
  if (m_settings != nullptr) m_settings->Release();
  PostObjectDestroyed();
}

// A parameter the results no longer offer gives way to the document's
// default (nothing changes while the results offer no default at all).
void CPalSheet::CheckParameterNames() {
  // The loop holds pointers to the fields, so the address tells which name is being repaired: the
  // isosurface name takes its own default, the other three share the general one.
  if (m_pDoc == nullptr) return;
  CQVPostViewSettings& s = *m_settings;
  for (std::wstring* name : {&s.contoursParam, &s.isolinesParam, &s.isosurfaceParam, &s.profile3DParam}) {
    if (m_pDoc->IsParameterAvailable(*name) != FALSE) continue;
    const std::wstring fallback =
        name == &s.isosurfaceParam ? m_pDoc->GetDefaultIsoSurfaceParameter() : m_pDoc->GetDefaultParameter();
    if (!fallback.empty()) *name = fallback;
  }
}

// Does nothing without an open window. The resource scope is opened before the first
// LoadPostString and lasts to the end of the function, so it also covers the title.
void CPalSheet::AddButtonPanel() {
  if (!IsOpen()) return;
  m_pButtonPanel = std::make_unique<CButtonPanel>(this);
  CPostResScope scope;
  for (const SPanelButton& button : kPanelButtons) m_pButtonPanel->AddButton(LoadPostString(button.caption), button.command);
  SetTitle(LoadPostString(kSheetTitle));
}

// The range test comes before the cast, since -1 turned into size_t would be a huge index.
bool CPalSheet::IsPageInitialised(int32_t index) const {
  return index >= 0 && index < kPageCount && m_pageInitialised[static_cast<size_t>(index)] != 0;
}

void CPalSheet::SetPageInitialised(int32_t index) {
  if (index >= 0 && index < kPageCount) m_pageInitialised[static_cast<size_t>(index)] = 1;
}

// ---- apply ----

bool CPalSheet::PagesAccept() {
  if (IsPageInitialised(CPalPalette::kPageIndex) && m_palette.CheckValues() == FALSE) return false;
  if (IsPageInitialised(CPalVector::kPageIndex) && m_vector.CheckValues() == FALSE) return false;
  // The isoline values are checked only while isolinesFlag is 0; with any other value the page
  // cannot hold up an apply.
  if (IsPageInitialised(CPalIsoline::kPageIndex) && m_settings->isolinesFlag == 0 && m_isoline.CheckValues() == FALSE)
    return false;
  if (IsPageInitialised(CPal3DProfile::kPageIndex) && m_profile.CheckValues() == FALSE) return false;
  return true;
}

// Every refusal returns before m_busy is changed, so only the path that runs to the end has to
// restore it.
BOOL CPalSheet::Apply(BOOL isoSurfaceOnly) {
  if (m_pDoc == nullptr || m_pView == nullptr) return FALSE;
  if (!PagesAccept()) return FALSE;
  // Read once before the work starts, because the answer is needed again after the rebuild to
  // decide on the map view.
  const bool optionsEdited = OptionsEdited();
  if (optionsEdited) theApp.SetSaveFlag();
  if (UpdateRanges(FALSE) == FALSE) return FALSE;
  // The old value is kept and put back instead of clearing the mark: if a caller had already set
  // 1, the document is still busy when this returns.
  const int32_t busy = m_pDoc->m_busy;
  m_pDoc->m_busy = 1;
  // Must come before the assignment to the view's Settings() below: here the view still holds its
  // old settings and receives the new ones as an argument.
  bool regenerate = m_pView->ApplySettingsChanges(*m_settings, isoSurfaceOnly) != FALSE;
  CMapStringToDisplayRec& isoSurfaces = m_pView->DisplayMap(kIsosurfaceMap);
  // For an isosurface-only apply that did not already ask for regeneration, the first record
  // visited decides. ForEach goes through the whole map, so with rebuild values 0, 1, 1 the flag
  // `first` keeps the result false.
  if (isoSurfaceOnly != FALSE && !regenerate && !isoSurfaces.IsEmpty()) {
    bool first = true;
    isoSurfaces.ForEach([&](const std::wstring&, const TFeatureDisplayRec& record) {
      if (first) regenerate = record.rebuild != 0;
      first = false;
    });
  }
  m_pView->m_colorBar.SetPlacement(*m_settings);
  // Disabled while the view is rebuilt, so the pages take no input halfway through; enabled again
  // once the plots are done.
  EnableSheet(FALSE);
  m_pView->Settings() = *m_settings;
  m_pDoc->UpdatePlotMedias(m_pView);
  m_pView->RebuildAll();
  m_pView->RebuildPlots();
  if (regenerate) {
    m_pDoc->m_scene.GLRegenerate6(m_pView);
    theApp.SetSaveFlag();
  }
  // The map view is rebuilt from the options just applied.
  if (optionsEdited) m_pView->ToggleMapView();
  EnableSheet(TRUE);
  theApp.NotifyPostDialogs();
  // The time goes into the view's settings after the copy was assigned, so the working copy keeps
  // its earlier value.
  m_pView->Settings().modified = COleDateTime::GetCurrentTime();
  m_pDoc->Redraw();
  m_pDoc->m_busy = busy;
  return TRUE;
}

// The isosurface page finishes its part only after a successful apply; a refused one leaves it as
// it was.
BOOL CPalSheet::ApplyNow() {
  const BOOL applied = Apply(FALSE);
  if (applied != FALSE) FinishIsoSurfaceApply();
  return applied;
}

// When the refresh does not return S_OK, no page re-reads anything. The flag is translated
// explicitly because a BOOL TRUE is 1 while VARIANT_TRUE is -1.
BOOL CPalSheet::UpdateRanges(BOOL force) {
  if (m_settings->RefreshParameterRanges(force != FALSE ? VARIANT_TRUE : VARIANT_FALSE) != S_OK) return FALSE;
  if (IsPageInitialised(CPalPalette::kPageIndex)) m_palette.OnParameterChanged();
  if (IsPageInitialised(CPalIsoline::kPageIndex)) m_isoline.OnParameterChanged();
  if (IsPageInitialised(CPalVector::kPageIndex)) m_vector.OnParameterChanged();
  RereadIsoSurfaceParameter();
  if (IsPageInitialised(CPal3DProfile::kPageIndex)) m_profile.OnParameterChanged();
  return TRUE;
}

// Used after the copy was changed from outside the pages, by loading settings or clearing ranges;
// otherwise the controls would go on showing the old values.
void CPalSheet::RefreshPages() {
  if (IsPageInitialised(CPalPalette::kPageIndex)) m_palette.RefreshFromCopy();
  if (IsPageInitialised(CPalIsoline::kPageIndex)) m_isoline.RefreshFromCopy();
  if (IsPageInitialised(CPalVector::kPageIndex)) m_vector.RefreshFromCopy();
  if (IsPageInitialised(CPalStream::kPageIndex)) m_stream.RefreshFromCopy();
  RefreshOptionPages();
  if (IsPageInitialised(CPal3DProfile::kPageIndex)) m_profile.RefreshFromCopy();
}

BOOL CPalSheet::ReloadParameterLists() {
  if (IsPageInitialised(CPalPalette::kPageIndex)) m_palette.FillParameterList();
  if (IsPageInitialised(CPalIsoline::kPageIndex)) m_isoline.FillParameterList();
  if (IsPageInitialised(CPalVector::kPageIndex)) m_vector.FillParameterList();
  RefillIsoSurfaceList();
  if (IsPageInitialised(CPal3DProfile::kPageIndex)) m_profile.FillParameterList();
  // Brings back a sheet that OnCustomParameters has hidden.
  ShowWindow(qv::ui::SW_SHOW);
  return TRUE;
}

void CPalSheet::EnableSheet(BOOL enable) {
  EnableWindow(enable != FALSE);
  theApp.NotifyPostDialogs2(enable != FALSE ? 1 : 0);
}

// ---- commands ----

void CPalSheet::OnOK() {
  if (ApplyNow() != FALSE) EndDialog(IDOK);
}

void CPalSheet::OnApplyButton() { ApplyNow(); }

// The cancelled marks are set before EndDialog, so they already hold while the window is closing.
void CPalSheet::OnCancelSheet() {
  m_cancelled = 1;
  MarkIsoSurfaceCancelled();
  EndDialog(IDCANCEL);
}

// Index 3 gives 6013 and index 7 gives 9312; -1 or 8 falls back to 6038.
int32_t CPalSheet::HelpContextOfTab(int32_t index) {
  return index >= 0 && index < kPageCount ? kHelpContexts[static_cast<size_t>(index)] : kHelpContexts[0];
}

BOOL CPalSheet::OnHelpSheet() {
  ShowPostHelp(HelpContextOfTab(GetActiveIndex()));
  return TRUE;
}

// The dialog gets the working copy itself and a callback that refreshes the pages. The callback
// captures this, so the sheet must outlive the modal dialog.
void CPalSheet::OnLoadSettings() {
  CLoadSettingsDialog dialog(this, m_pDoc, m_pView, m_settings, [this] { RefreshPages(); });
  if (dialog.DoModal() == IDOK) theApp.SetSaveFlag();
}

void CPalSheet::OnSaveSettings() {
  CSaveSettingsDialog dialog(this, m_pDoc, m_pView, m_settings);
  if (dialog.DoModal() == IDOK) theApp.SetSaveFlag();
}

// Clears the user ranges in the working copy only; the view keeps its own until the next apply.
void CPalSheet::OnResetRanges() {
  m_settings->ClearUserRanges();
  RefreshPages();
  theApp.SetSaveFlag();
}

void CPalSheet::OnCustomParameters() {
  ShowWindow(qv::ui::SW_HIDE);
  if (m_pDoc != nullptr) m_pDoc->ShowCustomParametersDialog();
}

// IDOK and IDCANCEL from the panel have no case here; OnOK and OnCancel are separate overrides.
void CPalSheet::OnCommand(int32_t id) {
  switch (id) {
    case qv::ui::ID_APPLY_NOW: OnApplyButton(); break;
    case qv::ui::IDHELP: OnHelpSheet(); break;
    case kLoadSettings: OnLoadSettings(); break;
    case kSaveSettings: OnSaveSettings(); break;
    case kResetRanges: OnResetRanges(); break;
    case kCustomParameters: OnCustomParameters(); break;
    default: break;
  }
}

BOOL CPalSheet::OnHelpInfo(qv::ui::HELPINFO*) { return OnHelpSheet(); }

// The base class gets the notification in either case, so showing the coordinate system is an
// extra step and does not replace the normal tab handling.
BOOL CPalSheet::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lparam);
  if (header != nullptr && header->code == qv::ui::TCN_SELCHANGE && GetActiveIndex() == CPalCoordSys::kPageIndex &&
      IsPageInitialised(CPalCoordSys::kPageIndex))
    m_coordSys.ShowSelectedCoordSys();
  return CPropertySheet::OnNotify(wparam, lparam, result);
}

BOOL CPalSheet::PreTranslateMessage(MSG* msg) {
  // The lock is tested first, so Escape cannot cancel the sheet while it is held.
  if (m_keyboardLock != 0) return TRUE;
  if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == qv::ui::VK_ESCAPE) {
    OnCancelSheet();
    return TRUE;
  }
  return CPropertySheet::PreTranslateMessage(msg);
}

// ---- the sheet's window ----

bool CPalSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  if (m_pDoc != nullptr) m_pDoc->OnDialogOpened(kDialogKind);
  return true;
}

// The view's pointer is cleared before the view updates itself, so it no longer finds this sheet.
// The deletion must stay last, as no member may be touched after it, and it requires a sheet made
// with new.
void CPalSheet::PostNcDestroy() {
  if (m_pView != nullptr) {
    m_pView->SetPalSheet(nullptr);
    m_pView->UpdatePalSheetPage();
  }
  if (m_pDoc != nullptr) m_pDoc->OnDialogClosed(kDialogKind);
  delete this;
}

void CPalSheet::BringToFront() { ShowWindow(qv::ui::SW_SHOW); }

// Safe to call without a window: then only the cancelled mark is set.
void CPalSheet::CloseWithoutApply() {
  m_cancelled = 1;
  if (IsOpen()) EndDialog(IDCANCEL);
}

// ---- the options and isosurface pages ----
// Tabs 4 and 5 are their own module's classes; everything the sheet asks
// of the two pages is here.

void CPalSheet::MakeOptionPages() {
  auto isoSurface = std::make_unique<CPalIsoSurface>(this);
  isoSurface->m_sheet = this;
  auto options = std::make_unique<CPalOptions>(this);
  options->m_sheet = this;
  m_isoSurface = std::move(isoSurface);
  m_options = std::move(options);
}

// Null until the page is initialised, which also covers a sheet without window; callers therefore
// need just this one test.
CPalIsoSurface* CPalSheet::IsoSurfacePage() const {
  return IsPageInitialised(CPalIsoSurface::kPageIndex) ? static_cast<CPalIsoSurface*>(m_isoSurface.get()) : nullptr;
}

CPalOptions* CPalSheet::OptionsPage() const {
  return IsPageInitialised(CPalOptions::kPageIndex) ? static_cast<CPalOptions*>(m_options.get()) : nullptr;
}

// An options page that was never opened counts as not edited.
bool CPalSheet::OptionsEdited() const { return OptionsPage() != nullptr && OptionsPage()->IsEdited(); }

void CPalSheet::FinishIsoSurfaceApply() {
  if (CPalIsoSurface* page = IsoSurfacePage()) page->FinishApply();
}

void CPalSheet::RereadIsoSurfaceParameter() {
  if (CPalIsoSurface* page = IsoSurfacePage()) page->OnParameterChanged();
}

void CPalSheet::RefillIsoSurfaceList() {
  if (CPalIsoSurface* page = IsoSurfacePage()) page->FillParameterList();
}

void CPalSheet::RefreshOptionPages() {
  if (CPalIsoSurface* page = IsoSurfacePage()) page->RefreshFromCopy();
  if (CPalOptions* page = OptionsPage()) page->LoadValues();
}

void CPalSheet::MarkIsoSurfaceCancelled() {
  if (CPalIsoSurface* page = IsoSurfacePage()) page->MarkCancelled();
}

// Answers FALSE while the page has not been initialised, whatever the settings hold.
BOOL CPalSheet::IsIsoSurfaceOptionChecked() {
  CPalIsoSurface* page = IsoSurfacePage();
  return page != nullptr ? page->IsOptionChecked() : FALSE;
}

void CPalSheet::ForwardIsoSurfaceState(BOOL state) {
  if (CPalIsoSurface* page = IsoSurfacePage()) page->OnForwardState(state);
}
