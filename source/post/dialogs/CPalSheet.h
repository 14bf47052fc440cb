// CPalSheet: the display palette sheet of one model view, a modeless
// property sheet of eight pages (palette, isolines, vectors, streams,
// isosurfaces, options, coordinate system, 3D profile, in tab order) over
// a working copy of the view's display settings. The pages edit only the
// copy; Apply validates the pages that were opened, writes the copy into
// the view and rebuilds what changed; Cancel drops the copy. A sheet made
// without window is the silent engine that checks a view's parameters
// against the results and applies the settings.
//
// One sheet exists per view at most: the view makes it (ShowPalSheet),
// keeps it, and the sheet clears the view's pointer and deletes itself
// when its window goes. While the sheet is open the document knows a
// dialog of kind 15 is open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/property_sheet.h"
#include "post/dialogs/CPal3DProfile.h"
#include "post/dialogs/CPalCoordSys.h"
#include "post/dialogs/CPalIsoline.h"
#include "post/dialogs/CPalPalette.h"
#include "post/dialogs/CPalStream.h"
#include "post/dialogs/CPalVector.h"

class CButtonPanel;
class CDoc;
class CModelView;
class CPalIsoSurface;
class CPalOptions;
class CQVPostViewSettings;

class CPalSheet : public qv::ui::CPropertySheet {
 public:
  static constexpr int32_t kPageCount = 8;
  // The post dialogs' kind of the sheet (the document's open-dialog notices).
  static constexpr int32_t kDialogKind = 15;
  // Help topics by tab; any other index takes the first.
  static constexpr std::array<int32_t, kPageCount> kHelpContexts = {6038, 6011, 6012, 6013, 6014, 6015, 6212, 9312};
  // Button panel commands.
  static constexpr int32_t kLoadSettings = 14010;
  static constexpr int32_t kSaveSettings = 14011;
  static constexpr int32_t kResetRanges = 14012;
  static constexpr int32_t kCustomParameters = 14013;

  // The view's sheet: `noWindow` makes the silent engine (no pages, no
  // window). `firstPage` has no effect: the sheet opens on page 0.
  CPalSheet(const std::wstring& caption, HWND parent, int32_t firstPage, CDoc* document, CModelView* view,
            BOOL noWindow);
  ~CPalSheet() override;

  // The column of command buttons with its eight commands, and the title.
  void AddButtonPanel();
  // Writes the copy into the view (see Apply's steps in the .cpp); FALSE
  // when a page's check or the range update refused, the view untouched.
  BOOL Apply(BOOL isoSurfaceOnly);
  BOOL ApplyNow();
  // The copy's values back into every initialised page.
  void RefreshPages();
  // The copy's automatic ranges for its coordinate system; each
  // initialised page re-reads its ranges. FALSE when cancelled.
  BOOL UpdateRanges(BOOL force);
  BOOL ReloadParameterLists();
  void EnableSheet(BOOL enable);
  BOOL IsIsoSurfaceOptionChecked();
  void ForwardIsoSurfaceState(BOOL state);

  // --- commands ---
  void OnOK() override;
  void OnApplyButton();
  void OnCancelSheet();
  BOOL OnHelpSheet();
  // The help topic of a tab (6038 for any index outside the tabs).
  static int32_t HelpContextOfTab(int32_t index);
  void OnLoadSettings();
  void OnSaveSettings();
  void OnResetRanges();
  void OnCustomParameters();

  // --- what the pages share ---
  CQVPostViewSettings& WorkingCopy() { return *m_settings; }
  CDoc* GetDocument() const { return m_pDoc; }
  CModelView* GetView() const { return m_pView; }
  bool IsPageInitialised(int32_t index) const;
  void SetPageInitialised(int32_t index);
  bool IsKeyboardLocked() const { return m_keyboardLock != 0; }
  void SetKeyboardLock(int32_t lock) { m_keyboardLock = lock; }
  int32_t IsIsoSurfacePreview() const { return m_isoSurfacePreview; }
  void SetIsoSurfacePreview(int32_t on) { m_isoSurfacePreview = on; }
  bool IsCancelled() const { return m_cancelled != 0; }
  bool HasWindow() const { return m_noWindow == FALSE; }

  // The view's calls: the open sheet given the focus, and the sheet closed
  // with its view (nothing applied).
  void BringToFront();
  void CloseWithoutApply();

  CPalPalette& PalettePage() { return m_palette; }
  CPalIsoline& IsolinePage() { return m_isoline; }
  CPalVector& VectorPage() { return m_vector; }
  CPalStream& StreamPage() { return m_stream; }
  CPalCoordSys& CoordSysPage() { return m_coordSys; }
  CPal3DProfile& ProfilePage() { return m_profile; }
  CButtonPanel* ButtonPanel() const { return m_pButtonPanel.get(); }

  // Keys: everything is swallowed while the keyboard lock is held;
  // Escape is Cancel.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  bool OnInitDialog() override;
  void OnCancel() override { OnCancelSheet(); }
  void OnCommand(int32_t id) override;
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  void PostNcDestroy() override;

 private:
  void CheckParameterNames();
  bool PagesAccept();

  // --- the options and isosurface pages (their own module) ---
  void MakeOptionPages();
  CPalIsoSurface* IsoSurfacePage() const;
  CPalOptions* OptionsPage() const;
  bool OptionsEdited() const;
  void FinishIsoSurfaceApply();
  void RereadIsoSurfaceParameter();
  void RefillIsoSurfaceList();
  void RefreshOptionPages();
  void MarkIsoSurfaceCancelled();

  CDoc* m_pDoc;
  CModelView* m_pView;
  std::unique_ptr<CButtonPanel> m_pButtonPanel;
  CPalPalette m_palette;
  CPalIsoline m_isoline;
  CPalVector m_vector;
  CPalStream m_stream;
  std::unique_ptr<qv::ui::CPropertyPage> m_isoSurface;  // tab 4
  std::unique_ptr<qv::ui::CPropertyPage> m_options;     // tab 5
  CPalCoordSys m_coordSys;
  CPal3DProfile m_profile;
  CQVPostViewSettings* m_settings = nullptr;  // the working copy, one reference
  int32_t m_keyboardLock = 0;
  int32_t m_isoSurfacePreview = 0;
  std::array<int32_t, kPageCount> m_pageInitialised{};
  int32_t m_cancelled = 0;
  BOOL m_noWindow;
};
