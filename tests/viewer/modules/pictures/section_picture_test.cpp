// The section picture (action 0) on the fixture cube (T = 300 + 10x + 20y +
// 30z): the frame and the mapping, a pixel of the filled cells, the
// out-of-domain message and the requests it refuses.
#include "viewer/pictures/section_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../eval/loaded_cube_in_process.h"
#include "bmp_pixels.h"
#include "surface_layer.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

using picturetest::read_bmp;
using picturetest::SBmp;

class SectionAction : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    ASSERT_EQ(VisParams->SetCurrentParameterByID(3, 0, 300, 360), S_OK);
    const int32_t window[6] = {0, 4, 0, 4, 0, 4};
    for (int k = 0; k < 6; ++k) v_int_arr[92 + k] = window[k];
    v_int_arr[2] = 0;
    v_int_arr[5] = 254;
    v_int_arr[6] = 2;
    v_int_arr[62] = 0;
    v_int_arr[114] = 1;
    v_flt_arr[0] = 0.4;
    bmp_ = dir_ / "section.bmp";
    v_int_arr[100] = 3;
    const std::string path = bmp_.string();
    OutputBmpPath.assign(path.begin(), path.end());
    settings_.width = 400;
    settings_.height = 250;
  }
  void TearDown() override {
    v_int_arr[100] = 0;
    OutputBmpPath.clear();
    evaltest::CubeInProcess::TearDown();
  }
  PictureSettings settings_;
  std::filesystem::path bmp_;
};

TEST_F(SectionAction, FrameMappingAndFilledCells) {
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  ASSERT_EQ(b.height, 250);
  for (int32_t x = 70; x <= 200; ++x) {
    EXPECT_EQ(b.at(x, 30), 1) << x;
    EXPECT_EQ(b.at(x, 160), 1) << x;
  }
  for (int32_t y = 30; y <= 160; ++y) {
    EXPECT_EQ(b.at(70, y), 1) << y;
    EXPECT_EQ(b.at(200, y), 1) << y;
  }
  EXPECT_EQ(b.at(135, 95), 116);  // (0.5, 0.5): T = 327
  // The colour bar: row i in colour 255 - i, the colour the cells of its
  // values get, kept within the scale.
  EXPECT_EQ(b.at(230, 30), 254);
  EXPECT_EQ(b.at(230, 40), 245);
}

TEST_F(SectionAction, OutOfTheDomainOnlyTheMessage) {
  v_flt_arr[0] = 1.5;
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  EXPECT_EQ(std::set<int>(b.pixels.begin(), b.pixels.end()), (std::set<int>{0, 1}));
}

TEST_F(SectionAction, RefusedRequestsDrawNothing) {
  struct Case {
    const char* id;
    int32_t index, value;
    int32_t width, height;
  } cases[] = {
      {"zoom first = last", 92, 4, 400, 250},
      {"zoom beyond the mesh", 93, 9, 400, 250},
      {"negative zoom", 94, -1, 400, 250},
      {"section axis 3", 6, 3, 400, 250},
      {"a picture too small for its plot", 6, 2, 150, 100},
  };
  for (const Case& c : cases) {
    const int32_t kept = v_int_arr[c.index];
    v_int_arr[c.index] = c.value;
    settings_.width = c.width;
    settings_.height = c.height;
    EXPECT_EQ(DrawSectionAction(settings_), 1) << c.id;
    EXPECT_FALSE(std::filesystem::exists(bmp_)) << c.id;
    v_int_arr[c.index] = kept;
  }
}

TEST_F(SectionAction, MeshModeTwoFillsTheSliceFlatWithoutAColourBar) {
  v_int_arr[62] = 2;
  v_int_arr[115] = -1;
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  // The 16 cells of the slice, each filled in the one level's colour: the
  // middle of each cell.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b.at(70 + 16 + 32 * i, 160 - 16 - 32 * j), 2) << i << "," << j;
  // The mesh lines between them, and no colour bar right of the plot.
  EXPECT_EQ(b.at(70 + 65, 100), 1);
  for (int32_t y = 30; y < 160; ++y) EXPECT_EQ(b.at(230, y), 0) << y;
}

TEST_F(SectionAction, IsolinesAndVectorsAreDrawn) {
  v_int_arr[2] = 1;
  v_int_arr[9] = 20;
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  std::set<int> colours;
  for (uint8_t c : read_bmp(bmp_).pixels) colours.insert(c);
  EXPECT_GT(colours.size(), 5u);
  std::filesystem::remove(bmp_);
  v_int_arr[2] = 2;
  v_int_arr[62] = 1;
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  int black = 0;
  for (int32_t y = 40; y < 150; ++y)
    for (int32_t x = 80; x < 190; ++x) black += b.at(x, y) == 1;
  EXPECT_GT(black, 200);  // mesh lines and arrows inside the frame
}

// Few colours: each gets a band of the bar's rows, in the colour of the
// cells of its values (the bottom band's 2, the top band's 8), so that the
// bar and its labels stay readable.
TEST_F(SectionAction, AColourBarOfFewColoursGivesEachABand) {
  v_int_arr[5] = 8;
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  // The plot is 130 rows high: bands of 16 rows below row 30.
  for (int band = 0; band < 8; ++band)
    for (int row : {1, 8, 14})
      EXPECT_EQ(b.at(230, 30 + 16 * band + row), std::clamp(9 - band, 2, 8)) << band << "," << row;
  EXPECT_EQ(b.at(230, 30 + 16 * 8 + 1), 0);
  // The cell at T = 327 (the middle of 300 .. 360) lies in the fifth band.
  EXPECT_EQ(b.at(135, 95), 5);
}

// The isolines' labels and the legend name each level by its value, with
// the digits that tell neighbouring levels apart.
TEST(IsolineLevels, ValuesAndDistinctTexts) {
  SSectionMapping m;
  m.min = 101324.0;
  m.max = 101348.0;
  m.palette_entries = 8;
  m.level_step = (m.max - m.min) / (m.palette_entries - 1);
  ASSERT_EQ(IsolineLevelCount(m), 6);
  std::set<std::string> texts;
  for (int32_t k = 0; k < IsolineLevelCount(m); ++k) {
    EXPECT_DOUBLE_EQ(IsolineLevelValue(m, k), m.min + (k + 1) * m.level_step);
    EXPECT_EQ(IsolineLevelColour(m, k), k + 2);
    texts.insert(IsolineLevelText(m, k));
  }
  EXPECT_EQ(texts.size(), 6u);
  EXPECT_EQ(IsolineLevelText(m, 0), "101327");
  // A Mach picture's last level is the sonic line, in colour 1.
  m.mach = true;
  ASSERT_EQ(IsolineLevelCount(m), 7);
  EXPECT_EQ(IsolineLevelValue(m, 6), 1.0);
  EXPECT_EQ(IsolineLevelColour(m, 6), 1);
  // Three digits at least: a range of 300 .. 360 in 10 levels.
  SSectionMapping t;
  t.min = 300;
  t.max = 360;
  t.palette_entries = 12;
  t.level_step = 6;
  EXPECT_EQ(IsolineLevelText(t, 0), "306");
  // The colour bar's end labels: 101324 and 101348 on a scale of 5 Pa
  // ticks, not 1.01e+05 twice.
  EXPECT_EQ(ScaleText(101324, 101324, 101348, 5), "101324");
  EXPECT_EQ(ScaleText(0.539329, 0.154184, 0.539329, 0.05), "0.539");
}

// The caption over the plot moves right of the product title when centring
// would put the two lines, a few rows apart, into the same columns.
TEST(SectionCaption, StaysClearOfTheProductTitle) {
  const std::string title = "Product 2026. ", caption = "Velocity";
  const int32_t right = 70 + TextWidth(title.c_str()) + 8;
  EXPECT_EQ(CaptionLeft(500, 70, title, caption), 500);
  EXPECT_EQ(CaptionLeft(100, 70, title, caption), right);
}

// A surface z = 0.375 crossing the plane x = 0.5 (y across, z up) is
// outlined in black on its row; the cells' colours stay beside it.
TEST_F(SectionAction, BodyOutlinesWhereTheSurfaceCrossesThePlane) {
  v_int_arr[6] = 0;
  v_flt_arr[0] = 0.5;
  const int32_t row = 160 - RoundHalfUp(0.375 * 130);
  auto black_on_row = [&](int32_t y) {
    const SBmp b = read_bmp(bmp_);
    int n = 0;
    for (int32_t x = 72; x < 199; ++x) n += b.at(x, y) == 1;
    return n;
  };
  ASSERT_EQ(DrawSectionAction(settings_), 0);
  EXPECT_LT(black_on_row(row), 5);
  std::filesystem::remove(bmp_);
  {
    picturetest::SurfaceLayer layer(1, 0.375);
    ASSERT_EQ(DrawSectionAction(settings_), 0);
  }
  EXPECT_GE(black_on_row(row), 125);
  EXPECT_LT(black_on_row(row - 5), 5);
}

// The outline of cut cells: the corners kept and the surface's points.
TEST(SectionCut, CellsWithoutAndWithAPlaneWall) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  double p[8][2];
  int32_t flags[8];
  ASSERT_EQ(SectionCutOfCell(nullptr, 2, 0.5, box, p, flags), 4);
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i][0], corners[i][0]);
    EXPECT_EQ(p[i][1], corners[i][1]);
    EXPECT_EQ(flags[i], 2);
  }
  // The wall x = 0.3 keeps the cell's part below it: the edges along z at
  // x = 0 inside, at x = 1 outside, the edges along x inside up to 0.3.
  SCellCutData cut{};
  const uint8_t states[12] = {4, 4, 1, 1, 2, 2, 2, 2, 4, 1, 4, 1};
  for (int e = 0; e < 12; ++e) {
    cut.state[e] = states[e];
    cut.t[e] = states[e] == 2 ? 0.7 : 0.0;
  }
  ASSERT_EQ(SectionCutOfCell(&cut, 2, 0.5, box, p, flags), 4);
  const double expected[4][2] = {{0, 0}, {0.3, 0}, {0.3, 1}, {0, 1}};
  const int32_t expectedFlags[4] = {2, 0, 0, 2};
  int segments = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[i][0], expected[i][0], 1e-12) << i;
    EXPECT_NEAR(p[i][1], expected[i][1], 1e-12) << i;
    EXPECT_EQ(flags[i], expectedFlags[i]) << i;
    // An outline segment joins two surface points.
    segments += flags[i] == 0 && flags[(i + 1) % 4] != 2;
  }
  EXPECT_EQ(segments, 1);
  EXPECT_EQ(SectionCutOfCell(&cut, 3, 0.5, box, p, flags), 0);
}

}  // namespace
