// Plot creation: a cut plot, surface plot or 3D profile handed to the
// document is registered once per key with one tree item, is the object
// the views build from while they build, ends fresh (stale 0) on both the
// caller's plot and the document's copy when the views built it and stale
// on both when they could not; a plot of a view that is not the
// document's is refused; trajectories stay stale in this build.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/gfx.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/CMediaData.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/PlotLoaders.h"

namespace {

std::vector<std::wstring> g_tree;
int g_saveFlags = 0;
void RecordTreeMember(int32_t, const wchar_t* const* uid, const wchar_t*, int32_t) { g_tree.push_back(*uid); }
void CountSaveFlag() { ++g_saveFlags; }

// What the views' build saw: the plot object it was given for a key.
std::vector<std::pair<std::wstring, CQVPostPlot*>> g_built;
int32_t RecordingLoader(CDoc*, CQVPostPlot* plot, const std::wstring& key, CModelView*) {
  g_built.emplace_back(key, plot);
  return 1;
}
int32_t FailingLoader(CDoc*, CQVPostPlot* plot, const std::wstring& key, CModelView*) {
  g_built.emplace_back(key, plot);
  return 0;
}
std::vector<CQVPostPlot*> BuiltFor(const std::wstring& key) {
  std::vector<CQVPostPlot*> plots;
  for (const auto& [k, plot] : g_built)
    if (k == key) plots.push_back(plot);
  return plots;
}
int GreyQuad(CDoc*, const std::wstring&, CModelView*) {
  glColor3f(0.5f, 0.5f, 0.5f);
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  return 1;
}

LRESULT QuietWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }

// One way of creating: the kind, its class's maker, the creation method
// and its regeneration group.
struct SCreateCase {
  const char* name;
  int kind;
  EPlotGroup group;
  CQVPostPlot* (*make)();
  HRESULT (CDoc::*create)(IUnknown*);
};

template <class T>
CQVPostPlot* Make() {
  return CreatePostFeature<T>();
}

const SCreateCase kCases[] = {
    {"cut plot", qvPostFeatureCutPlot, EPlotGroup::kCut, &Make<CQVPostCutPlot>, &CDoc::CreateCutPlot},
    {"surface plot", qvPostFeatureSurfPlot, EPlotGroup::kSurface, &Make<CQVPostSurfacePlot>, &CDoc::CreateSurfacePlot},
    {"3D profile", qvPostFeatureProfile3D, EPlotGroup::kProfile3D, &Make<CQVPost3DProfilePlot>,
     &CDoc::Create3DProfile},
};

class CreatePlot : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    g_tree.clear();
    g_built.clear();
    g_saveFlags = 0;
    link_.pfnAddTreeMember = RecordTreeMember;
    link_.pfnSetSaveFlag = CountSaveFlag;
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    for (const SCreateCase& c : kCases) saved_.push_back(PlotGroupSteps(c.group));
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
    view_ = AddView(host_);
    doc_->SelectView(host_);
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) PlotGroupSteps(kCases[i].group) = saved_[i];
    for (CQVPostPlot* plot : plots_) plot->Release();
    doc_->Release();
    doc_ = nullptr;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    theApp.addInLink_ = savedLink_;
    DocTest::TearDown();
  }
  CModelView* AddView(IHostModelView* host) {
    auto* view = new CModelView(doc_, host);
    view->m_glDeviceContext = dc_;
    view->m_glContext = context_;
    doc_->AddView(host, view);
    return view;
  }
  void UseLoader(const SCreateCase& c, PlotLoader loader) {
    SetPlotLoader(c.group, loader);
    SetPlotDrawer(c.group, GreyQuad);
  }
  // A plot of the case's class under `key`, attached to the document (and
  // so to its current view); the test releases it.
  CQVPostPlot* NewPlot(const SCreateCase& c, const std::wstring& key) {
    CQVPostPlot* plot = c.make();
    plot->identifier = key;
    plot->name = key;
    plot->SetDoc(doc_);
    plots_.push_back(plot);
    return plot;
  }
  HRESULT Create(const SCreateCase& c, CQVPostPlot* plot) { return (doc_->*c.create)(plot->GetMainUnknown()); }
  CQVPostPlot* Stored(int kind, const std::wstring& key) {
    CQVPostPlot* found = nullptr;
    doc_->MapOfKind(kind)->Lookup(key, &found);
    return found;
  }
  std::string Journal() const { return Read("global_qvpost.txt"); }

  IHostModelView* host_ = reinterpret_cast<IHostModelView*>(uintptr_t{0x1000});
  CModelView* view_ = nullptr;
  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
  std::vector<SPlotGroupSteps> saved_;
  std::vector<CQVPostPlot*> plots_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

TEST_F(CreatePlot, TheSameKeyTwiceUpdatesOneFeatureWithOneTreeItem) {
  for (const SCreateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    UseLoader(c, RecordingLoader);
    const std::wstring key = L"P" + std::to_wstring(c.kind);
    CQVPostPlot* first = NewPlot(c, key);
    g_built.clear();
    ASSERT_EQ(Create(c, first), S_OK);
    // The views built from the caller's plot, which then went back out of
    // the map in favour of the document's copy.
    EXPECT_EQ(BuiltFor(key), std::vector<CQVPostPlot*>{first});
    CQVPostPlot* stored = Stored(c.kind, key);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, first);
    EXPECT_EQ(first->hidden, 0);
    EXPECT_EQ(stored->hidden, 0);
    const TFeatureDisplayRec* rec = view_->DisplayMapOfKind(c.kind)->Lookup(key);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->hidden, 0);
    EXPECT_NE(rec->list, 0u);

    // The editor's second pass works on a copy of the stored plot.
    CQVPostPlot* second = stored->CreateCopy();
    plots_.push_back(second);
    second->SetDoc(doc_);
    second->title = L"edited";
    g_built.clear();
    ASSERT_EQ(Create(c, second), S_OK);
    EXPECT_EQ(BuiltFor(key), std::vector<CQVPostPlot*>{second});
    EXPECT_EQ(doc_->MapOfKind(c.kind)->GetCount(), 1u);
    EXPECT_EQ(std::count(g_tree.begin(), g_tree.end(), key), 1);
    EXPECT_EQ(Stored(c.kind, key), stored);
    EXPECT_EQ(stored->title, L"edited");
    EXPECT_EQ(stored->hidden, 0);
  }
  EXPECT_EQ(g_saveFlags, 6);
  EXPECT_EQ(doc_->m_busy, 0);
}

TEST_F(CreatePlot, AFailedRegenerationKeepsTheFeatureStaleOnBothCopies) {
  for (const SCreateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    UseLoader(c, FailingLoader);
    const std::wstring key = L"F" + std::to_wstring(c.kind);
    CQVPostPlot* plot = NewPlot(c, key);
    plot->hidden = 0;
    EXPECT_EQ(Create(c, plot), S_FALSE);
    CQVPostPlot* stored = Stored(c.kind, key);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, plot);
    EXPECT_EQ(plot->hidden, 1);
    EXPECT_EQ(stored->hidden, 1);
    EXPECT_EQ(std::count(g_tree.begin(), g_tree.end(), key), 1);
  }
  EXPECT_EQ(g_saveFlags, 0);
  EXPECT_EQ(doc_->m_busy, 0);
}

TEST_F(CreatePlot, APlotOfAnotherViewOrNoPlotIsRefused) {
  CModelView foreign(doc_, nullptr);
  for (const SCreateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    UseLoader(c, RecordingLoader);
    CQVPostPlot* plot = NewPlot(c, L"X");
    dynamic_cast<CQVPostGeomPlot*>(plot)->modelView = &foreign;
    EXPECT_EQ(Create(c, plot), S_FALSE);
    EXPECT_EQ((doc_->*c.create)(nullptr), S_FALSE);
    EXPECT_EQ(doc_->MapOfKind(c.kind)->GetCount(), 0u);
  }
  EXPECT_TRUE(g_built.empty());
  EXPECT_TRUE(g_tree.empty());
  // Only the cut plot's method says so, once for each refusal.
  const std::string journal = Journal();
  size_t lines = 0;
  for (size_t at = journal.find("ERROR in CDoc::CreateCutPlot\n"); at != std::string::npos;
       at = journal.find("ERROR in CDoc::CreateCutPlot\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(journal.find("ERROR in CDoc::CreateSurfacePlot"), std::string::npos);
}

TEST_F(CreatePlot, APlotOfAnotherKindsMethodIsRefused) {
  UseLoader(kCases[1], RecordingLoader);
  CQVPostPlot* cut = NewPlot(kCases[0], L"C");
  EXPECT_EQ(doc_->CreateSurfacePlot(cut->GetMainUnknown()), S_FALSE);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureSurfPlot)->GetCount(), 0u);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureCutPlot)->GetCount(), 0u);
}

TEST_F(CreatePlot, TheCutPlotDropsItsEmptyRecordsFirst) {
  UseLoader(kCases[0], RecordingLoader);
  auto* plot = dynamic_cast<CQVPostCutPlot*>(NewPlot(kCases[0], L"C"));
  auto* fluid = new CMediaData();
  fluid->PlotMode[0] = 1;
  plot->SetMedia(kMediumFluid, fluid);
  plot->SetMedia(kMediumSolid, new CMediaData());
  for (int& mode : plot->GetMedia(kMediumSolid)->PlotMode) mode = 0;
  ASSERT_EQ(doc_->CreateCutPlot(plot->GetMainUnknown()), S_OK);
  auto* stored = dynamic_cast<CQVPostCutPlot*>(Stored(qvPostFeatureCutPlot, L"C"));
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored->GetMedia(kMediumFluid), nullptr);
  EXPECT_EQ(stored->GetMedia(kMediumSolid), nullptr);
  // The view's colour bar counts the new plot's contours: the legend shows.
  EXPECT_EQ(view_->m_colorBar.counts[CColorBar::kContours], 1);
  EXPECT_EQ(view_->m_colorBar.kind, 1);
}

TEST_F(CreatePlot, TrajectoriesWithoutStartPointsAreRegisteredStale) {
  auto* plot = CreatePostFeature<CQVPostFlowTrajPlot>();
  plots_.push_back(plot);
  plot->identifier = L"T";
  plot->hidden = 0;
  EXPECT_EQ(doc_->CreateFlowTrajectories(plot->GetMainUnknown()), S_FALSE) << "no view: nothing registered";
  EXPECT_EQ(Stored(qvPostFeatureFlowTraj, L"T"), nullptr);
  plot->SetDoc(doc_);
  EXPECT_EQ(doc_->CreateFlowTrajectories(plot->GetMainUnknown()), S_FALSE);
  CQVPostPlot* stored = Stored(qvPostFeatureFlowTraj, L"T");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->hidden, 1);
  EXPECT_EQ(plot->hidden, 1);
  EXPECT_EQ(g_tree, std::vector<std::wstring>{L"T"});
  EXPECT_EQ(g_saveFlags, 0);
}

}  // namespace
