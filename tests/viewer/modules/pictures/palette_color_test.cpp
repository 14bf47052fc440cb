// The twelve palette kinds at the values where their pieces meet.
#include "viewer/pictures/palette_color.h"

#include <gtest/gtest.h>

namespace {

// One call and its expected colour, with channels from 0 to 1. n is set only for the stripes and
// the grey waves; the other rows pass 0.
struct Case {
  const char* id;
  int32_t kind;
  float t;
  int32_t n;
  PaletteRGB expected;
};

// The spectrum rows aim at the middle of an entry, as 7.5 / 126 does for entry 7, so rounding
// cannot pick a neighbour. At t = 1 the stripes stay in their last band: the fourth of 4 is black,
// the fifth of 5 white.
TEST(PaletteColor, KindsAtTheirBreakpoints) {
  const Case cases[] = {
      {"pastel below range", 0, -0.1f, 0, {0, 0, 1}},
      {"pastel at top", 0, 1.0f, 0, {1, 0, 0}},
      {"pastel middle", 0, 0.5f, 0, {0.25f, 0.75f, 0.25f + 5.0f / 120}},
      {"cosine bottom", 1, 0.0f, 0, {0, 0, 1}},
      {"cosine middle", 1, 0.5f, 0, {0.5f, 1, 0.5f}},
      {"grey unclamped", 2, -0.5f, 0, {1.5f, 1.5f, 1.5f}},
      {"spectrum last entry", 3, 0.999f, 0, {1, 0, 0}},
      {"spectrum top", 3, 1.0f, 0, {1, 0, 0}},
      {"spectrum first ramp entry", 3, 7.5f / 126, 0, {9 / 255.0f, 86 / 255.0f, 235 / 255.0f}},
      {"spectrum third ramp entry", 3, 9.5f / 126, 0, {10 / 255.0f, 98 / 255.0f, 234 / 255.0f}},
      {"spectrum ramp into red", 3, 105.5f / 126, 0, {249 / 255.0f, 135 / 255.0f, 36 / 255.0f}},
      {"four segments quarter", 4, 0.25f, 0, {0, 1, 1}},
      {"four segments half", 4, 0.5f, 0, {0, 1, 0}},
      {"four segments three quarters", 4, 0.75f, 0, {1, 1, 0}},
      {"piecewise half", 5, 0.5f, 0, {0, 1, 0}},
      {"piecewise 0.6", 5, 0.6f, 0, {102 / 192.0f, 1, 0}},
      {"piecewise above range", 5, 2.0f, 0, {1, 0, 0}},
      {"dimmed bottom", 6, 0.0f, 0, {0, 0, 1}},
      {"dimmed green band", 6, 0.3f, 0, {0, 0.8f, 1}},
      {"sine zero", 7, 0.0f, 0, {0, 0, 1}},
      {"stripes n4 first band", 8, 0.1f, 4, {1, 1, 1}},
      {"stripes n4 second band", 8, 0.3f, 4, {0, 0, 0}},
      {"stripes n4 at top", 8, 1.0f, 4, {0, 0, 0}},
      {"stripes n5 at top", 8, 1.0f, 5, {1, 1, 1}},
      {"grey waves at zero", 9, 0.0f, 3, {0.5f, 0.5f, 0.5f}},
      {"reversed piecewise bottom", 10, 0.0f, 0, {1, 0, 0}},
      {"reversed piecewise top", 10, 1.0f, 0, {0, 0, 1}},
      {"grey black to white", 11, 0.25f, 0, {0.25f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The start value lies outside the expected colours, so a channel left unwritten fails the
    // check.
    PaletteRGB got{-9, -9, -9};
    PaletteColor(c.t, &got, c.n, c.kind);
    EXPECT_NEAR(got.red, c.expected.red, 1e-6);
    EXPECT_NEAR(got.green, c.expected.green, 1e-6);
    EXPECT_NEAR(got.blue, c.expected.blue, 1e-6);
  }
}

// The kinds run from 0 to 11, so 12 is the first unknown one, and the caller's colour must survive
// it.
TEST(PaletteColor, UnknownKindLeavesTheColour) {
  PaletteRGB got{0.1f, 0.2f, 0.3f};
  PaletteColor(0.5f, &got, 4, 12);
  EXPECT_FLOAT_EQ(got.red, 0.1f);
  EXPECT_FLOAT_EQ(got.green, 0.2f);
  EXPECT_FLOAT_EQ(got.blue, 0.3f);
  // Kind 5 is known, so here only the missing target can stop the write.
  PaletteColor(0.5f, nullptr, 4, 5);  // harmless
}

}  // namespace
