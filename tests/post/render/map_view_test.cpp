// The map view of a model view: its record follows the settings' switch
// (compiled once, then only shown and hidden), its compile callback draws
// the loader's triangles faintly and lets them go, and the inset appears
// in the top-right corner only while the domain does not fit the window.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotLoaders.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

int loads = 0;
int32_t CountingLoader(CDoc*, CQVPostPlot*, const std::wstring&, CModelView*) { return ++loads, 1; }

class MapView : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    loads = 0;
    builtLoader_ = PlotGroupSteps(EPlotGroup::kMapView).loader;
    SetPlotLoader(EPlotGroup::kMapView, CountingLoader);
  }
  void TearDown() override {
    SetPlotLoader(EPlotGroup::kMapView, builtLoader_);
    GLViewTest::TearDown();
  }
  const TFeatureDisplayRec* Record() const {
    const CMapStringToDisplayRec& map = view_->DisplayMap(kMapViewMap);
    return map.IsEmpty() ? nullptr : map.Lookup(map.Keys().front());
  }
  int Compiled() const { return view_->m_renderThread != nullptr ? view_->m_renderThread->Counters().compiled : 0; }
  // The loader's triangle buffer of the view: `count` vertices.
  CTessData& LoaderBuffer(int32_t count) {
    CTessData& tess = doc_->m_viewGeometry.Of(view_.get()).mapView;
    tess.nX = count;
    tess.X = static_cast<float*>(m_malloc(sizeof(float) * 3 * count, 0));
    for (int32_t i = 0; i < 3 * count; ++i) tess.X[i] = static_cast<float>(i);
    return tess;
  }
  PlotLoader builtLoader_ = nullptr;
};

TEST_F(MapView, TheSwitchMakesOneRecordCompiledOnceThenOnlyShownAndHidden) {
  view_->m_mapView = 1;
  view_->ToggleMapView();
  const TFeatureDisplayRec* rec = Record();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->hidden, 0);
  EXPECT_EQ(rec->rebuild, 0);
  EXPECT_NE(rec->list, 0u);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(Compiled(), 1);
  const uint32_t list = rec->list;

  view_->m_mapView = 0;
  view_->ToggleMapView();
  ASSERT_EQ(view_->DisplayMap(kMapViewMap).GetCount(), 1);
  EXPECT_EQ(Record()->hidden, 1);
  EXPECT_EQ(Record()->list, list);

  view_->m_mapView = 1;
  view_->ToggleMapView();
  EXPECT_EQ(Record()->hidden, 0);
  EXPECT_EQ(Record()->list, list);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(Compiled(), 1);
}

// A reload resets the view's lists; the switch that stays on brings the
// record back, and the next regeneration compiles it.
TEST_F(MapView, AResetMapViewComesBackWithTheResults) {
  view_->m_mapView = 1;
  view_->ToggleMapView();
  view_->ResetView(0);
  ASSERT_TRUE(view_->DisplayMap(kMapViewMap).IsEmpty());
  doc_->m_resultsLoaded = 1;
  view_->UpdateResultsState();
  ASSERT_NE(Record(), nullptr);
  EXPECT_EQ(Record()->hidden, 0);
  EXPECT_EQ(Record()->rebuild, 1);
  EXPECT_EQ(doc_->m_scene.GLRegenerate6(view_.get()), 1);
  EXPECT_NE(Record()->list, 0u);
  EXPECT_EQ(loads, 2);
}

TEST_F(MapView, OffWithoutARecordMakesNone) {
  view_->m_mapView = 0;
  view_->ToggleMapView();
  EXPECT_TRUE(view_->DisplayMap(kMapViewMap).IsEmpty());
  EXPECT_EQ(loads, 0);
}

// The display toggles name switches of the view's settings, so the
// settings carry them (and store them).
TEST_F(MapView, TheTogglesAreTheSettingsSwitches) {
  CQVPostViewSettings& s = view_->Settings();
  view_->m_showBox = 1;
  view_->m_show2DRuler = 1;
  view_->m_mapView = 1;
  EXPECT_EQ(s.displayOptions.words[0], 1u);
  EXPECT_EQ(s.optionBlock.words[30], 1u);
  EXPECT_EQ(s.displayBlock.words[19], 1u);
}

TEST_F(MapView, TheCallbackDrawsTheLoadersTrianglesFaintlyAndReleasesThem) {
  LoaderBuffer(6);
  ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  GLRecorder recorder;
  EXPECT_TRUE(doc_->m_scene.ColorMapView(L"map", view_.get()));
  const std::vector<GLCall> colours = recorder.Named("glColor4f");
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0].args, (std::vector<double>{0.0, 0.1f, 0.0, 0.04f}));
  const auto vertices = recorder.Vertices();
  ASSERT_EQ(vertices.size(), 6u);
  EXPECT_EQ(vertices[5], (std::vector<double>{15, 16, 17}));
  EXPECT_EQ(recorder.Named("glBegin").at(0).args.at(0), GL_TRIANGLES);
  const CTessData& after = doc_->FindViewGeometry(view_.get())->mapView;
  EXPECT_EQ(after.nX, 0);
  EXPECT_EQ(after.X, nullptr);
  // Drawn once: a second call has nothing left to draw.
  recorder.Clear();
  EXPECT_TRUE(doc_->m_scene.ColorMapView(L"map", view_.get()));
  EXPECT_EQ(recorder.Count("glBegin"), 0);
}

class MapViewInset : public MapView {
 protected:
  static constexpr int kWidth = 128, kHeight = 48;
  void SetUp() override {
    MapView::SetUp();
    doc_->m_resultsLoaded = 1;
    view_->m_viewport = {0, 0, kWidth, kHeight};
    view_->m_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    view_->m_modelView = view_->m_projection;
    auto& w = view_->Settings().displayBlock.words;
    w[19] = 1;                              // the map view on
    w[20] = 40;                             // inset width
    w[21] = 20;                             // and height
    w[22] = 0x0000FF;                       // background red,
    w[23] = std::bit_cast<uint32_t>(1.0f);  // opaque
    w[24] = 0x000000;                       // frame black
    w[25] = std::bit_cast<uint32_t>(1.0f);
    w[26] = 0x00FF00;                       // marker green
    w[27] = std::bit_cast<uint32_t>(1.0f);
  }
  void SetDomain(double half) {
    const double box[6] = {-half, half, -half, half, -0.5, 0.5};
    std::memcpy(doc_->m_domainBox, box, sizeof box);
  }
  // The frame after the inset was drawn over white, RGB bottom-up.
  std::vector<uint8_t> Draw() {
    Clear(1, 1, 1, kWidth, kHeight);
    doc_->m_scene.DrawMapViewInset(view_.get());
    glFinish();
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  static const uint8_t* At(const std::vector<uint8_t>& p, int x, int y) { return &p[3 * (y * kWidth + x)]; }
  static bool Is(const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
  }
};

TEST_F(MapViewInset, ADomainLargerThanTheWindowGetsTheInsetInTheTopRightCorner) {
  SetDomain(2.0);  // the window shows -1 .. 1
  const std::vector<uint8_t> frame = Draw();
  int changedOutside = 0, insideWhite = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inset = x >= kWidth - 40 && y >= kHeight - 20;
      const bool white = Is(At(frame, x, y), 255, 255, 255);
      if (!inset && !white) ++changedOutside;
      if (inset && white) ++insideWhite;
    }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_EQ(insideWhite, 0);
  EXPECT_TRUE(Is(At(frame, kWidth - 36, kHeight - 17), 255, 0, 0));  // background
  // The shown area is small in the inset: cross hairs through its centre.
  // A line through the inset's middle lands on one of the two pixels
  // beside it.
  const auto green = [&](int x, int y) {
    return Is(At(frame, x, y), 0, 255, 0) || Is(At(frame, x - 1, y), 0, 255, 0) ||
           Is(At(frame, x, y - 1), 0, 255, 0);
  };
  EXPECT_TRUE(green(kWidth - 20, kHeight - 3));   // the vertical hair
  EXPECT_TRUE(green(kWidth - 3, kHeight - 10));   // the horizontal one
  EXPECT_TRUE(Is(At(frame, kWidth - 1, kHeight - 17), 0, 0, 0));  // the frame
}

TEST_F(MapViewInset, NoInsetWhileTheDomainFitsOrTheSwitchIsOff) {
  SetDomain(0.5);
  for (uint8_t v : Draw()) ASSERT_EQ(v, 255);
  SetDomain(2.0);
  view_->m_mapView = 0;
  for (uint8_t v : Draw()) ASSERT_EQ(v, 255);
}

// The lights of the document take the colour that is current.
TEST_F(MapView, LightsAreDrawnInTheCurrentColourWithTheirArrowWhileOn) {
  CLightSource light;
  doc_->m_lights.SetAt(L"L1", light);
  ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  GLRecorder recorder;
  doc_->m_scene.DrawLights();
  const int withArrow = recorder.Count("glBegin");
  EXPECT_GT(withArrow, 0);
  EXPECT_EQ(recorder.Count("glColor3f") + recorder.Count("glColor4f") + recorder.Count("glColor3fv"), 0);
  light.on = 0;
  doc_->m_lights.SetAt(L"L1", light);
  recorder.Clear();
  doc_->m_scene.DrawLights();
  EXPECT_GT(recorder.Count("glBegin"), 0);
  EXPECT_LT(recorder.Count("glBegin"), withArrow);
}

}  // namespace
