/*
 * Checks the rigid transform functions: inverting a record, composing two, moving points and
 * vectors, and normalising. Expected values rest on the row-vector convention, in which a point is
 * multiplied by the rotation, the translation is added and the sum is scaled. Value-parameterised
 * suites cover the inverse and the normalisation; the plain tests chain several calls on the same
 * buffers. The suite for records without an inverse swaps the module-wide resource library and
 * reads the shared prompt log, so its set-up and tear-down must stay paired.
 */
#include "post/geometry/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "common/runtime/prj_identity.h"
#include "platform/framework/resources.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"

namespace {

// Absolute tolerance for values of about unit size; the round-trip test widens it to 1e-9 because
// its points reach 1e3.
constexpr double kRoundTrip = 1e-12;

// The rotation parameter is a plain pointer, so the caller must pass nine readable doubles. They
// are copied before the call returns, which lets callers pass data() of a temporary std::array.
TTransform Make(const double rotation[9], double tx, double ty, double tz, double scale) {
  TTransform t;
  for (int i = 0; i < 9; ++i) t.rotation[i] = rotation[i];
  t.translation[0] = tx;
  t.translation[1] = ty;
  t.translation[2] = tz;
  t.scale = scale;
  return t;
}

// 90 degrees about z, as the host gives it (p * R): x goes to y.
constexpr double kQuarterZ[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A tolerance of 0.0 asks for exact equality, and several tests below rely on that; a NaN in
// either array fails at any tolerance.
void ExpectNear3(const double* a, const double* b, double tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

void ExpectSameTransform(const TTransform& a, const TTransform& b, double tolerance) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.rotation[i], b.rotation[i], tolerance) << "rotation " << i;
  ExpectNear3(a.translation, b.translation, tolerance);
  EXPECT_NEAR(a.scale, b.scale, tolerance);
}

// Each record, inverted: the inverse's rotation and translation, and a
// round trip of a few points through the record and its inverse.
struct InverseCase {
  const char* name;
  TTransform t;
  double rotation[9];  // expected inverse rotation
  double translation[3];
  // Scale 1 alone is not enough: ScaledRows has scale 1 but rows of length 2, so the way out
  // doubles a point and the normalised inverse does not halve it.
  bool roundTrip;  // only records with scale 1 invert exactly
};

class RefCoordinateSystem : public ::testing::TestWithParam<InverseCase> {};

TEST_P(RefCoordinateSystem, InvertsTheRecord) {
  const InverseCase& c = GetParam();
  TTransform inverse;
  // A failed inversion ends the test here, since the values read below would then mean nothing.
  ASSERT_EQ(ComputeRefCoordinateSystem(c.t, &inverse), 1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inverse.rotation[i], c.rotation[i], kRoundTrip) << "rotation " << i;
  ExpectNear3(inverse.translation, c.translation, kRoundTrip);
  EXPECT_DOUBLE_EQ(inverse.scale, 1.0 / c.t.scale);
  // With scale 2 the way back misses. The origin moves to 2 * (1, 2, 3) = (2, 4, 6), the inverse
  // rotation gives (4, -2, 6), adding (-2, 1, -3) gives (2, -1, 3), and halving ends at (1, -0.5,
  // 1.5) instead of 0.
  if (!c.roundTrip) return;
  const double points[3][3] = {{0, 0, 0}, {1.5, -2.25, 4}, {-1e3, 7e2, 3.125}};
  for (const auto& p : points) {
    double moved[3], back[3];
    TransformPoint(moved, p, c.t);
    TransformPoint(back, moved, inverse);
    ExpectNear3(back, p, kRoundTrip * 1e3);  // points up to 1e3 in size
  }
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, RefCoordinateSystem,
    ::testing::Values(
        InverseCase{"Identity", Make(kIdentity, 0, 0, 0, 1), {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, true},
        // Transposed rotation; translation -(1, 2, 3) * R^T = (-2, 1, -3).
        InverseCase{"QuarterTurnAboutZ", Make(kQuarterZ, 1, 2, 3, 1), {0, -1, 0, 1, 0, 0, 0, 0, 1}, {-2, 1, -3}, true},
        // Rows of length 2: the inverse rows are normalised back to 1.
        InverseCase{"ScaledRows",
                    Make(std::array<double, 9>{0, 2, 0, -2, 0, 0, 0, 0, 2}.data(), 1, 2, 3, 1),
                    {0, -1, 0, 1, 0, 0, 0, 0, 1},
                    {-2, 1, -3},
                    false},
        // Another scale: the inverse scale is 1 / scale, the translation is
        // not multiplied by it.
        InverseCase{"ScaleTwo", Make(kQuarterZ, 1, 2, 3, 2), {0, -1, 0, 1, 0, 0, 0, 0, 1}, {-2, 1, -3}, false}),
    [](const ::testing::TestParamInfo<InverseCase>& info) { return std::string(info.param.name); });

// Records that cannot be inverted show message 39 (the module's own text,
// under the module's caption) and leave the output as it was.
class SingularRecords : public ::testing::TestWithParam<TTransform> {
 protected:
  void SetUp() override {
    const std::string path = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    library_ = qv::LoadResourceLibrary(std::wstring(path.begin(), path.end()));
    ASSERT_NE(library_, nullptr);
    // The library in use is remembered before it is replaced, so that later tests in the same
    // process get it back.
    saved_ = GetPostResourceLibrary();
    SetPostResourceLibrary(library_);
    // The log is shared by the whole process; it is emptied here so that the test can demand
    // exactly one entry.
    qv::prompt_clear_log();
  }
  void TearDown() override {
    // The old library goes back in before this one is freed, so the module-wide handle does not
    // refer to a freed library.
    SetPostResourceLibrary(saved_);
    qv::FreeResourceLibrary(library_);
  }
  HINSTANCE library_ = nullptr;
  HINSTANCE saved_ = nullptr;
};

TEST_P(SingularRecords, ShowMessage39AndLeaveTheOutputAlone) {
  // The output starts with values that no parameter record holds, so a write of a default, a zero
  // or a partly computed inverse would show in the comparison.
  TTransform out = Make(kQuarterZ, 7, 8, 9, 3);
  const TTransform before = out;
  EXPECT_EQ(ComputeRefCoordinateSystem(GetParam(), &out), 0);
  ExpectSameTransform(out, before, 0.0);
  const auto log = qv::prompt_log();
  // The size check must be fatal because log[0] is read next.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, PrjName());
  // Without this check, two empty strings from a failed load would compare equal below and the
  // test would pass.
  EXPECT_FALSE(log[0].text.empty());
  {
    CPostResScope scope;
    EXPECT_EQ(log[0].text, LoadPostString(kSingularTransformMessage));
  }
}

// Three ways to have no inverse: two equal rows, an all-zero rotation, and a sound rotation whose
// scale is 0.
INSTANTIATE_TEST_SUITE_P(Transforms, SingularRecords,
                         ::testing::Values(Make(std::array<double, 9>{1, 2, 3, 1, 2, 3, 0, 0, 1}.data(), 0, 0, 0, 1),
                                           Make(std::array<double, 9>{}.data(), 1, 1, 1, 1),
                                           Make(kQuarterZ, 1, 2, 3, 0)));

// The composed transform must equal applying t1 and then t2. The two rotations have different axes
// and do not commute, so swapped operands would give another point.
TEST(Transform, ComposingMovesByTheFirstThenTheSecond) {
  const TTransform t1 = Make(kQuarterZ, 1, 2, 3, 2);
  double axis[3] = {1, 1, 1};
  double unit[3];
  NormalizeVector(unit, axis);
  double r[9];
  RotationMatrixAxisAngle(unit, 0.7, r);
  const TTransform t2 = Make(r, -4, 0.5, 6, 0.5);
  TTransform both;
  ComposeTransforms(&both, t1, t2);
  const double p[3] = {0.3, -1.2, 5.0};
  double step[3], twice[3], once[3];
  TransformPoint(step, p, t1);
  TransformPoint(twice, step, t2);
  TransformPoint(once, p, both);
  ExpectNear3(once, twice, kRoundTrip);

  TTransform same;
  // A default-constructed TTransform must act as the identity on either side, and exactly so,
  // since the tolerance is 0.
  ComposeTransforms(&same, t2, TTransform{});
  ExpectSameTransform(same, t2, 0.0);
  ComposeTransforms(&same, TTransform{}, t2);
  ExpectSameTransform(same, t2, 0.0);
}

TEST(Transform, VectorOperations) {
  const TTransform t = Make(kQuarterZ, 1, 2, 3, 2);
  const double x[3] = {1, 0, 0};
  double out[3];
  // These functions return their output pointer, so a call can stand directly as an argument. The
  // temporary array lives until the end of the full expression.
  ExpectNear3(RotateVector(out, x, t), std::array<double, 3>{0, 1, 0}.data(), 0.0);
  ExpectNear3(GetTranslation(t, out), t.translation, 0.0);
  // The point (1, 0, 0) turns to (0, 1, 0), the translation makes it (1, 3, 3), and scale 2 gives
  // (2, 6, 6); scaling before the translation would give (1, 4, 3).
  ExpectNear3(TransformPoint(out, x, t), std::array<double, 3>{2, 6, 6}.data(), 0.0);

  // One vector runs through both calls: times 3 gives (3, -6, 12), and that result divided by 2
  // gives (1.5, -3, 6).
  double v[3] = {1, -2, 4};
  ScaleVector(out, v, 3.0);
  ExpectNear3(v, std::array<double, 3>{3, -6, 12}.data(), 0.0);  // the input changes too
  ExpectNear3(out, v, 0.0);
  DivideVector(out, v, 2.0);
  ExpectNear3(v, std::array<double, 3>{1.5, -3, 6}.data(), 0.0);
  ExpectNear3(out, v, 0.0);

  double a[3] = {1, 0, 0};
  const double b[3] = {0, 1, 0};
  // Writing a[0] = 0 before computing a[2] = a[0] * b[1] - a[1] * b[0] would give 0 instead of 1,
  // so the inputs have to be read before the output is stored.
  CrossProduct3(a, a, b);  // the output may be the first input
  ExpectNear3(a, std::array<double, 3>{0, 0, 1}.data(), 0.0);

  double product[9];
  // The output is the middle argument. Two quarter turns make a half turn, and entries of 0 and 1
  // keep the products exact.
  MultiplyMatrix3(kQuarterZ, product, kQuarterZ);
  const double half[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(product[i], half[i]);
  TMatrix3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = half[i];
  TMatrix3 copy;
  // Declared first and assigned afterwards, so that this runs the assignment operator and not the
  // copy constructor.
  copy = m;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(copy.m[i], half[i]);
}

struct NormalizeCase {
  double v[3];
  double unit[3];
  double length;
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, GivesTheUnitVectorAndTheLength) {
  const NormalizeCase& c = GetParam();
  // The nonzero start shows that the zero vector's case really writes zeros to the output.
  double out[3] = {9, 9, 9};
  const double v[3] = {c.v[0], c.v[1], c.v[2]};
  EXPECT_DOUBLE_EQ(NormalizeVector(out, v), c.length);
  ExpectNear3(out, c.unit, 1e-15);
  ExpectNear3(v, c.v, 0.0);
}

// The length 1e-150 must still be normalised: its square, 1e-300, is within the range of a double.
// Only a true zero gives a zero vector and length 0.
INSTANTIATE_TEST_SUITE_P(Vectors, Normalize,
                         ::testing::Values(NormalizeCase{{3, 0, 4}, {0.6, 0, 0.8}, 5.0},
                                           NormalizeCase{{0, -1e-150, 0}, {0, -1, 0}, 1e-150},
                                           NormalizeCase{{0, 0, 0}, {0, 0, 0}, 0.0}));

}  // namespace
