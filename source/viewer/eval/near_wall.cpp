// Near-wall corrections of plotted values (see near_wall.h).
#include "viewer/eval/near_wall.h"

#include <cmath>
#include <cstring>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/point_locate.h"
#include "viewer/load/VisualizationParameter.h"
#include "common/mesh/3d_brick.h"
#include "common/results/c_bl_data.h"
#include "viewer/load/point_evaluator.h"

namespace {

// Marks a record without a wall distance; near_wall_value_at_point compares with it exactly, so
// both places must use this same float.
constexpr float kNoWall = 1e10f;
constexpr double kPi = 3.14159265358979323846;

// Six doubles per point, grown only, freed at unload.
double* Work = nullptr;
int32_t WorkAllocated = 0;

// The size is handed on as 32 bits, so a request above 89478485 points (48 bytes each) is refused
// instead of wrapping. On failure the old buffer and its count stay in place.
bool reserve_work(int32_t points) {
  if (points > WorkAllocated) {
    const uint64_t bytes = uint64_t(points) * 6u * sizeof(double);
    if (bytes > 0xFFFFFFFFu) return false;
    void* grown = m_realloc(Work, uint32_t(bytes), mem__c_arrays__arr);
    if (grown == nullptr) return false;
    Work = static_cast<double*>(grown);
    WorkAllocated = points;
  }
  return true;
}

void no_records(float* out, int32_t n) {
  std::memset(out, 0, sizeof(float) * size_t(n) * NW_RECORD);
  for (int32_t i = 0; i < n; ++i) out[NW_RECORD * i + NW_WALL_DISTANCE] = kNoWall;
}

// The velocity of the rotating frame at x: the whole model's rotation, or
// the rotation of the cell's region.
void frame_velocity_at(const CV* c, const double x[3], double w[3]) {
  // The result is omega times axis cross r, with r measured from the origin of the axis. For axis
  // (0,0,1), omega 10 and r = (2,0,0) it is (0,20,0). A rotation of the whole model takes
  // precedence over that of the region, and without either the result is zero.
  w[0] = w[1] = w[2] = 0.0;
  const double *O = nullptr, *a = nullptr;
  double omega = 0.0;
  if (FlowSwitches.global_rotation != 0) {
    O = FlowSwitches.rot_origin, a = FlowSwitches.rot_axis, omega = FlowSwitches.rot_omega;
  } else if (c != nullptr && c->subdomain != nullptr && c->subdomain->rotating != 0) {
    O = c->subdomain->axis_origin, a = c->subdomain->axis_dir, omega = get_rotation_omega(c);
  } else {
    return;
  }
  const double r[3] = {x[0] - O[0], x[1] - O[1], x[2] - O[2]};
  w[0] = (a[1] * r[2] - a[2] * r[1]) * omega;
  w[1] = (a[2] * r[0] - a[0] * r[2]) * omega;
  w[2] = (a[0] * r[1] - a[1] * r[0]) * omega;
}

// The profile factor 1 - F (1 - p) at distance y.
double profile(double y, double thickness, double fade, double blend) {
  // A negative distance would make the fractional power NaN, so it is clamped to the wall. There F
  // = 1 and p = 0, giving 0; from y = fade / 2 outwards F = 0, giving 1. The thickness must not be
  // zero.
  y = std::fmax(y, 0.0);
  const double t = y / thickness;
  double F = 0.0;
  if (fade != 0.0) {
    const double s = 2.0 * y / fade;
    // The exponent runs from 0 at the wall towards minus infinity as s nears 1. The limit avoids
    // the division by zero at s = 1 and the positive exponents beyond it. At s = 0.5, F = exp(-1),
    // about 0.37.
    F = s <= 0.9999998807907104 ? std::exp(s / (s - 1.0)) : 0.0;
  }
  // The blend moves from the one-seventh power law (0) to a quarter sine wave (1); both are 0 at
  // the wall and 1 at y = thickness.
  const double p = (1.0 - blend) * std::pow(t, 1.0 / 7.0) + blend * std::sin(kPi * t / 2.0);
  return 1.0 - F * (1.0 - p);
}

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

bool near_wall_tables_present() { return BLData.nCV > 0 && BLData.nCV == nCV_fluid + nCV_solid; }

// With a valid `out` and positive n, every return of 0 leaves all n records zeroed with the
// distance at kNoWall, so a caller may read them regardless of the result.
int32_t get_near_wall_records(CVisualizationParameter* P, CV* c, const double* points, int32_t n, float* out) {
  if (out == nullptr || n <= 0) return 0;
  const int32_t id = P != nullptr ? P->m_id : -1;
  const int32_t mode = id == 3 || id == 74 ? EVAL_THERMAL_LAYER : EVAL_WALL_LAYER;
  if (!reserve_work(n)) {
    no_records(out, n);
    return 0;
  }
  no_records(out, n);
  if (P == nullptr || c == nullptr || points == nullptr || IsSectionCellMarked(id, c) == 0) return 0;
  if (!evaluate_points(nullptr, c, nullptr, points, n, Work, mode, nullptr, 0)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // Per point the evaluator leaves thickness, fade and blend in slots 0 to 2 and the wall values
    // from slot 3 on; fade and blend change places in the record.
    const double* d = Work + 6 * i;
    float* r = out + NW_RECORD * i;
    double w[3];
    frame_velocity_at(c, points + 3 * i, w);
    r[NW_BL_THICKNESS] = float(d[0]);
    r[NW_BL_BLEND] = float(d[2]);
    r[NW_FADE_THICKNESS] = float(d[1]);
    switch (id) {
      case 3: case 74: r[NW_WALL_VALUE] = float(d[3]); break;
      case 5: {
        // The frame velocity is added before the length is taken, since lengths don't add: (3,0,0)
        // and (0,4,0) give 5, not 7.
        const double v[3] = {d[3] + w[0], d[4] + w[1], d[5] + w[2]};
        r[NW_WALL_VALUE] = float(length3(v));
        break;
      }
      case 6: r[NW_WALL_VALUE] = float(d[3] + w[0]); break;
      case 7: r[NW_WALL_VALUE] = float(d[4] + w[1]); break;
      case 8: r[NW_WALL_VALUE] = float(d[5] + w[2]); break;
      default: break;
    }
    // Without a fade the profile is 1 everywhere, so the distance search is skipped and the record
    // keeps kNoWall.
    if (d[1] != 0.0) {
      double distance = kNoDistance, Q[3];
      WallDistanceInBrick(points + 3 * i, c->brick != nullptr ? c->brick->cell : -1, &distance, Q);
      r[NW_WALL_DISTANCE] = float(distance);
    }
  }
  return 1;
}

// Pulls v towards the wall value by the profile factor: wall 300, v 400 and factor 0.9 give 390.
// The record needs a nonzero thickness, as the factor divides by it.
double near_wall_value(double v, const float record[NW_RECORD]) {
  const double wall = record[NW_WALL_VALUE];
  return wall + (v - wall) * profile(record[NW_WALL_DISTANCE], record[NW_BL_THICKNESS], record[NW_FADE_THICKNESS],
                                     record[NW_BL_BLEND]);
}

double near_wall_value_at_point(CV* c, const double point[3], double v, CVisualizationParameter* P) {
  if (c == nullptr) return v;
  float r[NW_RECORD];
  if (get_near_wall_records(P, c, point, 1, r) == 0) return v;
  // Values outside the layer pass unchanged, and the thickness test keeps the division in profile
  // valid.
  if (r[NW_WALL_DISTANCE] < r[NW_BL_THICKNESS] && r[NW_WALL_DISTANCE] != kNoWall && r[NW_BL_THICKNESS] > 0.0f)
    return near_wall_value(v, r);
  return v;
}

// Corrects V in place. A return of 1 can also mean that V needed no change (no fade, or a point
// beyond the layer); 0 means it could not be evaluated, and V is untouched. The wall velocity is
// used as evaluated, without adding the frame velocity.
int32_t near_wall_vector(double V[3], const FACE_W* f, const double point[3]) {
  if (f == nullptr || V == nullptr || point == nullptr) return 0;
  CV* c = f->r_cv;
  if (c == nullptr || IsSectionCellMarked2(c) == 0) return 0;
  double d[kPointValues] = {};
  {
    CPointEvaluator e;
    if (!e.SetTarget(c->brick, c, nullptr, EVAL_WALL_LAYER, nullptr, 0, 0) || !e.Evaluate(point, d, false)) return 0;
  }
  const double T = d[0], fade = d[1], blend = d[2], W[3] = {d[3], d[4], d[5]};
  if (fade == 0.0) return 1;
  double y = kNoDistance, Q[3];
  WallDistanceInBrick(point, c->brick != nullptr ? c->brick->cell : -1, &y, Q);
  // Points on or behind the wall take its velocity directly. Together with the y >= T exit below,
  // this leaves 0 < y < T for profile, so T is positive there.
  if (y <= 0.0) {
    std::memcpy(V, W, sizeof W);
    return 1;
  }
  if (y == kNoDistance) return 0;
  if (y >= T) return 1;
  const double k = profile(y, T, fade, blend);
  for (int a = 0; a < 3; ++a) V[a] = W[a] + k * (V[a] - W[a]);
  return 1;
}

int32_t get_cell_param_value(CV* cv, CVisualizationParameter* P, int32_t side, double* out) {
  *out = 0.0;
  if (cv == nullptr || P == nullptr) return 0;
  // Side 1 takes solid cells with a nonnegative id; any other side takes fluid cells that have a
  // subdomain. A mismatch returns 0, whereas an unknown side or missing values return 1 with *out
  // at zero.
  if (side == 1 ? !(cv->is_solid() && cv->id >= 0) : (cv->is_solid() || cv->subdomain == nullptr)) return 0;
  if (side != 0 && side != 1 && side != 2) return 1;
  if (cv->U == nullptr) return 1;
  double centre[3];
  cv->get_center(centre);
  if (side == 1) {
    if (P->m_id == 3 || P->m_id == 75) {
      *out = cv->U[0];
    } else if (P->m_vector) {
      double v[3];
      *out = P->EvaluateVector(v, cv->U, cv->brick, centre, cv, nullptr) ? length3(v) : 0.0;
    } else {
      *out = P->Evaluate(cv->U, cv->brick, centre, cv, nullptr);
    }
    return 1;
  }
  const double* U = cv->U;
  double scaled[kPointValues];
  const int32_t count = field_value_count(cv);
  // The velocities of a porous cv are scaled, in a copy of a whole row only.
  if (Porosity != nullptr && cv->id >= 0 && Porosity[cv->id] != 0.0 && count >= 4 && count <= kPointValues) {
    // Scaling the copy leaves the cell's stored velocities intact for other readers. The count
    // test above ensures that slots 1 to 3 exist and that the row fits the local array.
    std::memcpy(scaled, cv->U, sizeof(double) * size_t(count));
    const double factor = get_cv_porosity_factor(cv);
    for (int k = 1; k <= 3; ++k) scaled[k] *= factor;
    U = scaled;
  }
  FACE_W* wall = get_cv_fw_type_a(cv);
  // Parameter 3 is evaluated as a scalar even if it is flagged as a vector; other vector
  // parameters yield their length, or 0 when evaluation fails.
  if (P->m_id == 3 || !P->m_vector) {
    *out = P->Evaluate(U, cv->brick, centre, cv, wall);
  } else {
    double v[3];
    *out = P->EvaluateVector(v, U, cv->brick, centre, cv, wall) ? length3(v) : 0.0;
  }
  return 1;
}

int32_t is_point_in_domain(const double p[3]) {
  if (BaseBricks == nullptr || p == nullptr) return 0;
  // Both end planes count as inside. The negated form also rejects NaN coordinates, for which each
  // comparison is false.
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= BasePlanes[a][0] && p[a] <= BasePlanes[a][nBase[a]])) return 0;
  return 1;
}

void near_wall_release() {
  m_free(&Work);
  // The count must drop with the buffer, or reserve_work would accept a later request without
  // allocating.
  WorkAllocated = 0;
}
