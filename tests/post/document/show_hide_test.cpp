// Show, clear, hide and delete of features on a document with two views
// sharing one OpenGL context: what each does to the current view's record,
// the other view's record and the feature's `hidden` flag; a show that
// finds a kept list does not regenerate; a failed isosurface regeneration
// leaves its record hidden; delete cleans every view even for an unknown
// id and takes the tree item.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/gfx.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/PlotLoaders.h"

namespace {

std::vector<std::wstring> g_deleted;
int g_saveFlags = 0;
int32_t g_blocking = 0;
void RecordDelete(const wchar_t* const* uid) { g_deleted.emplace_back(*uid); }
void CountSaveFlag() { ++g_saveFlags; }
int32_t BlockingState() { return g_blocking; }

int32_t Loads(CDoc*, CQVPostPlot*, const std::wstring&, CModelView*) { return 1; }
int32_t Fails(CDoc*, CQVPostPlot*, const std::wstring&, CModelView*) { return 0; }
int GreyQuad(CDoc*, const std::wstring&, CModelView*) {
  glColor3f(0.5f, 0.5f, 0.5f);
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  return 1;
}

LRESULT QuietWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }

BSTR Id(const std::wstring& text) { return qv::bstr_from_wstring(text); }

class ShowHide : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    g_deleted.clear();
    g_saveFlags = 0;
    g_blocking = 0;
    link_.pfnDeleteTreeMember = RecordDelete;
    link_.pfnSetSaveFlag = CountSaveFlag;
    link_.pfnGetBlockingState = BlockingState;
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    for (EPlotGroup group : kGroups) saved_.push_back(PlotGroupSteps(group));
    for (EPlotGroup group : kGroups) {
      SetPlotLoader(group, Loads);
      SetPlotDrawer(group, GreyQuad);
    }
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    window_ = CreateMessageWindow(QuietWindow, nullptr);
    dc_ = CreateWindowSurface(window_, 32, 32);
    ASSERT_NE(dc_, nullptr);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    ASSERT_TRUE(SetPixelFormat(dc_, ChoosePixelFormat(dc_, &pfd), &pfd));
    context_ = wglCreateContext(dc_);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) PlotGroupSteps(kGroups[i]) = saved_[i];
    doc_->Release();
    doc_ = nullptr;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    theApp.addInLink_ = savedLink_;
    DocTest::TearDown();
  }
  CModelView* AddView(uintptr_t host) {
    auto* hostView = reinterpret_cast<IHostModelView*>(host);
    auto* view = new CModelView(doc_, hostView);
    view->m_glDeviceContext = dc_;
    view->m_glContext = context_;
    doc_->AddView(hostView, view);
    views_.push_back(view);
    if (views_.size() == 1) doc_->SelectView(hostView);
    return view;
  }
  void Use(CModelView* view) { ASSERT_TRUE(doc_->SelectView(view->GetHostView())); }
  // A cut plot of the document under `key`.
  CQVPostPlot* AddCutPlot(const std::wstring& key) {
    CQVPostPlot* plot = CreatePostFeature<CQVPostCutPlot>();
    plot->identifier = key;
    plot->name = key;
    plot->SetDoc(doc_);
    doc_->MapOfKind(0)->SetAt(key, plot);
    return plot;
  }
  const TFeatureDisplayRec* Record(CModelView* view, int kind, const std::wstring& key) {
    return view->DisplayMapOfKind(kind)->Lookup(key);
  }
  void Show(CModelView* view, int kind, const std::wstring& key) {
    Use(view);
    ASSERT_EQ(doc_->OnShowFeature(kind, Id(key)), S_OK);
  }
  int Regenerations() const { return doc_->m_scene.m_regenerations; }

  static constexpr EPlotGroup kGroups[] = {EPlotGroup::kCut, EPlotGroup::kIsosurface};
  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
  std::vector<SPlotGroupSteps> saved_;
  std::vector<CModelView*> views_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

TEST_F(ShowHide, AFirstShowMakesTheRecordAndAKeptListIsReused) {
  CModelView* view = AddView(0x1000);
  CQVPostPlot* plot = AddCutPlot(L"A");
  plot->hidden = 1;
  const int before = Regenerations();
  Show(view, 0, L"A");
  const TFeatureDisplayRec* record = Record(view, 0, L"A");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->hidden, 0);
  EXPECT_NE(record->list, 0u);
  EXPECT_EQ(plot->hidden, 0);
  EXPECT_EQ(Regenerations(), before + 1);

  const uint32_t list = record->list;
  ASSERT_EQ(doc_->OnHideFeature(0, Id(L"A")), S_OK);
  EXPECT_EQ(Record(view, 0, L"A")->hidden, 1);
  EXPECT_EQ(Record(view, 0, L"A")->list, list);  // hiding keeps the list
  Show(view, 0, L"A");
  EXPECT_EQ(Regenerations(), before + 1);
  EXPECT_EQ(Record(view, 0, L"A")->list, list);
  EXPECT_EQ(Record(view, 0, L"A")->hidden, 0);

  // A record marked for rebuild, or a cleared one, is regenerated.
  view->DisplayMap(kCutPlotMap)[L"A"].rebuild = 1;
  Show(view, 0, L"A");
  EXPECT_EQ(Regenerations(), before + 2);
  ASSERT_EQ(doc_->OnClearFeature(0, Id(L"A")), S_OK);
  EXPECT_EQ(Record(view, 0, L"A")->list, 0u);
  Show(view, 0, L"A");
  EXPECT_EQ(Regenerations(), before + 3);
  EXPECT_NE(Record(view, 0, L"A")->list, 0u);
}

// The two "hidden everywhere" rules: clear asks whether this feature is
// shown in some view, hide whether any feature of its kind is.
TEST_F(ShowHide, HiddenEverywhereWithTwoViews) {
  struct Case {
    const char* what;
    bool clear;
    int32_t hiddenAfter;
  };
  const Case kCases[] = {
      {"clear", true, 1},
      {"hide", false, 0},
  };
  CModelView* first = AddView(0x1000);
  CModelView* second = AddView(0x2000);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // B is shown in the first view only, A in the second only.
    CQVPostPlot* a = AddCutPlot(L"A");
    CQVPostPlot* b = AddCutPlot(L"B");
    Show(second, 0, L"A");
    Show(first, 0, L"B");
    Use(first);
    if (c.clear) ASSERT_EQ(doc_->OnClearFeature(0, Id(L"B")), S_OK);
    else ASSERT_EQ(doc_->OnHideFeature(0, Id(L"B")), S_OK);
    EXPECT_EQ(Record(first, 0, L"B")->hidden, 1);
    EXPECT_EQ(Record(first, 0, L"B")->list == 0, c.clear);
    EXPECT_EQ(b->hidden, c.hiddenAfter);
    EXPECT_EQ(a->hidden, 0);
    EXPECT_EQ(Record(second, 0, L"A")->hidden, 0);  // the other view is not touched
    doc_->OnDeleteFeature(0, Id(L"A"));
    doc_->OnDeleteFeature(0, Id(L"B"));
  }
}

TEST_F(ShowHide, ClearingInOneOfTwoViewsKeepsAPlotShownInTheOther) {
  CModelView* first = AddView(0x1000);
  CModelView* second = AddView(0x2000);
  CQVPostPlot* plot = AddCutPlot(L"A");
  Show(first, 0, L"A");
  Show(second, 0, L"A");
  Use(first);
  ASSERT_EQ(doc_->OnClearFeature(0, Id(L"A")), S_OK);
  EXPECT_EQ(plot->hidden, 0);
  Use(second);
  ASSERT_EQ(doc_->OnHideFeature(0, Id(L"A")), S_OK);
  EXPECT_EQ(plot->hidden, 1);
  EXPECT_NE(Record(second, 0, L"A")->list, 0u);
}

TEST_F(ShowHide, WithASingleViewClearAndHideSetHidden) {
  CModelView* view = AddView(0x1000);
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "clear" : "hide");
    CQVPostPlot* plot = AddCutPlot(L"A");
    Show(view, 0, L"A");
    ASSERT_EQ(plot->hidden, 0);
    if (clear) doc_->OnClearFeature(0, Id(L"A"));
    else doc_->OnHideFeature(0, Id(L"A"));
    EXPECT_EQ(plot->hidden, 1);
  }
  // Hiding a plot does not mark the host document modified; hiding the
  // isosurfaces does.
  EXPECT_EQ(g_saveFlags, 0);
  Show(view, 7, L"any");
  ASSERT_EQ(doc_->OnHideFeature(7, Id(L"")), S_OK);
  EXPECT_EQ(g_saveFlags, 1);
}

TEST_F(ShowHide, AFailedIsosurfaceRegenerationLeavesTheRecordHidden) {
  CModelView* view = AddView(0x1000);
  SetPlotLoader(EPlotGroup::kIsosurface, Fails);
  Show(view, 7, L"ignored");
  CMapStringToDisplayRec& map = view->DisplayMap(kIsosurfaceMap);
  ASSERT_EQ(map.GetCount(), 1u);
  const std::wstring key = map.Keys().front();
  EXPECT_EQ(map.Lookup(key)->hidden, 1);
  // The next show takes the same record and, regenerated, shows it.
  SetPlotLoader(EPlotGroup::kIsosurface, Loads);
  Show(view, 7, L"other");
  ASSERT_EQ(map.GetCount(), 1u);
  EXPECT_EQ(map.Lookup(key)->hidden, 0);
  EXPECT_NE(map.Lookup(key)->list, 0u);
}

TEST_F(ShowHide, DeleteCleansEveryViewAndTheTreeEvenForAnUnknownId) {
  CModelView* first = AddView(0x1000);
  CModelView* second = AddView(0x2000);
  AddCutPlot(L"A");
  Show(first, 0, L"A");
  Show(second, 0, L"A");
  // Records of an id that no feature has (left by a feature deleted
  // elsewhere) go too.
  first->DisplayMap(kCutPlotMap)[L"ghost"].list = 0;
  second->DisplayMap(kCutPlotMap)[L"ghost"].list = 0;

  ASSERT_EQ(doc_->OnDeleteFeature(0, Id(L"A")), S_OK);
  ASSERT_EQ(doc_->OnDeleteFeature(0, Id(L"ghost")), S_OK);
  EXPECT_EQ(doc_->FindFeature(0, L"A"), nullptr);
  for (CModelView* view : {first, second}) EXPECT_TRUE(view->DisplayMap(kCutPlotMap).IsEmpty());
  EXPECT_EQ(g_deleted, (std::vector<std::wstring>{L"A", L"ghost"}));
  EXPECT_EQ(g_saveFlags, 2);

  // Kinds that are no document features are not deleted at all.
  for (LONG kind : {7, 10, 11, 14, 16}) doc_->OnDeleteFeature(kind, Id(L"A"));
  EXPECT_EQ(g_deleted.size(), 2u);
  EXPECT_EQ(g_saveFlags, 2);
}

// Each state method with a null pointer, with a busy document and in
// the cases where code 14 does or does not lift an editor's lock; the
// ids are freed on every path (the sanitizers see a leak).
TEST_F(ShowHide, StateMethods) {
  CModelView* view = AddView(0x1000);
  doc_->m_resultsLoaded = 1;
  doc_->m_resultsKind = 2;
  AddCutPlot(L"A");
  Show(view, 0, L"A");
  view->DisplayMap(kMeshMap)[L"mesh"].list = 0;
  using StateFn = HRESULT (CDoc::*)(LONG, BSTR, LONG*);
  struct Case {
    const char* what;
    StateFn method;
    LONG kind;
    std::vector<LONG> editors;
    LONG expected;
  };
  const Case kCases[] = {
      {"clear a shown cut plot", &CDoc::On_ClearFeature, 0, {}, 1},
      {"clear with its editor open", &CDoc::On_ClearFeature, 0, {0}, 0},
      {"clear with its editor open, lifted by 14", &CDoc::On_ClearFeature, 0, {0, 14}, 1},
      {"clear the mesh display without lists", &CDoc::On_ClearFeature, 10, {}, 0},
      {"hide a shown cut plot", &CDoc::On_HideFeature, 0, {}, 1},
      {"hide with its editor open", &CDoc::On_HideFeature, 0, {0}, 0},
      {"hide with its editor open, lifted by 14", &CDoc::On_HideFeature, 0, {0, 14}, 1},
      {"delete a cut plot", &CDoc::On_DeleteFeature, 0, {}, 1},
      {"delete with its editor open, lifted by 14", &CDoc::On_DeleteFeature, 0, {0, 14}, 1},
      {"delete an XY plot that is none", &CDoc::On_DeleteFeature, 5, {}, 0},
      {"delete isosurfaces", &CDoc::On_DeleteFeature, 7, {}, 0},
      {"show the mesh display", &CDoc::On_ShowFeature, 10, {}, 1},
      {"show the mesh display, editor 14 open", &CDoc::On_ShowFeature, 10, {14}, 0},
      {"show a surface parameter feature", &CDoc::On_ShowFeature, 2, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (LONG editor : c.editors) doc_->BeginFeatureEdit(editor);
    LONG state = 7;
    EXPECT_EQ((doc_->*c.method)(c.kind, Id(L"A"), &state), S_OK);
    EXPECT_EQ(state, c.expected);
    EXPECT_EQ((doc_->*c.method)(c.kind, Id(L"A"), nullptr), E_POINTER);
    doc_->m_busy = 1;
    EXPECT_EQ((doc_->*c.method)(c.kind, Id(L"A"), &state), S_OK);
    EXPECT_EQ(state, 0);
    doc_->m_busy = 0;
    for (LONG editor : c.editors) doc_->EndFeatureEdit(editor);
  }
}

}  // namespace
