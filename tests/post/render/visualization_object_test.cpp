// Visualization objects of a listed model view: the document hands them
// out by name, each method follows its table row, the kinds without a list
// of their own never render on Show, and the view's reset hands objects
// still in use to the current view.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/render/COpenGL.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

// A project that counts its item look-ups by name (and finds none).
class LookupProject : public qvtest::FakeProject {
 public:
  std::vector<std::wstring> asked;
  HRESULT GetNamedItem(const std::wstring& name, IUnknown** item) override {
    asked.push_back(name);
    *item = nullptr;
    return S_OK;
  }
};

// A held object that counts its references.
class Held : public qv::ComObject<IUnknown> {
 public:
  ULONG Count() {
    AddRef();
    return Release();
  }
};

class VisualizationObject : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    project_ = new LookupProject;
    project_->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project_);
    doc_->m_modelSize = 1.0;
    listed_ = AddView(&hostKeys_[0]);
  }
  void TearDown() override {
    for (char& key : hostKeys_) doc_->RemoveView(reinterpret_cast<IHostModelView*>(&key));
    GLViewTest::TearDown();
  }
  // A view the document lists (and owns), drawing into the test's surface.
  CModelView* AddView(char* key) {
    auto* host = reinterpret_cast<IHostModelView*>(key);
    auto* view = new CModelView(doc_, host);
    view->m_glDeviceContext = dc_;
    view->m_glContext = context_;
    view->m_hostWindow = window_;  // the key is never called
    doc_->AddView(host, view);
    doc_->SelectView(host);
    return view;
  }
  // The object of `name` as a client gets it (one reference, the caller's).
  IVisualizationObject* Scene(const wchar_t* name) {
    qv::Bstr text(name);
    IVisualizationObject* object = nullptr;
    EXPECT_EQ(doc_->GetSceneObject(text.get(), &object), S_OK);
    return object;
  }
  static CVisualizationObject* Impl(IVisualizationObject* object) { return static_cast<CVisualizationObject*>(object); }
  static LONG Kind(IVisualizationObject* object) {
    LONG kind = -1;
    object->get_Kind(&kind);
    return kind;
  }

  LookupProject* project_ = nullptr;
  char hostKeys_[2] = {};
  CModelView* listed_ = nullptr;
};

TEST_F(VisualizationObject, TheDocumentHandsOutOneObjectPerNameAndMap) {
  IVisualizationObject* first = Scene(L"marker");
  IVisualizationObject* again = Scene(L"marker");
  EXPECT_EQ(first, again);
  ASSERT_NE(listed_->m_sceneObjects.Lookup(L"marker"), nullptr);
  EXPECT_EQ(*listed_->m_sceneObjects.Lookup(L"marker"), Impl(first));
  // The overlay map is a map of its own.
  qv::Bstr name(L"marker");
  IVisualizationObject* overlay = nullptr;
  EXPECT_EQ(doc_->GetOverlayObject(name.get(), &overlay), S_OK);
  EXPECT_NE(overlay, first);
  // An empty name becomes a new identifier.
  IVisualizationObject* unnamed = Scene(L"");
  BSTR text = nullptr;
  EXPECT_EQ(unnamed->get_Name(&text), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(text).size(), 36u);
  SysFreeString(text);
  for (IVisualizationObject* o : {first, again, overlay, unnamed}) o->Release();
}

TEST_F(VisualizationObject, WithoutAModelViewNothingIsHandedOut) {
  doc_->RemoveView(reinterpret_cast<IHostModelView*>(&hostKeys_[0]));
  IVisualizationObject* object = nullptr;
  qv::Bstr name(L"marker");
  EXPECT_EQ(doc_->GetSceneObject(name.get(), &object), S_FALSE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(doc_->GetOverlayObject(name.get(), nullptr), E_POINTER);
}

// A new object is hidden, of kind 1 (draws nothing), and fails to render
// without leaving a list.
TEST_F(VisualizationObject, ANewObjectIsHiddenOfKindOneAndDrawsNothing) {
  IVisualizationObject* object = Scene(L"fresh");
  EXPECT_EQ(Kind(object), 1);
  VARIANT_BOOL hidden = 0;
  EXPECT_EQ(object->get_Hidden(&hidden), S_OK);
  EXPECT_EQ(hidden, 1);
  GLRecorder gl;
  EXPECT_EQ(object->Render(), E_FAIL);
  EXPECT_EQ(Impl(object)->GetList(), 0u);
  EXPECT_EQ(gl.Count("glBegin"), 0);
  object->Release();
}

TEST_F(VisualizationObject, NullOutPointersAndAnEmptyName) {
  CVisualizationObject object(L"", doc_, listed_);
  EXPECT_EQ(object.get_Hidden(nullptr), E_POINTER);
  EXPECT_EQ(object.get_Name(nullptr), E_POINTER);
  EXPECT_EQ(object.get_Kind(nullptr), E_POINTER);
  EXPECT_EQ(object.get_HasGeometry(nullptr), E_POINTER);
  EXPECT_EQ(object.put_Object(nullptr), E_POINTER);
  EXPECT_EQ(object.get_Object(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object.SetFrame(nullptr, 1.0f), E_INVALIDARG);
  BSTR name = reinterpret_cast<BSTR>(&object);
  EXPECT_EQ(object.get_Name(&name), S_FALSE);
  EXPECT_EQ(name, nullptr);
}

TEST_F(VisualizationObject, SetGeometryWithNoPointsKeepsTheOldGeometry) {
  CVisualizationObject object(L"g", doc_, listed_);
  float points[6] = {1, 2, 3, 4, 5, 6}, vectors[6] = {0, 0, 1, 0, 1, 0}, colour[3] = {1, 0.5f, 0};
  EXPECT_EQ(object.SetGeometry(2, points, vectors, colour, 3.0f), S_OK);
  points[0] = 99;  // copied, not held
  EXPECT_EQ(object.SetGeometry(0, nullptr, nullptr, nullptr, 7.0f), S_FALSE);
  EXPECT_EQ(object.PointCount(), 2);
  ASSERT_NE(object.Points(), nullptr);
  EXPECT_EQ(object.Points()[0], 1.0f);
  EXPECT_EQ(object.Vectors()[4], 1.0f);
  EXPECT_EQ(object.Colour()[1], 0.5f);
  EXPECT_EQ(object.Scale(), 3.0f);
}

TEST_F(VisualizationObject, SetFrameScalesBySizeAndNormalisesTheAxes) {
  struct SCase {
    LONG kind;
    float scale;
  };
  float frame[12] = {1, 2, 3, /* axes */ 2, 0, 0, 0, 0, 5, 0, 0.5f, 0};
  for (const SCase& c : {SCase{19, 0.5f}, SCase{20, 0.9f}, SCase{0, 0.9f}}) {
    CVisualizationObject object(L"f", doc_, listed_);
    object.put_Kind(c.kind);
    EXPECT_EQ(object.SetFrame(frame, 10.0f), S_OK);
    EXPECT_FLOAT_EQ(object.Scale(), c.scale) << c.kind;
    EXPECT_EQ(object.PointCount(), 1);
    const float expected[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(object.Vectors()[i], expected[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(object.Colour()[i], 0.0f);
  }
}

// get_HasGeometry by kind: the result and the HRESULT.
TEST_F(VisualizationObject, HasGeometryFollowsTheKind) {
  struct SCase {
    LONG kind;
    bool points, item;
    VARIANT_BOOL has;
    HRESULT hr;
  };
  const SCase cases[] = {
      {0, false, false, 0, S_OK},  {0, true, false, 1, S_OK},   {19, true, false, 1, S_OK},
      {3, false, false, 0, S_OK},  {3, true, false, 1, S_OK},   {5, false, false, 0, S_OK},
      {10, false, true, 1, S_OK},  {13, false, true, 1, S_OK},  {21, false, false, 1, S_FALSE},
      {4, false, false, 1, S_FALSE}, {25, false, false, 1, S_FALSE},
  };
  float points[3] = {0, 0, 0}, vectors[3] = {0, 0, 1};
  for (const SCase& c : cases) {
    CVisualizationObject object(L"h", doc_, listed_);
    object.put_Kind(c.kind);
    if (c.points) object.SetGeometry(1, points, vectors, nullptr, 0.0f);
    auto* held = new Held;
    if (c.item) object.put_Object(held);
    held->Release();
    VARIANT_BOOL has = -1;
    EXPECT_EQ(object.get_HasGeometry(&has), c.hr) << c.kind;
    EXPECT_EQ(has, c.has) << c.kind;
  }
}

// Kinds 13 and 21 draw into the caller's list or frame: no list of their
// own, and Show never renders them.
TEST_F(VisualizationObject, KindsThirteenAndTwentyOneHaveNoListOfTheirOwn) {
  for (LONG kind : {13, 21}) {
    CVisualizationObject object(L"k", doc_, listed_);
    object.put_Kind(kind);
    EXPECT_FALSE(object.IsVisible());
    EXPECT_FALSE(object.NeedsRebuild());
    GLRecorder gl;
    EXPECT_EQ(object.Show(), S_OK);
    EXPECT_FALSE(object.IsHidden());
    EXPECT_EQ(object.GetList(), 0u);
    EXPECT_EQ(gl.Count("glNewList"), 0);
  }
  CVisualizationObject other(L"k", doc_, listed_);
  other.put_Kind(19);
  EXPECT_TRUE(other.IsVisible());
  EXPECT_TRUE(other.NeedsRebuild());
}

TEST_F(VisualizationObject, PutObjectIsRefusedForTheKindsThatTakeTheirItemByName) {
  auto* held = new Held;
  for (LONG kind = 0; kind < 32; ++kind) {
    CVisualizationObject object(L"o", doc_, listed_);
    object.put_Kind(kind);
    const bool byName = (kind >= 15 && kind <= 18) || (kind >= 24 && kind <= 26);
    EXPECT_EQ(object.put_Object(held), byName ? S_FALSE : S_OK) << kind;
    IUnknown* back = nullptr;
    EXPECT_EQ(object.get_Object(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK) << kind;
    EXPECT_EQ(back, byName ? nullptr : static_cast<IUnknown*>(held)) << kind;
    if (back != nullptr) back->Release();
    EXPECT_EQ(held->Count(), byName ? 1u : 2u) << kind;
  }
  EXPECT_EQ(held->Count(), 1u);  // every object let its reference go
  held->Release();
}

TEST_F(VisualizationObject, RenderWithoutContextsAnswersSFalse) {
  CVisualizationObject object(L"r", doc_, listed_);
  object.put_Kind(19);
  float frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  object.SetFrame(frame, 1.0f);
  listed_->m_glContext = nullptr;
  EXPECT_EQ(object.Render(), S_FALSE);
  EXPECT_EQ(object.GetList(), 0u);
  EXPECT_TRUE(object.NeedsRebuild());
}

TEST_F(VisualizationObject, KindThirtyLooksItsItemUpAndFails) {
  CVisualizationObject object(L"Radiation 1", doc_, listed_);
  object.put_Kind(30);
  EXPECT_EQ(object.Render(), E_FAIL);
  ASSERT_EQ(project_->asked.size(), 1u);
  EXPECT_EQ(project_->asked[0], L"Radiation 1");
  EXPECT_EQ(object.GetList(), 0u);
}

TEST_F(VisualizationObject, DeleteTakesTheObjectOutOfItsViewAndFreesTheGeometry) {
  IVisualizationObject* object = Scene(L"gone");
  float points[3] = {0, 0, 0}, vectors[3] = {0, 0, 1};
  object->SetGeometry(1, points, vectors, nullptr, 2.0f);
  EXPECT_EQ(object->Delete(), S_OK);
  EXPECT_EQ(listed_->m_sceneObjects.Lookup(L"gone"), nullptr);
  EXPECT_EQ(Impl(object)->PointCount(), 0);
  EXPECT_EQ(Impl(object)->Scale(), 0.0f);
  // The map's reference went with it: ours is the last.
  EXPECT_EQ(object->Release(), 0u);
}

TEST_F(VisualizationObject, TheDispatchPartReachesTheMethodsByName) {
  IVisualizationObject* object = Scene(L"d");
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"put_Kind")};
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 19;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(dispatch->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Kind(object), 19);
  dispatch->Release();
  object->Release();
}

// A reset view hands the objects a client still holds to the document's
// current view, marked for rebuild; the others go with the view.
TEST_F(VisualizationObject, AResetViewHandsHeldObjectsToTheCurrentView) {
  IVisualizationObject* kept = Scene(L"kept");
  Scene(L"dropped")->Release();  // only the map holds it now
  CModelView* other = AddView(&hostKeys_[1]);
  ASSERT_EQ(doc_->GetModelView(), other);
  listed_->ResetView(1);
  EXPECT_TRUE(listed_->m_sceneObjects.IsEmpty());
  ASSERT_NE(other->m_sceneObjects.Lookup(L"kept"), nullptr);
  EXPECT_EQ(other->m_sceneObjects.Lookup(L"dropped"), nullptr);
  EXPECT_EQ(Impl(kept)->GetView(), other);
  EXPECT_TRUE(Impl(kept)->NeedsRebuild());
  kept->Release();
}

// The current view keeps its own object of a name both views hold: the
// closing view's object is not added a second time and keeps its view.
TEST_F(VisualizationObject, AHandOverLeavesANameTheCurrentViewHoldsAlready) {
  IVisualizationObject* mine = Scene(L"shared");
  CModelView* other = AddView(&hostKeys_[1]);
  IVisualizationObject* theirs = Scene(L"shared");
  ASSERT_NE(mine, theirs);
  listed_->ResetView(1);
  EXPECT_TRUE(listed_->m_sceneObjects.IsEmpty());
  CVisualizationObject** held = other->m_sceneObjects.Lookup(L"shared");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, Impl(theirs));
  EXPECT_EQ(Impl(mine)->GetView(), listed_);
  // Only the client's reference is left on the closing view's object.
  EXPECT_EQ(mine->Release(), 0u);
  theirs->Release();
}

// A reset of the current view with no other view lets its objects go
// from its maps; one a client holds stays an object of the view.
TEST_F(VisualizationObject, AResetWithoutAnotherViewEmptiesTheMaps) {
  IVisualizationObject* kept = Scene(L"kept");
  listed_->ResetView(1);
  EXPECT_TRUE(listed_->m_sceneObjects.IsEmpty());
  EXPECT_EQ(Impl(kept)->GetView(), listed_);
  EXPECT_EQ(kept->Delete(), S_OK);
  EXPECT_EQ(kept->Release(), 0u);
}

// With no other view to take it, an object a client holds outlives its
// view: it belongs to nothing and renders nothing.
TEST_F(VisualizationObject, AnObjectOutlivingItsViewBelongsToNothing) {
  IVisualizationObject* object = Scene(L"orphan");
  object->put_Kind(19);
  float frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  object->SetFrame(frame, 1.0f);
  doc_->RemoveView(reinterpret_cast<IHostModelView*>(&hostKeys_[0]));
  EXPECT_EQ(Impl(object)->GetView(), nullptr);
  EXPECT_EQ(object->Show(), S_FALSE);
  EXPECT_EQ(object->Delete(), S_OK);
  EXPECT_EQ(object->Release(), 0u);
}

// --- drawing ---

const float kFrame[12] = {0.1f, 0.2f, 0.3f, 1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(VisualizationObject, ShowCompilesATriadIntoTheObjectsOwnList) {
  IVisualizationObject* object = Scene(L"axes");
  object->put_Kind(19);
  object->SetFrame(const_cast<float*>(kFrame), 1.0f);
  GLRecorder gl;
  EXPECT_EQ(object->Show(), S_OK);
  const uint32_t list = Impl(object)->GetList();
  ASSERT_NE(list, 0u);
  EXPECT_FALSE(Impl(object)->NeedsRebuild());
  EXPECT_EQ(gl.Count("glNewList"), 1);
  EXPECT_EQ(gl.Count("glEndList"), 1);
  EXPECT_EQ(gl.Count("glMultMatrixf"), 3);  // one arrow per axis
  EXPECT_EQ(gl.MatrixDepth(), 0);
  ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  EXPECT_TRUE(glIsList(list));
  // A second show finds the list up to date.
  gl.Clear();
  EXPECT_EQ(object->Show(), S_OK);
  EXPECT_EQ(gl.Count("glNewList"), 0);
  object->Release();
}

// A triad given one vector by SetGeometry lacks two axes: it renders (the
// kind always succeeds) but draws no arrow rather than read past them.
TEST_F(VisualizationObject, ATriadWithoutItsThreeAxesDrawsNothing) {
  CVisualizationObject object(L"short", doc_, listed_);
  object.put_Kind(20);
  float point[3] = {0, 0, 0}, vector[3] = {0, 0, 1};
  object.SetGeometry(1, point, vector, nullptr, 1.0f);
  GLRecorder gl;
  EXPECT_EQ(object.Render(), S_OK);
  EXPECT_EQ(gl.Count("glMultMatrixf"), 0);
  EXPECT_EQ(gl.Count("glBegin"), 0);
}

TEST_F(VisualizationObject, SymbolAndDirectionKindsDrawTheirGeometry) {
  for (LONG kind : {0, 3}) {
    SCOPED_TRACE(kind);
    CVisualizationObject object(L"s", doc_, listed_);
    object.put_Kind(kind);
    float point[3] = {0, 0, 0}, vector[3] = {0, 0, 1}, colour[3] = {1, 0, 0};
    object.SetGeometry(1, point, vector, colour, 0.0f);
    GLRecorder gl;
    EXPECT_EQ(object.Render(), S_OK);
    EXPECT_NE(object.GetList(), 0u);
    EXPECT_GT(gl.Vertices().size(), 0u);
    EXPECT_EQ(gl.MatrixDepth(), 0);
  }
}

// The regeneration renders the scene map's objects that are shown and
// marked, and leaves the hidden ones.
TEST_F(VisualizationObject, TheRegenerationRendersShownObjectsOfTheSceneMap) {
  IVisualizationObject* shown = Scene(L"shown");
  IVisualizationObject* hidden = Scene(L"hidden");
  for (IVisualizationObject* o : {shown, hidden}) {
    o->put_Kind(19);
    o->SetFrame(const_cast<float*>(kFrame), 1.0f);
  }
  Impl(shown)->Show();
  Impl(shown)->MarkForRebuild();
  EXPECT_EQ(doc_->m_scene.GLRegenerate6(listed_), 1);
  EXPECT_NE(Impl(shown)->GetList(), 0u);
  EXPECT_FALSE(Impl(shown)->NeedsRebuild());
  EXPECT_EQ(Impl(hidden)->GetList(), 0u);
  EXPECT_TRUE(Impl(hidden)->NeedsRebuild());
  shown->Release();
  hidden->Release();
}

// Kinds whose drawings belong to parts not in this build say so and fail,
// leaving no list.
TEST_F(VisualizationObject, KindsWhoseDrawingIsNotBuiltSaySoAndFail) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  struct SCase {
    LONG kind;
    const char* drawing;
  };
  for (const SCase& c : {SCase{5, "COpenGL::DrawPlaneObject"}, SCase{10, "COpenGL::DrawPlotObject"},
                         SCase{13, "COpenGL::DrawPointSequence"}}) {
    SCOPED_TRACE(c.kind);
    CVisualizationObject object(L"n", doc_, listed_);
    object.put_Kind(c.kind);
    auto* held = new Held;
    object.put_Object(held);
    held->Release();
    EXPECT_EQ(object.Render(), E_FAIL);
    EXPECT_EQ(object.GetList(), 0u);
    const std::string line =
        std::string(c.drawing) + " (kind " + std::to_string(c.kind) + ") is not available in this build";
    EXPECT_NE(Read("global_qvpost.txt").find(line), std::string::npos);
  }
}

// The scene draws each shown object's list in its pass; hidden objects
// are left out.
TEST_F(VisualizationObject, TheSceneCallsTheListsOfShownObjects) {
  IVisualizationObject* triad = Scene(L"triad");
  IVisualizationObject* symbols = Scene(L"symbols");
  IVisualizationObject* hidden = Scene(L"hidden");
  triad->put_Kind(19);
  triad->SetFrame(const_cast<float*>(kFrame), 1.0f);
  float point[3] = {0, 0, 0}, vector[3] = {0, 0, 1};
  for (IVisualizationObject* o : {symbols, hidden}) {
    o->put_Kind(0);
    o->SetGeometry(1, point, vector, nullptr, 0.0f);
  }
  for (IVisualizationObject* o : {triad, symbols, hidden}) ASSERT_EQ(o->Show(), S_OK);
  hidden->Hide();
  ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  glViewport(0, 0, 128, 48);
  listed_->SaveFrameMatrices();
  GLRecorder gl;
  doc_->m_scene.DrawScene(listed_);
  std::vector<double> called;
  for (const GLCall& c : gl.Named("glCallList")) called.push_back(c.args[0]);
  auto has = [&](IVisualizationObject* o) {
    return std::find(called.begin(), called.end(), static_cast<double>(Impl(o)->GetList())) != called.end();
  };
  EXPECT_TRUE(has(triad));
  EXPECT_TRUE(has(symbols));
  EXPECT_FALSE(has(hidden));
  EXPECT_EQ(gl.MatrixDepth(), 0);
  for (IVisualizationObject* o : {triad, symbols, hidden}) o->Release();
}

}  // namespace
