// Near-wall turbulence profiles of the wall functions: the turbulent energy
// and its dissipation in wall units as functions of the wall distance y+.
// Fits of the universal law of the wall; the wall functions and the
// developed duct profiles of inlets use them.
#pragma once

#include <cstdint>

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

// Weight of the rough-wall values against the smooth ones for the roughness
// Reynolds number k_s+: 0 up to 3, 1 from 5, 3t^2 - 2t^3 with t = (k_s+ - 3)/2
// between.
double rough_wall_weight(double ksPlus);

// Frictional heating term of a wall: -(r U^2 / (2 Cp)) lambda / y with the
// recovery factor r = blend_pow(Pr, 0), or r = 0 when the heating switch is
// set.
double wall_frictional_heating(double Pr, double U, double Cp, double lambda, double y, bool heatingSwitch);

// Ratio of the wall heat flux q_w (less the frictional term q_f) to its
// laminar value lambda |T_cell - T_w| / y; 1 when the face's reference
// temperature difference is at most 1e-6 or the cell is within 1e-6 of it
// at the wall temperature; never negative.
double wall_heat_result(double qw, double qf, double y, double lambda, double Tcell, double Tw, double refDiff);

// rho k and rho eps of the near-wall cell from the wall stress tau at y+.
struct NearWallTurbulence {
  double rhoK = 0.0, rhoEps = 0.0;
};
NearWallTurbulence near_wall_turbulence(double yPlus, double tau, double mu);

// Turbulent length scale of a near-wall cell: C_mu^0.75 (rho k) sqrt(k) /
// (rho eps) in turbulent regions, 1 in laminar ones (model kind -1) and in a
// cell without dissipation; at least 0.01 times the run's length setting when
// that is positive.
double wall_length_scale(int32_t modelKind, double rhoK, double rhoEps, double rho, double lengthSetting);
