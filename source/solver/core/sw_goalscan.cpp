// The surface-feature scan and the virtual goal faces.
#include "solver/core/sw_goalscan.h"

#include <cmath>
#include <cstdint>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/w_sec6.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "solver/dll/s_util.h"

namespace {
const char kModule[] = "source/SOLVER/solver/sw_goalscan";
}  // namespace

QV_EXPORT int32_t CollectSurfaceFeatures() {
  try {
    return slv_stage_missing(kModule, __LINE__, "The surface-feature scan");
  } catch (...) {
    return 0;
  }
}

namespace {

constexpr double kSmallestPiece = 2.220446049250313e-16;  // 2^-52 m^2

// A brick's running sums while the triangles are walked. The centre is
// weighted by the scalar area gathered so far: the length of the area
// vector would shrink where pieces of opposite orientation meet in one
// brick and give a later piece too much weight.
struct SVFaceCellInfo {
  int32_t count;
  double area[3];
  double centre[3];
  double scalar_area;
};

void add_piece(const CTriangleBrickScanner::Item& item, const double normal[3], int32_t axis, SVFaceCellInfo* cell) {
  double points[3 * 25];
  int n = item.n_points;
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) points[3 * i + a] = item.points[i][a];
  sort_polygon_by_angle(points, &n, axis);
  double c[3];
  const double a = calc_polygon_area_center(points, n, c);
  if (!(a >= kSmallestPiece)) return;
  ++cell->count;
  for (int k = 0; k < 3; ++k) {
    cell->centre[k] = (a * c[k] + cell->scalar_area * cell->centre[k]) / (cell->scalar_area + a);
    cell->area[k] += a * normal[k];
  }
  cell->scalar_area += a;
}

}  // namespace

int collect_virtual_face_bricks(const std::vector<double>& triangles, std::vector<SVFaceBrickInfo>* bricks) {
  bricks->clear();
  const int32_t cells = renumber_bricks();
  auto* info = static_cast<SVFaceCellInfo*>(
      m_calloc(static_cast<uint32_t>(cells) + 1, sizeof(SVFaceCellInfo), mem__sw_goalscan__VFaceCellInfo_pArr));
  if (info == nullptr) {
    slv_printf("Error: can not allocate memory %s (%d)\n", kModule, __LINE__);
    bricks->push_back({-1, {0, 0, 0}, {0, 0, 0}});
    return 0;
  }
  CTriangleBrickScanner scanner;
  for (size_t t = triangles.size() / 9; t-- > 0;) {
    if (!scanner.Start(&triangles[9 * t])) continue;
    while (scanner.Next()) {
      const int32_t cell = scanner.current->brick->cell;
      if (cell >= 0 && cell < cells) add_piece(*scanner.current, scanner.Normal(), scanner.Axis(), &info[cell]);
    }
  }
  for (int32_t b = 0; b < cells; ++b) {
    if (info[b].count == 0) continue;
    bricks->push_back({b, {info[b].area[0], info[b].area[1], info[b].area[2]},
                       {info[b].centre[0], info[b].centre[1], info[b].centre[2]}});
  }
  bricks->push_back({-1, {0, 0, 0}, {0, 0, 0}});
  m_free(&info);
  return 1;
}
