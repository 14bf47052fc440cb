// The surface pieces of the mesh cells; see surface_pieces.h.
#include "viewer/eval/surface_pieces.h"

#include <algorithm>
#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"

namespace {

// The faces whose cell carries a cut record: the cut faces, which come
// first in the face list, less the u-shaped and brick-side ones.
bool has_cut_record(const FACE_W* face) {
  if (face == nullptr || Sedg_fw == nullptr || Ntyp_fw == nullptr) return false;
  if (face->fid < 0 || face->fid >= RefFacesData.count) return false;
  return !face->is_u_shaped() && !face->is_bb() && !face->is_fluid_boundary_side() &&
         !face->is_solid_boundary_side();
}

}  // namespace

bool face_cut_data(const FACE_W* face, SCellCutData* out) {
  if (!has_cut_record(face)) return false;
  const int64_t at = 12 * static_cast<int64_t>(face->fid);
  for (int e = 0; e < 12; ++e) {
    out->state[e] = static_cast<uint8_t>(Ntyp_fw[at + e]);
    out->t[e] = Sedg_fw[at + e];
  }
  return true;
}

int32_t face_surface_polygon(const FACE_W* face, double* points) {
  if (!has_cut_record(face)) return 0;
  const BRICK* brick = face->get_brick();
  if (brick == nullptr) return 0;
  double box[6], polygon[3 * (kWallPolygonMax + 1)];
  brick->get_bounds(box);
  const int n = build_wall_face_polygon(face, polygon, box, false);
  if (n < 3 || n > kSurfacePolygonMax) return 0;
  std::memcpy(points, polygon, 3 * sizeof(double) * size_t(n));
  return n;
}

int32_t brick_corner_values(CV* cv, double lattice[kLatticePoints]) {
  std::fill(lattice, lattice + kLatticePoints, 0.0);
  SPointParameter param;
  if (cv == nullptr || cv->brick == nullptr || !current_parameter_of_cv(cv, &param)) return 0;
  CPointEvaluator e;
  if (!e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_VALUES, &param, 0, 0)) return 0;
  bool present[kLatticePoints] = {};
  for (int top = 0; top < kLatticePoints; ++top) {
    const double* v = nullptr;
    present[top] = e.TopValue(top, &v);
    if (present[top]) lattice[top] = v[0];
  }
  e.Release();
  if (!present[0]) {
    // Without a centre value the mean of the points that have one stands in.
    double sum = 0.0;
    int n = 0;
    for (int top = 1; top < kLatticePoints; ++top)
      if (present[top]) sum += lattice[top], ++n;
    if (n == 0) return 0;
    lattice[0] = sum / n;
  }
  for (int top = 1; top < kLatticePoints; ++top)
    if (!present[top]) lattice[top] = lattice[0];
  return 1;
}

void octant_corner_values(int32_t octant, const double lattice[kLatticePoints], double out[8]) {
  for (int c = 0; c < 8; ++c) out[c] = lattice[octant_support_top(octant & 7, c)];
}
