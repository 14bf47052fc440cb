// The plot draw target: line arrows and arrow glyphs as recorded OpenGL
// calls, the vector plot's portions against stand-ins of the document and
// of the results library, and the display-record map operations.
#include "post/render/CPlotDrawTarget.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/EModelToolkit.h"
#include "post/export/EDrawingsExport.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CMediaData.h"
#include "post/render/CTess.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/PlotColours.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"
#include "post/render/probe_list_fixture.h"

namespace {

using Vertices = std::vector<std::vector<double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A view whose ranges the test sets: vectors 1 to 10, contours 0 to 100.
class RangeView : public CModelView {
 public:
  using CModelView::CModelView;
  double GetVectorsMin(const CQVPostViewSettings*) override { return vectorsMin; }
  double GetVectorsMax(const CQVPostViewSettings*) override { return vectorsMax; }
  double GetContoursMin(const CQVPostViewSettings*) override { return 0.0; }
  double GetContoursMax(const CQVPostViewSettings*) override { return 100.0; }
  double vectorsMin = 1.0;
  double vectorsMax = 10.0;
};

// One triangle in z = 0 with the face normal +z.
const float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const float kUp[3] = {0, 0, 1};
const float kAt[3] = {0.25f, 0.25f, 0};
const int32_t kFirstTriangle[8] = {};  // every vector in triangle 0

class PlotDrawTargetTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    auto* view = new RangeView(doc_, nullptr);
    view->m_glDeviceContext = dc_;
    view->m_glContext = context_;
    view_.reset(view);
    range_ = view;
    // An arrow of 2 model units at the maximum: 0.2 per unit of magnitude.
    range_->Settings().vectorsSize = 2.0;
    range_->Settings().vectorsFlag = 0;
    range_->Settings().vectorsOption = 0;
    range_->Settings().contoursLevels = 10;
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  }

  // The line arrows of up to 8 vectors, all at kAt in the first triangle.
  Vertices LineArrows(const std::vector<double>& records, const float* normals = kUp, int32_t planar = 1,
                      const float* vertices = kTriangle, int32_t twoSided = 0, float offset = 0.0f) {
    CPlotDrawTarget target(doc_, view_.get());
    target.mode = CPlotDrawTarget::kModeOpenGL;
    const int32_t count = static_cast<int32_t>(records.size() / 5);
    std::vector<float> origins;
    for (int32_t i = 0; i < count; ++i) origins.insert(origins.end(), kAt, kAt + 3);
    GLRecorder recorder;
    EXPECT_EQ(target.DrawLineArrows(0xFF, 5, records.data(), origins.data(), kFirstTriangle, count, 3, offset, planar,
                                    normals, twoSided, 3, vertices),
              1);
    calls_ = recorder.Names();
    colours_ = recorder.Named("glColor3fv");
    return recorder.Vertices();
  }

  RangeView* range_ = nullptr;
  std::vector<std::string> calls_;
  std::vector<GLCall> colours_;
};

void ExpectAt(const std::vector<double>& vertex, double x, double y, double z, const char* what) {
  ASSERT_EQ(vertex.size(), 3u) << what;
  EXPECT_NEAR(vertex[0], x, 1e-6) << what;
  EXPECT_NEAR(vertex[1], y, 1e-6) << what;
  EXPECT_NEAR(vertex[2], z, 1e-6) << what;
}

// ---- line arrows ----

TEST_F(PlotDrawTargetTest, MagnitudesAreClampedToTheRange) {
  struct SCase {
    const char* what;
    double magnitude;
    double length;     // drawn shaft: 2 x clamped / 10
    double halfWidth;  // head: 8 % of the clamped magnitude, scaled
  } cases[] = {
      {"above the maximum: exactly the arrow length", 20.0, 2.0, 0.16},
      {"at the maximum", 10.0, 2.0, 0.16},
      {"inside the range", 5.0, 1.0, 0.08},
      {"below the minimum: arrow length x min / max", 0.5, 0.2, 0.016},
  };
  for (const SCase& c : cases) {
    const Vertices v = LineArrows({c.magnitude, 0, 0, c.magnitude, 50});
    ASSERT_EQ(v.size(), 6u) << c.what;
    // Head strokes from the tip back to 60 %, then the shaft.
    ExpectAt(v[0], kAt[0] + c.length, kAt[1], 0, c.what);
    ExpectAt(v[1], kAt[0] + 0.6 * c.length, kAt[1] - c.halfWidth, 0, c.what);
    ExpectAt(v[2], kAt[0] + c.length, kAt[1], 0, c.what);
    ExpectAt(v[3], kAt[0] + 0.6 * c.length, kAt[1] + c.halfWidth, 0, c.what);
    ExpectAt(v[4], kAt[0], kAt[1], 0, c.what);
    ExpectAt(v[5], kAt[0] + c.length, kAt[1], 0, c.what);
    EXPECT_EQ(calls_.front(), "glBegin") << c.what;
    EXPECT_EQ(calls_.back(), "glEnd") << c.what;
  }
}

TEST_F(PlotDrawTargetTest, VectorAlongTheNormalTakesItsHeadFromTheTriangleEdge) {
  // v x n = 0: the head lies across v and V0 - V1 = -x, 6 % wide.
  const Vertices v = LineArrows({0, 0, 5, 5, 50});
  ASSERT_EQ(v.size(), 6u);
  ExpectAt(v[0], kAt[0], kAt[1], 1.0, "tip");
  ExpectAt(v[1], kAt[0], kAt[1] - 0.06, 0.6, "first head stroke: 6 % of the drawn length aside");
  ExpectAt(v[3], kAt[0], kAt[1] + 0.06, 0.6, "second head stroke");
}

TEST_F(PlotDrawTargetTest, VectorAlongTheNormalAndTheEdgeIsAShaftAlone) {
  // Vertex normals +z; the triangle's first edge runs along z too.
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float upright[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  const Vertices v = LineArrows({0, 0, 5, 5, 50}, normals, 0, upright);
  ASSERT_EQ(v.size(), 2u);
  ExpectAt(v[0], kAt[0], kAt[1], 0, "shaft start");
  ExpectAt(v[1], kAt[0], kAt[1], 1.0, "shaft end");
}

TEST_F(PlotDrawTargetTest, ZeroAndDamagedVectorsAreSkipped) {
  range_->Settings().vectorsFlag = 1;  // the colouring value is read too
  const Vertices v = LineArrows({
      0, 0, 0, 0, 50,      // zero vector
      1, 0, 0, kNaN, 50,   // damaged magnitude
      kInf, 0, 0, 5, 50,   // damaged component
      5, 0, 0, 5, kNaN,    // damaged colouring value
      5, 0, 0, 5, 50,      // the one arrow drawn
  });
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(colours_.size(), 1u);
}

TEST_F(PlotDrawTargetTest, NoVectorsDrawNothing) {
  CPlotDrawTarget target(doc_, view_.get());
  target.mode = CPlotDrawTarget::kModeOpenGL;
  GLRecorder recorder;
  EXPECT_EQ(target.DrawLineArrows(0xFF, 5, nullptr, nullptr, nullptr, 0, 3, 0, 1, kUp, 0, 3, kTriangle), 0);
  EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(PlotDrawTargetTest, RangeWithoutAPositiveMaximumGivesNoArrowLength) {
  for (double maximum : {0.0, -1.0, kNaN}) {
    range_->vectorsMin = 0.0;
    range_->vectorsMax = maximum;
    EXPECT_TRUE(LineArrows({5, 0, 0, 5, 50}).empty()) << maximum;
    EXPECT_EQ(calls_, (std::vector<std::string>{"glBegin", "glEnd"})) << maximum;
  }
}

TEST_F(PlotDrawTargetTest, ProjectionKeepsThePartInTheSurface) {
  range_->Settings().vectorsOption = 1;
  const float normal[3] = {0, 0, 2};  // not of unit length
  // (3, 0, 4): its in-plane part (3, 0, 0) is drawn, 0.6 long, 8 % of 3 wide.
  const Vertices v = LineArrows({3, 0, 4, 5, 50}, normal);
  ASSERT_EQ(v.size(), 6u);
  ExpectAt(v[0], kAt[0] + 0.6, kAt[1], 0, "tip");
  ExpectAt(v[1], kAt[0] + 0.36, kAt[1] - 0.048, 0, "head stroke");
  ExpectAt(v[5], kAt[0] + 0.6, kAt[1], 0, "shaft end");
  // Along the normal: a shaft of zero length only.
  const Vertices along = LineArrows({0, 0, 5, 5, 50}, normal);
  ASSERT_EQ(along.size(), 2u);
  ExpectAt(along[1], kAt[0], kAt[1], 0, "zero shaft");
}

TEST_F(PlotDrawTargetTest, TwoSidedArrowsAreOffsetAlongBothSidesOfTheUnitNormal) {
  range_->Settings().vectorsOption = 1;
  const float normal[3] = {0, 0, 2};
  const Vertices v = LineArrows({3, 0, 0, 3, 50}, normal, 1, kTriangle, 1, 0.5f);
  ASSERT_EQ(v.size(), 12u);
  const double sides[12] = {0.5, 0.5, 0.5, 0.5, -0.5, -0.5, -0.5, -0.5, 0.5, 0.5, -0.5, -0.5};
  for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(v[i][2], sides[i], 1e-6) << "vertex " << i;
  ExpectAt(v[8], kAt[0], kAt[1], 0.5, "upper shaft start");
  ExpectAt(v[9], kAt[0] + 0.6, kAt[1], 0.5, "upper shaft end");
  ExpectAt(v[11], kAt[0] + 0.6, kAt[1], -0.5, "lower shaft end");
}

TEST_F(PlotDrawTargetTest, ColouredByValueThroughThePalette) {
  range_->Settings().vectorsFlag = 1;
  LineArrows({5, 0, 0, 5, 25, 0, 5, 0, 5, 75});
  ASSERT_EQ(colours_.size(), 2u);
  const double values[2] = {25, 75};
  float expected[2][3];
  ColorsFromValues(2, 10, range_->Settings().contoursOption, values, 0.0, 100.0, expected);
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(static_cast<float>(colours_[i].args[c]), expected[i][c]);
  EXPECT_NE(expected[0][0] + expected[0][1] + expected[0][2], expected[1][0] + expected[1][1] + expected[1][2]);
}

// ---- the 3-D viewer document's body ----

// A body that keeps its lists: each curve list's colour and lines, each
// shell list's colour and point count.
class RecordingBody final : public eDBody {
 public:
  struct SCurves final : eDCurveList {
    eDColorRGB colour;
    std::vector<std::vector<double>> ends;  // both ends of each line
    eDOutcome InsertLine(const eDPt3d& a, const eDPt3d& b, const eDLineStyle& style) override {
      for (uint8_t byte : style.bytes) EXPECT_EQ(byte, 0);
      ends.push_back({a.x, a.y, a.z});
      ends.push_back({b.x, b.y, b.z});
      return 0;
    }
  };
  struct SShells final : eDShellList {
    eDColorRGB colour;
    int32_t points = 0;
    eDOutcome InsertFacets(const eDFacets& f) override {
      points += f.pointCount;
      return 0;
    }
  };
  eDOutcome CreateCurveList(const eDAppearance& a, eDCurveList** list) override {
    curves.push_back(std::make_unique<SCurves>());
    curves.back()->colour = a.colors[0];
    *list = curves.back().get();
    return 0;
  }
  eDOutcome CreateShellList(const eDAppearance& a, eDShellList** list) override {
    shells.push_back(std::make_unique<SShells>());
    shells.back()->colour = a.colors[0];
    *list = shells.back().get();
    return 0;
  }
  std::vector<std::unique_ptr<SCurves>> curves;
  std::vector<std::unique_ptr<SShells>> shells;
};

void ExpectColour(const eDColorRGB& c, float r, float g, float b, const char* what) {
  EXPECT_FLOAT_EQ(c.red, r) << what;
  EXPECT_FLOAT_EQ(c.green, g) << what;
  EXPECT_FLOAT_EQ(c.blue, b) << what;
}

TEST_F(PlotDrawTargetTest, TheExportTargetNeedsBothTheExportAndItsBody) {
  CPlotDrawTarget target(doc_, view_.get());
  EDrawingsExport exporter;
  RecordingBody body;
  target.SetExportTarget(nullptr, &body);
  EXPECT_EQ(target.mode, CPlotDrawTarget::kModeNone);
  target.SetExportTarget(&exporter, nullptr);
  EXPECT_EQ(target.mode, CPlotDrawTarget::kModeNone);
  target.SetExportTarget(&exporter, &body);
  EXPECT_EQ(target.mode, CPlotDrawTarget::kModeExport);
  EXPECT_EQ(target.body, &body);
}

// The body gets the very segments the screen gets, in one curve list of
// the arrow colour; coloured by value, each vector opens a list of its
// own colour.
TEST_F(PlotDrawTargetTest, LineArrowsGoIntoCurveListsOfTheBody) {
  const std::vector<double> records = {5, 0, 0, 5, 20, 20, 0, 0, 20, 80};
  const Vertices screen = LineArrows(records);
  const float origins[6] = {kAt[0], kAt[1], kAt[2], kAt[0], kAt[1], kAt[2]};
  for (const int32_t byValue : {0, 1}) {
    range_->Settings().vectorsFlag = byValue;
    EDrawingsExport exporter;
    RecordingBody body;
    CPlotDrawTarget target(doc_, view_.get());
    target.SetExportTarget(&exporter, &body);
    GLRecorder recorder;
    EXPECT_EQ(target.DrawLineArrows(0xFF, 5, records.data(), origins, kFirstTriangle, 2, 3, 0, 1, kUp, 0, 3,
                                    kTriangle),
              1);
    EXPECT_TRUE(recorder.Calls().empty()) << "nothing goes to OpenGL";
    std::vector<std::vector<double>> ends;
    for (const auto& list : body.curves) ends.insert(ends.end(), list->ends.begin(), list->ends.end());
    ASSERT_EQ(ends.size(), screen.size()) << byValue;
    for (size_t i = 0; i < ends.size(); ++i) ExpectAt(ends[i], screen[i][0], screen[i][1], screen[i][2], "end");
    if (byValue == 0) {
      ASSERT_EQ(body.curves.size(), 1u);
      ExpectColour(body.curves[0]->colour, 1, 0, 0, "the arrow colour");
    } else {
      ASSERT_EQ(body.curves.size(), 2u);
      const double values[2] = {20, 80};
      float expected[2][3];
      ColorsFromValues(2, 10, range_->Settings().contoursOption, values, 0.0, 100.0, expected);
      for (int i = 0; i < 2; ++i)
        ExpectColour(body.curves[i]->colour, expected[i][0], expected[i][1], expected[i][2], "by value");
    }
  }
}

TEST_F(PlotDrawTargetTest, GlyphsBecomeSolidArrowsOfTheBody) {
  EDrawingsExport exporter;
  RecordingBody body;
  CPlotDrawTarget target(doc_, view_.get());
  target.SetExportTarget(&exporter, &body);
  const double record[5] = {20, 0, 0, 20, 50};
  target.DrawArrowGlyphs(0x00FF00, 5, record, kAt, kFirstTriangle, 1, 3, 1, kUp, 3);
  ASSERT_EQ(body.shells.size(), 2u);  // the shaft, then the head
  EXPECT_EQ(body.shells[0]->points, 20);
  EXPECT_EQ(body.shells[1]->points, 42);
  for (const auto& list : body.shells) ExpectColour(list->colour, 0, 1, 0, "the arrow colour");
  EXPECT_TRUE(body.curves.empty());
  EXPECT_EQ(target.vectorsDrawn, 1);
}

// ---- arrow glyphs ----

// The calls DrawArrowGlyphs makes for one vector, and those of the arrow
// primitive with the expected arguments.
TEST_F(PlotDrawTargetTest, GlyphsKeepTheClampedLengthAndPointAlongTheSurface) {
  struct SCase {
    const char* what;
    int32_t project;
    double record[5];
    float direction[3];
    float length;  // 0: nothing drawn
  } cases[] = {
      {"clamped to the maximum", 0, {20, 0, 0, 20, 50}, {10, 0, 0}, 2.0f},
      {"below the minimum", 0, {0.5, 0, 0, 0.5, 50}, {1, 0, 0}, 0.2f},
      {"projected: the full magnitude's length", 1, {3, 0, 4, 5, 50}, {3, 0, 0}, 1.0f},
      {"projected along the normal: nothing", 1, {0, 0, 5, 5, 50}, {0, 0, 0}, 0.0f},
      {"zero vector: nothing", 0, {0, 0, 0, 0, 50}, {0, 0, 0}, 0.0f},
  };
  for (const SCase& c : cases) {
    range_->Settings().vectorsOption = c.project;
    CPlotDrawTarget target(doc_, view_.get());
    target.mode = CPlotDrawTarget::kModeOpenGL;
    GLRecorder drawn;
    target.DrawArrowGlyphs(0xFF, 5, c.record, kAt, kFirstTriangle, 1, 3, 1, kUp, 3);
    const std::vector<GLCall> calls = drawn.Calls();
    drawn.Clear();
    if (c.length > 0) DrawArrowAt(kAt, c.direction, c.length, 0.2f * c.length);
    const std::vector<GLCall> expected = drawn.Calls();
    ASSERT_EQ(calls.size(), expected.size()) << c.what;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].name, expected[i].name) << c.what;
      EXPECT_EQ(calls[i].args, expected[i].args) << c.what << " call " << i;
    }
    EXPECT_EQ(target.vectorsDrawn, c.length > 0 ? 1 : 0) << c.what;
  }
}

// ---- the vector plot ----

// The results library on a face: one vector (1, 0, 0) of magnitude 5 at
// each triangle's first vertex.
class ProbeTess : public CTess {
 protected:
  LINE_LIST* ProbeTriangle(const float triangle[9], const float*, int32_t, const double*, int32_t flags,
                           const void*) override {
    if (flags == 8) return nullptr;
    return qvtest::MakeProbeList({{{triangle[0], triangle[1], triangle[2]}, {1, 0, 0}, 5, 50}});
  }
  void FreeProbe(LINE_LIST* list) override { qvtest::FreeProbeList(list); }
  void SetProgress(int32_t) override {}
  bool IsCancelled() override { return false; }
};

class PlotTarget : public CPlotDrawTarget {
 public:
  using CPlotDrawTarget::CPlotDrawTarget;
  int32_t cancelAt = -1;  // the cancel check that first says yes
  int32_t checks = 0;
  int32_t style = 0;
  int32_t releases = 0;
  std::vector<std::wstring> texts;
  std::vector<int32_t> endsSteps;
  std::vector<std::wstring> selections;
  ProbeTess tess;

 protected:
  bool Cancelled() override { return cancelAt >= 0 && checks++ >= cancelAt; }
  void ShowProgress(const std::wstring& text, int32_t endsStep) override {
    texts.push_back(text);
    endsSteps.push_back(endsStep);
  }
  CTess* Tess() override { return &tess; }
  void SelectParameter(int32_t mode, const std::wstring* name) override {
    selections.push_back(std::to_wstring(mode) + L":" + (name != nullptr ? *name : L"null"));
  }
  void ReleaseWorkArrays() override { ++releases; }
  int32_t ArrowStyle() override { return style; }
};

class VectorPlotTest : public PlotDrawTargetTest {
 protected:
  // One curved face of 434 triangles along x; the vertex normals are +z
  // for the first 1200 vertices and +y after them.
  void SetUp() override {
    PlotDrawTargetTest::SetUp();
    auto* face = new CFaceGeometry;
    face->nVertices = 1302;
    face->positions = static_cast<float*>(m_malloc(1302 * 3 * sizeof(float), mem__Unknown));
    face->normals = static_cast<float*>(m_malloc(1302 * 3 * sizeof(float), mem__Unknown));
    for (int32_t i = 0; i < 1302; ++i) {
      const float* corner = kTriangle + 3 * (i % 3);
      face->positions[3 * i] = corner[0] + static_cast<float>(i / 3);
      face->positions[3 * i + 1] = corner[1];
      face->positions[3 * i + 2] = corner[2];
      face->normals[3 * i] = 0;
      face->normals[3 * i + 1] = i < 1200 ? 0.0f : 1.0f;
      face->normals[3 * i + 2] = i < 1200 ? 1.0f : 0.0f;
    }
    ASSERT_TRUE(media_.GetItem(0)->AddFace(face));
    media_.PlotMode[CMediaData::kVectors] = 1;
    plot_.vectorsShown = 1;
    plot_.arrowColour = 0x00FF00;
    range_->Settings().vectorsParam = L"V";
    range_->Settings().contoursParam = L"T";
  }

  CMediaData media_;
  SVectorPlotRecord plot_;
};

TEST_F(VectorPlotTest, FaceBuiltInPortionsWithTheirTexts) {
  PlotTarget target(doc_, view_.get());
  target.mode = CPlotDrawTarget::kModeOpenGL;
  uint8_t lighting = 1;
  GLRecorder recorder;
  EXPECT_EQ(target.DrawVectorPlot(&media_, plot_, 0, 0.0f, 0, 1200, &lighting, 0), 1);
  EXPECT_EQ(target.texts, (std::vector<std::wstring>{L"Vector Plot", L"1: Portion of 400 triangles [0, 400] from 434",
                                                     L"\tVectors origin...",
                                                     L"\tVectors origin...   done. 400 Origins.",
                                                     L"2: Portion of 34 triangles [400, 434] from 434",
                                                     L"\tVectors origin...",
                                                     L"\tVectors origin...   done. 34 Origins."}));
  EXPECT_EQ(target.endsSteps, (std::vector<int32_t>{0, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(target.vectorsDrawn, 434);
  EXPECT_EQ(target.releases, 1);
  EXPECT_EQ(target.selections,
            (std::vector<std::wstring>{L"15:V", L"14:null", L"15:null", L"15:V", L"14:null", L"15:null"}));
  // Line arrows switch lighting off and say so.
  EXPECT_EQ(lighting, 0);
  ASSERT_EQ(recorder.Named("glDisable").size(), 1u);
  EXPECT_EQ(recorder.Named("glDisable")[0].args[0], GL_LIGHTING);
  // The arrow colour, then one GL_LINES per portion.
  EXPECT_EQ(recorder.Count("glBegin"), 2);
  // Each arrow's head lies across its own vertex normal: +z in the first
  // portion (head aside in y), +y in the second (aside in z).
  const Vertices v = recorder.Vertices();
  ASSERT_EQ(v.size(), 434u * 6);
  EXPECT_NE(v[1][1], v[0][1]);
  EXPECT_EQ(v[1][2], v[0][2]);
  EXPECT_EQ(v[400 * 6 + 1][1], v[400 * 6][1]);
  EXPECT_NE(v[400 * 6 + 1][2], v[400 * 6][2]);
  // The arrow of triangle 401 starts at that triangle's first vertex.
  ExpectAt(v[401 * 6 + 4], 401, 0, 0, "shaft start of triangle 401");
}

TEST_F(VectorPlotTest, ColouringByValueSelectsTheContoursParameterToo) {
  range_->Settings().vectorsFlag = 1;
  PlotTarget target(doc_, view_.get());
  target.mode = CPlotDrawTarget::kModeOpenGL;
  GLRecorder recorder;
  target.DrawVectorPlot(&media_, plot_, 0, 0.0f, 0, 1302, nullptr, 0);
  EXPECT_EQ(target.selections, (std::vector<std::wstring>{L"14:T", L"15:V", L"14:null", L"15:null"}));
  EXPECT_EQ(recorder.Count("glColor3f"), 0);  // no arrow colour: each arrow its own
  EXPECT_EQ(recorder.Count("glColor3fv"), 434);
}

TEST_F(VectorPlotTest, CancelBetweenPortionsKeepsWhatWasDrawn) {
  PlotTarget target(doc_, view_.get());
  target.mode = CPlotDrawTarget::kModeOpenGL;
  target.cancelAt = 2;  // the start, portion 1, then the cancel before portion 2
  GLRecorder recorder;
  EXPECT_EQ(target.DrawVectorPlot(&media_, plot_, 0, 0.0f, 0, 1200, nullptr, 0), 1);
  EXPECT_EQ(target.vectorsDrawn, 400);
  EXPECT_EQ(target.texts.back(), L"\tVectors origin...   done. 400 Origins.");
  EXPECT_EQ(recorder.Count("glBegin"), recorder.Count("glEnd"));
  EXPECT_EQ(target.releases, 1);
}

TEST_F(VectorPlotTest, FailedPortionSaysSoAndTheNextIsTried) {
  PlotTarget target(doc_, view_.get());
  target.mode = CPlotDrawTarget::kModeOpenGL;
  GLRecorder recorder;
  m_alloc_fail_after(0);  // the first portion's vectors find no room
  EXPECT_EQ(target.DrawVectorPlot(&media_, plot_, 0, 0.0f, 0, 1200, nullptr, 0), 1);
  m_alloc_fail_after(-1);
  ASSERT_EQ(target.texts.size(), 7u);
  EXPECT_EQ(target.texts[3], L"\tVectors origin...   failed.");
  EXPECT_EQ(target.texts[6], L"\tVectors origin...   done. 34 Origins.");
  EXPECT_EQ(target.vectorsDrawn, 34);
}

TEST_F(VectorPlotTest, EarlyAnswersShowNoText) {
  struct SCase {
    const char* what;
    int32_t mode;
    int32_t plotMode;
    int32_t shown;
    int32_t cancelAt;
    int32_t answer;
  } cases[] = {
      {"mode 0", CPlotDrawTarget::kModeNone, 1, 1, -1, 0},
      {"mode 3 without an export body", CPlotDrawTarget::kModeExport, 1, 1, -1, 0},
      {"vectors mode of the media off", CPlotDrawTarget::kModeOpenGL, 0, 1, -1, 7},
      {"the plot's vectors hidden", CPlotDrawTarget::kModeOpenGL, 1, 0, -1, 7},
      {"cancelled before the start", CPlotDrawTarget::kModeOpenGL, 1, 1, 0, 7},
  };
  for (const SCase& c : cases) {
    PlotTarget target(doc_, view_.get());
    target.mode = c.mode;
    target.cancelAt = c.cancelAt;
    media_.PlotMode[CMediaData::kVectors] = c.plotMode;
    plot_.vectorsShown = c.shown;
    uint8_t lighting = 1;
    GLRecorder recorder;
    EXPECT_EQ(target.DrawVectorPlot(&media_, plot_, 0, 0.0f, 0, 1200, &lighting, 7), c.answer) << c.what;
    EXPECT_TRUE(target.texts.empty()) << c.what;
    EXPECT_TRUE(recorder.Calls().empty()) << c.what;
    EXPECT_EQ(lighting, 1) << c.what;
  }
}

TEST_F(VectorPlotTest, GlyphStyleKeepsLightingOn) {
  PlotTarget target(doc_, view_.get());
  target.mode = CPlotDrawTarget::kModeOpenGL;
  target.style = 1;
  uint8_t lighting = 1;
  GLRecorder recorder;
  EXPECT_EQ(target.DrawVectorPlot(&media_, plot_, 0, 0.0f, 0, 1200, &lighting, 0), 1);
  EXPECT_EQ(lighting, 1);
  EXPECT_EQ(recorder.Count("glDisable"), 0);
  EXPECT_EQ(target.vectorsDrawn, 434);
  EXPECT_EQ(recorder.MatrixDepth(), 0);
}

// ---- display-record maps ----

TEST_F(PlotDrawTargetTest, DisplayRecordMaps) {
  const GLuint lists = glGenLists(3);
  for (GLuint l = lists; l < lists + 3; ++l) {
    glNewList(l, GL_COMPILE);
    glEndList();
  }
  CMapStringToDisplayRec map;
  auto put = [&map](const wchar_t* name, int32_t hidden, int32_t rebuild, uint32_t list, int32_t available) {
    TFeatureDisplayRec& rec = map[name];
    rec.hidden = hidden;
    rec.rebuild = rebuild;
    rec.list = list;
    rec.available = available;
  };
  put(L"dirty", 0, 1, lists, 1);
  put(L"clean", 0, 0, lists + 1, 1);
  put(L"hidden", 1, 1, lists + 2, 1);
  put(L"unavailable", 0, 1, 0, 0);

  EXPECT_EQ(SetRebuildFlag(map, L"clean", 1), 1);
  EXPECT_EQ(map.Lookup(L"clean")->rebuild, 1);
  EXPECT_EQ(SetRebuildFlag(map, L"missing", 1), 0);
  EXPECT_EQ(map.Lookup(L"missing"), nullptr);
  EXPECT_EQ(map.GetCount(), 4u);
  EXPECT_EQ(SetRebuildFlag(map, L"clean", 0), 1);

  DeleteDirtyDisplayLists(map);
  EXPECT_FALSE(glIsList(lists));
  EXPECT_EQ(map.Lookup(L"dirty")->list, 0u);
  EXPECT_TRUE(glIsList(lists + 1));
  EXPECT_FALSE(glIsList(lists + 2));
  EXPECT_EQ(HasNoDisplayLists(map), 0);

  SetAllRebuildFlags(map, 1);
  ClearRebuildFlags(map);  // only plots on screen: shown and available
  EXPECT_EQ(map.Lookup(L"dirty")->rebuild, 0);
  EXPECT_EQ(map.Lookup(L"hidden")->rebuild, 1);
  EXPECT_EQ(map.Lookup(L"unavailable")->rebuild, 1);

  DeleteAllDisplayLists(map);
  EXPECT_FALSE(glIsList(lists + 1));
  EXPECT_EQ(map.GetCount(), 0u);
  EXPECT_EQ(HasNoDisplayLists(map), 1);
}

TEST(GeomList, ClearFreesEverySetAndEmptiesTheList) {
  CArrowSetList list;
  for (int i = 0; i < 3; ++i) {
    auto* p = static_cast<float*>(m_malloc(3 * sizeof(float), mem__Unknown));
    auto* d = static_cast<float*>(m_malloc(3 * sizeof(float), mem__Unknown));
    list.push_back(new ArrowSet(1, p, d));
  }
  ClearGeomList(&list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
