/*
 * Evaluates closed-form profile integrals, root solvers and empirical fits for a boundary layer on
 * a wall. The Newton solvers find the thickness ratio D from the integrals and from their
 * derivatives, which are integrals of the same family. The wall-law functions work in sequence: a
 * coefficient set is built once for a damping constant, then passed to the forward law or to its
 * inverse. The closure evaluates a laminar and a turbulent branch and blends them. Results depend
 * on the arguments alone, so calls share no state.
 */
#include "solver/core/models/v_bl_kernels.h"

#include <algorithm>
#include <cmath>

namespace {

// The fractions as the decimal constants of the fitted method.
constexpr double k1_3 = 0.33333333333333, k1_6 = 0.166666666666667, k1_15 = 0.0666666666666667;
constexpr double k1_30 = 0.033333333333333, k1_45 = 0.0222222222222222, k4_45 = 0.0888888888888889;
constexpr double k1_90 = 0.0111111111111111, k7_36 = 0.194444444444444, k1_12 = 0.0833333333333333;
constexpr double k1_18 = 0.0555555555555556, k1_60 = 0.0166666666666667;

constexpr int32_t kNewtonSteps = 11;
constexpr double kNewtonTolerance = 0.001;

// Offsets of the blend polynomials between the linear and the log layer.
constexpr double kBlendT0 = 0.802586616101953;
// These offsets are ln(y1) and y1 of the wall law at A = 26: the second set of fits at a = 1 gives
// y1 = 5.807179 - 7.326786 + 3.750912 = 2.231305. They change together with those fits.
constexpr double kBlendU0 = 2.231305;

// Newton iteration from D = 1 on a residual with its derivative: stops when
// the relative step is below the tolerance or after the step limit.
template <class Residual, class Slope>
double newton_from_one(Residual f, Slope df) {
  double D = 1.0;
  for (int32_t step = 0; step < kNewtonSteps; ++step) {
    const double next = D - f(D) / df(D);
    // The step is measured against the old D, and the new value is kept even when it ends the
    // loop. Reaching the step limit returns the last iterate without any signal.
    const bool converged = std::fabs(next - D) / D < kNewtonTolerance;
    D = next;
    if (converged) break;
  }
  return D;
}

// exp(a) where a is below the limit, else 0 (the fits skip an exponential
// whose argument would leave their range).
double exp_below(double a, double limit) { return a < limit ? std::exp(a) : 0.0; }

}  // namespace

// The two branches of forms 1 to 12 meet at D = 1 up to rounding of the constants; here both give
// 1/3. Form 2 is the derivative of form 1, so the two must change together.
double bl_integral_1(double D) { return D <= 1.0 ? D * k1_3 : 1.0 + (k1_3 / D - 1.0) / D; }
double bl_integral_2(double D) { return D <= 1.0 ? k1_3 : (1.0 - 2.0 * k1_3 / D) / (D * D); }
double bl_integral_3(double D) {
  return D <= 1.0 ? D * D * D * D * (0.1 - D * k1_45) : D * D * D * k1_6 - D * D / 9.0 - k1_90 / D + k1_30;
}
// Derivative of bl_integral_3(D) / D, not of bl_integral_3 itself; solve_delta and solve_delta_pg
// use it as their Newton slope.
double bl_integral_4(double D) {
  return D <= 1.0 ? D * D * (0.3 - k4_45 * D) : D * k1_3 - 1.0 / 9.0 - k1_30 / (D * D) + k1_45 / (D * D * D);
}
double bl_integral_5(double D) { return D <= 1.0 ? D * (k7_36 - D * k1_12) : k1_12 + (k1_12 - k1_18 / D) / D; }
// Derivative of bl_integral_5, as form 11 is of form 7 and form 12 of form 9.
double bl_integral_6(double D) { return D <= 1.0 ? k7_36 - D * k1_6 : (1.0 / 9.0 / D - k1_12) / (D * D); }
double bl_integral_7(double D) { return D <= 1.0 ? D * D * D * (k1_3 - D * 0.1) : D * D * k1_3 - k1_6 + k1_15 / D; }
double bl_integral_8(double D) {
  return D <= 1.0 ? D * D * D * (D * k1_60 - k1_15) : (k1_60 / D - k1_15) / D + (1.0 - D * D) * k1_12;
}
double bl_integral_9(double D) {
  return D <= 1.0 ? D * D * D * D * (D * k1_15 - 0.2) : k1_15 - k1_30 / D - D * D * D * k1_6;
}
double bl_integral_10(double D) {
  return D <= 1.0 ? D * D * D * (D * k1_30 - k1_6) : k1_30 / D - k1_6 + (1.0 - D) * D * k1_3;
}
double bl_integral_11(double D) { return D <= 1.0 ? D * D * (1.0 - 0.4 * D) : 2.0 * k1_3 * D - k1_15 / (D * D); }
double bl_integral_12(double D) { return D <= 1.0 ? D * D * D * (D * k1_3 - 0.8) : k1_30 / (D * D) - D * D * 0.5; }

// The exponent n divides here and in forms 14 to 16, so it must not be zero.
double bl_integral_13(double x, double n) {
  const double r = x / n;
  return x * x * (1.0 + r * (((n + 1.0) * 0.5 - x * 0.2) * r - (n + 4.0) * k1_3));
}
double bl_integral_14(double x, double n) {
  return x * x * x * (2.0 * k1_3 + (x / n) * (x * 0.2 - (n + 2.0) * 0.25));
}
double bl_integral_15(double x, double n) {
  return x * x * x * ((x / n) * ((n + 3.0) * k1_12 - x * k1_15) - k1_3);
}
double bl_integral_16(double x, double n) { return x * x * x * x * (0.5 - x * 0.2) / (n * n); }

// Falls from 1 at x = 0 to 0 at x = 1 with zero slope at both ends. bl_profile_b is 0 at both
// ends, with slope 1 at x = 0 and slope 0 at x = 1.
double bl_profile_a(double x) { return 1.0 - 5.0 * x * x * x + 5.0 * x * x * x * x - x * x * x * x * x; }
double bl_profile_b(double x) {
  return x - (2.0 * x * x * x * x * x - 10.0 * x * x * x * x + 11.0 * x * x * x) / 3.0;
}

// n is the degree, not the length: c must hold n + 1 coefficients, lowest power first.
double eval_poly(int32_t n, const double c[], double x) {
  double result = c[n];
  for (int32_t i = n - 1; i >= 0; --i) result = result * x + c[i];
  return result;
}

// Value and slope agree at the joint: both sides give 0.5 and 1.5 at x = 1.
double profile_cubic(double x) { return x <= 1.0 ? x * x * x * 0.5 : 0.5 / x + x * x - 1.0; }

double invert_profile_cubic(double y) {
  const double p = 0.375 / y;
  // p >= 1 means y <= 0.375, where x = (y / 0.375)^(1/3). A y of +0 makes p infinite and the
  // result 0.
  if (p >= 1.0) return std::pow(p, -1.0 / 3.0);
  const double q = std::sqrt(p);
  const double c = std::sqrt((1.0 + p * 0.5) / 8.0);
  // Largest root of x^3 - 0.75 x^2 - y x + 0.125 = 0 by the trigonometric formula, with 0.25
  // undoing the shift that removes the square term. As y nears 0.375, p tends to 1, the inner
  // angle to 90 degrees and the result to 0.25 + 0.75 = 1, which joins the cube-root branch.
  return 0.25 + (2.0 * c / q) * std::cos(std::acos(0.046875 * (1.0 - p) * q / (c * c * c)) / 3.0);
}

double solve_delta(double Pr, double /*m*/) {
  // bl_integral_3(1) is 7/90, so Pr = 1 is solved by the starting value D = 1. A larger Pr lowers
  // the target and gives a thinner thermal layer.
  const double target = 7.0 * k1_90 / Pr;
  return newton_from_one([&](double D) { return bl_integral_3(D) / D - target; }, bl_integral_4);
}

double solve_delta_pg(double Pr, double m, double lam) {
  const double c = 7.0 / 180.0 / Pr;
  const auto E = [&](double D) { return 2.0 * m + 38.0 / 7.0 - (12.0 / 7.0 * bl_integral_5(D) - bl_integral_1(D)) * lam; };
  const auto G = [&](double D) { return bl_integral_3(D) * (m + 1.0) / D; };
  // This is minus the derivative of E, which is why it enters both slopes below with a plus sign.
  const auto dE = [&](double D) { return (12.0 / 7.0 * bl_integral_6(D) - bl_integral_2(D)) * lam; };
  if (lam >= 0.0) {
    return newton_from_one([&](double D) { return G(D) / E(D) - c; },
                           [&](double D) {
                             const double e = E(D);
                             return (bl_integral_4(D) * (m + 1.0) * e + dE(D) * G(D)) / (e * e);
                           });
  }
  // Same equation multiplied out, so nothing is divided by E. At D = 1, E equals 2m + (38 + lam) /
  // 7, which a strongly negative lam can bring to zero, for example m = 0 with lam = -38.
  return newton_from_one([&](double D) { return G(D) - E(D) * c; },
                         [&](double D) { return bl_integral_4(D) * (m + 1.0) + dE(D) * c; });
}

WallLawCoefficients calc_wall_law_coefficients(double A) {
  WallLawCoefficients w;
  w.A = A;
  const double a = 26.0 / A;
  w.a = a;
  double s = 0.0;
  // Below 26 the fits are polynomials in A itself; from 26 on they use a = 26 / A, which stays
  // between 0 and 1 however large A grows. The third fit gives the square root of y2.
  if (A < 26.0) {
    const double c5[] = {-1.616006, 0.3552651, -0.004937237, 3.846558e-05, 1.317598e-06, -2.892466e-08};
    const double c1[] = {0.3318068, 0.1233804, -0.001983086};
    const double c2[] = {15.00261, -0.1694631, 0.003121883};
    w.B = eval_poly(5, c5, A), w.y1 = eval_poly(2, c1, A), s = eval_poly(2, c2, A);
  } else if (A <= 100.0) {
    const double c5[] = {41.34347, -172.1712, 412.1996, -552.7828, 383.6793, -107.0505};
    const double c1[] = {5.807179, -7.326786, 3.750912};
    const double c2[] = {18.64697, -11.31379, 5.415385};
    w.B = eval_poly(5, c5, a), w.y1 = eval_poly(2, c1, a), s = eval_poly(2, c2, a);
  } else {
    const double c5[] = {84.92267, -1113.042, 9124.379, -42949.8, 106660.9, -108165.0};
    const double c1[] = {10.20992, -40.76712, 68.70702};
    const double c2[] = {32.60845, -102.5561, 157.2298};
    w.B = eval_poly(5, c5, a), w.y1 = eval_poly(2, c1, a), s = eval_poly(2, c2, a);
  }
  w.y2 = s * s;
  w.u2 = 2.5 * std::log(w.y2) + w.B;
  w.L1 = std::log(w.y1);
  w.L2 = std::log(w.y2);
  // c1 and c2 compare the width of the blend layer in ln y+ and its height in u+ with those at A =
  // 26, where both are about 1. There y2 is about 162.5, the width about 4.288, and 4.288 times
  // 0.2332 gives 1.
  w.c1 = (w.L2 - w.L1) * 0.23319531501649138;
  w.c2 = (w.u2 - w.y1) * 0.06363890336735459;
  return w;
}

WallLawUPlus calc_wall_law_u_plus(const WallLawCoefficients& w, int32_t mode, double yPlus, double W) {
  WallLawUPlus out;
  if (mode == 1) {
    // Only f2 carries the result in this mode; r and f1 keep their default of 1.
    out.f2 = yPlus;
    return out;
  }
  double uPlus = yPlus;
  if (yPlus > w.y2) {
    uPlus = 2.5 * std::log(yPlus) + w.B;
  } else if (yPlus > w.y1) {
    const double coeffs[] = {5.870467, -9.806292, 8.343356, -1.695068, -0.01881433, 0.04111738, -0.003362178};
    // Maps ln y+ onto the A = 26 scale on which the polynomial is fitted; the next line scales its
    // result back by c2.
    const double t = (std::log(yPlus) - w.L1) / w.c1 + kBlendT0;
    uPlus = w.y1 + w.c2 * (eval_poly(6, coeffs, t) - kBlendU0);
  }
  out.r = uPlus / W;
  // f1 is the reciprocal of the derivative of f2 with respect to r, so a change to one formula
  // needs the other changed.
  out.f1 = 2.0 / (6.0 * std::pow(out.r, 5) + 1.0);
  out.f2 = (std::pow(out.r, 6) + out.r) * 0.5;
  return out;
}

double calc_wall_law_y_plus(const WallLawCoefficients& w, double f, double W) {
  const double uPlus = f * W;
  double yPlus = uPlus;
  // The log layer begins at u+ = u2, the velocity where y+ reaches y2.
  if (uPlus > w.u2) {
    yPlus = std::exp(0.4 * (uPlus - w.B));
  } else if (uPlus > w.y1) {
    // A separate fit of ln y+ against u+, not an algebraic inverse, so a round trip through both
    // laws is only approximate in the blend layer.
    const double coeffs[] = {-0.3755619, 0.7230204, -0.1036085, 0.01064916, -0.0006751722, 2.659933e-05, -4.542876e-07};
    const double s = (uPlus - w.y1) / w.c2 + kBlendU0;
    const double lnY = w.L1 + w.c1 * (eval_poly(6, coeffs, s) - kBlendT0);
    yPlus = lnY > -40.0 ? std::exp(lnY) : 0.0;
  }
  return yPlus / W;
}

namespace {

// The transition threshold of the velocity-gradient measure at position x.
double transition_threshold(double x) {
  // The polynomial branch gives about 40.01 at x = 10, so the threshold passes almost without a
  // step into the constant.
  if (x > 10.0) return 40.0;
  const double c[] = {126.817, -53.5542, 14.3459, -1.80265, 0.103586, -0.00212059};
  return 0.851 * eval_poly(5, c, x);
}

double transition_gamma(double x, double g1, double g2) {
  const double v = 1.05 * std::sqrt(std::fabs(0.79766 * g1 * g1 + 0.24384 * g2));
  // With x held at 0 or above, R stays above 188 and T below about 108, so the division by R - T
  // is well defined.
  x = std::clamp(x, 0.0, 50.0);
  const double T = transition_threshold(x);
  const double e = -1.2584 * (x - 2.2178);
  const double R = 188.34 + (e < 40.0 ? 188.7 * std::exp(e) : 0.0);
  if (v <= T) return 0.0;
  const double z = (v - T) / (R - T);
  // A fast and a slow exponential share the rise: z = 0.1 already gives about 0.94, and z = 1
  // about 0.999.
  return 0.91 * (1.0 - exp_below(-50.0 * z, 40.0)) + 0.09 * (1.0 - exp_below(-5.0 * z, 40.0));
}

}  // namespace

DampingResult calc_damping_A_plus(int32_t mode, bool laminarFlag, double x, double g1, double g2) {
  DampingResult out;
  if (mode == -1) {
    out.gamma = 0.0;
  } else if (mode == 0 || laminarFlag) {
    out.gamma = 1.0;
  } else {
    out.gamma = transition_gamma(x, g1, g2);
  }
  // The laminar constant falls from 1049.3 at x = 0 to its floor of 400 near x = 4.46. Gamma then
  // interpolates linearly between it and 26.
  const double aLam = std::max(400.0, 1049.3 * std::exp(-0.21605 * x));
  out.Aplus = (26.0 - aLam) * out.gamma + aLam;
  return out;
}

MixingLength calc_mixing_length_viscosity(int32_t mode, double g1, double g2, double y, double nu,
                                          double lengthFactor, double Y) {
  MixingLength out;
  const double G = std::fabs(0.79766 * g1 * g1 + 0.24384 * g2);
  const double e = std::sqrt(G) * y / nu;
  const double damping = e >= 40.0 ? 1.0 : 1.0 - std::exp(-e);
  const double l = 0.4 * y * damping * lengthFactor;
  // Positive root of nuT (1 + nuT) = G l^2, so the viscosity accounts for its own effect; G l^2 =
  // 2 gives nuT = 1.
  out.nuT = (std::sqrt(1.0 + 4.0 * G * l * l) - 1.0) * 0.5;
  if (mode != 1) {
    const double w = 0.4 * g1 * y * damping;
    // g1 divides here, so it must be nonzero unless mode is 1. The length factor enters nuT but
    // not this output.
    out.second = (std::sqrt(1.0 + 4.0 * w * w) + 1.0) * Y / (2.0 * g1);
  }
  return out;
}

// Both branches give 120 at x = 2, and the second falls towards 60 as x grows.
double bl_shape_fit(double x) { return x <= 2.0 ? (22.56 * x - 125.13) * x + 280.02 : 60.0 + 30.0 / (x - 1.5); }

double bl_bounded_blend(double x, double lam, double z) {
  const double lo = z <= 5.0 ? 100.0 - 10.0 * z : 50.0;
  const double hi = z <= 5.0 ? 800.0 - 80.0 * z : 400.0;
  double a = 0.53, b = 0.666666667;
  if (lam > 1.6666666) {
    a = 0.38012, b = 0.5844;
  } else if (lam >= -6.0) {
    // The quadratic starts from the constants at lam = -6 and arrives at 0.38012 and 0.5844 at lam
    // = 5/3, so a and b have no visible step at either limit.
    const double m = (lam + 6.0) * (lam + 6.0);
    a = 0.53 - 0.00255 * m, b = 0.666666667 - 0.0014 * m;
  }
  if (x < lo) return b;
  if (x > hi) return a;
  return b + (a - b) * (x - lo) / (hi - lo);
}

double calc_turbulent_prandtl(double Pr, double y) {
  const double f = Pr <= 2.0 ? 1.0 : 0.92 + 0.04 * Pr;
  // Moves from f near the wall to 0.85 far out, half way at y = 40: Pr = 7 gives f = 1.2 and 1.025
  // there.
  return 0.85 + (f - 0.85) * (1.0 - std::tanh(0.1 * (y - 40.0))) * 0.5;
}

double bl_fit_tanh_log(double x) {
  if (x < 100.0) return 0.0;
  const double s = x < 225.0 ? -1.0 : 1.0;
  // The power needs a non-negative base, so s carries the sign of x - 225 separately. The value a
  // stays between 80000 and 680000, which keeps log10(a) - 4.8 positive for the next power.
  const double a = 380000.0 - 300000.0 * s * std::pow(std::fabs(std::tanh(0.0187921481246878 * (x - 225.0))), 1.47897514538974);
  return 11.10415961 / std::pow(std::log10(a) - 4.8, 0.176488817359893) - 11.0418675652233;
}

double bl_fit_log10_poly(double x, double y) {
  if (std::fabs(y) < 1e-10) return 0.0;
  const double c[] = {0.401, 0.3225, 0.0921, 0.008456, 0.001504, 0.001047, 0.0001541};
  // The power acts on |y| and the last factor restores the sign, so the result is odd in y. x must
  // be positive for the logarithm.
  return eval_poly(6, c, std::log10(x)) * std::pow(std::fabs(y), 0.25) * y;
}

double bl_fit_power(double x, double y) {
  if (std::fabs(y) < 1e-10) return 0.0;
  return y / (std::pow(x / (4.0 + 10.0 * x + 9.0 * std::sqrt(x)), 0.2) * std::pow(std::fabs(y) * x, 0.2));
}

double bl_closure_shape_laminar(double L) { return 0.6078 + L * (-0.221 + L * (-0.005362 + 0.01161 * L)); }

double bl_closure_shape_turbulent(double L) { return 0.6432 + L * (-0.2322 + L * (-0.005806 + 0.01209 * L)); }

namespace {

// Multipliers of one branch at the distance of the measure from its
// critical value; a shape coefficient that is not positive has no critical
// value (the branch stays attached).
BlClosureFactors closure_branch(double K, double shape, bool heatFluxGiven) {
  constexpr double kSeparatedHeat = 0.566, kSeparatedHeatInverse = 1.76678445229682;
  BlClosureFactors f;
  // Written as a negation so that a NaN coefficient also leaves both multipliers at 1.
  if (!(shape > 0.0)) return f;
  const double Kc = 4.0 / 3.0 * std::log(0.23475945135393378 / shape) - 0.3035;
  if (K >= Kc) {
    f.friction = 0.0;
    f.heat = heatFluxGiven ? kSeparatedHeatInverse : kSeparatedHeat;
    return f;
  }
  // For Re = 1000 the laminar coefficient is about 0.210 and Kc about -0.155; K = -1 then gives d
  // = 0.845, friction 0.70 and heat 0.92.
  const double d = Kc - K;
  f.friction = 1.0 - std::exp(-1.4325 * d);
  f.heat = 1.0 - 0.433 * std::exp(-2.0 * d);
  if (heatFluxGiven) f.heat = 1.0 / f.heat;
  return f;
}

}  // namespace

BlClosureFactors calc_bl_closure(double g, double Y, double Re, double turbulentShare, bool heatFluxGiven) {
  BlClosureFactors f;
  // Only a decelerating layer comes near separation.
  if (!(g < 0.0) || std::fabs(g) < 1e-10 || !(Re > 0.0)) return f;
  // The fixed 20 avoids dividing by a vanishing Y^2 and exceeds the critical values of ordinary
  // shape coefficients, so such a layer counts as separated.
  const double K = Y < 1e-10 ? 20.0 : std::log(std::fabs(g) / (Y * Y));
  if (!(K > -5.0)) return f;
  const double L = std::log10(Re);
  const BlClosureFactors lam = closure_branch(K, bl_closure_shape_laminar(L), heatFluxGiven);
  const BlClosureFactors turb = closure_branch(K, bl_closure_shape_turbulent(L), heatFluxGiven);
  const double s = std::clamp(turbulentShare, 0.0, 1.0);
  // Dividing by tanh(3) makes the weight exactly 0 and 1 at the ends; a share of 0.75 gives about
  // 0.95.
  const double w = 0.5 + 0.5 * std::tanh(6.0 * (s - 0.5)) / std::tanh(3.0);
  f.friction = (1.0 - w) * lam.friction + w * turb.friction;
  f.heat = (1.0 - w) * lam.heat + w * turb.heat;
  return f;
}
