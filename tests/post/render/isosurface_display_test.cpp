// The isosurface drawing over a hand-made isosurface result: the three
// colouring cases (fixed colour, each surface in its own value's palette
// colour with the position clamped to [0, 1], bands of another parameter
// with the out-of-range band), the contour lines' two offset copies, the
// result released after one drawing, and the stop asked after drawing.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <vector>

#include "host/cad/post_dialogs_server.h"
#include "post/core/App.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotLoaders.h"
#include "post/render/PlotColours.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"
#include "viewer/fieldviewer_api.h"

namespace {

constexpr double kMin = 300.0, kMax = 400.0;

// The storage of one isosurface item; the request points into it.
struct SItem {
  std::vector<float> triangles;
  std::vector<std::vector<float>> bands;
  std::vector<float> segments, normals;
};

class IsosurfaceDisplay : public qvtest::GLViewTest {
 public:
  void SetUp() override {
    GLViewTest::SetUp();
    savedDialogs_ = theApp.postDialogs;
    theApp.postDialogs = nullptr;
    doc_->m_modelSize = 2.0;
    CQVPostViewSettings& s = view_->Settings();
    s.isosurfaceParam = L"Temperature";
    s.contoursParam = L"Pressure";
    s.contoursLevels = 4;
    s.contoursOption = 5;
    s.isosurfaceOption = 0x00FF00;  // green
    for (const wchar_t* param : {L"Temperature", L"Pressure"}) {
      s.contoursMin.SetAt(param, kMin);
      s.contoursMax.SetAt(param, kMax);
    }
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  }
  void TearDown() override {
    if (theApp.postDialogs != nullptr) theApp.postDialogs->Release();
    theApp.postDialogs = savedDialogs_;
    qv::host::set_post_dialogs_script({});
    GLViewTest::TearDown();
  }

  // Surfaces of the given values, each with one triangle, `bands` + 1
  // bands of one quadrilateral (band k at z = k) when bands > 0, and one
  // long and one vanishing contour segment.
  void MakeResult(const std::vector<double>& values, int32_t bands) {
    items_.assign(values.size(), {});
    results_.assign(values.size(), ISO_LEVEL_RESULT{});
    bandLists_.assign(values.size(), {});
    auto* request = new ISO_SURFACE{};
    request->level_count = static_cast<int32_t>(values.size());
    request->colour_by_param = bands > 0 ? 1 : 0;
    request->band_count = bands;
    TIsosurfaceData record;
    record.levelCount = request->level_count;
    for (size_t i = 0; i < values.size(); ++i) {
      record.levels[i] = request->levels[i] = values[i];
      SItem& item = items_[i];
      item.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
      item.segments = {0, 0, 0, 1, 0, 0, /* vanishing: */ 5, 5, 5, 5, 5, 5.00001f};
      item.normals = {0, 0, 1, 0, 0, 1};
      ISO_LEVEL_RESULT& r = results_[i];
      r.triangles = item.triangles.data();
      r.triangle_count = 1;
      r.segments = item.segments.data();
      r.segment_normals = item.normals.data();
      r.segment_count = 2;
      if (bands > 0) {
        for (int32_t k = 0; k <= bands; ++k) {
          const float z = static_cast<float>(k);
          item.bands.push_back({0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z});
        }
        for (auto& band : item.bands) bandLists_[i].push_back({0, band.data(), 12, 4});
        r.bands = bandLists_[i].data();
      }
    }
    request->results = results_.data();
    view_->Settings().isosurfaceValues.SetAt(L"Temperature", record);
    doc_->m_viewGeometry.Of(view_.get()).isoRequest = request;
  }

 protected:
  int32_t Draw() { return doc_->m_scene.SetIsoSurfaceCoordinates(L"Isosurface", view_.get()); }
  static std::array<float, 3> Palette(float t, int32_t levels) {
    std::array<float, 3> rgb{};
    PaletteColorAt(t, 5, levels, rgb.data());
    return rgb;
  }
  // The colours sent with glColor3f/glColor3fv, in order.
  static std::vector<std::array<float, 3>> Colours(const GLRecorder& gl) {
    std::vector<std::array<float, 3>> out;
    for (const GLCall& c : gl.Calls())
      if (c.name == "glColor3f" || c.name == "glColor3fv")
        out.push_back({static_cast<float>(c.args[0]), static_cast<float>(c.args[1]), static_cast<float>(c.args[2])});
    return out;
  }
  static int Begins(const GLRecorder& gl, GLenum mode) {
    int n = 0;
    for (const GLCall& c : gl.Named("glBegin")) n += c.args[0] == mode ? 1 : 0;
    return n;
  }

  std::vector<SItem> items_;
  std::vector<ISO_LEVEL_RESULT> results_;
  std::vector<std::vector<ISO_BAND_LIST>> bandLists_;
  IQVPostDialogs* savedDialogs_ = nullptr;
};

void ExpectColour(const std::array<float, 3>& actual, const std::array<float, 3>& expected, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " channel " << i;
}

TEST_F(IsosurfaceDisplay, ColouringOffDrawsEverySurfaceInTheFixedColourAndNoBands) {
  MakeResult({350.0, 360.0}, 4);  // bands present, yet never drawn
  GLRecorder gl;
  EXPECT_EQ(Draw(), 1);
  EXPECT_EQ(Begins(gl, GL_TRIANGLES), 2);
  EXPECT_EQ(Begins(gl, GL_QUADS), 0);
  const auto colours = Colours(gl);
  ASSERT_EQ(colours.size(), 4u);  // per surface: its colour, then the contour lines' black
  for (int i : {0, 2}) ExpectColour(colours[i], {0.0f, 1.0f, 0.0f}, "fixed colour");
  for (int i : {1, 3}) ExpectColour(colours[i], {0.0f, 0.0f, 0.0f}, "contour lines");
}

// Each surface coloured by its own value within the contours range: below
// the range the first colour, at and above the maximum the last (the
// position levels/(levels - 1) at the maximum is clamped to 1).
TEST_F(IsosurfaceDisplay, OwnValueColoursClampThePositionToTheRange) {
  CQVPostViewSettings& s = view_->Settings();
  s.contoursParam = s.isosurfaceParam;
  s.isosurfaceFlag = 1;
  MakeResult({250.0, kMin, 360.0, kMax, 1000.0}, 0);
  GLRecorder gl;
  EXPECT_EQ(Draw(), 1);
  std::vector<std::array<float, 3>> surfaces;
  const auto colours = Colours(gl);
  for (size_t i = 0; i < colours.size(); i += 2) surfaces.push_back(colours[i]);
  ASSERT_EQ(surfaces.size(), 5u);
  const float expected[] = {0.0f, 0.0f, 2.0f / 3.0f, 1.0f, 1.0f};  // floor(f * 4) / 3
  for (size_t i = 0; i < surfaces.size(); ++i) ExpectColour(surfaces[i], Palette(expected[i], 4), "surface");
  for (const auto& c : surfaces)
    for (float v : c) EXPECT_TRUE(std::isfinite(v));
}

// Coloured by another parameter: the triangles keep the fixed colour, band
// k takes level k's colour and the band above the last level the
// out-of-range colour, all bands of a surface in one GL_QUADS block.
TEST_F(IsosurfaceDisplay, BandsOfAnotherParameterEndWithTheOutOfRangeBand) {
  struct SCase {
    int32_t kind;
    std::array<float, 3> outside;
  };
  for (const SCase& c : {SCase{5, {0.7f, 0.7f, 0.7f}}, SCase{2, {0.93f, 0.96f, 0.39f}}}) {
    SCOPED_TRACE(c.kind);
    view_->Settings().isosurfaceFlag = 1;
    view_->Settings().contoursOption = c.kind;
    MakeResult({350.0}, 4);
    GLRecorder gl;
    EXPECT_EQ(Draw(), 1);
    EXPECT_EQ(Begins(gl, GL_QUADS), 1);
    const auto colours = Colours(gl);
    ASSERT_EQ(colours.size(), 7u);  // the triangle, five bands, the lines
    ExpectColour(colours[0], {0.0f, 1.0f, 0.0f}, "triangles");
    for (int k = 0; k < 4; ++k) {
      std::array<float, 3> level{};
      PaletteColorAt(static_cast<float>(k) / 3.0f, c.kind, 4, level.data());
      ExpectColour(colours[1 + k], level, "band");
    }
    ExpectColour(colours[5], c.outside, "out-of-range band");
    // The bands' quadrilaterals come in band order (band k at z = k).
    std::vector<double> zs;
    for (const auto& v : gl.Vertices()) zs.push_back(v[2]);
    ASSERT_GE(zs.size(), 3u + 20u);
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(zs[3 + 4 * k], k);
  }
}

TEST_F(IsosurfaceDisplay, ContourSegmentsAreDrawnTwiceOffsetAlongTheirNormals) {
  MakeResult({350.0}, 0);
  GLRecorder gl;
  Draw();
  EXPECT_EQ(Begins(gl, GL_LINES), 1);
  std::vector<std::vector<double>> lines;
  const auto vertices = gl.Vertices();
  lines.assign(vertices.begin() + 3, vertices.end());  // after the triangle
  // The long segment twice at +-(model size x 0.0001); the vanishing one not at all.
  const double e = static_cast<float>(2.0 * 0.0001);
  const std::vector<std::vector<double>> expected = {{0, 0, e}, {1, 0, e}, {0, 0, -e}, {1, 0, -e}};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lines[i][k], expected[i][k], 1e-9) << i;
}

TEST_F(IsosurfaceDisplay, TheResultIsReleasedSoASecondDrawingDrawsNothing) {
  MakeResult({350.0}, 0);
  EXPECT_EQ(Draw(), 1);
  const SViewPlotGeometry* record = doc_->FindViewGeometry(view_.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->isoRequest, nullptr);
  GLRecorder gl;
  EXPECT_EQ(Draw(), 1);
  EXPECT_EQ(gl.Count("glBegin"), 0);
}

TEST_F(IsosurfaceDisplay, NonFiniteVerticesAreSkipped) {
  MakeResult({350.0}, 0);
  items_[0].triangles[4] = std::nanf("");
  items_[0].normals[0] = INFINITY;
  GLRecorder gl;
  EXPECT_EQ(Draw(), 1);
  EXPECT_TRUE(gl.Vertices().empty());
}

TEST_F(IsosurfaceDisplay, AStopIsAskedAfterDrawingAndKeepsWhatWasDrawn) {
  qv::host::SPostDialogsScript script;
  script.stopAtQuery = 1;
  qv::host::set_post_dialogs_script(script);
  theApp.postDialogs = qv::host::create_post_dialogs();
  MakeResult({350.0}, 0);
  GLRecorder gl;
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(gl.Vertices().size(), 7u);  // the triangle and both copies of the line
  EXPECT_EQ(doc_->FindViewGeometry(view_.get())->isoRequest, nullptr);
}

// The regeneration's isosurface group draws through this drawing: the
// record gets its list and stays shown.
IsosurfaceDisplay* g_loading = nullptr;
int32_t PlantResult(CDoc*, CQVPostPlot*, const std::wstring&, CModelView*) {
  g_loading->MakeResult({350.0}, 0);
  return 1;
}

TEST_F(IsosurfaceDisplay, TheRegenerationCompilesTheIsosurfaceList) {
  const PlotLoader built = PlotGroupSteps(EPlotGroup::kIsosurface).loader;
  g_loading = this;
  SetPlotLoader(EPlotGroup::kIsosurface, PlantResult);
  view_->DisplayMap(kIsosurfaceMap)[L"Isosurface"].hidden = 0;
  const int32_t done = doc_->m_scene.GLRegenerate6(view_.get());
  SetPlotLoader(EPlotGroup::kIsosurface, built);
  EXPECT_EQ(done, 1);
  const TFeatureDisplayRec* rec = view_->DisplayMap(kIsosurfaceMap).Lookup(L"Isosurface");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->hidden, 0);
  EXPECT_EQ(rec->rebuild, 0);
  EXPECT_NE(rec->list, 0u);
  EXPECT_EQ(doc_->FindViewGeometry(view_.get())->isoRequest, nullptr);
}

}  // namespace
