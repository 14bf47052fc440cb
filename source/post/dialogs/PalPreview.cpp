/*
 * Paints the strip row by row: the row's height gives a band, the band a place on the 0 to 1
 * scale, and PaletteColorAt the colour that fills the row.
 */
#include "post/dialogs/PalPreview.h"

#include <cstddef>

#include "post/render/PlotColours.h"

std::vector<uint32_t> PalettePreviewPixels(int32_t levels, int32_t kind, int32_t width, int32_t height) {
  std::vector<uint32_t> pixels;
  if (width < 1 || height < 1 || levels < 2) return pixels;
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const bool upward = kind == 2 || kind == 11;
  for (int32_t y = 0; y < height; ++y) {
    // With 5 levels and 10 rows, rows 0 and 1 fall in band 0 and rows 8 and 9 in band 4, where f
    // reaches 1. Dividing by levels - 1 is why fewer than 2 levels are refused above.
    const int32_t band = static_cast<int32_t>(static_cast<double>(levels) * y / height);
    const float f = static_cast<float>(band) * (1.0f / static_cast<float>(levels - 1));
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    PaletteColorAt(upward ? f : 1.0f - f, kind, levels, rgb);
    const uint32_t r = static_cast<uint32_t>(rgb[0] * 255.0f);
    const uint32_t g = static_cast<uint32_t>(rgb[1] * 255.0f);
    const uint32_t b = static_cast<uint32_t>(rgb[2] * 255.0f);
    const uint32_t colour = r + g * 256u + b * 65536u;
    for (int32_t x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] = colour;
  }
  return pixels;
}
