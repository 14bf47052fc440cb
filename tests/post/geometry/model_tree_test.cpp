// The model tree on a host fake with mates: a wheel turning about the
// axis of a fixed base (a concentric and a coincident mate), a slider held
// at a point only, a cover fixed to the base, a mate not in effect; an
// assembly without a mate group gives an empty tree. Then the geometric
// tests of the classification.
#include "post/geometry/CModelTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostapi/IHostComponent.h"
#include "hostapi/IHostMates.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "platform/com/bstr.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/document/doc_fixture.h"
#include "postapi/IQVVariantArray.h"

namespace {

// Every fake lives as long as the test; references are not counted.
#define UNCOUNTED                                          \
  ULONG AddRef() override { return 2; }                    \
  ULONG Release() override { return 1; }

// Dispatch calls fail with E_NOTIMPL in each fake that uses this macro, so code under test can
// reach its data only through the typed methods.
#define NO_DISPATCH                                                                                         \
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                            \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                               \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }              \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {          \
    return E_NOTIMPL;                                                                                       \
  }

// QueryInterface refuses every interface, so a caller has to work with the IHostComponent pointer
// it was handed.
class Component : public IHostComponent {
 public:
  Component(std::wstring n, bool f) : name(std::move(n)), fixed(f) {}
  std::wstring name;
  bool fixed;
  UNCOUNTED NO_DISPATCH
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT IsFixed(VARIANT_BOOL* out) override {
    *out = fixed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

// One side of a mate. GetComponent hands out the raw pointer without a reference, which works
// because AddRef and Release of the fakes change nothing.
class MateEntity : public IHostMateEntity {
 public:
  MateEntity(Component* c, LONG t, std::vector<double> p) : component(c), type(t), params(std::move(p)) {}
  Component* component;
  LONG type;
  // At most eight values: GetEntityParams copies all of them into a buffer of eight without a
  // check.
  std::vector<double> params;
  UNCOUNTED
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetComponent(IHostComponent** out) override {
    *out = component;
    return S_OK;
  }
  HRESULT GetEntityType(LONG* out) override {
    *out = type;
    return S_OK;
  }
  HRESULT GetEntityParams(LONG, double out[8]) override {
    // The lists are shorter than the buffer, so the rest must be cleared first. The point {1, 1,
    // 1} comes out as 1, 1, 1 and five zeros; the six numbers of kOriginUp leave two zeros.
    std::fill(out, out + 8, 0.0);
    std::copy(params.begin(), params.end(), out);
    return S_OK;
  }
};

// A mate of the second kind, or (with names) of the first.
class Mate : public IHostMate2, public IHostMate {
 public:
  LONG status = kHostMateStatusActive;
  LONG type = 0;
  // Both stay null for a mate of the first kind, which is described by its names alone.
  MateEntity* ends[2] = {nullptr, nullptr};
  std::vector<std::wstring> names;  // set: a mate of the first kind
  UNCOUNTED
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // A mate answers for one of its two interfaces, chosen by whether names is empty. The cast
    // matters: the two bases lie at different addresses in the object, and the void pointer must
    // hold the one that belongs to the interface asked for.
    if (iid == IID_IHostMate && !names.empty()) *out = static_cast<IHostMate*>(this);
    else if (iid == IID_IHostMate2 && names.empty()) *out = static_cast<IHostMate2*>(this);
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  HRESULT GetStatus(LONG* out) override {
    *out = status;
    return S_OK;
  }
  HRESULT GetMateType(LONG* out) override {
    *out = type;
    return S_OK;
  }
  // The index is 0 or 1 and is not checked.
  HRESULT GetMateEntity(LONG index, IHostMateEntity** out) override {
    *out = ends[index];
    return S_OK;
  }
  // Valid only when names is filled, since the index goes straight into the vector; with two names
  // it may be 0 or 1.
  HRESULT GetComponentName(LONG index, BSTR* out) override {
    *out = qv::bstr_from_wstring(names[static_cast<size_t>(index)]);
    return S_OK;
  }
};

// A feature of the tree: its siblings and children by index in `all`.
class Feature : public IHostFeature {
 public:
  std::wstring type;
  std::wstring name;  // the type when empty
  // Not owned. Null makes GetDefinition fail with E_FAIL, as it does for the sketch and the group,
  // which have no definition.
  IUnknown* definition = nullptr;
  // One link serves both the top level and the sub-features, so a feature can stand in only one
  // list at a time.
  Feature* next = nullptr;
  Feature* firstChild = nullptr;
  UNCOUNTED
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IHostFeature || iid == IID_IUnknown ? static_cast<IHostFeature*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  HRESULT GetTypeName(BSTR* out) override {
    *out = qv::bstr_from_wstring(type);
    return S_OK;
  }
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name.empty() ? type : name);
    return S_OK;
  }
  HRESULT GetDefinition(IUnknown** out) override {
    *out = definition;
    return definition != nullptr ? S_OK : E_FAIL;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* out) override {
    *out = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetNextFeature(IHostFeature** out) override { return Give(next, out); }
  HRESULT GetFirstSubFeature(IHostFeature** out) override { return Give(firstChild, out); }
  HRESULT GetNextSubFeature(IHostFeature** out) override { return Give(next, out); }

 private:
  // The end of a list is a null pointer with S_FALSE. S_FALSE is a success code, so a walk that
  // tests only for failure must look at the pointer as well.
  static HRESULT Give(Feature* f, IHostFeature** out) {
    *out = f;
    return f != nullptr ? S_OK : S_FALSE;
  }
};

class Assembly : public IHostModelDoc {
 public:
  Feature* first = nullptr;
  UNCOUNTED NO_DISPATCH
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IHostModelDoc || iid == IID_IUnknown ? static_cast<IHostModelDoc*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // An assembly without features answers like the end of a list: null and S_FALSE.
  HRESULT GetFirstFeature(IUnknown** out) override {
    *out = first != nullptr ? static_cast<IHostFeature*>(first) : nullptr;
    return first != nullptr ? S_OK : S_FALSE;
  }
  // The file's base name, Asm, is the part after the @ in the component names that the tests look
  // up.
  HRESULT GetPathName(BSTR* out) override {
    *out = qv::bstr_from_wstring(L"C:\\models\\Asm.sldasm");
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = 2;
    return S_OK;
  }
  // The methods below that return E_NOTIMPL leave their out parameters untouched, so a caller must
  // look at the result before it reads them.
  HRESULT GetActiveView(IHostModelView**) override { return E_NOTIMPL; }
  HRESULT HostCall100() override { return S_OK; }
  HRESULT SelectByName2(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetChangeValue(LONG* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT HostCall349() override { return S_OK; }
  HRESULT SetBlockingState(LONG) override { return S_OK; }
  HRESULT ResetBlockingState() override { return S_OK; }
  HRESULT ShowConfiguration(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetBlockingState(LONG* s) override {
    *s = 0;
    return S_OK;
  }
  HRESULT GetConfigurationCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationNames(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationByName(BSTR, IHostConfiguration**) override { return E_NOTIMPL; }
  HRESULT GetActiveConfiguration(IHostConfiguration**) override { return E_NOTIMPL; }
  HRESULT EnumModelViews(IEnumHostModelViews**) override { return E_NOTIMPL; }
  HRESULT GraphicsRedraw() override { return S_OK; }
  HRESULT GetSelectionManager(IHostSelectionMgr**) override { return E_NOTIMPL; }
  HRESULT GetTitle(BSTR*) override { return E_NOTIMPL; }
};

const std::vector<double> kOriginUp = {0, 0, 0, 0, 0, 2};  // a point and a direction (not yet of unit length)

// Builds the assembly as a linked feature list: the sketch, then the mate group, whose
// sub-features carry the five mates as definitions. Tests change the links or the first feature
// before they build a tree.
class ModelTree : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Base features, then the mate group with its mates.
    sketch_.type = L"ProfileFeature";
    sketch_.next = &group_;
    group_.type = L"MateGroup";
    std::vector<Mate*> mates = {&concentric_, &coincident_, &point_, &fixedTo_, &inactive_};
    // Chains the mates in the vector's order and ends the chain with null. subs_ has exactly five
    // elements, so a sixth mate needs a larger array too.
    for (size_t k = 0; k < mates.size(); ++k) {
      subs_[k].type = L"Mate";
      // Mate reaches IUnknown through two bases, so the conversion must name one of them; a direct
      // one would be ambiguous.
      subs_[k].definition = static_cast<IHostMate2*>(mates[k]);
      subs_[k].next = k + 1 < mates.size() ? &subs_[k + 1] : nullptr;
    }
    group_.firstChild = &subs_[0];
    // The wheel gets two mates with the base, this one on the axes and the next on the faces.
    // Together they lead to the state 10 expected below.
    concentric_.type = 1;
    concentric_.ends[0] = &wheelAxis_;
    concentric_.ends[1] = &baseAxis_;
    coincident_.type = 0;
    coincident_.ends[0] = &wheelFace_;
    coincident_.ends[1] = &baseFace_;
    // The same mate type as the coincident one, but its ends are points with three coordinates and
    // no direction, so the slider ends in another state than the wheel.
    point_.type = 0;
    point_.ends[0] = &sliderPoint_;
    point_.ends[1] = &basePoint_;
    // Filling names turns this into a mate of the first kind. The cover has no Component object at
    // all; the tree can learn of it only from this name.
    fixedTo_.names = {L"Cover-1", L"Base-1"};
    // Apart from its status this is a complete mate like concentric_, so the status alone must
    // keep the knob out of the tree.
    inactive_.status = 1;
    inactive_.type = 1;
    inactive_.ends[0] = &loose_;
    inactive_.ends[1] = &baseAxis_;
    model_.first = &sketch_;
    record_ = new CDocProjects(&model_, 0);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &config_);
  }
  void TearDown() override {
    DocTest::TearDown();
    // The document was initialised with this record, so the record goes only after the base
    // fixture's teardown has run.
    CDocMap::DeleteRecord(record_);
  }

  // Held by value in the fixture, so the raw pointers between the fakes stay valid through SetUp,
  // the test and TearDown. The names lack the "@Asm" ending that the lookups use.
  Component base_{L"Base-1", true}, wheel_{L"Wheel-1", false}, slider_{L"Slider-1", false},
      knob_{L"Knob-1", false};
  // baseAxis_ is shared by the concentric mate and the inactive one.
  MateEntity wheelAxis_{&wheel_, 4, kOriginUp}, baseAxis_{&base_, 4, kOriginUp}, wheelFace_{&wheel_, 3, kOriginUp},
      baseFace_{&base_, 3, kOriginUp}, sliderPoint_{&slider_, 0, {1, 1, 1}}, basePoint_{&base_, 0, {1, 1, 1}},
      loose_{&knob_, 4, kOriginUp};
  Mate concentric_, coincident_, point_, fixedTo_, inactive_;
  Feature sketch_, group_, subs_[5];
  Assembly model_;
  CDocProjects* record_ = nullptr;
};

TEST_F(ModelTree, TheMatesSettleHowEachComponentMoves) {
  // Build is not called here: the lookups must work on a tree that has only been constructed.
  CModelTree tree(doc_);
  // State 0 comes out both for the base, which the host reports as fixed, and for the cover, which
  // is mated to it by name. A component that the tree does not hold gives -1.
  EXPECT_EQ(tree.FindComponentState(L"Base-1@Asm"), 0);
  EXPECT_EQ(tree.FindComponentState(L"wheel - 1@asm"), 10) << "blanks and letter case do not count";
  EXPECT_EQ(tree.FindComponentState(L"Slider-1@Asm"), 3);
  EXPECT_EQ(tree.FindComponentState(L"Cover-1@Asm"), 0);
  EXPECT_EQ(tree.FindComponentState(L"Knob-1@Asm"), -1) << "only mates in effect count";
  double axis[3] = {};
  // Starts at 9 so that the zero expected below proves the call wrote the point.
  float point[3] = {9, 9, 9};
  ASSERT_EQ(tree.GetComponentData(L"Wheel-1@Asm", axis, point), 1);
  // The mate's direction is (0, 0, 2); a result of 1.0 shows that it was brought to unit length.
  EXPECT_EQ(axis[2], 1.0);
  EXPECT_EQ(point[0], 0.0f);
  // A null axis gives 0 even for a component that the tree knows.
  EXPECT_EQ(tree.GetComponentData(L"Wheel-1@Asm", nullptr, point), 0);
  EXPECT_EQ(tree.GetComponentData(L"Nobody", axis, nullptr), 0);
  // The finished list keeps no spare room.
  EXPECT_EQ(tree.Components().size(), tree.Components().capacity());
}

TEST_F(ModelTree, WithoutAMateGroupTheTreeIsEmpty) {
  // Cuts the group off, so the walk meets only the sketch and then the end of the list.
  sketch_.next = nullptr;
  CModelTree tree(doc_);
  EXPECT_EQ(tree.Build(), 0);
  EXPECT_TRUE(tree.Components().empty());
  // Even the fixed base is unknown now, because components enter the tree through mates.
  EXPECT_EQ(tree.FindComponentState(L"Base-1@Asm"), -1);
  // Now there is no feature at all, and GetFirstFeature itself returns null with S_FALSE.
  model_.first = nullptr;
  EXPECT_EQ(tree.Build(), 0);
}

// The document's list of reference planes: the features of type
// "RefPlane" in the model's order, the others skipped.
TEST_F(ModelTree, TheReferencePlanesAreTheRefPlaneFeaturesInOrder) {
  Feature front, top;
  front.type = top.type = L"RefPlane";
  front.name = L"Front Plane";
  top.name = L"Top Plane";
  // The order becomes front, sketch, top. The sketch in the middle must be skipped without ending
  // the walk, which gives two names.
  front.next = &sketch_;
  sketch_.next = &top;
  model_.first = &front;
  IUnknown* names = nullptr;
  ASSERT_EQ(doc_->GetReferencePlanes(&names), S_OK);
  qv::ComPtr<IQVVariantArray> list;
  ASSERT_EQ(names->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(list.out())), S_OK);
  // The list holds its own reference from QueryInterface, so the one that came with names can be
  // given back here.
  names->Release();
  LONG count = 0;
  list->get_Count(&count);
  ASSERT_EQ(count, 2);
  std::vector<std::wstring> texts;
  // Items are counted from 1 and the index travels in a VARIANT of type VT_I4, so the last valid
  // index is count itself.
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    BSTR text = nullptr;
    ASSERT_EQ(list->get_Item(index, &text), S_OK);
    texts.push_back(qv::bstr_to_wstring(text));
    // The text belongs to the caller; it has been copied into a wstring just before.
    SysFreeString(text);
  }
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Front Plane", L"Top Plane"}));
  EXPECT_EQ(doc_->GetReferencePlanes(nullptr), E_POINTER);
}

TEST(ModelTreeGeometry, TheTestsOfTheClassification) {
  const double z[3] = {0, 0, 1}, minusZ[3] = {0, 0, -1}, x[3] = {1, 0, 0}, tilted[3] = {0, 1e-15, 1};
  // Opposite directions count as parallel.
  EXPECT_EQ(IsParallel(z, minusZ), 1);
  EXPECT_EQ(IsParallel(z, x), 0);
  // A tilt of 1e-15 in y is already too much, so a looser tolerance in IsParallel would break this
  // line.
  EXPECT_EQ(IsParallel(z, tilted), 0);
  EXPECT_EQ(IsPerpendicular(z, x), 1);
  EXPECT_EQ(IsPerpendicular(z, tilted), 0);
  const double origin[3] = {0, 0, 0}, above[3] = {0, 0, 5}, below[3] = {0, 0, -5};
  // The axis's own starting point counts as lying on it.
  EXPECT_EQ(IsPointOnAxis(origin, origin, z), 1);
  EXPECT_EQ(IsPointOnAxis(above, origin, z), 1);
  EXPECT_EQ(IsPointOnAxis(below, origin, z), 0) << "the side opposite to the direction";
  TFreedomState state;
  const double u[3] = {1, 0, 0}, w[3] = {0, 1, 0};
  // The planes x = 2 and y = 3 meet in a line along z; the point chosen on it is (2, 3, 0).
  IntersectPlanes(state, u, 2.0, w, 3.0);
  EXPECT_EQ(state.point[0], 2.0);
  EXPECT_EQ(state.point[1], 3.0);
  EXPECT_EQ(state.point[2], 0.0);
  // A value that neither call would produce, so that a write by the next call shows.
  state.point[0] = 7.0;
  IntersectPlanes(state, u, 1.0, u, 1.0);
  EXPECT_EQ(state.point[0], 7.0) << "parallel planes leave the point";
  // The part before the slash stays; a name without one comes back whole.
  EXPECT_EQ(CutAtSlash(L"Sub-1@Asm/Part-2@Sub"), L"Sub-1@Asm");
  EXPECT_EQ(CutAtSlash(L"Part-2"), L"Part-2");
}

}  // namespace
