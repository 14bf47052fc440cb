// The VRML shape writers: face sets and the results library's blocked
// lists with their index texts, colour bands by level, isolines with and
// without an offset, mesh lines in Shapes of 50 segments, outlines, and
// vector arrows (clamped lengths, skipped vectors, the flat-arrow case,
// arrows on both sides, colouring by value). Every file is parsed back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/export/CVRMLWriter.h"
#include "post/export/vrml_reader.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/post_automation.h"
#include "post/render/PlotColours.h"
#include "viewer/section_records.h"

namespace fs = std::filesystem;

namespace {

using vrmltest::Node;

// Runs the VRML shape writers on small hand-made geometry and checks what lands in the file. Each
// test fills plain arrays or records and passes a lambda to Write, which runs it on a fresh writer
// in a temporary folder, reads the file back through the reader and keeps the text without its
// header. The tests then look at the parsed nodes for numbers and at the text for exact layout.
// The derived fixtures add colour band records and vector samples, and call the base SetUp first
// and the base TearDown last, since settings and folder live there.
class VRMLShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array and
    // not a literal pointer.
    char pattern[] = "/tmp/vrml_shapes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    settings_ = CreatePostFeature<CQVPostViewSettings>();
    // Size 2 over the maximum 2 set below gives a scale of 1, so arrow coordinates in the vector
    // tests can be read directly as vector lengths between 0.5 and 2.
    settings_->vectorsSize = 2.0;
    ranges_.vectors[0] = 0.5;
    ranges_.vectors[1] = 2.0;
  }
  void TearDown() override {
    settings_->Release();
    fs::remove_all(folder_);
  }

  // Writes the scene, parses it back (failing the test when it does not
  // parse) and keeps the text after the header with LF line ends.
  template <class F>
  void Write(F write) {
    const std::string path = folder_ + "/shapes.wrl";
    {
      // The inner scope destroys the writer before the file is opened for reading.
      CVRMLWriter w(qv::from_utf8(path), nullptr, nullptr, settings_, &ranges_);
      write(w);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ASSERT_TRUE(reader_.Parse(bytes.str())) << reader_.error() << "\n" << bytes.str();
    text_.clear();
    for (char c : bytes.str())
      if (c != '\r') text_ += c;
    // The header ends at the first line closing with a brace, so cutting there leaves an empty
    // text when a writer adds nothing.
    text_ = text_.substr(text_.find("}\n") + 2);
  }
  // The pointers belong to reader_, and the next Write replaces the tree behind them; fetch the
  // sets again after each Write.
  std::vector<const Node*> Sets(const char* type = "IndexedFaceSet") const { return reader_.All(type); }
  // Needs a set with its coord node written in place, since the result of Child is used without a
  // null test. The same holds for the colour node in Colours.
  static std::vector<double> Points(const Node* set) { return set->Child("coord")->Numbers("point"); }
  static std::vector<double> Colours(const Node* set) { return set->Child("color")->Numbers("color"); }

  std::string folder_;
  CQVPostViewSettings* settings_ = nullptr;
  SVRMLRanges ranges_;
  vrmltest::Reader reader_;
  std::string text_;
};

// ---- face sets and blocked lists ----

TEST_F(VRMLShapesTest, AFaceSetWritesOneIndexPiecePerFaceAndOneColour) {
  // Six points make two triangles. The single colour is stored once and both faces refer to it,
  // hence colorIndex [0 0 ]. The colour parts are exact in binary, so they print without rounding
  // digits.
  const float points[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
  const float colour[3] = {0.25f, 0.5f, 1};
  Write([&](CVRMLWriter& w) { w.WriteVRMLFaceSet(points, 6, colour, 3, 0); });
  EXPECT_EQ(text_,
            "Shape {\ngeometry IndexedFaceSet {\ncolorPerVertex FALSE\nsolid FALSE\ncoord Coordinate {\n"
            "point [0 0 0,1 0 0,0 1 0,0 0 1,1 0 1,0 1 1,]\n}\ncoordIndex [0 1 2 -1 3 4 5 -1 ]\n"
            "color Color {  color [0.25 0.5 1,]  }\ncolorIndex [0 0 ]\n}\n}\n");
}

// The middle triangle has a NaN coordinate and is dropped whole, together with its colour. The
// third face therefore moves up: its points take indices 3 to 5, its blue becomes colour 1, and
// value 9 of the point list is its first x, 5.
TEST_F(VRMLShapesTest, PerFaceColoursNumberTheFacesAndANonFiniteFaceLeavesNoGap) {
  const float nan = std::nanf("");
  const float points[27] = {0, 0, 0, 1, 0, 0, 0, 1, 0, nan, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 6, 5, 5, 5, 6, 5};
  const float colours[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Write([&](CVRMLWriter& w) { w.WriteVRMLFaceSet(points, 9, colours, 3, 1); });
  const auto sets = Sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->Numbers("coordIndex"), (std::vector<double>{0, 1, 2, -1, 3, 4, 5, -1}));
  EXPECT_EQ(Colours(sets[0]), (std::vector<double>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(sets[0]->Numbers("colorIndex"), (std::vector<double>{0, 1}));
  ASSERT_EQ(Points(sets[0]).size(), 18u);
  EXPECT_EQ(Points(sets[0])[9], 5) << "the third face is written second";
}

// A blocked list over the caller's blocks: `sizes` elements each, element
// k of the whole list made by `element` into `width` bytes.
struct SBlocks {
  // Points into the vectors below, so it is usable only while this object lives. A copied SBlocks
  // would still point at the vectors of the one it was copied from.
  block_list list{};
  std::vector<int32_t> ends;
  std::vector<std::vector<char>> storage;
  std::vector<void*> pointers;
  SBlocks(const std::vector<int32_t>& sizes, size_t width, const std::function<void(int32_t, void*)>& element) {
    int32_t k = 0;
    for (int32_t size : sizes) {
      storage.emplace_back(width * static_cast<size_t>(size));
      for (int32_t i = 0; i < size; ++i, ++k) element(k, storage.back().data() + width * static_cast<size_t>(i));
      // Ends are running totals, not sizes: blocks of 2 and 1 give ends 2 and 3, a count of 3 and
      // a last_block of 1.
      ends.push_back(k);
    }
    for (auto& s : storage) pointers.push_back(s.data());
    list.count = k;
    // Taken only now that the vectors have stopped growing, because a later push_back could move
    // their storage.
    list.block_ends = ends.data();
    list.blocks = pointers.data();
    list.last_block = static_cast<int32_t>(sizes.size()) - 1;
  }
};

// Triangle k lies at x = k.
void Triangle(int32_t k, void* at) {
  const float t[9] = {float(k), 0, 0, float(k), 1, 0, float(k), 0, 1};
  std::memcpy(at, t, sizeof t);
}

TEST_F(VRMLShapesTest, ATriangleListIsWrittenFromItsEndWithOneColourIndexPerElement) {
  // Two blocks make the walk cross a block boundary: element 2 sits alone in the second block,
  // elements 0 and 1 in the first.
  const SBlocks blocks({2, 1}, 9 * sizeof(float), Triangle);
  const float colour[3] = {0, 1, 0};
  Write([&](CVRMLWriter& w) { w.WriteVRMLTriangleList(blocks.list, colour); });
  const auto sets = Sets();
  ASSERT_EQ(sets.size(), 1u);
  const std::vector<double> p = Points(sets[0]);
  ASSERT_EQ(p.size(), 27u);
  // A triangle takes nine values, so 0, 9 and 18 are the first x of each written triangle, and
  // that x equals its element number. Only the points run backwards; the index text still counts
  // up from 0.
  EXPECT_EQ((std::vector<double>{p[0], p[9], p[18]}), (std::vector<double>{2, 1, 0})) << "last triangle first";
  EXPECT_NE(text_.find("coordIndex [0 1 2 -1 3 4 5 -1 6 7 8 -1 ]\ncolor Color {  color [0 1 0]  }\n"
                       "colorIndex [0 0 0 ]"),
            std::string::npos)
      << text_;
}

TEST_F(VRMLShapesTest, QuadAndPolygonListsNumberTheirVerticesInWrittenOrder) {
  const SBlocks quads({1}, 12 * sizeof(float), [](int32_t, void* at) {
    const float q[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::memcpy(at, q, sizeof q);
  });
  // Static, so the lambda can use the arrays without capturing them. The list elements hold just a
  // pointer and a vertex count, so the vertices must outlive the Write call.
  static const float pentagon[15] = {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0};
  static const float triangle[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  const SBlocks polygons({2}, sizeof(WHOLE_POLYGON), [](int32_t k, void* at) {
    const WHOLE_POLYGON p = k == 0 ? WHOLE_POLYGON{const_cast<float*>(triangle), 3}
                                   : WHOLE_POLYGON{const_cast<float*>(pentagon), 5};
    std::memcpy(at, &p, sizeof p);
  });
  const float colour[3] = {1, 1, 1};
  Write([&](CVRMLWriter& w) {
    w.WriteVRMLQuadList(quads.list, colour);
    w.WriteVRMLPolygonList(polygons.list, colour);
  });
  const auto sets = Sets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0]->Numbers("coordIndex"), (std::vector<double>{0, 1, 2, 3, -1}));
  // The pentagon is element 1 but is written first, taking indices 0 to 4; the triangle follows
  // with 5 to 7. Together they have 8 points, or 24 values.
  EXPECT_EQ(sets[1]->Numbers("coordIndex"), (std::vector<double>{0, 1, 2, 3, 4, -1, 5, 6, 7, -1}));
  EXPECT_EQ(Points(sets[1]).size(), 24u);
  EXPECT_NE(text_.find("point [0 0 0,2 0 0,3 1 0,1 2 0,-1 1 0,0 0 1,"), std::string::npos) << text_;
}

// ---- colour bands ----

class VRMLFacesTest : public VRMLShapesTest {
 protected:
  // Two levels and the out-of-range record: a loose quad in record 0, a
  // loose triangle in record 1, a blocked triangle in record 2.
  void SetUp() override {
    VRMLShapesTest::SetUp();
    quad_ = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    triangle_ = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    records_[0].quads = c_array{1, quad_.data(), 1};
    records_[1].triangles = c_array{1, triangle_.data(), 1};
    // An empty blocked list has last_block -1, the value SBlocks would give for no blocks; a
    // zeroed one would name block 0. This must run before the real list is assigned below, or it
    // would overwrite that list's last_block.
    for (auto& r : records_)
      for (block_list* list : {&r.whole_triangles, &r.whole_quads, &r.whole_polygons}) list->last_block = -1;
    // Copies the list record only; its pointers still lead into blocks_, which lives as long as
    // the fixture.
    records_[2].whole_triangles = blocks_.list;
    request_.fill_on = 1;
    request_.fill_levels = 2;
    levels_ = MakeLevelTable(2);
  }
  void TearDown() override {
    // Pairs with MakeLevelTable in SetUp.
    FreeLevelTable(&levels_);
    VRMLShapesTest::TearDown();
  }
  std::vector<float> quad_, triangle_;
  SBlocks blocks_{{1}, 9 * sizeof(float), Triangle};
  SECTION_PORTION records_[3]{};
  SECTION_COORDINATES request_{};
  float* levels_ = nullptr;
};

TEST_F(VRMLFacesTest, BandsAreWrittenPassByPassInTheirLevelColours) {
  settings_->contoursOption = 5;
  Write([&](CVRMLWriter& w) { w.WriteVRMLFaces(records_, request_, 1, levels_, 0); });
  EXPECT_EQ(text_.rfind("#faces\n", 0), 0u);
  const auto sets = Sets();
  ASSERT_EQ(sets.size(), 3u);
  // Sizes tell the shapes apart: 12 values are the four corners of the quad, 9 the three of a
  // triangle.
  EXPECT_EQ(Points(sets[0]).size(), 12u) << "loose quads first";
  EXPECT_EQ(Points(sets[1]).size(), 9u);
  float expected[3][3];
  LevelColor(0, 2, levels_, 5, expected[0]);
  LevelColor(1, 2, levels_, 5, expected[1]);
  // Compared with a tolerance because the colours have passed through decimal text. The third set
  // is left out, as its grey does not come from LevelColor.
  for (int s = 0; s < 2; ++s)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(Colours(sets[s])[a], expected[s][a], 1e-5);
  EXPECT_EQ(Colours(sets[2]), (std::vector<double>{0.7, 0.7, 0.7})) << "the values outside the range";
}

TEST_F(VRMLFacesTest, WithoutThePaletteEveryBandTakesTheFixedColour) {
  settings_->contoursOption = 2;
  // The low byte of the colour number is red, so 0x0000FF comes back as 1 0 0, for the
  // out-of-range record as well.
  Write([&](CVRMLWriter& w) { w.WriteVRMLFaces(records_, request_, 0, levels_, 0x0000FF); });
  for (const Node* set : Sets()) EXPECT_EQ(Colours(set), (std::vector<double>{1, 0, 0}));
  Write([&](CVRMLWriter& w) { w.WriteVRMLFaces(records_, request_, 1, levels_, 0); });
  EXPECT_NEAR(Colours(Sets()[2])[1], 0.96, 1e-6) << "palette kind 2 has its own out-of-range colour";
  // With filling off even the "#faces" heading is left out, so the text is empty.
  request_.fill_on = 0;
  Write([&](CVRMLWriter& w) { w.WriteVRMLFaces(records_, request_, 1, levels_, 0); });
  EXPECT_EQ(text_, "");
}

// ---- lines ----

TEST_F(VRMLShapesTest, IsolinesWithAnOffsetWriteEachSegmentOnBothSides) {
  // Four points are read in pairs as two separate segments, not as a chain of three.
  std::vector<float> points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0};
  ISOLINE_PORTION record{};
  record.points = c_array{12, points.data(), 12};
  record.point_count = 4;
  const float offset[3] = {0, 0, 0.5f}, colour[3] = {0, 0, 0};
  Write([&](CVRMLWriter& w) {
    w.WriteVRMLIsolines(&record, 1, offset, colour);
    w.WriteVRMLIsolines(&record, 1, nullptr, colour);
  });
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(Points(sets[0]).size(), 24u);
  EXPECT_EQ(sets[0]->Numbers("coordIndex"), (std::vector<double>{0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1}));
  EXPECT_EQ(Points(sets[0])[2], 0.5);
  // Value 2 is the z of point 0 and value 14 the z of point 4. Both segments fill points 0 to 3 on
  // the raised side before the lowered copies start at point 4.
  EXPECT_EQ(Points(sets[0])[14], -0.5);
  EXPECT_EQ(sets[1]->Numbers("coordIndex"), (std::vector<double>{0, 1, -1, 2, 3, -1}));
  // Both calls share one writer: the first defines the appearance and the second refers to it.
  EXPECT_NE(text_.find("appearance DEF IsolinesApp"), std::string::npos);
  EXPECT_NE(text_.find("appearance USE IsolinesApp\n"), std::string::npos);
}

TEST_F(VRMLShapesTest, ColouredIsolinesTakeTheirRecordsPaletteColour) {
  std::vector<float> a = {0, 0, 0, 1, 0, 0}, b = {0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};
  // Record 1 stays empty. It adds no segment and no colour, so the colour list has two entries:
  // index 0 for the single segment of record 0, index 1 for both segments of record 2.
  ISOLINE_PORTION records[3]{};
  records[0].points = c_array{6, a.data(), 6};
  records[0].point_count = 2;
  records[2].points = c_array{12, b.data(), 12};
  records[2].point_count = 4;
  Write([&](CVRMLWriter& w) { w.WriteVRMLColouredIsolines(records, 3, nullptr, 2, 5); });
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->Numbers("colorIndex"), (std::vector<double>{0, 1, 1}));
  float first[3], last[3];
  // The first record takes palette position 0 and the last position 1.
  PaletteColorAt(0.0f, 5, 2, first);
  PaletteColorAt(1.0f, 5, 2, last);
  const std::vector<double> c = Colours(sets[0]);
  ASSERT_EQ(c.size(), 6u);
  EXPECT_NEAR(c[0], first[0], 1e-5);
  EXPECT_NEAR(c[5], last[2], 1e-5);
  EXPECT_EQ(text_.find("appearance"), std::string::npos);
}

TEST_F(VRMLShapesTest, MeshLinesGoInShapesOfFiftySegmentsDefiningTheirAppearanceOnce) {
  std::vector<MESH_LINE> lines(120);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The links point into the vector, so it must keep its size from here on.
    lines[i].next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
    lines[i].p1[0] = static_cast<float>(i);
    lines[i].p2[0] = static_cast<float>(i) + 0.5f;
  }
  Write([&](CVRMLWriter& w) { w.WriteVRMLMeshLines(&lines[0]); });
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 3u);
  const size_t expected[3] = {50, 50, 20};
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Points(sets[s]).size(), 6 * expected[s]);
  EXPECT_EQ(Points(sets[2])[0], 100);
  EXPECT_NE(text_.find("appearance DEF MeshApp Appearance {\nmaterial Material {\n}\n}\n"), std::string::npos);
  size_t uses = 0;
  for (size_t at = text_.find("USE MeshApp"); at != std::string::npos; at = text_.find("USE MeshApp", at + 1)) ++uses;
  // Three shapes share the appearance: one DEF and two USEs.
  EXPECT_EQ(uses, 2u);
}

TEST_F(VRMLShapesTest, OutlinesAreOneShapeOfSegmentPairs) {
  const float segments[12] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0};
  Write([&](CVRMLWriter& w) { w.WriteVRMLOutlines(segments, 2); });
  EXPECT_EQ(text_.rfind("# Outlines\nShape {\n", 0), 0u);
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 1u);
  // The two segments meet at (1, 0, 0), yet the shared point is written twice and the lines stay
  // separate.
  EXPECT_EQ(sets[0]->Numbers("coordIndex"), (std::vector<double>{0, 1, -1, 2, 3, -1}));
}

// ---- vectors ----

// Vectors sampled on one triangle in the plane z = 0 (normal +z).
class VRMLVectorsTest : public VRMLShapesTest {
 protected:
  // Appends one sample: five values, an origin at zero and triangle 0. The three vectors must grow
  // together, as the count passed to the writer comes from triangles_ alone. The length is stored
  // as given and not worked out from the components, so callers pass one that fits them.
  void Add(double vx, double vy, double vz, double length, double value = 0.0) {
    const double r[5] = {vx, vy, vz, length, value};
    values_.insert(values_.end(), r, r + 5);
    origins_.insert(origins_.end(), {0.0f, 0.0f, 0.0f});
    triangles_.push_back(0);
  }
  void WriteVectors(const float* normal = nullptr) {
    const float up[3] = {0, 0, 1};
    Write([&](CVRMLWriter& w) {
      w.WriteVRMLVectors(0, 5, values_.data(), origins_.data(), triangles_.data(),
                         static_cast<int32_t>(triangles_.size()), 3, 0.1f, 1, normal != nullptr ? normal : up, 3,
                         nodes_);
    });
  }
  std::vector<double> values_;
  std::vector<float> origins_;
  std::vector<int32_t> triangles_;
  float nodes_[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};  // first edge along z
};

TEST_F(VRMLVectorsTest, AFlatArrowIsAShaftAndTwoHeadStrokes) {
  Add(1, 0, 0, 1);
  WriteVectors();
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 1u);
  // scale = vector length 2 / maximum 2; head 8 % of the length across.
  EXPECT_EQ(Points(sets[0]), (std::vector<double>{0, 0, 0, 1, 0, 0, 0.6, -0.08, 0, 0.6, 0.08, 0}));
  EXPECT_EQ(sets[0]->Numbers("coordIndex"), (std::vector<double>{0, 1, -1, 1, 2, -1, 1, 3, -1}));
  EXPECT_NE(text_.find("appearance DEF VectApp Appearance {\nmaterial Material {\ndiffuseColor 0 0 0\n"),
            std::string::npos);
}

TEST_F(VRMLVectorsTest, LengthsAreClampedToTheRangeAndSkippedVectorsLeaveNoTrace) {
  Add(0, 0, 0, 0);     // zero: no arrow
  Add(8, 0, 0, 8);     // longer than the maximum 2
  Add(0, 0.1, 0, 0.1);  // shorter than the minimum 0.5
  Add(0, 0, 3, 3);     // along the normal: no side, no arrow
  WriteVectors();
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 1u);
  const std::vector<double> p = Points(sets[0]);
  // Two of the four vectors survive, with four points each. Values 3 to 5 are the first tip, cut
  // from 8 to 2, and values 15 to 17 the second, raised from 0.1 to 0.5. The second arrow's
  // indices start at 4, right after the first.
  ASSERT_EQ(p.size(), 24u);
  EXPECT_EQ((std::vector<double>{p[3], p[4], p[5]}), (std::vector<double>{2, 0, 0}));
  EXPECT_EQ((std::vector<double>{p[15], p[16], p[17]}), (std::vector<double>{0, 0.5, 0}));
  EXPECT_EQ(sets[0]->Numbers("coordIndex"),
            (std::vector<double>{0, 1, -1, 1, 2, -1, 1, 3, -1, 4, 5, -1, 5, 6, -1, 5, 7, -1}));
}

TEST_F(VRMLVectorsTest, WithoutASideEitherWayTheHeadLiesOnTheShaft) {
  // v x n is below 1e-15 but not zero, and v runs along the triangle's
  // first edge as well.
  const float normal[3] = {1e-20f, 0, 1};
  Add(0, 0, 1, 1);
  WriteVectors(normal);
  // at() throws when no set was written, where an index would read past the end.
  const std::vector<double> p = Points(Sets("IndexedLineSet").at(0));
  ASSERT_EQ(p.size(), 12u);
  EXPECT_EQ((std::vector<double>{p[6], p[7], p[8]}), (std::vector<double>{0, 0, 0.6}));
  EXPECT_EQ((std::vector<double>{p[9], p[10], p[11]}), (std::vector<double>{0, 0, 0.6}));
}

TEST_F(VRMLVectorsTest, ArrowsOnBothSidesAreProjectedAndShiftedByTheOffset) {
  settings_->vectorsOption = 1;
  Add(1, 0, 1, std::sqrt(2.0));
  WriteVectors();
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 1u);
  const std::vector<double> p = Points(sets[0]);
  ASSERT_EQ(p.size(), 24u);
  // Removing the normal part of (1,0,1) leaves (1,0,0), and the shaft keeps that length 1 instead
  // of being stretched back to the square root of 2. The offset 0.1 then lifts this copy, and the
  // second one, from value 12, is lowered by it.
  EXPECT_EQ((std::vector<double>{p[0], p[1], p[2], p[3], p[4], p[5]}), (std::vector<double>{0, 0, 0.1, 1, 0, 0.1}));
  EXPECT_EQ((std::vector<double>{p[12], p[13], p[14]}), (std::vector<double>{0, 0, -0.1}));
  EXPECT_EQ(sets[0]->Numbers("coordIndex").size(), 18u);
  // Each arrow takes nine index entries, so entry 9 opens the second arrow, whose first point is
  // 4.
  EXPECT_EQ(sets[0]->Numbers("coordIndex")[9], 4);
}

TEST_F(VRMLVectorsTest, ColouredArrowsCarryOneColourPerArrowAndNoAppearance) {
  settings_->vectorsFlag = 1;
  settings_->contoursLevels = 10;
  settings_->contoursOption = 5;
  ranges_.contours[0] = 0.0;
  ranges_.contours[1] = 1.0;
  Add(1, 0, 0, 1, 0.05);
  Add(0, 0, 0, 0, 0.5);  // skipped, with its colour
  Add(0, 1, 0, 1, 0.95);
  WriteVectors();
  const auto sets = Sets("IndexedLineSet");
  ASSERT_EQ(sets.size(), 1u);
  // An arrow has three strokes, so its colour index appears three times. The skipped vector takes
  // no number: the third sample has index 1.
  EXPECT_EQ(sets[0]->Numbers("colorIndex"), (std::vector<double>{0, 0, 0, 1, 1, 1}));
  const double values[2] = {0.05, 0.95};
  float expected[2][3];
  // Only the values of the two drawn arrows go in, so row k / 3 is the arrow and k % 3 the colour
  // part.
  ColorsFromValues(2, 10, 5, values, 0.0, 1.0, expected);
  const std::vector<double> c = Colours(sets[0]);
  ASSERT_EQ(c.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(c[k], expected[k / 3][k % 3], 1e-5);
  EXPECT_EQ(text_.find("appearance"), std::string::npos);
}

TEST_F(VRMLShapesTest, AClosedFileMakesEveryWriterANoOp) {
  // The parent folder does not exist, so the file cannot be opened. The writer is built directly
  // because Write would try to read the file back.
  const std::string path = folder_ + "/missing/x.wrl";
  CVRMLWriter w(qv::from_utf8(path), nullptr, nullptr, settings_, &ranges_);
  const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, colour[3] = {0, 0, 0};
  w.WriteVRMLFaceSet(points, 3, colour, 3, 0);
  w.WriteVRMLOutlines(points, 1);
  uint8_t defined = 0;
  w.WriteVRMLAppearance("VectApp", &defined, colour, nullptr, 1.0f);
  // The flag stays 0 when nothing was written, so the name does not count as defined.
  EXPECT_EQ(defined, 0);
  EXPECT_EQ(w.Close(), 0);
  EXPECT_FALSE(fs::exists(folder_ + "/missing"));
}

}  // namespace
