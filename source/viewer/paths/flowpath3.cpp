// The shared step routines of trajectories and particle paths; see
// flowpath3.h.
#include "viewer/paths/flowpath3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/flowpar/s_commonstruct.h"
#include "common/properties/UnitBase.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/fp_trace.h"
#include "viewer/paths/ps_spare_rows.h"
#include "viewer/paths/ps_walls.h"
#include "viewer/paths/traj_point.h"
#include "viewer/paths/w_flowpath2.h"

namespace {

// Ten times the double epsilon: hits closer to p0 than this are p0 itself.
constexpr double kSegmentTolerance = 2.220446049250313e-15;
// Visualization parameter ids read at points of a path.
constexpr int32_t kFluidTemperatureId = 74;
constexpr int32_t kSoundSpeedId = 97;
constexpr int32_t kHeatRatioId = 93;
// The solver's integer setting of the two-dimensional plane.

bool find_parameter(int32_t id, SPointParameter* out) {
  // The catalogue is asked after the set lookup has failed, so an entry of the set wins over a
  // catalogue entry with the same id.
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
  // The value count is checked before Evaluate runs, because Evaluate fills the fixed local array
  // and a longer vector would overrun it.
  if (e == nullptr || e->ValueCount() > kPointValues || e->Evaluate(point->pos, v, false) != 1) return false;
  // A NaN or infinite value is reported as missing, so callers fall back to their substitute
  // instead of carrying it into the step.
  if (!std::isfinite(v[0])) return false;
  *out = v[0];
  return true;
}

// True when the loaded results give some wall face a non-zero velocity.
bool loaded_walls_move() {
  for (int32_t w = 0; w < WallLayerArrays.count; ++w) {
    const double* v = loaded_wall_velocity(w);
    if (v == nullptr) return false;
    // The comparison with zero is exact: one non-zero component of one face is enough, and the
    // remaining faces are not looked at.
    if (v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0) return true;
  }
  return false;
}

// The numbers serve both as index into the point's params array and as bit position in
// params_looked and params_found: slot 2 is the bit with value 4.
enum : int { kSlotFluidT = 0, kSlotSound = 1, kSlotHeatRatio = 2 };

// The point's parameter slots that a particle step reads there, in one
// interpolation: the fluid temperature, and in a gas the speed of sound
// and the heat ratio (each where the field has it). Each slot's value is
// the one its own evaluation would give (see parameters_form_set). False,
// with nothing marked, where the slots cannot be read together.
bool gather_point_parameters(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, TRAJ_POINT* point) {
  CV* cv = point->ControlVolume();
  if (field.point_set == 0 || cv == nullptr || pool == nullptr) return false;
  const SPointParameterSlots slotParams = FlowPathPointParameters(field);
  // The list of slots depends on the control volume, since the gas slots are given to
  // SPointParameterSlots under a mask of their own.
  const SPointParameterSlots::SRead& read = slotParams.At(cv);
  const int32_t n = read.count;
  const int32_t* slots = read.slots;
  // Nothing is marked on this way out, which is how look_up_point_parameter knows that it has to
  // evaluate the slot on its own.
  if (n == 0) return false;
  CPointEvaluator* e = pool->Get(cv->brick, cv, nullptr, EVAL_PARAM_SET, read.set, n, 0);
  double v[kPointValues];
  // The count must match exactly, because value i is paired with slots[i] below.
  const bool found = e != nullptr && e->ValueCount() == n && e->Evaluate(point->pos, v, false) == 1;
  // The slots are marked as looked at even when the evaluation failed. A failed slot then has its
  // looked bit set and its found bit clear, and point_parameter answers false without evaluating
  // again.
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t bit = uint8_t(1u << slots[i]);
    point->params_looked |= bit;
    if (found && std::isfinite(v[i])) point->params_found |= bit, point->params[slots[i]] = v[i];
    else point->params_found &= uint8_t(~bit);
  }
  return true;
}

// Evaluates one of the point's parameter slots not looked at yet: with the
// others where they can be read together, else on its own. Kept out of
// point_parameter, whose every other call only reads the slot and would
// otherwise save and restore the registers this one needs.
__attribute__((noinline)) void look_up_point_parameter(const SFlowPathField& field, int slot,
                                                       const SPointParameter& param, FP_EVALUATOR_POOL* pool,
                                                       TRAJ_POINT* point) {
  const uint8_t bit = uint8_t(1u << slot);
  gather_point_parameters(field, pool, point);
  // The wanted slot's own bit is tested, not the result of the joint read: the joint read may have
  // succeeded for this control volume without containing this slot.
  if ((point->params_looked & bit) != 0) return;
  double v = 0.0;
  const bool found = parameter_at(param, pool, point, &v);
  point->params_looked |= bit;
  if (found) point->params_found |= bit, point->params[slot] = v;
  else point->params_found &= uint8_t(~bit);
}

// The same for one of the point's parameter slots, evaluated once per
// position.
bool point_parameter(const SFlowPathField& field, int slot, const SPointParameter& param, FP_EVALUATOR_POOL* pool,
                     TRAJ_POINT* point, double* out) {
  // The two bits give three states: not looked at, looked at and found, looked at and missing.
  // Only the first leads to an evaluation; the other two are answered from the point.
  const uint8_t bit = uint8_t(1u << slot);
  if ((point->params_looked & bit) == 0) look_up_point_parameter(field, slot, param, pool, point);
  if ((point->params_found & bit) == 0) return false;
  *out = point->params[slot];
  return true;
}

// The flow value at a region's slot, 0 for a slot the vector lacks.
double slot_value(const double* values, int32_t count, int32_t slot) {
  // Slot 0 counts as absent too, so a region whose slot was left at zero yields 0 and not the
  // first entry of the vector.
  return slot > 0 && slot < count ? values[slot] : 0.0;
}

}  // namespace

// Collects once what every step of a path needs to know about the loaded results. The field is
// reset first, so after a failure it holds defaults and nothing of an earlier calculation.
bool FlowPathPrepareField(SFlowPathField* field) {
  *field = SFlowPathField{};
  if (BaseBricks == nullptr) return false;
  for (int k = 0; k < 3; ++k) {
    // The domain is stored as low and high bound per axis, x in entries 0 and 1, y in 2 and 3, z
    // in 4 and 5. SegmentBoxExit, SnapIntoBox and in_box rely on the same layout.
    field->domain[2 * k] = BasePlanes[k][0];
    field->domain[2 * k + 1] = BasePlanes[k][nBase[k]];
    field->periodic[k] = Periodic[k] != 0 ? 1 : 0;
  }
  field->symmetry = field_symmetry_mask();
  // The plane setting of a two-dimensional calculation: 1 to 3 for the x,
  // y or z axis across the plane of the flow.
  const int32_t plane = I_arr[i_slot::kPlane];
  // The axis is counted from 0 here, with -1 for a calculation that is not two-dimensional: a
  // setting of 3 becomes axis 2, a setting of 0 becomes -1.
  field->flat_axis = plane >= 1 && plane <= 3 ? plane - 1 : -1;
  field->wall_motion = loaded_walls_move() ? 1 : 0;
  field->has_geometry = CGeometryCache::IsEmpty() ? 0 : 1;
  field->has_fluid_temperature = find_parameter(kFluidTemperatureId, &field->fluid_temperature) ? 1 : 0;
  field->has_sound_speed = find_parameter(kSoundSpeedId, &field->sound_speed) ? 1 : 0;
  field->has_heat_ratio = find_parameter(kHeatRatioId, &field->heat_ratio) ? 1 : 0;
  // The parameters that were found are packed without gaps and tested as one set. point_set says
  // whether gather_point_parameters may read them together; when it is 0, each slot is evaluated
  // on its own.
  SPointParameter set[3];
  int32_t n = 0;
  if (field->has_fluid_temperature) set[n++] = field->fluid_temperature;
  if (field->has_sound_speed) set[n++] = field->sound_speed;
  if (field->has_heat_ratio) set[n++] = field->heat_ratio;
  field->point_set = n > 0 && parameters_form_set(set, n) ? 1 : 0;
  return true;
}

// Builds the slot list from the same has_ flags as point_set, so a parameter the field lacks gets
// no mask bit. With all three present the fluid mask is 1 and the gas mask is 2 + 4 = 6.
SPointParameterSlots FlowPathPointParameters(const SFlowPathField& field) {
  // The slots of the list and those of the point share numbers and bits, so the two sizes must
  // stay equal and the highest slot must fit both.
  static_assert(SPointParameterSlots::kSlots == TRAJ_POINT::kParamSlots && kSlotHeatRatio < TRAJ_POINT::kParamSlots);
  SPointParameter param[SPointParameterSlots::kSlots];
  param[kSlotFluidT] = field.fluid_temperature;
  param[kSlotSound] = field.sound_speed;
  param[kSlotHeatRatio] = field.heat_ratio;
  uint8_t fluid = 0, gas = 0;
  if (field.has_fluid_temperature) fluid |= uint8_t(1u << kSlotFluidT);
  if (field.has_sound_speed) gas |= uint8_t(1u << kSlotSound);
  if (field.has_heat_ratio) gas |= uint8_t(1u << kSlotHeatRatio);
  return SPointParameterSlots(param, fluid, gas);
}

void FlowPathReadPointParameters(const SFlowPathField& field, FP_EVALUATOR_POOL* pool) {
  // Cleared first, so a pool used for another field before keeps none of its slots when the
  // condition below fails.
  pool->point_params = SPointParameterSlots{};
  // The pool's flow option must be set before this call, as TraceParticle does; with another
  // option the slots stay empty.
  if (pool->flow_options == kOptionFlowParticle && field.point_set != 0)
    pool->point_params = FlowPathPointParameters(field);
}

// Returns the drag coefficient multiplied by Re. The product stays finite for a particle at rest
// in the flow: at Re = 0 it is 24, where the coefficient itself would be infinite. For Re = 100
// without compressibility, X = 3 + 4.8 = 7.8, the inner term is 7.464 / 8.8 = 0.848 and the result
// is about 108.8, a coefficient of 1.088.
double DragSubsonic(double M, double Re, double gamma, double mu, double rho_f, double c, double d, double T_f,
                    double T_p, uint8_t compressible, SParticleRateMemo* memo) {
  const double X = 0.03 * Re + 0.48 * std::sqrt(Re);
  const double incompressible = (4.5 + 0.38 * X) / (1.0 + X);
  // The incompressible law ends here, so a caller may pass 0 for M, gamma and c; the divisions by
  // c below are not reached.
  if (compressible == 0) return 24.0 + Re * incompressible;
  const double S = M * std::sqrt(gamma / 2.0);
  // Written without the relative speed, which cancels out of the quotient, so it has a value at Re
  // = 0 as well.
  const double q = mu / (rho_f * c * d);  // M / Re
  const double t = T_p / T_f;
  const double S_Re = std::sqrt(gamma / 2.0) * q;
  const double Re_S = 1.0 / S_Re;
  // M / sqrt(Re); at Re = 0 its finite form sqrt(|du| mu / (rho d)) / c,
  // which is 0 for a particle moving with the gas.
  const double m_root_re = Re > 0.0 ? M / std::sqrt(Re) : std::sqrt(M * c * mu / (rho_f * d)) / c;
  auto slip = [&] { return std::exp(-0.247 * Re_S); };
  auto rarefied = [&] { return std::exp(-q); };
  // Both decays depend on the gas state and the diameter but not on the relative speed. While
  // those stay the same, the memo can give the exponentials back without computing them again;
  // without a memo they are computed each time.
  const double slip_decay = memo != nullptr ? memo->slip_decay.Get({Re_S}, slip) : slip();
  const double rarefied_decay = memo != nullptr ? memo->rarefied_decay.Get({q}, rarefied) : rarefied();
  return 24.0 / (1.0 + S_Re * (4.33 + ((3.65 - 1.53 * t) / (1.0 + 0.353 * t)) * slip_decay)) +
         Re * (std::exp(-0.5 * m_root_re) * (incompressible + 0.1 * M * M + 0.2 * M * M * M) +
               0.6 * S * (1.0 - rarefied_decay));
}

// The high-speed counterpart of DragSubsonic, also multiplied by Re so that the two can be
// blended. It divides by powers of M; ParticleRatesWithFlow calls it with M of at least 1.75.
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

// Advances a velocity over dt by the exact solution of dv/dt = a + k (u - v) with k, a and u held
// constant, so a large k dt approaches u plus a / k instead of overshooting. With v = 0, u = 10, a
// = 0, k = 2 and dt = 0.5, e is 0.368 and the result is 6.32.
void RelaxVelocity(const double v[3], double result[3], const double u[3], double k, double dt, const double a[3],
                   int32_t inertial) {
  // A massless particle has no velocity of its own and takes that of the flow at once.
  if (inertial == 0) {
    for (int i = 0; i < 3; ++i) result[i] = u[i];
    return;
  }
  const double e = std::exp(-k * dt);
  // For a tiny k dt the difference 1 - e loses its digits, and at k = 0 the quotient would be 0/0.
  // Its limit dt is used instead, which leaves plain motion under a constant acceleration.
  const double b = std::fabs(k * dt) >= 1e-10 ? (1.0 - e) / k : dt;
  for (int i = 0; i < 3; ++i) result[i] = b * a[i] + e * v[i] + (1.0 - e) * u[i];
}

// Shortens the segment p0 to p1 to its crossing with the box and returns the fraction of the
// segment kept. In the box from 0 to 1, the segment from (0.5, 0.5, 0.5) to (2.5, 0.5, 0.5) is
// rejected for plane 0 with t = -0.25 and accepted for plane 1 with t = 0.25: p1 becomes (1, 0.5,
// 0.5), face is 1 and the result 0.25.
double SegmentBoxExit(const double box[6], const double p0[3], double p1[3], int32_t* face) {
  // The end is copied because p1 is overwritten inside the loop while the length of the original
  // segment is still needed.
  const double p1c[3] = {p1[0], p1[1], p1[2]};
  for (int k = 0; k < 6; ++k) {
    // Faces are numbered like the box entries: 0 and 1 are the low and high x planes, 2 and 3
    // those of y, 4 and 5 those of z.
    const int axis = k / 2;
    // A segment parallel to the plane would divide by zero below.
    if (p1c[axis] == p0[axis]) continue;
    const double plane = box[k];
    const double t = (plane - p0[axis]) / (p1c[axis] - p0[axis]);
    // A start lying on the plane gives t near 0 and does not count as a crossing, so a path can
    // leave a face it has just reached. The negated test also rejects NaN.
    if (!(t >= kSegmentTolerance && t <= 1.0)) continue;
    // The other two coordinates are tested slightly before the plane, where a segment that leaves
    // through an edge can still count as inside their open ranges. The hit itself is computed with
    // the full t.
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
  // A result of 0 goes with face -1 and an unchanged p1; callers tell a miss by the face.
  return 0.0;
}

// Linear interpolation in a table of rising temperatures, held constant beyond both ends. With
// temperatures 300 and 400 and values 1 and 2, T = 325 gives 1.25, T = 250 gives 1 and T = 500
// gives 2.
double MaterialProperty(const FP_PROPERTY& p, double T) {
  if (p.use_table == 0 || p.values == nullptr || p.temperatures == nullptr || p.length <= 0) return p.constant;
  const int32_t n = p.length;
  // Written as a negation so that a NaN temperature also ends here, with the first value, and does
  // not enter the search.
  if (!(T > p.temperatures[0])) return p.values[0];
  if (!(T < p.temperatures[n - 1])) return p.values[n - 1];
  int32_t lo = 0, hi = n - 1;
  // The bisection keeps temperatures[lo] <= T < temperatures[hi]. The two end tests establish
  // this, and they also rule out a table of one entry.
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (p.temperatures[mid] <= T) lo = mid;
    else hi = mid;
  }
  const double span = p.temperatures[hi] - p.temperatures[lo];
  if (!(span > 0.0)) return p.values[lo];
  return p.values[lo] + (p.values[hi] - p.values[lo]) * (T - p.temperatures[lo]) / span;
}

// Reads velocity, temperature and density of the flow at the point; each output may be null. On 0
// the outputs are left as they were.
int32_t FlowAtParticle(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, TRAJ_POINT* point, double u[3],
                       double* T_f, double* rho_f) {
  const double* values = point->FlowValues(pool);
  // Entries 1 to 3 are the momentum components and entry 4 the density. The vector must reach that
  // far, and the density must be positive because the velocity is divided by it.
  if (values == nullptr || point->value_count < 5 || !(values[4] > 0.0)) return 0;
  if (u != nullptr)
    for (int i = 0; i < 3; ++i) u[i] = values[1 + i] / values[4];
  if (rho_f != nullptr) *rho_f = values[4];
  if (T_f != nullptr) {
    double T = 0.0;
    // The temperature parameter comes first; where it is missing or fails at this point, the
    // region's temperature slot of the flow vector is used, and 0 without a region.
    if (field.has_fluid_temperature && point_parameter(field, kSlotFluidT, field.fluid_temperature, pool, point, &T)) {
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
  // Both properties are taken at the particle's temperature, not at that of the flow.
  ParticleRatesAt(field, pool, MaterialProperty(material.density, T_p), MaterialProperty(material.specific_heat, T_p),
                  d0, rho0, v, T_p, point, k_v, k_T);
}

void ParticleRatesAt(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, double rho_p, double cp_p, double d0,
                     double rho0, const double v[3], double T_p, TRAJ_POINT* point, double* k_v, double* k_T) {
  double u[3], T_f = 0.0, rho_f = 0.0;
  // Without flow values k_v and k_T are not written at all, unlike in ParticleRatesWithFlow, which
  // zeroes them first. The caller has to give them a value beforehand.
  if (FlowAtParticle(field, pool, point, u, &T_f, &rho_f) == 0) return;
  // This memo lasts for one call; callers that make many steps pass their own to
  // ParticleRatesWithFlow.
  SParticleRateMemo memo;
  ParticleRatesWithFlow(field, pool, rho_p, cp_p, d0, rho0, v, T_p, point, u, T_f, rho_f, &memo, k_v, k_T);
}

// Computes the rates at which the particle's velocity and temperature approach those of the flow,
// both in 1/time. Flow quantities come in as arguments, viscosity, heat capacity and Prandtl
// number from the flow vector, and the gas properties from the point's slots.
void ParticleRatesWithFlow(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, double rho_p, double cp_p, double d0,
                           double rho0, const double v[3], double T_p, TRAJ_POINT* point, const double u[3],
                           double T_f, double rho_f, SParticleRateMemo* memo, double* k_v, double* k_T) {
  const CV* cv = point->ControlVolume();
  const SUBDOMAIN* region = cv != nullptr ? cv->subdomain : nullptr;
  // The stored vector is read without evaluating it, so the point must already hold its flow
  // values, as it does after FlowAtParticle succeeded on it.
  const double* values = point->values;
  const int32_t count = point->value_count;
  const double mu = region != nullptr ? slot_value(values, count, region->slot_visc) : 0.0;
  const double cp_f = region != nullptr ? slot_value(values, count, region->slot_Cp) : 0.0;
  const double Pr = region != nullptr ? slot_value(values, count, region->slot_Pr) : 0.0;
  *k_v = 0.0;
  *k_T = 0.0;
  // All of these are divisors below or in the drag laws. When one is not positive or is NaN, both
  // rates stay 0 and the flow does not act on the particle.
  if (!(mu > 0.0) || !(rho_p > 0.0) || !(rho0 > 0.0) || !(d0 > 0.0) || !(rho_f > 0.0)) return;
  // The particle keeps its mass, so the diameter follows the cube root of the density ratio: at an
  // eighth of the start density it is twice the start diameter.
  const double d = memo->diameter.Get({d0, rho0, rho_p}, [&] { return d0 * std::cbrt(rho0 / rho_p); });
  const double du[3] = {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
  const double speed = norm3(du);
  const double Re = d * rho_f * speed / mu;
  // The heat law's powers are taken ahead of the drag law, which does not
  // need them: their latency then overlaps the drag law's roots and
  // divisions instead of following them.
  const bool heat = Pr > 0.0 && cp_p > 0.0;
  const double re_power = heat ? std::pow(Re, 0.55) : 0.0;
  const double Pr_power = heat ? memo->prandtl_power.Get({Pr}, [&] { return std::pow(Pr, 0.33); }) : 0.0;
  double c = 0.0, gamma = 0.0;
  // A fluid kind of exactly 0 stands for a gas here; other regions skip the Mach number and use
  // the incompressible law.
  const bool gas = region != nullptr && region->fluid_kind == 0.0;
  if (gas) {
    // The results of both calls are ignored on purpose: a failed read leaves c or gamma at 0, and
    // the test for compressible then picks the incompressible law.
    if (field.has_sound_speed) point_parameter(field, kSlotSound, field.sound_speed, pool, point, &c);
    if (field.has_heat_ratio) point_parameter(field, kSlotHeatRatio, field.heat_ratio, pool, point, &gamma);
  }
  // A gas without a usable speed of sound or heat ratio gets the
  // incompressible law rather than a Mach number of 0/0.
  const bool compressible = gas && c > 0.0 && gamma > 0.0;
  // Holds Re times the drag coefficient. The velocity rate is 0.75 drag mu / (rho_p d^2), so a
  // drag of 24 at rest gives 18 mu / (rho_p d^2), the Stokes value.
  double drag;
  if (compressible) {
    const double M = speed / c;
    if (M <= 1.0) {
      drag = DragSubsonic(M, Re, gamma, mu, rho_f, c, d, T_f, T_p, 1, memo);
    } else if (M >= 1.75) {
      drag = DragSupersonic(M, Re, gamma, mu, rho_f, c, d, T_f, T_p);
    } else {
      // Between Mach 1 and 1.75 the two laws are joined linearly, each evaluated at its own end of
      // the gap so that the drag has no jump. The factor 4/3 is 1 / 0.75: M = 1.375 gives 0.375 *
      // 4/3 = 0.5, the mean of both.
      const double low = DragSubsonic(1.0, Re, gamma, mu, rho_f, c, d, T_f, T_p, 1, memo);
      const double high = DragSupersonic(1.75, Re, gamma, mu, rho_f, c, d, T_f, T_p);
      drag = low + (M - 1.0) * (high - low) * 4.0 / 3.0;
    }
  } else {
    // c and gamma are passed as 0, which is allowed because the incompressible branch returns
    // before using them.
    drag = DragSubsonic(0.0, Re, 0.0, mu, rho_f, 0.0, d, T_f, T_p, 0);
  }
  *k_v = 0.75 * drag * mu / (rho_p * d * d);
  // Leaves the temperature rate at 0. Below, Pr and cp_p are divisors.
  if (!heat) return;
  // The Nusselt number is 2 for a particle at rest in the flow, pure conduction. The rate follows
  // from the heat flow through the sphere's surface divided by its heat capacity: 6 Nu / (rho_p
  // cp_p d^2) times the conductivity, which is mu cp_f / Pr.
  double Nu = 2.0 + 0.459 * re_power * Pr_power;
  // In a compressible gas the heat transfer is reduced by a term that grows with mu / (rho_f c d),
  // the ratio M / Re, so small particles in thin gas are affected the most.
  if (compressible) Nu = Nu / (1.0 + 3.42 * Nu * mu / (Pr * rho_f * c * d));
  *k_T = 6.0 * Nu * mu * cp_f / (Pr * rho_p * cp_p * d * d);
}

void ParticleAcceleration(double a[3], double rho_f, double rho_p, TRAJ_POINT* point, const double gravity[3],
                          const double v[3], const double u[3]) {
  // The density ratio carries the effect of the displaced fluid: at r = 1 gravity cancels, at r =
  // 0 the particle feels all of it. A density that is not positive is treated as r = 0 to avoid
  // the division.
  const double r = rho_p > 0.0 ? rho_f / rho_p : 0.0;
  for (int i = 0; i < 3; ++i) a[i] = (1.0 - r) * gravity[i];
  const double *O = nullptr, *e = nullptr;
  double w = 0.0;
  const CV* cv = point->ControlVolume();
  // A rotation of the whole frame takes precedence; the region's own axis and speed are looked at
  // only without it.
  if (FlowSwitches.global_rotation == 1) {
    O = FlowSwitches.rot_origin, e = FlowSwitches.rot_axis, w = FlowSwitches.rot_omega;
  } else if (cv != nullptr && cv->subdomain != nullptr && cv->subdomain->rotating != 0) {
    O = cv->subdomain->axis_origin, e = cv->subdomain->axis_dir, w = get_rotation_omega(cv);
  } else {
    // Outside rotating frames the acceleration is gravity less buoyancy alone.
    return;
  }
  const double s[3] = {point->pos[0] - O[0], point->pos[1] - O[1], point->pos[2] - O[2]};
  // The part of the position along the axis. Taking it off s below leaves the vector from the axis
  // to the particle, which requires the axis direction to have unit length.
  const double se = s[0] * e[0] + s[1] * e[1] + s[2] * e[2];
  const double rel[3] = {v[0] - r * u[0], v[1] - r * u[1], v[2] - r * u[2]};
  const double cross[3] = {e[1] * rel[2] - e[2] * rel[1], e[2] * rel[0] - e[0] * rel[2], e[0] * rel[1] - e[1] * rel[0]};
  // Adds the centrifugal term, reduced by buoyancy like gravity, and the Coriolis term -2 w (e x
  // rel). In rel the flow velocity enters with the factor r, the share of the displaced fluid.
  for (int i = 0; i < 3; ++i) a[i] += (1.0 - r) * w * w * (s[i] - se * e[i]) - 2.0 * w * cross[i];
}

// ---- particle paths of a particle study ----

namespace {

// Tolerance of the start-point snap, relative to the largest domain extent
// (1000 * 2^-23).
constexpr double kSnapTolerance = 0.00011920928955078125;
// Slightly below 1, so a porous fraction that misses 1 by rounding still stops an inertial
// particle.
constexpr double kPorousBody = 0.999999;
// Bound on successive steps that end in the cell they began in; the path stops as stalled once the
// count exceeds it.
constexpr int32_t kMaxSameCell = 300;
constexpr double kEpsilon = 2.220446049250313e-16;
// Lower bound of the speed that divides the step length, so a particle at rest in resting fluid
// gets a very long but finite time step.
constexpr double kSpeedFloor = 1e-15;
// Parameter ids of the particle values that thinning reads.
constexpr int32_t kParticleX = 150, kParticleY = 151, kParticleZ = 152, kParticleTime = 153, kParticleLength = 154;

// The formula variables of the dependency evaluator are module state.
std::mutex FormulaLock;

// Affine conversions of one unit quantity: user = scale * si + offset.
struct SUnitConversion {
  // The defaults change nothing, so a quantity the project cannot convert stays in SI.
  double to_scale = 1.0, to_offset = 0.0;
  double from_scale = 1.0, from_offset = 0.0;
};
constexpr int32_t kUnitQuantities = 100;
SUnitConversion UnitConversions[kUnitQuantities];

// The bounds belong to the box: a point exactly on a face is inside. A NaN coordinate fails the
// negated test and counts as outside.
bool in_box(const double p[3], const double box[6]) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= box[2 * k] && p[k] <= box[2 * k + 1])) return false;
  return true;
}

bool finite3(const double* a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// The material of a particle study: property dependencies of temperature.
class CStudyMaterial : public CParticleProperties {
 public:
  explicit CStudyMaterial(const PS_MATERIAL& m) : m_material(m) {}
  double Density(double T) const override { return EvaluateProperty(m_material.density, T); }
  double SpecificHeat(double T) const override { return EvaluateProperty(m_material.specific_heat, T); }

 private:
  // A reference, not a copy: the study's material must outlive this object. ParticleStep keeps it
  // on the stack for one step, while the options live on.
  const PS_MATERIAL& m_material;
};

// The passes of a particle path's step: sized from the cell (shortened near
// model-geometry walls) and the speed, and for inertial particles no longer
// than the time in which the body acceleration alone would carry the
// particle across the step length.
class CPathPasses : public CParticlePasses {
 public:
  double Size(double* factor) override {
    const double h = StepLength(P, m_trace->mesh_walls != 0, m_trace->field.near_wall_length, factor);
    // The larger of the flow's and the particle's speed sizes the step, so neither of them crosses
    // more than the allowed length.
    const double speed = std::max({norm3(uP), norm3(v), kSpeedFloor});
    double dt = h / speed * *factor;
    const double a = norm3(aP);
    if (inertial && a > kEpsilon && kvP > kEpsilon) {
      // Starting from rest under acceleration a and drag rate k, the distance after t is (a / k)
      // (t - (1 - exp(-k t)) / k). It exceeds h exactly when exp(-k t) / k + t exceeds this q,
      // which is the test that follows.
      const double q = 1.0 / kvP + h * kvP / a;
      if (std::exp(-kvP * dt) / kvP + dt > q) {
        // The time to cover h without drag. It is good enough when drag has had little time to
        // act, that is for k t below 0.5.
        const double t1 = std::sqrt(2.0 * h / a);
        double candidate;
        if (t1 * kvP < 0.5) {
          candidate = t1;
        } else if (q * kvP > 5.0) {
          // After a long time the exponential has died out and the equation for the crossing time
          // reduces to t = q.
          candidate = q;
        } else {
          // Between the two limits k t is interpolated linearly over the distance, from s / 8 at k
          // t = 0.5 to about 4 s at k t = 5. With s = 1 and h = 2, w is 1.875 / 3.875 = 0.484 and
          // k t becomes 2.68.
          const double s = a / (kvP * kvP);
          const double w = (h - s / 8.0) / (4.0 * s - s / 8.0);
          candidate = (5.0 * w + 0.5 * (1.0 - w)) / kvP;
        }
        dt = std::min(dt, candidate);
      }
    }
    // A backward path runs with negative time steps; the sizing above works with the positive
    // amount.
    return dt * m_direction;
  }
  void Stop(int32_t code) override { m_trace->path->stop_code = code; }
  bool EndsAt(TRAJ_POINT* from, TRAJ_POINT* to, double* fraction) override {
    // The answer is also kept in the trace, where TraceParticleDirection reads it after the step
    // to tell an exit through an opening from an ordinary step.
    m_trace->opening_exit = StepLeavesThroughOpening(from, to, exit_face >= 0, fraction);
    return m_trace->opening_exit;
  }

  SParticleTrace* m_trace = nullptr;
  int32_t m_direction = 1;
};

// ParticleStateAtPoint with the material's density and the diameter kept
// in the path's memo.
void particle_state(double state[PS_STATE_SIZE], const PS_MATERIAL& material, const PS_PATH* path, double T,
                    const double v[3], TRAJ_POINT* point, SParticleRateMemo* memo);

// Appends one point with the segment flag; false (stop 16) when an array
// cannot grow: the points so far stay.
bool append_point(SParticleTrace* t, TRAJ_POINT* P, double T, const double v[3], uint8_t flag) {
  PS_PATH* path = t->path;
  const int64_t n = static_cast<int64_t>(t->options->values.size());
  // The sizes are formed in 64 bits, as the number of columns times the number of points may
  // exceed 32 bits. Both arrays are grown before a count changes, so a failure leaves the recorded
  // points consistent.
  const int64_t count = int64_t(path->point_count) + 1;
  if (!GrowTrajectoryArray(&path->values, n * count) || !GrowTrajectoryArray(&path->flags, count)) {
    path->stop_code = FP_STOP_PASSES;
    return false;
  }
  // The count must be raised before the values are recorded, because RecordParticleParameters
  // writes into the last row that point_count covers.
  path->point_count = static_cast<int32_t>(count);
  path->values.count = static_cast<int32_t>(n * count);
  path->flags.count = static_cast<int32_t>(count);
  path->flags.data[count - 1] = flag;
  // Without selected values a point consists of its flag alone, and the particle state is not
  // computed.
  if (n > 0) {
    double state[PS_STATE_SIZE];
    particle_state(state, t->options->material, path, T, v, P, &t->memo);
    RecordParticleParameters(path, t->options, P, state);
  }
  return true;
}

// The start point moved off the wall of its cell along the direction: when
// it lies behind the wall face of its control volume, it goes along the
// direction to 1.01 times its distance to the wall plane. True when it was
// moved and the moved point lies in the cell's box.
bool shift_off_wall(float position[3], const float direction[3]) {
  TRAJ_POINT p;
  p.SetPositionF(position);
  double distance = 0.0;
  const double* nearest = nullptr;
  const double* normal = nullptr;
  // A negative distance means that the point lies behind the wall. Starts in the fluid, or on the
  // wall within rounding, are left where they are.
  if (p.NearestBoundary(&distance, &nearest, &normal, true) < 0 || !(distance < -1e-16)) return false;
  const double* box = p.CellBox();
  double dir[3] = {direction[0], direction[1], direction[2]};
  const double ld = norm3(dir);
  if (box == nullptr || !(ld > 0.0)) return false;
  // Distance to the wall plane along the direction.
  double off[3];
  for (int k = 0; k < 3; ++k) dir[k] /= ld, off[k] = nearest[k] - p.pos[k];
  // The cosine between direction and wall normal turns the perpendicular gap into a distance along
  // the direction: a gap of 0.1 at a cosine of 0.5 makes 0.2, and the point moves by 0.202.
  const double across = dir[0] * normal[0] + dir[1] * normal[1] + dir[2] * normal[2];
  const double gap = off[0] * normal[0] + off[1] * normal[1] + off[2] * normal[2];
  // A direction parallel to the wall never meets its plane; the plain wall distance is used then,
  // so that the division by zero is avoided.
  const double travel = across != 0.0 ? std::fabs(gap / across) : std::fabs(distance);
  double moved[3];
  for (int k = 0; k < 3; ++k) moved[k] = p.pos[k] + 1.01 * travel * dir[k];
  // A shift that leaves the cell is given up as a whole, and the start stays as given.
  if (!in_box(moved, box)) return false;
  for (int k = 0; k < 3; ++k) position[k] = static_cast<float>(moved[k]);
  return true;
}

// The wall face of the point's control volume, or null.
const FACE_W* wall_face_at(TRAJ_POINT* point) {
  CV* cv = point->ControlVolume();
  return cv != nullptr ? get_cv_fw_type_a(cv) : nullptr;
}

}  // namespace

void PS_OPTIONS::ReleaseDependencies() {
  // These six slots own their dependencies. Each must hold an object of its own, since one object
  // in two slots would be deleted twice. The pointers are cleared afterwards, so a second call
  // finds nothing to release.
  CDependency** owned[] = {&material.density, &material.specific_heat, &erosion[0], &erosion[1], &erosion[2],
                           &erosion[3]};
  for (CDependency** d : owned) {
    if (*d == nullptr) continue;
    (*d)->Free();
    delete *d;
    *d = nullptr;
  }
}

// The evaluator pool is made by the trace, on the thread that traces the
// path: a run's paths are all made on the calling thread.
PS_PATH::PS_PATH() = default;

// A copy starts out as an empty path and takes over nothing, not even the start record. The arrays
// and the pool are owned through raw pointers, and copying those would make two destructors
// release them.
PS_PATH::PS_PATH(const PS_PATH&) : PS_PATH() {}

PS_PATH::~PS_PATH() {
  // The value rows go to the spare rows rather than being freed here; the flags and the pool end
  // with the path.
  GiveSpareRows(&values);
  flags.Free();
  delete pool;
}

// Reduces each of the project's unit conversions to a scale and an offset by converting 0 and 1.
// For kelvin shown in degrees Celsius this gives -273.15 and -272.15, thus offset -273.15 and
// scale 1, and 300 becomes 26.85. Later conversions then need no call to the project.
void CaptureProjectUnits() {
  IQVProject* project = FieldProject;
  for (int32_t q = 0; q < kUnitQuantities; ++q) {
    // Starts from the identity for each quantity, so a failed conversion, or a call without a
    // project, replaces what an earlier project left.
    SUnitConversion c;
    if (project != nullptr) {
      double zero = 0.0, one = 1.0;
      // Equal results for 0 and 1 would mean a scale of 0, which loses the value; such an answer
      // is ignored like a failed one.
      if (project->SiToProjectUnits(q, &zero) == S_OK && project->SiToProjectUnits(q, &one) == S_OK &&
          std::isfinite(zero) && std::isfinite(one) && one != zero)
        c.to_scale = one - zero, c.to_offset = zero;
      // The project converts in place, so both samples must be set again before the opposite
      // direction is measured.
      zero = 0.0, one = 1.0;
      if (project->ProjectUnitsToSi(q, &zero) == S_OK && project->ProjectUnitsToSi(q, &one) == S_OK &&
          std::isfinite(zero) && std::isfinite(one) && one != zero)
        c.from_scale = one - zero, c.from_offset = zero;
    }
    UnitConversions[q] = c;
  }
}

double ProjectToUserUnits(double value, int32_t quantity) {
  // An unknown quantity returns the value unchanged, which also keeps the index inside the table.
  if (quantity < 0 || quantity >= kUnitQuantities) return value;
  const SUnitConversion& c = UnitConversions[quantity];
  return c.to_scale * value + c.to_offset;
}

double ProjectFromUserUnits(double value, int32_t quantity) {
  if (quantity < 0 || quantity >= kUnitQuantities) return value;
  const SUnitConversion& c = UnitConversions[quantity];
  return c.from_scale * value + c.from_offset;
}

namespace {

// The library's units for the formulas of property dependencies (their
// coordinates, time and result): the project's, as CaptureProjectUnits
// last took them, and SI without a project. Installed with the library.
bool library_unit_conversion(int32_t kind, double* value, bool toUnit) {
  // The range is tested here as well because the caller must learn that nothing was converted; the
  // two functions below would silently return the value as it was.
  if (kind < 0 || kind >= kUnitQuantities) return false;
  *value = toUnit ? ProjectToUserUnits(*value, kind) : ProjectFromUserUnits(*value, kind);
  return true;
}

struct SInstallUnitConversion {
  // Runs during static initialization of the library, so the conversion is in place without any
  // set-up call.
  SInstallUnitConversion() { ProcessUnitConversion = library_unit_conversion; }
} InstallUnitConversion;

}  // namespace

double EvaluateProperty(CDependency* dependency, double argument) {
  // A missing dependency yields 0, as does one that leaves the output untouched. Callers that
  // divide by a property must test it for being positive.
  if (dependency == nullptr) return 0.0;
  double out = 0.0;
  if (dependency->kind == DEP_FORMULA) {
    // Formulas are evaluated one at a time, because their variables are shared module state and a
    // second thread would change them in mid-evaluation. Other kinds need no lock.
    std::lock_guard<std::mutex> hold(FormulaLock);
    EvaluateDependency(dependency, nullptr, argument, &out);
  } else {
    EvaluateDependency(dependency, nullptr, argument, &out);
  }
  return out;
}

// The flow velocity m / rho, lengthened by the relative speed along the same direction: m = (6, 0,
// 0), rho = 2 and a relative speed of 1 give (4, 0, 0). In resting fluid there is no direction to
// follow, and the velocity is 0.
void StartVelocityAlongFlow(const double m[3], double rho, double relative_speed, double v[3]) {
  const double lm = norm3(m);
  for (int k = 0; k < 3; ++k) v[k] = lm > 0.0 ? m[k] / rho + relative_speed * m[k] / lm : 0.0;
}

void SnapIntoBox(double point[3], const double box[6], double tolerance) {
  for (int k = 0; k < 3; ++k) {
    const double lo = box[2 * k], hi = box[2 * k + 1];
    // Moves a coordinate onto the bound only when it lies outside by no more than the tolerance.
    // With a tolerance of 0.0001, a coordinate of -0.00005 becomes 0 for a lower bound of 0, while
    // -0.01 stays and fails the caller's box test.
    if (point[k] < lo && !(point[k] < lo - tolerance)) point[k] = lo;
    else if (point[k] > hi && !(point[k] > hi + tolerance)) point[k] = hi;
  }
}

void ParticleStateAtPoint(double state[PS_STATE_SIZE], const PS_MATERIAL& material, const PS_PATH* path, double T,
                          const double v[3], TRAJ_POINT* point) {
  SParticleRateMemo memo;
  particle_state(state, material, path, T, v, point, &memo);
}

namespace {

void particle_state(double state[PS_STATE_SIZE], const PS_MATERIAL& material, const PS_PATH* path, double T,
                    const double v[3], TRAJ_POINT* point, SParticleRateMemo* memo) {
  // Keyed by temperature, so steps at an unchanged temperature do not evaluate the density again,
  // nor take the formula lock for it.
  const double rho = memo->density.Get({T}, [&] { return EvaluateProperty(material.density, T); });
  const double d0 = path->start.diameter, rho0 = path->start.density;
  for (int k = 0; k < 3; ++k) state[PS_STATE_VX + k] = v[k], state[PS_STATE_X + k] = point->pos[k];
  state[PS_STATE_T] = T;
  // When either density is unusable the start diameter is kept, since the mass balance cannot be
  // formed.
  state[PS_STATE_D] = rho > 0.0 && rho0 > 0.0
                          ? memo->diameter.Get({d0, rho0, rho}, [&] { return d0 * std::cbrt(rho0 / rho); })
                          : d0;
  state[PS_STATE_RHO] = rho;
  state[PS_STATE_POROUS] = 1.0 - point->PorousFraction();
  state[PS_STATE_TIME] = path->time;
  state[PS_STATE_LENGTH] = path->length;
}

}  // namespace

void RecordParticleParameters(PS_PATH* path, const PS_OPTIONS* options, TRAJ_POINT* point, const double* state) {
  const size_t n = options->values.size();
  // There must be a row to write to: the point has to be counted before its values are recorded.
  if (n == 0 || path->point_count <= 0) return;
  double* row = path->values.data + (int64_t(path->point_count) - 1) * int64_t(n);
  const double* flow = point->FlowValues(path->pool);
  EvaluateParticleValues(flow, state, point->ControlVolume(), options->values.data(), n, row);
}

// Turns a path traced backward into one that runs toward its start, swapping whole rows of n
// values and their flags from both ends inward. An odd path's middle row stays in place.
void ReverseParticlePath(PS_PATH* path, int32_t n) {
  const int64_t count = path->point_count;
  if (count < 1) return;
  const int64_t width = std::max(n, 0);
  double* values = path->values.data;
  uint8_t* f = path->flags.data;
  for (int64_t i = 0, j = count - 1; i < j; ++i, --j) {
    if (width > 0 && values != nullptr)
      for (int64_t c = 0; c < width; ++c) std::swap(values[i * width + c], values[j * width + c]);
    std::swap(f[i], f[j]);
  }
  // A break marked the first point after a jump; reversed it sits on the
  // last point before the jump and moves one on.
  f[0] = 1;
  // Takes points A, B, C, D with a jump before C, flags 1 1 0 1. After the swap the points are D,
  // C, B, A with flags 1 0 1 1, and the loop moves the break on to B, giving 1 1 0 1 again.
  int64_t i = 1;
  while (i < count - 1) {
    if (f[i] == 0) {
      f[i] = 1;
      f[i + 1] = 0;
      // Steps past the flag just set; looking at it next would push the same break on to the end
      // of the path.
      i += 2;
    } else {
      ++i;
    }
  }
  if (count > 1) f[count - 1] = 1;
}

// Drops points that add nothing to the curve or to its values. The first and last points stay; a
// point between them stays when a value changes noticeably, the path bends or the spacing changes
// strongly. The rows are compacted in place.
void ThinParticlePath(const PS_OPTIONS* options, PS_PATH* path) {
  const int64_t count = path->point_count;
  const int64_t n = static_cast<int64_t>(options->values.size());
  if (count < 3 || n == 0) return;
  int64_t cx = -1, cy = -1, cz = -1, ct = -1, cl = -1;
  for (int64_t j = 0; j < n; ++j) {
    const int32_t id = options->values[size_t(j)].id;
    if (id == kParticleX && cx < 0) cx = j;
    else if (id == kParticleY && cy < 0) cy = j;
    else if (id == kParticleZ && cz < 0) cz = j;
    else if (id == kParticleTime && ct < 0) ct = j;
    else if (id == kParticleLength && cl < 0) cl = j;
  }
  // Bends are judged from the recorded coordinates, so without all three columns the path is left
  // as it is.
  if (cx < 0 || cy < 0 || cz < 0) return;
  double* last = static_cast<double*>(m_calloc(static_cast<uint32_t>(n), sizeof(double), mem__flowpath3__P0));
  double* crit = static_cast<double*>(m_calloc(static_cast<uint32_t>(n), sizeof(double), mem__flowpath3__pParCrit));
  // Thinning is optional, so a failed allocation just leaves the path complete.
  if (last == nullptr || crit == nullptr) {
    m_free(&last);
    m_free(&crit);
    return;
  }
  double* values = path->values.data;
  uint8_t* flags = path->flags.data;
  auto at = [&](int64_t point, int64_t j) { return values[point * n + j]; };
  // Coordinates, time and length change steadily along a path and would keep points on a straight,
  // uniform stretch; the coordinates are judged by the bend test instead.
  auto thresholded = [&](int64_t j) { return j != cx && j != cy && j != cz && j != ct && j != cl; };
  for (int64_t j = 0; j < n; ++j) {
    if (!thresholded(j)) continue;
    double lo = at(0, j), hi = lo;
    for (int64_t i = 1; i < count; ++i) lo = std::min(lo, at(i, j)), hi = std::max(hi, at(i, j));
    // The threshold is half a percent of the column's range along this path: temperatures between
    // 300 and 500 give 1.
    crit[j] = (hi - lo) * 0.005;
  }
  auto position = [&](int64_t point, float p[3]) {
    p[0] = static_cast<float>(at(point, cx));
    p[1] = static_cast<float>(at(point, cy));
    p[2] = static_cast<float>(at(point, cz));
  };
  float kept[3];
  position(0, kept);
  // Row 0 is the first kept point. From here on last and kept describe the most recently kept
  // point, not the previous one, so slow drifts add up until they pass the threshold.
  std::memcpy(last, values, size_t(n) * sizeof(double));
  int64_t m = 1;
  for (int64_t i = 1; i < count; ++i) {
    bool keep = i == count - 1;
    if (!keep) {
      float here[3], next[3], d1[3], d2[3];
      position(i, here);
      position(i + 1, next);
      for (int k = 0; k < 3; ++k) d1[k] = here[k] - kept[k], d2[k] = next[k] - here[k];
      const double l1 = std::sqrt(double(d1[0]) * d1[0] + double(d1[1]) * d1[1] + double(d1[2]) * d1[2]);
      const double l2 = std::sqrt(double(d2[0]) * d2[0] + double(d2[1]) * d2[1] + double(d2[2]) * d2[2]);
      // A point almost on top of the last kept one or of the next one is dropped whatever its
      // values, which also keeps the divisions by l1 and l2 below valid.
      if (!(l1 < 1e-5 || l2 < 1e-8)) {
        for (int64_t j = 0; j < n && !keep; ++j)
          keep = thresholded(j) &&
                 (std::fabs(at(i, j) - last[j]) > crit[j] || std::fabs(at(i, j) - at(i + 1, j)) > crit[j]);
        if (!keep) {
          const double cosine = (double(d1[0]) * d2[0] + double(d1[1]) * d2[1] + double(d1[2]) * d2[2]) / (l1 * l2);
          // A cosine of 0.997 is a bend of about 4.4 degrees. The ratio keeps a point whose
          // distance from the last kept one is ten times the step that follows.
          keep = cosine <= 0.997 || l1 / l2 >= 10.0;
        }
      }
    }
    if (!keep) continue;
    // m never exceeds i, so the write touches only rows that have already been judged, and row i +
    // 1 is still original when it is compared.
    if (m != i) {
      std::memmove(values + m * n, values + i * n, size_t(n) * sizeof(double));
      flags[m] = flags[i];
    }
    std::memcpy(last, values + m * n, size_t(n) * sizeof(double));
    position(m, kept);
    ++m;
  }
  path->point_count = static_cast<int32_t>(m);
  path->values.count = static_cast<int32_t>(m * n);
  path->flags.count = static_cast<int32_t>(m);
  m_free(&last);
  m_free(&crit);
}

// Makes one step from P to Q by wiring the trace's data into the passes object and running it. The
// passes borrow every pointer; t, P, Q, v and vn must stay valid until the call returns. On 0 no
// step was made, and Tn is left untouched.
int32_t ParticleStep(SParticleTrace* t, TRAJ_POINT* P, const double v[3], double T, TRAJ_POINT* Q, double vn[3],
                     double* Tn, double* used, int32_t direction, double* step_factor) {
  // Cleared for each step, since EndsAt may not be reached and the flag of an earlier step would
  // end the path.
  t->opening_exit = false;
  const CStudyMaterial material(t->options->material);
  CPathPasses passes;
  passes.m_trace = t;
  passes.m_direction = direction;
  passes.field = &t->field;
  passes.pool = t->path->pool;
  passes.material = &material;
  passes.gravity = t->options->material.gravity;
  passes.d0 = t->path->start.diameter;
  passes.rho0 = t->path->start.density;
  passes.inertial = t->inertial;
  passes.P = P;
  passes.Q = Q;
  passes.v = v;
  passes.T = T;
  passes.next_velocity = vn;
  // The memo belongs to the trace, so values computed in one step can serve the next and the
  // recording of points.
  passes.memo = &t->memo;
  if (passes.Begin() == 0) return 0;
  if (RunStepPasses(&passes, P, Q, t->field.domain, t->mesh_walls, step_factor, used) == 0) return 0;
  *Tn = t->inertial ? passes.next_temperature : T;
  return 1;
}

// Traces from the start point until something stops it. Each turn records P, tests the limits,
// steps to Q, checks the walls and makes Q the new P. With direction -1, time and length count
// downward from 0.
void TraceParticleDirection(SParticleTrace* t, int32_t direction) {
  PS_PATH* path = t->path;
  const PS_OPTIONS* o = t->options;
  FP_START* s = &path->start;
  path->time = 0.0;
  path->length = 0.0;
  // The step factor is handed to ParticleStep by address and so carries over from one step to the
  // next.
  double factor = 0.4;
  double start[3] = {s->position[0], s->position[1], s->position[2]};
  // Start positions are stored in single precision, which can put a start on the boundary slightly
  // outside. It is snapped to the domain and then to the region of the study.
  SnapIntoBox(start, t->field.domain, t->tolerance);
  SnapIntoBox(start, o->region, t->tolerance);
  TRAJ_POINT P, Q;
  P.SetPosition(start);
  // These early returns come before the first AccumulateParticleEnd, so a start without a cell or
  // without flow values records no point and no wall contribution.
  if (P.Cell() == nullptr || P.ControlVolume() == nullptr || !in_box(P.pos, o->region)) {
    path->stop_code = FP_STOP_LEFT_DOMAIN;
    return;
  }
  double v[3] = {0, 0, 0}, T = 0.0;
  double u[3], Tf = 0.0, rho = 0.0;
  if (FlowAtParticle(t->field, path->pool, &P, u, &Tf, &rho) == 0) {
    path->stop_code = FP_STOP_NO_VALUES;
    return;
  }
  if (!t->inertial) {
    std::memcpy(v, u, sizeof v);
  } else {
    if (s->velocity_given != 0) {
      std::memcpy(v, s->velocity, sizeof v);
    } else {
      StartVelocityAlongFlow(P.values + 1, rho, s->relative_speed, v);
    }
    // A temperature that was not given is an offset to the fluid's: 20 in a fluid at 300 makes
    // 320.
    T = s->temperature_given != 0 ? s->temperature : Tf + s->temperature;
    // Together with the diameter this density fixes the particle's mass. It must be set before the
    // first point is recorded or stepped, as the diameter at other temperatures is derived from
    // it.
    s->density = EvaluateProperty(o->material.density, T);
  }
  AccumulateParticleEnd(FP_STOP_END, wall_face_at(&P), *s, *o, T, false, path);
  TRAJ_POINT* end = &P;
  int32_t sameCell = 0;
  for (int64_t turn = 0;; ++turn) {
    if (!append_point(t, &P, T, v, 1)) break;
    // The start itself is not carried across a periodic boundary; only a point reached by a step
    // is.
    if (turn > 0) {
      bool stored = true;
      for (int k = 0; k < 3 && stored; ++k) {
        if (t->field.periodic[k] == 0) continue;
        double* x = &P.pos[k];
        // Tested for equality, so it applies to a step that ended on the boundary plane itself. In
        // a domain from 0 to 1 a point at x = 1 is recorded there and then again at x = 0, with
        // flag 0 to break the line.
        if (*x == t->field.domain[2 * k]) *x = t->field.domain[2 * k + 1];
        else if (*x == t->field.domain[2 * k + 1]) *x = t->field.domain[2 * k];
        else continue;
        // The position was written directly, so what the point holds for the old side must be
        // discarded before it is recorded on the new one.
        P.Invalidate();
        stored = append_point(t, &P, T, v, 0);
      }
      if (!stored) break;
    }
    // The limits are tested after the point was recorded, so the point that reaches a limit is
    // part of the path. Magnitudes are compared because backward paths count negative.
    if (std::fabs(path->length) >= o->max_length) {
      path->stop_code = FP_STOP_LENGTH;
      break;
    }
    if (std::fabs(path->time) >= o->max_time) {
      path->stop_code = FP_STOP_TIME;
      break;
    }
    if (path->steps >= t->max_steps) {
      path->stop_code = FP_STOP_STEPS;
      break;
    }
    if (t->inertial && P.PorousFraction() >= kPorousBody) {
      path->stop_code = FP_STOP_POROUS;
      break;
    }
    if (sameCell > kMaxSameCell) {
      path->stop_code = FP_STOP_STALL;
      break;
    }
    if (!in_box(P.pos, o->region)) {
      path->stop_code = FP_STOP_LEFT_DOMAIN;
      break;
    }
    // The next velocity starts as the current one, so it has a defined value for the step to work
    // from.
    double vn[3] = {v[0], v[1], v[2]}, Tn = T, dt = 0.0;
    if (ParticleStep(t, &P, v, T, &Q, vn, &Tn, &dt, direction, &factor) == 0) break;
    if (t->opening_exit) {
      // The path ends where it left the fluid through the opening: the
      // step up to the crossing counts, and its end is the last point.
      double d[3];
      for (int k = 0; k < 3; ++k) d[k] = Q.pos[k] - P.pos[k];
      path->length += norm3(d) * direction;
      path->time += dt;
      ++path->steps;
      if (t->inertial) T = Tn;
      path->stop_code = FP_STOP_END;
      append_point(t, &Q, T, vn, 1);
      end = &Q;
      break;
    }
    // When the wall check ends the path, Q takes the place of P as its end, and the closing wall
    // contribution is taken from the wall face at Q.
    if (ParticleWallCheck(t, &P, &Q, vn, &Tn) == 0) {
      end = &Q;
      break;
    }
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = Q.pos[k] - P.pos[k];
    path->length += norm3(d) * direction;
    path->time += dt;
    // Must be compared before Q is copied into P, after which the two cells would be equal at
    // every step.
    if (Q.Cell() == P.Cell()) ++sameCell;
    else sameCell = 0;
    P.CopyFrom(Q);
    std::memcpy(v, vn, sizeof v);
    if (t->inertial) T = Tn;
    ++path->steps;
  }
  // Counterpart of the call before the loop, now with the stop code and the final temperature.
  // Every break leads here, with end at the last point of the path.
  AccumulateParticleEnd(path->stop_code, wall_face_at(end), *s, *o, T, true, path);
}

// Empties the path for a new run but keeps the arrays, the pool and the start record, so that
// tracing again can use the memory already there.
void ClearParticlePath(PS_PATH* path) {
  path->point_count = 0;
  path->backward_stop_code = 0;
  path->stop_code = 0;
  path->values.count = 0;
  path->flags.count = 0;
  path->wall_interactions = 0;
  path->steps = 0;
  path->time = 0.0;
  path->length = 0.0;
  path->wall_contributions.clear();
}

void TraceParticle(const PS_OPTIONS* options, PS_PATH* path, const SFlowPathField* field) {
  if (options == nullptr || path == nullptr) return;
  ClearParticlePath(path);
  // The pool is made on the first trace and kept with the path for later ones.
  if (path->pool == nullptr) path->pool = new (std::nothrow) FP_EVALUATOR_POOL();
  if (path->pool == nullptr) {
    path->stop_code = FP_STOP_PASSES;
    return;
  }
  // A particle reads the first flow values and its region's temperature
  // and gas properties only.
  path->pool->flow_options = kOptionFlowParticle;
  SParticleTrace t;
  t.options = options;
  t.path = path;
  if (field != nullptr) {
    t.field = *field;
  } else if (!FlowPathPrepareField(&t.field)) {
    path->stop_code = FP_STOP_LEFT_DOMAIN;
    return;
  }
  // Needs the flow option set above, since it fills the pool's slots for particles only.
  FlowPathReadPointParameters(t.field, path->pool);
  // A closed orbit with unbounded length and time ends at the most steps.
  t.max_steps = options->max_steps > 0 ? std::min(options->max_steps, kMaxParticleSteps) : kMaxParticleSteps;
  t.inertial = options->particle_mode != 0;
  // Without the model geometry the walls can only come from the mesh.
  t.mesh_walls = options->mesh_walls != 0 || t.field.has_geometry == 0;
  double extent = 0.0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, t.field.domain[2 * k + 1] - t.field.domain[2 * k]);
  // For a domain with a largest extent of 2 the tolerance is about 0.00024.
  t.tolerance = extent * kSnapTolerance;

  // Changes the stored start record itself, before either direction is traced, so both parts begin
  // at the same moved point.
  if (options->start_correction != 0) shift_off_wall(path->start.position, options->correction_direction);

  const int32_t n = static_cast<int32_t>(options->values.size());
  const int32_t flags = options->flags;
  if ((flags & PS_FLAG_BOTH) != 0) {
    // The backward part comes first and is reversed, so the forward part can simply be appended:
    // start, b1, b2 becomes b2, b1, start; the start is dropped, and the forward run adds start,
    // f1, f2. The step count is not reset between the parts, so max_steps bounds both together.
    TraceParticleDirection(&t, -1);
    ReverseParticlePath(path, n);
    // The start point ends the backward part and the forward run records
    // it again; a start in no cell recorded nothing to drop.
    if (path->point_count > 0) {
      --path->point_count;
      path->values.count = path->point_count * n;
      path->flags.count = path->point_count;
    }
    path->backward_stop_code = path->stop_code;
    // Cleared so that the forward run's own code does not mix with the backward one, which has
    // been saved.
    path->stop_code = 0;
  }
  if ((flags & (PS_FLAG_FORWARD | PS_FLAG_BOTH)) != 0) {
    // The forward run resets time and length to 0. The backward amounts are negative, so
    // subtracting them gives the total: 3 - (-2) = 5.
    const double time = path->time, length = path->length;
    TraceParticleDirection(&t, 1);
    path->time -= time;
    path->length -= length;
  } else {
    // A backward path on its own is not reversed: its first row is the start point. Its stop code
    // goes to the backward field, and the totals are made positive.
    TraceParticleDirection(&t, -1);
    path->backward_stop_code = path->stop_code;
    path->stop_code = 0;
    path->time = -path->time;
    path->length = -path->length;
  }
  // Thinning comes last, on the joined path, so the thresholds use the value ranges of both parts.
  if ((flags & PS_FLAG_THIN) != 0) ThinParticlePath(options, path);
}

// Tests the settings and each start before tracing and stops at the first problem, with its text
// in reason when that is given. Particles are numbered from 1 in the texts.
bool ValidateInjectionMaterial(const PS_OPTIONS& o, const FP_START* starts, int32_t count,
                               const SFlowPathField* field, std::string* reason) {
  auto fail = [reason](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  if (count > 0 && starts == nullptr) return fail("no start records");
  if (!finite3(o.material.gravity)) return fail("gravity is not finite");
  // Massless particles follow the flow and use neither density nor specific heat, so the starts
  // are not examined.
  if (o.particle_mode == 0) return true;
  if (o.material.density == nullptr) return fail("no particle density");
  if (o.material.specific_heat == nullptr) return fail("no particle specific heat");
  FP_EVALUATOR_POOL pool(1);
  for (int32_t i = 0; i < count; ++i) {
    const FP_START& s = starts[i];
    const std::string which = "particle " + std::to_string(i + 1);
    if (!std::isfinite(s.diameter) || !(s.diameter > 0.0)) return fail(which + ": the diameter is not positive");
    double T = s.temperature;
    if (s.temperature_given == 0) {
      // An offset to the fluid temperature at the start point; a start
      // without flow values stops there and needs no material.
      TRAJ_POINT p;
      p.SetPositionF(s.position);
      double Tf = 0.0;
      // Also skips the check when no field is given, because the offset then has no fluid
      // temperature to refer to.
      if (field == nullptr || FlowAtParticle(*field, &pool, &p, nullptr, &Tf, nullptr) == 0) continue;
      T = Tf + s.temperature;
    }
    if (!std::isfinite(T)) return fail(which + ": the start temperature is not finite");
    // The properties are tested at the start temperature alone; the values they take later along
    // the path are not covered.
    const double rho = EvaluateProperty(o.material.density, T);
    const double cp = EvaluateProperty(o.material.specific_heat, T);
    if (!std::isfinite(rho) || !(rho > 0.0)) return fail(which + ": the density is not positive at the start temperature");
    if (!std::isfinite(cp) || !(cp > 0.0))
      return fail(which + ": the specific heat is not positive at the start temperature");
  }
  return true;
}
