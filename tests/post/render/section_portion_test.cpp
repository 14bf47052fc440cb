// The drawing of hand-made section records: the colour bands of a portion
// (pixels in a 64 x 64 surface and the calls recorded), its isolines and a
// segment list.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotColours.h"
#include "post/render/SectionPortion.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"
#include "viewer/section_records.h"

namespace {

// A NaN in one coordinate marks an element as damaged; the triangle, isoline and segment list
// tests use it to check that the whole element is dropped.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The band records of one portion and the arrays they point into.
class CBands {
 public:
  // One record more than there are levels: 3 levels give records 0 to 3, and record 3 is the band
  // above the last level. The records are value-initialised, so a list that a test does not fill
  // is empty.
  explicit CBands(int32_t levels) : m_bands(static_cast<size_t>(levels) + 1) {}

  SECTION_PORTION* data() { return m_bands.data(); }
  SECTION_PORTION& operator[](size_t b) { return m_bands[b]; }

  // A plain array of `count` elements with (optionally) one normal each.
  void Array(c_array* list, c_array* normals, std::vector<float> x, int32_t perElement, std::vector<float> n = {}) {
    // `perElement` counts floats, 9 for a triangle and 12 for a quad, so the 18 floats of
    // TwoTriangles make 2 elements. The count must be taken before `x` is moved from.
    const auto count = static_cast<int32_t>(x.size()) / perElement;
    *list = c_array{count, Keep(std::move(x)), count};
    // The normals take the count of the elements, not of `n`, so the caller must pass three floats
    // per element. Without `n` the record keeps what it held before.
    if (!n.empty()) *normals = c_array{count, Keep(std::move(n)), count};
  }
  // A blocked list of float elements, one vector of floats per block.
  void Blocked(block_list* list, const std::vector<std::vector<float>>& blocks, int32_t width) {
    // Keep copies each block, so the caller may pass temporaries.
    std::vector<void*> pointers;
    for (const auto& block : blocks) pointers.push_back(Keep(block));
    Blocks(list, pointers, Sizes(blocks, width));
  }
  // A blocked list of polygons, one vector of polygons per block.
  void Polygons(block_list* list, const std::vector<std::vector<std::vector<float>>>& blocks) {
    std::vector<void*> pointers;
    std::vector<int32_t> sizes;
    for (const auto& block : blocks) {
      // Each block gets its own vector of polygons, which has to outlive this call because the
      // block list points into it.
      m_polygons.emplace_back();
      for (const auto& p : block)
        m_polygons.back().push_back(WHOLE_POLYGON{Keep(p), static_cast<int32_t>(p.size() / 3)});
      // The address is taken only after the block is filled, since push_back may move the vector's
      // buffer.
      pointers.push_back(m_polygons.back().data());
      sizes.push_back(static_cast<int32_t>(block.size()));
    }
    Blocks(list, pointers, sizes);
  }

 private:
  // The returned pointer stays valid as long as this object lives: the kept vectors are not
  // changed or removed afterwards, and the deque grows at its end without moving them. The records
  // own nothing themselves.
  float* Keep(std::vector<float> v) {
    m_floats.push_back(std::move(v));
    return m_floats.back().data();
  }
  static std::vector<int32_t> Sizes(const std::vector<std::vector<float>>& blocks, int32_t width) {
    std::vector<int32_t> sizes;
    for (const auto& block : blocks) sizes.push_back(static_cast<int32_t>(block.size()) / width);
    return sizes;
  }
  // A block list stores running end counts, not sizes: blocks of 2 and 3 elements give ends {2,
  // 5}, a total of 5 and a last block index of 1. At least one block is needed, or that index
  // would be -1.
  void Blocks(block_list* list, const std::vector<void*>& pointers, const std::vector<int32_t>& sizes) {
    m_ends.emplace_back();
    int32_t total = 0;
    for (int32_t size : sizes) m_ends.back().push_back(total += size);
    m_pointers.push_back(pointers);
    *list = block_list{total, m_ends.back().data(), m_pointers.back().data(),
                       static_cast<int32_t>(sizes.size()) - 1, 0, 0};
  }

  std::vector<SECTION_PORTION> m_bands;
  // The four deques only grow. Filling the same list again leaves the earlier arrays in place
  // until the object is destroyed.
  std::deque<std::vector<float>> m_floats;
  std::deque<std::vector<int32_t>> m_ends;
  std::deque<std::vector<void*>> m_pointers;
  std::deque<std::vector<WHOLE_POLYGON>> m_polygons;
};

// Rectangles and triangles over columns [x0, x1) of the 64 x 64 frame.
std::vector<float> Quad(float x0, float x1) { return {x0, 0, 0, x1, 0, 0, x1, 64, 0, x0, 64, 0}; }
// Covers the same rectangle as Quad with two counter-clockwise triangles that share the diagonal
// from (x0, 0) to (x1, 64).
std::vector<float> TwoTriangles(float x0, float x1) {
  return {x0, 0, 0, x1, 0, 0, x1, 64, 0, x0, 0, 0, x1, 64, 0, x0, 64, 0};
}
// A triangle marked by its first vertex's x.
std::vector<float> Marked(float x) { return {x, 0, 0, x + 1, 0, 0, x, 1, 0}; }

class SectionPortionTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    MakeSurface(64, 64);
    Clear(0, 0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, with the origin at the lower left as in glReadPixels, so the x of a
    // record is also the pixel column to read back.
    glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Depth test, lighting and dithering could each change the colour that reaches the surface,
    // and the tests compare pixels with the plain palette values.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    // Off by default, so no normals are sent; tests that expect normals switch it on after SetUp.
    scene().m_advancedLighting = 0;
  }
  void TearDown() override {
    FreeLevelTable(&levels_);
    GLViewTest::TearDown();
  }

  COpenGL& scene() { return doc_->m_scene; }
  CQVPostViewSettings& settings() { return view_->Settings(); }
  // Besides building the request, this replaces the level table that Draw passes on. The last call
  // therefore decides the table, and its level count has to match the request drawn.
  SECTION_COORDINATES Request(int32_t levels) {
    SECTION_COORDINATES r{};
    r.fill_on = 1;
    r.fill_levels = levels;
    FreeLevelTable(&levels_);
    levels_ = MakeLevelTable(levels);
    return r;
  }
  void Draw(SECTION_PORTION* bands, const SECTION_COORDINATES& r, int usePalette = 1, int normals = 0,
            uint32_t colour = 0) {
    scene().DrawSectionPortion(bands, &r, &settings(), usePalette, levels_, colour, normals);
    glFinish();
    // Checked after every draw, so a glBegin left without its glEnd fails whichever test caused
    // it.
    EXPECT_FALSE(g_glPrimitiveOpen);
  }
  static std::vector<int> Pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }
  // Reads halfway up the frame, where the test shapes span the full height. A channel of 0.93
  // becomes 237 and passes from 235 to 239, which leaves room for rounding in the surface.
  static void ExpectColour(int x, const float rgb[3]) {
    const std::vector<int> got = Pixel(x, 32);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], std::lround(rgb[c] * 255.0f), 2) << "column " << x << " channel " << c;
  }

  // Owned by the fixture: null until the first Request, replaced by each later one and freed in
  // TearDown.
  float* levels_ = nullptr;
};

// ---- bands ----

struct SBandCase {
  const char* name;
  // Used both for the settings and for the expected palette colour, so the two cannot drift apart.
  int32_t kind;
  float outOfRange[3];
};

class BandColours : public SectionPortionTest, public ::testing::WithParamInterface<SBandCase> {};

// Four bands of three levels, each band from another list kind, land in
// the palette's colours at 0, 1/2 and 1; the band above the last level
// takes the out-of-range colour of the palette kind.
TEST_P(BandColours, EachBandInItsLevelsColourAndTheLastOutOfRange) {
  settings().contoursOption = GetParam().kind;
  CBands bands(3);
  bands.Array(&bands[0].triangles, &bands[0].triangle_normals, TwoTriangles(0, 16), 9);
  bands.Array(&bands[1].quads, &bands[1].quad_normals, Quad(16, 32), 12);
  // Two blocks of one quad each meet at column 40, which is also the column read for this band (16
  // * 2 + 8), the first one of the second block.
  bands.Blocked(&bands[2].whole_quads, {Quad(32, 40), Quad(40, 48)}, 12);
  // Five vertices, but (64, 32) lies on the right edge, so the shape is still the full rectangle
  // over columns 48 to 64.
  bands.Polygons(&bands[3].whole_polygons, {{{48, 0, 0, 64, 0, 0, 64, 32, 0, 64, 64, 0, 48, 64, 0}}});
  Draw(bands.data(), Request(3));
  // Band 1, for example, is read at column 24 and expected at palette position 0.5.
  for (int b = 0; b < 3; ++b) {
    float expected[3];
    PaletteColorAt(0.5f * static_cast<float>(b), GetParam().kind, 3, expected);
    ExpectColour(16 * b + 8, expected);
  }
  ExpectColour(56, GetParam().outOfRange);
}

INSTANTIATE_TEST_SUITE_P(PaletteKinds, BandColours,
                         ::testing::Values(SBandCase{"Kind5Grey", 5, {0.7f, 0.7f, 0.7f}},
                                           SBandCase{"Kind2Yellow", 2, {0.93f, 0.96f, 0.39f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionPortionTest, OneLevelTakesTheColourAtZeroAndASingleColourIsSetOnce) {
  CBands bands(1);
  bands.Array(&bands[0].quads, &bands[0].quad_normals, Quad(0, 64), 12);
  Draw(bands.data(), Request(1));
  float expected[3];
  // With a single level there is no range to divide, so the position is 0.
  PaletteColorAt(0.0f, settings().contoursOption, 1, expected);
  ExpectColour(32, expected);

  // Created after the palette draw, so that only the calls of the second draw are counted.
  GLRecorder recorder;
  // Band 0 still holds its full-width quad. With two filled bands, a count of one shows that the
  // colour is set once for the portion and not once per band.
  bands.Array(&bands[1].quads, &bands[1].quad_normals, Quad(0, 8), 12);
  Draw(bands.data(), Request(1), 0, 0, 0x00FF00);  // green, without the palette
  EXPECT_EQ(recorder.Count("glColor3f"), 1);
  EXPECT_EQ(recorder.Count("glColor3fv"), 0);
  EXPECT_EQ(recorder.Names().front(), "glColor3f");
  EXPECT_EQ(Pixel(32, 32), (std::vector<int>{0, 255, 0}));
}

// ---- what is emitted ----

TEST_F(SectionPortionTest, NothingWithoutFillOrPortionAndNoBeginForAnEmptyPass) {
  CBands bands(2);
  SECTION_COORDINATES r = Request(2);
  {
    GLRecorder recorder;
    // The palette is off here, because only then would a single colour be sent ahead of the bands.
    Draw(nullptr, r, 0);
    r.fill_on = 0;
    Draw(bands.data(), r, 0);
    EXPECT_TRUE(recorder.Calls().empty()) << "not even the single colour";
  }
  r.fill_on = 1;
  GLRecorder recorder;
  Draw(bands.data(), r);
  EXPECT_EQ(recorder.Count("glBegin"), 0) << "every band empty";
  // Bands 0 and 2 hold triangles: one glBegin spans both, one colour each.
  bands.Array(&bands[0].triangles, &bands[0].triangle_normals, Marked(1), 9);
  // Band 1 stays empty between the two filled ones and must not add a colour call of its own.
  bands.Array(&bands[2].triangles, &bands[2].triangle_normals, Marked(2), 9);
  recorder.Clear();
  Draw(bands.data(), r);
  EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"glBegin", "glColor3fv", "glVertex3fv", "glVertex3fv",
                                                        "glVertex3fv", "glColor3fv", "glVertex3fv", "glVertex3fv",
                                                        "glVertex3fv", "glEnd"}));
  EXPECT_EQ(recorder.Named("glBegin")[0].args[0], GL_TRIANGLES);
}

TEST_F(SectionPortionTest, BlockedListsComeOutFromTheLastElementBack) {
  CBands bands(1);
  // Five triangles in blocks of two and three; their normals in one block
  // of five (normal i is (0, 0, i + 1)), read in step.
  std::vector<std::vector<float>> t = {Marked(0), Marked(1)}, u = {Marked(2), Marked(3), Marked(4)};
  std::vector<float> first, second;
  for (const auto& e : t) first.insert(first.end(), e.begin(), e.end());
  for (const auto& e : u) second.insert(second.end(), e.begin(), e.end());
  bands.Blocked(&bands[0].whole_triangles, {first, second}, 9);
  // The triangles have block ends {2, 5} and the normals only {5}, so the position in one list
  // cannot be reused for the other.
  bands.Blocked(&bands[0].whole_triangle_normals, {{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5}}, 3);
  // Two polygons in two blocks: one GL_POLYGON each, the later first.
  bands.Polygons(&bands[0].whole_polygons, {{{10, 0, 0, 11, 0, 0, 11, 1, 0, 10, 1, 0, 9, 0.5f, 0}},
                                            {{20, 0, 0, 21, 0, 0, 21, 1, 0, 20, 1, 0, 19, 0.5f, 0}}});
  scene().m_advancedLighting = 1;
  GLRecorder recorder;
  Draw(bands.data(), Request(1), 1, 1);
  const auto vertices = recorder.Vertices();
  // The 15 triangle vertices come first, then the polygons at offsets 15 and 20.
  ASSERT_EQ(vertices.size(), 5u * 3 + 2 * 5);
  for (int e = 0; e < 5; ++e) EXPECT_EQ(vertices[3 * e][0], 4 - e) << "element " << e;
  const auto normals = recorder.Named("glNormal3fv");
  ASSERT_EQ(normals.size(), 5u);
  // Triangle i starts at x = i and has a normal with z = i + 1, so the first one out, triangle 4,
  // must carry 5.
  for (int e = 0; e < 5; ++e) EXPECT_EQ(normals[e].args[2], 5 - e);
  EXPECT_EQ(vertices[15][0], 20);
  EXPECT_EQ(vertices[20][0], 10);
  const auto begins = recorder.Named("glBegin");
  // The first glBegin spans both triangle blocks; the other two belong to the polygons.
  ASSERT_EQ(begins.size(), 3u);
  EXPECT_EQ(begins[1].args[0], GL_POLYGON);
  EXPECT_EQ(begins[2].args[0], GL_POLYGON);
}

struct SNormalsCase {
  const char* name;
  int32_t advanced;
  // 0 sends no normals, 1 the stored ones and 2 those computed from the vertices.
  int mode;
  std::vector<double> expected;  // the normal sent, empty for none
};

class Normals : public SectionPortionTest, public ::testing::WithParamInterface<SNormalsCase> {};

TEST_P(Normals, SentOnlyWithAdvancedLightingAsTheModeSays) {
  CBands bands(1);
  // A counter-clockwise triangle in the xy plane with a stored normal (1, 0, 0).
  bands.Array(&bands[0].triangles, &bands[0].triangle_normals, Marked(3), 9, {1, 0, 0});
  // The edges (1, 0, 0) and (0, 1, 0) give a computed normal of (0, 0, 1), which differs from the
  // stored one, so the result shows which source was used.
  scene().m_advancedLighting = GetParam().advanced;
  GLRecorder recorder;
  Draw(bands.data(), Request(1), 1, GetParam().mode);
  const auto normals = recorder.Named("glNormal3fv");
  if (GetParam().expected.empty()) {
    EXPECT_TRUE(normals.empty());
  } else {
    ASSERT_EQ(normals.size(), 1u);
    EXPECT_EQ(normals[0].args, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Normals,
    ::testing::Values(SNormalsCase{"OwnWithoutLighting", 0, 1, {}}, SNormalsCase{"ComputedWithoutLighting", 0, 2, {}},
                      SNormalsCase{"NoneMode", 1, 0, {}}, SNormalsCase{"Own", 1, 1, {1, 0, 0}},
                      SNormalsCase{"Computed", 1, 2, {0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionPortionTest, ElementsWithNonFiniteCoordinatesAreSkipped) {
  CBands bands(1);
  std::vector<float> x = Marked(1), bad = Marked(2), last = Marked(3);
  // Index 4 is the y of the second vertex; one bad coordinate is enough to drop all three
  // vertices.
  bad[4] = kNaN;
  x.insert(x.end(), bad.begin(), bad.end());
  x.insert(x.end(), last.begin(), last.end());
  bands.Array(&bands[0].triangles, &bands[0].triangle_normals, x, 9);
  bands.Polygons(&bands[0].whole_polygons, {{{0, 0, 0, 1, 0, 0, std::numeric_limits<float>::infinity(), 1, 0}}});
  GLRecorder recorder;
  Draw(bands.data(), Request(1));
  const auto vertices = recorder.Vertices();
  ASSERT_EQ(vertices.size(), 6u);
  // A plain array is drawn from front to back, unlike the blocked lists, so the triangle at 1
  // comes before the one at 3.
  EXPECT_EQ(vertices[0][0], 1);
  EXPECT_EQ(vertices[3][0], 3);
  EXPECT_EQ(recorder.Count("glBegin"), 1) << "the damaged polygon opens nothing";
}

// ---- isolines ----

class SectionIsolinesTest : public SectionPortionTest {
 protected:
  // Three levels (isoline count 2): level 1 empty, the others one segment
  // each, marked by their x.
  void SetUp() override {
    SectionPortionTest::SetUp();
    points_[0] = {0, 0, 0, 1, 0, 0};
    points_[2] = {2, 0, 0, 3, 0, 0};
    // The array counts floats and `point_count` counts points: one segment has 6 floats and 2
    // points.
    for (int i = 0; i < 3; ++i) {
      levels_[i].points = c_array{static_cast<int32_t>(points_[i].size()), points_[i].data(), 0};
      levels_[i].point_count = static_cast<int32_t>(points_[i].size() / 3);
    }
    request_.iso_on = 1;
    request_.iso_levels = 2;
  }
  // The records point into these vectors, so a test may overwrite values after SetUp but must not
  // resize them.
  std::vector<float> points_[3];
  // Hides the level table of the base class, which stays null here because Request is not called.
  ISOLINE_PORTION levels_[3] = {};
  SECTION_COORDINATES request_{};
};

TEST_F(SectionIsolinesTest, FollowingTheContoursEachLevelTakesThePaletteAtIOverN) {
  settings().isolinesFlag = 1;
  GLRecorder recorder;
  scene().DrawSectionIsolines(levels_, &request_, &settings(), 0x0000FF);
  EXPECT_FALSE(g_glPrimitiveOpen);
  EXPECT_EQ(recorder.Count("glBegin"), 1);
  EXPECT_EQ(recorder.Count("glColor3f"), 0);
  const auto colours = recorder.Named("glColor3fv");
  // The empty level 1 sends no colour, so the second call belongs to level 2, at position 2 / 2 =
  // 1.
  ASSERT_EQ(colours.size(), 2u);
  float expected[3];
  PaletteColorAt(1.0f, settings().contoursOption, 2, expected);
  EXPECT_FLOAT_EQ(static_cast<float>(colours[1].args[0]), expected[0]);
  EXPECT_EQ(recorder.Vertices().size(), 4u);
}

TEST_F(SectionIsolinesTest, APlaneNormalDrawsEverySegmentOnBothSides) {
  settings().isolinesFlag = 0;
  // The offset of 0.5 must move points by exactly 0.5 in z; using this normal unscaled would move
  // them by 1.
  const double normal[3] = {0, 0, 2};  // not of unit length
  GLRecorder recorder;
  scene().DrawSectionIsolines(levels_, &request_, &settings(), 0x0000FF, normal, 0.5f);
  EXPECT_EQ(recorder.Names().front(), "glColor3f");
  // The colour holds red in its lowest byte, so 0x0000FF is pure red.
  EXPECT_EQ(recorder.Named("glColor3f")[0].args, (std::vector<double>{1, 0, 0}));
  const auto v = recorder.Vertices();
  // Each segment gives four vertices, its two ends on the positive side and then on the negative
  // one: 0 to 3 for level 0 and 4 to 7 for level 2.
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], (std::vector<double>{0, 0, 0.5}));
  EXPECT_EQ(v[3], (std::vector<double>{1, 0, -0.5}));
  EXPECT_EQ(v[4], (std::vector<double>{2, 0, 0.5}));
  EXPECT_EQ(v[7], (std::vector<double>{3, 0, -0.5}));
}

TEST_F(SectionIsolinesTest, ADamagedSegmentIsSkipped) {
  // The y of the second point of level 2. Its good first point must go too, which leaves only the
  // two vertices of level 0.
  points_[2][4] = kNaN;
  GLRecorder recorder;
  scene().DrawSectionIsolines(levels_, &request_, &settings(), 0);
  EXPECT_EQ(recorder.Vertices().size(), 2u);
}

// ---- segment lists ----

TEST_F(SectionPortionTest, SegmentListBlackLinesFromEachNodeAndNothingForNull) {
  // Built from the tail, since each node needs the address of the next; the list runs head, first,
  // second.
  MESH_LINE second{nullptr, {3, 4, 5}, {6, 7, 8}, 0, 0};
  MESH_LINE first{&second, {0, 1, 2}, {kNaN, 0, 0}, 0, 0};
  MESH_LINE head{&first, {9, 9, 9}, {1, 1, 1}, 0, 0};
  GLRecorder recorder;
  DrawSegmentList(nullptr);
  EXPECT_TRUE(recorder.Calls().empty());
  DrawSegmentList(&head);
  EXPECT_EQ(recorder.Named("glColor3f")[0].args, (std::vector<double>{0, 0, 0}));
  const auto v = recorder.Vertices();
  ASSERT_EQ(v.size(), 4u) << "the node with a non-finite end is skipped";
  EXPECT_EQ(v[0], (std::vector<double>{9, 9, 9}));
  EXPECT_EQ(v[3], (std::vector<double>{6, 7, 8}));
}

}  // namespace
