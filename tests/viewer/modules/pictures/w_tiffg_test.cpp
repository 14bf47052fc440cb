// The raster canvas: primitives, colour map, and the files it writes.
#include "viewer/pictures/w_tiffg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/load/AdvancedField.h"

namespace {

std::vector<std::string> reports;
void record_report(const char* message, int32_t) { reports.emplace_back(message); }

class Canvas : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    // The out-of-range report is given once and then stays silent across canvases, so without this
    // reset the result of a test would depend on which ones ran before it.
    canvas_reset_range_report();
    v_int_arr[100] = 0;
    // The colour scheme is read when a canvas is opened, so tests that want another one set this
    // entry before they call Open.
    v_int_arr[61] = 1;
    v_int_arr[106] = 0;
  }
  void TearDown() override {
    PictureSettings s;
    if (canvas_pixels() != nullptr) CASGraphics::Close(s);
    // The path must not leak into the next test: the one for a bitmap without a path relies on
    // finding it empty.
    OutputBmpPath.clear();
    v_int_arr[100] = 0;
  }
  // ASSERT_EQ needs a void function, and a failure here ends only this helper; the calling test
  // carries on.
  static void Open(int32_t w, int32_t h, int32_t colours = 10) {
    ASSERT_EQ(CASGraphics::Init("outp.tif", w, h, 1, record_report, 0, colours), 1);
  }
  static uint8_t Pixel(int32_t x, int32_t y) { return canvas_pixels()[y * canvas_width() + x]; }
  static int Count(uint8_t colour) {
    int n = 0;
    for (int32_t i = 0; i < canvas_width() * canvas_height(); ++i) n += canvas_pixels()[i] == colour;
    return n;
  }
};

TEST_F(Canvas, AFreshPictureIsWhiteAndOneEndLinePlotsOnePixel) {
  Open(20, 10);
  EXPECT_EQ(Count(0), 200);
  DrawLine(3, 4, 3, 4, 7);
  EXPECT_EQ(Pixel(3, 4), 7);
  EXPECT_EQ(Count(7), 1);
}

TEST_F(Canvas, ShallowLineFollowsBresenham) {
  Open(10, 10);
  // The line is drawn from right to left and must still cover these pixels. With a slope of 2/5
  // the exact heights at x = 1 to 4 are 0.4, 0.8, 1.2 and 1.6, which round to 0, 1, 1 and 2.
  DrawLine(5, 2, 0, 0, 1);
  const int expected[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  for (const auto& p : expected) EXPECT_EQ(Pixel(p[0], p[1]), 1) << p[0] << "," << p[1];
  EXPECT_EQ(Count(1), 6);
}

TEST_F(Canvas, LinesFarOutsideAreClippedWithoutWrapping) {
  Open(10, 10);
  // The ends are 60000 apart, more than a signed 16-bit difference can hold, so arithmetic in that
  // width would wrap and bend the diagonal.
  DrawLine(-30000, -30000, 30000, 30000, 1);  // the diagonal through the picture
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Pixel(i, i), 1);
  EXPECT_EQ(Count(1), 10);
  // Values beyond the 16-bit range stop at its ends and NaN becomes 0, since a plain cast of any
  // of these would be undefined.
  EXPECT_EQ(PixelCoord(1e9), 32767);
  EXPECT_EQ(PixelCoord(-1e9), -32768);
  EXPECT_EQ(PixelCoord(std::nan("")), 0);
}

TEST_F(Canvas, OutOfRangeIsReportedOncePerLibrary) {
  Open(10, 10);
  // The line runs to x = 12 on a canvas 10 wide: the overrun is reported, yet the part up to x = 9
  // is still drawn. The report names VertLine although the call was DrawLine.
  DrawLine(5, 3, 12, 3, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "argument(s) out of range for VertLine!");
  EXPECT_EQ(Pixel(9, 3), 1);
  PictureSettings s;
  CASGraphics::Close(s);
  Open(10, 10);
  // This is out of range too, but closing and reopening the canvas does not rearm the report, so
  // the count stays at 1.
  VertLine(11, 0, 3, 1);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Canvas, FilledTriangleLeavesItsExtremeRowsToTheOutline) {
  Open(20, 20);
  // The points are x, y pairs: (2, 2), (12, 2) and (2, 12). The slanted side is x + y = 14, so (5,
  // 5) lies inside and (12, 12) beyond it.
  const int16_t triangle[] = {2, 2, 12, 2, 2, 12};
  FillPolygon(3, triangle, 5);
  EXPECT_EQ(Pixel(5, 5), 5);      // inside
  EXPECT_EQ(Pixel(12, 12), 0);    // outside
  // Row 12 holds only the vertex (2, 12): the outline.
  int row12 = 0;
  for (int x = 0; x < 20; ++x) row12 += Pixel(x, 12) == 5;
  EXPECT_EQ(row12, 1);
  // All 33 points are (0, 0), a pixel the triangle left white, so a polygon that was drawn despite
  // its count would raise the number of coloured pixels.
  const int16_t too_many[2 * 33] = {};
  const int before = Count(5);
  FillPolygon(33, too_many, 5);
  FillPolygon(0, too_many, 5);
  EXPECT_EQ(Count(5), before);
}

TEST_F(Canvas, TextUsesTheFontCells) {
  Open(100, 20);
  // Every character advances 8 pixels, whatever the width of its glyph: 10 * 8 = 80.
  EXPECT_EQ(TextWidth("0123456789"), 80);
  DrawText(0, 0, "A.", 1);
  // "A" rows 2..8: 20 50 88 F8 88 88 88; "." rows 7..8: C0 C0.
  EXPECT_EQ(Pixel(2, 2), 1);
  EXPECT_EQ(Pixel(0, 5), 1);
  EXPECT_EQ(Pixel(4, 5), 1);
  EXPECT_EQ(Pixel(5, 5), 0);
  EXPECT_EQ(Pixel(8, 7), 1);
  EXPECT_EQ(Pixel(9, 8), 1);
  EXPECT_EQ(Pixel(10, 8), 0);
  const int before = Count(1);
  DrawText(0, 0, "", 1);
  DrawText(0, 0, nullptr, 1);
  EXPECT_EQ(Count(1), before);
  const char high[] = {static_cast<char>(0xDB), 0};  // the full block
  DrawText(50, 0, high, 3);
  // The block fills its whole cell, 8 * 12 = 96 pixels.
  EXPECT_EQ(Count(3), 96);
}

TEST_F(Canvas, FontGlyphsAreBlankOnlyWhereTheyShouldBe) {
  Open(8, 12);
  std::vector<std::vector<uint8_t>> seen;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    PictureSettings s;
    // Each character needs a blank canvas, since text leaves the other pixels alone and earlier
    // glyphs would show through.
    CASGraphics::Close(s);
    Open(8, 12);
    const char text[] = {static_cast<char>(c), 0};
    DrawText(0, 0, text, 1);
    const std::vector<uint8_t> glyph(canvas_pixels(), canvas_pixels() + 96);
    int width = 0;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 12; ++y)
        if (glyph[y * 8 + x] != 0) width = x + 1;
    const bool blank = width == 0;
    // Code 0 is blank because it ends the string at once. The double quote, 0x22, has no glyph in
    // this font and is left out of the comparison below, as two blanks would be equal. Codes 0x7F
    // to 0xFE are drawn but not checked.
    if (c <= 0x20 || c == 0x22 || c == 0xFF) {
      EXPECT_TRUE(blank);
    } else if (c < 0x7F) {
      EXPECT_FALSE(blank);
      EXPECT_LE(width, 6);
      // Two printable characters with the same pixels would point to a slip in the font table.
      for (const auto& other : seen) EXPECT_NE(glyph, other);
      seen.push_back(glyph);
    }
  }
}

TEST_F(Canvas, BlankPictureFileHasTheCanvasLayout) {
  Open(100, 50);
  PictureSettings s;
  ASSERT_EQ(CASGraphics::Close(s), 1);
  const std::string path = picture_work_path("outp.tif");
  // A header of 1710 bytes is followed by one byte per pixel: 1710 + 100 * 50 = 6710.
  EXPECT_EQ(std::filesystem::file_size(path), 6710u);
  std::filesystem::remove(path);
}

TEST_F(Canvas, RoundHalfUpTruncatesNegativesTowardZero) {
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
  // The results are those of adding 0.5 and cutting the fraction: -2.7 gives -2.2 and then -2,
  // where rounding down would give -3.
  EXPECT_EQ(RoundHalfUp(-2.5), -2);
  EXPECT_EQ(RoundHalfUp(-2.7), -2);
}

TEST_F(Canvas, ColourMapKeepsWhiteAndBlackForEveryScheme) {
  for (int scheme : {0, 1, 2, 7}) {
    SCOPED_TRACE(scheme);
    v_int_arr[61] = scheme;
    Open(4, 4, 254);
    const uint16_t* map = canvas_colour_map();
    for (int plane = 0; plane < 3; ++plane) {
      // The map holds three planes of 256 entries, red, green and blue in turn. Entries 0 and 1
      // are reserved for white and black, so 254 palette colours fill entries 2 to 255.
      EXPECT_EQ(map[plane * 256 + 0], 65535);
      EXPECT_EQ(map[plane * 256 + 1], 0);
    }
    PictureSettings s;
    CASGraphics::Close(s);
  }
  v_int_arr[61] = 1;
  Open(4, 4, 254);
  // t = 1 of the cosine scheme is red: entry 255 is the last palette colour.
  EXPECT_EQ(canvas_colour_map()[255], 65534);
  EXPECT_EQ(canvas_colour_map()[256 + 255], 0);
}

TEST_F(Canvas, SingleColourTakesTheSchemesFirstColour) {
  v_int_arr[61] = 1;
  Open(4, 4, 1);
  // The only palette colour sits in entry 2, after white and black. Scheme 1 starts at blue, hence
  // the third plane at 512; scheme 2 starts at red.
  EXPECT_EQ(canvas_colour_map()[2], 0);
  EXPECT_EQ(canvas_colour_map()[512 + 2], 65534);
  PictureSettings s;
  CASGraphics::Close(s);
  v_int_arr[61] = 2;
  Open(4, 4, 1);
  EXPECT_EQ(canvas_colour_map()[2], 65534);
}

TEST_F(Canvas, SizesOutsideTheCoordinateRangeAreRefused) {
  EXPECT_EQ(CASGraphics::Init("outp.tif", 0, 10, 1, nullptr, 0, 10), 0);
  EXPECT_EQ(CASGraphics::Init("outp.tif", 10, -5, 1, nullptr, 0, 10), 0);
  // 40000 is above 32767, the largest coordinate PixelCoord yields.
  EXPECT_EQ(CASGraphics::Init("outp.tif", 40000, 10, 1, nullptr, 0, 10), 0);
  EXPECT_EQ(canvas_pixels(), nullptr);
}

TEST_F(Canvas, TiffPictureIsHeaderThenPixels) {
  Open(30, 20);
  SetPixel(0, 0, 9);
  PictureSettings s;
  ASSERT_EQ(CASGraphics::Close(s), 1);
  const std::string path = picture_work_path("outp.tif");
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bytes.size(), 1710u + 30 * 20);
  // These are the low bytes of a little-endian TIFF header: the byte order mark, the magic number
  // 42, the directory's offset 8 and its 12 entries.
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(bytes[2], 42);
  EXPECT_EQ(bytes[4], 8);
  EXPECT_EQ(bytes[8], 12);
  EXPECT_EQ(bytes[1710], 9);
  // The colour map's white entry 0 of the red plane at offset 174.
  EXPECT_EQ(bytes[174], 0xFF);
  EXPECT_EQ(bytes[175], 0xFF);
  std::filesystem::remove(path);
}

TEST_F(Canvas, LayoutFollowsThePictureSize) {
  PictureSettings s;
  s.width = 800;
  s.height = 600;
  CASGraphics::Layout(s);
  EXPECT_EQ(s.plot_max_width, 610);
  EXPECT_EQ(s.plot_max_height, 480);
  EXPECT_EQ(s.figure_width, 670);
  EXPECT_EQ(s.triad_y, 540);
}

TEST_F(Canvas, BitmapKindWithoutAPathWritesNothingAndFails) {
  v_int_arr[100] = 3;
  PictureSettings s;
  s.width = 8;
  s.height = 4;
  ASSERT_EQ(CASGraphics::Open(s, 0), 1);
  // The missing path does not stop the canvas from opening; it surfaces when Close has to write
  // the file.
  EXPECT_EQ(CASGraphics::Close(s), 0);
  EXPECT_FALSE(std::filesystem::exists(picture_work_path("outp.bmp")));
}

TEST_F(Canvas, BitmapKindWritesTheFileAtItsPath) {
  const std::string path = (std::filesystem::temp_directory_path() / "canvas_kind3.bmp").string();
  OutputBmpPath = std::u16string(path.begin(), path.end());
  v_int_arr[100] = 3;
  PictureSettings s;
  s.width = 6;
  s.height = 3;
  ASSERT_EQ(CASGraphics::Open(s, 0), 1);
  SetPixel(0, 0, 1);  // top left
  ASSERT_EQ(CASGraphics::Close(s), 1);
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  // The file header takes 14 bytes; the info header and the palette take 40 + 256 * 4 = 1064. Rows
  // are padded to a multiple of four bytes, so 6 pixels occupy 8.
  ASSERT_EQ(bytes.size(), 14u + 1064 + 8 * 3);
  EXPECT_EQ(bytes[1078 + 2 * 8], 1);  // bottom-up: the top row is stored last
  std::filesystem::remove(path);
  OutputBmpPath = u"/nonexistent-folder-of-the-test/picture.bmp";
  ASSERT_EQ(CASGraphics::Open(s, 0), 1);
  EXPECT_EQ(CASGraphics::Close(s), 0);
}

}  // namespace
