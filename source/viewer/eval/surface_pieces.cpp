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

namespace {

// The lattice of brick_corner_values from a cell's tops: a point without a
// value takes the centre's, and without a centre value the mean of the
// points that have one stands in.
int32_t lattice_of_tops(const CCellTopsCache::STops& tops, double lattice[kLatticePoints]) {
  std::fill(lattice, lattice + kLatticePoints, 0.0);
  if (!tops.evaluable) return 0;
  auto present = [&](int top) { return ((tops.present >> top) & 1u) != 0; };
  for (int top = 0; top < kLatticePoints; ++top)
    if (present(top)) lattice[top] = tops.value[top];
  if (!present(0)) {
    double sum = 0.0;
    int n = 0;
    for (int top = 1; top < kLatticePoints; ++top)
      if (present(top)) sum += lattice[top], ++n;
    if (n == 0) return 0;
    lattice[0] = sum / n;
  }
  for (int top = 1; top < kLatticePoints; ++top)
    if (!present(top)) lattice[top] = lattice[0];
  return 1;
}

}  // namespace

int32_t brick_corner_values(CV* cv, double lattice[kLatticePoints]) {
  CCellTopsCache cache;
  return cache.Lattice(cv, lattice);
}

CCellTopsCache::CCellTopsCache() : evaluator_(std::make_unique<CPointEvaluator>()) {}

CCellTopsCache::~CCellTopsCache() = default;

const CCellTopsCache::STops* CCellTopsCache::Tops(CV* cv, uint32_t wanted) {
  if (cv == nullptr) return nullptr;
  wanted &= kAllTops;
  if (CurrentParameter != parameter_) {
    tops_.clear();
    target_ = nullptr;
    parameter_ = CurrentParameter;
  }
  auto [at, fresh] = tops_.try_emplace(cv);
  STops& tops = at->second;
  if (!fresh && (!tops.evaluable || (tops.known & wanted) == wanted)) return &tops;
  if (fresh || target_ != cv) {
    // A fresh neighbourhood: a cv seen before is prepared again for the
    // tops it lacks.
    target_ = nullptr;
    SPointParameter param;
    CPointEvaluator& e = *evaluator_;
    tops.evaluable = cv->brick != nullptr && current_parameter_of_cv(cv, &param) &&
                     e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_VALUES, &param, 0, 0) != 0 &&
                     e.Prepare(false) != 0;
    if (!tops.evaluable) return &tops;
    target_ = cv;
  }
  for (int top = 0; top < kLatticePoints; ++top) {
    const uint32_t bit = 1u << top;
    if ((wanted & bit) == 0 || (tops.known & bit) != 0) continue;
    const double* v = nullptr;
    if (evaluator_->TopValue(top, &v)) {
      tops.value[top] = v[0];
      tops.present |= bit;
    }
    tops.known |= bit;
  }
  return &tops;
}

int32_t CCellTopsCache::Lattice(CV* cv, double lattice[kLatticePoints]) {
  const STops* tops = Tops(cv, kAllTops);
  if (tops == nullptr) {
    std::fill(lattice, lattice + kLatticePoints, 0.0);
    return 0;
  }
  return lattice_of_tops(*tops, lattice);
}

void octant_corner_values(int32_t octant, const double lattice[kLatticePoints], double out[8]) {
  for (int c = 0; c < 8; ++c) out[c] = lattice[octant_support_top(octant & 7, c)];
}
