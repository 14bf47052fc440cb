// The solver's preview picture on the fixture cube (T = 300 + 10x + 20y +
// 30z, u = -3y, v = 3x): filled contours, isolines and arrows on the plane
// z = 0.4 written as BMP files, and the requests it must refuse or survive.
#include "viewer/pictures/w_fish_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "../eval/loaded_cube_in_process.h"
#include "viewer/load/AdvancedField.h"

namespace {

// Each picture test fills a valid request, alters a few fields, draws through MakeFishPreview and
// judges the result by its return code and the BMP it leaves on disk. The fixture routes the
// output into the test's own directory through global settings and restores them afterwards.
// read_bmp turns the file back into colour indices, where 0 is the empty canvas, 1 the black of
// outline, mesh and arrows, and 2 and up the colour scale. Expected colours come from the cube's
// linear temperature, so they can be worked out by hand. The last two tests call the isoline and
// triangle arithmetic directly, without a picture.
constexpr int32_t kTemperature = 3;
constexpr int32_t kVelocity = 5;

// An 8-bit BMP read back: its file size and its indices, row 0 on top.
struct SBmp {
  size_t bytes = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // Does no bounds check, so tests assert the picture's size before they index into it.
  uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  std::set<int> colours() const { return std::set<int>(pixels.begin(), pixels.end()); }
};

// A missing or short file gives no exception but an SBmp whose pixels stay empty; below 54 bytes,
// the two BMP headers, the width stays 0 as well, which the size assertions catch.
SBmp read_bmp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SBmp out;
  out.bytes = b.size();
  if (b.size() < 54) return out;
  // Copies the four bytes out because header fields such as the one at offset 10 are not aligned
  // for an int32_t; this relies on a little-endian machine, as BMP stores them that way.
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
  };
  const int32_t offset = i32(10);
  out.width = i32(18);
  const int32_t h = i32(22);
  out.height = std::abs(h);
  // BMP rows are padded to a multiple of four bytes: a picture 130 wide has rows of 132, and only
  // the first 130 are copied.
  const size_t stride = (size_t(out.width) + 3) / 4 * 4;
  if (b.size() < size_t(offset) + stride * size_t(out.height)) return out;
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  for (int32_t r = 0; r < out.height; ++r) {
    // A positive height means the rows are stored bottom up, a negative one top down; either way
    // row 0 of the result is the top.
    const int32_t src = h > 0 ? out.height - 1 - r : r;
    std::memcpy(&out.pixels[size_t(r) * size_t(out.width)], &b[size_t(offset) + stride * size_t(src)],
                size_t(out.width));
  }
  return out;
}

class Preview : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    // Runs before bmp_ gets its path, so the file removal inside Reset has nothing to delete here;
    // it matters when a test calls Reset again.
    Reset();
    bmp_ = dir_ / "preview.bmp";
    set_v_int_arr(100, 3);
    const std::string path = bmp_.string();
    OutputBmpPath.assign(path.begin(), path.end());
  }
  // The contour request on the square, and no picture on disk.
  void Reset() {
    geometry_ = PREVIEW_GEOMETRY{};
    request_ = PREVIEW_REQUEST{};
    std::filesystem::remove(bmp_);
    // The square z = 0.4 over the box as two triangles, its edges the outline.
    const float tri[18] = {0, 0, 0.4f, 1, 0, 0.4f, 1, 1, 0.4f, 0, 0, 0.4f, 1, 1, 0.4f, 0, 1, 0.4f};
    const float seg[24] = {0, 0, 0.4f, 1, 0, 0.4f, 1, 0, 0.4f, 1, 1, 0.4f,
                           1, 1, 0.4f, 0, 1, 0.4f, 0, 1, 0.4f, 0, 0, 0.4f};
    // The arrays are filled before item_ takes their data pointers, since assign may move the
    // storage.
    vertices_.assign(tri, tri + 18);
    segments_.assign(seg, seg + 24);
    item_.vertex_count = 6;
    item_.vertices = vertices_.data();
    item_.segment_count = 4;
    item_.segments = segments_.data();
    items_[0] = &item_;
    geometry_.groups[0].items = items_;
    // items_[1] is left as it is; the count of 1 keeps it out of the drawing.
    geometry_.groups[0].count = 1;
    for (int a = 0; a < 3; ++a) {
      // Unit axes: the first two rows span the picture, the third is the plane's normal, so
      // origin[2] alone sets the height of the section.
      geometry_.axes[a][a] = 1.0;
      geometry_.domain_box[2 * a] = 0.0;
      geometry_.domain_box[2 * a + 1] = 1.0;
    }
    geometry_.origin[2] = 0.4;
    request_.param_id = kTemperature;
    request_.min_value = 300;
    request_.max_value = 360;
    request_.width = request_.height = 100;
    request_.fit_to_section = 1;
    request_.interpolate = 1;
    request_.kind = 0;
  }
  void TearDown() override {
    // Undone before the base class tears down, so that no later test in the process inherits this
    // output path.
    set_v_int_arr(100, 0);
    OutputBmpPath.clear();
    evaltest::CubeInProcess::TearDown();
  }
  int32_t Draw() { return MakeFishPreview(&geometry_, &request_); }

  // The item and geometry hold bare pointers into these members, so they must live as long as the
  // fixture draws.
  std::vector<float> vertices_, segments_;
  PREVIEW_ITEM item_;
  PREVIEW_ITEM* items_[2] = {};
  PREVIEW_GEOMETRY geometry_;
  PREVIEW_REQUEST request_;
  std::filesystem::path bmp_;
};

TEST_F(Preview, ContoursFollowTheLinearTemperature) {
  ASSERT_EQ(Draw(), 1);
  const SBmp b = read_bmp(bmp_);
  // 54 bytes of headers, 256 palette entries of 4 bytes and 100 rows of 100: 54 + 1024 + 10000 =
  // 11078.
  EXPECT_EQ(b.bytes, 11078u);
  ASSERT_EQ(b.width, 100);
  ASSERT_EQ(b.height, 100);
  for (int32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(b.at(i, 0), 1) << i;
    EXPECT_EQ(b.at(i, 99), 1) << i;
    EXPECT_EQ(b.at(0, i), 1) << i;
    EXPECT_EQ(b.at(99, i), 1) << i;
  }
  // Row 49 is v = (100 - 49 - 1) / 100 = 0.5; 27 * 254 / 60 + 2 = 116.3, cut to 116.
  EXPECT_EQ(b.at(50, 49), 116);  // (0.5, 0.5): T = 327
  int inside = 0, offByOne = 0, worse = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const double u = x / 100.0, v = (100 - y - 1) / 100.0;
      // Keeps to the middle, away from the outline and from the border strip beyond the outermost
      // cell centres (0.125 and 0.875), where the interpolation is no longer linear.
      if (u < 0.3 || u > 0.7 || v < 0.3 || v > 0.7) continue;
      ++inside;
      // On z = 0.4 the temperature is 312 + 10u + 20v, hence 12 above the scale's minimum of 300.
      const int expected = int(std::trunc((12 + 10 * u + 20 * v) * 254 / 60 + 2));
      const int d = std::abs(int(b.at(x, y)) - expected);
      offByOne += d == 1;
      worse += d > 1;
    }
  EXPECT_GT(inside, 1500);
  EXPECT_EQ(worse, 0);
  // Rounding may tip a pixel that lies on a colour bound; about 1680 pixels are compared, so at
  // most 8 may differ by one.
  EXPECT_LE(offByOne, inside / 200);
}

TEST_F(Preview, IsolinesDrawTheirLevelColoursOnly) {
  request_.kind = 1;
  ASSERT_EQ(Draw(), 1);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 100);
  std::set<int> allowed = {0, 1};
  // The 60 degrees of the scale are split into 50 steps of 1.2. The plane only spans 312 to 342,
  // so levels 10 to 35 may appear; level 10 has colour trunc(50.8 + 2) = 52. The 1e-9 keeps the
  // end levels despite rounding.
  for (int k = 0; k <= 50; ++k) {
    const double level = 300 + 1.2 * k;
    if (level >= 312 - 1e-9 && level <= 342 + 1e-9) allowed.insert(int(std::trunc(k * 254.0 / 50 + 2)));
  }
  for (int c : b.colours()) EXPECT_TRUE(allowed.count(c)) << c;
  // The interpolation is flat beyond the outermost cell centres (T 315.75
  // at the corner cell's centre, 338.25 at the opposite one): every level
  // between them has its line.
  for (int k = 14; k <= 31; ++k) EXPECT_TRUE(b.colours().count(int(std::trunc(k * 254.0 / 50 + 2)))) << k;
}

TEST_F(Preview, VectorsDrawInBlackOnly) {
  request_.kind = 2;
  request_.param_id = kVelocity;
  // min_value stays at 300 from Reset, above this maximum, and the arrows must be drawn all the
  // same.
  request_.max_value = 3;
  request_.vector_density = 0.5;
  ASSERT_EQ(Draw(), 1);
  const SBmp b = read_bmp(bmp_);
  EXPECT_EQ(b.width, 130);  // 30 wider for vectors
  EXPECT_EQ(b.colours(), (std::set<int>{0, 1}));
  // Arrows inside the frame, not only the outline.
  int inner = 0;
  for (int32_t y = 5; y < 95; ++y)
    for (int32_t x = 5; x < 95; ++x) inner += b.at(x, y) == 1;
  EXPECT_GT(inner, 100);
}

TEST_F(Preview, MeshLinesFollowTheCellFacesOfTheSection) {
  request_.draw_mesh = 1;
  ASSERT_EQ(Draw(), 1);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 100);
  // Cell faces at 0.25, 0.5 and 0.75: columns 25, 50, 75 and rows 74, 49, 24.
  auto black_in_column = [&](int x) {
    int n = 0;
    for (int32_t y = 0; y < 100; ++y) n += b.at(x, y) == 1;
    return n;
  };
  auto black_in_row = [&](int y) {
    int n = 0;
    for (int32_t x = 0; x < 100; ++x) n += b.at(x, y) == 1;
    return n;
  };
  for (int k : {25, 50, 75}) {
    EXPECT_GE(black_in_column(k), 95) << k;
    EXPECT_GE(black_in_row(99 - k), 95) << k;
  }
  // Two outline pixels and three horizontal mesh lines make 5; the bound of 6 leaves one to spare.
  EXPECT_LE(black_in_column(37), 6);  // a cell's middle: the outline and the crossing lines only
}

TEST_F(Preview, WithoutFitTheDrawingSitsTopLeftInTheAskedSize) {
  request_.fit_to_section = 0;
  request_.width = 200;
  ASSERT_EQ(Draw(), 1);
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 200);
  ASSERT_EQ(b.height, 100);
  // The same pixel and colour as in the fitted picture: the height of 100 limits the square's
  // scale, and the extra width stays empty on the right.
  EXPECT_EQ(b.at(50, 49), 116);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 100; x < 200; ++x) ASSERT_EQ(b.at(x, y), 0) << x << "," << y;
}

TEST_F(Preview, AReversedRangeFillsInOneColourAndDrawsNoIsolines) {
  request_.min_value = 360;
  request_.max_value = 300;
  ASSERT_EQ(Draw(), 1);
  // No 0 among the colours: the fill covers the whole square, every pixel of it in the lowest
  // scale colour, 2, or the outline's 1.
  EXPECT_EQ(read_bmp(bmp_).colours(), (std::set<int>{1, 2}));
  request_.kind = 1;
  // Draws over the first picture without a Reset; a draw that left the old file would still show
  // colour 2 and fail below.
  ASSERT_EQ(Draw(), 1);
  EXPECT_EQ(read_bmp(bmp_).colours(), (std::set<int>{0, 1}));
}

TEST_F(Preview, RefusedRequestsWriteNothing) {
  struct Case {
    const char* name;
    void (*change)(PREVIEW_GEOMETRY&, PREVIEW_REQUEST&);
    int32_t result;
  };
  const Case cases[] = {
      {"plane beyond the box", [](PREVIEW_GEOMETRY& g, PREVIEW_REQUEST&) { g.origin[2] = 2.0; }, 0},
      {"plane touching an edge",
       [](PREVIEW_GEOMETRY& g, PREVIEW_REQUEST&) {
         // The normal (1, 1, 0) through (1, 1, 0) gives the plane x + y = 2, which meets the box
         // only in its edge x = y = 1, a section without area.
         const double axes[3][3] = {{1, -1, 0}, {0, 0, 1}, {1, 1, 0}};
         std::memcpy(g.axes, axes, sizeof axes);
         g.origin[0] = 1, g.origin[1] = 1, g.origin[2] = 0;
       },
       0},
      {"singular axes", [](PREVIEW_GEOMETRY& g, PREVIEW_REQUEST&) { g.axes[1][1] = 0, g.axes[1][0] = 1; }, 0},
      {"width 0", [](PREVIEW_GEOMETRY&, PREVIEW_REQUEST& r) { r.width = 0; }, 0},
      {"height beyond the bound", [](PREVIEW_GEOMETRY&, PREVIEW_REQUEST& r) { r.height = 100000; }, 0},
      {"unknown parameter", [](PREVIEW_GEOMETRY&, PREVIEW_REQUEST& r) { r.param_id = 1 << 20; }, PREVIEW_NULL_POINTER},
  };
  for (const Case& c : cases) {
    // Restores the valid request, so each case differs from it in one respect, and deletes any
    // earlier picture, so the existence check speaks for this case alone.
    Reset();
    c.change(geometry_, request_);
    EXPECT_EQ(Draw(), c.result) << c.name;
    EXPECT_FALSE(std::filesystem::exists(bmp_)) << c.name;
  }
  EXPECT_EQ(MakeFishPreview(nullptr, &request_), PREVIEW_NULL_POINTER);
  EXPECT_EQ(MakeFishPreview(&geometry_, nullptr), PREVIEW_NULL_POINTER);
}

TEST_F(Preview, OddRequestsAreBoundedAndBadItemsSkipped) {
  // A density beyond 4/3 would make the arrow grid step vanish.
  request_.kind = 2;
  request_.param_id = kVelocity;
  request_.max_value = 3;
  request_.vector_density = 2;
  EXPECT_EQ(Draw(), 1);
  // An item with a negative count is skipped; the good one is still drawn.
  PREVIEW_ITEM bad;
  bad.vertex_count = -3;
  bad.segment_count = 2;  // no segment array
  items_[1] = &bad;
  geometry_.groups[0].count = 2;
  request_.kind = 0;
  request_.param_id = kTemperature;
  request_.max_value = 360;
  ASSERT_EQ(Draw(), 1);
  EXPECT_EQ(read_bmp(bmp_).at(50, 49), 116);
  // Non-finite ranges draw nothing of the scale.
  request_.min_value = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(Draw(), 1);
  for (int c : read_bmp(bmp_).colours()) EXPECT_LE(c, 1);
}

TEST(PreviewIsolines, CrossingsOfOneEdge) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  struct Case {
    double fa, fb, min, max, step;
    int32_t count;
  };
  // The levels are min + k * step: 60 / 1.2 gives 50 steps and 51 levels with both ends. Between
  // 301 and 302 lies only 301.2, the next being 302.4.
  const Case cases[] = {
      {300, 360, 300, 360, 1.2, 51},  // every level, ends included
      {290, 370, 300, 360, 1.2, 51},  // clipped to the range
      {301, 302, 300, 360, 1.2, 1},
      {300, 360, 360, 300, 1.0, 0},  // reversed range
      {300, 300, 300, 360, 1.2, 0},  // constant edge
      {370, 380, 300, 360, 1.2, 0},  // outside the range
      {300, 360, 300, 300, 1.0, 0},  // empty range
  };
  for (const Case& c : cases) {
    std::vector<PREVIEW_CROSSING> out;
    EXPECT_EQ(IsolineCrossings(&out, c.fa, a, c.fb, b, c.min, c.max, c.step), c.count) << c.fa << " " << c.fb;
    ASSERT_EQ(out.size(), size_t(c.count));
    // The edge runs from x = 0 to x = 1, so x is the fraction along it: level 301.2 between 301
    // and 302 sits at 0.2.
    for (const auto& p : out) EXPECT_NEAR(p.x, (p.level - c.fa) / (c.fb - c.fa), 1e-12);
  }
}

TEST(PreviewInterpolation, LinearOverATriangleAndRefusedWhenDegenerate) {
  const double tri[9] = {0, 0, 5, 1, 0, 5, 0, 1, 5};
  const double f[3] = {1, 3, 7};
  double coef[3][3];
  ASSERT_EQ(TriangleInterpolation(coef, tri, f, 2), 1);
  // Value at (0.25, 0.5): 1 + 2 * 0.25 + 6 * 0.5.
  double v = 0;
  // The corner values are already multiplied into coef: row 0 sums to the slope in x, row 1 to the
  // slope in y and row 2 to the constant, here 2, 6 and 1.
  for (int i = 0; i < 3; ++i) v += 0.25 * coef[0][i] + 0.5 * coef[1][i] + coef[2][i];
  EXPECT_NEAR(v, 4.5, 1e-12);
  // Three points on one line span no triangle, so no unique plane passes through their values and
  // the result is 0.
  const double line[9] = {0, 0, 5, 1, 1, 5, 2, 2, 5};
  EXPECT_EQ(TriangleInterpolation(coef, line, f, 2), 0);
}

}  // namespace
