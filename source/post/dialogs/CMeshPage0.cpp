/*
 * Shows the sheet's working mesh record as grid rows and writes the user's edits back into it.
 * OnInitDialog marks the page ready, connects the grid events, builds the rows and then fills
 * them; from then on OnGridEvent hands each event to its handler inside GridGuard. When a value is
 * stored depends on its row: a choice while its editor text changes, a colour when its dialog
 * closes, a box bound during validation, and texts and check boxes after the edit. Row numbers
 * link the label table, the record fields and the visibility rules, so they have to change
 * together.
 */
#include "post/dialogs/CMeshPage0.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/ui/grid.h"
#include "platform/ui/prompts.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/GridControl.h"
#include "post/dialogs/GridGuard.h"
#include "post/dialogs/PalParameterList.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/BitmapFile.h"

namespace {

using qv::ui::CGrid;
using qv::ui::ControlKind;

// The place in this array is the choice number held in the record, so reordering the ids would
// give stored numbers other texts.
constexpr unsigned kChoiceTextIds[6] = {501, 24, 503, 504, 704, 705};
constexpr unsigned kTemplateFolderText = 195;
constexpr unsigned kSaveTitleText = 420;
constexpr unsigned kDefaultFileText = 54;
constexpr unsigned kOptionText = 532;
constexpr unsigned kParameterGroupText = 490;
constexpr int32_t kLengthCategory = 10;
constexpr int32_t kSwatchSize = 10;
constexpr int32_t kFirstChoiceRow = 6;

// The fixed rows after the header: label text and outline level.
struct SFixedRow {
  unsigned label;
  int32_t level;
};
// Entry i becomes grid row i + 1, because row 0 is the header: entry 4 is the cell group in row 5,
// entry 15 the box group in row 16 and entry 22 the parameter group in row 23. Inserting an entry
// shifts every row after it and requires new row constants and new limits in the row tests below.
constexpr SFixedRow kFixedRows[] = {{472, 0}, {432, 0}, {568, 0}, {569, 0}, {473, 0}, {474, 1}, {475, 1}, {477, 1},
                                    {478, 1}, {480, 1}, {481, 1}, {56, 1},  {57, 1},  {491, 1}, {492, 1}, {483, 0},
                                    {456, 1}, {457, 1}, {458, 1}, {459, 1}, {460, 1}, {461, 1}, {490, 0}};

// Choices sit in the even rows 6 to 14, and the colour that belongs to each one is in the odd row
// just below it.
bool IsChoiceRow(int32_t row) { return row >= 6 && row <= 14 && row % 2 == 0; }
bool IsColourRow(int32_t row) { return row >= 7 && row <= 15 && row % 2 == 1; }
bool IsBoxRow(int32_t row) { return row >= 17 && row <= 22; }

// Compares only the last four characters, in lower case, so "Mesh.XLT" passes and "mesh.xltx" does
// not.
bool EndsWithXlt(const std::wstring& name) {
  if (name.size() < 4) return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L".xlt";
}

}  // namespace

CMeshPage0::CMeshPage0() : CPropertyPage(MakeTemplate()) {
  CPostResScope scope;
  // The texts are loaded once and kept, since they serve both to show a choice and to recognise it
  // again from the editor text.
  for (int i = 0; i < 6; ++i) m_choiceTexts[i] = LoadPostString(kChoiceTextIds[i]);
  m_templateFolder = LoadPostString(kTemplateFolderText);
}

qv::ui::SDialogTemplate CMeshPage0::MakeTemplate() {
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Mesh";
  t.items = {{kGrid, ControlKind::kGrid, RECT{10, 10, 390, 400}, L"", 0.0}};
  t.defaultButton = 0;
  t.cancelButton = 0;
  return t;
}

CDoc* CMeshPage0::Doc() const { return m_meshSheet != nullptr ? m_meshSheet->Doc() : nullptr; }

CGrid* CMeshPage0::Grid() const { return ControlAs<CGrid>(kGrid); }

std::wstring CMeshPage0::ChoiceText(int32_t value) const {
  return value >= 0 && value < 6 ? m_choiceTexts[value] : std::wstring();
}

// The search stops at the first match, so if two choices had the same text the lower number would
// win.
int32_t CMeshPage0::ChoiceValue(const std::wstring& text) const {
  for (int32_t i = 0; i < 6; ++i)
    if (m_choiceTexts[i] == text) return i;
  return 0;
}

std::wstring CMeshPage0::TemplateList(const std::wstring& folder) {
  std::wstring list;
  std::error_code error;
  int32_t number = 0;
  // The error code form of the walk does not throw for a folder that is missing or unreadable: the
  // loop ends and the list keeps the names gathered so far, possibly none.
  for (std::filesystem::directory_iterator it(qv::to_posix_path(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::wstring name = it->path().filename().wstring();
    if (!EndsWithXlt(name)) continue;
    // The number counts accepted names only, so skipped files leave no gap: a.xlt, b.txt and c.xlt
    // give "#0;a.xlt|#1;c.xlt".
    list += (number == 0 ? L"#0;" : L"|#" + std::to_wstring(number) + L";") + name;
    ++number;
  }
  return list;
}

// Without a document there are no units to format with, so the plain number is shown.
std::wstring CMeshPage0::LengthText(double value) {
  CDoc* doc = Doc();
  if (doc == nullptr) return std::to_wstring(value);
  return doc->FormatValueText(value, kLengthCategory, true);
}

// Returns a pointer into the working record, so writing through it changes the setting directly.
// The row must be a choice row, as nothing is checked here: row 10 gives (10 - 6) / 2 = 2, which
// is cellSwitch2.
int32_t* CMeshPage0::Choice(int32_t row) const {
  CQVPostMeshPlot& r = m_meshSheet->Record();
  int32_t* choices[5] = {&r.cellSwitch0, &r.cellSwitch1, &r.cellSwitch2, &r.cellSwitch3, &r.cellSwitch4};
  return choices[(row - kFirstChoiceRow) / 2];
}

// The colour counterpart of Choice, for colour rows only: row 11 gives (11 - 6 - 1) / 2 = 2, so it
// pairs with the choice in row 10.
uint32_t* CMeshPage0::Colour(int32_t row) const {
  CQVPostMeshPlot& r = m_meshSheet->Record();
  uint32_t* colours[5] = {&r.cellColour0, &r.cellColour1, &r.cellColour2, &r.cellColour3, &r.cellColour4};
  return colours[(row - kFirstChoiceRow - 1) / 2];
}

bool CMeshPage0::OnInitDialog() {
  CGrid* grid = Grid();
  // The event handler is connected only after this test, which is why the event methods use the
  // grid and the sheet without testing them again.
  if (grid == nullptr || m_meshSheet == nullptr) return false;
  // Has to come before FillValues, because the three visibility methods it calls do nothing until
  // the page is marked ready.
  m_meshSheet->SetPage0Ready();
  grid->SetEventHandler([this](qv::ui::SGridEvent& event) { OnGridEvent(event); });
  return GridGuard("CMeshPage0::OnInitDialog", [&] {
    BuildRows();
    FillValues();
    // FillValues leaves the cell group collapsed, so it is opened as the last step.
    grid->PutIsCollapsed(kCellGroupRow, qv::ui::kNodeExpanded);
  });
}

// Appends at the end of the grid, so the order of the calls decides the row numbers.
void CMeshPage0::AddRow(const std::wstring& label, int32_t level) {
  CGrid& grid = *Grid();
  grid.AddItem(L" \t ");
  const int32_t row = grid.GetRows() - 1;
  grid.PutTextMatrix(row, 0, label);
  grid.PutRowNode(row, true);
  grid.PutRowLevel(row, level);
}

void CMeshPage0::BuildRows() {
  CGrid& grid = *Grid();
  grid.SetCols(3);
  grid.SetFixedRows(1);
  // Cuts the grid down to its header, so the first row added is row 1 as the row constants expect.
  grid.SetRows(1);
  grid.PutColHidden(2, true);
  CPostResScope scope;
  grid.PutTextMatrix(0, 0, LoadPostString(213));
  grid.PutTextMatrix(0, 1, LoadPostString(214));
  for (const SFixedRow& row : kFixedRows) AddRow(LoadPostString(row.label), row.level);
  // This count is the only record of where the parameter rows end; the fill, visibility and edit
  // code all work out their range from it.
  m_parameterRows = 0;
  CPalParameterList parameters;
  CollectPalParameters(Doc(), EPalParameterSet::kField, {}, &parameters);
  for (const SPalParameter& p : parameters) {
    AddRow(p.name, 1);
    // The hidden identifier is the key that meshTexts stores. The visible name is not used to find
    // a parameter again.
    grid.PutTextMatrix(grid.GetRows() - 1, 2, p.id);
    ++m_parameterRows;
  }
  // Read before the row is added, so it is the index the new row will get. With 4 parameters they
  // take rows 24 to 27 and the option row is 28.
  m_optionRow = grid.GetRows();
  AddRow(LoadPostString(kOptionText), 0);
  grid.AutoSize(0, 1, 0, 1400);
}

void CMeshPage0::ShowColour(int32_t row, uint32_t colour) {
  CGrid& grid = *Grid();
  // PutCellPicture takes no row or column and works on the current cell, so the cell is selected
  // first. The selection stays there afterwards.
  grid.PutRow(row);
  grid.PutCol(1);
  qv::ui::SCellPicture swatch;
  swatch.width = kSwatchSize;
  swatch.height = kSwatchSize;
  // A solid square: 10 by 10 gives 100 pixels of the same colour.
  swatch.pixels.assign(kSwatchSize * kSwatchSize, static_cast<COLORREF>(colour));
  grid.PutCellPicture(swatch);
  grid.PutTextMatrix(row, 1, FormatColorCaption(static_cast<COLORREF>(colour)));
}

// Needs the rows from BuildRows, since it writes to fixed row numbers, to the counted parameter
// rows and to m_optionRow.
void CMeshPage0::FillValues() {
  CGrid& grid = *Grid();
  const CQVPostMeshPlot& r = m_meshSheet->Record();
  grid.PutTextMatrix(kFileRow, 1, r.textFilePath);
  grid.PutTextMatrix(kTemplateRow, 1, r.tableTitle);
  grid.PutTextMatrix(kFolderRow, 1, r.textFolder);
  grid.PutTextMatrix(kBaseNameRow, 1, r.textFileName);
  // Each pass fills a pair, the choice in an even row and its colour in the row below.
  for (int32_t row = kFirstChoiceRow; row <= 14; row += 2) {
    grid.PutTextMatrix(row, 1, ChoiceText(*Choice(row)));
    ShowColour(row + 1, *Colour(row + 1));
  }
  for (int32_t i = 0; i < 6; ++i) grid.PutTextMatrix(kFirstBoxRow + i, 1, LengthText(r.domainBox[i]));
  for (int32_t row = kParameterGroupRow + 1; row <= kParameterGroupRow + m_parameterRows; ++row) {
    const std::wstring& key = grid.GetTextMatrix(row, 2);
    // The record keeps only the identifiers of chosen parameters, so a box is checked exactly when
    // its key is found in that list.
    const bool listed = std::find(r.meshTexts.begin(), r.meshTexts.end(), key) != r.meshTexts.end();
    grid.PutCell(qv::ui::kCellChecked, row, 1, row, 1, listed ? qv::ui::kChecked : qv::ui::kUnchecked);
  }
  grid.PutCell(qv::ui::kCellChecked, m_optionRow, 1, m_optionRow, 1,
               r.meshOption != 0 ? qv::ui::kChecked : qv::ui::kUnchecked);
  UpdateRowVisibility();
  UpdateParameterRowVisibility();
  UpdateOptionRowVisibility();
  grid.PutIsCollapsed(kCellGroupRow, qv::ui::kNodeCollapsed);
  grid.PutIsCollapsed(kBoxGroupRow, qv::ui::kNodeCollapsed);
  // In mode 0 the parameter group is hidden as a whole, so there is nothing to collapse.
  if (m_meshSheet->Mode() != 0) grid.PutIsCollapsed(kParameterGroupRow, qv::ui::kNodeCollapsed);
}

// Hides rows without touching their values in the record, so switching the mode back shows the
// earlier settings again.
void CMeshPage0::UpdateRowVisibility() {
  CGrid* grid = Grid();
  if (m_meshSheet == nullptr || !m_meshSheet->IsPage0Ready() || grid == nullptr) return;
  const int32_t mode = m_meshSheet->Mode();
  const bool series = m_meshSheet->IsTimeDependent();
  grid->PutRowHidden(kFileRow, !(mode == 2 && !series));
  grid->PutRowHidden(kTemplateRow, !(mode == 1 && !series));
  grid->PutRowHidden(kFolderRow, !(mode == 2 && series));
  grid->PutRowHidden(kBaseNameRow, !(mode == 2 && series));
  // The choice is read from the row above: row 9 is shown in mode 0 only while the choice in row 8
  // is not 0.
  for (int32_t row = 7; row <= 15; row += 2) grid->PutRowHidden(row, !(mode == 0 && *Choice(row - 1) != 0));
}

void CMeshPage0::UpdateParameterRowVisibility() {
  CGrid* grid = Grid();
  if (m_meshSheet == nullptr || !m_meshSheet->IsPage0Ready() || grid == nullptr) return;
  const int32_t mode = m_meshSheet->Mode();
  // Without a document the results count as not limited, and the mode alone decides.
  const bool shown = (mode == 1 || mode == 2) && !(Doc() != nullptr && Doc()->IsLimitedResults());
  // Starts at the group's own row, so the heading disappears together with its parameters, and is
  // handled even when there are none.
  for (int32_t row = kParameterGroupRow; row <= kParameterGroupRow + m_parameterRows; ++row) grid->PutRowHidden(row, !shown);
}

void CMeshPage0::UpdateOptionRowVisibility() {
  CGrid* grid = Grid();
  if (m_meshSheet == nullptr || !m_meshSheet->IsPage0Ready() || grid == nullptr) return;
  const int32_t mode = m_meshSheet->Mode();
  grid->PutRowHidden(m_optionRow, !(mode == 1 || mode == 2));
}

void CMeshPage0::ResetBox() {
  if (m_meshSheet == nullptr) return;
  // The record is updated even if the page has not been built yet; FillValues then shows the new
  // box when the page opens.
  m_meshSheet->Record().TakeDomainBox(Doc());
  CGrid* grid = Grid();
  if (grid == nullptr || !m_meshSheet->IsPage0Ready()) return;
  GridGuard("CMeshPage0::ResetBox", [&] {
    for (int32_t i = 0; i < 6; ++i) grid->PutTextMatrix(kFirstBoxRow + i, 1, LengthText(m_meshSheet->Record().domainBox[i]));
  });
  if (Doc() != nullptr) Doc()->m_scene.RefreshHostView();
}

// ---- grid events ----

void CMeshPage0::OnGridEvent(qv::ui::SGridEvent& event) {
  const char* name = "CMeshPage0::OnGridEvent";
  switch (event.id) {
    case qv::ui::kGridBeforeCollapse:
      GridGuard(name, [&] {
        // Puts the current cell on the label of the row being opened or closed, away from the
        // value column.
        Grid()->PutCol(0);
        if (Grid()->GetRow() != event.row) Grid()->PutRow(event.row);
      });
      break;
    case qv::ui::kGridAfterCollapse:
      // The visibility rules are applied again after a group opens, so that rows which the mode or
      // a zero choice keeps hidden do not stay revealed by the expansion.
      if (event.state != qv::ui::kNodeExpanded) break;
      if (event.row == kCellGroupRow) GridGuard(name, [&] { UpdateRowVisibility(); });
      if (event.row == kParameterGroupRow) GridGuard(name, [&] { UpdateParameterRowVisibility(); });
      break;
    case qv::ui::kGridBeforeEdit: GridGuard(name, [&] { OnBeforeCellEdit(event); }); break;
    case qv::ui::kGridValidateEdit:
      // The validator's TRUE means refused, which is what the event's cancel flag expects.
      GridGuard(name, [&] { event.cancel = OnValidateCellEdit(event.row, event.column); });
      break;
    case qv::ui::kGridAfterEdit: GridGuard(name, [&] { OnAfterCellEdit(event.row, event.column); }); break;
    case qv::ui::kGridChangeEdit: GridGuard(name, [&] { OnEditorTextChanged(); }); break;
    case qv::ui::kGridCellButtonClick: GridGuard(name, [&] { OnCellButton(event.row, event.column); }); break;
    case qv::ui::kGridKeyDown: GridGuard(name, [&] { OutlineKeyDown(*Grid(), event); }); break;
    default: break;
  }
}

// Decides what kind of editor the cell gets: a plain text field, a button, a list, or none when
// the event is cancelled.
void CMeshPage0::OnBeforeCellEdit(qv::ui::SGridEvent& event) {
  CGrid& grid = *Grid();
  const int32_t row = event.row;
  if (event.column < 1) {
    event.cancel = TRUE;
    return;
  }
  // Cleared first, so that a list or button set for an earlier cell does not carry over to this
  // one.
  grid.PutComboList(L"");
  if (event.column != 1) return;
  if (row == kFileRow || row == kFolderRow) {
    grid.PutComboList(L"...");
  } else if (row == kTemplateRow) {
    grid.PutComboList(TemplateList(GetResDir() + L"\\" + m_templateFolder));
  } else if (row == kCellGroupRow || row == kBoxGroupRow || row == kParameterGroupRow) {
    event.cancel = TRUE;
  } else if (IsChoiceRow(row)) {
    // Row 10, which is cellSwitch2, offers all six texts; the other choice rows offer only numbers
    // 0 and 1.
    const int32_t count = row == 10 ? 6 : 2;
    std::wstring list;
    // Builds "#0;first|#1;second", where the bar separates entries and is left out before the
    // first one.
    for (int32_t i = 0; i < count; ++i) list += (i > 0 ? L"|#" : L"#") + std::to_wstring(i) + L";" + m_choiceTexts[i];
    grid.PutComboList(list);
  } else if (IsColourRow(row)) {
    // A colour is picked in its own dialog, so the cell edit is cancelled whether or not the user
    // chose one, and the current cell is moved off the value column.
    ChooseColour(row);
    event.cancel = TRUE;
    grid.PutCol(0);
  }
}

void CMeshPage0::ChooseColour(int32_t row) {
  uint32_t* colour = Colour(row);
  qv::ui::CColorDialog dialog(static_cast<COLORREF>(*colour), qv::ui::CC_RGBINIT);
  // Cancelling leaves both the record and the swatch as they were.
  if (dialog.DoModal() != IDOK) return;
  *colour = static_cast<uint32_t>(dialog.GetColor());
  ShowColour(row, *colour);
}

BOOL CMeshPage0::OnValidateCellEdit(int32_t row, int32_t column) {
  if (column < 1) return TRUE;
  // Other rows pass without a check, because their values are stored by other handlers.
  if (column != 1 || !IsBoxRow(row)) return FALSE;
  CDoc* doc = Doc();
  CGrid& grid = *Grid();
  double value = 0.0;
  if (doc == nullptr || !doc->ParseValueText(grid.GetEditorText(), kLengthCategory, &value)) {
    if (doc != nullptr) MessageBoxFW(L"%ls", doc->GetInvalidValueText().c_str());
    return TRUE;
  }
  // The formatted text goes into the editor before the limits are tested, so a refused number is
  // shown in this form too. The record later gets the parsed value, not one read back from the
  // rounded text.
  grid.PutEditorText(LengthText(value));
  double domain[6] = {};
  doc->GetDomainBox(domain);
  double step = 0.0;
  doc->GetLengthStep(&step);
  double* box = m_meshSheet->Record().domainBox;
  // The bounds alternate minimum and maximum for each axis: row 20 gives index 3, axis 1 and an
  // odd index, so it is the maximum of the second axis.
  const int32_t index = row - kFirstBoxRow, axis = index / 2;
  const bool minimum = index % 2 == 0;
  // A bound must stay strictly on its side of the opposite bound and may pass the domain by at
  // most one length step. With a domain from 0 to 10, a step of 0.5 and a box maximum of 8, a
  // minimum is accepted from -0.5 up to, but not including, 8.
  const bool accepted = minimum ? value < box[2 * axis + 1] && domain[2 * axis] - step <= value
                                : value > box[2 * axis] && value <= domain[2 * axis + 1] + step;
  if (!accepted) return TRUE;  // refused without a message
  // Stored here because OnAfterCellEdit has no case for the box rows; the view is then refreshed
  // with the new box.
  box[index] = value;
  doc->m_scene.RefreshHostView();
  return FALSE;
}

void CMeshPage0::OnAfterCellEdit(int32_t row, int32_t column) {
  if (column != 1) return;
  CGrid& grid = *Grid();
  CQVPostMeshPlot& r = m_meshSheet->Record();
  const std::wstring& text = grid.GetTextMatrix(row, 1);
  switch (row) {
    case kFileRow: r.textFilePath = text; return;
    case kTemplateRow: r.tableTitle = text; return;
    case kFolderRow: r.textFolder = text; return;
    case kBaseNameRow: r.textFileName = text; return;
    default: break;
  }
  // Only the parameter rows and the option row use this state; for the remaining rows it is read
  // and then ignored.
  const bool checked = grid.GetCell(qv::ui::kCellChecked, row, 1, row, 1) == qv::ui::kChecked;
  if (row > kParameterGroupRow && row <= kParameterGroupRow + m_parameterRows) {
    const std::wstring key = grid.GetTextMatrix(row, 2);
    if (checked) {
      // Keys are appended as the user checks them, so the list follows the order of the clicks and
      // not the order of the rows.
      r.meshTexts.push_back(key);
    } else if (auto it = std::find(r.meshTexts.begin(), r.meshTexts.end(), key); it != r.meshTexts.end()) {
      r.meshTexts.erase(it);
    }
  } else if (row == m_optionRow) {
    r.meshOption = checked ? 1 : 0;
  }
}

// Stores a choice while its editor is still open, so the colour row below appears or disappears at
// once. Text that matches no choice counts as 0 and hides the colour row.
void CMeshPage0::OnEditorTextChanged() {
  CGrid& grid = *Grid();
  const int32_t row = grid.GetRow();
  if (grid.GetCol() != 1 || !IsChoiceRow(row)) return;
  *Choice(row) = ChoiceValue(grid.GetEditorText());
  UpdateRowVisibility();
}

// Only the file row and the folder row are given a button by OnBeforeCellEdit.
void CMeshPage0::OnCellButton(int32_t row, int32_t column) {
  if (column != 1) return;
  if (row == kFileRow) ChooseTextFile();
  else if (row == kFolderRow) ChooseFolder();
}

void CMeshPage0::ChooseTextFile() {
  CQVPostMeshPlot& r = m_meshSheet->Record();
  qv::FileDialog dialog;
  dialog.open = false;
  {
    CPostResScope scope;
    dialog.title = LoadPostString(kSaveTitleText);
    dialog.fileName = LoadPostString(kDefaultFileText) + L".txt";
  }
  dialog.filter = L"Text files|*.TXT||";
  dialog.defaultExtension = L"txt";
  // An existing path is split at its last backslash: "D:\runs\mesh.txt" opens in "D:\runs" with
  // "mesh.txt" proposed. Without a backslash, as with an empty path, the project folder and the
  // default name are used.
  const size_t slash = r.textFilePath.rfind(L'\\');
  if (slash == std::wstring::npos) {
    dialog.initialFolder = Doc() != nullptr ? Doc()->GetProjectFolder() : std::wstring();
  } else {
    dialog.initialFolder = r.textFilePath.substr(0, slash);
    dialog.fileName = r.textFilePath.substr(slash + 1);
  }
  std::wstring path;
  // The record and the cell change only after a confirmed choice, and they change together so that
  // the grid shows what is stored.
  if (!qv::prompt_file_dialog(dialog, &path)) return;
  r.textFilePath = path;
  Grid()->PutTextMatrix(kFileRow, 1, path);
}

void CMeshPage0::ChooseFolder() {
  std::wstring path;
  // An empty result is treated like a cancelled prompt, so the stored folder is not erased.
  if (!qv::ui::PromptFolder(L"", m_meshSheet->Record().textFolder, &path) || path.empty()) return;
  m_meshSheet->Record().textFolder = path;
  Grid()->PutTextMatrix(kFolderRow, 1, path);
}

// Enter confirms the sheet, but an open cell editor is validated first. The key is consumed on
// every path that recognises it.
BOOL CMeshPage0::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN || msg->wParam != qv::ui::VK_RETURN) return FALSE;
  CGrid* grid = Grid();
  if (grid != nullptr && grid->GetRow() >= 1 && grid->GetCol() == 1) {
    BOOL refused = FALSE;
    GridGuard("CMeshPage0::PreTranslateMessage", [&] {
      // For a box row this call also stores the value, so a bound still being typed is in the
      // record before the sheet is confirmed.
      if (grid->IsEditing()) refused = OnValidateCellEdit(grid->GetRow(), 1);
    });
    // The sheet stays open with the refused text, so the user can correct it.
    if (refused) return TRUE;
  }
  if (m_meshSheet != nullptr) m_meshSheet->OnOK();
  return TRUE;
}

BOOL CMeshPage0::OnHelpInfo(qv::ui::HELPINFO* info) {
  return m_meshSheet != nullptr ? m_meshSheet->OnHelpInfo(info) : FALSE;
}
