// The surface pieces of the mesh cells; see surface_pieces.h.
#include "viewer/eval/surface_pieces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/b_ray_parcon.h"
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

namespace {

// Bits per axis of a packed corner position.
constexpr int kCornerKeyBits = 21;

// A position along axis a (finest units) brought into the domain on a
// periodic axis, with the index of its base brick; false beyond a side
// that is not periodic or outside the base grid.
bool axis_probe(int a, int64_t p, int64_t* out, int32_t* base) {
  const int64_t units = int64_t{nBase[a]} << MaxLevel;
  if (p < 0 || p >= units) {
    if (!Periodic[a] || units <= 0) return false;
    p = ((p % units) + units) % units;
  }
  *out = p;
  *base = static_cast<int32_t>(p >> MaxLevel);
  return p >= 0 && *base < nBase[a];
}

// The leaf that holds a position (finest units) inside its base brick: a
// level down per lower bit.
BRICK* leaf_under(BRICK* brick, const int64_t pos[3]) {
  for (int d = 1; d <= MaxLevel && brick->next != nullptr; ++d) {
    const int shift = MaxLevel - d;
    brick = &brick->next[((pos[0] >> shift) & 1) + 2 * ((pos[1] >> shift) & 1) + 4 * ((pos[2] >> shift) & 1)];
  }
  return brick;
}

// A cell whose every fluid cv with an id fills it whole.
bool whole_cell(const BRICK* cell) {
  for (int k = 0; k < cell->n_fluid && cell->cv != nullptr; ++k) {
    const CV& cv = cell->cv[k];
    if (cv.id >= 0 && (cv.partial >= 0 || cv.brick != cell)) return false;
  }
  return true;
}

// Edge e's end corners, side s's corners (those on its side of its axis,
// rising) and the centre's sides: the sources of the tops that a cell with
// no finer cell around it derives, each the mean of its present sources in
// this order.
struct SDerivation {
  int count = 0;
  int source[6] = {};
};

const SDerivation* derivations() {
  static const auto table = [] {
    std::array<SDerivation, kLatticePoints> t{};
    for (int s = 0; s < 6; ++s) t[0].source[t[0].count++] = kTopSide0 + s;
    for (int s = 0; s < 6; ++s) {
      SDerivation& d = t[kTopSide0 + s];
      for (int c = 0; c < 8; ++c)
        if (((c >> (s / 2)) & 1) == s % 2) d.source[d.count++] = kTopCorner0 + c;
    }
    for (int e = 0; e < 12; ++e) {
      SDerivation& d = t[kTopEdge0 + e];
      for (int c : kEdgeCorners[e]) d.source[d.count++] = kTopCorner0 + c;
    }
    return t;
  }();
  return table.data();
}

void derive_top(const SDerivation& d, int top, CCellTopsCache::STops* tops) {
  double sum = 0.0;
  int present = 0;
  for (int i = 0; i < d.count; ++i) {
    if (((tops->present >> d.source[i]) & 1u) == 0) continue;
    sum += tops->value[d.source[i]];
    ++present;
  }
  if (present == 0) return;
  tops->value[top] = sum / present;
  tops->present |= 1u << top;
}

// The wanted tops not known yet, derived from the corners (the centre from
// the sides, which it derives first where they are not known).
void derive_tops(uint32_t wanted, CCellTopsCache::STops* tops) {
  constexpr uint32_t kSides = ((1u << 6) - 1) << kTopSide0;
  uint32_t need = wanted & ~tops->known;
  if ((need & 1u) != 0) need |= kSides & ~tops->known;
  const SDerivation* table = derivations();
  for (int top = kTopCorner0 - 1; top >= 1; --top)
    if (((need >> top) & 1u) != 0) derive_top(table[top], top, tops);
  if ((need & 1u) != 0) derive_top(table[0], 0, tops);
  tops->known |= need;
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
  if (!fresh && tops.shared) {
    derive_tops(wanted, &tops);
    return &tops;
  }
  if (fresh || target_ != cv) {
    // A fresh neighbourhood: a cv seen before is prepared again for the
    // tops it lacks.
    target_ = nullptr;
    SPointParameter param;
    CPointEvaluator& e = *evaluator_;
    tops.evaluable = cv->brick != nullptr && current_parameter_of_cv(cv, &param) &&
                     e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_VALUES, &param, 0, 0) != 0;
    if (!tops.evaluable) return &tops;
    if (fresh && e.TakesWholeCells() && SharedTops(cv, param.object, wanted, &tops)) {
      ++sharedCells_;
      return &tops;
    }
    tops.evaluable = e.Prepare(false) != 0;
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

// The corner's value as the evaluator of any cell around it sums it when
// that evaluator takes every cv of the cells (see TakesWholeCells) and none
// is cut: over the octants in order, the leaf that holds the point moved a
// quarter unit towards the octant (none beyond a side that is not
// periodic), its fluid cvs with an id in order, each weighing 2^level, or
// nothing where its value fails; the weights summed first, then each
// value's share added.
CCellTopsCache::SCorner CCellTopsCache::SumCorner(const int64_t at[3]) const {
  SCorner corner;
  double weights[8 * 2], values[8 * 2];
  int n = 0;
  corner.finest = std::numeric_limits<int32_t>::max();
  // Along each axis the octants' probes take two positions, below and
  // above the point: each brought into the domain once.
  int64_t pos[3][2];
  int32_t base[3][2];
  bool inside[3][2];
  for (int a = 0; a < 3; ++a)
    for (int h = 0; h < 2; ++h) inside[a][h] = axis_probe(a, at[a] - 1 + h, &pos[a][h], &base[a][h]);
  for (int o = 0; o < 8; ++o) {
    const int x = o & 1, y = (o >> 1) & 1, z = o >> 2;
    if (!inside[0][x] || !inside[1][y] || !inside[2][z]) continue;
    const int64_t probe[3] = {pos[0][x], pos[1][y], pos[2][z]};
    BRICK* leaf = leaf_under(base_brick(base[0][x], base[1][y], base[2][z]), probe);
    if (!whole_cell(leaf)) return corner;
    corner.finest = std::min(corner.finest, leaf->extent());
    const int32_t level = leaf->level;
    const double weight = level >= 0 && level < 31 ? double(1u << level) : std::ldexp(1.0, level);
    for (int k = 0; k < leaf->n_fluid && leaf->cv != nullptr; ++k) {
      CV* cv = &leaf->cv[k];
      if (cv->id < 0) continue;
      if (n == 8 * 2) return corner;  // more cvs than whole cells hold
      double v[3];
      const bool valued = parameter_array_values(*cornerValues_, cv, v);
      weights[n] = valued ? weight : 0.0;
      values[n++] = valued ? v[0] : 0.0;
    }
  }
  corner.whole = true;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += weights[i];
  if (!(sum > 0.0)) return corner;
  double value = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!(weights[i] > 0.0)) continue;
    const double share = weights[i] / sum;
    value += share * values[i];
  }
  corner.value = value;
  corner.present = true;
  return corner;
}

// The key's first slot: the high bits of its product with 2^64 over the
// golden ratio, which every bit of the key reaches.
size_t CCellTopsCache::CornerSlot(uint64_t key) const {
  return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(corners_.size())));
}

CCellTopsCache::SCorner CCellTopsCache::Corner(const int64_t at[3]) {
  uint64_t key = 0;
  for (int a = 0; a < 3; ++a) key = (key << kCornerKeyBits) | static_cast<uint64_t>(at[a]);
  if (2 * (cornerCount_ + 1) > corners_.size()) {
    // Half full at most: double and place the corners again.
    std::vector<SCornerSlot> old(std::max<size_t>(2 * corners_.size(), 1024));
    old.swap(corners_);
    for (const SCornerSlot& slot : old) {
      if (slot.key == ~uint64_t{0}) continue;
      size_t at = CornerSlot(slot.key);
      while (corners_[at].key != ~uint64_t{0}) at = (at + 1) & (corners_.size() - 1);
      corners_[at] = slot;
    }
  }
  size_t slot = CornerSlot(key);
  for (; corners_[slot].key != ~uint64_t{0}; slot = (slot + 1) & (corners_.size() - 1))
    if (corners_[slot].key == key) return corners_[slot].corner;
  corners_[slot].key = key;
  corners_[slot].corner = SumCorner(at);
  ++cornerCount_;
  return corners_[slot].corner;
}

// The tops of a cell from its shared corner points, when every point is
// whole and no cell around it is finer than the cell: the corners then
// have no other entries in the cell's own neighbourhood, and every other
// top is derived from them as it is asked for.
bool CCellTopsCache::SharedTops(CV* cv, const CVisualizationParameter* values, uint32_t wanted, STops* tops) {
  const BRICK* cell = cv->brick;
  if (values == nullptr || !cell->is_leaf()) return false;
  for (int a = 0; a < 3; ++a)
    if (((int64_t{nBase[a]} << MaxLevel) >> kCornerKeyBits) != 0) return false;
  if (values != cornerValues_) {
    corners_.clear();
    cornerCount_ = 0;
    cornerValues_ = values;
  }
  const int64_t e = cell->extent();
  SCorner corners[8];
  for (int c = 0; c < 8; ++c) {
    int64_t at[3];
    for (int a = 0; a < 3; ++a) at[a] = cell->position(a) + ((c >> a) & 1) * e;
    corners[c] = Corner(at);
    if (!corners[c].whole || corners[c].finest < e) return false;
  }
  *tops = STops{};
  tops->evaluable = true;
  tops->shared = true;
  for (int c = 0; c < 8; ++c) {
    if (!corners[c].present) continue;
    tops->value[kTopCorner0 + c] = corners[c].value;
    tops->present |= 1u << (kTopCorner0 + c);
  }
  tops->known = ((1u << 8) - 1) << kTopCorner0;
  derive_tops(wanted, tops);
  return true;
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
