// CPalOptions: tab 5 of the display palette sheet (template 20839, help
// 6015), the general display options of one model view in one two-column
// outline grid (control 14056): 70 fixed rows under collapsible headings
// for the 2D ruler, the domain box, the map view, drawing while the view
// moves, the lighting switch and the colour bar (PalOptionsRows.h holds
// the rows). Column 0 holds the captions and the tree, column 1 the
// values. A value is typed in place, picked from a two-item list or
// chosen in the colour prompt; every accepted value goes into the sheet's
// working copy of the view settings, never into the view.
//
// Every grid call may fail (CGridError); the page catches that in each
// handler: a failure while the rows are built leaves the page
// uninitialised (the sheet then skips it) and the journal names the
// HRESULT; no failure leaves a handler.
//
// The page shares the palette pages' mechanics (CPalPage): the working
// copy through the sheet, Enter anywhere on the page (the grid included)
// as the sheet's OK, and its help topic; the view's viewport size bounds
// the margin rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/ui/grid.h"
#include "post/dialogs/CPalPage.h"
#include "post/dialogs/PalOptionsRows.h"

class CPalSheet;
class CQVPostViewSettings;

class CPalOptions : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 20839;
  static constexpr int32_t kHelpContext = 6015;
  static constexpr int32_t kGridId = 14056;
  static constexpr int32_t kPageIndex = 5;  // the tab in the sheet
  // Caption strings of the header and the two-item lists.
  static constexpr int32_t kHeaderCaption = 213;
  static constexpr int32_t kHeaderValue = 214;
  static constexpr int32_t kYes = 211, kNo = 212;
  static constexpr int32_t kOn = 261, kOff = 262;
  static constexpr int32_t kPlacementRange = 381, kPlacementView = 382;

  explicit CPalOptions(CPalSheet* sheet);
  ~CPalOptions() override;
  CPalOptions(const CPalOptions&) = delete;
  CPalOptions& operator=(const CPalOptions&) = delete;

  // WM_CREATE: enters the resource scope and loads the captions; -1 when
  // the window cannot be made. The scope is left by OnInitDialog.
  int OnCreate();
  // The grid set up and its 70 rows appended (throws CGridError).
  void BuildRows();
  // Column 1 of every row from the sheet's copy; rows keep their
  // visibility. The cursor ends on row 70, column 1. A failing grid call
  // ends it with a journal line.
  void LoadValues();
  // Hides the ruler rows that do not belong to the copy's placement and
  // shows the others; nothing until the page is initialised.
  void UpdateRulerRows();
  // The cursor moved to (row, column), whose cell takes a 10 x 10 swatch.
  void SetCellColor(int32_t row, int32_t column, COLORREF colour);

  // --- the grid's events (the grid's event handler dispatches them) ---
  void OnGridEvent(qv::ui::SGridEvent& event);
  void OnBeforeCollapse(int32_t row, int16_t state, BOOL* cancel);
  void OnAfterCollapse(int32_t row, int16_t state);
  void OnBeforeEdit(int32_t row, int32_t column, BOOL* cancel);
  void OnStartEdit(int32_t row, int32_t column, BOOL* cancel);
  void OnValidateEdit(int32_t row, int32_t column, BOOL* cancel);
  void OnAfterEdit(int32_t row, int32_t column);
  void OnGridKeyDown(int16_t* keyCode, int16_t shift);

  // Set once an edit of the value column began or a number was
  // validated; the sheet's Apply reads it. Never cleared.
  bool IsEdited() const { return m_edited != 0; }
  int32_t ScreenWidth() const { return m_screenWidth; }
  int32_t ScreenHeight() const { return m_screenHeight; }
  qv::ui::CGrid* Grid() const { return m_grid; }

  // The cell text of a row's value by its kind (choice texts, colour
  // text, formatted numbers); empty for the heading.
  std::wstring ValueText(int32_t row) const;

 protected:
  // Fills the grid from the sheet's copy (see the header comment); true
  // when the page is initialised.
  bool OnInitDialog() override;

 private:
  // LoadValues' work; a failing grid call throws CGridError.
  void FillValues();
  const std::wstring& Caption(int32_t id) const;
  std::wstring ChoiceText(paloptions::ERowKind kind, uint32_t value) const;
  std::wstring ChoiceList(paloptions::ERowKind kind) const;
  // 1 for the text that stores 1, else 0.
  uint32_t ChoiceValue(paloptions::ERowKind kind, const std::wstring& text) const;
  std::wstring FormatNumber(int32_t row, double shown) const;
  bool ParseEntry(int32_t row, const std::wstring& text, double* value) const;
  paloptions::SEditLimits Limits() const;
  void EditColour(int32_t row);
  void ShowInvalidValue() const;
  // Journals a failed grid call of `step`.
  static void ReportGridError(const char* step, HRESULT hr);

  int32_t m_edited = 0;
  int32_t m_screenWidth = 2000;
  int32_t m_screenHeight = 2000;
  qv::ui::CGrid* m_grid = nullptr;  // the template's control, null until initialised
  std::map<int32_t, std::wstring> m_captions;
  bool m_scopeEntered = false;
};
