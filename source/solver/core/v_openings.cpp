/*
 * Forms the flow state at openings and fans: inflow rates and directions, swirl, turbulence,
 * density and pressure. For pressure openings, pressure_opening_add is called over the faces,
 * pressure_opening_close turns the sums into a mean dynamic pressure, and
 * pressure_opening_pressure applies that mean to a face. Densities are damped between iterations
 * through a value the caller keeps and passes in as `stored`. form_inflow_state evaluates a state
 * through a callback and repeats it at another pressure if the flow chokes.
 */
#include "solver/core/v_openings.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/s_commonstruct.h"
#include "solver/core/v_bodybc.h"

namespace {

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

double opening_rate(double flow, bool has_multiplier, double multiplier, double total_area) {
  if (!(total_area > 0.0)) return 0.0;
  return (has_multiplier ? flow * multiplier : flow) / total_area;
}

void scale_along(const double d[3], const double v[3], double q, double out[3]) {
  const double along = dot3(d, v);
  // Picks the length of d so that the result's component along v is exactly q: d = (1, 1, 0), v =
  // (1, 0, 0) and q = 3 give (3, 3, 0). A direction lying in the face gives zero, as no length
  // could deliver the rate.
  const double s = along != 0.0 ? q / along : 0.0;
  for (int i = 0; i < 3; ++i) out[i] = s * d[i];
}

void add_normal_part(const double t[3], const double v[3], double q, double w, double out[3]) {
  // With a unit v and w = 1 this replaces the normal part of t, so that the result's component
  // along v is q.
  const double n = q - w * dot3(t, v);
  for (int i = 0; i < 3; ++i) out[i] = t[i] + n * v[i];
}

const double* calc_swirl_velocity(int32_t axis_type, double omega, double v_radial,
                                  const double cyl[6], const double* matrix, double out[3]) {
  double local[3] = {0.0, 0.0, 0.0};
  const double r = cyl[PT_R];
  if (r > 0.0 && axis_type >= 0 && axis_type <= 2) {
    const int32_t ia = (axis_type + 1) % 3, ib = (axis_type + 2) % 3;
    // (ea, eb) is the unit radial direction and (-eb, ea) the tangential one. About axis 2 at
    // local (2, 0, z), omega 3 adds 6 along local y. A point on the axis has no radial direction
    // and keeps zero velocity.
    const double ea = cyl[ia] / r, eb = cyl[ib] / r;
    local[ia] = v_radial * ea - omega * r * eb;
    local[ib] = v_radial * eb + omega * r * ea;
  }
  return mat3_mul_vec(matrix, local, out);
}

double ideal_sound_speed(double Cp, double molar_mass, double T) {
  if (!(molar_mass > 0.0)) return 0.0;
  const double R_M = OPENING_GAS_CONSTANT / molar_mass;
  // Cp at or below R_M would make gamma infinite or negative. For scale, Cp 1004.5 with R_M 287
  // gives gamma 1.4.
  if (!(Cp > R_M) || !(T > 0.0)) return 0.0;
  const double gamma = Cp / (Cp - R_M);
  return std::sqrt(gamma * R_M * T);
}

bool inflow_chokes(const double mass_flux[3], double rho, double c) {
  if (!(c > 0.0) || !(rho > 0.0)) return false;
  return std::sqrt(dot3(mass_flux, mass_flux)) / (rho * c) > 0.99;
}

void condition_turbulence(const SConditionTurbulence& t, double speed, double ref_velocity,
                          double Cmu, double* k, double* eps) {
  if (t.mode != 200) {
    *k = t.k;
    *eps = t.eps;
    return;
  }
  if (!(t.length > 0.0)) {
    *k = *eps = 0.0;
    return;
  }
  double U = speed;
  if (U == 0.0) U = ref_velocity;
  // A last resort of 1 keeps k from vanishing merely because both velocities are zero.
  if (U == 0.0) U = 1.0;
  *k = 1.5e-4 * t.intensity * t.intensity * U * U;
  *eps = std::pow(Cmu, 0.75) * std::pow(*k, 1.5) / t.length;
}

double fan_rate(bool first_side, double m_dot_v, double w, double density) {
  double rate = std::fabs(m_dot_v / density * w);
  // A zero or non-finite rate, as from zero density, becomes 1 before the side's sign is applied.
  if (rate == 0.0 || !std::isfinite(rate)) rate = 1.0;
  return first_side ? rate : -rate;
}

void fan_mass_flux(bool direction_given, const double d[3], const double v[3], double rate,
                   double area, double out[3]) {
  if (!direction_given) {
    for (int i = 0; i < 3; ++i) out[i] = rate * v[i];
    return;
  }
  scale_along(d, v, area > 0.0 ? rate / area : 0.0, out);
}

void pressure_opening_add(int32_t subtype, SPressureOpeningSums& sums, const double m[3],
                          double rho, const double v[3], double w) {
  const double along = dot3(m, v);
  // Subtype 200 averages over faces where the flux runs against v, the others where it does not.
  // pressure_opening_pressure corrects subtypes 200 and 201 on these same faces.
  const bool counts = subtype == 200 ? along < 0.0 : along >= 0.0;
  if (!counts || !(rho > 0.0)) return;
  sums.weighted += dot3(m, m) / (2.0 * rho) * w;
  sums.weight += w;
}

void pressure_opening_close(int32_t subtype, SPressureOpeningSums& sums, bool rotating,
                            double total_area) {
  // With no contributing face the mean keeps the value it had on entry.
  if (sums.weight == 0.0) return;
  sums.mean = sums.weighted / sums.weight;
  // On a rotating 201 opening, a mean drawn from less than about 30 percent of the area is
  // dropped.
  if (subtype == 201 && rotating && total_area > 0.0 &&
      sums.weight / total_area < 0.2999999999999999889)
    sums.mean = 0.0;
}

double pressure_opening_pressure(int32_t subtype, double p, double m_dot_v, double mean) {
  if (subtype == 200) return m_dot_v >= 0.0 ? p : p - mean;
  if (subtype == 201) return m_dot_v >= 0.0 ? p + mean : p;
  return p;
}

namespace {

// The iterations at which an opening's density is formed afresh.
bool density_refresh(int32_t iteration) {
  return iteration == 10 || iteration == 15 || iteration == 18 || iteration > 20;
}

double remembered_by_pressure(const SDensityMemory& in, double* stored) {
  double rho = in.fresh;
  if (*stored > 0.0) {
    rho = *stored;
  } else if (in.iteration != 0) {
    rho = *stored = in.cell_rho;
  }
  if (in.iteration == 0) return rho;
  // Between refreshes rho equals the stored value, so the blend below changes nothing. A refresh
  // moves it by 5 percent of the gap: stored 1.2 and fresh 1.0 give 1.19. Iteration 0 returns
  // earlier and stores nothing.
  const bool refresh = density_refresh(in.iteration) && in.iteration != in.skip_iteration;
  rho = 0.95 * *stored + 0.05 * (refresh ? in.fresh : rho);
  return *stored = rho;
}

double remembered_by_speed(const SDensityMemory& in, double* stored) {
  double rho = *stored > 0.0 ? *stored : in.fresh;
  if (!(*stored > 0.0) && in.iteration != 0)
    rho = *stored = in.speed != 0.0 ? in.cell_mass_flux / std::fabs(in.speed) : in.cell_rho;
  // Iteration 0 uses the fresh density even if one is stored, unlike the pressure variant. Later
  // refreshes move the stored value by 10 percent of the gap.
  if (in.iteration == 0 || density_refresh(in.iteration)) rho = in.fresh;
  if (in.iteration == 0) return rho;
  rho = 0.9 * *stored + 0.1 * rho;
  return *stored = rho;
}

}  // namespace

double remembered_density(const SDensityMemory& in, double* stored) {
  // Only the last two digits select the variant, so 103 and 203 both go by speed.
  const int32_t kind = in.subtype % 100;
  return kind == 3 ? remembered_by_speed(in, stored) : remembered_by_pressure(in, stored);
}

int32_t pressure_opening_period(const int32_t base_counts[3], int64_t cells) {
  const int32_t M = std::max({base_counts[0], base_counts[1], base_counts[2]});
  // The cast comes first so the product is formed in double and cannot overflow int32_t.
  const double V = static_cast<double>(base_counts[0]) * base_counts[1] * base_counts[2];
  if (!(V > 0.0) || cells <= 0) return 1;
  // The cube root is the mean refinement per direction, so this is twice the longest refined cell
  // count. Base counts 10, 20, 5 with 8000 cells give 2 * 20 * 2 = 80.
  const double P = std::ceil(2.0 * M * std::cbrt(static_cast<double>(cells) / V));
  return std::max(1, static_cast<int32_t>(P));
}

void normalise_fractions(double* y, int32_t n) {
  if (n <= 0) return;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += y[i];
  if (sum != 0.0)
    for (int32_t i = 0; i < n; ++i) y[i] /= sum;
  double others = 0.0;
  for (int32_t i = 0; i < n - 1; ++i) others += y[i];
  // The last fraction takes up the rounding error so that the sum stays at 1; if all inputs are
  // zero it becomes 1 itself.
  y[n - 1] = 1.0 - others;
}

int32_t form_inflow_state(const SInflowForm& f, bool choking_test, double p, double p_choke) {
  double m[3], rho = 0.0, c = 0.0;
  f.form(f.context, p, m, &rho, &c);
  if (!choking_test || !inflow_chokes(m, rho, c)) return 0;
  // The second call overwrites the first state, so whatever the callback leaves in its context
  // belongs to p_choke. The new state is not tested again.
  f.form(f.context, p_choke, m, &rho, &c);
  return 1;
}
