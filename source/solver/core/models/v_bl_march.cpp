#include "solver/core/models/v_bl_march.h"

#include <algorithm>
#include <cmath>

#include "solver/core/models/v_bl_kernels.h"

namespace {

constexpr int32_t kDelta = 5, kTurbulent = 7, kTurbulentLength = 8;
constexpr double kLamLimit = 12.0;
// Seventh-power layer: delta = 0.37 x Re_x^-0.2, theta = (7/72) delta.
constexpr double kTurbulentDelta = 0.37, kTurbulentTheta = 0.37 * 7.0 / 72.0;
constexpr int32_t kSubsteps = 20;

double kinematic_viscosity(const BlEdgeValues& e) { return e.mu / e.rho; }

bool has_flow(const BlEdgeValues& e) { return e.rho > 0.0 && e.mu > 0.0 && std::fabs(e.U) > 1e-10; }

double pressure_gradient(double delta, const BlEdgeValues& e) {
  return std::clamp(delta * delta * e.dUdx / kinematic_viscosity(e), -kLamLimit, kLamLimit);
}

// delta from theta at the edge's gradient: a few fixed-point passes
// (the shape ratio changes little with lam).
double delta_of_theta(double theta, const BlEdgeValues& e) {
  double delta = theta / bl_quartic_closure(0.0).thetaRatio;
  for (int k = 0; k < 4; ++k) delta = theta / bl_quartic_closure(pressure_gradient(delta, e)).thetaRatio;
  return delta;
}

// Transition of the laminar layer once the momentum-thickness Reynolds
// number reaches 2.9 Re_x^0.4.
bool transition_reached(double theta, double x, const BlEdgeValues& e) {
  const double unit = std::fabs(e.U) / kinematic_viscosity(e);
  return !e.laminarOnly && x > 0.0 && unit * theta >= 2.9 * std::pow(unit * x, 0.4);
}

double turbulent_theta(double xt, const BlEdgeValues& e) {
  const double unit = std::fabs(e.U) / kinematic_viscosity(e);
  return xt > 0.0 ? kTurbulentTheta * xt * std::pow(unit * xt, -0.2) : 0.0;
}

double equivalent_turbulent_length(double theta, const BlEdgeValues& e) {
  const double unit = std::fabs(e.U) / kinematic_viscosity(e);
  return std::pow(theta / kTurbulentTheta, 1.25) * std::pow(unit, 0.25);
}

// delta is the velocity-layer thickness, D the thermal-to-velocity ratio.
void heat_results(const BlEdgeValues& e, bool turbulent, double delta, double D, BlResults& r) {
  const double lambda = e.Pr > 0.0 ? e.mu * e.Cp / e.Pr : 0.0;
  r.thermalThickness = turbulent ? r.thickness : D * delta;
  // Wall conductance: 2 lambda / delta_T of the quartic temperature profile,
  // or the Colburn analogy in a turbulent layer.
  double h = 0.0;
  if (turbulent && e.Pr > 0.0) h = 0.5 * r.cf * std::pow(e.Pr, -2.0 / 3.0) * e.rho * e.Cp * std::fabs(e.U);
  else if (r.thermalThickness > 0.0) h = 2.0 * lambda / r.thermalThickness;
  r.Tw = e.Tw;
  r.q = h * (e.Tw - e.Te);
  if (e.heatFluxGiven) {
    r.q = e.qGiven;
    r.Tw = h > 0.0 ? e.Te + e.qGiven / h : e.Te;
  }
}

void rough_wall(const BlEdgeValues& e, BlResults& r) {
  if (e.roughness <= 0.0) return;
  RoughWallInputs in;
  in.tau = r.tau;
  in.rho = e.rho;
  in.U = std::fabs(e.U);
  in.k = e.roughness;
  in.mu = e.mu;
  in.q = r.q;
  in.w = 1.0;
  apply_roughness_multipliers(0, in);
  r.tau = in.tau;
  if (!e.heatFluxGiven) r.q = in.q;
}

// The pressure-gradient closure of the results of a layer of momentum
// thickness theta: friction and heat transfer fall as a decelerating layer
// nears separation.
void pressure_gradient_closure(double theta, bool turbulent, const BlEdgeValues& e, BlResults& r) {
  const double U = std::fabs(e.U);
  const double Y = r.tau > 0.0 ? std::sqrt(r.tau / e.rho) : 0.0;
  const BlClosureFactors f =
      calc_bl_closure(theta * U * e.dUdx, Y, U * theta / kinematic_viscosity(e), turbulent ? 1.0 : 0.0, e.heatFluxGiven);
  r.tau *= f.friction;
  r.cf *= f.friction;
  if (e.heatFluxGiven) r.Tw = e.Te + (r.Tw - e.Te) * f.heat;
  else r.q *= f.heat;
}

// Results of a laminar layer of thickness delta, or of a turbulent one of
// equivalent run length xt.
void layer_results(const double state[kBoundaryLayerStateSize], const BlEdgeValues& e, BlResults& r) {
  const double U = std::fabs(e.U), dyn = 0.5 * e.rho * U * U;
  const bool turbulent = state[kTurbulent] != 0.0;
  const double delta = state[kDelta];
  double theta = 0.0;
  if (turbulent) {
    const double Re = U * state[kTurbulentLength] / kinematic_viscosity(e);
    r.cf = Re < 0.01 ? 0.14468 : 0.0576 * std::pow(Re, -0.2);
    theta = turbulent_theta(state[kTurbulentLength], e);
    r.thickness = theta * (kTurbulentDelta / kTurbulentTheta);
  } else {
    const double lam = pressure_gradient(delta, e);
    r.cf = delta > 0.0 ? std::max(0.0, bl_quartic_closure(lam).shearFactor) * e.mu * U / delta / dyn : 0.0;
    theta = delta * bl_quartic_closure(lam).thetaRatio;
    r.thickness = bl_delta99(delta, lam);
  }
  r.tau = r.cf * dyn;
  heat_results(e, turbulent, delta, state[2], r);
  rough_wall(e, r);
  pressure_gradient_closure(theta, turbulent, e, r);
}

// d(theta^2)/dx of the momentum integral at theta. The pressure term takes
// the edge gradient as far as the profile's parameter range reaches
// (lam nu / delta^2 with lam held to its limits): the profile and its
// shape ratios stop at the limits, and the raw gradient of a nearly still
// edge beyond them would make theta^2 grow geometrically from step to step.
double theta_square_rate(double theta, const BlEdgeValues& e) {
  const double delta = delta_of_theta(theta, e);
  const double lam = pressure_gradient(delta, e);
  const BlClosure c = bl_quartic_closure(lam);
  const double U = std::fabs(e.U), nu = kinematic_viscosity(e);
  const double dUdx = delta > 0.0 ? lam * nu / (delta * delta) : 0.0;
  const double friction = 2.0 * c.shearFactor * nu / U * c.thetaRatio;
  const double growth = 2.0 * theta * (2.0 * theta + c.displacementRatio * delta) * dUdx / U;
  return friction - growth;
}

}  // namespace

BlClosure bl_quartic_closure(double lam) {
  lam = std::clamp(lam, -kLamLimit, kLamLimit);
  BlClosure c;
  c.thetaRatio = 37.0 / 315.0 - lam / 945.0 - lam * lam / 9072.0;
  c.displacementRatio = 0.3 - lam / 120.0;
  c.shearFactor = 2.0 + lam / 6.0;
  return c;
}

double bl_quartic_profile(double eta, double lam) {
  if (eta >= 1.0) return 1.0;
  const double a = 1.0 - eta;
  return 2.0 * eta - 2.0 * eta * eta * eta + eta * eta * eta * eta + lam * eta * a * a * a / 6.0;
}

double bl_delta99(double delta, double lam) {
  double lo = 0.0, hi = 1.0;
  for (int k = 0; k < 50; ++k) {
    const double mid = 0.5 * (lo + hi);
    (bl_quartic_profile(mid, lam) < 0.99 ? lo : hi) = mid;
  }
  return delta * 0.5 * (lo + hi);
}

void start_boundary_layer(double x, const BlEdgeValues& e, double state[kBoundaryLayerStateSize], BlResults& r) {
  r = BlResults{};
  state[1] = x;
  std::fill(state + kDelta, state + kBoundaryLayerStateSize, 0.0);
  if (!has_flow(e) || x <= 0.0) return;
  // Zero-gradient growth of the quartic layer: delta^2 = (1260/37) nu x / U.
  const double theta = bl_quartic_closure(0.0).thetaRatio *
                       std::sqrt(1260.0 / 37.0 * kinematic_viscosity(e) * x / std::fabs(e.U));
  state[kDelta] = delta_of_theta(theta, e);
  if (transition_reached(theta, x, e)) {
    state[kTurbulent] = 1.0;
    state[kTurbulentLength] = x;
  }
  layer_results(state, e, r);
  state[4] = r.tau;
}

void bl_integral_step(const double up[kBoundaryLayerStateSize], double dx, const BlEdgeValues& e,
                      double state[kBoundaryLayerStateSize], BlResults& r) {
  std::copy(up, up + kBoundaryLayerStateSize, state);
  r = BlResults{};
  const double x = up[1] + std::max(dx, 0.0);
  state[1] = x;
  if (!has_flow(e)) return;
  if (state[kTurbulent] != 0.0) {
    state[kTurbulentLength] += std::max(dx, 0.0);
  } else {
    double theta = state[kDelta] * bl_quartic_closure(pressure_gradient(state[kDelta], e)).thetaRatio;
    const double h = std::max(dx, 0.0) / kSubsteps;
    for (int k = 0; k < kSubsteps; ++k) theta = std::sqrt(std::max(0.0, theta * theta + h * theta_square_rate(theta, e)));
    state[kDelta] = delta_of_theta(theta, e);
    if (transition_reached(theta, x, e)) {
      state[kTurbulent] = 1.0;
      state[kTurbulentLength] = equivalent_turbulent_length(theta, e);
    }
  }
  layer_results(state, e, r);
  state[4] = r.tau;
}

void march_boundary_layer(int32_t mode, int32_t iteration, const double up[kBoundaryLayerStateSize], double dx,
                          const BlEdgeValues& e, double state[kBoundaryLayerStateSize], BlResults& r) {
  if (iteration == 0) {
    r = BlResults{};
    std::fill(state, state + kBoundaryLayerStateSize, 0.0);
    state[2] = state[3] = 1.0;
    return;
  }
  if (mode == 1) {
    std::copy(up, up + kBoundaryLayerStateSize, state);
    start_boundary_layer(up[1] + std::max(dx, 0.0), e, state, r);
    return;
  }
  bl_integral_step(up, dx, e, state, r);
}

int32_t bl_corner_distance(const double p[3], const double n[3], const double q[3], const double m[3],
                           const double t[3], double* ratio, double* dist) {
  double line[3];
  vec_cross(n, m, line);
  const double across = vec_dot(t, m);
  if (vec_norm(line) < 1e-12 || vec_norm(t) == 0.0 || std::fabs(across) < 1e-12) return -3;
  const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  *dist = std::fabs(vec_dot(d, m) / across) * vec_norm(t);
  // The neighbour's distance from the line within its own plane.
  double t2[3];
  vec_cross(m, line, t2);
  const double back = vec_dot(t2, n);
  const double other = std::fabs(back) < 1e-12 ? 0.0 : std::fabs(vec_dot(d, n) / back) * vec_norm(t2);
  *ratio = *dist > 0.0 ? other / *dist : 0.0;
  if (*ratio > 1.0) *ratio = 0.0;
  return 1;
}

double find_edge_value(const EdgeProbe& probe, double d, const double n[3], const double h[3], double gap) {
  bool ok = true;
  const double e0 = probe.valueAt(probe.context, 0.0, &ok);
  const double d1 = edge_probe_first(d, n, h, gap);
  const double e1 = probe.valueAt(probe.context, d1, &ok);
  const double d2 = edge_probe_second(e0, e1, d1);
  ok = true;
  const double e2 = probe.valueAt(probe.context, d2, &ok);
  return ok ? e2 : e1;
}
