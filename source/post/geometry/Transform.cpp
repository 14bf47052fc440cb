/*
 * Vector and matrix arithmetic for TTransform, with vectors as rows multiplied by matrices stored
 * row by row. A point is rotated first, then the translation is added, and the scale multiplies
 * the sum; ComposeTransforms depends on that order. Matrix products and whole transforms are built
 * in locals before out is written, so out may be one of the inputs there.
 */
#include "post/geometry/Transform.h"

#include <algorithm>
#include <cmath>

#include "common/runtime/prj_identity.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"

namespace {

void ShowSingularTransformMessage() {
  std::wstring text;
  {
    // The text is copied out inside this block so that the scope has ended before the message box
    // waits for the user.
    CPostResScope scope;
    text = LoadPostString(kSingularTransformMessage);
  }
  MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK);
}

double RowLength(const double* row) { return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]); }

}  // namespace

TMatrix3& TMatrix3::operator=(const TMatrix3& other) {
  std::copy(other.m, other.m + 9, m);
  return *this;
}

// The copy of v lets out be v itself; the matrix is read while out is written, so those two must
// not overlap. For v = (1, 0, 0) the result is the matrix's first row.
double* RowTimesMatrix3(double out[3], const double v[3], const double matrix[9]) {
  const double in[3] = {v[0], v[1], v[2]};
  for (int j = 0; j < 3; ++j) out[j] = in[0] * matrix[j] + in[1] * matrix[3 + j] + in[2] * matrix[6 + j];
  return out;
}

double* RotateVector(double out[3], const double v[3], const TTransform& t) {
  double rotation[9];
  std::copy(t.rotation, t.rotation + 9, rotation);
  return RowTimesMatrix3(out, v, rotation);
}

double* GetTranslation(const TTransform& t, double out[3]) {
  std::copy(t.translation, t.translation + 3, out);
  return out;
}

double* TransformPoint(double out[3], const double p[3], const TTransform& t) {
  RotateVector(out, p, t);
  // The translation is scaled too: with no rotation, scale 2 and translation 1, the coordinate 3
  // becomes 2 * (3 + 1) = 8.
  for (int i = 0; i < 3; ++i) out[i] = t.scale * (out[i] + t.translation[i]);
  return out;
}

// Changes v in place as well as filling out, so a caller that still needs the old vector must keep
// a copy.
double* ScaleVector(double out[3], double v[3], double s) {
  for (int i = 0; i < 3; ++i) v[i] *= s;
  std::copy(v, v + 3, out);
  return out;
}

// Also changes v in place; s must be nonzero for a finite result.
double* DivideVector(double out[3], double v[3], double s) {
  for (int i = 0; i < 3; ++i) v[i] /= s;
  std::copy(v, v + 3, out);
  return out;
}

double* CrossProduct3(double out[3], const double a[3], const double b[3]) {
  const double in[3] = {a[0], a[1], a[2]};
  const double other[3] = {b[0], b[1], b[2]};
  CrossProduct(in, other, out);
  return out;
}

// The output sits between the factors. The product is a times b, which applies a first to a row
// vector.
double* MultiplyMatrix3(const double a[9], double out[9], const double b[9]) {
  double product[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) product[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
  std::copy(product, product + 9, out);
  return out;
}

// The result applies t1 first, then t2; t1.scale must be nonzero because it divides below.
TTransform* ComposeTransforms(TTransform* out, const TTransform& t1, const TTransform& t2) {
  TTransform result;
  MultiplyMatrix3(t1.rotation, result.rotation, t2.rotation);
  RowTimesMatrix3(result.translation, t1.translation, t2.rotation);
  // The combined scale later multiplies this term, so t1's share is divided out beforehand: with
  // t1.scale 2, a t2 translation of 6 is stored as 3 and doubles back to 6.
  for (int i = 0; i < 3; ++i) result.translation[i] += t2.translation[i] / t1.scale;
  result.scale = t1.scale * t2.scale;
  *out = result;
  return out;
}

int ComputeRefCoordinateSystem(const TTransform& t, TTransform* out) {
  const double* R = t.rotation;
  auto r = [R](int row, int col) { return R[3 * row + col]; };
  const double d = r(0, 0) * r(1, 1) * r(2, 2) + r(1, 0) * r(2, 1) * r(0, 2) + r(2, 0) * r(0, 1) * r(1, 2) -
                   r(2, 0) * r(1, 1) * r(0, 2) - r(0, 0) * r(2, 1) * r(1, 2) - r(1, 0) * r(0, 1) * r(2, 2);
  // A zero scale has no inverse either: it is refused like a singular
  // rotation instead of giving an infinite scale.
  if (d == 0.0 || t.scale == 0.0 || out == nullptr) {
    // On refusal the user is told and out is not written.
    ShowSingularTransformMessage();
    return 0;
  }
  // The transposed cofactors of R divided by its determinant d, which is nonzero here.
  double inverse[9] = {
      (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) / d, (r(0, 2) * r(2, 1) - r(0, 1) * r(2, 2)) / d,
      (r(0, 1) * r(1, 2) - r(0, 2) * r(1, 1)) / d, (r(1, 2) * r(2, 0) - r(1, 0) * r(2, 2)) / d,
      (r(0, 0) * r(2, 2) - r(0, 2) * r(2, 0)) / d, (r(0, 2) * r(1, 0) - r(0, 0) * r(1, 2)) / d,
      (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0)) / d, (r(0, 1) * r(2, 0) - r(0, 0) * r(2, 1)) / d,
      (r(0, 0) * r(1, 1) - r(0, 1) * r(1, 0)) / d};
  for (int row = 0; row < 3; ++row) {
    // An invertible matrix has no zero row, so in exact arithmetic this length is above zero.
    const double length = RowLength(inverse + 3 * row);
    for (int col = 0; col < 3; ++col) inverse[3 * row + col] /= length;
  }
  TTransform result;
  std::copy(inverse, inverse + 9, result.rotation);
  RowTimesMatrix3(result.translation, t.translation, inverse);
  for (double& value : result.translation) value = -value;
  result.scale = 1.0 / t.scale;
  *out = result;
  return 1;
}
