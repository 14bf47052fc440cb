// CExcelThread: the post-processor's client of the spreadsheet program
// ("Excel.Application", served in this build by platform/office). It
// connects to the running application, opens or adds a workbook, selects
// the sheet, writes texts, rows and blocks of numbers at a module-wide cell
// cursor, runs the template's macros and saves the workbook. The table
// tasks derive from it; used without a thread it is a plain object.
//
// Quiet mode shows nothing: no application window and no message.
//
// Errors the spreadsheet raises never leave this class: every operation
// catches them, shows resource text 13 and the error's description (not
// in quiet mode) and answers 0.
//
// One spreadsheet job at a time: the cell cursor is shared by every
// instance, so a `Connect` waits, dispatching the calling thread's
// messages, while another thread's instance is connected; the job ends
// when that instance goes. Instances on one thread do not wait for each
// other (they take turns on that thread anyway).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/export/ExcelAutomation.h"
#include "post/tasks/CWorkerThread.h"

class CExcelThread : public CWorkerThread {
 public:
  // Cursor to row 1, column 1 (unless another thread's job is running:
  // that job keeps its cursor, and this one starts at (1, 1) when it
  // connects).
  CExcelThread();
  // Releases sheet, workbook and workbooks, turns screen updating back on
  // (connected and not quiet), releases the application and ends the job.
  ~CExcelThread() override;

  // Initialises COM for the new thread; TRUE.
  BOOL InitInstance() override;

  bool IsConnected() const { return m_app.IsAttached(); }
  // 1 when an application object is held: the running "Excel.Application"
  // or a new one; else 0 with resource text 33 (not in quiet mode).
  int Connect();
  // Makes the application visible unless quiet.
  void Show();
  void SetQuiet(int flag) { m_quiet = flag != 0; }
  bool IsQuiet() const { return m_quiet; }
  void SetAutoClose(int flag) { m_autoClose = flag != 0; }

  // Keeps the open workbook whose Name is the file-name part of
  // `workbookName` (and notes that it was open), else adds one from the
  // template (one worksheet for an empty template path) and writes its
  // Name back; then selects the sheet named by resource text 34, or the
  // active sheet.
  int OpenWorkbook(const std::wstring& templatePath, std::wstring& workbookName);
  // In a workbook that was already open: moves the cursor from row 1 to
  // row 2 (any other row stays). Otherwise names the sheet (text 34),
  // writes the title and the number ("%d") across the cursor row and moves
  // one row down.
  int StartSheet(const std::wstring& title, int number);
  // Writes the texts from the cursor cell across the row (down false) or
  // down the column; the cursor stays.
  int PutRow(int count, const std::wstring* texts, bool down);
  int PutRow(const std::vector<std::wstring>& texts, bool down = false) {
    return PutRow(static_cast<int>(texts.size()), texts.data(), down);
  }
  int PutCell(int column, int row, const std::wstring& text);
  // On row 2 only: writes the text at (cursor column, 2) and moves the
  // cursor to row 4. 1 off row 2.
  int PutHeaderCell(const std::wstring& text);
  // Writes a rows x columns matrix of doubles (from CreateVariantMatrix,
  // unlocked) at (firstRow, cursor column) in one assignment, then blanks
  // every cell whose validity byte (column * rows + row) is 0. Refused with
  // resource text 584 (shown in quiet mode too) when the block would reach
  // row or column 65501.
  int PutTable(int columns, int rows, int firstRow, VARIANT* values, const uint8_t* valid);
  // Makes `out` a rows x columns array of doubles (rows varying fastest,
  // lower bounds 0) and answers its data, locked for filling (the caller
  // unlocks with SafeArrayUnaccessData and clears the VARIANT); null when
  // it cannot be made.
  static double* CreateVariantMatrix(VARIANT* out, int rows, int columns);
  // From the cursor column, reads row 2: stops at an empty cell or at
  // `header`, else moves right by step + 1 columns.
  int FindColumn(const std::wstring& header, int step);
  // Moves the cursor row below the block of data that stands at the
  // cursor (past each current region until one of a single row); a row of
  // 3 becomes 2.
  int MeasureRegion();
  // The row and column of a defined name of the workbook (0 when absent).
  int GetNamedCell(const std::wstring& name, int* row, int* column);
  // Runs "'" + file name of `workbookName` + "'!" + macro with (text,
  // number, ""); 0 for an empty workbook name or a macro answering FALSE.
  int RunMacro(const std::wstring& workbookName, const std::wstring& macro, const std::wstring& text, int number);
  // Saves the workbook as WrittenName(path) (a temporary file renamed over
  // the target: a failed save leaves an old file as it was).
  int SaveAs(const std::wstring& path);
  int CloseWorkbook();
  int CloseIfQuiet();
  int ClearCutCopyMode();
  // Writes `title` and `number` across the cursor row: the first line of
  // the first sheet of the plain workbooks.
  int PutProjectLine(const std::wstring& title, int number) { return StartSheet(title, number); }

  // The A1 name of a cell: column letters in bijective base 26 (A..Z, AA..),
  // then the row; values below 1 count as 1.
  static std::wstring CellAddress(int row, int column);
  // The name SaveAs writes for `path`: its extension (if any) replaced by
  // "xlsx", the only format this layer writes. Callers that store the
  // output name store this one.
  static std::wstring WrittenName(const std::wstring& path);

  // The names the table tasks use for the same operations.
  int FindName(const std::wstring& name, int* row, int* column) { return GetNamedCell(name, row, column); }
  int PutHeading(const std::wstring& heading) { return PutHeaderCell(heading); }
  int FindHeadingColumn(const std::wstring& heading, int width) { return FindColumn(heading, width); }
  static std::wstring CellName(int column, int row) { return CellAddress(row, column); }

  const std::wstring& SavePath() const { return m_savePath; }
  void SetSavePath(const std::wstring& path) { m_savePath = path; }
  bool OpenedExisting() const { return m_openedExisting != 0; }

  // The module-wide cell cursor, counted from 1.
  static int32_t s_row;
  static int32_t s_column;

 protected:
  // Shows resource text `id` followed by `detail` (in quiet mode only when
  // asked); the journal gets it in every mode.
  void Report(unsigned id, const std::wstring& detail, bool evenWhenQuiet = false) const;
  // Reports a caught spreadsheet error (text 13 and its description).
  void ReportError(const CDispatchException& error) const;
  // Writes one cell; throws.
  void WriteCell(int column, int row, const VARIANT& value);

  CXlApplication m_app;
  CXlWorkbooks m_workbooks;
  CXlWorkbook m_workbook;
  CXlWorksheet m_sheet;
  bool m_quiet = false;
  bool m_autoClose = true;
  std::wstring m_savePath;
  int m_openedExisting = 0;

 private:
  // The running "Excel.Application" (the spreadsheet server registered
  // first), else a new instance.
  void AttachApplication();

  bool m_holdsJob = false;
};
