#include "post/render/ArrowGeometry.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/runtime/m_alloc.h"

ArrowSet::~ArrowSet() {
  m_free(&positions);
  m_free(&directions);
}

void DeleteArrowSets(CArrowSetList* list) {
  if (!list) return;
  for (ArrowSet* set : *list) delete set;
  list->clear();
}

int32_t ComputeArrowSpacing(bool planar, const double box[6], double domainDiagonal, float* scale, float* spacing) {
  double e[3] = {std::fabs(box[3] - box[0]), std::fabs(box[4] - box[1]), std::fabs(box[5] - box[2])};
  std::sort(e, e + 3, std::greater<double>());
  constexpr double kFlat = 1e-10;
  if (e[1] <= kFlat && e[2] <= kFlat) return 0;
  const bool solid = e[2] > kFlat;
  const double a = solid ? e[1] : e[0];
  const double b = solid ? e[2] : e[1];
  double s = 0.0;
  if (a / b <= 30.0) {
    s = std::sqrt(a * b / 300.0);
    if (planar && solid) s *= 2.0;
  } else if (planar && solid) {
    s = 0.2 * a;
  } else {
    s = a / b <= 90.0 ? 0.5 * b : 0.2 * a;
  }
  s = std::min(s, static_cast<double>(0.02f) * domainDiagonal);
  s = std::max(s, 0.005 * e[0]);
  *scale = static_cast<float>(s);
  *spacing = static_cast<float>(5.0 * s);
  return 1;
}

void MakePerpendicular(const double n[3], double p[3]) {
  const double m[3] = {std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])};
  // The largest component, ties toward z over y over x.
  int k = 2;
  if (m[1] > m[k]) k = 1;
  if (m[0] > m[k]) k = 0;
  int i = (k + 1) % 3, j = (k + 2) % 3;
  if (i > j) std::swap(i, j);
  // i the larger of the other two (ties toward the lower axis).
  if (m[j] > m[i]) std::swap(i, j);
  p[k] = 0.0;
  if (m[i] <= 1e-5) {
    p[i] = 0.0;
    p[j] = 1.0;
    return;
  }
  p[j] = std::sqrt(1.0 / (n[j] * n[j] / (n[i] * n[i]) + 1.0));
  p[i] = -p[j] * n[j] / n[i];
}
