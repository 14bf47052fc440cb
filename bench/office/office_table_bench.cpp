// The table writer of the post-processor against a plain libxlsxwriter
// program: a table of 10^6 doubles as 5 x 10^4 rows x 20 columns (a block
// of the table writer stays below row 65501, so 10^5 rows cannot be one
// table)
// - TableThreadExport: a CTableThread with a title and one block of 20
//   columns x 5 x 10^4 rows filled by SetCell, ExportToExcel from the "points"
//   template (no macro), then SaveAs and CloseWorkbook;
// - PlainXlsxWriterTable: the same cells (the title at B2, the block's
//   name at B4, its headers in row 5, the values from B6) written with
//   libxlsxwriter and saved, nothing else.
// File sizes are reported beside the times. Figures in bench/office.md.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/export/CTableThread.h"

namespace {

constexpr int kRows = 50000;
constexpr int kColumns = 20;

double CellValue(int row, int column) { return row * 0.001 + column * 1.25 + 1.0 / (1 + row % 7); }

std::string ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtablebench-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

std::vector<std::wstring> Headers() {
  std::vector<std::wstring> headers;
  for (int c = 0; c < kColumns; ++c) headers.push_back(L"Column " + std::to_wstring(c + 1));
  return headers;
}

const std::wstring kTemplate = qv::from_utf8(QV_SOURCE_DIR "/resources/post/templates/points.xlt");

void TableThreadExport(benchmark::State& state) {
  const std::string file = ScratchFolder() + "/table.xlsx";
  int64_t ok = 1;
  for (auto _ : state) {
    CTableThread table;
    table.SetTitle(L"Table");
    table.AddColumn(L"Block", Headers(), kColumns, kRows, 0);
    for (int c = 0; c < kColumns; ++c)
      for (int r = 0; r < kRows; ++r) table.SetCell(CellValue(r, c), c, r, 0, 1);
    ok &= table.ExportToExcel(kTemplate, L"", L"") != 0;
    ok &= table.SaveAs(qv::from_utf8(file)) != 0;
    table.CloseWorkbook();
  }
  state.counters["ok"] = static_cast<double>(ok);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

void PlainXlsxWriterTable(benchmark::State& state) {
  const std::string file = ScratchFolder() + "/plain_table.xlsx";
  const std::vector<std::wstring> headers = Headers();
  for (auto _ : state) {
    lxw_workbook* book = workbook_new(file.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 1, 1, "Table", nullptr);
    worksheet_write_string(sheet, 3, 1, "Block", nullptr);
    for (int c = 0; c < kColumns; ++c)
      worksheet_write_string(sheet, 4, 1 + c, qv::to_utf8(headers[c]).c_str(), nullptr);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) worksheet_write_number(sheet, 5 + r, 1 + c, CellValue(r, c), nullptr);
    workbook_define_name(book, "Title", "=Sheet1!$B$2");
    if (workbook_close(book) != LXW_NO_ERROR) std::abort();
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

BENCHMARK(TableThreadExport)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainXlsxWriterTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
