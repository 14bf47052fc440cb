// The host model walks, the selection name of a component, the reference
// attribute definition, the sink notification, a body in a stream and the
// face frame. The component fakes count their references, so a walk that
// keeps or drops one shows as a count that does not return to 1.
#include "post/render/HostTraversal.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cad/host_app.h"
#include "host/cad/host_modeler.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/win/wtext.h"
#include "post/host_stubs.h"

namespace {

// The tests keep these fakes on the stack, so the count starts at 1 for the test itself and
// Release only lowers it; reaching 0 deletes nothing.
class Component : public IHostComponent {
 public:
  explicit Component(std::wstring n) : name(std::move(n)) {}
  std::wstring name;
  std::vector<Component*> children;
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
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
  // Every pointer handed out carries a reference of its own that the caller has to release. The
  // count must not exceed the number of children, since the loop indexes the vector with it
  // directly.
  HRESULT GetChildren(LONG count, IHostComponent** out) override {
    for (LONG i = 0; i < count; ++i) {
      children[static_cast<size_t>(i)]->AddRef();
      out[i] = children[static_cast<size_t>(i)];
    }
    return S_OK;
  }
};

// The context passed through a walk: it gathers the names in visiting order and says where to
// stop. With the default answer of 0 the walk runs to its end, whichever name stopAt holds.
struct SVisits {
  std::vector<std::wstring> names;
  std::wstring stopAt;
  int answer = 0;
};

// The callback given to the walks. A non-zero return ends the walk and becomes its result. The
// downcast holds because the tests build their trees from Component objects alone.
int Record(IHostComponent* component, void* context) {
  auto* visits = static_cast<SVisits*>(context);
  const std::wstring name = static_cast<Component*>(component)->name;
  visits->names.push_back(name);
  return name == visits->stopAt ? visits->answer : 0;
}

// The root is only the starting point: the callback is given its descendants, so a lone root
// yields no visit and the result 0.
TEST(HostTraversal, AComponentWithoutChildrenIsNotVisited) {
  Component root(L"Root");
  SVisits visits;
  EXPECT_EQ(TraverseComponents(&root, &Record, &visits), 0);
  EXPECT_TRUE(visits.names.empty());
}

// Root: A (A1, A2), B (B1), C. Depth first, parents before children; a
// stop at B leaves B's children and C unvisited but released.
TEST(HostTraversal, TheWalkGoesDepthFirstAndStopsAtTheFirstAnswer) {
  Component root(L"Root"), a(L"A"), a1(L"A1"), a2(L"A2"), b(L"B"), b1(L"B1"), c(L"C");
  a.children = {&a1, &a2};
  b.children = {&b1};
  root.children = {&a, &b, &c};
  SVisits all;
  EXPECT_EQ(TraverseComponents(&root, &Record, &all), 0);
  EXPECT_EQ(all.names, (std::vector<std::wstring>{L"A", L"A1", L"A2", L"B", L"B1", L"C"}));

  // B answers 7, which must come back unchanged as the result of the whole walk, through the level
  // that was being visited.
  SVisits stopped{{}, L"B", 7};
  EXPECT_EQ(TraverseComponents(&root, &Record, &stopped), 7);
  EXPECT_EQ(stopped.names, (std::vector<std::wstring>{L"A", L"A1", L"A2", L"B"}));
  // This variant stays on the first level: A and B have children, yet A1, A2 and B1 must not
  // appear.
  SVisits direct;
  EXPECT_EQ(VisitChildComponents(&root, &Record, &direct), 0);
  EXPECT_EQ(direct.names, (std::vector<std::wstring>{L"A", L"B", L"C"}));
  // By now three walks have run, one of them cut short, and each component must be back to the
  // single reference it started with.
  for (Component* each : {&root, &a, &a1, &a2, &b, &b1, &c}) EXPECT_EQ(each->refs, 1u) << qv::to_utf8(each->name);
}

// A model document that answers its type and path only.
class Document : public qvtest::StubModelDoc {
 public:
  LONG type = 2;
  std::wstring path;
  HRESULT GetPathName(BSTR* out) override {
    *out = qv::bstr_from_wstring(path);
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = type;
    return S_OK;
  }
};

// One naming example: the document's type and path, the component name passed in, and the
// selection name expected for it.
struct SelectionNameCase {
  LONG type;
  const wchar_t* assemblyPath;
  const wchar_t* component;
  const wchar_t* expected;
};

class SelectionName : public ::testing::TestWithParam<SelectionNameCase> {};

TEST_P(SelectionName, FollowsTheLevelsOfTheName) {
  Document doc;
  doc.type = GetParam().type;
  doc.path = GetParam().assemblyPath;
  EXPECT_EQ(GetComponentSelectionName(&doc, GetParam().component), GetParam().expected);
}

// The document's title is its file name without folder and extension, here Asm. The first level of
// the name gets @Asm unless it already ends that way; @Asm does not count for Asm2, so that title
// is appended. Each deeper level gets the parent's name cut at its dash: Sub1-1/Part1-2 becomes
// Sub1-1@Asm/Part1-2@Sub1. A parent without a dash leaves nothing after the @. With type 1 the
// name passes through untouched, slashes and @ included.
INSTANTIATE_TEST_SUITE_P(
    Names, SelectionName,
    ::testing::Values(SelectionNameCase{2, L"C:\\models\\Asm.sldasm", L"Part1-1", L"Part1-1@Asm"},
                      SelectionNameCase{2, L"C:\\models\\Asm.sldasm", L"Part1-1@Asm", L"Part1-1@Asm"},
                      SelectionNameCase{2, L"C:\\models\\Asm2.sldasm", L"Part1-1@Asm", L"Part1-1@Asm@Asm2"},
                      SelectionNameCase{2, L"C:\\models\\Asm.sldasm", L"Sub1-1/Part1-2", L"Sub1-1@Asm/Part1-2@Sub1"},
                      SelectionNameCase{2, L"C:\\models\\Asm.sldasm", L"Sub/Part1-2", L"Sub@Asm/Part1-2@"},
                      SelectionNameCase{1, L"C:\\models\\Part.sldprt", L"any/thing@x", L"any/thing@x"}));

TEST(HostTraversal, WithoutADocumentTheSelectionNameIsEmpty) {
  EXPECT_EQ(GetComponentSelectionName(nullptr, L"Part1-1"), L"");
}

// The return value cannot tell success from refusal, as both give 1. The test therefore looks at
// the returned pointer and at the definitions the application holds.
TEST(HostTraversal, TheReferenceDefinitionHasItsTwoParametersAndIsRegisteredOnce) {
  auto app = qv::host::HostApp::create();
  IHostAttributeDef* first = nullptr;
  EXPECT_EQ(DefineCutPlotReferenceAttribute(app.get(), &first), 1);
  ASSERT_NE(first, nullptr);
  const auto defs = app->attribute_definitions();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].name, "pubCutPlotRefDef");
  ASSERT_EQ(defs[0].params.size(), 2u);
  EXPECT_EQ(defs[0].params[0].name, "Uuid");
  EXPECT_EQ(defs[0].params[0].type, kHostAttrParamText);
  EXPECT_EQ(defs[0].params[1].name, "Index");
  EXPECT_EQ(defs[0].params[1].type, kHostAttrParamNumber);
  EXPECT_TRUE(defs[0].registered);
  // A refused definition answers 1: the start-up goes on.
  IHostAttributeDef* none = nullptr;
  // A null application is the refusal tried here, and the output pointer has to stay null.
  EXPECT_EQ(DefineCutPlotReferenceAttribute(nullptr, &none), 1);
  EXPECT_EQ(none, nullptr);
  first->Release();
}

// The fourth argument works both ways: with 0 before it the body is written to the stream, with 1
// it is replaced by the one read.
TEST(HostTraversal, ABodyGoesThroughAStreamAndAnEmptyOneComesBackNull) {
  auto app = qv::host::HostApp::create();
  IHostModelerBody* box = qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(1.0, 2.0, 3.0).Shape(), 4.0);
  IStream* stream = nullptr;
  // TRUE ties the memory block to the stream, so the final Release of the stream frees it too.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  IHostModelerBody* none = nullptr;
  SaveOrLoadHostBody(app.get(), stream, 0, &box);
  // Saving a null body must still leave a mark in the stream, or the second load below would have
  // nothing to read back as null.
  SaveOrLoadHostBody(app.get(), stream, 0, &none);
  LARGE_INTEGER start{};
  // Writing left the position at the end, so it goes back to the start; the two loads then read in
  // the order of the two saves.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  // A non-null dummy pointer shows that the load really writes its output. It matters most for the
  // second body, where null is the expected answer.
  IHostModelerBody* back = reinterpret_cast<IHostModelerBody*>(1);
  SaveOrLoadHostBody(app.get(), stream, 1, &back);
  ASSERT_NE(back, nullptr);
  double bounds[6] = {};
  ASSERT_EQ(back->GetBodyBox(bounds), S_OK);
  // Entries 2 and 5 are the lowest and highest z, and the box was made 3 high.
  EXPECT_NEAR(bounds[5] - bounds[2], 3.0, 1e-6);
  IHostModelerBody* second = reinterpret_cast<IHostModelerBody*>(1);
  SaveOrLoadHostBody(app.get(), stream, 1, &second);
  EXPECT_EQ(second, nullptr);
  back->Release();
  box->Release();
  stream->Release();
}

// A planar face of given normal whose sheet's centre of mass is (1, 2, 3).
class PlanarFace : public IHostFace, public IHostModelerBody {
 public:
  double normal[3] = {1.0, 0.0, 0.0};
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the face lives on the test's stack; references taken or
  // dropped on it have no effect.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetNormal(double n[3]) override {
    std::copy(normal, normal + 3, n);
    return S_OK;
  }
  HRESULT GetClosestPoint(double, double, double, double*) override { return E_NOTIMPL; }
  // The face doubles as its own sheet body, so the mass properties asked of the sheet arrive at
  // this same object.
  HRESULT CreateSheetBody(IHostModelerBody** sheet) override {
    *sheet = this;
    return S_OK;
  }
  HRESULT GetBox(double*) override { return E_NOTIMPL; }
  HRESULT GetFeature(IHostFeature**) override { return E_NOTIMPL; }
  HRESULT GetBody(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetFaceId(LONG*) override { return E_NOTIMPL; }
  HRESULT GetModelerFace(IHostModelerFace**) override { return E_NOTIMPL; }
  HRESULT GetFirstFace(IHostModelerFace**) override { return E_NOTIMPL; }
  HRESULT GetBodyType(LONG*) override { return E_NOTIMPL; }
  HRESULT Copy(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT EnumFaces(IHostFaceEnum**) override { return E_NOTIMPL; }
  HRESULT GetBodyBox(double*) override { return E_NOTIMPL; }
  // Only the first three of the twelve values, the centre of mass, are filled in; the rest keep
  // what the caller had there. The frame's origin is expected to come from these three.
  HRESULT GetMassProperties(double density, double values[12]) override {
    EXPECT_EQ(density, 1.0);
    values[0] = 1.0, values[1] = 2.0, values[2] = 3.0;
    return S_OK;
  }
  HRESULT Operations(LONG, IHostModelerBody*, LONG*, IHostBodyEnum**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetEdges(LONG, IHostEdge**) override { return E_NOTIMPL; }
  HRESULT CreateTessellation(IHostBodyTessellation**) override { return E_NOTIMPL; }
};

TEST(HostTraversal, AFaceAlongXTakesItsFrameAxisFromY) {
  PlanarFace face;
  double frame[16];
  // The 9.0 filling reveals which entries get written: twelve are replaced, the last four must
  // survive.
  std::fill(frame, frame + 16, 9.0);
  ASSERT_EQ(GetFaceFrame(&face, frame, 0, 0, nullptr), 1);
  // Three rows of axes, then the origin. The first row is the face normal (1, 0, 0), the second
  // lies along y, and the origin is the sheet's centre of mass.
  const double expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(frame[i], expected[i]) << i;
  for (int i = 12; i < 16; ++i) EXPECT_EQ(frame[i], 9.0) << "left as it was";
  // Inverted: the rows become columns and the origin -(row . p).
  ASSERT_EQ(GetFaceFrame(&face, frame, 0, 1, nullptr), 1);
  // The axes form the identity here, so transposing them changes nothing and only the origin shows
  // the inversion: -(1, 0, 0) . (1, 2, 3) = -1, and likewise -2 and -3.
  EXPECT_DOUBLE_EQ(frame[9], -1.0);
  EXPECT_DOUBLE_EQ(frame[10], -2.0);
  EXPECT_DOUBLE_EQ(frame[11], -3.0);
  face.normal[0] = 0.0;
  EXPECT_EQ(GetFaceFrame(&face, frame, 0, 0, nullptr), 0) << "a face without a normal has no frame";
}

TEST(HostTraversal, TransformFaceFrameTurnsTheRowsAndMovesTheOrigin) {
  // A quarter turn about z (rows of the rotation: x -> y, y -> -x), moved by (10, 0, 0).
  const double turn[16] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0, 1, 0, 0, 0};
  // The four trailing sevens are there to show that they are not carried over: the result must
  // have zeros in those places.
  const double frame[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 7, 7, 7, 7};
  double out[16];
  TransformFaceFrame(frame, turn, out);
  // The origin (1, 2, 3) is multiplied as a row: 1 x (0, 1, 0) + 2 x (-1, 0, 0) + 3 x (0, 0, 1) =
  // (-2, 1, 3), and the move by 10 along x gives (8, 1, 3).
  const double expected[16] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 8, 1, 3, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;
}

// A sink that records the events it gets.
class Sink : public IDispatch {
 public:
  explicit Sink(const GUID& e) : events_iid(e) {}
  GUID events_iid;
  std::vector<DISPID> events;
  ULONG refs = 1;
  // The sink also answers to the event interface's own id, which is known only at run time, and
  // hands out the same IDispatch pointer for it. Each successful query adds a reference.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != events_iid) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Besides recording the event number, this checks that the event is sent without arguments and
  // with the expected locale.
  HRESULT Invoke(DISPID id, REFIID, LCID locale, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    EXPECT_EQ(locale, 0x400u);
    EXPECT_EQ(params->cArgs, 0u);
    events.push_back(id);
    return S_OK;
  }
};

TEST(HostTraversal, EverySinkOfTheDocumentGetsEventFive) {
  auto app = qv::host::HostApp::create();
  qv::host::HostDocument* doc = app->add_document(kHostDocPart, "model.sldprt", {});
  ASSERT_NE(doc, nullptr);
  GUID events{};
  // The document names its default event interface itself. The id is needed before the sinks are
  // built, since they must recognise it, and again to find the connection point.
  doc->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
  Sink one(events), two(events);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(doc->FindConnectionPoint(events, &point), S_OK);
  DWORD a = 0, b = 0;
  ASSERT_EQ(point->Advise(&one, &a), S_OK);
  ASSERT_EQ(point->Advise(&two, &b), S_OK);
  NotifyModelEventSinks(static_cast<IHostModelDoc*>(doc));
  // Exactly one entry per sink: a sink that is skipped or notified twice fails here.
  EXPECT_EQ(one.events, std::vector<DISPID>{5});
  EXPECT_EQ(two.events, std::vector<DISPID>{5});
  point->Unadvise(a);
  point->Unadvise(b);
  point->Release();
  // Once both connections are undone the counts must be back at 1, so neither the connection point
  // nor the notification has kept a reference.
  EXPECT_EQ(one.refs, 1u);
  EXPECT_EQ(two.refs, 1u);
}

}  // namespace
