// CTableThread: a result table written to the spreadsheet. The caller sets
// a title and up to two subtitles, adds blocks (CTableColumn), fills them
// cell by cell and exports once: a new workbook from the caller's template,
// everything written below the template's cell named "Title", the
// template's macro run when one is named, the application shown.
//
// Plain layout (ExportToExcel): title at "Title"; two rows below it the
// subtitles (one row apart, two rows before the first block); then each
// block below the data already at the cursor: its name, its column headers
// on the next row, its R x C numbers below them (cells of validity 0 left
// blank). Row-header layout (ExportToExcelWithRowHeaders): blocks two per
// band, side by side with one empty column between, each with an optional
// label pair, its name, C + 1 column headers, R row headers and its R x C
// texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "post/core/CExcelThread.h"

class CTableThread;

// One block of a table: R rows by C columns of doubles with a validity
// byte each (column by column: row j of column i at i * R + j).
class CTableColumn {
 public:
  // `headers`: C column headers (orientation 0) or R row headers (1);
  // missing ones are empty.
  CTableColumn(CTableThread* owner, const std::wstring& name, const std::vector<std::wstring>& headers,
               int32_t columns, int32_t rows, uint8_t orientation);
  CTableColumn(const CTableColumn&) = delete;
  CTableColumn& operator=(const CTableColumn&) = delete;
  virtual ~CTableColumn();

  // Stores the value and validity of cell (row j, column i): 1, or 0 when
  // i * R + j lies outside the block (or the block is empty, or its arrays
  // cannot be made).
  int SetValue(double value, int i, int j, uint8_t valid);
  // Takes the texts (row by row: row i, column j at C * i + j) only when
  // there are exactly C x R of them.
  void AddTexts(int columns, int rows, const std::vector<std::wstring>& texts);
  void SetLabel(const std::wstring& label, const std::wstring& value);
  // The corner text and one per column (C + 1; missing ones are empty).
  void SetColumnHeaders(const std::vector<std::wstring>& headers);
  uint8_t GetOrientation() const { return m_orientation; }
  int32_t Rows() const { return m_rows; }
  int32_t Columns() const { return m_columns; }

  // Write the block at the cell cursor; the AND of the writes' results.
  // The plain block leaves the cursor on its header row, the row-header
  // block at (r + 4, c) of its start (r, c).
  int WriteToSheet();
  int WriteToSheetWithRowHeaders();

 private:
  // Unlocks the numbers and moves the cursor below the data at it.
  int BeginWrite();
  // Returns the validity bytes to the allocator.
  void FreeValid();

  CTableThread* m_owner;
  std::wstring m_name;
  std::vector<std::wstring> m_headers;
  VARIANT m_values;
  double* m_data = nullptr;  // the locked data of m_values while filling
  uint8_t* m_valid = nullptr;
  int32_t m_rows;
  int32_t m_columns;
  uint8_t m_orientation;
  std::vector<std::wstring> m_texts;
  std::wstring m_label;
  std::wstring m_labelValue;
  std::vector<std::wstring> m_columnHeaders;
};

class CTableThread : public CExcelThread {
 public:
  CTableThread() = default;
  explicit CTableThread(const std::wstring& title) : m_title(title) {}
  // Deletes every block, then the spreadsheet part goes.
  ~CTableThread() override;

  void SetTitle(const std::wstring& text) { m_title = text; }
  void SetSubtitle(const std::wstring& text) { m_subtitle = text; }
  void SetSubtitle2(const std::wstring& text) { m_subtitle2 = text; }

  void AddColumn(const std::wstring& name, const std::vector<std::wstring>& headers, int32_t columns,
                 int32_t rows, uint8_t orientation);
  // As AddColumn, with the row-header layout's parts: cell texts (taken
  // when there are C x R), column headers (C + 1), a label and its value.
  void AddTextColumn(const std::wstring& name, const std::vector<std::wstring>& headers, int32_t columns,
                     int32_t rows, uint8_t orientation, const std::vector<std::wstring>* texts,
                     const std::vector<std::wstring>* columnHeaders,
                     const std::pair<std::wstring, std::wstring>* label);
  // Cell (row j, column i) of block k: 1 when stored, else 0.
  int SetCell(double value, int i, int j, int k, uint8_t valid);

  // Nonzero only when every write (and the macro, when one is named)
  // succeeded. The macro ("Run", or "Run1") gets (argument, the first
  // block's orientation, ""); in quiet mode with a save path the workbook
  // is then saved there.
  int ExportToExcel(const std::wstring& templatePath, const std::wstring& macro = L"",
                    const std::wstring& argument = L"");
  int ExportToExcelWithRowHeaders(const std::wstring& templatePath, const std::wstring& macro = L"",
                                  const std::wstring& argument = L"");

  int BlockCount() const { return static_cast<int>(m_blocks.size()); }
  CTableColumn* Block(int k) const { return m_blocks[static_cast<size_t>(k)].get(); }
  // The workbook the last export made.
  const std::wstring& WorkbookName() const { return m_workbookName; }

 private:
  // Connects and opens a new workbook from the template; 0 on failure.
  int OpenTable(const std::wstring& templatePath);
  // Writes the title at the cell named "Title" and puts the cursor two
  // rows below it.
  int WriteTitle();
  // The macro and, in quiet mode with a save path, the save.
  int RunMacroAndSave(const std::wstring& macro, const std::wstring& argument);

  std::wstring m_title;
  std::wstring m_subtitle;
  std::wstring m_subtitle2;
  std::vector<std::unique_ptr<CTableColumn>> m_blocks;
  std::wstring m_workbookName;
};
