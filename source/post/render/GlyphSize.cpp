/*
 * Sizes a symbol from a bounding box by sorting its extents and letting the ratio of two of them
 * pick the formula. A flat box is judged by its two largest extents, any other by its two smaller
 * ones.
 */
#include "post/render/GlyphSize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kFlatExtent = 1e-10;
constexpr double kElongated = 30.0;
constexpr double kVeryElongated = 90.0;

}  // namespace

void SortBoxExtents(const double box[6], int axes[3], double extents[3]) {
  for (int i = 0; i < 3; ++i) extents[i] = box[3 + i] - box[i];
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < 3; ++i) {
      if (extents[i] < extents[i + 1]) {
        std::swap(extents[i], extents[i + 1]);
        std::swap(axes[i], axes[i + 1]);
        exchanged = true;
      }
    }
  }
}

int ComputeGlyphSize(bool flag, const double box[6], double modelSize, float* size, float* length) {
  int axes[3] = {0, 1, 2};
  double e[3];
  SortBoxExtents(box, axes, e);
  if (e[1] <= kFlatExtent && e[2] <= kFlatExtent) return 0;
  const bool flat = e[2] <= kFlatExtent;
  const double a = flat ? e[0] : e[1];
  const double b = flat ? e[1] : e[2];
  const double r = a / b;
  const bool compactRule = flag && !flat;
  double s = 0.0;
  if (r <= kElongated) s = std::sqrt(a * b / 300.0) * (compactRule ? 2.0 : 1.0);
  else if (compactRule || r > kVeryElongated) s = 0.2 * a;
  else s = 0.5 * b;
  s = std::min(s, modelSize * static_cast<double>(0.02f));
  // Runs after the cap, so the floor wins: with e[0] = 100 and modelSize = 10 the cap gives 0.2,
  // and this line raises it to 0.5.
  if (e[0] * 0.005 > s) s = e[0] * 0.005;
  *size = static_cast<float>(s);
  *length = static_cast<float>(s * 5.0);
  return 1;
}
