// The isosurface page of the display palette sheet: the parameter list
// (order kept, skipped and flagged parameters left out, a stored parameter
// the list lacks replaced), the markers of a parameter's values and their
// edits, the position mapping with its bounds and tiny ranges, colouring,
// the length's start, the box dialog's Cancel, the preview across tab
// switches and its refusals, Cancel restoring the view after previews,
// Enter on the page's buttons, the animate button's state, and an empty
// parameter list.
#include "post/dialogs/CPalIsoSurface.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "post/dialogs/CBoxLimitsDlg.h"
#include "post/dialogs/CColorButton.h"
#include "post/dialogs/CLengthDlg.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/pal_parameters_fixture.h"
#include "post/dialogs/post_texts.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/gl_view_fixture.h"

namespace {

using P = CPalIsoSurface;

// The page should keep {P}, {T} and {V}, which get the combo positions 0, 1 and 2. {H} falls out
// by its third field, and flags 3, 22 and 23 exclude their parameters, while flag 9 on {V} does
// not. The last two numbers are the range.
std::vector<qvtest::SFakeParameterData> Parameters() {
  return {
      {L"{P}", L"Pressure", false, {}, 14, 100.0, 200.0},
      {L"{H}", L"Hidden", true, {}, 42, 0.0, 1.0},
      {L"{F3}", L"Flag 3", false, {3}, 42, 0.0, 1.0},
      {L"{T}", L"Temperature", false, {}, 20, 300.0, 400.0},
      {L"{F22}", L"Flag 22", false, {22}, 42, 0.0, 1.0},
      {L"{F23}", L"Flag 23", false, {23}, 42, 0.0, 1.0},
      {L"{V}", L"Velocity", false, {9}, 19, 0.0, 10.0},
  };
}

class PalIsoSurfacePageTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    // The dialog scripts are global, so steps left by an earlier test could otherwise answer a
    // dialog of this one.
    qv::ui::ClearDialogScript();
    qv::ui::ClearDialogScripts();
    doc_->SetResultsParameters(&parameters_);
  }
  void TearDown() override {
    // The sheet goes first, while the parameters it lists are still there. The document then lets
    // go of parameters_, which is a member and dies with the fixture.
    if (view_->m_palSheet != nullptr) view_->ClosePalSheet();
    doc_->SetResultsParameters(nullptr);
    qv::ui::ClearDialogScripts();
    GLViewTest::TearDown();
  }
  void Open() {
    // The sheet is handed to the view, and m_palSheet turns null when OK or Cancel closes it.
    // After that the tests look at the view alone; sheet_ and page_ count again only after the
    // next Open.
    sheet_ = new CPalSheet(L" ", nullptr, 0, doc_, view_.get(), FALSE);
    view_->SetPalSheet(sheet_);
    ASSERT_TRUE(sheet_->SetActivePage(P::kPageIndex));
    page_ = static_cast<P*>(sheet_->GetPage(P::kPageIndex));
    ASSERT_TRUE(sheet_->IsPageInitialised(P::kPageIndex));
  }
  // The page edits this copy. The view's own settings change when the copy is applied, by the
  // preview, OK or the animate button, so many tests compare the two.
  CQVPostViewSettings& Copy() { return sheet_->WorkingCopy(); }
  qv::ui::CComboBox* Combo() { return page_->ControlAs<qv::ui::CComboBox>(P::kParamCombo); }
  std::vector<double> Values(const CQVPostViewSettings& s, const std::wstring& param) {
    const TIsosurfaceData* record = s.isosurfaceValues.Lookup(param);
    // A parameter without a record gives an empty list, the same as a record with no levels.
    if (record == nullptr) return {};
    return std::vector<double>(record->levels, record->levels + record->levelCount);
  }
  void StoreValues(CQVPostViewSettings& s, const std::wstring& param, std::vector<double> values) {
    TIsosurfaceData record;
    // The values must fit into the record's levels array; the page itself stops at 16.
    for (size_t i = 0; i < values.size(); ++i) record.levels[i] = values[i];
    record.levelCount = static_cast<int32_t>(values.size());
    s.isosurfaceValues.SetAt(param, record);
  }

  posttest::CPostTexts texts_;
  qvtest::FakePaletteParameters parameters_{Parameters()};
  CPalSheet* sheet_ = nullptr;
  P* page_ = nullptr;
};

TEST_F(PalIsoSurfacePageTest, TheListKeepsTheOrderAndLeavesOutSkippedAndFlaggedParameters) {
  // This name is not in the list, so opening the page has to pick another.
  view_->Settings().isosurfaceParam = L"{gone}";
  Open();
  EXPECT_EQ(Combo()->Items(), (std::vector<std::wstring>{L"Pressure", L"Temperature", L"Velocity"}));
  EXPECT_EQ(page_->InternalNames(), (std::vector<std::wstring>{L"{P}", L"{T}", L"{V}"}));
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  EXPECT_EQ(Copy().isosurfaceParam, L"{P}") << "a parameter the results lack gives way to the first listed";
  sheet_->OnCancelSheet();
  view_->Settings().isosurfaceParam = L"{T}";
  Open();
  // {T} is the fourth parameter of the results but the second one listed, so its position is 1.
  EXPECT_EQ(Combo()->GetCurSel(), 1);
}

TEST_F(PalIsoSurfacePageTest, AParameterWithoutValuesShowsOneMiddleMarkerStoredAtOnce) {
  Open();
  // The range of {P} is 100 to 200, so the middle is 150, which is 500 on the slider's scale of 0
  // to 1000.
  EXPECT_EQ(Values(Copy(), L"{P}"), std::vector<double>{150.0});
  EXPECT_EQ(page_->MarkerSlider()->Markers(), std::vector<double>{500.0});
  EXPECT_TRUE(Values(view_->Settings(), L"{P}").empty()) << "the view has nothing until Apply";
}

TEST_F(PalIsoSurfacePageTest, MarkersEditTheParametersValues) {
  // {T} runs from 300 to 400, so 310, 350 and 390 stand at 100, 500 and 900.
  StoreValues(view_->Settings(), L"{T}", {310.0, 350.0, 390.0});
  Open();
  ASSERT_TRUE(page_->Select(P::kParamCombo, 1));
  EXPECT_EQ(Copy().isosurfaceParam, L"{T}");
  CMarkerSlider* slider = page_->MarkerSlider();
  EXPECT_EQ(slider->Markers(), (std::vector<double>{100.0, 500.0, 900.0}));
  ASSERT_TRUE(slider->UserRemoveMarker(1));
  EXPECT_EQ(Values(Copy(), L"{T}"), (std::vector<double>{310.0, 390.0}));
  // Position 250 is a quarter of the way, 300 + 0.25 * 100 = 325. It goes to the end and is not
  // sorted in, so the indexes of the other markers stay as they were.
  ASSERT_TRUE(slider->UserAddMarker(250.0));
  EXPECT_EQ(Values(Copy(), L"{T}"), (std::vector<double>{310.0, 390.0, 325.0})) << "a new marker comes last";
  // Position 1000 is the top of the range, 400. The moved marker keeps index 0 although its value
  // is now the largest.
  ASSERT_TRUE(slider->UserMoveMarker(0, 1000.0));
  EXPECT_EQ(Values(Copy(), L"{T}"), (std::vector<double>{400.0, 390.0, 325.0}));
  // The value prompt sets a marker by value.
  qv::ui::ScriptValue(360.0);
  // Marker 2 is the 325 added above; the prompt takes a value and not a slider position.
  ASSERT_TRUE(slider->UserEditMarker(2));
  EXPECT_EQ(Values(Copy(), L"{T}")[2], 360.0);
  // At most 16 values.
  for (int i = 0; i < 20; ++i) slider->UserAddMarker(10.0 * i);
  EXPECT_EQ(Values(Copy(), L"{T}").size(), 16u);
  EXPECT_EQ(Values(Copy(), L"{P}"), std::vector<double>{150.0}) << "other parameters keep theirs";
}

// The mapping is linear, 1000 * (value - minimum) / (maximum - minimum), and values outside the
// range are held at its ends: 125 in 100 to 200 gives 250, and 50 gives 0.
TEST_F(PalIsoSurfacePageTest, PositionsMapToValuesWithTheBoundsAndTheTinyRangeRule) {
  struct SCase {
    const char* what;
    double minimum, maximum, value, position;
  };
  const SCase cases[] = {
      {"minimum", 100.0, 200.0, 100.0, 0.0},
      {"below", 100.0, 200.0, 50.0, 0.0},
      {"maximum", 100.0, 200.0, 200.0, 1000.0},
      {"above", 100.0, 200.0, 250.0, 1000.0},
      {"a quarter", 100.0, 200.0, 125.0, 250.0},
      {"a tiny range inside", 1e6, 1e6 + 1e-8, 1e6 + 5e-9, 0.0},
      {"a tiny range at its top", 1e6, 1e6 + 1e-8, 1e6 + 1e-8, 1000.0},
  };
  // In the range 1e-8 wide the middle value gives 0, not 500: there the position is not divided
  // out but is 0 below the maximum and 1000 at it.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(P::ValueToPosition(c.minimum, c.maximum, c.value), c.position, 1e-9);
  }
  EXPECT_DOUBLE_EQ(P::PositionToValue(100.0, 200.0, 0.0), 100.0);
  EXPECT_DOUBLE_EQ(P::PositionToValue(100.0, 200.0, 1000.0), 200.0);
  EXPECT_DOUBLE_EQ(P::PositionToValue(100.0, 200.0, 250.0), 125.0);
}

TEST_F(PalIsoSurfacePageTest, ColouringAndTheLengthsStart) {
  view_->Settings().isosurfaceFlag = 0;
  // A stored 0.0 counts as a length never given, and opening the page replaces it in the copy.
  view_->Settings().clipValue = 0.0;
  Open();
  EXPECT_FLOAT_EQ(static_cast<float>(Copy().clipValue), doc_->m_defaultVectorLength)
      << "a length never given starts at the default vector length";
  // RadioState is 1 while isosurfaceFlag is 0, so the two numbers must not be taken for each
  // other.
  EXPECT_EQ(page_->RadioState(), 1);
  auto* button = page_->ControlAs<CColorButton>(P::kColourButton);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->Enabled());
  // A COLORREF keeps red in its lowest byte, so this is pure red.
  EXPECT_EQ(button->GetColor(), 0x0000FFu);
  ASSERT_TRUE(page_->Click(P::kPaletteRadio));
  EXPECT_EQ(Copy().isosurfaceFlag, 1);
  EXPECT_FALSE(button->Enabled());
  EXPECT_FALSE(page_->Control(P::kColourLabel)->Enabled());
  ASSERT_TRUE(page_->Click(P::kSingleRadio));
  EXPECT_EQ(Copy().isosurfaceFlag, 0);
  EXPECT_TRUE(button->Enabled());
  qv::ui::ScriptColor(RGB(0, 128, 0));
  ASSERT_TRUE(page_->Click(P::kColourButton));
  EXPECT_EQ(Copy().isosurfaceOption, static_cast<int32_t>(RGB(0, 128, 0)));
  // The focus is back on the button after the colour dialog, so the keyboard user carries on from
  // there.
  EXPECT_EQ(page_->FocusId(), P::kColourButton);
}

TEST_F(PalIsoSurfacePageTest, ACancelledBoxDialogPutsTheKeptBoxBack) {
  Open();
  const double kept = Copy().clipBox[0];
  qv::ui::ScriptDialog(CBoxLimitsDlg::kTemplateId,
                       {qv::ui::SDialogStep::Type(CBoxLimitsDlg::kFirstEdit, L"-500"),
                        qv::ui::SDialogStep::Type(CBoxLimitsDlg::kFirstEdit + 1, L"500"),
                        qv::ui::SDialogStep::Cancel()});
  ASSERT_TRUE(page_->Click(P::kBoxButton));
  // No script left means that the dialog really ran and used it; without this check a click that
  // did nothing would pass as well.
  EXPECT_EQ(qv::ui::ScriptedDialogCount(CBoxLimitsDlg::kTemplateId), 0u);
  EXPECT_EQ(Copy().clipBox[0], kept);
  EXPECT_EQ(sheet_->IsIsoSurfacePreview(), 0);
  qv::ui::ScriptDialog(CBoxLimitsDlg::kTemplateId,
                       {qv::ui::SDialogStep::Type(CBoxLimitsDlg::kFirstEdit, L"-500"), qv::ui::SDialogStep::Ok()});
  ASSERT_TRUE(page_->Click(P::kBoxButton));
  // The edit shows a thousand times the stored value: -500 typed becomes -0.5 in the box.
  EXPECT_DOUBLE_EQ(Copy().clipBox[0], -0.5);
  // The length dialog the same way.
  const double length = Copy().clipValue;
  qv::ui::ScriptDialog(CLengthDlg::kLengthTemplate, {qv::ui::SDialogStep::Select(CLengthDlg::kSlider, 100),
                                                     qv::ui::SDialogStep::Cancel()});
  ASSERT_TRUE(page_->Click(P::kLengthButton));
  EXPECT_EQ(Copy().clipValue, length);
}

TEST_F(PalIsoSurfacePageTest, ThePreviewFollowsTheTabAndAppliesIsosurfacesOnly) {
  Open();
  ASSERT_TRUE(page_->Click(P::kPreviewCheck));
  EXPECT_EQ(page_->IsPreviewOn(), 1);
  // The key names the preview's entry in the view's isosurface map, which is how the next line
  // finds it.
  EXPECT_FALSE(page_->PreviewKey().empty());
  EXPECT_NE(view_->DisplayMap(kIsosurfaceMap).Lookup(page_->PreviewKey()), nullptr);
  EXPECT_EQ(view_->Settings().isosurfaceParam, L"{P}") << "the preview applied the copy";
  EXPECT_EQ(doc_->m_quiet, 0) << "batch mode only around the preview's apply";
  ASSERT_TRUE(sheet_->SetActivePage(0));
  // Leaving the tab takes the preview out of the view, yet the page remembers the choice: coming
  // back turns it on again without another click.
  EXPECT_EQ(page_->IsPreviewOn(), 0);
  EXPECT_TRUE(view_->DisplayMap(kIsosurfaceMap).IsEmpty());
  ASSERT_TRUE(sheet_->SetActivePage(P::kPageIndex));
  EXPECT_EQ(page_->IsPreviewOn(), 1);
  // Refused in batch mode and under the keyboard lock.
  doc_->m_quiet = 1;
  // Batch mode and the lock are tried one at a time, so each is seen to refuse by itself. The last
  // call succeeds once both are lifted, so a refusal leaves nothing behind.
  EXPECT_EQ(page_->ApplyPreview(), FALSE);
  doc_->m_quiet = 0;
  sheet_->SetKeyboardLock(1);
  EXPECT_EQ(page_->ApplyPreview(), FALSE);
  sheet_->SetKeyboardLock(0);
  EXPECT_EQ(page_->ApplyPreview(), TRUE);
}

TEST_F(PalIsoSurfacePageTest, CancelAfterPreviewsRestoresTheViewsSettings) {
  view_->Settings().isosurfaceFlag = 0;
  view_->Settings().isosurfaceParam = L"{T}";
  Open();
  // With the preview on, the two edits that follow reach the view at once. Cancel therefore cannot
  // just drop the copy; it has to put back the settings the view had when the sheet opened.
  ASSERT_TRUE(page_->Click(P::kPreviewCheck));
  ASSERT_TRUE(page_->Click(P::kPaletteRadio));
  ASSERT_TRUE(page_->Select(P::kParamCombo, 0));
  EXPECT_EQ(view_->Settings().isosurfaceFlag, 1) << "the preview showed the edit";
  EXPECT_EQ(view_->Settings().isosurfaceParam, L"{P}");
  sheet_->OnCancelSheet();
  EXPECT_EQ(view_->m_palSheet, nullptr);
  EXPECT_EQ(view_->Settings().isosurfaceFlag, 0);
  EXPECT_EQ(view_->Settings().isosurfaceParam, L"{T}");
}

TEST_F(PalIsoSurfacePageTest, OkKeepsWhatThePageApplied) {
  Open();
  // No preview is on here, so the flag reaches the view through OK alone, together with the middle
  // value 150 that the page stored on opening.
  ASSERT_TRUE(page_->Click(P::kPaletteRadio));
  sheet_->OnOK();
  EXPECT_EQ(view_->m_palSheet, nullptr);
  EXPECT_EQ(view_->Settings().isosurfaceFlag, 1);
  EXPECT_EQ(Values(view_->Settings(), L"{P}"), std::vector<double>{150.0});
}

TEST_F(PalIsoSurfacePageTest, EnterRunsTheFocusedButtonElseTheSheetsOk) {
  Open();
  // The scripted Cancel ends the length dialog that Enter should open. The script being used up
  // tells this apart from Enter being ignored.
  qv::ui::ScriptDialog(CLengthDlg::kLengthTemplate, {qv::ui::SDialogStep::Cancel()});
  page_->SetFocusTo(P::kLengthButton);
  EXPECT_TRUE(page_->Key(P::kLengthButton, qv::ui::VK_RETURN));
  EXPECT_EQ(qv::ui::ScriptedDialogCount(CLengthDlg::kLengthTemplate), 0u) << "the length dialog ran";
  ASSERT_NE(view_->m_palSheet, nullptr);
  page_->SetFocusTo(P::kParamCombo);
  EXPECT_TRUE(page_->Key(P::kParamCombo, qv::ui::VK_RETURN));
  EXPECT_EQ(view_->m_palSheet, nullptr) << "the sheet's OK closed it";
}

TEST_F(PalIsoSurfacePageTest, TheAnimateButtonFollowsTheDocumentsDialogs) {
  Open();
  qv::ui::CControl* animate = page_->Control(P::kAnimateButton);
  // Disabled by hand first, so that a call which changes nothing can be told from one that enables
  // the button.
  animate->Enable(false);
  page_->OnForwardState(FALSE);
  EXPECT_FALSE(animate->Enabled()) << "a forward of set flags changes nothing";
  page_->OnForwardState(TRUE);
  EXPECT_TRUE(animate->Enabled());
  EXPECT_TRUE(page_->Control(P::kOptionCheck)->Enabled());
  // An open dialog that reports this flag blocks the animation, but the button follows only at the
  // next OnForwardState(TRUE).
  doc_->OnDialogOpened(P::kAnimateBlockingFlag);
  page_->OnForwardState(TRUE);
  EXPECT_FALSE(animate->Enabled());
  // Pairs with the OnDialogOpened above, so the document does not go on counting a dialog as open.
  doc_->OnDialogClosed(P::kAnimateBlockingFlag);
}

// Without the host's animation control no animation is made: the sheet
// stays open with what the preview applied.
TEST_F(PalIsoSurfacePageTest, AnimateWithoutAnAnimationLeavesTheSheetOpen) {
  Open();
  ASSERT_TRUE(page_->Click(P::kPaletteRadio));
  ASSERT_TRUE(page_->Click(P::kAnimateButton));
  EXPECT_EQ(view_->m_palSheet, sheet_);
  EXPECT_EQ(view_->Settings().isosurfaceFlag, 1) << "the animation starts from the applied copy";
  doc_->m_quiet = 1;
  // The copy still holds 1, so an apply that slipped through would turn this 0 back into 1.
  view_->Settings().isosurfaceFlag = 0;
  ASSERT_TRUE(page_->Click(P::kAnimateButton));
  EXPECT_EQ(view_->Settings().isosurfaceFlag, 0) << "refused in batch mode: nothing applied";
  doc_->m_quiet = 0;
}

TEST_F(PalIsoSurfacePageTest, AnEmptyListKeepsTheStoredParameter) {
  // With no parameters there is nothing to fall back on, unlike a missing name in a filled list,
  // which gives way to the first entry. The stored name must survive opening, a change call
  // without a selection, and OK.
  doc_->SetResultsParameters(nullptr);
  view_->Settings().isosurfaceParam = L"{kept}";
  Open();
  EXPECT_TRUE(Combo()->Items().empty());
  page_->OnParameterChanged();
  EXPECT_EQ(Copy().isosurfaceParam, L"{kept}");
  sheet_->OnOK();
  EXPECT_EQ(view_->Settings().isosurfaceParam, L"{kept}");
}

}  // namespace
