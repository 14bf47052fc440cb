/*
 * Converts a position t, nominally 0 to 1, into an RGB colour along the ramp that `kind` selects.
 * PaletteColor only dispatches; each ramp is a function of its arguments alone and decides for
 * itself what happens outside 0 to 1. The one thing kept between calls is the table of the banded
 * spectrum, built on first use.
 */
#include "viewer/pictures/palette_color.h"

#include <array>
#include <cmath>

namespace {

constexpr PaletteRGB kBlue = {0.0f, 0.0f, 1.0f};
constexpr PaletteRGB kRed = {1.0f, 0.0f, 0.0f};
constexpr double kPi = 3.14159265358979323846;

PaletteRGB grey(double g) { return {static_cast<float>(g), static_cast<float>(g), static_cast<float>(g)}; }

// The hue ramp of kind 0 (lightness and saturation 0.5).
double hue_value(double x) {
  // One turn of correction is enough, since the caller's angles stay between -120 and 370 degrees.
  // The result runs from 0.25 to 0.75; 30 degrees gives 0.5.
  if (x > 360) x -= 360;
  if (x < 0) x += 360;
  if (x < 60) return 0.25 + x * 0.008333333333333333;
  if (x < 180) return 0.75;
  if (x < 240) return 0.25 + (240 - x) * 0.008333333333333333;
  return 0.25;
}

PaletteRGB pastel_rainbow(float t) {
  if (t < 0) return kBlue;
  if (t >= 1) return kRed;
  // The hue falls from 250 degrees to 0. The ramp is muted, so t = 0 gives about (0.33, 0.25,
  // 0.75), whereas a t below 0 jumps to pure blue.
  const double h = 250 - 250 * static_cast<double>(t);
  return {static_cast<float>(hue_value(h + 120)), static_cast<float>(hue_value(h)),
          static_cast<float>(hue_value(h - 120))};
}

// Red rises and blue falls over half a cosine wave while green peaks in the middle: t = 0.5 gives
// (0.5, 1, 0.5).
PaletteRGB cosine_rainbow(float t) {
  if (t < 0) return kBlue;
  if (t >= 1) return kRed;
  const double v = t;
  return {static_cast<float>((std::cos((v + 1) * kPi) + 1) * 0.5), static_cast<float>((1 - std::cos(2 * kPi * v)) * 0.5),
          static_cast<float>((std::cos(kPi * v) + 1) * 0.5)};
}

// The 126 colours of the banded spectrum: six flat bands of control
// colours joined by ramps of 16 entries.
using Rgb8 = std::array<uint8_t, 3>;
std::array<Rgb8, 126> make_spectrum() {
  static constexpr Rgb8 control[6] = {{9, 80, 236},  {15, 182, 229}, {0, 197, 59},
                                      {243, 241, 43}, {248, 164, 44}, {255, 0, 0}};
  // First and last index of each flat band.
  static constexpr int bands[6][2] = {{0, 6}, {23, 30}, {47, 54}, {71, 78}, {95, 102}, {119, 125}};
  std::array<Rgb8, 126> table{};
  for (int b = 0; b < 6; ++b) {
    for (int i = bands[b][0]; i <= bands[b][1]; ++i) table[i] = control[b];
    // The last band has no successor to blend towards; going on would read past `control`.
    if (b == 5) break;
    for (int k = 1; k <= 16; ++k) {
      for (int c = 0; c < 3; ++c) {
        const int a = control[b][c], z = control[b + 1][c];
        // Dividing by 17 puts the 16 entries strictly between the two bands: the first band ends
        // at 6, the ramp fills 7 to 22 and the next band starts at 23.
        table[bands[b][1] + k][c] = static_cast<uint8_t>(std::floor(a + (z - a) * k / 17.0));
      }
    }
  }
  return table;
}

PaletteRGB banded_spectrum(float t) {
  static const std::array<Rgb8, 126> table = make_spectrum();
  if (t < 0) return kBlue;
  if (t >= 1) return kRed;
  // t = 0.5 picks entry 63, on the ramp between the third and fourth bands.
  int index = static_cast<int>(std::floor(126 * static_cast<double>(t)));
  if (index > 125) index = 125;
  const float scale = 1.0f / 255.0f;
  const Rgb8& e = table[index];
  return {e[0] * scale, e[1] * scale, e[2] * scale};
}

// One channel moves in each quarter, so neighbouring segments meet without a jump: t = 0.375 gives
// (0, 1, 0.5).
PaletteRGB four_segment_rainbow(float t) {
  const double v = t;
  if (t < 0) return kBlue;
  if (v <= 0.25) return {0, static_cast<float>(4 * v), 1};
  if (v <= 0.5) return {0, 1, static_cast<float>(2 - 4 * v)};
  if (v <= 0.75) return {static_cast<float>(4 * v - 2), 1, 0};
  if (v <= 1) return {1, static_cast<float>(4 - 4 * v), 0};
  return kRed;
}

PaletteRGB piecewise_rainbow(float t) {
  int k = static_cast<int>(t * 1024.0f);
  if (t < 0) k = 0;
  if (t > 1) k = 1024;
  const float f192 = 1.0f / 192.0f, f256 = 1.0f / 256.0f;
  // Green is already full when blue starts to fall at 320, and red starts only at 512, where blue
  // reaches 0. At t = 0.5 the colour is therefore pure green.
  PaletteRGB c{};
  c.red = k <= 512 ? 0.0f : (k <= 704 ? (k - 512) * f192 : 1.0f);
  c.green = k <= 255 ? k * f256 : (k <= 768 ? 1.0f : (1024 - k) * f256);
  c.blue = k <= 320 ? 1.0f : (k <= 512 ? (512 - k) * f192 : 0.0f);
  return c;
}

PaletteRGB dimmed_rainbow(float t) {
  if (t > 1) return kRed;
  const int k = t < 0 ? 0 : static_cast<int>(t * 688.0f);
  // Green never exceeds 0.8 here. At t = 0.5, k is 344 and the colour (0, 0.8, 0).
  const float g = 0.8f;
  if (k <= 24) return {0, 0, 1};
  if (k <= 152) return {0, g * (k - 24) / 128.0f, 1};
  if (k <= 216) return {0, g, 1};
  if (k <= 344) return {0, g, (344 - k) / 128.0f};
  if (k <= 472) return {(k - 344) / 128.0f, g, 0};
  if (k <= 536) return {1, g, 0};
  if (k <= 664) return {1, g * (664 - k) / 128.0f, 0};
  return kRed;
}

PaletteRGB sine_rainbow(float t) {
  double x = t < 0 ? 0.0 : t;
  if (t > 1) x = 1;
  const double f03 = 0.3f, f05 = 0.5f, f07 = 0.7f, f018 = 0.18f;
  // Shared by the two middle segments, so green runs on smoothly across 0.5, where blue has
  // reached 0 and red starts from 0.
  auto mid_green = [&] { return static_cast<float>(1 - f018 * std::fabs(std::sin(8.011061116851161 * x + 0.699999988079071))); };
  if (x <= 0) return {0, 0, 1};
  if (x <= f03) return {0, static_cast<float>((1 - std::sin(10.05309664129015 * x + 1.62)) * 0.5), 1};
  if (x <= f05) return {0, mid_green(), static_cast<float>((1 - std::sin(15.707963267948966 * x)) * 0.5)};
  if (x <= f07) return {static_cast<float>((1 - std::sin(15.707963267948966 * x)) * 0.5), mid_green(), 0};
  return {1, static_cast<float>((1 - std::sin(10.05309664129015 * x + 4.050000190734863)) * 0.5), 0};
}

PaletteRGB stripes(float t, int32_t n) {
  if (t <= 0) return grey(1);
  // Matches the colour of the last band, number n - 1: white for odd n, black for even n.
  if (t >= 1) return grey(n % 2 != 0 ? 1 : 0);
  const double band = std::floor(static_cast<double>(n) * t);
  return grey(std::fmod(band, 2.0) == 0 ? 1 : 0);
}

PaletteRGB grey_waves(float t, int32_t n) {
  const double x = t < 0 ? 0.0 : (t > 1 ? 1.0 : t);
  // The factor is a tenth of pi, so n = 20 gives one full wave over the range, starting at mid
  // grey.
  return grey((std::sin(x * n * 0.3141592653589793) + 1) * 0.5);
}

}  // namespace

// Only kinds 8 and 9 use `n`. An unknown kind leaves `colour` as it was.
void PaletteColor(float t, PaletteRGB* colour, int32_t n, int32_t kind) {
  if (colour == nullptr) return;
  switch (kind) {
    case 0: *colour = pastel_rainbow(t); break;
    // Not clamped: t = 1.5 gives -0.5 in all three channels, so the caller has to keep t within 0
    // to 1. Kind 11 passes t on in the same way.
    case 1: *colour = cosine_rainbow(t); break;
    case 2: *colour = grey(1 - static_cast<double>(t)); break;
    case 3: *colour = banded_spectrum(t); break;
    case 4: *colour = four_segment_rainbow(t); break;
    case 5: *colour = piecewise_rainbow(t); break;
    case 6: *colour = dimmed_rainbow(t); break;
    case 7: *colour = sine_rainbow(t); break;
    case 8: *colour = stripes(t, n); break;
    case 9: *colour = grey_waves(t, n); break;
    case 10: *colour = piecewise_rainbow(1 - t); break;
    case 11: {
      const float g = 1.0f - (1.0f - t);
      *colour = {g, g, g};
      break;
    }
    default: break;
  }
}
