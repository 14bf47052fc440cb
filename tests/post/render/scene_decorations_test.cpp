// The scene's decorations and text: positions at multiples of a step, the
// domain box's ticks, grid lines and labels, the computational domain, the
// plane outlines, the visualization-object passes and the glyph lists a
// text calls. Checked by the OpenGL calls recorded.
#include "post/render/SceneDecorations.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

using Vertices = std::vector<std::vector<double>>;

// --- positions at multiples of a step ---

struct MultiplesCase {
  const char* name;
  double minimum, maximum;
  float step;
  int every;
  std::vector<float> expected;
};

TEST(StepMultiples, StrictlyInsideCountedFromZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MultiplesCase cases[] = {
      {"box at positive coordinates", 0.25, 3.0, 1.0f, 1, {1.0f, 2.0f}},
      {"ends on multiples get none", 1.0, 3.0, 1.0f, 1, {2.0f}},
      {"step larger than the box, zero inside", -0.3, 0.6, 1.0f, 1, {0.0f}},
      {"step larger than the box, no multiple inside", 0.2, 0.8, 1.0f, 1, {}},
      {"box at negative coordinates", -2.5, -0.5, 1.0f, 1, {-1.0f, -2.0f}},
      {"zero step", -5.0, 5.0, 0.0f, 1, {}},
      {"negative step", -5.0, 5.0, -1.0f, 1, {}},
      {"step not a number", -5.0, 5.0, nan, 1, {}},
      {"every second multiple", -5.0, 5.0, 1.0f, 2, {0.0f, 2.0f, 4.0f, -2.0f, -4.0f}},
      {"every second off zero", 0.5, 4.5, 1.0f, 2, {2.0f, 4.0f}},
  };
  for (const MultiplesCase& c : cases)
    EXPECT_EQ(StepMultiples(c.minimum, c.maximum, c.step, c.every), c.expected) << c.name;
}

TEST(StepMultiples, StepBelowFloatResolutionEnds) {
  // Adding 1e-4 stalls below 1e4 in single precision: the count ends there
  // instead of running for ever, and no position lies in the box.
  EXPECT_TRUE(StepMultiples(1.0e4, 1.0e4 + 1.0, 1.0e-4f).empty());
}

TEST(VisualObjectPasses, KindsByPass) {
  struct Case {
    int32_t kind;
    bool pass0, pass1;
  };
  const Case cases[] = {{0, false, true},  {3, false, true},  {15, false, true}, {29, false, true},
                        {1, true, false},  {5, true, false},  {13, true, false}, {19, true, false},
                        {28, true, false}, {4, false, false}, {21, false, false}, {30, true, true},
                        {31, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(VisualObjectInPass(c.kind, false), c.pass0) << c.kind;
    EXPECT_EQ(VisualObjectInPass(c.kind, true), c.pass1) << c.kind;
  }
}

// --- drawn into a view ---

class SceneDecorationsTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    Clear(0, 0, 0, 128, 48);
    view_->InitFontLists();
    ASSERT_TRUE(view_->FontsReady());
    scene_.Attach(doc_);
  }
  int Blocks(const GLRecorder& r, GLenum mode) const {
    int n = 0;
    for (const GLCall& c : r.Named("glBegin")) n += c.args[0] == mode ? 1 : 0;
    return n;
  }
  CQVPostViewSettings& Settings() { return view_->Settings(); }
  COpenGL scene_;
};

TEST_F(SceneDecorationsTest, TicksOnMultiplesStrictlyInsideAPositiveBox) {
  // x in (0.5, 2.5): 1, 2; y in (1.5, 3.5) with a step of 5: none, but its
  // half extent 1 bounds the y tick length; z in (0.25, 1.75): 1.
  const double box[6] = {0.5, 2.5, 1.5, 3.5, 0.25, 1.75};
  const float steps[3] = {1.0f, 5.0f, 1.0f};
  GLRecorder r;
  DrawAxisTicks(box, steps);
  const Vertices expected = {
      {1, 1.5, 0.25}, {1, 2.5, 0.25}, {1, 1.5, 0.25}, {1, 1.5, 0.55},     // x = 1
      {2, 1.5, 0.25}, {2, 2.5, 0.25}, {2, 1.5, 0.25}, {2, 1.5, 0.55},     // x = 2
      {0.5, 1.5, 1}, {0.8, 1.5, 1},   {0.5, 1.5, 1},  {0.5, 2.5, 1}};     // z = 1
  const Vertices got = r.Vertices();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], expected[i][j], 1e-6) << i;
  EXPECT_EQ(Blocks(r, GL_LINES), 1);
}

TEST_F(SceneDecorationsTest, StepOfZeroOrLessDrawsNothingOnThatAxis) {
  const double box[6] = {-1, 1, -2, 2, -3, 3};
  const int32_t allFaces[6] = {1, 1, 1, 1, 1, 1};
  {
    // x at 0 and z at 0, 1, 2, -1, -2, without their strokes along y.
    const float steps[3] = {1.0f, -1.0f, 1.0f};
    GLRecorder r;
    DrawAxisTicks(box, steps);
    EXPECT_EQ(r.Vertices().size(), 2u * (1 + 5));
    for (const auto& v : r.Vertices()) EXPECT_EQ(v[1], -2.0);
  }
  {
    const float steps[3] = {0.0f, -1.0f, 0.0f};
    GLRecorder r;
    DrawAxisTicks(box, steps);
    DrawDomainGrid(box, allFaces, steps);
    DrawCoordinateLabels(box, steps, 0.1f, view_.get(), view_->OutlineGlyphBase());
    EXPECT_EQ(r.Count("glBegin"), 0);
    EXPECT_EQ(r.Count("glCallLists"), 0);
    EXPECT_EQ(r.MatrixDepth(), 0);
  }
}

TEST_F(SceneDecorationsTest, GridLinesOnTheChosenFacesOnly) {
  const double box[6] = {-1, 1, -2, 2, -3, 3};
  const float steps[3] = {1.0f, 1.0f, 1.0f};
  {
    const int32_t none[6] = {0, 0, 0, 0, 0, 0};
    GLRecorder r;
    DrawDomainGrid(box, none, steps);
    EXPECT_TRUE(r.Calls().empty());
  }
  // The z-min face alone: its lines along y at x = 0 and along x at
  // y = -1, 0, 1, all at z = -3; no block for the z positions.
  const int32_t zMin[6] = {0, 0, 0, 0, 1, 0};
  GLRecorder r;
  DrawDomainGrid(box, zMin, steps);
  EXPECT_EQ(Blocks(r, GL_LINES), 2);
  const Vertices v = r.Vertices();
  ASSERT_EQ(v.size(), 2u * (1 + 3));
  EXPECT_EQ(v[0], (std::vector<double>{0, -2, -3}));
  EXPECT_EQ(v[1], (std::vector<double>{0, 2, -3}));
  EXPECT_EQ(v[2], (std::vector<double>{-1, 0, -3}));
  EXPECT_EQ(v[3], (std::vector<double>{1, 0, -3}));
  for (const auto& p : v) EXPECT_EQ(p[2], -3.0);
}

TEST_F(SceneDecorationsTest, TextCallsItsCodeUnitsBuiltOnFirstUse) {
  const uint32_t base = view_->OutlineGlyphBase();
  const uint16_t zhe = 0x0416;  // beyond the code units built up front
  ASSERT_FALSE(view_->GlyphBuilt(kGlyphOutline, zhe));
  GLRecorder r;
  glListBase(base);
  EXPECT_EQ(DrawGlyphText(L"A\u0416\U0001F600", view_.get(), kGlyphOutline, base, 0), 1);
  EXPECT_TRUE(view_->GlyphBuilt(kGlyphOutline, zhe));
  const std::vector<GLCall> calls = r.Named("glCallLists");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], 4.0);  // A, Zhe and a surrogate pair
  EXPECT_EQ(calls[0].args[1], static_cast<double>(GL_UNSIGNED_SHORT));
  EXPECT_TRUE(view_->GlyphBuilt(kGlyphOutline, 0xD83D));
  EXPECT_EQ(r.Names().back(), "glFrontFace");
  EXPECT_EQ(r.Calls().back().args[0], static_cast<double>(GL_CCW));
  EXPECT_EQ(r.Count("glGenLists"), 0);
  glListBase(0);
}

TEST_F(SceneDecorationsTest, BitmapTableAndImmediateText) {
  const uint32_t base = view_->BitmapGlyphBase();
  EXPECT_EQ(BuildGlyphLists(L"\u0416", view_.get(), kGlyphBitmap, base), 1);
  EXPECT_TRUE(view_->GlyphBuilt(kGlyphBitmap, 0x0416));
  EXPECT_FALSE(view_->GlyphBuilt(kGlyphOutline, 0x0416));

  // Lists for this text only: made, called one by one, deleted; the
  // view's tables stay as they were.
  GLRecorder r;
  EXPECT_EQ(DrawGlyphText(L"x\u0417", view_.get(), kGlyphOutline, base, 1), 1);
  ASSERT_EQ(r.Count("glGenLists"), 1);
  EXPECT_EQ(r.Named("glGenLists")[0].args[0], 2.0);
  EXPECT_EQ(r.Count("glCallList"), 2);
  ASSERT_EQ(r.Count("glDeleteLists"), 1);
  EXPECT_EQ(r.Named("glDeleteLists")[0].args[1], 2.0);
  EXPECT_FALSE(view_->GlyphBuilt(kGlyphOutline, 0x0417));
  EXPECT_EQ(r.Count("glCallLists"), 0);
}

TEST_F(SceneDecorationsTest, EmptyTextOrNoViewDrawsNothing) {
  GLRecorder r;
  EXPECT_EQ(DrawGlyphText(L"", view_.get(), kGlyphOutline, view_->OutlineGlyphBase(), 0), 0);
  EXPECT_EQ(DrawGlyphText(L"abc", nullptr, kGlyphOutline, 0, 0), 0);
  EXPECT_EQ(DrawGlyphText(L"abc", nullptr, kGlyphOutline, 0, 1), 0);
  EXPECT_TRUE(r.Calls().empty());
}

// The decoration words of the view's settings: decorations, box, grid,
// labels, axis names and the while-dynamic switches.
void SetWord(uint32_t* words, size_t i, uint32_t value) { words[i] = value; }

TEST_F(SceneDecorationsTest, DomainDecorationsFollowTheSwitches) {
  // The fake project's domain (-1, 1) x (-2, 2) x (-3, 3), steps 1: labels
  // at x 0; y -1, 0, 1; z -2 .. 2.
  CQVPostViewSettings& s = Settings();
  {
    GLRecorder r;
    scene_.DrawDomainDecorations(view_.get(), 0, view_->OutlineGlyphBase());
    EXPECT_TRUE(r.Calls().empty()) << "decorations are off in new settings";
  }
  SetWord(s.displayOptions.words, 0, 1);  // decorations
  SetWord(s.firstFont.words, 2, 1);       // labels
  SetWord(s.secondFont.words, 0, 1);      // axis names
  {
    GLRecorder r;
    scene_.DrawDomainDecorations(view_.get(), 0, view_->OutlineGlyphBase());
    // Box edges, ticks, then the grid on x-min, y-min and z-min.
    EXPECT_EQ(Blocks(r, GL_LINES), 1 + 1 + 3);
    EXPECT_EQ(r.Count("glCallLists"), 9 + 3);
    EXPECT_EQ(r.MatrixDepth(), 0);
    const std::vector<GLCall> colours = r.Named("glColor4f");
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_NEAR(colours[0].args[1], 1.0 / 255, 1e-6);  // box colour 256: green 1
    EXPECT_NEAR(colours[1].args[3], 0.4, 1e-6);        // grid opacity
    EXPECT_EQ(r.Named("glListBase").back().args[0], 0.0);
  }
  // While moving only the parts whose while-dynamic switch is set: the
  // labels (entry 7 of the option block).
  SetWord(s.optionBlock.words, 7, 1);
  GLRecorder r;
  scene_.DrawDomainDecorations(view_.get(), 1, view_->OutlineGlyphBase());
  EXPECT_EQ(r.Count("glBegin"), 0);
  EXPECT_EQ(r.Count("glCallLists"), 9);
  EXPECT_EQ(r.Count("glColor4f"), 1);
}

// A project that marks domain faces.
class MarkingProject : public qvtest::FakeProject {
 public:
  int32_t mask = 0;
  HRESULT GetDomainFaceMask(int32_t* out) override {
    *out = mask;
    return S_OK;
  }
};

TEST_F(SceneDecorationsTest, ComputationalDomainEdgesMarksAndFaces) {
  auto* project = new MarkingProject;
  doc_->SetProject(project);
  CCompDomainProp domain;
  domain.edgeColor = 0x0000FF;
  domain.faceColor = 0x00FF00;
  const double box[6] = {0, 1, 0, 2, 0, 4};
  std::copy(box, box + 6, domain.domainBox);
  struct Case {
    const char* name;
    float opacity;
    int32_t mask;
    int32_t hidden;
    int lineBlocks, quadBlocks;
  };
  const Case cases[] = {
      {"opacity exactly 0.0001 draws no faces", 0.0001f, 0, 0, 1, 0},
      {"translucent faces", 0.5f, 0, 0, 1, 1},
      {"two marked faces", 0.0f, 0b100001, 0, 3, 0},
      {"hidden", 0.5f, 0b111111, 1, 0, 0},
  };
  for (const Case& c : cases) {
    domain.faceOpacity = c.opacity;
    domain.boxHidden = c.hidden;
    project->mask = c.mask;
    doc_->TakeDomainProperties(domain);
    GLRecorder r;
    scene_.DrawComputationalDomain();
    EXPECT_EQ(Blocks(r, GL_LINES), c.lineBlocks) << c.name;
    EXPECT_EQ(Blocks(r, GL_QUADS), c.quadBlocks) << c.name;
    if (c.quadBlocks == 1) {
      EXPECT_EQ(r.Vertices().size(), 24u + 24u) << c.name;
      EXPECT_FLOAT_EQ(static_cast<float>(r.Named("glColor4f")[0].args[3]), 0.5f);
    }
  }
  // The first mark of face 0 (x-min): across its corner (0, 2, 0), from a
  // fiftieth towards its previous corner (0, 2, 4) to a fiftieth towards
  // its next corner (0, 0, 0).
  domain.boxHidden = 0;
  domain.faceOpacity = 0.0f;
  project->mask = 1;
  doc_->TakeDomainProperties(domain);
  GLRecorder r;
  scene_.DrawComputationalDomain();
  const Vertices v = r.Vertices();
  ASSERT_EQ(v.size(), 24u + 8u);
  EXPECT_NEAR(v[24][1], 2.0, 1e-12);
  EXPECT_NEAR(v[24][2], 0.08, 1e-12);
  EXPECT_NEAR(v[25][1], 1.96, 1e-12);
  EXPECT_NEAR(v[25][2], 0.0, 1e-12);
  EXPECT_EQ(r.Named("glLineWidth")[0].args[0], 2.0);
}

TEST_F(SceneDecorationsTest, PlaneOutlinesOnlyWithAllThreeLists) {
  CCompDomainProp domain;
  const double box[6] = {0, 1, 0, 2, 0, 4};
  std::copy(box, box + 6, domain.domainBox);
  doc_->TakeDomainProperties(domain);
  CDoc::SPlaneLists& planes = doc_->m_planeLists;
  planes.coordinates[0] = {0.25, 0.5};
  planes.coordinates[2] = {3.0};
  planes.present[0] = planes.present[2] = true;
  {
    GLRecorder r;
    scene_.DrawPlaneOutlines();
    EXPECT_TRUE(r.Calls().empty());
  }
  planes.present[1] = true;  // an empty y list is still a list
  GLRecorder r;
  scene_.DrawPlaneOutlines();
  EXPECT_EQ(Blocks(r, GL_LINE_LOOP), 3);
  const Vertices v = r.Vertices();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[5], (std::vector<double>{0.5, 2, 0}));
  EXPECT_EQ(v[10], (std::vector<double>{1, 2, 3}));
}

TEST_F(SceneDecorationsTest, VisualizationObjectsByKindAndOptions) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glEndList();
  int renders = 0;
  auto render = [&]() -> uint32_t {
    ++renders;
    return list;
  };
  SVisualObjectDraw object;
  object.list = list;
  struct Case {
    const char* name;
    int32_t kind;
    bool hidden, pass;
    uint8_t options[2];
    int callList, renders;
  };
  const Case cases[] = {
      {"plain object in its pass", 3, false, true, {0, 0}, 1, 0},
      {"wrong pass", 3, false, false, {0, 0}, 0, 0},
      {"hidden", 3, true, true, {0, 0}, 0, 0},
      {"plot object shown", 6, false, false, {0, 0}, 1, 0},
      {"plot object hidden by the options", 6, false, false, {1, 0}, 0, 0},
      {"kind 13 draws itself", 13, false, false, {0, 0}, 0, 1},
      {"kind 13 kept from drawing itself", 13, false, false, {0, 1}, 0, 0},
      {"kind 21 never", 21, false, false, {0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    object.kind = c.kind;
    object.hidden = c.hidden;
    doc_->m_displayOptions[0] = c.options[0];
    doc_->m_displayOptions[1] = c.options[1];
    renders = 0;
    GLRecorder r;
    scene_.DrawVisualizationObject(view_.get(), object, c.pass, render);
    EXPECT_EQ(r.Count("glCallList"), c.callList) << c.name;
    EXPECT_EQ(renders, c.renders) << c.name;
  }
  doc_->m_displayOptions[0] = doc_->m_displayOptions[1] = 0;
  {
    object.kind = 22;  // lit from both sides around the call
    object.hidden = false;
    GLRecorder r;
    scene_.DrawVisualizationObject(view_.get(), object, true, render);
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"glLightModeli", "glCallList", "glLightModeli"}));
    EXPECT_EQ(r.Calls()[2].args[1], 0.0);
  }
  {
    object.kind = 16;  // culled faces around the call
    GLRecorder r;
    scene_.DrawVisualizationObject(view_.get(), object, true, render);
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"glEnable", "glCallList", "glDisable"}));
  }
  {
    object.kind = 3;  // a list that no longer exists is skipped
    object.list = list + 1000;
    GLRecorder r;
    scene_.DrawVisualizationObject(view_.get(), object, true, render);
    EXPECT_EQ(r.Count("glCallList"), 0);
  }
  // A triad without a list has it built, then drawn at its point in the
  // view's glyph scale with balanced pushes and culling off afterwards.
  object.kind = 19;
  object.list = 0;
  object.point[0] = 1.5;
  view_->m_glyphScale = 0.25f;
  renders = 0;
  GLRecorder r;
  scene_.DrawVisualizationObject(view_.get(), object, false, render);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(r.Count("glCallList"), 1);
  EXPECT_EQ(r.MatrixDepth(), 0);
  EXPECT_EQ(r.Count("glPushAttrib"), r.Count("glPopAttrib"));
  ASSERT_EQ(r.Count("glTranslated"), 1);
  EXPECT_EQ(r.Named("glTranslated")[0].args[0], 1.5);
  EXPECT_EQ(r.Named("glScaled")[0].args[0], 0.25);
  EXPECT_EQ(r.Names().back(), "glDisable");
  EXPECT_EQ(r.Calls().back().args[0], static_cast<double>(GL_CULL_FACE));
  glDeleteLists(list, 1);
}

// The scene walks the view's object maps and draws their objects in the
// passes of their kinds; decorations follow in the same frame.
class SceneObjectsTest : public SceneDecorationsTest {
 protected:
  void SetUp() override {
    SceneDecorationsTest::SetUp();
    doc_->m_modelSize = 1.0;
    auto* host = reinterpret_cast<IHostModelView*>(&hostKey_);
    listed_ = new CModelView(doc_, host);
    listed_->m_glDeviceContext = dc_;
    listed_->m_glContext = context_;
    listed_->m_hostWindow = window_;  // the fake host view is never asked
    doc_->AddView(host, listed_);
    doc_->SelectView(host);
  }
  void TearDown() override {
    doc_->RemoveView(reinterpret_cast<IHostModelView*>(&hostKey_));
    SceneDecorationsTest::TearDown();
  }
  // A triad in the scene's map, shown or hidden.
  CVisualizationObject* AddTriad(const wchar_t* name, bool shown) {
    CVisualizationObject* object = listed_->GetVisualizationObject(name, false);
    object->put_Kind(19);
    float frame[12] = {0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    object->SetFrame(frame, 1.0f);
    if (shown) object->Show();
    object->Release();  // the map keeps its reference
    return object;
  }
  char hostKey_ = 0;
  CModelView* listed_ = nullptr;
};

TEST_F(SceneObjectsTest, ObjectsOfTheMapsInTheirPasses) {
  // A triad shown without a list has it rendered in its pass (pass 0) and
  // drawn when that gave a list; hidden objects and kind 21 are left.
  CVisualizationObject* shown = AddTriad(L"shown", true);
  AddTriad(L"hidden", false);
  CVisualizationObject* never = listed_->GetVisualizationObject(L"never", false);
  never->put_Kind(21);
  never->Show();
  never->Release();
  // Show compiled the triad's list; with its list gone (the view's lists
  // dropped) the scene renders it again in its pass.
  ASSERT_NE(shown->GetList(), 0u);
  glDeleteLists(shown->GetList(), 1);
  {
    GLRecorder r;
    scene_.DrawVisualizationObjects(listed_, listed_->m_sceneObjects, true);
    EXPECT_EQ(r.Count("glNewList"), 0) << "triads belong to pass 0";
    EXPECT_EQ(r.Count("glCallList"), 0);
  }
  GLRecorder r;
  scene_.DrawVisualizationObjects(listed_, listed_->m_sceneObjects, false);
  EXPECT_EQ(r.Count("glNewList"), 1);
  EXPECT_EQ(r.Count("glCallList"), shown->GetList() != 0 ? 1 : 0);
  EXPECT_EQ(r.MatrixDepth(), 0);
}

TEST_F(SceneObjectsTest, TheSceneDrawsObjectsAndDecorations) {
  CVisualizationObject* shown = AddTriad(L"shown", true);
  glDeleteLists(shown->GetList(), 1);  // rendered again in its pass
  listed_->Settings().displayOptions.words[0] = 1;  // decorations
  GLRecorder r;
  scene_.DrawScene(listed_);
  EXPECT_EQ(r.Count("glNewList"), 1) << "the triad rendered in its pass only";
  // The box edges and ticks of the project's domain.
  EXPECT_GE(Blocks(r, GL_LINES), 2);
  EXPECT_EQ(r.MatrixDepth(), 0);
}

}  // namespace
