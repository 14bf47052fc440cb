// The model simplification dialog on a stand-in model that declares three
// fillets (radii 1, 3 and 5 mm): the starting threshold, the fillets up to
// it (one equal to it included) with their radii, picking rows selecting
// the features in the host, suppressing and restoring the picked ones or
// all (one already in the wanted state left alone, the state kept by the
// host for later runs), a model without fillets, and the threshold editor
// with its bounds and refused text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cad/host_fillets.h"
#include "platform/ui/grid.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CLengthValueDialog.h"
#include "post/dialogs/CSimplifyDialog.h"
#include "post/dialogs/post_texts.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/tasks/CValueEdit.h"

namespace {

using qv::ui::CGrid;

// Opens the simplification dialog on a small project written as JSON and checks its effect in the
// host: the selection, the suppressed state of the fillets and the file that keeps that state. The
// project must be written before Reopen, which loads it, and the model size set before Open,
// because the dialog takes its starting threshold from it. Radii are in metres, so Fillet2 lies
// exactly on the starting threshold of 0.003 and Fillet3 above it. Tests then click buttons, send
// keys or raise grid events, and read the host again after each action.
constexpr const char* kFilletProject = R"({"version": 1, "model": "box.brep", "features": [
  {"name": "Fillet1", "type": "fillet", "radius": 0.001, "faces": [1]},
  {"name": "Fillet2", "type": "fillet", "radius": 0.003, "faces": [2, 3]},
  {"name": "Fillet3", "type": "fillet", "radius": 0.005, "faces": [4]}]})";

class SimplifyDialog : public qvtest::StandInModel {
 protected:
  void SetUp() override {
    StandInModel::SetUp();
    model_.Write("project.json", kFilletProject);
    Reopen();
    // A model of 0.037 m: the threshold starts at 0.003 m.
    doc_->m_modelSize = 0.037;
    qv::prompt_clear_log();
  }
  std::unique_ptr<CSimplifyDialog> Open() {
    auto dialog = std::make_unique<CSimplifyDialog>(doc_);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed Create is
    // recorded here and the dialog is still returned.
    EXPECT_TRUE(dialog->Create());
    return dialog;
  }
  static CGrid* Grid(CSimplifyDialog& d) { return d.ControlAs<CGrid>(CSimplifyDialog::kGrid); }
  static std::vector<std::wstring> Names(CGrid& grid) {
    std::vector<std::wstring> names;
    // Row 0 holds the column headings, so fillets start at row 1 and an empty list still has one
    // row.
    for (int32_t row = 1; row < grid.GetRows(); ++row) names.push_back(grid.GetTextMatrix(row, 0));
    return names;
  }
  // The grid rows picked as a user picks them.
  static void Pick(CGrid& grid, int32_t first, int32_t last) {
    grid.PutRow(first);
    grid.Select(first, 0, last, 1);
    qv::ui::SGridEvent changed;
    changed.id = qv::ui::kGridSelChange;
    // The selection is set first and the event raised by hand after it, since the dialog's handler
    // passes on to the host whatever rows are selected at that moment.
    grid.Raise(changed);
  }
  std::vector<std::string> HostSelection() {
    std::vector<std::string> names;
    for (const auto& item : host_->selection().items()) names.push_back(item.name);
    return names;
  }
  // One flag for each fillet of the model in project order, listed in the grid or not, so an
  // untouched Fillet3 shows as the third false.
  std::vector<bool> Suppressed() {
    std::vector<bool> states;
    for (size_t i = 0; i < host_->fillets().size(); ++i) states.push_back(host_->fillets().suppressed(i));
    return states;
  }
  posttest::CPostTexts texts_;
};

TEST_F(SimplifyDialog, TheFilletsUpToTheThresholdAreListedWithTheirRadii) {
  auto dialog = Open();
  EXPECT_DOUBLE_EQ(dialog->Threshold(), 0.003);
  CGrid* grid = Grid(*dialog);
  EXPECT_EQ(Names(*grid), (std::vector<std::wstring>{L"Fillet1", L"Fillet2"}));
  EXPECT_EQ(grid->GetTextMatrix(0, 0), LoadPostString(CSimplifyDialog::kNameText));
  qv::Bstr unit, radius;
  doc_->GetLengthUnitName(unit.out());
  // The expected radius is formatted by the document itself, so the check holds in whatever length
  // unit the project uses.
  doc_->FormatLength(0.003, VARIANT_TRUE, VARIANT_FALSE, radius.out());
  EXPECT_EQ(grid->GetTextMatrix(0, 1), LoadPostString(CSimplifyDialog::kRadiusText) + L" [" + unit.str() + L"]");
  EXPECT_EQ(grid->GetTextMatrix(2, 1), radius.str());
  const std::wstring typed = L"7";
  // The grid refuses typing: its cells only show the features, and a radius cannot be changed
  // here.
  EXPECT_FALSE(grid->UserEdit(1, 0, &typed));
}

TEST_F(SimplifyDialog, PickedRowsAreSelectedInTheHostAndSuppressedOrRestored) {
  auto dialog = Open();
  CGrid* grid = Grid(*dialog);
  Pick(*grid, 2, 2);
  EXPECT_EQ(HostSelection(), std::vector<std::string>{"Fillet2"});
  ASSERT_TRUE(dialog->Click(CSimplifyDialog::kSuppressPicked));
  EXPECT_EQ(Suppressed(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(HostSelection().empty());  // the list was refreshed
  // The suppressed names are also written to disk next to the model as soon as the button acts,
  // not when the dialog closes.
  EXPECT_EQ(qv::host::read_suppressed_features(model_.Path()), std::vector<std::string>{"Fillet2"});
  // Both rows: the suppressed one stays so, the other is suppressed.
  Pick(*Grid(*dialog), 1, 2);
  // Both rows are picked while Fillet2 is already suppressed. The action sets a state and does not
  // toggle it, so Fillet2 stays true and Fillet1 joins it.
  EXPECT_EQ(HostSelection(), (std::vector<std::string>{"Fillet1", "Fillet2"}));
  dialog->Click(CSimplifyDialog::kSuppressPicked);
  EXPECT_EQ(Suppressed(), (std::vector<bool>{true, true, false}));
  // Restoring the first one leaves the second suppressed.
  Pick(*Grid(*dialog), 1, 1);
  dialog->Click(CSimplifyDialog::kRestorePicked);
  EXPECT_EQ(Suppressed(), (std::vector<bool>{false, true, false}));
}

TEST_F(SimplifyDialog, AllActsOnEveryListedFilletAndTheStateOutlivesTheModel) {
  {
    // The inner block destroys the dialog before Reopen, as it was made on the document that is
    // about to be loaded again.
    auto dialog = Open();
    dialog->Click(CSimplifyDialog::kSuppressAll);
    EXPECT_EQ(Suppressed(), (std::vector<bool>{true, true, false}));  // Fillet3 is not listed
    dialog->Click(CSimplifyDialog::kRestoreAll);
    EXPECT_EQ(Suppressed(), (std::vector<bool>{false, false, false}));
    dialog->Click(CSimplifyDialog::kSuppressAll);
  }
  Reopen();
  // The flags come from a freshly loaded model, so they can only have been read back from what the
  // last click stored.
  EXPECT_EQ(Suppressed(), (std::vector<bool>{true, true, false}));
}

TEST_F(SimplifyDialog, AModelWithoutFilletsListsNothingAndTheButtonsActOnNothing) {
  model_.Write("project.json", R"({"version": 1, "model": "box.brep"})");
  // The project from SetUp is already loaded, so the model without features needs a second Reopen,
  // and the model size is set again after it.
  Reopen();
  doc_->m_modelSize = 1.0;
  auto dialog = Open();
  EXPECT_EQ(Grid(*dialog)->GetRows(), 1);
  for (int32_t button : {CSimplifyDialog::kSuppressPicked, CSimplifyDialog::kRestorePicked,
                         CSimplifyDialog::kSuppressAll, CSimplifyDialog::kRestoreAll})
    EXPECT_TRUE(dialog->Click(button));
  EXPECT_TRUE(dialog->IsOpen());
  // With no fillet to change, the buttons must not even create the file that keeps the state.
  EXPECT_FALSE(std::filesystem::exists(qv::host::suppressed_features_path(model_.Path())));
}

TEST_F(SimplifyDialog, EnterClosesOnlyFromTheCloseButtonEscapeAlwaysAndTheHostSelectionIsCleared) {
  auto dialog = Open();
  // Something must be selected in the host first, or the check after Escape that the selection is
  // empty would prove nothing.
  Pick(*Grid(*dialog), 1, 1);
  ASSERT_FALSE(HostSelection().empty());
  // The key counts as handled, so Key returns true, yet Enter in the grid must not act as the
  // close button.
  EXPECT_TRUE(dialog->Key(CSimplifyDialog::kGrid, qv::ui::VK_RETURN));
  EXPECT_TRUE(dialog->IsOpen());
  EXPECT_TRUE(dialog->Key(CSimplifyDialog::kGrid, qv::ui::VK_ESCAPE));
  EXPECT_FALSE(dialog->IsOpen());
  EXPECT_TRUE(HostSelection().empty());
  // Closed with the document's other dialogs.
  doc_->ShowSimplifyModel();
  auto* open = static_cast<CSimplifyDialog*>(doc_->m_dialogs[CComponent::kSimplifyDialog]);
  ASSERT_NE(open, nullptr);
  Pick(*Grid(*open), 1, 2);
  ASSERT_EQ(HostSelection().size(), 2u);
  // This clears the dialog's slot in the document as well as the host selection, so the pointer
  // taken above is not used after this call.
  doc_->CloseDialogs();
  EXPECT_EQ(doc_->m_dialogs[CComponent::kSimplifyDialog], nullptr);
  EXPECT_TRUE(HostSelection().empty());
}

TEST_F(SimplifyDialog, ARaisedThresholdListsMoreFilletsAndACancelledEditChangesNothing) {
  using qv::ui::SDialogStep;
  auto dialog = Open();
  // The editor takes text in the project's length unit, so 0.006 m is converted before it is
  // typed.
  const std::wstring six = std::to_wstring(doc_->FromSIValue(0.006, 10));
  // The editor runs modally inside the button's click, so its steps have to be queued before that
  // click.
  qv::ui::ScriptDialog(CLengthValueDialog::kTemplate,
                       {SDialogStep::Type(CLengthValueDialog::kValueEdit, six), SDialogStep::Cancel()});
  ASSERT_TRUE(dialog->Click(CSimplifyDialog::kThresholdButton));
  EXPECT_DOUBLE_EQ(dialog->Threshold(), 0.003);
  EXPECT_EQ(Names(*Grid(*dialog)).size(), 2u);
  qv::ui::ScriptDialog(CLengthValueDialog::kTemplate,
                       {SDialogStep::Type(CLengthValueDialog::kValueEdit, six), SDialogStep::Click(IDOK)});
  ASSERT_TRUE(dialog->Click(CSimplifyDialog::kThresholdButton));
  // The value has passed through text and a unit conversion, so it is compared with a tolerance.
  // At 0.006 the 5 mm fillet is listed too.
  EXPECT_NEAR(dialog->Threshold(), 0.006, 1e-12);
  EXPECT_EQ(Names(*Grid(*dialog)), (std::vector<std::wstring>{L"Fillet1", L"Fillet2", L"Fillet3"}));
}

TEST_F(SimplifyDialog, AGridCallFailingInAHandlerLeavesTheDialogUsable) {
  // Points the journal at the model's folder, where the test reads it back further down.
  setenv("QVPOSTJOURNAL", model_.Path().c_str(), 1);
  auto dialog = Open();
  // With 0 the very next grid call fails; -1 turns the failures off again, which must happen
  // before the grid is used normally.
  qv::ui::testing::FailGridCallsAfter(0);
  EXPECT_TRUE(dialog->Click(CSimplifyDialog::kSuppressAll));
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_TRUE(dialog->IsOpen());
  // The grid call fails before any fillet is changed, so nothing is left half suppressed.
  EXPECT_EQ(Suppressed(), (std::vector<bool>{false, false, false}));
  std::ifstream journal(model_.Path() / "global_qvpost.txt");
  const std::string text((std::istreambuf_iterator<char>(journal)), {});
  EXPECT_NE(text.find("CSimplifyDialog::OnAll: grid call failed, HRESULT 0x80004005"), std::string::npos) << text;
  // Usable again: the next click acts.
  dialog->Click(CSimplifyDialog::kSuppressAll);
  EXPECT_EQ(Suppressed(), (std::vector<bool>{true, true, false}));
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("QVPOSTJOURNAL");
}

TEST_F(SimplifyDialog, TheThresholdEditorKeepsItsBoundsAndRefusesText) {
  struct Case {
    const char* what;
    double typedSI;  // typed in the project's length unit; NaN: text
    bool closes;
    double value;  // SI
  } cases[] = {
      {"raised", 0.004, true, 0.004},
      {"above the bounds", 1e9, true, 1e6},
      {"below the bounds", 0.0, true, 1e-6},
      {"not a number", std::nan(""), false, 0.003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::prompt_clear_log();
    CLengthValueDialog editor(doc_);
    editor.SetValue(0.003);
    ASSERT_TRUE(editor.Create());
    ASSERT_NE(editor.Edit(), nullptr);
    // NaN marks the case that types letters. It has to be found with isnan, because NaN does not
    // compare equal even to itself.
    const std::wstring text = std::isnan(c.typedSI) ? L"abc" : std::to_wstring(doc_->FromSIValue(c.typedSI, 10));
    ASSERT_TRUE(editor.Type(CLengthValueDialog::kValueEdit, text));
    // Click returns true even when the text is refused, so whether the editor closed is read from
    // IsOpen.
    EXPECT_TRUE(editor.Click(IDOK));
    EXPECT_EQ(!editor.IsOpen(), c.closes);
    if (c.closes) {
      // The tolerance scales with the value: 1e-15 for the lower bound 1e-6 and 1e-3 for the upper
      // bound 1e6. One fixed tolerance would not suit both.
      EXPECT_NEAR(editor.GetValue(), c.value, c.value * 1e-9);
    } else {
      ASSERT_FALSE(qv::prompt_log().empty());
      EXPECT_EQ(qv::prompt_log().back().text, doc_->GetInvalidValueText());
      // Cancel with the refused text shows nothing more.
      const size_t shown = qv::prompt_log().size();
      EXPECT_TRUE(editor.Click(IDCANCEL));
      EXPECT_FALSE(editor.IsOpen());
      EXPECT_EQ(qv::prompt_log().size(), shown);
    }
  }
}

}  // namespace
