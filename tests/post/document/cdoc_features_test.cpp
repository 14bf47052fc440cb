// The feature records in the post document: AddFeature with its ids, tree
// items and batch mode; the lookups; the store and duplicate factories;
// id order; the feature counts; the animation feature; the editor flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostapi/IPostFeatureEditor.h"
#include "platform/win/sysinfo.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/document/cdoc_features.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostIsosurfacePlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/test_feature.h"
#include "post/render/CPostViewAutomation.h"
#include "post/render/ModelView.h"

namespace {

using qvtest::AsTest;
using qvtest::NewTestFeature;
using qvtest::TestFeature;

// One call of the link's add-member callback. The strings are copied, so an entry stays valid
// after the caller's buffers are gone.
struct TreeItem {
  int32_t kind;
  std::wstring uid;
  std::wstring name;
};
// A global, because the callback is a plain function without a context argument. SetUp clears it,
// so each test counts only its own items.
std::vector<TreeItem> g_tree;

// The uid comes as a pointer to the string pointer, so it is dereferenced once before it is
// copied. The last argument is not recorded.
void RecordTreeMember(int32_t kind, const wchar_t* const* uid, const wchar_t* name, int32_t) {
  g_tree.push_back({kind, *uid, name});
}

// Saves no state of its own: the blocking stack's pushes and pops are what
// the tests look at.
class QuietBlockingHost : public BlockingHost {
 public:
  int32_t GetState() override { return 0; }
  void SetState(int32_t) override {}
  void ResetState() override {}
};

// The outside editor: counts its calls and answers `begin` for Begin.
class FakeEditor : public IPostFeatureEditor {
 public:
  // Refuses every interface and clears the out pointer, so the document can use this editor only
  // through the pointer given to SetFeatureEditor.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes: the editor is a local object of the test, which reads `refs` to
  // see whether the document still holds it.
  ULONG Release() override { return --refs; }
  HRESULT GetText(BSTR* text) override {
    *text = SysAllocString(u"editor text");
    return S_OK;
  }
  HRESULT Begin() override {
    ++begins;
    return begin;
  }
  HRESULT End() override {
    ++ends;
    return S_OK;
  }

  // Starts at 1 for the test's own reference, so 2 means that the document holds one too.
  ULONG refs = 1;
  int begins = 0;
  int ends = 0;
  HRESULT begin = S_OK;
};

// Gives each test a fresh document, a link that records tree items and a host for the blocking
// stack. TearDown puts the global hooks back and compares the object count, so a test that keeps a
// reference too many fails there even if its own checks pass.
class FeatureDocTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    g_tree.clear();
    link_.pfnAddTreeMember = RecordTreeMember;
    // The callback is set before the link is installed, so the document never sees the recording
    // link without it. The old link is kept for TearDown.
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    // The key maker is a static shared by every document. One test replaces it, so it is saved
    // here for all of them.
    savedMakeKey_ = CDoc::s_makeFeatureKey;
    // Counted before the document is made, so that features the document creates for itself must
    // be released as well.
    objects_ = PostObjectCount();
    doc_ = MakeDoc();
    doc_->SetBlockingHost(&blocking_);
  }
  void TearDown() override {
    // The document and the test's records must both be released before the count is compared, or
    // objects still rightly held would look like leaks.
    doc_->Release();
    doc_ = nullptr;
    for (CQVPostPlot* record : records_) record->Release();
    EXPECT_EQ(PostObjectCount(), objects_) << "every feature made is released";
    theApp.addInLink_ = savedLink_;
    CDoc::s_makeFeatureKey = savedMakeKey_;
    DocTest::TearDown();
  }

  // A record of the test, released at the end.
  TestFeature* Record(const std::wstring& uid, int32_t order = 0) {
    TestFeature* record = NewTestFeature(uid, order);
    record->name = L"Name of " + uid;
    records_.push_back(record);
    return record;
  }
  // Puts a feature straight into the kind's map (the map's reference).
  TestFeature* Stored(int kind, const std::wstring& uid, int32_t order) {
    TestFeature* f = NewTestFeature(uid, order, nullptr, kind);
    doc_->MapOfKind(kind)->SetAt(uid, f);
    return f;
  }
  // Matches on the uid alone, whatever the kind, so tests that add several kinds use a different
  // uid for each.
  size_t TreeItemsOf(const std::wstring& uid) const {
    return std::count_if(g_tree.begin(), g_tree.end(), [&](const TreeItem& t) { return t.uid == uid; });
  }

  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
  std::wstring (*savedMakeKey_)() = nullptr;
  QuietBlockingHost blocking_;
  std::vector<CQVPostPlot*> records_;
  long objects_ = 0;
};

TEST(FeatureKinds, NamesAndNumbersGoBothWays) {
  struct Case {
    int32_t kind;
    const char* name;
  };
  // 16 has a name but no kind, and 17 and -1 have neither, so the way back from name to number is
  // tried only for real kinds.
  const Case cases[] = {{0, "cutplot"}, {4, "flowtraj"}, {9, "profile3d"}, {13, "particlestudyitem"},
                        {15, "transient"}, {16, "viewsettings"}, {17, ""}, {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(FeatureKindName(c.kind), c.name);
    if (IsPostFeatureKind(c.kind)) {
      EXPECT_EQ(FeatureKindFromName(c.name), c.kind);
    }
  }
  EXPECT_EQ(FeatureKindFromName("viewsettings"), -2);  // a map, not a kind
  // Names are compared with their case: "cutplot" is kind 0, while "CutPlot" gives -2, the same
  // answer as for null.
  EXPECT_EQ(FeatureKindFromName("CutPlot"), -2);
  EXPECT_EQ(FeatureKindFromName(nullptr), -2);
}

// ---- AddFeature ----

TEST_F(FeatureDocTest, NewFeaturesGetTheIdAfterTheLargestOfTheirKind) {
  struct Case {
    const char* what;
    std::vector<int32_t> held;
    int16_t quiet;
    int32_t expected;
  };
  // The next id is the largest held id plus one, not the number of features: 1, 2, 5 gives 6, not
  // 4. With only -3 held the result is 1, as for an empty map. In quiet mode the record's own 42
  // stays.
  const Case cases[] = {
      {"empty map", {}, 0, 1},
      {"ids 1, 2, 5", {1, 2, 5}, 0, 6},
      {"negative ids do not count", {-3}, 0, 1},
      {"quiet keeps the record's id", {1, 2, 5}, 1, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMapStringToFeature* map = doc_->MapOfKind(qvPostFeatureSurfParams);
    // Without this the "{new}" entry of the case before would still be stored, and the add would
    // be an update instead of a new feature.
    map->RemoveAll();
    for (size_t i = 0; i < c.held.size(); ++i) Stored(qvPostFeatureSurfParams, L"held" + std::to_wstring(i), c.held[i]);
    doc_->m_quiet = c.quiet;
    TestFeature* record = Record(L"{new}", 42);
    doc_->AddFeature(qvPostFeatureSurfParams, record);
    // The id is written back into the caller's record as well as into the stored copy.
    EXPECT_EQ(record->order, c.expected);
    CQVPostPlot* stored = doc_->FindFeature(qvPostFeatureSurfParams, L"{new}");
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, record);  // the document's own copy
    EXPECT_EQ(stored->order, c.expected);
    EXPECT_EQ(stored->author, FeatureAuthorName());
  }
  doc_->m_quiet = 0;
}

// The second add finds the uid in the map and assigns the record to the object already there.
// Pointers to the stored feature therefore stay valid, and author and id are taken from the record
// instead of being stamped anew.
TEST_F(FeatureDocTest, TheSameUidTwiceKeepsOneEntryOneTreeItemAndTheRecordsIdentity) {
  TestFeature* record = Record(L"{twice}");
  doc_->AddFeature(qvPostFeatureCutPlot, record);
  CQVPostPlot* first = doc_->FindFeature(qvPostFeatureCutPlot, L"{twice}");
  ASSERT_NE(first, nullptr);
  // The first add wrote these times into the record. They are read before the second add, which
  // may move only the modified time.
  const double created = record->created.value;
  const double modified = record->modified.value;
  record->author = L"someone else";
  record->order = 9;
  record->name = L"Renamed";
  doc_->AddFeature(qvPostFeatureCutPlot, record);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureCutPlot)->GetCount(), 1u);
  EXPECT_EQ(TreeItemsOf(L"{twice}"), 1u);
  CQVPostPlot* second = doc_->FindFeature(qvPostFeatureCutPlot, L"{twice}");
  EXPECT_EQ(second, first);  // updated in place
  EXPECT_EQ(second->author, L"someone else");
  EXPECT_EQ(second->order, 9);
  EXPECT_EQ(second->name, L"Renamed");
  EXPECT_EQ(second->created.value, created);
  // Not strictly greater, because both adds can fall within the same clock step.
  EXPECT_GE(second->modified.value, modified);
  ASSERT_EQ(g_tree.size(), 1u);
  EXPECT_EQ(g_tree[0].kind, qvPostFeatureCutPlot);
  // The tree still shows the first name: an update changes the stored feature but sends nothing to
  // the tree.
  EXPECT_EQ(g_tree[0].name, L"Name of {twice}");
}

TEST_F(FeatureDocTest, TreeItemsPerKind) {
  for (int kind = 0; kind < kFeatureKindCount; ++kind) {
    SCOPED_TRACE(kind);
    const std::wstring uid = L"{kind " + std::to_wstring(kind) + L"}";
    TestFeature* record = Record(uid);
    doc_->AddFeature(kind, record);
    doc_->AddFeature(kind, record);
    // These four kinds have no map, so a second add cannot find the first one and makes another
    // tree item. A kind with a map treats it as an update and stays at one.
    const bool unstored = kind == 7 || kind == 10 || kind == 13 || kind == 14;
    EXPECT_EQ(TreeItemsOf(uid), unstored ? 2u : 1u);
    EXPECT_EQ(doc_->MapOfKind(kind) != nullptr, !unstored);
  }
}

TEST_F(FeatureDocTest, TheDefaultWallReferenceTemperatureIsStoredWithoutATreeItem) {
  doc_->AddFeature(qvPostFeatureWallTref, Record(L"Default"));
  doc_->AddFeature(qvPostFeatureWallTref, Record(L"{other}"));
  // Only two entries, because the document already has a "Default" of its own and the add above
  // updates that one.
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureWallTref)->GetCount(), 2u);
  EXPECT_EQ(TreeItemsOf(L"Default"), 0u);
  EXPECT_EQ(TreeItemsOf(L"{other}"), 1u);
  // The map holds the entry, as the count shows, yet FindFeature does not give it out for this
  // kind.
  EXPECT_EQ(doc_->FindFeature(qvPostFeatureWallTref, L"Default"), nullptr);
}

TEST_F(FeatureDocTest, QuietAddsNoTreeItemsAndANullRecordNothing) {
  doc_->m_quiet = 1;
  // The list mixes kinds with a map (0, 11, 15) and kinds without one (7, 10, 13, 14), since both
  // add tree items when not quiet.
  for (int kind : {0, 7, 10, 11, 13, 14, 15}) doc_->AddFeature(kind, Record(L"{quiet " + std::to_wstring(kind) + L"}"));
  doc_->m_quiet = 0;
  EXPECT_TRUE(g_tree.empty());
  // Quiet mode holds back the tree item but not the storing.
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureTransient)->GetCount(), 1u);
  doc_->AddFeature(qvPostFeatureSurfPlot, nullptr);
  EXPECT_TRUE(g_tree.empty());
  EXPECT_TRUE(doc_->MapOfKind(qvPostFeatureSurfPlot)->IsEmpty());
}

// Logs the plots it is asked to rebuild.
class RebuildLogView : public CModelView {
 public:
  RebuildLogView(CDoc* doc, std::vector<std::wstring>* log)
      : CModelView(doc, reinterpret_cast<IHostModelView*>(uintptr_t{0x1000})), log_(log) {}
  void RebuildPlot(const wchar_t* name) override { log_->push_back(name); }

 private:
  // Belongs to the test and is not owned here, so the vector has to outlive the view.
  std::vector<std::wstring>* log_;
};

TEST_F(FeatureDocTest, NewGeometryPlotsRebuildTheirDisplayDataInEveryView) {
  std::vector<std::wstring> rebuilt;
  doc_->AddView(reinterpret_cast<IHostModelView*>(uintptr_t{0x1000}), new RebuildLogView(doc_, &rebuilt));
  std::vector<std::wstring> expected;
  for (int kind = 0; kind < kFeatureKindCount; ++kind) {
    const std::wstring uid = L"{plot " + std::to_wstring(kind) + L"}";
    TestFeature* record = Record(uid);
    doc_->AddFeature(kind, record);
    doc_->AddFeature(kind, record);  // an update rebuilds nothing
    // Only these kinds ask the views to rebuild. The views receive the uid, "{plot 0}", and not
    // the shown name, "Name of {plot 0}", and one call is expected although the record is added
    // twice.
    if (kind == 0 || kind == 1 || kind == 4 || kind == 9) expected.push_back(uid);
  }
  EXPECT_EQ(rebuilt, expected);
}

// ---- lookups ----

TEST_F(FeatureDocTest, GetFeatureHandsOutTheGenericInterfaceOfTheStoredFeature) {
  TestFeature* stored = Stored(qvPostFeatureGoals, L"{goal}", 1);
  qv::Bstr uid(L"{goal}");
  IUnknown* out = nullptr;
  ASSERT_EQ(doc_->GetFeature(qvPostFeatureGoals, uid.get(), &out), S_OK);
  // The cast goes through IQVPostPlot to name the base whose IUnknown is expected, since the
  // comparison is by address.
  EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IQVPostPlot*>(stored)));
  EXPECT_EQ(stored->document, doc_);
  // One reference is the map's and one was added for the caller, who has to release it.
  EXPECT_EQ(stored->refCount, 2u);
  out->Release();

  struct Case {
    const char* what;
    LONG kind;
    const wchar_t* uid;
    HRESULT expected;
  };
  // A valid kind without a match answers S_FALSE, and only a number outside the kinds is an
  // invalid argument. Study items are the exception: with no current study they answer S_OK, so
  // callers must test the pointer and not just the result.
  const Case cases[] = {
      {"other key", qvPostFeatureGoals, L"{none}", S_FALSE},
      {"other kind", qvPostFeatureCutPlot, L"{goal}", S_FALSE},
      {"isosurfaces", qvPostFeatureIsosurface, L"{goal}", S_FALSE},
      {"mesh", qvPostFeatureMesh, L"Mesh", S_FALSE},
      {"wall reference temperature", qvPostFeatureWallTref, L"Default", S_FALSE},
      {"report", qvPostFeatureReport, L"{goal}", S_FALSE},
      {"study items without a current study", qvPostFeatureParticleStudyItem, L"{goal}", S_OK},
      {"kind 16", 16, L"{goal}", E_INVALIDARG},
  };
  // Stored first, so the S_FALSE for "Default" comes from its kind and not from a missing entry.
  doc_->AddFeature(qvPostFeatureWallTref, Record(L"Default"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Bstr key(c.uid);
    // Starts as a non-null value that is never dereferenced, to show that every one of these
    // answers clears the out pointer.
    out = reinterpret_cast<IUnknown*>(8);
    EXPECT_EQ(doc_->GetFeature(c.kind, key.get(), &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(doc_->GetFeature(0, uid.get(), nullptr), E_POINTER);
}

TEST_F(FeatureDocTest, FindFeatureByUidSearchesTheMapsInOrderThenTheFixedKeys) {
  // The goal is stored before the cut plot under the same uid, yet the cut plot is found: the
  // order of the maps decides, not the order of adding.
  Stored(qvPostFeatureGoals, L"{both}", 1);
  TestFeature* cut = Stored(qvPostFeatureCutPlot, L"{both}", 1);
  Stored(qvPostFeatureWallTref, L"{tref}", 1);
  struct Case {
    const wchar_t* uid;
    bool found;
  };
  for (const Case& c : {Case{L"{both}", true}, Case{L"{tref}", false}, Case{L"{none}", false}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.uid)));
    qv::Bstr key(c.uid);
    IUnknown* out = nullptr;
    // Starts as true, so a search that finds nothing must write false itself. Finding nothing is
    // still S_OK.
    VARIANT_BOOL found = VARIANT_TRUE;
    EXPECT_EQ(doc_->FindFeatureByUid(key.get(), &out, &found), S_OK);
    EXPECT_EQ(found != 0, c.found);
    EXPECT_EQ(out != nullptr, c.found);
    if (out) {
      EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IQVPostPlot*>(cut)));
      out->Release();
    }
  }

  // The test stores nothing under this key. The fixed key alone yields an isosurface feature,
  // whose kind and identifier are then read back through the interface.
  qv::Bstr isosurfaces(L"Isosurfaces");
  IUnknown* out = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  ASSERT_EQ(doc_->FindFeatureByUid(isosurfaces.get(), &out, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  ASSERT_NE(out, nullptr);
  IQVPostPlot* plot = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(&plot)), S_OK);
  LONG kind = -1;
  plot->GetKind(&kind);
  EXPECT_EQ(kind, qvPostFeatureIsosurface);
  BSTR identifier = nullptr;
  plot->GetIdentifier(&identifier);
  EXPECT_EQ(qv::bstr_to_wstring(identifier), L"Isosurfaces");
  SysFreeString(identifier);
  plot->Release();
  EXPECT_EQ(out->Release(), 0u);  // the caller held the only reference

  EXPECT_EQ(doc_->FindFeatureByUid(isosurfaces.get(), nullptr, &found), E_POINTER);
  EXPECT_EQ(doc_->FindFeatureByUid(isosurfaces.get(), &out, nullptr), E_POINTER);
}

TEST_F(FeatureDocTest, MeshIsTheDocumentsMeshSettings) {
  qv::Bstr key(L"Mesh");
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  // The document's own mesh settings are set aside and put back before the test ends, so each
  // object is released by its own owner.
  CQVPostMeshPlot* saved = std::exchange(doc_->m_meshViewPlot, mesh);
  IUnknown* out = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  EXPECT_EQ(doc_->FindFeatureByUid(key.get(), &out, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(out, mesh->GetMainUnknown());
  if (out) out->Release();
  // The fixed key alone is not enough: without a settings object, "Mesh" counts as not found,
  // again with S_OK.
  doc_->m_meshViewPlot = nullptr;
  EXPECT_EQ(doc_->FindFeatureByUid(key.get(), &out, &found), S_OK);
  EXPECT_EQ(found, VARIANT_FALSE);
  doc_->m_meshViewPlot = saved;
  mesh->Release();
}

TEST_F(FeatureDocTest, FeatureCountsFillTheirSlots) {
  // Left in place, this entry would make the count of its kind one too high.
  doc_->MapOfKind(qvPostFeatureWallTref)->RemoveAll();  // the document's own "Default"
  // Pairs of kind and slot. The slots 0, 4, 12 and 15 to 19 belong to no pair and must come back
  // as 0.
  const std::pair<int, int> kindToSlot[] = {{0, 1}, {9, 2}, {1, 3}, {4, 5}, {8, 6}, {5, 7},
                                            {2, 8}, {3, 9}, {6, 10}, {12, 11}, {11, 13}, {15, 14}};
  int n = 1;
  // Each kind gets a different number of features, from one for kind 0 and two for kind 9 up to
  // twelve for kind 15, so two swapped slots cannot go unnoticed.
  for (const auto& [kind, slot] : kindToSlot) {
    for (int i = 0; i < n; ++i) Stored(kind, L"k" + std::to_wstring(i), i + 1);
    ++n;
  }
  LONG counts[20];
  // Filled with -1 so that a slot the call leaves untouched differs from one it sets to 0.
  std::fill(std::begin(counts), std::end(counts), -1);
  ASSERT_EQ(doc_->GetFeatureCounts(counts), S_OK);
  LONG expected[20] = {};
  n = 1;
  for (const auto& [kind, slot] : kindToSlot) expected[slot] = n++;
  EXPECT_EQ(std::vector<LONG>(counts, counts + 20), std::vector<LONG>(expected, expected + 20));
  EXPECT_EQ(doc_->GetFeatureCounts(nullptr), E_POINTER);
}

// ---- factories ----

TEST_F(FeatureDocTest, StoreFeatureStampsANewFeatureAndOnlyRefreshesAStoredOne) {
  CMapStringToFeature map;
  TestFeature* record = Record(L"{store}", 17);
  record->extra = 5;
  // TRUE means a new entry was made. The record's 17 is replaced by 1, the first id in an empty
  // map, and the stamps are written into the record too.
  EXPECT_EQ(doc_->StoreFeature(*record, map), TRUE);
  EXPECT_EQ(record->order, 1);
  EXPECT_EQ(record->author, FeatureAuthorName());
  const double created = record->created.value;
  CQVPostPlot* stored = nullptr;
  ASSERT_TRUE(map.Lookup(L"{store}", &stored));
  EXPECT_EQ(AsTest(stored)->extra, 5);

  record->extra = 6;  // the class's own assignment carries it
  // If the second store stamped the author again, this name would be lost.
  record->author = L"kept";
  EXPECT_EQ(doc_->StoreFeature(*record, map), FALSE);
  EXPECT_EQ(record->order, 1);
  EXPECT_EQ(record->created.value, created);
  CQVPostPlot* again = nullptr;
  map.Lookup(L"{store}", &again);
  EXPECT_EQ(again, stored);
  EXPECT_EQ(AsTest(again)->extra, 6);
  EXPECT_EQ(again->author, L"kept");

  doc_->m_quiet = 1;
  TestFeature* quiet = Record(L"{quiet}", 33);
  EXPECT_EQ(doc_->StoreFeature(*quiet, map), TRUE);
  // Outside quiet mode the id would be 2, because the map already holds id 1.
  EXPECT_EQ(quiet->order, 33);
  doc_->m_quiet = 0;
}

TEST_F(FeatureDocTest, DuplicateFeatureGivesTheCopyANewIdentity) {
  struct Case {
    const char* what;
    int16_t quiet;
    bool sourceStored;
    int32_t expectedId;
  };
  // The held ids are 1, 4 and 2, so the copy gets 5. In quiet mode no id is worked out and the
  // copy gets 0, not the source's 4, which also makes its name "Cut Plot 0".
  const Case cases[] = {
      {"largest id 4", 0, true, 5},
      {"quiet", 1, true, 0},
      {"a source the map does not hold keeps its key", 0, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMapStringToFeature map;
    for (int32_t id : {1, 4, 2}) map.SetAt(L"held" + std::to_wstring(id), NewTestFeature(L"held" + std::to_wstring(id), id));
    TestFeature* source = NewTestFeature(L"{source}", 4);
    source->extra = 77;
    if (c.sourceStored) map.SetAt(L"{source}", source);
    doc_->m_quiet = c.quiet;
    CQVPostPlot* copy = doc_->DuplicateFeature(map, source, L"Cut Plot");
    // Reset before the checks, because a failing ASSERT leaves the test at once.
    doc_->m_quiet = 0;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->order, c.expectedId);
    EXPECT_EQ(copy->name, L"Cut Plot " + std::to_wstring(c.expectedId));
    EXPECT_EQ(copy->author, FeatureAuthorName());
    EXPECT_EQ(AsTest(copy)->extra, 77);
    // The map has the only reference. The returned pointer is borrowed and must not be released by
    // the caller.
    EXPECT_EQ(copy->refCount, 1u);
    if (c.sourceStored) {
      EXPECT_EQ(copy->identifier.size(), 36u);  // a new UUID
    } else {
      // A new key is made only when the source's key is already taken in this map.
      EXPECT_EQ(copy->identifier, L"{source}");
      // This source never went into the map, so the test still has to drop its reference.
      source->Release();
    }
    CQVPostPlot* found = nullptr;
    EXPECT_TRUE(map.Lookup(copy->identifier, &found));
    EXPECT_EQ(found, copy);
  }
}

TEST_F(FeatureDocTest, WithoutANewKeyTheDuplicateIsNotStored) {
  // An empty string stands for a key that could not be made. The fixture puts the real maker back.
  CDoc::s_makeFeatureKey = [] { return std::wstring(); };
  CMapStringToFeature map;
  TestFeature* source = NewTestFeature(L"{source}", 1);
  map.SetAt(L"{source}", source);
  EXPECT_EQ(doc_->DuplicateFeature(map, source, L"Copy"), nullptr);
  EXPECT_EQ(map.Keys(), std::vector<std::wstring>{L"{source}"});

  TestFeature* stored = Stored(qvPostFeatureSurfPlot, L"{surface}", 1);
  // The interface form turns the missing copy into E_FAIL, and the map keeps just its one entry.
  EXPECT_EQ(doc_->DuplicateFeature(static_cast<IQVPostPlot*>(stored)), E_FAIL);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureSurfPlot)->GetCount(), 1u);
}

TEST_F(FeatureDocTest, TheDuplicateSlotCopiesByKindAndUnbindsTheCopy) {
  // The base of the copy's name comes from this menu string. With 3 as the largest id, the copy is
  // called "Surface Parameters 4".
  theApp.menuStrings[55] = L"Surface Parameters";
  TestFeature* stored = Stored(qvPostFeatureSurfParams, L"{params}", 3);
  ASSERT_EQ(doc_->DuplicateFeature(static_cast<IQVPostPlot*>(stored)), S_OK);
  CMapStringToFeature* map = doc_->MapOfKind(qvPostFeatureSurfParams);
  ASSERT_EQ(map->GetCount(), 2u);
  map->ForEach([&](const std::wstring& key, CQVPostPlot* f) {
    if (f == stored) return;
    EXPECT_EQ(f->name, L"Surface Parameters 4");
    EXPECT_EQ(f->identifier, key);
    EXPECT_EQ(AsTest(f)->unbinds, 1);
  });
  EXPECT_EQ(g_tree.size(), 0u);  // a copy gets no tree item here
  // The application object is shared by all tests, so the string must not stay behind.
  theApp.menuStrings[55].clear();

  TestFeature* tref = Stored(qvPostFeatureWallTref, L"{tref}", 1);
  const size_t wallTrefs = doc_->MapOfKind(qvPostFeatureWallTref)->GetCount();
  // A kind that is not copied still answers S_OK. Only the unchanged count shows that nothing was
  // made.
  EXPECT_EQ(doc_->DuplicateFeature(static_cast<IQVPostPlot*>(tref)), S_OK);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureWallTref)->GetCount(), wallTrefs);  // not a copied kind
  // The document answers no feature interface.
  EXPECT_EQ(doc_->DuplicateFeature(static_cast<IPostDoc*>(doc_)), S_FALSE);
  EXPECT_EQ(doc_->DuplicateFeature(nullptr), E_POINTER);
}

TEST_F(FeatureDocTest, FeaturesAreVisitedInIdOrderEachIdOnce) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    std::vector<int32_t> visited;
  };
  // With ids 2, 2, 1 only one of the two features with id 2 is visited. The check compares ids
  // only, so it does not fix which one.
  const Case cases[] = {
      {"ids 3, 1, 2", {3, 1, 2}, {1, 2, 3}},
      {"two features with id 2", {2, 2, 1}, {1, 2}},
      {"negative ids are never visited", {-1, 5}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMapStringToFeature map;
    for (size_t i = 0; i < c.ids.size(); ++i) map.SetAt(L"k" + std::to_wstring(i), NewTestFeature(L"k", c.ids[i]));
    std::vector<int32_t> visited;
    // The callback captures nothing and reaches the result vector through the context pointer.
    CDoc::ForEachFeatureInIdOrder(
        map, [](CQVPostPlot* f, void* context) { static_cast<std::vector<int32_t>*>(context)->push_back(f->order); },
        &visited);
    EXPECT_EQ(visited, c.visited);
  }
}

TEST_F(FeatureDocTest, AnAnimationFeatureIsAddedAsKind15WithTheBusyFlagRestored) {
  // A value other than 0 and 1 shows that the old flag is put back, not merely cleared. The null
  // call must leave it alone as well.
  doc_->m_busy = 7;
  EXPECT_EQ(doc_->AddAnimationFeature(nullptr), E_POINTER);
  EXPECT_EQ(doc_->m_busy, 7);
  TestFeature* animation = Record(L"{animation}");
  EXPECT_EQ(doc_->AddAnimationFeature(static_cast<IQVPostPlot*>(animation)), S_OK);
  EXPECT_EQ(doc_->m_busy, 7);
  EXPECT_NE(doc_->FindFeature(qvPostFeatureTransient, L"{animation}"), nullptr);
  EXPECT_EQ(TreeItemsOf(L"{animation}"), 1u);
  EXPECT_EQ(animation->refCount, 1u);  // the caller's object stays the caller's
  doc_->m_busy = 0;
}

// Each call makes a new view automation object, the document's latest one,
// whose only reference the caller holds; the record goes with it.
TEST_F(FeatureDocTest, TheViewControlIsANewViewAutomationObjectEachCall) {
  EXPECT_EQ(doc_->CreateViewControl(nullptr), E_POINTER);
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(doc_->CreateViewControl(&first), S_OK);
  ASSERT_EQ(doc_->CreateViewControl(&second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  IUnknown* automation = nullptr;
  ASSERT_EQ(second->QueryInterface(IID_IPostViewAutomation, reinterpret_cast<void**>(&automation)), S_OK);
  // The document remembers the object of the second call, not the first.
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<IPostViewAutomation*>(doc_->m_viewAutomation)), automation);
  automation->Release();
  EXPECT_EQ(second->Release(), 0u);
  // The document's pointer holds no reference. It goes back to null when the object dies, so it
  // cannot be left dangling.
  EXPECT_EQ(doc_->m_viewAutomation, nullptr);
  EXPECT_EQ(first->Release(), 0u);
}

// ---- editor flags ----

bool IsOpen(CDoc* doc, LONG editor) {
  // Starts as true, so a call that answers S_OK without writing the flag cannot pass for a closed
  // editor.
  VARIANT_BOOL open = VARIANT_TRUE;
  EXPECT_EQ(doc->IsFeatureEditOpen(editor, &open), S_OK);
  return open != 0;
}

TEST_F(FeatureDocTest, EditorFlagsAreSetByBeginAndClearedByEnd) {
  // 11 and 15 are left out: 11 depends on an outside editor being set, and 15 is checked through
  // the blocking stack. Both have tests of their own.
  for (LONG editor : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) {
    SCOPED_TRACE(editor);
    EXPECT_FALSE(IsOpen(doc_, editor));
    EXPECT_EQ(doc_->BeginFeatureEdit(editor), S_OK);
    EXPECT_TRUE(IsOpen(doc_, editor));
    EXPECT_EQ(doc_->EndFeatureEdit(editor), S_OK);
    EXPECT_FALSE(IsOpen(doc_, editor));
  }
  EXPECT_EQ(doc_->BeginFeatureEdit(16), E_INVALIDARG);
  EXPECT_EQ(doc_->EndFeatureEdit(-1), E_INVALIDARG);
  EXPECT_FALSE(IsOpen(doc_, 16));  // outside 0..15: 0 and S_OK
  EXPECT_EQ(doc_->IsFeatureEditOpen(0, nullptr), E_POINTER);
}

TEST_F(FeatureDocTest, TheBlockingEditorsPushAndPopTheHostState) {
  CBlockingStateStack& states = doc_->GetBlockingStates();
  EXPECT_EQ(doc_->BeginFeatureEdit(15), S_OK);
  EXPECT_EQ(states.GetCount(), 1u);
  EXPECT_EQ(doc_->EndFeatureEdit(15), S_OK);
  EXPECT_EQ(states.GetCount(), 0u);

  // Editor 14 pops only while the editors 0 and 3 are closed.
  states.Push(2);
  doc_->BeginFeatureEdit(0);
  doc_->EndFeatureEdit(14);
  EXPECT_EQ(states.GetCount(), 1u);
  doc_->EndFeatureEdit(0);
  doc_->EndFeatureEdit(14);
  EXPECT_EQ(states.GetCount(), 0u);
}

// The steps build on each other: the outside editor stays set from SetFeatureEditor until the last
// EndFeatureEdit(11), and its call counts add up on the way.
TEST_F(FeatureDocTest, TheOutsideEditorIsToldOfTheOthersAndIsEditor11) {
  FakeEditor editor;
  EXPECT_FALSE(IsOpen(doc_, 11));
  doc_->SetFeatureEditor(&editor);
  EXPECT_EQ(editor.refs, 2u);
  // Setting the editor is enough to open number 11, without a Begin.
  EXPECT_TRUE(IsOpen(doc_, 11));

  EXPECT_EQ(doc_->BeginFeatureEdit(3), S_OK);
  EXPECT_EQ(editor.begins, 1);
  doc_->BeginFeatureEdit(11);  // editor 11 does not tell itself
  EXPECT_EQ(editor.begins, 1);
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 1u);
  // Editor 15 does not end the outside editor while a plot editor is open.
  doc_->EndFeatureEdit(15);
  EXPECT_EQ(editor.ends, 0);
  // With editor 3 closing, the outside editor is told, which brings its count of ends to 1.
  doc_->EndFeatureEdit(3);
  EXPECT_EQ(editor.ends, 1);

  editor.begin = E_FAIL;
  // The outside editor can refuse: its error is passed on and the flag of editor 4 stays clear.
  EXPECT_EQ(doc_->BeginFeatureEdit(4), E_FAIL);
  EXPECT_FALSE(IsOpen(doc_, 4));

  doc_->BeginFeatureEdit(11);
  EXPECT_EQ(doc_->EndFeatureEdit(11), S_OK);
  EXPECT_FALSE(IsOpen(doc_, 11));
  // The document must let go here, since the editor is a local object and ends with this test.
  EXPECT_EQ(editor.refs, 1u);  // forgotten and released
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

TEST_F(FeatureDocTest, TheEditorFlagsAreReachedByDispatch) {
  IDispatch* d = doc_;
  // Takes the name by value because the call wants a writable buffer. The id starts as unknown, so
  // a failed lookup gives DISPID_UNKNOWN.
  auto id_of = [&](std::u16string name) {
    LPOLESTR names[1] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    d->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id);
    return id;
  };
  VARIANT editor;
  VariantInit(&editor);
  editor.vt = VT_I4;
  editor.lVal = 2;
  DISPPARAMS begin{&editor, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(id_of(u"BeginFeatureEdit"), IID_IUnknown, 0, DISPATCH_METHOD, &begin, nullptr, nullptr,
                      nullptr),
            S_OK);
  VARIANT_BOOL open = VARIANT_FALSE;
  VARIANT args[2];
  VariantInit(&args[0]);
  args[0].vt = VT_BOOL | VT_BYREF;  // arguments come last first
  args[0].pboolVal = &open;
  // The editor number is the method's first parameter and so sits in the last slot, with the out
  // flag before it.
  args[1] = editor;
  DISPPARAMS query{args, nullptr, 2, 0};
  ASSERT_EQ(d->Invoke(id_of(u"IsFeatureEditOpen"), IID_IUnknown, 0, DISPATCH_METHOD, &query, nullptr, nullptr,
                      nullptr),
            S_OK);
  EXPECT_EQ(open, VARIANT_TRUE);
  EXPECT_EQ(id_of(u"GetFeatureCounts"), DISPID_UNKNOWN);  // an array a dispatch caller cannot give
}

}  // namespace
