/*
 * Finds one mesh cell by the mode chosen in the selector and lists its data in a read-only grid.
 * Each mode has its own child dialog, of which one is shown at a time; Search passes m_record to
 * the field link, which fills it in, and ShowCell rebuilds the grid from it. BuildRows creates the
 * labels and FillValues writes the values by counting the same rows again, so a row added or made
 * conditional in one must be treated the same way in the other.
 */
#include "post/dialogs/CMeshPage1.h"

#include <cstdio>

#include "platform/ui/grid.h"
#include "post/core/FieldLink.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CMeshSearchDlg.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/GridControl.h"
#include "post/dialogs/GridGuard.h"
#include "post/dialogs/PalParameterList.h"
#include "post/document/cdoc.h"

namespace {

using qv::ui::CGrid;
using qv::ui::ControlKind;

constexpr unsigned kPointModeText = 522;
constexpr unsigned kCentreText = 525;
constexpr unsigned kBoxText = 526;
constexpr unsigned kMinimumText = 100;
constexpr unsigned kMaximumText = 101;
constexpr int32_t kNumberCategory = 42;
constexpr int32_t kColumns = 4;
constexpr WPARAM kCtrlC = 3;
// The renderer's coordinate range: a point beyond it is drawn at its end.
constexpr double kRenderRange = 3.0e38;

// These follow the point mode entry in the selector, so "tri_arr" is position 1 and "Maximum
// Value" position 6. The positions are the mode numbers and must match the order of m_dialogs.
const wchar_t* const kModeLabels[] = {L"tri_arr", L"i_arr", L"cid", L"fid", L"Minimum Value", L"Maximum Value"};

// The raw value arrays of the found cell, by their internal names. The
// library reports no array in the "Pt" slot.
struct SArray {
  const wchar_t* name;
  // Borrowed from the cell record, not owned, so an entry is good only while that record stays
  // unchanged.
  const double* values;
  int32_t count;
};

std::wstring Whole(int32_t value) { return std::to_wstring(value); }

// The format keeps six significant digits: 0.123456789 becomes "0.123457". Such text always fits
// the 64 characters.
std::wstring Real(double value) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%g", value);
  return text;
}

}  // namespace

CMeshPage1::CMeshPage1() : CPropertyPage(MakeTemplate()) {}

CMeshPage1::~CMeshPage1() { DestroySearchDialogs(); }

qv::ui::SDialogTemplate CMeshPage1::MakeTemplate() {
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Cell";
  t.items = {{kModeSelector, ControlKind::kComboBox, RECT{10, 10, 290, 32}, L"", -1.0},
             {kGrid, ControlKind::kGrid, RECT{10, 130, 390, 400}, L"", 0.0}};
  t.defaultButton = 0;
  t.cancelButton = 0;
  return t;
}

CDoc* CMeshPage1::Doc() const { return m_meshSheet != nullptr ? m_meshSheet->Doc() : nullptr; }

CGrid* CMeshPage1::Grid() const { return ControlAs<CGrid>(kGrid); }

bool CMeshPage1::OnInitDialog() {
  // The dialogs must exist before ShowSearchDialog below, which does nothing while one of them is
  // missing.
  CreateSearchDialogs();
  auto* selector = ControlAs<qv::ui::CListBox>(kModeSelector);
  CGrid* grid = Grid();
  if (grid == nullptr || selector == nullptr) return false;
  grid->SetEventHandler([this](qv::ui::SGridEvent& event) { OnGridEvent(event); });
  const bool built = GridGuard("CMeshPage1::OnInitDialog", [&] {
    grid->SetCols(kColumns);
    grid->SetFixedRows(1);
    grid->SetRows(1);
    const wchar_t* heads[kColumns] = {L"", L"X", L"Y", L"Z"};
    for (int32_t c = 0; c < kColumns; ++c) grid->PutTextMatrix(0, c, heads[c]);
  });
  if (!built) return false;
  {
    CPostResScope scope;
    selector->AddItem(LoadPostString(kPointModeText));
  }
  for (const wchar_t* label : kModeLabels) selector->AddItem(label);
  // Set before ShowSearchDialog, which takes the mode from the selector and not from the record.
  selector->SetSelection(m_record.mode);
  ShowSearchDialog();
  // Marked last, after the grid has its columns and header. Until then ShowCell only remembers its
  // result and leaves the grid alone.
  if (m_meshSheet != nullptr) m_meshSheet->SetPage1Ready();
  return true;
}

// The slot of each dialog is its mode number. All are created at once, so changing the mode only
// shows and hides windows and does not recreate them.
void CMeshPage1::CreateSearchDialogs() {
  m_dialogs[0] = std::make_unique<CMeshPointDlg>(this);
  m_dialogs[1] = std::make_unique<CMeshPositionDlg>(this);
  m_dialogs[2] = std::make_unique<CMeshKeyDlg>(this);
  m_dialogs[3] = std::make_unique<CMeshCellIndexDlg>(this);
  m_dialogs[4] = std::make_unique<CMeshFaceIndexDlg>(this);
  m_dialogs[5] = std::make_unique<CMeshMinValueDlg>(this);
  m_dialogs[6] = std::make_unique<CMeshMaxValueDlg>(this);
  for (auto& dialog : m_dialogs) dialog->Create(GetSafeHwnd());
}

// Runs from both OnDestroy and the destructor. Resetting each pointer makes the second run find
// nothing to do.
void CMeshPage1::DestroySearchDialogs() {
  for (auto& dialog : m_dialogs) {
    if (dialog != nullptr && dialog->IsOpen()) dialog->DestroyWindow();
    dialog.reset();
  }
}

void CMeshPage1::OnDestroy() { DestroySearchDialogs(); }

CMeshSearchDlg* CMeshPage1::SearchDialog(int32_t mode) const {
  return mode >= 0 && mode < kModeCount ? m_dialogs[static_cast<size_t>(mode)].get() : nullptr;
}

// Gives -1 when there is no selector, which the callers treat as no mode.
int32_t CMeshPage1::CurrentMode() const {
  auto* selector = ControlAs<qv::ui::CListBox>(kModeSelector);
  return selector != nullptr ? selector->Selection() : -1;
}

CMeshSearchDlg* CMeshPage1::ShownSearchDialog() const {
  for (const auto& dialog : m_dialogs)
    if (dialog != nullptr && dialog->IsVisible()) return dialog.get();
  return nullptr;
}

// Works on all dialogs or none: a single missing one ends the call before any window changes.
void CMeshPage1::ShowSearchDialog() {
  for (const auto& dialog : m_dialogs)
    if (dialog == nullptr) return;
  const int32_t mode = CurrentMode();
  if (mode < 0 || mode >= kModeCount) return;
  // Goes through every dialog, so the one shown before is hidden in the same pass.
  for (int32_t i = 0; i < kModeCount; ++i) m_dialogs[static_cast<size_t>(i)]->ShowWindow(i == mode ? qv::ui::SW_SHOW : qv::ui::SW_HIDE);
}

void CMeshPage1::RefreshSearchDialogs() {
  for (const auto& dialog : m_dialogs)
    if (dialog == nullptr) return;
  for (const auto& dialog : m_dialogs) dialog->Refresh();
}

void CMeshPage1::OnCommand(int32_t id) {
  if (id == kModeSelector) OnSelchangeMode();
}

void CMeshPage1::OnSelchangeMode() {
  ShowSearchDialog();
  const int32_t mode = CurrentMode();
  // A selection outside the modes leaves the record with its last valid mode. The mode is stored
  // before the dialogs are refreshed and the document redrawn, so both work with the new one.
  if (mode >= 0 && mode < kModeCount) m_record.mode = mode;
  RefreshSearchDialogs();
  if (Doc() != nullptr) Doc()->Redraw();
}

BOOL CMeshPage1::IsPointMode() const { return CurrentMode() == CELL_BY_POINT ? TRUE : FALSE; }

void CMeshPage1::GetQueryPoint(float out[3]) const {
  for (int a = 0; a < 3; ++a) {
    double v = m_record.point[a];
    // The limit lies below the largest float, about 3.4e38, so the conversion cannot overflow:
    // 1e300 becomes 3e38 and -1e300 becomes -3e38.
    if (v > kRenderRange) v = kRenderRange;
    if (v < -kRenderRange) v = -kRenderRange;
    out[a] = static_cast<float>(v);
  }
}

BOOL CMeshPage1::ValidateSearchDialog() {
  const int32_t mode = CurrentMode();
  // Only these modes ask their dialog to check its edits; the others count as valid, and so does a
  // mode whose dialog is missing.
  if (mode == 0 || mode == 1 || mode == 3 || mode == 4) {
    CMeshSearchDlg* dialog = SearchDialog(mode);
    return dialog != nullptr ? dialog->ValidateEdits() : TRUE;
  }
  return TRUE;
}

// Runs the query described by m_record and lets the link write the cell into the same record.
// Returns FALSE without calling it when there is no document, no link or no such function, or when
// the parameter is unknown.
BOOL CMeshPage1::Search() {
  CDoc* doc = Doc();
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  if (link == nullptr || link->get_CELL_by_key == nullptr) return FALSE;
  m_record.param_id = nullptr;
  // The search for an extreme value needs the parameter's identifier, while the page holds its
  // displayed name, so the name is looked up in the current list on each search.
  if (m_record.mode == CELL_BY_MINIMUM || m_record.mode == CELL_BY_MAXIMUM) {
    CPalParameterList list;
    CollectPalParameters(doc, EPalParameterSet::kField, {}, &list);
    // Emptied first, so that the identifier of an earlier search is not used when the name is no
    // longer listed.
    m_parameterId.clear();
    for (const SPalParameter& p : list)
      if (p.name == m_parameter) m_parameterId.assign(p.id.begin(), p.id.end());
    if (m_parameterId.empty()) return FALSE;
    // Points into m_parameterId, which must stay unchanged until the call returns.
    m_record.param_id = m_parameterId.c_str();
  }
  // Only a result of exactly 1 counts as found.
  const BOOL found = link->get_CELL_by_key(&m_record) == 1 ? TRUE : FALSE;
  m_record.param_id = nullptr;  // the text is the page's, not the record's
  return found;
}

void CMeshPage1::ShowCell(BOOL found) {
  m_found = found;
  if (m_meshSheet == nullptr || !m_meshSheet->IsPage1Ready() || Grid() == nullptr) return;
  GridGuard("CMeshPage1::ShowCell", [&] {
    // The old rows go before the result is looked at, so a failed search leaves just the header
    // and no data of the previous cell.
    ClearRows();
    if (found == FALSE) return;
    BuildRows();
    FillValues();
  });
}

// Removes from the end upwards and stops at one row, which is the header.
void CMeshPage1::ClearRows() {
  CGrid& grid = *Grid();
  while (grid.GetRows() >= 2) grid.RemoveItem(grid.GetRows() - 1);
}

void CMeshPage1::AddRow(const std::wstring& label, int32_t level) {
  CGrid& grid = *Grid();
  grid.AddItem(L"");
  const int32_t row = grid.GetRows() - 1;
  grid.PutTextMatrix(row, 0, label);
  grid.PutRowNode(row, true);
  grid.PutRowLevel(row, level);
}

namespace {

// Both BuildRows and FillValues take their arrays from here, so they skip the same absent or empty
// ones and their row numbers stay in step.
std::vector<SArray> Arrays(const CELL_INFO& r) {
  const SArray all[] = {{L"U", r.values, r.value_count},
                        {L"FlowU", r.wall_values, r.wall_value_count},
                        {L"Pt", nullptr, 0},
                        {L"p", r.condition, r.condition_count},
                        {L"Ub", r.boundary_record, r.boundary_value_count}};
  std::vector<SArray> present;
  for (const SArray& a : all)
    if (a.values != nullptr && a.count > 0) present.push_back(a);
  return present;
}

}  // namespace

// Rows 1 to 6 are fixed, from the centre down to "cid". After them the count depends on the type
// code, the level and the arrays present.
void CMeshPage1::BuildRows() {
  {
    CPostResScope scope;
    AddRow(LoadPostString(kCentreText), 0);
    AddRow(LoadPostString(kBoxText), 0);
    AddRow(LoadPostString(kMinimumText), 1);
    AddRow(LoadPostString(kMaximumText), 1);
  }
  AddRow(L"param val", 0);
  AddRow(L"cid", 0);
  // This optional row moves everything below it down by one, and FillValues tests the same
  // condition.
  if (m_record.type_code > 0) AddRow(L"fid", 0);
  for (const wchar_t* label : {L"ncel", L"level", L"tri_arr", L"void_body", L"PC_Volume", L"Vol_Porous", L"Porosity", L"i_arr"})
    AddRow(label, 0);
  // One row per level, including level 0: level 2 gives [0], [1] and [2]. The limit of 8 matches
  // the eight entries the key holds for each axis.
  for (int32_t l = 0; l <= static_cast<int32_t>(m_record.level) && l < 8; ++l) AddRow(L"[" + Whole(l) + L"]", 1);
  for (const SArray& a : Arrays(m_record)) {
    AddRow(a.name, 0);
    for (int32_t k = 0; k < a.count; ++k) AddRow(L"[" + Whole(k) + L"]", 1);
  }
}

std::wstring CMeshPage1::ParameterValueText() {
  // The value belongs to a minimum or maximum search, so in the other modes the cell is left
  // blank.
  if (m_record.mode != CELL_BY_MINIMUM && m_record.mode != CELL_BY_MAXIMUM) return L" ";
  CPalParameterList list;
  CollectPalParameters(Doc(), EPalParameterSet::kField, {}, &list);
  for (const SPalParameter& p : list)
    if (p.name == m_parameter) return Doc()->FormatValueText(m_record.extreme_value, p.category, true);
  return L"";  // a name the results do not list: no value, never an old one
}

void CMeshPage1::FillValues() {
  CGrid& grid = *Grid();
  CDoc* doc = Doc();
  const auto length = [&](double v) { return doc != nullptr ? doc->FormatValueText(v, 10, true) : Real(v); };
  for (int a = 0; a < 3; ++a) {
    grid.PutTextMatrix(1, a + 1, length(m_record.center[a]));
    // The bounds alternate minimum and maximum: the Y column takes bounds[2] for row 3 and
    // bounds[3] for row 4.
    grid.PutTextMatrix(3, a + 1, length(m_record.bounds[2 * a]));
    grid.PutTextMatrix(4, a + 1, length(m_record.bounds[2 * a + 1]));
  }
  grid.PutTextMatrix(5, 1, ParameterValueText());
  // From here a running counter replaces fixed numbers. With type code 0 and level 1, "cid" is row
  // 6, "ncel" 7, "level" 8, "tri_arr" 9 and "i_arr" 14, the levels take 15 and 16, and the first
  // array's heading is row 17.
  int32_t row = 6;
  grid.PutTextMatrix(row++, 1, Whole(m_record.cell_index));
  if (m_record.type_code > 0) grid.PutTextMatrix(row++, 1, Whole(m_record.wface_index));
  grid.PutTextMatrix(row++, 1, Whole(m_record.type_code));
  grid.PutTextMatrix(row++, 1, Whole(m_record.level));
  for (int a = 0; a < 3; ++a) grid.PutTextMatrix(row, a + 1, Whole(m_record.position[a]));
  ++row;
  grid.PutTextMatrix(row++, 1, Whole(m_record.solid_subdomain2));
  grid.PutTextMatrix(row++, 1, Real(m_record.fluid_volume_share));
  grid.PutTextMatrix(row++, 1, Real(m_record.fluid_fraction));
  grid.PutTextMatrix(row++, 1, Real(m_record.porosity));
  ++row;  // "i_arr"
  // The key holds eight levels for X, then eight for Y and eight for Z, so Y at level 2 is key[1 *
  // 8 + 2] = key[10].
  for (int32_t l = 0; l <= static_cast<int32_t>(m_record.level) && l < 8; ++l, ++row)
    for (int a = 0; a < 3; ++a) grid.PutTextMatrix(row, a + 1, Whole(m_record.key[a * 8 + l]));
  // Follows the headings BuildRows made: one row is skipped for the name, then each value takes
  // its own row.
  for (const SArray& a : Arrays(m_record)) {
    ++row;  // the head row
    for (int32_t k = 0; k < a.count; ++k, ++row)
      grid.PutTextMatrix(row, 1, doc != nullptr ? doc->FormatValueText(a.values[k], kNumberCategory, false) : Real(a.values[k]));
  }
}

void CMeshPage1::OnGridEvent(qv::ui::SGridEvent& event) {
  if (event.id == qv::ui::kGridBeforeEdit) {
    event.cancel = TRUE;  // read-only
  } else if (event.id == qv::ui::kGridBeforeCollapse) {
    GridGuard("CMeshPage1::OnGridSelectRow", [&] {
      // Moves the current cell to the label of the row being opened or closed, and sets the row
      // only if it differs.
      CGrid& grid = *Grid();
      grid.PutCol(0);
      if (grid.GetRow() != event.row) grid.PutRow(event.row);
    });
  }
}

BOOL CMeshPage1::CopyGridToClipboard() {
  CGrid* grid = Grid();
  // The leading colons pick the free function; without them the name would mean this member, which
  // takes no grid.
  return grid != nullptr ? ::CopyGridToClipboard(*grid) : FALSE;
}

BOOL CMeshPage1::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  // The grid is read-only, so Enter has no edit to check first and confirms the sheet directly.
  if (msg->wParam == qv::ui::VK_RETURN) {
    if (m_meshSheet != nullptr) m_meshSheet->OnOK();
    return TRUE;
  }
  if (msg->wParam == kCtrlC && Grid() != nullptr && FocusId() == kGrid) {
    CopyGridToClipboard();
    return TRUE;
  }
  return FALSE;
}

BOOL CMeshPage1::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpContext);
  return TRUE;
}
