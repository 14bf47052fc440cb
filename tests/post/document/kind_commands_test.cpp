// The commands of a kind's folder: when show, hide, clear and delete all
// are offered, and what deleting all of a kind removes from the maps, the
// host's tree and every view.
#include <cstring>

#include "post/document/cdoc_feature_commands.h"
#include "post/document/feature_command_fixture.h"

namespace {

using qvtest::FeatureCommandTest;
using qvtest::g_addIn;

// Exercises the commands that act on a whole kind at once, in two halves: the On_ queries, which
// write 0 or 1, and the On commands, which do the work. Tests fill the document's maps with Stored
// and the views with Record, then read back the maps, the display records and the host's side kept
// in g_addIn. Where the walk over the features is itself under test, WalkDoc replaces the
// per-feature methods and logs their calls in order. The enumerators choose which query State()
// sends.
enum class EState { kShow, kHide, kClear, kDelete };

class KindCommands : public FeatureCommandTest {
 protected:
  // Asks one of the four queries and hands back what it wrote. The result starts at -1, which no
  // row expects, so a query that returns S_OK without writing cannot pass for a 0. hr starts as
  // E_FAIL for the same reason: an enumerator without a case would fail the check below.
  LONG State(EState which, LONG kind) {
    LONG state = -1;
    HRESULT hr = E_FAIL;
    switch (which) {
      case EState::kShow: hr = doc_->On_ShowAllFeatures(kind, &state); break;
      case EState::kHide: hr = doc_->On_HideAllFeatures(kind, &state); break;
      case EState::kClear: hr = doc_->On_ClearAllFeatures(kind, &state); break;
      case EState::kDelete: hr = doc_->On_DeleteAllFeatures(kind, &state); break;
    }
    EXPECT_EQ(hr, S_OK);
    return state;
  }
  // A record of the view for `uid`: shown or hidden, with a list or not.
  void Record(CModelView* view, int kind, const std::wstring& uid, bool shown, uint32_t list = 0) {
    TFeatureDisplayRec rec;
    // The record stores the opposite sense: shown = true becomes hidden = 0. A list of 0, the
    // default, stands for a record without a list.
    rec.hidden = shown ? 0 : 1;
    rec.list = list;
    // The record goes straight into the view's map, with no look at the document. Tests rely on
    // this to make records whose feature is in no map of the document, such as {iso} and
    // {injection} below.
    view->DisplayMapOfKind(kind)->SetAt(uid, rec);
  }
};

// Each row sets up the document from scratch: results, blocking, editors
// and what exists, then asks one state.
TEST_F(KindCommands, TheStatesFollowTheirGates) {
  // One row: the query and kind to ask about, the gates to set, the numbers to pass to
  // BeginFeatureEdit, and the answer. The rows do not depend on each other, so they can be
  // reordered or extended freely.
  struct Case {
    const char* what;
    EState which;
    LONG kind;
    bool results;
    bool blocking;
    std::vector<int> editors;
    LONG expected;
  };
  // Rows are best read in pairs that differ in one gate. While blocked, hiding all cut plots
  // answers 0 with no editor and 1 with editor 10; clearing them answers 0 with editor 10 but 1
  // with editor 14. With editor 14 open and no results, deleting all surface parameters answers 1
  // unblocked and 0 blocked, whereas cut plots still answer 1 when blocked. Injections without a
  // study can be hidden (1) but neither shown nor deleted (0).
  const Case cases[] = {
      {"show all cut plots", EState::kShow, 0, true, false, {}, 1},
      {"show all isosurfaces", EState::kShow, 7, true, false, {}, 0},
      {"show all without results", EState::kShow, 0, false, false, {}, 0},
      {"show all while blocked, editor 10 open", EState::kShow, 0, true, true, {10}, 1},
      {"show all while blocked, editor 14 open", EState::kShow, 0, true, true, {14}, 1},
      {"show all injections without a particle study", EState::kShow, 13, true, false, {}, 0},
      {"hide all while blocked, editor 10 open", EState::kHide, 0, true, true, {10}, 1},
      {"hide all while blocked", EState::kHide, 0, true, true, {}, 0},
      {"hide all injections shown without a particle study", EState::kHide, 13, true, false, {}, 1},
      {"clear all while blocked, editor 10 open", EState::kClear, 0, true, true, {10}, 0},
      {"clear all while blocked, editor 14 open", EState::kClear, 0, true, true, {14}, 1},
      {"clear all surface plots without lists", EState::kClear, 1, true, false, {}, 0},
      {"delete all isosurfaces", EState::kDelete, 7, true, false, {}, 0},
      {"delete all wall reference temperatures", EState::kDelete, 11, true, false, {}, 0},
      {"delete all surface parameters without results, editor 14 open", EState::kDelete, 2, false, false, {14}, 1},
      {"delete all surface parameters while blocked, editor 14 open", EState::kDelete, 2, false, true, {14}, 0},
      {"delete all cut plots while blocked, editor 14 open", EState::kDelete, 0, false, true, {14}, 1},
      {"delete all cut plots while blocked", EState::kDelete, 0, false, true, {}, 0},
      {"delete all of an empty kind", EState::kDelete, 5, true, false, {}, 0},
      {"delete all injections without a particle study", EState::kDelete, 13, true, false, {}, 0},
      {"kind 16", EState::kDelete, 16, true, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Editors, results and records left by the previous row would change the next answer, so each
    // row drops the document and builds another. view_ has to be set again as well, since the old
    // view belonged to the old document.
    doc_->Release();
    doc_ = MakeDoc();
    view_ = AddView(1);
    Stored(qvPostFeatureCutPlot, L"{cut}", 1);
    Stored(qvPostFeatureSurfPlot, L"{surf}", 1);
    Stored(qvPostFeatureSurfParams, L"{params}", 1);
    Stored(qvPostFeatureWallTref, L"{tref}", 1);
    // {iso} is showable and gets a record with a list further down, yet the isosurface rows expect
    // 0. The kind decides there, not a lack of something to show.
    view_->showable = {L"{cut}", L"{iso}"};
    Record(view_, qvPostFeatureCutPlot, L"{cut}", true, 7);
    // No list here, unlike the cut plot's 7 above. That is what the row "clear all surface plots
    // without lists" depends on.
    Record(view_, qvPostFeatureSurfPlot, L"{surf}", true);
    Record(view_, qvPostFeatureIsosurface, L"{iso}", true, 8);
    Record(view_, qvPostFeatureParticleStudyItem, L"{injection}", true);
    if (c.results) LoadResults();
    // g_addIn is global and outlives the document, so the flag is written in every row, also when
    // it is 0. Otherwise a blocked row would leak into the next one.
    g_addIn.blocking = c.blocking ? 1 : 0;
    for (int editor : c.editors) doc_->BeginFeatureEdit(editor);
    EXPECT_EQ(State(c.which, c.kind), c.expected);
  }
}

TEST_F(KindCommands, StatesAnswerZeroWhileBusyAndRefuseANullState) {
  Stored(qvPostFeatureCutPlot, L"{cut}", 1);
  view_->showable = {L"{cut}"};
  // With a showable feature, a shown record that has a list, and loaded results, show all answers
  // 1 in the first row of the table above. The 0 expected here for show therefore comes from
  // m_busy and not from an empty document.
  Record(view_, qvPostFeatureCutPlot, L"{cut}", true, 7);
  LoadResults();
  doc_->m_busy = 1;
  for (EState which : {EState::kShow, EState::kHide, EState::kClear, EState::kDelete}) {
    SCOPED_TRACE(static_cast<int>(which));
    EXPECT_EQ(State(which, qvPostFeatureCutPlot), 0);
  }
  // The busy mark is taken off first, so the E_POINTER answers below are those of a document that
  // could otherwise reply.
  doc_->m_busy = 0;
  EXPECT_EQ(doc_->On_ShowAllFeatures(0, nullptr), E_POINTER);
  EXPECT_EQ(doc_->On_HideAllFeatures(0, nullptr), E_POINTER);
  EXPECT_EQ(doc_->On_ClearAllFeatures(0, nullptr), E_POINTER);
  EXPECT_EQ(doc_->On_DeleteAllFeatures(0, nullptr), E_POINTER);
}

// Deleting all cut plots empties the map, removes each tree item, clears
// the cut-plot records of every view (not the other kinds') and marks the
// host document modified once.
TEST_F(KindCommands, DeleteAllOfAPlotKindCleansTheMapTheTreeAndEveryView) {
  // The second view holds the same cut plots as hidden records while the first holds them as
  // shown. Both must go, so the deletion may not depend on a record's visibility.
  CModelView* second = AddView(2);
  for (const wchar_t* uid : {L"{a}", L"{b}"}) {
    Stored(qvPostFeatureCutPlot, uid, 1);
    // Stored leaves the tree alone, so the items are put in by hand; the third member, the item's
    // name, simply repeats the identifier.
    g_addIn.tree.push_back({qvPostFeatureCutPlot, uid, uid});
    Record(view_, qvPostFeatureCutPlot, uid, true);
    Record(second, qvPostFeatureCutPlot, uid, false);
  }
  Stored(qvPostFeatureSurfPlot, L"{s}", 1);
  g_addIn.tree.push_back({qvPostFeatureSurfPlot, L"{s}", L"{s}"});
  Record(second, qvPostFeatureSurfPlot, L"{s}", true);
  // No cut plot with this identifier exists in the document. It goes only if the view's cut-plot
  // map is emptied as a whole; removing records one by one for the deleted features would leave it
  // behind.
  Record(second, qvPostFeatureCutPlot, L"{record without feature}", true);
  g_addIn.blocking = 1;  // the command has no gate of its own
  ASSERT_EQ(doc_->OnDeleteAllFeatures(qvPostFeatureCutPlot), S_OK);
  EXPECT_TRUE(doc_->MapOfKind(qvPostFeatureCutPlot)->IsEmpty());
  // The features go in the map's order, which this test does not fix. Sorting a copy compares the
  // identifiers alone and leaves the host's own log as it was.
  std::vector<std::wstring> deleted = g_addIn.deleted;
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::wstring>{L"{a}", L"{b}"}));
  EXPECT_EQ(g_addIn.tree, (std::vector<qvtest::STreeItem>{{qvPostFeatureSurfPlot, L"{s}", L"{s}"}}));
  // view_ has a more derived type than second, and a braced list in a range-for needs one element
  // type, hence the cast.
  for (CModelView* view : {static_cast<CModelView*>(view_), second}) EXPECT_TRUE(view->DisplayMapOfKind(0)->IsEmpty());
  EXPECT_EQ(second->DisplayMapOfKind(qvPostFeatureSurfPlot)->GetCount(), 1u);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureSurfPlot)->GetCount(), 1u);
  EXPECT_EQ(g_addIn.saveFlags, 1);
  // The emptied map counts from 1 again, so the next cut plot is not numbered after the deleted
  // ones.
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureCutPlot)->NextOrder(), 1);
}

TEST_F(KindCommands, DeleteAllOfAKindWithoutRecordsLeavesTheViewsAlone) {
  Stored(qvPostFeatureXYPlot, L"{xy}", 3);
  // A record of another kind, there to show that deleting the XY plots does not sweep through
  // unrelated display maps.
  Record(view_, qvPostFeatureCutPlot, L"{cut}", true);
  ASSERT_EQ(doc_->OnDeleteAllFeatures(qvPostFeatureXYPlot), S_OK);
  EXPECT_TRUE(doc_->MapOfKind(qvPostFeatureXYPlot)->IsEmpty());
  // The host is asked to delete the item although this test put none in its tree: the request
  // follows the features in the map, not the tree.
  EXPECT_EQ(g_addIn.deleted, std::vector<std::wstring>{L"{xy}"});
  EXPECT_EQ(view_->DisplayMapOfKind(qvPostFeatureCutPlot)->GetCount(), 1u);
  EXPECT_EQ(g_addIn.saveFlags, 1);
}

TEST_F(KindCommands, DeleteAllInjectionsWithoutAParticleStudyStillClearsEveryViewsInjections) {
  CModelView* second = AddView(2);
  // No study is activated, so these injections exist only as display records, one shown and one
  // hidden, in two views. The state query answers 0 in this situation (see the table), but the
  // command itself still clears the records and marks the document modified.
  Record(view_, qvPostFeatureParticleStudyItem, L"{i1}", true);
  Record(second, qvPostFeatureParticleStudyItem, L"{i2}", false);
  ASSERT_EQ(doc_->OnDeleteAllFeatures(qvPostFeatureParticleStudyItem), S_OK);
  EXPECT_TRUE(view_->DisplayMapOfKind(qvPostFeatureParticleStudyItem)->IsEmpty());
  EXPECT_TRUE(second->DisplayMapOfKind(qvPostFeatureParticleStudyItem)->IsEmpty());
  EXPECT_EQ(g_addIn.saveFlags, 1);
}

// The studies go after their injections: the kind-8 map and its tree
// items are emptied and no study stays active.
TEST_F(KindCommands, DeleteAllParticleStudiesDeletesTheirInjectionsFirst) {
  Stored(qvPostFeatureParticleStudy, L"{study 1}", 1);
  Stored(qvPostFeatureParticleStudy, L"{study 2}", 2);
  Record(view_, qvPostFeatureParticleStudyItem, L"{injection}", true);
  ASSERT_EQ(doc_->OnDeleteAllFeatures(qvPostFeatureParticleStudy), S_OK);
  EXPECT_TRUE(doc_->MapOfKind(qvPostFeatureParticleStudy)->IsEmpty());
  EXPECT_TRUE(view_->DisplayMapOfKind(qvPostFeatureParticleStudyItem)->IsEmpty());
  std::vector<std::wstring> deleted = g_addIn.deleted;
  std::sort(deleted.begin(), deleted.end());
  // Only the studies are listed. {injection} was a bare display record with no injection object
  // behind it, so there was no tree item to ask the host to delete.
  EXPECT_EQ(deleted, (std::vector<std::wstring>{L"{study 1}", L"{study 2}"}));
  // A non-null start value that is never dereferenced. It makes the check below meaningful: the
  // call has to write null itself when no study is active.
  IQVPostParticleStudy* active = reinterpret_cast<IQVPostParticleStudy*>(8);
  doc_->GetActiveParticleStudy(&active);
  EXPECT_EQ(active, nullptr);
  EXPECT_EQ(g_addIn.saveFlags, 1);  // by the injections' deletion
}

// Notes the per-feature methods the walks call and answers their states
// from a set of identifiers.
class WalkDoc final : public CDoc {
 public:
  ~WalkDoc() override { ForceReferenceCount(1); }
  HRESULT On_ShowFeature(LONG kind, BSTR key, LONG* state) override { return Answer("On_Show", kind, key, state); }
  HRESULT OnShowFeature(LONG kind, BSTR key) override { return Note("OnShow", kind, key); }
  HRESULT OnHideFeature(LONG kind, BSTR key) override { return Note("OnHide", kind, key); }
  HRESULT On_ClearFeature(LONG kind, BSTR key, LONG* state) override { return Answer("On_Clear", kind, key, state); }
  HRESULT OnClearFeature(LONG kind, BSTR key) override { return Note("OnClear", kind, key); }

  // Identifiers whose state queries answer 1; any other answers 0. The test fills it before the
  // walk and uses it again to work out the expected calls.
  std::set<std::wstring> enabled;
  // Asks and acts share one log, so it shows their interleaving as well as their number. The test
  // empties it before each command.
  std::vector<std::wstring> calls;

 private:
  // Logs the question whatever the answer is, so a feature that is asked and then skipped still
  // leaves a trace. TakeId runs once per call, because the key is handed over with it.
  HRESULT Answer(const char* what, LONG kind, BSTR key, LONG* state) {
    const std::wstring id = feature_commands::TakeId(key);
    *state = enabled.count(id) != 0 ? 1 : 0;
    calls.push_back(Call(what, kind, id));
    return S_OK;
  }
  HRESULT Note(const char* what, LONG kind, BSTR key) {
    calls.push_back(Call(what, kind, feature_commands::TakeId(key)));
    return S_OK;
  }

 public:
  // Builds a log entry, for example "OnShow 1 {a}" from "OnShow", 1 and {a}. It is public and
  // static so that the test words its expected entries with the same code. The method name is
  // widened character by character, which is enough for plain ASCII names.
  static std::wstring Call(const char* what, LONG kind, const std::wstring& id) {
    return std::wstring(what, what + std::strlen(what)) + L" " + std::to_wstring(kind) + L" " + id;
  }
};

// Show and clear ask each feature's state and act on those that answer 1;
// hide acts on every feature; all in the map's order, each with its own
// fresh key (a key freed twice or not at all shows under the sanitizers).
TEST_F(KindCommands, TheWalksAskEachFeatureAndActWhereItsStateSaysSo) {
  auto* doc = new WalkDoc;
  doc->Init(nullptr, &config_);
  for (const wchar_t* uid : {L"{a}", L"{b}", L"{c}"})
    doc->MapOfKind(qvPostFeatureSurfPlot)->SetAt(uid, qvtest::NewTestFeature(uid, 1));
  // {b} is left out on purpose: show and clear must ask about it and then pass it by, while hide
  // must still act on it.
  doc->enabled = {L"{a}", L"{c}"};
  // The order is read from the map and not assumed to be that of insertion, so the test holds for
  // whatever order the map keeps.
  const std::vector<std::wstring> order = doc->MapOfKind(qvPostFeatureSurfPlot)->Keys();
  using W = WalkDoc;
  struct Case {
    const char* what;
    HRESULT (CDoc::*command)(LONG);
    const char* ask;  // null: no state asked
    const char* act;
  };
  const Case cases[] = {
      {"show all", &CDoc::OnShowAllFeatures, "On_Show", "OnShow"},
      {"hide all", &CDoc::OnHideAllFeatures, nullptr, "OnHide"},
      {"clear all", &CDoc::OnClearAllFeatures, "On_Clear", "OnClear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc->calls.clear();
    ASSERT_EQ((doc->*c.command)(qvPostFeatureSurfPlot), S_OK);
    // If the map's order is {a}, {b}, {c}, show all expects five entries: ask {a}, act {a}, ask
    // {b}, ask {c}, act {c}. Hide all expects three, one act for each feature. Asking all the
    // features first and acting afterwards would fail, since the entries must alternate.
    std::vector<std::wstring> expected;
    for (const std::wstring& id : order) {
      if (c.ask != nullptr) expected.push_back(W::Call(c.ask, qvPostFeatureSurfPlot, id));
      if (c.ask == nullptr || doc->enabled.count(id) != 0)
        expected.push_back(W::Call(c.act, qvPostFeatureSurfPlot, id));
    }
    EXPECT_EQ(doc->calls, expected);
    // Injections without an active particle study: none to walk.
    doc->calls.clear();
    ASSERT_EQ((doc->*c.command)(qvPostFeatureParticleStudyItem), S_OK);
    EXPECT_TRUE(doc->calls.empty());
  }
  doc->Release();
}

TEST_F(KindCommands, CommandsOfKindsWithoutThemChangeNothing) {
  Stored(qvPostFeatureWallTref, L"{tref}", 1);
  const size_t wallTrefs = doc_->MapOfKind(qvPostFeatureWallTref)->GetCount();  // with the document's "Default"
  // Gives kind 7 something that a deletion could remove, so the count of 1 checked at the end
  // proves that the command passed it by.
  Record(view_, qvPostFeatureIsosurface, L"{iso}", true);
  // The list mixes kinds that exist with 16 and -1, numbers outside the range used elsewhere in
  // these tests. They must all answer S_OK, not an error, and do nothing.
  for (LONG kind : {7, 10, 11, 14, 16, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(doc_->OnShowAllFeatures(kind), S_OK);
    EXPECT_EQ(doc_->OnHideAllFeatures(kind), S_OK);
    EXPECT_EQ(doc_->OnClearAllFeatures(kind), S_OK);
    EXPECT_EQ(doc_->OnDeleteAllFeatures(kind), S_OK);
  }
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureWallTref)->GetCount(), wallTrefs);
  EXPECT_EQ(view_->DisplayMapOfKind(qvPostFeatureIsosurface)->GetCount(), 1u);
  EXPECT_TRUE(g_addIn.deleted.empty());
  EXPECT_EQ(g_addIn.saveFlags, 0);
}

}  // namespace
