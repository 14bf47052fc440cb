// Workbooks, their sheets and names, and the application's workbook list.
#include <algorithm>
#include <cwctype>

#include "platform/office/office_model.h"
#include "platform/office/office_templates.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"

namespace qv::office {
namespace {

// Builds and edits the workbook data behind the automation objects, and converts between cell
// names and numbers. The application numbers a new workbook by its name's stem, fills it from a
// template or with one sheet, and only then lists it. A workbook owns its sheets, and MendedName
// keeps their names distinct on insertion and on renaming. Closing marks a workbook and takes it
// off the list, but other holders may still share it.
bool SameName(const std::wstring& a, const std::wstring& b) { return wcsicmp_qv(a, b) == 0; }

bool RefusedInSheetName(wchar_t c) { return std::wstring_view(L"[]:*?/\\").find(c) != std::wstring_view::npos; }

}  // namespace

bool IsSupportedChartType(int32_t type) {
  switch (type) {
    case kChartLine: case kChartLineMarkers: case kChartScatter: case kChartScatterLines:
    case kChartScatterLinesNoMarkers: case kChartColumnClustered:
      return true;
    default:
      return false;
  }
}

// --- workbook ---

std::wstring CWorkbook::MendedName(const std::wstring& wanted, const CSheet* self) const {
  std::wstring base = wanted;
  for (wchar_t& c : base)
    if (RefusedInSheetName(c) || c < 0x20) c = L'_';
  if (!base.empty() && base.front() == L'\'') base.front() = L'_';
  if (!base.empty() && base.back() == L'\'') base.back() = L'_';
  if (base.size() > kMaxSheetName) base.resize(kMaxSheetName);
  // The sheet being named does not count as a rival, so "data" can be renamed "Data".
  auto taken = [&](const std::wstring& name) {
    const CSheet* other = FindSheet(name);
    return other != nullptr && other != self;
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    const std::wstring suffix = L" (" + std::to_wstring(n) + L")";
    // The base gives way to the suffix: of 31 characters, " (2)" leaves 27 and " (10)" leaves 26.
    // The loop ends because each n gives a different name and the sheets are finite.
    std::wstring name = base.substr(0, kMaxSheetName - suffix.size()) + suffix;
    if (!taken(name)) return name;
  }
}

const std::wstring& CWorkbook::SetSheetName(CSheet& sheet, const std::wstring& wanted) {
  if (!wanted.empty()) sheet.m_name = MendedName(wanted, &sheet);
  return sheet.m_name;
}

template <class T>
T& CWorkbook::Insert(std::unique_ptr<T> sheet, size_t position, const std::wstring& name) {
  T& made = *sheet;
  made.m_name = MendedName(name, &made);
  position = std::min(position, m_sheets.size());
  m_sheets.insert(m_sheets.begin() + static_cast<std::ptrdiff_t>(position), std::move(sheet));
  // Keeps the same sheet active: with index 1 active, an insertion at 0 moves it to 2. The very
  // first sheet is excepted, as m_active must stay 0 for it.
  if (m_sheets.size() > 1 && position <= m_active) ++m_active;
  return made;
}

CWorksheet& CWorkbook::AddWorksheet(const std::wstring& name) {
  // Named sheets count too: after a first one named "Data", the next unnamed sheet is "Sheet2".
  ++m_worksheetsMade;
  const std::wstring fallback = L"Sheet" + std::to_wstring(m_worksheetsMade);
  return Insert(std::make_unique<CWorksheet>(this), m_sheets.size(), name.empty() ? fallback : name);
}

CChartSheet& CWorkbook::AddChartSheet(size_t position) {
  ++m_chartsMade;
  CChartSheet& made = Insert(std::make_unique<CChartSheet>(this), position, L"Chart" + std::to_wstring(m_chartsMade));
  Activate(made);
  return made;
}

CSheet* CWorkbook::FindSheet(const std::wstring& name) const {
  for (const auto& sheet : m_sheets)
    if (SameName(sheet->Name(), name)) return sheet.get();
  return nullptr;
}

size_t CWorkbook::IndexOf(const CSheet& sheet) const {
  for (size_t i = 0; i < m_sheets.size(); ++i)
    if (m_sheets[i].get() == &sheet) return i;
  return 0;
}

void CWorkbook::DefineName(const std::wstring& name, CWorksheet& sheet, int32_t row, int32_t column) {
  for (SDefinedName& n : m_names)
    if (SameName(n.name, name)) {
      // Replaced in place, so the name keeps its position in Names() but takes the new spelling.
      n = {name, &sheet, row, column};
      return;
    }
  m_names.push_back({name, &sheet, row, column});
}

const SDefinedName* CWorkbook::FindName(const std::wstring& name) const {
  for (const SDefinedName& n : m_names)
    if (SameName(n.name, name)) return &n;
  return nullptr;
}

// --- application ---

std::wstring CSpreadsheetApp::NextName(const std::wstring& stem) {
  // A new stem starts at 0 in the map, so "goals" gives "goals1", then "goals2". Closing a
  // workbook does not free its number.
  return stem + std::to_wstring(++m_serials[stem]);
}

std::shared_ptr<CWorkbook> CSpreadsheetApp::AddWorkbook(const std::wstring* templatePath) {
  std::wstring builder;
  if (templatePath != nullptr) builder = ResolveTemplate(*templatePath);
  std::wstring stem = L"Book";
  if (!builder.empty()) {
    stem = path_name(*templatePath);
    const size_t dot = stem.rfind(L'.');
    // The test for dot > 0 keeps a file name such as ".xlt" from becoming an empty stem.
    if (dot != std::wstring::npos && dot > 0) stem.resize(dot);
  }
  auto book = std::make_shared<CWorkbook>(NextName(stem));
  if (builder.empty()) {
    book->AddWorksheet();
  } else {
    book->SetTemplateName(builder);
    BuildFromTemplate(builder, *book);
    // ActiveSheet indexes the sheet list unchecked, so a workbook needs at least one sheet.
    if (book->SheetCount() == 0) book->AddWorksheet();
  }
  m_books.push_back(book);
  return book;
}

std::shared_ptr<CWorkbook> CSpreadsheetApp::AddChartWorkbook() {
  auto book = std::make_shared<CWorkbook>(NextName(L"Book"));
  book->AddChartSheet(0);
  m_books.push_back(book);
  return book;
}

void CSpreadsheetApp::CloseWorkbook(const CWorkbook& book) {
  for (auto it = m_books.begin(); it != m_books.end(); ++it)
    if (it->get() == &book) {
      (*it)->MarkClosed();
      // May destroy the workbook that `book` refers to, so neither it nor the iterator is used
      // afterwards.
      m_books.erase(it);
      return;
    }
}

std::shared_ptr<CWorkbook> CSpreadsheetApp::FindWorkbook(const std::wstring& name) const {
  for (const auto& book : m_books)
    if (SameName(book->Name(), name)) return book;
  return nullptr;
}

std::shared_ptr<CWorkbook> CSpreadsheetApp::ActiveWorkbook() const {
  return m_books.empty() ? nullptr : m_books.back();
}

// --- cell names ---

std::wstring ColumnLetters(int32_t column) {
  std::wstring letters;
  // The letters have no zero, hence n - 1: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so
  // "AB"; 26 gives "Z".
  for (int32_t n = std::max(column, 1); n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + (n - 1) % 26));
  return letters;
}

bool ParseCellName(const std::wstring& text, int32_t* row, int32_t* column) {
  size_t i = 0;
  auto skipDollar = [&] {
    if (i < text.size() && text[i] == L'$') ++i;
  };
  skipDollar();
  int64_t c = 0;
  const size_t lettersAt = i;
  // Reads base 26 with A as 1: "AA" is 1 * 26 + 1 = 27.
  for (; i < text.size() && std::iswalpha(text[i]) && i - lettersAt < 4; ++i)
    c = c * 26 + (std::towupper(text[i]) - L'A' + 1);
  if (i == lettersAt) return false;
  skipDollar();
  int64_t r = 0;
  const size_t digitsAt = i;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9' && i - digitsAt < 8; ++i) r = r * 10 + (text[i] - L'0');
  // Leftover characters refuse the name, among them a fifth letter or a ninth digit that the loops
  // left unread.
  if (i == digitsAt || i != text.size()) return false;
  if (r < 1 || r > kMaxRows || c < 1 || c > kMaxColumns) return false;
  *row = static_cast<int32_t>(r);
  *column = static_cast<int32_t>(c);
  return true;
}

bool ParseRangeName(const std::wstring& text, SRect* rect) {
  const size_t colon = text.find(L':');
  int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  if (colon == std::wstring::npos) {
    if (!ParseCellName(text, &r1, &c1)) return false;
    *rect = {r1, c1, r1, c1};
    return true;
  }
  // "C8:B2" becomes rows 2 to 8, columns 2 to 3. A second colon falls into the right-hand part,
  // which ParseCellName refuses.
  if (!ParseCellName(text.substr(0, colon), &r1, &c1) || !ParseCellName(text.substr(colon + 1), &r2, &c2))
    return false;
  *rect = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}

std::wstring QuotedSheetName(const std::wstring& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_';
  }) && !(name[0] >= L'0' && name[0] <= L'9');
  int32_t row = 0, column = 0;
  // A name that reads as a cell must be quoted: "Q1" becomes "'Q1'", while "Data1" stays as it is,
  // since its letters give a column past the limit.
  if (plain && !ParseCellName(name, &row, &column)) return name;
  std::wstring quoted = L"'";
  for (wchar_t c : name) {
    quoted += c;
    if (c == L'\'') quoted += c;
  }
  return quoted + L"'";
}

}  // namespace qv::office
