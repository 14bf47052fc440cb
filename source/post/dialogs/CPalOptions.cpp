/*
 * Shows the sheet's working copy of the view settings as rows of a two-column grid and writes
 * accepted edits back to that copy. While the page opens, captions are loaded, rows built and
 * values filled; then the event handler is attached and the page is marked initialised.
 * OnBeforeEdit chooses how a cell is edited. After that a typed number is stored by
 * OnValidateEdit, a list choice by OnAfterEdit and a colour by EditColour. The same row number
 * addresses the row table and the grid, so both must keep the same order.
 */
#include "post/dialogs/CPalOptions.h"

#include <cmath>
#include <cstdio>

#include "common/runtime/qvutil_msg.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CPalSheet.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "platform/ui/prompts.h"
#include "post/render/BitmapFile.h"
#include "post/render/ModelView.h"

using paloptions::ERowKind;
using paloptions::Row;

namespace {

constexpr int16_t kKeyLeft = 37;
constexpr int16_t kKeyRight = 39;
constexpr int16_t kExpanded = 0;
constexpr int32_t kSwatchSize = 10;
// FormatNumber and ParseEntry must pass the same one of these two categories for a row, or a shown
// text would not read back as the value it came from.
constexpr int32_t kUnitLength = 10;
constexpr int32_t kUnitNone = 42;
// Rows of the two ruler placements.
constexpr int32_t kModelRangeRows[] = {3, 4, 5, 6, 13, 14, 23};
// A row may stand in only one of the two lists: UpdateRulerRows gives them opposite states, and
// for a row in both the later loop would win.
constexpr int32_t kMarginRows[] = {7, 8, 9, 10, 15, 16, 24};
// Captions loaded at window creation; those of rows 63 to 70 come while the
// rows are built.
constexpr int32_t kCreationCaptions[][2] = {{211, 225}, {229, 229}, {261, 262}, {295, 300}, {320, 320},
                                            {325, 328}, {364, 374}, {376, 394}};
constexpr int32_t kFirstLateRow = 63;

qv::ui::SDialogTemplate MakeTemplate() {
  qv::ui::SDialogTemplate t;
  t.id = CPalOptions::kTemplateId;
  t.items = {{CPalOptions::kGridId, qv::ui::ControlKind::kGrid, RECT{0, 0, 330, 300}, L"", 0.0}};
  // A page has no OK or Cancel of its own: those are the sheet's.
  t.defaultButton = 0;
  t.cancelButton = 0;
  return t;
}

}  // namespace

CPalOptions::CPalOptions(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) { m_sheet = sheet; }

// Leaves the scope if OnInitDialog never got as far as leaving it; the flag keeps one enter from
// being matched by two leaves.
CPalOptions::~CPalOptions() {
  if (m_scopeEntered) LeavePostResScope();
}

// The viewport is read anew at each call, so a resized view counts at the next validation. Without
// a sheet or view the two view fields keep the defaults of SEditLimits.
paloptions::SEditLimits CPalOptions::Limits() const {
  paloptions::SEditLimits limits;
  if (m_sheet != nullptr && m_sheet->GetView() != nullptr) {
    limits.viewWidth = m_sheet->GetView()->m_viewport[2];
    limits.viewHeight = m_sheet->GetView()->m_viewport[3];
  }
  limits.screenWidth = m_screenWidth;
  limits.screenHeight = m_screenHeight;
  return limits;
}

// --- captions and value texts ---

const std::wstring& CPalOptions::Caption(int32_t id) const {
  // The function returns a reference, so the text for an unknown id has to outlive the call.
  static const std::wstring kNone;
  const auto found = m_captions.find(id);
  return found != m_captions.end() ? found->second : kNone;
}

// The kinds read a stored word differently: a placement is over the view only for exactly 1, while
// the other choices take any nonzero word as on or yes.
std::wstring CPalOptions::ChoiceText(ERowKind kind, uint32_t value) const {
  switch (kind) {
    case ERowKind::kPlacement: return Caption(value == 1 ? kPlacementView : kPlacementRange);
    case ERowKind::kOnOff: return Caption(value != 0 ? kOn : kOff);
    default: return Caption(value != 0 ? kYes : kNo);
  }
}

// The numbers after # are list positions, not stored values: yes is item 0 but stores 1.
// ChoiceValue therefore compares the text and ignores the position.
std::wstring CPalOptions::ChoiceList(ERowKind kind) const {
  int32_t first = kYes, second = kNo;
  if (kind == ERowKind::kOnOff) first = kOn, second = kOff;
  if (kind == ERowKind::kPlacement) first = kPlacementRange, second = kPlacementView;
  return L"#0;" + Caption(first) + L"|#1;" + Caption(second);
}

uint32_t CPalOptions::ChoiceValue(ERowKind kind, const std::wstring& text) const {
  const int32_t storesOne = kind == ERowKind::kPlacement ? kPlacementView : (kind == ERowKind::kOnOff ? kOn : kYes);
  return text == Caption(storesOne) ? 1u : 0u;
}

// An integer row loses its fraction in the cast, so 7.9 shows as 7, and it needs no document. The
// other kinds are formatted by the document and come out empty without one.
std::wstring CPalOptions::FormatNumber(int32_t row, double shown) const {
  CDoc* doc = m_sheet != nullptr ? m_sheet->GetDocument() : nullptr;
  switch (Row(row).kind) {
    case ERowKind::kInteger: return std::to_wstring(static_cast<int32_t>(shown));
    case ERowKind::kLength: return doc != nullptr ? doc->FormatValueText(shown, kUnitLength, true) : L"";
    default: return doc != nullptr ? doc->FormatValueText(shown, kUnitNone, false) : L"";
  }
}

std::wstring CPalOptions::ValueText(int32_t row) const {
  const CQVPostViewSettings* s = Settings();
  if (s == nullptr || !paloptions::IsValidRow(row)) return {};
  const paloptions::SRow& r = Row(row);
  switch (r.kind) {
    case ERowKind::kHeading: return {};
    case ERowKind::kColour: return FormatColorCaption(paloptions::Word(*s, r.field));
    case ERowKind::kBarTransparency: {
      wchar_t text[64];
      std::swprintf(text, 64, L"%g", paloptions::ShownValue(*s, row));
      return text;
    }
    default:
      if (paloptions::IsChoice(r.kind)) return ChoiceText(r.kind, paloptions::Word(*s, r.field));
      return FormatNumber(row, paloptions::ShownValue(*s, row));
  }
}

bool CPalOptions::ParseEntry(int32_t row, const std::wstring& text, double* value) const {
  CDoc* doc = m_sheet != nullptr ? m_sheet->GetDocument() : nullptr;
  if (doc == nullptr) return false;
  const int32_t category = Row(row).kind == ERowKind::kLength ? kUnitLength : kUnitNone;
  // A text can parse and still give an infinity or NaN; refusing those here means StoreEntered is
  // handed finite numbers only.
  return doc->ParseValueText(text, category, value) && std::isfinite(*value);
}

void CPalOptions::ShowInvalidValue() const {
  CDoc* doc = m_sheet != nullptr ? m_sheet->GetDocument() : nullptr;
  // The text is passed as an argument to %ls, so a percent sign in it is shown and not read as a
  // format.
  MessageBoxFW(L"%ls", doc != nullptr ? doc->GetInvalidValueText().c_str() : L"");
}

void CPalOptions::ReportGridError(const char* step, HRESULT hr) {
  PostJournal("options page: grid call failed in %s (0x%08X)", step, static_cast<unsigned>(hr));
}

// --- creation and initialisation ---

int CPalOptions::OnCreate() {
  // The scope's lock is held even when the library is not loaded.
  EnterPostResScope();
  m_scopeEntered = true;
  // Both ends of a range are included, so {211, 225} loads 15 strings. The choice captions 211,
  // 212, 261, 262, 381 and 382 must stay covered, because Caption gives an empty text for an id
  // that was not loaded.
  for (const auto& range : kCreationCaptions)
    for (int32_t id = range[0]; id <= range[1]; ++id) m_captions[id] = LoadPostString(static_cast<unsigned>(id));
  return 0;
}

bool CPalOptions::OnInitDialog() {
  // The window's creation comes right before its initialisation here.
  if (OnCreate() != 0) return false;
  // Read once per page, so a later change of the screen size does not reach Limits.
  m_screenWidth = qv::ui::GetSystemMetrics(qv::ui::SM_CXSCREEN);
  m_screenHeight = qv::ui::GetSystemMetrics(qv::ui::SM_CYSCREEN);
  qv::ui::CGrid* grid = ControlAs<qv::ui::CGrid>(kGridId);
  // Left before the early returns below and before any grid call can throw, so that the lock is
  // not kept for as long as the page is open.
  if (m_scopeEntered) LeavePostResScope();
  m_scopeEntered = false;
  // Without its grid (or when the grid fails) the page still shows, empty
  // and uninitialised: the sheet neither reads nor refreshes it.
  if (grid == nullptr) return true;
  m_grid = grid;
  try {
    BuildRows();
    FillValues();
  } catch (const qv::ui::CGridError& error) {
    ReportGridError("OnInitDialog", error.Error());
    // LoadValues and UpdateRulerRows test this pointer, so null turns later refreshes into no-ops
    // instead of calls on a half-built grid.
    m_grid = nullptr;
    return true;
  }
  // Attached only after the rows are filled, so building them cannot run the edit handlers.
  m_grid->SetEventHandler([this](qv::ui::SGridEvent& event) { OnGridEvent(event); });
  SetPageInitialised();
  return true;
}

void CPalOptions::BuildRows() {
  // Only the fixed header row 0 is left, so the items appended below land on grid rows 1 to
  // kRowCount and match the row table's numbers.
  m_grid->SetRows(1);
  m_grid->SetFixedRows(1);
  m_grid->SetCols(2);
  m_grid->PutTextMatrix(0, 0, LoadPostString(kHeaderCaption));
  m_grid->PutTextMatrix(0, 1, LoadPostString(kHeaderValue));
  for (int32_t row = 1; row <= paloptions::kRowCount; ++row) {
    const paloptions::SRow& r = Row(row);
    // Caption reads the map further down, so the string of a late row must be stored first;
    // otherwise the row would be appended without a text.
    if (row >= kFirstLateRow) {
      const CPostResScope scope;
      m_captions[r.caption] = LoadPostString(static_cast<unsigned>(r.caption));
    }
    m_grid->AddItem(Caption(r.caption));
    const int32_t last = m_grid->GetRows() - 1;
    m_grid->PutRowNode(last, true);
    m_grid->PutRowLevel(last, r.level);
  }
}

// For refreshes after the page is open. OnInitDialog calls FillValues directly because it has to
// see the failure and leave the page uninitialised.
void CPalOptions::LoadValues() {
  try {
    FillValues();
  } catch (const qv::ui::CGridError& error) {
    ReportGridError("LoadValues", error.Error());
  }
}

void CPalOptions::FillValues() {
  const CQVPostViewSettings* s = Settings();
  if (m_grid == nullptr || s == nullptr) return;
  for (int32_t row = 1; row <= paloptions::kRowCount; ++row) {
    const paloptions::SRow& r = Row(row);
    if (r.kind == ERowKind::kHeading) continue;
    m_grid->PutTextMatrix(row, 1, ValueText(row));
    if (r.kind == ERowKind::kColour) SetCellColor(row, 1, paloptions::Word(*s, r.field));
  }
}

void CPalOptions::UpdateRulerRows() {
  const CQVPostViewSettings* s = Settings();
  if (!PageInitialised() || m_grid == nullptr || s == nullptr) return;
  // Row 2 holds the placement. With a stored 1, rows 3 to 6, 13, 14 and 23 are hidden and rows 7
  // to 10, 15, 16 and 24 shown; any other value does the reverse.
  const bool overView = paloptions::Word(*s, Row(2).field) == 1;
  for (int32_t row : kModelRangeRows) m_grid->PutRowHidden(row, overView);
  for (int32_t row : kMarginRows) m_grid->PutRowHidden(row, !overView);
}

void CPalOptions::SetCellColor(int32_t row, int32_t column, COLORREF colour) {
  // PutCellPicture takes no position and works on the current cell, so the cursor has to be moved
  // first; it stays there afterwards.
  m_grid->PutRow(row);
  m_grid->PutCol(column);
  qv::ui::SCellPicture swatch;
  swatch.width = kSwatchSize;
  swatch.height = kSwatchSize;
  swatch.pixels.assign(static_cast<size_t>(kSwatchSize * kSwatchSize), colour);
  m_grid->PutCellPicture(swatch);
}

// --- grid events ---

void CPalOptions::OnGridEvent(qv::ui::SGridEvent& event) {
  // A failing grid call ends the handler; the grid keeps what it had.
  try {
    switch (event.id) {
      case qv::ui::kGridBeforeCollapse: OnBeforeCollapse(event.row, event.state, &event.cancel); break;
      case qv::ui::kGridAfterCollapse: OnAfterCollapse(event.row, event.state); break;
      case qv::ui::kGridBeforeEdit: OnBeforeEdit(event.row, event.column, &event.cancel); break;
      case qv::ui::kGridStartEdit: OnStartEdit(event.row, event.column, &event.cancel); break;
      case qv::ui::kGridValidateEdit: OnValidateEdit(event.row, event.column, &event.cancel); break;
      case qv::ui::kGridAfterEdit: OnAfterEdit(event.row, event.column); break;
      case qv::ui::kGridKeyDown: OnGridKeyDown(&event.keyCode, event.shift); break;
      default: break;
    }
  } catch (const qv::ui::CGridError& error) {
    ReportGridError("a grid event", error.Error());
    // Vetoes the step under way, so that an edit or collapse does not go ahead after a handler
    // that ran only in part.
    event.cancel = TRUE;
  }
}

// Puts the cursor in the caption column, the one in which OnGridKeyDown lets the arrow keys fold
// and unfold rows.
void CPalOptions::OnBeforeCollapse(int32_t, int16_t, BOOL*) { m_grid->PutCol(0); }

void CPalOptions::OnAfterCollapse(int32_t row, int16_t state) {
  // The hidden state is applied again when heading 1 opens, so that the rows beneath it match the
  // placement whatever the expansion made visible.
  if (row == 1 && state == kExpanded) UpdateRulerRows();
}

void CPalOptions::OnBeforeEdit(int32_t row, int32_t column, BOOL* cancel) {
  if (column < 1) {
    *cancel = TRUE;
    return;
  }
  // Drops the list an earlier choice row may have left; without this a number row would open with
  // that list.
  m_grid->PutComboList(L"");
  if (column != 1 || !paloptions::IsValidRow(row)) return;
  // Set before it is known whether anything will change, so a dismissed colour prompt counts as an
  // edit too.
  m_edited = 1;
  const ERowKind kind = Row(row).kind;
  if (paloptions::IsChoice(kind)) {
    m_grid->PutComboList(ChoiceList(kind));
  } else if (kind == ERowKind::kColour) {
    EditColour(row);
    // The grid's own editor never opens on a colour row.
    *cancel = TRUE;
    // A chosen colour leaves the cursor in column 1 through SetCellColor; back in column 0 the
    // arrow keys work on the tree again.
    m_grid->PutCol(0);
  }
}

void CPalOptions::EditColour(int32_t row) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  qv::ui::CColorDialog dialog(paloptions::Word(*s, Row(row).field), qv::ui::CC_RGBINIT, GetSafeHwnd());
  if (dialog.DoModal() != IDOK) return;
  const COLORREF colour = dialog.GetColor();
  SetCellColor(row, 1, colour);
  m_grid->PutTextMatrix(row, 1, FormatColorCaption(colour));
  // Stored last: if one of the grid calls above throws, the working copy still holds the old
  // colour.
  paloptions::StoreWord(*s, row, colour);
}

void CPalOptions::OnStartEdit(int32_t row, int32_t column, BOOL* cancel) {
  if (column != 1) *cancel = TRUE;
  if (!paloptions::IsValidRow(row)) return;
  // The editor then starts from the stored length as formatted now, not from the text of the last
  // fill.
  if (Row(row).kind == ERowKind::kLength) m_grid->PutTextMatrix(row, 1, ValueText(row));
  // OnBeforeEdit does not veto a heading, so its edit is stopped here.
  if (Row(row).kind == ERowKind::kHeading) *cancel = TRUE;
}

void CPalOptions::OnValidateEdit(int32_t row, int32_t column, BOOL* cancel) {
  if (column < 1) {
    *cancel = TRUE;
    return;
  }
  CQVPostViewSettings* s = Settings();
  // Rows that store nothing at this step pass without a veto; a choice is stored later by
  // OnAfterEdit, and a colour was already stored by EditColour.
  if (!paloptions::IsValidRow(row) || s == nullptr || paloptions::StoresNothingOnValidate(Row(row).kind)) return;
  m_edited = 1;
  double value = 0.0;
  if (!ParseEntry(row, m_grid->GetEditorText(), &value)) {
    ShowInvalidValue();
    *cancel = TRUE;
    return;
  }
  double shown = 0.0;
  // A refused value is refused silently: the editor stays open.
  if (!paloptions::StoreEntered(*s, row, value, Limits(), &shown)) {
    *cancel = TRUE;
    return;
  }
  // The typed text is replaced by the formatted stored value, so an entry the store adjusted is
  // visible at once.
  m_grid->PutEditorText(Row(row).kind == ERowKind::kBarTransparency ? FormatNumber(row, shown) : ValueText(row));
}

void CPalOptions::OnAfterEdit(int32_t row, int32_t column) {
  CQVPostViewSettings* s = Settings();
  if (column != 1 || s == nullptr || !paloptions::IsValidRow(row)) return;
  const ERowKind kind = Row(row).kind;
  if (!paloptions::IsChoice(kind)) return;
  paloptions::StoreWord(*s, row, ChoiceValue(kind, m_grid->GetTextMatrix(m_grid->GetRow(), 1)));
  // A text the list does not hold stored 0: the cell shows what was stored.
  m_grid->PutTextMatrix(row, 1, ValueText(row));
  // Row 2 is the placement itself, so the two groups of ruler rows swap as soon as it is stored.
  if (row == 2) UpdateRulerRows();
}

void CPalOptions::OnGridKeyDown(int16_t* keyCode, int16_t) {
  // In the value column the arrows are left to the grid. The key code is not changed in either
  // case.
  if (m_grid->GetCol() != 0 || keyCode == nullptr) return;
  if (*keyCode == kKeyLeft) m_grid->PutIsCollapsed(m_grid->GetRow(), qv::ui::kNodeCollapsed);
  if (*keyCode == kKeyRight) m_grid->PutIsCollapsed(m_grid->GetRow(), qv::ui::kNodeExpanded);
}
