/*
 * Computes in-between poses of a view or component from two key poses. A rotation blend turns both
 * matrices into single-precision quaternions, blends them on the sphere and converts back; a
 * spinning component gets its matrix from an axis and angle instead. Translation comes last
 * because it depends on the finished rotation. No state is shared, and the fraction u is not
 * clamped.
 */
#include "post/export/AnimationQuaternions.h"

#include <cmath>

namespace {

constexpr float kLinearBelow = 0.001f;

double At(const double* m, int32_t stride, int i, int j) { return m[i * stride + j]; }

}  // namespace

// For a rotation matrix s is twice w, and each off-diagonal difference is 4w times one component,
// hence the half over s. The identity gives s = 2 and w = 1.
SQuat QuatFromMatrix(const double* m, int32_t stride) {
  const double s = std::sqrt(At(m, stride, 0, 0) + At(m, stride, 1, 1) + At(m, stride, 2, 2) + 1.0);
  SQuat q;
  q.w = static_cast<float>(s / 2.0);
  q.x = static_cast<float>((At(m, stride, 2, 1) - At(m, stride, 1, 2)) * 0.5 / s);
  q.y = static_cast<float>((At(m, stride, 0, 2) - At(m, stride, 2, 0)) * 0.5 / s);
  q.z = static_cast<float>((At(m, stride, 1, 0) - At(m, stride, 0, 1)) * 0.5 / s);
  return q;
}

void MatrixFromQuat(const SQuat& q, double* m, int32_t stride) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  auto set = [&](int i, int j, float value) { m[i * stride + j] = value; };
  set(0, 0, 1.0f - 2.0f * (y * y + z * z));
  set(0, 1, 2.0f * (x * y - w * z));
  set(0, 2, 2.0f * (x * z + w * y));
  set(1, 0, 2.0f * (x * y + w * z));
  set(1, 1, 1.0f - 2.0f * (x * x + z * z));
  set(1, 2, 2.0f * (y * z - w * x));
  set(2, 0, 2.0f * (x * z - w * y));
  set(2, 1, 2.0f * (y * z + w * x));
  set(2, 2, 1.0f - 2.0f * (x * x + y * y));
  // Stride 4 also resets the last row and column, so a translation kept there must be written
  // after this call.
  if (stride != 4) return;
  for (int k = 0; k < 3; ++k) {
    set(3, k, 0.0f);
    set(k, 3, 0.0f);
  }
  set(3, 3, 1.0f);
}

SQuat QuatSlerp(const SQuat& q1, SQuat q2, float u) {
  float d = q1.w * q2.w + q1.x * q2.x + q1.y * q2.y + q1.z * q2.z;
  // q and -q are the same rotation; flipping the local copy of q2 takes the shorter arc.
  if (d < 0.0f) {
    q2 = {-q2.w, -q2.x, -q2.y, -q2.z};
    d = -d;
  }
  float a = 1.0f - u, b = u;
  // Nearly equal rotations keep the linear weights, as the sine nears zero; this also keeps a dot
  // product rounded above 1 out of acos.
  if (1.0f - d > kLinearBelow) {
    const float theta = std::acos(d), sine = std::sin(theta);
    a = std::sin((1.0f - u) * theta) / sine;
    b = std::sin(u * theta) / sine;
  }
  return {a * q1.w + b * q2.w, a * q1.x + b * q2.x, a * q1.y + b * q2.y, a * q1.z + b * q2.z};
}

void AxisAngleMatrix(const double axis[3], double angle, double m[9]) {
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (int k = 0; k < 9; ++k) m[k] = k % 4 == 0 ? 1.0 : 0.0;
  // An axis of no length leaves the identity.
  if (!(length > 0.0)) return;
  const double x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  m[0] = t * x * x + c, m[1] = t * x * y - s * z, m[2] = t * x * z + s * y;
  m[3] = t * x * y + s * z, m[4] = t * y * y + c, m[5] = t * y * z - s * x;
  m[6] = t * x * z - s * y, m[7] = t * y * z + s * x, m[8] = t * z * z + c;
}

namespace {

constexpr double kSpinRadiansPerMs = 0.0031415926;

// c times R, c a row vector.
void RowTimes(const double c[3], const double r[9], double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = c[0] * r[j] + c[1] * r[3 + j] + c[2] * r[6 + j];
}

// out must not be a or b: it is written while they are still read.
void Multiply(const double a[9], const double b[9], double out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
}

void Transpose(const double a[9], double out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[j * 3 + i] = a[i * 3 + j];
}

void SlerpRotation(const double a[9], const double b[9], float u, double out[9]) {
  MatrixFromQuat(QuatSlerp(QuatFromMatrix(a, 3), QuatFromMatrix(b, 3), u), out, 3);
}

}  // namespace

SRigidPose InterpolateViewPose(const SRigidPose& a, const SRigidPose& b, float u, const double centre[3]) {
  SRigidPose out;
  SlerpRotation(a.rotation, b.rotation, u, out.rotation);
  double ca[3], cb[3], cr[3];
  RowTimes(centre, a.rotation, ca);
  RowTimes(centre, b.rotation, cb);
  RowTimes(centre, out.rotation, cr);
  // The offset centre - centre * R - translation is what moves linearly. With centre (10, 0, 0),
  // no translations and a turn from identity to +90 degrees about z, u = 0.5 blends offsets (0, 0,
  // 0) and (10, 10, 0) to (5, 5, 0), giving translation (-2.07, 2.07, 0).
  for (int k = 0; k < 3; ++k) {
    const double dA = centre[k] - ca[k] - a.translation[k];
    const double dB = centre[k] - cb[k] - b.translation[k];
    const double d = dA + (dB - dA) * u;
    out.translation[k] = centre[k] - cr[k] - d;
  }
  return out;
}

SRigidPose ComponentFramePose(const SRigidPose& a, const SComponentSpin& spin, const SRigidPose& b, int32_t elapsed,
                              float u, const double boxCentre[3], const double current[3]) {
  SRigidPose out;
  double d[9], shift[3] = {0, 0, 0};
  // While spinning, b and u play no part; direction 0 reverses the turn by negating the axis.
  if (spin.spin != 0) {
    const double angle = elapsed * spin.speed * kSpinRadiansPerMs;
    double axis[3] = {spin.axis[0], spin.axis[1], spin.axis[2]};
    if (spin.direction == 0)
      for (double& c : axis) c = -c;
    double q[9];
    AxisAngleMatrix(axis, angle, q);
    Multiply(a.rotation, q, out.rotation);
    Transpose(q, d);
  } else {
    SlerpRotation(a.rotation, b.rotation, u, out.rotation);
    double aT[9], rA[9];
    Transpose(a.rotation, aT);
    Multiply(out.rotation, aT, rA);
    Transpose(rA, d);
    for (int k = 0; k < 3; ++k) shift[k] = (b.translation[k] - a.translation[k]) * u;
  }
  double w[3];
  for (int k = 0; k < 3; ++k) w[k] = boxCentre[k] - current[k];
  // Adds the shift that turning about the box centre needs. Speed 1 for 500 ms about +z is a
  // quarter turn: w = (10, 0, 0) gives dw = (0, -10, 0), adding (10, 10, 0) to a's translation.
  for (int i = 0; i < 3; ++i) {
    const double dw = d[i * 3] * w[0] + d[i * 3 + 1] * w[1] + d[i * 3 + 2] * w[2];
    out.translation[i] = w[i] - dw + a.translation[i] + shift[i];
  }
  return out;
}
