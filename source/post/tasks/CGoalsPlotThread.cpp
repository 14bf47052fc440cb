/*
 * Fills spreadsheet workbooks with goal curves in two separate jobs. Run does the first: for each
 * goal id it describes the goal from the results or, failing that, the project, writes a heading
 * and a thinned table of x and value, then starts a macro on the workbook. The second needs
 * ReadDataFile first, which loads a tab-separated table into memory; WritePlotDataWorkbook then
 * copies the chosen columns to a sheet and adds a chart for each. Both keep their place in the
 * sheet in s_row and s_column and build their tables column by column.
 */
#include "post/tasks/CGoalsPlotThread.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

#include "common/results/b_io_goals.h"
#include "common/runtime/qvutil_reg.h"
#include "common/runtime/qvutil_scan.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostResScope.h"
#include "post/tasks/CGoalList.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"

namespace {

// The solver's goal tables are read in lines of at most this many
// characters; a longer line is read in pieces, each piece a line.
constexpr int kLineChars = 511;
// Unit kind used both for the travels on the x axis and for a goal's progress figure.
constexpr int32_t kUnitTravels = 42;

std::wstring PostText(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

std::wstring Printed(const wchar_t* format, double value) {
  wchar_t text[64];
  std::swprintf(text, 64, format, value);
  return text;
}

// Reads the next line (or piece of a line) into `line` without its line
// end; false at the end of the file.
bool ReadLine(std::FILE* file, std::wstring* line) {
  // fgets keeps one place for the terminating null, so a piece holds at most kLineChars
  // characters.
  char buffer[kLineChars + 1];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  std::string text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  *line = qv::from_utf8(text);
  return true;
}

// The list is a temporary, but the record returned lies in the goals data and stays valid as long
// as that does.
const GOAL_RECORD* FindGoalRecord(const GOALS_DATA* goals, const std::wstring& id) { return CGoalList(goals).Find(id); }

}  // namespace

// What one goal's block in the workbook is written from. A kind of -1 means that neither the
// results nor the project supplied one, and BlockLabel then falls back on the name.
struct CGoalsPlotThread::SGoalBlock {
  std::wstring id;
  const GOAL_RECORD* record = nullptr;  // null for a goal the results lack
  std::wstring name;
  std::wstring quantity;
  int32_t kind = -1;
  int32_t unit = 0;
};

CGoalsPlotThread::CGoalsPlotThread(CDoc* doc, const GOALS_DATA* goals, const std::wstring& templateName,
                                   int32_t mode, const std::vector<std::wstring>& goalIds)
    : m_doc(doc), m_goals(goals), m_templateName(templateName), m_goalIds(goalIds), m_mode(mode) {}

CGoalsPlotThread::CGoalsPlotThread(CDoc* doc) : m_doc(doc), m_goals(nullptr) {}

CGoalsPlotThread::~CGoalsPlotThread() = default;

// --- the goals data file ---

void CGoalsPlotThread::SetDataFile(const std::wstring& path) { m_dataFile = path; }

// Reads the file twice: first to take the column names and count the lines, then, with the arrays
// sized, to parse the numbers. Values are stored column after column: with 100 rows, column 2, row
// 5 is at 2 * 100 + 5 = 205. Returns 1 only when at least one data row was loaded.
int CGoalsPlotThread::ReadDataFile() {
  // A stored path (backslashes) or a POSIX one.
  std::FILE* file = std::fopen(qv::to_posix_path(m_dataFile).c_str(), "rt");
  if (file == nullptr) return 0;
  m_columnNames.clear();
  m_values.clear();
  m_valueSet.clear();
  m_rowCount = 0;
  std::wstring line;
  int64_t lines = 0;
  try {
    if (ReadLine(file, &line)) {
      ++lines;
      // A name counts only when a tab ends it: "a\tb\t" gives two columns, "a\tb" just one. The
      // data rows are split by the same rule.
      for (size_t start = 0, tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1)
        m_columnNames.push_back(line.substr(start, tab - start));
    }
    while (ReadLine(file, &line)) ++lines;
    // The header line isn't a row, so a file with nothing below it fails. The upper bound keeps
    // the row count within int32_t.
    if (lines - 1 < 1 || lines - 1 > INT32_MAX) {
      std::fclose(file);
      return 0;
    }
    const size_t rows = static_cast<size_t>(lines - 1), columns = m_columnNames.size();
    m_values.assign(rows * columns, 0.0);
    m_valueSet.assign(rows * columns, 0);
    std::rewind(file);
    // Skips the header, which the first pass has already taken apart.
    ReadLine(file, &line);
    for (size_t r = 0; r < rows && ReadLine(file, &line); ++r) {
      size_t start = 0;
      for (size_t c = 0; c < columns; ++c) {
        const size_t tab = line.find(L'\t', start);
        // A short row leaves its remaining cells at 0.0 and unset.
        if (tab == std::wstring::npos) break;
        double value = 0.0;
        // Text that doesn't start with a number leaves the cell unset, which tells a missing value
        // from a real 0.
        if (m_swscanf(line.substr(start, tab - start).c_str(), L"%lg", &value) == 1) {
          m_values[c * rows + r] = value;
          m_valueSet[c * rows + r] = 1;
        }
        start = tab + 1;
      }
    }
    // Set last, because Value and IsSet use it both as the row limit and as the stride between
    // columns.
    m_rowCount = static_cast<int32_t>(rows);
  } catch (const std::bad_alloc&) {
    // Out of memory leaves an empty table: with a row count of 0, Value and IsSet reject every
    // index.
    m_values.clear();
    m_valueSet.clear();
    m_rowCount = 0;
  }
  std::fclose(file);
  return m_rowCount > 0 ? 1 : 0;
}

// Gives 0.0 outside the table and for an unset cell alike; IsSet tells those from a stored zero.
double CGoalsPlotThread::Value(int32_t column, int32_t row) const {
  if (column < 0 || column >= ColumnCount() || row < 0 || row >= m_rowCount) return 0.0;
  return m_values[static_cast<size_t>(column) * static_cast<size_t>(m_rowCount) + static_cast<size_t>(row)];
}

bool CGoalsPlotThread::IsSet(int32_t column, int32_t row) const {
  if (column < 0 || column >= ColumnCount() || row < 0 || row >= m_rowCount) return false;
  return m_valueSet[static_cast<size_t>(column) * static_cast<size_t>(m_rowCount) + static_cast<size_t>(row)] != 0;
}

// --- the goals workbook ---

CGoalsPlotThread::SThinning CGoalsPlotThread::Thin(int32_t groupSize, int32_t iterations) {
  SThinning t;
  t.rows = iterations > 0 ? iterations : 0;
  // Multiplied in 64 bits, as group size times iterations can exceed int32_t.
  const int64_t cells = static_cast<int64_t>(groupSize < 1 ? 1 : groupSize) * t.rows;
  if (cells > kMaxBlockRows) {
    // Rounded up, so one cell above kMaxBlockRows already gives step 2 and halves the rows. Since
    // rows is then rounded down, the last index read, (rows - 1) * step, stays below the iteration
    // count.
    t.step = static_cast<int32_t>((cells + kMaxBlockRows - 1) / kMaxBlockRows);
    t.rows = t.rows / t.step;
  }
  return t;
}

// The size of the largest set of requested goals that share a type, at least 1: types 3, 3 and 5
// give 2. Goals the results lack are skipped, and an id listed twice counts twice. Thin uses it to
// limit the rows of such a set together.
int32_t CGoalsPlotThread::GroupSize() {
  int32_t largest = 1;
  for (const std::wstring& id : m_goalIds) {
    const GOAL_RECORD* goal = FindGoalRecord(m_goals, id);
    if (goal == nullptr) continue;
    int32_t same = 0;
    for (const std::wstring& other : m_goalIds)
      if (const GOAL_RECORD* g = FindGoalRecord(m_goals, other); g != nullptr && g->type == goal->type) ++same;
    if (same > largest) largest = same;
  }
  return largest;
}

// The modes and unit kinds here must match those of XValue, or the axis would name a unit its
// numbers aren't in.
std::wstring CGoalsPlotThread::XLabel() {
  switch (m_mode) {
    case kCpuTime: return PostText(6) + L" (" + m_doc->GetUnitNameText(29) + L")";
    case kPhysicalTime: return PostText(12) + L" (" + m_doc->GetUnitNameText(22) + L")";
    case kTravels: return PostText(552);
    default: return PostText(7);
  }
}

// The x value of iteration i, converted from SI to the document's unit. It needs m_goals and an i
// below n_iterations; PutGoalValues calls it only for a goal with a record, which implies goals
// data. A missing array gives 0.0.
double CGoalsPlotThread::XValue(int32_t i) {
  const GOALS_DATA& g = *m_goals;
  switch (m_mode) {
    case kCpuTime: return g.Goals_CPUTimes != nullptr ? m_doc->FromSIValue(g.Goals_CPUTimes[i], 29) : 0.0;
    case kPhysicalTime: return g.Goals_PhysTimes != nullptr ? m_doc->FromSIValue(g.Goals_PhysTimes[i], 22) : 0.0;
    case kTravels: return g.Goals_Volumes != nullptr ? m_doc->FromSIValue(g.Goals_Volumes[i], kUnitTravels) : 0.0;
    default: return g.Goals_Iterations != nullptr ? g.Goals_Iterations[i] : 0.0;
  }
}

// A goal of the project that the results lack: the first of the project's
// collections that holds its identifier gives its name, kind and unit. A
// collection item that cannot be had counts as no goal.
bool CGoalsPlotThread::FindProjectGoal(const std::wstring& id, SGoalBlock* block) {
  IQVProject* project = m_doc->GetProjectInterface();
  if (project == nullptr) return false;
  // The order matters: if two collections hold the same identifier, the earlier one in this list
  // wins.
  for (const int32_t slot : {190, 193, 191, 192}) {
    IQVCollection* goals = nullptr;
    if (FAILED(project->GetGoalCollection(slot, &goals)) || goals == nullptr) continue;
    // Takes over the reference just received, so every continue and the return below release the
    // collection.
    const auto held = qv::ComPtr<IQVCollection>::attach(goals);
    int32_t count = 0;
    if (FAILED(goals->GetCount(&count))) continue;
    // The collection's items are numbered from 1.
    for (int32_t i = 1; i <= count; ++i) {
      IUnknown* item = nullptr;
      if (FAILED(goals->GetItem(i, &item)) || item == nullptr) continue;
      IQVGoalItem* goal = nullptr;
      item->QueryInterface(IID_IQVGoalItem, reinterpret_cast<void**>(&goal));
      // The goal interface holds its own reference, so the item is released whether or not the
      // query succeeded.
      item->Release();
      if (goal == nullptr) continue;
      const auto goalHeld = qv::ComPtr<IQVGoalItem>::attach(goal);
      std::wstring identifier;
      // Goals are matched by their second name; the one from GetName is only for display.
      if (FAILED(goal->GetSecondName(&identifier)) || identifier != id) continue;
      goal->GetName(&block->name);
      goal->GetParameter(&block->kind);
      goal->GetUnitKind(&block->unit);
      return true;
    }
  }
  return false;
}

// Fills the block from the results' record if there is one, else from the project. A goal found in
// neither keeps kind -1 and unit 0 and goes by its id. The result tells only whether the results
// hold the goal.
bool CGoalsPlotThread::DescribeGoal(const std::wstring& id, SGoalBlock* block) {
  block->id = id;
  block->record = FindGoalRecord(m_goals, id);
  if (block->record != nullptr) {
    block->kind = block->record->type;
    block->unit = block->record->unit_kind;
    block->name = qv::from_utf16(block->record->name);
  } else if (!FindProjectGoal(id, block)) {
    block->name = id;
  }
  if (IQVProject* project = m_doc->GetProjectInterface()) project->GetGoalKindName(block->kind, &block->quantity);
  return block->record != nullptr;
}

// WriteGoal both searches for this text and writes it as the heading, so goals of the same
// quantity and unit get the same label.
std::wstring CGoalsPlotThread::BlockLabel(const SGoalBlock& block) {
  return (block.kind == -1 ? block.name : block.quantity) + L" (" + m_doc->GetUnitNameText(block.unit) + L")";
}

// The name followed by a bracketed list in which each field ends in a semicolon. An absent value
// still leaves its field, blank or empty, so the later fields keep their positions. A goal without
// a record gets the bare name.
std::wstring CGoalsPlotThread::Description(const SGoalBlock& block) {
  std::wstring text = block.name;
  const GOAL_RECORD* g = block.record;
  if (g == nullptr) return text;
  // For these two types the subscript selects a substance, whose name is added in parentheses;
  // they stay empty when the field link can't supply it.
  if (g->type == 12 || g->type == 13) {
    CFieldLink* link = m_doc->GetFieldLink();
    const char* substance = link != nullptr && link->get_FSubst_name != nullptr ? link->get_FSubst_name(g->subscript)
                                                                                   : nullptr;
    text += L"(" + qv::from_utf8(substance != nullptr ? substance : "") + L")";
  }
  const int32_t unit = block.unit;
  // Delta and criterion are differences, so the unit's zero offset has to cancel out. In degrees
  // Celsius a delta of 5 K gives -268.15 - (-273.15) = 5, where a plain conversion would show
  // -268.15.
  const auto difference = [&](double value) {
    return Printed(L"%.9g", m_doc->FromSIValue(value, unit) - m_doc->FromSIValue(0.0, unit));
  };
  text += L" [";
  text += (g->use_for_convergence == 1 ? PostText(261) : PostText(262)) + L";";
  // Progress is stored in tenths, so 455 is shown as 45.5; the value 10000 gets a fixed text
  // instead.
  text += (g->progress == 10000 ? PostText(535) : m_doc->FormatValueText(g->progress * 0.1, kUnitTravels, false)) +
          L";";
  text += difference(g->delta) + L";";
  text += (g->use_for_convergence == 1 ? difference(g->criterion) : std::wstring(L" ")) + L";";
  // The average, minimum and maximum are taken from the last iteration; without iterations their
  // fields stay empty.
  const int32_t last = m_goals->n_iterations - 1;
  for (const double* values : {g->goal_AvValues, g->goal_MinValues, g->goal_MaxValues})
    text += (values != nullptr && last >= 0 ? m_doc->FormatValueText(values[last], unit, false) : std::wstring()) +
            L";";
  return text + L"]";
}

// The model file name with " [project text]" when the project has one;
// the folder is the macro's argument. Both empty without a file set.
void CGoalsPlotThread::MakeTitle(std::wstring* title, std::wstring* folder) {
  title->clear();
  folder->clear();
  void* files = nullptr;
  if (m_doc->GetProjectFiles(&files) != S_OK || files == nullptr) return;
  // The set arrives as an untyped pointer with a reference, which is taken over here and released
  // on return.
  const auto set = qv::ComPtr<IQVProjectFiles>::attach(static_cast<IQVProjectFiles*>(files));
  qv::Bstr model, text, project;
  if (SUCCEEDED(set->GetModelFileName(model.out()))) *title = model.str();
  if (SUCCEEDED(set->GetProjectText(text.out())) && !text.str().empty()) *title += L" [" + text.str() + L"]";
  if (SUCCEEDED(set->GetProjectFolder(project.out()))) *folder = project.str();
}

int CGoalsPlotThread::PutGoalValues(const SGoalBlock& block, int32_t step, int32_t rows) {
  const int32_t headerRow = s_row;
  if (block.record == nullptr) {
    // A goal without results gets a marker below its header, with an explanation in the next cell.
    // Both cells are written even if the first fails, and the result is 1 only if both succeed.
    const int marked = PutCell(s_column, headerRow + 1, L"notcalc");
    return PutCell(s_column + 1, headerRow + 1, PostText(688)) & marked;
  }
  VARIANT matrix;
  VariantInit(&matrix);
  double* cells = CreateVariantMatrix(&matrix, rows, 2);
  if (cells == nullptr) return 0;
  const double* values = block.record->goal_Values;
  for (int32_t k = 0; k < rows; ++k) {
    // Row k shows iteration k * step: with step 3 the rows hold iterations 0, 3, 6 and so on.
    const int32_t i = k * step;
    cells[k] = XValue(i);
    // The second column follows the whole first one: with 100 rows, the value of row 5 is at 105.
    cells[rows + k] = values != nullptr ? m_doc->FromSIValue(values[i], block.unit) : 0.0;
  }
  // The data must be unlocked before the table is passed on, and VariantClear can't free an array
  // that is still locked.
  SafeArrayUnaccessData(matrix.parray);
  const int written = PutTable(2, rows, headerRow + 1, &matrix, nullptr);
  VariantClear(&matrix);
  return written;
}

// One goal's block; 0 when a step fails before its values (the workbook
// keeps what was written), else 1 with `tables` and-ed with the values'
// write.
int CGoalsPlotThread::WriteGoal(const std::wstring& id, const std::wstring& templatePath, std::wstring* workbook,
                                const std::wstring& title, int32_t step, int32_t rows, int* tables) {
  if (OpenWorkbook(templatePath, *workbook) == 0) return 0;
  SGoalBlock block;
  DescribeGoal(id, &block);
  const std::wstring label = BlockLabel(block);
  // The search for the heading starts from the first cell for each goal; PutGoalValues later reads
  // s_row as the row of the header just written.
  s_row = 1;
  s_column = 1;
  // These steps run in this order and stop at the first failure.
  if (FindHeadingColumn(label, 2) == 0 || MeasureRegion() == 0 || PutProjectLine(title, 2) == 0 ||
      PutHeading(label) == 0)
    return 0;
  if (PutCell(4, 1, std::to_wstring(m_doc->HasCalculationResultsFlag() ? 1 : 0)) == 0) return 0;
  const std::wstring header[2] = {XLabel(), Description(block)};
  if (PutRow(2, header, false) == 0) return 0;
  *tables &= PutGoalValues(block, step, rows);
  return 1;
}

int CGoalsPlotThread::WriteGoalsWorkbook() {
  if (m_goalIds.empty() || m_doc == nullptr) return 0;
  const int32_t n = m_goals != nullptr ? m_goals->n_iterations : 0;
  if (Connect() == 0) return 0;
  // The language folder is given without its trailing separator.
  const std::wstring templatePath = GetResDir() + L"\\" + PostText(4) + L"\\" + m_templateName;
  const std::wstring analysis = PostText(682);
  std::wstring title, folder;
  MakeTitle(&title, &folder);
  // Worked out once for all goals, so every block has the same step and number of rows.
  const SThinning thin = Thin(GroupSize(), n);
  std::wstring workbook;
  int result = 1;
  for (const std::wstring& id : m_goalIds)
    if (WriteGoal(id, templatePath, &workbook, title, thin.step, thin.rows, &result) == 0) return 0;
  CFieldLink* link = m_doc->GetFieldLink();
  PutCell(7, 1, analysis + L":");
  PutCell(8, 1, std::to_wstring(link != nullptr ? link->GetIterationsInAnalysisWindow() : 0));
  // The single & runs the macro even when a value table failed, while the result still reports
  // that failure.
  return RunMacro(workbook, L"DisplayData", folder, 0) & result;
}

// Shows the workbook even when writing it ended early. In quiet mode it is saved before it is
// closed. The exit code is 0 in either case.
int CGoalsPlotThread::Run() {
  try {
    WriteGoalsWorkbook();
    Show();
    if (IsQuiet()) SaveAs(SavePath());
    CloseIfQuiet();
  } catch (const std::exception&) {
    // Spreadsheet errors are reported where they arise; what else goes
    // wrong (memory) ends the job with what was written.
  }
  return 0;
}

// --- the plot-data workbook ---

// A line chart sheet of the value column `column` (2 for the first value
// column) over the x column, named after its header; throws.
void CGoalsPlotThread::AddChart(int32_t column) {
  CXlCharts charts(m_app.GetCharts());
  CXlChart chart(charts.Add(vtMissing, vtMissing, LongArgument(1)));
  CXlRange used(m_sheet.GetUsedRange());
  CXlRange usedRows(used.GetRows());
  // The sheet is filled from row 1, so the used row count is also the last row's number: 100
  // values below the header give 101.
  const LONG last = usedRows.GetCount();
  chart.SetChartType(4);
  const CTextArgument first(CellAddress(2, column)), end(CellAddress(last, column));
  CXlRange values(m_sheet.GetRange(first.get(), end.get()));
  chart.SetSourceData(values.m_lpDispatch, LongArgument(2));
  // The source data covers only the value column, so the x values have to be given to its series
  // separately.
  const CTextArgument xFirst(CellAddress(2, 1)), xEnd(CellAddress(last, 1));
  CXlRange xValues(m_sheet.GetRange(xFirst.get(), xEnd.get()));
  CXlSeries series(chart.SeriesCollection(LongArgument(1)));
  series.SetXValues(ObjectArgument(xValues.m_lpDispatch));
  const std::wstring name = HeaderText(column), xName = HeaderText(1);
  // A name the spreadsheet refuses throws here, and WritePlotDataWorkbook then reports it and adds
  // no further charts.
  chart.SetName(name);
  CXlAxis valueAxis(chart.Axes(LongArgument(2), 1));
  valueAxis.SetHasTitle(TRUE);
  CXlAxisTitle(valueAxis.GetAxisTitle()).SetCaption(name);
  CXlAxis categoryAxis(chart.Axes(LongArgument(1), 1));
  categoryAxis.SetHasTitle(TRUE);
  CXlAxisTitle(categoryAxis.GetAxisTitle()).SetCaption(xName);
  CXlPlotArea area(chart.GetPlotArea());
  CXlInterior(area.GetInterior()).SetColorIndex(LongArgument(-4142));
}

// Reads the header back from row 1 of the sheet. A cell that holds no text gives an empty string.
// The text is copied before VariantClear frees the original.
std::wstring CGoalsPlotThread::HeaderText(int32_t column) {
  const CTextArgument cell(CellAddress(1, column));
  CXlRange range(m_sheet.GetRange(cell.get(), vtMissing));
  VARIANT value = range.GetValue();
  std::wstring text = value.vt == VT_BSTR ? qv::bstr_to_wstring(value.bstrVal) : std::wstring();
  VariantClear(&value);
  return text;
}

int CGoalsPlotThread::WritePlotDataWorkbook() {
  const int32_t columns = ColumnCount(), rows = m_rowCount;
  // All column choices are checked before anything is allocated or opened, because the names are
  // indexed without a check below.
  if (columns == 0 || rows == 0 || m_selected.empty()) return 0;
  if (m_xColumn < 0 || m_xColumn >= columns) return 0;
  for (const int32_t c : m_selected)
    if (c < 0 || c >= columns) return 0;
  const int32_t width = 1 + static_cast<int32_t>(m_selected.size());
  std::vector<std::wstring> headers{m_columnNames[static_cast<size_t>(m_xColumn)]};
  // The x column always comes first: x column 0 with columns 2 and 5 selected gives the sources 0,
  // 2, 5 and a width of 3.
  std::vector<int32_t> sources{m_xColumn};
  for (const int32_t c : m_selected) {
    headers.push_back(m_columnNames[static_cast<size_t>(c)]);
    sources.push_back(c);
  }
  VARIANT matrix;
  VariantInit(&matrix);
  double* cells = CreateVariantMatrix(&matrix, rows, width);
  if (cells == nullptr) return 0;
  // Flags in the same layout as the cells, so that PutTable can tell unset cells from zeros.
  std::vector<uint8_t> valid(static_cast<size_t>(rows) * static_cast<size_t>(width));
  for (int32_t j = 0; j < width; ++j)
    for (int32_t r = 0; r < rows; ++r) {
      const size_t at = static_cast<size_t>(j) * static_cast<size_t>(rows) + static_cast<size_t>(r);
      cells[at] = Value(sources[static_cast<size_t>(j)], r);
      valid[at] = IsSet(sources[static_cast<size_t>(j)], r) ? 1 : 0;
    }
  SafeArrayUnaccessData(matrix.parray);
  s_row = 1;
  s_column = 1;
  int result = 0;
  // Only the last three characters are exchanged, which keeps the dot: "goals.txt" becomes
  // "goals.xls".
  std::wstring workbook = m_dataFile.size() >= 3 ? m_dataFile.substr(0, m_dataFile.size() - 3) + L"xls" : L"xls";
  if (Connect() != 0 && OpenWorkbook(L"", workbook) != 0) {
    result = PutRow(headers, false);
    result &= PutTable(width, rows, 2, &matrix, valid.data());
    try {
      m_sheet.SetName(L"Plot Data");
      // Sheet columns count from 1 and the x column is the first, so the charts start at column 2.
      for (int32_t j = 1; j < width; ++j) AddChart(j + 1);
    } catch (const CDispatchException& error) {
      // A chart that fails turns the result to 0, but the data is already in the sheet and the
      // workbook is still shown.
      ReportError(error);
      result = 0;
    }
    Show();
  }
  // Needed on this common path whether or not a workbook was opened, as the matrix was made before
  // connecting.
  VariantClear(&matrix);
  return result;
}
