// Boundary-condition display geometry: the arrow sets by the item's kind
// (face lists with their scales and the fan's inlet flags, two reference
// lists, one arrow at a point, kinds outside the lists), the domain-face
// arrows (identifiers in any case, the passes, the one set made even when
// empty), the items that draw themselves, and the face arrows of a
// selection. The fake project's domain is x [-1, 1], y [-2, 2], z [-3, 3].
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>

#include "host/cad/host_modeler.h"
#include "hostapi/IQVArrowFeatures.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVResultsQueries.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/document/doc_fixture.h"
#include "post/render/ArrowGeometry.h"
#include "post/render/CVisualizationObject.h"
#include "post/tasks/CPostBody.h"

namespace {

using qv::ComPtr;

// Answers E_NOTIMPL for the item queries that the arrow builders are not expected to need, which
// keeps CItem down to the methods that the tests script.
#define QV_FEATURE_ITEM_STUBS                                                               \
  HRESULT GetName(std::wstring*) override { return E_NOTIMPL; }                             \
  HRESULT GetCoordinateSystemName(std::wstring*) override { return E_NOTIMPL; }             \
  HRESULT GetIndex(int32_t*) override { return E_NOTIMPL; }                                 \
  HRESULT GetSlot22Flag(int16_t*) override { return E_NOTIMPL; }                            \
  HRESULT GetParameter(int32_t, const std::wstring&, IQVDependency**) override { return E_NOTIMPL; } \
  HRESULT GetSlot25Flag(int16_t*) override { return E_NOTIMPL; }                            \
  HRESULT GetAxis(int32_t*) override { return E_NOTIMPL; }                                  \
  HRESULT GetSlot32Value(int32_t*) override { return E_NOTIMPL; }                           \
  HRESULT GetChoice(int32_t, int32_t*) override { return E_NOTIMPL; }

VARIANT TextArray(const std::vector<std::wstring>& texts) {
  VARIANT v;
  VariantInit(&v);
  // No texts still give an array, one of length 0, and not an empty variant. CItem relies on the
  // difference when it reports a selection.
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    BSTR text = qv::bstr_from_wstring(texts[static_cast<size_t>(i)]);
    SafeArrayPutElement(array, &i, text);
    // SafeArrayPutElement stores its own copy of a BSTR, so the local one is freed here. The
    // returned variant owns the array.
    SysFreeString(text);
  }
  V_VT(&v) = VT_ARRAY | VT_BSTR;
  V_ARRAY(&v) = array;
  return v;
}

// Post bodies of unit squares z = k, one per body.
VARIANT Bodies(int n) {
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(n));
  for (LONG i = 0; i < n; ++i) {
    // The squares are stacked half a unit apart: three bodies lie at z = 0, 0.5 and 1.
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0.5 * i), gp_Dir(0, 0, 1)), 0, 1, 0, 1).Face();
    IHostModelerBody* body = qvhost::CreateModelerBody(face, 1.0);
    CPostBody* post = CPostBody::CreateFrom(body, nullptr, L"", true);
    // The array takes a reference of its own to each interface pointer, so the Release below
    // leaves it as the holder. The call takes an untyped pointer, so the cast has to pick the
    // IPostBody interface explicitly.
    SafeArrayPutElement(array, &i, static_cast<IPostBody*>(post));
    post->Release();
  }
  V_VT(&v) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(&v) = array;
  return v;
}

// An item of the project that the view shows by arrows.
class CItem final
    : public qv::ComObject<IQVNamedItem, IQVFanItem, IQVSlot371Item, IQVArrowPoint, IQVFaceArrowsFeature> {
 public:
  QV_FEATURE_ITEM_STUBS
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetFanType(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetInletMode(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetOutletMode(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot48Byte(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSecondCoordinateSystemName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetCurveName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetFixedTemperature(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetFixedTurbulence(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetFanCurveName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetTablesName(std::wstring*) override { return E_NOTIMPL; }

  HRESULT GetDisplayBodies(IUnknown*, VARIANT* bodies) override {
    *bodies = Bodies(bodyCount);
    return S_OK;
  }
  HRESULT GetDisplayFaceIds(VARIANT* ids) override {
    *ids = TextArray(faceIds);
    return S_OK;
  }
  HRESULT GetDisplayInletCount(int32_t* count) override {
    *count = inlets;
    return S_OK;
  }
  HRESULT GetFirstFaceReferences(VARIANT* refs) override {
    *refs = TextArray(first);
    return S_OK;
  }
  HRESULT GetSecondFaceReferences(VARIANT* refs) override {
    *refs = TextArray(second);
    return S_OK;
  }
  HRESULT GetPointAndDirection(IUnknown*, double p[3], double d[3]) override {
    // Gives the point (1, 2, 3) and the direction (0, 0, 1), values that differ by axis so that a
    // mixed-up coordinate would show.
    for (int k = 0; k < 3; ++k) p[k] = k + 1, d[k] = k == 2;
    return S_OK;
  }
  HRESULT GetSelection(VARIANT* a, VARIANT* b) override {
    VariantInit(a);
    VariantInit(b);
    // The first value stays an empty variant in either case. The second holds an array just when
    // the test has set a selection.
    if (!selection.empty()) *b = TextArray(selection);
    return S_OK;
  }

  int bodyCount = 0;
  // The first bodies of the list, up to this number, are the inlets and the remaining ones are
  // outlets.
  int32_t inlets = 0;
  std::vector<std::wstring> faceIds, first, second, selection;
};

// A project that resolves face references to unit squares and names post
// bodies for host faces.
class ArrowProject : public qvtest::FakeProject {
 public:
  HRESULT ResolveIdentifier(BSTR id, IUnknown** entity) override {
    *entity = nullptr;
    const std::wstring text = qv::bstr_to_wstring(id);
    // The one reference that cannot be resolved: it answers S_FALSE with a null entity, and
    // S_FALSE still passes a SUCCEEDED check.
    if (text == L"lost") return S_FALSE;
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0, 1, 0, 1).Face();
    // attach takes over the reference that creation returned, so the body is released on leaving.
    // The face goes out with the reference from GetFirstFace, which the caller has to release.
    ComPtr<IHostModelerBody> body = ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(face, 1.0));
    IHostModelerFace* first = nullptr;
    body->GetFirstFace(&first);
    *entity = first;
    return S_OK;
  }
  HRESULT GetPostBodies(const VARIANT* ids, VARIANT* bodies) override {
    ++asked;
    // Starting from -1 makes a bound that cannot be read count as no bodies. Otherwise the number
    // is the upper bound plus one, as the arrays start at 0.
    LONG hi = -1;
    SafeArrayGetUBound(V_ARRAY(ids), 1, &hi);
    *bodies = Bodies(static_cast<int>(hi + 1));
    return S_OK;
  }
  int asked = 0;
};

class BCDisplay : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    project_ = new ArrowProject;
    project_->plane = 0;
    project_->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project_);
    // The tests lean on these two sizes separately: the model size sets the spacing of the sample
    // points, the box diagonal the length of the domain-face arrows.
    doc_->m_modelSize = 1.0;
    doc_->m_boxDiagonal = 10.0f;
    item_ = ComPtr<CItem>::attach(new CItem);
  }
  void TearDown() override {
    // The list holds plain pointers, so the sets have to be freed explicitly. The journal variable
    // is cleared here too, which also covers a test that stopped at an ASSERT after setting it.
    ClearGeomList(&sets_);
    unsetenv("QVPOSTJOURNAL");
    DocTest::TearDown();
  }
  int32_t Build(int32_t kind) {
    // The item has several interface bases, so the cast says which one the object is given.
    CVisualizationObject object(kind, static_cast<IQVNamedItem*>(item_.get()));
    // Kinds 17 and 25 have entries of their own, and the other kinds go to LoadBC4. The answer is
    // 1 when arrows were made and 0 when there was nothing to show.
    if (kind == 17) return doc_->LoadDomainFaceArrows(&object, &sets_);
    if (kind == 25) return doc_->LoadFaceArrows(&object, &sets_);
    return doc_->LoadBC4(&object, &sets_);
  }
  // Copies the pointers for access by index. They are valid until ClearGeomList runs.
  std::vector<ArrowSet*> Sets() const { return std::vector<ArrowSet*>(sets_.begin(), sets_.end()); }

  ArrowProject* project_ = nullptr;
  ComPtr<CItem> item_;
  CArrowSetList sets_;
};

TEST_F(BCDisplay, FanSetsCarryTheOutletFlagAndFourTimesTheScale) {
  item_->bodyCount = 4;
  item_->inlets = 2;
  ASSERT_EQ(Build(24), 1);  // the same bodies at the plain scale
  std::vector<float> plain;
  // The scales are copied as numbers because the sets themselves are freed before the fan is
  // built.
  for (ArrowSet* set : Sets()) plain.push_back(set->scale);
  ClearGeomList(&sets_);
  ASSERT_EQ(Build(16), 1);
  const std::vector<ArrowSet*> sets = Sets();
  ASSERT_EQ(sets.size(), 4u);
  for (size_t j = 0; j < sets.size(); ++j) {
    // With two inlets among four bodies, sets 0 and 1 carry flag 0 and sets 2 and 3 carry flag 1.
    EXPECT_EQ(sets[j]->flag, j >= 2 ? 1 : 0) << j;
    EXPECT_FLOAT_EQ(sets[j]->scale, 4 * plain[j]) << j;
    EXPECT_GE(sets[j]->count, 5);
    EXPECT_LE(sets[j]->count, 40);
  }
}

TEST_F(BCDisplay, ReferenceListsPointsAndOtherKinds) {
  // Three references give two sets, since "lost" does not resolve. The set from the first list has
  // flag 1, the one from the second list flag 0.
  item_->first = {L"a", L"lost"};
  item_->second = {L"b"};
  ASSERT_EQ(Build(29), 1);
  std::vector<ArrowSet*> sets = Sets();
  ASSERT_EQ(sets.size(), 2u) << "a lost reference is skipped";
  EXPECT_EQ(sets[0]->flag, 1);
  EXPECT_EQ(sets[1]->flag, 0);
  ClearGeomList(&sets_);

  ASSERT_EQ(Build(27), 1);
  sets = Sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->count, 1);
  EXPECT_EQ(sets[0]->scale, 1.0f);
  EXPECT_EQ(sets[0]->positions[2], 3.0f);
  EXPECT_EQ(sets[0]->directions[2], 1.0f);
  ClearGeomList(&sets_);

  EXPECT_EQ(Build(19), 0);
  EXPECT_TRUE(sets_.empty());
  // The item still has its reference lists at this point, so the 0 also shows that kind 15 does
  // not fall back on them.
  item_->bodyCount = 0;
  EXPECT_EQ(Build(15), 0) << "no bodies";
}

TEST_F(BCDisplay, ALowerCaseIdentifierNamesTheXMinimumFaceOfTheDomain) {
  item_->faceIds = {L"a3c62670-6a35-11d5-a8fc-00105a2e353f"};
  doc_->m_modelSize = 20.0;  // a spacing of 1 over the 4 x 6 face
  ASSERT_EQ(Build(17), 1);
  const std::vector<ArrowSet*> sets = Sets();
  ASSERT_EQ(sets.size(), 1u);
  // The arrow length comes from the box diagonal, 0.03 * 10 = 0.3, and is not affected by the
  // model size of 20 set above.
  EXPECT_FLOAT_EQ(sets[0]->scale, 0.03f * 10.0f);
  EXPECT_GE(sets[0]->count, 5);
  EXPECT_LE(sets[0]->count, 40);
  for (int32_t k = 0; k < sets[0]->count; ++k) {
    // Coordinates are packed in threes, so 3 * k is the x of arrow k. The domain starts at x = -1,
    // and the outward direction on that face is -x.
    EXPECT_EQ(sets[0]->positions[3 * k], -1.0f) << "on x = x min";
    EXPECT_EQ(sets[0]->directions[3 * k], -1.0f) << "pointing out";
  }
}

TEST_F(BCDisplay, DomainFacesAreSampledAgainUntilFiveToFortyPoints) {
  char pattern[] = "/tmp/post_bc_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  setenv("QVPOSTJOURNAL", pattern, 1);
  const std::string journal = std::string(pattern) + "/global_qvpost.txt";
  item_->faceIds = {L"A3C62674-6A35-11d5-A8FC-00105A2E353F"};  // z min, 2 x 4
  // The spacing is a twentieth of the model size. On the 2 x 4 face a spacing of 0.1 means about
  // 20 by 40 steps, some 800 points against a limit of 40, so the first pass cannot be kept.
  for (double modelSize : {40.0, 2.0}) {  // a spacing of 2 gives too few, 0.1 too many
    SCOPED_TRACE(modelSize);
    doc_->m_modelSize = modelSize;
    // Starts a fresh journal for each size, so the passes counted below belong to this build
    // alone.
    std::filesystem::remove(journal);
    ASSERT_EQ(Build(17), 1);
    std::ifstream in(journal);
    std::ostringstream text;
    text << in.rdbuf();
    int passes = 0;
    // Each sampling pass leaves one entry with this name in the journal, so counting the entries
    // shows whether the face was sampled again.
    for (size_t at = text.str().find("GetPlanarFacePoints2 "); at != std::string::npos;
         at = text.str().find("GetPlanarFacePoints2 ", at + 1))
      ++passes;
    EXPECT_GT(passes, 1);
    EXPECT_GE(sets_.back()->count, 5);
    EXPECT_LE(sets_.back()->count, 40);
    ClearGeomList(&sets_);
  }
  std::filesystem::remove_all(pattern);
}

TEST_F(BCDisplay, HostFacesOnlyStillGiveTheEmptyDomainSetFirst) {
  item_->faceIds = {L"face-1", L"face-2"};
  ASSERT_EQ(Build(17), 1);
  const std::vector<ArrowSet*> sets = Sets();
  // Neither identifier names a domain face, so the domain set comes first with no arrows, followed
  // by one set for each host face. Code that walks the list must accept a count of 0.
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0]->count, 0);
  EXPECT_GT(sets[1]->count, 0);
  // Both host faces are looked up in a single call to the project.
  EXPECT_EQ(project_->asked, 1);
  item_->faceIds.clear();
  EXPECT_EQ(Build(17), 0) << "no identifiers";
  EXPECT_EQ(Build(16), 0) << "not kind 17 for LoadBC4 without bodies";
}

TEST_F(BCDisplay, FaceArrowsOfASelectionNeedItsSecondValue) {
  // The item's selection is empty, so GetSelection succeeds but leaves its second value an empty
  // variant. That alone ends the build with 0.
  EXPECT_EQ(Build(25), 0);
  EXPECT_EQ(project_->asked, 0) << "the project is not asked";
}

// Item and display part are one object here, so a test can script the part's state and count its
// builds directly.
class CPorous final : public qv::ComObject<IQVPorousFeatureItem, IQVDisplayPart> {
 public:
  HRESULT GetName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetCoordinateSystemName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetAxis(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetMaterialName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetSlot37Value(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetEdges(VARIANT*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCurveTransforms(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetDisplayPart(IQVDisplayPart** part) override {
    *part = hasPart ? static_cast<IQVDisplayPart*>(this) : nullptr;
    // An interface pointer handed out carries a reference for the caller. Without a part the
    // answer is S_FALSE and null, which is not an error code.
    if (*part) AddRef();
    return hasPart ? S_OK : S_FALSE;
  }
  HRESULT BuildDisplay(IUnknown*) override {
    // Building does not set the built flag; the test sets it by hand, which lets it choose whether
    // the next call finds the part ready.
    ++builds;
    return buildAnswer;
  }
  HRESULT GetBuilt(int16_t* b) override {
    *b = built;
    return S_OK;
  }
  bool hasPart = true;
  int16_t built = 0;
  HRESULT buildAnswer = S_OK;
  int builds = 0;
};

TEST_F(BCDisplay, ASelfDrawingItemIsBuiltOnceAndReadyAfter) {
  ComPtr<CPorous> item = ComPtr<CPorous>::attach(new CPorous);
  // The answer is 0 for no item, for a build that fails and for an item without a part. It is 1
  // after a successful build, or at once when the part says it is already built.
  EXPECT_EQ(doc_->PrepareOwnDisplay(nullptr), 0);
  EXPECT_EQ(doc_->PrepareOwnDisplay(item.get()), 1);
  EXPECT_EQ(item->builds, 1);
  item->built = 1;
  EXPECT_EQ(doc_->PrepareOwnDisplay(item.get()), 1);
  EXPECT_EQ(item->builds, 1) << "already built";
  item->built = 0;
  item->buildAnswer = E_FAIL;
  EXPECT_EQ(doc_->PrepareOwnDisplay(item.get()), 0);
  item->hasPart = false;
  EXPECT_EQ(doc_->PrepareOwnDisplay(item.get()), 0);
}

}  // namespace
