/*
 * Checks the free vector and matrix functions in float and double: normalising, cross products,
 * matrix products, rotations, frames, box intersection, range clamping and the clipboard copy.
 * Inputs are chosen so that a wrong memory layout, rotation sense or handedness changes the
 * expected numbers. Many cases reuse an output buffer that already holds other values, so a result
 * that was not written shows up. The clipboard tests share the system clipboard and therefore
 * first put it in a known state.
 */
#include "post/geometry/VectorMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <array>
#include <cmath>
#include <future>
#include <numbers>
#include <string>
#include <thread>

#include "platform/ui/clipboard.h"

namespace {

// A vector has endless perpendiculars, so the expected value pins which one the function picks,
// ties included; callers that build frames from it would otherwise see them turn.
struct PerpendicularCase {
  float v[3];
  float expected[3];
};

class Perpendicular : public ::testing::TestWithParam<PerpendicularCase> {};

TEST_P(Perpendicular, IsAUnitVectorAtRightAngles) {
  const PerpendicularCase& c = GetParam();
  float out[3] = {7, 7, 7};
  PerpendicularUnitVector(c.v, out);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << "component " << i;
  // The dot product scales with the length of the input, up to about 5.5 here, so its tolerance is
  // wider than the one for unit length.
  EXPECT_NEAR(out[0] * c.v[0] + out[1] * c.v[1] + out[2] * c.v[2], 0.0f, 1e-5f);
  EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2], 1.0f, 1e-6f);
}

// For (5, 1, 2) the result is (0, 2, -1) divided by the square root of 5, and the dot product is 2
// - 2 = 0.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Perpendicular,
    ::testing::Values(PerpendicularCase{{0, 0, 1}, {0, 1, 0}},   // z zeroed, x pivot (tie), small pivot
                      PerpendicularCase{{3, 4, 0}, {0, 0, 1}},   // y zeroed, x pivot
                      PerpendicularCase{{5, 1, 2}, {0, 0.8944272f, -0.4472136f}},  // x zeroed, z pivot
                      PerpendicularCase{{0, 2, 1}, {1, 0, 0}},                     // y zeroed, z pivot
                      PerpendicularCase{{1, 1, 1}, {-0.70710677f, 0.70710677f, 0}}));  // z zeroed, x pivot (tie)

// Vectors of about epsilon length or less must come back bit for bit, and a null pointer must be
// accepted. NormalizeVector of the transform code differs: it still scales a vector of length
// 1e-150.
TEST(VectorMath, NormalisationLeavesShortVectorsAlone) {
  double d[3] = {0, 3, 4};
  NormalizeVector3d(d);
  EXPECT_DOUBLE_EQ(d[1], 0.6);
  EXPECT_DOUBLE_EQ(d[2], 0.8);
  double tiny[3] = {DBL_EPSILON / 4, 0, 0};
  NormalizeVector3d(tiny);
  EXPECT_EQ(tiny[0], DBL_EPSILON / 4);
  NormalizeVector3d(nullptr);
  float f[3] = {0, 0, -2};
  NormalizeVector3f(f);
  EXPECT_EQ(f[2], -1.0f);
  float small[3] = {FLT_EPSILON / 2, 0, 0};
  NormalizeVector3f(small);
  EXPECT_EQ(small[0], FLT_EPSILON / 2);
}

TEST(VectorMath, CrossProductsAndParallelTest) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  double z[3];
  CrossProduct(x, y, z);
  EXPECT_EQ(z[2], 1.0);
  // Opposite directions count as parallel too.
  EXPECT_EQ(IsParallel3d(x, std::array<double, 3>{-2, 0, 0}.data()), 1);
  EXPECT_EQ(IsParallel3d(x, y), 0);
  float a[3] = {2, 0, 0};
  const float b[3] = {0, 0, 5};
  float c[3];
  // (2, 0, 0) x (0, 0, 5) is (0, -10, 0). The unit version gives -1, and the plain version below
  // keeps the -10.
  UnitCrossProduct3f(a, b, c);
  EXPECT_FLOAT_EQ(c[1], -1.0f);
  CrossProduct3f(a, b, a);  // the output may be an input
  EXPECT_FLOAT_EQ(a[1], -10.0f);
  const float zero[3] = {0, 0, 0};
  // A zero operand has to give a zero vector and not a division by zero. The buffer still holds -1
  // from the call above, so the zeros must have been written.
  UnitCrossProduct3f(zero, b, c);
  EXPECT_EQ(c[0] == 0 && c[1] == 0 && c[2] == 0, true);

  double out[3];
  PerpendicularComponent(x, std::array<double, 3>{3, 0, 0}.data(), out);
  EXPECT_EQ(out[0], 3.0);  // parallel: b itself
  // The part of (1, 2, 0) along x is taken away and (0, 2, 0) is left. The parallel case above is
  // the exception: it returns b where the difference would be zero.
  PerpendicularComponent(x, std::array<double, 3>{1, 2, 0}.data(), out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 2.0);
}

TEST(VectorMath, MatrixLayoutsAndProducts) {
  // Column-major: M[3j + i] is row i, column j.
  const double m[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  const double v[3] = {1, 0, -1};
  double out[3];
  // Rows 123, 456 and 789 each give -2 for (1, 0, -1). Read in the wrong order, the first row
  // would be 1, 4, 7 and give -6.
  TransformVector3x3(m, v, out);
  EXPECT_EQ(out[0], -2.0);
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(out[2], -2.0);
  const double rowMajor[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double w[3] = {1, 1, 0};
  // The vector is both input and output, so all three sums (1 + 2, 4 + 5, 7 + 8) must use its old
  // components.
  EXPECT_EQ(TransformVector3x3RowMajor(rowMajor, w), 1);
  EXPECT_EQ(w[0], 3.0);
  EXPECT_EQ(w[1], 9.0);
  EXPECT_EQ(w[2], 15.0);
  // Nine rotation values are followed by the translation: x turns to (0, 1, 0), and adding (10,
  // 20, 30) gives (10, 21, 30).
  const double affine[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30};
  TransformPoint3x4(affine, std::array<double, 3>{1, 0, 0}.data(), out);
  EXPECT_EQ(out[0], 10.0);
  EXPECT_EQ(out[1], 21.0);
  EXPECT_EQ(out[2], 30.0);

  double m4[16] = {};
  float m4f[16] = {};
  // Index 5 * i is the diagonal of a 4 x 4 matrix, here 1 to 4. With the 5 in element 12, the
  // first output is 1 + 5 = 6 and the last stays 4.
  for (int i = 0; i < 4; ++i) m4[5 * i] = m4f[5 * i] = static_cast<float>(i + 1);
  m4[12] = m4f[12] = 5;  // translation x
  double v4[4] = {1, 1, 1, 1}, o4[4];
  TransformVector4x4d(m4, v4, o4);
  EXPECT_EQ(o4[0], 6.0);
  EXPECT_EQ(o4[3], 4.0);
  float v4f[4] = {1, 1, 1, 1}, o4f[4];
  TransformVector4x4f(m4f, v4f, o4f);
  EXPECT_EQ(o4f[0], 6.0f);

  const double a[4] = {1, 2, 3, 4};      // 2 x 2
  const double b[6] = {1, 0, 2, 0, 1, 3};  // 2 x 3 for the left product
  double c[6] = {};
  // The square matrix stands on the left: the last column of the result is 1 * 2 + 2 * 3 = 8 and 3
  // * 2 + 4 * 3 = 18.
  MatMulSquareLeft(a, 2, b, 3, c);
  const double left[6] = {1, 2, 8, 3, 4, 18};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], left[i]);
  const double bRight[6] = {1, 0, 0, 1, 2, 3};  // 3 x 2 for the right product
  // Now it stands on the right of a 3 x 2 matrix: the last row is 2 * 1 + 3 * 3 = 11 and 2 * 2 + 3
  // * 4 = 16.
  MatMulSquareRight(a, 2, bRight, 3, c);
  const double right[6] = {1, 2, 3, 4, 11, 16};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], right[i]);
  double untouched[6] = {9, 9, 9, 9, 9, 9};
  // A size of 0 must leave the output as it was.
  MatMulSquareLeft(a, 0, b, 3, untouched);
  EXPECT_EQ(untouched[0], 9.0);

  double t[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double tc[9];
  // The copy has to come first, because the in-place call below overwrites its source.
  TransposeCopy(t, 3, tc);
  TransposeInPlace(t, 3);
  const double transposed[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(t[i], transposed[i]);
    EXPECT_EQ(tc[i], transposed[i]);
  }
}

// The matrix and the point rotation disagree in sign for the same angle. Callers depend on each
// sense, so neither can replace the other without negating the angle.
TEST(VectorMath, RotationsTurnInOppositeSenses) {
  const double z[3] = {0, 0, 1};
  double r[9];
  RotationMatrixAxisAngle(z, std::numbers::pi / 2, r);
  double x[3] = {1, 0, 0};
  TransformVector3x3RowMajor(r, x);  // right-hand sense: x goes to y
  EXPECT_NEAR(x[0], 0.0, 1e-15);
  EXPECT_NEAR(x[1], 1.0, 1e-15);

  const float p[3] = {1, 0, 0};
  const float axis[3] = {0, 0, 3};  // any length
  float out[3];
  RotatePointAboutAxis(p, axis, static_cast<float>(std::numbers::pi / 2), out);
  EXPECT_NEAR(out[1], -1.0f, 1e-6f);  // the opposite sense
  const float none[3] = {0, 0, 0};
  // An axis of zero length gives no direction to turn about, so the point comes back unchanged.
  RotatePointAboutAxis(p, none, 1.0f, out);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(VectorMath, TriangleNormal) {
  const float ccw[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  float n[3];
  EXPECT_EQ(TriangleNormal(ccw, n), 1);
  EXPECT_FLOAT_EQ(n[2], 1.0f);
  // Three equal corners have no normal: the answer is 0 and the output becomes (1, 0, 0), which
  // differs from the (0, 0, 1) left by the call above.
  const float same[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(TriangleNormal(same, n), 0);
  EXPECT_EQ(n[0], 1.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(n[2], 0.0f);
}

// The sign tells the handedness of a frame: +1 for a right-handed one, -1 for a mirrored one.
double Determinant3(const double m[16]) {  // of the upper 3 x 3 of a column-major 4 x 4
  auto e = [m](int r, int c) { return m[4 * c + r]; };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

TEST(VectorMath, FramesPutLocalZOnTheDirection) {
  const float direction[3] = {0, 3, 4};
  double m[16];
  // With null for both other axes the function has to choose them itself; the determinant below
  // checks that they complete a right-handed unit frame.
  BuildFrameMatrix(m, direction, nullptr, nullptr);
  EXPECT_NEAR(m[8], 0.0, 1e-7);  // column 2 is the unit direction
  EXPECT_NEAR(m[9], 0.6, 1e-7);
  EXPECT_NEAR(m[10], 0.8, 1e-7);
  EXPECT_EQ(m[15], 1.0);
  EXPECT_EQ(m[3], 0.0);
  EXPECT_EQ(m[12], 0.0);
  EXPECT_NEAR(Determinant3(m), 1.0, 1e-6);
  BuildFrameMatrixMirrored(m, direction, nullptr, nullptr);
  EXPECT_NEAR(Determinant3(m), -1.0, 1e-6);

  const float y[3] = {0, 0, 2};
  const float x[3] = {5, 0, 0};
  // The three vectors agree with each other: x cross y is (1, 0, 0) x (0, 0, 1) = (0, -1, 0), the
  // direction given.
  BuildFrameMatrix(m, std::array<float, 3>{0, -1, 0}.data(), y, x);
  EXPECT_EQ(m[0], 1.0);  // the given x, normalised
  EXPECT_EQ(m[6], 1.0);  // the given y, normalised

  double untouched[16];
  for (double& e : untouched) e = 7.0;
  // Without a direction, neither variant may touch the matrix, even though both other axes are
  // given.
  BuildFrameMatrix(untouched, nullptr, y, x);
  BuildFrameMatrixMirrored(untouched, nullptr, y, x);
  EXPECT_EQ(untouched[0], 7.0);
}

TEST(VectorMath, LineMeetsABoxFace) {
  // Limits are stored as minimum and maximum per axis. The tested line runs through the origin, so
  // the face x = -1 is met at -1 times the direction (1, 0.5, 0.25).
  const double box[6] = {-1, 1, -2, 2, -3, 3};
  float p[3];
  EXPECT_EQ(IntersectLineWithBoxFace(std::array<float, 3>{1, 0.5f, 0.25f}.data(), box, p), 1);
  EXPECT_EQ(p[0], -1.0f);  // the minimum for a positive direction
  EXPECT_EQ(p[1], -0.5f);
  EXPECT_EQ(p[2], -0.25f);
  EXPECT_EQ(IntersectLineWithBoxFace(std::array<float, 3>{0, 0, -1}.data(), box, p), 1);
  EXPECT_EQ(p[2], 3.0f);
  // Through an edge: never strictly inside the other limits.
  EXPECT_EQ(IntersectLineWithBoxFace(std::array<float, 3>{1, 2, 0}.data(), box, p), 0);
}

struct ClampCase {
  double x;
  double expected;
};

class Clamp : public ::testing::TestWithParam<ClampCase> {};

// Compared exactly: magnitudes between zero and FLT_MIN rise to FLT_MIN with their sign, those
// above FLT_MAX drop to it, and zero stays zero.
TEST_P(Clamp, KeepsValuesInTheFloatRange) { EXPECT_EQ(ClampToFloatRange(GetParam().x), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Doubles, Clamp,
                         ::testing::Values(ClampCase{1e-40, FLT_MIN}, ClampCase{-1e-40, -FLT_MIN},
                                           ClampCase{0.0, 0.0}, ClampCase{1e39, FLT_MAX}, ClampCase{-1e39, -FLT_MAX},
                                           ClampCase{FLT_MAX, FLT_MAX}, ClampCase{FLT_MIN, FLT_MIN},
                                           ClampCase{-2.5, -2.5}));

TEST(VectorMath, CopyTextToClipboardPlacesTheText) {
  // Emptied first, so that the text found afterwards can only come from the call.
  qv::ui::clear_clipboard();
  EXPECT_EQ(CopyTextToClipboard(L"x = 1.5 m"), 1);
  ASSERT_TRUE(qv::ui::clipboard_text().has_value());
  EXPECT_EQ(*qv::ui::clipboard_text(), L"x = 1.5 m");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT) == FALSE);
}

// Two promises fix the order: the holder opens the clipboard and reports, the copy runs while it
// is held, and only then may the holder close it. The copy still answers 1 although the old text
// stays, so its result does not tell whether the text arrived.
TEST(VectorMath, CopyTextToClipboardWhileAnotherThreadHoldsItStillAnswers1) {
  qv::ui::set_clipboard_text(L"old");
  std::promise<bool> taken;
  std::promise<void> done;
  std::thread holder([&] {
    const bool open = OpenClipboard(nullptr) != FALSE;
    taken.set_value(open);
    done.get_future().wait();
    if (open) CloseClipboard();
  });
  const bool held = taken.get_future().get();
  const int answer = CopyTextToClipboard(L"new");
  done.set_value();
  // The join comes before the fatal check: an ASSERT that returned earlier would destroy a
  // joinable thread, which ends the process. The thread also uses locals of this function by
  // reference.
  holder.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(*qv::ui::clipboard_text(), L"old");
}

}  // namespace
