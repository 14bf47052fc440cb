// Near-wall turbulence profiles of the wall functions: the turbulent energy
// and its dissipation in wall units as functions of the wall distance y+.
// Fits of the universal law of the wall; the wall functions and the
// developed duct profiles of inlets use them.
#pragma once

// k+ (y+): polynomials below 10 and 60, 1 / sqrt(0.09) from 60 on.
double wall_k_plus(double yPlus);
// eps+ (y+): polynomials below 10 and 60, 2.5 / y+ from 60 on.
double wall_eps_plus(double yPlus);

// Friction factor F of the smooth wall for the cell Reynolds number
// Re_y = rho U y / mu (capped at 1e7): tau_w = F mu U / y.
double wall_friction_factor(double Re);
// (1 - s) sqrt(x) + s x^(1/3) with s = 3t^2 - 2t^3; 1 for x > 1.
double blend_pow(double x, double t);
// Velocity law of the wall u+ (y+): linear, a fifth-degree fit from 5 and
// 2.5 ln y+ + 5.22 from 60 on.
double wall_law_u_plus(double yPlus);

// Friction factor at a probe point and the weight of the laminar-turbulent
// transition between probe Reynolds numbers 3000 and 5000.
struct ProbeFriction {
  double F = 1.0, weight = 0.0;
};
ProbeFriction probe_friction_factor(double ReProbe);
