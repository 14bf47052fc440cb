#include "solver/core/models/v_bl_march.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "solver/core/models/v_bl_kernels.h"

namespace {

constexpr int32_t kDelta = 5, kTurbulent = 7, kTurbulentLength = 8;
// The quartic profile's range: -12 separates (no wall shear), beyond +12
// it overshoots the edge speed.
constexpr double kProfileLimit = 12.0;
// Seventh-power layer: delta = 0.37 x Re_x^-0.2, theta = (7/72) delta.
constexpr double kTurbulentDelta = 0.37, kTurbulentTheta = 0.37 * 7.0 / 72.0;
constexpr int32_t kSubsteps = 20;
// Bounds of a start thickness: an absolute floor, and a multiple of the
// fluid region's size.
constexpr double kStartThicknessMin = 1e-5, kStartThicknessRegionShare = 20.0;

double kinematic_viscosity(const BlEdgeValues& e) { return e.mu / e.rho; }

bool has_medium(const BlEdgeValues& e) { return e.rho > 0.0 && e.mu > 0.0; }
bool has_flow(const BlEdgeValues& e) { return has_medium(e) && std::fabs(e.U) > 1e-10; }

bool separated(double lam) { return lam <= -kProfileLimit; }

// The edge values the momentum integral reads in every sub-step, worked
// out once per step of an edge with a medium.
struct SEdgeFlow {
  double speed;  // |U|
  double dUdx;
  double nu;  // kinematic viscosity
  explicit SEdgeFlow(const BlEdgeValues& e) : speed(std::fabs(e.U)), dUdx(e.dUdx), nu(kinematic_viscosity(e)) {}
};

// bl_step_parameter of an edge with a medium.
[[gnu::always_inline]] inline double step_parameter(double delta, const SEdgeFlow& f) {
  const double lam = delta * delta * f.dUdx / f.nu;
  const double Re = f.speed * delta / f.nu;
  return pressure_gradient_parameter(lam * Re * Re, Re, Re * Re);
}

double theta_ratio_at_zero() { return bl_quartic_closure(0.0).thetaRatio; }

// A layer thickness with its step parameter.
struct SLayerShape {
  double delta;
  double lam;  // step_parameter(delta)
};

// delta from theta at the edge's gradient: a few fixed-point passes
// (the shape ratio changes little with lam). A pass is a function of
// delta alone, so once it gives delta back every later pass would too:
// the passes stop there, with the parameter the last pass worked out.
[[gnu::always_inline]] inline SLayerShape shape_of_theta(double theta, const SEdgeFlow& f) {
  double delta = theta / theta_ratio_at_zero();
  for (int k = 0; k < 4; ++k) {
    const double lam = step_parameter(delta, f);
    const double next = theta / bl_quartic_closure(lam).thetaRatio;
    if (next == delta) return {delta, lam};
    delta = next;
  }
  return {delta, step_parameter(delta, f)};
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

// Results of a laminar layer of thickness delta and profile parameter lam,
// or of a turbulent one of equivalent run length xt.
void layer_results(const double state[kBoundaryLayerStateSize], double lam, const BlEdgeValues& e, BlResults& r) {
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
    const BlClosure c = bl_quartic_closure(lam);
    r.cf = delta > 0.0 && dyn > 0.0 ? std::max(0.0, c.shearFactor) * e.mu * U / delta / dyn : 0.0;
    theta = delta * c.thetaRatio;
    r.thickness = bl_delta99(delta, lam);
  }
  r.tau = r.cf * dyn;
  heat_results(e, turbulent, delta, state[2], r);
  rough_wall(e, r);
  pressure_gradient_closure(theta, turbulent, e, r);
}

// d(theta^2)/dx of the momentum integral at theta. The pressure term takes
// the edge gradient as far as the profile's parameter range reaches
// (lam nu / delta^2 with the step's parameter): the profile and its shape
// ratios stop at the limits, and the raw gradient of a nearly still edge
// beyond them would make theta^2 grow geometrically from step to step. A
// separated layer no longer follows the momentum integral: it keeps the
// thickness it separated with.
[[gnu::always_inline]] inline double theta_square_rate(double theta, const SEdgeFlow& f) {
  const auto [delta, lam] = shape_of_theta(theta, f);
  if (separated(lam)) return 0.0;
  const BlClosure c = bl_quartic_closure(lam);
  const double dUdx = delta > 0.0 ? lam * f.nu / (delta * delta) : 0.0;
  const double friction = 2.0 * c.shearFactor * f.nu / f.speed * c.thetaRatio;
  const double growth = 2.0 * theta * (2.0 * theta + c.displacementRatio * delta) * dUdx / f.speed;
  return friction - growth;
}

// Advances a laminar layer (state slot 5) over dx to run length x. A
// separated layer keeps its thickness; none outgrows the fluid region it
// lies in.
// The edge has a medium (the step returns before the march without one).
void march_laminar_layer(double x, double dx, const BlEdgeValues& e, double state[kBoundaryLayerStateSize]) {
  const SEdgeFlow f(e);
  const double lam = step_parameter(state[kDelta], f);
  double theta = state[kDelta] * bl_quartic_closure(lam).thetaRatio;
  if (!separated(lam)) {
    const double h = dx / kSubsteps;
    for (int k = 0; k < kSubsteps; ++k)
      theta = std::sqrt(std::max(0.0, theta * theta + h * theta_square_rate(theta, f)));
    state[kDelta] = shape_of_theta(theta, f).delta;
    if (e.referenceLength > 0.0)
      state[kDelta] = std::min(state[kDelta], kStartThicknessRegionShare * e.referenceLength);
  }
  if (transition_reached(theta, x, e)) {
    state[kTurbulent] = 1.0;
    state[kTurbulentLength] = equivalent_turbulent_length(theta, e);
  }
}

// Parameter lam = delta^2 a / nu of the stagnation-flow layer (U = a x,
// delta constant): the root of the momentum integral lam (2 theta/delta +
// delta*/delta) = tau delta / (mu U) of the quartic profile, near 7.05.
double stagnation_parameter() {
  double lo = 0.0, hi = kProfileLimit;
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    const BlClosure c = bl_quartic_closure(mid);
    (mid * (2.0 * c.thetaRatio + c.displacementRatio) < c.shearFactor ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double bounded_start_thickness(double delta, double referenceLength) {
  delta = std::max(delta, kStartThicknessMin);
  if (referenceLength > 0.0) delta = std::min(delta, kStartThicknessRegionShare * referenceLength);
  return delta;
}

// The edge speed of a stagnation face at run length x from the dividing
// line: a linear rise at the gradient a, or on a curved wall the rise along
// the quarter turn to the crest, a R sin(x / R) up to x = pi R / 2.
double stagnation_edge_speed(double x, double a, double R) {
  if (R >= 1e20) return a * x;
  return a * R * std::sin(std::min(x / R, std::numbers::pi / 2.0));
}

// Laminar start of a stagnation face: the thickness of the stagnation-flow
// layer for the mean gradient U / x up to the face. Writes the edge speed
// into e; false when the face has no gradient to start from.
bool stagnation_start(double x, BlEdgeValues& e, double* delta, double* lam) {
  if (!e.stagnation || !has_medium(e) || !(e.dUdx > 0.0) || x <= 0.0) return false;
  const double U = stagnation_edge_speed(x, e.dUdx, e.curvatureRadius);
  if (!(U > 1e-10)) return false;
  static const double kStagnation = stagnation_parameter();
  *lam = kStagnation;
  *delta = bounded_start_thickness(std::sqrt(kStagnation * kinematic_viscosity(e) * x / U), e.referenceLength);
  e.U = U;
  e.dUdx = U / x;
  return true;
}

// Laminar start of any other face. The cell's speed lies inside a layer
// thicker than the cell's distance from the wall: it is raised to the edge
// speed by the edge factor of their ratio, and the thickness follows the
// edge speed.
void plain_start(double x, BlEdgeValues& e, double* delta, double* lam) {
  const double nu = kinematic_viscosity(e);
  *delta = bl_start_thickness(x, std::fabs(e.U), nu, e.referenceLength);
  if (e.wallDistance > 0.0) {
    e.U *= bl_edge_factor(*delta / e.wallDistance);
    *delta = bl_start_thickness(x, std::fabs(e.U), nu, e.referenceLength);
  }
  *lam = std::clamp(*delta * *delta * e.dUdx / nu, -kProfileLimit, kProfileLimit);
}

// The 99 % thickness halves [0, 1] fifty times, each time by the computed
// profile at the middle. Within the profile's range of lam the profile is
// 1 - (1 - eta)^3 (1 + c eta) with c = 1 - lam / 6 in [-1, 3], whose slope
// (1 - eta)^2 (3 + c (4 eta - 1)) is nowhere negative: the exact profile
// does not fall. Its computed value (terms under 3.2, a dozen roundings)
// is within 2e-15 of the exact one. So where the computed profile lies 2
// margins under 0.99, the exact one lies a margin under it there and at
// every point before, and any computed value at those points is under
// 0.99; likewise 2 margins over 0.99 for the points after. The halving
// takes those points' side without the profile and reaches the same
// bracket; only the middles close to the thickness are computed.
constexpr double kProfileMargin = 2e-14;
// The known sides lie this far either side of the thickness: the profile's
// slope there is at least 0.12 over the range of lam, so the profile at
// them stands some 1.2e-13 off 0.99, clear of the two margins the checks
// ask, and fewer middles fall between them.
constexpr double kKnownSideGap = 1e-12;

struct SKnownSides {
  double under = -1.0;  // middles at or before it: computed profile under 0.99
  double over = 2.0;    // middles at or after it: computed profile at least 0.99
};

SKnownSides delta99_known_sides(double lam) {
  SKnownSides known;
  if (!(lam >= -kProfileLimit && lam <= kProfileLimit)) return known;
  // Newton's iteration towards the thickness from a fit of it over lam
  // (0.859 at -12, 0.824 at 0, 0.684 at 12); it only places the two
  // points, each checked by the profile.
  const double c = 1.0 - lam / 6.0;
  double eta = 0.8237 - lam * (0.0073 + 0.000363 * lam);
  for (int k = 0; k < 4; ++k) {
    const double a = 1.0 - eta;
    const double slope = a * a * (3.0 + c * (4.0 * eta - 1.0));
    if (!(slope > 0.0)) return known;
    eta -= (bl_quartic_profile(eta, lam) - 0.99) / slope;
    if (!(eta > 0.0 && eta < 1.0)) return known;
  }
  const double under = eta - kKnownSideGap, over = eta + kKnownSideGap;
  if (under > 0.0 && bl_quartic_profile(under, lam) <= 0.99 - 2.0 * kProfileMargin) known.under = under;
  if (over < 1.0 && bl_quartic_profile(over, lam) >= 0.99 + 2.0 * kProfileMargin) known.over = over;
  return known;
}

// The bracket of the halving before its first middle between the known
// sides. Every middle of the fifty halvings is a whole multiple of 2^-50,
// so in those units a middle M takes the lower side unseen when
// M <= floor(under) = a and the upper side when M >= ceil(over) = b + 1.
// Halving from the top bit down, M lies between a and b, and needs the
// profile, at the first bit where a and b differ; before it the bracket
// follows their common leading bits. The sums of the halving are exact,
// so its bracket at that step is this one to the bit.
struct SHalving {
  double lo = 0.0, hi = 1.0;
  int steps = 0;
};

constexpr int kHalvings = 50;

SHalving halving_before_first_unknown(const SKnownSides& known) {
  SHalving h;
  if (!(known.under > 0.0 && known.over < 1.0)) return h;
  constexpr double units = static_cast<double>(uint64_t{1} << kHalvings);
  const auto a = static_cast<uint64_t>(std::floor(known.under * units));
  const auto b = static_cast<uint64_t>(std::ceil(known.over * units)) - 1;
  if (!(a < b)) return h;
  const int differing_bit = 63 - std::countl_zero(a ^ b);
  const uint64_t width = uint64_t{1} << (differing_bit + 1);
  h.steps = kHalvings - 1 - differing_bit;
  h.lo = static_cast<double>(a & ~(width - 1)) / units;
  h.hi = h.lo + static_cast<double>(width) / units;
  return h;
}

}  // namespace

BlClosure bl_quartic_closure(double lam) {
  lam = std::clamp(lam, -kProfileLimit, kProfileLimit);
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
  const SKnownSides known = delta99_known_sides(lam);
  auto [lo, hi, decided] = halving_before_first_unknown(known);
  for (int k = decided; k < kHalvings; ++k) {
    const double mid = 0.5 * (lo + hi);
    const bool under = mid <= known.under || (mid < known.over && bl_quartic_profile(mid, lam) < 0.99);
    (under ? lo : hi) = mid;
  }
  return delta * 0.5 * (lo + hi);
}

double bl_step_parameter(double delta, const BlEdgeValues& e) {
  if (!has_medium(e)) return 0.0;
  return step_parameter(delta, SEdgeFlow(e));
}

double bl_start_thickness(double x, double U, double nu, double referenceLength) {
  // The profile integrals of the layer measured against itself (D = 1):
  // 15 / (9 t - 15 o) = 34.6, within 2 % of the quartic's flat-plate
  // constant 1260/37, so the march continues a start without a jump.
  const double t = bl_integral_7(1.0), o = bl_integral_5(1.0);
  const double delta = U > 0.0 && nu > 0.0 && x > 0.0 ? std::sqrt(15.0 * nu * x / (U * (9.0 * t - 15.0 * o))) : 0.0;
  return bounded_start_thickness(delta, referenceLength);
}

void start_boundary_layer(double x, const BlEdgeValues& edge, double state[kBoundaryLayerStateSize], BlResults& r) {
  r = BlResults{};
  state[1] = x;
  std::fill(state + kDelta, state + kBoundaryLayerStateSize, 0.0);
  BlEdgeValues e = edge;
  double delta = 0.0, lam = 0.0;
  if (!stagnation_start(x, e, &delta, &lam)) {
    if (!has_flow(e) || x <= 0.0) return;
    plain_start(x, e, &delta, &lam);
  }
  state[kDelta] = delta;
  const double theta = delta * bl_quartic_closure(lam).thetaRatio;
  if (transition_reached(theta, x, e)) {
    state[kTurbulent] = 1.0;
    state[kTurbulentLength] = x;
  }
  layer_results(state, lam, e, r);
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
    march_laminar_layer(x, std::max(dx, 0.0), e, state);
  }
  layer_results(state, bl_step_parameter(state[kDelta], e), e, r);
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
