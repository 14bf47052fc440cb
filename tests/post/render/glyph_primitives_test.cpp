#include "post/render/GlyphPrimitives.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "post/render/CMediaData.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

using Vec = std::vector<double>;

void ExpectNear3(const Vec& a, double x, double y, double z, double tolerance = 1e-6) {
  ASSERT_EQ(a.size(), 3u);
  EXPECT_NEAR(a[0], x, tolerance);
  EXPECT_NEAR(a[1], y, tolerance);
  EXPECT_NEAR(a[2], z, tolerance);
}

// The primitive modes sent, in order.
std::vector<int> Modes(const GLRecorder& recorder) {
  std::vector<int> modes;
  for (const GLCall& c : recorder.Named("glBegin")) modes.push_back(static_cast<int>(c.args[0]));
  return modes;
}

// A view drawing into its surface, with the document's domain box set and
// a current model view whose viewport and glyph scale are known.
class GlyphTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    auto* project = MakeProject();
    const double box[6] = {1, 3, 2, 6, -1, 1};
    for (int i = 0; i < 6; ++i) project->box[i] = box[i];
    doc_->SetProject(project);
    doc_->m_modelSize = 4.0;
    Clear(0, 0, 0, 128, 48);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_);
  }
  // The matrix stack the context really holds after a drawing.
  int StackDepth() const {
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    return depth;
  }
  GLint depth_ = 0;
};

const float kPoint[3] = {0.5f, 0.25f, 1.0f};
const float kNormal[3] = {0.0f, 0.0f, 2.0f};
const float kDirection[3] = {1.0f, 0.0f, 0.0f};
const float kColour[3] = {0.2f, 0.4f, 0.6f};
const float kAxes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kU[3] = {1, 0, 0}, kN[3] = {0, 0, 2}, kP[3] = {0, 0, 0};

TEST_F(GlyphTest, EveryPrimitiveBalancesItsMatrixPushesAndPrimitives) {
  float points[6] = {0, 0, 0, 1, 1, 1};
  float normals[6] = {0, 0, 1, 1, 0, 0};
  CArrowSetList sets;
  ArrowSet set;
  set.count = 2, set.positions = points, set.directions = normals, set.scale = 0.5f;
  sets.push_back(&set);
  struct Draw {
    std::string name;
    std::function<void()> draw;
    bool draws = true;
  };
  std::vector<Draw> draws = {
      {"cylinder", [] { DrawCylinder(8, 1, 2); }},
      {"cone", [] { DrawCone(8, 1, 2); }},
      {"arrow from tail", [] { DrawArrow(7, 0.1f, 1, 2.5f, 1, 0.25f); }},
      {"arrow to tip", [] { DrawArrow(7, 0.1f, 1, 2.5f, 0, 0.25f); }},
      {"arrow at", [] { DrawArrowAt(kPoint, kDirection, 1, 0.1f); }},
      {"arrowheads", [&] { DrawArrowHeads(2, points, normals, 0.1f, 6); }},
      {"sphere", [] { DrawSphere(1, 3); }},
      {"triad", [] { DrawTriad(kAxes, 1, 0); }},
      {"thin triad", [] { DrawTriad(kAxes, 1, 1); }},
      {"swirl", [] { DrawSwirlArrow(1); }},
      {"axis swirl", [&] { const float d[3] = {1, 1.5f, 0.2f}; DrawAxisSwirlGlyph(doc_, d, 0.5f); }},
      {"face swirls", [&] { DrawFaceSwirlGlyphs(doc_, 0.5f); }},
      {"direction glyph", [] { DrawDirectionGlyph(kPoint, kNormal, 1, kColour); }},
      {"needles", [&] { DrawNeedleSymbols(&sets); }},
      {"frame symbol", [] { DrawFrameSymbol(0.1f, 1, 1); }},
      {"blade symbol", [] { DrawBladeSymbol(0.1f, 1); }},
      {"bar symbol", [] { DrawBarSymbol(1, 0.1f); }},
      {"ramp symbol", [] { DrawRampSymbol(1, 0.1f); }},
      {"box", [] { const double box[6] = {0, 1, 0, 1, 0, 1}; DrawBoxEdges(box); }},
      {"plane frame", [&] { DrawPlaneFrame(doc_, kU, kN, kP, 0.5); }},
      {"normal arrow", [&] { DrawNormalArrowOutline(doc_, kU, kN, kP, 0.5, 2); }},
  };
  // The set's flag is 0: types 10, 12 and 20 skip it; 0, 13 and 14 draw
  // nothing anyway.
  const std::set<int> silent = {0, 10, 12, 13, 14, 20};
  for (int type = 0; type <= 21; ++type) {
    draws.push_back({"symbol set " + std::to_string(type), [&, type] { DrawSymbolSets(&sets, type, kDirection); },
                     silent.count(type) == 0});
    draws.push_back({"symbols " + std::to_string(type),
                     [&, type] { DrawSymbolSet(2, points, normals, kDirection, 0.5f, type); },
                     type != 13 && type != 14});
  }
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.name);
    GLRecorder recorder;
    d.draw();
    EXPECT_EQ(recorder.Count("glBegin") > 0, d.draws);
    EXPECT_EQ(recorder.MatrixDepth(), 0);
    EXPECT_EQ(recorder.Count("glBegin"), recorder.Count("glEnd"));
    EXPECT_EQ(recorder.Count("glPushAttrib"), recorder.Count("glPopAttrib"));
    EXPECT_EQ(StackDepth(), depth_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  sets.clear();
  set.positions = set.directions = nullptr;  // the test's arrays
}

// An arrow whose length does not exceed its head is the cone alone, base
// at the origin, whatever the flag; a longer one has its shaft, with the
// tail flag choosing ~70 % of the segments and where the tip lies.
TEST_F(GlyphTest, ArrowShapesFollowLengthAndFlag) {
  struct Case {
    const char* name;
    float length;
    int fromTail;
    int shaftSegments;         // 0: no shaft
    std::vector<Vec> moves;    // glTranslatef arguments in order
  };
  const float r = 0.1f, head = 0.25f;  // head length = r x 2.5
  const std::vector<Case> cases = {
      {"at head length, from tail", head, 1, 0, {}},
      {"shorter, tip at origin", 0.1f, 0, 0, {}},
      {"zero length", 0.0f, 0, 0, {}},
      {"from tail", 1.0f, 1, 7, {{0, 0, 0.75}}},  // floor(0.7 x 10 + 0.5)
      {"tip at origin", 1.0f, 0, 10, {{0, 0, -0.25}, {0, 0, -0.75}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLRecorder recorder;
    DrawArrow(10, r, c.length, 2.5f, c.fromTail, 0.25f);
    const std::vector<int> shaft = c.shaftSegments == 0 ? std::vector<int>{} : std::vector<int>{GL_QUAD_STRIP};
    std::vector<int> expected = {GL_TRIANGLES, GL_TRIANGLE_FAN};
    if (c.fromTail) expected.insert(expected.begin(), shaft.begin(), shaft.end());
    else expected.insert(expected.end(), shaft.begin(), shaft.end());
    EXPECT_EQ(Modes(recorder), expected);
    std::vector<Vec> moves;
    for (const GLCall& call : recorder.Named("glTranslatef")) moves.push_back(call.args);
    ASSERT_EQ(moves.size(), c.moves.size());
    for (size_t i = 0; i < moves.size(); ++i) ExpectNear3(moves[i], c.moves[i][0], c.moves[i][1], c.moves[i][2]);
    if (c.shaftSegments == 0) {
      // The cone's tip at (0, 0, head length), its base at z = 0.
      const auto vertices = recorder.Vertices();
      ExpectNear3(vertices[1], 0, 0, head);
      EXPECT_EQ(recorder.Count("glPushMatrix"), 0);
    } else {
      // A quad strip of n + 1 vertex pairs, the shaft radius r x 0.25.
      const auto vertices = recorder.Vertices();
      const size_t strip = c.fromTail ? 0 : vertices.size() - 2 * (c.shaftSegments + 1);
      ExpectNear3(vertices[strip], 0.025, 0, 0.75);
      ExpectNear3(vertices[strip + 2 * c.shaftSegments + 1], 0.025, 0, 0);
    }
  }
}

TEST_F(GlyphTest, CylinderSeamIsExactAndConeBaseRunsClockwise) {
  GLRecorder recorder;
  DrawCylinder(7, 0.3f, 2.0f);
  auto v = recorder.Vertices();
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v.front(), (Vec{0.3f, 0.0, 2.0}));
  EXPECT_EQ(v.back(), (Vec{0.3f, 0.0, 0.0}));
  recorder.Clear();
  DrawCone(4, 1.0f, 2.0f);
  v = recorder.Vertices();
  // Side triangles B_k, tip, B_next; B_1 = (cos -90, sin -90) = (0, -1).
  ExpectNear3(v[0], 1, 0, 0);
  ExpectNear3(v[1], 0, 0, 2);
  ExpectNear3(v[2], 0, -1, 0);
  // The base fan: centre, B_0 .. B_3, B_0 again, facing -z.
  ASSERT_EQ(v.size(), 12u + 6u);
  ExpectNear3(v[12], 0, 0, 0);
  EXPECT_EQ(v[13], v[17]);
  const auto normals = recorder.Named("glNormal3f");
  ExpectNear3(normals.back().args, 0, 0, -1);
  ExpectNear3(normals[1].args, 0, -1, 0.5);  // (B_next, r^2 / h)
}

TEST_F(GlyphTest, SphereSubdivisionBelowOneIsDrawnAsOne) {
  GLRecorder one;
  DrawSphere(2.0f, 1);
  const auto reference = one.Calls();
  // One ring of 4 segments between two fans: 2 latitude steps.
  EXPECT_EQ(Modes(one), (std::vector<int>{GL_TRIANGLE_FAN, GL_TRIANGLE_FAN}));
  EXPECT_EQ(one.Vertices().size(), 2u * (1 + 5));
  for (int subdivision : {0, -3}) {
    SCOPED_TRACE(subdivision);
    GLRecorder recorder;
    DrawSphere(2.0f, subdivision);
    ASSERT_EQ(recorder.Calls().size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i) {
      EXPECT_EQ(recorder.Calls()[i].name, reference[i].name);
      EXPECT_EQ(recorder.Calls()[i].args, reference[i].args);
    }
  }
}

TEST_F(GlyphTest, SphereVerticesLieOnItWithRadialNormals) {
  GLRecorder recorder;
  DrawSphere(2.0f, 3);
  // 2m - 2 strips between the caps.
  EXPECT_EQ(Modes(recorder), (std::vector<int>{GL_TRIANGLE_FAN, GL_TRIANGLE_STRIP, GL_TRIANGLE_STRIP,
                                               GL_TRIANGLE_STRIP, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN}));
  Vec normal;
  int checked = 0;
  for (const GLCall& c : recorder.Calls()) {
    if (c.name.rfind("glNormal3f", 0) == 0) normal = c.args;
    if (c.name.rfind("glVertex3f", 0) != 0) continue;
    ASSERT_EQ(normal.size(), 3u);
    EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1.0, 1e-6);
    ExpectNear3(c.args, 2 * normal[0], 2 * normal[1], 2 * normal[2], 1e-5);
    ++checked;
  }
  // Two fans of 1 + 13 vertices and four strips of 26.
  EXPECT_EQ(checked, 2 * 14 + 4 * 26);
  // Neighbouring rings are half a segment apart: the first vertex of
  // ring 1 at azimuth 0, that of ring 2 at 15 degrees.
  const auto v = recorder.Vertices();
  EXPECT_NEAR(std::atan2(v[1][1], v[1][0]), 0.0, 1e-6);
  EXPECT_NEAR(std::atan2(v[15][1], v[15][0]), M_PI / 12, 1e-6);
}

TEST_F(GlyphTest, SymbolTypesWithoutSymbolsDrawNothing) {
  float points[3] = {0, 0, 0}, normals[3] = {0, 0, 1};
  ArrowSet set;
  set.count = 1, set.positions = points, set.directions = normals;
  CArrowSetList sets{&set};
  for (int type : {13, 14, 0, 22, -1}) {
    SCOPED_TRACE(type);
    GLRecorder recorder;
    EXPECT_FALSE(DrawSymbolSets(&sets, type, kDirection));
    if (type != 0) {
      EXPECT_FALSE(DrawSymbolSet(1, points, normals, kDirection, 1, type));
    }
    EXPECT_TRUE(recorder.Calls().empty());
  }
  // One set given directly: type 0 sets no colour and draws outward arrows.
  GLRecorder recorder;
  EXPECT_TRUE(DrawSymbolSet(1, points, normals, nullptr, 1, 0));
  EXPECT_EQ(recorder.Count("glColor3f") + recorder.Count("glColor3ub"), 0);
  EXPECT_GT(recorder.Count("glBegin"), 0);
  recorder.Clear();
  CArrowSetList empty;
  EXPECT_FALSE(DrawSymbolSets(&empty, 1, nullptr));
  EXPECT_FALSE(DrawSymbolSets(nullptr, 1, nullptr));
  EXPECT_FALSE(DrawSymbolSet(0, points, normals, nullptr, 1, 1));
  EXPECT_FALSE(DrawSymbolSet(1, points, nullptr, nullptr, 1, 1));
  EXPECT_FALSE(DrawNeedleSymbols(&empty));
  EXPECT_TRUE(recorder.Calls().empty());
  sets.clear();
  set.positions = set.directions = nullptr;
}

// The frame a placed symbol was drawn in: the z column of the first
// glMultMatrixd.
Vec FrameAxis(const GLRecorder& recorder) {
  const auto frames = recorder.Named("glMultMatrixd");
  if (frames.empty()) return {};
  return {frames[0].args[8], frames[0].args[9], frames[0].args[10]};
}

// Type 19 points its arrow against the normals without changing them, so
// the same set draws the same twice; type 20 points along them. The set's
// flag picks which of them (and of 10, 12) a set carries.
TEST_F(GlyphTest, LargeArrowsLeaveTheNormalsAndFollowTheFlag) {
  float points[3] = {1, 2, 3}, normals[3] = {0, 3, 0};
  ArrowSet set;
  set.count = 1, set.positions = points, set.directions = normals, set.scale = 0.5f;
  CArrowSetList sets{&set};
  std::vector<std::vector<GLCall>> drawings;
  for (int pass = 0; pass < 2; ++pass) {
    GLRecorder recorder;
    ASSERT_TRUE(DrawSymbolSets(&sets, 19, nullptr));
    ExpectNear3(FrameAxis(recorder), 0, -1, 0);
    drawings.push_back(recorder.Calls());
  }
  ASSERT_EQ(drawings[0].size(), drawings[1].size());
  for (size_t i = 0; i < drawings[0].size(); ++i) EXPECT_EQ(drawings[0][i].args, drawings[1][i].args);
  EXPECT_EQ(normals[1], 3.0f);
  {
    GLRecorder recorder;
    set.flag = 1;
    DrawSymbolSets(&sets, 20, nullptr);
    ExpectNear3(FrameAxis(recorder), 0, 1, 0);
    // Tail at the point: the shaft (6 segments -> 4) then a translate to it.
    EXPECT_EQ(Modes(recorder).front(), GL_QUAD_STRIP);
  }
  struct Case {
    int type;
    int flag;
    bool drawn;
  };
  for (const Case& c : {Case{10, 0, false}, Case{10, 1, true}, Case{12, 0, false}, Case{12, 1, true},
                        Case{19, 1, false}, Case{19, 0, true}, Case{20, 0, false}, Case{20, 1, true},
                        Case{1, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " flag " << c.flag);
    set.flag = c.flag;
    GLRecorder recorder;
    EXPECT_TRUE(DrawSymbolSets(&sets, c.type, kDirection));
    EXPECT_EQ(recorder.Count("glBegin") > 0, c.drawn);
    // Given directly, every point is drawn.
    recorder.Clear();
    DrawSymbolSet(1, points, normals, kDirection, 0.5f, c.type);
    EXPECT_GT(recorder.Count("glBegin"), 0);
  }
  sets.clear();
  set.positions = set.directions = nullptr;
}

// Inward arrows end at the point; double arrows start half a size out;
// arrows along the given direction need one; points without a normal
// are skipped where the symbol needs its length.
TEST_F(GlyphTest, ArrowSymbolsArePlacedAsTheirTypesSay) {
  float points[3] = {1, 0, 0}, normals[3] = {0, 0, 4};
  struct Case {
    int type;
    const float* direction;
    std::vector<Vec> tails;  // glTranslatef of each placed arrow
    std::vector<Vec> axes;   // and its frame's z axis
  };
  const std::vector<Case> cases = {
      {1, nullptr, {{1, 0, 0}}, {{0, 0, 1}}},
      {2, nullptr, {{1, 0, 2}}, {{0, 0, -1}}},
      {5, nullptr, {{1, 0, 1}, {1, 0, 1}}, {{0, 0, 1}, {0, 0, -1}}},
      {7, kDirection, {{1, 0, 0}}, {{1, 0, 0}}},
      {7, nullptr, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GLRecorder recorder;
    DrawSymbolSet(1, points, normals, c.direction, 2.0f, c.type);
    const auto frames = recorder.Named("glMultMatrixd");
    std::vector<Vec> tails;
    for (const GLCall& t : recorder.Named("glTranslatef"))
      if (t.args[0] == 1.0) tails.push_back(t.args);  // the placements, not the arrows' own moves
    ASSERT_EQ(tails.size(), c.tails.size());
    ASSERT_EQ(frames.size(), c.axes.size());
    for (size_t i = 0; i < tails.size(); ++i) {
      ExpectNear3(tails[i], c.tails[i][0], c.tails[i][1], c.tails[i][2]);
      ExpectNear3({frames[i].args[8], frames[i].args[9], frames[i].args[10]}, c.axes[i][0], c.axes[i][1],
                  c.axes[i][2]);
    }
  }
  float none[3] = {0, 0, 0};
  for (int type : {2, 4, 5, 6, 10}) {
    SCOPED_TRACE(type);
    GLRecorder recorder;
    EXPECT_TRUE(DrawSymbolSet(1, points, none, nullptr, 2.0f, type));
    EXPECT_EQ(recorder.Count("glBegin"), 0);
  }
}

TEST_F(GlyphTest, SymbolColoursByType) {
  float points[3] = {0, 0, 0}, normals[3] = {0, 0, 1};
  struct Case {
    int type;
    const char* call;
    Vec colour;
  };
  const std::vector<Case> cases = {
      {1, "glColor3f", {0.8f, 0.1f, 0.1f}},  {18, "glColor3f", {0.8f, 0.1f, 0.1f}},
      {5, "glColor3f", {0.2f, 0.3f, 0.8f}},  {9, "glColor3f", {0.1f, 0.8f, 0.1f}},
      {15, "glColor3f", {0.5f, 0.0f, 0.0f}}, {17, "glColor3ub", {250, 226, 90}},
      {19, "glColor3ub", {96, 167, 225}},    {20, "glColor3ub", {248, 136, 54}},
      {21, "glColor3ub", {178, 178, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GLRecorder recorder;
    DrawSymbolSet(1, points, normals, nullptr, 1, c.type);
    ASSERT_FALSE(recorder.Calls().empty());
    EXPECT_EQ(recorder.Calls()[0].name, c.call);
    EXPECT_EQ(recorder.Calls()[0].args, c.colour);
    const auto material = recorder.Named("glMaterialfv");
    ASSERT_EQ(material.size(), 1u);
    EXPECT_EQ(material[0].args[0], GL_FRONT_AND_BACK);
  }
}

TEST_F(GlyphTest, NeedleSymbolsInTheirThreeColours) {
  float points[3] = {0, 0, 0}, normals[3] = {0, 0, 1};
  ArrowSet set;
  set.count = 1, set.positions = points, set.directions = normals, set.scale = 5.0f;
  CArrowSetList sets{&set};
  GLRecorder recorder;
  EXPECT_TRUE(DrawNeedleSymbols(&sets));
  std::vector<Vec> colours;
  for (const GLCall& c : recorder.Named("glColor3f")) colours.push_back(c.args);
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[0], (Vec{0.8f, 0.8f, 0.1f}));
  EXPECT_EQ(colours[1], (Vec{1.0f, 0.1f, 0.1f}));
  EXPECT_EQ(colours[3], (Vec{0.0f, 0.8f, 0.1f}));
  EXPECT_EQ(Modes(recorder).back(), GL_POLYGON);
  // The hexagon lies in the face plane at 0.2 x size around the point.
  const auto v = recorder.Vertices();
  for (size_t i = v.size() - 6; i < v.size(); ++i) {
    EXPECT_NEAR(v[i][2], 0.0, 1e-6);
    const double d = std::hypot(v[i][0], v[i][1]);
    EXPECT_TRUE(std::fabs(d - 1.0) < 1e-5 || std::fabs(d - std::sqrt(2.0)) < 1e-5) << d;
  }
  sets.clear();
  set.positions = set.directions = nullptr;
}

TEST_F(GlyphTest, AxisSwirlOnlyWhereTheAxisMeetsTheBox) {
  // The box spans x 1..3, y 2..6, z -1..1: the line along +x from the
  // origin passes beside it, the line along (1, 1.5, 0.2) enters it
  // through the y-min face.
  const float miss[3] = {1, 0, 0}, hit[3] = {1, 1.5f, 0.2f};
  {
    GLRecorder recorder;
    EXPECT_FALSE(DrawAxisSwirlGlyph(doc_, miss, 1));
    EXPECT_FALSE(DrawAxisSwirlGlyph(doc_, nullptr, 1));
    EXPECT_FALSE(DrawAxisSwirlGlyph(nullptr, hit, 1));
    EXPECT_TRUE(recorder.Calls().empty());
  }
  GLRecorder recorder;
  EXPECT_TRUE(DrawAxisSwirlGlyph(doc_, hit, 1));
  ExpectNear3(recorder.Named("glTranslatef")[0].args, 4.0 / 3, 2, 0.8 / 3);
  EXPECT_EQ(recorder.Named("glColor3ub")[0].args, (Vec{244, 211, 28}));
  // Four arrows: two ribbons and a cone each.
  EXPECT_EQ(recorder.Count("glBegin"), 4 * 4);
}

TEST_F(GlyphTest, FaceSwirlsStandAtEachFaceCentre) {
  GLRecorder recorder;
  EXPECT_TRUE(DrawFaceSwirlGlyphs(doc_, 0.5f));
  const auto moves = recorder.Named("glTranslated");
  ASSERT_EQ(moves.size(), 6u);
  const double centres[6][3] = {{1, 4, 0}, {3, 4, 0}, {2, 2, 0}, {2, 6, 0}, {2, 4, -1}, {2, 4, 1}};
  for (int face = 0; face < 6; ++face) ExpectNear3(moves[face].args, centres[face][0], centres[face][1], centres[face][2]);
  // No turn for the z-min face: five rotations.
  EXPECT_EQ(recorder.Count("glRotated"), 5);
}

TEST_F(GlyphTest, DirectionGlyphWithoutItsTableLeavesOutTheHalfRing) {
  {
    GLRecorder recorder;
    const float zero[3] = {0, 0, 0};
    EXPECT_FALSE(DrawDirectionGlyph(kPoint, zero, 1, kColour));
    EXPECT_TRUE(recorder.Calls().empty());
  }
  GLRecorder full;
  ASSERT_TRUE(DrawDirectionGlyph(kPoint, kNormal, 2, kColour));
  ExpectNear3(FrameAxis(full), 0, 0, 1);
  // Shaft, head, 10 tube segments and the ring's head.
  int strips = 0;
  for (int mode : Modes(full)) strips += mode == GL_QUAD_STRIP;
  EXPECT_EQ(strips, 1 + 10);
  EXPECT_EQ(full.Count("glRotated"), 9 + 1 + 1);
  m_alloc_fail_after(0);
  GLRecorder bare;
  const bool drawn = DrawDirectionGlyph(kPoint, kNormal, 2, kColour);
  m_alloc_fail_after(-1);
  EXPECT_TRUE(drawn);
  strips = 0;
  for (int mode : Modes(bare)) strips += mode == GL_QUAD_STRIP;
  EXPECT_EQ(strips, 1);
  EXPECT_EQ(bare.MatrixDepth(), 0);
  EXPECT_EQ(bare.Count("glRotated"), 0);
}

TEST_F(GlyphTest, BoxEdgesAreTheTwelveEdges) {
  const double box[6] = {1, 2, 3, 5, 6, 9};
  GLRecorder recorder;
  DrawBoxEdges(box);
  DrawBoxEdges(nullptr);
  const auto v = recorder.Vertices();
  ASSERT_EQ(v.size(), 24u);
  std::set<std::pair<Vec, Vec>> edges;
  for (size_t i = 0; i < v.size(); i += 2) {
    int differing = 0;
    for (int a = 0; a < 3; ++a) differing += v[i][a] != v[i + 1][a];
    EXPECT_EQ(differing, 1);  // axis-parallel
    edges.insert(std::minmax(v[i], v[i + 1]));
  }
  EXPECT_EQ(edges.size(), 12u);
  EXPECT_EQ(Modes(recorder), (std::vector<int>{GL_LINES}));
}

TEST_F(GlyphTest, CrossMarkerFollowsTheCurrentView) {
  const float colour[3] = {1, 0, 0};
  {
    GLRecorder recorder;
    DrawCrossMarker(doc_, kPoint, colour);  // no current view yet
    EXPECT_TRUE(recorder.Calls().empty());
  }
  auto* host = reinterpret_cast<IHostModelView*>(0x4000);
  auto* view = new CModelView(doc_, host);
  doc_->AddView(host, view);
  ASSERT_TRUE(doc_->SelectView(host));
  view->m_viewport = {0, 0, 750, 500};
  view->m_glyphScale = 2.0f;
  GLRecorder recorder;
  DrawCrossMarker(doc_, kPoint, colour);
  const auto v = recorder.Vertices();
  ASSERT_EQ(v.size(), 6u);
  ExpectNear3(v[0], 0.52, 0.25, 1);  // h = 750 x 2 / 75000
  ExpectNear3(v[5], 0.5, 0.25, 0.98);
  EXPECT_EQ(recorder.Named("glColor3fv")[0].args, (Vec{1, 0, 0}));
}

TEST_F(GlyphTest, LineSegmentsOfTheCurrentRegionInBlack) {
  CMediaData media;
  {
    GLRecorder recorder;
    DrawLineSegments(&media);
    DrawLineSegments(nullptr);
    EXPECT_TRUE(recorder.Calls().empty());
  }
  CTessData* item = media.GetItem(0);
  ASSERT_NE(item, nullptr);
  float segments[12] = {0, 0, 0, 1, 0, 0, 2, 2, 2, 3, 3, 3};
  item->nL = 2;
  item->L = segments;
  GLRecorder recorder;
  DrawLineSegments(&media);
  EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"glColor3f", "glBegin", "glVertex3fv", "glVertex3fv",
                                                        "glVertex3fv", "glVertex3fv", "glEnd"}));
  EXPECT_EQ(recorder.Vertices()[3], (Vec{3, 3, 3}));
  item->nL = 0;
  item->L = nullptr;
}

TEST_F(GlyphTest, PlaneFrameAndNormalArrowScaleWithTheModel) {
  // Model size 4: the frame's half size is 2, w = 0.8 (n x u) = (0, 1.6, 0).
  GLRecorder recorder;
  DrawPlaneFrame(doc_, kU, kN, kP, 0.5);
  auto v = recorder.Vertices();
  ASSERT_EQ(v.size(), 4u);
  ExpectNear3(v[0], 2, 3.2, 0.5);
  ExpectNear3(v[2], -2, -3.2, 0.5);
  recorder.Clear();
  // g = 0.1: W = 0.08 x (0, 2, 0), A = 0.1 x 2 x (0, 0, 1).
  DrawNormalArrowOutline(doc_, kU, kN, kP, 0.5, 2);
  v = recorder.Vertices();
  ASSERT_EQ(v.size(), 7u);
  ExpectNear3(v[0], 0, 0.16, 0.5);
  ExpectNear3(v[3], 0, 0, 0.9);  // the tip, c + 2A
  ExpectNear3(v[6], 0, -0.16, 0.5);
  EXPECT_EQ(Modes(recorder), (std::vector<int>{GL_LINE_LOOP}));
}

TEST_F(GlyphTest, TriadArrowsPointAlongZThenYThenX) {
  const float axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // ex, ey, ez
  GLRecorder recorder;
  DrawTriad(axes, 2, 1);
  const auto frames = recorder.Named("glMultMatrixf");
  ASSERT_EQ(frames.size(), 3u);
  const Vec expected[3] = {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i) ExpectNear3({frames[i].args[8], frames[i].args[9], frames[i].args[10]}, expected[i][0],
                                          expected[i][1], expected[i][2]);
  EXPECT_EQ(recorder.Named("glColor3f")[0].args, (Vec{0, 0, 0.64f}));
  // Variant 1: 5 segments, head radius 0.05 x size, so a head of 0.25 and
  // a shaft of 1.75 with max(4, floor(3.5 + 0.5)) = 4 segments.
  const auto moves = recorder.Named("glTranslatef");
  ExpectNear3(moves[0].args, 0, 0, 1.75);
  EXPECT_EQ(recorder.Count("glVertex3f"), 3 * (2 * (4 + 1) + 3 * 5 + 7));
}

}  // namespace
