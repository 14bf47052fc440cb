// The template registry, the built-in builders and their chart macros.
#include "platform/office/office_templates.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/win/paths.h"
#include "platform/win/wtext.h"

namespace qv::office {
namespace {

// --- the built-in layouts ---

// One worksheet with the defined name "Title" at B2, where the table
// layouts start.
void BuildTitledSheet(CWorkbook& book) {
  CWorksheet& sheet = book.AddWorksheet();
  // Row 2, column 2 is B2. DrawTableCharts looks this name up and starts its search one row below
  // it.
  book.DefineName(L"Title", sheet, 2, 2);
}

// Chart sheets are passed over, so the macros find their data even when a chart stands first; null
// when the workbook has no worksheet.
CWorksheet* FirstWorksheet(CWorkbook& book) {
  for (size_t i = 0; i < book.SheetCount(); ++i)
    if (book.SheetAt(i).GetKind() == CSheet::Kind::Worksheet) return &static_cast<CWorksheet&>(book.SheetAt(i));
  return nullptr;
}

bool IsText(const CWorksheet& sheet, int32_t row, int32_t column) {
  // Find gives null for a cell that is not stored, so a blank is neither text nor number to these
  // helpers.
  const SCell* cell = sheet.Find(row, column);
  return cell != nullptr && cell->kind == CellKind::Text;
}

bool IsNumber(const CWorksheet& sheet, int32_t row, int32_t column) {
  const SCell* cell = sheet.Find(row, column);
  return cell != nullptr && cell->kind == CellKind::Number;
}

std::wstring TextAt(const CWorksheet& sheet, int32_t row, int32_t column) {
  const SCell* cell = sheet.Find(row, column);
  return cell != nullptr && cell->kind == CellKind::Text ? sheet.TextOf(*cell) : std::wstring();
}

// A new line chart at the end of the workbook; the data sheet stays the
// active one.
SChart& AddChart(CWorkbook& book, CWorksheet& data, const std::wstring& name) {
  CChartSheet& sheet = book.AddChartSheet(book.SheetCount());
  book.SetSheetName(sheet, name);
  // Gives the data sheet back its place as the active one after the chart sheet was added.
  book.Activate(data);
  sheet.chart.type = kChartLine;
  return sheet.chart;
}

void SetTitles(SChart& chart, const std::wstring& x, const std::wstring& y) {
  // The first member switches the title on, so an empty text means no title at all.
  chart.category = {!x.empty(), x};
  chart.value = {!y.empty(), y};
}

// Goals: blocks in columns 1, 4, 7, ... (label in row 2); each goal of a
// block is a header row (x label, description) with its rows of x value
// and goal value below; a goal not calculated has "notcalc" there.
bool DisplayGoalCharts(CSpreadsheetApp&, CWorkbook& book, const SMacroArguments&) {
  CWorksheet* sheet = FirstWorksheet(book);
  if (sheet == nullptr) return false;
  // Blocks are three columns apart, and the first one without a label in row 2 ends the search,
  // even if more data stands to its right.
  for (int32_t c = 1; c <= kMaxColumns && IsText(*sheet, 2, c); c += 3) {
    std::vector<SSeries> series;
    std::wstring xLabel;
    for (int32_t h = 3; h < sheet->StoredRows(); ++h) {
      // A goal's header has text in both columns and a number directly below the first; rows that
      // do not fit are skipped one at a time.
      if (!IsText(*sheet, h, c) || !IsText(*sheet, h, c + 1) || !IsNumber(*sheet, h + 1, c)) continue;
      int32_t last = h + 1;
      while (IsNumber(*sheet, last + 1, c)) ++last;
      SSeries s;
      // Rectangles are given as row, column, row, column. A header in row 3 with x values in rows
      // 4 to 8 gives rows 4 to 8 of column c + 1 here and of column c below.
      s.values = {sheet, {h + 1, c + 1, last, c + 1}};
      s.categories = {sheet, {h + 1, c, last, c}};
      s.hasCategories = true;
      s.name = TextAt(*sheet, h, c + 1);
      series.push_back(s);
      if (xLabel.empty()) xLabel = TextAt(*sheet, h, c);
      // Continues behind this goal: with last = 8 the loop's step makes row 9 the next candidate.
      h = last;
    }
    // Skipped before AddChart, so a labelled block without goals leaves no empty chart sheet.
    if (series.empty()) continue;
    const std::wstring label = TextAt(*sheet, 2, c);
    SChart& chart = AddChart(book, *sheet, label);
    chart.series = std::move(series);
    SetTitles(chart, xLabel, label);
  }
  return true;
}

// One chart for a table block: the rows of values under its header row.
void ChartOfBlock(CWorkbook& book, CWorksheet& sheet, const SRect& region, int32_t firstValues, int n) {
  // The row above the first numbers holds the headers, and a name needs one more row above that.
  // In a region of rows 3 to 8 with numbers from row 5, row 4 is the header and row 3 the name; if
  // the region starts at row 4, there is a header but the chart is called "Table n".
  const int32_t header = firstValues - 1;
  const bool hasHeader = header >= region.row1;
  const bool hasName = header > region.row1 && IsText(sheet, region.row1, region.column1);
  const std::wstring name = hasName ? TextAt(sheet, region.row1, region.column1) : L"Table " + std::to_wstring(n);
  std::vector<SSeries> series;
  std::wstring xTitle;
  if (firstValues == region.row2) {  // one row: its values over the headers
    SSeries s;
    s.values = {&sheet, {firstValues, region.column1, firstValues, region.column2}};
    if (hasHeader) {
      s.categories = {&sheet, {header, region.column1, header, region.column2}};
      s.hasCategories = true;
    }
    series.push_back(s);
  } else {
    // With two or more columns the first supplies the x values and is not drawn; a lone column is
    // drawn itself, without categories.
    const int32_t first = region.Columns() > 1 ? region.column1 + 1 : region.column1;
    for (int32_t c = first; c <= region.column2; ++c) {
      SSeries s;
      s.values = {&sheet, {firstValues, c, region.row2, c}};
      if (first > region.column1) {
        s.categories = {&sheet, {firstValues, region.column1, region.row2, region.column1}};
        s.hasCategories = true;
      }
      if (hasHeader) s.name = TextAt(sheet, header, c);
      series.push_back(s);
    }
    if (hasHeader && first > region.column1) xTitle = TextAt(sheet, header, region.column1);
  }
  SChart& chart = AddChart(book, sheet, name);
  chart.series = std::move(series);
  // A made-up "Table n" names the sheet only and is not used as an axis title.
  SetTitles(chart, xTitle, hasName ? name : std::wstring());
}

// The first row of the region that holds a number, or 0.
int32_t FirstNumberRow(const CWorksheet& sheet, const SRect& region) {
  // Rows count from 1, which leaves 0 free to mean that the region holds no number.
  for (int32_t r = region.row1; r <= region.row2; ++r)
    for (int32_t c = region.column1; c <= region.column2; ++c)
      if (IsNumber(sheet, r, c)) return r;
  return 0;
}

// Tables: every block of filled cells below the title that holds numbers.
bool DrawTableCharts(CSpreadsheetApp&, CWorkbook& book, const SMacroArguments&) {
  CWorksheet* sheet = FirstWorksheet(book);
  if (sheet == nullptr) return false;
  const SDefinedName* title = book.FindName(L"Title");
  // With the title at B2 the search starts in row 3. A title that is missing or on another sheet
  // makes it start in row 1.
  const int32_t top = title != nullptr && title->sheet == sheet ? title->row + 1 : 1;
  std::vector<SRect> regions;
  for (int32_t r = top; r <= sheet->StoredRows(); ++r) {
    const int32_t width = static_cast<int32_t>(sheet->RowCells(r).size());
    for (int32_t c = 1; c <= width; ++c) {
      if (sheet->IsBlank(r, c)) continue;
      bool known = false;
      for (const SRect& k : regions)
        if (r >= k.row1 && r <= k.row2 && c >= k.column1 && c <= k.column2) {
          known = true;
          // Jumps to the block's right edge so that its remaining cells in this row are not
          // tested; the loop's step then goes one column past it.
          c = k.column2;
          break;
        }
      if (!known) regions.push_back(sheet->CurrentRegion(r, c));
    }
  }
  int n = 0;
  for (const SRect& region : regions) {
    const int32_t first = FirstNumberRow(*sheet, region);
    // Only blocks with numbers raise n, so the fallback names run on without gaps past blocks of
    // pure text.
    if (first != 0) ChartOfBlock(book, *sheet, region, first, ++n);
  }
  return true;
}

// --- the registry ---

struct SRegistry {
  std::mutex lock;
  std::map<std::wstring, TemplateBuilder> builders;
  std::map<std::wstring, std::map<std::wstring, TemplateMacro>> macros;
};

std::wstring Key(const std::wstring& name) {
  std::wstring key = name;
  // Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97), so the keys do not depend on the
  // locale; other letters must match exactly.
  for (wchar_t& c : key)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return key;
}

SRegistry& Registry() {
  static SRegistry* registry = [] {
    // Made once, on first use, and not deleted, so the registry stays usable while other static
    // objects are destroyed at exit. These entries bypass Key and must therefore be written in
    // lower case, or no lookup would find them.
    auto* r = new SRegistry;
    r->builders[L"goals.xlt"] = &BuildTitledSheet;
    r->macros[L"goals.xlt"][L"displaydata"] = &DisplayGoalCharts;
    for (const wchar_t* name : {L"xyplot.xlt", L"trajectories.xlt", L"points.xlt", L"surfparams.xlt", L"particles.xlt",
                                L"cells.xlt", L"batch.xlt"}) {
      r->builders[name] = &BuildTitledSheet;
      r->macros[name][L"run"] = &DrawTableCharts;
      r->macros[name][L"run1"] = &DrawTableCharts;
    }
    // The XY plots' column pairs (a parameter's heading in row 2, blocks of
    // abscissa and value below) are laid out as the goals' blocks.
    r->macros[L"xyplot.xlt"][L"displaydata"] = &DisplayGoalCharts;
    return r;
  }();
  return *registry;
}

// The "template" value of {"template": "NAME"}; empty when the text is
// not such an object.
std::wstring TemplateValue(const std::string& text) {
  const size_t key = text.find("\"template\"");
  // A brace must come before the key; without one, find returns npos, which is larger than any
  // position.
  if (key == std::string::npos || text.find('{') > key) return std::wstring();
  // The quoted key is 10 characters long. In {"template": "goals"} it starts at 1, the colon is at
  // 11, the value's quotes are at 13 and 19, and 19 - 13 - 1 = 5 characters are taken.
  size_t i = text.find_first_not_of(" \t\r\n", key + 10);
  if (i == std::string::npos || text[i] != ':') return std::wstring();
  i = text.find_first_not_of(" \t\r\n", i + 1);
  if (i == std::string::npos || text[i] != '"') return std::wstring();
  const size_t end = text.find('"', i + 1);
  if (end == std::string::npos) return std::wstring();
  return from_utf8(text.substr(i + 1, end - i - 1));
}

}  // namespace

void RegisterTemplateBuilder(const std::wstring& name, TemplateBuilder build) {
  SRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.builders[Key(name)] = build;
}

void RegisterMacro(const std::wstring& templateName, const std::wstring& macroName, TemplateMacro macro) {
  SRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // The template needs no builder yet: its macro table is created here on first use.
  r.macros[Key(templateName)][Key(macroName)] = macro;
}

std::wstring ResolveTemplate(const std::wstring& templatePath) {
  const std::string path = to_posix_path(templatePath);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw COfficeError(L"The template \"" + templatePath + L"\" cannot be opened.");
  std::string text(4096, '\0');
  // Cuts the buffer to the bytes really read. Only the first 4096 are looked at, so the template
  // entry must lie within them.
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  const std::wstring value = Key(TemplateValue(text));
  if (value.empty()) throw COfficeError(L"\"" + templatePath + L"\" is not a template file of this installation.");
  SRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // The exact name is tried before the one with ".xlt" added, so a builder registered without the
  // ending takes precedence. The returned name is in lower case.
  if (r.builders.count(value) != 0) return value;
  if (r.builders.count(value + L".xlt") != 0) return value + L".xlt";
  throw COfficeError(L"The template \"" + templatePath + L"\" names no template \"" + value +
                     L"\" of this installation.");
}

void BuildFromTemplate(const std::wstring& builderName, CWorkbook& book) {
  TemplateBuilder build = nullptr;
  {
    SRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.builders.find(Key(builderName));
    if (it != r.builders.end()) build = it->second;
  }
  if (build == nullptr) throw COfficeError(L"No template \"" + builderName + L"\" is registered.");
  // Run after the lock is released: std::mutex is not recursive, so a builder that registered
  // something would otherwise block on itself.
  build(book);
}

TemplateMacro FindMacro(const std::wstring& templateName, const std::wstring& macroName) {
  SRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // find is used instead of [] so that asking for an unknown template does not add an empty entry.
  auto book = r.macros.find(Key(templateName));
  if (book == r.macros.end()) return nullptr;
  auto macro = book->second.find(Key(macroName));
  return macro != book->second.end() ? macro->second : nullptr;
}

}  // namespace qv::office
