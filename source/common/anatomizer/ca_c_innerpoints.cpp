// Inner-point polylines (see the header).
#include "common/anatomizer/ca_c_innerpoints.h"

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/b_ray_parcon.h"

namespace {
const char kSource[] = "source/common.src/ca_c_innerpoints";
}

void CInnerPoints::add_item(const double X[3], const double N[3], int32_t face) {
  SPolylineItem item{{X[0], X[1], X[2]}, {N[0], N[1], N[2]}, face, 0};
  items.push_back(item);
}

void CInnerPoints::fill_from_segments(const CFaceSegments& list) {
  const CGeometryTriangles* tri = g_pAnatomizer->triangles;
  no_triangle = 0;
  if (tri == nullptr) return;
  auto add_end = [&](const double* x, int32_t triangle) {
    double n[3];
    if (!report_assertion(calc_triangle_normal(&tri->m_Triangles[9 * triangle], n) != nullptr, kSource, __LINE__,
                          nullptr)) {
      return;
    }
    add_item(x, n, tri->m_FaceIndex[triangle]);
  };
  for (int32_t i = 0; i < list.segments.count; ++i) {
    const CFaceSegment& seg = list.segments[i];
    if (seg.pieces.empty()) continue;
    const bool planar = seg.face >= 0 && seg.face < tri->m_FaceInfo.count && tri->m_FaceInfo[seg.face].surfaceType == 4001;
    if (planar) {
      add_end(seg.pieces.front().start, seg.pieces.front().triangle);
      add_end(seg.pieces.back().end, seg.pieces.back().triangle);
      continue;
    }
    for (const STracePiece& piece : seg.pieces) {
      add_end(piece.start, piece.triangle);
      add_end(piece.end, piece.triangle);
    }
  }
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
