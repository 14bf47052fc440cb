// The settings file round trip and the user's coordinate system, on the
// library's module state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "viewer/load/AdvancedField.h"

// Checks that the integer and floating-point settings arrays survive a trip through their text
// form, and that points and vectors are converted into a user-defined frame. The settings, the
// frame and the reference axis live in module-wide state, so each test calls advanced_field_reset
// before anything else. The frame tests set a frame through set_CoordinateSystem first, then read
// its effect through the conversion functions and v_int_arr.
extern "C" int32_t set_CoordinateSystem(int32_t kind, const double* frame);
extern "C" int32_t set_ReferenceAxis(int32_t axis);

namespace {

TEST(AdvancedFieldSettings, FileTextReadsBackBitExact) {
  advanced_field_reset();
  const double awkward[] = {0.1, 1.0 / 3.0, -2.5e17, 4.9406564584124654e-324, 1.7976931348623157e308, -0.0};
  // The factor leaves element 0 at 0.1 and drives element 4 past the largest double, so an
  // infinity has to survive the text as well as the denormal and the negative zero.
  for (int i = 0; i < V_FLT_COUNT; ++i) v_flt_arr[i] = awkward[i % 6] * (i + 1);
  for (int i = 0; i < V_INT_COUNT; ++i) v_int_arr[i] = (i % 2 ? -1 : 1) * i * 104729;
  const std::string text = field_settings_text();
  ASSERT_EQ(text.rfind("\t\tInt_arr\n0:\t0  -104729  ", 0), 0u);
  EXPECT_NE(text.find("\n\t\tFlt_arr\n0:\t0.10000000000000001  "), std::string::npos);
  int32_t ints[V_INT_COUNT];
  double flts[V_FLT_COUNT];
  std::memcpy(ints, v_int_arr, sizeof ints);
  std::memcpy(flts, v_flt_arr, sizeof flts);
  advanced_field_reset();
  ASSERT_EQ(parse_field_settings(text), 1);
  // Bytes are compared because == would accept 0.0 in place of -0.0.
  EXPECT_EQ(std::memcmp(ints, v_int_arr, sizeof ints), 0);
  EXPECT_EQ(std::memcmp(flts, v_flt_arr, sizeof flts), 0);
}

// A file cut short or spoilt changes nothing.
TEST(AdvancedFieldSettings, IncompleteOrBadTextLeavesTheSettings) {
  advanced_field_reset();
  v_int_arr[5] = 77;
  v_flt_arr[5] = 2.5;
  const std::string good = field_settings_text();
  // The live values now differ from the 77 and 2.5 in the text, so a parser that stored values
  // before finding the damage would be caught.
  v_int_arr[5] = 11;
  v_flt_arr[5] = 1.5;
  struct Case {
    const char* id;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut in the ints", good.substr(0, 200)},
      {"cut in the last line", good.substr(0, good.size() - 8)},
      {"word in place of an int", std::string(good).replace(good.find("77"), 2, "xx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(parse_field_settings(c.text), 0);
    EXPECT_EQ(v_int_arr[5], 11);
    EXPECT_EQ(v_flt_arr[5], 1.5);
  }
}

void expect_point(const double p[3], const double expected[3]) {
  double q[3];
  user_frame_point(p, q);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], expected[i], 1e-15) << "axis " << i;
}

TEST(AdvancedFieldFrame, OriginAndAxesOfTheUserFrame) {
  advanced_field_reset();
  const double shifted[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1, 0.2, 0.3, 1};
  ASSERT_EQ(set_CoordinateSystem(0, shifted), 1);
  EXPECT_EQ(v_int_arr[113], 0);
  const double p[3] = {0.3, 0.4, 0.6}, inFrame[3] = {0.2, 0.2, 0.3};
  expect_point(p, inFrame);
  // Turned 90 degrees about z: the frame's x axis is the global y axis, so
  // the point one unit along global y from the origin is at x' = 1.
  const double turned[13] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 0.1, 0.2, 0.3, 1};
  // The frame's axes are the columns of the nine rotation values: the offset (0, 1, 0) times the
  // first column (0, 1, 0) gives x' = 1, where the first row would give -1.
  ASSERT_EQ(set_CoordinateSystem(0, turned), 1);
  const double alongY[3] = {0.1, 1.2, 0.3}, unitX[3] = {1, 0, 0};
  expect_point(alongY, unitX);
  // A vector is only rotated; subtracting the origin would give 1.8 instead of 2.
  const double v[3] = {0, 2, 0}, vInFrame[3] = {2, 0, 0};
  double w[3];
  user_frame_vector(v, w);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], vInFrame[i], 1e-15);
}

TEST(AdvancedFieldFrame, ZeroScaleIsRefusedAndOtherKindsSelectTheGlobalSystem) {
  advanced_field_reset();
  const double shifted[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1, 0.2, 0.3, 1};
  ASSERT_EQ(set_CoordinateSystem(0, shifted), 1);
  double zeroScale[13];
  std::memcpy(zeroScale, shifted, sizeof zeroScale);
  zeroScale[12] = 0.0;
  // The changed origin reveals whether a refused frame overwrites the stored translation, which
  // must stay 0.1.
  zeroScale[9] = 5.0;
  EXPECT_EQ(set_CoordinateSystem(0, zeroScale), 0);
  EXPECT_EQ(v_int_arr[113], 1);
  EXPECT_EQ(UserFrameTranslation[0], 0.1);
  const double p[3] = {0.3, 0.4, 0.6};
  expect_point(p, p);
  EXPECT_EQ(set_CoordinateSystem(0, nullptr), 0);
  // Kind 4 needs no frame, so null is accepted here but refused for kind 0.
  EXPECT_EQ(set_CoordinateSystem(4, nullptr), 1);
  EXPECT_EQ(v_int_arr[113], 4);
}

TEST(AdvancedFieldFrame, ReferenceAxisTakesOnlyTheThreeAxes) {
  advanced_field_reset();
  v_int_arr[117] = 2;
  const struct {
    int32_t axis;
    int32_t stored;
  } cases[] = {{1, 1}, {3, 1}, {-1, 1}, {0, 0}, {2, 2}};
  // The cases run in order on one stored value: 3 and -1 leave the 1 set before them, though the
  // call still returns its argument.
  for (const auto& c : cases) {
    EXPECT_EQ(set_ReferenceAxis(c.axis), c.axis);
    EXPECT_EQ(v_int_arr[117], c.stored) << c.axis;
  }
}

}  // namespace
