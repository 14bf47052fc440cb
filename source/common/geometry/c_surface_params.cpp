// Surface parameters of host faces; see c_surface_params.h.
#include "common/geometry/c_surface_params.h"

#include <cmath>
#include <cstring>

#include "common/geometry/geom_mesh_link.h"

namespace {

constexpr int32_t kPole = 13741;      // side code of a degenerate side
constexpr int32_t kPeriodic = 13746;  // direction code of a periodic parameter
constexpr double kOnSide = 1e-8;      // a point this close to a pole side lies on it
constexpr double kBoxMargin = 1e-10;  // share of the range a parameter may leave its box by
constexpr double kPi = 3.14159265358979323846;

int32_t code(const SFaceInfo& face, int first, int k) {
  int32_t codes[2];
  std::memcpy(codes, &face.surfaceData[first + k / 2], sizeof codes);
  return codes[k % 2];
}

// Direction p (0 u, 1 v) is periodic when one of its codes in use is 13746.
bool periodic(const SFaceInfo& face, int p) {
  const int32_t inUse = code(face, 10, p);
  for (int k = 0; k < 4 && k < inUse; ++k)
    if (code(face, 6 + 2 * p, k) == kPeriodic) return true;
  return false;
}

// Wraps an angle into [0, 2 pi] and folds it over a pole of the sphere;
// returns the number of folds.
int fold_angle(double& value, double start, double end) {
  const double turn = 2.0 * kPi;
  value -= std::floor(value / turn) * turn;
  if (value >= 1.5 * kPi) {
    value -= turn;
    return 0;
  }
  if (value >= 0.0 && value <= 0.5 * kPi) return 0;
  if (value < start) {
    value = -kPi - value;
    return 1;
  }
  if (value > end) {
    value = kPi - value;
    return 1;
  }
  return 0;
}

}  // namespace

bool IsPeriodicU(const SFaceInfo& face) { return periodic(face, 0); }
bool IsPeriodicV(const SFaceInfo& face) { return periodic(face, 1); }

void UnwrapTriangle(const SFaceInfo& face, double uv[3][2]) {
  for (int p = 0; p < 2; ++p) {
    if (!periodic(face, p)) continue;
    const double start = face.surfaceData[2 * p], end = face.surfaceData[2 * p + 1];
    const double period = end - start, middle = 0.5 * (start + end);
    double lo = uv[0][p], hi = uv[0][p];
    for (int i = 1; i < 3; ++i) {
      lo = std::fmin(lo, uv[i][p]);
      hi = std::fmax(hi, uv[i][p]);
    }
    if (hi - lo > 0.5 * period)
      for (int i = 0; i < 3; ++i)
        if (uv[i][p] < middle) uv[i][p] += period;
  }
  // Sides in the order u start, u end, v start, v end: a point on a pole
  // takes the mean of the other parameter of the other two points.
  for (int side = 0; side < 4; ++side) {
    if (code(face, 4, side) != kPole) continue;
    const int p = side / 2;
    const double bound = face.surfaceData[side];
    for (int i = 0; i < 3; ++i)
      if (std::fabs(uv[i][p] - bound) < kOnSide)
        uv[i][1 - p] = 0.5 * (uv[(i + 1) % 3][1 - p] + uv[(i + 2) % 3][1 - p]);
  }
}

void UnwrapSegment(const SFaceInfo& face, double uv[2][2]) {
  for (int p = 0; p < 2; ++p) {
    if (!periodic(face, p)) continue;
    const double start = face.surfaceData[2 * p], end = face.surfaceData[2 * p + 1];
    const double middle = 0.5 * (start + end);
    for (int i = 0; i < 2; ++i)
      if (uv[i][p] < middle) uv[i][p] += end - start;
  }
}

void FoldSphereParameters(const SFaceInfo& face, double uv[2]) {
  if (face.surfaceType != QV_SURFACE_SPHERE) return;
  const double* d = face.surfaceData;
  double u = uv[0], v = uv[1];
  if (!periodic(face, 1) && !(v >= d[2] && v <= d[3])) {
    if (fold_angle(v, d[2], d[3])) u += kPi;
  }
  if (!periodic(face, 0)) {
    if (uv[0] >= d[0] && uv[0] <= d[1]) return;
    if (fold_angle(u, d[0], d[1])) v += kPi;
  }
  uv[0] = u;
  uv[1] = v;
}

bool IsInParameterBox(const SFaceInfo& face, double uv[2], int wrap) {
  bool inside = true;
  for (int p = 0; p < 2; ++p) {
    const double lo = face.uvRange[2 * p], hi = face.uvRange[2 * p + 1];
    const double margin = kBoxMargin * (hi - lo);
    double value = uv[p];
    if (periodic(face, p)) {
      const double period = face.surfaceData[2 * p + 1] - face.surfaceData[2 * p];
      if (period > 0.0) {
        if (value > hi) value -= std::ceil((value - hi) / period) * period;
        else if (value < lo) value += std::ceil((lo - value) / period) * period;
      }
      if (wrap == 1) uv[p] = value;
      continue;
    }
    if (!(value >= lo - margin && value <= hi + margin)) inside = false;
  }
  return inside;
}

bool is_symmetry_axis(int axis) {
  const int32_t setting = geom_plane_setting();
  return axis >= 0 && axis <= 2 && setting != 0 && setting == axis + 1;
}
