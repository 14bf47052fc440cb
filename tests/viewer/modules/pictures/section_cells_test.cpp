// The section picture's cell drawing on a bare canvas: pixel colours from
// the corner values, the polygon fill, isolines with their label places,
// the mesh rectangle and the arrows.
#include "viewer/pictures/section_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

// A z-section mapped one unit to ten pixels, v upward: (h, v) at pixel
// (10 h, 100 - 10 v).
SSectionMapping mapping() {
  SSectionMapping m;
  m.axis = 2;
  m.scale_h = 10;
  m.scale_v = -10;
  m.offset_h = 0;
  m.offset_v = 100;
  m.plot_left = 0;
  m.plot_top = 0;
  m.plot_width = 100;
  m.plot_height = 100;
  m.colours = 10;
  m.palette_entries = 12;
  m.min = 0;
  m.max = 10;
  m.level_step = 1;
  m.cell_pixels = 20;
  return m;
}

class SectionCellDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    v_int_arr[100] = 0;
    clear_isoline_labels();
    ASSERT_EQ(CASGraphics::Init("outp.tif", 100, 100, 1, nullptr, 0, 10), 1);
  }
  void TearDown() override {
    PictureSettings s;
    CASGraphics::Close(s);
  }
  static uint8_t Pixel(int32_t x, int32_t y) { return canvas_pixels()[y * canvas_width() + x]; }
  static int Count(uint8_t colour) {
    int n = 0;
    for (int32_t i = 0; i < canvas_width() * canvas_height(); ++i) n += canvas_pixels()[i] == colour;
    return n;
  }
};

TEST(SectionPixelColour, BilinearInTheCornersAndClamped) {
  const SSectionMapping m = mapping();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* id;
    int32_t x1, x2, top, bottom;
    double f[4];
    int32_t px, py, colour;
  } cases[] = {
      {"bottom left corner", 0, 10, 0, 10, {3, 9, 9, 9}, 0, 10, 5},
      {"middle", 0, 10, 0, 10, {0, 4, 4, 8}, 5, 5, 6},
      {"a row-thin cell takes the averages", 0, 10, 5, 5, {2, 6, 4, 8}, 0, 5, 5},
      {"a column-thin cell takes the averages", 3, 3, 0, 10, {2, 6, 2, 6}, 3, 10, 6},
      {"at the maximum: the last colour", 0, 10, 0, 10, {10, 10, 10, 10}, 5, 5, 10},
      {"beyond the maximum", 0, 10, 0, 10, {50, 50, 50, 50}, 5, 5, 10},
      {"below the minimum", 0, 10, 0, 10, {-5, -5, -5, -5}, 5, 5, 2},
      {"not a number", 0, 10, 0, 10, {nan, 1, 1, 1}, 0, 10, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SectionPixelColor(m, c.x1, c.x2, c.top, c.bottom, c.f, c.px, c.py), c.colour) << c.id;
  SSectionMapping flat = m;
  flat.max = flat.min;
  const double f[4] = {3, 3, 3, 3};
  EXPECT_EQ(SectionPixelColor(flat, 0, 10, 0, 10, f, 5, 5), 2);
}

TEST(SectionPolygon, PointsInsideEveryEdge) {
  const double square[8] = {0, 0, 10, 0, 10, 10, 0, 10};
  EXPECT_EQ(IsPointInPolygon(5, 5, square, 4), 1);
  EXPECT_EQ(IsPointInPolygon(0, 5, square, 4), 1);  // on an edge
  EXPECT_EQ(IsPointInPolygon(11, 5, square, 4), 0);
  const double reversed[8] = {0, 10, 10, 10, 10, 0, 0, 0};
  EXPECT_EQ(IsPointInPolygon(5, 5, reversed, 4), 1);
}

TEST_F(SectionCellDrawing, APolygonFillsItsRowsWithTheColourScale) {
  const SSectionMapping m = mapping();
  SSectionCell cell{{0, 5, 0, 5}, {0, 10, 0, 10}};  // rising along h only
  // The cell's lower-left triangle: (0,0), (5,0), (0,5) in the plane z = 1.
  const double tri[9] = {0, 0, 1, 5, 0, 1, 0, 5, 1};
  FillCellPolygon(m, cell, tri, 3);
  EXPECT_EQ(Pixel(1, 98), 2);   // value 0.2 at h = 0.1
  EXPECT_EQ(Pixel(40, 98), 10);  // value 8: trunc(8) + 2
  EXPECT_EQ(Pixel(40, 55), 0);   // above the hypotenuse
  const int filled = 100 * 100 - Count(0);
  EXPECT_NEAR(filled, 50 * 50 / 2, 60);
  FillCellPolygon(m, cell, tri, 2);  // too few points: nothing more
  EXPECT_EQ(100 * 100 - Count(0), filled);
}

// The fill paints row by row; every pixel it sets must carry the colour
// SectionPixelColor gives that pixel, also for cells that reach past the
// canvas, thin cells, a scale clamped at both ends and values that are not
// finite (left unpainted).
TEST_F(SectionCellDrawing, FilledPixelsCarrySectionPixelColour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* id;
    double rect[4];
    double f[4];
  } cases[] = {
      {"inside", {1.3, 6.7, 0.9, 4.2}, {-2, 13, 4.5, 7.25}},
      {"past the left and lower edges", {-3.05, 2.45, -1.5, 3.3}, {1, 9, 3, 6}},
      {"past the right and upper edges", {8.2, 12.5, 7.7, 11.1}, {9.5, 0.5, 2, 8}},
      {"one pixel row", {2, 8, 5, 5.15}, {1, 2, 3, 4}},
      {"one pixel column", {4, 4.04, 1, 9}, {7, 1, 3, 5}},
      {"a corner not a number", {1, 9, 1, 9}, {nan, 5, 5, 5}},
      // Rows of a hundred pixels, painted in runs of one colour.
      {"the whole canvas, rising", {0, 10, 0, 10}, {0.5, 9.5, 2, 7.75}},
      {"the whole canvas, falling", {0, 10, 0, 10}, {9.9, 0.1, 6, 3.3}},
      // Every row's values are 0.1 up to rounding, which crosses the bound
      // of colour 3 of the scale 0 .. 1 in 10 colours back and forth.
      {"level on a colour bound", {0, 10, 0, 10}, {0.1, 0.1, 0.1, 0.1}},
      {"nearly level across a bound", {0, 10, 0, 10}, {0.1, 0.1 + 1e-15, 0.1 - 1e-15, 0.1}},
  };
  // Scales: rising, falling, many colours to a pixel, a single value, and a
  // range whose upper end scales beyond the doubles (its colour is not
  // finite, while the cells' values still have one).
  struct Scale {
    double min, max;
    int32_t colours;
  } scales[] = {{0, 10, 10}, {10, 0, 10}, {3.1, 3.3, 254}, {-3, 17, 7}, {5, 5, 10}, {-5, 1.5e306, 254},
                {0, 1, 10}, {1, 0, 10}};
  for (const Scale& scale : scales)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SCOPED_TRACE(::testing::Message() << "scale " << scale.min << " .. " << scale.max << ", " << scale.colours);
    SSectionMapping m = mapping();
    m.min = scale.min;
    m.max = scale.max;
    m.colours = scale.colours;
    ASSERT_EQ(CASGraphics::Init("outp.tif", 100, 100, 1, nullptr, 0, 10), 1);  // a clean canvas
    SSectionCell cell{{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, {c.f[0], c.f[1], c.f[2], c.f[3]}};
    // A pentagon inside the rectangle, in the plane z = 1.
    const double h0 = c.rect[0], h1 = c.rect[1], v0 = c.rect[2], v1 = c.rect[3];
    const double hm = (h0 + h1) / 2, vm = (v0 + v1) / 2;
    const double poly[15] = {h0, v0, 1, h1, v0, 1, h1, vm, 1, hm, v1, 1, h0, v1, 1};
    FillCellPolygon(m, cell, poly, 5);
    const int32_t x1 = RoundHalfUp(m.offset_h + m.scale_h * h0), x2 = RoundHalfUp(m.offset_h + m.scale_h * h1);
    const int32_t top = RoundHalfUp(m.offset_v + m.scale_v * v1), bottom = RoundHalfUp(m.offset_v + m.scale_v * v0);
    int painted = 0;
    for (int32_t y = 0; y < canvas_height(); ++y)
      for (int32_t x = 0; x < canvas_width(); ++x) {
        if (Pixel(x, y) == 0) continue;  // the scale paints 2 and up
        ++painted;
        ASSERT_EQ(Pixel(x, y), SectionPixelColor(m, x1, x2, top, bottom, cell.f, x, y)) << x << ", " << y;
      }
    if (std::isnan(c.f[0])) EXPECT_EQ(painted, 0);
    else EXPECT_GT(painted, 0);
  }
}

// Two cells one above the other, their shared boundary at a pixel row's
// upper part (v = 4.78: row 52.2) or at its middle or lower part: every
// row between the lower cell's bottom and the upper cell's top is painted
// (the row under a boundary below a pixel's middle belonged to neither
// cell, a white line across the picture).
TEST_F(SectionCellDrawing, StackedCellsLeaveNoRowUnpainted) {
  for (const double boundary : {4.78, 4.75, 4.72, 4.5}) {
    SCOPED_TRACE(boundary);
    ASSERT_EQ(CASGraphics::Init("outp.tif", 100, 100, 1, nullptr, 0, 10), 1);
    const SSectionMapping m = mapping();
    const SSectionCell lower{{1, 6, 2, boundary}, {5, 5, 5, 5}};
    const SSectionCell upper{{1, 6, boundary, 8}, {5, 5, 5, 5}};
    const double below[12] = {1, 2, 1, 6, 2, 1, 6, boundary, 1, 1, boundary, 1};
    const double above[12] = {1, boundary, 1, 6, boundary, 1, 6, 8, 1, 1, 8, 1};
    const double slanted[9] = {1, boundary, 1, 6, boundary, 1, 6, 8, 1};  // a triangle: the general rows
    FillCellPolygon(m, lower, below, 4);
    FillCellPolygon(m, upper, boundary == 4.5 ? slanted : above, boundary == 4.5 ? 3 : 4);
    for (int32_t y = 45; y < 79; ++y) EXPECT_NE(Pixel(58, y), 0) << "row " << y;  // around the boundary
  }
}

// The quarters of a cell drawn together over their polygon must leave the
// canvas as drawing them one after the other does: the same rows, the same
// crossings and, where two pieces meet (the middle column of a cell), the
// later piece's pixel. Pieces here carry values far apart, so a pixel
// painted by the wrong piece has another colour.
TEST_F(SectionCellDrawing, PiecesDrawnTogetherPaintAsOneAfterTheOther) {
  struct Shape {
    const char* id;
    double rect[4];
    std::vector<double> hv;  // the polygon, (h, v) pairs
  };
  const Shape shapes[] = {
      {"whole rectangle", {1.3, 6.7, 0.9, 4.2}, {1.3, 0.9, 6.7, 0.9, 6.7, 4.2, 1.3, 4.2}},
      {"rectangle on whole pixels", {2, 8, 1, 7}, {2, 1, 8, 1, 8, 7, 2, 7}},
      {"a corner cut off", {1.3, 6.7, 0.9, 4.2}, {1.3, 0.9, 6.7, 0.9, 6.7, 2.2, 4.1, 4.2, 1.3, 4.2}},
      {"triangle in the upper left", {0.5, 9.5, 0.5, 9.5}, {0.5, 0.5, 9.5, 9.5, 0.5, 9.5}},
      {"diamond, corners on pixel rows", {2, 6, 2, 6}, {4, 2, 6, 4, 4, 6, 2, 4}},
      {"past the upper and right edges", {7.1, 12.6, 6.2, 11.4}, {7.1, 6.2, 12.6, 6.2, 12.6, 11.4, 7.1, 11.4}},
      {"past the lower and left edges", {-2.3, 3.1, -1.6, 2.7}, {-2.3, -1.6, 3.1, -1.6, 3.1, 2.7, -2.3, 2.7}},
      {"one pixel row", {2, 8, 5, 5.15}, {2, 5, 8, 5, 8, 5.15, 2, 5.15}},
  };
  // Quarter sets: a cell's four quarters as the section walk makes them,
  // pieces that overlap in more than a column, and more pieces than are
  // drawn at once.
  enum Layout { kQuarters, kOverlapping, kSix };
  auto pieces = [](const Shape& s, Layout layout) {
    const double h0 = s.rect[0], h1 = s.rect[1], v0 = s.rect[2], v1 = s.rect[3];
    const double hm = (h0 + h1) / 2, vm = (v0 + v1) / 2;
    std::vector<SSectionCell> cells;
    if (layout == kQuarters) {
      cells = {{{h0, hm, v0, vm}, {0.5, 3.5, 1.5, 2.5}},
               {{hm, h1, v0, vm}, {9.5, 6.5, 7.0, 8.0}},
               {{h0, hm, vm, v1}, {4.5, 5.2, 4.9, 5.5}},
               {{hm, h1, vm, v1}, {1.0, 9.0, 9.0, 1.0}}};
    } else {
      const double dh = (h1 - h0) / 3, dv = (v1 - v0) / 3;
      cells = {{{h0, h1, v0, v1}, {0.5, 3.5, 1.5, 2.5}},
               {{h0 + dh, h1, v0, v1 - dv}, {9.5, 6.5, 7.0, 8.0}},
               {{h0, h0 + 2 * dh, v0 + dv, v1}, {4.5, 5.2, 4.9, 5.5}},
               {{h0 + dh, h0 + 2 * dh, v0 + dv, v0 + 2 * dv}, {1.0, 9.0, 9.0, 1.0}}};
      if (layout == kSix) {
        cells.push_back({{h0, hm, v0, v1}, {8.0, 8.5, 2.0, 2.5}});
        cells.push_back({{h0 + dh, h1, vm, v1}, {3.0, 3.0, 6.0, 6.0}});
      }
    }
    return cells;
  };
  auto snapshot = [] { return std::vector<uint8_t>(canvas_pixels(), canvas_pixels() + 100 * 100); };
  for (const bool falling : {false, true})
  for (const Shape& shape : shapes)
  for (const Layout layout : {kQuarters, kOverlapping, kSix}) {
    SCOPED_TRACE(::testing::Message() << shape.id << ", layout " << layout << (falling ? ", falling scale" : ""));
    SSectionMapping m = mapping();
    if (falling) std::swap(m.min, m.max);
    std::vector<double> points;
    for (size_t i = 0; i + 1 < shape.hv.size(); i += 2) points.insert(points.end(), {shape.hv[i], shape.hv[i + 1], 1});
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    const std::vector<SSectionCell> cells = pieces(shape, layout);
    ASSERT_EQ(CASGraphics::Init("outp.tif", 100, 100, 1, nullptr, 0, 10), 1);
    for (const SSectionCell& cell : cells) FillCellPolygon(m, cell, points.data(), n);
    const std::vector<uint8_t> oneByOne = snapshot();
    ASSERT_EQ(CASGraphics::Init("outp.tif", 100, 100, 1, nullptr, 0, 10), 1);
    FillCellPieces(m, cells.data(), static_cast<int32_t>(cells.size()), points.data(), n);
    const std::vector<uint8_t> together = snapshot();
    EXPECT_GT(std::count_if(together.begin(), together.end(), [](uint8_t c) { return c != 0; }), 0);
    for (size_t i = 0; i < together.size(); ++i)
      ASSERT_EQ(together[i], oneByOne[i]) << "pixel " << i % 100 << ", " << i / 100;
  }
}

TEST_F(SectionCellDrawing, IsolinesCrossTheCellInTheirLevelsColoursAndLeaveLabels) {
  SSectionMapping m = mapping();
  SSectionCell cell{{2, 7, 2, 7}, {0, 10, 0, 10}};  // rising along h: vertical lines
  const double rect[12] = {2, 2, 1, 7, 2, 1, 7, 7, 1, 2, 7, 1};
  DrawCellIsolines(m, cell, -1, rect, 4);
  // Level k (value k + 1) crosses at h = 2 + 0.5 (k + 1), column 25 + 5 k.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Pixel(25 + 5 * k, 50), k + 2) << k;
  EXPECT_EQ(Pixel(70, 50), 0);  // level 9 (value 10) lies at the cell's maximum: not drawn
  for (const SIsolineLabel& l : IsolineLabels) EXPECT_EQ(l.count, 0);  // many lines in one cell: no label
  // One line in a whole cell leaves a label at its middle.
  SSectionCell single{{2, 7, 2, 7}, {0, 1.5, 0, 1.5}};
  DrawCellIsolines(m, single, -1, rect, 4);
  EXPECT_EQ(IsolineLabels[0].count, 1);
  EXPECT_NEAR(IsolineLabels[0].x, 20 + 50 / 1.5, 1.0);
  EXPECT_NEAR(IsolineLabels[0].y, 55, 1.0);
  DrawCellIsolines(m, single, 3, rect, 4);  // a partial cell: no label
  EXPECT_EQ(IsolineLabels[0].count, 1);
  // A level equal to all four corners is not drawn.
  SSectionCell flat{{2, 7, 2, 7}, {5, 5, 5, 5}};
  clear_isoline_labels();
  const int before = Count(6);
  DrawCellIsolines(m, flat, -1, rect, 4);
  EXPECT_EQ(Count(6), before);
  // Mach number pictures add the sonic line in colour 1.
  m.mach = true;
  m.palette_entries = 3;  // one coloured level (value min + step = 1) and the sonic line
  m.level_step = 0.5;
  SSectionCell mach{{0, 4, 0, 4}, {0, 2, 0, 2}};
  const double square[12] = {0, 0, 1, 4, 0, 1, 4, 4, 1, 0, 4, 1};
  const int black = Count(1);
  DrawCellIsolines(m, mach, -1, square, 4);
  EXPECT_GT(Count(1), black);
}

TEST_F(SectionCellDrawing, IsolinesAreClippedToTheCellsPart) {
  const SSectionMapping m = mapping();
  SSectionCell cell{{0, 8, 0, 8}, {0, 0, 8, 8}};  // rising along v: horizontal lines
  // Only the left half of the cell is in the part.
  const double half[12] = {0, 0, 1, 4, 0, 1, 4, 8, 1, 0, 8, 1};
  DrawCellIsolines(m, cell, 2, half, 4);
  for (int x = 45; x < 80; ++x) EXPECT_EQ(Pixel(x, 80), 0) << x;  // right of the part: nothing
  EXPECT_EQ(Pixel(20, 80), 3);  // level 1 (value 2) at v = 2, row 80
}

TEST_F(SectionCellDrawing, RectangleAndArrows) {
  SSectionMapping m = mapping();
  const double rect[4] = {1, 3, 1, 2};
  DrawCellRect(m, rect);
  EXPECT_EQ(Pixel(10, 80), 1);
  EXPECT_EQ(Pixel(30, 90), 1);
  EXPECT_EQ(Pixel(20, 85), 0);
  m.min = 5;
  const int before = Count(1);
  DrawCellArrow(m, 5, 5, 0, 0);  // no speed: nothing
  EXPECT_EQ(Count(1), before);
  EXPECT_EQ(m.min, 0.0);
  DrawCellArrow(m, 5, 5, 100, 0);  // beyond the maximum: one mean cell long
  EXPECT_EQ(Pixel(50, 50), 1);
  EXPECT_EQ(Pixel(69, 50), 1);
  EXPECT_EQ(Pixel(70, 50), 0);
  DrawCellArrow(m, 2, 2, 0, 5);  // half the maximum, upward
  EXPECT_EQ(Pixel(20, 71), 1);
  EXPECT_EQ(Pixel(20, 70), 0);
}

}  // namespace
