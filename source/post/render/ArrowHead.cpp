/*
 * Finds the sideways vector that places an arrow head's wings, from a scaled cross product with a
 * fallback axis.
 */
#include "post/render/ArrowHead.h"

#include <cmath>

namespace {

constexpr double kNoHead = 1e-15;
constexpr float kHeadWidth = 0.08f;
constexpr float kEdgeHeadWidth = 0.06f;

// a x b scaled to width * magnitude; false when a x b is too short.
bool Across(const float a[3], const float b[3], float magnitude, float width, float h[3]) {
  const float w[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double length = std::sqrt(double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]);
  // The negated test also turns away a NaN length. For v = (2, 0, 0), normal (0, 0, 1) and
  // magnitude 2, w is (0, -2, 0) and h becomes (0, -0.16, 0).
  if (!(length > kNoHead)) return false;
  const auto s = static_cast<float>(magnitude * width / length);
  for (int k = 0; k < 3; ++k) h[k] = w[k] * s;
  return true;
}

}  // namespace

bool ArrowHeadHalfWidth(const float v[3], float magnitude, const float normal[3], const float* edge, float h[3]) {
  return Across(v, normal, magnitude, kHeadWidth, h) ||
         (edge != nullptr && Across(v, edge, magnitude, kEdgeHeadWidth, h));
}
