/*
 * Works out directions, rotations and frames from plain arrays the caller owns, keeping nothing
 * between calls. The cross products and matrix-times-vector routines read their input into locals
 * first, so the output may be one of the inputs; the matrix products and TransposeCopy write as
 * they read and need separate arrays. A frame comes from a perpendicular to z, a cross product of
 * the two, and a normalisation of all three axes. The normalising routines test the length before
 * they divide. The clipboard copy at the end stands apart from the arithmetic.
 */
#include "post/geometry/VectorMath.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "common/runtime/prj_identity.h"
#include "platform/ui/clipboard.h"
#include "platform/win/prompt.h"

namespace {

double Length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The pivot and the other kept component once component `zeroed` is 0.
void PivotAfter(int zeroed, const float v[3], int* pivot, int* other) {
  // a and b are the two kept axes in rising order: zeroed 0 gives 1 and 2, zeroed 1 gives 0 and 2,
  // zeroed 2 gives 0 and 1.
  const int a = zeroed == 0 ? 1 : 0;
  const int b = zeroed == 2 ? 1 : 2;
  // On equal magnitudes the first kept axis (y after x, x otherwise) wins.
  if (std::fabs(v[b]) > std::fabs(v[a])) {
    *pivot = b;
    *other = a;
  } else {
    *pivot = a;
    *other = b;
  }
}

void Cross3f(const float a[3], const float b[3], float out[3]) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void WriteFrame(double m[16], const float x[3], const float y[3], const float z[3]) {
  const float* columns[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    // Each axis fills four consecutive values, the column order OpenGL reads; the last column
    // stays (0, 0, 0, 1), so the frame turns but does not move.
    for (int r = 0; r < 3; ++r) m[4 * c + r] = columns[c][r];
    m[4 * c + 3] = 0.0;
  }
  m[12] = m[13] = m[14] = 0.0;
  m[15] = 1.0;
}

// Only missing axes are derived. A given y or x is normalised but not made perpendicular to z, so
// the caller answers for that. With a null z, m keeps its earlier contents.
void BuildFrame(double m[16], const float* z, const float* y, const float* x, bool mirrored) {
  if (z == nullptr) return;
  float zz[3] = {z[0], z[1], z[2]};
  float yy[3];
  float xx[3];
  if (y != nullptr) {
    yy[0] = y[0], yy[1] = y[1], yy[2] = y[2];
  } else {
    PerpendicularUnitVector(z, yy);
  }
  if (x != nullptr) {
    xx[0] = x[0], xx[1] = x[1], xx[2] = x[2];
  } else if (mirrored) {
    // Reversing the factors flips x: for y = (0, 1, 0) and z = (0, 0, 1) this gives (-1, 0, 0),
    // the other branch (1, 0, 0).
    Cross3f(zz, yy, xx);
  } else {
    Cross3f(yy, zz, xx);
  }
  // Normalising comes after the cross product because given axes may have any length. An x that
  // came out as zero, from y parallel to z, stays zero.
  NormalizeVector3f(xx);
  NormalizeVector3f(yy);
  NormalizeVector3f(zz);
  WriteFrame(m, xx, yy, zz);
}

}  // namespace

double NormalizeVector(double out[3], const double v[3]) {
  const double length = Length3(v);
  if (length == 0.0) {
    out[0] = out[1] = out[2] = 0.0;
    return 0.0;
  }
  double u[3] = {v[0] / length, v[1] / length, v[2] / length};
  // The first division leaves a rounding error in the length, so the result is measured and
  // divided once more. The returned length is still that of v.
  const double corrected = Length3(u);
  if (std::fabs(corrected) > 1e-8)
    for (double& value : u) value *= 1.0 / corrected;
  out[0] = u[0], out[1] = u[1], out[2] = u[2];
  return length;
}

void NormalizeVector3d(double* v) {
  if (v == nullptr) return;
  const double length = Length3(v);
  if (length < DBL_EPSILON) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

void NormalizeVector3f(float v[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length < FLT_EPSILON) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

int IsParallel3d(const double a[3], const double b[3]) {
  double c[3];
  CrossProduct(a, b, c);
  // The limit is absolute, not relative to the lengths, so a zero or very short vector counts as
  // parallel to anything: (1e-9, 0, 0) and (0, 1e-9, 0) give 1e-18 and pass.
  return std::fabs(c[0]) < DBL_EPSILON && std::fabs(c[1]) < DBL_EPSILON && std::fabs(c[2]) < DBL_EPSILON ? 1 : 0;
}

void CrossProduct3f(const float a[3], const float b[3], float out[3]) { Cross3f(a, b, out); }

void CrossProduct(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void UnitCrossProduct3f(const float a[3], const float b[3], float out[3]) {
  const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  // Written as a negated comparison so that a NaN length also ends in the zero vector.
  if (!(la > 0.0f) || !(lb > 0.0f)) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  const float ua[3] = {a[0] / la, a[1] / la, a[2] / la};
  const float ub[3] = {b[0] / lb, b[1] / lb, b[2] / lb};
  // The result is not normalised again: its length is the sine of the angle between a and b, 1 at
  // 90 degrees and 0.5 at 30.
  Cross3f(ua, ub, out);
}

void PerpendicularComponent(const double a[3], const double b[3], double out[3]) {
  if (IsParallel3d(a, b)) {
    out[0] = b[0], out[1] = b[1], out[2] = b[2];
    return;
  }
  double axb[3];
  CrossProduct(a, b, axb);
  // This is the part of b perpendicular to a, times |a| squared: a = (2, 0, 0) and b = (1, 1, 0)
  // give (0, 4, 0). Callers that need a unit vector must normalise it.
  CrossProduct(axb, a, out);
}

void TransformVector3x3(const double m[9], const double v[3], double out[3]) {
  const double in[3] = {v[0], v[1], v[2]};
  // Reading by columns makes this the transpose of TransformVector3x3RowMajor; for a rotation
  // matrix, swapping the two reverses the turn.
  for (int i = 0; i < 3; ++i) out[i] = m[i] * in[0] + m[3 + i] * in[1] + m[6 + i] * in[2];
}

int TransformVector3x3RowMajor(const double m[9], double v[3]) {
  const double in[3] = {v[0], v[1], v[2]};
  for (int i = 0; i < 3; ++i) v[i] = m[3 * i] * in[0] + m[3 * i + 1] * in[1] + m[3 * i + 2] * in[2];
  return 1;
}

void TransformPoint3x4(const double m[12], const double p[3], double out[3]) {
  const double in[3] = {p[0], p[1], p[2]};
  for (int i = 0; i < 3; ++i) out[i] = m[i] * in[0] + m[3 + i] * in[1] + m[6 + i] * in[2] + m[9 + i];
}

void TransformVector4x4f(const float m[16], const float v[4], float out[4]) {
  const float in[4] = {v[0], v[1], v[2], v[3]};
  for (int i = 0; i < 4; ++i) out[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
}

void TransformVector4x4d(const double m[16], const double v[4], double out[4]) {
  const double in[4] = {v[0], v[1], v[2], v[3]};
  for (int i = 0; i < 4; ++i) out[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
}

void MatMulSquareLeft(const double* a, int n, const double* b, int m, double* c) {
  if (n < 1) return;
  for (int r = 0; r < n; ++r)
    for (int col = 0; col < m; ++col) {
      double sum = 0.0;
      // c must not overlap a or b, since each element is stored while later sums still read both.
      for (int k = 0; k < n; ++k) sum += a[r * n + k] * b[k * m + col];
      c[r * m + col] = sum;
    }
}

void MatMulSquareRight(const double* a, int n, const double* b, int m, double* c) {
  if (n < 1) return;
  for (int r = 0; r < m; ++r)
    for (int col = 0; col < n; ++col) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += b[r * n + k] * a[k * n + col];
      c[r * n + col] = sum;
    }
}

void TransposeInPlace(double* a, int n) {
  if (n < 1) return;
  for (int r = 0; r < n; ++r)
    for (int c = r + 1; c < n; ++c) {
      // Only pairs above the diagonal are visited; going over the whole matrix would swap each
      // pair back.
      const double t = a[r * n + c];
      a[r * n + c] = a[c * n + r];
      a[c * n + r] = t;
    }
}

void TransposeCopy(const double* a, int n, double* b) {
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) b[c * n + r] = a[r * n + c];
}

// The axis is used as given, so it must already have unit length. For z and 90 degrees,
// TransformVector3x3RowMajor with this matrix takes (1, 0, 0) to (0, 1, 0).
void RotationMatrixAxisAngle(const double axis[3], double angle, double r[9]) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double x = axis[0], y = axis[1], z = axis[2];
  const double m[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                       t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                       t * x * z - s * y, t * y * z + s * x, t * z * z + c};
  for (int i = 0; i < 9; ++i) r[i] = m[i];
}

void RotatePointAboutAxis(const float p[3], const float axis[3], float angle, float out[3]) {
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float in[3] = {p[0], p[1], p[2]};
  if (length == 0.0f) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    return;
  }
  const float x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  // The same matrix as in RotationMatrixAxisAngle, but applied transposed below: 90 degrees about
  // z takes (1, 0, 0) to (0, -1, 0).
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  const float m[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                      t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                      t * x * z - s * y, t * y * z + s * x, t * z * z + c};
  // R transposed times p: a rotation by -angle.
  for (int i = 0; i < 3; ++i) out[i] = m[i] * in[0] + m[3 + i] * in[1] + m[6 + i] * in[2];
}

int TriangleNormal(const float v[9], float out[3]) {
  // Both edges start at the first vertex, so the vertex order sets the side: (0, 0, 0), (1, 0, 0),
  // (0, 1, 0) gives +z, and swapping the last two gives -z.
  const float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
  const float e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
  float n[3];
  Cross3f(e1, e2, n);
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length == 0.0f) {
    out[0] = 1.0f, out[1] = 0.0f, out[2] = 0.0f;
    return 0;
  }
  for (int i = 0; i < 3; ++i) out[i] = n[i] / length;
  return 1;
}

// Sets the largest component to 0 and solves the dot product for the other two. For v = (3, 4, 5),
// z is zeroed and y is the pivot, giving (0.8, -0.6, 0). out must not be v, because out[q] is
// written before v[q] is last read.
void PerpendicularUnitVector(const float v[3], float out[3]) {
  const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
  int zeroed = 0;
  if (az >= ax && az >= ay) {
    zeroed = 2;
  } else if (ay >= ax && ay >= az) {
    zeroed = 1;
  }
  int p = 0, q = 0;
  PivotAfter(zeroed, v, &p, &q);
  out[zeroed] = 0.0f;
  // Here v lies almost along the zeroed axis, so the other kept axis is perpendicular enough and
  // the division by v[p] is avoided. A zero v also ends here, as (0, 1, 0).
  if (std::fabs(v[p]) <= 1e-5f) {
    out[p] = 0.0f;
    out[q] = 1.0f;
    return;
  }
  out[q] = std::sqrt(1.0f / (v[q] * v[q] / (v[p] * v[p]) + 1.0f));
  out[p] = -out[q] * v[q] / v[p];
}

void BuildFrameMatrix(double m[16], const float* z, const float* y, const float* x) { BuildFrame(m, z, y, x, false); }

void BuildFrameMatrixMirrored(double m[16], const float* z, const float* y, const float* x) {
  BuildFrame(m, z, y, x, true);
}

int IntersectLineWithBoxFace(const float d[3], const double box[6], float p[3]) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) <= DBL_EPSILON) continue;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // The face is the minimum one for a positive d[i] and the maximum one for a negative: d = (0,
    // 0, 1) in a box from -1 to 1 gives (0, 0, -1).
    p[i] = static_cast<float>(d[i] >= 0.0f ? box[2 * i] : box[2 * i + 1]);
    p[j] = d[j] / d[i] * p[i];
    // The comparisons are strict, so a point exactly on a face's edge is refused. p is already
    // partly written then, and holds no result when 0 is returned.
    if (!(p[j] > box[2 * j] && p[j] < box[2 * j + 1])) continue;
    p[k] = d[k] / d[i] * p[i];
    if (p[k] > box[2 * k] && p[k] < box[2 * k + 1]) return 1;
  }
  return 0;
}

double ClampToFloatRange(double x) {
  if (x > FLT_MAX) return FLT_MAX;
  if (x < -FLT_MAX) return -FLT_MAX;
  // A conversion to float could turn such a value into 0 and lose its sign. NaN fails all four
  // tests and is returned as it is.
  if (x > 0.0 && x < FLT_MIN) return FLT_MIN;
  if (x < 0.0 && x > -FLT_MIN) return -FLT_MIN;
  return x;
}

int CopyTextToClipboard(const std::wstring& text) {
  std::wstring shared;
  try {
    // The movable block and its shareable copy of (length + 1) characters.
    std::wstring block(text.c_str(), text.size() + 1);
    // The copy is made before the clipboard is opened, so running out of memory here leaves its
    // contents alone.
    shared = block;
  } catch (const std::bad_alloc&) {
    MessageBoxW(nullptr, L"Error: Out of memory!", PrjName(), MB_OK);
    return 0;
  }
  if (!OpenClipboard(nullptr)) return 1;
  EmptyClipboard();
  // Takes off the terminating zero that the copy counted as its last character.
  shared.pop_back();
  qv::ui::SetClipboardTextData(shared);
  CloseClipboard();
  return 1;
}
