// The shared step routines of trajectories and particle paths; see
// flowpath3.h.
#include "viewer/paths/flowpath3.h"

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/traj_point.h"

namespace {

// Ten times the double epsilon: hits closer to p0 than this are p0 itself.
constexpr double kSegmentTolerance = 2.220446049250313e-15;
// Visualization parameter ids read at points of a path.
constexpr int32_t kFluidTemperatureId = 74;
constexpr int32_t kSoundSpeedId = 97;
constexpr int32_t kHeatRatioId = 93;

bool find_parameter(int32_t id, SPointParameter* out) {
  return find_set_parameter(id, false, out) || find_catalogue_parameter(id, out);
}

double norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// A scalar parameter at the point through the pool; false when it cannot
// be evaluated there.
bool parameter_at(const SPointParameter& param, FP_EVALUATOR_POOL* pool, TRAJ_POINT* point, double* out) {
  CV* cv = point->ControlVolume();
  if (cv == nullptr || pool == nullptr) return false;
  CPointEvaluator* e = pool->Get(cv->brick, cv, nullptr, EVAL_PARAM, &param, 0, 0);
  double v[kPointValues];
  if (e == nullptr || e->ValueCount() > kPointValues || e->Evaluate(point->pos, v, false) != 1) return false;
  if (!std::isfinite(v[0])) return false;
  *out = v[0];
  return true;
}

// The flow value at a region's slot, 0 for a slot the vector lacks.
double slot_value(const double* values, int32_t count, int32_t slot) {
  return slot > 0 && slot < count ? values[slot] : 0.0;
}

}  // namespace

bool FlowPathPrepareField(SFlowPathField* field) {
  *field = SFlowPathField{};
  if (BaseBricks == nullptr) return false;
  for (int k = 0; k < 3; ++k) {
    field->domain[2 * k] = BasePlanes[k][0];
    field->domain[2 * k + 1] = BasePlanes[k][nBase[k]];
    field->periodic[k] = Periodic[k] != 0 ? 1 : 0;
  }
  field->symmetry = field_symmetry_mask();
  field->has_geometry = CGeometryCache::IsEmpty() ? 0 : 1;
  field->has_fluid_temperature = find_parameter(kFluidTemperatureId, &field->fluid_temperature) ? 1 : 0;
  field->has_sound_speed = find_parameter(kSoundSpeedId, &field->sound_speed) ? 1 : 0;
  field->has_heat_ratio = find_parameter(kHeatRatioId, &field->heat_ratio) ? 1 : 0;
  return true;
}

double DragSubsonic(double M, double Re, double gamma, double mu, double rho_f, double c, double d, double T_f,
                    double T_p, uint8_t compressible) {
  const double X = 0.03 * Re + 0.48 * std::sqrt(Re);
  const double incompressible = (4.5 + 0.38 * X) / (1.0 + X);
  if (compressible == 0) return 24.0 + Re * incompressible;
  const double S = M * std::sqrt(gamma / 2.0);
  const double q = mu / (rho_f * c * d);  // M / Re
  const double t = T_p / T_f;
  const double S_Re = std::sqrt(gamma / 2.0) * q;
  const double Re_S = 1.0 / S_Re;
  // M / sqrt(Re); at Re = 0 its finite form sqrt(|du| mu / (rho d)) / c,
  // which is 0 for a particle moving with the gas.
  const double m_root_re = Re > 0.0 ? M / std::sqrt(Re) : std::sqrt(M * c * mu / (rho_f * d)) / c;
  return 24.0 / (1.0 + S_Re * (4.33 + ((3.65 - 1.53 * t) / (1.0 + 0.353 * t)) * std::exp(-0.247 * Re_S))) +
         Re * (std::exp(-0.5 * m_root_re) * (incompressible + 0.1 * M * M + 0.2 * M * M * M) +
               0.6 * S * (1.0 - std::exp(-q)));
}

double DragSupersonic(double M, double Re, double gamma, double mu, double rho_f, double c, double d, double T_f,
                      double T_p) {
  const double q = mu / (rho_f * c * d);
  const double W = 1.86 * std::sqrt(q);
  return Re *
         (0.9 + 0.34 / (M * M) +
          W * (2.0 + 8.0 / (gamma * M * M) + 2.116 * std::sqrt(T_p / T_f) / (gamma * M) -
               4.0 / (gamma * gamma * M * M * M * M))) /
         (1.0 + W);
}

void RelaxVelocity(const double v[3], double result[3], const double u[3], double k, double dt, const double a[3],
                   int32_t inertial) {
  if (inertial == 0) {
    for (int i = 0; i < 3; ++i) result[i] = u[i];
    return;
  }
  const double e = std::exp(-k * dt);
  const double b = std::fabs(k * dt) >= 1e-10 ? (1.0 - e) / k : dt;
  for (int i = 0; i < 3; ++i) result[i] = b * a[i] + e * v[i] + (1.0 - e) * u[i];
}

double SegmentBoxExit(const double box[6], const double p0[3], double p1[3], int32_t* face) {
  const double p1c[3] = {p1[0], p1[1], p1[2]};
  for (int k = 0; k < 6; ++k) {
    const int axis = k / 2;
    if (p1c[axis] == p0[axis]) continue;
    const double plane = box[k];
    const double t = (plane - p0[axis]) / (p1c[axis] - p0[axis]);
    if (!(t >= kSegmentTolerance && t <= 1.0)) continue;
    const double tp = t - kSegmentTolerance;
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    const double c1 = p0[a1] + tp * (p1c[a1] - p0[a1]);
    const double c2 = p0[a2] + tp * (p1c[a2] - p0[a2]);
    if (!(c1 > box[2 * a1] && c1 < box[2 * a1 + 1] && c2 > box[2 * a2] && c2 < box[2 * a2 + 1])) continue;
    double hit[3];
    hit[axis] = plane;
    hit[a1] = p0[a1] + t * (p1c[a1] - p0[a1]);
    hit[a2] = p0[a2] + t * (p1c[a2] - p0[a2]);
    double dh[3], dp[3];
    for (int i = 0; i < 3; ++i) {
      dh[i] = hit[i] - p0[i];
      dp[i] = p1c[i] - p0[i];
      p1[i] = hit[i];
    }
    *face = k;
    return norm3(dh) / norm3(dp);
  }
  *face = -1;
  return 0.0;
}

double MaterialProperty(const FP_PROPERTY& p, double T) {
  if (p.use_table == 0 || p.values == nullptr || p.temperatures == nullptr || p.length <= 0) return p.constant;
  const int32_t n = p.length;
  if (!(T > p.temperatures[0])) return p.values[0];
  if (!(T < p.temperatures[n - 1])) return p.values[n - 1];
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (p.temperatures[mid] <= T) lo = mid;
    else hi = mid;
  }
  const double span = p.temperatures[hi] - p.temperatures[lo];
  if (!(span > 0.0)) return p.values[lo];
  return p.values[lo] + (p.values[hi] - p.values[lo]) * (T - p.temperatures[lo]) / span;
}

int32_t FlowAtParticle(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, TRAJ_POINT* point, double u[3],
                       double* T_f, double* rho_f) {
  const double* values = point->FlowValues(pool);
  if (values == nullptr || point->value_count < 5 || !(values[4] > 0.0)) return 0;
  if (u != nullptr)
    for (int i = 0; i < 3; ++i) u[i] = values[1 + i] / values[4];
  if (rho_f != nullptr) *rho_f = values[4];
  if (T_f != nullptr) {
    double T = 0.0;
    if (field.has_fluid_temperature && parameter_at(field.fluid_temperature, pool, point, &T)) {
      *T_f = T;
    } else {
      const CV* cv = point->ControlVolume();
      *T_f = cv != nullptr && cv->subdomain != nullptr ? slot_value(values, point->value_count, cv->subdomain->slot_T)
                                                        : 0.0;
    }
  }
  return 1;
}

void ParticleRates(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, const FP_PARTICLE_MATERIAL& material,
                   double d0, double rho0, const double v[3], double T_p, TRAJ_POINT* point, double* k_v,
                   double* k_T) {
  double u[3], T_f = 0.0, rho_f = 0.0;
  if (FlowAtParticle(field, pool, point, u, &T_f, &rho_f) == 0) return;
  const CV* cv = point->ControlVolume();
  const SUBDOMAIN* region = cv != nullptr ? cv->subdomain : nullptr;
  const double* values = point->values;
  const int32_t count = point->value_count;
  const double mu = region != nullptr ? slot_value(values, count, region->slot_visc) : 0.0;
  const double cp_f = region != nullptr ? slot_value(values, count, region->slot_Cp) : 0.0;
  const double Pr = region != nullptr ? slot_value(values, count, region->slot_Pr) : 0.0;
  const double rho_p = MaterialProperty(material.density, T_p);
  const double cp_p = MaterialProperty(material.specific_heat, T_p);
  *k_v = 0.0;
  *k_T = 0.0;
  if (!(mu > 0.0) || !(rho_p > 0.0) || !(rho0 > 0.0) || !(d0 > 0.0) || !(rho_f > 0.0)) return;
  const double d = d0 * std::cbrt(rho0 / rho_p);
  const double du[3] = {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
  const double speed = norm3(du);
  const double Re = d * rho_f * speed / mu;
  double c = 0.0, gamma = 0.0;
  const bool gas = region != nullptr && region->fluid_kind == 0.0;
  if (gas) {
    if (field.has_sound_speed) parameter_at(field.sound_speed, pool, point, &c);
    if (field.has_heat_ratio) parameter_at(field.heat_ratio, pool, point, &gamma);
  }
  // A gas without a usable speed of sound or heat ratio gets the
  // incompressible law rather than a Mach number of 0/0.
  const bool compressible = gas && c > 0.0 && gamma > 0.0;
  double drag;
  if (compressible) {
    const double M = speed / c;
    if (M <= 1.0) {
      drag = DragSubsonic(M, Re, gamma, mu, rho_f, c, d, T_f, T_p, 1);
    } else if (M >= 1.75) {
      drag = DragSupersonic(M, Re, gamma, mu, rho_f, c, d, T_f, T_p);
    } else {
      const double low = DragSubsonic(1.0, Re, gamma, mu, rho_f, c, d, T_f, T_p, 1);
      const double high = DragSupersonic(1.75, Re, gamma, mu, rho_f, c, d, T_f, T_p);
      drag = low + (M - 1.0) * (high - low) * 4.0 / 3.0;
    }
  } else {
    drag = DragSubsonic(0.0, Re, 0.0, mu, rho_f, 0.0, d, T_f, T_p, 0);
  }
  *k_v = 0.75 * drag * mu / (rho_p * d * d);
  if (!(Pr > 0.0) || !(cp_p > 0.0)) return;
  double Nu = 2.0 + 0.459 * std::pow(Re, 0.55) * std::pow(Pr, 0.33);
  if (compressible) Nu = Nu / (1.0 + 3.42 * Nu * mu / (Pr * rho_f * c * d));
  *k_T = 6.0 * Nu * mu * cp_f / (Pr * rho_p * cp_p * d * d);
}

void ParticleAcceleration(double a[3], double rho_f, double rho_p, TRAJ_POINT* point, const double gravity[3],
                          const double v[3], const double u[3]) {
  const double r = rho_p > 0.0 ? rho_f / rho_p : 0.0;
  for (int i = 0; i < 3; ++i) a[i] = (1.0 - r) * gravity[i];
  const double *O = nullptr, *e = nullptr;
  double w = 0.0;
  const CV* cv = point->ControlVolume();
  if (FlowSwitches.global_rotation == 1) {
    O = FlowSwitches.rot_origin, e = FlowSwitches.rot_axis, w = FlowSwitches.rot_omega;
  } else if (cv != nullptr && cv->subdomain != nullptr && cv->subdomain->rotating != 0) {
    O = cv->subdomain->axis_origin, e = cv->subdomain->axis_dir, w = get_rotation_omega(cv);
  } else {
    return;
  }
  const double s[3] = {point->pos[0] - O[0], point->pos[1] - O[1], point->pos[2] - O[2]};
  const double se = s[0] * e[0] + s[1] * e[1] + s[2] * e[2];
  const double rel[3] = {v[0] - r * u[0], v[1] - r * u[1], v[2] - r * u[2]};
  const double cross[3] = {e[1] * rel[2] - e[2] * rel[1], e[2] * rel[0] - e[0] * rel[2], e[0] * rel[1] - e[1] * rel[0]};
  for (int i = 0; i < 3; ++i) a[i] += (1.0 - r) * w * w * (s[i] - se * e[i]) - 2.0 * w * cross[i];
}
