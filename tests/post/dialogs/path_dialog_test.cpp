// The path dialog over a project folder with results files of iterations
// 20, 10 and 10: the all-files grid in the library's order, the default
// path (one file per distinct iteration, ascending, the last of equal
// files), Add (header row: nothing; twice the same file: two entries),
// Remove (never the last entry, never all, renumbered after), Reset, OK
// (refused on an empty path, only from the OK button, writing the path
// back), InitList with the loaded file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/grid.h"
#include "platform/win/paths.h"
#include "post/dialogs/CPathDialog.h"
#include "post/dialogs/post_texts.h"
#include "post/document/cdoc_tables.h"
#include "post/document/results_fixture.h"

namespace {

namespace fs = std::filesystem;
using qv::ui::CGrid;

class PathDialog : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    b_ = WriteResults("b.fld", 20, 0.0);
    a_ = WriteResults("a.fld", 10, 0.0);
    c_ = WriteResults("c.fld", 10, 0.0);
    // Loaded by its stored name, as the project's results are.
    ASSERT_EQ(Load(qv::to_utf8(qv::to_stored_path(b_))), S_OK);
  }
  static CGrid* Grid(CPathDialog& d, int32_t id) { return dynamic_cast<CGrid*>(d.Control(id)); }
  // Column `column` of the data rows.
  static std::vector<std::wstring> Column(CGrid& grid, int32_t column) {
    std::vector<std::wstring> texts;
    for (int32_t row = 1; row < grid.GetRows(); ++row) texts.push_back(grid.GetTextMatrix(row, column));
    return texts;
  }
  // The rows picked as a user picks them: the grid's selection event.
  static void SelectRows(CGrid& grid, int32_t first, int32_t last) {
    grid.PutRow(first);
    grid.Select(first, 0, last, 2);
    qv::ui::SGridEvent changed;
    changed.id = 1;
    grid.Raise(changed);
  }
  // The stored path of each work-list entry, as the all-files grid shows it.
  std::vector<std::wstring> FilesShown(CPathDialog& d) { return Column(*Grid(d, CPathDialog::kFilesGrid), 2); }

  posttest::CPostTexts texts_;
  std::string a_, b_, c_;
};

TEST_F(PathDialog, TheDefaultPathHasOneFilePerIterationAscending) {
  CPathDialog dialog(doc_, nullptr);
  ASSERT_EQ(dialog.WorkCount(), 3);
  ASSERT_TRUE(dialog.Create());
  CGrid* files = Grid(dialog, CPathDialog::kFilesGrid);
  CGrid* path = Grid(dialog, CPathDialog::kPathGrid);
  EXPECT_EQ(files->GetTextMatrix(0, 0), L"#");
  EXPECT_EQ(files->GetTextMatrix(0, 1), LoadPostString(270));
  EXPECT_EQ(files->GetTextMatrix(0, 2), L"Path");
  EXPECT_EQ(path->GetTextMatrix(0, 0), LoadPostString(319));
  EXPECT_EQ(Column(*files, 0), (std::vector<std::wstring>{L"0", L"1", L"2"}));
  // The library sorts by iteration; of the two files of iteration 10 the
  // path takes the later one.
  const std::vector<std::wstring> shown = FilesShown(dialog);
  EXPECT_EQ(Column(*files, 1), (std::vector<std::wstring>{L"10", L"10", L"20"}));
  EXPECT_EQ(Column(*path, 0), (std::vector<std::wstring>{L"0", L"1"}));
  EXPECT_EQ(Column(*path, 1), (std::vector<std::wstring>{L"10", L"20"}));
  EXPECT_EQ(Column(*path, 2), (std::vector<std::wstring>{shown[1], shown[2]}));
}

TEST_F(PathDialog, AddTakesTheCurrentFileAndMayTakeItTwice) {
  CPathDialog dialog(doc_, nullptr);
  ASSERT_TRUE(dialog.Create());
  CGrid* files = Grid(dialog, CPathDialog::kFilesGrid);
  CGrid* path = Grid(dialog, CPathDialog::kPathGrid);
  files->PutRow(0);
  ASSERT_TRUE(dialog.Click(CPathDialog::kAddButton));
  EXPECT_EQ(path->GetRows(), 3);
  files->PutRow(3);
  dialog.Click(CPathDialog::kAddButton);
  dialog.Click(CPathDialog::kAddButton);
  EXPECT_EQ(Column(*path, 0), (std::vector<std::wstring>{L"0", L"1", L"2", L"3"}));
  EXPECT_EQ(path->GetTextMatrix(3, 2), FilesShown(dialog)[2]);
  EXPECT_EQ(path->GetTextMatrix(4, 2), FilesShown(dialog)[2]);
}

TEST_F(PathDialog, RemoveKeepsOneEntryAndRenumbers) {
  CPathDialog dialog(doc_, nullptr);
  ASSERT_TRUE(dialog.Create());
  CGrid* files = Grid(dialog, CPathDialog::kFilesGrid);
  CGrid* path = Grid(dialog, CPathDialog::kPathGrid);
  files->PutRow(1);
  dialog.Click(CPathDialog::kAddButton);  // 3 entries: iterations 10, 20, 10
  struct Case {
    const char* what;
    int32_t first, last;
    std::vector<std::wstring> left;  // column 1 afterwards
  } cases[] = {
      {"all selected: refused", 1, 3, {L"10", L"20", L"10"}},
      {"the middle one", 2, 2, {L"10", L"10"}},
      {"the first one", 1, 1, {L"10"}},
      {"the last one left: refused", 1, 1, {L"10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectRows(*path, c.first, c.last);
    dialog.Click(CPathDialog::kRemoveButton);
    EXPECT_EQ(Column(*path, 1), c.left);
    std::vector<std::wstring> numbers;
    for (size_t i = 0; i < c.left.size(); ++i) numbers.push_back(std::to_wstring(i));
    EXPECT_EQ(Column(*path, 0), numbers);
    EXPECT_GE(path->GetRow(), 1);
    EXPECT_LE(path->GetRow(), path->GetRows() - 1);
  }
}

TEST_F(PathDialog, ResetRestoresTheDefaultPath) {
  CPathDialog dialog(doc_, nullptr);
  ASSERT_TRUE(dialog.Create());
  CGrid* path = Grid(dialog, CPathDialog::kPathGrid);
  Grid(dialog, CPathDialog::kFilesGrid)->PutRow(1);
  dialog.Click(CPathDialog::kAddButton);
  dialog.Click(CPathDialog::kAddButton);
  ASSERT_EQ(path->GetRows(), 5);
  dialog.Click(CPathDialog::kResetButton);
  EXPECT_EQ(Column(*path, 1), (std::vector<std::wstring>{L"10", L"20"}));
}

TEST_F(PathDialog, OkWritesThePathBackOnlyFromTheOkButton) {
  std::vector<std::wstring> shown;
  {
    CPathDialog probe(doc_, nullptr);
    ASSERT_TRUE(probe.Create());
    shown = FilesShown(probe);
  }
  std::vector<CListItem> list(1);
  list[0].path = shown[0];
  list[0].iteration = 10;
  CPathDialog dialog(doc_, &list);
  ASSERT_TRUE(dialog.Create());
  CGrid* path = Grid(dialog, CPathDialog::kPathGrid);
  ASSERT_EQ(Column(*path, 2), std::vector<std::wstring>{list[0].path});  // filled from the list
  Grid(dialog, CPathDialog::kFilesGrid)->PutRow(3);
  dialog.Click(CPathDialog::kAddButton);
  dialog.SetFocusTo(CPathDialog::kPathGrid);
  EXPECT_TRUE(dialog.Ok());  // Enter away from OK
  EXPECT_TRUE(dialog.IsOpen());
  EXPECT_EQ(list.size(), 1u);
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_EQ(dialog.Result(), IDOK);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].iteration, 20);
  EXPECT_EQ(list[1].path, shown[2]);
}

TEST_F(PathDialog, InitListTakesTheLoadedFileAlone) {
  CPathDialog dialog(doc_, nullptr);
  std::vector<CListItem> list(3);
  ASSERT_TRUE(dialog.InitList(&list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, doc_->GetLoadedPath());
  EXPECT_EQ(list[0].iteration, 20);
}

TEST_F(PathDialog, OkWithAnEmptyPathKeepsTheDialogOpen) {
  for (const std::string* file : {&a_, &b_, &c_}) fs::remove(*file);
  CPathDialog dialog(doc_, nullptr);
  ASSERT_EQ(dialog.WorkCount(), 0);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(Grid(dialog, CPathDialog::kPathGrid)->GetRows(), 1);
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_TRUE(dialog.IsOpen());
}

}  // namespace

namespace {

TEST_F(PathDialog, AGridCallFailingInAHandlerLeavesThePathAsItWasAndTheDialogUsable) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  CPathDialog dialog(doc_, nullptr);
  ASSERT_TRUE(dialog.Create());
  CGrid* path = Grid(dialog, CPathDialog::kPathGrid);
  Grid(dialog, CPathDialog::kFilesGrid)->PutRow(1);
  qv::ui::testing::FailGridCallsAfter(0);
  EXPECT_TRUE(dialog.Click(CPathDialog::kAddButton));
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_EQ(path->GetRows(), 3);
  EXPECT_NE(Read("global_qvpost.txt").find("CPathDialog::OnAdd: grid call failed, HRESULT 0x80004005"),
            std::string::npos);
  EXPECT_TRUE(dialog.Click(CPathDialog::kAddButton));
  EXPECT_EQ(path->GetRows(), 4);
}

}  // namespace
