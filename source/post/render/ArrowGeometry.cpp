#include "post/render/ArrowGeometry.h"

#include <algorithm>
#include <cmath>

#include "common/runtime/m_alloc.h"

ArrowSet::~ArrowSet() {
  m_free(&positions);
  m_free(&directions);
}

void ClearGeomList(CArrowSetList* list) {
  if (!list) return;
  for (ArrowSet* set : *list) delete set;
  list->clear();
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
