// The spreadsheet thread base. Against recording objects: cell names, the
// 65,500 limit of a block, blanks, the macro's answer, the defined name's
// cell, the region walk, and every spreadsheet error caught (text 13 and
// the description, nothing in quiet mode). Against the spreadsheet server:
// a reused workbook, the heading search and the region below a block, the
// save as .xlsx, and one spreadsheet job at a time.
#include "post/core/CExcelThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/ui/message_queue.h"
#include "platform/win/window.h"
#include "platform/win/wtext.h"
#include "post/core/PostResScope.h"
#include "post/export/recording_dispatch.h"
#include "post/export/spreadsheet_fixture.h"

namespace {

using xltest::CRecordingDispatch;

// There is no zero digit in this numbering: 26 is Z, 27 is AA (26 + 1), 702 is ZZ (26 * 26 + 26)
// and 703 is AAA (676 + 26 + 1). Rows and columns below 1 are raised to 1, so 0,0 gives A1 and row
// -3 gives row 1.
TEST(ExcelCellNames, ColumnLettersInBijectiveBase26) {
  struct SCase {
    int row;
    int column;
    const wchar_t* name;
  };
  for (const SCase& c : {SCase{1, 1, L"A1"}, SCase{0, 0, L"A1"}, SCase{-3, 26, L"Z1"}, SCase{7, 27, L"AA7"},
                         SCase{12, 52, L"AZ12"}, SCase{3, 53, L"BA3"}, SCase{65500, 702, L"ZZ65500"},
                         SCase{2, 703, L"AAA2"}})
    EXPECT_EQ(CExcelThread::CellAddress(c.row, c.column), c.name) << c.row << "," << c.column;
  EXPECT_EQ(CExcelThread::CellName(27, 4), L"AA4") << "column first in the table tasks' name";
}

// An extension is looked for in the last part of the path only: the dot in the folder run.v1 must
// not be cut, and a name without an extension gets .xlsx appended.
TEST(ExcelWrittenName, TheSavedNameEndsInTheFormatWritten) {
  for (const auto& [path, written] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"b.txt", L"b.xlsx"},
           {L"/work/out/b.xls", L"/work/out/b.xlsx"},
           {L"/work/run.v1/b", L"/work/run.v1/b.xlsx"},
           {L"C:\\out\\Goals.txt", L"C:\\out\\Goals.xlsx"},
           {L"/work/b.xlsx", L"/work/b.xlsx"}})
    EXPECT_EQ(CExcelThread::WrittenName(path), written) << qv::to_utf8(path);
}

// A spreadsheet thread whose application, workbook and sheet are recording
// objects; ranges come from `range`.
class CRecordedExcel : public CExcelThread {
 public:
  // Fills the members directly, without Connect or OpenWorkbook. AttachDispatch takes over a
  // reference, hence the AddRef for each object first; the fixture keeps its own.
  CRecordedExcel(CRecordingDispatch* app, CRecordingDispatch* book, CRecordingDispatch* sheet) {
    for (CRecordingDispatch* o : {app, book, sheet}) o->AddRef();
    m_app.AttachDispatch(app);
    m_workbook.AttachDispatch(book);
    m_sheet.AttachDispatch(sheet);
  }
};

// Gives each test a thread object over four recorders. Whatever cells the code asks the sheet for,
// it gets the same range_, so the tests tell ranges apart by the names recorded on sheet_.
class ExcelThreadRecordedTest : public xltest::SpreadsheetTest {
 protected:
  void SetUp() override {
    SpreadsheetTest::SetUp();
    for (CRecordingDispatch** o : {&app_, &book_, &sheet_, &range_}) *o = new CRecordingDispatch;
    sheet_->SetObject(xl::kRange, range_);
    excel_ = std::make_unique<CRecordedExcel>(app_, book_, sheet_);
  }
  void TearDown() override {
    // The thread object goes first, while the recorders are still alive, so that its wrappers
    // release valid objects. The fixture's own references follow, and the base class is torn down
    // last, in the reverse order of SetUp.
    excel_.reset();
    for (CRecordingDispatch* o : {app_, book_, sheet_, range_}) o->Release();
    SpreadsheetTest::TearDown();
  }
  // The cell names of the sheet's Range calls.
  std::vector<std::wstring> Ranges() const {
    std::vector<std::wstring> names;
    for (const auto& c : sheet_->calls) {
      // Only Range calls with two text corners can be listed here, since both texts are read
      // without a check.
      if (c.id == xl::kRange) names.push_back(c.texts[0] + L":" + c.texts[1]);
    }
    return names;
  }
  CRecordingDispatch* app_ = nullptr;
  CRecordingDispatch* book_ = nullptr;
  CRecordingDispatch* sheet_ = nullptr;
  CRecordingDispatch* range_ = nullptr;
  std::unique_ptr<CRecordedExcel> excel_;
};

// PutTable takes columns, rows, first row, values and validity flags, and its first column is
// s_column. Start plus count may be at most 65,500. From column 1, 65,500 columns give 65,501 and
// are refused, while 65,499 pass. From row 2, 65,499 rows are refused, while 65,498 pass and end
// on row 65,499.
TEST_F(ExcelThreadRecordedTest, BlockReachingColumnOrRow65501IsRefused) {
  // One plain number is enough as the value, because the test looks at the recorded ranges and not
  // at cell contents.
  VARIANT values{};
  values.vt = VT_I4;
  CExcelThread::s_column = 1;
  EXPECT_EQ(excel_->PutTable(65500, 1, 1, &values, nullptr), 0);
  EXPECT_EQ(excel_->PutTable(2, 65499, 2, &values, nullptr), 0);
  EXPECT_TRUE(Ranges().empty()) << "a refused block writes nothing";
  ASSERT_EQ(Prompts().size(), 2u);
  EXPECT_EQ(Prompts()[0], LoadPostString(584));

  // Quiet mode silences spreadsheet errors, but a refused block is not one of them, so the prompt
  // count still goes from 2 to 3.
  excel_->SetQuiet(1);
  EXPECT_EQ(excel_->PutTable(65500, 1, 1, &values, nullptr), 0);
  EXPECT_EQ(Prompts().size(), 3u) << "a refused block is told also in quiet mode";
  excel_->SetQuiet(0);

  EXPECT_EQ(excel_->PutTable(65499, 1, 1, &values, nullptr), 1);
  EXPECT_EQ(excel_->PutTable(2, 65498, 2, &values, nullptr), 1);
  EXPECT_EQ(Ranges(), (std::vector<std::wstring>{L"A1:" + CExcelThread::CellAddress(1, 65499), L"A2:B65499"}));
  EXPECT_EQ(Prompts().size(), 3u);
}

// The flags are read column by column. With three rows from B6, flag 1 is column B, row 6 + 1 = 7,
// and flag 5 is column C, row 6 + 2 = 8. The full block is written first, since blanking before it
// would be overwritten.
TEST_F(ExcelThreadRecordedTest, InvalidCellsAreBlankedAfterTheBlock) {
  VARIANT values{};
  values.vt = VT_I4;
  CExcelThread::s_column = 2;
  const uint8_t valid[6] = {1, 0, 1, 1, 1, 0};  // column by column, 3 rows
  ASSERT_EQ(excel_->PutTable(2, 3, 6, &values, valid), 1);
  EXPECT_EQ(Ranges(), (std::vector<std::wstring>{L"B6:C8", L"B7:B7", L"C8:C8"}));
  // Screen updating off once around the whole block.
  std::vector<LONG> updating;
  for (const auto& c : app_->calls) {
    if (c.id == xl::kScreenUpdating) updating.push_back(c.numbers[0]);
  }
  // One pair shows that the blanking lies inside the same switched-off span as the block. It also
  // shows that updating is switched on again at the end.
  EXPECT_EQ(updating, (std::vector<LONG>{VARIANT_FALSE, VARIANT_TRUE}));
}

// Only a boolean FALSE counts as failure. The number 0 and an empty answer both give 1, so a macro
// that returns nothing is taken as having succeeded.
TEST_F(ExcelThreadRecordedTest, MacroAnswer) {
  struct SCase {
    const char* what;
    VARIANT answer;
    int result;
  };
  VARIANT no{};
  no.vt = VT_BOOL;
  no.boolVal = VARIANT_FALSE;
  VARIANT yes = no;
  yes.boolVal = VARIANT_TRUE;
  VARIANT zero{};
  zero.vt = VT_I4;
  VARIANT nothing{};
  for (const SCase& c : {SCase{"FALSE", no, 0}, SCase{"TRUE", yes, 1}, SCase{"a number", zero, 1},
                         SCase{"nothing", nothing, 1}}) {
    app_->SetResult(xl::kRun, c.answer);
    EXPECT_EQ(excel_->RunMacro(L"/work/out/Book1", L"Run", L"/work/prj", 1), c.result) << c.what;
  }
  // Starts from the last call merely to have a value of the right type. The loop then picks the
  // latest Run call, as other calls may have been recorded after it.
  auto run = app_->calls.back();
  for (const auto& c : app_->calls) {
    if (c.id == xl::kRun) run = c;
  }
  ASSERT_EQ(run.id, xl::kRun);
  // The macro is addressed by the file name alone, in quotes: /work/out/Book1 becomes 'Book1'!Run.
  // The third text is empty because that argument is the number 1, checked in the next line.
  EXPECT_EQ(run.texts, (std::vector<std::wstring>{L"'Book1'!Run", L"/work/prj", L"", L""}));
  EXPECT_EQ(run.numbers[2], 1);
  app_->calls.clear();
  EXPECT_EQ(excel_->RunMacro(L"", L"Run", L"", 0), 0);
  EXPECT_TRUE(app_->calls.empty()) << "no workbook name, no macro";
}

// The cell is read out of the name's R1C1 text. A reference to a whole row, R5, gives column 0,
// and a broken reference gives 0 for both, although its text also contains an R. The call itself
// still answers 1, so callers have to look at the numbers.
TEST_F(ExcelThreadRecordedTest, DefinedNameGivesRowAndColumn) {
  CRecordingDispatch* names = new CRecordingDispatch;
  CRecordingDispatch* name = new CRecordingDispatch;
  book_->SetObject(xl::kNames, names);
  names->SetObject(xl::kItem, name);
  struct SCase {
    const wchar_t* refers;
    int row;
    int column;
  };
  for (const SCase& c : {SCase{L"=Data!R2C2", 2, 2}, SCase{L"='My sheet'!R12C30", 12, 30}, SCase{L"=Data!R5", 5, 0},
                         SCase{L"=#REF!", 0, 0}}) {
    name->SetText(xl::kRefersToR1C1, c.refers);
    // Starting at -1 shows that both outputs are written even when nothing could be read.
    int row = -1;
    int column = -1;
    EXPECT_EQ(excel_->GetNamedCell(L"Title", &row, &column), 1);
    EXPECT_EQ(row, c.row) << qv::to_utf8(c.refers);
    EXPECT_EQ(column, c.column) << qv::to_utf8(c.refers);
  }
  names->Release();
  name->Release();
}

// Past each current region of more than one row; a cursor ending on row 3
// (below a title row and a label row) goes back to row 2.
TEST_F(ExcelThreadRecordedTest, RegionWalkEndsBelowTheBlock) {
  CRecordingDispatch* region = new CRecordingDispatch;
  CRecordingDispatch* rows = new CRecordingDispatch;
  range_->SetObject(xl::kCurrentRegion, region);
  region->SetObject(xl::kRows, rows);
  struct SCase {
    LONG firstRow, count;
    int32_t start, end;
  };
  // The cases by number: from row 1, a region of 2 rows leads to 1 + 2 = 3, which goes back to 2.
  // A region of 5 rows from row 4 leads to 9. A region of one row does not move the cursor, so 4
  // stays 4, and 3 goes back to 2.
  for (const SCase& c : {SCase{1, 2, 1, 2}, SCase{4, 5, 5, 9}, SCase{4, 1, 4, 4}, SCase{1, 1, 3, 2}}) {
    // The recorder answers the same region wherever the cursor stands, so the walk must also end
    // when a region takes it no further.
    region->SetLong(xl::kRow, c.firstRow);
    rows->SetLong(xl::kCount, c.count);
    CExcelThread::s_row = c.start;
    EXPECT_EQ(excel_->MeasureRegion(), 1);
    EXPECT_EQ(CExcelThread::s_row, c.end) << "region from row " << c.firstRow << " of " << c.count;
  }
  region->Release();
  rows->Release();
}

// Each operation that reaches the spreadsheet answers 0 when it raises,
// with text 13 and the description; quiet mode shows nothing.
TEST_F(ExcelThreadRecordedTest, SpreadsheetErrorsAreCaughtAndReported) {
  const std::wstring expected = LoadPostString(13) + L"\nThe cell is locked.";
  using Call = int (*)(CExcelThread&);
  // The lambdas capture nothing and so convert to plain function pointers, which lets calls with
  // different arguments share one table.
  const std::pair<const char*, Call> operations[] = {
      {"PutCell", [](CExcelThread& x) { return x.PutCell(1, 1, L"a"); }},
      {"PutRow", [](CExcelThread& x) { return x.PutRow({L"a", L"b"}); }},
      {"PutTable",
       [](CExcelThread& x) {
         VARIANT v{};
         v.vt = VT_I4;
         return x.PutTable(1, 1, 1, &v, nullptr);
       }},
      {"FindColumn", [](CExcelThread& x) { return x.FindColumn(L"T", 2); }},
      {"MeasureRegion", [](CExcelThread& x) { return x.MeasureRegion(); }},
      {"StartSheet", [](CExcelThread& x) { return x.StartSheet(L"title", 2); }},
      {"ClearCutCopyMode", [](CExcelThread& x) { return x.ClearCutCopyMode(); }},
      {"RunMacro", [](CExcelThread& x) { return x.RunMacro(L"Book1", L"Run", L"", 0); }},
      {"SaveAs", [](CExcelThread& x) { return x.SaveAs(L"/nowhere/b.txt"); }},
      {"CloseWorkbook", [](CExcelThread& x) { return x.CloseWorkbook(); }},
      {"GetNamedCell",
       [](CExcelThread& x) {
         int row = 0;
         int column = 0;
         return x.GetNamedCell(L"Title", &row, &column);
       }},
  };
  // The failure is set on all four objects for a whole group of members, so an operation meets it
  // at whichever of them it reaches first.
  for (CRecordingDispatch* o : {app_, book_, sheet_, range_}) {
    for (const DISPID id : {xl::kRange, xl::kValue, xl::kCurrentRegion, xl::kName, xl::kCutCopyMode, xl::kRun,
                            xl::kSaveAs, xl::kClose, xl::kNames, xl::kScreenUpdating})
      o->answers[id] = {DISP_E_EXCEPTION, L"The cell is locked.", 0};
  }
  for (const bool quiet : {false, true}) {
    excel_->SetQuiet(quiet);
    for (const auto& [what, call] : operations) {
      // Cleared before each call, so that the comparison also proves that one failure is told once
      // and not again for later steps.
      qv::prompt_clear_log();
      EXPECT_EQ(call(*excel_), 0) << what;
      EXPECT_EQ(Prompts(), quiet ? std::vector<std::wstring>{} : std::vector<std::wstring>{expected}) << what;
    }
  }
}


// ---- against the spreadsheet server ----

// A spreadsheet thread whose sheet the test reads back.
class CProbedExcel : public CExcelThread {
 public:
  std::wstring Cell(const std::wstring& name) { return xltest::CellText(m_sheet, name); }
  // The sheet wrapper may still be empty, and reading a name through an empty wrapper would raise,
  // so that case gives an empty name.
  std::wstring SheetName() { return m_sheet.IsAttached() ? m_sheet.GetName() : L""; }
};

using ExcelThreadTest = xltest::SpreadsheetTest;

// Two thread objects are connected on this one thread, with the first still alive while the second
// finds its workbook. The second Connect therefore has to succeed without waiting for the first
// object to end.
TEST_F(ExcelThreadTest, ReusedWorkbookGetsNoSecondTitle) {
  CProbedExcel first;
  ASSERT_EQ(first.Connect(), 1);
  std::wstring name;
  // The name is both input and output: it is empty here, and for a new workbook it comes back
  // filled in.
  ASSERT_EQ(first.OpenWorkbook(L"", name), 1);
  ASSERT_FALSE(name.empty()) << "the new workbook's name is written back";
  EXPECT_FALSE(first.OpenedExisting());
  // The title goes to A1 and the number 2 to B1, and the cursor then stands on row 2, below the
  // title.
  EXPECT_EQ(first.StartSheet(L"Pipe", 2), 1);
  EXPECT_EQ(first.SheetName(), LoadPostString(34));
  EXPECT_EQ(first.Cell(L"A1"), L"Pipe");
  EXPECT_EQ(first.Cell(L"B1"), L"2");
  EXPECT_EQ(CExcelThread::s_row, 2);

  CProbedExcel again;
  ASSERT_EQ(again.Connect(), 1);
  std::wstring path = L"/work/results/" + name;
  ASSERT_EQ(again.OpenWorkbook(L"", path), 1);
  EXPECT_TRUE(again.OpenedExisting()) << "found by the file-name part of the path";
  EXPECT_EQ(path, L"/work/results/" + name) << "a found workbook's name is left as given";
  // The cursor is moved to column C, so a second title would land in C1. An empty C1 then shows
  // that none was written, while the cursor still goes on to row 2.
  CExcelThread::s_row = 1;
  CExcelThread::s_column = 3;
  EXPECT_EQ(again.StartSheet(L"Other title", 2), 1);
  EXPECT_EQ(CExcelThread::s_row, 2);
  EXPECT_EQ(again.Cell(L"C1"), L"") << "no title in a reused workbook";
  EXPECT_EQ(again.Cell(L"A1"), L"Pipe");
  first.CloseWorkbook();
}

TEST_F(ExcelThreadTest, HeadingColumnAndRegionBelowABlock) {
  CProbedExcel excel;
  ASSERT_EQ(excel.Connect(), 1);
  std::wstring name;
  ASSERT_EQ(excel.OpenWorkbook(L"", name), 1);
  // Two goals blocks: labels in row 2 of columns A and D, data below A.
  CExcelThread::s_column = 1;
  CExcelThread::s_row = 2;
  // Writing the heading at row 2 moves the cursor to row 4, where the row of labels follows.
  ASSERT_EQ(excel.PutHeaderCell(L"Pressure (Pa)"), 1);
  EXPECT_EQ(CExcelThread::s_row, 4);
  ASSERT_EQ(excel.PutRow({L"Iteration", L"SG Av Pressure"}), 1);
  CExcelThread::s_row = 5;
  // With the flag set, the values run down the column: 1, 2 and 3 land in A5, A6 and A7. That
  // makes row 7 the end of the block checked below.
  ASSERT_EQ(excel.PutRow({L"1", L"2", L"3"}, true), 1);
  // PutCell takes the column first, so this is D2, the heading of the second block.
  ASSERT_EQ(excel.PutCell(4, 2, L"Temperature (K)"), 1);

  struct SCase {
    const wchar_t* heading;
    int32_t column;
  };
  // The search starts from s_column in row 2. The two known headings are found in columns 1 and 4,
  // and the unknown one leaves the cursor in column 7, where a further block can start. The blocks
  // are thus three columns apart.
  for (const SCase& c : {SCase{L"Pressure (Pa)", 1}, SCase{L"Temperature (K)", 4}, SCase{L"Mass (kg/s)", 7}}) {
    CExcelThread::s_column = 1;
    ASSERT_EQ(excel.FindColumn(c.heading, 2), 1);
    EXPECT_EQ(CExcelThread::s_column, c.column) << qv::to_utf8(c.heading);
  }
  // FindColumn left the cursor in column 7, so it is put back to A1 to measure the first block.
  CExcelThread::s_column = 1;
  CExcelThread::s_row = 1;
  ASSERT_EQ(excel.MeasureRegion(), 1);
  EXPECT_GT(CExcelThread::s_row, 7) << "below the block's last row";
  EXPECT_EQ(excel.Cell(L"A7"), L"3");
  excel.CloseWorkbook();
}

TEST_F(ExcelThreadTest, SaveAsWritesTheXlsxBesideTheName) {
  CProbedExcel excel;
  ASSERT_EQ(excel.Connect(), 1);
  std::wstring name;
  ASSERT_EQ(excel.OpenWorkbook(L"", name), 1);
  ASSERT_EQ(excel.PutCell(1, 1, L"kept"), 1);
  const auto target = Folder() / "b.xlsx";
  std::ofstream(target) << "an older file";
  // Measured before the save: the older file has 13 bytes, which a workbook package exceeds, so a
  // changed size shows the replacement.
  const auto olderSize = std::filesystem::file_size(target);
  ASSERT_EQ(excel.SaveAs((Folder() / "b.txt").wstring()), 1);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(Folder() / "b.xls"));
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_NE(std::filesystem::file_size(target), olderSize) << "the older file is replaced";

  // A folder that is not there: 0, reported, nothing left behind.
  EXPECT_EQ(excel.SaveAs((Folder() / "missing" / "c.txt").wstring()), 0);
  // A single prompt in total also means that the successful save above showed none.
  ASSERT_EQ(Prompts().size(), 1u);
  EXPECT_EQ(Prompts()[0].rfind(LoadPostString(13), 0), 0u) << qv::to_utf8(Prompts()[0]);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "missing"));
  excel.CloseWorkbook();
}

// The goals data dialog's write while a goals thread runs: the second
// Connect waits for the first job's end, the pump keeps the waiting thread
// responsive meanwhile, and the running job keeps its cursor.
std::vector<std::string> g_order;
// The notes come from the job's thread as well as from the test's, so the list is locked while it
// grows.
std::mutex g_orderLock;
HANDLE g_connected = nullptr;
HANDLE g_release = nullptr;
// Atomic because the job's thread writes it and the test's thread reads it. The second value needs
// no such care, as it is written in the window procedure, which runs on the test's own thread.
std::atomic<int32_t> g_rowSeenByFirst{0};
int32_t g_rowSeenBySecond = 0;

void Note(const char* what) {
  std::lock_guard<std::mutex> lock(g_orderLock);
  g_order.emplace_back(what);
}

class CFirstJob : public CExcelThread {
 public:
  // This body runs before the base class's destructor, so the note is in the list before the base
  // part of the job is taken down.
  ~CFirstJob() override { Note("first job ended"); }
  int Run() override {
    if (!Connect()) return 1;
    // A recognisable cursor value. It is read again after the wait, when the second job has been
    // constructed and is waiting, and must still be 7.
    s_row = 7;
    // Tells the test that the spreadsheet is held, and then keeps it held until the release
    // message is handled. If Connect fails, the event stays unset and the test's timed wait
    // reports it.
    SetEvent(g_connected);
    WaitForSingleObject(g_release, INFINITE);
    g_rowSeenByFirst = s_row;
    return 0;
  }
};

// Runs on the test's thread and is entered twice, one call inside the other: Connect, called for
// the first message, has to dispatch the second one while it waits. Without that pumping, the
// release would stay in the queue, and both jobs would wait for each other.
LRESULT SecondJob(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_USER) {
    CExcelThread second;  // constructed while the first job runs
    Note("second waits");
    const int connected = second.Connect();
    // Read after Connect returns, when the second job has its turn and its cursor has been set to
    // the first cell.
    g_rowSeenBySecond = CExcelThread::s_row;
    Note(connected ? "second connected" : "second failed");
  } else if (message == WM_USER + 1) {
    Note("released");
    SetEvent(g_release);
  }
  return 0;
}

TEST_F(ExcelThreadTest, OneSpreadsheetJobAtATime) {
  g_order.clear();
  // Manual-reset events, unset at first: once set they stay set, so it does not matter whether the
  // wait or the signal comes first.
  g_connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND window = CreateMessageWindow(&SecondJob, nullptr);
  // Nothing in the test deletes this object. By the expected order its destructor has run by the
  // time the second job connects, so the pointer must not be used after the wait below.
  auto* first = new CFirstJob;
  ASSERT_TRUE(first->CreateThread());
  HANDLE started[] = {g_connected};
  // The limit of 10 seconds turns a job that could not connect into a failed test instead of a
  // hang.
  ASSERT_EQ(WaitForMultipleObjects(1, started, FALSE, 10000), WAIT_OBJECT_0);
  // Both messages are queued before any is dispatched. The first starts the second job, and the
  // other can then be handled only from inside its wait.
  PostMessageW(window, WM_USER, 0, 0);
  PostMessageW(window, WM_USER + 1, 0, 0);
  // Pumping here is what delivers the first message. The 0 is the value returned by the job's Run,
  // so the job connected and ended normally.
  EXPECT_EQ(first->WaitForEndPumping(), 0u);
  EXPECT_EQ(g_order, (std::vector<std::string>{"second waits", "released", "first job ended", "second connected"}));
  EXPECT_EQ(g_rowSeenByFirst.load(), 7) << "the running job keeps its cursor";
  EXPECT_EQ(g_rowSeenBySecond, 1) << "the second job starts at the first cell";
  DestroyWindow(window);
  CloseHandle(g_connected);
  CloseHandle(g_release);
}

}  // namespace
