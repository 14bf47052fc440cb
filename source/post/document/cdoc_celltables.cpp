// The mesh cell tables of the document: the results library's listing of
// the cells of one category inside a box, with the values of chosen
// parameters, as a block of a text file or of a spreadsheet table. The
// request names the parameters by their identifiers; their display names
// and units come from the loaded results' parameter set, the numbers in
// the project's units.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "platform/win/atomic_file.h"
#include "post/core/FieldLink.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/post_cell_calls.h"
#include "post/document/six_digit_text.h"
#include "post/export/CTableThread.h"
#include "viewer/cell_records.h"

namespace {

constexpr int32_t kLengthCategory = 10;
constexpr int32_t kCellSizeCategory = 26;
constexpr int32_t kSecondCellCategory = 42;

// The name texts a prepared record points to; the record's own
// bookkeeping field holds it.
struct SCellQueryNames {
  std::vector<std::u16string> texts;
  std::vector<const char16_t*> items;
};

// Selector of the listing by category 0 to 4.
constexpr int32_t kCategorySelector[5] = {0, -1, 1, 1, 2};

// The flag the parameter set gives a parameter; false when it does not
// know the parameter.
bool ParameterFlag(IVisualizationParameters* parameters, const std::wstring& identifier, LONG bit, bool* set) {
  if (parameters == nullptr) return false;
  qv::Bstr id(identifier);
  VARIANT_BOOL flag = 0;
  if (FAILED(parameters->GetFlagByGUID(id.get(), bit, &flag))) return false;
  *set = flag != 0;
  return true;
}

bool TakesName(int category, IVisualizationParameters* parameters, const std::wstring& identifier) {
  bool set = false;
  switch (category) {
    case 0: return ParameterFlag(parameters, identifier, 3, &set) && !set;
    case 1: return ParameterFlag(parameters, identifier, 1, &set) && set;
    default: return true;
  }
}

// A listed parameter: its display name and unit category.
struct SListedParameter {
  std::wstring name;
  int32_t category = kSecondCellCategory;
};

// The parameters of a filled record, as the library lists their values:
// those the parameter set knows, in record order.
std::vector<SListedParameter> ListedParameters(IVisualizationParameters* parameters,
                                               const BRICKS_PARAMETERS& record) {
  std::vector<SListedParameter> listed;
  for (int32_t j = 0; parameters != nullptr && j < record.param_ids.count; ++j) {
    const char16_t* id = record.param_ids.items[j];
    qv::Bstr text(qv::from_utf16(id != nullptr ? std::u16string_view(id) : std::u16string_view()));
    IVisualizationParameter* parameter = nullptr;
    if (FAILED(parameters->GetParameterByGUID(text.get(), &parameter)) || parameter == nullptr) continue;
    SListedParameter p;
    qv::Bstr name;
    LONG category = kSecondCellCategory;
    if (SUCCEEDED(parameter->GetName(name.out()))) p.name = name.str();
    if (SUCCEEDED(parameter->GetUnitKind(&category))) p.category = category;
    parameter->Release();
    listed.push_back(std::move(p));
  }
  return listed;
}

std::string Utf8(const std::wstring& text) { return qv::to_utf8(text); }

std::wstring Printf(const wchar_t* format, const std::wstring& a, const std::wstring& b = {}) {
  std::vector<wchar_t> buffer(a.size() + b.size() + 64);
  const int n = std::swprintf(buffer.data(), buffer.size(), format, a.c_str(), b.c_str());
  return n < 0 ? std::wstring() : std::wstring(buffer.data(), static_cast<size_t>(n));
}

// The rows are written in chunks of about this many bytes.
constexpr size_t kRowBuffer = 1 << 16;

// The most a value of a row takes: a tab and 32 characters.
constexpr size_t kValueRoom = 33;

// A value of a row as "%g" prints it, after a tab and right-aligned in
// at least 12 characters when it is not the row's first; the end.
char* AppendValue(char* at, double value, bool padded) {
  if (!padded) return at + SixDigitText(value, at);
  *at++ = '\t';
  char digits[32];
  const size_t n = SixDigitText(value, digits);
  for (size_t i = n; i < 12; ++i) *at++ = ' ';
  std::memcpy(at, digits, n);
  return at + n;
}

}  // namespace

int CDoc::BuildCellQuery(int category, int choice, const double box[6], const std::vector<std::wstring>* names,
                         BRICKS_PARAMETERS* record) {
  if (record == nullptr) return 0;
  FreeCellQuery(record);
  if (choice < 1 || category < 0 || category > 4) return 0;
  BRICK_FILTER& f = record->filter;
  f.use_box = 1;
  for (int i = 0; i < 6; ++i) f.box[i] = box[i];
  f.use_kind = category == 3 ? 0 : 1;
  f.kind = kCategorySelector[category];
  int32_t* const choiceFlags[4] = {&f.marked_fluid, &f.marked_solid, &f.fluid_shared, &f.solid_shared};
  if (choice >= 2 && choice <= 5) *choiceFlags[choice - 2] = 1;
  if (category == 3) f.fluid_wall30 = 1;
  if (names == nullptr) return 1;
  try {
    auto* store = new SCellQueryNames;
    record->param_ids.table = store;
    for (const std::wstring& name : *names)
      if (TakesName(category, m_visualizationParameters, name)) store->texts.push_back(qv::to_utf16(name));
    for (const std::u16string& text : store->texts) store->items.push_back(text.c_str());
    record->param_ids.items = store->items.data();
    record->param_ids.count = static_cast<int32_t>(store->items.size());
  } catch (const std::bad_alloc&) {
    FreeCellQuery(record);
    return E_OUTOFMEMORY;
  }
  return 1;
}

void CDoc::FreeCellQuery(BRICKS_PARAMETERS* record) {
  if (record == nullptr) return;
  if (record->center != nullptr && m_fieldLink != nullptr && m_fieldLink->free_bricks_parameters != nullptr)
    m_fieldLink->free_bricks_parameters(record);
  delete static_cast<SCellQueryNames*>(record->param_ids.table);
  *record = BRICKS_PARAMETERS{};
}

namespace {

// The library fills the record; false when it cannot.
bool FillRecord(CFieldLink* link, BRICKS_PARAMETERS* record) {
  return record != nullptr && link != nullptr && link->Get_bricks_parameters != nullptr &&
         link->Get_bricks_parameters(record) != 0;
}

// The library's arrays go; the request (box, flags, names) stays.
void EmptyRecord(CFieldLink* link, BRICKS_PARAMETERS* record) {
  if (link != nullptr && link->free_bricks_parameters != nullptr) link->free_bricks_parameters(record);
  record->center = record->param_val = record->brick_volume = record->pc_volume = nullptr;
  record->count = 0;
}

}  // namespace

int CDoc::WriteCellTableText(int withCellSize, BOOL secondCellColumn, const std::wstring titles[3],
                             BRICKS_PARAMETERS* record, std::FILE* file) {
  if (file == nullptr || !FillRecord(m_fieldLink, record)) return 0;
  const bool second = withCellSize != 0 && secondCellColumn != FALSE && record->pc_volume != nullptr;
  const std::vector<SListedParameter> listed = ListedParameters(m_visualizationParameters, *record);
  const std::wstring unit = GetUnitNameText(kLengthCategory);
  std::wstring line = titles[0] + L" [";
  for (int i = 0; i < 6; ++i)
    line += (i > 0 ? L", " : L"") + FormatValueText(record->filter.box[i], kLengthCategory, true);
  line += L"]\n";
  line += Printf(L"X [%ls]\t", unit) + Printf(L"Y [%ls]\t", unit) + Printf(L"Z [%ls]\t", unit);
  if (withCellSize != 0) line += Printf(L"%ls [%ls]\t", titles[1], GetUnitNameText(kCellSizeCategory));
  if (second) line += Printf(L"%ls []\t", titles[2]);
  for (const SListedParameter& p : listed) line += Printf(L"%ls [%ls]\t", p.name, GetUnitNameText(p.category));
  line += L"\n";
  std::fputs(Utf8(line).c_str(), file);
  // The rows: each value in the project's unit as "%g" prints it, all but
  // the first right-aligned in 12 characters, tab-separated. They are
  // made in one narrow buffer written in large chunks: the digits are the
  // same in either width, and a wide text and its conversion per value
  // cost many times the listing itself.
  const size_t width = listed.size();
  const size_t rowRoom = (5 + width) * kValueRoom + 1;
  std::vector<char> rows(kRowBuffer + rowRoom);
  char* const begin = rows.data();
  char* at = begin;
  for (int32_t r = 0; r < record->count; ++r) {
    const double* c = record->center + 3 * static_cast<size_t>(r);
    for (int k = 0; k < 3; ++k) at = AppendValue(at, FromSIValue(c[k], kLengthCategory), k > 0);
    if (withCellSize != 0) at = AppendValue(at, FromSIValue(record->brick_volume[r], kCellSizeCategory), true);
    if (second) at = AppendValue(at, FromSIValue(record->pc_volume[r], kSecondCellCategory), true);
    for (size_t j = 0; record->param_val != nullptr && j < width; ++j)
      at = AppendValue(at, FromSIValue(record->param_val[r * width + j], listed[j].category), true);
    *at++ = '\n';
    if (static_cast<size_t>(at - begin) >= kRowBuffer) {
      std::fwrite(begin, 1, static_cast<size_t>(at - begin), file);
      at = begin;
    }
  }
  std::fwrite(begin, 1, static_cast<size_t>(at - begin), file);
  EmptyRecord(m_fieldLink, record);
  return 1;
}

int CDoc::FillCellTableSheet(int withCellSize, BOOL secondCellColumn, const std::wstring titles[3],
                             BRICKS_PARAMETERS* record, CTableThread* table, int* sectionNumber) {
  if (table == nullptr || sectionNumber == nullptr || !FillRecord(m_fieldLink, record)) return 0;
  const bool second = withCellSize != 0 && secondCellColumn != FALSE && record->pc_volume != nullptr;
  const std::vector<SListedParameter> listed = ListedParameters(m_visualizationParameters, *record);
  const std::wstring unit = GetUnitNameText(kLengthCategory);
  std::wstring title = titles[0] + L" [";
  for (int i = 0; i < 6; ++i)
    title += (i > 0 ? L", " : L"") + FormatValueText(record->filter.box[i], kLengthCategory, true);
  title += L"]";
  // The titles grow with the parameters: no fixed count of columns.
  std::vector<std::wstring> headers = {Printf(L"X [%ls]", unit), Printf(L"Y [%ls]", unit),
                                       Printf(L"Z [%ls]", unit)};
  std::vector<int32_t> categories = {kLengthCategory, kLengthCategory, kLengthCategory};
  if (withCellSize != 0) {
    headers.push_back(Printf(L"%ls [%ls]", titles[1], GetUnitNameText(kCellSizeCategory)));
    categories.push_back(kCellSizeCategory);
  }
  if (second) {
    headers.push_back(Printf(L"%ls []", titles[2]));
    categories.push_back(kSecondCellCategory);
  }
  for (const SListedParameter& p : listed) {
    headers.push_back(Printf(L"%ls [%ls]", p.name, GetUnitNameText(p.category)));
    categories.push_back(p.category);
  }
  const int32_t columns = static_cast<int32_t>(headers.size());
  table->AddColumn(title, headers, columns, record->count, 0);
  const size_t width = listed.size();
  for (int32_t r = 0; r < record->count; ++r) {
    std::vector<double> row(record->center + 3 * static_cast<size_t>(r), record->center + 3 * static_cast<size_t>(r) + 3);
    if (withCellSize != 0) row.push_back(record->brick_volume[r]);
    if (second) row.push_back(record->pc_volume[r]);
    for (size_t j = 0; j < width; ++j) row.push_back(record->param_val != nullptr ? record->param_val[r * width + j] : 0.0);
    for (int32_t i = 0; i < columns; ++i)
      table->SetCell(FromSIValue(row[static_cast<size_t>(i)], categories[static_cast<size_t>(i)]), i, r, *sectionNumber, 1);
  }
  ++*sectionNumber;
  EmptyRecord(m_fieldLink, record);
  return 1;
}

// --- the mesh feature's export of its cell tables, for the host's line ---

namespace {

constexpr unsigned kCategoryTitles[5] = {950, 951, 952, 953, 954};
constexpr unsigned kCellSizeTitle = 955, kSecondCellTitle = 956, kWorkbookTitle = 957, kTemplateFolderText = 4;

struct SCellTableTexts {
  std::wstring category[5];
  std::wstring cellSize, secondCell, workbook;
};

SCellTableTexts LoadCellTableTexts() {
  SCellTableTexts t;
  CPostResScope scope;
  for (int c = 0; c < 5; ++c) t.category[c] = LoadPostString(kCategoryTitles[c]);
  t.cellSize = LoadPostString(kCellSizeTitle);
  t.secondCell = LoadPostString(kSecondCellTitle);
  t.workbook = LoadPostString(kWorkbookTitle);
  return t;
}

bool ValidRequest(const SPostCellTableRequest& r) {
  for (int32_t choice : r.choices)
    if (choice < 0 || choice > 5) return false;
  for (double v : r.box)
    if (!std::isfinite(v)) return false;
  if (r.nameCount < 0 || (r.nameCount > 0 && r.names == nullptr)) return false;
  return r.sheet != 0 || (r.file != nullptr && r.file[0] != L'\0');
}

}  // namespace

int32_t CDoc::WriteCellTables(const SPostCellTableRequest& request) {
  if (!ValidRequest(request)) return -1;
  if (m_resultsLoaded == 0 || m_fieldLink == nullptr) return 0;
  std::vector<std::wstring> names;
  for (int32_t i = 0; i < request.nameCount; ++i) names.emplace_back(request.names[i] != nullptr ? request.names[i] : L"");
  const SCellTableTexts texts = LoadCellTableTexts();
  std::unique_ptr<CTableThread> table;
  qv::CAtomicFile file;
  if (request.sheet != 0) {
    table = std::make_unique<CTableThread>(texts.workbook);
  } else if (!file.Open(std::wstring(request.file))) {
    return 0;
  }
  int32_t blocks = 0;
  int section = 0;
  const auto stopped = [&](int32_t permille) {
    return request.progress != nullptr && request.progress(request.progressContext, permille) != 0;
  };
  if (stopped(0)) return 0;
  for (int category = 0; category < 5; ++category) {
    BRICKS_PARAMETERS record{};
    const int prepared = BuildCellQuery(category, request.choices[category], request.box, &names, &record);
    if (prepared != 1) {
      FreeCellQuery(&record);
      if (prepared == E_OUTOFMEMORY) return 0;
      if (stopped(200 * (category + 1))) return 0;
      continue;
    }
    const std::wstring titles[3] = {texts.category[category], texts.cellSize, texts.secondCell};
    const BOOL second = category > 1 ? TRUE : FALSE;
    const int written = table ? FillCellTableSheet(request.withCellSize, second, titles, &record, table.get(), &section)
                              : WriteCellTableText(request.withCellSize, second, titles, &record, file.Stream());
    FreeCellQuery(&record);
    // A listing the library cannot make ends the export.
    if (written == 0) break;
    ++blocks;
    if (stopped(200 * (category + 1))) return 0;
  }
  if (blocks == 0) return 0;
  if (table) {
    std::wstring folder;
    {
      CPostResScope scope;
      folder = LoadPostString(kTemplateFolderText);
    }
    const std::wstring templatePath = GetResDir() + L"\\" + folder + L"\\cells.xlt";
    return table->ExportToExcel(templatePath) != 0 ? blocks : 0;
  }
  return std::ferror(file.Stream()) == 0 && file.Commit() ? blocks : 0;
}

QV_EXPORT int32_t PostWriteCellTables(IPostDoc* doc, const SPostCellTableRequest* request) {
  if (doc == nullptr || request == nullptr) return -1;
  try {
    return static_cast<CDoc*>(doc)->WriteCellTables(*request);
  } catch (const std::exception&) {
    return 0;
  }
}
