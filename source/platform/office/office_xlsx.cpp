// Workbook.SaveAs: the workbook's sheets, names and charts through
// libxlsxwriter into a file beside the target, renamed over it at the end.
#include "platform/office/office_xlsx.h"

#include <xlsxwriter.h>

#include <cmath>

#include "platform/win/atomic_file.h"
#include "platform/win/wtext.h"

namespace qv::office {
namespace {

[[noreturn]] void Refuse(const std::wstring& what, lxw_error error) {
  throw COfficeError(L"SaveAs: " + what + L" (" + from_utf8(lxw_strerror(error)) + L").");
}

// `what` is built before the call even when nothing failed, so it should have no side effects.
void Check(lxw_error error, const std::wstring& what) {
  if (error != LXW_NO_ERROR) Refuse(what, error);
}

// Frees the library's workbook unless it was closed (which frees it).
class CLibraryWorkbook {
 public:
  explicit CLibraryWorkbook(const std::string& path) : m_book(workbook_new(path.c_str())) {}
  ~CLibraryWorkbook() {
    if (m_book != nullptr) lxw_workbook_free(m_book);
  }
  CLibraryWorkbook(const CLibraryWorkbook&) = delete;
  CLibraryWorkbook& operator=(const CLibraryWorkbook&) = delete;
  lxw_workbook* get() const { return m_book; }
  // The pointer is cleared before the result is looked at: a failed close has freed the workbook
  // as well, and the destructor must not free it again.
  lxw_error Close() {
    const lxw_error error = workbook_close(m_book);
    m_book = nullptr;
    return error;
  }

 private:
  lxw_workbook* m_book;
};

// Numbers and texts row by row; a number the file cannot hold (NaN,
// infinity) stays blank.
void WriteCells(lxw_worksheet* out, const CWorksheet& sheet) {
  // Model rows count from 1, the library's rows and the index into the row's cells from 0. With r
  // = 4 and c = 27 the library gets row 3, column 27, and an error names the cell AB4.
  for (int32_t r = 1; r <= sheet.StoredRows(); ++r) {
    const std::vector<SCell>& cells = sheet.RowCells(r);
    for (size_t c = 0; c < cells.size(); ++c) {
      const SCell& cell = cells[c];
      const auto row = static_cast<lxw_row_t>(r - 1);
      const auto column = static_cast<lxw_col_t>(c);
      // A cell that is neither a finite number nor a text matches no branch and leaves no entry in
      // the file.
      if (cell.kind == CellKind::Number && std::isfinite(cell.number)) {
        Check(worksheet_write_number(out, row, column, cell.number, nullptr), L"a number could not be written");
      } else if (cell.kind == CellKind::Text) {
        const std::string text = to_utf8(sheet.TextOf(cell));
        Check(worksheet_write_string(out, row, column, text.c_str(), nullptr),
              L"the text of cell " + ColumnLetters(static_cast<int32_t>(c) + 1) + std::to_wstring(r) + L" of sheet \"" +
                  sheet.Name() + L"\" could not be written");
      }
    }
  }
}

// Whether the x values are numbers that are not evenly spaced, so that a
// line chart (which spaces its categories evenly) would misplace them.
bool UnevenNumbers(const SRangeRef& x) {
  const SRect& r = x.rect;
  std::vector<double> values;
  for (int32_t row = r.row1; row <= r.row2; ++row)
    for (int32_t column = r.column1; column <= r.column2; ++column) {
      // One unstored or non-numeric cell turns the whole range into labels, which a line chart may
      // space evenly.
      const SCell* cell = x.sheet->Find(row, column);
      if (cell == nullptr || cell->kind != CellKind::Number) return false;
      values.push_back(cell->number);
    }
  // Two points are evenly spaced whatever their distance; the return also keeps back() from an
  // empty list and the divisor above zero.
  if (values.size() < 3) return false;
  // Each value is held against the straight line from the first to the last, so rounding does not
  // add up from step to step. For 0, 1, 2, 4 the step is 4/3 and the second value is off by 1/3
  // against a tolerance of 4e-9: uneven. For 0, 10, 20 nothing is off.
  const double step = (values.back() - values.front()) / static_cast<double>(values.size() - 1);
  // Grows with the larger end value, to about 4.5e-5 near 45000; the tiny addend keeps it above
  // zero when both ends are 0.
  const double tolerance = 1e-9 * std::max(std::fabs(values.front()), std::fabs(values.back())) + 1e-300;
  for (size_t i = 1; i < values.size(); ++i)
    if (std::fabs(values[i] - values[0] - step * static_cast<double>(i)) > tolerance) return true;
  return false;
}

uint8_t LibraryChartType(const SChart& chart) {
  switch (chart.type) {
    case kChartScatter:
      return LXW_CHART_SCATTER;
    case kChartScatterLines:
      return LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS;
    case kChartScatterLinesNoMarkers:
      return LXW_CHART_SCATTER_STRAIGHT;
    case kChartColumnClustered:
      return LXW_CHART_COLUMN;
    default:
      break;
  }
  // Only types not named above get here. The first series decides for the whole chart, since the
  // library takes one type per chart; the x values of later series are not looked at.
  const bool uneven =
      !chart.series.empty() && chart.series[0].hasCategories && UnevenNumbers(chart.series[0].categories);
  return uneven ? LXW_CHART_SCATTER_STRAIGHT : LXW_CHART_LINE;
}

// Turns a 1-based inclusive range into the library's 0-based inclusive one: A2:A10 (rows 2 to 10,
// column 1) becomes rows 1 to 9, column 0.
void SetRange(lxw_chart_series* series, const SRangeRef& range, bool categories) {
  const std::string sheet = to_utf8(range.sheet->Name());
  const SRect& r = range.rect;
  const auto row1 = static_cast<lxw_row_t>(r.row1 - 1), row2 = static_cast<lxw_row_t>(r.row2 - 1);
  const auto col1 = static_cast<lxw_col_t>(r.column1 - 1), col2 = static_cast<lxw_col_t>(r.column2 - 1);
  if (categories)
    chart_series_set_categories(series, sheet.c_str(), row1, col1, row2, col2);
  else
    chart_series_set_values(series, sheet.c_str(), row1, col1, row2, col2);
}

void WriteChart(lxw_workbook* book, lxw_chartsheet* out, const CChartSheet& sheet) {
  const SChart& spec = sheet.chart;
  // A chart sheet without data is saved without a chart: the file format
  // does not take a chart of no series.
  if (spec.series.empty()) return;
  // The library's workbook owns the chart and its series, so the throws below leave nothing to
  // free here.
  lxw_chart* chart = workbook_add_chart(book, LibraryChartType(spec));
  if (chart == nullptr) throw COfficeError(L"SaveAs: the chart of \"" + sheet.Name() + L"\" could not be made.");
  for (const SSeries& s : spec.series) {
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    if (series == nullptr) throw COfficeError(L"SaveAs: a series of \"" + sheet.Name() + L"\" could not be made.");
    SetRange(series, s.values, false);
    if (s.hasCategories) SetRange(series, s.categories, true);
    if (!s.name.empty()) chart_series_set_name(series, to_utf8(s.name).c_str());
  }
  if (spec.category.hasTitle && !spec.category.title.empty())
    chart_axis_set_name(chart->x_axis, to_utf8(spec.category.title).c_str());
  if (spec.value.hasTitle && !spec.value.title.empty())
    chart_axis_set_name(chart->y_axis, to_utf8(spec.value.title).c_str());
  if (spec.plotAreaColorIndex == kColorNone) {
    lxw_chart_fill none{};
    none.none = LXW_TRUE;
    chart_plotarea_set_fill(chart, &none);
  }
  // With one unnamed series the legend could only show a made-up name. Two or more series keep it,
  // named or not.
  if (spec.series.size() == 1 && spec.series[0].name.empty()) chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  Check(chartsheet_set_chart(out, chart), L"the chart of \"" + sheet.Name() + L"\" could not be placed");
}

void WriteSheets(lxw_workbook* out, const CWorkbook& book) {
  for (size_t i = 0; i < book.SheetCount(); ++i) {
    const CSheet& sheet = book.SheetAt(i);
    const std::string name = to_utf8(sheet.Name());
    const bool active = &sheet == &book.ActiveSheet();
    // The kind is what justifies the downcasts below. Anything but a worksheet is taken for a
    // chart sheet, so a further kind would need its own branch.
    if (sheet.GetKind() == CSheet::Kind::Worksheet) {
      lxw_worksheet* ws = workbook_add_worksheet(out, name.c_str());
      if (ws == nullptr) throw COfficeError(L"SaveAs: the sheet \"" + sheet.Name() + L"\" could not be made.");
      WriteCells(ws, static_cast<const CWorksheet&>(sheet));
      if (active) worksheet_activate(ws);
    } else {
      lxw_chartsheet* cs = workbook_add_chartsheet(out, name.c_str());
      if (cs == nullptr) throw COfficeError(L"SaveAs: the chart sheet \"" + sheet.Name() + L"\" could not be made.");
      WriteChart(out, cs, static_cast<const CChartSheet&>(sheet));
      if (active) chartsheet_activate(cs);
    }
  }
}

// Each name stands for one cell, written as an absolute reference: column 3 and row 5 end in
// !$C$5. Without the dollar signs the reference would shift with the cell that uses the name.
void WriteNames(lxw_workbook* out, const CWorkbook& book) {
  for (const SDefinedName& n : book.Names()) {
    const std::wstring formula =
        L"=" + QuotedSheetName(n.sheet->Name()) + L"!$" + ColumnLetters(n.column) + L"$" + std::to_wstring(n.row);
    Check(workbook_define_name(out, to_utf8(n.name).c_str(), to_utf8(formula).c_str()),
          L"the name \"" + n.name + L"\" could not be defined");
  }
}

}  // namespace

void SaveWorkbookXlsx(const CWorkbook& book, const std::string& target) {
  CAtomicFile file;
  if (!file.Reserve(target))
    throw COfficeError(L"SaveAs: \"" + from_utf8(target) + L"\" cannot be written (no new file can be made there).");
  CLibraryWorkbook out(file.TempPath());
  if (out.get() == nullptr) throw COfficeError(L"SaveAs: the workbook could not be started.");
  WriteSheets(out.get(), book);
  WriteNames(out.get(), book);
  // The library puts the file together in workbook_close, so a full disk shows up here. Commit
  // must come after it, or the rename would put an unfinished file over the target.
  Check(out.Close(), L"\"" + from_utf8(target) + L"\" could not be written");
  if (!file.Commit()) throw COfficeError(L"SaveAs: \"" + from_utf8(target) + L"\" could not be replaced.");
}

}  // namespace qv::office
