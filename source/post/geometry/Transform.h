// Transform records: the host's form of a coordinate system's transform,
// with the vector and matrix operations on it. A point p (a row vector)
// is moved by T to scale * (p * rotation + translation). Plain functions
// without state; vectors are double[3], matrices 3 x 3 row by row.
#pragma once

#include <cstdint>

#include "post/geometry/VectorMath.h"

struct TMatrix3 {
  double m[9] = {};
  TMatrix3& operator=(const TMatrix3& other);
  TMatrix3() = default;
  TMatrix3(const TMatrix3& other) { *this = other; }
};

struct TTransform {
  double rotation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};  // row by row
  double translation[3] = {0.0, 0.0, 0.0};
  double scale = 1.0;
};
static_assert(sizeof(TTransform) == 13 * sizeof(double), "the host's transform layout");

// The message the common message box shows for a transform that cannot be
// inverted (a singular rotation or a zero scale).
inline constexpr int32_t kSingularTransformMessage = 39;

// out[j] = sum_i v[i] * M[i][j].
double* RowTimesMatrix3(double out[3], const double v[3], const double matrix[9]);
// v * rotation of T.
double* RotateVector(double out[3], const double v[3], const TTransform& t);
double* GetTranslation(const TTransform& t, double out[3]);
// scale * (p * rotation + translation).
double* TransformPoint(double out[3], const double p[3], const TTransform& t);
// Multiply / divide v by s in place and copy it to out.
double* ScaleVector(double out[3], double v[3], double s);
double* DivideVector(double out[3], double v[3], double s);
// a x b.
double* CrossProduct3(double out[3], const double a[3], const double b[3]);
// out = A * B.
double* MultiplyMatrix3(const double a[9], double out[9], const double b[9]);
// The transform that applies t1, then t2.
TTransform* ComposeTransforms(TTransform* out, const TTransform& t1, const TTransform& t2);
// The inverse record of t (rows of the inverse rotation normalised,
// translation -(translation * inverse), scale 1 / scale). A singular
// rotation or a zero scale shows message 39 and answers 0 with out
// unchanged; else 1.
int ComputeRefCoordinateSystem(const TTransform& t, TTransform* out);
