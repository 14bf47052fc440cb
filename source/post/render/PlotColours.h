// The colour services of the plot drawings: values to palette colours, the
// level table of a banded palette, the colour of a level index (with the
// out-of-range colour of the band above the last level), Windows colour
// values sent as OpenGL colours, and the open-primitive flag that the plot
// drawings share so that one glBegin spans several bands or levels.
//
// The palettes themselves are the results library's (palette_color), built
// into this module too so that a band drawn here and the same band in a
// picture of `tevlor section` are one colour.
#pragma once

#include <cstdint>

// True while a glBegin of a plot drawing waits for its glEnd. Only touched
// on the thread that compiles a list, inside the view's results lock.
extern bool g_glPrimitiveOpen;

// The palette colour of kind `kind` (0 to 11) at fraction t; `levels` is
// the band count that kinds 8 and 9 use. t is taken as given (callers
// clamp where a value may leave [0, 1]).
void PaletteColorAt(float t, int32_t kind, int32_t levels, float rgb[3]);

// The colour of each of n values within [min, max] on a palette of
// `levels` levels: t = floor((v - min) / (max - min) * levels) / (levels -
// 1), at most 1, 0 below the range or for an empty range, 1 above it.
// Nothing for n < 1. A non-finite value takes the out-of-range colour.
void ColorsFromValues(int32_t n, int32_t levels, int32_t kind, const double* values, double min, double max,
                      float (*rgb)[3]);

// The level table: `levels` floats from the tracked allocator, entry i =
// i / (levels - 1) (0 for one level); null for levels < 1. Freed with
// FreeLevelTable.
float* MakeLevelTable(int32_t levels);
void FreeLevelTable(float** table);

// The colour of level index `index` among `levels` levels: the palette at
// table[index] for 0 <= index < levels, else the out-of-range colour.
void LevelColor(int32_t index, int32_t levels, const float* table, int32_t kind, float rgb[3]);
// The out-of-range colour: 0.93, 0.96, 0.39 for palette kind 2, else grey
// 0.7.
void OutOfRangeColor(int32_t kind, float rgb[3]);

// A Windows colour value (red in the low byte) as three floats, each byte
// times 0.003921569, and sent with glColor3f.
void ColorRefToRGB(uint32_t colorref, float rgb[3]);
void GLColorRef(uint32_t colorref);
