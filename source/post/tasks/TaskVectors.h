// Small routines on 3-vectors of doubles that the table tasks share, and
// the frame record of the particle-study calculator: a transform turned
// into a matrix and the offset that takes model points into the frame.
#pragma once

#include <cstdint>
#include <string>

#include "post/geometry/Transform.h"

// out = a - b; out = a + b.
double* SubVectors(double out[3], const double a[3], const double b[3]);
double* AddVectors(double out[3], const double a[3], const double b[3]);
// v scaled by s in place, then copied to out.
double* ScaleVector(double out[3], double s, double v[3]);
double* CopyVector3(double out[3], const double v[3]);
// v divided by its length (v itself unchanged); a zero vector stays zero.
double* UnitVector(double out[3], const double v[3]);
// The 3 x 3 matrix, row by row, whose rows are a, b and c.
double* MatrixFromRows(double out[9], const double a[3], const double b[3], const double c[3]);
// Stores the three values.
double* SetVector3d(double out[3], double x, double y, double z);
// The crossings of the chord a-b with the box {xmin, xmax, ymin, ymax,
// zmin, zmax}: 0 when both ends lie inside it (within `margin`; a negative
// margin asks for the strict interior), else the chord parameters in (0, 1)
// where it meets a face (0, 1 or 2, ascending) and their points.
int ChordBoxCrossings(const double box[6], const double a[3], const double b[3], double margin, double points[2][3],
                      double t[2]);

// A 3-vector and a 3 x 3 matrix (the identity when made).
struct CVector3d {
  double v[3] = {0.0, 0.0, 0.0};
  CVector3d& operator=(const CVector3d& other);
  CVector3d() = default;
  CVector3d(const CVector3d& other) { *this = other; }
};
struct CMatrix3d {
  double m[9];
  CMatrix3d();
};

// A coordinate frame of a task: a name, four values of its owner, a flag,
// the transform's rotation times its scale (M, row by row) and the offset
// -M^-1 t of its translation t.
class CFrameRecord {
 public:
  CFrameRecord(int32_t a, int32_t b, const TTransform& transform, int32_t c, int32_t d, uint8_t flag);

  // False when M cannot be inverted (the offset is then 0).
  bool IsInvertible() const { return m_invertible; }

  std::wstring name;
  int32_t values[4];
  uint8_t flag;
  double value = 0.0;
  double matrix[9];
  double offset[3] = {0.0, 0.0, 0.0};

 private:
  bool m_invertible = false;
};
