/*
 * Maps values, level indices and packed colour words to RGB floats for drawing. Values are first
 * reduced to a stepped fraction of their range and level indices to a table entry, and both then
 * go through PaletteColorAt. Non-finite values and bad indices bypass the palette and take
 * OutOfRangeColor.
 */
#include "post/render/PlotColours.h"

#include <GL/gl.h>

#include <cmath>

#include "common/runtime/m_alloc.h"
#include "viewer/pictures/palette_color.h"

bool g_glPrimitiveOpen = false;

namespace {
constexpr float kByteScale = 0.003921569f;
constexpr double kEmptyRangeTolerance = 5.684341886080801e-13;

float FractionOfValue(double v, int32_t levels, double min, double max) {
  const double span = max - min;
  // The tolerance grows with the larger bound, so rounding noise does not count as a range. An
  // inverted range has a negative span and is also taken as empty, which keeps the division below
  // away from zero.
  if (span <= kEmptyRangeTolerance * std::fmax(std::fabs(min), std::fabs(max))) return 0.0f;
  if (v < min) return 0.0f;
  if (v > max) return 1.0f;
  // One level would make the divisor levels - 1 zero.
  if (levels < 2) return 0.0f;
  // The top value itself falls in band `levels`, one past the last level;
  // it takes the last level's colour.
  const double t = std::floor((v - min) / span * levels) / (levels - 1);
  // With 5 levels over 0 to 10, the value 7 gives floor(3.5) / 4 = 0.75, and 10 gives 5 / 4, cut
  // to 1.
  return static_cast<float>(std::fmin(t, 1.0));
}
}  // namespace

void PaletteColorAt(float t, int32_t kind, int32_t levels, float rgb[3]) {
  PaletteRGB colour{0.0f, 0.0f, 0.0f};
  PaletteColor(t, &colour, levels, kind);
  rgb[0] = colour.red;
  rgb[1] = colour.green;
  rgb[2] = colour.blue;
}

void ColorsFromValues(int32_t n, int32_t levels, int32_t kind, const double* values, double min, double max,
                      float (*rgb)[3]) {
  if (n < 1 || values == nullptr || rgb == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) {
      OutOfRangeColor(kind, rgb[i]);
      continue;
    }
    PaletteColorAt(FractionOfValue(values[i], levels, min, max), kind, levels, rgb[i]);
  }
}

float* MakeLevelTable(int32_t levels) {
  if (levels < 1) return nullptr;
  auto* table = static_cast<float*>(m_malloc(static_cast<uint32_t>(levels) * sizeof(float), mem__Unknown));
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < levels; ++i)
    table[i] = levels == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(levels - 1);
  return table;
}

void FreeLevelTable(float** table) { m_free(table); }

void OutOfRangeColor(int32_t kind, float rgb[3]) {
  if (kind == 2) {
    rgb[0] = 0.93f;
    rgb[1] = 0.96f;
    rgb[2] = 0.39f;
  } else {
    rgb[0] = rgb[1] = rgb[2] = 0.7f;
  }
}

void LevelColor(int32_t index, int32_t levels, const float* table, int32_t kind, float rgb[3]) {
  if (table == nullptr || index < 0 || index >= levels) {
    OutOfRangeColor(kind, rgb);
    return;
  }
  PaletteColorAt(table[index], kind, levels, rgb);
}

void ColorRefToRGB(uint32_t colorref, float rgb[3]) {
  // For 0x4C3333 the red and green bytes are 51, about 0.2, and the blue byte is 76, about 0.298.
  rgb[0] = static_cast<float>(colorref & 0xFFu) * kByteScale;
  rgb[1] = static_cast<float>((colorref >> 8) & 0xFFu) * kByteScale;
  rgb[2] = static_cast<float>((colorref >> 16) & 0xFFu) * kByteScale;
}

void GLColorRef(uint32_t colorref) {
  float rgb[3];
  ColorRefToRGB(colorref, rgb);
  glColor3f(rgb[0], rgb[1], rgb[2]);
}
