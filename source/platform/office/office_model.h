// The spreadsheet's own data: an application with its open workbooks, each
// workbook's sheets (worksheets of cells, chart sheets) and defined names.
// The automation objects (office_*.cpp) and the template builders and
// macros (office_templates.h) work on these; the file writer
// (office_xlsx.h) saves a workbook.
//
// Rows and columns count from 1, as the spreadsheet program counts them.
// Everything here is used under the application's lock (one caller at a
// time): the automation objects take it for every call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::office {

inline constexpr int32_t kMaxRows = 1048576;
inline constexpr int32_t kMaxColumns = 16384;
// The longest sheet name the file format takes.
inline constexpr size_t kMaxSheetName = 31;

// A rectangle of cells, corners included.
struct SRect {
  int32_t row1 = 1, column1 = 1, row2 = 1, column2 = 1;
  int32_t Rows() const { return row2 - row1 + 1; }
  int32_t Columns() const { return column2 - column1 + 1; }
  bool operator==(const SRect&) const = default;
};

enum class CellKind : uint8_t { Blank, Number, Text };

struct SCell {
  double number = 0.0;
  uint32_t text = 0;  // index into the sheet's texts
  CellKind kind = CellKind::Blank;
};

class CWorkbook;

class CSheet {
 public:
  enum class Kind { Worksheet, Chart };
  CSheet(Kind kind, CWorkbook* book) : m_kind(kind), m_book(book) {}
  virtual ~CSheet() = default;
  Kind GetKind() const { return m_kind; }
  const std::wstring& Name() const { return m_name; }
  CWorkbook* Book() const { return m_book; }

 private:
  friend class CWorkbook;
  Kind m_kind;
  CWorkbook* m_book;
  std::wstring m_name;
};

class CWorksheet final : public CSheet {
 public:
  explicit CWorksheet(CWorkbook* book) : CSheet(Kind::Worksheet, book) {}

  // Null for a cell never written (a blank).
  const SCell* Find(int32_t row, int32_t column) const;
  bool IsBlank(int32_t row, int32_t column) const;
  void SetNumber(int32_t row, int32_t column, double value);
  void SetText(int32_t row, int32_t column, const std::wstring& text);
  void Clear(int32_t row, int32_t column);
  // count numbers into one row from `column`: values[0], values[stride], ...
  void SetRowNumbers(int32_t row, int32_t column, const double* values, size_t count, size_t stride);
  const std::wstring& TextOf(const SCell& cell) const { return m_texts[cell.text]; }

  // The bounding rectangle of every cell given a value since the sheet
  // was made (A1 for an empty sheet); it does not shrink when cells are
  // cleared, as the spreadsheet program's used range does not.
  SRect UsedRange() const;
  // The block of filled cells around (row, column): the smallest rectangle
  // holding the cell that no filled cell touches from outside (corners
  // included). A cell that nothing filled touches is its own region.
  SRect CurrentRegion(int32_t row, int32_t column) const;
  // Rows from 1 to the last one that holds a stored cell; RowCells(r) the
  // stored cells of row r from column 1 (empty for r beyond).
  int32_t StoredRows() const { return static_cast<int32_t>(m_rows.size()); }
  const std::vector<SCell>& RowCells(int32_t row) const;

 private:
  SCell& Slot(int32_t row, int32_t column);
  bool RowTouches(int32_t row, int32_t column1, int32_t column2) const;
  bool ColumnTouches(int32_t column, int32_t row1, int32_t row2) const;

  std::vector<std::vector<SCell>> m_rows;
  std::vector<std::wstring> m_texts{std::wstring()};
  bool m_used = false;
  SRect m_usedRange;
};

// A reference to cells of a worksheet of the same workbook.
struct SRangeRef {
  CWorksheet* sheet = nullptr;
  SRect rect;
};

// Chart types of the spreadsheet program's numbering that charts here take.
inline constexpr int32_t kChartLine = 4;
inline constexpr int32_t kChartLineMarkers = 65;
inline constexpr int32_t kChartScatter = -4169;
inline constexpr int32_t kChartScatterLines = 74;
inline constexpr int32_t kChartScatterLinesNoMarkers = 75;
inline constexpr int32_t kChartColumnClustered = 51;
// Colour index "none" and "automatic".
inline constexpr int32_t kColorNone = -4142;
inline constexpr int32_t kColorAutomatic = -4105;

struct SSeries {
  SRangeRef values;
  bool hasCategories = false;
  SRangeRef categories;
  std::wstring name;  // empty: the file's default name
};

struct SAxis {
  bool hasTitle = false;
  std::wstring title;
};

struct SChart {
  int32_t type = kChartColumnClustered;
  std::vector<SSeries> series;
  SAxis category;  // axis type 1
  SAxis value;     // axis type 2
  int32_t plotAreaColorIndex = kColorAutomatic;
};

// Whether a chart type is one of those above.
bool IsSupportedChartType(int32_t type);

class CChartSheet final : public CSheet {
 public:
  explicit CChartSheet(CWorkbook* book) : CSheet(Kind::Chart, book) {}
  SChart chart;
};

// A defined name: one cell of a worksheet.
struct SDefinedName {
  std::wstring name;
  CWorksheet* sheet = nullptr;
  int32_t row = 1, column = 1;
};

class CWorkbook {
 public:
  // `name` as the spreadsheet shows it ("Book1", "goals1").
  explicit CWorkbook(std::wstring name) : m_name(std::move(name)) {}
  CWorkbook(const CWorkbook&) = delete;
  CWorkbook& operator=(const CWorkbook&) = delete;

  const std::wstring& Name() const { return m_name; }
  void SetName(std::wstring name) { m_name = std::move(name); }
  // The builder that made it ("goals.xlt"; empty without a template).
  const std::wstring& TemplateName() const { return m_template; }
  void SetTemplateName(std::wstring name) { m_template = std::move(name); }
  bool Closed() const { return m_closed; }
  void MarkClosed() { m_closed = true; }

  // A new worksheet at the end ("SheetN" when `name` is empty); the name
  // is mended as SetSheetName does it.
  CWorksheet& AddWorksheet(const std::wstring& name = std::wstring());
  // A new chart sheet ("ChartN") at `position` (0 = first; beyond the end:
  // last). It becomes the active sheet.
  CChartSheet& AddChartSheet(size_t position);
  // Names a sheet: characters the file format refuses ([]:*?/\) become
  // '_', a leading or trailing apostrophe too, the name is cut to 31
  // characters, and a name another sheet has (letter case ignored) gets
  // " (2)", " (3)", ... within the 31. An empty name keeps the old one.
  // The name given is the answer.
  const std::wstring& SetSheetName(CSheet& sheet, const std::wstring& wanted);

  size_t SheetCount() const { return m_sheets.size(); }
  CSheet& SheetAt(size_t index) const { return *m_sheets[index]; }
  // The sheet of that name (letter case ignored), or null.
  CSheet* FindSheet(const std::wstring& name) const;
  size_t IndexOf(const CSheet& sheet) const;
  CSheet& ActiveSheet() const { return *m_sheets[m_active]; }
  void Activate(const CSheet& sheet) { m_active = IndexOf(sheet); }

  // Defines (or redefines) a name for one cell; letter case ignored.
  void DefineName(const std::wstring& name, CWorksheet& sheet, int32_t row, int32_t column);
  const std::vector<SDefinedName>& Names() const { return m_names; }
  const SDefinedName* FindName(const std::wstring& name) const;

 private:
  std::wstring MendedName(const std::wstring& wanted, const CSheet* self) const;
  template <class T>
  T& Insert(std::unique_ptr<T> sheet, size_t position, const std::wstring& fallback);

  std::wstring m_name;
  std::wstring m_template;
  bool m_closed = false;
  std::vector<std::unique_ptr<CSheet>> m_sheets;
  size_t m_active = 0;
  int32_t m_worksheetsMade = 0;
  int32_t m_chartsMade = 0;
  std::vector<SDefinedName> m_names;
};

// The spreadsheet application: its open workbooks and the three settings
// that are only kept. One per process (office.h).
class CSpreadsheetApp {
 public:
  std::recursive_mutex& Lock() { return m_lock; }

  // Opens a new workbook: one worksheet without a template; with a
  // template path, the builder that the template file names lays it out
  // (office_templates.h). Named after the template ("goals1", "goals2")
  // or "BookN". Throws COfficeError when the template cannot be used.
  std::shared_ptr<CWorkbook> AddWorkbook(const std::wstring* templatePath);
  // A new workbook of one chart sheet.
  std::shared_ptr<CWorkbook> AddChartWorkbook();
  void CloseWorkbook(const CWorkbook& book);
  size_t WorkbookCount() const { return m_books.size(); }
  const std::shared_ptr<CWorkbook>& WorkbookAt(size_t index) const { return m_books[index]; }
  // Letter case ignored; null when none is open under that name.
  std::shared_ptr<CWorkbook> FindWorkbook(const std::wstring& name) const;
  // The workbook opened last (null when none is open).
  std::shared_ptr<CWorkbook> ActiveWorkbook() const;

  bool visible = false;
  bool screenUpdating = true;
  int32_t cutCopyMode = 0;

 private:
  std::wstring NextName(const std::wstring& stem);
  std::recursive_mutex m_lock;
  std::vector<std::shared_ptr<CWorkbook>> m_books;
  std::map<std::wstring, int32_t> m_serials;
};

// A failure the spreadsheet reports to its caller: the automation objects
// turn it into DISP_E_EXCEPTION with this description.
class COfficeError {
 public:
  explicit COfficeError(std::wstring description) : m_description(std::move(description)) {}
  const std::wstring& Description() const { return m_description; }

 private:
  std::wstring m_description;
};

// "B7" / "$B$7" / "AA10" -> row and column; false for anything else or a
// cell beyond the sheet's limits.
bool ParseCellName(const std::wstring& text, int32_t* row, int32_t* column);
// "B2:C8" or one cell name -> rectangle (corners in any order).
bool ParseRangeName(const std::wstring& text, SRect* rect);
// 28 -> "AB".
std::wstring ColumnLetters(int32_t column);
// A sheet name as a formula takes it: quoted ('Plot Data') when it holds
// anything but letters, digits and '_', with inner apostrophes doubled.
std::wstring QuotedSheetName(const std::wstring& name);

}  // namespace qv::office
