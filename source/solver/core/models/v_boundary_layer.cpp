/*
 * Computes the starting values and corrections of a boundary-layer calculation on a wall, as free
 * functions that keep no state between calls. Two functions fill the same state array, one from a
 * run length and flow properties, the other from a fallback momentum. The rest supply curvature
 * radii, ramps that rise to 1, roughness multipliers applied in place, and distances for probing
 * the layer's edge.
 */
#include "solver/core/models/v_boundary_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "solver/core/models/v_bl_kernels.h"

namespace {

// Thickness measure and skin-friction coefficient at the start of a run of
// Reynolds number Re = u x (u the unit Reynolds number).
struct StartFriction {
  double thickness = 0.0, cf = 0.0;
};

StartFriction start_friction(int32_t turbulent, double x, double u) {
  const double Re = u * x;
  StartFriction s;
  if (turbulent == 0) {
    s.thickness = Re * x / 16.0;
    // The floor at Re = 0.01 avoids dividing by zero at x = 0 and joins the formula: 0.664 /
    // sqrt(0.01) = 6.64.
    s.cf = Re < 0.01 ? 6.64 : 0.664 / std::sqrt(Re);
  } else {
    s.thickness = std::pow(x * 2.7027027027027026, 0.25) * std::pow(u, 1.25);
    s.cf = Re < 0.01 ? 0.14468 : 0.0576 * std::pow(Re, -0.2);
  }
  return s;
}

double start_thickness_ratio(double x, double xT, double Pr) {
  // With x = 0 the ratio xT / x is undefined, so a nonzero xT takes the upper limit of the clamp
  // below.
  if (x == 0.0) return xT != 0.0 ? 100.0 : solve_delta(Pr, 0.0);
  return std::clamp(xT / x, 0.01, 100.0);
}

}  // namespace

void boundary_layer_start_state(double x, double xT, double rho, double U, double mu, double Pr,
                                int32_t turbulent, double state[kBoundaryLayerStateSize]) {
  std::fill(state, state + kBoundaryLayerStateSize, 0.0);
  // A medium without viscosity has no unit Reynolds number: the start stays
  // at the zero-friction state rather than dividing by it.
  const double u = mu > 0.0 ? rho * U / mu : 0.0;
  const StartFriction s = start_friction(turbulent, x, u);
  state[0] = s.thickness;
  state[1] = x;
  state[2] = start_thickness_ratio(x, xT, Pr);
  state[3] = 1.0;
  // Wall shear stress from the friction coefficient: cf times the dynamic pressure rho U^2 / 2.
  state[4] = rho * U * U * s.cf / 2.0;
}

double streamline_curvature_radius(const CellCurvature& curv, bool curvatureOn, const double flowDir[3]) {
  if (!curvatureOn) return 1.0;
  const double ka = curv.ka, kb = curv.kb;
  const double dir[3] = {curv.dir[0], curv.dir[1], curv.dir[2]};
  const double flowLength = vec_norm(flowDir), dirLength = vec_norm(dir);
  double c = 1.0;
  if (flowLength > 0.0) c = dirLength > 0.0 ? vec_dot(flowDir, dir) / (flowLength * dirLength) : 0.0;
  // Squared cosine between flow and `dir`, rounded to three decimals; it weights kb along `dir`
  // and ka across it. At 60 degrees w = 0.25, so ka = 0 and kb = 2 give ks = 0.5 and a radius of
  // 2.
  const double w = std::min(1.0, std::trunc(1000.0 * c * c + 0.5) / 1000.0);
  const double ks = w * kb + (1.0 - w) * ka;
  const double kc = w * ka + (1.0 - w) * kb;
  const bool flat = std::fabs(ka) < 1e-20 && std::fabs(kb) < 1e-20;
  // 1e20 stands for a flat wall, also where the curvature along the flow is under a tenth of that
  // across it.
  if (flat || std::fabs(ks) < 1e-20 || (std::fabs(kc) > 1e-20 && std::fabs(ks / kc) < 0.1)) return 1e20;
  return 1.0 / std::fabs(ks);
}

double curvature_ramp(double x, double a, double X, double p, bool curvatureOn) {
  if (a != 0.0 && curvatureOn && x <= X) return std::pow(std::sin(std::numbers::pi / 2.0 * x / X), p);
  return 1.0;
}

double sin2_ramp(double x, double a, double X) {
  if (a == 0.0 || x > X) return 1.0;
  const double s = std::sin(std::numbers::pi / 2.0 * x / X);
  return s * s;
}

namespace {

double rough_friction_term(double Rek, double L) {
  // The branches nearly meet at Rek = 500, both giving about 29.
  return Rek < 500.0 ? 0.000116 * Rek * Rek : ((6.861 * L - 166.07) * L + 1462.2) * L - 4290.7;
}

double rough_heat_term(double Rek, double L) { return Rek < 301.0 ? 1.0 : 0.240635352 * L - 0.372983295; }

}  // namespace

void apply_roughness_multipliers(int32_t mode, RoughWallInputs& in) {
  in.w = std::clamp(in.w, 0.0, 1.0);
  if (in.k == 0.0 || in.tau == 0.0 || in.rho <= 0.0 || in.U <= 0.0 || in.mu <= 0.0) return;
  const double Rek = in.U * in.rho * in.k / in.mu;
  if (Rek <= 0.0) return;
  // Must be taken before `tau` is scaled, since both multipliers use the smooth-wall friction
  // coefficient.
  const double c = 2.0 * in.tau / (in.rho * in.U * in.U);
  const double L = std::log(Rek);
  const double M1 = std::max(1.0, 1.0 + in.w * rough_friction_term(Rek, L) * c);
  const double M2 =
      std::max(1.0, 1.0 + in.w * (555.406302 * std::pow(Rek, 0.546621507) * c * c + rough_heat_term(Rek, L) - 1.0));
  in.tau *= M1;
  const double root = std::sqrt(M1);
  if (mode == 0) {
    in.velocity[0] *= root;
    in.velocity[1] *= root;
  } else {
    in.velocity[0] /= root;
  }
  in.q *= M2;
  in.qCompanion *= M2;
}

double vec_dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void vec_cross(const double a[3], const double b[3], double out[3]) {
  // Temporaries let `out` be the same array as `a` or `b`.
  const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

void vec_scale(double v[3], double s) {
  for (int32_t i = 0; i < 3; ++i) v[i] *= s;
}

double vec_norm(const double v[3]) { return std::sqrt(vec_dot(v, v)); }

void boundary_layer_default_state(double Pr, double rho, double momentum, double vRef,
                                  double state[kBoundaryLayerStateSize]) {
  std::fill(state, state + kBoundaryLayerStateSize, 0.0);
  const double m = momentum != 0.0 ? momentum : vRef * rho;
  state[2] = solve_delta(Pr, 0.0);
  state[3] = 1.0;
  // Equals a friction coefficient of 0.001: rho = 1 and m = 10 give 0.05.
  state[4] = rho > 0.0 ? 0.0005 * m * m / rho : 0.0;
}

double bl_edge_factor(double x) {
  if (x < 0.64) return 1.0;
  if (x < 3.0) return 1.0 + 0.127 * (x - 0.64);
  return std::min(10.0, 1.0 + (0.8 * std::sqrt(x + 1.0) - 1.0) / 2.0);
}

double edge_probe_first(double d, const double n[3], const double h[3], double gap) {
  const double across = 2.0 * (std::fabs(n[0]) * h[0] + std::fabs(n[1]) * h[1] + std::fabs(n[2]) * h[2]);
  double d1 = std::max(1.6666667 * d, across);
  // Applied last, so the probe stays short of half the gap even when `across` is larger; a zero
  // gap sets no limit.
  if (gap != 0.0) d1 = std::min(d1, 0.4999 * std::fabs(gap));
  return d1;
}

double edge_probe_second(double e0, double e1, double d1) {
  const double g = (e0 - e1) / d1;
  if (g <= 0.0) return d1;
  // Extends the linear drop from e0 to e1 down to zero and goes two thirds further: e0 = 100, e1 =
  // 40, d1 = 0.6 give g = 100 and d2 of about 1.67.
  const double d2 = 1.6666667 * e0 / g;
  return d2 < d1 ? d1 : d2;
}
