// The palette page's preview strip: one band per level from the top of
// the scale at the bottom row, the two reversed kinds the other way up,
// levels skipped when the strip has fewer rows than levels.
#include <gtest/gtest.h>

#include <set>

#include "post/dialogs/PalPreview.h"
#include "post/render/PlotColours.h"

namespace {

uint32_t Packed(float value, int32_t kind, int32_t levels) {
  float rgb[3] = {};
  PaletteColorAt(value, kind, levels, rgb);
  return static_cast<uint32_t>(rgb[0] * 255.0f) + static_cast<uint32_t>(rgb[1] * 255.0f) * 256u +
         static_cast<uint32_t>(rgb[2] * 255.0f) * 65536u;
}

std::set<uint32_t> RowColours(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < height; ++y) colours.insert(pixels[static_cast<size_t>(y * width)]);
  return colours;
}

TEST(PalPreview, TwoLevelsGiveTwoBandsFromTheTopOfTheScaleAtTheBottomRow) {
  const std::vector<uint32_t> pixels = PalettePreviewPixels(2, 0, 5, 40);
  ASSERT_EQ(pixels.size(), 200u);
  EXPECT_EQ(RowColours(pixels, 5, 40).size(), 2u);
  EXPECT_EQ(pixels[0], Packed(1.0f, 0, 2));          // bottom row: value 1
  EXPECT_EQ(pixels[39 * 5 + 4], Packed(0.0f, 0, 2));  // top row: value 0
  // Every pixel of a row has the row's colour.
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(pixels[static_cast<size_t>(19 * 5 + x)], pixels[19 * 5]);
}

TEST(PalPreview, KindsTwoAndElevenRunTheOtherWay) {
  for (int32_t kind : {2, 11}) {
    SCOPED_TRACE(kind);
    const std::vector<uint32_t> pixels = PalettePreviewPixels(5, kind, 1, 50);
    EXPECT_EQ(pixels[0], Packed(0.0f, kind, 5));
    EXPECT_EQ(pixels[49], Packed(1.0f, kind, 5));
  }
}

TEST(PalPreview, AStripLowerThanTheLevelsSkipsSome) {
  const std::vector<uint32_t> pixels = PalettePreviewPixels(254, 0, 2, 100);
  const size_t bands = RowColours(pixels, 2, 100).size();
  EXPECT_LE(bands, 100u);
  EXPECT_GT(bands, 50u);
}

TEST(PalPreview, NoStripForAnEmptySizeOrFewerThanTwoLevels) {
  EXPECT_TRUE(PalettePreviewPixels(1, 0, 10, 10).empty());
  EXPECT_TRUE(PalettePreviewPixels(10, 0, 0, 10).empty());
  EXPECT_TRUE(PalettePreviewPixels(10, 0, 10, 0).empty());
}

}  // namespace
