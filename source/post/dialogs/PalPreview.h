// The palette page's preview strip: the palette of a kind with a number
// of levels painted as horizontal bands, row 0 the bottom row. The bands
// run from the top of the scale (value 1) at the bottom row to value 0 at
// the top row, except for the palette kinds 2 and 11, which run the other
// way. The colours are the plots' own palette function, so that the
// preview and the plots agree.
#pragma once

#include <cstdint>
#include <vector>

// Pixel (x, y) of a width x height strip at index y * width + x, as
// 0x00BBGGRR (red in the lowest byte). Empty for a size below 1 or fewer
// than 2 levels.
std::vector<uint32_t> PalettePreviewPixels(int32_t levels, int32_t kind, int32_t width, int32_t height);
