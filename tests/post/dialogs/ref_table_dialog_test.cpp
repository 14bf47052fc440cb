// The refinement table dialog: one list entry per record, the eleven row
// captions with the project's units, nothing in the value column until an
// entry is picked, each field in its row (the five cell counts in their
// rows), a selection outside the records ignored, the keys, and the
// command that opens it only for a table with records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/results/b_io_2005.h"
#include "platform/ui/grid.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CRefTableDialog.h"
#include "post/dialogs/post_texts.h"
#include "post/document/doc_fixture.h"
#include "post/document/results_fixture.h"

namespace {

using qv::ui::CGrid;

// Builds a record whose fields can be told apart in the table, so a value shown in the wrong row
// is noticed. The counts before are ints[2] to ints[6] and those after are ints[7] to ints[11] in
// the same order, so a pair lies five apart: total 100 and 180, irregular 1 and 4. Only 30 occurs
// twice, after for both partial and solid, and their counts before, 10 and 20, keep the pairs
// distinct.
SRefinementRow Record(int32_t iteration) {
  SRefinementRow r{};
  r.i0 = iteration;
  r.d0 = 1.5;
  r.i1 = 42;
  r.d1 = 0.25;
  // Level setting, refinements, then the counts before and after: total,
  // partial, fluid, solid, irregular.
  const int32_t ints[12] = {3, 2, 100, 10, 70, 20, 1, 180, 30, 120, 30, 4};
  for (int i = 0; i < 12; ++i) r.ints[i] = ints[i];
  return r;
}

// Works without loaded results: the records are handed straight to the dialog, and the document
// supplies the number format and the unit names.
class RefTableDialog : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    // The project has to be set before a dialog is created, since the captions carry its units.
    doc_->SetProject(MakeProject());
    qv::prompt_clear_log();
  }
  static CGrid* Table(CRefTableDialog& d) { return dynamic_cast<CGrid*>(d.Control(CRefTableDialog::kTable)); }
  static qv::ui::CListBox* List(CRefTableDialog& d) {
    return dynamic_cast<qv::ui::CListBox*>(d.Control(CRefTableDialog::kRecordList));
  }
  posttest::CPostTexts texts_;
};

TEST_F(RefTableDialog, OneRecordListsOneEntryAndShowsNothingUntilItIsPicked) {
  const SRefinementRow rows[] = {Record(150)};
  CRefTableDialog dialog(doc_, rows, 1);
  ASSERT_TRUE(dialog.Create());
  ASSERT_EQ(List(dialog)->Items().size(), 1u);
  // The 42 is an argument of FormatValueText and has nothing to do with the record's i1, which
  // happens to be 42 as well.
  EXPECT_EQ(List(dialog)->Items()[0], doc_->FormatValueText(150.0, 42, false));
  CGrid* table = Table(dialog);
  // Row 0 is the header, so the data rows run from 1 to kRows.
  ASSERT_EQ(table->GetRows(), 1 + CRefTableDialog::kRows);
  EXPECT_EQ(table->GetTextMatrix(0, 0), LoadPostString(469));
  EXPECT_EQ(table->GetTextMatrix(0, 1), LoadPostString(470));
  // Creating the dialog picks no entry, not even when there is only one.
  for (int32_t row = 1; row <= CRefTableDialog::kRows; ++row) EXPECT_EQ(table->GetTextMatrix(row, 1), L"") << row;
  // Rows 3 and 4 have their unit in brackets after the text. The unit numbers 22 and 29 are the
  // ones their values are formatted with in the next test.
  EXPECT_EQ(table->GetTextMatrix(3, 0), LoadPostString(451) + L" [" + doc_->GetUnitNameText(22) + L"]");
  EXPECT_EQ(table->GetTextMatrix(4, 0), LoadPostString(6) + L" [" + doc_->GetUnitNameText(29) + L"]");
}

TEST_F(RefTableDialog, ThePickedRecordFillsTheValueColumnRowByRow) {
  // The two records differ only in their iteration, so the 300 in the first row tells which one
  // was picked.
  const SRefinementRow rows[] = {Record(150), Record(300)};
  CRefTableDialog dialog(doc_, rows, 2);
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(dialog.Select(CRefTableDialog::kRecordList, 1));
  CGrid* table = Table(dialog);
  // The table lists the counts in another order than the record does: partial comes second in ints
  // but fourth among the pairs here. Its row therefore takes ints[3] and ints[8], 10 / 30.
  const std::wstring expected[CRefTableDialog::kRows] = {L"300",
                                                         doc_->FormatValueText(1.5, 42, false),
                                                         doc_->FormatValueText(0.25, 22, false),
                                                         doc_->FormatValueText(42.0, 29, false),
                                                         L"3",
                                                         L"2",
                                                         L"100 / 180",  // total
                                                         L"70 / 120",   // fluid
                                                         L"20 / 30",    // solid
                                                         L"10 / 30",    // partial
                                                         L"1 / 4"};     // irregular
  for (int32_t row = 0; row < CRefTableDialog::kRows; ++row)
    EXPECT_EQ(table->GetTextMatrix(row + 1, 1), expected[row]) << row;
  // Rows 3 and 4 are filled in from the table itself; their captions with units are checked in the
  // test above.
  const std::wstring captions[CRefTableDialog::kRows] = {
      LoadPostString(270), LoadPostString(567), table->GetTextMatrix(3, 0), table->GetTextMatrix(4, 0),
      LoadPostString(565), LoadPostString(566), LoadPostString(452), LoadPostString(453),
      LoadPostString(454), LoadPostString(455), LoadPostString(476)};
  for (int32_t row = 0; row < CRefTableDialog::kRows; ++row)
    EXPECT_EQ(table->GetTextMatrix(row + 1, 0), captions[row]) << row;
  // An index outside the records changes nothing.
  EXPECT_FALSE(dialog.Select(CRefTableDialog::kRecordList, 2));
  // With two records the valid indexes are 0 and 1. The refused 2 must neither clear the column
  // nor move to another record.
  EXPECT_EQ(table->GetTextMatrix(1, 1), L"300");
}

TEST_F(RefTableDialog, EnterOnHelpShowsHelpOtherwiseEnterAndEscapeClose) {
  const SRefinementRow rows[] = {Record(1)};
  // The open flag serves twice: the dialog stays open in exactly those cases where help is shown.
  // Enter depends on the focus, whereas Escape closes even from the Help button and F1 gives help
  // from the list.
  struct Case {
    const char* what;
    int32_t focus;
    UINT key;
    bool open;
  } cases[] = {{"Enter on Help", CRefTableDialog::kHelpButton, qv::ui::VK_RETURN, true},
               {"Enter in the list", CRefTableDialog::kRecordList, qv::ui::VK_RETURN, false},
               {"Escape", CRefTableDialog::kHelpButton, qv::ui::VK_ESCAPE, false},
               {"F1", CRefTableDialog::kRecordList, qv::ui::VK_F1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared on each turn, or the help message of an earlier case would be found again in one
    // that expects none.
    qv::prompt_clear_log();
    CRefTableDialog dialog(doc_, rows, 1);
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.Key(c.focus, c.key));
    EXPECT_EQ(dialog.IsOpen(), c.open);
    const auto log = qv::prompt_log();
    // The message must begin with the topic, hence position 0 and not merely a match somewhere in
    // the text.
    EXPECT_EQ(!log.empty() && log.back().text.find(L"help topic 9017") == 0, c.open);
  }
}

}  // namespace

namespace {

// The command on loaded results that hold refinement records: one list
// entry per record, a second command keeping the open dialog.
class RefTableCommand : public qvtest::ResultsDocTest {
 protected:
  posttest::CPostTexts texts_;
};

TEST_F(RefTableCommand, ListsTheRecordsOfTheResultsAndKeepsOneWindow) {
  ASSERT_EQ(Load(CopyCorpus("refined_results.fld", "r.fld")), S_OK);
  int32_t rows = 0;
  // The same records the command reads from the results, fetched here to compare the dialog with
  // them.
  const SRefinementRow* table = link_->get_Refinement_table(&rows);
  doc_->ShowRefinementTable();
  // The document keeps its dialogs in slots by kind. An empty slot stays null through the cast and
  // is caught by the check below.
  auto* dialog = static_cast<CRefTableDialog*>(doc_->m_dialogs[CComponent::kRefTableDialog]);
  ASSERT_NE(table, nullptr);
  ASSERT_GE(rows, 1);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsVisible());
  auto* list = dialog->ControlAs<qv::ui::CListBox>(CRefTableDialog::kRecordList);
  ASSERT_EQ(list->Items().size(), static_cast<size_t>(rows));
  doc_->ShowRefinementTable();
  // The same pointer in the slot means that the second command made no new dialog.
  EXPECT_EQ(doc_->m_dialogs[CComponent::kRefTableDialog], dialog);
  ASSERT_TRUE(dialog->Select(CRefTableDialog::kRecordList, rows - 1));
  // Row 7 is the total cell count: the header is row 0 and six rows come before it. The pair is
  // ints[2] before and ints[7] after, taken from the last record.
  const std::wstring total = dialog->ControlAs<qv::ui::CGrid>(CRefTableDialog::kTable)->GetTextMatrix(7, 1);
  EXPECT_EQ(total, std::to_wstring(table[rows - 1].ints[2]) + L" / " + std::to_wstring(table[rows - 1].ints[7]));
}

}  // namespace
