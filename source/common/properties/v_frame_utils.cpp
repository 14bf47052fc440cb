// Frame and orientation utilities (see the header).
#include "common/properties/v_frame_utils.h"

#include <cmath>

#include "common/mesh/3d_mesh.h"

namespace {

// Two unit vectors count as parallel below this distance of |n.t| from 1
// (single-precision epsilon).
constexpr double kParallelTolerance = 1.1920929e-7;

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is, so a degenerate input gives zeros and not NaN.
void normalize_if_nonzero(double v[3]) {
  const double len = std::sqrt(dot3(v, v));
  if (len == 0) return;
  for (int i = 0; i < 3; ++i) v[i] /= len;
}

bool parallel(const double n[3], const double t[3]) {
  return std::fabs(std::fabs(dot3(n, t)) - 1.0) < kParallelTolerance;
}

void set3(double v[3], double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

}  // namespace

// n must have unit length. A zero flag keeps the caller's t1 as the first guess, and a nonzero one
// starts from x. A guess parallel to n would vanish in the projection below, so y and then z
// replace it. With n = (1,0,0) and flag 1, x is rejected, t1 becomes (0,1,0) and t2 = n x t1 =
// (0,0,1).
void make_orthonormal_basis(const double n[3], double t1[3], double t2[3], int flag) {
  if (flag != 0) set3(t1, 1, 0, 0);
  if (parallel(n, t1)) set3(t1, 0, 1, 0);
  if (parallel(n, t1)) set3(t1, 0, 0, 1);
  const double d = dot3(n, t1);
  for (int i = 0; i < 3; ++i) t1[i] -= d * n[i];
  normalize_if_nonzero(t1);
  set3(t2, n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2], n[0] * t1[1] - n[1] * t1[0]);
  normalize_if_nonzero(t2);
}

void transform_point(const double frame[12], const double q[3], double out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = frame[9 + i] + q[0] * frame[i] + q[1] * frame[3 + i] + q[2] * frame[6 + i];
  }
}

void tensor_product(const double a[9], const double b[9], double out[9]) {
  double c[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    }
  }
  // Copying only now lets out be the same array as a or b.
  for (int i = 0; i < 9; ++i) out[i] = c[i];
}

// The transpose and a * b are both finished in local arrays before out is written, so out may
// again be one of the inputs.
void tensor_rotate(const double a[9], const double b[9], double out[9]) {
  double at[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) at[3 * i + j] = a[3 * j + i];
  double c[9];
  tensor_product(a, b, c);
  tensor_product(c, at, out);
}

int32_t get_geometry_inverted(int32_t g) {
  const SGeomEntry* e = geometry_entry(g);
  return e != nullptr ? e->type : Geometries.default_type;
}

int32_t get_geometry_sign(int32_t g) { return get_geometry_inverted(g) != 0 ? -1 : 1; }
