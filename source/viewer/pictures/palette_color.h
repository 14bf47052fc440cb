// Colour palettes: a normalised value t (0 at the bottom of the colour
// scale, 1 at the top) becomes a colour of one of twelve kinds. The raster
// canvas builds the colour map of previews and of pictures for JPEG
// conversion from kind 5; the other kinds serve the plots of the
// post-processor. Pure functions, no state.
#pragma once

#include <cstdint>

// Red, green and blue, each normally in [0, 1].
struct PaletteRGB {
  float red;
  float green;
  float blue;
};

inline constexpr int32_t PALETTE_KIND_COUNT = 12;

// Fills `colour` with the colour of `kind` (0 to 11) at t; n is the number
// of bands of kinds 8 and 9. Another kind leaves the record unchanged.
void PaletteColor(float t, PaletteRGB* colour, int32_t n, int32_t kind);
