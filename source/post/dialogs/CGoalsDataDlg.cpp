/*
 * Lets the user read a goals data file, choose an x column and value columns, and write them as a
 * plot-data workbook. Browsing makes a fresh CGoalsPlotThread, which reads the file and supplies
 * the column names for the list and the grid. Plotting hands the choices back to that object,
 * which writes the workbook. Grid row r stands for data column r - 1, so the row order must stay
 * that of the names.
 */
#include "post/dialogs/CGoalsDataDlg.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/runtime/qvutil_msg.h"
#include "platform/ui/grid.h"
#include "platform/win/prompt.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/tasks/CGoalsPlotThread.h"

namespace {

using qv::ui::CGrid;

constexpr unsigned kDefaultFileText = 105;
constexpr int32_t kNameColumn = 0, kCheckColumn = 1;

void ShowGridError(HRESULT hr) {
  wchar_t text[64];
  std::swprintf(text, 64, L"Grid error 0x%08X", static_cast<unsigned>(hr));
  MessageBoxFW(text);
}

}  // namespace

CGoalsDataDlg::CGoalsDataDlg(CDoc* doc) : CDialog(MakeTemplate()), m_doc(doc) {}

CGoalsDataDlg::~CGoalsDataDlg() = default;

// A null document is refused here because OnBrowse uses m_doc without a test. The caller receives
// the new dialog.
qv::ui::CDialog* CGoalsDataDlg::MakeForSlot(CDoc* doc) { return doc != nullptr ? new CGoalsDataDlg(doc) : nullptr; }

qv::ui::SDialogTemplate CGoalsDataDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kGoalsDataTemplate;
  t.caption = L"Goals Data";
  t.items = {{kPathEdit, ControlKind::kEdit, RECT{10, 10, 300, 32}, L"", 0.0},
             {kBrowseButton, ControlKind::kButton, RECT{310, 10, 380, 32}, L"Browse...", 0.0},
             {kXColumnList, ControlKind::kListBox, RECT{10, 40, 200, 62}, L"", -1.0},
             {kColumnsGrid, ControlKind::kGrid, RECT{10, 70, 300, 270}, L"", 0.0},
             {kPlotButton, ControlKind::kButton, RECT{310, 70, 380, 92}, L"Plot", 0.0},
             {kSelectAllButton, ControlKind::kButton, RECT{310, 100, 380, 122}, L"Select all", 0.0},
             {IDOK, ControlKind::kButton, RECT{310, 200, 380, 222}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{310, 230, 380, 252}, L"Cancel", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{310, 260, 380, 282}, L"Help", 0.0}};
  return t;
}

CGrid* CGoalsDataDlg::Grid() const { return static_cast<CGrid*>(Control(kColumnsGrid)); }

qv::ui::CListBox* CGoalsDataDlg::XColumns() const { return static_cast<qv::ui::CListBox*>(Control(kXColumnList)); }

// The dialog needs its grid: a missing grid or a failed column setup makes the initialisation
// fail.
bool CGoalsDataDlg::OnInitDialog() {
  CGrid* grid = Grid();
  if (grid == nullptr) return false;
  try {
    grid->SetCols(2);
  } catch (const qv::ui::CGridError& error) {
    ShowGridError(error.Error());
    return false;
  }
  m_initialised = 1;
  return true;
}

// Runs a handler and shows a grid error instead of letting it leave the message handler; what the
// handler did before the error remains.
template <class F>
void CGoalsDataDlg::Guarded(F handler) {
  try {
    handler();
  } catch (const qv::ui::CGridError& error) {
    ShowGridError(error.Error());
  }
}

void CGoalsDataDlg::OnCommand(int32_t id) {
  switch (id) {
    case kBrowseButton: Guarded([this] { OnBrowse(); }); break;
    case kPlotButton: Guarded([this] { PlotSelected(); }); break;
    case kSelectAllButton: Guarded([this] { OnSelectAll(); }); break;
    case kHelpButton: ShowPostHelp(kHelpTopic); break;
    default: break;
  }
}

void CGoalsDataDlg::OnOK() {
  // A grid error in plotting is shown by Guarded and does not keep the dialog open.
  Guarded([this] { PlotSelected(); });
  DestroyWindow();
}

void CGoalsDataDlg::OnBrowse() {
  qv::FileDialog dialog;
  dialog.open = true;
  dialog.title = L"Select Goals Data file";
  dialog.filter = L"Goals Data (*.txt)|*.txt||";
  dialog.defaultExtension = L"txt";
  dialog.initialFolder = m_doc->GetProjectFolder() + L"\\Goals.DAT";
  {
    // The post resources are needed just for this text, so the scope ends before the file dialog
    // opens.
    CPostResScope scope;
    dialog.fileName = LoadPostString(kDefaultFileText) + L".txt";
  }
  std::wstring path;
  // Cancelling the file dialog keeps the path, the data and the checks as they are.
  if (!qv::prompt_file_dialog(dialog, &path)) return;
  Control(kPathEdit)->SetCaption(path);
  ReadFile(path);
}

// A file that cannot be read leaves the lists and the grid as they were;
// the data held are then those of the failed read.
void CGoalsDataDlg::ReadFile(const std::wstring& path) {
  // The new object replaces the earlier data before the read, so a plot after this uses the file
  // named last.
  m_data = std::make_unique<CGoalsPlotThread>(m_doc);
  m_data->SetDataFile(path);
  if (m_data->ReadDataFile() == 0) return;
  const std::vector<std::wstring>& names = m_data->ColumnNames();
  qv::ui::CListBox* columns = XColumns();
  columns->ResetContent();
  for (const std::wstring& name : names) columns->AddItem(name);
  columns->SetSelection(0);
  // Rows go from the last one up until just the heading row 0 is left.
  CGrid* grid = Grid();
  while (grid->GetRows() > 1) grid->RemoveItem(grid->GetRows() - 1);
  for (const std::wstring& name : names) {
    grid->AddItem(L"\t");
    const int32_t r = grid->GetRows() - 1;
    grid->PutTextMatrix(r, kNameColumn, name);
    grid->PutCell(qv::ui::kCellChecked, r, kCheckColumn, -1, -1, qv::ui::kUnchecked);
  }
}

void CGoalsDataDlg::PlotSelected() {
  if (m_data == nullptr) return;
  const CGrid* grid = Grid();
  std::vector<int32_t> selected;
  // Row 0 is the heading, so checked rows 1 and 3 select the data columns 0 and 2.
  for (int32_t r = 1; r < grid->GetRows(); ++r)
    if (grid->GetCell(qv::ui::kCellChecked, r, kCheckColumn) == qv::ui::kChecked) selected.push_back(r - 1);
  // With nothing checked the earlier selection is cleared and no workbook is written or counted.
  if (selected.empty()) {
    m_data->SetSelectedColumns({});
    return;
  }
  m_data->SetXColumn(XColumns()->Selection());
  m_data->SetSelectedColumns(std::move(selected));
  if (m_data->WritePlotDataWorkbook() != 0) ++m_written;
}

void CGoalsDataDlg::OnSelectAll() {
  CGrid* grid = Grid();
  const int32_t last = grid->GetRows() - 1;
  // Without data rows last is 0, and the range from row 1 to row 0 would make no sense.
  if (last >= 1) grid->PutCell(qv::ui::kCellChecked, 1, kCheckColumn, last, kCheckColumn, qv::ui::kChecked);
}
