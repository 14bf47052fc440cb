// Inner-point polylines (see the header). Traces are kept as chords here:
// the area term of a straight polyline is 0.
#include "common/anatomizer/ca_c_innerpoints.h"

#include "common/mesh/b_ray_parcon.h"

namespace {
const char kSource[] = "source/common.src/ca_c_innerpoints";
}

void CInnerPoints::add_item(const double X[3], const double N[3], int32_t face) {
  SPolylineItem item{{X[0], X[1], X[2]}, {N[0], N[1], N[2]}, face, 0};
  items.push_back(item);
}

void CInnerPoints::calculate_middle() {
  middle[0] = middle[1] = middle[2] = 0;
  if (!report_assertion(items.size() >= 2, kSource, __LINE__, nullptr)) return;
  for (const SPolylineItem& it : items)
    for (int k = 0; k < 3; ++k) middle[k] += it.X[k];
  for (double& m : middle) m /= static_cast<double>(items.size());
}

void CInnerPoints::calculate_area_term() {
  area_term = 0;
  const size_t n = items.size();
  if (!report_assertion(n > 1, kSource, __LINE__, nullptr) || n == 2) return;
  const int a = side / 2, a1 = (a + 1) % 3, a2 = (a + 2) % 3;
  for (size_t i = 0; i < n; ++i) {
    const double* p = items[i].X;
    const double* q = items[(i + 1) % n].X;
    area_term += (q[a1] - p[a1]) * (p[a2] + q[a2]) * 0.5;
  }
}
