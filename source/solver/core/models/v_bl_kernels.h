// Pure numerical kernels of the integral boundary-layer model: integrals of
// the polynomial velocity and temperature profiles over the thickness ratio D
// of the thermal to the velocity layer, Newton solvers for D, a law of the
// wall whose coefficients follow a variable van Driest constant A+, the
// mixing-length eddy viscosity, the turbulent Prandtl number and the fitted
// growth functions of the integral step. Every kernel is a function of
// doubles; none reads global state.
#pragma once

#include <cstdint>

// Profile integrals. Forms 1 to 12 have one branch for D <= 1 (thermal layer
// inside the velocity layer) and one for D > 1; 13 to 16 take the profile
// exponent n and have one form.
double bl_integral_1(double D);
double bl_integral_2(double D);
double bl_integral_3(double D);
double bl_integral_4(double D);
double bl_integral_5(double D);
double bl_integral_6(double D);
double bl_integral_7(double D);
double bl_integral_8(double D);
double bl_integral_9(double D);
double bl_integral_10(double D);
double bl_integral_11(double D);
double bl_integral_12(double D);
double bl_integral_13(double x, double n);
double bl_integral_14(double x, double n);
double bl_integral_15(double x, double n);
double bl_integral_16(double x, double n);

double bl_profile_a(double x);
double bl_profile_b(double x);
// c[n] x^n + ... + c[0] by Horner's rule.
double eval_poly(int32_t n, const double c[], double x);

// x^3/2 up to 1, 0.5/x + x^2 - 1 beyond.
double profile_cubic(double x);
// Inverse of 0.375 x^3 up to x = 1 (y = 0.375) and of x^2 - 0.75 x + 0.125/x
// beyond: the root of a cubic, taken in closed form.
double invert_profile_cubic(double y);

// Thickness ratio D for a Prandtl number (the plain profile family; m is the
// profile parameter of the alternative family, unused by the plain one).
double solve_delta(double Pr, double m);
// Thickness ratio D under the pressure-gradient parameter lam.
double solve_delta_pg(double Pr, double m, double lam);

// Law of the wall for a damping constant A+: additive constant B, end of the
// linear layer y1, start of the log layer y2, and the blend constants.
struct WallLawCoefficients {
  double A = 26.0, a = 1.0;
  double B = 0.0, y1 = 0.0, y2 = 0.0;
  double u2 = 0.0, L1 = 0.0, L2 = 0.0, c1 = 0.0, c2 = 0.0;
};
WallLawCoefficients calc_wall_law_coefficients(double A);

// u+ (y+) of the law of wall coefficients w; mode 1 is the plain linear law.
// r = u+/W, f1 = 2/(6 r^5 + 1), f2 = (r^6 + r)/2.
struct WallLawUPlus {
  double r = 1.0, f1 = 1.0, f2 = 0.0;
};
WallLawUPlus calc_wall_law_u_plus(const WallLawCoefficients& w, int32_t mode, double yPlus, double W);
// The inverse: y+ for u+ = f times W, divided by W.
double calc_wall_law_y_plus(const WallLawCoefficients& w, double f, double W);

// Intermittency gamma and damping constant A+ of a station at position x with
// the velocity gradients g1, g2; mode -1 laminar, 0 (or laminar flag) fully
// turbulent, else the transition criterion.
struct DampingResult {
  double Aplus = 26.0, gamma = 1.0;
};
DampingResult calc_damping_A_plus(int32_t mode, bool laminarFlag, double x, double g1, double g2);

// Mixing-length eddy viscosity (in units of nu) and its second output.
struct MixingLength {
  double nuT = 0.0, second = 1.0;
};
MixingLength calc_mixing_length_viscosity(int32_t mode, double g1, double g2, double y, double nu,
                                          double lengthFactor, double Y);

double bl_shape_fit(double x);
double bl_bounded_blend(double x, double lam, double z);
double calc_turbulent_prandtl(double Pr, double y);
double bl_fit_tanh_log(double x);
double bl_fit_log10_poly(double x, double y);
double bl_fit_power(double x, double y);

// Closure of a layer under a pressure gradient: the multipliers of the wall
// friction and the heat transfer. The measure K = ln(|g| / Y^2) compares
// the pressure term g = theta U dU/dx of the layer (momentum thickness
// theta, edge speed U) with the wall term Y^2 = tau / rho (K = 20 when
// Y < 1e-10); each branch (laminar, turbulent) has its critical value
// K_c = (4/3) ln(0.23475945135393378 / c(L)) - 0.3035 from its shape
// coefficient c at L = log10 Re (Re = U theta / nu). Below K_c, with
// d = K_c - K, the friction is multiplied by 1 - exp(-1.4325 d) and the heat
// transfer by 1 - 0.433 exp(-2 d); at and above it the friction is 0 and
// the heat transfer 0.566 of the attached value (1.76678445229682, its
// inverse, for a wall whose heat flux is given, where the result is a wall
// temperature difference). The branches are blended by a tanh weight of the
// turbulent share (0 laminar, 1 turbulent). An accelerating layer, |g| <
// 1e-10 or K <= -5 keep both multipliers 1.
struct BlClosureFactors {
  double friction = 1.0, heat = 1.0;
};
BlClosureFactors calc_bl_closure(double g, double Y, double Re, double turbulentShare, bool heatFluxGiven);
// Shape coefficients c(L) of the laminar and the turbulent branch.
double bl_closure_shape_laminar(double L);
double bl_closure_shape_turbulent(double L);

