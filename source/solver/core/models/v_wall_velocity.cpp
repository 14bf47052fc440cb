/*
 * Computes wall velocities at faces, the slip of fluid under a friction law, and wall roughness.
 * The upper half is plain arithmetic on numbers passed in; the lower half finds a face's condition
 * through the project data, evaluates its parameters at the face and at PhysicalTime, and hands
 * the results up. Friction runs from the cell's momentum to a wall stress, then to a root solve
 * for the excess over the threshold, then to a sliding vector. Vector outputs are zeroed first, so
 * an early return means no motion, whereas the roughness outputs stay untouched.
 */
#include "solver/core/models/v_wall_velocity.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

namespace {

constexpr int kMaxSteps = 50;

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// x + c x^n = D for n >= 1: Newton from x = D approaches the root from
// above (the left side is convex), so no step leaves [0, D].
double excess_convex(double D, double c, double n) {
  // With D = 2, c = 1, n = 2 the iterates run 2, 1.2, 1.012 towards the root 1.
  double x = D;
  for (int step = 0; step < kMaxSteps; ++step) {
    const double F = x + c * std::pow(x, n) - D;
    const double next = std::max(0.0, x - F / (1.0 + c * n * std::pow(x, n - 1.0)));
    const bool done = std::fabs(next - x) <= 1e-6 * x;
    x = next;
    if (done) break;
  }
  return x;
}

// For n < 1 the same law in u = x^n, u^(1/n) + c u = D, is convex: Newton
// from an upper bound of the root stays above it and never reaches the
// negative side, where x^n has no real value.
double excess_concave(double D, double c, double n) {
  double u = std::pow(D, n);
  // Neither term on the left can exceed D, so both D^n and D/c bound the root and the smaller is
  // the closer start. With D = 4, c = 1, n = 0.5 that is min(2, 4) = 2, then 1.6, then 1.562,
  // giving x = 2.44.
  if (c > 0.0) u = std::min(u, D / c);
  const double m = 1.0 / n;
  for (int step = 0; step < kMaxSteps; ++step) {
    const double H = std::pow(u, m) + c * u - D;
    const double next = std::max(0.0, u - H / (m * std::pow(u, m - 1.0) + c));
    const bool done = std::fabs(next - u) <= 1e-6 * u;
    u = next;
    if (done) break;
  }
  return std::pow(u, m);
}

}  // namespace

void moving_wall_velocity(const SMovingWall* wall, const double* entry_axis, double speed,
                          double omega, const CV* cell, const double centre[3], double v[3]) {
  v[0] = v[1] = v[2] = 0.0;
  if (wall == nullptr) return;
  // This mode takes the frame's velocity alone, so it must be tested before the moving flag, which
  // it ignores.
  if (wall->velocity_mode == 2) {
    get_rotation_velocity(cell, centre, v);
    return;
  }
  if (wall->moving == 0) return;
  const bool from_entry = wall->axis_source == 2;
  // If the axis should come from the entry but there is none, the wall's own motion is dropped,
  // yet the frame velocity below can still be added.
  if (!from_entry || entry_axis != nullptr) {
    const double* r0 = from_entry ? entry_axis : wall->axis_point;
    const double* a = from_entry ? entry_axis + 3 : wall->axis_dir;
    const double d[3] = {centre[0] - r0[0], centre[1] - r0[1], centre[2] - r0[2]};
    // Translation along the axis plus omega times the cross product a x d. For a = (0,0,1), d =
    // (2,0,0), omega = 3 and speed 0 this gives (0,6,0). The axis must have unit length, or both
    // parts are scaled.
    v[0] = speed * a[0] + omega * (a[1] * d[2] - a[2] * d[1]);
    v[1] = speed * a[1] + omega * (a[2] * d[0] - a[0] * d[2]);
    v[2] = speed * a[2] + omega * (a[0] * d[1] - a[1] * d[0]);
  }
  if (wall->absolute != 0) return;
  double frame[3];
  get_rotation_velocity(cell, centre, frame);
  for (int i = 0; i < 3; ++i) v[i] += frame[i];
}

double sliding_stress_excess(double tau_s, double tau0, double c, double n) {
  const double D = tau_s - tau0;
  if (!(D > 0.0)) return 0.0;
  // At n = 0 the power term is the constant c, so the root is D - c, cut off at zero. Negative
  // exponents take the same branch, which also keeps 1/n in the concave solver finite.
  if (n <= 0.0) return std::max(D - c, 0.0);
  if (n == 1.0) return D / (1.0 + c);  // the linear law has its root in closed form
  return n >= 1.0 ? excess_convex(D, c, n) : excess_concave(D, c, n);
}

void calc_wall_friction_vector(const SWallFrictionLaw& law, const double m[3], double rho,
                               double mu, double d, const double nrm[3], const double w[3],
                               double s[3]) {
  s[0] = s[1] = s[2] = 0.0;
  const double mn = m[0] * nrm[0] + m[1] * nrm[1] + m[2] * nrm[2];
  double mt[3];
  // Only the momentum's normal part is removed, so w has to be tangential already for mt to lie in
  // the wall's plane.
  for (int i = 0; i < 3; ++i) mt[i] = m[i] - mn * nrm[i] - rho * w[i];
  const double mt_len = std::sqrt(mt[0] * mt[0] + mt[1] * mt[1] + mt[2] * mt[2]);
  const double tau_s = mu * (mt_len / rho) / d;
  // The zero-length test matters when tau0 is negative: the stress then passes the threshold
  // without any slip, and the division by mt_len below would fail.
  if (!(tau_s > law.tau0) || mt_len == 0.0) return;
  // Sliding at speed s lowers the stress to tau_s - mu s / d, which makes c = A mu / d. With mu/d
  // = 2, A = 1, n = 1, tau0 = 0 and slip 3: tau_s = 6, c = 2, excess 2, speed 2, and the remaining
  // slip of 1 gives stress 2 again.
  const double excess = sliding_stress_excess(tau_s, law.tau0, law.A * mu / d, law.n);
  const double speed = law.A * (law.n == 1.0 ? excess : std::pow(excess, law.n));
  for (int i = 0; i < 3; ++i) s[i] = speed * mt[i] / mt_len;
}

// ---- walls of the mesh ----
namespace {

constexpr int32_t kPidSpeed = 1093, kPidOmega = 116, kPidRoughness = 600;

// The face's first boundary condition when it is a real wall; its value
// record (and count) through the pointers. Null otherwise.
const CBoundaryCondition* real_wall(const FACE_W* face, const double** values, int32_t* count) {
  const SFaceConditionList* list = g_pProjectData != nullptr ? g_pProjectData->faceConditions.Find(face->fid) : nullptr;
  for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
    const CFeatureParams* feature = list->entries[k].feature;
    if (feature == nullptr || feature->kind != RK_BOUNDARY_CONDITION) continue;
    const auto* bc = static_cast<const CBoundaryCondition*>(feature);
    *values = list->Values(k);
    *count = list->entries[k].valueCount;
    // The first boundary condition decides: if it is of another kind, the search ends even when a
    // real wall follows. The outputs are already set by then, so callers must test the returned
    // pointer.
    return bc->bcKind == 301 ? bc : nullptr;
  }
  return nullptr;
}

double dependency_value(CDependency& d, const double* point) {
  double v = 0.0;
  EvaluateDependency(&d, point, PhysicalTime, &v);
  return v;
}

}  // namespace

void face_wall_motion_at(const FACE_W* face, const double at[3], double v[3]) {
  v[0] = v[1] = v[2] = 0.0;
  const double* values = nullptr;
  int32_t count = 0;
  const CBoundaryCondition* bc = real_wall(face, &values, &count);
  if (bc == nullptr) return;
  // The initialiser is positional and must follow the field order of SMovingWall; the two empty
  // braces are the axis arrays filled next.
  SMovingWall wall{bc->wallVelocityMode, bc->movingWall, bc->axisSource, {}, {}, bc->absoluteWallVelocity};
  std::copy(bc->axisOrigin, bc->axisOrigin + 3, wall.axis_point);
  std::copy(bc->axisDirection, bc->axisDirection + 3, wall.axis_dir);
  // The speed and turning rate enter only a moving wall's own motion: the
  // face's point in the condition's coordinates is made for them alone.
  double speed = 0.0, omega = 0.0;
  if (wall.velocity_mode != 2 && wall.moving != 0) {
    double point[8] = {};
    // The point is the face's own centre, not `at`, so speed and omega stay those of the face
    // while only the arm to the axis changes.
    to_cylindrical_coords(bc->cylinderAxis, bc->coordinates, face->crd, point);
    bc->EvaluateParam(kPidSpeed, point, &speed);
    bc->EvaluateParam(kPidOmega, point, &omega);
  }
  // Six values are needed for an axis point and direction; a shorter record counts as none.
  moving_wall_velocity(&wall, count >= 6 ? values : nullptr, speed, omega, face->r_cv, at, v);
}

void face_wall_velocity(const FACE_W* face, double v[3]) { face_wall_motion_at(face, face->crd, v); }

void wall_turning_at_cell(const FACE_W* face, const CV* cell, double d[3]) {
  d[0] = d[1] = d[2] = 0.0;
  if (!cv_valid(cell)) return;
  const double* n = face->normal;
  double c[3];
  cell->get_center(c);
  const double y = cell == face->r_cv ? face->get_dist_cv1() : face->get_dist_cv0();
  // The normal may point towards the cell or away from it, so the sign is taken from the cell
  // centre's side of the face plane.
  const double side = dot3(n, c) - dot3(n, face->crd) < 0.0 ? -1.0 : 1.0;
  double at[3], there[3], here[3];
  for (int j = 0; j < 3; ++j) at[j] = face->crd[j] + side * y * n[j];
  get_wall_motion_at(face, at, there);
  get_wall_velocity(face, here);
  // For a face at radius 1 turning at omega = 2 with the cell 0.1 further out, this is 2.2 - 2 =
  // 0.2 along the wall.
  for (int j = 0; j < 3; ++j) d[j] = there[j] - here[j];
  const double dn = dot3(d, n);
  for (int j = 0; j < 3; ++j) d[j] -= dn * n[j];
}

void face_wall_friction_vector(const FACE_W* face, const double w[3], double s[3]) {
  s[0] = s[1] = s[2] = 0.0;
  CInitialData* data = g_pProjectData != nullptr ? g_pProjectData->initialData.get() : nullptr;
  const CV* cell = face->r_cv;
  if (data == nullptr || !cv_valid(cell) || cell->subdomain == nullptr) return;
  const double zeros[8] = {};
  // The initialiser order is A, n, tau0. All three are evaluated at one fixed point, so the law
  // can change with time but not from face to face.
  const SWallFrictionLaw law{dependency_value(data->wallFriction[0], zeros),
                             dependency_value(data->wallFriction[1], zeros),
                             dependency_value(data->wallFriction[2], zeros)};
  const double rho = cell->U[4], d = face->get_dist_cv1();
  const double mu = cell->U[cell->subdomain->slot_visc];
  // Density and distance are divisors in the stress, so they must be positive before the call.
  if (law.A == 0.0 || !(rho > 0.0) || !(d > 0.0) || !(mu > 0.0)) return;
  calc_wall_friction_vector(law, &cell->U[1], rho, mu, d, face->normal, w, s);
}

void get_wall_roughness(const FACE_W* face, const double* /*state*/, int32_t* has, double* k) {
  const SFaceConditionList* list = g_pProjectData != nullptr ? g_pProjectData->faceConditions.Find(face->fid) : nullptr;
  double point[8] = {};
  double value = 0.0;
  if (list == nullptr) {
    CInitialData* data = g_pProjectData != nullptr ? g_pProjectData->initialData.get() : nullptr;
    for (int i = 0; i < 3; ++i) point[i] = face->crd[i];
    // The default condition is evaluated at the plain face centre, while a face's own condition
    // uses its own coordinate system.
    if (data == nullptr || !data->EvaluateParam(kPidRoughness, point, &value)) return;
  } else {
    const double* values = nullptr;
    int32_t count = 0;
    const CBoundaryCondition* bc = real_wall(face, &values, &count);
    CDependency* roughness = nullptr;
    // A face that has conditions but no real wall does not fall back to the default roughness.
    if (bc == nullptr || !bc->GetParam(kPidRoughness, &roughness)) return;
    to_cylindrical_coords(bc->cylinderAxis, bc->coordinates, face->crd, point);
    EvaluateDependency(roughness, point, PhysicalTime, &value);
  }
  // A zero roughness leaves both outputs as they were, so the caller must set `has` to 0
  // beforehand.
  if (value == 0.0) return;
  *has = 1;
  *k = value;
}
