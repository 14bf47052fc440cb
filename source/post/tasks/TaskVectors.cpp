/*
 * Does the 3-vector arithmetic of the table tasks, turns a transform into a frame record and cuts
 * a chord with a box. The vector routines write to the caller's array and return it, so calls can
 * be nested. The frame record solves for its inverse matrix once, in the constructor, and keeps
 * only the resulting offset. The routines share no state.
 */
#include "post/tasks/TaskVectors.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "common/geometry/v_triang_func.h"

double* SubVectors(double out[3], const double a[3], const double b[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
  return out;
}

double* AddVectors(double out[3], const double a[3], const double b[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
  return out;
}

double* ScaleVector(double out[3], double s, double v[3]) {
  for (int i = 0; i < 3; ++i) v[i] *= s;
  return CopyVector3(out, v);
}

double* CopyVector3(double out[3], const double v[3]) {
  // memmove rather than memcpy, so out may be v itself or overlap it.
  std::memmove(out, v, 3 * sizeof(double));
  return out;
}

double* UnitVector(double out[3], const double v[3]) {
  // The length is taken before out is written, so out may be v.
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) out[i] = length > 0.0 ? v[i] / length : 0.0;
  return out;
}

double* MatrixFromRows(double out[9], const double a[3], const double b[3], const double c[3]) {
  // out must not overlap a, b or c, as memcpy does not allow it.
  std::memcpy(out, a, 3 * sizeof(double));
  std::memcpy(out + 3, b, 3 * sizeof(double));
  std::memcpy(out + 6, c, 3 * sizeof(double));
  return out;
}

double* SetVector3d(double out[3], double x, double y, double z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  return out;
}

CVector3d& CVector3d::operator=(const CVector3d& other) {
  CopyVector3(v, other.v);
  return *this;
}

CMatrix3d::CMatrix3d() : m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0} {}

CFrameRecord::CFrameRecord(int32_t a, int32_t b, const TTransform& transform, int32_t c, int32_t d, uint8_t flag_)
    : values{a, b, c, d}, flag(flag_) {
  for (int i = 0; i < 9; ++i) matrix[i] = transform.rotation[i] * transform.scale;
  // [M | I] solved column by column: the last three columns become M^-1.
  double system[18];
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) {
      // The matrix is stored by rows and the solver's system by columns, so the two indices change
      // places here.
      system[col * 3 + r] = matrix[r * 3 + col];
      system[(col + 3) * 3 + r] = r == col ? 1.0 : 0.0;
    }
  m_invertible = gauss_solve(system, 3, 3) == 1;
  if (!m_invertible) return;
  for (int r = 0; r < 3; ++r) {
    double sum = 0.0;
    for (int col = 0; col < 3; ++col) sum += system[(col + 3) * 3 + r] * transform.translation[col];
    offset[r] = -sum;
  }
}

int ChordBoxCrossings(const double box[6], const double a[3], const double b[3], double margin, double points[2][3],
                      double t[2]) {
  const double tolerance = std::fabs(margin);
  auto inside = [&](const double p[3]) {
    for (int k = 0; k < 3; ++k)
      if (!(p[k] >= box[2 * k] - margin && p[k] <= box[2 * k + 1] + margin)) return false;
    return true;
  };
  if (inside(a) && inside(b)) return 0;
  int found = 0;
  for (int axis = 0; axis < 3 && found < 2; ++axis) {
    const double d = b[axis] - a[axis];
    // A chord that hardly moves along this axis is taken not to cross its faces; this also keeps
    // the divisor below from being zero.
    if (std::fabs(d) <= tolerance) continue;
    for (int side = 0; side < 2 && found < 2; ++side) {
      // For a box from 0 to 1 and a chord from x = 3 to x = -1, the faces give (0 - 3) / -4 = 0.75
      // and (1 - 3) / -4 = 0.5, which the swap below puts in ascending order.
      const double at = (box[2 * axis + side] - a[axis]) / d;
      if (!(at > 0.0 && at < 1.0)) continue;
      bool within = true;
      for (int k = 0; k < 3; ++k) {
        const double c = a[k] + at * (b[k] - a[k]);
        if (k != axis && (c < box[2 * k] - tolerance || c > box[2 * k + 1] + tolerance)) within = false;
      }
      if (within) t[found++] = at;
    }
  }
  if (found == 2 && t[1] < t[0]) std::swap(t[0], t[1]);
  for (int i = 0; i < found; ++i)
    for (int k = 0; k < 3; ++k) points[i][k] = a[k] + t[i] * (b[k] - a[k]);
  return found;
}
