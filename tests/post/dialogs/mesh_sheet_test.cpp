// The mesh information sheet over loaded results: the opening command
// (one sheet per document, kept in its mode), the time-step button by
// mode, Apply and OK without a cell type, the view's teardown, the default
// text path; page 0's rows (template list, box limits, colour rows by the
// choice, parameter keys); page 1's cell rows, the search dialogs shown
// one at a time, the key grid's clamps, Enter by dialog, Cancel over
// invalid text, and the record against the results library's search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/grid.h"
#include "platform/win/prompt.h"
#include "post/core/FieldLink.h"
#include "post/dialogs/CMeshSearchDlg.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/post_texts.h"
#include "post/document/cdoc.h"
#include "post/document/post_cell_calls.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/ModelView.h"
#include "post/tasks/CValueEdit.h"

namespace {

namespace fs = std::filesystem;
using qv::ui::CGrid;

// Each test gets a freshly loaded document with one selected view. Sheets are either made by Open
// and owned by the test, or made by the document's own command, which keeps them in its m_dialogs
// slot.
class MeshSheet : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    ASSERT_EQ(Load(CopyCorpus("refined_results.fld", "r.fld")), S_OK);
    // No object stands behind this address. It is handed to both AddView and SelectView, so the
    // view that was registered is also the one selected, and nothing may be called through it.
    auto* host = reinterpret_cast<IHostModelView*>(uintptr_t{0x3000});
    view_ = new CModelView(doc_, host);
    doc_->AddView(host, view_);
    doc_->SelectView(host);
    // The tests compare the prompt log as a whole or count its entries, so whatever loading left
    // there has to go first.
    qv::prompt_clear_log();
  }
  // A sheet of the test's own (no document slot), open on `page`.
  std::unique_ptr<CMeshSheet> Open(int32_t mode, int32_t page = 0) {
    // The caller's unique_ptr owns the sheet, so the object outlives its window: tests can still
    // ask IsOpen, IsClosing or a page's state after OK or Cancel has closed it.
    auto sheet = std::make_unique<CMeshSheet>(L" ", nullptr, page, doc_, view_, mode);
    EXPECT_TRUE(sheet->Create());
    sheet->ShowWindow(qv::ui::SW_SHOW);
    return sheet;
  }
  static CGrid& Grid(qv::ui::CDialog& page, int32_t id) { return *page.ControlAs<CGrid>(id); }
  static std::vector<std::wstring> Labels(CGrid& grid) {
    std::vector<std::wstring> labels;
    // Row 0 is the header and is skipped, so labels[i] belongs to grid row i + 1.
    for (int32_t r = 1; r < grid.GetRows(); ++r) labels.push_back(grid.GetTextMatrix(r, 0));
    return labels;
  }
  static std::vector<std::wstring> PromptTexts() {
    std::vector<std::wstring> texts;
    for (const qv::Prompt& p : qv::prompt_log()) texts.push_back(p.text);
    return texts;
  }

  // Being a member, this exists before SetUp loads the results and lasts until after TearDown.
  posttest::CPostTexts texts_;
  // Made in SetUp and handed to doc_ through AddView; the fixture does not delete it itself.
  CModelView* view_ = nullptr;
};

// The second command asks for mode 0 while a mode 2 sheet is open. Comparing the slot's pointer
// shows that no new sheet was made, and the mode and title show that the old one was not switched
// over.
TEST_F(MeshSheet, ASecondMeshCommandLeavesTheOpenSheetInItsMode) {
  doc_->ShowMeshInfo(2);
  auto* first = dynamic_cast<CMeshSheet*>(doc_->m_dialogs[CComponent::kMeshInfoSheet]);
  ASSERT_NE(first, nullptr);
  doc_->ShowMeshInfo(0);
  EXPECT_EQ(doc_->m_dialogs[CComponent::kMeshInfoSheet], first);
  EXPECT_EQ(first->Mode(), 2);
  EXPECT_EQ(first->GetTitle(), L"Mesh to Text File");
  first->OnCancel();  // the slot empties
  EXPECT_EQ(doc_->m_dialogs[CComponent::kMeshInfoSheet], nullptr);
}

// Apply is checked next to the time-step button to show that only the latter is off, not the
// sheet's buttons in general.
TEST_F(MeshSheet, TheTimeStepButtonIsOffForSteadyResultsInEveryMode) {
  ASSERT_FALSE(doc_->HasCalculationResultsFlag());
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    auto sheet = Open(mode);
    ASSERT_NE(sheet->Control(CMeshSheet::kTimeSteps), nullptr);
    EXPECT_FALSE(sheet->Control(CMeshSheet::kTimeSteps)->Enabled());
    EXPECT_TRUE(sheet->Control(qv::ui::ID_APPLY_NOW)->Enabled());
  }
}

TEST_F(MeshSheet, ApplyAndOkWithoutACellTypeShowTheMessageAndKeepTheSheetOpen) {
  auto sheet = Open(2);
  const fs::path file = folder_ + "/cells.txt";
  // The path is given before the refused clicks, so the later check that no file exists looks at
  // the very place the output would have gone to.
  sheet->Record().textFilePath = file.wstring();
  for (int32_t button : {qv::ui::ID_APPLY_NOW, IDOK}) {
    SCOPED_TRACE(button);
    // Cleared for each button, so that the comparison with a single message holds for Apply and
    // for OK separately.
    qv::prompt_clear_log();
    EXPECT_TRUE(sheet->Click(button));
    EXPECT_TRUE(sheet->IsOpen());
    EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{L"Choose at least one cell type."});
  }
  EXPECT_FALSE(fs::exists(file));
  // With a cell type the output is written and OK closes.
  sheet->Record().cellSwitch0 = 1;
  EXPECT_TRUE(sheet->Click(IDOK));
  EXPECT_FALSE(sheet->IsOpen());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(doc_->m_meshTextPlot->cellSwitch0, 1);  // the record went back to the document
}

// A cell type is chosen here, so the refusal can only come from the path. The folder "missing"
// must still not exist afterwards: the output does not create folders on the way, and OK leaves
// the sheet open for another path.
TEST_F(MeshSheet, AnUnwritableOutputFolderIsToldAndLeavesNothing) {
  auto sheet = Open(2);
  sheet->Record().cellSwitch0 = 1;
  sheet->Record().textFilePath = (fs::path(folder_) / "missing" / "cells.txt").wstring();
  EXPECT_TRUE(sheet->Click(IDOK));
  EXPECT_TRUE(sheet->IsOpen());
  ASSERT_EQ(PromptTexts().size(), 1u);
  // rfind with start 0 can match only at the beginning, so this is a prefix test that leaves the
  // rest of the message free.
  EXPECT_EQ(PromptTexts()[0].rfind(L"Cannot write", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::path(folder_) / "missing"));
}

// The writers report per-mille and a stop leaves an old file whole.
TEST_F(MeshSheet, AStoppedTextOutputLeavesThePreviousFileUntouched) {
  const fs::path file = fs::path(folder_) / "cells.txt";
  std::ofstream(file) << "previous\n";
  // Carries the test's state through the request's void pointer, as the progress callback captures
  // nothing.
  struct SSeen {
    std::vector<int32_t> permille;
    int32_t stopAt;
  };
  // The order matters: the stopped pass must find the old text still in the file, while the pass
  // with -1 replaces it.
  for (const int32_t stopAt : {200, -1}) {
    SCOPED_TRACE(stopAt);
    SSeen seen{{}, stopAt};
    SPostCellTableRequest request;
    double domain[6];
    ASSERT_EQ(doc_->GetDomainBox(domain), S_OK);
    std::copy(std::begin(domain), std::end(domain), request.box);
    // Two choices are switched on, which is why the completed pass below returns 2 blocks.
    request.choices[0] = 1;
    request.choices[1] = 1;
    const std::wstring path = file.wstring();
    // The request holds a bare pointer into path, so path has to live until WriteCellTables has
    // returned.
    request.file = path.c_str();
    request.progressContext = &seen;
    request.progress = [](void* context, int32_t permille) -> int32_t {
      auto* s = static_cast<SSeen*>(context);
      s->permille.push_back(permille);
      // A non-zero result asks the writer to stop. With stopAt 200 the reports are 0 and 200 and
      // then end; with -1 no report matches and the output runs on to 1000.
      return permille == s->stopAt ? 1 : 0;
    };
    const int32_t blocks = doc_->WriteCellTables(request);
    std::ifstream in(file);
    // The empty braces make the end-of-stream iterator, so the whole file is read, line ends
    // included.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (stopAt > 0) {
      EXPECT_EQ(blocks, 0);
      EXPECT_EQ(text, "previous\n");
      EXPECT_EQ(seen.permille, (std::vector<int32_t>{0, 200}));
    } else {
      EXPECT_EQ(blocks, 2);
      EXPECT_NE(text, "previous\n");
      ASSERT_FALSE(seen.permille.empty());
      EXPECT_EQ(seen.permille.back(), 1000);
    }
  }
}

// An empty stored path is filled in when the sheet opens, while a stored one is taken as it is.
// Each temporary sheet lives until the end of its own statement, so the two do not overlap.
TEST_F(MeshSheet, ANewTextOutputPathIsTheResultsFolderDefault) {
  doc_->m_meshTextPlot->textFilePath.clear();
  EXPECT_EQ(Open(2)->Record().textFilePath, doc_->GetProjectFolder() + L"\\MeshInfo.txt");
  doc_->m_meshTextPlot->textFilePath = L"C:\\out\\mine.txt";
  EXPECT_EQ(Open(2)->Record().textFilePath, L"C:\\out\\mine.txt");
}

// ViewDestroyed is called without a sheet and has to find those that show the view. The sheet must
// also drop its view pointer, since the view is about to go and a later use would reach a dead
// object.
TEST_F(MeshSheet, TheViewGoingFirstClosesTheSheetThroughCancel) {
  auto sheet = Open(0, 1);
  CMeshSheet::ViewDestroyed(view_);
  EXPECT_FALSE(sheet->IsOpen());
  EXPECT_TRUE(sheet->IsClosing());
  EXPECT_EQ(sheet->View(), nullptr);
}

// Apply has two effects in mode 0: the record is copied to the view's MeshDisplay, and the view's
// mesh map gets a single entry that is not hidden and is marked for rebuilding.
TEST_F(MeshSheet, ApplyInModeZeroShowsTheMeshInTheView) {
  auto sheet = Open(0);
  sheet->Record().cellSwitch1 = 1;
  EXPECT_TRUE(sheet->Click(qv::ui::ID_APPLY_NOW));
  EXPECT_EQ(view_->MeshDisplay().cellSwitch1, 1);
  CMapStringToDisplayRec& map = view_->DisplayMap(kMeshMap);
  ASSERT_EQ(map.GetCount(), 1u);
  map.ForEach([](const std::wstring&, const TFeatureDisplayRec& r) {
    EXPECT_EQ(r.hidden, 0);
    EXPECT_EQ(r.rebuild, 1);
  });
}

// ---- page 0 ----

TEST_F(MeshSheet, TheTemplateListTakesTheXltFilesOfEitherCase) {
  // The list is one string of entries "#number;name" joined by bars. Two matching files give #0
  // and #1 but no #2; which name gets which number is left open. A folder that does not exist
  // gives an empty string.
  const fs::path folder = fs::path(folder_) / "templates";
  fs::create_directories(folder);
  for (const char* name : {"a.xlt", "B.XLT", "notes.txt"}) std::ofstream(folder / name) << "x";
  const std::wstring list = CMeshPage0::TemplateList(folder.wstring());
  EXPECT_EQ(list.rfind(L"#0;", 0), 0u) << list;
  EXPECT_NE(list.find(L"|#1;"), std::wstring::npos) << list;
  EXPECT_EQ(list.find(L"|#2;"), std::wstring::npos) << list;
  EXPECT_NE(list.find(L"a.xlt"), std::wstring::npos);
  EXPECT_NE(list.find(L"B.XLT"), std::wstring::npos);
  EXPECT_EQ(list.find(L"notes"), std::wstring::npos);
  EXPECT_EQ(CMeshPage0::TemplateList((folder / "none").wstring()), L"");
}

TEST_F(MeshSheet, ABoxMinimumAtOrAboveItsMaximumIsRefusedWithoutAMessage) {
  auto sheet = Open(2);
  CGrid& grid = Grid(sheet->Page0(), CMeshPage0::kGrid);
  // The limits lie under a group row, which is opened before its rows are edited. Row 17 is the
  // lower x limit, domainBox[0], and its partner domainBox[1] is the upper one.
  grid.PutIsCollapsed(CMeshPage0::kBoxGroupRow, qv::ui::kNodeExpanded);
  const double xMax = sheet->Record().domainBox[1];
  const double before = sheet->Record().domainBox[0];
  // Equality is refused as well as crossing: a box must keep some width, so both xMax and xMax + 1
  // leave the old minimum in place.
  for (const double value : {xMax, xMax + 1.0}) {
    const std::wstring text = doc_->FormatValueText(value, 10, true);
    EXPECT_FALSE(grid.UserEdit(17, 1, &text));
    EXPECT_EQ(sheet->Record().domainBox[0], before);
  }
  EXPECT_TRUE(PromptTexts().empty());
  // The midpoint is accepted. It is checked by bounds and not for equality, because the value has
  // passed through text on its way into the record.
  const std::wstring inside = doc_->FormatValueText((before + xMax) / 2, 10, true);
  EXPECT_TRUE(grid.UserEdit(17, 1, &inside));
  EXPECT_LT(sheet->Record().domainBox[0], xMax);
  EXPECT_GT(sheet->Record().domainBox[0], before);
  // Text that is no number is refused with a message, unlike a number out of order. The count of 1
  // covers the whole test, so the accepted edit was silent too.
  const std::wstring word = L"abc";
  EXPECT_FALSE(grid.UserEdit(18, 1, &word));
  EXPECT_EQ(PromptTexts().size(), 1u);  // the invalid-value message
}

TEST_F(MeshSheet, ACellTypeChoiceShowsOrHidesItsColourRowAtOnce) {
  auto sheet = Open(0);
  CGrid& grid = Grid(sheet->Page0(), CMeshPage0::kGrid);
  const std::wstring all = L"All", none = L"None";
  // Row 6 holds the choice and row 7 its colour. "All" stores 1 and shows the colour row, "None"
  // stores 0 and hides it, both without Apply.
  EXPECT_TRUE(grid.UserEdit(6, 1, &all));
  EXPECT_EQ(sheet->Record().cellSwitch0, 1);
  EXPECT_FALSE(grid.GetRowHidden(7));
  EXPECT_TRUE(grid.UserEdit(6, 1, &none));
  EXPECT_EQ(sheet->Record().cellSwitch0, 0);
  EXPECT_TRUE(grid.GetRowHidden(7));
}

TEST_F(MeshSheet, AParameterUncheckedAndCheckedAgainIsListedOnceAtTheTail) {
  auto sheet = Open(2);
  CMeshPage0& page = sheet->Page0();
  ASSERT_GE(page.ParameterRowCount(), 1);
  CGrid& grid = Grid(page, CMeshPage0::kGrid);
  const int32_t row = CMeshPage0::kParameterGroupRow + 1;
  // Column 2 holds the parameter's key, which is what meshTexts stores; the visible label is not
  // used for it.
  const std::wstring key = grid.GetTextMatrix(row, 2);
  ASSERT_FALSE(key.empty());
  grid.PutIsCollapsed(CMeshPage0::kParameterGroupRow, qv::ui::kNodeExpanded);
  sheet->Record().meshTexts = {key, L"other"};
  // Writing to the record does not touch the grid, so the check mark is set by hand to agree with
  // the key being listed. Otherwise the first toggle would go the wrong way.
  grid.PutCell(qv::ui::kCellChecked, row, 1, row, 1, qv::ui::kChecked);
  EXPECT_TRUE(grid.UserEdit(row, 1));  // off
  EXPECT_EQ(sheet->Record().meshTexts, (std::vector<std::wstring>{L"other"}));
  EXPECT_TRUE(grid.UserEdit(row, 1));  // on again
  EXPECT_EQ(sheet->Record().meshTexts, (std::vector<std::wstring>{L"other", key}));
}

// ---- page 1 and the search dialogs ----

struct SCellRowsCase {
  const char* name;
  uint8_t level;
  int32_t ncel;
  bool withArray;
  std::vector<std::wstring> tail;  // the labels from "i_arr" on
};

TEST_F(MeshSheet, TheFoundCellsRowsFollowItsLevelFaceCountAndArrays) {
  // The record keeps a bare pointer to these values, and the last case leaves it set for the calls
  // after the loop, so the array must outlive them.
  static const double values[2] = {1.5, 2.5};
  const SCellRowsCase cases[] = {
      {"level 0", 0, 0, false, {L"i_arr", L"[0]"}},
      {"level 3", 3, 0, false, {L"i_arr", L"[0]", L"[1]", L"[2]", L"[3]"}},
      {"an array", 0, 0, true, {L"i_arr", L"[0]", L"U", L"[0]", L"[1]"}},
  };
  auto sheet = Open(0, 1);
  CMeshPage1& page = sheet->Page1();
  CGrid& grid = Grid(page, CMeshPage1::kGrid);
  for (const SCellRowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    page.Record() = CELL_INFO{};
    page.Record().level = c.level;
    page.Record().type_code = c.ncel;
    page.Record().values = c.withArray ? values : nullptr;
    page.Record().value_count = 2;  // ignored without the pointer
    page.ShowCell(TRUE);
    const std::vector<std::wstring> labels = Labels(grid);
    ASSERT_GE(labels.size(), c.tail.size());
    // Only the end of the list is compared. A level of n gives the index rows [0] to [n], so level
    // 3 gives four; an array adds its name and one row per value.
    EXPECT_EQ(std::vector<std::wstring>(labels.end() - static_cast<long>(c.tail.size()), labels.end()), c.tail);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), L"fid"), 0);
  }
  page.Record().type_code = 2;
  page.Record().wface_index = 17;
  page.ShowCell(TRUE);
  // A non-zero type_code brings in the fid rows. Label 6 is grid row 7, as Labels leaves out the
  // header, so the next line reads the value beside this label.
  EXPECT_EQ(Labels(grid)[6], L"fid");
  EXPECT_EQ(grid.GetTextMatrix(7, 1), L"17");
  page.ShowCell(FALSE);
  EXPECT_EQ(grid.GetRows(), 1);  // the header alone
}

TEST_F(MeshSheet, ChangingTheModeShowsExactlyOneSearchDialog) {
  auto sheet = Open(0, 1);
  CMeshPage1& page = sheet->Page1();
  for (int32_t mode = 0; mode < CMeshPage1::kModeCount; ++mode) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(page.Select(CMeshPage1::kModeSelector, mode));
    int shown = 0;
    // Counting the visible dialogs, and not just checking the chosen one, catches a previous
    // dialog that was left showing.
    for (int32_t i = 0; i < CMeshPage1::kModeCount; ++i) shown += page.SearchDialog(i)->IsVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(page.SearchDialog(mode)->IsVisible());
    EXPECT_EQ(page.Record().mode, mode);
  }
}

TEST_F(MeshSheet, TheKeyGridClampsWhatIsTyped) {
  auto sheet = Open(0, 1);
  auto* key = dynamic_cast<CMeshKeyDlg*>(sheet->Page1().SearchDialog(CELL_BY_KEY));
  ASSERT_NE(key, nullptr);
  int32_t n[3] = {0, 0, 0};
  ASSERT_EQ(link_->get_MESH_DIM(&n[0], &n[1], &n[2]), 1);
  const struct {
    const wchar_t* text;
    int32_t row, column, expected;
  } rows[] = {{L"5", 2, 1, 1},         {L"1000", 1, 2, n[1] - 1},  {L"3000000000", 1, 3, n[2] - 1},
              {L"3000000000", 4, 1, 1}, {L"-4", 1, 1, 0},          {L"0.9", 3, 2, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(qv::to_utf8(r.text));
    // No case expects -1, so an output that ClampKey failed to write cannot pass.
    int32_t value = -1;
    EXPECT_TRUE(key->ClampKey(r.text, r.row, r.column, &value));
    EXPECT_EQ(value, r.expected);
  }
  // Through the grid: the record takes the clamped value, "abc" is refused.
  ASSERT_TRUE(sheet->Page1().Select(CMeshPage1::kModeSelector, CELL_BY_KEY));
  CGrid& grid = Grid(*key, CMeshKeyDlg::kGrid);
  const std::wstring five = L"5", word = L"abc";
  EXPECT_TRUE(grid.UserEdit(2, 1, &five));
  EXPECT_EQ(grid.GetTextMatrix(2, 1), L"1");
  // Row r of the first column goes to key[r - 1] here: the edit in row 2 lands in key[1].
  EXPECT_EQ(sheet->Page1().Record().key[1], 1);
  EXPECT_FALSE(grid.UserEdit(3, 1, &word));  // refused: the cell keeps its text
  EXPECT_EQ(grid.GetTextMatrix(3, 1), L"0");
  // One message in total shows that clamping "5" to 1 was silent and that only the refused word
  // was told.
  EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{doc_->GetInvalidValueText()});
}

TEST_F(MeshSheet, EnterAppliesAndClosesFromEverySearchDialogButTheKeyGrid) {
  const struct {
    int32_t mode;
    int32_t control;
    bool closes;
  } rows[] = {{CELL_BY_POINT, CMeshSearchDlg::kFirstEdit, true},
              {CELL_BY_POSITION, CMeshSearchDlg::kThirdEdit, true},
              {CELL_BY_KEY, CMeshKeyDlg::kGrid, false},
              {CELL_BY_INDEX, CMeshSearchDlg::kFirstEdit, true},
              {CELL_BY_WFACE, CMeshSearchDlg::kFirstEdit, true},
              {CELL_BY_MINIMUM, CMeshExtremeDlg::kCombo, true},
              {CELL_BY_MAXIMUM, CMeshExtremeDlg::kCombo, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    // A new sheet for each mode, since Enter closes most of them. The found state can still be
    // read afterwards because the test owns the sheet.
    auto sheet = Open(0, 1);
    ASSERT_TRUE(sheet->Page1().Select(CMeshPage1::kModeSelector, r.mode));
    EXPECT_TRUE(sheet->Key(r.control, qv::ui::VK_RETURN));
    EXPECT_EQ(!sheet->IsOpen(), r.closes);
    if (r.closes) {
      EXPECT_TRUE(sheet->Page1().IsFound());  // the search ran
    }
  }
}

// Typing the bad text raises nothing by itself, and Cancel must not check it on the way out, or
// the user could not leave without first mending the entry.
TEST_F(MeshSheet, CancelOverInvalidTextClosesWithoutTheMessage) {
  auto sheet = Open(0, 1);
  qv::ui::CDialog* point = sheet->DialogOf(CMeshSearchDlg::kFirstEdit);
  ASSERT_NE(point, nullptr);
  EXPECT_TRUE(point->Type(CMeshSearchDlg::kFirstEdit, L"abc"));
  EXPECT_TRUE(sheet->Click(IDCANCEL));
  EXPECT_FALSE(sheet->IsOpen());
  EXPECT_TRUE(PromptTexts().empty());
}

TEST_F(MeshSheet, EachSearchModeGivesTheLibrarysCell) {
  // The cell at the domain's centre, then the same cell by its index and
  // position, and the cells of the extremes of the first parameter.
  auto sheet = Open(0, 1);
  CMeshPage1& page = sheet->Page1();
  const double* box = sheet->Record().domainBox;
  CELL_INFO expected{};
  expected.mode = CELL_BY_POINT;
  // The box holds minimum and maximum in pairs, so axis 1 takes the middle of box[2] and box[3].
  for (int a = 0; a < 3; ++a) expected.point[a] = (box[2 * a] + box[2 * a + 1]) / 2;
  ASSERT_EQ(link_->get_CELL_by_key(&expected), 1);
  // Everything but the point is wiped, so the index, position and key used by the later modes can
  // come only from what the searches themselves put into the record. RefreshSearchDialogs then
  // carries the point into the dialogs, which were filled before it was set.
  page.Record() = CELL_INFO{};
  for (int a = 0; a < 3; ++a) page.Record().point[a] = expected.point[a];
  page.RefreshSearchDialogs();
  // The search by point has to come first: it is the one mode whose input the test supplies.
  for (const int32_t mode : {CELL_BY_POINT, CELL_BY_INDEX, CELL_BY_POSITION, CELL_BY_KEY}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(page.Select(CMeshPage1::kModeSelector, mode));
    EXPECT_TRUE(sheet->Click(qv::ui::ID_APPLY_NOW));
    ASSERT_TRUE(page.IsFound());
    EXPECT_EQ(page.Record().cell_index, expected.cell_index);
    EXPECT_EQ(page.Record().level, expected.level);
    CGrid& grid = Grid(page, CMeshPage1::kGrid);
    EXPECT_EQ(grid.GetTextMatrix(6, 1), std::to_wstring(expected.cell_index));
  }
}

}  // namespace
