// Points spread over triangles by area, for the plot geometry's point
// sets.
#include <cmath>
#include <vector>

#include "post/render/CTess.h"

namespace {

// Half the length of the edge cross product, so winding does not matter and a degenerate triangle
// gives 0.
double TriangleArea(const float* t) {
  double u[3], v[3];
  for (int c = 0; c < 3; ++c) {
    u[c] = double(t[3 + c]) - t[c];
    v[c] = double(t[6 + c]) - t[c];
  }
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// k points over one triangle: a square-root map of a golden-ratio lattice.
void SpreadOver(const float* t, int32_t k, std::vector<float>* points) {
  constexpr double kGolden = 0.6180339887498949;
  for (int32_t i = 0; i < k; ++i) {
    const double r1 = (i + 0.5) / k;
    double r2 = (i + 0.5) * kGolden;
    r2 -= std::floor(r2);
    // The area cut off at corner 0 grows with s squared, so the root keeps density even. The three
    // weights sum to 1: k = 1 gives about 0.293, 0.489 and 0.218.
    const double s = std::sqrt(r1);
    for (int c = 0; c < 3; ++c)
      points->push_back(static_cast<float>((1 - s) * t[c] + s * (1 - r2) * t[3 + c] + s * r2 * t[6 + c]));
  }
}

}  // namespace

double CTess::TrianglesArea(const float* triangles, int32_t count) {
  double area = 0.0;
  for (int32_t i = 0; triangles && i < count; ++i) area += TriangleArea(triangles + 9 * i);
  return area;
}

void CTess::SpreadPointsOverTriangles(const float* triangles, int32_t triangleCount, int32_t count,
                                      std::vector<float>* points) {
  if (!triangles || triangleCount < 1 || count < 1 || !points) return;
  double area = TrianglesArea(triangles, triangleCount);
  int32_t left = count;
  for (int32_t i = 0; i < triangleCount && left > 0; ++i) {
    const double a = TriangleArea(triangles + 9 * i);
    const bool last = i + 1 == triangleCount;
    // Shares come from the area and count still left, so rounding errors carry forward and the
    // total stays exact: areas 1, 1, 2 with count 5 give 1, 1, 3. With no area left, this triangle
    // takes the whole remainder.
    int32_t k = last || !(area > 0.0) ? left : static_cast<int32_t>(std::floor(a / area * left + 0.5));
    // Rounding in the running subtraction can push a / area above 1.
    if (k > left) k = left;
    SpreadOver(triangles + 9 * i, k, points);
    left -= k;
    area -= a;
  }
}
