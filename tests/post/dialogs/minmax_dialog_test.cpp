// The min/max table and the transparency dialog. The table: its header
// texts, one row per parameter that has both extremes in the order of the
// collection, a hidden parameter left out, values that read back to the
// parameter's extremes, no cell editable, one window per document, the
// keys (Enter on Help, Enter elsewhere, Escape), a grid call failing
// while it fills. The transparency dialog: 0.50 at first, the slider's
// text, OK and Cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/comobj.h"
#include "platform/ui/grid.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CMinMaxDlg.h"
#include "post/dialogs/CTransparencyDlg.h"
#include "post/dialogs/post_texts.h"
#include "post/document/results_fixture.h"

namespace {

using qv::ui::CGrid;

// What the table should show for one parameter, read from the collection itself and not from the
// dialog under test.
struct SExpectedRow {
  std::wstring guid;
  std::wstring name;
  double minimum, maximum;
  LONG unit;
};

class MinMaxTable : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // Points the journal at the test's own folder, from where the failing-grid test reads it back
    // with Read.
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    ASSERT_EQ(Load(CopyCorpus("refined_results.fld", "r.fld")), S_OK);
  }
  void TearDown() override {
    // The failure switch is global, so it is turned off here as well, in case a test stopped at an
    // ASSERT before doing so itself.
    qv::ui::testing::FailGridCallsAfter(-1);
    unsetenv("QVPOSTJOURNAL");
    ResultsDocTest::TearDown();
  }
  // The parameters as the collection gives them.
  std::vector<SExpectedRow> Expected() {
    std::vector<SExpectedRow> rows;
    qv::ComPtr<IParamCollection> list;
    LONG count = 0;
    EXPECT_EQ(doc_->GetResultsParameters()->GetParameters(list.out()), S_OK);
    list->Count(&count);
    // The collection counts from 1 up to and including count, and Item takes the position as a
    // VT_I4 VARIANT.
    for (LONG i = 1; i <= count; ++i) {
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = i;
      qv::ComPtr<IUnknown> item;
      list->Item(at, item.out());
      auto parameter = item.as<IVisualizationParameter>();
      VARIANT_BOOL hidden = 0;
      parameter->GetHidden(&hidden);
      SExpectedRow row{};
      qv::Bstr name;
      qv::Bstr guid;
      parameter->GetGUID(guid.out());
      row.guid = guid.str();
      parameter->GetName(name.out());
      parameter->GetUnitKind(&row.unit);
      row.name = name.str();
      // A parameter must be visible and must deliver both extremes. GetMinMax is not called for a
      // hidden one, as the first condition already decides.
      if (hidden == 0 && parameter->GetMinMax(&row.minimum, &row.maximum) == S_OK) rows.push_back(row);
    }
    return rows;
  }
  CGrid* Grid(CMinMaxDlg& dialog) { return dynamic_cast<CGrid*>(dialog.Control(CMinMaxDlg::kGrid)); }
  void CheckRows(CGrid& grid, const std::vector<SExpectedRow>& expected) {
    // ASSERT and not EXPECT, because the loop below reads the rows by number. The extra row is the
    // header.
    ASSERT_EQ(grid.GetRows(), static_cast<int32_t>(expected.size()) + 1);
    for (size_t r = 0; r < expected.size(); ++r) {
      SCOPED_TRACE(qv::to_utf8(expected[r].name));
      const int32_t row = static_cast<int32_t>(r) + 1;
      EXPECT_EQ(grid.GetTextMatrix(row, 0),
                expected[r].name + L" [" + doc_->GetUnitNameText(expected[r].unit) + L"]");
      double minimum = 0.0, maximum = 0.0;
      // The cell text is parsed back with the parameter's own unit, so the test does not depend on
      // the number format.
      ASSERT_TRUE(doc_->ParseValueText(grid.GetTextMatrix(row, 1), expected[r].unit, &minimum));
      ASSERT_TRUE(doc_->ParseValueText(grid.GetTextMatrix(row, 2), expected[r].unit, &maximum));
      // The text is rounded, so the tolerance follows the larger of the two extremes: for 100 and
      // 200 it is 0.2. The floor of 1e-30 keeps it above zero when both extremes are 0.
      const double scale = std::max({1e-30, std::abs(expected[r].minimum), std::abs(expected[r].maximum)});
      EXPECT_NEAR(minimum, expected[r].minimum, 1e-3 * scale);
      EXPECT_NEAR(maximum, expected[r].maximum, 1e-3 * scale);
    }
  }
  posttest::CPostTexts texts_;
};

TEST_F(MinMaxTable, OneRowPerParameterWithBothExtremesInCollectionOrder) {
  const std::vector<SExpectedRow> expected = Expected();
  // With fewer than three rows the check of the order would say little.
  ASSERT_GE(expected.size(), 3u);
  CMinMaxDlg dialog(doc_);
  ASSERT_TRUE(dialog.Create());
  CGrid* grid = Grid(dialog);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetTextMatrix(0, 0), LoadPostString(CMinMaxDlg::kParameterText));
  EXPECT_EQ(grid->GetTextMatrix(0, 1), LoadPostString(CMinMaxDlg::kMinimumText));
  EXPECT_EQ(grid->GetTextMatrix(0, 2), LoadPostString(CMinMaxDlg::kMaximumText));
  CheckRows(*grid, expected);
  // Read-only: every cell refuses an edit.
  const std::wstring text = L"1";
  // A refused edit must also leave the text alone, hence the second check on the same cell.
  EXPECT_FALSE(grid->UserEdit(1, 1, &text));
  EXPECT_NE(grid->GetTextMatrix(1, 1), text);
}

TEST_F(MinMaxTable, AHiddenParameterHasNoRow) {
  const std::vector<SExpectedRow> all = Expected();
  ASSERT_GE(all.size(), 2u);
  // The second row is hidden by its GUID, so a row from inside the table has to go and the later
  // ones move up without a gap.
  ASSERT_EQ(doc_->GetResultsParameters()->SetHiddenByGUID(qv::Bstr(all[1].guid).get(), 1), S_OK);
  const std::vector<SExpectedRow> expected = Expected();
  ASSERT_EQ(expected.size() + 1, all.size());
  CMinMaxDlg dialog(doc_);
  ASSERT_TRUE(dialog.Create());
  CheckRows(*Grid(dialog), expected);
}

// The dialog must open without any parameters to read; the one row left is the header.
TEST_F(MinMaxTable, WithoutResultsOnlyTheHeaderIsShown) {
  ASSERT_EQ(doc_->UnloadResults(), S_OK);
  CMinMaxDlg dialog(doc_);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(Grid(dialog)->GetRows(), 1);
}

TEST_F(MinMaxTable, TheCommandKeepsOneWindowPerDocument) {
  doc_->ShowMinMaxTable();
  qv::ui::CDialog* first = doc_->m_dialogs[CComponent::kMinMaxDialog];
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsVisible());
  doc_->ShowMinMaxTable();
  EXPECT_EQ(doc_->m_dialogs[CComponent::kMinMaxDialog], first);
  // Escape must empty the document's slot, or the next command would find a window that is already
  // closed.
  EXPECT_TRUE(first->Key(0, qv::ui::VK_ESCAPE));
  EXPECT_EQ(doc_->m_dialogs[CComponent::kMinMaxDialog], nullptr);
}

// Enter depends on the focus: on Help it acts as that button, in the grid it closes. Escape closes
// even from Help, and F1 shows help from the grid without closing.
TEST_F(MinMaxTable, EnterOnHelpShowsHelpAndStaysEnterElsewhereAndEscapeClose) {
  struct Case {
    const char* what;
    int32_t focus;
    UINT key;
    bool open;
    bool help;
  } cases[] = {{"Enter on Help", CMinMaxDlg::kHelpButton, qv::ui::VK_RETURN, true, true},
               {"Enter in the grid", CMinMaxDlg::kGrid, qv::ui::VK_RETURN, false, false},
               {"Escape on Help", CMinMaxDlg::kHelpButton, qv::ui::VK_ESCAPE, false, false},
               {"F1", CMinMaxDlg::kGrid, qv::ui::VK_F1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::prompt_clear_log();
    // Each case needs its own dialog, as two of the four close it.
    CMinMaxDlg dialog(doc_);
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.Key(c.focus, c.key));
    EXPECT_EQ(dialog.IsOpen(), c.open);
    bool helped = false;
    for (const qv::Prompt& p : qv::prompt_log()) helped = helped || p.text.find(L"help topic 9006") == 0;
    EXPECT_EQ(helped, c.help);
  }
}

TEST_F(MinMaxTable, AGridCallFailingWhileFillingLeavesAUsableWindowAndAJournalLine) {
  // Armed for Create alone and switched off before the checks, whose own grid calls would
  // otherwise fail too.
  qv::ui::testing::FailGridCallsAfter(8);
  CMinMaxDlg dialog(doc_);
  ASSERT_TRUE(dialog.Create());
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_TRUE(dialog.IsOpen());
  // Filling stops at the failed call, so the table is short. Create still succeeds, and the
  // journal names the method and the HRESULT, which is E_FAIL.
  EXPECT_LT(Grid(dialog)->GetRows(), static_cast<int32_t>(Expected().size()) + 1);
  EXPECT_NE(Read("global_qvpost.txt").find("CMinMaxDlg::OnInitDialog: grid call failed, HRESULT 0x80004005"),
            std::string::npos);
  EXPECT_TRUE(dialog.Click(CMinMaxDlg::kHelpButton));
}

TEST(TransparencyDialog, StartsAtHalfFollowsTheSliderAndAppliesOnlyOnOk) {
  using qv::ui::SDialogStep;
  {
    // With an empty script the dialog ends as cancelled, which shows the starting value untouched
    // by any step.
    CTransparencyDlg dialog;
    qv::ui::ScriptDialog(CTransparencyDlg::kTemplate, {});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_DOUBLE_EQ(dialog.Value(), 0.5);
  }
  struct Case {
    const char* what;
    std::vector<SDialogStep> steps;
    int result;
    double value;
  } cases[] = {
      {"moved to 37, OK", {SDialogStep::Select(CTransparencyDlg::kSlider, 37), SDialogStep::Ok()}, IDOK, 0.37},
      {"moved to 100, OK", {SDialogStep::Select(CTransparencyDlg::kSlider, 100), SDialogStep::Ok()}, IDOK, 1.0},
      {"moved, cancelled", {SDialogStep::Select(CTransparencyDlg::kSlider, 37), SDialogStep::Cancel()}, IDCANCEL,
       0.37},
  };
  // The value is the slider position divided by 100. It follows the slider even when the dialog is
  // cancelled, as the last case shows with 0.37, so a caller has to look at DoModal's result
  // before using Value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTransparencyDlg dialog;
    qv::ui::ScriptDialog(CTransparencyDlg::kTemplate, c.steps);
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_NEAR(dialog.Value(), c.value, 1e-12);
  }
}

// The text beside the slider, read while the dialog is open.
class TransparencyProbe : public CTransparencyDlg {
 public:
  std::wstring Shown() const { return Control(kValueText)->Caption(); }
  double Slider() const { return Control(kSlider)->Value(); }
  // Create and not DoModal, so the dialog stays up while the test moves the slider and reads the
  // controls between steps.
  bool Open() { return Create(); }
};

TEST(TransparencyDialog, TheTextShowsTheValueWithTwoDecimals) {
  TransparencyProbe dialog;
  ASSERT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.Shown(), L"0.50");
  EXPECT_EQ(dialog.Slider(), 50.0);
  ASSERT_TRUE(dialog.Select(CTransparencyDlg::kSlider, 37));
  EXPECT_EQ(dialog.Shown(), L"0.37");
  ASSERT_TRUE(dialog.Select(CTransparencyDlg::kSlider, 0));
  EXPECT_EQ(dialog.Shown(), L"0.00");
  // Position 101 is past the end of the slider: Select refuses it and the text stays at the last
  // accepted position.
  EXPECT_FALSE(dialog.Select(CTransparencyDlg::kSlider, 101));
  EXPECT_EQ(dialog.Shown(), L"0.00");
}

}  // namespace
