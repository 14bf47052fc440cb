// The tasks' frame record: the transform's rotation times its scale, and
// the offset that takes the translation back through the inverse.
#include "post/tasks/TaskVectors.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameRecord, TheOffsetIsTheTranslationBackThroughTheInverse) {
  TTransform t;
  const double quarterTurn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  std::copy(quarterTurn, quarterTurn + 9, t.rotation);
  t.translation[0] = 1.0, t.translation[1] = 2.0, t.translation[2] = 3.0;
  t.scale = 2.0;
  // The matrix is twice the quarter turn. Its inverse takes (1, 2, 3) to (1, -0.5, 1.5), so the
  // offset is (-1, 0.5, -1.5).
  const CFrameRecord frame(1, 2, t, 3, 4, 1);
  ASSERT_TRUE(frame.IsInvertible());
  EXPECT_EQ(frame.name, L"");
  EXPECT_EQ(frame.values[0], 1);
  EXPECT_EQ(frame.values[3], 4);
  EXPECT_EQ(frame.flag, 1);
  EXPECT_EQ(frame.value, 0.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(frame.matrix[i], 2.0 * quarterTurn[i]) << i;
  // M * offset = -t.
  for (int r = 0; r < 3; ++r) {
    // The matrix is stored by rows. Multiplying back checks the offset without repeating the
    // inversion.
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) sum += frame.matrix[3 * r + c] * frame.offset[c];
    EXPECT_NEAR(sum, -t.translation[r], 1e-15) << r;
  }
  TTransform flat;
  // A zero here leaves no inverse; the offset must then stay zero and not hold the result of a
  // division by zero.
  flat.rotation[8] = 0.0;
  const CFrameRecord singular(0, 0, flat, 0, 0, 0);
  EXPECT_FALSE(singular.IsInvertible());
  EXPECT_EQ(singular.offset[0], 0.0);
}

TEST(TaskVectors, ScaleVectorScalesInPlaceAndCopiesAndUnitVectorKeepsZero) {
  double v[3] = {1, 2, 3}, out[3];
  // The input is scaled as well as the output, so v is (-2, -4, -6) afterwards.
  ScaleVector(out, -2.0, v);
  EXPECT_EQ(v[2], -6.0);
  EXPECT_EQ(out[1], -4.0);
  const double zero[3] = {0, 0, 0};
  // A zero vector has no direction and comes back as zero.
  UnitVector(out, zero);
  EXPECT_EQ(out[0], 0.0);
  const double a[3] = {3, 0, 4};
  // The length of (3, 0, 4) is 5, hence 4 / 5.
  UnitVector(out, a);
  EXPECT_DOUBLE_EQ(out[2], 0.8);
  double m[9];
  const double b[3] = {4, 5, 6}, c[3] = {7, 8, 9};
  MatrixFromRows(m, a, b, c);
  // Index 3 opens the second row, so it holds the first value of b.
  EXPECT_EQ(m[3], 4.0);
  EXPECT_EQ(m[8], 9.0);
  EXPECT_EQ(CMatrix3d().m[4], 1.0);
}

}  // namespace
