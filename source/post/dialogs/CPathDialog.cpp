/*
 * Builds an ordered list of results files in a grid and hands it back to the caller. The
 * constructor fetches the work list from the results library, and its entries supply the files
 * grid, the default path and the final result. While the dialog is open the path exists only as
 * rows of the path grid; adding, removing and moving change those rows and their numbers. OK turns
 * the rows back into work list entries by their path text, so the list must stay alive and
 * unchanged until the destructor returns it.
 */
#include "post/dialogs/CPathDialog.h"

#include <algorithm>

#include "platform/ui/grid.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/GridGuard.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_tables.h"
#include "viewer/fieldviewer_api.h"

namespace {

using qv::ui::CGrid;

constexpr int32_t kTimeUnit = 22;
constexpr int32_t kColumns = 3, kPathColumn = 2;
// The grid events the path grid answers: the selection changed, rows moved.
constexpr int32_t kSelectionChanged = 1, kRowsMoved = 14, kRowsMovedAfter = 45;
// Indexes into m_headers, not grid columns: the iteration and time headers compete for column 1,
// and the position header is used by the path grid alone.
enum EHeader { kIterationHeader, kTimeHeader, kPathHeader, kPositionHeader };

std::wstring EntryPath(const FLD_WORK_LIST& entry) {
  return entry.path != nullptr ? qv::from_utf16(entry.path) : std::wstring();
}

// The data rows of the grid's selected block (none when the block lies in
// the header).
std::pair<int32_t, int32_t> SelectedRows(const CGrid& grid) {
  // The block is cut to the data rows. An empty result shows as first > last: with one fixed row,
  // a block covering just row 0 gives {1, 0}.
  const RECT block = grid.Selection();
  const int32_t first = std::max<int32_t>(block.top, grid.GetFixedRows());
  const int32_t last = std::min<int32_t>(block.bottom, grid.GetRows() - 1);
  return {first, last};
}

}  // namespace

CPathDialog::CPathDialog(CDoc* doc, std::vector<CListItem>* path)
    : CDialog(MakeTemplate()), m_pDoc(doc), m_pPath(path) {
  {
    CPostResScope scope;
    m_headers[kIterationHeader] = LoadPostString(270);
    m_headers[kTimeHeader] = LoadPostString(269);
    m_headers[kPositionHeader] = LoadPostString(319);
  }
  m_headers[kPathHeader] = L"Path";
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  const std::wstring folder = doc != nullptr ? doc->GetProjectFolder() : std::wstring();
  // The count stays 0 without a document, library, function or folder, so the loops bounded by it
  // do not touch the null list.
  if (link != nullptr && link->get_FLD_WorkList2 != nullptr && !folder.empty()) {
    const std::u16string wide = qv::to_utf16(folder);
    m_pWorkList = link->get_FLD_WorkList2(wide.c_str(), &m_nWorkCount, 0);
    if (m_pWorkList == nullptr) m_nWorkCount = 0;
  }
}

CPathDialog::~CPathDialog() {
  CFieldLink* link = m_pDoc != nullptr ? m_pDoc->GetFieldLink() : nullptr;
  // The list goes back to the library that supplied it, with the count it reported, so
  // m_nWorkCount must not change after construction and the document must outlive the dialog.
  if (m_pWorkList != nullptr && link != nullptr && link->free_FLD_WorkList2 != nullptr)
    link->free_FLD_WorkList2(m_nWorkCount, m_pWorkList);
}

qv::ui::SDialogTemplate CPathDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Path";
  t.items = {{kFilesGrid, ControlKind::kGrid, RECT{10, 10, 400, 200}, L"", 0.0},
             {kPathGrid, ControlKind::kGrid, RECT{10, 240, 400, 430}, L"", 0.0},
             {kAddButton, ControlKind::kButton, RECT{10, 208, 90, 230}, L"Add", 0.0},
             {kRemoveButton, ControlKind::kButton, RECT{100, 208, 180, 230}, L"Remove", 0.0},
             {kResetButton, ControlKind::kButton, RECT{190, 208, 270, 230}, L"Reset", 0.0},
             {IDOK, ControlKind::kButton, RECT{150, 440, 220, 462}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{230, 440, 300, 462}, L"Cancel", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{310, 440, 380, 462}, L"Help", 0.0}};
  return t;
}

bool CPathDialog::IsTimeDependent() const { return m_pDoc != nullptr && m_pDoc->HasCalculationResultsFlag(); }

// Null when the control is absent or of another kind. OnInitDialog refuses to start in that case,
// which is why the fill and button methods dereference the result untested.
CGrid* CPathDialog::Grid(int32_t id) const { return dynamic_cast<CGrid*>(Control(id)); }

BOOL CPathDialog::InitList(std::vector<CListItem>* path) {
  if (path == nullptr) return FALSE;
  path->clear();
  const std::wstring loaded = m_pDoc != nullptr ? m_pDoc->GetLoadedPath() : std::wstring();
  for (int32_t i = 0; i < m_nWorkCount; ++i) {
    const FLD_WORK_LIST& entry = m_pWorkList[i];
    // The paths are compared character by character, so a difference in case counts as another
    // file.
    if (EntryPath(entry) != loaded) continue;
    CListItem item;
    item.path = EntryPath(entry);
    item.iteration = entry.iteration;
    item.time = entry.value;
    path->push_back(std::move(item));
    return TRUE;
  }
  return FALSE;
}

bool CPathDialog::OnInitDialog() {
  CGrid* files = Grid(kFilesGrid);
  CGrid* path = Grid(kPathGrid);
  if (files == nullptr || path == nullptr) return false;
  path->SetEventHandler([this](qv::ui::SGridEvent& event) { OnPathGridEvent(event); });
  files->SetEventHandler([](qv::ui::SGridEvent& event) {
    if (event.id == qv::ui::kGridBeforeEdit) event.cancel = TRUE;
  });
  // Headers come first: AppendRow derives its row numbers from the fixed row count they set.
  GridGuard("CPathDialog::OnInitDialog", [&] {
    SetUpHeaders(*files, L"#");
    SetUpHeaders(*path, m_headers[kPositionHeader]);
    FillFiles();
    if (m_pPath != nullptr && !m_pPath->empty())
      FillFromList();
    else
      FillDefaultPath();
    UpdateRemoveButton();
  });
  return true;
}

std::wstring CPathDialog::QuantityText(double time, int32_t iteration) const {
  // A true IsTimeDependent implies a document, so m_pDoc needs no test here.
  if (IsTimeDependent()) return m_pDoc->FormatValueText(time, kTimeUnit, true);
  return std::to_wstring(iteration);
}

void CPathDialog::SetUpHeaders(CGrid& grid, const std::wstring& first) {
  grid.SetCols(kColumns);
  grid.SetFixedRows(1);
  grid.SetRows(1);
  grid.PutTextMatrix(0, 0, first);
  grid.PutTextMatrix(0, 1, m_headers[IsTimeDependent() ? kTimeHeader : kIterationHeader]);
  grid.PutTextMatrix(0, kPathColumn, m_headers[kPathHeader]);
}

void CPathDialog::AppendRow(CGrid& grid, const std::wstring& path, double time, int32_t iteration) {
  // Counted before the row is added, so numbering starts at 0: with one fixed row and three rows
  // in all, the new row is number 2.
  const int32_t position = grid.GetRows() - grid.GetFixedRows();
  grid.AddItem(std::to_wstring(position) + L"\t" + QuantityText(time, iteration) + L"\t" + path);
}

void CPathDialog::FillFiles() {
  CGrid& files = *Grid(kFilesGrid);
  // Entry i lands in data row i; OnAdd turns a row back into an entry by that rule alone.
  for (int32_t i = 0; i < m_nWorkCount; ++i)
    AppendRow(files, EntryPath(m_pWorkList[i]), m_pWorkList[i].value, m_pWorkList[i].iteration);
}

void CPathDialog::FillFromList() {
  CGrid& path = *Grid(kPathGrid);
  path.SetRows(path.GetFixedRows());
  for (const CListItem& item : *m_pPath) AppendRow(path, item.path, item.time, item.iteration);
}

// One file per distinct value of the shown quantity, ascending; of files
// sharing a value the last in the work list.
void CPathDialog::FillDefaultPath() {
  CGrid& path = *Grid(kPathGrid);
  const bool byTime = IsTimeDependent();
  auto key = [&](const FLD_WORK_LIST& e) { return byTime ? e.value : static_cast<double>(e.iteration); };
  // Each pass picks the smallest key above the previous one. Starting below zero lets iteration 0
  // or time 0 in.
  double below = -1.0;
  for (;;) {
    int32_t found = -1;
    for (int32_t i = 0; i < m_nWorkCount; ++i) {
      const double k = key(m_pWorkList[i]);
      // The <= lets a later entry with an equal key win. Iterations 10, 5, 10 give entry 1 on the
      // first pass, entry 2 on the second, and no third row because no key exceeds 10.
      if (k > below && (found < 0 || k <= key(m_pWorkList[found]))) found = i;
    }
    if (found < 0) return;
    AppendRow(path, EntryPath(m_pWorkList[found]), m_pWorkList[found].value, m_pWorkList[found].iteration);
    below = key(m_pWorkList[found]);
  }
}

void CPathDialog::OnCommand(int32_t id) {
  switch (id) {
    case kAddButton: GridGuard("CPathDialog::OnAdd", [this] { OnAdd(); }); break;
    case kRemoveButton: GridGuard("CPathDialog::OnRemove", [this] { OnRemove(); }); break;
    case kResetButton: GridGuard("CPathDialog::OnReset", [this] { OnReset(); }); break;
    case kHelpButton: ShowPostHelp(kHelpTopic); break;
    default: break;
  }
}

void CPathDialog::OnAdd() {
  const CGrid& files = *Grid(kFilesGrid);
  const int32_t row = files.GetRow();
  if (row < files.GetFixedRows() || row > files.GetRows() - 1) return;
  const int32_t index = row - files.GetFixedRows();
  if (index >= m_nWorkCount) return;
  AppendRow(*Grid(kPathGrid), EntryPath(m_pWorkList[index]), m_pWorkList[index].value, m_pWorkList[index].iteration);
  UpdateRemoveButton();
}

void CPathDialog::OnRemove() {
  CGrid& path = *Grid(kPathGrid);
  const int32_t dataRows = path.GetRows() - path.GetFixedRows();
  const auto [first, last] = SelectedRows(path);
  // A block is removed whole or not at all. Of three data rows two may go, leaving one, but
  // selecting all three removes nothing.
  if (dataRows < 2 || first > last || dataRows - (last - first + 1) < 1) return;
  // From the bottom up, since removing a row shifts the ones below it and would spoil the
  // remaining indexes.
  for (int32_t row = last; row >= first; --row) path.RemoveItem(row);
  Renumber(path);
  // The row above the removed block becomes current, or the first data row when the block began
  // there.
  const int32_t current = std::clamp<int32_t>(first - 1, path.GetFixedRows(), path.GetRows() - 1);
  path.PutRow(current);
  path.Select(current, 0, current, kColumns - 1);
  UpdateRemoveButton();
}

void CPathDialog::OnReset() {
  CGrid& path = *Grid(kPathGrid);
  path.SetRows(path.GetFixedRows());
  FillDefaultPath();
  UpdateRemoveButton();
}

void CPathDialog::Renumber(CGrid& grid) {
  for (int32_t row = grid.GetFixedRows(); row < grid.GetRows(); ++row)
    grid.PutTextMatrix(row, 0, std::to_wstring(row - grid.GetFixedRows()));
}

void CPathDialog::UpdateRemoveButton() {
  qv::ui::CControl* remove = Control(kRemoveButton);
  const CGrid* path = Grid(kPathGrid);
  if (remove == nullptr || path == nullptr) return;
  const auto [first, last] = SelectedRows(*path);
  // Tests the selection alone; OnRemove itself keeps the last row from going.
  remove->Enable(first <= last);
}

void CPathDialog::OnPathGridEvent(qv::ui::SGridEvent& event) {
  if (event.id == qv::ui::kGridBeforeEdit) {
    // Cells stay read-only because WriteBack finds the file by the text in the path column.
    event.cancel = TRUE;
  } else if (event.id == kSelectionChanged) {
    GridGuard("CPathDialog::OnSelectionChanged", [this] { UpdateRemoveButton(); });
  } else if (event.id == kRowsMoved || event.id == kRowsMovedAfter) {
    // Moved rows carry their old numbers with them.
    GridGuard("CPathDialog::OnRowsMoved", [this] { Renumber(*Grid(kPathGrid)); });
  }
}

// The pointer leads into m_pWorkList and is valid as long as the dialog; with duplicate paths the
// first entry wins.
const FLD_WORK_LIST* CPathDialog::FindEntry(const std::wstring& path) const {
  for (int32_t i = 0; i < m_nWorkCount; ++i)
    if (EntryPath(m_pWorkList[i]) == path) return &m_pWorkList[i];
  return nullptr;
}

void CPathDialog::WriteBack() {
  const CGrid& path = *Grid(kPathGrid);
  m_pPath->clear();
  for (int32_t row = path.GetFixedRows(); row < path.GetRows(); ++row) {
    // Iteration and time are taken from the entry, not from the grid, where they are formatted
    // text. Rows whose file is not in the work list are dropped, and numbering by the list's size
    // leaves no gap after them.
    const FLD_WORK_LIST* entry = FindEntry(path.GetTextMatrix(row, kPathColumn));
    if (entry == nullptr) continue;
    CListItem item;
    item.path = EntryPath(*entry);
    item.number = static_cast<int32_t>(m_pPath->size());
    item.iteration = entry->iteration;
    item.time = entry->value;
    m_pPath->push_back(std::move(item));
  }
}

void CPathDialog::OnOK() {
  if (FocusId() != IDOK) return;
  const CGrid* path = Grid(kPathGrid);
  if (path == nullptr || path->GetRows() <= path->GetFixedRows()) return;
  if (m_pPath != nullptr && !GridGuard("CPathDialog::OnOK", [this] { WriteBack(); })) return;
  EndDialog(IDOK);
}

BOOL CPathDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CPathDialog::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr) return FALSE;
  const MSG& message = *msg;
  if (message.message != WM_KEYDOWN || message.wParam != qv::ui::VK_ESCAPE) return FALSE;
  OnCancel();
  return TRUE;
}
