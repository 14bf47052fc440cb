// The model view's bookkeeping without drawing: its display records, which
// plots it shows, the parameter flags and ranges it asks of the results,
// the plot kinds it can show, and picking through its saved matrices.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/render/CMediaData.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

// Answers the flags and ranges of the results library from tables.
class TableView : public CModelView {
 public:
  using CModelView::CModelView;

  // Keyed by parameter name and flag index. A pair that is missing reads as 0, so a test lists
  // only the flags that are set.
  std::map<std::pair<std::wstring, int>, int> flags;
  std::map<std::wstring, std::pair<double, double>> ranges;
  // Both logs grow in call order and also record lookups that find nothing, so a test can prove
  // that a value came from the settings without the results being asked.
  std::vector<std::pair<std::wstring, int>> flagsAsked;
  std::vector<std::wstring> rangesAsked;
  int allowedMask = 0;

  int GetAllowedPlotModes(int) override { return allowedMask; }

  int GetParamFlag(const std::wstring& name, int index) override {
    flagsAsked.emplace_back(name, index);
    const auto found = flags.find({name, index});
    return found != flags.end() ? found->second : 0;
  }
  // Returns 0 for a known range. For an unknown name it returns 1 and sets both ends to 0.0. The
  // settings argument plays no part in the answer.
  int32_t GetParamRange(const std::wstring& name, double* minimum, double* maximum,
                        const CQVPostViewSettings*) override {
    rangesAsked.push_back(name);
    const auto found = ranges.find(name);
    *minimum = found != ranges.end() ? found->second.first : 0.0;
    *maximum = found != ranges.end() ? found->second.second : 0.0;
    return found != ranges.end() ? 0 : 1;
  }
};

// Gives each test a new document and a view with a null host. SetUp does not pass that view to
// AddView, so a test that needs the document to find a view adds its own.
class ModelViewTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    view_ = std::make_unique<TableView>(doc_, nullptr);
  }
  // The view was built on doc_, so it goes before the base fixture's teardown and cannot outlive
  // the document it points to.
  void TearDown() override {
    view_.reset();
    DocTest::TearDown();
  }
  // Sets the two document fields directly and loads nothing. The tests use kind 2 for full results
  // and kind 1 for limited ones.
  void LoadResults(int32_t kind) {
    doc_->m_resultsLoaded = 1;
    doc_->m_resultsKind = kind;
  }
  // The default name belongs to no plot in the document, so it suits the kinds whose answer does
  // not depend on finding a plot. The Bstr owns the string until the call has returned.
  int CanShow(int kind, const wchar_t* name = L"P") {
    qv::Bstr text(name);
    return view_->CanShowPlot(text.get(), kind);
  }
  int Shown(int kind, const wchar_t* name) {
    qv::Bstr text(name);
    return view_->IsPlotShown(text.get(), kind);
  }
  // Indexing creates a missing record with the default values, so this changes the map. Where a
  // test must see whether a record exists, it uses Lookup instead.
  TFeatureDisplayRec& Record(int map, const wchar_t* name) { return view_->DisplayMap(map)[name]; }

  std::unique_ptr<TableView> view_;
};

// The record does not exist before this access, so the values are its defaults. OpenGL never gives
// out list name 0, which lets 0 stand for a record with nothing compiled.
TEST_F(ModelViewTest, ANewRecordIsHiddenMarkedForRebuildAndAvailable) {
  const TFeatureDisplayRec rec = Record(kCutPlotMap, L"Cut Plot 1");
  EXPECT_EQ(rec.hidden, 1);
  EXPECT_EQ(rec.reserved, 0);
  EXPECT_EQ(rec.rebuild, 1);
  EXPECT_EQ(rec.list, 0u);
  EXPECT_EQ(rec.available, 1);
  EXPECT_EQ(rec.passSelector, 0);
  EXPECT_EQ(rec.passThreshold, 0.0f);
}

TEST_F(ModelViewTest, DeletingThePlotListsHidesOrRemovesTheRecord) {
  CMapStringToDisplayRec& map = view_->DisplayMap(kSurfacePlotMap);
  // A missing name gives 0 and, unlike indexing, leaves no new record behind.
  EXPECT_EQ(view_->DeletePlotLists(L"missing", map, 1), 0);
  EXPECT_TRUE(map.IsEmpty());

  TFeatureDisplayRec& rec = Record(kSurfacePlotMap, L"S");
  rec.hidden = 0;
  rec.list = 7;
  // With a last argument of 0 the record stays in the map but is hidden and marked for rebuild. It
  // is read again through Lookup, which also proves that it is still there.
  EXPECT_EQ(view_->DeletePlotLists(L"S", map, 0), 1);
  ASSERT_NE(map.Lookup(L"S"), nullptr);
  EXPECT_EQ(map.Lookup(L"S")->hidden, 1);
  EXPECT_EQ(map.Lookup(L"S")->rebuild, 1);
  // The view has no context of its own yet, so the list cannot be
  // deleted: the record keeps its name for a later try.
  EXPECT_EQ(map.Lookup(L"S")->list, 7u);

  // Only the last argument differs from the call before: 1 takes the record out of the map, so the
  // reference rec must not be used from here on.
  EXPECT_EQ(view_->DeletePlotLists(L"S", map, 1), 1);
  EXPECT_EQ(map.Lookup(L"S"), nullptr);
  EXPECT_TRUE(map.IsEmpty());
}

// Both marks start cleared, so a mark that turns to 1 can only come from the call. The search
// stops at the cut plot map, and the surface plot of the same name keeps 0.
TEST_F(ModelViewTest, ARebuildMarkGoesToTheFirstMapHoldingTheName) {
  Record(kCutPlotMap, L"A").rebuild = 0;
  Record(kSurfacePlotMap, L"A").rebuild = 0;
  view_->MarkPlotForRebuild(L"A");
  EXPECT_EQ(Record(kCutPlotMap, L"A").rebuild, 1);
  EXPECT_EQ(Record(kSurfacePlotMap, L"A").rebuild, 0);

  // Compiled in the first of cut, profile, surface, trajectory maps that
  // holds the name with its mark cleared.
  Record(kCutPlotMap, L"A").rebuild = 0;
  EXPECT_EQ(view_->NeedsCompile(L"A"), 0);
  // A name that none of the maps holds has nothing compiled, so it gives the same answer as a
  // record with its mark set.
  EXPECT_EQ(view_->NeedsCompile(L"nowhere"), 1);
  Record(kProfile3DMap, L"B").rebuild = 1;
  EXPECT_EQ(view_->NeedsCompile(L"B"), 1);
}

// The map constants passed to Record and the plot kinds passed to Shown are separate numberings:
// kind 0 reads the cut plots, 1 the surfaces, 4 the trajectories, 9 the 3D profiles and 13 the
// particle studies. A name counts only in the map of its own kind, so C is shown for kind 0 but
// not for 13. Kinds 10 and 7 give 0 here because their maps are still empty.
TEST_F(ModelViewTest, WhichPlotIsShownByKind) {
  Record(kCutPlotMap, L"C").hidden = 0;
  Record(kSurfacePlotMap, L"S").hidden = 1;
  Record(kTrajectoryMap, L"T").hidden = 0;
  Record(kProfile3DMap, L"P").hidden = 0;
  Record(kParticleStudyMap, L"Q").hidden = 0;
  struct Case {
    int kind;
    const wchar_t* name;
    int shown;
  } cases[] = {{0, L"C", 1}, {0, L"S", 0}, {1, L"S", 0}, {4, L"T", 1},  {9, L"P", 1},
               {13, L"Q", 1}, {13, L"C", 0}, {2, L"C", 0}, {10, L"x", 0}, {7, L"x", 0}};
  for (const Case& c : cases) EXPECT_EQ(Shown(c.kind, c.name), c.shown) << c.kind;

  // The mesh counts as shown when it has records and none is hidden; the
  // isosurfaces by their first record.
  Record(kMeshMap, L"Mesh").hidden = 0;
  EXPECT_EQ(Shown(10, L""), 1);
  Record(kMeshMap, L"Other").hidden = 1;
  EXPECT_EQ(Shown(10, L""), 0);
  Record(kIsosurfaceMap, L"I").hidden = 0;
  EXPECT_EQ(Shown(7, L""), 1);
}

TEST_F(ModelViewTest, TheFlagQueriesAskTheirParameterAndIndex) {
  CQVPostViewSettings& s = view_->Settings();
  s.contoursParam = L"c";
  s.isolinesParam = L"i";
  s.vectorsParam = L"v";
  using Query = int (CModelView::*)();
  // In each row the index repeats the number at the end of the getter's name, and the letter tells
  // which of the three settings parameters it has to read.
  const std::pair<Query, std::pair<std::wstring, int>> cases[] = {
      {&CModelView::GetContoursParamAttr1, {L"c", 1}},   {&CModelView::GetContoursParamAttr2, {L"c", 2}},
      {&CModelView::GetContoursParamAttr3, {L"c", 3}},   {&CModelView::GetContoursParamAttr22, {L"c", 22}},
      {&CModelView::GetContoursParamAttr23, {L"c", 23}}, {&CModelView::GetIsolinesParamAttr1, {L"i", 1}},
      {&CModelView::GetIsolinesParamAttr2, {L"i", 2}},   {&CModelView::GetIsolinesParamAttr3, {L"i", 3}},
      {&CModelView::GetIsolinesParamAttr22, {L"i", 22}}, {&CModelView::GetIsolinesParamAttr23, {L"i", 23}},
      {&CModelView::GetVectorsParamAttr1, {L"v", 1}},    {&CModelView::GetVectorsParamAttr2, {L"v", 2}},
  };
  for (const auto& [query, asked] : cases) {
    view_->flagsAsked.clear();
    // Only the expected pair is set, so a getter that asks for another parameter or index gets 0
    // and fails. The size check below also rules out a second question.
    view_->flags = {{asked, 1}};
    EXPECT_EQ((view_.get()->*query)(), 1);
    ASSERT_EQ(view_->flagsAsked.size(), 1u);
    EXPECT_EQ(view_->flagsAsked[0], asked);
  }
}

TEST_F(ModelViewTest, AFlagOfAnUnknownParameterOrIndexIsZero) {
  // The view's own query: no results library, an index outside 0..31.
  CModelView plain(doc_, nullptr);
  // Index 2 is in range and gives 0 for want of a results library; 32 and -1 lie just outside the
  // two ends of the range.
  EXPECT_EQ(plain.GetParamFlag(L"anything", 2), 0);
  EXPECT_EQ(plain.GetParamFlag(L"anything", 32), 0);
  EXPECT_EQ(plain.GetParamFlag(L"anything", -1), 0);
}

TEST_F(ModelViewTest, AUserLimitStandsAloneTheOtherEndComesFromTheResults) {
  CQVPostViewSettings& s = view_->Settings();
  s.contoursParam = L"T";
  // Limits are stored by parameter name. The minimum for T is therefore 280, not the 250 of the
  // results, and is returned without asking for the range.
  s.contoursMin.SetAt(L"T", 280.0);
  view_->ranges[L"T"] = {250.0, 350.0};
  EXPECT_EQ(view_->GetContoursMin(), 280.0);
  EXPECT_TRUE(view_->rangesAsked.empty());
  // No maximum is stored for T, so the range is asked once and its upper end, 350, is used.
  EXPECT_EQ(view_->GetContoursMax(), 350.0);
  EXPECT_EQ(view_->rangesAsked, std::vector<std::wstring>{L"T"});
  // A limit of another parameter does not count.
  s.contoursParam = L"P";
  view_->ranges[L"P"] = {-1.0, 1.0};
  // The 280 is still stored under T, but the lookup now uses P, finds no limit and falls back to
  // the lower end of P's range.
  EXPECT_EQ(view_->GetContoursMin(), -1.0);
}

TEST_F(ModelViewTest, AnotherSettingsObjectBringsItsOwnParameterAndLimits) {
  view_->Settings().vectorsParam = L"V";
  view_->ranges[L"V"] = {0.0, 2.0};
  view_->ranges[L"W"] = {0.0, 9.0};
  CQVPostViewSettings* other = CreatePostFeature<CQVPostViewSettings>();
  other->vectorsParam = L"W";
  other->vectorsMin.SetAt(L"W", 3.0);
  // The object passed in replaces the view's settings for both steps, the parameter name and the
  // limits: 3.0 is its own limit for W, and 9.0 is the top of W's range. Without an argument the
  // view's own V applies again and gives 2.0.
  EXPECT_EQ(view_->GetVectorsMin(other), 3.0);
  EXPECT_EQ(view_->GetVectorsMax(other), 9.0);
  EXPECT_EQ(view_->GetVectorsMax(), 2.0);
  // This object was never put into a document map, so the test gives up its reference itself.
  other->Release();
}

TEST_F(ModelViewTest, EachRangeGetterReadsItsOwnParameterAndMaps) {
  CQVPostViewSettings& s = view_->Settings();
  s.contoursParam = L"c", s.isolinesParam = L"i", s.vectorsParam = L"v", s.profile3DParam = L"p";
  s.isolinesMax.SetAt(L"i", 11.0);
  s.profile3DMin.SetAt(L"p", -5.0);
  // Each end has a different number, so a getter that reads the wrong parameter or the wrong end
  // shows at once. The two stored limits, 11 and -5, take the place of 4 and 7.
  view_->ranges = {{L"c", {1, 2}}, {L"i", {3, 4}}, {L"v", {5, 6}}, {L"p", {7, 8}}};
  EXPECT_EQ(view_->GetContoursMin(), 1.0);
  EXPECT_EQ(view_->GetContoursMax(), 2.0);
  EXPECT_EQ(view_->GetIsolinesMin(), 3.0);
  EXPECT_EQ(view_->GetIsolinesMax(), 11.0);
  EXPECT_EQ(view_->GetVectorsMin(), 5.0);
  EXPECT_EQ(view_->GetVectorsMax(), 6.0);
  EXPECT_EQ(view_->GetProfile3DMin(), -5.0);
  EXPECT_EQ(view_->GetProfile3DMax(), 8.0);
}

// LoadResults is not called, and the mesh is the one kind that can do without it.
TEST_F(ModelViewTest, WithoutResultsOnlyTheMeshCanBeShown) {
  for (int kind = 0; kind <= 15; ++kind) EXPECT_EQ(CanShow(kind), kind == 10 ? 1 : 0) << kind;
}

TEST_F(ModelViewTest, TrajectoriesAndIsosurfacesOfASurfaceOnlyParameter) {
  LoadResults(2);
  CQVPostViewSettings& s = view_->Settings();
  s.contoursParam = L"wall";
  // Flag 3 beside flag 2 is what ties the two kinds to their switches. Further down, T has flag 2
  // alone and passes with both switches on.
  view_->flags = {{{L"wall", 3}, 1}, {{L"wall", 2}, 1}};
  // Trajectories only while they do not use the contours parameter,
  // isosurfaces only while not coloured by it.
  s.firstFlag = 1;
  s.isosurfaceFlag = 1;
  EXPECT_EQ(CanShow(4), 0);
  EXPECT_EQ(CanShow(7), 0);
  s.firstFlag = 0;
  s.isosurfaceFlag = 0;
  EXPECT_EQ(CanShow(4), 1);
  EXPECT_EQ(CanShow(7), 1);
  // A fluid parameter: both whatever the switches say.
  s.contoursParam = L"T";
  view_->flags = {{{L"T", 2}, 1}};
  s.firstFlag = 1;
  s.isosurfaceFlag = 1;
  EXPECT_EQ(CanShow(4), 1);
  EXPECT_EQ(CanShow(7), 1);
  // Flag 22 or 23 excludes both; so do limited results.
  view_->flags[{L"T", 23}] = 1;
  EXPECT_EQ(CanShow(4), 0);
  EXPECT_EQ(CanShow(7), 0);
  // The flag is taken away before the results change, so the last two zeros come from results of
  // kind 1 and not from flag 23.
  view_->flags.erase({L"T", 23});
  LoadResults(1);
  EXPECT_EQ(CanShow(4), 0);
  EXPECT_EQ(CanShow(7), 0);
}

TEST_F(ModelViewTest, ACutPlotIsShownWhenItsRegionsServeItsShownModes) {
  LoadResults(2);
  // The view the plot asks must be one of the document's.
  auto* host = reinterpret_cast<IHostModelView*>(0x4000);
  auto* view = new TableView(doc_, host);
  doc_->AddView(host, view);
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  cut->document = doc_;
  auto* media = new CMediaData;
  // The pointer is kept because the plot goes on using this same object: clearing the mode further
  // down changes what CanShowPlot answers without another SetMedia.
  media->PlotMode[CMediaData::kContours] = 1;
  cut->SetMedia(kMediumFluid, media);
  doc_->MapOfKind(0)->SetAt(L"C", cut);
  qv::Bstr name(L"C");
  // The mask holds the modes the view allows, and the plot shows contours only. A contours mask
  // therefore serves it and a vectors mask does not.
  view->allowedMask = kPlotModeContours;
  EXPECT_EQ(view->CanShowPlot(name.get(), 0), 1);
  view->allowedMask = kPlotModeVectors;
  EXPECT_EQ(view->CanShowPlot(name.get(), 0), 0);
  media->PlotMode[CMediaData::kContours] = 0;
  EXPECT_EQ(view->CanShowPlot(name.get(), 0), 1);  // nothing shown, nothing to serve
  // The view with the made-up host leaves the document before the fixture's teardown starts.
  doc_->RemoveAllViews();
}

TEST_F(ModelViewTest, KindsThatAreNeverShownInAView) {
  // Results are loaded, so a 0 comes from the kind itself. Of the kinds left out of the first
  // list, 0, 1 and 9 need a plot in the document, 4 and 7 depend on the contours parameter, and 10
  // can be shown.
  LoadResults(2);
  for (int kind : {2, 3, 5, 6, 8, 11, 12, 14, 15}) EXPECT_EQ(CanShow(kind), 0) << kind;
  // Plots the document does not hold.
  for (int kind : {0, 1, 9}) EXPECT_EQ(CanShow(kind, L"no such plot"), 0) << kind;
}

TEST_F(ModelViewTest, AvailabilityHidesWhatCannotBeShown) {
  // A new record is already hidden, so it has to be shown first for the change to be visible. No
  // results are loaded, which is why the trajectory cannot stay.
  Record(kTrajectoryMap, L"T").hidden = 0;
  Record(kMeshMap, L"Mesh").hidden = 0;
  view_->UpdatePlotAvailability();
  EXPECT_EQ(view_->DisplayMap(kTrajectoryMap).Lookup(L"T")->available, 0);
  EXPECT_EQ(view_->DisplayMap(kTrajectoryMap).Lookup(L"T")->hidden, 1);
  // The mesh is not among the kinds the availability walks.
  EXPECT_EQ(view_->DisplayMap(kMeshMap).Lookup(L"Mesh")->hidden, 0);
}

TEST_F(ModelViewTest, TheTopLeftPixelUnprojectsAtTheViewportHeight) {
  // With identity matrices the model coordinates equal the normalized ones: x = 2 * wx / 100 - 1
  // and y = 2 * wy / 50 - 1, where wy = 50 - row. Row 0 gives y = 1, and pixel (50, 25) gives the
  // origin. The near point is taken at depth 0 and the far point at depth 1, hence z = -1 and z =
  // 1.
  view_->m_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  view_->m_modelView = view_->m_projection;
  view_->m_viewport = {0, 0, 100, 50};
  double nearPoint[3], farPoint[3];
  EXPECT_EQ(view_->ScreenToModel(0, 0, nearPoint, farPoint), 1);
  // Window (0, 50) is the top-left corner of the normalized square.
  EXPECT_DOUBLE_EQ(nearPoint[0], -1.0);
  EXPECT_DOUBLE_EQ(nearPoint[1], 1.0);
  EXPECT_DOUBLE_EQ(nearPoint[2], -1.0);
  EXPECT_DOUBLE_EQ(farPoint[2], 1.0);
  EXPECT_EQ(view_->ScreenToModel(50, 25, nearPoint, farPoint), 1);
  EXPECT_DOUBLE_EQ(nearPoint[0], 0.0);
  EXPECT_DOUBLE_EQ(nearPoint[1], 0.0);
}

TEST_F(ModelViewTest, TheDocumentsDefaultSettingsAreMadeOnceAndTaken) {
  EXPECT_FALSE(view_->SettingsTaken());
  // The first call finds no settings named Default in the document, makes them, stores them there
  // and copies their values into the view.
  EXPECT_EQ(view_->TakeDefaultViewSettings(), 1);
  EXPECT_TRUE(view_->SettingsTaken());
  CQVPostPlot* stored = nullptr;
  ASSERT_TRUE(doc_->ViewSettingsMap().Lookup(L"Default", &stored));
  auto* defaults = dynamic_cast<CQVPostViewSettings*>(stored);
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->contoursLevels, 10);
  EXPECT_EQ(defaults->isolinesFlag, 1);
  EXPECT_EQ(defaults->isosurfaceOption, 0x0000FF);
  EXPECT_EQ(view_->Settings().contoursLevels, 10);
  // A second view takes the same object's values; the map keeps one.
  defaults->contoursLevels = 7;
  TableView second(doc_, nullptr);
  second.TakeDefaultViewSettings();
  EXPECT_EQ(second.Settings().contoursLevels, 7);
  EXPECT_EQ(doc_->ViewSettingsMap().GetCount(), 1u);
  // With no document there is no settings map to read, so both calls report 0.
  CModelView none(nullptr, nullptr);
  EXPECT_EQ(none.TakeDefaultViewSettings(), 0);
  EXPECT_EQ(none.ApplyViewSettings(), 0);
}

TEST_F(ModelViewTest, SettingsUnderTheEmptyNameMoveToTheDefaultName) {
  CQVPostViewSettings* old = CreatePostFeature<CQVPostViewSettings>();
  // The value differs from the default of 10, so finding 42 under the new name proves that the
  // object was moved and not replaced by new defaults.
  old->contoursLevels = 42;
  doc_->ViewSettingsMap().SetAt(L"", old);
  EXPECT_EQ(view_->ApplyViewSettings(), 1);
  CQVPostPlot* found = nullptr;
  EXPECT_FALSE(doc_->ViewSettingsMap().Lookup(L"", &found));
  ASSERT_TRUE(doc_->ViewSettingsMap().Lookup(L"Default", &found));
  EXPECT_EQ(dynamic_cast<CQVPostViewSettings*>(found)->contoursLevels, 42);
  EXPECT_EQ(found->name, L"Default");
  EXPECT_EQ(view_->Settings().contoursLevels, 42);
  // Stored back under the default name, which it keeps.
  view_->Settings().contoursLevels = 12;
  // Storing writes into the object already in the map, so the pointer found before the call sees
  // the new value.
  view_->StoreViewSettings();
  EXPECT_EQ(dynamic_cast<CQVPostViewSettings*>(found)->contoursLevels, 12);
  EXPECT_EQ(found->name, L"Default");
}

TEST_F(ModelViewTest, TheColourBarCountsShownTrajectoriesAndTakesTheirKind) {
  doc_->SetProject(MakeProject());
  CQVPostFlowTrajPlot* plot = CreatePostFeature<CQVPostFlowTrajPlot>();
  // The plot and its display record each have a hidden mark, and both are cleared before the plot
  // is expected to count. With firstFlag set, the trajectories use the contours parameter, and the
  // bar takes their plot kind, 4.
  plot->hidden = 0;
  doc_->MapOfKind(4)->SetAt(L"T", plot);
  Record(kTrajectoryMap, L"T").hidden = 0;
  view_->Settings().firstFlag = 1;
  EXPECT_EQ(view_->UpdateLegend(), 1);
  EXPECT_EQ(view_->m_colorBar.counts[CColorBar::kTrajectories], 1);
  EXPECT_EQ(view_->m_colorBar.kind, 4);
  // Not using the contours, or hidden in the view: not counted for the bar.
  view_->Settings().firstFlag = 0;
  view_->UpdateLegend();
  EXPECT_EQ(view_->m_colorBar.kind, 0);
  Record(kTrajectoryMap, L"T").hidden = 1;
  view_->UpdateLegend();
  EXPECT_EQ(view_->m_colorBar.counts[CColorBar::kTrajectories], 0);
  // The two switches are read back from the view's own settings, which are what this call changes.
  EXPECT_EQ(view_->ClearContoursLinks(), 1);
  EXPECT_EQ(view_->Settings().isolinesFlag, 0);
  EXPECT_EQ(view_->Settings().profile3DFlag, 0);
}

}  // namespace
