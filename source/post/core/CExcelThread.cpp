/*
 * Drives the spreadsheet program through its automation objects, writing at one cursor that all
 * instances share. `Connect` comes first: it takes the process-wide job and attaches the
 * application; `OpenWorkbook` then picks the workbook and sheet that the writing methods work on.
 * `StartSheet`, `PutHeaderCell`, `FindColumn` and `MeasureRegion` move the cursor, while `PutRow`
 * and `PutTable` only start from it. The spreadsheet operations first check that the object they
 * need is attached, and turn a thrown CDispatchException into a report and the answer 0.
 */
#include "post/core/CExcelThread.h"

#include <mutex>
#include <utility>

#include "common/runtime/qvutil_msg.h"
#include "platform/com/class_registry.h"
#include "platform/com/safearray.h"
#include "platform/office/office.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"

// The writing methods use the cursor without a lock; holding the job is what keeps two threads
// from moving it at once.
int32_t CExcelThread::s_row = 1;
int32_t CExcelThread::s_column = 1;

namespace {

constexpr unsigned kErrorText = 13;       // before a spreadsheet error's description
constexpr unsigned kNoApplicationText = 33;
constexpr unsigned kSheetNameText = 34;   // the name of the data sheet
constexpr unsigned kTooLargeText = 584;   // a block past row or column 65500
constexpr int kCellLimit = 65501;

// The one spreadsheet job: the instances connected now, all on one thread.
struct SJob {
  std::mutex mutex;
  std::vector<const CExcelThread*> holders;
  DWORD thread = 0;
  // Manual reset and signalled at first: when a job ends every waiter wakes, and those that lose
  // the race for the next job wait again.
  HANDLE ended = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // set while no job runs
};

SJob& Job() {
  static SJob* job = new SJob;  // outlives every instance, also static ones
  return *job;
}

// Joins or starts the job; `fresh` when no job was running. False while
// another thread's job runs.
bool TryTakeJob(const CExcelThread* self, bool* fresh) {
  SJob& job = Job();
  std::lock_guard<std::mutex> lock(job.mutex);
  const DWORD me = GetCurrentThreadId();
  // A second instance on the job's own thread joins instead of waiting, since it could be waiting
  // for an instance that only its own thread would destroy.
  if (!job.holders.empty() && job.thread != me) return false;
  *fresh = job.holders.empty();
  job.holders.push_back(self);
  job.thread = me;
  ResetEvent(job.ended);
  return true;
}

void ReleaseJob(const CExcelThread* self) {
  SJob& job = Job();
  std::lock_guard<std::mutex> lock(job.mutex);
  std::erase(job.holders, self);
  if (job.holders.empty()) {
    job.thread = 0;
    SetEvent(job.ended);
  }
}

// The part after the last folder separator.
std::wstring FileNamePart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Owns a VARIANT result of the wrappers.
class CHeldVariant {
 public:
  explicit CHeldVariant(VARIANT v) : m_v(v) {}
  // Copying is barred because two holders would clear the same string or array twice.
  CHeldVariant(const CHeldVariant&) = delete;
  CHeldVariant& operator=(const CHeldVariant&) = delete;
  ~CHeldVariant() { VariantClear(&m_v); }
  const VARIANT& v() const { return m_v; }

 private:
  VARIANT m_v;
};

// The leading decimal number of `text` from `at`; 0 when there is none.
int LeadingNumber(const std::wstring& text, size_t at) {
  int value = 0;
  for (size_t k = at; k < text.size() && text[k] >= L'0' && text[k] <= L'9' && value < 10000000; ++k)
    value = value * 10 + (text[k] - L'0');
  return value;
}

}  // namespace

CExcelThread::CExcelThread() {
  SJob& job = Job();
  std::lock_guard<std::mutex> lock(job.mutex);
  // A job of another thread keeps its cursor; this one is reset when it
  // connects.
  if (job.holders.empty() || job.thread == GetCurrentThreadId()) {
    s_row = 1;
    s_column = 1;
  }
}

// The application is released after its children because screen updating is still to be restored
// through it. The job is given up last, so a waiting thread cannot start while this instance still
// talks to the spreadsheet.
CExcelThread::~CExcelThread() {
  m_sheet.ReleaseDispatch();
  m_workbook.ReleaseDispatch();
  m_workbooks.ReleaseDispatch();
  if (IsConnected() && !m_quiet) {
    try {
      m_app.SetScreenUpdating(TRUE);
    } catch (const CDispatchException& e) {
      ReportError(e);
    }
  }
  m_app.ReleaseDispatch();
  if (m_holdsJob) ReleaseJob(this);
}

BOOL CExcelThread::InitInstance() {
  CoInitialize(nullptr);
  return TRUE;
}

void CExcelThread::Report(unsigned id, const std::wstring& detail, bool evenWhenQuiet) const {
  std::wstring text = LoadPostString(id);
  if (!detail.empty()) text += (text.empty() ? L"" : L"\n") + detail;
  PostJournal("spreadsheet: %s", qv::to_utf8(text).c_str());
  if (!m_quiet || evenWhenQuiet) MessageBoxFW(L"%ls", text.c_str());
}

void CExcelThread::ReportError(const CDispatchException& error) const { Report(kErrorText, error.Describe()); }

int CExcelThread::Connect() {
  if (IsConnected()) return 1;
  bool fresh = false;
  while (!TryTakeJob(this, &fresh)) CWorkerThread::WaitPumping(Job().ended);
  m_holdsJob = true;
  // An instance that joins a running job on its thread goes on from the cursor as it stands.
  if (fresh) {
    s_row = 1;
    s_column = 1;
  }
  AttachApplication();
  if (!IsConnected()) {
    // Given back at once, since other threads would otherwise wait until this unconnected instance
    // is destroyed.
    ReleaseJob(this);
    m_holdsJob = false;
    if (!m_quiet) Report(kNoApplicationText, L"");
    return 0;
  }
  return 1;
}

void CExcelThread::AttachApplication() {
  qv::office::RegisterSpreadsheetServer();
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(L"Excel.Application", &clsid))) return;
  IDispatch* application = nullptr;
  IUnknown* running = nullptr;
  // A running application is preferred, so that `OpenWorkbook` can find workbooks already open in
  // it. If it yields no IDispatch, `application` stays null and a new instance is created below.
  if (SUCCEEDED(GetActiveObject(clsid, nullptr, &running)) && running) {
    running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&application));
    running->Release();
  }
  if (!application)
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&application));
  if (application) m_app.AttachDispatch(application);
}

void CExcelThread::Show() {
  if (m_quiet || !IsConnected()) return;
  try {
    if (!m_app.GetVisible()) m_app.SetVisible(TRUE);
  } catch (const CDispatchException& e) {
    ReportError(e);
  }
}

int CExcelThread::OpenWorkbook(const std::wstring& templatePath, std::wstring& workbookName) {
  if (!IsConnected()) return 0;
  try {
    if (!m_workbooks.IsAttached()) m_workbooks.AttachDispatch(m_app.GetWorkbooks());
    const std::wstring wanted = FileNamePart(workbookName);
    bool found = false;
    const LONG count = m_workbooks.GetCount();
    for (LONG i = 1; i <= count && !found; ++i) {
      CXlWorkbook book(m_workbooks.GetItem(LongArgument(i)));
      // The match is exact, case included, and looks at the file name without its folder.
      if (book.GetName() == wanted) {
        m_workbook = std::move(book);
        m_openedExisting = 1;
        found = true;
      }
    }
    if (!found) {
      if (templatePath.empty()) {
        m_workbook.AttachDispatch(m_workbooks.Add(LongArgument(xl::kWBATWorksheet)));
      } else {
        CTextArgument path(templatePath);
        m_workbook.AttachDispatch(m_workbooks.Add(path.get()));
      }
      workbookName = m_workbook.GetName();
    }
    const std::wstring dataSheet = LoadPostString(kSheetNameText);
    CXlSheets sheets(m_workbook.GetSheets());
    const LONG sheetCount = sheets.GetCount();
    // Cleared first because the loop and the fallback below both take an attached sheet to mean
    // that the data sheet was found.
    m_sheet.ReleaseDispatch();
    for (LONG i = 1; i <= sheetCount && !m_sheet.IsAttached(); ++i) {
      CXlWorksheet sheet(sheets.GetItem(LongArgument(i)));
      if (sheet.GetName() == dataSheet) {
        sheet.Activate();
        m_sheet = std::move(sheet);
      }
    }
    if (!m_sheet.IsAttached()) m_sheet.AttachDispatch(m_workbook.GetActiveSheet());
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

// Row 1 belongs to the title line. A new workbook started at row 1, column 1 gets the title in A1
// and the number in B1, and the cursor ends on row 2. In a workbook that was already open nothing
// is written.
int CExcelThread::StartSheet(const std::wstring& title, int number) {
  if (m_openedExisting == 1) {
    if (s_row == 1) s_row = 2;
    return 1;
  }
  if (!m_sheet.IsAttached()) return 0;
  try {
    m_sheet.SetName(LoadPostString(kSheetNameText));
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
  const std::wstring texts[2] = {title, std::to_wstring(number)};
  const int written = PutRow(2, texts, false);
  s_row += 1;
  return written;
}

// Takes the column first, while CellAddress takes the row first; swapped arguments would compile
// and write to the wrong cell. The sheet must be attached.
void CExcelThread::WriteCell(int column, int row, const VARIANT& value) {
  const std::wstring name = CellAddress(row, column);
  CTextArgument cell(name);
  CXlRange range(m_sheet.GetRange(cell.get(), cell.get()));
  range.SetValue(value);
}

// With the cursor at row 2, column 1, three texts go to A2, B2 and C2, or to A2, A3 and A4 when
// `down` is set. A count of 0 writes nothing and answers 1.
int CExcelThread::PutRow(int count, const std::wstring* texts, bool down) {
  if (!m_sheet.IsAttached() || (count > 0 && !texts)) return 0;
  try {
    for (int k = 0; k < count; ++k) {
      CTextArgument text(texts[k]);
      m_app.SetScreenUpdating(FALSE);
      WriteCell(s_column + (down ? 0 : k), s_row + (down ? k : 0), text.get());
      m_app.SetScreenUpdating(TRUE);
    }
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

int CExcelThread::PutCell(int column, int row, const std::wstring& text) {
  if (!m_sheet.IsAttached()) return 0;
  try {
    CTextArgument value(text);
    m_app.SetScreenUpdating(FALSE);
    WriteCell(column, row, value.get());
    m_app.SetScreenUpdating(TRUE);
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

// Moving from row 2 to row 4 leaves row 3 free under the heading. On other rows nothing is
// written, and the 1 lets a caller go on as after a success.
int CExcelThread::PutHeaderCell(const std::wstring& text) {
  if (s_row != 2) return 1;
  const int written = PutCell(s_column, 2, text);
  s_row += 2;
  return written;
}

int CExcelThread::PutTable(int columns, int rows, int firstRow, VARIANT* values, const uint8_t* valid) {
  // Each sum is one past the block's last column or row. With `firstRow` 2, 65498 rows end at row
  // 65499 and pass, while 65499 rows are refused.
  if (s_column + columns >= kCellLimit || firstRow + rows >= kCellLimit) {
    // Shown in quiet mode too: the block is lost, and the user is told why.
    Report(kTooLargeText, L"", true);
    return 0;
  }
  if (!m_sheet.IsAttached() || !values || columns < 1 || rows < 1) return 0;
  try {
    // The corners include both ends: cursor column 2, `firstRow` 4, 3 columns and 10 rows give B4
    // and D13.
    const std::wstring first = CellAddress(firstRow, s_column);
    const std::wstring last = CellAddress(firstRow + rows - 1, s_column + columns - 1);
    CTextArgument from(first);
    CTextArgument to(last);
    m_app.SetScreenUpdating(FALSE);
    CXlRange block(m_sheet.GetRange(from.get(), to.get()));
    block.SetValue(*values);
    // Without validity bytes every number stays. With them, each invalid cell costs a write of its
    // own after the block is in place.
    if (valid) {
      CTextArgument blank(L"");
      for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
          // The bytes run down one column after another, in the order of the matrix data: with 10
          // rows, column 1 and row 2 (from 0) are byte 12.
          if (valid[static_cast<size_t>(i) * static_cast<size_t>(rows) + static_cast<size_t>(j)] == 0)
            WriteCell(s_column + i, firstRow + j, blank.get());
        }
      }
    }
    m_app.SetScreenUpdating(TRUE);
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

double* CExcelThread::CreateVariantMatrix(VARIANT* out, int rows, int columns) {
  if (!out || rows < 1 || columns < 1) return nullptr;
  // `out` must already be an initialised VARIANT, as its old content is freed here. If a later
  // step fails it is left empty.
  VariantClear(out);
  const SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(columns), 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_R8, 2, bounds);
  if (!array) return nullptr;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  out->vt = VT_ARRAY | VT_R8;
  out->parray = array;
  // The array is still locked here, and VariantClear refuses a locked array, so the caller has to
  // unlock it before clearing.
  return static_cast<double*>(data);
}

// The answer is 1 both for a heading that was found and for a free column, so the caller has to
// read the cell to tell them apart. An empty `header` matches no heading and stops only at a blank
// cell.
int CExcelThread::FindColumn(const std::wstring& header, int step) {
  if (!m_sheet.IsAttached()) return 0;
  try {
    for (;;) {
      const std::wstring name = CellAddress(2, s_column);
      CTextArgument cell(name);
      CXlRange range(m_sheet.GetRange(cell.get(), cell.get()));
      CHeldVariant value(range.GetValue());
      const VARIANT& v = value.v();
      if (v.vt == VT_EMPTY) break;
      if (v.vt == VT_BSTR) {
        const std::wstring text = qv::bstr_to_wstring(v.bstrVal);
        if (text.empty() || (!header.empty() && text == header)) break;
      }
      // With a step of 2 the search visits columns 1, 4, 7 and so on. Cells that hold a number or
      // another non-text value are passed over too.
      s_column += 1 + step;
    }
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

int CExcelThread::MeasureRegion() {
  if (!m_sheet.IsAttached()) return 0;
  try {
    for (;;) {
      const std::wstring name = CellAddress(s_row, s_column);
      CTextArgument cell(name);
      CXlRange at(m_sheet.GetRange(cell.get(), cell.get()));
      CXlRange region(at.GetCurrentRegion());
      CXlRange rows(region.GetRows());
      const LONG count = rows.GetCount();
      if (count <= 1) break;
      // The region's first row plus its row count is the first row below it: a region from row 2
      // with 9 rows gives 11.
      const LONG next = region.GetRow() + count;
      if (next <= s_row) break;  // a region always holds the cursor cell
      s_row = next;
    }
    // Row 2 is the only row on which `PutHeaderCell` writes, so a cursor left on row 3 is put back
    // there.
    if (s_row == 3) s_row = 2;
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

// Both results are zeroed first, so they read 0 after an error as well. A reference that is no
// text or has no sheet part also answers 1, so callers must test the row and column.
int CExcelThread::GetNamedCell(const std::wstring& name, int* row, int* column) {
  if (row) *row = 0;
  if (column) *column = 0;
  if (!m_workbook.IsAttached()) return 0;
  try {
    CXlNames names(m_workbook.GetNames());
    CTextArgument text(name);
    CXlName defined(names.Item(text.get(), vtMissing, vtMissing));
    CHeldVariant reference(defined.GetRefersToR1C1());
    if (reference.v().vt != VT_BSTR) return 1;
    const std::wstring refers = qv::bstr_to_wstring(reference.v().bstrVal);
    const size_t r = refers.find(L"!R");
    if (r == std::wstring::npos) return 1;
    // For "=Data!R12C3" the digits after "!R" give row 12 and those after the next C give column
    // 3. A reference to a range yields its first cell.
    if (row) *row = LeadingNumber(refers, r + 2);
    const size_t c = refers.find(L'C', r + 2);
    if (c != std::wstring::npos && column) *column = LeadingNumber(refers, c + 1);
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

int CExcelThread::RunMacro(const std::wstring& workbookName, const std::wstring& macro, const std::wstring& text,
                           int number) {
  if (workbookName.empty() || !IsConnected()) return 0;
  try {
    // The quotes keep a file name with spaces in one piece in the macro reference.
    CTextArgument reference(L"'" + FileNamePart(workbookName) + L"'!" + macro);
    CTextArgument argument(text);
    CTextArgument empty(L"");
    m_app.SetScreenUpdating(FALSE);
    CHeldVariant answer(m_app.Run(reference.get(), argument.get(), LongArgument(number), empty.get()));
    m_app.SetScreenUpdating(TRUE);
    // Only a Boolean FALSE counts as failure; a macro that returns nothing or another type is
    // taken as having succeeded.
    return answer.v().vt == VT_BOOL && answer.v().boolVal == VARIANT_FALSE ? 0 : 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

int CExcelThread::SaveAs(const std::wstring& path) {
  if (!m_workbook.IsAttached()) return 0;
  try {
    CTextArgument target(WrittenName(path));
    m_workbook.SaveAs(target.get(), vtMissing, vtMissing, vtMissing, vtMissing, vtMissing, 1, vtMissing, vtMissing,
                      vtMissing, vtMissing);
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

// Closes without saving, so `SaveAs` has to come before it. If the call fails, the sheet and
// workbook stay attached. The application and the job are kept either way.
int CExcelThread::CloseWorkbook() {
  if (!IsConnected() || !m_workbook.IsAttached()) return 0;
  try {
    m_workbook.Close(BoolArgument(FALSE), vtMissing, BoolArgument(FALSE));
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
  m_sheet.ReleaseDispatch();
  m_workbook.ReleaseDispatch();
  return 1;
}

// A 0 can also mean that nothing was to be closed, not just that closing failed.
int CExcelThread::CloseIfQuiet() { return m_quiet && m_autoClose ? CloseWorkbook() : 0; }

int CExcelThread::ClearCutCopyMode() {
  if (!IsConnected()) return 0;
  try {
    m_app.SetCutCopyMode(0);
    return 1;
  } catch (const CDispatchException& e) {
    ReportError(e);
    return 0;
  }
}

// Letters have no zero digit, hence the n - 1. Column 28 gives B (27 % 26 = 1), then n = 1 gives
// A, so row 5 becomes "AB5"; column 26 gives Z and stops.
std::wstring CExcelThread::CellAddress(int row, int column) {
  int n = column < 1 ? 1 : column;
  std::wstring letters;
  while (n > 0) {
    const int digit = (n - 1) % 26;
    letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + digit));
    n = (n - 1) / 26;
  }
  return letters + std::to_wstring(row < 1 ? 1 : row);
}

std::wstring CExcelThread::WrittenName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.find_last_of(L'.');
  // A dot counts only after the last separator: "out.v2\table" has no extension and becomes
  // "out.v2\table.xlsx", while "table.xls" becomes "table.xlsx".
  const bool hasExtension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + L".xlsx";
}
