/*
 * Lays out blocks of numbers or texts on an Excel sheet. Blocks are added and filled first; then
 * one of the two export methods connects, opens the workbook, writes the title and lets each block
 * write itself through its owner. The write position is a static row and column that title,
 * subtitles and blocks move on in turn, so the order of calls decides where things land. Results
 * are joined with &=, so a failed cell turns the result to 0 while the remaining cells are still
 * tried.
 */
#include "post/export/CTableThread.h"

#include "common/runtime/m_alloc.h"
#include "platform/com/safearray.h"

namespace {

// `texts` cut or padded with empty texts to `count`.
std::vector<std::wstring> Sized(const std::vector<std::wstring>& texts, int32_t count) {
  std::vector<std::wstring> sized(texts);
  // A negative count becomes 0 here; cast directly to size_t it would ask for an enormous vector.
  sized.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return sized;
}

}  // namespace

// ---- CTableColumn ----

CTableColumn::CTableColumn(CTableThread* owner, const std::wstring& name, const std::vector<std::wstring>& headers,
                           int32_t columns, int32_t rows, uint8_t orientation)
    : m_owner(owner),
      m_name(name),
      m_headers(Sized(headers, orientation == 1 ? rows : columns)),
      m_rows(rows),
      m_columns(columns),
      m_orientation(orientation) {
  // SetValue takes VT_EMPTY to mean that no matrix exists yet, and the destructor clears this
  // variant even if no value ever came.
  VariantInit(&m_values);
}

CTableColumn::~CTableColumn() {
  // The array stays locked while m_data is set, and VariantClear cannot destroy a locked array.
  if (m_data) SafeArrayUnaccessData(m_values.parray);
  VariantClear(&m_values);
  FreeValid();
}

void CTableColumn::FreeValid() { m_free(&m_valid); }

// Here i is the column and j the row, stored column by column: with 4 rows, i = 2 and j = 1 give
// index 9. The matrix is made on the first value, so a block without values costs none.
int CTableColumn::SetValue(double value, int i, int j, uint8_t valid) {
  if (m_rows <= 0 || m_columns <= 0 || i < 0 || j < 0) return 0;
  const int64_t index = int64_t{i} * m_rows + j;
  if (index >= int64_t{m_rows} * m_columns) return 0;
  if (!m_data && m_values.vt == VT_EMPTY) {
    m_data = CExcelThread::CreateVariantMatrix(&m_values, m_rows, m_columns);
    if (!m_data) return 0;
    m_valid = static_cast<uint8_t*>(
        m_calloc(static_cast<uint32_t>(m_rows) * static_cast<uint32_t>(m_columns), 1, mem__Unknown));
    if (!m_valid) {
      SafeArrayUnaccessData(m_values.parray);
      m_data = nullptr;
      // Back to VT_EMPTY, so that a later call can try the allocation again.
      VariantClear(&m_values);
      return 0;
    }
  }
  // Once BeginWrite has released the matrix, m_data is null but the variant is not empty, so
  // further values are refused here.
  if (!m_data || !m_valid) return 0;
  m_data[index] = value;
  m_valid[index] = valid;
  return 1;
}

void CTableColumn::AddTexts(int columns, int rows, const std::vector<std::wstring>& texts) {
  // Texts of any other count are dropped without notice. The row loop in
  // WriteToSheetWithRowHeaders indexes m_texts by the block's own sizes and relies on this check.
  if (int64_t{columns} * rows == static_cast<int64_t>(texts.size())) m_texts = texts;
}

void CTableColumn::SetLabel(const std::wstring& label, const std::wstring& value) {
  m_label = label;
  m_labelValue = value;
}

void CTableColumn::SetColumnHeaders(const std::vector<std::wstring>& headers) {
  // One more than the columns, because the first header stands above the row headers.
  m_columnHeaders = Sized(headers, m_columns + 1);
}

int CTableColumn::BeginWrite() {
  if (m_data) {
    SafeArrayUnaccessData(m_values.parray);
    m_data = nullptr;
  }
  return m_owner->MeasureRegion();
}

int CTableColumn::WriteToSheet() {
  int result = BeginWrite();
  // A reference, so the step past the name moves the shared row; the column is a copy, used to put
  // s_column back after the table.
  int32_t& row = CExcelThread::s_row;
  const int32_t column = CExcelThread::s_column;
  result &= m_owner->PutCell(column, row, m_name);
  row += 1;
  result &= m_owner->PutRow(m_headers, m_orientation == 1);
  // Nothing set: the block's cells stay blank.
  if (m_values.vt != VT_EMPTY) {
    // With orientation 1 the headers take one entry per row and the table starts beside them;
    // otherwise they take one per column and it starts a row lower.
    if (m_orientation == 1)
      CExcelThread::s_column += 1;
    result &= m_owner->PutTable(m_columns, m_rows, m_orientation == 1 ? row : row + 1, &m_values, m_valid);
    CExcelThread::s_column = column;
  }
  FreeValid();
  return result;
}

// From the starting row r: label at r, name at r + 2, column headers at r + 3, row headers and
// texts from r + 4. Texts run row by row, unlike the values in SetValue: with 3 columns, row 2,
// column 1 is entry 7.
int CTableColumn::WriteToSheetWithRowHeaders() {
  int result = BeginWrite();
  const int32_t r = CExcelThread::s_row;
  const int32_t c = CExcelThread::s_column;
  if (!m_label.empty()) {
    result &= m_owner->PutCell(c, r, m_label);
    result &= m_owner->PutCell(c + 1, r, m_labelValue);
  }
  result &= m_owner->PutCell(c, r + 2, m_name);
  for (size_t k = 0; k < m_columnHeaders.size(); ++k)
    result &= m_owner->PutCell(c + static_cast<int>(k), r + 3, m_columnHeaders[k]);
  for (size_t k = 0; k < m_headers.size(); ++k) result &= m_owner->PutCell(c, r + 4 + static_cast<int>(k), m_headers[k]);
  if (!m_texts.empty()) {
    for (int32_t i = 0; i < m_rows; ++i) {
      for (int32_t j = 0; j < m_columns; ++j)
        result &= m_owner->PutCell(c + 1 + j, r + 4 + i, m_texts[static_cast<size_t>(m_columns) * i + j]);
    }
  }
  FreeValid();
  // Leaves the row at the first body line; the export loop counts on this offset of 4.
  CExcelThread::s_row = r + 4;
  CExcelThread::s_column = c;
  return result;
}

// ---- CTableThread ----

CTableThread::~CTableThread() { m_blocks.clear(); }

void CTableThread::AddColumn(const std::wstring& name, const std::vector<std::wstring>& headers, int32_t columns,
                             int32_t rows, uint8_t orientation) {
  m_blocks.push_back(std::make_unique<CTableColumn>(this, name, headers, columns, rows, orientation));
}

void CTableThread::AddTextColumn(const std::wstring& name, const std::vector<std::wstring>& headers, int32_t columns,
                                 int32_t rows, uint8_t orientation, const std::vector<std::wstring>* texts,
                                 const std::vector<std::wstring>* columnHeaders,
                                 const std::pair<std::wstring, std::wstring>* label) {
  AddColumn(name, headers, columns, rows, orientation);
  CTableColumn& block = *m_blocks.back();
  if (texts) block.AddTexts(columns, rows, *texts);
  if (label) block.SetLabel(label->first, label->second);
  if (columnHeaders) block.SetColumnHeaders(*columnHeaders);
}

int CTableThread::SetCell(double value, int i, int j, int k, uint8_t valid) {
  if (k < 0 || k >= BlockCount()) return 0;
  return m_blocks[static_cast<size_t>(k)]->SetValue(value, i, j, valid);
}

int CTableThread::OpenTable(const std::wstring& templatePath) {
  if (m_blocks.empty() || !Connect()) return 0;
  // Cleared so that a repeated export does not hand OpenWorkbook the earlier name.
  m_workbookName.clear();
  return OpenWorkbook(templatePath, m_workbookName);
}

int CTableThread::WriteTitle() {
  int row = 0;
  int column = 0;
  const int found = FindName(L"Title", &row, &column);
  const int written = PutCell(column, row, m_title);
  // Leaves one blank row under the title and sets the start for all that follows, so this must run
  // before any subtitle or block.
  s_row = row + 2;
  s_column = column;
  return found & written;
}

int CTableThread::RunMacroAndSave(const std::wstring& macro, const std::wstring& argument) {
  // The first block's orientation speaks for the whole table. front() needs a block, which both
  // exports ensure by returning early without one.
  const int ran = RunMacro(m_workbookName, macro, argument, m_blocks.front()->GetOrientation());
  if (m_quiet && !m_savePath.empty()) SaveAs(m_savePath);
  return ran;
}

int CTableThread::ExportToExcel(const std::wstring& templatePath, const std::wstring& macro,
                                const std::wstring& argument) {
  if (!OpenTable(templatePath)) return 0;
  int result = WriteTitle();
  if (!m_subtitle.empty()) {
    result &= PutCell(s_column, s_row, m_subtitle);
    // The blocks start three rows below the first subtitle, with or without a second: subtitle at
    // row 3, blocks from row 6.
    s_row += 1;
    if (!m_subtitle2.empty()) result &= PutCell(s_column, s_row, m_subtitle2);
    s_row += 2;
  }
  for (auto& block : m_blocks) result &= block->WriteToSheet();
  ClearCutCopyMode();
  if (!macro.empty()) result &= RunMacroAndSave(macro, argument);
  Show();
  CloseIfQuiet();
  return result;
}

int CTableThread::ExportToExcelWithRowHeaders(const std::wstring& templatePath, const std::wstring& macro,
                                              const std::wstring& argument) {
  if (m_blocks.empty() || !Connect()) return 0;
  Show();
  try {
    m_app.SetScreenUpdating(FALSE);
  } catch (const CDispatchException& e) {
    ReportError(e);
  }
  m_workbookName.clear();
  if (!OpenWorkbook(templatePath, m_workbookName)) return 0;
  int result = WriteTitle();
  if (!m_subtitle.empty()) {
    result &= PutCell(s_column, s_row, m_subtitle);
    s_row += 2;
  }
  if (!m_subtitle2.empty()) {
    result &= PutCell(s_column, s_row, m_subtitle2);
    s_row += 3;
  }
  for (size_t k = 0; k < m_blocks.size(); ++k) {
    CTableColumn& block = *m_blocks[k];
    result &= block.WriteToSheetWithRowHeaders();
    const int32_t across = block.Columns() + 2;
    // Blocks go in pairs, side by side. Two blocks of 3 columns and 5 rows from row 10, column 1:
    // the second starts at row 10, column 6, the next pair at row 21, column 1.
    if (k % 2 == 0) {
      s_row -= 4;
      s_column += across;
    } else {
      s_row += block.Rows() + 2;
      s_column -= across;
    }
  }
  ClearCutCopyMode();
  // Here the macro runs only if every write succeeded; ExportToExcel runs it regardless.
  if (result && !macro.empty()) result &= RunMacroAndSave(macro, argument);
  try {
    m_app.SetScreenUpdating(TRUE);
  } catch (const CDispatchException& e) {
    ReportError(e);
  }
  CloseIfQuiet();
  return result;
}
