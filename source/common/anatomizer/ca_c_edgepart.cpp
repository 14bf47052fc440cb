// Edge parts and ribs (see the header).
#include "common/anatomizer/ca_c_edgepart.h"

#include <utility>

#include "common/anatomizer/ca_c_point.h"
#include "common/mesh/b_ray_parcon.h"

namespace {
// Answers end queries on edge parts, records the a-faces that use them and puts each rib's parts
// in order along its edge.
const char kSource[] = "source/common.src/ca_c_edgepart";
}

int32_t CEdgePart::other_end(int32_t point) const {
  if (point == p0) return p1;
  if (point != p1) report_assertion(0, kSource, __LINE__, nullptr);
  return p0;
}

void CEdgePart::add_face(int32_t face) {
  // A brick edge borders two sides, hence room for two a-faces; a third is reported and dropped.
  if (!report_assertion(n_faces < 2, kSource, __LINE__, nullptr)) return;
  faces[n_faces++] = face;
}

// Selection by the low end along the edge (the last of equal values wins).
void CRib::sort_along_edge(ca_list<CEdgePart>& edge_parts, const ca_list<CPoint>& points) {
  const int axis = edge_axis(edge);
  const int32_t n = static_cast<int32_t>(parts.size());
  for (int32_t i = 0; i < n; ++i) {
    int32_t best = -1;
    double limit = 0;
    for (int32_t j = i; j < n; ++j) {
      const CEdgePart& p = edge_parts[parts[static_cast<size_t>(j)]];
      const double lo = points[p.p0].X[axis];
      report_assertion(lo <= points[p.p1].X[axis], kSource, __LINE__, nullptr);
      // Low ends 0.5, 0.2, 0.2 pick the third part first and swap it with the first, so parts with
      // equal low ends may change their relative order.
      if (best < 0 || lo <= limit) {
        best = j;
        limit = lo;
      }
    }
    if (best != i) std::swap(parts[static_cast<size_t>(i)], parts[static_cast<size_t>(best)]);
  }
  // Ordinals are written only after all swaps, when each part's place is final.
  for (int32_t i = 0; i < n; ++i) edge_parts[parts[static_cast<size_t>(i)]].ordinal = i;
}
