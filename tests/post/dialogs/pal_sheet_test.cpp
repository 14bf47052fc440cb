// The display palette sheet over a document with loaded results and one
// model view: one sheet per view, the parameter names checked at opening,
// Apply validating only the pages that were opened and reaching the view,
// Cancel and Escape discarding the copy, the keyboard lock, help by tab;
// and the pages: no user overrides from opening, overrides kept per
// parameter and dropped by reset, the preview bands, the isoline and
// 3D-profile follow-the-contours switches, the vector and height sliders,
// Delete on the default coordinate system.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "platform/ui/combo_box.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CButtonPanel.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/post_texts.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"
#include "post/tasks/CValueEdit.h"

namespace {

// Runs the sheet over a document with loaded results and one view. The tests watch three places:
// the settings in force at view_->Settings(), the pending ones at sheet->WorkingCopy(), and the
// controls, which write to the copy. Only an apply moves the copy into the view, so most tests act
// on a control, look at the copy and then close the sheet one way or another.
class PalSheetTest : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
    // Only the address of hostKey_ matters, as the key under which the document files the view.
    // There is no host object behind the pointer, so nothing may be called through it.
    auto* host = reinterpret_cast<IHostModelView*>(&hostKey_);
    view_ = new CModelView(doc_, host);
    doc_->AddView(host, view_);
    ASSERT_TRUE(doc_->SelectView(host));
    // Every test starts from the default settings; several expect the contour levels to be 10
    // until something is applied.
    view_->TakeDefaultViewSettings();
    // Messages from loading must not count in the tests that look at the prompt log.
    qv::prompt_clear_log();
  }
  void TearDown() override {
    // The fixture made the view with new but never deletes it; the views are taken off the
    // document before the base class tears down its part.
    doc_->RemoveAllViews();
    ResultsDocTest::TearDown();
  }
  CPalSheet* Open() {
    // The second argument 0 opens the sheet or fronts the open one; with 1, as used further down,
    // the settings are applied without leaving a sheet open. The returned pointer is the view's
    // own, which goes back to null when the sheet closes.
    view_->ShowPalSheet(0, 0);
    return view_->m_palSheet;
  }
  // A user's action on a control of the sheet or its active page.
  static qv::ui::CDialog* Holder(CPalSheet* sheet, int32_t id) {
    // A control may sit on the sheet or on the active page, so the sheet is asked which dialog
    // holds it. An id found nowhere is reported as a failure, and the sheet stands in so that the
    // caller never works on a null pointer.
    qv::ui::CDialog* holder = sheet->DialogOf(id);
    EXPECT_NE(holder, nullptr) << id;
    return holder != nullptr ? holder : sheet;
  }
  static bool Select(CPalSheet* sheet, int32_t id, int32_t index) { return Holder(sheet, id)->Select(id, index); }
  static bool Click(CPalSheet* sheet, int32_t id) { return Holder(sheet, id)->Click(id); }
  static bool Type(CPalSheet* sheet, int32_t id, const std::wstring& text) { return Holder(sheet, id)->Type(id, text); }
  static bool Key(CPalSheet* sheet, int32_t id, UINT key) { return Holder(sheet, id)->Key(id, key); }
  // The listed parameter of `position` on the palette page.
  std::wstring ParamAt(CPalSheet* sheet, size_t position) {
    // The id is what the settings store as the parameter name and use as key in the range maps. A
    // position past the end gives an empty string.
    const auto& list = sheet->PalettePage().Parameters();
    return position < list.size() ? list[position].id : std::wstring();
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the texts are there for
  // as long as a sheet can be open.
  posttest::CPostTexts texts_;
  int hostKey_ = 0;
  CModelView* view_ = nullptr;
};

TEST_F(PalSheetTest, OpeningTwiceFrontsTheOneSheetAndClosingTellsViewAndDocument) {
  CPalSheet* sheet = Open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(view_->IsPalSheetOpen());
  EXPECT_TRUE(doc_->IsDialogKindOpen(CPalSheet::kDialogKind));
  EXPECT_EQ(Open(), sheet);
  EXPECT_EQ(sheet->ButtonPanel()->ButtonCount(), 8);
  // From here on only the view and the document are asked; the sheet pointer is not used after
  // closing.
  sheet->OnCancelSheet();
  EXPECT_EQ(view_->m_palSheet, nullptr);
  EXPECT_FALSE(view_->IsPalSheetOpen());
  EXPECT_FALSE(doc_->IsDialogKindOpen(CPalSheet::kDialogKind));
}

TEST_F(PalSheetTest, AParameterTheResultsNoLongerOfferGivesWayToTheDefault) {
  CQVPostViewSettings& s = view_->Settings();
  s.contoursParam = s.isolinesParam = s.isosurfaceParam = s.profile3DParam = L"{no such parameter}";
  // This sheet is never shown. Its copy is read straight after construction, so the constructor
  // alone must have replaced the unknown names.
  CPalSheet silent(L" ", nullptr, 0, doc_, view_, TRUE);
  const CQVPostViewSettings& copy = silent.WorkingCopy();
  // With an empty default the comparisons below could pass on blank names.
  ASSERT_FALSE(doc_->GetDefaultParameter().empty());
  EXPECT_EQ(copy.contoursParam, doc_->GetDefaultParameter());
  EXPECT_EQ(copy.isolinesParam, doc_->GetDefaultParameter());
  // The isosurface has a default of its own; the other three share the general one.
  EXPECT_EQ(copy.isosurfaceParam, doc_->GetDefaultIsoSurfaceParameter());
  EXPECT_EQ(copy.profile3DParam, doc_->GetDefaultParameter());
  // The silent apply takes the corrected names into the view.
  view_->ShowPalSheet(0, 1);
  EXPECT_EQ(view_->Settings().contoursParam, doc_->GetDefaultParameter());
  EXPECT_FALSE(view_->IsPalSheetOpen());
}

TEST_F(PalSheetTest, OkWithOnlyThePalettePageShownAppliesTheOthersUnchanged) {
  // These two belong to pages that are never opened here. If OK read the controls of a page that
  // was not initialised, the 33 and the 0.25 would be lost.
  view_->Settings().isolinesCount = 33;
  view_->Settings().vectorsSize = 0.25;
  CPalSheet* sheet = Open();
  ASSERT_TRUE(sheet->IsPageInitialised(0));
  EXPECT_FALSE(sheet->IsPageInitialised(1));
  // Taken before the change, since only the growth of the counter is checked and not its absolute
  // value.
  const int32_t regenerations = doc_->m_scene.m_regenerations;
  // The position of this slider is the level count itself: 7 gives 7 levels.
  ASSERT_TRUE(Select(sheet, CPalPalette::kLevelsSlider, 7));
  EXPECT_EQ(view_->Settings().contoursLevels, 10);  // the copy only, so far
  ASSERT_TRUE(sheet->Ok());
  EXPECT_FALSE(view_->IsPalSheetOpen());
  EXPECT_EQ(view_->Settings().contoursLevels, 7);
  EXPECT_EQ(view_->Settings().isolinesCount, 33);
  EXPECT_EQ(view_->Settings().vectorsSize, 0.25);
  EXPECT_GT(doc_->m_scene.m_regenerations, regenerations);
}

TEST_F(PalSheetTest, CancelEscapeAndTheViewClosingDiscardTheCopy) {
  // Way 0 is Cancel, 1 is Escape on the sheet, 2 is the view closing it. Each turn opens the sheet
  // anew and puts 3 into the copy, and the view must still have 10 afterwards.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    CPalSheet* sheet = Open();
    ASSERT_NE(sheet, nullptr);
    Select(sheet, CPalPalette::kLevelsSlider, 3);
    if (way == 0) sheet->Cancel();
    if (way == 1) sheet->Key(0, qv::ui::VK_ESCAPE);
    if (way == 2) view_->ClosePalSheet();
    EXPECT_FALSE(view_->IsPalSheetOpen());
    EXPECT_EQ(view_->Settings().contoursLevels, 10);
  }
}

TEST_F(PalSheetTest, InvalidTextRefusesOkWithTheMessageAndCancelDropsItSilently) {
  CPalSheet* sheet = Open();
  // Typing only fills the edit; the text is judged when something commits it, here OK.
  ASSERT_TRUE(Type(sheet, CPalPalette::kMinEdit, L"abc"));
  sheet->Ok();
  EXPECT_TRUE(view_->IsPalSheetOpen());
  EXPECT_FALSE(qv::prompt_log().empty());
  // The message of the refused OK would otherwise hide whether Cancel shows one too.
  qv::prompt_clear_log();
  Type(sheet, CPalPalette::kMinEdit, L"xyz");
  sheet->Cancel();
  EXPECT_FALSE(view_->IsPalSheetOpen());
  EXPECT_TRUE(qv::prompt_log().empty());
}

TEST_F(PalSheetTest, TheKeyboardLockSwallowsEnterAndEscape) {
  CPalSheet* sheet = Open();
  sheet->SetKeyboardLock(1);
  // Escape goes to the sheet and Enter to a control, and neither may close it. The same Enter
  // closes it once the lock is off, which shows that the lock had held it back.
  sheet->Key(0, qv::ui::VK_ESCAPE);
  Key(sheet, CPalPalette::kLevelsSlider, qv::ui::VK_RETURN);
  EXPECT_TRUE(view_->IsPalSheetOpen());
  sheet->SetKeyboardLock(0);
  Key(sheet, CPalPalette::kLevelsSlider, qv::ui::VK_RETURN);  // the sheet's OK
  EXPECT_FALSE(view_->IsPalSheetOpen());
}

// Needs no fixture, because the topic is looked up by a static function. Tabs 1 to 7 have topics
// of their own; 8, 9 and -1 answer 6038 like tab 0.
TEST(PalSheetHelp, EachTabHasItsTopicAndAnyOtherIndexTheFirst) {
  const struct {
    int32_t tab, topic;
  } rows[] = {{0, 6038}, {1, 6011}, {2, 6012}, {3, 6013}, {4, 6014}, {5, 6015}, {6, 6212}, {7, 9312}, {8, 6038},
              {9, 6038}, {-1, 6038}};
  for (const auto& row : rows) EXPECT_EQ(CPalSheet::HelpContextOfTab(row.tab), row.topic) << row.tab;
}

TEST_F(PalSheetTest, ResetRangesDropsEveryUserValue) {
  CPalSheet* sheet = Open();
  // A reference to the live copy, so the checks below see what the controls write into it.
  CQVPostViewSettings& s = sheet->WorkingCopy();
  // No control shows this name, and the isoline page is not even open. The entry goes only if the
  // reset empties whole maps and not just the value of the current parameter.
  s.isolinesMax.SetAt(L"{any}", 3.0);
  ASSERT_TRUE(Type(sheet, CPalPalette::kMinEdit, L"-5"));
  ASSERT_TRUE(Select(sheet, CPalPalette::kLevelsSlider, 4));  // the text is committed
  ASSERT_FALSE(s.contoursMin.IsEmpty());
  ASSERT_TRUE(Click(sheet, CPalSheet::kResetRanges));
  EXPECT_TRUE(s.isolinesMax.IsEmpty());
  // The refreshed page shows the automatic minimum again; its edit reports
  // it, which the page keeps as the parameter's value, the automatic one.
  double low = 0.0, high = 0.0;
  const qv::Bstr name(s.contoursParam);
  s.GetParameterRange(name.get(), &low, &high);
  EXPECT_EQ(sheet->PalettePage().ControlAs<CValueEdit>(CPalPalette::kMinEdit)->GetValue(), low);
  // Both outcomes are accepted: no entry, or one equal to the automatic minimum. A leftover -5
  // would fail unless it happened to be that minimum.
  const double* kept = s.contoursMin.Lookup(s.contoursParam);
  if (kept != nullptr) {
    EXPECT_EQ(*kept, low);
  }
}

// Each group of the settings that changes asks for regenerated display
// lists; the isolines do not count for an isosurfaces-only apply.
TEST_F(PalSheetTest, TheViewRegeneratesForEachChangedGroup) {
  // Each row changes one group in a copy. The two flags are the expected answers of
  // ApplySettingsChanges with its second argument FALSE and TRUE; they differ only for the
  // isolines.
  const struct {
    const char* name;
    void (*change)(CQVPostViewSettings&);
    BOOL full, isoSurfaceOnly;
  } rows[] = {
      {"nothing", [](CQVPostViewSettings&) {}, FALSE, FALSE},
      {"levels", [](CQVPostViewSettings& s) { s.contoursLevels += 1; }, TRUE, TRUE},
      {"user minimum", [](CQVPostViewSettings& s) { s.contoursMin.SetAt(s.contoursParam, -1.0); }, TRUE, TRUE},
      {"isolines", [](CQVPostViewSettings& s) { s.isolinesCount += 1; }, TRUE, FALSE},
      {"vector length", [](CQVPostViewSettings& s) { s.vectorsSize *= 2.0; }, TRUE, TRUE},
      {"stream mode", [](CQVPostViewSettings& s) { s.firstFlag = s.firstFlag != 0 ? 0 : 1; }, TRUE, TRUE},
      {"clip box", [](CQVPostViewSettings& s) { s.clipBox[0] = 0.5; }, TRUE, TRUE},
      {"profile", [](CQVPostViewSettings& s) { s.profile3DFlag = s.profile3DFlag != 0 ? 0 : 1; }, TRUE, TRUE},
      {"coordinate system", [](CQVPostViewSettings& s) { s.coordSysName = L"Coordinate System1"; }, TRUE, TRUE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new copy for each row, so that changes do not add up from row to row.
    CPalSheet copy(L" ", nullptr, 0, doc_, view_, TRUE);
    row.change(copy.WorkingCopy());
    EXPECT_EQ(view_->ApplySettingsChanges(copy.WorkingCopy(), FALSE), row.full);
    // The same copy is handed over twice, and rows such as the levels expect TRUE both times. If
    // the first call stored the copy in the view, no difference would be left for the second.
    EXPECT_EQ(view_->ApplySettingsChanges(copy.WorkingCopy(), TRUE), row.isoSurfaceOnly);
  }
}

// --- the pages ---

TEST_F(PalSheetTest, OpeningThePagesCreatesNoUserRanges) {
  CPalSheet* sheet = Open();
  // These come on top of page 0, which opening shows. Filling the edits of a page must not be
  // taken for user input.
  for (int32_t page : {1, 2, 7}) ASSERT_TRUE(sheet->SetActivePage(page)) << page;
  const CQVPostViewSettings& s = sheet->WorkingCopy();
  for (const CMapStringToValue* map : {&s.contoursMin, &s.contoursMax, &s.isolinesMin, &s.isolinesMax, &s.vectorsMin,
                                       &s.vectorsMax, &s.profile3DMin, &s.profile3DMax})
    EXPECT_TRUE(map->IsEmpty());
}

TEST_F(PalSheetTest, AUserMinimumStaysWithItsParameterAndResetLeavesNoEntry) {
  CPalSheet* sheet = Open();
  CQVPostViewSettings& s = sheet->WorkingCopy();
  ASSERT_GE(sheet->PalettePage().Parameters().size(), 2u);
  // Fixes the starting point, whichever parameter the settings began with.
  ASSERT_TRUE(Select(sheet, CPalPalette::kParamCombo, 0));
  const std::wstring first = ParamAt(sheet, 0);
  ASSERT_TRUE(Type(sheet, CPalPalette::kMinEdit, L"-5"));
  // Choosing another parameter commits the text first.
  ASSERT_TRUE(Select(sheet, CPalPalette::kParamCombo, 1));
  EXPECT_EQ(s.contoursParam, ParamAt(sheet, 1));
  ASSERT_NE(s.contoursMin.Lookup(first), nullptr);
  // Later compared with itself and not with -5, so the test claims only that the stored value
  // survives switching away and back.
  const double kept = *s.contoursMin.Lookup(first);
  ASSERT_TRUE(Select(sheet, CPalPalette::kParamCombo, 0));
  ASSERT_NE(s.contoursMin.Lookup(first), nullptr);
  EXPECT_EQ(*s.contoursMin.Lookup(first), kept);
  ASSERT_TRUE(Click(sheet, CPalPalette::kResetMin));
  // The entry must be gone, not overwritten with the automatic value; a missing entry is what
  // Lookup reports as null.
  EXPECT_EQ(s.contoursMin.Lookup(first), nullptr);
}

TEST_F(PalSheetTest, ThePreviewShowsOneBandPerLevel) {
  CPalSheet* sheet = Open();
  for (int32_t levels : {2, 5}) {
    SCOPED_TRACE(levels);
    ASSERT_TRUE(Select(sheet, CPalPalette::kLevelsSlider, levels));
    EXPECT_EQ(sheet->PalettePage().Control(CPalPalette::kLevelsLabel)->Caption(), std::to_wstring(levels));
    const std::vector<uint32_t>& pixels = sheet->PalettePage().PreviewPixels();
    // A client rectangle starts at 0,0, so right is the width and bottom the height.
    const RECT client = sheet->PalettePage().Control(CPalPalette::kPreview)->ClientRect();
    std::set<uint32_t> bands;
    // The first pixel stands for its row, at y times the width. The pixels must therefore be laid
    // out in exactly the client width of the control, and the strip needs at least as many rows as
    // levels, or bands would be missing.
    for (LONG y = 0; y < client.bottom; ++y) bands.insert(pixels[static_cast<size_t>(y * client.right)]);
    EXPECT_EQ(bands.size(), static_cast<size_t>(levels));
  }
  EXPECT_EQ(sheet->WorkingCopy().contoursLevels, 5);
}

TEST_F(PalSheetTest, FollowingTheContoursDisablesTheOwnIsolineControls) {
  CPalSheet* sheet = Open();
  ASSERT_TRUE(sheet->SetActivePage(CPalIsoline::kPageIndex));
  const CPalIsoline& page = sheet->IsolinePage();
  ASSERT_TRUE(Click(sheet, CPalIsoline::kFollowRadio));
  EXPECT_EQ(sheet->WorkingCopy().isolinesFlag, 1);
  for (int32_t id : {CPalIsoline::kCountSlider, CPalIsoline::kParamCombo, CPalIsoline::kMinEdit, CPalIsoline::kResetMin})
    EXPECT_FALSE(page.Control(id)->Enabled()) << id;
  EXPECT_TRUE(page.Control(CPalIsoline::kOwnRadio)->Enabled());
  // Invalid text in a disabled edit does not block OK.
  ASSERT_TRUE(Click(sheet, CPalIsoline::kOwnRadio));
  for (int32_t id : {CPalIsoline::kCountSlider, CPalIsoline::kParamCombo, CPalIsoline::kMinEdit})
    EXPECT_TRUE(page.Control(id)->Enabled()) << id;
  // Here the label runs one ahead of the slider: position 2 shows 3.
  ASSERT_TRUE(Select(sheet, CPalIsoline::kCountSlider, 2));
  EXPECT_EQ(page.Control(CPalIsoline::kCountLabel)->Caption(), L"3");
  // The text is left uncommitted while the switch to following disables the edit, so OK below has
  // to pass over it.
  ASSERT_TRUE(Type(sheet, CPalIsoline::kMinEdit, L"abc"));
  ASSERT_TRUE(Click(sheet, CPalIsoline::kFollowRadio));
  qv::prompt_clear_log();
  EXPECT_TRUE(sheet->Ok());
  EXPECT_FALSE(view_->IsPalSheetOpen());
}

TEST_F(PalSheetTest, TheVectorSliderRunsFromAFifthToNineFifthsOfTheReferenceLength) {
  CPalSheet* sheet = Open();
  ASSERT_TRUE(sheet->SetActivePage(CPalVector::kPageIndex));
  // Read once, before the slider moves. If the reference followed the current length, position 100
  // after position 0 would give 1.8 times 0.2, or 0.36 r, instead of 1.8 r.
  const double r = sheet->VectorPage().ReferenceLength();
  ASSERT_GT(r, 0.0);
  // The scale is linear, 0.2 plus 1.6 times position / 100: position 50 gives 0.2 + 0.8 = 1.0, the
  // reference length itself.
  for (const auto& [position, factor] : {std::pair{0, 0.2}, std::pair{100, 1.8}, std::pair{50, 1.0}}) {
    SCOPED_TRACE(position);
    ASSERT_TRUE(Select(sheet, CPalVector::kLengthSlider, position));
    EXPECT_NEAR(sheet->WorkingCopy().vectorsSize, factor * r, 1e-9 * r);
  }
}

TEST_F(PalSheetTest, TheProfileShowsLevelsPlusOneAndItsHeightSlider) {
  CPalSheet* sheet = Open();
  ASSERT_TRUE(sheet->SetActivePage(CPal3DProfile::kPageIndex));
  CPal3DProfile& page = sheet->ProfilePage();
  ASSERT_TRUE(Click(sheet, CPal3DProfile::kOwnRadio));
  // The lowest and highest counts tried: 2 shows 3 and 254 shows 255.
  for (int32_t levels : {2, 254}) {
    ASSERT_TRUE(Select(sheet, CPal3DProfile::kCountSlider, levels));
    EXPECT_EQ(page.Control(CPal3DProfile::kCountLabel)->Caption(), std::to_wstring(levels + 1));
  }
  ASSERT_GT(page.HeightUnit(), 0.0);
  // The left end of the height slider is a fifth of the height unit, the same share as on the
  // vector page.
  ASSERT_TRUE(Select(sheet, CPal3DProfile::kHeightSlider, 0));
  EXPECT_NEAR(sheet->WorkingCopy().profile3DScale, 0.2 * page.HeightUnit(), 1e-9);
  ASSERT_TRUE(Click(sheet, CPal3DProfile::kFollowRadio));
  EXPECT_FALSE(page.Control(CPal3DProfile::kParamCombo)->Enabled());
  // Following the contours takes over the parameter but not the height, which stays the page's own
  // in both modes.
  EXPECT_TRUE(page.Control(CPal3DProfile::kHeightEdit)->Enabled());
  EXPECT_TRUE(page.Control(CPal3DProfile::kHeightSlider)->Enabled());
}

TEST_F(PalSheetTest, DeleteOnTheDefaultCoordinateSystemChangesNothing) {
  CPalSheet* sheet = Open();
  ASSERT_TRUE(sheet->SetActivePage(CPalCoordSys::kPageIndex));
  const CPalCoordSys& page = sheet->CoordSysPage();
  const auto* list = page.ControlAs<qv::ui::CListBox>(CPalCoordSys::kList);
  ASSERT_EQ(list->Items().size(), 1u);
  EXPECT_EQ(list->Items()[0], page.DefaultName());
  // An empty name would let a blank list entry pass for the default system.
  EXPECT_FALSE(page.DefaultName().empty());
  // Delete goes to the list while the default is its only entry; the entry has to stay and the
  // sheet has to remain open.
  Key(sheet, CPalCoordSys::kList, qv::ui::VK_DELETE);
  ASSERT_EQ(list->Items().size(), 1u);
  EXPECT_EQ(list->Items()[0], page.DefaultName());
  EXPECT_TRUE(view_->IsPalSheetOpen());
}

}  // namespace
