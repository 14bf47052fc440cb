// The rotations of the animation's frames: unit quaternions (w, x, y, z as
// floats) made from rotation matrices, matrices made from them, and the
// spherical interpolation between two of them. Matrices are doubles in
// rows of `stride` values (3, or 4 for a homogeneous matrix).
#pragma once

#include <cstdint>

struct SQuat {
  float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

// The quaternion of the rotation in the upper-left 3 x 3 block of `m`
// (m[i * stride + j] is row i, column j). The trace must stay above -1:
// there is no branch for a half turn.
SQuat QuatFromMatrix(const double* m, int32_t stride);
// Writes the rotation of `q` into `m`; with stride 4 the fourth row and
// column are cleared and m33 is 1.
void MatrixFromQuat(const SQuat& q, double* m, int32_t stride);
// The rotation a fraction `u` of the way from q1 to q2 along the shorter
// arc; linear weights when the two are closer than 0.001 in cosine.
SQuat QuatSlerp(const SQuat& q1, SQuat q2, float u);

// The rotation by `angle` radians about `axis` (normalised here; the
// identity for a zero axis), as a 3 x 3 matrix of rows.
void AxisAngleMatrix(const double axis[3], double angle, double m[9]);

// A rotation (3 x 3, rows) with a translation, as the host's transforms
// and the view and component keys hold them.
struct SRigidPose {
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double translation[3] = {0, 0, 0};
};

// The view between two keys a fraction `u` of the way: the rotation
// interpolated along the shorter arc, the translation such that the model
// turns about `centre` while the keys' offsets move linearly.
SRigidPose InterpolateViewPose(const SRigidPose& a, const SRigidPose& b, float u, const double centre[3]);

// What a component key spins: the flag, the direction (0 turns the other
// way), the speed (half turns per second) and the axis.
struct SComponentSpin {
  int32_t spin = 0;
  int32_t direction = 0;
  double speed = 1.0;
  double axis[3] = {0, 0, 0};
};

// The component's pose `elapsed` ms after key a (a fraction `u` of the
// way to key b): spinning about a's axis when a spins, else interpolated
// from a to b; both about `boxCentre`, the centre of the component's
// bounding box, with `current` the component's translation now.
SRigidPose ComponentFramePose(const SRigidPose& a, const SComponentSpin& spin, const SRigidPose& b, int32_t elapsed,
                              float u, const double boxCentre[3], const double current[3]);
