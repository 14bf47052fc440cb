// The spreadsheet server against a plain libxlsxwriter program: a table of
// 10^5 rows x 10 columns of doubles
// - OfficeRangeValuePut: one Range.Value put of the whole table (a 2-D
//   VT_R8 SAFEARRAY) through IDispatch, then a Range.Value get of it with
//   a checksum of the cells read back (the cells per second of the put);
// - OfficeSaveAs: Workbooks.Add, the put, Workbook.SaveAs to an .xlsx
//   file (the raw automation path, no table writer above it);
// - PlainXlsxWriter: the same cells written with worksheet_write_number
//   and saved with workbook_close, nothing else.
// File sizes are reported beside the times. Figures in bench/office.md.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/office/office.h"
#include "platform/win/wtext.h"

namespace {

// The row count also ends the range text kTableCells, and 100000 stays within the 1048576 rows
// that an .xlsx sheet can hold.
constexpr int kRows = 100000;
constexpr int kColumns = 10;

// Computed from the indices alone, so ExpectedSum can produce the same doubles again without
// storing the table. The divisor runs from 1 to 7 and is never zero. Row 8, column 2 gives 0.008 +
// 2.5 + 1/2 = 3.008.
double CellValue(int row, int column) { return row * 0.001 + column * 1.25 + 1.0 / (1 + row % 7); }

std::string ScratchFolder() {
  // The static runs the lambda once per process, so both file benchmarks write into one folder.
  // mkdtemp replaces the X characters in place, hence the writable, non-const string.
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvofficebench-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

VARIANT Arg(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  // An error variant with this code is how automation marks an optional argument as left out while
  // keeping its position.
  if (vt == VT_ERROR) v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

VARIANT Long(int32_t value) {
  VARIANT v = Arg(VT_I4);
  v.lVal = value;
  return v;
}

VARIANT Text(const std::wstring& text) {
  VARIANT v = Arg(VT_BSTR);
  v.bstrVal = qv::bstr_from_wstring(text);
  return v;
}

// One Invoke; the arguments are cleared, the result handed back.
VARIANT Call(IDispatch* object, DISPID id, WORD kind, std::vector<VARIANT> args = {}) {
  // IDispatch takes arguments last first, so callers list them in natural order and they are
  // reversed here. The copy is bitwise: strings and arrays now belong to packed, and the caller
  // must not clear its own variants.
  std::vector<VARIANT> packed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = kind == DISPATCH_PROPERTYPUT;
  // A property put must pass its new value as the named argument DISPID_PROPERTYPUT. Names match
  // the front of the packed list, which is the caller's last argument.
  DISPPARAMS params{packed.data(), put ? &named : nullptr, static_cast<UINT>(packed.size()), put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  if (FAILED(object->Invoke(id, GUID_NULL, 0, kind, &params, &result, nullptr, nullptr))) std::abort();
  for (VARIANT& v : packed) VariantClear(&v);
  return result;
}

// The variant is not cleared, because the reference it carries passes to the returned pointer. It
// must hold an object, as vt is not checked.
qv::ComPtr<IDispatch> Object(VARIANT v) { return qv::ComPtr<IDispatch>::attach(v.pdispVal); }

qv::ComPtr<IDispatch> Application() {
  // Registration comes first so that GetActiveObject has a running server to find.
  qv::office::RegisterSpreadsheetServer();
  IUnknown* running = nullptr;
  GetActiveObject(qv::office::CLSID_SpreadsheetApplication, nullptr, &running);
  qv::ComPtr<IDispatch> app;
  running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(app.out()));
  running->Release();
  return app;
}

// The table as the table writers hand it over: rows fastest.
VARIANT Table() {
  SAFEARRAYBOUND bounds[2] = {{kRows, 0}, {kColumns, 0}};
  VARIANT v = Arg(VT_ARRAY | VT_R8);
  v.parray = SafeArrayCreate(VT_R8, 2, bounds);
  // Filled straight through pvData in column order: row 2 of column 3 lands at index 3 * 100000 +
  // 2 = 300002.
  auto* data = static_cast<double*>(v.parray->pvData);
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) data[size_t(c) * kRows + r] = CellValue(r, c);
  return v;
}

// Gives "A1:J100000". The letter J is fixed for ten columns and must change together with
// kColumns.
const std::wstring kTableCells = L"A1:J" + std::to_wstring(kRows);

struct SBook {
  qv::ComPtr<IDispatch> app, book, sheet;
};

SBook NewBook() {
  SBook b;
  b.app = Application();
  qv::ComPtr<IDispatch> books = Object(Call(b.app.get(), 0x23C, DISPATCH_PROPERTYGET));
  b.book = Object(Call(books.get(), 0xB5, DISPATCH_METHOD, {Long(-4167)}));
  b.sheet = Object(Call(b.book.get(), 0x133, DISPATCH_PROPERTYGET));
  return b;
}

void PutTable(IDispatch* sheet) {
  // The table is built inside this function and freed by Call, so its creation counts in the timed
  // put.
  qv::ComPtr<IDispatch> range = Object(Call(sheet, 0xC5, DISPATCH_PROPERTYGET, {Text(kTableCells), Arg(VT_ERROR)}));
  Call(range.get(), 0x06, DISPATCH_PROPERTYPUT, {Table()});
}

void CloseBook(IDispatch* book) {
  Call(book, 0x115, DISPATCH_METHOD, {Long(0), Arg(VT_ERROR), Arg(VT_ERROR)});
}

double Checksum(IDispatch* sheet) {
  qv::ComPtr<IDispatch> range = Object(Call(sheet, 0xC5, DISPATCH_PROPERTYGET, {Text(kTableCells), Arg(VT_ERROR)}));
  VARIANT values = Call(range.get(), 0x06, DISPATCH_PROPERTYGET);
  double sum = 0.0;
  // The values come back as an array of VARIANTs, not plain doubles. They are added in memory
  // order, and dblVal is read without a look at vt.
  const auto* cells = static_cast<const VARIANT*>(values.parray->pvData);
  for (size_t i = 0; i < size_t(kRows) * kColumns; ++i) sum += cells[i].dblVal;
  VariantClear(&values);
  return sum;
}

double ExpectedSum() {
  double sum = 0.0;
  // Columns outside, rows inside, as Table lays them out: floating-point sums depend on order, and
  // the result is compared for exact equality.
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) sum += CellValue(r, c);
  return sum;
}

void OfficeRangeValuePut(benchmark::State& state) {
  SBook b = NewBook();
  double checksum = 0.0;
  for (auto _ : state) {
    PutTable(b.sheet.get());
    // The read-back is kept out of the measured time. Each pass overwrites the checksum, so the
    // last one is what gets compared.
    state.PauseTiming();
    checksum = Checksum(b.sheet.get());
    state.ResumeTiming();
  }
  CloseBook(b.book.get());
  state.counters["cells_per_s"] =
      benchmark::Counter(double(kRows) * kColumns * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["checksum_ok"] = checksum == ExpectedSum() ? 1 : 0;
}

int64_t FileSize(const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }

void OfficeSaveAs(benchmark::State& state) {
  const std::string file = ScratchFolder() + "/office.xlsx";
  for (auto _ : state) {
    SBook b = NewBook();
    PutTable(b.sheet.get());
    std::vector<VARIANT> args{Text(qv::from_utf8(file))};
    // The fillers hold positions: the file name is argument 1, the Long is argument 7, and eleven
    // are passed in all.
    for (int k = 0; k < 5; ++k) args.push_back(Arg(VT_ERROR));
    args.push_back(Long(1));
    for (int k = 0; k < 4; ++k) args.push_back(Arg(VT_ERROR));
    Call(b.book.get(), 0x11C, DISPATCH_METHOD, std::move(args));
    CloseBook(b.book.get());
  }
  state.counters["bytes"] = static_cast<double>(FileSize(file));
}

void PlainXlsxWriter(benchmark::State& state) {
  const std::string file = ScratchFolder() + "/plain.xlsx";
  for (auto _ : state) {
    lxw_workbook* book = workbook_new(file.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) worksheet_write_number(sheet, r, c, CellValue(r, c), nullptr);
    // workbook_close writes the file and frees the workbook, so it belongs in the timed loop and a
    // new workbook is needed for each pass.
    if (workbook_close(book) != LXW_NO_ERROR) std::abort();
  }
  state.counters["bytes"] = static_cast<double>(FileSize(file));
}

BENCHMARK(OfficeRangeValuePut)->Unit(benchmark::kMillisecond);
BENCHMARK(OfficeSaveAs)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainXlsxWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
