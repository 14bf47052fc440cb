// The walks over the host model: bodies with their owner components, the
// transparency of bodies and faces, and the fillet listing. Every fake is
// owned by the test and counts its references, so a walk that keeps or
// drops one too many shows as a count that does not return.
#include "post/geometry/ModelTraversal.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_app.h"
#include "host/host_fixtures.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IModelFace.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/document/doc_fixture.h"

namespace {

// The fakes start with this many values of 0.25. A transparency change should alter one of them,
// at kMaterialTransparency, and leave the other eight.
constexpr size_t kLookSize = 9;

// The reference count and the material values every fake carries.
struct Counted {
  // The one reference is the test's own. A walk that balances its AddRef and Release calls brings
  // the count back to 1.
  ULONG refs = 1;
  std::vector<double> look = std::vector<double>(kLookSize, 0.25);
  // When false, reading fails with E_FAIL and the caller's vector is left untouched, which stands
  // for an object whose look the host will not give.
  bool lookReadable = true;
};

// Expects a member named state in the class that uses it. One AddRef and one Release override
// those of both interface bases, so a fake has a single count whichever interface it is reached
// through. Release does not delete at zero, because the test owns the object.
#define COUNTED_UNKNOWN                                  \
  ULONG AddRef() override { return ++state.refs; }       \
  ULONG Release() override { return --state.refs; }      \
  HRESULT GetMaterialValues(std::vector<double>* values) override { \
    if (!state.lookReadable) return E_FAIL;              \
    *values = state.look;                                \
    return S_OK;                                         \
  }                                                      \
  HRESULT SetMaterialValues(const std::vector<double>& values) override { \
    state.look = values;                                 \
    return S_OK;                                         \
  }

// The caller casts to the wanted interface first. With several interface bases each has its own
// address inside the object, and the void pointer must carry the address of the one that was asked
// for.
template <class T>
HRESULT Hand(T* object, void** out) {
  *out = object;
  object->AddRef();
  return S_OK;
}

class FakeFace : public IModelFace, public IHostMaterialValues {
 public:
  Counted state;
  COUNTED_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown is answered through the same base as IModelFace, so repeated queries give one
    // pointer, as COM identity requires.
    if (iid == IID_IUnknown || iid == IID_IModelFace) return Hand(static_cast<IModelFace*>(this), out);
    if (iid == IID_IHostMaterialValues) return Hand(static_cast<IHostMaterialValues*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetClosestPoint(const double*, SFaceClosestPoint*) override { return E_NOTIMPL; }
  HRESULT GetReversed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetBox(SFaceBox*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVSurface**) override { return E_NOTIMPL; }
  HRESULT GetUVRange(SFaceUVRange*) override { return E_NOTIMPL; }
  HRESULT GetId(int32_t*) override { return E_NOTIMPL; }
};

class FakeBody : public IHostBody, public IHostMaterialValues {
 public:
  // The faces are built in place with the body and live as long as it does. Resizing the vector
  // later would move them and leave handed-out pointers dangling.
  explicit FakeBody(std::wstring n, int faceCount = 0) : name(std::move(n)), faces(size_t(faceCount)) {}
  Counted state;
  std::wstring name;
  std::vector<FakeFace> faces;
  COUNTED_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IHostBody) return Hand(static_cast<IHostBody*>(this), out);
    if (iid == IID_IHostMaterialValues) return Hand(static_cast<IHostMaterialValues*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetName(std::wstring* out) override {
    *out = name;
    return S_OK;
  }
  // Appends to the caller's list without clearing it and adds one reference per face, which the
  // caller must release.
  HRESULT GetFaces(std::vector<IModelFace*>* out) override {
    for (FakeFace& face : faces) {
      face.AddRef();
      out->push_back(&face);
    }
    return S_OK;
  }
  HRESULT GetBox(double*) override { return E_NOTIMPL; }
  HRESULT GetVolume(double*) override { return E_NOTIMPL; }
  HRESULT IsClosed(int16_t*) override { return E_NOTIMPL; }
};

// Hands out the bodies in order, one reference each; deletes itself.
class BodyEnum : public IEnumHostBodies {
 public:
  explicit BodyEnum(std::vector<FakeBody*> bodies) : bodies_(std::move(bodies)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count is copied to a local first, since the member no longer exists once the object has
  // deleted itself.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Follows the COM enumerator rule: S_OK when the full count was delivered, S_FALSE when fewer
  // were. With three bodies asked for two at a time, the first call fetches 2 with S_OK and the
  // second fetches 1 with S_FALSE.
  HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) override {
    *fetched = 0;
    while (*fetched < count && next_ < bodies_.size()) {
      FakeBody* body = bodies_[next_++];
      body->AddRef();
      // FakeBody inherits IUnknown twice, so a direct conversion would be ambiguous. The cast
      // picks the IHostBody side, and Names relies on that choice when it converts back.
      out[(*fetched)++] = static_cast<IHostBody*>(body);
    }
    return *fetched == count ? S_OK : S_FALSE;
  }

 private:
  std::vector<FakeBody*> bodies_;
  size_t next_ = 0;
  ULONG refs_ = 1;
};

class FakeModelDoc : public IHostModelDoc, public IHostPartDoc, public IHostMaterialValues {
 public:
  explicit FakeModelDoc(LONG t) : type(t) {}
  Counted state;
  // The tests use 1 for a part, 2 for an assembly and 3 for a drawing.
  LONG type;
  // When false, the query for IHostPartDoc fails although the type may still say part.
  bool hasPart = true;
  std::vector<FakeBody*> bodies;
  COUNTED_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHostModelDoc)
      return Hand(static_cast<IHostModelDoc*>(this), out);
    if (iid == IID_IHostPartDoc && hasPart) return Hand(static_cast<IHostPartDoc*>(this), out);
    if (iid == IID_IHostMaterialValues) return Hand(static_cast<IHostMaterialValues*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Both arguments are ignored. The enumerator starts with one reference, which passes to the
  // caller and deletes it when released.
  HRESULT EnumBodies(LONG, LONG, IEnumHostBodies** out) override {
    *out = new BodyEnum(bodies);
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = type;
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetActiveView(IHostModelView** v) override {
    *v = nullptr;
    return S_FALSE;
  }
  HRESULT GetPathName(BSTR* p) override {
    *p = qv::bstr_from_wstring(L"/tmp/model.sldprt");
    return S_OK;
  }
  HRESULT HostCall100() override { return S_OK; }
  HRESULT SelectByName2(BSTR, BSTR, VARIANT_BOOL* s) override {
    *s = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetChangeValue(LONG* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT HostCall349() override { return S_OK; }
  HRESULT SetBlockingState(LONG) override { return S_OK; }
  HRESULT ResetBlockingState() override { return S_OK; }
  HRESULT ShowConfiguration(BSTR, VARIANT_BOOL* s) override {
    *s = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetBlockingState(LONG* s) override {
    *s = 0;
    return S_OK;
  }
  HRESULT GetConfigurationCount(LONG* c) override {
    *c = 0;
    return S_OK;
  }
  HRESULT GetConfigurationNames(LONG* c, BSTR*) override {
    *c = 0;
    return S_OK;
  }
  HRESULT GetConfigurationByName(BSTR, IHostConfiguration** c) override {
    *c = nullptr;
    return S_FALSE;
  }
  HRESULT GetActiveConfiguration(IHostConfiguration** c) override {
    *c = nullptr;
    return S_FALSE;
  }
  HRESULT EnumModelViews(IEnumHostModelViews** v) override {
    *v = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GraphicsRedraw() override { return S_OK; }
  HRESULT GetSelectionManager(IHostSelectionMgr** m) override {
    *m = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetTitle(BSTR* t) override {
    *t = qv::bstr_from_wstring(L"model");
    return S_OK;
  }
};

class FakeComponent : public IHostComponent, public IHostMaterialValues {
 public:
  FakeComponent(std::wstring n, FakeModelDoc* m) : name(std::move(n)), model(m) {}
  Counted state;
  std::wstring name;
  FakeModelDoc* model;  // null: the component has no document
  // Plain pointers to fakes that the test owns. The references are counted when a child is handed
  // out, not when it is put in this list.
  std::vector<FakeComponent*> children;
  std::vector<FakeBody*> bodies;
  VARIANT_BOOL suppressed = VARIANT_FALSE;
  // Any other value is returned by GetChildren before it writes a pointer or adds a reference, so
  // the caller has nothing to release.
  HRESULT childrenAnswer = S_OK;
  COUNTED_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHostComponent)
      return Hand(static_cast<IHostComponent*>(this), out);
    if (iid == IID_IHostMaterialValues) return Hand(static_cast<IHostMaterialValues*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT GetChildCount(LONG* count) override {
    *count = static_cast<LONG>(children.size());
    return S_OK;
  }
  // The count must not exceed the number of children, as GetChildCount reports it, because the
  // index is not checked here.
  HRESULT GetChildren(LONG count, IHostComponent** out) override {
    if (childrenAnswer != S_OK) return childrenAnswer;
    for (LONG i = 0; i < count; ++i) {
      children[size_t(i)]->AddRef();
      out[i] = children[size_t(i)];
    }
    return S_OK;
  }
  // A component without a document still answers S_OK, with a null pointer, so a caller has to
  // test the pointer as well as the result.
  HRESULT GetModelDoc(IHostModelDoc** out) override {
    *out = model;
    if (model != nullptr) model->AddRef();
    return S_OK;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* out) override {
    *out = suppressed;
    return S_OK;
  }
  HRESULT EnumBodies(LONG, IEnumHostBodies** out) override {
    *out = new BodyEnum(bodies);
    return S_OK;
  }
};

class RootConfiguration : public qvtest::FakeConfiguration {
 public:
  FakeComponent* root = nullptr;
  // A null root answers S_FALSE, which is how the part tests run without a component tree.
  HRESULT GetRootComponent(IHostComponent** out) override {
    *out = root;
    if (root == nullptr) return S_FALSE;
    root->AddRef();
    return S_OK;
  }
};

// A project that excludes the names it lists.
class ExcludingProject : public qvtest::FakeProject {
 public:
  std::vector<std::wstring> excluded;
  // The comparison is exact, including case. The same list serves for body names and component
  // names, since the walk asks about both.
  HRESULT IsExcluded(BSTR name, int16_t* out) override {
    const std::wstring n = qv::bstr_to_wstring(name);
    *out = std::find(excluded.begin(), excluded.end(), n) != excluded.end() ? 1 : 0;
    return S_OK;
  }
};

std::wstring BodyNameOf(IUnknown* body) {
  IHostBody* named = nullptr;
  std::wstring name;
  if (SUCCEEDED(body->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&named)))) {
    named->GetName(&name);
    named->Release();
  }
  return name;
}

class ModelTraversal : public qvtest::DocTest {
 protected:
  // A document of the host model `model` (the record registers it for this
  // thread) whose configuration has `root` (null: a part).
  void Open(FakeModelDoc* model, FakeComponent* root) {
    // The second argument is 1 for a part document and 0 for other types or a null model.
    record_ = new CDocProjects(model, model != nullptr && model->type == 1 ? 1 : 0);
    configuration_.root = root;
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &configuration_);
    project_ = new ExcludingProject;
    // The folder is set before the document receives the project.
    project_->folder = qv::to_stored_path(folder_);
    project_->AddRef();  // kept for the test's settings
    doc_->SetProject(project_);
  }
  void TearDown() override {
    // The base teardown runs first, then the record is deleted, and the test's own project
    // reference goes last. The null checks let a test that cleaned up by itself pass through.
    DocTest::TearDown();
    if (record_ != nullptr) CDocMap::DeleteRecord(record_);  // with its event sinks
    if (project_ != nullptr) project_->Release();
  }
  // The names of the listed bodies, and of their owners ("-" for none).
  static std::vector<std::wstring> Names(const CIndexList& bodies) {
    std::vector<std::wstring> names;
    // The list stores the IUnknown pointer as an integer. The way back goes through IHostBody, the
    // side BodyEnum handed out and the first base of FakeBody.
    for (intptr_t value : bodies) names.push_back(reinterpret_cast<FakeBody*>(
                                                      static_cast<IHostBody*>(reinterpret_cast<IUnknown*>(value)))
                                                      ->name);
    return names;
  }
  static std::vector<std::wstring> Owners(const CIndexList& owners) {
    std::vector<std::wstring> names;
    for (intptr_t value : owners) {
      // The static_cast keeps a null pointer null, so an entry without an owner can be told apart
      // and shown as a dash.
      auto* owner = static_cast<FakeComponent*>(reinterpret_cast<IHostComponent*>(value));
      names.push_back(owner != nullptr ? owner->name : L"-");
    }
    return names;
  }

  // The host documents outlive the record, which holds a reference to the
  // one it was opened for.
  FakeModelDoc part_{1}, assembly_{2}, sub_{2}, partDoc_{1};
  // A member of the fixture, because the document is initialised with its address.
  RootConfiguration configuration_;
  CDocProjects* record_ = nullptr;
  ExcludingProject* project_ = nullptr;
};

struct PartCase {
  // Passed on as the last argument of CollectModelBodies. With 0 the project's exclusion list is
  // not applied, so Body2 stays in the result.
  int32_t exclude;
  std::vector<std::wstring> bodies;
};

class PartBodies : public ModelTraversal, public ::testing::WithParamInterface<PartCase> {};

TEST_P(PartBodies, AreCollectedWithNullOwnersAndExcludedOnesReleased) {
  FakeBody a(L"Body1"), b(L"Body2"), c(L"Body3");
  part_.bodies = {&a, &b, &c};
  Open(&part_, nullptr);
  project_->excluded = {L"Body2"};
  CIndexList bodies, owners;
  EXPECT_EQ(doc_->CollectModelBodies(nullptr, bodies, owners, GetParam().exclude), 1);
  EXPECT_EQ(Names(bodies), GetParam().bodies);
  // The two lists run in parallel: a part's bodies have no owner component, yet each still gets an
  // entry, here a null one.
  EXPECT_EQ(Owners(owners), std::vector<std::wstring>(GetParam().bodies.size(), L"-"));
  // A listed body holds the test's reference and the list's, giving 2. An excluded one must have
  // been released by the walk, giving 1.
  EXPECT_EQ(b.state.refs, GetParam().exclude != 0 ? 1u : 2u);
  bodies.ReleaseAllInterfaces();
  // The entries here are null, so this also shows that releasing a list copes with null pointers.
  owners.ReleaseAllInterfaces();
  for (FakeBody* body : {&a, &b, &c}) EXPECT_EQ(body->state.refs, 1u);
}

INSTANTIATE_TEST_SUITE_P(Exclusion, PartBodies,
                         ::testing::Values(PartCase{1, {L"Body1", L"Body3"}},
                                           PartCase{0, {L"Body1", L"Body2", L"Body3"}}));

TEST_F(ModelTraversal, APartWithoutItsPartSideFailsAndADrawingHasNoBodies) {
  part_.hasPart = false;
  Open(&part_, nullptr);
  CIndexList bodies, owners;
  EXPECT_EQ(doc_->CollectModelBodies(nullptr, bodies, owners, 0), 0);
  // The type is changed on the document already open, which works because the walk asks for it
  // again on each call. The missing part side no longer matters then.
  part_.type = 3;
  EXPECT_EQ(doc_->CollectModelBodies(nullptr, bodies, owners, 0), 1);
  EXPECT_EQ(bodies.GetCount(), 0);
}

// An assembly with a part, a subassembly of two parts, a suppressed part,
// an excluded part and a component without a document.
TEST_F(ModelTraversal, AssemblyBodiesComeWithTheirOwnComponents) {
  FakeBody wheel(L"Wheel"), axle(L"Axle"), nut(L"Nut"), hidden(L"Hidden"), skipped(L"Skipped");
  FakeComponent root(L"Root", &assembly_), frame(L"Frame-1", &partDoc_), group(L"Group-1", &sub_),
      left(L"Left-1", &partDoc_), right(L"Right-1", &partDoc_), off(L"Off-1", &partDoc_),
      excluded(L"Excluded-1", &partDoc_), empty(L"Empty-1", nullptr);
  frame.bodies = {&axle};
  left.bodies = {&wheel};
  right.bodies = {&nut};
  off.bodies = {&hidden};
  off.suppressed = VARIANT_TRUE;
  excluded.bodies = {&skipped};
  // The walk goes depth first in child order: Frame-1 gives Axle, then Group-1 is entered and
  // gives Wheel and Nut. The last three children of the root add nothing.
  group.children = {&left, &right};
  root.children = {&frame, &group, &off, &excluded, &empty};
  Open(&assembly_, &root);
  project_->excluded = {L"Excluded-1"};

  CIndexList bodies, owners;
  EXPECT_EQ(doc_->CollectModelBodies(nullptr, bodies, owners, 1), 1);
  EXPECT_EQ(Names(bodies), (std::vector<std::wstring>{L"Axle", L"Wheel", L"Nut"}));
  // The owner is the component that directly holds the body, so Wheel belongs to Left-1 and not to
  // Group-1.
  EXPECT_EQ(Owners(owners), (std::vector<std::wstring>{L"Frame-1", L"Left-1", L"Right-1"}));
  bodies.ReleaseAllInterfaces();
  owners.ReleaseAllInterfaces();
  for (FakeComponent* c : {&root, &frame, &group, &left, &right, &off, &excluded, &empty})
    EXPECT_EQ(c->state.refs, 1u) << qv::to_utf8(c->name);
  for (FakeBody* b : {&wheel, &axle, &nut, &hidden, &skipped}) EXPECT_EQ(b->state.refs, 1u);
  // The assembly document is left out of this check because the record holds a reference of its
  // own to it.
  for (FakeModelDoc* m : {&sub_, &partDoc_}) EXPECT_EQ(m->state.refs, 1u);
}

TEST_F(ModelTraversal, AChildListTheHostRefusesEndsTheWalkAndKeepsWhatWasCollected) {
  FakeBody first(L"First"), later(L"Later");
  FakeComponent root(L"Root", &assembly_), one(L"One-1", &partDoc_), group(L"Group-1", &sub_),
      two(L"Two-1", &partDoc_), after(L"After-1", &partDoc_);
  one.bodies = {&first};
  after.bodies = {&later};
  group.children = {&two};
  // S_FALSE passes COM's SUCCEEDED test, so this refusal is noticed only by a walk that compares
  // the answer with S_OK.
  group.childrenAnswer = S_FALSE;
  root.children = {&one, &group, &after};
  Open(&assembly_, &root);
  CIndexList bodies, owners;
  EXPECT_EQ(doc_->CollectModelBodies(nullptr, bodies, owners, 0), 0);
  // One-1 comes before the refusing group and its body stays listed. After-1 comes later and is
  // not reached.
  EXPECT_EQ(Names(bodies), std::vector<std::wstring>{L"First"});
  // The caller has to release the lists even when the walk returned 0, because what they hold
  // still carries references.
  bodies.ReleaseAllInterfaces();
  owners.ReleaseAllInterfaces();
  for (FakeComponent* c : {&root, &one, &group, &two, &after}) EXPECT_EQ(c->state.refs, 1u);
}

TEST_F(ModelTraversal, TransparencyReachesEveryBodyAndFaceOfAPart) {
  FakeBody a(L"A", 2), b(L"B", 3);
  b.state.lookReadable = false;  // keeps its look; its faces still change
  part_.bodies = {&a, &b};
  Open(&part_, nullptr);
  doc_->SetModelTransparency(0.75);
  std::vector<double> expected(kLookSize, 0.25);
  // One slot changes and the rest keep 0.25, so the walk must read the values, alter one and write
  // the whole set back.
  expected[kMaterialTransparency] = 0.75;
  EXPECT_EQ(part_.state.look, expected);
  EXPECT_EQ(a.state.look, expected);
  // The body whose look could not be read is not written either. Had it been, its values would
  // differ from the initial ones.
  EXPECT_EQ(b.state.look, std::vector<double>(kLookSize, 0.25));
  for (FakeBody* body : {&a, &b})
    for (const FakeFace& face : body->faces) {
      EXPECT_EQ(face.state.look, expected);
      EXPECT_EQ(face.state.refs, 1u);
    }
  EXPECT_EQ(a.state.refs, 1u);
  EXPECT_EQ(part_.state.refs, 2u);  // the record's own reference
}

TEST_F(ModelTraversal, TheComponentVisitorSetsComponentDocumentAndBodies) {
  FakeBody body(L"B", 1);
  FakeComponent used(L"Used-1", &partDoc_), off(L"Off-1", &partDoc_);
  used.bodies = {&body};
  // Both components share one body and one document. The suppressed one is visited first, so that
  // the body's 0.25 can be checked before the second visit changes it.
  off.bodies = {&body};
  off.suppressed = VARIANT_TRUE;
  // The visitor receives the value by address through its context argument, so it has to outlive
  // both calls.
  const double t = 0.5;
  // The 0 returned here is the answer expected of a visit that went through.
  EXPECT_EQ(SetComponentTransparencyVisitor(&off, &t), 0);
  EXPECT_EQ(off.state.look[kMaterialTransparency], 0.5);
  EXPECT_EQ(partDoc_.state.look[kMaterialTransparency], 0.5);
  EXPECT_EQ(body.state.look[kMaterialTransparency], 0.25);  // a suppressed part keeps its bodies' look
  EXPECT_EQ(SetComponentTransparencyVisitor(&used, &t), 0);
  EXPECT_EQ(body.state.look[kMaterialTransparency], 0.5);
  EXPECT_EQ(body.faces[0].state.look[kMaterialTransparency], 0.5);
  EXPECT_EQ(body.state.refs, 1u);
  EXPECT_EQ(partDoc_.state.refs, 1u);
}

// The copies of a part's bodies, from the stand-in host's part document:
// new bodies with the originals' boxes; excluded bodies are not copied.
TEST_F(ModelTraversal, BodyCopiesOfAStandInPart) {
  qvhost::test::TempFolder folder;
  // The sides of 1, 2 and 3 all differ, so a swapped axis in the copied body's box would show.
  BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(),
                   (folder.Path() / "box.brep").string().c_str());
  folder.Write("project.json", R"({"version": 1, "model": "box.brep"})");
  auto app = qv::host::HostApp::create();
  std::string error;
  qv::host::HostDocument* host = app->open_document(folder.Path().string(), &error);
  ASSERT_NE(host, nullptr) << error;
  record_ = new CDocProjects(host, 1);
  doc_ = CDoc::CreateObject();
  doc_->Init(record_, &configuration_);
  project_ = new ExcludingProject;
  project_->folder = qv::to_stored_path(folder_);
  project_->AddRef();
  doc_->SetProject(project_);

  CHostBodyList copies;
  ASSERT_EQ(doc_->GetModelBodyCopies(&copies), 1);
  ASSERT_EQ(copies.size(), 1u);
  double box[6] = {};
  ASSERT_EQ(copies.front()->GetBodyBox(box), S_OK);
  // The box holds the lowest x, y, z first and the highest after them, so 3 minus 0 is the x side
  // of 1 and 5 minus 2 the z side of 3.
  EXPECT_NEAR(box[3] - box[0], 1.0, 1e-6);
  EXPECT_NEAR(box[5] - box[2], 3.0, 1e-6);
  // The list does not release its pointers when cleared, so each copy is released here before it
  // is dropped and the list is filled again.
  for (IHostModelerBody* copy : copies) copy->Release();
  copies.clear();

  std::wstring name;
  {
    IEnumHostBodies* bodies = nullptr;
    ASSERT_EQ(static_cast<IHostPartDoc*>(host)->EnumBodies(0, 0, &bodies), S_OK);
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(bodies->Next(1, &body, &fetched), S_OK);
    // The name is read from the host instead of being written out, because the host chooses it
    // when it loads the shape.
    name = BodyNameOf(body);
    body->Release();
    bodies->Release();
  }
  project_->excluded = {name};
  ASSERT_EQ(doc_->GetModelBodyCopies(&copies), 1);
  // An exclusion that leaves no body is still a success, with an empty list.
  EXPECT_TRUE(copies.empty());
  // The document and the record refer to the host's document, so they have to go before the
  // application that owns it is destroyed.
  DocTest::TearDown();
  CDocMap::DeleteRecord(record_);
  // Keeps the fixture's TearDown from deleting the record a second time.
  record_ = nullptr;
  app->destroy();
}

// ---- fillets ----

class FakeFillet : public IHostFilletData {
 public:
  LONG type = 0;
  double radius = 0.0;
  // Counted directly instead of through Counted, since a fillet's data carries no material values.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IHostFilletData) return Hand(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetFilletType(LONG* t) override {
    *t = type;
    return S_OK;
  }
  HRESULT GetDefaultRadius(double* r) override {
    *r = radius;
    return S_OK;
  }
};

class FakeFeature : public IHostFeature {
 public:
  std::wstring typeName = L"Fillet", name = L"Fillet1";
  FakeFillet data;
  VARIANT_BOOL suppressed = VARIANT_FALSE;
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IHostFeature) return Hand(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeName(BSTR* t) override {
    *t = qv::bstr_from_wstring(typeName);
    return S_OK;
  }
  HRESULT GetName(BSTR* n) override {
    *n = qv::bstr_from_wstring(name);
    return S_OK;
  }
  // Hands out the embedded data with one added reference, so a visitor that forgets to release it
  // leaves the count at 2.
  HRESULT GetDefinition(IUnknown** d) override {
    *d = &data;
    data.AddRef();
    return S_OK;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* s) override {
    *s = suppressed;
    return S_OK;
  }
};

class Fillets : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Set before the document is made, so that its journal is written in the test's folder, where
    // JournalText reads it.
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
  }
  // The document's journal (in the project folder).
  std::string JournalText() const { return Read("qvpost.txt"); }
};

TEST_F(Fillets, ARadiusUpToTheThresholdIsListedAndBothAreJournalled) {
  CFilletList list;
  // The visitor gets everything through this context: the document for the journal, the list to
  // fill and the largest radius to accept.
  SFilletWalkContext context{doc_, &list, 0.002};
  FakeFeature atThreshold, larger;
  atThreshold.data.type = 1;
  atThreshold.data.radius = 0.002;
  atThreshold.suppressed = VARIANT_TRUE;
  larger.name = L"Fillet2";
  // The next double above 0.002 is the smallest radius that must be refused, which shows that the
  // limit itself is included.
  larger.data.radius = std::nextafter(0.002, 1.0);
  EXPECT_EQ(CollectFilletVisitor(nullptr, &atThreshold, &context), 0);
  EXPECT_EQ(CollectFilletVisitor(nullptr, &larger, &context), 0);
  ASSERT_EQ(list.size(), 1u);
  const CFilletRecord& record = list.front();
  EXPECT_EQ(record.featureName, L"Fillet1");
  EXPECT_EQ(record.selectionName, L"Fillet1");
  EXPECT_EQ(record.kind, L"Fillet");
  EXPECT_EQ(record.radius, 0.002);
  // The suppression state is taken over as it stands, and VARIANT_TRUE is -1.
  EXPECT_EQ(record.state, -1);
  EXPECT_TRUE(record.componentName.empty());
  EXPECT_EQ(atThreshold.data.refs, 1u);
  EXPECT_EQ(larger.data.refs, 1u);
  const std::string journal = JournalText();
  // The larger radius is journalled too, although it is not listed. It prints as 0.002 as well,
  // because the difference lies far below the digits written.
  EXPECT_NE(journal.find("FilletType = 1\nDefR = 0.002\nFilletType = 0\nDefR = 0.002\n"), std::string::npos) << journal;
}

TEST_F(Fillets, OtherFeaturesAreSkippedAndAComponentNamesTheSelection) {
  CFilletList list;
  SFilletWalkContext context{doc_, &list, 1.0};
  FakeFeature chamfer;
  chamfer.typeName = L"Chamfer";
  // The feature's type name decides. A skipped feature still returns 0, the same answer as a
  // listed one.
  EXPECT_EQ(CollectFilletVisitor(nullptr, &chamfer, &context), 0);
  EXPECT_TRUE(list.empty());

  FakeModelDoc partDoc(1);
  FakeComponent owner(L"Bracket-2", &partDoc);
  FakeFeature fillet;
  fillet.data.radius = 0.5;
  EXPECT_EQ(CollectFilletVisitor(&owner, &fillet, &context), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().componentName, L"Bracket-2");
  // With an owner component the selection name is the feature name, an @ sign and the component's
  // selection name. Without one it is the feature name alone, as in the test before.
  EXPECT_EQ(list.front().selectionName, L"Fillet1@" + list.front().componentSelectionName);
  EXPECT_EQ(list.front().state, 0);
  EXPECT_EQ(owner.state.refs, 1u);
}

TEST_F(Fillets, TheListingOfAWholeModelWaitsForTheModelWalks) {
  CFilletList list;
  EXPECT_EQ(doc_->CollectSmallFillets(list, 1.0), 1);
  EXPECT_TRUE(list.empty());
}

}  // namespace
