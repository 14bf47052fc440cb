// Trajectory points; see traj_point.h.
#include "viewer/paths/traj_point.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/eval/point_locate.h"
#include "viewer/paths/fp_evaluator_pool.h"

void TRAJ_POINT::Init() {
  Invalidate();
  scratch.Free();
}

// Only the flags are cleared: the pointers and arrays keep old contents that count for nothing
// while their flag is 0, and a params_found bit means something only beside its params_looked bit.
// The neighbour list stays too, since neighbours_of tells which control volume it was built for.
void TRAJ_POINT::Invalidate() {
  values_valid = 0;
  params_looked = 0;
  cell_looked = 0;
  cv_looked = 0;
  box_valid = 0;
  porous_valid = 0;
  boundary_valid = 0;
}

void TRAJ_POINT::SetPosition(const double p[3]) {
  pos[0] = p[0], pos[1] = p[1], pos[2] = p[2];
  Invalidate();
}

void TRAJ_POINT::SetPositionNear(const double p[3], const TRAJ_POINT& from) {
  SetPosition(p);
  // Without a known cell and box in `from` this is a plain SetPosition. The same happens when
  // `from` is this very point, as the call above has just cleared its flags.
  if (!from.cell_looked || from.cell == nullptr || !from.box_valid) return;
  // With a box from 0 to 1 along an axis, p at 0 takes the cell over, while p at exactly 1 is left
  // to a fresh lookup. The negated test also turns a NaN coordinate away.
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= from.box[2 * k] && p[k] < from.box[2 * k + 1])) return;
  cell = from.cell;
  cell_looked = 1;
  std::memcpy(box, from.box, sizeof box);
  box_valid = 1;
  // A cell of one whole cv: the lookup gives that cv wherever p lies.
  if (from.cv_looked && from.cv != nullptr && cell->n_cv > 0 && cell->cv != nullptr && cell->cv[0].partial == -1 &&
      from.cv == &cell->cv[0]) {
    cv = from.cv;
    cv_looked = 1;
  }
}

void TRAJ_POINT::SetPositionF(const float p[3]) {
  const double d[3] = {p[0], p[1], p[2]};
  SetPosition(d);
}

void TRAJ_POINT::CopyFrom(const TRAJ_POINT& o) {
  std::memcpy(pos, o.pos, sizeof pos);
  values_valid = o.values_valid;
  if (values_valid) {
    value_count = o.value_count;
    std::copy(o.values, o.values + value_count, values);
  }
  params_looked = o.params_looked;
  params_found = o.params_found;
  if (params_looked) std::memcpy(params, o.params, sizeof params);
  cell_looked = o.cell_looked;
  cell = o.cell;
  cv_looked = o.cv_looked;
  cv = o.cv;
  box_valid = o.box_valid;
  if (box_valid) std::memcpy(box, o.box, sizeof box);
  porous_valid = o.porous_valid;
  if (porous_valid) std::memcpy(porous, o.porous, sizeof porous);
  boundary_valid = o.boundary_valid;
  if (boundary_valid) {
    boundary_kind = o.boundary_kind;
    boundary_distance = o.boundary_distance;
    std::memcpy(boundary_points, o.boundary_points, sizeof boundary_points);
    std::memcpy(boundary_normal, o.boundary_normal, sizeof boundary_normal);
  }
  // This copies a whole vector, so it is skipped when this point already holds the list of the
  // same control volume, as when a step stays inside one.
  if (o.neighbours_of != nullptr && o.cv_looked && o.neighbours_of == o.cv && neighbours_of != o.cv) {
    neighbours = o.neighbours;
    neighbours_of = o.neighbours_of;
  }
}

BRICK* TRAJ_POINT::Cell() {
  if (cell_looked) return cell;
  // Set before the search so that a miss is remembered as well: later calls return null at once
  // until the position changes.
  cell_looked = 1;
  SPointLookup lookup;
  cell = find_brick_by_point(pos, &lookup);
  if (cell != nullptr) {
    std::memcpy(box, lookup.bounds, sizeof box);
    box_valid = 1;
  }
  return cell;
}

CV* TRAJ_POINT::ControlVolume() {
  if (cv_looked) return cv;
  BRICK* c = Cell();
  cv_looked = 1;
  cv = c != nullptr ? find_cv_by_point(pos, nullptr, c) : nullptr;
  return cv;
}

const double* TRAJ_POINT::CellBox() {
  if (box_valid) return box;
  Cell();
  // A lookup that finds no cell leaves box_valid at 0, so null here means the point has no cell.
  return box_valid ? box : nullptr;
}

bool TRAJ_POINT::FlowWithParameters(FP_EVALUATOR_POOL* pool, CV* v, int* evaluated, int32_t* count) {
  static_assert(SPointParameterSlots::kSlots == kParamSlots);
  // Each false return here sends FlowValues to the plain flow evaluator. Once the set has been
  // evaluated the answer is true even if the flow failed, and FlowValues then returns null without
  // a second try.
  if (pool->flow_options != kOptionFlowParticle) return false;
  const SPointParameterSlots::SRead& read = pool->point_params.At(v);
  const int32_t n = read.count;
  const int32_t* slots = read.slots;
  if (n == 0) return false;
  CPointEvaluator* e = pool->Get(v->brick, v, nullptr, EVAL_FLOW_SET, read.set, n, kOptionFlowParticle);
  if (e == nullptr || e->ValueCount() > kPointValues) return false;
  // Values arrive in the order of the set, and slots[i] names their place in params. With slots
  // {0, 2}, given[1] goes to params[2] and its bit is 4.
  double given[kParameterSetSize];
  int32_t state = -1;
  *evaluated = e->EvaluateWithSet(pos, values, given, &state);
  *count = e->ValueCount();
  // As the set's own target would mark them; where the target cannot tell,
  // the slots are left to be evaluated on their own.
  for (int32_t i = 0; i < n && state >= 0; ++i) {
    const uint8_t bit = uint8_t(1u << slots[i]);
    // A slot already evaluated at this position keeps its result. Otherwise only state 1 with a
    // finite value stores one; state 0 or a non-finite value marks the slot as looked at and
    // empty.
    if ((params_looked & bit) != 0) continue;
    params_looked |= bit;
    if (state == 1 && std::isfinite(given[i])) params_found |= bit, params[slots[i]] = given[i];
    else params_found &= uint8_t(~bit);
  }
  return true;
}

const double* TRAJ_POINT::FlowValues(FP_EVALUATOR_POOL* pool) {
  if (values_valid) return values;
  CV* v = ControlVolume();
  if (v == nullptr || pool == nullptr) return nullptr;
  const int32_t count = field_value_count(v);
  // The evaluators write into the fixed array `values`, so a count above kPointValues must be
  // refused before any evaluation.
  if (count <= 0 || count > kPointValues) return nullptr;
  int evaluated = 0;
  int32_t given = 0;
  if (!FlowWithParameters(pool, v, &evaluated, &given)) {
    CPointEvaluator* e = pool->Get(v->brick, v, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, pool->flow_options);
    if (e == nullptr || e->ValueCount() > kPointValues) return nullptr;
    evaluated = e->Evaluate(pos, values, false);
    given = e->ValueCount();
  }
  if (evaluated != 1) return nullptr;
  value_count = given;
  // One non-finite value rejects the whole set. The valid flag is set last, so a failure is not
  // remembered and the next call evaluates again.
  for (int32_t i = 0; i < value_count; ++i)
    if (!std::isfinite(values[i])) return nullptr;
  values_valid = 1;
  return values;
}

double TRAJ_POINT::PorousFraction() {
  if (porous_valid) return porous[0];
  // The defaults are stored and marked valid first, so a field without porous volumes, a solid or
  // a missing control volume gives 0 and is not examined again.
  porous[0] = 0.0;
  porous[1] = 1.0;
  porous_valid = 1;
  CV* v = Vol_porous != nullptr ? ControlVolume() : nullptr;
  if (v != nullptr && v->id >= 0 && !v->is_solid()) {
    const double volume = v->get_volume();
    double f = volume > 0.0 ? Vol_porous[v->id] / volume : 0.0;
    // A porous volume of 0.5 in a control volume of 2 gives 0.25, and 1.999 in 2 gives 0.9995,
    // which counts as fully porous.
    if (f > 0.999) f = 1.0;
    porous[0] = std::isfinite(f) && f > 0.0 ? f : 0.0;
  }
  return porous[0];
}

namespace {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

int32_t NearestBoundaryElement(const double point[3], int32_t cell, double nearest[9], double* distance,
                               double normal[3]) {
  *distance = kNoDistance;
  normal[0] = normal[1] = normal[2] = 0.0;
  const int32_t count = CGeometryCache::TriangleCount();
  const int32_t* list = count > 0 ? CGeometryCache::BrickTriangles(cell) : nullptr;
  if (list == nullptr) return -1;
  const float* X = CGeometryCache::Corners(0);
  const float* M = CGeometryCache::Frame(0);
  double D[3] = {kNoDistance, kNoDistance, kNoDistance};
  // A negative entry -1 - t also stands for triangle t, so -6 is triangle 5 and -1 is triangle 0.
  // Whether a class has a triangle at all must therefore be read from D, not from I.
  int32_t I[3] = {-1, -1, -1};
  for (const int32_t* t = list; *t >= 0; ++t) {
    if (*t >= count) continue;
    const int32_t cl = CGeometryCache::Class(*t);
    if (cl >= 0 && cl < 3) NearestOnTriangle(point, nearest + 3 * cl, *t, &D[cl], &I[cl], X, M);
  }
  int32_t kind = -1;
  // Distances are compared by size alone, as D may carry a sign. On a tie the lower class wins.
  for (int32_t cl = 0; cl < 3; ++cl)
    if (D[cl] != kNoDistance && (kind < 0 || std::fabs(D[cl]) < std::fabs(D[kind]))) kind = cl;
  if (kind < 0) return -1;
  const int32_t t = I[kind] < 0 ? -1 - I[kind] : I[kind];
  const float* frame = CGeometryCache::Frame(t);
  for (int k = 0; k < 3; ++k) normal[k] = frame[6 + k];
  // The side comes from the triangle's normal: behind it is beyond the wall.
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = point[k] - nearest[3 * kind + k];
  const double side = dot3(d, normal);
  *distance = side < 0.0 ? -std::fabs(D[kind]) : std::fabs(D[kind]);
  return kind;
}

int32_t TRAJ_POINT::NearestBoundary(double* distance, const double** points, const double** normal,
                                    bool meshWalls) {
  // One result is kept per position, whichever way it was measured: meshWalls counts only in the
  // first call after a move, and later calls get that answer.
  if (!boundary_valid) {
    boundary_valid = 1;
    boundary_kind = -1;
    boundary_distance = kNoDistance;
    std::fill(boundary_points, boundary_points + 9, 0.0);
    std::fill(boundary_normal, boundary_normal + 3, 0.0);
    if (meshWalls) {
      CV* v = ControlVolume();
      FACE_W* face = v != nullptr ? get_cv_fw_type_a(v) : nullptr;
      const double* b = CellBox();
      if (face != nullptr && b != nullptr) {
        NearestOnFace(pos, face, &boundary_distance, boundary_points, b, &scratch);
        if (boundary_distance != kNoDistance) {
          boundary_kind = 0;
          for (int k = 0; k < 3; ++k) boundary_normal[k] = face->normal[k];
        }
      }
    } else if (BRICK* c = Cell()) {
      boundary_kind = NearestBoundaryElement(pos, c->cell, boundary_points, &boundary_distance, boundary_normal);
      // A kind without a triangle keeps the zeros filled in above, clamped like the rest, so its
      // entry is no nearest point. The distance was measured before the clamp and is not adjusted.
      if (boundary_kind >= 0) {
        // The nearest points stay inside the computational domain.
        for (int i = 0; i < 3; ++i)
          for (int k = 0; k < 3; ++k)
            boundary_points[3 * i + k] =
                std::clamp(boundary_points[3 * i + k], BasePlanes[k][0], BasePlanes[k][nBase[k]]);
      }
    }
  }
  if (distance != nullptr) *distance = boundary_distance;
  if (points != nullptr) *points = boundary_points;
  if (normal != nullptr) *normal = boundary_normal;
  return boundary_kind;
}

int32_t TRAJ_POINT::IsNeighbour(TRAJ_POINT& other, bool /*meshWalls*/) {
  CV* own = ControlVolume();
  CV* theirs = other.ControlVolume();
  if (own == nullptr || theirs == nullptr) return 0;
  if (own == theirs) return 1;
  // The list is rebuilt only when the control volume differs from the one it was built for. It
  // joins two kinds of face, the wall-type fw and the fa, and may name a control volume twice,
  // which does not affect the search below.
  if (neighbours_of != own) {
    neighbours.clear();
    for (int32_t f = 0; f < own->n_fw && own->fw != nullptr; ++f) {
      const FACE_W* w = own->fw[f];
      if (w == nullptr) continue;
      CV* across = w->is_type_d() ? get_cv_across_fw(w) : (w->l_cv == own ? w->r_cv : w->l_cv);
      if (across != nullptr) neighbours.push_back(across);
    }
    for (int32_t f = 0; f < own->n_fa() && own->fa != nullptr; ++f) {
      const FACE_A* a = own->fa[f];
      if (a == nullptr) continue;
      CV* across = a->cv0 == own ? a->cv1 : a->cv0;
      if (across != nullptr) neighbours.push_back(across);
    }
    neighbours_of = own;
  }
  return std::find(neighbours.begin(), neighbours.end(), theirs) != neighbours.end() ? 1 : 0;
}
