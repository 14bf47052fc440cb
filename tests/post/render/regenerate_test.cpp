// Display-list regeneration of one view: what is marked is compiled on the
// view's render thread, what is not stays, a failing loader hides its plot
// and stops, a plot the document no longer holds loses its record, and the
// timing line is written every time.
#include <gtest/gtest.h>

#include <string>

#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotLoaders.h"
#include "post/render/gl_view_fixture.h"

namespace {

int32_t FailingLoader(CDoc*, CQVPostPlot*, const std::wstring&, CModelView*) { return 0; }
int loaderCalls = 0;
int32_t CountingLoader(CDoc*, CQVPostPlot*, const std::wstring&, CModelView*) { return ++loaderCalls, 1; }
int drawCalls = 0;
int RedQuad(CDoc*, const std::wstring&, CModelView*) {
  ++drawCalls;
  glColor3f(1, 0, 0);
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  return 1;
}

class Regenerate : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    loaderCalls = drawCalls = 0;
    builtLoader_ = PlotGroupSteps(EPlotGroup::kTrajectory).loader;
    builtDrawer_ = PlotGroupSteps(EPlotGroup::kTrajectory).drawer;
  }
  PlotLoader builtLoader_ = nullptr;
  PlotDrawer builtDrawer_ = nullptr;
  void TearDown() override {
    SetPlotLoader(EPlotGroup::kTrajectory, builtLoader_);
    SetPlotDrawer(EPlotGroup::kTrajectory, builtDrawer_);
    GLViewTest::TearDown();
  }
  void AddTrajectory(const wchar_t* name) {
    doc_->MapOfKind(4)->SetAt(name, CreatePostFeature<CQVPostFlowTrajPlot>());
    TFeatureDisplayRec& rec = view_->DisplayMap(kTrajectoryMap)[name];
    rec.hidden = 0;
  }
  int32_t Run() { return doc_->m_scene.GLRegenerate6(view_.get()); }
  std::string Journal() const { return Read("global_qvpost.txt"); }
};

TEST_F(Regenerate, NothingMarkedCompilesNothingAndWritesTheTimingLine) {
  TFeatureDisplayRec& rec = view_->DisplayMap(kMeshMap)[kMeshFeatureName];
  rec.hidden = 0;
  rec.rebuild = 0;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_->m_renderThread, nullptr);
  EXPECT_EQ(view_->DisplayMap(kMeshMap).Lookup(kMeshFeatureName)->list, 0u);
  EXPECT_NE(Journal().find("GLRegenerate6 "), std::string::npos);
  EXPECT_EQ(doc_->m_busy, 0);
  EXPECT_EQ(doc_->m_scene.m_drawingInProgress, 0);
}

TEST_F(Regenerate, AMarkedMeshIsCompiledOnceOnTheRenderThread) {
  TFeatureDisplayRec& rec = view_->DisplayMap(kMeshMap)[kMeshFeatureName];
  rec.hidden = 0;
  EXPECT_EQ(Run(), 1);
  const TFeatureDisplayRec* after = view_->DisplayMap(kMeshMap).Lookup(kMeshFeatureName);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->list, 0u);
  EXPECT_EQ(after->rebuild, 0);
  ASSERT_NE(view_->m_renderThread, nullptr);
  EXPECT_EQ(view_->m_renderThread->Counters().compiled, 1);
  // A second regeneration finds nothing marked and keeps the list.
  const uint32_t list = after->list;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_->DisplayMap(kMeshMap).Lookup(kMeshFeatureName)->list, list);
  EXPECT_EQ(view_->m_renderThread->Counters().compiled, 1);
}

TEST_F(Regenerate, ALoadedPlotWithoutItsDrawingSaysSoAndHidesThePlot) {
  SetPlotLoader(EPlotGroup::kTrajectory, CountingLoader);
  SetPlotDrawer(EPlotGroup::kTrajectory, nullptr);
  AddTrajectory(L"T");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(loaderCalls, 1);
  EXPECT_EQ(view_->DisplayMap(kTrajectoryMap).Lookup(L"T")->hidden, 1);
  EXPECT_NE(Journal().find("COpenGL::SetStreamCoordinates4 is not available in this build"), std::string::npos);
}

TEST_F(Regenerate, AFailingLoaderHidesItsPlotAndStops) {
  SetPlotLoader(EPlotGroup::kTrajectory, FailingLoader);
  SetPlotDrawer(EPlotGroup::kTrajectory, RedQuad);
  AddTrajectory(L"T");
  EXPECT_EQ(Run(), 0);
  const TFeatureDisplayRec* rec = view_->DisplayMap(kTrajectoryMap).Lookup(L"T");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->hidden, 1);
  EXPECT_EQ(rec->rebuild, 1);
  EXPECT_EQ(rec->list, 0u);
  EXPECT_EQ(drawCalls, 0);
  EXPECT_NE(Read("qvpost.txt").find("COpenGL::GLRegenerate6 finishing Failed\n"), std::string::npos);
  EXPECT_NE(Journal().find("GLRegenerate6 "), std::string::npos);
}

TEST_F(Regenerate, AGroupWithoutItsLoaderSaysSoAndHidesThePlot) {
  SetPlotLoader(EPlotGroup::kTrajectory, nullptr);
  AddTrajectory(L"T");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(view_->DisplayMap(kTrajectoryMap).Lookup(L"T")->hidden, 1);
  EXPECT_NE(Journal().find("the trajectory loader is not available in this build"), std::string::npos);
}

TEST_F(Regenerate, ALoadedTrajectoryGetsItsListAndPass) {
  SetPlotLoader(EPlotGroup::kTrajectory, CountingLoader);
  SetPlotDrawer(EPlotGroup::kTrajectory, RedQuad);
  AddTrajectory(L"T");
  CQVPostPlot* plot = nullptr;
  ASSERT_TRUE(doc_->MapOfKind(4)->Lookup(L"T", &plot));
  auto* trajectory = dynamic_cast<CQVPostFlowTrajPlot*>(plot);
  trajectory->drawStyle = 5;
  trajectory->scale = 0.01;
  EXPECT_EQ(Run(), 1);
  const TFeatureDisplayRec* rec = view_->DisplayMap(kTrajectoryMap).Lookup(L"T");
  EXPECT_EQ(loaderCalls, 1);
  EXPECT_EQ(drawCalls, 1);
  EXPECT_NE(rec->list, 0u);
  EXPECT_EQ(rec->rebuild, 0);
  EXPECT_EQ(rec->passSelector, -1);
  EXPECT_FLOAT_EQ(rec->passThreshold, 3.0f);
}

TEST_F(Regenerate, APlotTheDocumentNoLongerHoldsLosesItsRecord) {
  TFeatureDisplayRec& gone = view_->DisplayMap(kTrajectoryMap)[L"gone"];
  gone.hidden = 1;
  TFeatureDisplayRec& cut = view_->DisplayMap(kCutPlotMap)[L"old cut"];
  cut.rebuild = 0;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_->DisplayMap(kTrajectoryMap).Lookup(L"gone"), nullptr);
  EXPECT_EQ(view_->DisplayMap(kCutPlotMap).Lookup(L"old cut"), nullptr);
  EXPECT_TRUE(view_->DisplayMap(kParticleStudyMap).IsEmpty());
}

TEST_F(Regenerate, AViewWhoseContextCannotBeMadeCurrentStops) {
  view_->m_glContext = nullptr;
  view_->DisplayMap(kMeshMap)[kMeshFeatureName].hidden = 0;
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Read("qvpost.txt").find("COpenGL::GLRegenerate6 wglMakeCurrent Failed\n"), std::string::npos);
  EXPECT_EQ(view_->DisplayMap(kMeshMap).Lookup(kMeshFeatureName)->rebuild, 1);
}

}  // namespace
