// The point-in-triangles test of the plot-geometry workshop: a point in
// the plane of a triangle lies in it when its barycentric coordinates are
// all within [0, 1] (a relative tolerance keeps points on shared edges).
#include <cmath>

#include "post/render/CTess.h"

namespace {

constexpr double kEdgeTolerance = 1e-6;

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool InTriangle(const float point[3], const float* t) {
  double u[3], v[3], w[3];
  for (int c = 0; c < 3; ++c) {
    u[c] = double(t[3 + c]) - t[c];
    v[c] = double(t[6 + c]) - t[c];
    w[c] = double(point[c]) - t[c];
  }
  const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v), wu = Dot(w, u), wv = Dot(w, v);
  const double det = uu * vv - uv * uv;
  if (!(det > 0.0)) return false;
  const double s = (vv * wu - uv * wv) / det;
  const double r = (uu * wv - uv * wu) / det;
  return s >= -kEdgeTolerance && r >= -kEdgeTolerance && s + r <= 1.0 + kEdgeTolerance;
}

}  // namespace

int32_t CTess::IsPointInTriangles(const float point[3], const float* triangles, int32_t count) {
  if (count < 1 || !point || !triangles) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (InTriangle(point, triangles + 9 * i)) return 1;
  return 0;
}
