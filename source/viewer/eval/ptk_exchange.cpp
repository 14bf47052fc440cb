// The exchange with an outside particle tracker (see ptk_exchange.h).
#include "viewer/eval/ptk_exchange.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/paths/w_flowpath2.h"

namespace {

// The product's sink: the trajectory the library has selected for drops.
void record_in_selected_trajectory(const SDropRecord& r) { RecordDropPoint(r.time, r.point, r.values); }

}  // namespace

// DROP_MONITOR tests this pointer for null before it builds a record.
drop_sink_fn DropMonitorSink = record_in_selected_trajectory;
double ParticleSourceSum = 0.0;

namespace {

const char kModule[] = "source/viewer/ptk_exchange";
// The domain-side kind that lets a particle out.
constexpr int32_t kOutflowSide = 2;
// The gas state outside the mesh.
constexpr double kOutsidePressure = 100000.0, kOutsideTemperature = 300.0;

// The box is closed, so a point on a side counts as inside; the negated test also turns NaN away.
bool inside(const double p[3], const double b[6]) {
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= b[2 * a] && p[a] <= b[2 * a + 1])) return false;
  return true;
}

// The leaf of a refined neighbour across `side` that touches it at P0.
BRICK* touching_leaf(BRICK* brick, int side, const double P0[3]) {
  const int axis = side / 2;
  while (brick != nullptr && brick->next != nullptr) {
    double low[6];
    brick->next[0].get_bounds(low);  // the low child's box: its high bounds are the parent's midpoints
    int child = 0;
    for (int a = 0; a < 3; ++a) {
      const double mid = low[2 * a + 1];
      // Across a low side the neighbour touches with its high face, so the upper child is taken on
      // that axis: side 0 sets bit 0. On the other axes the point decides, and one exactly on the
      // midplane goes to the lower child.
      const bool upper = a == axis ? side % 2 == 0 : P0[a] > mid;
      if (upper) child |= 1 << a;
    }
    brick = &brick->next[child];
  }
  return brick;
}

// The fluid side of a cut cell at a point: in front of its first
// fluid-solid wall face.
bool on_fluid_side(const BRICK* brick, const double p[3]) {
  const FACE_W* f = get_brick_fw_type_a(brick);
  if (f == nullptr) return true;
  double s = 0.0;
  // Signed distance from the face's plane, positive on the side its normal points to; a point on
  // the plane counts as fluid.
  for (int a = 0; a < 3; ++a) s += (p[a] - f->crd[a]) * f->normal[a];
  return s >= 0.0;
}

// Solves for the distance gap / en along the unit direction at which the path meets the plane of
// the face. From x = 0 to x = 2 with the face at 0.5 and normal -1, gap is -0.5 and en is -1, so P
// lands at 0.5. P stays at P0 without a face, for a step of zero length or a path parallel to the
// plane. The distance is not limited to the segment.
void intersect_path_with_wall(const double P0[3], const double P1[3], const BRICK* brick, double P[3]) {
  for (int a = 0; a < 3; ++a) P[a] = P0[a];
  const FACE_W* f = get_brick_fw_type_a(brick);
  const double d[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (f == nullptr || length == 0.0) return;
  const double e[3] = {d[0] / length, d[1] / length, d[2] / length};
  double en = 0.0, gap = 0.0;
  for (int a = 0; a < 3; ++a) {
    en += e[a] * f->normal[a];
    gap += (f->crd[a] - P0[a]) * f->normal[a];
  }
  if (en == 0.0) return;
  for (int a = 0; a < 3; ++a) P[a] = P0[a] + e[a] * gap / en;
}

// Reads the marker through the first w-face of the first cv; a missing table, cv or face, or a fid
// out of range, gives 0.
int32_t wall_flag(const BRICK* brick) {
  if (brick->cv == nullptr || brick->n_cv <= 0 || brick->cv[0].n_fw == 0 || brick->cv[0].fw == nullptr) return 0;
  const FACE_W* f = brick->cv[0].fw[0];
  return f != nullptr && fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total && fw_WType[f->fid] == 0 ? 1 : 0;
}

void outside_state(double* u, double* v, double* w, double* p, double* T, double* outside) {
  *u = *v = *w = 0.0;
  *p = kOutsidePressure;
  *T = kOutsideTemperature;
  *outside = 1.0;
}

}  // namespace

// Settles the cell first, then tests whether P1 lies in it, and only then looks for the side
// crossed. The step never goes beyond that one cell, so a longer path takes repeated calls, each
// starting from the P returned before.
int32_t track_particle_step(const double P0[3], const double P1[3], double P[3], int32_t* cell, int32_t* flag) {
  *flag = 0;
  *cell = -1;
  SPointLookup lookup;
  BRICK* brick = find_brick_by_point(P0, &lookup);
  for (int a = 0; a < 3; ++a) P[a] = P0[a];
  if (brick == nullptr) return PTK_OUTSIDE;
  double b[6];
  brick->get_bounds(b);
  for (int side = 0; side < 6; ++side) {
    const int a = side / 2;
    const bool low = side % 2 == 0;
    // A start exactly on a side with the path pointing outwards belongs to the cell across;
    // without this switch the step would end where it began. The exact comparison works for a
    // start that an earlier call returned, because an exit point is set to the bound itself.
    if (P0[a] != b[side] || !(low ? P1[a] < b[side] : P1[a] > b[side])) continue;
    if (BRICK* across = touching_leaf(brick->get_neighbour_periodic(side), side, P0)) {
      brick = across;
      brick->get_bounds(b);
    }
    break;
  }
  *cell = brick->cell;
  // The cell is already written here, so PTK_OUTSIDE can come with a valid cell number; P is still
  // P0.
  if (brick->state == BRICK_SOLID || brick->state >= BRICK_IRREGULAR) return PTK_OUTSIDE;
  if (inside(P1, b)) {
    if (brick->state == BRICK_PARTIAL && !on_fluid_side(brick, P1)) {
      intersect_path_with_wall(P0, P1, brick, P);
      *flag = wall_flag(brick);
      return PTK_HIT_WALL;
    }
    for (int a = 0; a < 3; ++a) P[a] = P1[a];
    return PTK_INSIDE;
  }
  const double d[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
  int exitSide = -1;
  // The crossing of the smallest positive parameter, for a path that
  // rounding lets through an edge or a corner without a clean crossing.
  double fallbackT = HUGE_VAL;
  int fallbackSide = -1;
  // Only the side that the path heads for is tried on each axis, and the first crossing that lies
  // on the box wins. In a unit box from (0.5, 0.5, 0.5) with d = (2, 0.5, 0), x gives t = 0.25 and
  // Q = (1, 0.625, 0.5), so the exit is side 1.
  for (int a = 0; a < 3 && exitSide < 0; ++a) {
    if (d[a] == 0.0) continue;
    const int side = 2 * a + (d[a] > 0.0 ? 1 : 0);
    const double t = (b[side] - P0[a]) / d[a];
    double Q[3];
    for (int k = 0; k < 3; ++k) Q[k] = P0[k] + t * d[k];
    // Pinned to the bound, as rounding in t * d could put Q just outside the box and fail the test
    // below.
    Q[a] = b[side];
    if (t > 0.0 && t < fallbackT) fallbackT = t, fallbackSide = side;
    if (inside(Q, b)) {
      for (int k = 0; k < 3; ++k) P[k] = Q[k];
      exitSide = side;
    }
  }
  // The nearest crossing is clamped into the box, so that P still lies on the cell's surface.
  if (exitSide < 0 && fallbackSide >= 0) {
    for (int k = 0; k < 3; ++k) {
      const double c = P0[k] + fallbackT * d[k];
      P[k] = c < b[2 * k] ? b[2 * k] : (c > b[2 * k + 1] ? b[2 * k + 1] : c);
    }
    P[fallbackSide / 2] = b[fallbackSide];
    exitSide = fallbackSide;
  }
  if (exitSide >= 0 && I_arr[i_slot::kDomainSides + exitSide] == kOutflowSide) *flag = 1;
  // In a cut cell the exit point may lie behind the wall; the step then ends on the wall, and the
  // wall's flag replaces the one set for the side.
  if (brick->state != BRICK_PARTIAL || on_fluid_side(brick, P)) return PTK_LEFT_CELL;
  intersect_path_with_wall(P0, P1, brick, P);
  *flag = wall_flag(brick);
  return PTK_HIT_WALL;
}

namespace {

void get_gas(double* x0, double* y0, double* z0, double* x1, double* y1, double* z1, double* u, double* v,
             double* w, double* p, double* T, double* outside, int32_t* step_code, int32_t* cell_index) {
  // Copied first because x1, y1 and z1 are also outputs: they receive the end point P.
  const double P0[3] = {*x0, *y0, *z0}, P1[3] = {*x1, *y1, *z1};
  double P[3];
  int32_t cell = -1, flag = 0;
  const int32_t code = track_particle_step(P0, P1, P, &cell, &flag);
  *step_code = code;
  *cell_index = cell;
  // Defaults go in before any lookup. If the interpolation fails inside a fluid cell, outside
  // becomes 0 but the gas stays at rest at these values.
  outside_state(u, v, w, p, T, outside);
  if (code != PTK_OUTSIDE) {
    *outside = 0.0;
    double values[kPointValues] = {};
    CV* cv = find_cv_by_point(P, nullptr, nullptr);
    const SUBDOMAIN* region = cv != nullptr ? cv->subdomain : nullptr;
    // When no cv is found at P, the region comes from the first cv of the step's cell, so the
    // reference pressure can still be added.
    if (region == nullptr && cell >= 0 && cell < nCells && Cells[cell]->cv != nullptr && Cells[cell]->n_cv > 0)
      region = Cells[cell]->cv[0].subdomain;
    if (interpolate_at_point(P, values, EVAL_FLOW, nullptr, REGION_FLUID, 0)) {
      const double rho = values[4];
      *p = values[0] + (region != nullptr ? region->P_ref : 0.0);
      // No density, no velocity: the gas is taken at rest at 300 K.
      if (rho > 0.0) {
        *u = values[1] / rho, *v = values[2] / rho, *w = values[3] / rho;
        // The region's temperature slot holds the gas temperature.
        const int32_t slot = region != nullptr ? region->slot_T : -1;
        *T = slot > 0 && slot < kPointValues ? values[slot] : kOutsideTemperature;
      }
    }
  }
  *x1 = P[0], *y1 = P[1], *z1 = P[2];
}

}  // namespace

QV_EXPORT void PTK_GET_GAS(double* x0, double* y0, double* z0, double* x1, double* y1, double* z1, double* u,
                           double* v, double* w, double* p, double* T, double* outside, int32_t* step_code,
                           int32_t* cell_index) {
  if (!x0 || !y0 || !z0 || !x1 || !y1 || !z1 || !u || !v || !w || !p || !T || !outside || !step_code || !cell_index)
    return;
  // Exceptions are logged and stopped here so that none reaches the outside caller.
  try {
    get_gas(x0, y0, z0, x1, y1, z1, u, v, w, p, T, outside, step_code, cell_index);
  } catch (...) {
    slv_printf("Error in PTK_GET_GAS() %s(%d)\n", kModule, __LINE__);
  }
}

QV_EXPORT void PTK_PUT_GAS(double* value, void*, void*, void*, void*, void*) {
  if (value != nullptr) ParticleSourceSum += *value;
}

QV_EXPORT void DROP_MONITOR(double* time, double* x, double* y, double* z, double* q1, double* q2, double* q3,
                            double* q4, double* mass, double* density, void*) {
  if (DropMonitorSink == nullptr) return;
  if (!time || !x || !y || !z || !q1 || !q2 || !q3 || !q4 || !mass || !density) return;
  try {
    // The diameter in values[4] stays 0 unless the density is positive. A mass of 0.5236 at
    // density 1000 gives the cube root of 0.001, which is 0.1.
    SDropRecord r{*time, {*x, *y, *z}, {*q1, *q2, *q3, *q4, 0.0, *density, 1.0}};
    // 6 / pi: the diameter of a sphere of that mass and density.
    if (*density > 0.0) r.values[4] = std::cbrt(1.9098593192850766 * *mass / *density);
    DropMonitorSink(r);
  } catch (...) {
    slv_printf("Error in DROP_MONITOR() %s(%d)\n", kModule, __LINE__);
  }
}
