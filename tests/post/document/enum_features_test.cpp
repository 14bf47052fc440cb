// Listing the document's features to the host's sink, and reading and
// renaming one feature.
#include "hostapi/IPostFeatureSink.h"
#include "post/document/feature_command_fixture.h"

namespace {

using qvtest::FeatureCommandTest;
using qvtest::g_addIn;
using qvtest::TestFeature;

struct SListed {
  LONG kind;
  std::wstring uid;
  std::wstring name;
  LONG reserved;
  // Compares all four fields, which lets a whole listing be checked against the expected one in a
  // single comparison, order included.
  bool operator==(const SListed&) const = default;
};

// Notes each feature and frees the texts it was handed.
class RecordingSink : public IPostFeatureSink {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Counts without deleting, because the sink lives on the test's stack; reaching 0 is therefore
  // harmless.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT OnFeature(LONG kind, BSTR uid, BSTR name, LONG reserved) override {
    // The texts are copied before they are freed: the sink owns both strings it is handed, and
    // freeing them is its duty.
    listed.push_back({kind, qv::bstr_to_wstring(uid), qv::bstr_to_wstring(name), reserved});
    SysFreeString(uid);
    SysFreeString(name);
    // Failing on every call proves that the listing goes on regardless: the first test still
    // receives all eight features.
    return E_FAIL;  // not looked at
  }

  // Stands for the one reference that EnumFeatures consumes. A test that wants to keep a reference
  // of its own raises it to 2 before the call.
  ULONG refs = 1;
  std::vector<SListed> listed;
};

class EnumFeatures : public FeatureCommandTest {
 protected:
  TestFeature* Named(int kind, const std::wstring& uid, int32_t order, const std::wstring& name) {
    TestFeature* f = Stored(kind, uid, order);
    f->name = name;
    return f;
  }
};

// Kind by kind in the tree's order, by order number within a kind; a
// feature of order 0 and the kinds without a listing stay out.
TEST_F(EnumFeatures, FeaturesArriveByKindThenOrderAndTheSinksReferenceIsConsumed) {
  Named(qvPostFeatureSurfPlot, L"{s}", 1, L"Surface Plot 1");
  // Stored out of order on purpose, surface plot before cut plots and number 2 before number 1, so
  // that the expected order cannot come from insertion.
  Named(qvPostFeatureCutPlot, L"{c2}", 2, L"Cut Plot 2");
  Named(qvPostFeatureCutPlot, L"{c1}", 1, L"Cut Plot 1");
  Named(qvPostFeatureCutPlot, L"{c0}", 0, L"never added");
  Named(qvPostFeatureProfile3D, L"{p}", 1, L"3D Profile Plot 1");
  Named(qvPostFeatureTransient, L"{t}", 4, L"Animation 4");
  Named(qvPostFeatureGoals, L"{g}", 1, L"Goal Plot 1");
  Named(qvPostFeatureWallTref, L"{w}", 1, L"Default");
  // The kind reported is the feature's own: a volume-parameters feature of
  // the kind-3 map comes out as 3, one filed under kind 2 as what it is.
  Named(qvPostFeatureVolumeParams, L"{v}", 1, L"Volume Parameters 1")->kind = qvPostFeatureVolumeParams;
  // The kind is changed after storing, so the feature stays in the map of kind 2 while reporting
  // 3.
  Named(qvPostFeatureSurfParams, L"{sp}", 1, L"Odd one")->kind = qvPostFeatureVolumeParams;
  RecordingSink sink;
  sink.refs = 2;  // the test's and the one handed over
  ASSERT_EQ(doc_->EnumFeatures(&sink), S_OK);
  EXPECT_EQ(sink.refs, 1u);
  // The kinds follow the tree and not their numbers, 9 coming before 1. "{sp}" precedes "{v}"
  // though both report 3, because the map of kind 2 is walked before that of kind 3. "{c0}" has
  // order 0 and "{w}" is of a kind that is not listed, so both are absent.
  const std::vector<SListed> expected = {
      {0, L"{c1}", L"Cut Plot 1", 0},       {0, L"{c2}", L"Cut Plot 2", 0},
      {9, L"{p}", L"3D Profile Plot 1", 0}, {1, L"{s}", L"Surface Plot 1", 0},
      {3, L"{sp}", L"Odd one", 0},          {3, L"{v}", L"Volume Parameters 1", 0},
      {12, L"{g}", L"Goal Plot 1", 0},      {15, L"{t}", L"Animation 4", 0},
  };
  EXPECT_EQ(sink.listed, expected);
}

TEST_F(EnumFeatures, AnEmptyDocumentListsNothingAndANullSinkIsRefused) {
  RecordingSink sink;
  ASSERT_EQ(doc_->EnumFeatures(&sink), S_OK);
  EXPECT_TRUE(sink.listed.empty());
  // The reference is consumed even when there is nothing to list, taking the count from 1 to 0.
  EXPECT_EQ(sink.refs, 0u);
  EXPECT_EQ(doc_->EnumFeatures(nullptr), S_FALSE);
}

TEST_F(EnumFeatures, PropertiesGiveTheDatesNameAndAuthorOfTheFeature) {
  TestFeature* f = Named(qvPostFeatureXYPlot, L"{xy}", 2, L"XY Plot 2");
  // A VT_DATE counts days, with the time as the fraction: .25 is six in the morning and .5 is
  // noon.
  f->created.value = 45000.25;
  f->modified.value = 45001.5;
  f->author = L"author";
  VARIANT created, modified;
  VariantInit(&created);
  VariantInit(&modified);
  BSTR name = nullptr, author = nullptr;
  ASSERT_EQ(doc_->GetFeatureProperties(qvPostFeatureXYPlot, Key(L"{xy}"), &created, &modified, &name, &author),
            S_OK);
  EXPECT_EQ(created.vt, VT_DATE);
  EXPECT_EQ(created.date, 45000.25);
  EXPECT_EQ(modified.vt, VT_DATE);
  EXPECT_EQ(modified.date, 45001.5);
  EXPECT_EQ(qv::bstr_to_wstring(name), L"XY Plot 2");
  EXPECT_EQ(qv::bstr_to_wstring(author), L"author");
  // The returned texts belong to the caller, who has to free them.
  SysFreeString(name);
  SysFreeString(author);
}

// Nothing found: S_OK with every output as it was; missing outputs:
// E_POINTER. The key is freed on every path (the leak checker sees it).
TEST_F(EnumFeatures, PropertiesOfNothingLeaveTheOutputsAndMissingOutputsAreRefused) {
  Named(qvPostFeatureXYPlot, L"{xy}", 2, L"XY Plot 2");
  Named(qvPostFeatureWallTref, L"{w}", 1, L"Default");
  struct Case {
    const char* what;
    LONG kind;
    const wchar_t* uid;
    // Each flag drops one pair of outputs. Missing either pair is enough for E_POINTER, even
    // though the feature exists, and the pair that was passed stays untouched.
    bool dates, texts;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unknown key", qvPostFeatureXYPlot, L"{none}", true, true, S_OK},
      {"key of another kind", qvPostFeatureCutPlot, L"{xy}", true, true, S_OK},
      {"injection without a particle study", qvPostFeatureParticleStudyItem, L"{xy}", true, true, S_OK},
      {"wall reference temperature", qvPostFeatureWallTref, L"{w}", true, true, S_OK},
      {"isosurfaces", qvPostFeatureIsosurface, L"{xy}", true, true, S_OK},
      {"no date outputs", qvPostFeatureXYPlot, L"{xy}", false, true, E_POINTER},
      {"no text outputs", qvPostFeatureXYPlot, L"{xy}", true, false, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT created, modified;
    VariantInit(&created);
    VariantInit(&modified);
    // A non-null marker that is compared but never dereferenced or freed. With nullptr, an output
    // left alone could not be told from one that was cleared.
    BSTR name = reinterpret_cast<BSTR>(8), author = reinterpret_cast<BSTR>(8);
    EXPECT_EQ(doc_->GetFeatureProperties(c.kind, Key(c.uid), c.dates ? &created : nullptr,
                                         c.dates ? &modified : nullptr, c.texts ? &name : nullptr,
                                         c.texts ? &author : nullptr),
              c.expected);
    EXPECT_EQ(created.vt, VT_EMPTY);
    EXPECT_EQ(modified.vt, VT_EMPTY);
    EXPECT_EQ(name, reinterpret_cast<BSTR>(8));
    EXPECT_EQ(author, reinterpret_cast<BSTR>(8));
  }
}

TEST_F(EnumFeatures, RenamingChangesTheNameAloneAndOnlyOfAFeatureFound) {
  TestFeature* f = Named(qvPostFeatureCutPlot, L"{c}", 1, L"Cut Plot 1");
  f->modified.value = 45001.5;
  // A tree entry with the old name, which must still be there afterwards: renaming changes neither
  // the host's tree nor the save flags nor the modified date.
  g_addIn.tree.push_back({qvPostFeatureCutPlot, L"{c}", L"Cut Plot 1"});
  EXPECT_EQ(doc_->PutFeatureName(qvPostFeatureCutPlot, Key(L"{c}"), Key(L"Inlet section")), S_OK);
  EXPECT_EQ(f->name, L"Inlet section");
  EXPECT_EQ(f->modified.value, 45001.5);
  EXPECT_EQ(g_addIn.tree[0].name, L"Cut Plot 1");
  EXPECT_EQ(g_addIn.saveFlags, 0);
  EXPECT_EQ(doc_->PutFeatureName(qvPostFeatureIsosurface, Key(L"{c}"), Key(L"other")), S_OK);
  // The key differs only in case and finds nothing, so keys are case-sensitive. The answer is S_OK
  // all the same, and callers cannot tell from it whether a feature was renamed.
  EXPECT_EQ(doc_->PutFeatureName(qvPostFeatureCutPlot, Key(L"{C}"), Key(L"other")), S_OK);
  EXPECT_EQ(f->name, L"Inlet section");
}

}  // namespace
