// Copying and editing one post feature: the copy's order, name, key and
// tree item, what it takes over from its source, what it draws itself, the
// refusals (no source, a used-up order, no key, an allocation failure at
// any step) and the two state rules.
#include <climits>

#include "post/alloc_faults.h"
#include "post/core/fake_post_dialogs.h"
#include "post/document/feature_command_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/CMediaData.h"
#include "postapi/IQVPostPlot.h"

namespace {

using qvtest::FeatureCommandTest;
using qvtest::g_addIn;
using qvtest::STreeItem;
using qvtest::TestFeature;

class CopyFeature : public FeatureCommandTest {
 protected:
  void SetUp() override {
    FeatureCommandTest::SetUp();
    // The caption is the first part of a copy's name. theApp is shared by all tests, so the old
    // text is kept and put back in TearDown.
    savedCaption_ = std::exchange(theApp.menuStrings[36], L"Cut Plot");
  }
  void TearDown() override {
    theApp.menuStrings[36] = savedCaption_;
    FeatureCommandTest::TearDown();
  }
  // Asks whether the copy command is available. The start value -1 is neither answer, so an
  // unwritten state would show. The key is made anew for each call because the document frees it.
  LONG CopyState(LONG kind, const std::wstring& uid) {
    LONG state = -1;
    EXPECT_EQ(doc_->On_CopyFeature(kind, Key(uid), &state), S_OK);
    return state;
  }
  // The same question for the edit command, whose rule also looks at the results, the view and the
  // host.
  LONG EditState(LONG kind, const std::wstring& uid) {
    LONG state = -1;
    EXPECT_EQ(doc_->On_EditFeature(kind, Key(uid), &state), S_OK);
    return state;
  }

  std::wstring savedCaption_;
};

TEST_F(CopyFeature, TheCopyTakesOneMoreThanTheLargestOrderOfItsKind) {
  struct Case {
    const char* what;
    std::vector<int32_t> orders;  // the kind's features; the first is copied
    int32_t expected;
  };
  // The new order is the largest one of the kind plus one, counted from at least 0: 3, 1 and 7
  // give 7 + 1 = 8, and a lone -4 gives 1 instead of -3. The source's own order plays no special
  // part.
  const Case cases[] = {
      {"the only cut plot", {1}, 2},
      {"order 3 among 1, 3 and 7", {3, 1, 7}, 8},
      {"only negative orders", {-4}, 1},
      {"a feature never added (order 0)", {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The map and the tree are emptied for each row, but the key counter runs on.
    doc_->MapOfKind(qvPostFeatureCutPlot)->RemoveAll();
    g_addIn.tree.clear();
    for (size_t i = 0; i < c.orders.size(); ++i)
      Stored(qvPostFeatureCutPlot, L"{c" + std::to_wstring(i) + L"}", c.orders[i]);
    const int refreshes = view_->refreshes;
    ASSERT_EQ(doc_->OnCopyFeature(qvPostFeatureCutPlot, Key(L"{c0}")), S_OK);
    // Because the counter runs on over the rows, the key just handed out is read from it instead
    // of being written as a fixed text.
    const std::wstring key = L"{new " + std::to_wstring(s_keys) + L"}";
    CQVPostPlot* copy = Find(qvPostFeatureCutPlot, key);
    ASSERT_NE(copy, nullptr);
    const std::wstring name = L"Cut Plot " + std::to_wstring(c.expected);
    EXPECT_EQ(copy->order, c.expected);
    EXPECT_EQ(copy->name, name);
    EXPECT_EQ(copy->identifier, key);
    EXPECT_EQ(doc_->MapOfKind(qvPostFeatureCutPlot)->GetCount(), c.orders.size() + 1);
    // Stored puts a feature into the map without a tree item, so the list must hold exactly the
    // one item of the copy, with the same key and name as the feature.
    EXPECT_EQ(g_addIn.tree, (std::vector<STreeItem>{{qvPostFeatureCutPlot, key, name}}));
    EXPECT_EQ(view_->refreshes, refreshes + 1);
  }
}

TEST_F(CopyFeature, CopiesOfCopiesKeepGrowingTheOrder) {
  Stored(qvPostFeatureSurfParams, L"{p}", 1);
  // This kind takes its caption from another slot than the cut plot, one that the fixture doesn't
  // fill. The test clears it again itself.
  theApp.menuStrings[55] = L"Surface Parameters";
  ASSERT_EQ(doc_->OnCopyFeature(qvPostFeatureSurfParams, Key(L"{p}")), S_OK);
  ASSERT_EQ(doc_->OnCopyFeature(qvPostFeatureSurfParams, Key(L"{new 1}")), S_OK);
  // Copying the first feature again gives 4 and not 2, since the largest order in the map is by
  // now 3.
  ASSERT_EQ(doc_->OnCopyFeature(qvPostFeatureSurfParams, Key(L"{p}")), S_OK);
  theApp.menuStrings[55].clear();
  std::vector<std::wstring> names;
  for (const STreeItem& item : g_addIn.tree) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Surface Parameters 2", L"Surface Parameters 3",
                                              L"Surface Parameters 4"}));
}

TEST_F(CopyFeature, TheCopyStartsWithTheSourcesSettingsTimesAuthorAndHiddenFlag) {
  TestFeature* source = Stored(qvPostFeatureXYPlot, L"{xy}", 4);
  source->title = L"pressure along the axis";
  source->author = L"someone";
  // Both times have binary fractions, one half and one quarter, so they can be compared exactly.
  source->created.value = 40000.5;
  source->modified.value = 40001.25;
  source->hidden = 0;
  source->extra = 17;
  ASSERT_EQ(doc_->OnCopyFeature(qvPostFeatureXYPlot, Key(L"{xy}")), S_OK);
  auto* copy = qvtest::AsTest(Find(qvPostFeatureXYPlot, L"{new 1}"));
  ASSERT_NE(copy, nullptr);
  // The copy is an object of its own, so the checks on order and identifier below also show that
  // the source was not changed on the way.
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->title, source->title);
  EXPECT_EQ(copy->author, L"someone");
  EXPECT_EQ(copy->created.value, 40000.5);
  EXPECT_EQ(copy->modified.value, 40001.25);
  EXPECT_EQ(copy->hidden, 0);
  EXPECT_EQ(copy->extra, 17);
  EXPECT_EQ(copy->order, 5);
  EXPECT_EQ(source->order, 4);
  EXPECT_EQ(source->identifier, L"{xy}");
}

// The copy of a cut plot empties its own display data and marks it for
// rebuilding; the source keeps what it drew.
TEST_F(CopyFeature, AGeometryPlotsCopyDrawsItsOwnDisplayData) {
  // A real cut plot is used here because its display data for each region is what the test is
  // about.
  CQVPostCutPlot* source = CreatePostFeature<CQVPostCutPlot>();
  source->identifier = L"{cut}";
  source->order = 1;
  // Regions 0 and 1 get display data and region 2 gets none, so the copy must have none there
  // either.
  for (int32_t region : {0, 1}) {
    auto* media = new CMediaData();
    media->PlotMode[0] = 1;
    media->needRebuild = false;
    // A stand-alone count that plays the part of drawn content: 0 in the copy shows it was
    // emptied, and 3 still in the source shows the two don't share their data.
    media->items[0]->nX = 3;
    source->SetMedia(region, media);
  }
  doc_->MapOfKind(qvPostFeatureCutPlot)->SetAt(L"{cut}", source);
  ASSERT_EQ(doc_->OnCopyFeature(qvPostFeatureCutPlot, Key(L"{cut}")), S_OK);
  auto* copy = dynamic_cast<CQVPostCutPlot*>(Find(qvPostFeatureCutPlot, L"{new 1}"));
  ASSERT_NE(copy, nullptr);
  for (int32_t region : {0, 1}) {
    SCOPED_TRACE(region);
    const CMediaData* copied = copy->GetMedia(region);
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->needRebuild);
    EXPECT_EQ(copied->items[0]->nX, 0);
    EXPECT_EQ(copied->PlotMode[0], 1);  // the plot's modes stay its settings
    EXPECT_FALSE(source->GetMedia(region)->needRebuild);
    EXPECT_EQ(source->GetMedia(region)->items[0]->nX, 3);
  }
  EXPECT_EQ(copy->GetMedia(2), nullptr);
}

TEST_F(CopyFeature, RefusedCopiesStoreNothingAndAddNoTreeItem) {
  // `keyless` makes the key maker return an empty text, and `refreshes` tells whether the view is
  // still refreshed although nothing was copied.
  struct Case {
    const char* what;
    LONG kind;
    const wchar_t* uid;
    int32_t sourceOrder;
    bool keyless;
    bool refreshes;
  };
  // With INT32_MAX in use the next order would overflow, so the copy is refused. The key {src}
  // exists for the cut plot and for the wall reference temperature: the surface plot must not find
  // it in another kind's map, and the wall kind is refused although it does find it.
  const Case cases[] = {
      {"unknown key", qvPostFeatureCutPlot, L"{none}", 1, false, true},
      {"the largest order is INT32_MAX", qvPostFeatureCutPlot, L"{src}", INT32_MAX, false, true},
      {"no key can be made", qvPostFeatureCutPlot, L"{src}", 1, true, true},
      {"key of another kind's map", qvPostFeatureSurfPlot, L"{src}", 1, false, true},
      {"wall reference temperature", qvPostFeatureWallTref, L"{src}", 1, false, true},
      {"injection without a particle study", qvPostFeatureParticleStudyItem, L"{src}", 1, false, true},
      {"kind 16", 16, L"{src}", 1, false, false},
      {"kind -1", -1, L"{src}", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc_->MapOfKind(qvPostFeatureCutPlot)->RemoveAll();
    doc_->MapOfKind(qvPostFeatureWallTref)->RemoveAll();
    Stored(qvPostFeatureCutPlot, L"{src}", c.sourceOrder);
    Stored(qvPostFeatureWallTref, L"{src}", c.sourceOrder);
    // The plus turns the lambda into a plain function pointer, so both branches of the choice have
    // the same type. Each row sets the maker again, so the row without keys doesn't affect the
    // next one.
    CDoc::s_makeFeatureKey = c.keyless ? +[] { return std::wstring(); } : &NextKey;
    const int refreshes = view_->refreshes;
    // A refusal is not an error for the caller. Only the maps, the tree and the refresh count show
    // what happened.
    EXPECT_EQ(doc_->OnCopyFeature(c.kind, Key(c.uid)), S_OK);
    EXPECT_EQ(doc_->MapOfKind(qvPostFeatureCutPlot)->GetCount(), 1u);
    EXPECT_EQ(doc_->MapOfKind(qvPostFeatureSurfPlot)->GetCount(), 0u);
    EXPECT_EQ(doc_->MapOfKind(qvPostFeatureWallTref)->GetCount(), 1u);
    EXPECT_TRUE(g_addIn.tree.empty());
    // Kinds 16 and -1 are turned away without a refresh; a kind with a place of its own gets one
    // even if the copy fails.
    EXPECT_EQ(view_->refreshes, refreshes + (c.refreshes ? 1 : 0));
  }
}

// An allocation failure at any step of the copy either leaves the map and
// the tree as they were with E_OUTOFMEMORY, or (when a step that may fail
// softly failed, such as a settings read) makes the whole copy with S_OK;
// no object or text is left behind (the object count here, the leak
// checker under the sanitizers).
TEST_F(CopyFeature, AnAllocationFailureAtAnyStepCopiesWhollyOrNotAtAll) {
  Stored(qvPostFeatureCutPlot, L"{src}", 1);
  // Recording a tree item allocates memory in the test itself. The pause keeps these allocations
  // out of the count, so a planned failure can only hit the document's code. The lambda captures
  // nothing, as it has to become a plain function pointer.
  auto recordAdd = [](int32_t kind, const wchar_t* const* uid, const wchar_t* name, int32_t reserved) {
    allocfault::Pause untracked;
    qvtest::RecordAdd(kind, uid, name, reserved);
  };
  link_.pfnAddTreeMember = recordAdd;
  CMapStringToFeature& cuts = *doc_->MapOfKind(qvPostFeatureCutPlot);
  // Counted after the source is stored, so any surplus later on comes from a copy.
  const long alive = PostObjectCount();
  int refused = 0;
  bool unhurt = false;
  // Each round lets a later allocation fail, and the loop ends with the first round that runs
  // through without meeting the failure. The bound of 1000 only keeps a faulty run from going on
  // forever; the check after the loop notices if it was reached.
  for (long step = 0; !unhurt && step < 1000; ++step) {
    SCOPED_TRACE(step);
    // The key is made before the failure is armed, so its own allocation isn't counted. A new one
    // is needed each round because the command frees it.
    BSTR key = Key(L"{src}");
    allocfault::FailAfter(step);
    const HRESULT hr = doc_->OnCopyFeature(qvPostFeatureCutPlot, key);
    // Whether the failure struck is read before it is disarmed, and both happen before the
    // expectations, which may allocate memory themselves.
    unhurt = !allocfault::Hit();
    allocfault::FailAfter(-1);
    if (hr == E_OUTOFMEMORY) {
      ++refused;
      EXPECT_EQ(cuts.GetCount(), 1u);
      EXPECT_TRUE(g_addIn.tree.empty());
      EXPECT_EQ(PostObjectCount(), alive) << "no copy is left alive";
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(cuts.GetCount(), 2u);
    ASSERT_EQ(g_addIn.tree.size(), 1u);
    EXPECT_EQ(g_addIn.tree[0].name, L"Cut Plot 2");
    // Removing the copy brings the map back to the source alone, so the next round again expects
    // the order 2.
    cuts.RemoveKey(g_addIn.tree[0].uid);
    g_addIn.tree.clear();
  }
  EXPECT_TRUE(unhurt);
  // Guards against a test that passes because hardly any failure was ever felt: at least four
  // rounds must have been refused.
  EXPECT_GT(refused, 3);
}

// Post dialogs whose editors note which editor opened on which key.
class KeyDialogs : public post_test::FakePostDialogs {
 public:
  HRESULT EditCutPlot(IDispatch*, IUnknown* f, VARIANT_BOOL) override { return Note("EditCutPlot", f); }
  HRESULT EditParameters(IDispatch*, IUnknown* f) override { return Note("EditParameters", f); }
  HRESULT EditXYPlot(IDispatch*, IUnknown* f) override { return Note("EditXYPlot", f); }

  std::vector<std::pair<std::string, std::wstring>> opened;

 private:
  // Asks the feature for its key and notes it with the editor's name. An object without the plot
  // interface is noted with an empty key, which fails the comparison and doesn't go unnoticed.
  HRESULT Note(const char* editor, IUnknown* feature) {
    IQVPostPlot* plot = nullptr;
    qv::Bstr key;
    if (SUCCEEDED(feature->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(&plot)))) {
      plot->GetIdentifier(key.out());
      plot->Release();
    }
    opened.emplace_back(editor, key.str());
    return S_OK;
  }
};

// Editing opens the kind's editor on the stored feature of the key; an
// unknown key and the kinds that are not edited open none.
TEST_F(CopyFeature, EditOpensTheKindsEditorOnTheStoredFeature) {
  auto* dialogs = new KeyDialogs();
  IQVPostDialogs* savedDialogs = std::exchange(theApp.postDialogs, dialogs);
  // Three kinds get a feature under the same key {f}, so the right editor opens only if the kind,
  // and not just the key, picks the map.
  auto store = [&](int kind, CQVPostPlot* f) {
    f->identifier = L"{f}";
    f->order = 1;
    doc_->MapOfKind(kind)->SetAt(L"{f}", f);
  };
  store(qvPostFeatureCutPlot, CreatePostFeature<CQVPostCutPlot>());
  store(qvPostFeatureSurfParams, CreatePostFeature<CQVPostParamsPlot>());
  store(qvPostFeatureXYPlot, CreatePostFeature<CQVPostXYPlot>());
  // This feature does exist, so the absence of an editor for it comes from its kind and not from a
  // failed lookup.
  Stored(qvPostFeatureWallTref, L"{f}", 1);
  struct Case {
    const char* what;
    LONG kind;
    const wchar_t* uid;
    const char* editor;  // null: none opens
  };
  const Case cases[] = {
      {"cut plot", qvPostFeatureCutPlot, L"{f}", "EditCutPlot"},
      {"surface parameters", qvPostFeatureSurfParams, L"{f}", "EditParameters"},
      {"XY plot", qvPostFeatureXYPlot, L"{f}", "EditXYPlot"},
      {"unknown key", qvPostFeatureCutPlot, L"{g}", nullptr},
      {"wall reference temperature", qvPostFeatureWallTref, L"{f}", nullptr},
      {"injection without a particle study", qvPostFeatureParticleStudyItem, L"{f}", nullptr},
      {"report", qvPostFeatureReport, L"{f}", nullptr},
      {"kind 16", 16, L"{f}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs->opened.clear();
    EXPECT_EQ(doc_->OnEditFeature(c.kind, Key(c.uid)), S_OK);
    if (c.editor == nullptr) {
      EXPECT_TRUE(dialogs->opened.empty());
    } else {
      // Exactly one editor may open, and on the stored feature itself, as its key shows.
      EXPECT_EQ(dialogs->opened, (std::vector<std::pair<std::string, std::wstring>>{{c.editor, L"{f}"}}));
    }
    while (doc_->GetBlockingStates().GetCount() > 0) doc_->EndBlocking();  // as the editor's close does
  }
  // The old dialogs go back into theApp before the fake is released, so the global never points to
  // a freed object.
  theApp.postDialogs = savedDialogs;
  dialogs->Release();
}

TEST_F(CopyFeature, TheCopyStateWantsTheKindsEditorClosedAndTheFeature) {
  struct Case {
    const char* what;
    LONG kind;
    // Editor numbers are not feature kinds. One editor can serve several kinds, as number 9 does
    // for the parameters, and one kind can have several editors, as numbers 4 and 6 for the
    // particle study.
    int openEditor;  // -1 none
    const wchar_t* uid;
    LONG expected;
  };
  const Case cases[] = {
      {"cut plot", qvPostFeatureCutPlot, -1, L"{f}", 1},
      {"cut plot, its editor open", qvPostFeatureCutPlot, 0, L"{f}", 0},
      {"cut plot, the surface plot's editor open", qvPostFeatureCutPlot, 2, L"{f}", 1},
      {"surface plot, its editor open", qvPostFeatureSurfPlot, 2, L"{f}", 0},
      {"volume parameters, the parameters editor open", qvPostFeatureVolumeParams, 9, L"{f}", 0},
      {"trajectories, their editor open", qvPostFeatureFlowTraj, 3, L"{f}", 0},
      {"XY plot, its editor open", qvPostFeatureXYPlot, 7, L"{f}", 0},
      {"point parameters, their editor open", qvPostFeaturePointParams, 8, L"{f}", 0},
      {"particle study, the second study editor open", qvPostFeatureParticleStudy, 6, L"{f}", 0},
      {"particle study, the first study editor open", qvPostFeatureParticleStudy, 4, L"{f}", 0},
      {"3D profile, its editor open", qvPostFeatureProfile3D, 1, L"{f}", 0},
      {"goals", qvPostFeatureGoals, -1, L"{f}", 1},
      {"animation", qvPostFeatureTransient, -1, L"{f}", 1},
      {"unknown key", qvPostFeatureCutPlot, -1, L"{g}", 0},
      {"keys differ in case", qvPostFeatureCutPlot, -1, L"{F}", 0},
      {"injection without a particle study", qvPostFeatureParticleStudyItem, -1, L"{f}", 0},
      {"wall reference temperature", qvPostFeatureWallTref, -1, L"{f}", 0},
      {"kind 16", 16, -1, L"{f}", 0},
  };
  // No results, no view's help and the host blocking: none of it matters.
  g_addIn.blocking = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each row, so an editor opened in one row isn't still open in the next.
    CDoc* doc = MakeDoc();
    // Kind 11 is the wall reference temperature, so its row answers 0 although the feature is
    // there.
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 15})
      doc->MapOfKind(kind)->SetAt(L"{f}", qvtest::NewTestFeature(L"{f}", 1));
    if (c.openEditor >= 0) doc->BeginFeatureEdit(c.openEditor);
    LONG state = -1;
    EXPECT_EQ(doc->On_CopyFeature(c.kind, Key(c.uid), &state), S_OK);
    EXPECT_EQ(state, c.expected);
    doc->Release();
  }
}

TEST_F(CopyFeature, StateMethodsAnswerZeroWhileBusyAndRefuseANullState) {
  Stored(qvPostFeatureXYPlot, L"{xy}", 1);
  EXPECT_EQ(CopyState(qvPostFeatureXYPlot, L"{xy}"), 1);
  EXPECT_EQ(EditState(qvPostFeatureXYPlot, L"{xy}"), 1);
  // The feature was found just above, so the zeros come from the busy count alone.
  doc_->m_busy = 1;
  EXPECT_EQ(CopyState(qvPostFeatureXYPlot, L"{xy}"), 0);
  EXPECT_EQ(EditState(qvPostFeatureXYPlot, L"{xy}"), 0);
  doc_->m_busy = 0;
  // The key is freed on these paths too (the leak checker sees it).
  EXPECT_EQ(doc_->On_CopyFeature(qvPostFeatureXYPlot, Key(L"{xy}"), nullptr), E_POINTER);
  EXPECT_EQ(doc_->On_EditFeature(qvPostFeatureXYPlot, Key(L"{xy}"), nullptr), E_POINTER);
  LONG state = -1;
  EXPECT_EQ(doc_->On_CopyFeature(qvPostFeatureXYPlot, nullptr, &state), S_OK);  // a null key is the empty text
  EXPECT_EQ(state, 0);
}

TEST_F(CopyFeature, TheEditStateFollowsEachKindsRule) {
  struct Case {
    const char* what;
    LONG kind;
    const wchar_t* uid;
    int results;  // 0 none, 1 limited, 2 full
    bool view;
    bool blocking;
    int openEditor;  // -1 none
    LONG expected;
  };
  // An open editor 10 lifts the host's blocking for the cut plot and the point parameters, but not
  // for the surface parameters. An XY plot needs a view but no results, and limited results are
  // enough for a cut plot but not for a 3D profile or the mesh. Isosurfaces are answered without a
  // lookup of the key.
  const Case cases[] = {
      {"cut plot", qvPostFeatureCutPlot, L"{f}", 2, true, false, -1, 1},
      {"cut plot with limited results", qvPostFeatureCutPlot, L"{f}", 1, true, false, -1, 1},
      {"cut plot without results", qvPostFeatureCutPlot, L"{f}", 0, true, false, -1, 0},
      {"cut plot without a view", qvPostFeatureCutPlot, L"{f}", 2, false, false, -1, 0},
      {"cut plot, host blocking", qvPostFeatureCutPlot, L"{f}", 2, true, true, -1, 0},
      {"cut plot, host blocking, editor 10 open", qvPostFeatureCutPlot, L"{f}", 2, true, true, 10, 1},
      {"cut plot, unknown key", qvPostFeatureCutPlot, L"{g}", 2, true, false, -1, 0},
      {"3D profile with limited results", qvPostFeatureProfile3D, L"{f}", 1, true, false, -1, 0},
      {"trajectories the view can draw", qvPostFeatureFlowTraj, L"{f}", 2, true, false, -1, 1},
      {"trajectories the view cannot draw", qvPostFeatureFlowTraj, L"{undrawable}", 2, true, false, -1, 0},
      {"surface parameters", qvPostFeatureSurfParams, L"{f}", 2, true, false, -1, 1},
      {"surface parameters, host blocking, editor 10 open", qvPostFeatureSurfParams, L"{f}", 2, true, true, 10, 0},
      {"point parameters, host blocking, editor 10 open", qvPostFeaturePointParams, L"{f}", 2, true, true, 10, 1},
      {"XY plot without results", qvPostFeatureXYPlot, L"{f}", 0, true, false, -1, 1},
      {"XY plot without a view", qvPostFeatureXYPlot, L"{f}", 0, false, false, -1, 0},
      {"goals, host blocking", qvPostFeatureGoals, L"{f}", 2, true, true, -1, 0},
      {"isosurfaces with any key", qvPostFeatureIsosurface, L"{any}", 2, true, false, -1, 1},
      {"mesh display with limited results", qvPostFeatureMesh, L"", 1, true, false, -1, 0},
      {"injection without a particle study", qvPostFeatureParticleStudyItem, L"{f}", 2, true, false, -1, 0},
      {"wall reference temperature", qvPostFeatureWallTref, L"{f}", 2, true, false, -1, 0},
      {"report", qvPostFeatureReport, L"{f}", 2, true, false, -1, 0},
      {"kind -1", -1, L"{f}", 2, true, false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDoc* doc = MakeDoc();
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 15}) {
      doc->MapOfKind(kind)->SetAt(L"{f}", qvtest::NewTestFeature(L"{f}", 1));
      // Stored in the map but not in the view's list of what it can draw, while {g} below is the
      // reverse. So each row with one of these keys fails for one reason only.
      doc->MapOfKind(kind)->SetAt(L"{undrawable}", qvtest::NewTestFeature(L"{undrawable}", 2));
    }
    if (c.view) {
      // The address serves only as an identity that links the view to its host; the test never
      // reads through it.
      auto* host = reinterpret_cast<IHostModelView*>(uintptr_t{0x5000});
      auto* view = new qvtest::CommandView(doc, host);
      view->showable = {L"{f}", L"{g}"};
      // The view is registered under its host first, because SelectView is given only the host.
      doc->AddView(host, view);
      doc->SelectView(host);
    }
    // Without results the kind is still set to 2, the value for full results, so the loaded flag
    // alone must lead to the refusal.
    doc->m_resultsLoaded = c.results != 0 ? 1 : 0;
    doc->m_resultsKind = c.results == 1 ? 1 : 2;
    // Set in every row, as it is global and would otherwise carry over from the row before.
    g_addIn.blocking = c.blocking ? 1 : 0;
    if (c.openEditor >= 0) doc->BeginFeatureEdit(c.openEditor);
    LONG state = -1;
    EXPECT_EQ(doc->On_EditFeature(c.kind, Key(c.uid), &state), S_OK);
    EXPECT_EQ(state, c.expected);
    doc->Release();
  }
}

}  // namespace
